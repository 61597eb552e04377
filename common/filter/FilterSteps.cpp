/*
 * Decides whether an item passes a message-class list or a date range. PassesMessageClassStep
 * folds and compares the class, then lets ApplyIncludeMode turn the raw match into the outcome.
 * For dates, GetFilterDay cuts the item to midnight and MatchFilterDateRange compares that day
 * with the bounds.
 */
#include "common/filter/FilterSteps.h"

#include "platform/win/Text.h"

void ApplyIncludeMode(uint8_t mode, uint8_t& matched) {
  if (mode == 1) {
    matched = matched == 1 ? 1 : 0;
  } else if (mode == 0) {
    matched = matched == 0 ? 1 : 0;
  } else {
    matched = 0;
  }
}

std::vector<std::string> SplitMessageClassText(const std::string& text) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) pieces.push_back(text.substr(start, end - start));
    // Moves past the end after the last piece, which ends the loop: "a;;b" gives "a" and "b".
    start = end + 1;
  }
  return pieces;
}

std::string FoldMessageClass(const std::string& messageClass) {
  return win::ReplaceAll(win::ToLower(win::Trim(messageClass)), "ipm.", "ipf.");
}

bool MatchMessageClassEntries(const std::vector<std::string>& entries, const std::string& messageClass) {
  const std::string itemClass = FoldMessageClass(messageClass);
  bool match = true;  // a list of blank entries only counts as a match
  for (const std::string& entry : entries) {
    const std::string lower = win::ToLower(win::Trim(entry));
    if (lower.empty()) continue;
    match = false;
    if (win::ReplaceAll(lower, "ipm.", "ipf.") == itemClass || lower == itemClass) return true;
  }
  return match;
}

bool PassesMessageClassStep(bool on, const std::vector<std::string>& entries, uint8_t includeMode,
                            const std::string& messageClass) {
  if (!on || entries.empty()) return true;
  // Returns before the mode is applied, since exclude mode would turn the missing match into a
  // pass.
  if (messageClass.empty()) return false;
  uint8_t matched = MatchMessageClassEntries(entries, messageClass) ? 1 : 0;
  ApplyIncludeMode(includeMode, matched);
  return matched == 1;
}

bool GetBoundDay(const COleDateTime& bound, COleDateTime& day) {
  if (bound.GetStatus() != COleDateTime::valid) return false;
  const int year = bound.GetYear();
  if (year == COleDateTime::kError) return false;
  return day.SetDateTime(year, bound.GetMonth(), bound.GetDay(), 0, 0, 0) == COleDateTime::valid;
}

bool GetFilterDay(const COleDateTime& itemDate, COleDateTime& day) {
  return GetBoundDay(itemDate, day) && day.GetYear() > 1900;
}

bool MatchFilterDateRange(const ST_FILTER_DATE_RANGE& range, const COleDateTime& day) {
  COleDateTime fromDay;
  if (range.dtTo.GetStatus() != COleDateTime::valid || !GetBoundDay(range.dtFrom, fromDay)) return false;
  // With From at 03/05 14:00 and To at 03/07 09:00, From is cut to 03/05 00:00, so days 03/05 to
  // 03/07 all match.
  return fromDay <= day && day <= range.dtTo;
}

/*
 * Turns what the user set on the three search pages into one criteria record. Each page writes its
 * own part of the record, and the typed lists are appended to what is there, so the record must
 * come in freshly reset. A criterion left blank keeps its reset state, which is off. Only the date
 * page can refuse, and it does so before it writes anything.
 */
#include "restore_console/search/SearchPages.h"

#include "platform/win/Text.h"

namespace {

// Text made only of ";" leaves the criterion untouched. Otherwise the on flag follows the list:
// "a;;b" gives two entries and switches the criterion on.
void FillTextCriterion(const std::string& text, int choice, ST_SEARCH_TEXT_CRITERION& criterion) {
  if (win::TrimRightChars(win::TrimLeftChars(text, ";"), ";").empty()) return;
  SplitSearchValues(text, criterion.entries);
  criterion.bInclude = choice == 0 ? 1 : 0;
  criterion.bOn = criterion.entries.empty() ? 0 : 1;
}

// The attachment edits and the message classes take part only with some text besides blanks.
bool FillList(const std::string& text, std::vector<std::string>& list) {
  const std::string trimmed = win::Trim(text);
  if (trimmed.empty()) return false;
  SplitSearchValues(trimmed, list);
  // A text such as ";" survives the blank trim but splits into nothing, so the caller must leave
  // its on flag off.
  return !list.empty();
}

}  // namespace

COleDateTime SearchDayOf(const COleDateTime& moment) {
  // An invalid moment has no usable year, month or day to build from, so it is passed through.
  if (moment.GetStatus() != COleDateTime::valid) return moment;
  return COleDateTime(moment.GetYear(), moment.GetMonth(), moment.GetDay(), 0, 0, 0);
}

// ------------------------------------------------------------------ General

const char* CDlgSearchGen::RowLabel(int row) {
  static const char* const kLabels[kRowCount] = {"Subject", "From", "To", "Cc", "Bcc"};
  return row >= 0 && row < kRowCount ? kLabels[row] : "";
}

const std::vector<std::string>& CDlgSearchGen::ChoiceEntries() {
  // The position is the stored choice: FillTextCriterion takes 0 as include and anything else as
  // exclude.
  static const std::vector<std::string> entries = {"Include", "Exclude"};
  return entries;
}

bool CDlgSearchGen::FillCriteria(ST_SEARCH_CRITERIA& criteria) const {
  // Must keep the order of the Row enum, because one index picks the text, the choice and the
  // criterion.
  ST_SEARCH_TEXT_CRITERION* rows[kRowCount] = {&criteria.subject, &criteria.sender, &criteria.to, &criteria.cc,
                                               &criteria.bcc};
  for (int row = 0; row < kRowCount; ++row) FillTextCriterion(texts[row], choices[row], *rows[row]);
  return true;
}

// ------------------------------------------------------------------ Item Property

const std::vector<std::string>& CDlgSearchAddvanced::DateEntries() {
  // The order must match DatePosition, whose values are compared and stored as positions.
  static const std::vector<std::string> entries = {"All",        "Last 7 Days",  "Last 30 days", "Equal",
                                                   "Less Then",  "Greater Then", "Between"};
  return entries;
}

const std::vector<std::string>& CDlgSearchAddvanced::ReadEntries() {
  static const std::vector<std::string> entries = {"All Item", "Read Item", "Unread Item"};
  return entries;
}

// toDate copies fromDate, which relies on fromDate being declared first in the class.
CDlgSearchAddvanced::CDlgSearchAddvanced()
    : fromDate(COleDateTime::GetCurrentTime()), toDate(fromDate) {}

CDlgSearchAddvanced::DateControls CDlgSearchAddvanced::GetDateControls() const {
  DateControls shown;
  // One test covers Equal, Less Then and Greater Then because their positions 3 to 5 are adjacent.
  // They show one picker with an empty label; "From" is needed only beside a second date.
  if (dateCondition >= kEqual && dateCondition <= kGreaterThen) {
    shown.fromLabelShown = true;
    shown.fromShown = true;
  } else if (dateCondition == kBetween) {
    shown.fromLabelShown = true;
    shown.fromLabel = "From";
    shown.fromShown = true;
    shown.toLabelShown = true;
    shown.toShown = true;
  }
  return shown;
}

bool CDlgSearchAddvanced::FillCriteria(ST_SEARCH_CRITERIA& criteria, const COleDateTime& now,
                                       const std::function<void(const std::string&)>& tell) const {
  const COleDateTime today = SearchDayOf(now);
  const COleDateTime fromDay = SearchDayOf(fromDate);
  const COleDateTime toDay = SearchDayOf(toDate);
  // Days are compared, not moments: the pickers keep the time of day they were made at.
  if (dateCondition == kBetween && fromDay >= toDay) {
    if (tell) tell(kSearchFromAfterTo);
    return false;
  }
  criteria.bDateOn = 1;
  // Positions 3 to 6 have the same values as the SearchDateCondition enumerators, so they are
  // stored unchanged. The first three positions have no such match and are replaced in the switch.
  criteria.nDateCondition = dateCondition;
  switch (dateCondition) {
    case kAll:
      criteria.bDateOn = 0;
      criteria.nDateCondition = kSearchDateNone;
      break;
    case kLast7Days:
    case kLast30Days:
      // The range ends today: a Last 7 Days search on 15 March runs from 8 March to 15 March.
      criteria.dtDateA = today - COleDateTimeSpan(dateCondition == kLast7Days ? 7L : 30L, 0, 0, 0);
      criteria.dtDateB = today;
      criteria.nDateCondition = kSearchDateBetween;
      break;
    case kEqual:
    case kLessThen:
    case kGreaterThen:
      criteria.dtDateA = fromDay;
      break;
    // Between arrives here with its From day already known to be before its To day.
    default:
      criteria.dtDateA = fromDay;
      criteria.dtDateB = toDay;
      break;
  }
  if (FillList(messageClasses, criteria.messageClasses)) {
    criteria.bMessageClassInclude = excludeClasses ? 0 : 1;
    criteria.bMessageClassOn = 1;
  }
  criteria.nReadStatus = readStatus;
  return true;
}

void CDlgSearchAddvanced::AddMessageClass(const std::function<bool(std::string& classes)>& pick) {
  if (!pick) return;
  // The picker edits a copy, so a cancelled pick leaves the page's text as it was.
  std::string chosen = messageClasses;
  if (pick(chosen)) messageClasses = chosen;
}

// ------------------------------------------------------------------ Attachment

const std::vector<std::string>& CDlgSearchAttachment::KindEntries() {
  static const std::vector<std::string> entries = {"All Item", "No Attachment", "Attachment Item"};
  return entries;
}

bool CDlgSearchAttachment::FillCriteria(ST_SEARCH_CRITERIA& criteria) const {
  criteria.nAttachmentMode = kind;
  // Names and types still held by the disabled edits must not narrow the other two kinds.
  if (kind != kSearchWithAttachments) return true;
  if (FillList(names, criteria.attachmentNames)) criteria.bAttachmentNamesOn = 1;
  if (FillList(types, criteria.attachmentTypes)) criteria.bAttachmentTypesOn = 1;
  return true;
}

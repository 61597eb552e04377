/*
 * Keeps the page's filter state and moves it to and from a job's item filter. The add and remove
 * methods check their input against the rows, report a refusal through the view and leave the rows
 * unchanged in that case. LoadFilter fills the state from a stored filter, and WriteFilter checks
 * and writes each switched-on part in the order classes, dates, folders, stopping at the first one
 * that has nothing to filter by.
 */
#include "backup_console/wizards/ItemFilterPageLogic.h"

#include <algorithm>
#include <memory>

#include "platform/win/Text.h"

namespace {

// The pickers show days; a range is checked by its days, both bounds inclusive.
bool LaterDay(const COleDateTime& a, const COleDateTime& b) {
  // A bound without a valid date cannot be compared, so such a range is not refused here.
  if (a.GetStatus() != COleDateTime::valid || b.GetStatus() != COleDateTime::valid) return false;
  // Each step decides only when the parts differ. For 12/31/2023 and 01/01/2024 the years settle
  // it as "not later" before the larger month is looked at. Two times on the same day are never
  // "later".
  if (a.GetYear() != b.GetYear()) return a.GetYear() > b.GetYear();
  if (a.GetMonth() != b.GetMonth()) return a.GetMonth() > b.GetMonth();
  return a.GetDay() > b.GetDay();
}

// The key is for comparing only: " Inbox " and "INBOX" both become "inbox".
std::string RowKey(const std::string& name) { return win::ToLower(win::Trim(name)); }

template <typename Row>
bool RemoveRows(std::vector<Row>& rows, std::vector<int> selected, IWizardPageView& view) {
  // Positions outside the rows are dropped first, so a selection made up only of those counts as
  // empty.
  selected.erase(std::remove_if(selected.begin(), selected.end(),
                                [&](int i) { return i < 0 || i >= static_cast<int>(rows.size()); }),
                 selected.end());
  if (selected.empty()) {
    view.ShowMessage(kSelectRowText);
    return false;
  }
  // Sorting puts repeats side by side, which std::unique needs. Erasing from the highest position
  // down keeps the lower ones valid: for rows A, B, C, D and the selection {2, 0, 2, 9}, 9 is
  // dropped, {0, 2} remains, C goes first, then A, leaving B and D.
  std::sort(selected.begin(), selected.end());
  selected.erase(std::unique(selected.begin(), selected.end()), selected.end());
  for (auto it = selected.rbegin(); it != selected.rend(); ++it) rows.erase(rows.begin() + *it);
  return true;
}

}  // namespace

bool CItemFilterPageLogic::AddDateRange(const COleDateTime& from, const COleDateTime& to, IWizardPageView& view) {
  if (LaterDay(from, to)) {
    view.ShowMessage(kFromAfterToText);
    return false;
  }
  FilterDateRow row{from, to, from.Format(kDateListFormat), to.Format(kDateListFormat)};
  // Ranges count as equal when their shown texts match, so the same days with other times of day
  // are refused as a duplicate.
  for (const auto& listed : dateRows)
    if (listed.fromText == row.fromText && listed.toText == row.toText) {
      view.ShowMessage(kDateRangeListedText);
      return false;
    }
  dateRows.push_back(std::move(row));
  return true;
}

bool CItemFilterPageLogic::AddFolder(const std::string& text, IWizardPageView& view) {
  if (text.empty()) {
    view.ShowMessage(kEnterFolderNameText);
    return false;
  }
  const std::string key = RowKey(text);
  for (const auto& listed : folderRows)
    if (RowKey(listed) == key) {
      view.ShowMessage(kFolderListedText);
      return false;
    }
  folderRows.push_back(text);  // as typed
  return true;
}

bool CItemFilterPageLogic::RemoveDateRows(const std::vector<int>& selected, IWizardPageView& view) {
  return RemoveRows(dateRows, selected, view);
}

bool CItemFilterPageLogic::RemoveFolderRows(const std::vector<int>& selected, IWizardPageView& view) {
  return RemoveRows(folderRows, selected, view);
}

int CItemFilterPageLogic::WriteFilter(JobItemFilter& filter, IWizardPageView& view) {
  // A filter that is switched off is simply not written, and keeps what the reset gave it.
  filter.ResetJobItemFilter();
  if (classesOn) {
    // The trimmed text is kept in the member so the page can show it; text of blanks alone ends up
    // empty and is refused.
    messageClassText = win::Trim(messageClassText);
    if (messageClassText.empty()) {
      view.ShowMessage(kEnterMessageClassText);
      return kNextStay;
    }
    // The fields are set only after the check, so the part that caused a refusal stays as reset.
    filter.bClassesInclude = classesInclude;
    filter.bClassesOn = true;
    filter.messageClasses = SplitMessageClassText(messageClassText);
  }
  if (datesOn) {
    if (dateRows.empty()) {
      view.ShowMessage(kAddDateRangeText);
      return kNextStay;
    }
    filter.bDatesInclude = datesInclude;
    filter.bDatesOn = true;
    for (const auto& row : dateRows) {
      // Each range is a new object owned by the filter, so later changes to the rows do not reach
      // the job.
      auto range = std::make_unique<ST_FILTER_DATE_RANGE>();
      range->dtFrom = row.from;
      range->dtTo = row.to;
      filter.dateRanges.push_back(std::move(range));
    }
  }
  if (foldersOn) {
    if (folderRows.empty()) {
      view.ShowMessage(kAddFolderNameText);
      return kNextStay;
    }
    filter.bFoldersInclude = foldersInclude;
    filter.bFoldersOn = true;
    filter.folderNames = folderRows;
  }
  return kNextGoOn;
}

// Switches are only turned on and rows are appended, so this expects a freshly made object. The
// class text, in contrast, is replaced.
void CItemFilterPageLogic::LoadFilter(const JobItemFilter& filter) {
  if (filter.bClassesOn) classesOn = true;
  classesInclude = filter.bClassesInclude;
  messageClassText.clear();
  for (const auto& name : filter.messageClasses) {
    // Empty names are skipped before the separator is added: "A", "" and "B" give "A;B", with no
    // empty entry between.
    if (name.empty()) continue;
    if (!messageClassText.empty()) messageClassText += ";";
    messageClassText += name;
  }
  if (filter.bDatesOn) datesOn = true;
  datesInclude = filter.bDatesInclude;
  for (const auto& range : filter.dateRanges)
    dateRows.push_back(FilterDateRow{range->dtFrom, range->dtTo, range->dtFrom.Format(kDateListFormat),
                                     range->dtTo.Format(kDateListFormat)});
  if (filter.bFoldersOn) foldersOn = true;
  foldersInclude = filter.bFoldersInclude;
  for (const auto& name : filter.folderNames)
    if (!name.empty()) folderRows.push_back(name);
}

/*
 * Keeps the date ranges and message classes entered on the filter page and turns them into the
 * worker's filter record. Adding and removing change only dateRows; OnWizardNext then copies the
 * rows through FillDateRanges and sets the class and duplicate fields. Going back and pressing
 * Next again therefore replaces the earlier ranges and classes instead of adding to them.
 */
#include "restore_console/wizards/SourceFilterPage.h"

#include <algorithm>
#include <memory>

namespace restore {

CSourceFilterPage::CSourceFilterPage(bool showDuplicateOption)
    : fromDate(COleDateTime::GetCurrentTime()),
      toDate(COleDateTime::GetCurrentTime()),
      showDuplicateOption_(showDuplicateOption) {}

bool CSourceFilterPage::AddDateRange(IRestorePageView& view) {
  // The order is tested only when both dates are valid; a range with an invalid bound passes on to
  // the duplicate test.
  if (fromDate.GetStatus() == COleDateTime::valid && toDate.GetStatus() == COleDateTime::valid && fromDate > toDate) {
    view.ShowMessage(kFilterFromAfterTo);
    return false;
  }
  if (IsDateRangeListed(fromDate, toDate)) {
    view.ShowMessage(kFilterRangeListed);
    return false;
  }
  AddDateRangeRow(fromDate, toDate);
  return true;
}

bool CSourceFilterPage::IsDateRangeListed(const COleDateTime& from, const COleDateTime& to) const {
  // Comparing the formatted texts ignores the time of day: 9:00 and 17:00 on 03/05/2024 both read
  // "03/05/2024" and count as the same bound.
  const std::string fromText = from.Format(kFilterDateFormat);
  const std::string toText = to.Format(kFilterDateFormat);
  return std::any_of(dateRows.begin(), dateRows.end(), [&](const SourceFilterDateRow& row) {
    return row.fromText == fromText && row.toText == toText;
  });
}

void CSourceFilterPage::AddDateRangeRow(const COleDateTime& from, const COleDateTime& to) {
  dateRows.push_back({from, to, from.Format(kFilterDateFormat), to.Format(kFilterDateFormat)});
}

bool CSourceFilterPage::RemoveDateRows(const std::vector<int>& selected, IRestorePageView& view) {
  std::vector<int> rows;
  for (int index : selected)
    if (index >= 0 && static_cast<std::size_t>(index) < dateRows.size()) rows.push_back(index);
  if (dateRows.empty() || rows.empty()) {
    view.ShowMessage(kFilterSelectRow);
    return false;
  }
  // Sorted, freed of duplicates and erased from the back, so that an erase never shifts an index
  // still to come. A selection of 2, 0, 2 becomes 0, 2, and row 2 goes before row 0.
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) dateRows.erase(dateRows.begin() + *it);
  return true;
}

void CSourceFilterPage::FillDateRanges() {
  filterSetting.ClearFilterDateRanges();
  for (const SourceFilterDateRow& row : dateRows) {
    auto range = std::make_unique<ST_FILTER_DATE_RANGE>();
    range->dtFrom = row.from;  // a bound that is not a valid date keeps its status: it never matches
    range->dtTo = row.to;
    filterSetting.pDateRanges->push_back(std::move(range));
  }
  if (!dateRows.empty()) filterSetting.bDateOn = 1;
}

int CSourceFilterPage::OnWizardNext() {
  FillDateRanges();
  filterSetting.messageClasses.clear();
  filterSetting.bMessageClassOn = 0;
  if (!messageClassText.empty()) {
    filterSetting.bMessageClassInclude = classMode == 1 ? 0 : 1;
    filterSetting.bMessageClassOn = 1;
    filterSetting.messageClasses = SplitMessageClassText(messageClassText);
  }
  // The record holds the opposite of the check box: the default 1 (export duplicates) gives 0
  // here.
  filterSetting.nSkipDuplicates = exportDuplicates == 0 ? 1 : 0;
  return kRestoreNextGoOn;
}

}  // namespace restore

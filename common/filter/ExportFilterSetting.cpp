/*
 * Decides whether an export leaves an item out: the message class step runs first, then the date
 * step, and failing either one skips the item. A null setting, or one with every switch off, skips
 * nothing.
 */
#include "common/filter/ExportFilterSetting.h"

#include "common/filter/FilterSteps.h"

ST_EXPORT_FILTER_SETTING::ST_EXPORT_FILTER_SETTING()
    : dtSpareFirst(COleDateTime::GetCurrentTime()),
      dtSpareSecond(COleDateTime::GetCurrentTime()),
      pDateRanges(std::make_unique<RecordList<ST_FILTER_DATE_RANGE>>()) {}

void ST_EXPORT_FILTER_SETTING::ClearFilterDateRanges() {
  // Switches the date step off as well as emptying the list, and leaves pDateRanges non-null
  // either way.
  bDateOn = 0;
  if (pDateRanges) {
    pDateRanges->clear();
  } else {
    pDateRanges = std::make_unique<RecordList<ST_FILTER_DATE_RANGE>>();
  }
}

namespace {

bool PassesDateStep(const ST_EXPORT_FILTER_SETTING& setting, const COleDateTime& itemDate) {
  if (setting.bDateOn == 0) return true;
  COleDateTime day;
  // An item whose date gives no day cannot be compared with a range, so it passes.
  if (!GetFilterDay(itemDate, day)) return true;
  if (!setting.pDateRanges || setting.pDateRanges->empty()) return true;
  for (const auto& range : *setting.pDateRanges) {
    // One matching range is enough; null entries are passed over, so a list holding only those
    // rejects the item.
    if (range && MatchFilterDateRange(*range, day)) return true;
  }
  return false;
}

}  // namespace

bool IsExportFilterOn(const ST_EXPORT_FILTER_SETTING* setting) {
  return setting != nullptr &&
         (setting->bMessageClassOn != 0 || setting->bReserved != 0 || setting->bDateOn != 0 || setting->bSenderOn != 0);
}

bool IsItemSkippedByFilter(const ST_EXPORT_FILTER_SETTING* setting, const std::string& messageClass,
                           const std::string& /*sender*/, const COleDateTime& itemDate) {
  // Also keeps a null setting from being dereferenced below.
  if (!IsExportFilterOn(setting)) return false;
  if (!PassesMessageClassStep(setting->bMessageClassOn != 0, setting->messageClasses, setting->bMessageClassInclude,
                              messageClass)) {
    return true;
  }
  // The sender criterion is reserved: no page fills it, so its step lets every item through.
  return !PassesDateStep(*setting, itemDate);
}

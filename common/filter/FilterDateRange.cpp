/*
 * Sets up, archives and prints a date range. The constructor goes through InitFilterDateRange, and
 * SerializeFilterDateRange hands storing to StoreFilterDateRange, so From must stay ahead of To in
 * both directions.
 */
#include "common/filter/FilterDateRange.h"

#include "platform/archive/Archive.h"
#include "platform/win/Text.h"

namespace {

constexpr const char* kDateRangeFormat = "%m/%d/%Y";

}  // namespace

ST_FILTER_DATE_RANGE::ST_FILTER_DATE_RANGE() { InitFilterDateRange(); }

void ST_FILTER_DATE_RANGE::InitFilterDateRange() {
  dtFrom = COleDateTime::GetCurrentTime();
  // Copied, not read again, so both bounds are the same moment.
  dtTo = dtFrom;
}

void ST_FILTER_DATE_RANGE::StoreFilterDateRange(CArchive& ar) const { ar << dtFrom << dtTo; }

void ST_FILTER_DATE_RANGE::SerializeFilterDateRange(CArchive& ar) {
  if (ar.IsStoring())
    StoreFilterDateRange(ar);
  else
    ar >> dtFrom >> dtTo;
}

std::string ST_FILTER_DATE_RANGE::FormatDateRangeText() const {
  const std::string text = "From \"<<F>>\" to \"<<T>>\"";
  return win::ReplaceAll(win::ReplaceAll(text, "<<F>>", dtFrom.Format(kDateRangeFormat)), "<<T>>",
                         dtTo.Format(kDateRangeFormat));
}

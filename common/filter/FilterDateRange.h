#pragma once
// One date range of an item filter: From and To, each a date with its status. The job filter of
// the backup side and the restore console's export filter keep their ranges as lists of these, and
// both test an item's day against them the same way (ItemFilter.h).
#include <string>

#include "platform/win/OleDateTime.h"

class CArchive;

struct ST_FILTER_DATE_RANGE {
  COleDateTime dtFrom;
  COleDateTime dtTo;

  // InitFilterDateRange: both bounds the current local date and time, valid.
  ST_FILTER_DATE_RANGE();
  void InitFilterDateRange();

  // From, then To, each as its 32-bit status followed by its 8-byte date.
  void SerializeFilterDateRange(CArchive& ar);
  void StoreFilterDateRange(CArchive& ar) const;

  // From "<from>" to "<to>", both "%m/%d/%Y"; a null bound shows empty, an invalid one as
  // "Invalid DateTime".
  std::string FormatDateRangeText() const;
};

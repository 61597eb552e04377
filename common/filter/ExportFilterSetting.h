#pragma once
// The restore console's item filter: what the filter page of every restore wizard chose (message
// classes to keep or leave out, date ranges, whether a live target skips items it already holds),
// and the test the restore workers run on each item before they copy it.
//
// The page writes the setting on the user-interface thread before a run starts; during the run
// several workers call IsItemSkippedByFilter on it at once without a lock, so it is read-only then.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/filter/FilterDateRange.h"
#include "common/records/RecordLists.h"
#include "platform/win/OleDateTime.h"

struct ST_EXPORT_FILTER_SETTING {
  // Reserved for a sender criterion: nothing adds entries or switches it on, so the sender step
  // always passes.
  std::vector<std::string> senders;
  uint8_t bSenderInclude = 1;
  uint8_t bSenderOn = 0;
  // Entries are never empty, though one may consist of blanks.
  std::vector<std::string> messageClasses;
  uint8_t bMessageClassInclude = 1;  // 1 keep the listed classes, 0 leave them out
  uint8_t bMessageClassOn = 0;
  uint8_t bReserved = 0;  // never set; only counted among the active options
  COleDateTime dtSpareFirst;
  COleDateTime dtSpareSecond;
  int32_t nSpare = 0;
  // 1: the live-mailbox restores leave out an item that passed the filter when the target store
  // already holds it; 0: such items are copied again.
  int32_t nSkipDuplicates = 0;
  uint8_t bDateOn = 0;
  // Owned with every range in it; always there while the setting lives. An entry may be null.
  std::unique_ptr<RecordList<ST_FILTER_DATE_RANGE>> pDateRanges;

  // The spare dates are the current date and time; the range list exists and is empty.
  ST_EXPORT_FILTER_SETTING();
  ST_EXPORT_FILTER_SETTING(const ST_EXPORT_FILTER_SETTING&) = delete;
  ST_EXPORT_FILTER_SETTING& operator=(const ST_EXPORT_FILTER_SETTING&) = delete;

  // Switches the date step off and deletes every range; a missing list is made anew. The filter
  // page calls it before it refills the ranges.
  void ClearFilterDateRanges();
};

// Whether any option the item test below looks at is on. A worker reads an item's class, sender
// and dates only when it is: with nothing on, every item passes without them.
bool IsExportFilterOn(const ST_EXPORT_FILTER_SETTING* setting);

// True when the item fails the filter and is to be skipped; false when it is to be restored. A
// null setting, or one with no option on, restores everything without looking at the item. Then,
// in this order, the message-class step, the (reserved) sender step and the date step: an item of
// no date (0.0, invalid, or in 1900 or earlier) passes the date step. `sender` is what the item
// list shows as "From", `itemDate` its "Date/Time". The setting is not changed.
bool IsItemSkippedByFilter(const ST_EXPORT_FILTER_SETTING* setting, const std::string& messageClass,
                           const std::string& sender, const COleDateTime& itemDate);

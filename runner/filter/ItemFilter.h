#pragma once
// The runner's item selection. Before an item is copied its key (the entry identifier), subject
// and, while the filters ask for them, message class and dates are read through the item object;
// the job's item filter then decides whether the item is skipped. The folder walk asks once per
// folder whether the folder's items are skipped.
//
// Flags of the filter: true is include, false exclude. Dates are OLE dates in local time; 0 means
// none.
#include <string>

#include "common/jobs/JobItemFilter.h"
#include "common/records/RDOItemInformation.h"
#include "platform/com/DispatchDriver.h"
#include "platform/win/OleDateTime.h"

// The separator of the folder paths of a walk; folder filter entries use "\" instead.
inline constexpr const char kFolderPathSeparator[] = "<<VSFOLDERTag>>";

// Fills the record from the item: entry identifier and subject always, the message class only
// with `readClass`, the first non-zero of received, sent and creation time only with `readDates`.
// Every read is on its own: a failed read leaves its field as it was and the next read goes on.
void ReadItemInformation(COleDispatchDriver& item, ST_RDO_ITEM_INFORMATION& record, bool readClass, bool readDates);

// The received time, else the sent time, else the creation time (the first that is not 0), else
// 0; always with status valid.
COleDateTime GetItemFilterDate(const ST_RDO_ITEM_INFORMATION& record);

// Whether the class is let through by the job's message-class filter: whole classes compared
// without regard to case, "IPM." and "IPF." taken alike. An item without a class fails while the
// filter is on with a list.
bool PassesMessageClassFilter(const JobItemFilter& filter, const std::string& messageClass);

// Whether the date is let through by the job's date ranges. Both ends of a range count by calendar
// day; an item without a date (or one of 1900 or earlier) always passes.
bool IsDateInFilterRanges(const JobItemFilter& filter, const COleDateTime& filterDate);

// True when an item of that class and date is to be skipped.
bool IsItemFilteredOut(const JobItemFilter& filter, const std::string& messageClass, const COleDateTime& filterDate);

// Reads what the filters need into the record and answers whether the item is to be skipped.
bool FilterItem(const JobItemFilter& filter, COleDispatchDriver& item, ST_RDO_ITEM_INFORMATION& record);

// Whether the folder path (names joined with kFolderPathSeparator) equals an entry of the folder
// list, both compared as "\"-joined paths without regard to case.
bool MatchFolderFilter(const JobItemFilter& filter, const std::string& folderPath);
// True when the items of that folder are to be skipped. Each folder is tested on its own path:
// listing a folder says nothing about its sub-folders.
bool IsFolderFilteredOut(const JobItemFilter& filter, const std::string& folderPath);

#pragma once
// A job's item filter: which items of its mailboxes are backed up, by date ranges, by message
// class and by folder. Each part is switched on or off and either keeps or leaves out what it
// lists. The record is stored inside the job file after the backup-directory record; the filter
// pages of the job wizards write it, the runner applies it, the job pages show its texts.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/filter/FilterDateRange.h"
#include "common/records/RecordLists.h"

class CArchive;

struct JobItemFilter {
  RecordList<ST_FILTER_DATE_RANGE> dateRanges;  // owned, in the order they were added
  bool bDatesOn = false;
  bool bDatesInclude = false;  // true: keep items inside the ranges; false: leave them out
  std::vector<std::string> messageClasses;  // in the order entered
  bool bClassesInclude = false;
  bool bClassesOn = false;
  std::vector<std::string> folderNames;  // in the order added
  bool bFoldersInclude = false;
  bool bFoldersOn = false;
  // Never given values; written empty and zero, and what a load read is written back.
  std::array<std::string, 4> strReserved;
  std::array<int32_t, 8> nReserved{};
  std::array<int64_t, 8> llReserved{};  // eight bytes each, only carried: every bit survives

  // InitJobItemFilter is the construction: every list empty, every flag and number zero.
  JobItemFilter() = default;

  // Drops every range, class and folder name, clears the six flags and the reserved fields.
  void ResetJobItemFilter();

  // Stored layout: dates on, dates include, classes include, classes on, folders include,
  // folders on (one byte each); the reserved strings, 32-bit and 8-byte values; then the ranges,
  // the classes and the folder names, each list as a 32-bit count and its entries.
  // Loading appends to the lists without emptying them first; an entry cut off by the end of
  // the data is not appended.
  void SerializeJobItemFilter(CArchive& ar);
  void StoreJobItemFilter(CArchive& ar) const;

  // The display texts of the job pages: the entries in list order joined by ";" without blanks
  // (empty classes and folder names skipped); empty when there are none.
  std::string GetMessageClassFilterText() const;
  std::string GetFolderFilterText() const;
  std::string GetDateRangeFilterText() const;
};

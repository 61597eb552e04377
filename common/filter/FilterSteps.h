#pragma once
// The steps every item filter and search of the suite is built from, so that the backup runner's
// job filter, the restore console's export filter and its search criteria decide alike:
//  - message classes compare whole (no prefix match), trimmed and without regard to case, with
//    "ipm." read as "ipf." on both sides, so a folder class and an item class name the same thing;
//  - date ranges compare calendar days: the item's time of day plays no part and both ends of a
//    range are included;
//  - include and exclude turn one raw match into the outcome.
// Entries are normalised afresh on every call: the lists are read from several worker threads at
// once, and nothing here keeps state.
#include <cstdint>
#include <string>
#include <vector>

#include "common/filter/FilterDateRange.h"
#include "platform/win/OleDateTime.h"

// Include mode 1 keeps a match, exclude mode 0 keeps a miss: on return `matched` is 1 exactly when
// (mode 1 and matched was 1) or (mode 0 and matched was 0). Any other mode gives 0.
void ApplyIncludeMode(uint8_t mode, uint8_t& matched);

// A message-class text split at ";" (the filter pages' and the class picker's form): every
// non-empty piece, not trimmed of blanks.
std::vector<std::string> SplitMessageClassText(const std::string& text);

// The item's class as it is compared: trimmed, lower-cased, every "ipm." read as "ipf.".
std::string FoldMessageClass(const std::string& messageClass);

// Whether the item's class equals one of the entries, compared whole. An entry that is blank after
// trimming matches nothing; a list of blank entries only counts as a match. The class must not be
// empty (the step below decides about empty classes).
bool MatchMessageClassEntries(const std::vector<std::string>& entries, const std::string& messageClass);

// The message-class step: passes while it is off or has no entries; an item without a class fails
// in both modes; otherwise the raw match through ApplyIncludeMode.
bool PassesMessageClassStep(bool on, const std::vector<std::string>& entries, uint8_t includeMode,
                            const std::string& messageClass);

// The calendar day of an item's date (its time set to 00:00). False when the date is not valid,
// cannot be split into year, month and day, or lies in 1900 or earlier: such items count as
// having no date, and every date test lets them through.
bool GetFilterDay(const COleDateTime& itemDate, COleDateTime& day);

// The day of a bound (its time set to 00:00); false when the bound is not valid.
bool GetBoundDay(const COleDateTime& bound, COleDateTime& day);

// Whether the item's day (from GetFilterDay) lies in the range: both bounds valid, the day not
// before From's day and not after To. To keeps its time of day; since the item's day is taken at
// midnight, the whole last day is inside.
bool MatchFilterDateRange(const ST_FILTER_DATE_RANGE& range, const COleDateTime& day);

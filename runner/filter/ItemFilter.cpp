/*
 * Decides whether an item or a folder's items are skipped by the job's filter. FilterItem reads
 * the item's fields into the record, picks one date from it and hands class and date to
 * IsItemFilteredOut. The folder test stands apart and needs only the path. Mind the sense of the
 * answers: the class and date tests return true to keep an item, while FilterItem and the two
 * FilteredOut functions return true to skip.
 */
#include "runner/filter/ItemFilter.h"

#include "common/filter/FilterSteps.h"
#include "common/session/CallAndCatch.h"
#include "platform/outlook/rdo/Dasl.h"
#include "platform/outlook/rdo/Rdo.h"
#include "platform/win/Text.h"

namespace {

constexpr uint32_t kSubjectAnsi = 0x0037001E;
constexpr uint32_t kSubjectUnicode = 0x0037001F;

// One read of the item; a failure is turned into its text and dropped, leaving `value` empty.
com::Variant ReadValue(COleDispatchDriver& item, DISPID dispid, std::initializer_list<com::Variant> args = {}) {
  com::Variant value;
  const auto read = [&] { item.InvokeHelper(dispid, DISPATCH_PROPERTYGET, VT_VARIANT, &value, args); };
  if (!CallAndCatch(read)) {
    value = com::Variant();
  }
  return value;
}

void ReadText(COleDispatchDriver& item, DISPID dispid, std::string& into, std::initializer_list<com::Variant> args = {}) {
  const com::Variant value = ReadValue(item, dispid, args);
  // Only a text result is stored; a failed read or a value of another type leaves the caller's
  // string untouched.
  if (value.vt() == VT_BSTR) into = value.ToText();
}

// A date read; 0 when the read fails or gives no date.
double ReadDate(COleDispatchDriver& item, DISPID dispid) {
  const com::Variant value = ReadValue(item, dispid);
  return value.vt() == VT_DATE ? value.ToDouble() : 0.0;
}

}  // namespace

void ReadItemInformation(COleDispatchDriver& item, ST_RDO_ITEM_INFORMATION& record, bool readClass, bool readDates) {
  ReadText(item, rdo::Item::EntryId, record.strEntryId);
  ReadText(item, rdo::Item::Field, record.strSubject, {com::Variant(rdo::PropTagDasl(kSubjectAnsi))});
  // A subject the record already held counts too: the Unicode read runs only while the field is
  // still empty.
  if (record.strSubject.empty()) {
    ReadText(item, rdo::Item::Field, record.strSubject, {com::Variant(rdo::PropTagDasl(kSubjectUnicode))});
  }
  if (readClass) ReadText(item, rdo::Item::MessageClass, record.strMessageClass);
  if (readDates) {
    // The first date that is there decides; the later ones are not read.
    if ((record.dtReceivedTime = ReadDate(item, rdo::Item::ReceivedTime)) != 0.0) return;
    // Reached with dtReceivedTime set to 0: unlike a text, a failed date read overwrites its
    // field.
    if ((record.dtSentTime = ReadDate(item, rdo::Item::SentTime)) != 0.0) return;
    record.dtCreationTime = ReadDate(item, rdo::Item::CreationTime);
  }
}

COleDateTime GetItemFilterDate(const ST_RDO_ITEM_INFORMATION& record) {
  // Same order as the reads: received 0 and sent 45000.5 give 45000.5, whatever the creation time
  // holds.
  for (double date : {record.dtReceivedTime, record.dtSentTime, record.dtCreationTime}) {
    if (date != 0.0) return COleDateTime(date);
  }
  return COleDateTime(0.0);
}

bool PassesMessageClassFilter(const JobItemFilter& filter, const std::string& messageClass) {
  return PassesMessageClassStep(filter.bClassesOn, filter.messageClasses, filter.bClassesInclude ? 1 : 0, messageClass);
}

bool IsDateInFilterRanges(const JobItemFilter& filter, const COleDateTime& filterDate) {
  COleDateTime day;
  // Returns before the include mode is applied, so an item without a usable day is kept in include
  // and exclude mode alike.
  if (!GetFilterDay(filterDate, day)) return true;
  uint8_t inRange = 1;  // no ranges: every date is inside
  if (!filter.dateRanges.empty()) {
    inRange = 0;
    for (const auto& range : filter.dateRanges) {
      // Null entries are passed over; a list holding nothing else matches no date.
      if (range && MatchFilterDateRange(*range, day)) {
        inRange = 1;
        break;
      }
    }
  }
  ApplyIncludeMode(filter.bDatesInclude ? 1 : 0, inRange);
  return inRange == 1;
}

bool IsItemFilteredOut(const JobItemFilter& filter, const std::string& messageClass, const COleDateTime& filterDate) {
  if (!filter.bClassesOn && !filter.bDatesOn) return false;
  // Also runs when only the date filter is on; bClassesOn goes along to the step, which has to let
  // the class through then.
  if (!PassesMessageClassFilter(filter, messageClass)) return true;
  if (filter.bDatesOn && !IsDateInFilterRanges(filter, filterDate)) return true;
  return false;
}

bool FilterItem(const JobItemFilter& filter, COleDispatchDriver& item, ST_RDO_ITEM_INFORMATION& record) {
  // A filter that is off costs no call on the item, and its fields keep what they held.
  ReadItemInformation(item, record, filter.bClassesOn, filter.bDatesOn);
  return IsItemFilteredOut(filter, record.strMessageClass, GetItemFilterDate(record));
}

bool MatchFolderFilter(const JobItemFilter& filter, const std::string& folderPath) {
  // The separators are replaced first, so that a trailing one can be cut as "\":
  // "Inbox<<VSFOLDERTag>>Work<<VSFOLDERTag>>" becomes "Inbox\Work\" and then "inbox\work".
  const std::string path =
      win::ToLower(win::Trim(win::TrimRightChars(win::ReplaceAll(folderPath, kFolderPathSeparator, "\\"), "\\")));
  for (const std::string& entry : filter.folderNames) {
    // Entries are trimmed only on the right, so one with a leading blank or a trailing "\" does
    // not match.
    if (win::ToLower(win::TrimRight(entry)) == path) return true;
  }
  return false;
}

bool IsFolderFilteredOut(const JobItemFilter& filter, const std::string& folderPath) {
  if (!filter.bFoldersOn) return false;
  const bool match = MatchFolderFilter(filter, folderPath);
  // With an empty list nothing matches: include mode then skips every folder, exclude mode none.
  return filter.bFoldersInclude ? !match : match;
}

#include "runner/filter/ItemFilter.h"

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
  if (value.vt() == VT_BSTR) into = value.ToText();
}

// A date read; 0 when the read fails or gives no date.
double ReadDate(COleDispatchDriver& item, DISPID dispid) {
  const com::Variant value = ReadValue(item, dispid);
  return value.vt() == VT_DATE ? value.ToDouble() : 0.0;
}

// Lower-cased, trimmed at both ends, "ipm." taken as "ipf.".
std::string FoldClass(const std::string& text) {
  return win::ReplaceAll(win::ToLower(win::Trim(text)), "ipm.", "ipf.");
}

// The calendar day of a date (its time set to 00:00).
bool DayOf(const COleDateTime& date, COleDateTime& day) {
  if (date.GetStatus() != COleDateTime::valid) return false;
  const int year = date.GetYear();
  if (year == COleDateTime::kError) return false;
  return day.SetDateTime(year, date.GetMonth(), date.GetDay(), 0, 0, 0) == COleDateTime::valid;
}

}  // namespace

void ReadItemInformation(COleDispatchDriver& item, ST_RDO_ITEM_INFORMATION& record, bool readClass, bool readDates) {
  ReadText(item, rdo::Item::EntryId, record.strEntryId);
  ReadText(item, rdo::Item::Field, record.strSubject, {com::Variant(rdo::PropTagDasl(kSubjectAnsi))});
  if (record.strSubject.empty()) {
    ReadText(item, rdo::Item::Field, record.strSubject, {com::Variant(rdo::PropTagDasl(kSubjectUnicode))});
  }
  if (readClass) ReadText(item, rdo::Item::MessageClass, record.strMessageClass);
  if (readDates) {
    // The first date that is there decides; the later ones are not read.
    if ((record.dtReceivedTime = ReadDate(item, rdo::Item::ReceivedTime)) != 0.0) return;
    if ((record.dtSentTime = ReadDate(item, rdo::Item::SentTime)) != 0.0) return;
    record.dtCreationTime = ReadDate(item, rdo::Item::CreationTime);
  }
}

COleDateTime GetItemFilterDate(const ST_RDO_ITEM_INFORMATION& record) {
  for (double date : {record.dtReceivedTime, record.dtSentTime, record.dtCreationTime}) {
    if (date != 0.0) return COleDateTime(date);
  }
  return COleDateTime(0.0);
}

bool PassesMessageClassFilter(const JobItemFilter& filter, const std::string& messageClass) {
  if (!filter.bClassesOn || filter.messageClasses.empty()) return true;
  if (messageClass.empty()) return false;
  const std::string itemClass = FoldClass(messageClass);
  bool match = true;  // a list of empty entries only counts as a match
  for (const std::string& entry : filter.messageClasses) {
    const std::string lower = win::ToLower(win::Trim(entry));
    const std::string folded = win::ReplaceAll(lower, "ipm.", "ipf.");
    if (!folded.empty()) match = false;
    if (folded == itemClass || lower == itemClass) {
      match = true;
      break;
    }
  }
  return filter.bClassesInclude ? match : !match;
}

bool IsDateInFilterRanges(const JobItemFilter& filter, const COleDateTime& filterDate) {
  COleDateTime day;
  if (!DayOf(filterDate, day) || day.GetYear() <= 1900) return true;
  bool inRange = true;  // no ranges: every date is inside
  if (!filter.dateRanges.empty()) {
    inRange = false;
    for (const auto& range : filter.dateRanges) {
      if (!range) continue;
      COleDateTime fromDay;
      if (range->dtTo.GetStatus() != COleDateTime::valid || !DayOf(range->dtFrom, fromDay)) continue;
      if (fromDay <= day && day <= range->dtTo) {
        inRange = true;
        break;
      }
    }
  }
  return filter.bDatesInclude ? inRange : !inRange;
}

bool IsItemFilteredOut(const JobItemFilter& filter, const std::string& messageClass, const COleDateTime& filterDate) {
  if (!filter.bClassesOn && !filter.bDatesOn) return false;
  if (!PassesMessageClassFilter(filter, messageClass)) return true;
  if (filter.bDatesOn && !IsDateInFilterRanges(filter, filterDate)) return true;
  return false;
}

bool FilterItem(const JobItemFilter& filter, COleDispatchDriver& item, ST_RDO_ITEM_INFORMATION& record) {
  ReadItemInformation(item, record, filter.bClassesOn, filter.bDatesOn);
  return IsItemFilteredOut(filter, record.strMessageClass, GetItemFilterDate(record));
}

bool MatchFolderFilter(const JobItemFilter& filter, const std::string& folderPath) {
  const std::string path =
      win::ToLower(win::Trim(win::TrimRightChars(win::ReplaceAll(folderPath, kFolderPathSeparator, "\\"), "\\")));
  for (const std::string& entry : filter.folderNames) {
    if (win::ToLower(win::TrimRight(entry)) == path) return true;
  }
  return false;
}

bool IsFolderFilteredOut(const JobItemFilter& filter, const std::string& folderPath) {
  if (!filter.bFoldersOn) return false;
  const bool match = MatchFolderFilter(filter, folderPath);
  return filter.bFoldersInclude ? !match : match;
}

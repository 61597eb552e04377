// The job's item filter as the runner applies it: message classes with "IPM."/"IPF." taken alike,
// date ranges whose ends count by calendar day, folder paths, each include and exclude; and what is
// read from an item for them.
#include "runner/filter/ItemFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include "platform/com/Dispatch.h"
#include "platform/outlook/rdo/Dasl.h"
#include "platform/outlook/rdo/Rdo.h"

namespace {

// Sets the class part alone; the date and folder parts keep the defaults of JobItemFilter, so a
// result from this filter depends on the classes and nothing else.
JobItemFilter ClassFilter(bool include, std::vector<std::string> classes) {
  JobItemFilter filter;
  filter.bClassesOn = true;
  filter.bClassesInclude = include;
  filter.messageClasses = std::move(classes);
  return filter;
}

// Classes are compared as a whole and not by prefix, which is why IPM.Note.SMIME misses an entry
// IPM.Note. An item without a class is dropped in both modes, so exclude is not simply the reverse
// of include. A lone empty entry acts as a hit for IPM.Task: include keeps it and exclude drops
// it. The same entry behind a non-matching one does not count as a hit.
TEST(ItemFilter, MessageClasses) {
  const struct {
    const char* name;
    bool include;
    std::vector<std::string> list;
    std::string itemClass;
    bool passes;
  } cases[] = {
      {"listed class, include", true, {"IPM.Note"}, "IPM.Note", true},
      {"IPF form of a listed class", true, {"IPM.Note"}, "IPF.Note", true},
      {"letter case and blanks do not count", true, {"  ipm.note "}, "IPM.NOTE", true},
      {"a longer class is another class", true, {"IPM.Note"}, "IPM.Note.SMIME", false},
      {"a longer class with exclude is copied", false, {"IPM.Note"}, "IPM.Note.SMIME", true},
      {"listed class, exclude", false, {"IPM.Note"}, "ipf.note", false},
      {"second entry matches", true, {"IPM.Contact", "IPM.Appointment"}, "IPM.Appointment", true},
      {"no class, include", true, {"IPM.Note"}, "", false},
      {"no class, exclude", false, {"IPM.Note"}, "", false},
      {"only an empty entry, include", true, {""}, "IPM.Task", true},
      {"only an empty entry, exclude", false, {""}, "IPM.Task", false},
      {"empty entry after a miss still misses", true, {"IPM.Note", ""}, "IPM.Task", false},
      {"empty list lets everything through", false, {}, "IPM.Task", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PassesMessageClassFilter(ClassFilter(c.include, c.list), c.itemClass), c.passes);
  }
  // With the switch on, this list would drop an item without a class, as the "no class, include"
  // row shows. That it passes here proves the switch is decided before the class is looked at.
  JobItemFilter off = ClassFilter(true, {"IPM.Note"});
  off.bClassesOn = false;
  EXPECT_TRUE(PassesMessageClassFilter(off, ""));
}

// Each pair becomes a heap-allocated range whose ownership moves into the filter, in the order
// given. Nothing is checked here, so a pair with an invalid end reaches the filter as it is.
JobItemFilter DateFilter(bool include, std::vector<std::pair<COleDateTime, COleDateTime>> ranges) {
  JobItemFilter filter;
  filter.bDatesOn = true;
  filter.bDatesInclude = include;
  for (const auto& [from, to] : ranges) {
    auto range = std::make_unique<ST_FILTER_DATE_RANGE>();
    range->dtFrom = from;
    range->dtTo = to;
    filter.dateRanges.push_back(std::move(range));
  }
  return filter;
}

// Seconds are fixed at zero, so "23:59" in the rows below means 23:59:00.
COleDateTime At(int year, int month, int day, int hour = 0, int minute = 0) {
  return COleDateTime(year, month, day, hour, minute, 0);
}

TEST(ItemFilter, DateRanges) {
  // From 10 March 12:00 (its day counts whole) to 20 March 00:00 (that day counts whole as well).
  const std::pair<COleDateTime, COleDateTime> march{At(2023, 3, 10, 12), At(2023, 3, 20)};
  COleDateTime invalid = At(2023, 1, 1);
  // COleDateTime keeps its status beside its number. This marks the end as unusable while the
  // number stays that of 1 January 2023.
  invalid.SetStatus(COleDateTime::invalid);
  // The march range starts at 10 March 12:00, yet 10 March 00:00 passes; it ends at 20 March
  // 00:00, yet 20 March 23:59 passes. Both would fail a comparison by time. Without any range the
  // filter acts as if the date were inside: include keeps, exclude drops. COleDateTime(0.0) is 30
  // December 1899 and stands for an item without a date; it passes even under an exclude that
  // would drop a 2023 date, so undated items are not lost.
  const struct {
    const char* name;
    bool include;
    std::vector<std::pair<COleDateTime, COleDateTime>> ranges;
    COleDateTime date;
    bool passes;
  } cases[] = {
      {"first day at midnight", true, {march}, At(2023, 3, 10), true},
      {"last day at 23:59", true, {march}, At(2023, 3, 20, 23, 59), true},
      {"the day before", true, {march}, At(2023, 3, 9, 23, 59), false},
      {"the day after", true, {march}, At(2023, 3, 21), false},
      {"inside, exclude", false, {march}, At(2023, 3, 15), false},
      {"outside, exclude", false, {march}, At(2023, 4, 1), true},
      {"second range holds it", true, {march, {At(2024, 1, 1), At(2024, 1, 31)}}, At(2024, 1, 5), true},
      {"a range with an invalid end is passed over", true, {{At(2023, 3, 1), invalid}}, At(2023, 3, 15), false},
      {"no ranges, include", true, {}, At(2023, 3, 15), true},
      {"no ranges, exclude", false, {}, At(2023, 3, 15), false},
      {"no date, include", true, {march}, COleDateTime(0.0), true},
      {"no date, exclude", false, {}, COleDateTime(0.0), true},
      {"1900 or before always passes", false, {}, At(1900, 6, 1), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsDateInFilterRanges(DateFilter(c.include, c.ranges), c.date), c.passes);
  }
}

// The sense turns round here: IsItemFilteredOut returns true for an item to skip, while
// PassesMessageClassFilter and IsDateInFilterRanges return true for one to keep.
TEST(ItemFilter, TheItemTestAppliesTheClassFirstAndTheDatesOnlyWhenOn) {
  JobItemFilter filter = ClassFilter(true, {"IPM.Note"});
  EXPECT_FALSE(IsItemFilteredOut(filter, "IPM.Note", At(2023, 1, 1)));
  EXPECT_TRUE(IsItemFilteredOut(filter, "IPM.Contact", At(2023, 1, 1)));
  // From here the class alone no longer decides. The IPM.Note of 1 January 2023 that was kept
  // above is now skipped because it lies outside 2022, and 31 December 2022 18:00 is kept although
  // the range ends at midnight of that day.
  filter.bDatesOn = true;
  filter.bDatesInclude = true;
  auto range = std::make_unique<ST_FILTER_DATE_RANGE>();
  range->dtFrom = At(2022, 1, 1);
  range->dtTo = At(2022, 12, 31);
  filter.dateRanges.push_back(std::move(range));
  EXPECT_TRUE(IsItemFilteredOut(filter, "IPM.Note", At(2023, 1, 1)));
  EXPECT_FALSE(IsItemFilteredOut(filter, "IPM.Note", At(2022, 12, 31, 18)));
  // A filter with nothing switched on keeps even an item that has neither class nor date.
  EXPECT_FALSE(IsItemFilteredOut(JobItemFilter(), "", COleDateTime(0.0)));
}

// Entries are written with a backslash between levels, while the path uses kFolderPathSeparator,
// so the two must be brought to one form before they are compared. An entry stands for exactly one
// folder: with include, listing Inbox skips its sub-folder. Blanks are treated unevenly: the path
// loses them at both ends, an entry only at its end, so the entry " Inbox" cannot match.
TEST(ItemFilter, Folders) {
  const std::string sep = kFolderPathSeparator;
  const struct {
    const char* name;
    bool include;
    std::vector<std::string> list;
    std::string path;
    bool skipped;
  } cases[] = {
      {"listed folder, exclude", false, {"Inbox"}, "Inbox", true},
      {"its sub-folder, exclude", false, {"Inbox"}, "Inbox" + sep + "Sub", false},
      {"listed folder, include", true, {"Inbox"}, "Inbox", false},
      {"its sub-folder, include", true, {"Inbox"}, "Inbox" + sep + "Sub", true},
      {"a nested entry with a trailing blank and other case", false, {"inbox\\sub "}, "Inbox" + sep + "Sub", true},
      {"blanks around the path", false, {"Inbox"}, " Inbox ", true},
      {"non-ASCII names compare without case", false, {"ÜBERSICHT\\ÄRGER"}, "Übersicht" + sep + "ärger", true},
      {"leading blank of an entry counts", false, {" Inbox"}, "Inbox", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    JobItemFilter filter;
    filter.bFoldersOn = true;
    filter.bFoldersInclude = c.include;
    filter.folderNames = c.list;
    EXPECT_EQ(IsFolderFilteredOut(filter, c.path), c.skipped);
  }
  // The list names the folder, but bFoldersOn is left at its default, and the list alone has no
  // effect.
  JobItemFilter off;
  off.folderNames = {"Inbox"};
  EXPECT_FALSE(IsFolderFilteredOut(off, "Inbox"));
}

// An item that answers the members the item test reads; what it holds is chosen per test.
struct ItemScript {
  std::mutex lock;
  std::map<std::string, com::Variant> fields;  // by DASL name
  // An id without an entry leaves the result variant as it came in, which plays a property that
  // gives no value.
  std::map<DISPID, com::Variant> members;
  // Keyed by member id, not by field name, so a failure set for Field hits both forms of the
  // subject.
  std::map<DISPID, std::string> failures;
  // Holds attempts, including the ones that then fail, in the order they were made.
  std::vector<DISPID> reads;
};

// Keeps a reference to the script and no data of its own. The script must outlive the item, and
// changes made to it show at the next read.
class FakeItem : public com::DispatchObject<FakeItem> {
 public:
  static constexpr std::string_view kTypeName = "FakeItem";
  explicit FakeItem(ItemScript& s) : script_(s) {}
  static std::span<const com::Member<FakeItem>> Members() {
    using M = com::Member<FakeItem>;
    // The function returns a span over this array, so it has to be static; an automatic array
    // would be gone when the caller walks it.
    static const M table[] = {
        {rdo::Item::Field, DISPATCH_PROPERTYGET, "Fields", 1, 1,
         [](FakeItem& self, const com::Args& args, com::Variant& result) {
           // The failure check in Read comes before the lookup, so a scripted failure wins over a
           // scripted value. An unknown name leaves the result empty and raises nothing.
           const std::string name = args.Text(0);
           self.Read(rdo::Item::Field);
           if (auto it = self.script_.fields.find(name); it != self.script_.fields.end()) result = it->second;
         }},
        {rdo::Item::EntryId, DISPATCH_PROPERTYGET, "EntryID", 0, 0, &FakeItem::Member<rdo::Item::EntryId>},
        {rdo::Item::MessageClass, DISPATCH_PROPERTYGET, "MessageClass", 0, 0, &FakeItem::Member<rdo::Item::MessageClass>},
        {rdo::Item::ReceivedTime, DISPATCH_PROPERTYGET, "ReceivedTime", 0, 0, &FakeItem::Member<rdo::Item::ReceivedTime>},
        {rdo::Item::SentTime, DISPATCH_PROPERTYGET, "SentOn", 0, 0, &FakeItem::Member<rdo::Item::SentTime>},
        {rdo::Item::CreationTime, DISPATCH_PROPERTYGET, "CreationTime", 0, 0, &FakeItem::Member<rdo::Item::CreationTime>},
    };
    return table;
  }

 private:
  void Read(DISPID id) {
    script_.reads.push_back(id);
    if (auto it = script_.failures.find(id); it != script_.failures.end()) com::ThrowDispatchException(E_FAIL, it->second);
  }
  // The id is a template argument so that one body can serve several rows: each instantiation is a
  // separate member function that already knows its id.
  template <DISPID id>
  void Member(const com::Args&, com::Variant& result) {
    Read(id);
    if (auto it = script_.members.find(id); it != script_.members.end()) result = it->second;
  }
  ItemScript& script_;
};

class ReadItem : public ::testing::Test {
 protected:
  ST_RDO_ITEM_INFORMATION Read(bool readClass, bool readDates) {
    // Detach gives up the reference of the new object and the driver takes it over, so the item is
    // released once, when this function returns.
    COleDispatchDriver item(com::MakeObject<FakeItem>(script_).Detach());
    ST_RDO_ITEM_INFORMATION record;
    // Has to come before the read: a field whose read fails keeps what was in the record, and
    // without this the tests would compare leftovers.
    InitRDOItemInformation(record);
    ReadItemInformation(item, record, readClass, readDates);
    return record;
  }
  ItemScript script_;
  // The low word of a MAPI property tag is its type: 001E is 8-bit text and 001F is Unicode text.
  // Both tags name property 0037, the subject.
  const std::string ansiSubject_ = rdo::PropTagDasl(0x0037001E);
  const std::string unicodeSubject_ = rdo::PropTagDasl(0x0037001F);
};

TEST_F(ReadItem, TheSubjectComesFromTheEightBitFormFirst) {
  script_.members[rdo::Item::EntryId] = "00AB";
  script_.fields[ansiSubject_] = "acht";
  script_.fields[unicodeSubject_] = "Unicode";
  ST_RDO_ITEM_INFORMATION record = Read(false, false);
  EXPECT_EQ(record.strEntryId, "00AB");
  EXPECT_EQ(record.strSubject, "acht");

  // An empty 8-bit text counts as no subject, so the read goes on to the Unicode form. That keeps
  // characters the 8-bit form could not hold.
  script_.fields[ansiSubject_] = "";
  script_.fields[unicodeSubject_] = "Grüße – nur Unicode";
  EXPECT_EQ(Read(false, false).strSubject, "Grüße – nur Unicode");

  // A value that is not a text is not taken; a failed read leaves the field as it was.
  script_.fields[ansiSubject_] = int32_t{5};
  script_.failures[rdo::Item::Field] = "MAPI_E_NOT_FOUND";
  script_.failures[rdo::Item::EntryId] = "gone";
  record = Read(false, false);
  EXPECT_EQ(record.strSubject, "");
  EXPECT_EQ(record.strEntryId, "");
}

// Dates are tried as received, sent, created, and 0.0 counts as none. Received is 0.0 here, so
// sent with 45000.5 (noon on 15 March 2023) ends the search, and 44000.0 is not looked at.
TEST_F(ReadItem, ClassAndDatesAreReadOnlyWhenTheFiltersAskAndTheFirstDateEndsTheReads) {
  script_.members[rdo::Item::MessageClass] = "IPM.Note";
  script_.members[rdo::Item::ReceivedTime] = com::Variant::Date(0.0);
  script_.members[rdo::Item::SentTime] = com::Variant::Date(45000.5);
  script_.members[rdo::Item::CreationTime] = com::Variant::Date(44000.0);
  ST_RDO_ITEM_INFORMATION record = Read(false, false);
  EXPECT_EQ(record.strMessageClass, "");
  EXPECT_EQ(record.dtSentTime, 0.0);

  // Drops the log of the first read so that the count below speaks for the second one alone.
  script_.reads.clear();
  record = Read(true, true);
  EXPECT_EQ(record.strMessageClass, "IPM.Note");
  EXPECT_EQ(record.dtSentTime, 45000.5);
  EXPECT_EQ(record.dtCreationTime, 0.0);  // not read once the sent time was there
  EXPECT_EQ(std::count(script_.reads.begin(), script_.reads.end(), rdo::Item::CreationTime), 0);
  EXPECT_EQ(GetItemFilterDate(record).m_dt, 45000.5);

  // A received time that cannot be read counts as none.
  script_.failures[rdo::Item::ReceivedTime] = "no such property";
  // Now received fails and sent is 0.0, so the search reaches the creation time. A failing read
  // moves it on just as an empty value does.
  script_.members[rdo::Item::SentTime] = com::Variant::Date(0.0);
  record = Read(false, true);
  EXPECT_EQ(GetItemFilterDate(record).m_dt, 44000.0);
}

// The class read from the item stays in the caller's record even when the item is skipped.
// IPM.Contact is not in the list, so include skips it and exclude keeps it.
TEST_F(ReadItem, FilterItemSkipsByWhatItRead) {
  script_.members[rdo::Item::MessageClass] = "IPM.Contact";
  COleDispatchDriver item(com::MakeObject<FakeItem>(script_).Detach());
  ST_RDO_ITEM_INFORMATION record;
  EXPECT_TRUE(FilterItem(ClassFilter(true, {"IPM.Note"}), item, record));
  EXPECT_EQ(record.strMessageClass, "IPM.Contact");
  ST_RDO_ITEM_INFORMATION other;
  EXPECT_FALSE(FilterItem(ClassFilter(false, {"IPM.Note"}), item, other));
}

}  // namespace

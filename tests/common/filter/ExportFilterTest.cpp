// The restore console's export filter: message classes compared whole with "ipm." read as "ipf.",
// date ranges by calendar day with both ends included, include and exclude, and items of no date.
#include "common/filter/ExportFilterSetting.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "common/filter/FilterSteps.h"

namespace {

// Seconds are fixed at zero and a missing hour means midnight, so At(2020, 1, 13) is the first
// moment of that day.
COleDateTime At(int year, int month, int day, int hour = 0, int minute = 0) {
  return COleDateTime(year, month, day, hour, minute, 0);
}

// The date comes in by value, so the caller's copy keeps its status. Just the status changes and
// the day stays plausible: a valid 5 May 2020 lies outside the January range and would be skipped,
// so a pass shows that the status decided.
COleDateTime WithStatus(COleDateTime date, COleDateTime::DateTimeStatus status) {
  date.SetStatus(status);
  return date;
}

// The setting takes ownership of the new range. The list itself must exist, as it does after
// construction; after pDateRanges.reset() this helper must not be called.
void AddRange(ST_EXPORT_FILTER_SETTING& setting, const COleDateTime& from, const COleDateTime& to) {
  auto range = std::make_unique<ST_FILTER_DATE_RANGE>();
  range->dtFrom = from;
  range->dtTo = to;
  setting.pDateRanges->push_back(std::move(range));
}

TEST(ExportFilter, ApplyIncludeMode) {
  const struct {
    // Mode 1 keeps the match as it is, mode 0 turns it round, and another value such as 2 gives 0
    // whether or not there was a match.
    uint8_t mode, matched, outcome;
  } cases[] = {{1, 1, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {2, 1, 0}, {2, 0, 0}};
  for (const auto& c : cases) {
    // ApplyIncludeMode writes its result over its argument, so each case works on a copy and the
    // original stays for the failure text.
    uint8_t matched = c.matched;
    ApplyIncludeMode(c.mode, matched);
    EXPECT_EQ(matched, c.outcome) << "mode " << int(c.mode) << " matched " << int(c.matched);
  }
}

TEST(ExportFilter, NothingOnRestoresEverything) {
  const COleDateTime dates[] = {At(2020, 1, 1), COleDateTime(0.0), WithStatus(At(2020, 1, 1), COleDateTime::invalid)};
  ST_EXPORT_FILTER_SETTING off;
  off.messageClasses = {"IPM.Note"};
  // The class list and the 2030 range would skip IPM.Contact and the date in 2020 if their
  // criteria were on. Both flags stay as constructed, so the entries alone must have no effect.
  AddRange(off, At(2030, 1, 1), At(2030, 1, 2));
  for (const COleDateTime& date : dates) {
    for (const char* cls : {"", "IPM.Contact"}) {
      EXPECT_FALSE(IsItemSkippedByFilter(nullptr, cls, "", date));
      EXPECT_FALSE(IsItemSkippedByFilter(&off, cls, "someone", date));
    }
  }
  // The reserved flag alone makes the steps run; they all pass.
  off.bReserved = 1;
  EXPECT_FALSE(IsItemSkippedByFilter(&off, "", "", At(2020, 1, 1)));
}

// The class is compared without regard to case or outer blanks, and with "ipm." read as "ipf.": "
// ipm.NOTE " and " IPM.Note\t" both become "ipf.note". An item without a class is skipped in
// either mode once the list has an entry. A blank entry counts as a match for an item with a class
// when it stands first, but not after an entry that missed. An empty list lets the item through in
// both modes.
TEST(ExportFilter, MessageClasses) {
  const struct {
    const char* name;
    uint8_t include;
    std::vector<std::string> list;
    const char* itemClass;
    bool skipped;
  } cases[] = {
      {"listed, include", 1, {"IPM.Note"}, "IPM.Note", false},
      {"folder form of a listed class, include", 1, {"IPM.Note"}, "IPF.Note", false},
      {"case and blanks fold away", 1, {" IPM.Note\t"}, "  ipm.NOTE ", false},
      {"no prefix match", 1, {"IPM.Note"}, "IPM.Note.SMIME", true},
      {"another class, include", 1, {"IPM.Note"}, "IPM.Contact", true},
      {"no class, include", 1, {"IPM.Note"}, "", true},
      {"listed, exclude", 0, {"IPM.Note"}, "IPM.Note", true},
      {"folder form, exclude", 0, {"IPM.Note"}, "IPF.Note", true},
      {"another class, exclude", 0, {"IPM.Note"}, "IPM.Contact", false},
      {"no class, exclude", 0, {"IPM.Note"}, "", true},
      {"second entry matches", 1, {"IPM.Contact", "ipf.appointment"}, "IPM.Appointment", false},
      {"blank entry after a miss misses", 1, {"IPM.Note", "  "}, "IPM.Task", true},
      {"only a blank entry, include", 1, {"  "}, "IPM.Task", false},
      {"only a blank entry, exclude", 0, {"  "}, "IPM.Task", true},
      {"only a blank entry, no class", 1, {" "}, "", true},
      {"empty list, include", 1, {}, "", false},
      {"empty list, exclude", 0, {}, "IPM.Note", false},
      {"any other mode never restores", 2, {"IPM.Note"}, "IPM.Note", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ST_EXPORT_FILTER_SETTING setting;
    setting.bMessageClassOn = 1;
    setting.bMessageClassInclude = c.include;
    setting.messageClasses = c.list;
    EXPECT_EQ(IsItemSkippedByFilter(&setting, c.itemClass, "", At(2020, 1, 1)), c.skipped);
  }
}

// Dates up to 31 December 1900 count as no date and pass, as do invalid and null ones; 1 January
// 1901 is the first that is checked against the ranges. A range with an invalid or null end
// matches nothing, and neither does one whose From falls on a later day than its To.
TEST(ExportFilter, DateRangesByCalendarDay) {
  using Range = std::pair<COleDateTime, COleDateTime>;
  // From is at 15:00 and To at 09:00 so that the time of day would matter if it were compared.
  // 00:05 on the 10th and 23:59 on the 12th pass only because whole days are compared.
  const Range january{At(2020, 1, 10, 15), At(2020, 1, 12, 9)};
  const Range june{At(2021, 6, 1), At(2021, 6, 30)};
  const struct {
    const char* name;
    std::vector<Range> ranges;
    COleDateTime date;
    bool skipped;
  } cases[] = {
      {"first day, before From's time", {january}, At(2020, 1, 10, 0, 5), false},
      {"last day, after To's time", {january}, At(2020, 1, 12, 23, 59), false},
      {"the day before", {january}, At(2020, 1, 9, 23, 59), true},
      {"the day after", {january}, At(2020, 1, 13), true},
      {"inside the second range", {january, june}, At(2021, 6, 15, 12), false},
      {"outside both", {january, june}, At(2021, 7, 1), true},
      {"no date (0.0)", {january}, COleDateTime(0.0), false},
      {"31 December 1900", {january}, At(1900, 12, 31, 12), false},
      {"before 1899", {january}, At(1850, 3, 1), false},
      {"invalid date", {january}, WithStatus(At(2020, 5, 5), COleDateTime::invalid), false},
      {"null date", {january}, WithStatus(At(2020, 5, 5), COleDateTime::null), false},
      {"1 January 1901 counts", {january}, At(1901, 1, 1), true},
      {"From invalid", {{WithStatus(At(2020, 1, 1), COleDateTime::invalid), At(2020, 1, 31)}}, At(2020, 1, 15), true},
      {"To invalid", {{At(2020, 1, 1), WithStatus(At(2020, 1, 31), COleDateTime::invalid)}}, At(2020, 1, 15), true},
      {"To null", {{At(2020, 1, 1), WithStatus(At(2020, 1, 31), COleDateTime::null)}}, At(2020, 1, 15), true},
      {"From a later day than To", {{At(2020, 1, 16), At(2020, 1, 15, 23)}}, At(2020, 1, 15, 12), true},
      {"no ranges", {}, At(2020, 1, 15), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ST_EXPORT_FILTER_SETTING setting;
    setting.bDateOn = 1;
    // With no ranges in the case the loop adds nothing, and the date criterion is on with an empty
    // list, which lets the item through.
    for (const auto& [from, to] : c.ranges) AddRange(setting, from, to);
    EXPECT_EQ(IsItemSkippedByFilter(&setting, "IPM.Note", "", c.date), c.skipped);
  }
}

// An item must pass both criteria. IPM.Contact on 1 May 2022 fails on its class although the date
// fits, and IPM.Note on 1 May 2023 fails on its date although the class fits.
TEST(ExportFilter, ClassStepRunsBeforeTheDateStepAndNullRangesArePassedOver) {
  ST_EXPORT_FILTER_SETTING setting;
  setting.bMessageClassOn = 1;
  setting.messageClasses = {"IPM.Note"};
  setting.bDateOn = 1;
  // The null entry stands before the real range, so the item of May 2022 passes only if the search
  // goes on beyond it.
  setting.pDateRanges->push_back(nullptr);
  AddRange(setting, At(2022, 1, 1), At(2022, 12, 31));
  EXPECT_FALSE(IsItemSkippedByFilter(&setting, "IPM.Note", "", At(2022, 5, 1)));
  EXPECT_TRUE(IsItemSkippedByFilter(&setting, "IPM.Note", "", At(2023, 5, 1)));
  EXPECT_TRUE(IsItemSkippedByFilter(&setting, "IPM.Contact", "", At(2022, 5, 1)));
  // The reserved sender criterion lets every sender through even when entries are there.
  setting.senders = {"nobody"};
  // In include mode, which is the default, a real comparison of "someone else" with the list
  // {"nobody"} would skip the item. The expected pass shows that the entries are not consulted.
  setting.bSenderOn = 1;
  EXPECT_FALSE(IsItemSkippedByFilter(&setting, "IPM.Note", "someone else", At(2022, 5, 1)));
}

TEST(ExportFilter, ConstructionAndClearingTheRanges) {
  const COleDateTime before = COleDateTime::GetCurrentTime();
  ST_EXPORT_FILTER_SETTING setting;
  EXPECT_EQ(setting.bMessageClassInclude, 1);
  EXPECT_EQ(setting.bSenderInclude, 1);
  EXPECT_EQ(setting.nSkipDuplicates, 0);
  ASSERT_NE(setting.pDateRanges, nullptr);
  EXPECT_TRUE(setting.pDateRanges->empty());
  EXPECT_EQ(setting.dtSpareFirst.GetStatus(), COleDateTime::valid);
  // The second of slack keeps rounding between the two clock readings from failing the comparison.
  EXPECT_GE(setting.dtSpareFirst, before - COleDateTimeSpan(0, 0, 0, 1));

  setting.bDateOn = 1;
  AddRange(setting, At(2020, 1, 1), At(2020, 1, 2));
  // Clearing does two things: it empties the list and also switches the date criterion off.
  setting.ClearFilterDateRanges();
  EXPECT_EQ(setting.bDateOn, 0);
  EXPECT_TRUE(setting.pDateRanges->empty());
  // Without a list, clearing must make a new one, so that code which adds ranges afterwards has
  // somewhere to put them.
  setting.pDateRanges.reset();
  setting.ClearFilterDateRanges();
  ASSERT_NE(setting.pDateRanges, nullptr);
  // A setting whose list went missing still decides: no ranges pass.
  setting.bDateOn = 1;
  setting.pDateRanges.reset();
  EXPECT_FALSE(IsItemSkippedByFilter(&setting, "", "", At(2020, 1, 1)));
}

}  // namespace

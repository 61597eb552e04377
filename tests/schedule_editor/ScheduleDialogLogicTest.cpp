// The schedule dialog's rules without a display, on a fixed clock (Tuesday 10 March 2026, 14:30):
// the record that OK writes (day bits, refusals, questions), the summary texts, the count edits,
// and a schedule file loaded into the dialog and saved again through the real file functions.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/schedule/ScheduleRecord.h"
#include "schedule_editor/ScheduleDialogLogic.h"
#include "platform/win/Files.h"
#include "tests/support/TestSupport.h"

namespace {

// Drives the dialog's rules through its public fields and checks what comes out as text, prompts
// or a file. A dialog gets its clock as a function and needs Initialise and then Fill before a
// test changes fields, because Fill sets them from the file or from defaults. Ok checks the
// fields, puts refusals and questions to the prompts object and, when it accepts, writes the
// record to the dialog's path. Reading that file back with the real load function checks packing
// and file format together.
const COleDateTime kNow(2026, 3, 10, 14, 30, 0);

// Takes the place of the message boxes and records the texts in the order they come. One answer
// serves all questions of a run, so a case with two questions answers both the same way.
class ScriptedPrompts : public IScheduleDialogPrompts {
 public:
  explicit ScriptedPrompts(bool answer = true) : answer_(answer) {}
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  bool Confirm(const std::string& text) override {
    questions.push_back(text);
    return answer_;
  }
  std::vector<std::string> messages;
  std::vector<std::string> questions;

 private:
  bool answer_;
};

class ScheduleDialogLogicTest : public ::testing::Test {
 protected:
  // The member initialisers have run by now, so path is set, but no file exists there yet and Fill
  // gives the defaults. The separator is set by hand so that the closed texts compared below do
  // not hang on the combo's own default.
  ScheduleDialogLogicTest() : dialog([] { return kNow; }) {
    dialog.Initialise();
    for (auto* combo : {&dialog.months, &dialog.days, &dialog.weeks, &dialog.monthWeekdays}) combo->SetListSeparator(",");
    dialog.Fill(path);
  }
  ScheduleRecord Saved() {
    ScheduleRecord record;
    std::string error;
    EXPECT_TRUE(LoadScheduleFile(path, record, error)) << error;
    return record;
  }
  // Clears the combo first because Fill leaves items checked, the first two by default. Items
  // count from zero: item 0 of the days is day 1, item 30 is day 31 and item 31 is "Last".
  static void CheckOnly(ui::CheckComboLogic& combo, const std::vector<int>& items) {
    for (std::size_t i = 0; i < combo.GetCount(); ++i) combo.SetCheck(static_cast<int>(i), false);
    for (int item : items) combo.SetCheck(item, true);
  }

  // The order of these three members matters: path is built from program, and members are
  // destroyed in reverse, so the dialog goes before the folder it writes to.
  testing_support::ProgramFolderScope program;
  std::string path = program / "SchData.dat";
  ScheduleDialogLogic dialog;
};

TEST_F(ScheduleDialogLogicTest, WithoutAFileTheDialogOpensOnTheDefaults) {
  EXPECT_TRUE(dialog.ready);
  EXPECT_EQ(dialog.kind, kScheduleDaily);
  EXPECT_EQ(dialog.frequencyMode, 0);
  EXPECT_EQ(dialog.noEndDate, 1);
  EXPECT_EQ(dialog.everyDays, 1);
  EXPECT_EQ(dialog.weekdays, (std::array<bool, 7>{false, true, true, false, false, false, false}));
  EXPECT_EQ(dialog.months.GetClosedText(), "January, February");
  EXPECT_EQ(dialog.days.GetClosedText(), "1, 2");
  EXPECT_EQ(dialog.weeks.GetClosedText(), "First, Second");
  EXPECT_EQ(dialog.monthWeekdays.GetClosedText(), "Sunday, Monday");
  EXPECT_EQ(dialog.startingAt.Format("%Y-%m-%d %H:%M:%S"), "1899-12-30 00:00:00");
  EXPECT_EQ(dialog.endingAt.Format("%Y-%m-%d %H:%M:%S"), "1899-12-30 23:59:59");
  EXPECT_EQ(dialog.Summary(), "Occurs everyday at 02:30:00 PM. Schedule will start from Tuesday, March 10, 2026.");
  EXPECT_EQ(dialog.KindCaption(), "Daily");
  EXPECT_TRUE(dialog.IsShown(schedule_ids::kEveryDaysEdit));
  EXPECT_FALSE(dialog.IsShown(schedule_ids::kMonths));
  EXPECT_FALSE(dialog.IsShown(schedule_ids::kSunday));
  EXPECT_TRUE(dialog.IsEnabled(schedule_ids::kOccursOnceAt));
  EXPECT_FALSE(dialog.IsEnabled(schedule_ids::kStartingAt));
  EXPECT_FALSE(dialog.IsEnabled(schedule_ids::kEndDate));
  EXPECT_TRUE(dialog.IsEnabled(schedule_ids::kDays));
  EXPECT_FALSE(dialog.IsEnabled(schedule_ids::kWeeks));
}

// A one-time schedule the file does not hold opens where OK takes it, also a minute later: the
// clock's own time is one OK refuses ("... current time + 10 Min").
TEST_F(ScheduleDialogLogicTest, AOneTimeScheduleOpensWhereOkTakesIt) {
  // The expected moment is eleven minutes ahead, rounded up to a full minute: 14:30:20 plus 11
  // minutes is 14:41:20, which becomes 14:42:00. That leaves time before OK is pressed: 59 seconds
  // later, at 14:31:19, the limit is 14:41:19 and 14:42:00 still passes. The last row carries the
  // sum over midnight and the end of the year.
  const struct {
    COleDateTime now, first;
  } moments[] = {
      {COleDateTime(2026, 3, 10, 14, 30, 0), COleDateTime(2026, 3, 10, 14, 41, 0)},
      {COleDateTime(2026, 3, 10, 14, 30, 20), COleDateTime(2026, 3, 10, 14, 42, 0)},
      {COleDateTime(2026, 12, 31, 23, 55, 30), COleDateTime(2027, 1, 1, 0, 7, 0)},
  };
  for (const auto& m : moments) {
    SCOPED_TRACE(m.now.Format("%Y-%m-%d %H:%M:%S"));
    const char* format = "%Y-%m-%d %H:%M:%S";
    EXPECT_EQ(ScheduleDialogLogic::FirstOnceMoment(m.now).Format(format), m.first.Format(format));
    for (int secondsLater : {0, 59}) {
      // The dialog reads this variable by reference, so moving it after Fill plays a user who
      // waits before pressing OK.
      COleDateTime clock = m.now;
      ScheduleDialogLogic once([&clock] { return clock; });
      once.Initialise();
      // Each run gets its own file name, because OK writes the file and a later Fill from the same
      // path would load that schedule instead of the defaults. The index comes from the element's
      // address, so m must stay a reference.
      once.Fill(program / ("once-" + std::to_string(&m - moments) + "-" + std::to_string(secondsLater) + ".dat"));
      once.kind = kScheduleOnce;
      clock = m.now + COleDateTimeSpan(0, 0, 0, secondsLater);
      ScriptedPrompts prompts;
      EXPECT_TRUE(once.Ok(prompts)) << secondsLater << " s later: " << testing::PrintToString(prompts.messages);
      EXPECT_EQ(COleDateTime(once.record.once.runAt).Format(format), m.first.Format(format));
    }
  }
}

TEST_F(ScheduleDialogLogicTest, SummaryTexts) {
  struct Case {
    const char* name;
    std::function<void(ScheduleDialogLogic&)> set;
    const char* summary;
  };
  const Case cases[] = {
      {"daily every 3 days, hourly, with an end",
       [](ScheduleDialogLogic& d) {
         d.everyDays = 3;
         d.frequencyMode = 1;
         d.everyHours = 2;
         d.noEndDate = 0;
         d.endDate = COleDateTime(2026, 3, 20, 9, 0, 0);
       },
       "Occurs every 3 day(s) every 2 Hour(s) between 12:00:00 AM and 11:59:59 PM. Schedule will start from Tuesday, "
       "March 10, 2026 and end on Friday, March 20, 2026."},
      {"weekly every week", [](ScheduleDialogLogic& d) { d.kind = kScheduleWeekly; },
       "Occurs every week on Monday,Tuesday at 02:30:00 PM. Schedule will start from Tuesday, March 10, 2026."},
      {"weekly every 2 weeks",
       [](ScheduleDialogLogic& d) {
         d.kind = kScheduleWeekly;
         d.everyWeeks = 2;
         d.weekdays = {true, false, false, false, false, false, true};
       },
       "Occurs every 2 week(s) on Sunday,Saturday at 02:30:00 PM. Schedule will start from Tuesday, March 10, 2026."},
      {"monthly by day numbers", [](ScheduleDialogLogic& d) { d.kind = kScheduleMonthly; },
       "Occurs on 1, 2 of January, February at 02:30:00 PM. Schedule will start from Tuesday, March 10, 2026."},
      {"monthly by weekday",
       [](ScheduleDialogLogic& d) {
         d.kind = kScheduleMonthly;
         d.monthlyMode = 1;
       },
       "Occurs First, Second Sunday, Monday of January, February at 02:30:00 PM. Schedule will start from Tuesday, "
       "March 10, 2026."},
      {"once only",
       [](ScheduleDialogLogic& d) {
         d.kind = kScheduleOnce;
         d.onceDate = COleDateTime(2026, 4, 1, 0, 0, 0);
         d.onceTime = COleDateTime(1899, 12, 30, 6, 5, 0);
       },
       "Occurs once on Wednesday, April 01, 2026 06:05:00 AM"},
  };
  for (const Case& c : cases) {
    ScheduleDialogLogic d([] { return kNow; });
    d.Initialise();
    for (auto* combo : {&d.months, &d.days, &d.weeks, &d.monthWeekdays}) combo->SetListSeparator(",");
    d.Fill(std::string());
    c.set(d);
    EXPECT_EQ(d.Summary(), c.summary) << c.name;
  }
}

TEST_F(ScheduleDialogLogicTest, CountEditsStayWithinTheirBounds) {
  // The lower bound is 1 and the upper one is passed in: "0" becomes 1, and "101" with a limit of
  // 100 becomes 100. A text whose number is in range comes back as typed, so " 12 " keeps its
  // blanks while the value is 12.
  struct Case {
    const char* typed;
    int upper;
    const char* shown;
    int value;
  } const cases[] = {{"0", 100, "1", 1}, {"101", 100, "100", 100}, {"", 100, "1", 1},
                     {"13", 12, "12", 12}, {"7", 100, "7", 7},   {" 12 ", 12, " 12 ", 12}};
  for (const Case& c : cases) {
    int value = 0;
    EXPECT_EQ(ScheduleDialogLogic::ClampCountText(c.typed, c.upper, value), c.shown) << c.typed;
    EXPECT_EQ(value, c.value) << c.typed;
  }
}

// Every refusal and question of OK, with the answer given to the questions.
TEST_F(ScheduleDialogLogicTest, OkRefusesAndAsksAsTheRulesSay) {
  using ids = std::vector<int>;
  // The saved flag stands for two things that must agree: the result of Ok and whether the file
  // exists afterwards. A refused schedule must leave no file behind.
  struct Case {
    const char* name;
    std::function<void(ScheduleDialogLogic&)> set;
    bool answer;
    std::vector<std::string> messages;
    std::vector<std::string> questions;
    bool saved;
  };
  // The lists hold item numbers, so month 1 is February, month 3 April and month 5 June, and day
  // item 29 is day 30. The inner lambda copies its captures because it runs after this call's
  // parameters are gone.
  auto monthly = [](int mode, ids months, ids days, ids weeks, ids weekdays) {
    return [=](ScheduleDialogLogic& d) {
      d.kind = kScheduleMonthly;
      d.monthlyMode = mode;
      CheckOnly(d.months, months);
      CheckOnly(d.days, days);
      CheckOnly(d.weeks, weeks);
      CheckOnly(d.monthWeekdays, weekdays);
    };
  };
  // The date field carries a stray 01:02:03, so the cases pass only if OK takes the time of day
  // from the time field. With the clock at 14:30, 9 minutes ahead is 14:39 and refused, while 10
  // minutes ahead, 14:40, is just accepted.
  auto once = [](int minutesAhead) {
    return [=](ScheduleDialogLogic& d) {
      d.kind = kScheduleOnce;
      const COleDateTime at = kNow + COleDateTimeSpan(0, 0, minutesAhead, 0);
      d.onceDate = COleDateTime(at.GetYear(), at.GetMonth(), at.GetDay(), 1, 2, 3);
      d.onceTime = at;
    };
  };
  // The weekend question comes when no working day is checked: Saturday alone asks, Friday with
  // Saturday does not. After a No to Sunday, Saturday is not asked about any more.
  auto weekly = [](std::array<bool, 7> days) {
    return [=](ScheduleDialogLogic& d) {
      d.kind = kScheduleWeekly;
      d.weekdays = days;
    };
  };
  const std::string tooSoon = "Please Select Schedule Date time is grater then current time + 10 Min";
  const std::string feb31 = "You have selected \"Feb\" and day(s) \"31\". Do you want to continue?";
  const std::string april31 = "You have selected \"April\" and day(s)  \"31\". Do you want to continue?";
  // Which lists must have a check depends on the monthly mode: the days by day numbers, the weeks
  // and weekdays otherwise. A day the month lacks leads to a question, unless "Last" is checked
  // too, as in the February case with items 29, 30 and 31. A No ends the questions, so April and
  // June ask about April alone; a Yes goes on, so February and April ask twice.
  const Case cases[] = {
      {"daily", [](ScheduleDialogLogic&) {}, true, {}, {}, true},
      {"once 9 minutes ahead", once(9), true, {tooSoon}, {}, false},
      {"once 10 minutes ahead", once(10), true, {}, {}, true},
      {"weekly without a day", weekly({}), true, {"Please Select the day of the week"}, {}, false},
      {"weekly weekend, No", weekly({true, false, false, false, false, false, true}), false, {},
       {"You select \"Sunday\" . do you want to continue"}, false},
      {"weekly Saturday, Yes", weekly({false, false, false, false, false, false, true}), true, {},
       {"You select \"Saturday\" . do you want to continue"}, true},
      {"weekly Friday and Saturday", weekly({false, false, false, false, false, true, true}), true, {}, {}, true},
      {"monthly without a month", monthly(0, {}, {0}, {0}, {0}), true, {"Please Select the Month"}, {}, false},
      {"monthly On without a week", monthly(1, {0}, {0}, {}, {0}), true, {"Please Select the Week On Month"}, {}, false},
      {"monthly On without a weekday", monthly(1, {0}, {0}, {0}, {}), true, {"Please Select the Week Off Month"}, {},
       false},
      {"monthly by day without a day", monthly(0, {0}, {}, {0}, {0}), true, {"Please Select the Day"}, {}, false},
      {"February, days 30 and 31, No", monthly(0, {1}, {29, 30}, {}, {}), false, {}, {feb31}, false},
      {"February, days 30, 31 and Last", monthly(0, {1}, {29, 30, 31}, {}, {}), true, {}, {}, true},
      {"April, June and day 31, No", monthly(0, {3, 5}, {30}, {}, {}), false, {}, {april31}, false},
      {"February, April and day 31, Yes", monthly(0, {1, 3}, {30}, {}, {}), true, {}, {feb31, april31}, true},
      {"by weekday asks nothing of days", monthly(1, {1, 3}, {30}, {0}, {0}), true, {}, {}, true},
      {"hourly from 08:00 to 08:00",
       [](ScheduleDialogLogic& d) {
         d.frequencyMode = 1;
         d.everyHours = 2;
         d.startingAt = COleDateTime(1899, 12, 30, 8, 0, 0);
         d.endingAt = COleDateTime(1899, 12, 30, 8, 0, 0);
       },
       true, {"Frequency Start Time Mustbe Less then Frequency End Time"}, {}, false},
      {"end date today",
       [](ScheduleDialogLogic& d) {
         d.noEndDate = 0;
         // 23:59 is still ahead of the 14:30 clock, so this refusal shows that whole days are
         // compared and today is not late enough.
         d.endDate = COleDateTime(2026, 3, 10, 23, 59, 0);
       },
       true, {"Duration End Date Mustbe grater then Current Date"}, {}, false},
      {"end date tomorrow",
       [](ScheduleDialogLogic& d) {
         d.noEndDate = 0;
         d.endDate = COleDateTime(2026, 3, 11, 0, 0, 0);
       },
       true, {}, {}, true},
  };
  for (const Case& c : cases) {
    // An earlier case may have saved a file here. It would fill the dialog with that case's
    // schedule and spoil the existence check below.
    win::DeleteFile(path);
    ScheduleDialogLogic d([] { return kNow; });
    d.Initialise();
    d.Fill(path);
    c.set(d);
    ScriptedPrompts prompts(c.answer);
    EXPECT_EQ(d.Ok(prompts), c.saved) << c.name;
    EXPECT_EQ(prompts.messages, c.messages) << c.name;
    EXPECT_EQ(prompts.questions, c.questions) << c.name;
    EXPECT_EQ(win::PathExists(path), c.saved) << c.name;
  }
}

TEST_F(ScheduleDialogLogicTest, OkPacksTheCheckedItemsIntoTheRecordsBits) {
  dialog.kind = kScheduleMonthly;
  dialog.monthlyMode = 0;
  // Item n becomes bit n: January and December give 0x001 + 0x800 = 0x801.
  CheckOnly(dialog.months, {0, 11});
  // Items 0 to 15 go to the low mask and items 16 to 31 to the high one, which starts again at bit
  // 0. Items 0 and 15 give 0x8001; items 16, 30 and 31 give bits 0, 14 and 15, which is 0xC001.
  CheckOnly(dialog.days, {0, 15, 16, 30, 31});
  // The mode is by day numbers, yet weeks and weekdays are packed all the same: 0x01 + 0x10 = 0x11
  // and 0x01 + 0x40 = 0x41.
  CheckOnly(dialog.weeks, {0, 4});
  CheckOnly(dialog.monthWeekdays, {0, 6});
  ScriptedPrompts prompts;
  ASSERT_TRUE(dialog.Ok(prompts));
  const ScheduleRecord monthly = Saved();
  EXPECT_EQ(monthly.kind, kScheduleMonthly);
  EXPECT_EQ(monthly.monthly.monthMask, 0x801);
  EXPECT_EQ(monthly.monthly.dayMaskLow, 0x8001);
  EXPECT_EQ(monthly.monthly.dayMaskHigh, 0xC001);
  EXPECT_EQ(monthly.monthly.ordinalMask, 0x11);
  EXPECT_EQ(monthly.monthly.weekdayMask, 0x41);

  dialog.kind = kScheduleWeekly;
  dialog.everyWeeks = 3;
  dialog.weekdays = {false, true, false, true, false, false, false};
  ASSERT_TRUE(dialog.Ok(prompts));
  const ScheduleRecord weekly = Saved();
  EXPECT_EQ(weekly.weekly.weekdayMask, 0x0A);
  EXPECT_EQ(weekly.weekly.everyWeeks, 3);
  // The dialog writes the other kinds' parts with their defaults, whatever it showed of them.
  EXPECT_EQ(weekly.monthly, ScheduleMonthly{});
  EXPECT_EQ(weekly.frequency.startTime, kNow.m_dt);
}

// A file written by the scheduler (last run and last due set) comes back from the dialog with the
// same schedule and counted as never run.
TEST_F(ScheduleDialogLogicTest, LoadDialogSaveKeepsTheScheduleAndForgetsTheRuns) {
  ScheduleRecord original;
  original.kind = kScheduleMonthly;
  original.monthly.byWeekday = 1;
  original.monthly.monthMask = 0x0A5;
  original.monthly.dayMaskLow = 0x0104;
  // Bits 0, 1 and 15 stand for days 17 and 18 and for "Last", which is item 16 + 15 = 31 in the
  // dialog.
  original.monthly.dayMaskHigh = 0x8003;
  original.monthly.ordinalMask = 0x12;
  original.monthly.weekdayMask = 0x24;
  original.frequency.hourly = 1;
  original.frequency.everyHours = 4;
  original.frequency.startTime = COleDateTime(1899, 12, 30, 6, 0, 0).m_dt;
  original.frequency.endTime = COleDateTime(1899, 12, 30, 22, 30, 0).m_dt;
  original.duration.noEndDate = 0;
  original.duration.startDate = COleDateTime(2026, 1, 5, 0, 0, 0).m_dt;
  // This must lie after the clock's day, or OK would refuse the end date and save nothing.
  original.duration.endDate = COleDateTime(2027, 6, 30, 0, 0, 0).m_dt;
  original.lastRun = COleDateTime(2026, 3, 1, 6, 0, 0).m_dt;
  original.notedRun = COleDateTime(2026, 3, 1, 10, 0, 0).m_dt;
  std::string error;
  ASSERT_TRUE(SaveScheduleFile(path, original, error)) << error;

  ScheduleDialogLogic edit([] { return kNow; });
  edit.Initialise();
  edit.Fill(path);
  EXPECT_EQ(edit.kind, kScheduleMonthly);
  EXPECT_EQ(edit.monthlyMode, 1);
  EXPECT_EQ(edit.frequencyMode, 1);
  EXPECT_EQ(edit.noEndDate, 0);
  EXPECT_TRUE(edit.days.GetCheck(31));  // "Last"
  ScriptedPrompts prompts;
  ASSERT_TRUE(edit.Ok(prompts));
  ScheduleRecord expected = original;
  expected.lastRun = 0.0;
  expected.notedRun = 0.0;
  EXPECT_EQ(Saved(), expected);

  // A once-only file fills the once date and time; frequency and duration keep their defaults.
  ScheduleRecord onceOnly;
  onceOnly.kind = kScheduleOnce;
  // Lies well after the clock, as OK refuses a one-time moment less than ten minutes ahead.
  onceOnly.once.runAt = COleDateTime(2026, 5, 2, 7, 45, 0).m_dt;
  ASSERT_TRUE(SaveScheduleFile(path, onceOnly, error)) << error;
  ScheduleDialogLogic once([] { return kNow; });
  once.Initialise();
  once.Fill(path);
  EXPECT_EQ(once.kind, kScheduleOnce);
  EXPECT_EQ(once.onceDate, COleDateTime(onceOnly.once.runAt));
  EXPECT_EQ(once.onceTime, COleDateTime(onceOnly.once.runAt));
  EXPECT_EQ(once.occursOnceAt, kNow);
  EXPECT_EQ(once.noEndDate, 1);
  ASSERT_TRUE(once.Ok(prompts));
  EXPECT_EQ(Saved(), onceOnly);
}

TEST_F(ScheduleDialogLogicTest, AFailedWriteSaysWhyAndKeepsTheDialog) {
  // OK writes to the path field, so changing it after Fill sends the write into a folder that does
  // not exist.
  dialog.path = program / "missing-folder/schedule.dat";
  ScriptedPrompts prompts;
  EXPECT_FALSE(dialog.Ok(prompts));
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_FALSE(prompts.messages[0].empty());
}

}  // namespace

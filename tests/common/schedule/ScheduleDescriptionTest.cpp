#include "common/schedule/ScheduleDescription.h"

#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <string>
#include <vector>

#include "common/schedule/ScheduleRule.h"
#include "platform/win/OleDateTime.h"

namespace {

DATE At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) { return COleDateTime(y, mo, d, h, mi, s).m_dt; }

DATE TimeOfDay(int h, int mi = 0) {
  COleDateTime t;
  t.SetTime(h, mi, 0);
  return t.m_dt;
}

constexpr int32_t kMon = 1 << 1;
constexpr int32_t kFri = 1 << 5;

ScheduleRecord Once() {
  ScheduleRecord r;
  r.kind = kScheduleOnce;
  r.once.runAt = At(2025, 3, 5, 9, 0, 0);
  return r;
}

ScheduleRecord DailyWindow() {
  ScheduleRecord r;
  r.kind = kScheduleDaily;
  r.frequency.hourly = 1;
  r.frequency.everyHours = 3;
  r.frequency.startTime = TimeOfDay(9);
  r.frequency.endTime = At(2025, 3, 1, 17, 0, 0);  // a full date-time: only its time counts
  r.duration.startDate = At(2025, 3, 1);
  r.duration.endDate = At(2025, 12, 31, 18, 0, 0);
  return r;
}

ScheduleRecord DailyEvery(int32_t days) {
  ScheduleRecord r;
  r.kind = kScheduleDaily;
  r.daily.everyDays = days;
  r.frequency.startTime = TimeOfDay(9);
  r.duration.startDate = At(2025, 3, 1);
  r.duration.noEndDate = 1;
  return r;
}

ScheduleRecord Weekly(int32_t weeks, int32_t weekdays) {
  ScheduleRecord r;
  r.kind = kScheduleWeekly;
  r.weekly.everyWeeks = weeks;
  r.weekly.weekdayMask = weekdays;
  r.frequency.startTime = TimeOfDay(21, 30);
  r.duration.startDate = At(2025, 3, 3);
  r.duration.noEndDate = 1;
  return r;
}

ScheduleRecord MonthlyByDays() {
  ScheduleRecord r;
  r.kind = kScheduleMonthly;
  r.monthly.byWeekday = 0;
  r.monthly.dayMaskLow = (1 << 0) | (1 << 14);  // 1 and 15
  r.monthly.dayMaskHigh = kDayMaskLastBit;
  r.monthly.monthMask = (1 << 0) | (1 << 6);  // January and July
  r.frequency.startTime = TimeOfDay(9);
  r.duration.startDate = At(2025, 3, 1);
  r.duration.noEndDate = 1;
  return r;
}

ScheduleRecord MonthlyByWeekday() {
  ScheduleRecord r = MonthlyByDays();
  r.monthly.byWeekday = 1;
  r.monthly.ordinalMask = 1 | kOrdinalLastBit;
  r.monthly.weekdayMask = kMon;
  r.monthly.monthMask = 0x0FFF;
  return r;
}

template <typename Change>
ScheduleRecord With(ScheduleRecord r, Change change) {
  change(r);
  return r;
}

struct DescriptionCase {
  const char* name;
  ScheduleRecord record;
  std::string expected;
};

std::vector<DescriptionCase> Cases() {
  return {
      {"once", Once(), "Occurs once on Wednesday, March 05, 2025 09:00:00 AM"},
      {"daily window with end date", DailyWindow(),
       "Occurs everyday every 3 Hour(s) between 09:00:00 AM and 05:00:00 PM. Schedule will start from Saturday, March "
       "01, 2025 and end on Wednesday, December 31, 2025."},
      {"every 2 days", DailyEvery(2),
       "Occurs every 2 day(s) at 09:00:00 AM. Schedule will start from Saturday, March 01, 2025."},
      {"every 0 days", DailyEvery(0), "Occurs everyday at 09:00:00 AM. Schedule will start from Saturday, March 01, 2025."},
      {"every -4 days", DailyEvery(-4),
       "Occurs everyday at 09:00:00 AM. Schedule will start from Saturday, March 01, 2025."},
      {"every 2 weeks", Weekly(2, kMon | kFri),
       "Occurs every 2 week(s) on Monday, Friday at 09:30:00 PM. Schedule will start from Monday, March 03, 2025."},
      {"every week, window", With(Weekly(1, 1 | (1 << 6)), [](ScheduleRecord& r) {
         r.frequency.hourly = 1;
         r.frequency.everyHours = 12;
         r.frequency.startTime = TimeOfDay(0);
         r.frequency.endTime = TimeOfDay(12);
       }),
       "Occurs every week on Sunday, Saturday every 12 Hour(s) between 12:00:00 AM and 12:00:00 PM. Schedule will "
       "start from Monday, March 03, 2025."},
      {"monthly by day numbers", MonthlyByDays(),
       "Occurs on 1, 15, Last of January, July at 09:00:00 AM. Schedule will start from Saturday, March 01, 2025."},
      {"monthly by weekday", MonthlyByWeekday(),
       "Occurs First, Last Monday of January, February, March, April, May, June, July, August, September, October, "
       "November, December at 09:00:00 AM. Schedule will start from Saturday, March 01, 2025."},
      {"monthly by weekday, window and end", With(MonthlyByWeekday(), [](ScheduleRecord& r) {
         r.monthly.ordinalMask = 1 << 2;
         r.monthly.weekdayMask = kFri;
         r.monthly.monthMask = 1 << 11;
         r.frequency.hourly = 1;
         r.frequency.everyHours = 2;
         r.frequency.endTime = TimeOfDay(13);
         r.duration.noEndDate = 0;
         r.duration.endDate = At(2026, 1, 31);
       }),
       "Occurs Third Friday of December every 2 Hour(s) between 09:00:00 AM and 01:00:00 PM. Schedule will start from "
       "Saturday, March 01, 2025 and end on Saturday, January 31, 2026."},
      {"monthly with nothing selected", With(MonthlyByDays(), [](ScheduleRecord& r) {
         r.monthly.dayMaskLow = 0;
         r.monthly.dayMaskHigh = 0;
         r.monthly.monthMask = 0;
       }),
       "Occurs on  of  at 09:00:00 AM. Schedule will start from Saturday, March 01, 2025."},
      {"kind 4", With(Once(), [](ScheduleRecord& r) { r.kind = 4; }), ""},
      {"kind -1", With(Once(), [](ScheduleRecord& r) { r.kind = -1; }), ""},
  };
}

void ExpectDescriptions() {
  for (const DescriptionCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DescribeSchedule(c.record), c.expected);
    ScheduleRecord record = c.record;
    ScheduleRule rule;
    rule.SetRecord(&record);
    EXPECT_EQ(rule.GetScheduleDescription(), c.expected);
  }
}

TEST(ScheduleDescription, OneSentencePerKind) { ExpectDescriptions(); }

TEST(ScheduleDescription, ListsNameSelectedBitsInOrderAndSkipNamelessOnes) {
  ScheduleMonthly monthly;
  monthly.dayMaskLow = (1 << 0) | (1 << 15) | (int64_t{1} << 16);  // 1, 16; bit 16 is no day
  monthly.dayMaskHigh = (1 << 0) | (1 << 14) | kDayMaskLastBit;    // 17, 31, Last
  monthly.monthMask = (1 << 11) | (1 << 12) | 1;                   // bit 12 is no month
  monthly.ordinalMask = (1 << 3) | (1 << 5);                       // bit 5 is no ordinal
  monthly.weekdayMask = (1 << 7) | (1 << 6);                       // bit 7 has no name
  EXPECT_EQ(DayListText(monthly), "1, 16, 17, 31, Last");
  EXPECT_EQ(MonthListText(monthly), "January, December");
  EXPECT_EQ(WeekOrdinalListText(monthly), "Fourth");
  EXPECT_EQ(MonthlyWeekdayListText(monthly), "Saturday");
  ScheduleWeekly weekly;
  weekly.weekdayMask = 1 << 7;
  EXPECT_EQ(WeeklyWeekdayListText(weekly), "");
}

// Day and month names, AM and PM stay English when the process runs in another locale.
TEST(ScheduleDescription, NamesAreEnglishInAnyLocale) {
  const std::string previous = std::setlocale(LC_ALL, nullptr);
  // scripts/install-deps.sh generates this locale for the tests.
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr)
      << "the locale de_DE.UTF-8 is missing (scripts/install-deps.sh generates it)";
  ExpectDescriptions();
  ScheduleRecord record = DailyEvery(1);
  record.lastRun = At(2025, 3, 3, 21, 5, 9);
  ScheduleRule rule([] { return COleDateTime(2025, 3, 5, 10, 30, 0); });
  rule.SetRecord(&record);
  EXPECT_EQ(rule.GetLastRunText(), "Monday, March 03, 2025 09:05:09 PM");
  EXPECT_EQ(rule.GetNextRunTime(), "Thursday, March 06, 2025 09:00:00 AM");
  std::setlocale(LC_ALL, previous.c_str());
}

}  // namespace

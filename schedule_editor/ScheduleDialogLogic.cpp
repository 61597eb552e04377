/*
 * Holds the working state of the schedule dialog apart from the widgets: entries are filled either
 * from a schedule file or from defaults, turned into a one-sentence summary, and written back as a
 * record. Initialise has to come before Fill, because loading a monthly record ticks combo items
 * by index and so needs the items in place. Ok starts from a reset record, checks the entries of
 * the chosen kind, and reaches the save only when no refusal or declined question has returned
 * early. The kind, the monthly mode, the frequency mode and the end-date flag steer the loading,
 * the summary, the checks and the show and enable rules alike.
 */
#include "schedule_editor/ScheduleDialogLogic.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <initializer_list>

#include "common/schedule/ScheduleRule.h"
#include "platform/win/Files.h"
#include "platform/win/Text.h"

using namespace schedule_ids;

namespace {

// The position is also the combo item and the bit in monthMask, so January is item 0 and bit 0;
// reordering the names would change what saved files mean.
constexpr const char* kMonthNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                         "July",    "August",   "September", "October", "November", "December"};
// Same order as the bits of ordinalMask: "First" is bit 0 and "Last" is bit 4.
constexpr const char* kWeekNames[5] = {"First", "Second", "Third", "Fourth", "Last"};
constexpr int kLastDayItem = 31;  // the item after "31"
constexpr const char* kDateFormat = "%A, %B %d, %Y";
// Twelve-hour clock: 14:05:09 shows as "02:05:09 PM".
constexpr const char* kTimeFormat = "%I:%M:%S %p";

COleDateTime PureTime(int hour, int minute, int second) {
  COleDateTime value;
  value.SetTime(hour, minute, second);
  return value;
}

// Drops the time of day so that two moments can be compared by calendar day alone.
COleDateTime Midnight(const COleDateTime& value) {
  return COleDateTime(value.GetYear(), value.GetMonth(), value.GetDay(), 0, 0, 0);
}

bool AnyChecked(const ui::CheckComboLogic& combo) {
  for (std::size_t i = 0; i < combo.GetCount(); ++i) {
    if (combo.GetCheck(static_cast<int>(i))) return true;
  }
  return false;
}

// Counts read from a file may be anything, so they are pulled into 1 .. upper: with an upper of
// 100, 0 becomes 1 and 250 becomes 100.
int Clamp(int value, int upper) { return std::clamp(value, 1, upper); }

bool InRange(int id, int first, int last) { return id >= first && id <= last; }

}  // namespace

// The clock is read once, so the entries set here all start from the same moment. The clock is
// also kept, because Ok reads it again to judge the entries at the time of pressing.
ScheduleDialogLogic::ScheduleDialogLogic(Clock clock) : clock_(std::move(clock)) {
  const COleDateTime now = clock_();
  for (COleDateTime* value : {&startDate, &endDate, &occursOnceAt, &startingAt, &endingAt}) *value = now;
  // The clock's own time is one OK refuses: a one-time run opens where OK takes it.
  onceDate = onceTime = FirstOnceMoment(now);
}

COleDateTimeSpan ScheduleDialogLogic::OnceLead() { return COleDateTimeSpan(0, 0, 10, 0); }

// Adds the ten-minute lead and one spare minute, then rounds up to a whole minute. At 14:03:20 the
// sum is 14:14:20 and the result 14:15:00; at exactly 14:03:00 it is 14:14:00. Rounding down could
// eat up the spare minute.
COleDateTime ScheduleDialogLogic::FirstOnceMoment(const COleDateTime& now) {
  // Whole seconds, as the fields give them: date sums carry rounding noise.
  const COleDateTime later = now + OnceLead() + COleDateTimeSpan(0, 0, 1, 0);
  const COleDateTime minute(later.GetYear(), later.GetMonth(), later.GetDay(), later.GetHour(), later.GetMinute(), 0);
  return later.GetSecond() == 0 ? minute : minute + COleDateTimeSpan(0, 0, 1, 0);
}

void ScheduleDialogLogic::Initialise() {
  startingAt = PureTime(0, 0, 0);
  endingAt = PureTime(23, 59, 59);
  // Emptied first, so that a second call does not list the items twice.
  for (auto* combo : {&months, &days, &weeks, &monthWeekdays}) combo->ResetContent();
  for (const char* name : kMonthNames) months.AddItem(name);
  for (int day = 1; day <= 31; ++day) days.AddItem(std::to_string(day));
  // Must directly follow "31", since kLastDayItem addresses it by position.
  days.AddItem("Last");
  for (const char* name : kWeekNames) weeks.AddItem(name);
  for (const char* name : kWeekdayNames) monthWeekdays.AddItem(name);
  // The first two items of each combo start ticked, for example January and February. A monthly
  // record loaded later sets or clears each item itself, so these ticks survive only when no
  // monthly record is loaded.
  for (auto* combo : {&months, &days, &weeks, &monthWeekdays}) {
    combo->SetCheck(0, true);
    combo->SetCheck(1, true);
  }
}

// Weekday indices count from Sunday, so 1 and 2 tick Monday and Tuesday. The interval counts, the
// dates and the combo ticks are not touched here and keep what the constructor, the initialisers
// and Initialise gave them.
void ScheduleDialogLogic::ApplyDefaults() {
  monthlyMode = 0;
  kind = kScheduleDaily;
  noEndDate = 1;
  frequencyMode = 0;
  weekdays[1] = true;
  weekdays[2] = true;
}

// The path is kept even when no file is there yet, because Ok writes to it.
void ScheduleDialogLogic::Fill(const std::string& schedulePath) {
  path = schedulePath;
  std::string error;
  ResetScheduleRecord(record);
  // The tests run left to right, so loading is tried only for a non-empty path that exists. The
  // error text is dropped on purpose: a failed load just leads to the defaults.
  const bool loaded = !path.empty() && win::PathExists(path) && LoadScheduleFile(path, record, error);
  // A file of an unknown kind is as good as none: the dialog could show nothing of it.
  if (loaded && record.kind >= kScheduleOnce && record.kind <= kScheduleMonthly) {
    RecordIntoDialog();
  } else {
    ApplyDefaults();
  }
  ready = true;
}

// Copies only the part of the record that belongs to its kind; entries of the other kinds keep
// their present values, so switching the kind in the dialog still shows usable ones. The flags are
// brought to exactly 0 or 1, because other methods compare them with those two numbers.
void ScheduleDialogLogic::RecordIntoDialog() {
  kind = record.kind;
  switch (kind) {
    case kScheduleOnce:
      onceDate = COleDateTime(record.once.runAt);
      onceTime = COleDateTime(record.once.runAt);
      break;
    case kScheduleDaily:
      everyDays = Clamp(record.daily.everyDays, 100);
      break;
    case kScheduleWeekly:
      everyWeeks = Clamp(record.weekly.everyWeeks, 100);
      // Bit 0 is Sunday: a mask of 10 (binary 1010) ticks Monday and Wednesday.
      for (int i = 0; i < 7; ++i) weekdays[i] = (record.weekly.weekdayMask >> i) & 1;
      break;
    case kScheduleMonthly: {
      const ScheduleMonthly& m = record.monthly;
      monthlyMode = m.byWeekday != 0 ? 1 : 0;
      for (int i = 0; i < 12; ++i) months.SetCheck(i, (m.monthMask >> i) & 1);
      // The days of the month are split over two masks: days 1 to 16 use bits 0 to 15 of the low
      // one, days 17 to 31 use bits 0 to 14 of the high one. Day 20 is therefore bit 3 of the high
      // mask. "Last" has a bit of its own in the high mask. FillMonthly writes the same layout, so
      // the two must change together.
      for (int day = 1; day <= 16; ++day) days.SetCheck(day - 1, (m.dayMaskLow >> (day - 1)) & 1);
      for (int day = 17; day <= 31; ++day) days.SetCheck(day - 1, (m.dayMaskHigh >> (day - 17)) & 1);
      days.SetCheck(kLastDayItem, (m.dayMaskHigh & kDayMaskLastBit) != 0);
      for (int i = 0; i < 5; ++i) weeks.SetCheck(i, (m.ordinalMask >> i) & 1);
      for (int i = 0; i < 7; ++i) monthWeekdays.SetCheck(i, (m.weekdayMask >> i) & 1);
      break;
    }
  }
  // A one-time run has no frequency or duration; Ok does not write them for this kind either.
  if (kind == kScheduleOnce) return;
  frequencyMode = record.frequency.hourly != 0 ? 1 : 0;
  everyHours = Clamp(record.frequency.everyHours, 12);
  // The record has one start time that serves both modes, so the mode decides which entry receives
  // it. The entries of the other mode stay as they were.
  if (frequencyMode == 0) {
    occursOnceAt = COleDateTime(record.frequency.startTime);
  } else {
    startingAt = COleDateTime(record.frequency.startTime);
    endingAt = COleDateTime(record.frequency.endTime);
  }
  noEndDate = record.duration.noEndDate != 0 ? 1 : 0;
  startDate = COleDateTime(record.duration.startDate);
  // With no end date the entry keeps its earlier value, ready for when the user switches the end
  // date on.
  if (noEndDate == 0) endDate = COleDateTime(record.duration.endDate);
}

// Reads the leading digits of the trimmed text and stops at the first other character. With an
// upper of 100, "150" gives 100 and "100", while "", "0" and "-5" all give 1 and "1". A number
// within the range returns the text untouched, so the edit is not rewritten while the user types.
std::string ScheduleDialogLogic::ClampCountText(const std::string& typed, int upper, int& value) {
  const std::string text = win::Trim(typed);
  long long number = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) break;
    // Capped at each step, so a very long row of digits cannot overflow; the cap lies far above
    // the limits in use and still ends up as upper.
    number = std::min<long long>(number * 10 + (c - '0'), 1000000000LL);
  }
  if (number < 1) {
    value = 1;
    return "1";
  }
  if (number > upper) {
    value = upper;
    return std::to_string(upper);
  }
  value = static_cast<int>(number);
  return typed;
}

// Builds a template with markers in angle brackets and fills them from the outside in: first the
// kind's part, then the duration, then dates and times. Three days at a fixed time, for instance,
// passes through "Occurs every 3 day(s) at <ST>. <DURATION>". An unknown kind gives an empty text.
std::string ScheduleDialogLogic::Summary() const {
  std::string text;
  const bool hourly = frequencyMode == 1;
  const char* const frequencyText = hourly ? " every <H> Hour(s) between <ST> and <ET>. <DURATION>" : " at <ST>. <DURATION>";
  switch (kind) {
    case kScheduleOnce:
      text = "Occurs once on <SD> <ST>";
      text = win::ReplaceAll(text, "<SD>", onceDate.Format(kDateFormat));
      return win::ReplaceAll(text, "<ST>", onceTime.Format(kTimeFormat));
    case kScheduleDaily:
      text = std::string("Occurs <DAY>") + frequencyText;
      text = win::ReplaceAll(text, "<DAY>", everyDays <= 1 ? std::string("everyday")
                                                           : "every " + std::to_string(everyDays) + " day(s)");
      break;
    case kScheduleWeekly: {
      std::string names;
      for (int i = 0; i < 7; ++i) {
        if (!weekdays[i]) continue;
        if (!names.empty()) names += ",";
        names += kWeekdayNames[i];
      }
      text = std::string("Occurs <WEEK>") + frequencyText;
      std::string week = everyWeeks <= 1 ? std::string("every week on <WEEK_NAME>")
                                         : "every " + std::to_string(everyWeeks) + " week(s) on <WEEK_NAME>";
      text = win::ReplaceAll(text, "<WEEK>", win::ReplaceAll(week, "<WEEK_NAME>", names));
      break;
    }
    case kScheduleMonthly: {
      text = std::string("Occurs <MONTH>") + frequencyText;
      std::string month = monthlyMode == 1 ? "<WEEK_TYPE> <WEEK> of <MONTH>" : "on <DAY> of <MONTH>";
      // The inner text has a <MONTH> marker of its own, which must be filled before the text
      // replaces the outer <MONTH>; otherwise the month names would not stand where they belong.
      month = win::ReplaceAll(month, "<DAY>", days.GetClosedText());
      month = win::ReplaceAll(month, "<WEEK>", monthWeekdays.GetClosedText());
      month = win::ReplaceAll(month, "<WEEK_TYPE>", weeks.GetClosedText());
      month = win::ReplaceAll(month, "<MONTH>", months.GetClosedText());
      text = win::ReplaceAll(text, "<MONTH>", month);
      break;
    }
    default:
      return std::string();
  }
  std::string duration = noEndDate == 1 ? "Schedule will start from <SD>." : "Schedule will start from <SD> and end on <ED>.";
  duration = win::ReplaceAll(duration, "<SD>", startDate.Format(kDateFormat));
  duration = win::ReplaceAll(duration, "<ED>", endDate.Format(kDateFormat));
  // Put in after its own <SD> and <ED> are filled, so the markers still left in the text are the
  // frequency's.
  text = win::ReplaceAll(text, "<DURATION>", duration);
  if (hourly) {
    text = win::ReplaceAll(text, "<ST>", startingAt.Format(kTimeFormat));
    text = win::ReplaceAll(text, "<ET>", endingAt.Format(kTimeFormat));
    return win::ReplaceAll(text, "<H>", std::to_string(everyHours));
  }
  text = win::ReplaceAll(text, "<ST>", occursOnceAt.Format(kTimeFormat));
  text = win::ReplaceAll(text, "<ET>", "");
  return win::ReplaceAll(text, "<H>", "");
}

// Refuses missing choices first, then fills the masks, and last asks about days that some ticked
// months lack. Bits are only added, so the masks must have been reset before, as Ok does. A false
// return leaves the record partly filled, which does no harm because Ok then saves nothing.
bool ScheduleDialogLogic::FillMonthly(IScheduleDialogPrompts& prompts) {
  ScheduleMonthly& m = record.monthly;
  m.byWeekday = monthlyMode;
  // The comma shows the message and then yields false as the return value.
  if (!AnyChecked(months)) return prompts.ShowMessage("Please Select the Month"), false;
  if (monthlyMode == 1) {
    if (!AnyChecked(weeks)) return prompts.ShowMessage("Please Select the Week On Month"), false;
    if (!AnyChecked(monthWeekdays)) return prompts.ShowMessage("Please Select the Week Off Month"), false;
  } else if (!AnyChecked(days)) {
    return prompts.ShowMessage("Please Select the Day"), false;
  }
  for (int i = 0; i < 12; ++i) {
    if (months.GetCheck(i)) m.monthMask |= 1 << i;
  }
  // Day and weekday choices are both stored whatever the mode; byWeekday records which of them was
  // chosen, so the ticks of the other mode come back when the file is loaded.
  for (int day = 1; day <= 31; ++day) {
    if (!days.GetCheck(day - 1)) continue;
    if (day <= 16) {
      m.dayMaskLow |= int64_t{1} << (day - 1);
    } else {
      m.dayMaskHigh |= int64_t{1} << (day - 17);
    }
  }
  if (days.GetCheck(kLastDayItem)) m.dayMaskHigh |= kDayMaskLastBit;
  for (int i = 0; i < 7; ++i) {
    if (monthWeekdays.GetCheck(i)) m.weekdayMask |= 1 << i;
  }
  for (int i = 0; i < 5; ++i) {
    if (weeks.GetCheck(i)) m.ordinalMask |= 1 << i;
  }
  // The questions concern fixed day numbers only. They are skipped in weekday mode and also when
  // "Last" is ticked, even if 29, 30 or 31 is ticked beside it.
  if (monthlyMode != 0 || days.GetCheck(kLastDayItem)) return true;
  // Ends as the largest ticked day among 29, 30 and 31, or 0 if there is none; February (item 1)
  // is asked about with that number.
  int highest = 0;
  for (int day : {29, 30, 31}) {
    if (days.GetCheck(day - 1)) highest = day;
  }
  if (months.GetCheck(1) && highest != 0 &&
      !prompts.Confirm("You have selected \"Feb\" and day(s) \"" + std::to_string(highest) +
                       "\". Do you want to continue?")) {
    return false;
  }
  // Items 3, 5, 8 and 10 are April, June, September and November, the months of 30 days; item 30
  // is day 31. The loop ends at the first ticked one, so April and June together with day 31 bring
  // one question, naming April.
  for (int month : {3, 5, 8, 10}) {
    if (!months.GetCheck(month)) continue;
    if (days.GetCheck(30) && !prompts.Confirm(std::string("You have selected \"") + kMonthNames[month] +
                                              "\" and day(s)  \"31\". Do you want to continue?")) {
      return false;
    }
    break;
  }
  return true;
}

// The record is rebuilt from the entries each time, so nothing of a loaded file or of an earlier
// refused attempt carries over.
bool ScheduleDialogLogic::Ok(IScheduleDialogPrompts& prompts) {
  ResetScheduleRecord(record);
  record.kind = kind;
  switch (kind) {
    case kScheduleDaily:
      record.daily.everyDays = everyDays;
      break;
    case kScheduleOnce: {
      // Date and time come from two separate controls: the day is taken from one, the time of day
      // from the other.
      const COleDateTime moment(onceDate.GetYear(), onceDate.GetMonth(), onceDate.GetDay(), onceTime.GetHour(),
                                onceTime.GetMinute(), onceTime.GetSecond());
      record.once.runAt = moment.m_dt;
      // Validity is tested before the comparison. The lead is measured from the clock now, not
      // from when the dialog opened: at 14:00:00 a run at 14:10:00 passes and one at 14:09:59 is
      // refused.
      if (moment.GetStatus() != COleDateTime::valid || moment < clock_() + OnceLead()) {
        prompts.ShowMessage("Please Select Schedule Date time is grater then current time + 10 Min");
        return false;
      }
      break;
    }
    case kScheduleWeekly: {
      record.weekly.everyWeeks = everyWeeks;
      for (int i = 0; i < 7; ++i) {
        if (weekdays[i]) record.weekly.weekdayMask |= 1 << i;
      }
      if (record.weekly.weekdayMask == 0) {
        prompts.ShowMessage("Please Select the day of the week");
        return false;
      }
      // Covers indices 1 to 5, Monday to Friday. The mask is known not to be empty here, so
      // without a workday at least Saturday or Sunday is ticked; Sunday is named if it is among
      // them.
      const bool workday = std::any_of(weekdays.begin() + 1, weekdays.begin() + 6, [](bool b) { return b; });
      if (!workday && !prompts.Confirm(std::string("You select \"") + (weekdays[0] ? "Sunday" : "Saturday") +
                                       "\" . do you want to continue")) {
        return false;
      }
      break;
    }
    case kScheduleMonthly:
      if (!FillMonthly(prompts)) return false;
      break;
  }
  if (kind != kScheduleOnce) {
    record.frequency.hourly = frequencyMode;
    record.frequency.everyHours = everyHours;
    if (frequencyMode == 0) {
      record.frequency.startTime = occursOnceAt.m_dt;
    } else {
      record.frequency.startTime = startingAt.m_dt;
      record.frequency.endTime = endingAt.m_dt;
      // Strictly earlier: equal times are refused too. The date part counts in the comparison,
      // which is why Initialise gives both entries pure times.
      if (!(startingAt < endingAt)) {
        prompts.ShowMessage("Frequency Start Time Mustbe Less then Frequency End Time");
        return false;
      }
    }
    record.duration.startDate = startDate.m_dt;
    record.duration.noEndDate = noEndDate;
    if (noEndDate == 0) {
      record.duration.endDate = endDate.m_dt;
      // Compared by day, so the end date must be tomorrow or later; today is refused at whatever
      // hour.
      if (!(Midnight(clock_()) < Midnight(endDate))) {
        prompts.ShowMessage("Duration End Date Mustbe grater then Current Date");
        return false;
      }
    }
  }
  // An edited schedule counts as never run: the scheduler starts over from it.
  record.lastRun = 0.0;
  record.notedRun = 0.0;
  std::string error;
  if (!SaveScheduleFile(path, record, error)) {
    prompts.ShowMessage(error.empty() ? std::string("Can not update Scheduler") : error);
    return false;
  }
  return true;
}

// An id outside the kind-dependent set is shown for each kind. The ranges lean on the numbering in
// schedule_ids: 1215 to 1230 holds the daily labels, the one-time, the weekly and the monthly
// controls, while the daily edit, the spins and the weekday boxes lie outside and are named
// separately. A new control with an id in that span is hidden until a kind claims it.
bool ScheduleDialogLogic::IsShown(int id) const {
  const bool kindControl = InRange(id, kDailyEvery, kWeekdays) || id == kEveryDaysEdit || id == kEveryDaysSpin ||
                           id == kEveryWeeksSpin || InRange(id, kSunday, kSunday + 6);
  if (!kindControl) return true;
  switch (kind) {
    case kScheduleOnce:
      return InRange(id, kOnceDateLabel, kOnceTime);
    case kScheduleDaily:
      return id == kDailyEvery || id == kEveryDaysEdit || id == kEveryDaysSpin || id == kDailyDays;
    case kScheduleWeekly:
      return id == kWeeklyEvery || id == kEveryWeeksEdit || id == kEveryWeeksSpin || id == kWeeklyWeeks ||
             InRange(id, kSunday, kSunday + 6);
    case kScheduleMonthly:
      return InRange(id, kMonthLabel, kWeekdays);
  }
  return false;
}

// Each id gets its answer from one condition: some follow the monthly mode, the frequency mode or
// the end-date flag alone, and the last group follows the kind. Ids not listed are enabled.
bool ScheduleDialogLogic::IsEnabled(int id) const {
  switch (id) {
    case kDays:
      return monthlyMode == 0;
    case kWeeks:
    case kWeekdays:
      return monthlyMode == 1;
    case kOccursOnceAt:
      return frequencyMode == 0;
    case kEveryHoursEdit:
    case kEveryHoursSpin:
    case kHoursLabel:
    case kStartingAtLabel:
    case kStartingAt:
    case kEndingAtLabel:
    case kEndingAt:
      return frequencyMode == 1;
    case kEndDate:
      return noEndDate == 0;
    case kFrequencyBox:
    case kDurationBox:
    case kOccursOnce:
    case kOccursEvery:
    case kStartDateLabel:
    case kStartDate:
    case kEndDateRadio:
    case kNoEndDate:
      return kind != kScheduleOnce;
  }
  return true;
}

std::string ScheduleDialogLogic::KindCaption() const {
  switch (kind) {
    case kScheduleOnce:
      return "Once Only";
    case kScheduleDaily:
      return "Daily";
    case kScheduleWeekly:
      return "Weekly";
    case kScheduleMonthly:
      return "Monthly";
  }
  return "Occurs";
}

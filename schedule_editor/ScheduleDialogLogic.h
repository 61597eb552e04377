#pragma once
// The schedule dialog "Scheduler" without a display: its entries, the rules that show and enable
// its controls, the summary it keeps up to date, the refusals and questions of OK, and the schedule
// record it loads and writes. The wx dialog (ScheduleDialog.h) only binds this to widgets.
#include <array>
#include <functional>
#include <string>

#include "common/schedule/ScheduleRecord.h"
#include "platform/ui/logic/SmallControls.h"
#include "platform/win/OleDateTime.h"

// Control ids of the dialog; the show and enable rules speak of them.
namespace schedule_ids {
inline constexpr int kOnceOnly = 1157, kDaily = 1158, kWeekly = 1160, kMonthly = 1161;
inline constexpr int kEveryDaysEdit = 1156, kEveryDaysSpin = 1005, kEveryWeeksEdit = 1222, kEveryWeeksSpin = 1003;
inline constexpr int kEveryHoursEdit = 1155, kEveryHoursSpin = 1004;
inline constexpr int kDailyEvery = 1215, kDailyDays = 1216, kWeeklyEvery = 1221, kWeeklyWeeks = 1223;
inline constexpr int kSunday = 1169;  // to 1175 Saturday
inline constexpr int kMonthLabel = 1224, kMonths = 1225, kByDays = 1226, kDays = 1227, kByWeekday = 1228;
inline constexpr int kWeeks = 1229, kWeekdays = 1230;
inline constexpr int kOnceDateLabel = 1217, kOnceDate = 1218, kOnceTimeLabel = 1219, kOnceTime = 1220;
inline constexpr int kFrequencyBox = 1213, kOccursOnce = 1199, kOccursOnceAt = 1201, kOccursEvery = 1200;
inline constexpr int kHoursLabel = 1231, kStartingAtLabel = 1206, kEndingAtLabel = 1207;
inline constexpr int kStartingAt = 1202, kEndingAt = 1203;
inline constexpr int kDurationBox = 1214, kStartDateLabel = 1001, kStartDate = 1204, kEndDateRadio = 1205;
inline constexpr int kEndDate = 1209, kNoEndDate = 1208;
inline constexpr int kSummary = 1210;
}  // namespace schedule_ids

inline constexpr const char* kWeekdayNames[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                  "Thursday", "Friday", "Saturday"};

// The questions and refusals of OK: refusals carry the application's name as their caption, the
// questions "Confirmation" with Yes and No.
class IScheduleDialogPrompts {
 public:
  virtual ~IScheduleDialogPrompts() = default;
  virtual void ShowMessage(const std::string& text) = 0;
  virtual bool Confirm(const std::string& text) = 0;
};

class ScheduleDialogLogic {
 public:
  using Clock = std::function<COleDateTime()>;

  // Every date-time entry takes the clock's moment, as the dialog's construction does.
  explicit ScheduleDialogLogic(Clock clock = COleDateTime::GetCurrentTime);

  // The dialog's initialisation: the starting-at and ending-at times become the pure times
  // 00:00:00 and 23:59:59, the four combos are filled and their first choices checked.
  void Initialise();
  // The start-up fill: the file at `path` when it can be read, else the defaults (nothing is said
  // about a file that is missing or unreadable). Turns the ready flag on.
  void Fill(const std::string& path);

  // The number edits: the edit's new text when the typed one lies outside 1 .. upper, else the
  // typed text as it is; `value` receives the count.
  static std::string ClampCountText(const std::string& typed, int upper, int& value);

  // OK: checks the entries, fills the record and writes the file. False after a refusal (already
  // shown or asked through the prompts) or a failed write; the entries stay as they were.
  bool Ok(IScheduleDialogPrompts& prompts);

  // The summary for the current entries.
  std::string Summary() const;

  // Show and enable rules for a control id; the right box's caption.
  bool IsShown(int id) const;
  bool IsEnabled(int id) const;
  std::string KindCaption() const;

  // The entries, as the controls hold them.
  int kind = kScheduleDaily;
  int monthlyMode = 0;    // 0 "Day(s)", 1 "On"
  int frequencyMode = 0;  // 0 "Occurs once at  ", 1 "Occurs Every  "
  int noEndDate = 1;
  int everyWeeks = 1;
  int everyDays = 1;
  int everyHours = 1;
  COleDateTime startDate, endDate, onceDate, onceTime, occursOnceAt, startingAt, endingAt;
  // Where a one-time schedule that is not in the file opens: the first whole minute that OK still
  // takes a minute later (its lead over the clock and a minute to press OK).
  static COleDateTime FirstOnceMoment(const COleDateTime& now);
  std::array<bool, 7> weekdays{};  // Sunday .. Saturday
  ui::CheckComboLogic months;      // January .. December
  ui::CheckComboLogic days;        // "1" .. "31", "Last"
  ui::CheckComboLogic weeks;       // "First" .. "Fourth", "Last"
  ui::CheckComboLogic monthWeekdays;  // Sunday .. Saturday

  std::string path;
  ScheduleRecord record;
  bool ready = false;

 private:
  // The lead a one-time run must have over the clock when OK is pressed.
  static COleDateTimeSpan OnceLead();
  void ApplyDefaults();
  void RecordIntoDialog();
  bool FillMonthly(IScheduleDialogPrompts& prompts);
  Clock clock_;
};

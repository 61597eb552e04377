#pragma once
// The schedule dialog "Scheduler" on the kit: binds ScheduleDialogLogic to its controls. The window
// ids are the dialog's control ids (schedule_ids), so tests find each control by its id.
#include <wx/dialog.h>
#include <wx/radiobut.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <array>
#include <string>

#include "platform/ui/wx/SmallControls.h"
#include "schedule_editor/ScheduleDialogLogic.h"

class CDlgSedulerMain : public wxDialog {
 public:
  CDlgSedulerMain(wxWindow* parent, const std::string& path,
                  ScheduleDialogLogic::Clock clock = COleDateTime::GetCurrentTime);

  ScheduleDialogLogic& Logic() { return logic_; }
  // The start-up fill, once (the dialog posts it to itself when it is made).
  void StartupFill();
  // OK as the button does it; true when the file was written and the dialog ended with OK.
  bool TryOk();
  // Reads the controls into the entries and shows the rules and the summary again.
  void RefreshSummary();

 private:
  void Build();
  void ReadControls();
  void WriteControls();
  void ApplyRules();
  void OnCountText(ui::NumSpin* spin, int upper);
  wxRadioButton* Radio(wxWindow* parent, int id, const char* text, bool group = false);

  ScheduleDialogLogic logic_;
  bool filled_ = false;
  wxStaticBox* kindBox_ = nullptr;
  ui::NumSpin* everyDays_ = nullptr;
  ui::NumSpin* everyWeeks_ = nullptr;
  ui::NumSpin* everyHours_ = nullptr;
  std::array<wxCheckBox*, 7> weekdays_{};
  ui::CheckCombo* months_ = nullptr;
  ui::CheckCombo* days_ = nullptr;
  ui::CheckCombo* weeks_ = nullptr;
  ui::CheckCombo* monthWeekdays_ = nullptr;
  ui::DatePicker* startDate_ = nullptr;
  ui::DatePicker* endDate_ = nullptr;
  ui::DatePicker* onceDate_ = nullptr;
  ui::TimePicker* onceTime_ = nullptr;
  ui::TimePicker* occursOnceAt_ = nullptr;
  ui::TimePicker* startingAt_ = nullptr;
  ui::TimePicker* endingAt_ = nullptr;
  wxTextCtrl* summary_ = nullptr;
};

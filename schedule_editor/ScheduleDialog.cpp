/*
 * Shows a schedule for editing in a wxWidgets dialog and keeps the rules and data of it in logic_,
 * a ScheduleDialogLogic. Data goes round in a loop: WriteControls puts logic_ on the screen, a
 * user's change leads to RefreshSummary, and that reads the controls back, shows and enables them
 * by the logic's rules and rewrites the description. Controls and logic are tied by window id and
 * by item index, so both sides must number things alike. The schedule is loaded by StartupFill
 * after construction, and TryOk makes sure of that before it hands the result to the logic.
 */
#include "schedule_editor/ScheduleDialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dateevt.h>
#include <wx/sizer.h>

#include "platform/ui/wx/Dialogs.h"
#include "platform/ui/wx/Kit.h"
#include "platform/ui/wx/Theme.h"

using namespace schedule_ids;

namespace {

// Lets ScheduleDialogLogic::Ok speak to the user without knowing of wx: its messages and questions
// come up as dialogs over the owner window. TryOk makes one on the stack for the length of a
// single Ok call.
class DialogPrompts : public IScheduleDialogPrompts {
 public:
  explicit DialogPrompts(wxWindow* owner) : owner_(owner) {}
  void ShowMessage(const std::string& text) override { ui::MessageBox(owner_, text); }
  bool Confirm(const std::string& text) override { return ui::AskConfirmation(owner_, text); }

 private:
  // Borrowed, not deleted here; the window must outlive this object.
  wxWindow* owner_;
};

// Every control the show and enable rules speak of.
constexpr int kRuledIds[] = {kDailyEvery, kEveryDaysEdit, kDailyDays,   kWeeklyEvery,  kEveryWeeksEdit, kWeeklyWeeks,
                             kMonthLabel, kMonths,        kByDays,      kDays,         kByWeekday,      kWeeks,
                             kWeekdays,   kOnceDateLabel, kOnceDate,    kOnceTimeLabel, kOnceTime,      kFrequencyBox,
                             kOccursOnce, kOccursOnceAt,  kOccursEvery, kEveryHoursEdit, kHoursLabel,   kStartingAtLabel,
                             kStartingAt, kEndingAtLabel, kEndingAt,    kDurationBox,  kStartDateLabel, kStartDate,
                             kEndDateRadio, kEndDate,     kNoEndDate,   kSunday,       kSunday + 1,     kSunday + 2,
                             kSunday + 3, kSunday + 4,    kSunday + 5,  kSunday + 6};

// The parent window owns the label, as wx does with child windows. The id matters even for plain
// text, since ApplyRules finds the labels by it to hide or grey them with their fields.
wxStaticText* Label(wxWindow* parent, int id, const char* text) {
  return new wxStaticText(parent, id, ui::ToWx(text));
}

// Lines windows up side by side with a 6 pixel gap after each. The row only arranges them: they
// keep the parent they were made with, and the sizer the row is added to takes the row over.
wxSizer* Row(std::initializer_list<wxWindow*> windows) {
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  for (wxWindow* window : windows) row->Add(window, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  return row;
}

}  // namespace

// Brings the dialog up with the logic's initial values; the schedule at `path` is read later, in
// StartupFill.
CDlgSedulerMain::CDlgSedulerMain(wxWindow* parent, const std::string& path, ScheduleDialogLogic::Clock clock)
    : wxDialog(parent, wxID_ANY, wxT("Scheduler")), logic_(std::move(clock)) {
  logic_.path = path;
  logic_.Initialise();
  // Build copies the combo items out of logic_, so the logic has to be set up before it.
  // WriteControls and ApplyRules in turn need the controls that Build makes.
  Build();
  // The look the console sent (or the editor's own) colours the dialog's face.
  ui::ApplyLook(this);
  WriteControls();
  ApplyRules();
  // The start-up fill comes once the dialog runs, as its posted message did.
  CallAfter([this] { StartupFill(); });
}

// `group` starts a new radio group, and the radios made after it under the same parent join it
// until the next one with `group`. The order of creation therefore decides which buttons exclude
// each other.
wxRadioButton* CDlgSedulerMain::Radio(wxWindow* parent, int id, const char* text, bool group) {
  auto* radio = new wxRadioButton(parent, id, ui::ToWx(text), wxDefaultPosition, wxDefaultSize, group ? wxRB_GROUP : 0);
  radio->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { RefreshSummary(); });
  return radio;
}

// Makes the controls and their sizers once. Controls of all four kinds are created here and stay
// for the dialog's life; a change of kind only shows and hides them.
void CDlgSedulerMain::Build() {
  // Copied into the handlers below, because they are called long after this local is gone.
  auto refresh = [this] { RefreshSummary(); };
  // Makes a whole-number field from 1 to `upper`. The callback is set last, so the starting value
  // is in place before OnCountText can be called through it. The same upper limits (100 days, 100
  // weeks, 12 hours) are repeated in ReadControls and must be changed together.
  auto spin = [this](wxWindow* parent, int id, int upper) {
    auto* control = new ui::NumSpin(parent, id);
    control->SetRange(1, upper);
    control->SetStep(1);
    control->SetDecimals(0);
    control->SetValue(1);
    control->onChanged = [this, control, upper] { OnCountText(control, upper); };
    return control;
  };

  // Left: the kinds.
  auto* kinds = new wxStaticBoxSizer(ui::MakeGroupBox(this, "Occurs"), wxVERTICAL);
  wxWindow* kindParent = kinds->GetStaticBox();
  kinds->Add(Radio(kindParent, kOnceOnly, "Once Only", true), 0, wxALL, 4);
  kinds->Add(Radio(kindParent, kDaily, "Daily"), 0, wxALL, 4);
  kinds->Add(Radio(kindParent, kWeekly, "Weekly"), 0, wxALL, 4);
  kinds->Add(Radio(kindParent, kMonthly, "Monthly"), 0, wxALL, 4);

  // Right: the chosen kind's details, all in one box; only the chosen kind's controls are shown.
  kindBox_ = ui::MakeGroupBox(this, "Occurs");
  kindBox_->SetId(1211);
  auto* details = new wxStaticBoxSizer(kindBox_, wxVERTICAL);
  wxWindow* p = kindBox_;
  everyDays_ = spin(p, kEveryDaysEdit, 100);
  details->Add(Row({Label(p, kDailyEvery, "Every:  "), everyDays_, Label(p, kDailyDays, "Day(s)")}), 0, wxALL, 4);
  everyWeeks_ = spin(p, kEveryWeeksEdit, 100);
  details->Add(Row({Label(p, kWeeklyEvery, "Every:  "), everyWeeks_, Label(p, kWeeklyWeeks, "Week(s)")}), 0, wxALL, 4);
  // Four columns, so the seven days take two rows of four and three.
  auto* weekGrid = new wxGridSizer(4, 2, 8);
  for (int i = 0; i < 7; ++i) {
    // The ids run on from kSunday in the order of kWeekdayNames. kRuledIds lists the same seven,
    // and logic_.weekdays uses the same index i.
    weekdays_[i] = new wxCheckBox(p, kSunday + i, ui::ToWx(kWeekdayNames[i]));
    weekdays_[i]->Bind(wxEVT_CHECKBOX, [refresh](wxCommandEvent&) { refresh(); });
    weekGrid->Add(weekdays_[i]);
  }
  details->Add(weekGrid, 0, wxALL, 4);
  // Fills a combo with the logic's items in the logic's order. ReadControls and WriteControls copy
  // the checks by index alone, so an item added, dropped or sorted on one side only would move the
  // checks to other items.
  auto combo = [&](int id, ui::CheckComboLogic& source) {
    auto* control = new ui::CheckCombo(p, id);
    control->SetMinSize(wxSize(220, -1));
    for (std::size_t i = 0; i < source.GetCount(); ++i) control->AddItem(source.GetItemText(i));
    control->onCheckChanged = [refresh](int) { refresh(); };
    return control;
  };
  months_ = combo(kMonths, logic_.months);
  days_ = combo(kDays, logic_.days);
  weeks_ = combo(kWeeks, logic_.weeks);
  monthWeekdays_ = combo(kWeekdays, logic_.monthWeekdays);
  details->Add(Row({Label(p, kMonthLabel, "Month"), months_}), 0, wxALL, 4);
  details->Add(Row({Radio(p, kByDays, "Day(s)", true), days_}), 0, wxALL, 4);
  details->Add(Row({Radio(p, kByWeekday, "On"), weeks_, monthWeekdays_}), 0, wxALL, 4);
  onceDate_ = new ui::DatePicker(p, kOnceDate);
  onceTime_ = new ui::TimePicker(p, kOnceTime);
  details->Add(Row({Label(p, kOnceDateLabel, "Date:   "), onceDate_}), 0, wxALL, 4);
  details->Add(Row({Label(p, kOnceTimeLabel, "Time:   "), onceTime_}), 0, wxALL, 4);

  // Frequency.
  auto* frequency = new wxStaticBoxSizer(ui::MakeGroupBox(this, "Frequncy"), wxVERTICAL);
  frequency->GetStaticBox()->SetId(kFrequencyBox);
  wxWindow* f = frequency->GetStaticBox();
  occursOnceAt_ = new ui::TimePicker(f, kOccursOnceAt);
  everyHours_ = spin(f, kEveryHoursEdit, 12);
  startingAt_ = new ui::TimePicker(f, kStartingAt);
  endingAt_ = new ui::TimePicker(f, kEndingAt);
  frequency->Add(Row({Radio(f, kOccursOnce, "Occurs once at  ", true), occursOnceAt_}), 0, wxALL, 4);
  frequency->Add(Row({Radio(f, kOccursEvery, "Occurs Every  "), everyHours_, Label(f, kHoursLabel, "Hour(s)"),
                      Label(f, kStartingAtLabel, "Starting at:  "), startingAt_, Label(f, kEndingAtLabel, "Ending at:  "),
                      endingAt_}),
                 0, wxALL, 4);

  // Duration.
  auto* duration = new wxStaticBoxSizer(ui::MakeGroupBox(this, "Duration"), wxVERTICAL);
  duration->GetStaticBox()->SetId(kDurationBox);
  wxWindow* d = duration->GetStaticBox();
  startDate_ = new ui::DatePicker(d, kStartDate);
  endDate_ = new ui::DatePicker(d, kEndDate);
  // The elements of a braced list are evaluated from left to right, so the End Date radio is made
  // first and opens the group that No End Date then joins.
  duration->Add(Row({Label(d, kStartDateLabel, "Start Date:   "), startDate_, Radio(d, kEndDateRadio, "End Date  ", true),
                     endDate_, Radio(d, kNoEndDate, "No End Date")}),
                0, wxALL, 4);
  for (wxWindow* picker : std::initializer_list<wxWindow*>{onceDate_, startDate_, endDate_}) {
    picker->Bind(wxEVT_DATE_CHANGED, [refresh](wxDateEvent&) { refresh(); });
  }
  for (wxWindow* picker : std::initializer_list<wxWindow*>{onceTime_, occursOnceAt_, startingAt_, endingAt_}) {
    picker->Bind(wxEVT_TIME_CHANGED, [refresh](wxDateEvent&) { refresh(); });
  }

  // Description.
  auto* description = new wxStaticBoxSizer(ui::MakeGroupBox(this, "Description"), wxVERTICAL);
  summary_ = new wxTextCtrl(description->GetStaticBox(), kSummary, wxEmptyString, wxDefaultPosition, wxSize(-1, 60),
                            wxTE_MULTILINE | wxTE_READONLY);
  wxFont bold = summary_->GetFont();
  bold.SetWeight(wxFONTWEIGHT_BOLD);
  summary_->SetFont(bold);
  description->Add(summary_, 1, wxEXPAND | wxALL, 4);

  auto* top = new wxBoxSizer(wxHORIZONTAL);
  top->Add(kinds, 0, wxEXPAND | wxRIGHT, 8);
  top->Add(details, 1, wxEXPAND);
  auto* buttons = new wxStdDialogButtonSizer;
  auto* ok = new wxButton(this, wxID_OK, wxT("OK"));
  ok->SetDefault();
  // The handler does not skip the event, so wx's own OK handling, which would close the dialog,
  // does not run. When TryOk returns false the dialog stays open with the input as it was. Cancel
  // has no handler here and is left to wx.
  ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { TryOk(); });
  buttons->AddButton(ok);
  buttons->AddButton(new wxButton(this, wxID_CANCEL, wxT("Cancel")));
  // Puts the buttons in the platform's usual order by their standard ids, so it has to follow the
  // last AddButton.
  buttons->Realize();
  auto* body = new wxBoxSizer(wxVERTICAL);
  body->Add(top, 0, wxEXPAND | wxALL, 8);
  body->Add(frequency, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);
  body->Add(duration, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);
  body->Add(description, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);
  body->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 8);
  // The fit is made before the constructor's ApplyRules hides anything by kind, so the size has
  // room for the rows of the other kinds too.
  SetSizerAndFit(body);
}

// Loads the schedule and shows it, once. It is reached from the call posted by the constructor or
// from TryOk, whichever comes first; the later one returns at once and so cannot overwrite what
// the user has entered.
void CDlgSedulerMain::StartupFill() {
  if (filled_) return;
  // Set before the fill, so that a second call arriving while Fill is still at work does nothing.
  filled_ = true;
  logic_.Fill(logic_.path);
  WriteControls();
  RefreshSummary();
}

// Puts the field's text right while it is typed. The edit is rewritten only when the clamped text
// differs, which leaves the caret alone otherwise, and with ChangeValue, which sends no text event
// and so does not lead back here.
void CDlgSedulerMain::OnCountText(ui::NumSpin* spin, int upper) {
  const std::string typed = ui::FromWx(spin->GetEdit()->GetValue());
  int value = 1;
  const std::string shown = ScheduleDialogLogic::ClampCountText(typed, upper, value);
  if (shown != typed) spin->GetEdit()->ChangeValue(ui::ToWx(shown));
  RefreshSummary();
}

// Copies the whole state of the controls into logic_, hidden and disabled ones included, so
// entries for a kind not chosen at the moment are kept.
void CDlgSedulerMain::ReadControls() {
  // The result of FindWindow is cast and used unchecked: pass only ids of radio buttons that Build
  // has made.
  auto radio = [this](int id) { return static_cast<wxRadioButton*>(FindWindow(id))->GetValue(); };
  if (radio(kOnceOnly)) logic_.kind = kScheduleOnce;
  if (radio(kDaily)) logic_.kind = kScheduleDaily;
  if (radio(kWeekly)) logic_.kind = kScheduleWeekly;
  if (radio(kMonthly)) logic_.kind = kScheduleMonthly;
  // A mode of 1 stands for the second radio of its pair and 0 for the first; WriteControls maps
  // them back the same way.
  logic_.monthlyMode = radio(kByWeekday) ? 1 : 0;
  logic_.frequencyMode = radio(kOccursEvery) ? 1 : 0;
  logic_.noEndDate = radio(kNoEndDate) ? 1 : 0;
  int value = 1;
  // Counts are taken from the edit's text through the same clamp as OnCountText, so the logic gets
  // the value that belongs to the text on the screen.
  ScheduleDialogLogic::ClampCountText(ui::FromWx(everyDays_->GetEdit()->GetValue()), 100, value);
  logic_.everyDays = value;
  ScheduleDialogLogic::ClampCountText(ui::FromWx(everyWeeks_->GetEdit()->GetValue()), 100, value);
  logic_.everyWeeks = value;
  ScheduleDialogLogic::ClampCountText(ui::FromWx(everyHours_->GetEdit()->GetValue()), 12, value);
  logic_.everyHours = value;
  for (int i = 0; i < 7; ++i) logic_.weekdays[i] = weekdays_[i]->GetValue();
  const std::pair<ui::CheckCombo*, ui::CheckComboLogic*> combos[] = {
      {months_, &logic_.months}, {days_, &logic_.days}, {weeks_, &logic_.weeks}, {monthWeekdays_, &logic_.monthWeekdays}};
  for (const auto& [control, logic] : combos) {
    for (std::size_t i = 0; i < logic->GetCount(); ++i) logic->SetCheck(static_cast<int>(i), control->GetCheck(static_cast<int>(i)));
  }
  logic_.startDate = startDate_->GetDateTime();
  logic_.endDate = endDate_->GetDateTime();
  logic_.onceDate = onceDate_->GetDateTime();
  logic_.onceTime = onceTime_->GetDateTime();
  logic_.occursOnceAt = occursOnceAt_->GetDateTime();
  logic_.startingAt = startingAt_->GetDateTime();
  logic_.endingAt = endingAt_->GetDateTime();
}

// The reverse of ReadControls: a field added to one has to be added to the other, or the next
// refresh loses it.
void CDlgSedulerMain::WriteControls() {
  auto check = [this](int id, bool on) { static_cast<wxRadioButton*>(FindWindow(id))->SetValue(on); };
  check(kOnceOnly, logic_.kind == kScheduleOnce);
  check(kDaily, logic_.kind == kScheduleDaily);
  check(kWeekly, logic_.kind == kScheduleWeekly);
  check(kMonthly, logic_.kind == kScheduleMonthly);
  // For the pairs only the chosen radio is set; its group switches the other one off.
  check(logic_.monthlyMode == 1 ? kByWeekday : kByDays, true);
  check(logic_.frequencyMode == 1 ? kOccursEvery : kOccursOnce, true);
  check(logic_.noEndDate == 1 ? kNoEndDate : kEndDateRadio, true);
  everyDays_->SetValue(logic_.everyDays);
  everyWeeks_->SetValue(logic_.everyWeeks);
  everyHours_->SetValue(logic_.everyHours);
  for (int i = 0; i < 7; ++i) weekdays_[i]->SetValue(logic_.weekdays[i]);
  const std::pair<ui::CheckCombo*, ui::CheckComboLogic*> combos[] = {
      {months_, &logic_.months}, {days_, &logic_.days}, {weeks_, &logic_.weeks}, {monthWeekdays_, &logic_.monthWeekdays}};
  for (const auto& [control, logic] : combos) {
    for (std::size_t i = 0; i < logic->GetCount(); ++i) control->SetCheck(static_cast<int>(i), logic->GetCheck(static_cast<int>(i)));
  }
  startDate_->SetDateTime(logic_.startDate);
  endDate_->SetDateTime(logic_.endDate);
  onceDate_->SetDateTime(logic_.onceDate);
  onceTime_->SetDateTime(logic_.onceTime);
  occursOnceAt_->SetDateTime(logic_.occursOnceAt);
  startingAt_->SetDateTime(logic_.startingAt);
  endingAt_->SetDateTime(logic_.endingAt);
}

// Shows and enables the controls in kRuledIds as the logic says. It goes by logic_ and not by the
// controls, so ReadControls must have run after a user's change. A new control that depends on the
// kind or a mode needs its id in that list, or it stays visible throughout.
void CDlgSedulerMain::ApplyRules() {
  for (int id : kRuledIds) {
    if (wxWindow* window = FindWindow(id)) {
      window->Show(logic_.IsShown(id));
      window->Enable(logic_.IsEnabled(id));
    }
  }
  kindBox_->SetLabel(ui::ToWx(logic_.KindCaption()));
  // Hidden windows give up their space in the sizers, so the rows are placed anew after the
  // changes.
  Layout();
}

// Follows a change by the user. A click on Weekly, for example, makes ReadControls set kind to
// kScheduleWeekly; ApplyRules then shows the controls for that kind, and Summary describes it.
// Read first: the other two steps work from logic_.
void CDlgSedulerMain::RefreshSummary() {
  // Until the logic is ready, control events must not copy the controls' values into it.
  if (!logic_.ready) return;
  ReadControls();
  ApplyRules();
  summary_->ChangeValue(ui::ToWx(logic_.Summary()));
}

// Returns true when the logic has accepted the schedule, false when the dialog is to stay open.
bool CDlgSedulerMain::TryOk() {
  // OK may come before the posted fill has run. Without this the controls would still hold the
  // initial values, and those would be taken as the user's schedule.
  StartupFill();
  ReadControls();
  DialogPrompts prompts(this);
  if (!logic_.Ok(prompts)) return false;
  // EndModal is only allowed in a modal dialog. Shown otherwise, the dialog just records the
  // result and is not closed here.
  if (IsModal()) {
    EndModal(wxID_OK);
  } else {
    SetReturnCode(wxID_OK);
  }
  return true;
}

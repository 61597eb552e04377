// The schedule dialog on the screen: opened on a weekly schedule file, it shows that kind's
// controls and the summary, switches to the monthly controls when the kind changes, and OK writes
// the file.
#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>

#include "common/schedule/ScheduleRecord.h"
#include "platform/ui/wx/Dialogs.h"
#include "platform/ui/wx/Kit.h"
#include "platform/win/Files.h"
#include "schedule_editor/ScheduleDialog.h"
#include "tests/platform/ui/gui/GuiTest.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace schedule_ids;

TEST(ScheduleDialogGui, ShowsTheFilesScheduleAndWritesItOnOk) {
  testing_support::ProgramFolderScope program;
  const std::string path = program / "schedule.dat";
  ScheduleRecord weekly;
  weekly.kind = kScheduleWeekly;
  weekly.weekly.everyWeeks = 2;
  weekly.weekly.weekdayMask = 0x22;  // Monday, Friday
  weekly.frequency.startTime = COleDateTime(1899, 12, 30, 21, 15, 0).m_dt;
  weekly.duration.noEndDate = 1;
  weekly.duration.startDate = COleDateTime(2026, 3, 2, 0, 0, 0).m_dt;
  std::string error;
  ASSERT_TRUE(SaveScheduleFile(path, weekly, error)) << error;

  wxFrame* owner = gui_test::TestFrame("Quorvast", 300, 200);
  auto* dialog = new CDlgSedulerMain(owner, path, [] { return COleDateTime(2026, 3, 10, 14, 30, 0); });
  dialog->Show();
  ASSERT_TRUE(gui_test::RunUntil([&] { return dialog->Logic().ready; }));
  gui_test::Settle();

  auto* summary = static_cast<wxTextCtrl*>(dialog->FindWindow(kSummary));
  EXPECT_EQ(ui::FromWx(summary->GetValue()),
            "Occurs every 2 week(s) on Monday,Friday at 09:15:00 PM. Schedule will start from Monday, March 02, 2026.");
  EXPECT_TRUE(static_cast<wxCheckBox*>(dialog->FindWindow(kSunday + 5))->GetValue());
  EXPECT_TRUE(dialog->FindWindow(kSunday)->IsShown());
  EXPECT_FALSE(dialog->FindWindow(kMonths)->IsShown());
  EXPECT_FALSE(dialog->FindWindow(kStartingAt)->IsEnabled());
  EXPECT_FALSE(gui_test::Screenshot(dialog, "schedule-dialog-weekly").empty());

  // The kind buttons bring the chosen kind's controls.
  auto* monthly = static_cast<wxRadioButton*>(dialog->FindWindow(kMonthly));
  monthly->SetValue(true);
  wxCommandEvent click(wxEVT_RADIOBUTTON, kMonthly);
  click.SetEventObject(monthly);
  monthly->GetEventHandler()->ProcessEvent(click);
  gui_test::Settle();
  EXPECT_TRUE(dialog->FindWindow(kMonths)->IsShown());
  EXPECT_FALSE(dialog->FindWindow(kSunday)->IsShown());
  EXPECT_EQ(ui::FromWx(dialog->FindWindow(1211)->GetLabel()), "Monthly");
  EXPECT_NE(ui::FromWx(summary->GetValue()).find(" of January"), std::string::npos);
  EXPECT_FALSE(gui_test::Screenshot(dialog, "schedule-dialog-monthly").empty());

  std::vector<std::string> boxes;
  auto previous = ui::SetMessageBoxHook([&](const ui::MessageBoxRequest& request) {
    boxes.push_back(request.text);
    return ui::IDYES;
  });
  EXPECT_TRUE(dialog->TryOk());
  ui::SetMessageBoxHook(previous);
  EXPECT_TRUE(boxes.empty());
  ScheduleRecord saved;
  ASSERT_TRUE(LoadScheduleFile(path, saved, error)) << error;
  EXPECT_EQ(saved.kind, kScheduleMonthly);
  EXPECT_EQ(saved.monthly.monthMask, 0x3);
  dialog->Destroy();
  gui_test::Settle();
}

// Shown as the editor shows it (modally), the dialog comes up with its first control focused, so
// that Enter reaches OK, its default button, as the desktop's dialogs do.
TEST(ScheduleDialogGui, EnterPressesOkOnceTheDialogIsUp) {
  testing_support::ProgramFolderScope program;
  const std::string path = program / "schedule.dat";
  wxFrame* owner = gui_test::TestFrame("Quorvast", 300, 200);
  CDlgSedulerMain dialog(owner, path, [] { return COleDateTime(2026, 3, 10, 14, 30, 0); });
  wxWindow* focused = nullptr;
  const int result = gui_test::ShowModalAndWork(dialog, [&](wxWindow* first) {
    focused = first;
    gui_test::PressKey(WXK_RETURN);
  });
  EXPECT_EQ(result, wxID_OK);
  ASSERT_NE(focused, nullptr);
  // The first of the kinds; when the dialog gets the keyboard only after it is up, the toolkit
  // brings the focus into that group at its checked button, as keyboard navigation does.
  EXPECT_TRUE(focused->GetId() == kOnceOnly || focused->GetId() == kDaily) << focused->GetId();
  ScheduleRecord saved;
  std::string error;
  EXPECT_TRUE(LoadScheduleFile(path, saved, error)) << error;
}

}  // namespace

namespace {

// Enter in a time or a date field presses OK, as it does in the dialog's other fields: the shared
// pickers do not keep the key for themselves.
TEST(ScheduleDialogGui, EnterInATimeOrDateFieldPressesOk) {
  wxFrame* owner = gui_test::TestFrame("Quorvast", 300, 200);
  for (const int field : {kOccursOnceAt, kStartDate}) {
    SCOPED_TRACE(field == kOccursOnceAt ? "the occurs-once-at time" : "the start date");
    testing_support::ProgramFolderScope program;
    const std::string path = program / "schedule.dat";
    CDlgSedulerMain dialog(owner, path, [] { return COleDateTime(2026, 3, 10, 14, 30, 0); });
    std::string focusedName;
    const int result = gui_test::ShowModalAndWork(dialog, [&](wxWindow*) {
      wxWindow* picker = dialog.FindWindow(field);
      ASSERT_NE(picker, nullptr);
      picker->SetFocus();
      gui_test::Settle();
      wxWindow* focused = wxWindow::FindFocus();
      focusedName = focused ? ui::FromWx(focused->GetClassInfo()->GetClassName()) : "none";
      EXPECT_TRUE(focused && (focused == picker || picker->IsDescendant(focused))) << focusedName;
      gui_test::PressKey(WXK_RETURN);
      EXPECT_TRUE(gui_test::RunUntil([&] { return !dialog.IsModal(); }, 2000)) << "the focus was on " << focusedName;
    });
    EXPECT_EQ(result, wxID_OK);
    ScheduleRecord saved;
    std::string error;
    EXPECT_TRUE(LoadScheduleFile(path, saved, error)) << error;
  }
}

}  // namespace

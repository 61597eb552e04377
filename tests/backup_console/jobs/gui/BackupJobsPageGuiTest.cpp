// The Backup Jobs page on screen with one job: the job listed and selected, its properties shown
// after the selection notice, a header-strip click carried to the job command, and a picture.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/sizer.h>

#include "backup_console/jobs/BackupJobsPage.h"
#include "backup_console/jobs/JobProperties.h"
#include "backup_console/jobs/JobsHeaderStrip.h"
#include "tests/backup_console/jobs/JobsTestWorld.h"
#include "tests/platform/ui/gui/GuiTest.h"
#include "tests/support/TestSupport.h"

namespace {

TEST(BackupJobsPageGui, ShowsTheSelectedJobAndCarriesStripCommandsToTheJobList) {
  testing_support::TempDir runtime;
  ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  testing_support::ProgramFolderScope program;
  jobs_test::SaveProject();
  jobs_test::SaveSimpleJob("Weekly");
  jobs_test::SaveSimpleJob("Nightly");
  jobs_test::RecordingFrame console;

  wxFrame* frame = gui_test::TestFrame("Backup Jobs", 1100, 700);
  std::unique_ptr<IBackupJobsPage> page = MakeBackupJobsPageFactory(ReportPaneFactories{})(frame, console);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(page->Window(), 1, wxEXPAND);
  frame->SetSizer(sizer);
  frame->Layout();
  auto* jobs = static_cast<CDlgBackupJobDeshboard*>(page.get());
  EXPECT_TRUE(page->AnyJobExists());

  wxListBox* list = jobs->JobListPane()->ListBox();
  ASSERT_EQ(list->GetCount(), 2u);
  EXPECT_EQ(list->GetSelection(), 0);
  CRidadoJobPropList* properties = jobs->PropertyPane()->PropertyList();
  ASSERT_TRUE(gui_test::RunUntil([&] { return properties->ShownValue(job_property_groups::kGeneral, "Job Name") == "Weekly"; }));

  // The user picks the second job: the notice reaches the property pane after the click.
  list->SetSelection(1);
  wxCommandEvent select(wxEVT_LISTBOX, list->GetId());
  select.SetEventObject(list);
  select.SetInt(1);
  list->GetEventHandler()->ProcessEvent(select);
  ASSERT_TRUE(gui_test::RunUntil([&] { return properties->ShownValue(job_property_groups::kGeneral, "Job Name") == "Nightly"; }));

  // "Delete Job" on the page's strip asks about the selected job; No keeps it.
  jobs_test::MessageBoxAnswers boxes;
  auto* strip = dynamic_cast<JobsHeaderStrip*>(page->Window()->GetChildren().GetFirst()->GetData());
  ASSERT_NE(strip, nullptr);
  auto* remove = dynamic_cast<wxButton*>(strip->ButtonOf(kCmdDeleteJob));
  ASSERT_NE(remove, nullptr);
  wxCommandEvent click(wxEVT_BUTTON, remove->GetId());
  click.SetEventObject(remove);
  remove->GetEventHandler()->ProcessEvent(click);
  ASSERT_TRUE(gui_test::RunUntil([&] { return !boxes.shown.empty(); }));
  EXPECT_EQ(boxes.shown, std::vector<std::string>{"Confirmation|Do you want to Remove the Job \"Nightly\"?"});
  EXPECT_EQ(list->GetCount(), 2u);

  EXPECT_FALSE(gui_test::Screenshot(frame, "backup-jobs-page").empty());
  page.reset();  // before the frame it lives in
}

}  // namespace

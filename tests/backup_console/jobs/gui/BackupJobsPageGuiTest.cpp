// The Backup Jobs page on screen with one job: the job listed and selected, its properties shown
// after the selection notice, a header-strip click carried to the job command, and a picture.
#include <gtest/gtest.h>
#include <wx/sizer.h>

#include "backup_console/jobs/BackupJobsPage.h"
#include "backup_console/jobs/JobProperties.h"
#include "backup_console/shell/InfoBoxPanel.h"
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

  CJobListBox* list = jobs->JobListPane()->ListBox();
  ASSERT_EQ(list->Names(), (std::vector<std::string>{"Weekly", "Nightly"}));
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
  CRidadoImageButton* remove = jobs->HeaderStrip()->GetButton(kCmdDeleteJob);
  ASSERT_NE(remove, nullptr);
  EXPECT_EQ(remove->GetTooltipText(), "Delete Job");
  wxCommandEvent click(wxEVT_BUTTON, kCmdDeleteJob);
  click.SetEventObject(remove);
  remove->ProcessWindowEvent(click);
  ASSERT_TRUE(gui_test::RunUntil([&] { return !boxes.shown.empty(); }));
  EXPECT_EQ(boxes.shown, std::vector<std::string>{"Confirmation|Do you want to Remove the Job \"Nightly\"?"});
  EXPECT_EQ(list->GetItemCount(), 2u);

  EXPECT_FALSE(gui_test::Screenshot(frame, "backup-jobs-page").empty());
  page.reset();  // before the frame it lives in
}

}  // namespace

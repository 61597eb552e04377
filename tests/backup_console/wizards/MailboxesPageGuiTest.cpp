// The mailboxes page on the screen, in a small wizard of three steps as the create-job wizard will
// hold it: a name page that owns the job, the mailboxes page, and a last page.
#include <gtest/gtest.h>
#include <wx/grid.h>
#include <wx/stattext.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "backup_console/shell/InfoBoxPanel.h"
#include "backup_console/shell/RidadoPropertySheet.h"
#include "backup_console/wizards/MailboxesPage.h"
#include "platform/ui/wx/Dialogs.h"
#include "tests/backup_console/mailboxes/MailboxTestWorld.h"
#include "tests/platform/ui/gui/GuiTest.h"

namespace {

class NamePage : public ui::KitPage {
 public:
  explicit NamePage(const ST_PROJECT_NAME& project) { job.project = project; }
  void OnCreate() override { new wxStaticText(this, wxID_ANY, "Job Name", wxPoint(10, 10)); }
  void OnSetActive() override { GetWizard()->SetWizardButtons(ui::PSWIZB_NEXT); }
  JobDefinition job;
};

class LastPage : public ui::KitPage {
 public:
  void OnSetActive() override { GetWizard()->SetWizardButtons(ui::PSWIZB_BACK | ui::PSWIZB_FINISH); }
};

class MailboxesWizard : public CRidadoPropertySheet {
 public:
  explicit MailboxesWizard(const ST_PROJECT_NAME& project) {
    SetHelpButtonShown(false);
    name = new NamePage(project);
    mailboxes = new CPageCreateJobStatusMailboxes([this] { return &name->job; });
    AddPage(name);
    AddPage(mailboxes);
    AddPage(new LastPage);
    SetSize(1000, 560);
  }
  NamePage* name;
  CPageCreateJobStatusMailboxes* mailboxes;

 protected:
  void OnInitSheet() override {
    AddPageCaption("Job Name");
    AddPageCaption("Select Mailboxes");
    AddPageCaption("Status");
    LayoutCaptionPanel();
  }
};

struct BoxRecorder {
  BoxRecorder() {
    old = ui::SetMessageBoxHook([this](const ui::MessageBoxRequest& r) {
      std::lock_guard<std::mutex> lock(mutex);
      texts.push_back(r.text);
      return ui::IDOK;
    });
  }
  ~BoxRecorder() { ui::SetMessageBoxHook(old); }
  ui::MessageBoxHook old;
  std::mutex mutex;
  std::vector<std::string> texts;
};

TEST(MailboxesPageGui, WizardStepListsChecksAndFillsTheJob) {
  mailboxes_test::ProjectWorld world;
  mailboxes_test::WriteCache(world.project.strMailboxListPath,
                             {{"Alice Archer", "alice@example.com", 1, "", "", 1},
                              {"", "bob@example.com", 0, "", "", 2},
                              {"Carol Cole", "carol@example.com", 0, "", "", 0}});
  BoxRecorder boxes;
  auto* wizard = new MailboxesWizard(world.project);
  wizard->StartModeless();
  gui_test::Settle();
  ASSERT_TRUE(wizard->Controller().Next());
  gui_test::Settle();
  ui::CCheckBoxBCGPGridCtrl& grid = wizard->mailboxes->Grid();
  ui::GridModel& model = grid.Model();
  ASSERT_EQ(model.GetRowCount(), 4u);
  EXPECT_TRUE(wizard->mailboxes->Strip().GetButton(kCmdPageImportCsv)->IsEnabled());

  // Next without a check stays on the page with its message.
  EXPECT_FALSE(wizard->Controller().Next());
  gui_test::Settle();
  EXPECT_EQ(wizard->Controller().GetActiveIndex(), 1);
  EXPECT_EQ(boxes.texts, (std::vector<std::string>{kSelectOneMailboxText}));

  // As a user does it: the rows' boxes clicked, Alice's row selected, her backup kind's drop-down
  // opened by a click and "Both" taken with the keys.
  ASSERT_TRUE(gui_test::ClickCell(grid, model.GetRowAt(1), -1));
  ASSERT_TRUE(gui_test::ClickCell(grid, model.GetRowAt(3), -1));
  ASSERT_TRUE(gui_test::ClickCell(grid, model.GetRowAt(1), 0));
  ASSERT_TRUE(gui_test::ClickCell(grid, model.GetRowAt(1), kColBackupKind));
  ASSERT_TRUE(gui_test::RunUntil([&] { return grid.GetGrid()->IsCellEditControlShown(); }));
  gui_test::Settle();
  EXPECT_FALSE(gui_test::Screenshot(wizard, "job-wizard-mailboxes-kind").empty());
  {
    // The drop-down stands in its cell, not beside it (the toolkit keeps it as wide as its
    // longest choice, so it may reach past the cell's right edge).
    const wxRect cell = grid.CellScreenRect(model.GetRowAt(1), kColBackupKind);
    wxGridCellEditor* editor = grid.GetGrid()->GetCellEditor(grid.GetGrid()->GetGridCursorRow(), grid.GetGrid()->GetGridCursorCol());
    ASSERT_NE(editor, nullptr);
    const wxRect control = editor->GetControl()->GetScreenRect();
    editor->DecRef();
    EXPECT_NEAR(control.GetLeft(), cell.GetLeft(), 3) << "the cell at " << cell.GetLeft() << ", the drop-down at " << control.GetLeft();
    EXPECT_GE(control.GetRight(), cell.GetRight() - 3);
  }
  ASSERT_TRUE(gui_test::PressKey(WXK_DOWN));
  ASSERT_TRUE(gui_test::PressKey(WXK_DOWN));
  ASSERT_TRUE(gui_test::PressKey(WXK_RETURN));
  ASSERT_TRUE(gui_test::RunUntil([&] { return model.GetText(model.GetRowAt(1), kColBackupKind) == kKindBoth; }));
  EXPECT_EQ(wizard->Controller().GetActiveIndex(), 1);  // Enter went to the drop-down, not to Next
  EXPECT_EQ(model.GetHeaderCheck(), 2);
  EXPECT_FALSE(gui_test::Screenshot(wizard, "job-wizard-mailboxes-page").empty());

  ASSERT_TRUE(wizard->Controller().Next());
  gui_test::Settle();
  std::vector<std::string> entries;
  for (const auto& m : wizard->name->job.mailboxes) entries.push_back(m->strDisplayName);
  EXPECT_EQ(entries, (std::vector<std::string>{"Alice Archer", "Archive Mailbox - alice@example.com", "Carol Cole"}));

  // The save records the job in the cache once both files are written.
  ASSERT_TRUE(wizard->mailboxes->RecordJobAssociations("{33333333-3333-3333-3333-333333333333}"));
  const ExchangeList saved = mailboxes_test::ReadCache(world.project.strMailboxListPath);
  EXPECT_EQ(saved.front()->mailboxes.front()->strArchiveJobs, "{33333333-3333-3333-3333-333333333333}");
  wizard->Destroy();
  gui_test::Settle();
}

// The page's job summary names every job of a mailbox in a wizard of a 1024-pixel screen.
TEST(MailboxesPageGui, TheJobSummaryNamesEveryJobOfTheMailbox) {
  mailboxes_test::ProjectWorld world;
  const mailboxes_test::TwoLongNamedJobs jobs;
  mailboxes_test::WriteCache(world.project.strMailboxListPath,
                             {{"Alice Archer", "alice@example.com", 0, jobs.nightly + " , " + jobs.weekly, ""}});
  BoxRecorder boxes;
  auto* wizard = new MailboxesWizard(world.project);
  wizard->SetSize(900, 560);
  wizard->StartModeless();
  gui_test::Settle();
  ASSERT_TRUE(wizard->Controller().Next());
  gui_test::Settle();
  ui::CCheckBoxBCGPGridCtrl& grid = wizard->mailboxes->Grid();
  ASSERT_EQ(grid.Model().GetRowCount(), 2u);
  const ui::RowId alice = grid.Model().GetRowAt(1);  // after the public folder
  EXPECT_EQ(ui::GridCellText(grid.Model(), alice, kColJobSummary), "Mailbox with job \"" + jobs.names + "\"");
  EXPECT_EQ(grid.GetCellTooltip(alice, kColJobSummary), "") << "the summary shows cut";
  grid.CellScreenRect(alice, kColJobSummary);
  gui_test::Settle();
  EXPECT_FALSE(gui_test::Screenshot(wizard, "job-wizard-mailboxes-two-jobs").empty());
  wizard->Destroy();
  gui_test::Settle();
}

TEST(MailboxesPageGui, EditTabComesUpWithTheJobsChecks) {
  mailboxes_test::ProjectWorld world;
  const std::string jobId = "{44444444-4444-4444-4444-444444444444}";
  mailboxes_test::WriteCache(world.project.strMailboxListPath, {{"Alice Archer", "alice@example.com", 1, "", jobId},
                                                                {"Bob Baker", "bob@example.com", 0, "", ""}});
  JobDefinition source, target;
  for (JobDefinition* job : {&source, &target}) {
    job->header.strJobId = jobId;
    job->header.strJobName = "Nightly";
    job->project = world.project;
  }
  auto* sheet = new ui::TabbedSheet(nullptr, "Edit Job");
  auto* page = new CPageEditJobStatusMailboxes(&source, &target);
  sheet->AddPage(page, "Mailboxes");
  sheet->SetSize(900, 480);
  sheet->StartModeless();
  gui_test::Settle();
  ASSERT_TRUE(page->HasWindow());
  ui::GridModel& model = page->Grid().Model();
  ASSERT_EQ(model.GetRowCount(), 3u);
  EXPECT_EQ(model.GetCheck(model.GetRowAt(1)), 1);
  EXPECT_EQ(model.GetText(model.GetRowAt(1), kColBackupKind), kKindArchiveMailbox);
  EXPECT_EQ(model.GetHeaderCheck(), 2);
  EXPECT_FALSE(gui_test::Screenshot(sheet, "edit-job-mailboxes-tab").empty());
  ASSERT_EQ(page->ApplyToJob(target), 1);
  ASSERT_EQ(target.mailboxes.size(), 1u);
  EXPECT_EQ(target.mailboxes.front()->strDisplayName, "Archive Mailbox - alice@example.com");

  // A click on a row's backup kind, then Cancel: the sheet closes with the drop-down still open.
  ASSERT_TRUE(gui_test::ClickCell(page->Grid(), model.GetRowAt(1), 0));
  ASSERT_TRUE(gui_test::ClickCell(page->Grid(), model.GetRowAt(1), kColBackupKind));
  ASSERT_TRUE(gui_test::RunUntil([&] { return page->Grid().GetGrid()->IsCellEditControlShown(); }));
  gui_test::Screenshot(sheet, "edit-job-mailboxes-kind");
  ASSERT_TRUE(gui_test::Click(sheet->FindWindow(wxID_CANCEL)));
  EXPECT_TRUE(gui_test::RunUntil([&] { return !sheet->IsShown(); }));
  EXPECT_EQ(sheet->Controller().GetResult(), ui::SheetResult::Cancelled);
  sheet->Destroy();
  gui_test::Settle();
}

}  // namespace

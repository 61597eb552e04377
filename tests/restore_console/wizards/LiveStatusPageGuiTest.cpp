// The live-store status page on the screen: with a logged-on target of the test mail server it
// starts the run the moment it becomes active (a worker of the test's own in place of the restore),
// turns Cancel into "Stop", holds the run while the stop question is open and ends with the end
// text, Finish and "Save Report" (a screenshot of the page at its end); without a logged-on target
// it starts nothing and says why.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/targets/LiveMailboxTarget.h"
#include "platform/outlook/rdo/Rdo.h"
#include "platform/ui/wx/Dialogs.h"
#include "restore_console/store/BackupStoreSession.h"
#include "restore_console/wizards/LiveStatusPageWnd.h"
#include "restore_console/wizards/SourceFolderTree.h"
#include "tests/platform/ui/gui/GuiTest.h"
#include "tests/support/ArchiveBytes.h"
#include "tests/support/OstervalSettings.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace restore;
using gui_test::Owned;
using testing_support::Env;

// Writes one row the way the restore does, then goes on until the user stops it.
class OneRowLiveWorker : public CExportWorkerDialog {
 protected:
  void ExportWorkerProc() override {
    StatusGrid->AddRow({ui::Cell(std::string("Top of Information Store\\Inbox")),
                        ui::Cell(std::string("anna@qv.test\\Inbox")), ui::Cell(int32_t{2}), ui::Cell(int32_t{2}),
                        ui::Cell(int32_t{0}), ui::Cell(int32_t{0}), ui::Cell(std::string("Completed"))});
    StatusTextWnd->Set("Process 2 of 2 Item");
    while (!IsStopRequested()) {
      WaitWhileWorkerPaused();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
};

class LiveStatusPageGui : public ::testing::Test {
 protected:
  void SetUp() override {
    QV_SKIP_WITHOUT_DISPLAY();
    oldBox_ = ui::SetMessageBoxHook([this](const ui::MessageBoxRequest& request) {
      messages_.push_back(request.text);
      return static_cast<int>(request.buttons == ui::MsgButtons::YesNo ? ui::IDYES : ui::IDOK);
    });
    oldChooser_ = ui::SetChooserHook([this](const ui::ChooserRequest&, std::string& path) {
      path = chosen_;
      return !chosen_.empty();
    });
    tree_.InsertItem("Backups - (/srv/backups)", 17, 17, 0);
    kinds_.Add({kProcessLiveSingleMailbox, "OneRowLiveWorker", 289, [] { return std::make_unique<OneRowLiveWorker>(); }});
  }
  void TearDown() override {
    ui::SetMessageBoxHook(oldBox_);
    ui::SetChooserHook(oldChooser_);
  }
  CLiveStatusPageWnd* MakePage() {
    auto* page = new CLiveStatusPageWnd(kinds_, [](CExportWorkerDialog& w, const LiveRunOptions& o) {
      return dynamic_cast<OneRowLiveWorker*>(&w) != nullptr && o.Target != nullptr;
    }, [this] {
      LiveStatusInputs inputs;
      inputs.StoreSession = &session_;
      inputs.SourceTree = &source_;
      inputs.TargetOwner = [this] { return &target_; };
      return inputs;
    });
    page->onRunEnded = [this](const std::string& text) { endText_ = text; };
    return page;
  }

  testing_support::ConfigHomeScope config_;
  ui::MessageBoxHook oldBox_;
  ui::ChooserHook oldChooser_;
  std::vector<std::string> messages_;
  std::string chosen_, endText_;
  CExportWorkerKinds kinds_;
  ui::TreeModel tree_;
  CSourceFolderTree source_{tree_};
  CBackupStoreSession session_;
  CLiveMailboxTarget target_;
};

TEST_F(LiveStatusPageGui, StartsWhenActiveAsksBeforeStoppingAndReportsTheEnd) {
  if (Env("QV_IMAP_PORT").empty()) GTEST_SKIP() << "no IMAP server (QV_IMAP_PORT is not set)";
  testing_support::WriteMailAccountSettingsForTestServer();
  rdo::RegisterOutlookObjects();
  std::string error;
  ASSERT_TRUE(target_.LogonHostedMailbox(Env("QV_IMAP_ADMIN"), Env("QV_IMAP_ADMIN_PASSWORD"), error, 0)) << error;
  target_.TargetMode = kTargetOffice365Mailbox;
  CLiveStatusPageWnd* page = MakePage();
  Owned<ui::WizardSheet> sheet(new ui::WizardSheet(nullptr, "Export to Office 365"));
  sheet->AddPage(page);
  sheet->Controller().SetCancelHandler([&] {
    return ConfirmStopOnClose(true, page, [](const std::string& question) { return ui::AskConfirmation(nullptr, question); });
  });
  sheet->StartModeless();
  sheet->SetSize(760, 480);
  ASSERT_TRUE(gui_test::RunUntil([&] { return page->Grid()->Model().GetRowCount() == 1; }));
  EXPECT_EQ(sheet->Controller().GetButtons().cancelText, kStatusStopText);
  EXPECT_FALSE(sheet->Controller().GetButtons().finishEnabled);
  EXPECT_FALSE(page->SaveReportButton()->IsEnabled());

  EXPECT_FALSE(sheet->Controller().Cancel());  // Yes to the question: the sheet stays until the end
  ASSERT_TRUE(gui_test::RunUntil([&] { return !endText_.empty(); }));
  gui_test::Settle();
  EXPECT_EQ(messages_.front(), kLiveStopQuestion);
  EXPECT_EQ(endText_, kStatusEndStopped);
  EXPECT_EQ(messages_.back(), kStatusEndStopped);
  EXPECT_TRUE(sheet->Controller().GetButtons().finishEnabled);
  EXPECT_TRUE(page->SaveReportButton()->IsEnabled());
  gui_test::Screenshot(sheet.get(), "restore-live-status-page");

  testing_support::TempDir dir;
  chosen_ = dir / "live.html";
  page->OnSaveReport();
  std::ifstream in(chosen_);
  std::stringstream report;
  report << in.rdbuf();
  EXPECT_NE(report.str().find("Export PST to Office 365 at"), std::string::npos);
  EXPECT_NE(report.str().find("PST File: Backups - (/srv/backups)"), std::string::npos);
  EXPECT_NE(report.str().find("Process 2 of 2 Item"), std::string::npos);
  EXPECT_NE(report.str().find("anna@qv.test\\Inbox"), std::string::npos);
  EXPECT_TRUE(sheet->Controller().Finish());
}

TEST_F(LiveStatusPageGui, WithoutALoggedOnTargetNothingStarts) {
  CLiveStatusPageWnd* page = MakePage();
  Owned<ui::WizardSheet> sheet(new ui::WizardSheet(nullptr, "Export to Office 365"));
  sheet->AddPage(page);
  sheet->StartModeless();
  ASSERT_TRUE(gui_test::RunUntil([&] { return !endText_.empty(); }));
  EXPECT_EQ(endText_, kLiveNoTargetText);
  EXPECT_TRUE(page->Grid()->Model().GetRowCount() == 0);
  EXPECT_EQ(page->StatusText(), "Process 0 of 0 Item");
  EXPECT_TRUE(sheet->Controller().GetButtons().finishEnabled);
}

}  // namespace

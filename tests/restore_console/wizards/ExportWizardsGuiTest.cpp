// The export and save wizards on the screen: each sheet over the console's fixture folder tree,
// driven through the source and filter pages to its target page as a user drives it, the target
// page's refusals and what it hands on, with a screenshot of each target page; and the stop
// question once the status page is up.
#include <gtest/gtest.h>
#include <wx/uiaction.h>
#include <wx/stattext.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/ui/wx/Dialogs.h"
#include "restore_console/wizards/wx/ExportWizards.h"
#include "tests/platform/ui/gui/GuiTest.h"
#include "tests/restore_console/tree/TreeFixture.h"
#include "tests/restore_console/wizards/WizardSourceFrame.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace restore;
using gui_test::Owned;
using wizard_test::SourceFrame;

// A worker of the run host that writes one folder row with one failed item, and with
// `untilStopped` goes on until the user stops it.
constexpr char kDeepBackup[] = "/srv/backups/tenant-contoso/2026/Nightly/alice@contoso.example.com.pst";
constexpr char kDeepFolder[] =
    "/srv/backups/tenant-contoso/2026/Nightly/alice@contoso.example.com.pst\\Top of Personal Folders\\Projects";
constexpr char kLongError[] = "Error found while the folder was read: the backup file could not be read at block 0x4a2";

class OneFolderWorker : public CExportWorkerDialog {
 public:
  bool untilStopped = false;
  bool deepRow = false;

 protected:
  void ExportWorkerProc() override {
    StatusGrid->AddRow({ui::Cell(std::string("/backups/alpha/one.pst")), ui::Cell(std::string("Inbox")),
                        ui::Cell(int32_t{3}), ui::Cell(int32_t{2}), ui::Cell(int32_t{0}), ui::Cell(int32_t{1}),
                        ui::Cell(std::string("Completed"))});
    // A row as the workers write it for a backup deep in the disk, its folder last, and an error.
    if (deepRow)
      StatusGrid->AddRow({ui::Cell(std::string(kDeepBackup)), ui::Cell(std::string(kDeepFolder)), ui::Cell(int32_t{0}),
                        ui::Cell(int32_t{0}), ui::Cell(int32_t{0}), ui::Cell(int32_t{0}),
                        ui::Cell(std::string(kLongError))});
    StatusTextWnd->Set("Process 3 of 3 Item");
    // The real workers poll their stop words between items the same way.
    while (untilStopped && !IsStopRequested()) {
      WaitWhileWorkerPaused();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
};

// Stands in for the run: it records what the sheet's stop question does to it.
class RecordingStatusPage : public CRestoreStatusPageWnd {
 public:
  void OnCreate() override { new wxStaticText(this, wxID_ANY, "status", wxPoint(10, 10)); }
  int IsProcessComplete() const override { return 0; }
  void SetStopProcessFlag(int state) override { states.push_back(state); }
  void StopProcess() override { ++stops; }
  std::vector<int> states;
  int stops = 0;
};

class ExportWizardsGui : public ::testing::Test {
 protected:
  void SetUp() override {
    QV_SKIP_WITHOUT_DISPLAY();
    nodes_ = tree_test::BuildFixtureTree(main_);
    main_.SelectItem(nodes_.inbox);
    oldBox_ = ui::SetMessageBoxHook([this](const ui::MessageBoxRequest& request) {
      messages_.push_back(request.text);
      return static_cast<int>(request.buttons == ui::MsgButtons::YesNo ? yesNoAnswer_ : ui::IDOK);
    });
    oldChooser_ = ui::SetChooserHook([this](const ui::ChooserRequest& request, std::string& path) {
      chooserTitles_.push_back(request.title);
      path = chosen_;
      return !chosen_.empty();
    });
  }
  void TearDown() override {
    ui::SetMessageBoxHook(oldBox_);
    ui::SetChooserHook(oldChooser_);
  }

  // Shows the sheet and moves on to its target page; `beforeSourceNext` may change the checks.
  void ToTargetPage(CRestoreWizardSheet& sheet, const std::function<void(ui::TreeModel&)>& beforeSourceNext = {}) {
    sheet.StartModeless();
    sheet.SetSize(760, 540);
    ASSERT_TRUE(gui_test::RunUntil([&] { return sheet.SourcePage()->Logic() && sheet.SourcePage()->Logic()->tree.IsReady(); }));
    if (beforeSourceNext) beforeSourceNext(sheet.SourcePage()->Logic()->tree.Tree());
    ASSERT_TRUE(sheet.Controller().Next()) << testing::PrintToString(messages_);
    ASSERT_TRUE(sheet.Controller().Next()) << testing::PrintToString(messages_);
    gui_test::Settle();
    ASSERT_EQ(sheet.Controller().GetActiveIndex(), 2);
  }

  ui::TreeModel main_;
  tree_test::FixtureNodes nodes_{};
  SourceFrame frame_{main_};
  ui::MessageBoxHook oldBox_;
  ui::ChooserHook oldChooser_;
  std::vector<std::string> messages_;
  std::vector<std::string> chooserTitles_;
  std::string chosen_;
  ui::MsgResult yesNoAnswer_ = ui::IDNO;
};

TEST_F(ExportWizardsGui, ExportTargetPageRefusesHandsOnAndAsksBeforeStopping) {
  auto* status = new RecordingStatusPage;
  Owned<CExportSheet> sheet(new CExportSheet(&frame_, &main_, status));
  // Folders of both backup files checked: the existing-file choice is taken away.
  ToTargetPage(*sheet, [](ui::TreeModel& tree) {
    for (ui::TreeItem file : tree.GetChildren(tree.GetRootItem())) tree.SetCheck(file, 1);
  });
  EXPECT_EQ(sheet->GetTitle(), "Export Items to PST Format");
  CExportTargetPageWnd* page = sheet->TargetPage();
  EXPECT_FALSE(page->ExistingRadio()->IsEnabled());
  EXPECT_TRUE(page->NewRadio()->GetValue());
  EXPECT_FALSE(page->ExistingRadio()->GetValue()) << "one of the two modes shows as chosen";
  EXPECT_FALSE(page->ExistingBrowse()->IsEnabled());
  EXPECT_FALSE(page->PasswordEdit()->IsEnabled());
  EXPECT_FALSE(page->SplitSizeEdit()->IsEnabled());
  EXPECT_EQ(page->SplitUnitList()->GetStringSelection(), "MB");

  EXPECT_FALSE(sheet->Controller().Next());
  page->PasswordBox()->SetValue(true);
  page->OnPasswordBox();
  EXPECT_TRUE(page->PasswordEdit()->IsEnabled());
  chosen_ = "/srv/restored";
  page->OnBrowseFolder();
  EXPECT_FALSE(sheet->Controller().Next());
  page->PasswordEdit()->SetValue("pa55");
  page->SplitBox()->SetValue(true);
  page->OnSplitBox();
  page->SplitSizeEdit()->SetValue("");
  EXPECT_FALSE(sheet->Controller().Next());
  EXPECT_EQ(page->SplitSizeEdit()->GetValue(), "0");
  EXPECT_EQ(messages_, (std::vector<std::string>{kTargetNoNewFolder, kTargetNoPassword, kTargetSplitMb}));
  EXPECT_EQ(chooserTitles_, std::vector<std::string>{kTargetFolderTitle});
  page->SplitSizeEdit()->SetValue("2");
  page->SplitUnitList()->SetSelection(kSplitUnitGb);
  gui_test::Settle();
  gui_test::Screenshot(sheet.get(), "restore-export-target-page");
  ASSERT_TRUE(sheet->Controller().Next()) << testing::PrintToString(messages_);
  const ExportPstTargetOptions options = page->Logic().Options();
  EXPECT_EQ(options.TargetFolderPath, "/srv/restored");
  EXPECT_EQ(options.PSTPassword, "pa55");
  EXPECT_EQ(options.SplitPSTSizeBytes, 2 * (int64_t{1} << 30));
  EXPECT_TRUE(options.CreateUnicodePST);

  // On the status page Cancel asks; No lets the run go on and keeps the wizard.
  messages_.clear();
  EXPECT_FALSE(sheet->Controller().Cancel());
  EXPECT_EQ(messages_, std::vector<std::string>{kRestoreStopQuestion});
  EXPECT_EQ(status->states, (std::vector<int>{2, 0}));
  EXPECT_EQ(status->stops, 0);
  EXPECT_EQ(sheet->Controller().GetResult(), ui::SheetResult::Running);
}

TEST_F(ExportWizardsGui, SaveTargetPagesOpenWithThePresetAndRefuseAMissingFolder) {
  Owned<CSaveSheet> save(new CSaveSheet(&frame_, &main_, new RecordingStatusPage, PresetSaveTypeOfCommand(32897)));
  ToTargetPage(*save);
  EXPECT_EQ(save->GetTitle(), "Save Items into MSG/EML etc. Format");
  EXPECT_FALSE(save->SourcePage()->CustomBox()->IsShown());
  CSaveTargetPageWnd* items = save->TargetPage();
  EXPECT_EQ(items->SaveTypeList()->GetStringSelection(), "HTML");
  EXPECT_TRUE(items->FolderNameBox()->GetValue());
  EXPECT_FALSE(items->DateFormatList()->IsEnabled());
  items->MessageDateBox()->SetValue(true);
  items->OnMessageDateBox();
  EXPECT_TRUE(items->DateFormatList()->IsEnabled());
  items->DateFormatList()->SetSelection(1);
  items->UpdateDatePreview();
  EXPECT_EQ(items->DatePreviewEdit()->GetValue(), items->Logic().PreviewTime.Format("%d-%m-%Y"));
  EXPECT_FALSE(save->Controller().Next());
  gui_test::Settle();
  gui_test::Screenshot(save.get(), "restore-save-target-page");
  chosen_ = "/srv/items";
  items->OnBrowseFolder();
  ASSERT_TRUE(save->Controller().Next());
  EXPECT_EQ(items->Logic().Options().SaveType, 7);
  EXPECT_EQ(items->Logic().Options().HierarchyDateFormat, "%d-%m-%Y");

  Owned<CSaveAttachSheet> attach(new CSaveAttachSheet(&frame_, &main_, new RecordingStatusPage));
  ToTargetPage(*attach);
  EXPECT_EQ(attach->GetTitle(), "Save Attachment on Disk");
  CSaveAttachTargetPageWnd* files = attach->TargetPage();
  EXPECT_FALSE(files->SubjectBox()->GetValue());
  EXPECT_FALSE(files->DateFormatList()->IsEnabled());
  files->SubjectBox()->SetValue(true);
  EXPECT_FALSE(attach->Controller().Next());
  gui_test::Settle();
  gui_test::Screenshot(attach.get(), "restore-save-attachment-target-page");
  EXPECT_EQ(messages_, (std::vector<std::string>{kTargetNoSaveFolder, kTargetNoSaveFolder}));
  chosen_ = "/srv/files";
  files->OnBrowseFolder();
  ASSERT_TRUE(attach->Controller().Next());
  EXPECT_EQ(files->Logic().Options().HierarchyBySubject, 1);
  EXPECT_EQ(files->Logic().Options().TargetFolderPath, "/srv/files");
}

TEST_F(ExportWizardsGui, StatusPageRunsTheWorkerAndReportsItsFailures) {
  testing_support::TempDir dir;
  CExportWorkerKinds kinds;
  ASSERT_TRUE(kinds.Add({1, "OneFolderWorker", 170, [] {
                           auto worker = std::make_unique<OneFolderWorker>();
                           worker->deepRow = true;
                           return worker;
                         }}));
  RestoreRunOptions given;
  auto* status = new CRunStatusPageWnd(RestoreSheetKind::ExportPst, kinds,
                                       [&](CExportWorkerDialog& worker, const RestoreRunOptions& options) {
                                         given = options;
                                         return dynamic_cast<OneFolderWorker*>(&worker) != nullptr;
                                       });
  std::string endText;
  status->onRunEnded = [&](const std::string& text) { endText = text; };
  Owned<CExportSheet> sheet(new CExportSheet(&frame_, &main_, status));
  ToTargetPage(*sheet);
  chosen_ = dir.path();
  sheet->TargetPage()->OnBrowseFolder();
  ASSERT_TRUE(sheet->Controller().Next()) << testing::PrintToString(messages_);
  ASSERT_TRUE(gui_test::RunUntil([&] { return !endText.empty(); }));
  gui_test::Settle();

  const std::string ended = std::string(kStatusEndFailed) + " (failed items: 1, folders with errors: 1)";
  EXPECT_EQ(endText, ended);
  EXPECT_EQ(messages_.back(), ended);
  EXPECT_EQ(std::get<ExportPstTargetOptions>(given.Target).TargetFolderPath, dir.path());
  EXPECT_EQ(given.SourceTree, &sheet->SourcePage()->Logic()->tree);
  EXPECT_EQ(status->StatusText(), "Process 3 of 3 Item");
  const ui::WizardButtonStates& buttons = sheet->Controller().GetButtons();
  EXPECT_TRUE(buttons.finishShown && buttons.finishEnabled);
  EXPECT_FALSE(buttons.backEnabled);
  EXPECT_FALSE(buttons.cancelEnabled);
  EXPECT_EQ(buttons.cancelText, kStatusCancelText);
  EXPECT_TRUE(status->SaveReportButton()->IsEnabled());
  gui_test::Screenshot(sheet.get(), "restore-export-status-page");
  // The long folder and the error are read whole by the tooltip, and the error by a double click.
  ui::ReportGrid* grid = status->Grid();
  const ui::RowId deep = grid->Model().GetRowAt(1);
  EXPECT_TRUE(grid->Model().GetColumn(1).path);
  EXPECT_EQ(grid->GetCellTooltip(deep, 1), kDeepFolder);
  EXPECT_EQ(grid->GetCellTooltip(deep, 6), kLongError);
  const wxRect cell = grid->CellScreenRect(deep, 6);
  wxUIActionSimulator mouse;
  ASSERT_TRUE(mouse.MouseMove(cell.GetPosition() + cell.GetSize() / 2));
  ASSERT_TRUE(mouse.MouseDblClick());
  ASSERT_TRUE(gui_test::RunUntil([&] { return messages_.back() == kLongError; }));

  const std::string report = dir / "run.html";
  chosen_ = report;
  status->OnSaveReport();
  std::ifstream in(report);
  std::stringstream page;
  page << in.rdbuf();
  EXPECT_NE(page.str().find("Export OST/PST at"), std::string::npos);
  EXPECT_NE(page.str().find("Failed Items"), std::string::npos);
  EXPECT_NE(page.str().find("Target Folder: " + dir.path()), std::string::npos);
  EXPECT_TRUE(sheet->Controller().Finish());
}

TEST_F(ExportWizardsGui, StatusPageStopsTheRunWhenTheUserSaysYes) {
  testing_support::TempDir dir;
  CExportWorkerKinds kinds;
  ASSERT_TRUE(kinds.Add({2, "OneFolderWorker", 178, [] {
                           auto worker = std::make_unique<OneFolderWorker>();
                           worker->untilStopped = true;
                           return worker;
                         }}));
  auto* status = new CRunStatusPageWnd(RestoreSheetKind::SaveItems, kinds,
                                       [](CExportWorkerDialog&, const RestoreRunOptions&) { return true; });
  std::string endText;
  status->onRunEnded = [&](const std::string& text) { endText = text; };
  Owned<CSaveSheet> sheet(new CSaveSheet(&frame_, &main_, status, 0));
  ToTargetPage(*sheet);
  chosen_ = dir.path();
  sheet->TargetPage()->OnBrowseFolder();
  ASSERT_TRUE(sheet->Controller().Next());
  ASSERT_TRUE(gui_test::RunUntil([&] { return status->Grid()->Model().GetRowCount() == 1; }));
  EXPECT_EQ(sheet->Controller().GetButtons().cancelText, kStatusStopText);
  EXPECT_FALSE(status->SaveReportButton()->IsEnabled());

  yesNoAnswer_ = ui::IDYES;
  EXPECT_FALSE(sheet->Controller().Cancel());  // the sheet stays until the run has wound down
  EXPECT_FALSE(sheet->Controller().GetButtons().cancelEnabled);
  ASSERT_TRUE(gui_test::RunUntil([&] { return !endText.empty(); }));
  EXPECT_EQ(endText, kStatusEndStopped);  // the row holds no count in this grid's "Failed Items" column
  EXPECT_TRUE(sheet->Controller().GetButtons().closeEnabled);
  EXPECT_TRUE(sheet->CloseWindow());  // closes at once, no question
}

}  // namespace

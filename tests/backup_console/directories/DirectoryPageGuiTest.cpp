// The Backup Directory page on the screen: two catalogued directories with their PST files.
#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include <filesystem>

#include "backup_console/directories/BackupDirectoryPage.h"
#include "common/directories/AddBackupDirectoryDialog.h"
#include "platform/ui/wx/Dialogs.h"
#include "platform/ui/wx/Kit.h"
#include "platform/ui/wx/ReportGrid.h"
#include "tests/backup_console/directories/DirectoryTestUtil.h"
#include "tests/platform/ui/gui/GuiTest.h"
#include "tests/support/TestSupport.h"

using namespace directories_test;

namespace {

// The frame's relay of the listed directory goes back to the page, as the main frame's does.
class RelayFrame : public IConsoleFrame {
 public:
  void ShowMailboxFolders(const MailboxFoldersRequest&) override {}
  void SetListedDirectory(const std::string& path) override {
    if (page) page->SetListedDirectory(path);
  }
  void ActivateTab(int) override {}
  void ShowNotAvailable(const std::string& what) override { notAvailable.push_back(what); }
  void ShowHelpFile(const std::string&) override {}
  IBackupDirectoryPage* page = nullptr;
  std::vector<std::string> notAvailable;
};

TEST(DirectoryPageGuiTest, ShowsTwoDirectoriesAndTheFilesOfTheFirst) {
  testing_support::ProgramFolderScope program;
  testing_support::TempDir tree;
  const std::string mails = tree / "Mailbox backups";
  const std::string archive = tree / "Archive";
  WritePst(mails + "/alice@example.com.pst");
  WritePst(mails + "/bob/bob@example.com.pst");
  WritePst(archive + "/2025/archive.pst");
  WriteCatalog({{"Mailboxes", mails}, {"Archive", archive}});

  wxFrame* window = gui_test::TestFrame("Backup Directory", 1000, 640);
  RelayFrame frame;
  auto page = MakeBackupDirectoryPageFactory()(window, frame);
  frame.page = page.get();
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(page->Window(), 1, wxEXPAND);
  window->SetSizer(sizer);
  window->Layout();

  ASSERT_TRUE(page->HasBackupDirectories());
  page->StartRefreshTimer();
  auto& shown = *static_cast<CDlgBackupDirectoryDeshboard*>(page.get());
  ASSERT_TRUE(gui_test::RunUntil([&] {
    return shown.DirectoryGrid().GetRowCount() == 2 && shown.FileGrid().GetRowCount() == 2 &&
           shown.GetListedDirectory() == mails;
  }));
  EXPECT_EQ(ui::GridCellText(shown.DirectoryGrid(), shown.DirectoryGrid().GetRowAt(1), kDirColName), "Archive");
  EXPECT_FALSE(gui_test::Screenshot(page->Window(), "backup-directory-page").empty());

  // The file list goes into an HTML report while the refresh waits, and the refresh goes on after.
  std::vector<ui::MessageBoxRequest> asked;
  auto previousBox = ui::SetMessageBoxHook([&](const ui::MessageBoxRequest& request) {
    asked.push_back(request);
    return ui::IDNO;
  });
  const std::string report = tree / "files.html";
  auto previousChooser = ui::SetChooserHook([&](const ui::ChooserRequest&, std::string& path) {
    EXPECT_FALSE(shown.Logic().IsPassRunning());
    path = report;
    return true;
  });
  shown.OnFileListCommand(kCmdExportFileList);
  ui::SetChooserHook(previousChooser);
  ui::SetMessageBoxHook(previousBox);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].caption, "Confirmation");
  std::string html;
  for (uint8_t byte : testing_support::ReadFileBytes(report)) html.push_back(static_cast<char>(byte));
  EXPECT_NE(html.find("Backup files on Backup Directories &quot;" + mails + "&quot;"), std::string::npos) << html;
  EXPECT_NE(html.find("bob@example.com.pst"), std::string::npos);
  EXPECT_TRUE(gui_test::RunUntil([&] { return shown.Logic().GetTimerState() > 0; }));

  // Switching tabs stops the refresh for good; nothing runs afterwards.
  page->StopRefresh();
  EXPECT_FALSE(shown.Logic().IsPassRunning());
  EXPECT_EQ(shown.Logic().GetTimerState(), kRefreshTimerStoppedForGood);

  // An empty file list has nothing to export.
  std::vector<std::string> boxes;
  auto previous = ui::SetMessageBoxHook([&](const ui::MessageBoxRequest& request) {
    boxes.push_back(request.text);
    return ui::IDOK;
  });
  shown.FileGrid().RemoveAllRows();
  shown.OnFileListCommand(kCmdExportFileList);
  ui::SetMessageBoxHook(previous);
  EXPECT_EQ(boxes, std::vector<std::string>{"No File Item found"});
}

// The Add Backup Directory dialog as the user types into it: the path box takes a typed path,
// which OK holds to what a chosen one is. The backup console, which writes into the folder,
// refuses one nothing can be written into with the system's words; the restore console, which
// only reads, adds it. Both refuse a folder that is not there, and add a good one.
TEST(AddBackupDirectoryGuiTest, APathTypedIntoTheBoxIsCheckedAsAChosenOne) {
  testing_support::ReadOnlyFolder readOnly;
  if (!readOnly.Usable()) GTEST_SKIP() << readOnly.Why();
  testing_support::TempDir folders;
  const std::string good = folders / "ok";
  ASSERT_TRUE(std::filesystem::create_directory(good));
  std::vector<std::string> boxes;
  auto previous = ui::SetMessageBoxHook([&](const ui::MessageBoxRequest& request) {
    boxes.push_back(request.text);
    return ui::IDOK;
  });
  wxFrame* window = gui_test::TestFrame("Backup Directory", 400, 300);
  for (const bool restoreConsole : {false, true}) {
    SCOPED_TRACE(restoreConsole ? "the restore console" : "the backup console");
    testing_support::ProgramFolderScope program;
    const struct {
      std::string name, path;
      std::string refusal;  // the start of the message; empty: added
    } cases[] = {
        {"Read only", readOnly.path(),
         restoreConsole ? "" : "Nothing can be written into the folder \"" + readOnly.path() + "\": "},
        {"Missing", folders / "missing", "The folder \"" + folders / "missing" + "\" does not exist."},
        {"Typed", good, ""},
    };
    std::vector<std::pair<std::string, std::string>> added;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.path);
      boxes.clear();
      CDlgAddBackupDirectory dialog(window, restoreConsole ? RestoreConsoleAddTexts() : BackupConsoleAddTexts());
      bool ended = false;
      const int result = gui_test::ShowModalAndWork(dialog, [&](wxWindow*) {
        dialog.NameField()->ChangeValue(ui::ToWx(c.name));
        // The folder above is there already; the user types the last step into the box.
        const std::size_t slash = c.path.rfind('/');
        dialog.PathField()->ChangeValue(ui::ToWx(c.path.substr(0, slash + 1)));
        EXPECT_TRUE(gui_test::Click(dialog.PathField()));
        dialog.PathField()->SetInsertionPointEnd();
        EXPECT_TRUE(gui_test::TypeText(c.path.substr(slash + 1)));
        EXPECT_TRUE(gui_test::RunUntil([&] { return ui::FromWx(dialog.PathField()->GetValue()) == c.path; }))
            << "the box takes what is typed: " << ui::FromWx(dialog.PathField()->GetValue());
        EXPECT_TRUE(gui_test::PressKey(WXK_RETURN));  // OK, the default button
        gui_test::RunUntil([&] { return !dialog.IsModal() || !boxes.empty(); }, 2000);
        ended = !dialog.IsModal();
        if (!ended) dialog.EndModal(wxID_CANCEL);
      });
      if (c.refusal.empty()) {
        EXPECT_TRUE(ended);
        EXPECT_EQ(result, wxID_OK);
        EXPECT_TRUE(boxes.empty()) << boxes.front();
        added.emplace_back(c.name, c.path);
      } else {
        EXPECT_FALSE(ended) << "the dialog stays open after the refusal";
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].rfind(c.refusal, 0), 0u) << boxes[0];
      }
    }
    EXPECT_EQ(ReadCatalog(), added);
  }
  ui::SetMessageBoxHook(previous);
}

}  // namespace

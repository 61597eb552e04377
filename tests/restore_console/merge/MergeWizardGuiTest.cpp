// The merge wizard on the screen, driven as a user drives it: the source list's refusal, two
// sources, the Merge mode with its filter and a chosen folder, and the run on the status page to
// its end text; a screenshot of each page. The merged file goes through pstcheck.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/paths/PathFunctions.h"
#include "platform/ui/wx/Dialogs.h"
#include "platform/ui/wx/Kit.h"
#include "restore_console/merge/wizard/wx/MergeWizardWnd.h"
#include "tests/platform/outlook/rdo/RdoTestUtil.h"
#include "tests/platform/ui/gui/GuiTest.h"
#include "tests/restore_console/merge/MergeFixtures.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace restore;
using gui_test::Owned;

// The fixture answers the wizard's dialogs from a script: message boxes and choosers run into
// hooks that record what was shown and return a prepared answer. A test sets the answers first,
// drives the sheet, and then compares the recorded texts, whose order is the order in which the
// dialogs came up.
class MergeWizardGui : public rdo_test::RdoTest {
 protected:
  void SetUp() override {
    QV_SKIP_WITHOUT_DISPLAY();
    oldBox_ = ui::SetMessageBoxHook([this](const ui::MessageBoxRequest& request) {
      messages_.push_back(request.text);
      // A Yes/No box gets yesNoAnswer_, which is IDNO until a test changes it, so a stop question
      // is declined by default. Other boxes are answered with IDOK.
      return static_cast<int>(request.buttons == ui::MsgButtons::YesNo ? yesNoAnswer_ : ui::IDOK);
    });
    oldChooser_ = ui::SetChooserHook([this](const ui::ChooserRequest& request, std::string& path) {
      if (request.kind == ui::ChooserRequest::OpenFile) {
        // The sources, one path a line, as the open-file chooser gives them.
        chosenFilters_.push_back(request.filter);
        // An empty queue plays the user cancelling: the chooser returns false and leaves the path
        // as it was.
        if (chosenFiles_.empty()) return false;
        path = chosenFiles_.front();
        // Each answer is used once, so the second click on the add button gets the second entry of
        // chosenFiles_.
        chosenFiles_.erase(chosenFiles_.begin());
        return true;
      }
      // Other choosers are recorded by title and answered with the test's "out" folder. A test
      // that lets the wizard go on from there has to create that folder first.
      chooserTitles_.push_back(request.title);
      path = Path("out");
      return true;
    });
  }
  void TearDown() override {
    // The hooks capture this, so the previous ones must be back before the fixture is destroyed;
    // otherwise a later dialog would call into a dead object.
    ui::SetMessageBoxHook(oldBox_);
    ui::SetChooserHook(oldChooser_);
  }

  ui::MessageBoxHook oldBox_;
  ui::ChooserHook oldChooser_;
  std::vector<std::string> messages_;
  std::vector<std::string> chooserTitles_;
  std::vector<std::string> chosenFiles_;
  std::vector<std::string> chosenFilters_;
  ui::MsgResult yesNoAnswer_ = ui::IDNO;
};

TEST_F(MergeWizardGui, MergesTwoSourcesFromTheSourceListToTheEndText) {
  // Both items carry the id "<1@x>", which gives the duplicate filter one item to leave out: "a1
  // again" must not reach the merged Inbox.
  merge_test::WritePst(Path("a.pst"), "A", {{"Inbox", "IPF.Note", {{"a1", "<1@x>"}, {"a1 again", "<1@x>"}}}});
  // The second source lies in another folder, its path typed into the chooser whole.
  std::filesystem::create_directories(Path("elsewhere"));
  const std::string typed = Path("elsewhere") + "/b.pst";
  // The folder is spelled "inbox" here and "Inbox" in the first source, so the merge has to match
  // folder names without regard to letter case.
  merge_test::WritePst(typed, "B", {{"inbox", "IPF.Note", {{"b1", "<2@x>"}}}});
  std::filesystem::create_directories(Path("out"));

  Owned<CPSTFilesMergeSheet> sheet(new CPSTFilesMergeSheet);
  sheet->StartModeless();
  sheet->SetSize(760, 560);
  gui_test::Settle();
  EXPECT_EQ(sheet->GetTitle(), "Merge PST Files");
  CPSTFilesSourceSelectionPageWnd* source = sheet->SourcePage();
  ASSERT_NE(source->Logic(), nullptr);
  EXPECT_FALSE(source->RemoveButton()->IsEnabled());
  // The first choice brings one file. The second brings two lines, the new path and the first file
  // again as "A.PST"; the repeat is dropped, so the list ends with two entries and not three.
  chosenFiles_ = {Path("a.pst"), typed + "\n" + Path("A.PST")};
  wxWindow* add = source->FindWindow(1307);
  ASSERT_TRUE(gui_test::Click(add));
  // With one source listed Next stays on the page, and its refusal kMergeAddTwo becomes the first
  // entry of messages_, compared at the end of the test.
  EXPECT_FALSE(sheet->Controller().Next());
  ASSERT_TRUE(gui_test::Click(add));
  EXPECT_EQ(chosenFilters_, (std::vector<std::string>{kMergeFileFilter, kMergeFileFilter}));
  EXPECT_EQ(source->Logic()->GetSourceFiles(), (std::vector<std::string>{Path("a.pst"), typed}));
  const ui::GridModel& files = source->Grid()->Model();
  EXPECT_EQ(files.GetText(files.GetRowAt(1), kMergeSourceSizeColumn),
            FormatNumberWithCommas(static_cast<int64_t>(std::filesystem::file_size(typed))));
  EXPECT_TRUE(source->RemoveAllButton()->IsEnabled());
  gui_test::Settle();
  gui_test::Screenshot(sheet.get(), "merge-source-page");
  ASSERT_TRUE(sheet->Controller().Next());
  gui_test::Settle();

  CPSTFilesMergeOptionsPageWnd* options = sheet->OptionsPage();
  EXPECT_EQ(options->FileNameEdit()->GetValue(), "Ridado_Join.pst");
  EXPECT_FALSE(options->DuplicatesBox()->IsEnabled());
  EXPECT_FALSE(sheet->Controller().Next());  // no folder yet
  // Setting a radio button from code sends no event in wxWidgets, so OnMode is called by hand to
  // do what the user's click would set off.
  options->ModeRadio(kMergeModeMerge)->SetValue(true);
  options->OnMode(kMergeModeMerge);
  EXPECT_EQ(options->FileNameEdit()->GetValue(), "Ridado_Merge.pst");
  EXPECT_EQ(options->StoreNameEdit()->GetValue(), "Ridado_Merge");
  ASSERT_TRUE(options->DuplicatesBox()->IsEnabled());
  // The box is ticked after the mode is chosen because a mode change clears both exclusions;
  // ticked earlier, the tick would be lost.
  options->DuplicatesBox()->SetValue(true);
  options->OnBrowse();
  gui_test::Settle();
  gui_test::Screenshot(sheet.get(), "merge-options-page");

  std::string endText;
  // The callback has to be in place before Next, since Next starts the run. The text it stores is
  // also what the wait below watches for.
  sheet->StatusPage()->onRunEnded = [&](const std::string& text) { endText = text; };
  ASSERT_TRUE(sheet->Controller().Next());
  ASSERT_TRUE(gui_test::RunUntil([&] { return !endText.empty(); }, 30000));
  gui_test::Settle();
  EXPECT_EQ(endText, "PST files have been merged successfully.");
  // The three boxes in order: the refusal with one source, the refusal without a target folder,
  // and the end text, which is shown in a box as well as handed to onRunEnded.
  EXPECT_EQ(messages_, (std::vector<std::string>{kMergeAddTwo, kMergeNoTargetFolder, endText}));
  EXPECT_EQ(chooserTitles_, std::vector<std::string>{kMergeBrowseTitle});
  EXPECT_TRUE(sheet->StatusPage()->ExportReportButton()->IsEnabled());
  EXPECT_TRUE(sheet->FinishButton()->IsEnabled());
  EXPECT_EQ(sheet->StatusPage()->FileProgress()->GetValue(), 100);
  const std::string target = sheet->StatusPage()->TargetText();
  EXPECT_EQ(target, Path("out") + "/Ridado_Merge.pst");
  const ui::GridModel& grid = sheet->StatusPage()->Grid()->Model();
  std::vector<std::string> statuses;
  // One "folder:status" text per row. Each store brings its own "Deleted Items" first, and these
  // rows read "Completed" because the box for leaving out deleted items was never ticked.
  for (ui::RowId row : grid.GetRows()) statuses.push_back(grid.GetText(row, kMergeColSourceFolder) + ":" + grid.GetText(row, kMergeColStatus));
  EXPECT_EQ(statuses, (std::vector<std::string>{"Deleted Items:Completed", "Inbox:Completed", "Deleted Items:Completed",
                                                "inbox:Completed"}));
  gui_test::Screenshot(sheet.get(), "merge-status-page");
  const merge_test::Tree tree = merge_test::ReadTree(target);
  EXPECT_EQ(tree.at("Inbox").subjects, (std::vector<std::string>{"a1", "b1"}));
  const pstcheck::CheckResult check = pstcheck::CheckPstFile(target);
  EXPECT_EQ(check.verdict, pstcheck::Verdict::kValid) << check.message;
}

TEST_F(MergeWizardGui, StopAsksAndYesEndsTheRunStoppedByTheUser) {
  // Big enough that the run is still going when Stop is pressed.
  std::vector<merge_test::Item> items;
  for (int i = 0; i < 3000; ++i) items.push_back({"m" + std::to_string(i), ""});
  merge_test::WritePst(Path("big.pst"), "Big", {{"Inbox", "IPF.Note", items}});
  merge_test::WritePst(Path("small.pst"), "Small", {{"Inbox", "IPF.Note", {{"s1", ""}}}});
  std::filesystem::create_directories(Path("out"));

  Owned<CPSTFilesMergeSheet> sheet(new CPSTFilesMergeSheet);
  sheet->StartModeless();
  sheet->SetSize(760, 560);
  gui_test::Settle();
  // The list is filled through the page's logic, without the chooser, because this test is about
  // the stop and not about choosing files.
  sheet->SourcePage()->Logic()->AddFiles({Path("big.pst"), Path("small.pst")});
  ASSERT_TRUE(sheet->Controller().Next());
  gui_test::Settle();
  sheet->OptionsPage()->OnBrowse();
  std::string endText;
  sheet->StatusPage()->onRunEnded = [&](const std::string& text) { endText = text; };
  ASSERT_TRUE(sheet->Controller().Next());
  const ui::GridModel& grid = sheet->StatusPage()->Grid()->Model();
  // Two rows show that the run has reached the big Inbox, so the Stop below meets a run at work
  // and not one that is still starting.
  ASSERT_TRUE(gui_test::RunUntil([&] { return grid.GetRowCount() >= 2; }));  // "Deleted Items", then "Inbox"
  EXPECT_EQ(sheet->Controller().GetButtons().cancelText, "Stop");

  // The answer must be set before Cancel, because the question is asked inside that call; with the
  // default IDNO the run would simply go on.
  yesNoAnswer_ = ui::IDYES;
  EXPECT_FALSE(sheet->Controller().Cancel());  // the sheet stays until the run has wound down
  ASSERT_TRUE(gui_test::RunUntil([&] { return !endText.empty(); }, 30000));
  EXPECT_EQ(endText, kMergeStoppedByUser);
  EXPECT_EQ(messages_, (std::vector<std::string>{kRestoreStopQuestion, endText}));
  gui_test::Settle();
  // After the end the button has its old caption back but stays disabled: a finished run is left
  // through Close.
  EXPECT_EQ(sheet->Controller().GetButtons().cancelText, "Cancel");
  EXPECT_FALSE(sheet->Controller().GetButtons().cancelEnabled);
  EXPECT_TRUE(sheet->Controller().GetButtons().closeEnabled);
  // The source in hand ended "Completed" with what it had; the second source was never begun.
  const ui::RowId last = grid.GetRows().back();
  EXPECT_EQ(grid.GetText(last, kMergeColSourceFolder), "Inbox");
  EXPECT_EQ(grid.GetText(last, kMergeColStatus), "Completed");
  EXPECT_EQ(grid.GetText(last, kMergeColPstName), kMergeSourcePrefix + Path("big.pst"));
  const merge_test::Tree tree = merge_test::ReadTree(sheet->StatusPage()->TargetText());
  // Fewer than the 3000 items of the big source in the target prove that the stop cut the copying
  // short.
  EXPECT_LT(merge_test::ItemCount(tree), items.size());
  const pstcheck::CheckResult check = pstcheck::CheckPstFile(sheet->StatusPage()->TargetText());
  EXPECT_EQ(check.verdict, pstcheck::Verdict::kValid) << check.message;
  gui_test::Screenshot(sheet.get(), "merge-status-page-stopped");
  EXPECT_TRUE(sheet->CloseWindow());  // closes at once, no question
}

// The target folder box takes a folder the user types, held to what a chosen one is: one that is
// not there is refused by Next with that said, an existing one takes the merged file.
TEST_F(MergeWizardGui, ATypedTargetFolderIsCheckedAsAChosenOne) {
  merge_test::WritePst(Path("a.pst"), "A", {{"Inbox", "IPF.Note", {{"a1", "<1@x>"}}}});
  merge_test::WritePst(Path("b.pst"), "B", {{"Inbox", "IPF.Note", {{"b1", "<2@x>"}}}});
  std::filesystem::create_directories(Path("out"));
  Owned<CPSTFilesMergeSheet> sheet(new CPSTFilesMergeSheet);
  sheet->StartModeless();
  sheet->SetSize(760, 560);
  gui_test::Settle();
  chosenFiles_ = {Path("a.pst") + "\n" + Path("b.pst")};
  ASSERT_TRUE(gui_test::Click(sheet->SourcePage()->FindWindow(1307)));
  ASSERT_TRUE(sheet->Controller().Next());
  gui_test::Settle();

  wxTextCtrl* folder = sheet->OptionsPage()->FolderEdit();
  // Types a folder as a user would. Path("x") without its last character leaves the test folder
  // with its separator; ChangeValue sets that without a text event, and the last name then comes
  // from key presses. The wait is needed because key presses are handled by the event loop, not
  // within the call.
  const auto type = [&](const std::string& last) {
    const std::string above = Path("x");
    folder->ChangeValue(ui::ToWx(above.substr(0, above.size() - 1)));
    EXPECT_TRUE(gui_test::Click(folder));
    // The click may have put the caret inside the text, so it is moved to the end before the name
    // is typed.
    folder->SetInsertionPointEnd();
    EXPECT_TRUE(gui_test::TypeText(last));
    EXPECT_TRUE(gui_test::RunUntil([&] { return ui::FromWx(folder->GetValue()) == Path(last); }))
        << "the box takes what is typed: " << ui::FromWx(folder->GetValue());
  };
  type("gone");
  EXPECT_FALSE(sheet->Controller().Next());
  EXPECT_EQ(messages_, std::vector<std::string>{"The folder \"" + Path("gone") + "\" does not exist."});
  // The helper replaces the whole content of the box, so nothing of "gone" is left in front of
  // "out".
  type("out");
  std::string endText;
  sheet->StatusPage()->onRunEnded = [&](const std::string& text) { endText = text; };
  ASSERT_TRUE(sheet->Controller().Next()) << testing::PrintToString(messages_);
  ASSERT_TRUE(gui_test::RunUntil([&] { return !endText.empty(); }, 30000));
  // The mode was never touched, so the file has the Join default as its name.
  EXPECT_EQ(sheet->StatusPage()->TargetText(), Path("out") + "/Ridado_Join.pst");
  EXPECT_TRUE(chooserTitles_.empty()) << "no folder chooser was needed";
}

}  // namespace

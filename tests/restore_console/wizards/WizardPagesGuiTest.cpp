// The restore wizards' building blocks on the screen: the source-folder and filter pages in a
// small sheet of the kit over the console's fixture folder tree, and the PST file search over a
// folder on disk, each driven as a user drives it, with a screenshot of each.
#include <gtest/gtest.h>
#include <wx/stattext.h>

#include <filesystem>
#include <fstream>

#include "common/filter/MessageClassDialog.h"
#include "platform/ui/logic/UiThread.h"
#include "platform/ui/wx/Dialogs.h"
#include "platform/ui/wx/Kit.h"
#include "restore_console/wizards/wx/WizardPages.h"
#include "tests/platform/ui/gui/GuiTest.h"
#include "tests/restore_console/tree/TreeFixture.h"
#include "tests/restore_console/wizards/WizardSourceFrame.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace restore;
using gui_test::Owned;
using wizard_test::SourceFrame;

// Stands after the filter page so that Next has somewhere to go from there, which the test needs
// to read the accepted filter settings.
class EndPage : public ui::KitPage {
 public:
  void OnCreate() override { new wxStaticText(this, wxID_ANY, "next page", wxPoint(10, 10)); }
};

class RestoreWizardPagesGui : public ::testing::Test {
 protected:
  void SetUp() override {
    // googletest runs TearDown after a skip as well, and old_ is then still default-constructed.
    QV_SKIP_WITHOUT_DISPLAY();
    // Each box is answered with OK at once and its text kept, so none waits for a user and a test
    // can compare what would have been shown.
    old_ = ui::SetMessageBoxHook([this](const ui::MessageBoxRequest& request) {
      messages_.push_back(request.text);
      return static_cast<int>(ui::IDOK);
    });
  }
  void TearDown() override { ui::SetMessageBoxHook(old_); }

  ui::MessageBoxHook old_;
  std::vector<std::string> messages_;
};

TEST_F(RestoreWizardPagesGui, SourceFolderAndFilterPagesInASheet) {
  ui::TreeModel main;
  const tree_test::FixtureNodes n = tree_test::BuildFixtureTree(main);
  main.SelectItem(n.inbox);
  SourceFrame frame(main);
  auto* source = new CSourceFolderPageWnd(&frame, &main, nullptr);
  auto* filter = new CSourceFilterPageWnd(true, "https://help.invalid/duplicates");
  Owned<ui::WizardSheet> sheet(new ui::WizardSheet(nullptr, "Export to PST"));
  sheet->AddPage(source, "Source Folder");
  sheet->AddPage(filter, "Filter");
  sheet->AddPage(new EndPage, "Status");
  sheet->EnableCaptionPanel(true);
  sheet->StartModeless();
  sheet->SetSize(820, 560);
  // Logic() is tested for null before the tree is asked, as the page may not have it yet just
  // after the start. Events run until the fill is done.
  ASSERT_TRUE(gui_test::RunUntil([&] { return source->Logic() && source->Logic()->tree.IsReady(); }));
  gui_test::Settle();

  CSourceFolderTree& tree = source->Logic()->tree;
  ui::TreeModel& model = tree.Tree();
  EXPECT_EQ(model.GetItemText(model.GetRootItem()), "Alpha - (/backups/alpha)");
  EXPECT_FALSE(source->CustomBox()->IsShown());  // a backup-directory source
  // Unchecking the selected folder in the control takes its sub-folder with it.
  ui::TreeItem inbox = 0, projects = 0;
  std::function<void(ui::TreeItem)> find = [&](ui::TreeItem item) {
    for (ui::TreeItem child : model.GetChildren(item)) {
      if (model.GetItemText(child) == "Inbox") inbox = child;
      if (model.GetItemText(child) == "Projects") projects = child;
      find(child);
    }
  };
  find(model.GetRootItem());
  ASSERT_TRUE(inbox && projects);
  EXPECT_TRUE(model.GetCheck(projects));
  gui_test::Screenshot(sheet.get(), "restore-source-folder-page");
  // The root starts unchecked, with Inbox and Projects checked below it. The first click checks
  // everything and the second unchecks everything, which leaves Next with nothing to accept.
  source->TreeCtrl()->ClickCheckBox(model.GetRootItem());
  source->TreeCtrl()->ClickCheckBox(model.GetRootItem());
  EXPECT_FALSE(model.GetCheck(projects));
  EXPECT_FALSE(sheet->Controller().Next());
  EXPECT_EQ(messages_, std::vector<std::string>{kSourcePageNoFolder});
  source->TreeCtrl()->ClickCheckBox(inbox);
  EXPECT_TRUE(model.GetCheck(projects));
  ASSERT_TRUE(sheet->Controller().Next()) << testing::PrintToString(messages_);
  gui_test::Settle();

  EXPECT_TRUE(filter->DuplicateBox()->IsShown());
  EXPECT_FALSE(filter->InaccurateBox()->IsShown());
  {
    // "Add" opens the class picker both consoles share over the text; OK puts its choice back.
    testing_support::ProgramFolderScope program;  // the picker keeps its own classes there
    filter->ClassText()->SetValue("ipm.note");
    bool shown = false;
    // OnAddClasses does not return until the picker is closed, so the code that drives the picker
    // must be queued first and run while the picker is open. A failed ASSERT_NE leaves only the
    // lambda, so shown tells whether the picker was found.
    ui::PostToUiThread([&] {
      auto* picker = dynamic_cast<CDlgMessageClass*>(wxWindow::FindWindowById(kRestoreMessageClassDialogId));
      ASSERT_NE(picker, nullptr);
      shown = true;
      ui::GridModel& rows = picker->Grid()->Model();
      // The page's text was in small letters and still checks this row; the text that comes back
      // has the picker's spelling, with the classes joined by a semicolon.
      EXPECT_EQ(rows.GetCheck(rows.GetRowAt(4)), 1) << "IPM.Note, as the page's text asked";
      rows.SetCheck(rows.GetRowAt(5), 1);  // IPM.Task
      gui_test::Screenshot(picker, "restore-message-class-picker");
      picker->OnOK();
    });
    filter->OnAddClasses();
    EXPECT_TRUE(shown);
    EXPECT_EQ(ui::FromWx(filter->ClassText()->GetValue()), "IPM.Note;IPM.Task");
  }
  // The trailing semicolon must not produce an empty class: the setting read below holds one
  // entry.
  filter->ClassText()->SetValue("IPM.Note;");
  filter->ExcludeRadio()->SetValue(true);
  // A range from 10 to 9 January is refused with a message and adds no row. Moving the start to 1
  // January makes it valid, so two tries leave one row.
  filter->FromPicker()->SetDateTime(COleDateTime(2020, 1, 10, 0, 0, 0));
  filter->ToPicker()->SetDateTime(COleDateTime(2020, 1, 9, 0, 0, 0));
  filter->OnAddDateRange();
  filter->FromPicker()->SetDateTime(COleDateTime(2020, 1, 1, 0, 0, 0));
  filter->OnAddDateRange();
  // The box and the setting run opposite ways: with the box cleared, nSkipDuplicates is expected
  // to be 1.
  filter->DuplicateBox()->SetValue(false);
  gui_test::Settle();
  EXPECT_EQ(messages_.back(), kFilterFromAfterTo);
  EXPECT_EQ(filter->DateGrid()->Model().GetRowCount(), 1u);
  gui_test::Screenshot(sheet.get(), "restore-filter-page");
  ASSERT_TRUE(sheet->Controller().Next());
  const ST_EXPORT_FILTER_SETTING& setting = filter->Logic().filterSetting;
  EXPECT_EQ(setting.messageClasses, std::vector<std::string>{"IPM.Note"});
  EXPECT_EQ(setting.bMessageClassInclude, 0);
  EXPECT_EQ(setting.bDateOn, 1);
  EXPECT_EQ(setting.nSkipDuplicates, 1);
}

TEST_F(RestoreWizardPagesGui, PstFileSearchListsAndReturnsCheckedFiles) {
  testing_support::TempDir dir;
  // Each name tests a rule: one.pst lies in the chosen folder itself, TWO.PST in a folder below
  // and in capitals, and three.ost has another extension, so two of the three must be listed.
  for (const char* name : {"a/one.pst", "a/b/TWO.PST", "a/b/three.ost"}) {
    std::filesystem::create_directories(std::filesystem::path(dir / name).parent_path());
    std::ofstream(dir / name) << "pst";
  }
  // Answers the folder chooser without opening it. The lambda refers to the local dir, so the old
  // hook has to be back before the test ends.
  const ui::ChooserHook oldChooser = ui::SetChooserHook([&](const ui::ChooserRequest& request, std::string& path) {
    EXPECT_EQ(request.title, kPstSearchBrowseTitle);
    path = dir / "a";
    return true;
  });
  Owned<CDlgPstFileSearchWnd> dialog(new CDlgPstFileSearchWnd(nullptr));
  dialog->Show();
  EXPECT_EQ(dialog->GetTitle(), kPstSearchTitle);
  bool finished = false;
  // Set before the search starts, so that its end cannot be missed.
  dialog->onSearchFinished = [&] { finished = true; };
  dialog->OnSearch();
  EXPECT_FALSE(dialog->SearchButton()->IsEnabled());
  ASSERT_TRUE(gui_test::RunUntil([&] { return finished; }));
  ui::SetChooserHook(oldChooser);
  gui_test::Settle();
  ui::GridModel& grid = dialog->Grid()->Model();
  ASSERT_EQ(grid.GetRowCount(), 2u);
  EXPECT_TRUE(dialog->SearchButton()->IsEnabled());
  EXPECT_FALSE(dialog->StopButton()->IsEnabled());
  EXPECT_FALSE(dialog->Animation()->IsShown());
  gui_test::Screenshot(dialog.get(), "restore-pst-file-search");
  EXPECT_FALSE(dialog->OnOK());
  EXPECT_EQ(messages_, std::vector<std::string>{kPstSearchCheckOne});
  // The row is found by its full path, so the test does not depend on the order of the results.
  const ui::RowId two = grid.FindRow({{kPstSearchNameColumn, dir / "a/b/TWO.PST"}});
  grid.SetCheck(two, 1);
  EXPECT_TRUE(dialog->OnOK());
  EXPECT_EQ(dialog->Logic().selectedFiles, std::vector<std::string>{dir / "a/b/TWO.PST"});
}

}  // namespace

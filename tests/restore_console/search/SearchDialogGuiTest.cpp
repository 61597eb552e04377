// The search dialog on the screen over a backup PST written by our engine: the check tree filled
// from the Backup List, a subject typed into the General page and Search clicked; the rows, the
// counter and the closing message as the user sees them, the stop question from Escape during a
// run, and the result grid's context menu.
#include <gtest/gtest.h>

#include "platform/ui/wx/Dialogs.h"
#include "platform/ui/wx/Kit.h"
#include "platform/ui/wx/Menus.h"
#include "restore_console/search/wx/SearchDialog.h"
#include "tests/platform/ui/gui/GuiTest.h"
#include "tests/restore_console/search/SearchWorld.h"

namespace {

class SearchDialogGuiTest : public rdo_test::RdoTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(search_test::WriteBackup(Path("Backup.pst")));
    world_ = std::make_unique<search_test::SearchWorld>(Path("Backup.pst"));
    ASSERT_NO_FATAL_FAILURE(world_->Open());
    oldBox_ = ui::SetMessageBoxHook([this](const ui::MessageBoxRequest& request) {
      boxes_.push_back(request.text);
      // A real box runs a loop of its own while it is open: the run's end may arrive then.
      if (request.text == kSearchStopQuestion) gui_test::Settle();
      return answer_;
    });
  }
  void TearDown() override { ui::SetMessageBoxHook(oldBox_); }

  void Click(wxButton* button) {
    wxCommandEvent click(wxEVT_BUTTON, button->GetId());
    click.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(click);
  }

  std::unique_ptr<search_test::SearchWorld> world_;
  ui::MessageBoxHook oldBox_;
  std::vector<std::string> boxes_;
  int answer_ = ui::IDYES;
};

TEST_F(SearchDialogGuiTest, SearchesBySubjectAndShowsTheRows) {
  ui::TreeModel& main = world_->world.tree;
  main.SelectItem(main.GetChildItem(world_->world.file));
  auto* dialog = new CDlgSearchWnd(nullptr, world_->frame, main, 17);
  dialog->Show();
  ASSERT_TRUE(gui_test::RunUntil([&] { return dialog->Logic().Tree().IsReady(); })) << "the tree fills after the start";
  EXPECT_TRUE(dialog->StopButton()->IsEnabled() == false);

  dialog->GeneralEdit(CDlgSearchGen::kSubject)->SetValue("invoice");
  Click(dialog->SearchButton());
  ASSERT_TRUE(gui_test::RunUntil([&] { return dialog->Logic().EndedEvent().IsSet(); }, 30000));
  gui_test::Settle();

  const search_test::Hits expected =
      search_test::ScanHits(search_test::PlainScan(Path("Backup.pst")), [](const search_test::ScannedItem& i) {
        return win::ToLower(search_test::TextOf(i.message, mapi::PidTagSubject)).find("invoice") != std::string::npos;
      });
  EXPECT_EQ(search_test::RowsOf(dialog->Logic().Results()), expected);
  EXPECT_EQ(boxes_, std::vector<std::string>{kSearchCompletedText});
  EXPECT_EQ(dialog->Grid().GetGrid()->GetNumberRows(), static_cast<int>(expected.size()) + 1) << "under the filter bar";
  auto* counter = dynamic_cast<wxStaticText*>(dialog->FindWindow(1128));
  ASSERT_NE(counter, nullptr);
  EXPECT_EQ(counter->GetLabel().utf8_string(), std::to_string(expected.size()) + " Item(s) Found");
  EXPECT_TRUE(dialog->SearchButton()->IsEnabled());
  EXPECT_TRUE(dialog->FindWindow(1150)->IsEnabled()) << "the result buttons once rows are there";
  EXPECT_FALSE(gui_test::Screenshot(dialog, "restore-search-results").empty());

  // The context menu on a selected row: every entry usable, "Select All" too (one row selected).
  std::vector<ui::ShownMenuItem> shown;
  const ui::PopupMenuHook oldMenu = ui::SetPopupMenuHook([&](const std::vector<ui::ShownMenuItem>& items) {
    shown = items;
    return 0;
  });
  ui::GridModel& grid = dialog->Logic().Results().Model();
  grid.SetSelected(grid.GetOrderedRows().front(), true);
  dialog->Logic().Results().OnRButtonUp();
  ui::SetPopupMenuHook(oldMenu);
  ASSERT_FALSE(shown.empty());
  for (const ui::ShownMenuItem& item : shown) {
    if (item.separator || item.popup) continue;
    EXPECT_TRUE(item.enabled) << item.text;
  }

  // Tabs: the third shows the attachment page only.
  dialog->Tabs().SetActive(2);
  EXPECT_TRUE(dialog->FindWindow(243)->IsShown());
  EXPECT_FALSE(dialog->FindWindow(221)->IsShown());
  EXPECT_FALSE(gui_test::Screenshot(dialog, "restore-search-attachment-page").empty());
  dialog->Destroy();
}

TEST_F(SearchDialogGuiTest, EscapeDuringARunAsksToStop) {
  ui::TreeModel& main = world_->world.tree;
  main.SelectItem(main.GetChildItem(world_->world.file));
  auto* dialog = new CDlgSearchWnd(nullptr, world_->frame, main, 17);
  dialog->Show();
  ASSERT_TRUE(gui_test::RunUntil([&] { return dialog->Logic().Tree().IsReady(); }));
  // On the second row the user presses Escape, and answers Yes: the run stops with the rows so far.
  int layouts = 0;
  std::string runningPicture;
  const std::function<void()> layout = dialog->Logic().m_hooks.adjustGridLayout;
  dialog->Logic().m_hooks.adjustGridLayout = [&] {
    layout();
    if (++layouts != 2) return;
    wxKeyEvent escape(wxEVT_CHAR_HOOK);
    escape.m_keyCode = WXK_ESCAPE;
    dialog->GetEventHandler()->ProcessEvent(escape);
    // The picture pumps the display's events: taken after the key, it cannot end the run first.
    runningPicture = gui_test::Screenshot(dialog, "restore-search-stopping");
  };
  Click(dialog->SearchButton());
  EXPECT_FALSE(dialog->SearchButton()->IsEnabled());
  EXPECT_TRUE(dialog->StopButton()->IsEnabled());
  ASSERT_TRUE(gui_test::RunUntil([&] { return dialog->Logic().EndedEvent().IsSet(); }, 30000));
  EXPECT_EQ(boxes_, (std::vector<std::string>{kSearchStopQuestion, kSearchStoppedText}));
  EXPECT_FALSE(runningPicture.empty());
  EXPECT_GE(dialog->Logic().Results().Model().GetRowCount(), 2u);
  EXPECT_TRUE(dialog->IsShown()) << "Escape while running does not close";
  EXPECT_TRUE(dialog->SearchButton()->IsEnabled()) << "an end held while the question was open restores the controls";
  EXPECT_FALSE(dialog->StopButton()->IsEnabled());
  dialog->Destroy();
}

}  // namespace

namespace {

// Escape closes the idle dialog after a search the user started with the real pointer: "Search"
// greys while it runs, with the focus on it, and the keys must still reach the dialog.
TEST_F(SearchDialogGuiTest, EscapeClosesTheDialogAfterASearch) {
  ui::TreeModel& main = world_->world.tree;
  main.SelectItem(main.GetChildItem(world_->world.file));
  CDlgSearchWnd dialog(nullptr, world_->frame, main, 17);
  bool closedByTheKey = false;
  std::string focusedName;
  gui_test::ShowModalAndWork(dialog, [&](wxWindow*) {
    ASSERT_TRUE(gui_test::RunUntil([&] { return dialog.Logic().Tree().IsReady(); }));
    dialog.GeneralEdit(CDlgSearchGen::kSubject)->SetValue("invoice");
    ASSERT_TRUE(gui_test::Click(dialog.SearchButton()));
    ASSERT_TRUE(gui_test::RunUntil([&] { return dialog.Logic().EndedEvent().IsSet(); }, 30000));
    gui_test::Settle();
    wxWindow* focused = wxWindow::FindFocus();
    focusedName = focused ? ui::FromWx(focused->GetClassInfo()->GetClassName()) : "none";
    EXPECT_TRUE(gui_test::PressKey(WXK_ESCAPE));
    closedByTheKey = gui_test::RunUntil([&] { return !dialog.IsModal(); }, 2000);
  });
  EXPECT_TRUE(closedByTheKey) << "the focus was on " << focusedName;
  EXPECT_EQ(boxes_, std::vector<std::string>{kSearchCompletedText});
}

}  // namespace

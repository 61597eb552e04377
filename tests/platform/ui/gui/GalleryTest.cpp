// The gallery: every control of the kit made with sample data and driven through its own
// interface, with the mouse where the user's path matters, and a picture of each page.
#include "tools/ui-gallery/Gallery.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <wx/dcclient.h>
#include <wx/propgrid/propgrid.h>
#include <wx/ribbon/art.h>
#include <wx/ribbon/panel.h>
#include <wx/uiaction.h>

#include <filesystem>
#include <functional>

#include "platform/ui/logic/Looks.h"
#include "platform/ui/wx/Dialogs.h"
#include "platform/ui/wx/Kit.h"
#include "platform/ui/wx/Menus.h"
#include "platform/ui/wx/Theme.h"
#include "tests/platform/ui/gui/GuiTest.h"
#include "tests/support/TestSupport.h"

namespace {

using gallery::GalleryFrame;

// Message boxes and menus are answered by the test; what they showed is kept.
class GalleryTest : public ::testing::Test {
 protected:
  // The hooks go in before the frame is made, so a message box, menu or link it opens from then on
  // is recorded here and does not wait for a user. Each Set call returns the hook it replaces,
  // which TearDown puts back.
  void SetUp() override {
    previousBox = ui::SetMessageBoxHook([this](const ui::MessageBoxRequest& request) {
      boxes.push_back(request);
      // With answerYes set, the answer is Yes whatever the buttons. Otherwise a Yes/No question
      // gets No, and a box with other buttons gets OK.
      return answerYes ? ui::IDYES : (request.buttons == ui::MsgButtons::YesNo ? ui::IDNO : ui::IDOK);
    });
    previousMenu = ui::SetPopupMenuHook([this](const std::vector<ui::ShownMenuItem>& shown) {
      menus.push_back(shown);
      // One choice answers each menu until the test changes it, so a test sets menuChoice before
      // it opens the drop-down.
      return menuChoice;
    });
    // Returning true reports the target as opened, so the caller goes on as after a success while
    // no outside program starts.
    previousOpen = ui::SetOpenHook([this](const std::string& target, std::string&) {
      opened.push_back(target);
      return true;
    });
    frame = new GalleryFrame;
    frame->Show();
    gui_test::Settle();
  }
  // The frame goes first, while the hooks still answer for it. Destroy only queues a top-level
  // window for deletion, so the loop has to run before the hooks, which hold this fixture's
  // pointer, are taken out.
  void TearDown() override {
    frame->Destroy();
    gui_test::Settle();
    ui::SetMessageBoxHook(previousBox);
    ui::SetPopupMenuHook(previousMenu);
    ui::SetOpenHook(previousOpen);
    // The look is shared by the whole process. Without this reset, the black look chosen in one
    // test would carry over into the tests and pictures after it.
    ui::SetCurrentLook(ui::kLookOffice2016White);
  }
  // Searches depth first for an exact text and returns the first match. 0 means both "start at the
  // top" and "not found". Several folders can share a name such as "Inbox", so a caller that means
  // one of them passes its parent as from. Children that are not loaded yet cannot be found.
  ui::TreeItem FindFolder(ui::TreeModel& model, const std::string& text, ui::TreeItem from = 0) {
    for (ui::TreeItem item : model.GetChildren(from)) {
      if (model.GetItemText(item) == text) return item;
      // A nonzero find goes straight up through all the levels of the recursion, so later siblings
      // are not searched.
      if (ui::TreeItem found = FindFolder(model, text, item)) return found;
    }
    return 0;
  }

  // Not owned by a smart pointer: wx deletes a top-level window itself after Destroy.
  GalleryFrame* frame = nullptr;
  std::vector<ui::MessageBoxRequest> boxes;
  std::vector<std::vector<ui::ShownMenuItem>> menus;
  std::vector<std::string> opened;
  int menuChoice = 0;
  bool answerYes = false;
  ui::MessageBoxHook previousBox;
  ui::PopupMenuHook previousMenu;
  ui::OpenHook previousOpen;
};

TEST_F(GalleryTest, EveryPageIsShownAndPictured) {
  const std::string folder = std::string(QV_SCREENSHOT_FOLDER) + "/gallery";
  const auto saved = frame->SaveScreenshots(folder);
  EXPECT_EQ(saved.size(), static_cast<std::size_t>(GalleryFrame::kPageCount) + 4);
  // The size limit catches a picture file that was created but holds next to nothing. The path is
  // printed to tell which page it was.
  for (const auto& path : saved) EXPECT_GT(std::filesystem::file_size(path), 1000u) << path;
  EXPECT_EQ(frame->docking->GetPaneCaption("backup-list"), "Backup List");
  EXPECT_EQ(frame->docking->GetPaneCaption("item-preview"), "Item Preview");
}

// Button states are worked out by UpdateStates from the current selection, so it is called after
// each change and before the state is read.
TEST_F(GalleryTest, RibbonCommandStatesFollowTheSelection) {
  auto& tree = frame->folders->Model();
  frame->ribbon->UpdateStates();
  EXPECT_FALSE(frame->ribbon->IsButtonEnabled(gallery::kRefresh));
  EXPECT_EQ(frame->ribbon->GetButtonText(gallery::kRefresh), "Refresh");
  // The order of the rows matters: the last one selects a mailbox file, which leaves Refresh
  // disabled for the click that follows the loop.
  struct Case {
    std::string item;
    bool enabled;
    std::string text;
  } cases[] = {{"Backup Directory", true, "Refresh Backup Directories"},
               {"Nightly - (/data/nightly)", true, "Refresh Directory files"},
               {"Nightly/mailbox-1.pst", false, "Refresh"}};
  for (const auto& c : cases) {
    tree.SelectItem(FindFolder(tree, c.item));
    frame->ribbon->UpdateStates();
    EXPECT_EQ(frame->ribbon->IsButtonEnabled(gallery::kRefresh), c.enabled) << c.item;
    EXPECT_EQ(frame->ribbon->GetButtonText(gallery::kRefresh), c.text) << c.item;
  }
  EXPECT_FALSE(frame->ribbon->ClickButton(gallery::kRefresh));  // disabled: nothing runs

  // The save commands need a selected row; the drop-down's chosen entry runs.
  EXPECT_FALSE(frame->ribbon->IsButtonEnabled(gallery::kSaveItem));
  menuChoice = gallery::kSaveEml;
  EXPECT_FALSE(frame->ribbon->ClickDropdown(gallery::kSaveItem));  // greyed entries cannot be chosen
  // The menu was shown although its button is disabled: the refusal came from the greyed entry,
  // not from a drop-down that failed to open.
  ASSERT_EQ(menus.size(), 1u);
  // Selecting one line is what enables the save commands, and it gives the count of 1 in the
  // message below.
  frame->grid->ClickLine(1);
  frame->ribbon->UpdateStates();
  EXPECT_TRUE(frame->ribbon->IsButtonEnabled(gallery::kSaveItem));
  EXPECT_TRUE(frame->ribbon->ClickDropdown(gallery::kSaveItem));
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back().text, "Saved 1 item(s) as EML.");
  EXPECT_EQ(boxes.back().caption, "UI Gallery");

  EXPECT_TRUE(frame->ribbon->ActivateCategory(1));
  EXPECT_EQ(frame->ribbon->GetActiveCategory(), 1);
  EXPECT_EQ(frame->ribbon->GetCategoryName(1), "View");
  // An index beyond the last category is refused, not moved to the nearest valid one.
  EXPECT_FALSE(frame->ribbon->ActivateCategory(7));
}

TEST_F(GalleryTest, TheLookMenuSwitchesTheLook) {
  // Look entries have consecutive command ids in the order of the look numbers, so the first id
  // plus a look's number is that look's entry.
  menuChoice = gallery::kLookFirst + static_cast<int>(ui::kLookOffice2016Black);
  EXPECT_TRUE(frame->ribbon->ClickDropdown(gallery::kLookMenu));
  EXPECT_EQ(ui::GetCurrentLook(), ui::kLookOffice2016Black);
  // The caption panel must have been repainted in the new look's own grey; a changed setting alone
  // would not pass. The colours are compared as text so that a failure prints both.
  EXPECT_EQ(frame->caption->GetBackgroundColour().GetAsString(), ui::ToColour(ui::RGB(75, 75, 75)).GetAsString());
  // The menu showed the current look checked.
  bool sawChecked = false;
  // The hook keeps the items before it returns the choice, so the check mark seen here belongs to
  // the look that was current before the switch.
  for (const auto& item : menus.back()) sawChecked |= item.checked;
  EXPECT_TRUE(sawChecked);
  gui_test::Screenshot(frame, "gallery-dark-look");
}

// Follows one mailbox from its placeholder to its loaded folders, then lets a worker thread add a
// folder and rows while the event loop runs.
TEST_F(GalleryTest, FoldersLoadOnDemandAndWorkersFillThroughTheUiThread) {
  auto& tree = frame->folders->Model();
  const ui::TreeItem pst = FindFolder(tree, "Weekly/mailbox-2.pst");
  ASSERT_TRUE(tree.HasPlaceholder(pst));
  // The parent is opened first so that the mailbox is a visible row; an item below a closed parent
  // has no rectangle to click later.
  frame->folders->Expand(frame->folders->WxItemOf(FindFolder(tree, "Weekly - (/data/weekly)")));
  frame->folders->Expand(frame->folders->WxItemOf(pst));
  gui_test::Settle();
  EXPECT_EQ(frame->folderLoads, 1);
  EXPECT_FALSE(tree.HasPlaceholder(pst));
  EXPECT_NE(FindFolder(tree, "Inbox", pst), 0u);
  // Closing and opening again must find the loaded children and not start a second load, which
  // folderLoads would count.
  frame->folders->Collapse(frame->folders->WxItemOf(pst));
  frame->folders->Expand(frame->folders->WxItemOf(pst));
  EXPECT_EQ(frame->folderLoads, 1);  // loaded once

  // A click on an item's text selects it.
  const ui::TreeItem inbox = FindFolder(tree, "Inbox", pst);
  wxRect rect;
  ASSERT_TRUE(frame->folders->GetBoundingRect(frame->folders->WxItemOf(inbox), rect, true));
  wxUIActionSimulator mouse;
  // The rectangle covers just the text and is in client coordinates, while the simulator wants
  // screen ones. Text at (40, 60) of size 50 by 20 is clicked at client point (65, 70).
  ASSERT_TRUE(mouse.MouseMove(frame->folders->ClientToScreen(rect.GetPosition() + rect.GetSize() / 2)));
  ASSERT_TRUE(mouse.MouseClick());
  // The click travels through the display and comes back as an event, so the selection changes
  // only once the loop has run.
  ASSERT_TRUE(gui_test::RunUntil([&] { return tree.GetSelectedItem() == inbox; }));

  const std::size_t rowsBefore = frame->grid->Model().GetRowCount();
  frame->FillFromWorker(100);
  // The wait has to run the loop, because the worker hands its rows to this thread; a plain sleep
  // here would hold them up. The label's "Done" marks its end.
  ASSERT_TRUE(gui_test::RunUntil([&] { return frame->workerLabel->GetLabel() == "Done"; }, 10000));
  EXPECT_EQ(frame->grid->Model().GetRowCount(), rowsBefore + 100);
  EXPECT_NE(FindFolder(tree, "Worker - (/data/worker)"), 0u);
}

TEST_F(GalleryTest, CheckTreeCopiesChecksDownAndNewFoldersTakeThePlaceholdersCheck) {
  // The tree takes real clicks below, so its page has to be on the screen first.
  frame->tabs->SetActive(GalleryFrame::kTreePage);
  gui_test::Settle();
  auto& tree = frame->checkTree->Model();
  const ui::TreeItem store = FindFolder(tree, "Root - Mailbox");
  const ui::TreeItem inbox = FindFolder(tree, "Inbox");
  // The click on the store is meant to clear this check, so the test proves something only if it
  // is set beforehand.
  ASSERT_TRUE(tree.GetCheck(inbox));

  // The user clicks the store's check box.
  int changes = 0;
  frame->checkTree->onCheckChanged = [&](ui::TreeItem) { ++changes; };
  // The click goes to the state icon, which is the check box; a click on the text would select the
  // item instead.
  ASSERT_TRUE(gui_test::ClickTreeItem(*frame->checkTree, store, wxTREE_HITTEST_ONITEMSTATEICON));
  // One click reports one change, although the new state is copied to the folders below as well.
  ASSERT_TRUE(gui_test::RunUntil([&] { return changes == 1; }));
  EXPECT_FALSE(tree.GetCheck(store));
  EXPECT_FALSE(tree.GetCheck(inbox));
  EXPECT_FALSE(tree.HasCheckedDescendant(store));

  // The box is ticked again before the folder is opened. Its children are made by the opening, so
  // their checks can come only from what stood there before; ticking afterwards would test copying
  // down once more.
  frame->checkTree->ClickCheckBox(inbox);
  frame->checkTree->Expand(frame->checkTree->WxItemOf(inbox));
  gui_test::Settle();
  ASSERT_FALSE(tree.HasPlaceholder(inbox));
  for (ui::TreeItem child : tree.GetChildren(inbox)) EXPECT_TRUE(tree.GetCheck(child));
  gui_test::Screenshot(frame, "gallery-check-tree-after-clicks");
}

// Edits go through EditByUser, which answers whether the change was taken, and are read back as
// the text shown. Groups and rows count from 0: (1, 1) is "Item Thread Count" in the second group.
TEST_F(GalleryTest, PropertyListShowsAndEditsRows) {
  frame->tabs->SetActive(GalleryFrame::kPropertiesPage);
  auto* list = frame->properties;
  EXPECT_EQ(list->ShownValue("General", "Job Name"), "Nightly");
  EXPECT_EQ(list->ShownValue("General", "Creation Date"), "Tue 03/05/2024 02:07 PM");
  EXPECT_FALSE(list->EditByUser(0, 0, std::string("Renamed")));  // read-only
  EXPECT_TRUE(list->EditByUser(1, 1, int32_t{8}));
  EXPECT_EQ(list->ShownValue("Backup Thread Count", "Item Thread Count"), "8");
  EXPECT_TRUE(list->EditByUser(2, 0, std::string("Archive Mailbox")));
  EXPECT_EQ(list->ShownValue("Options", "Backup Type"), "Archive Mailbox");
  // The same row took "Archive Mailbox" just before, so it is this value that is refused, not
  // editing as such.
  EXPECT_FALSE(list->EditByUser(2, 0, std::string("Public Folder")));
  EXPECT_TRUE(list->GetGrid()->IsPropertyEnabled(list->GetGrid()->GetPropertyByName("g1_r0")));
}

TEST_F(GalleryTest, SmallControlsKeepTheirRules) {
  frame->tabs->SetActive(GalleryFrame::kControlsPage);
  gui_test::Settle();
  // The check combo: a click on an item flips it and leaves the list open.
  ui::CheckCombo* combo = frame->combo;
  EXPECT_EQ(combo->GetClosedText(), "January, February");
  std::vector<int> changed;
  combo->onCheckChanged = [&](int index) { changed.push_back(index); };
  combo->Popup();
  // Popup may return before the list is mapped, and a click sent too early would miss it, so both
  // the combo's state and the list's visibility are awaited.
  ASSERT_TRUE(gui_test::RunUntil([&] { return combo->IsPopupShown() && combo->GetPopupControl()->GetControl()->IsShownOnScreen(); }));
  wxWindow* list = combo->GetPopupControl()->GetControl();
  // This must match the height the list gives its rows. With a character height of 17 a row is 23
  // high, and the click below lands at y = 46 + 11 = 57, inside the third row, which spans 46 to
  // 68.
  const int itemHeight = list->GetCharHeight() + 6;
  wxUIActionSimulator mouse;
  ASSERT_TRUE(mouse.MouseMove(list->ClientToScreen(wxPoint(40, itemHeight * 2 + itemHeight / 2))));  // "March"
  ASSERT_TRUE(mouse.MouseClick());
  ASSERT_TRUE(gui_test::RunUntil([&] { return !changed.empty(); }));
  // Items count from 0, so March is 2.
  EXPECT_EQ(changed.front(), 2);
  EXPECT_TRUE(combo->IsPopupShown());
  gui_test::Screenshot(frame, "gallery-check-combo-open");
  combo->Dismiss();
  EXPECT_EQ(combo->GetClosedText(), "January, February, March");

  ui::NumSpin* spin = frame->spin;
  // Spinning stops at the limits and does not wrap: a step up from 100 stays at 100, a step down
  // from 1 stays at 1, and 7 goes to 8.
  spin->SetValue(100);
  spin->Spin(1);
  EXPECT_EQ(spin->GetEdit()->GetValue(), "100");
  spin->SetValue(7);
  spin->Spin(1);
  EXPECT_EQ(spin->GetValue(), 8);
  spin->SetValue(1);
  spin->Spin(-1);
  EXPECT_EQ(spin->GetValue(), 1);

  // Pickers change their own part only.
  frame->date->SetDateTime(COleDateTime(2024, 5, 6, 23, 59, 59));
  // The date picker shows no time, yet the time it was given has to come back with the date.
  EXPECT_EQ(frame->date->GetDateTime().Format("%Y-%m-%d %H:%M:%S"), "2024-05-06 23:59:59");
  // 30 December 1899 is day zero of COleDateTime, so this value is a bare time of day.
  frame->time->SetDateTime(COleDateTime(1899, 12, 30, 8, 15, 0));
  EXPECT_EQ(frame->time->GetDateTime().Format("%H:%M:%S"), "08:15:00");

  EXPECT_TRUE(frame->mail->Click());
  // Comparing the whole list also proves that one click opens the target once.
  EXPECT_EQ(opened, (std::vector<std::string>{"mailto:support@example.com"}));
}

// A ribbon panel is never narrower than its caption ("Save Folders" over one small button).
TEST_F(GalleryTest, RibbonPanelsShowTheirCaptionsWhole) {
  // A std::function, because a lambda held in an auto variable cannot call itself. The walk covers
  // all levels, since panels lie inside the ribbon's pages and not directly in the bar.
  std::function<void(wxWindow*, std::vector<wxRibbonPanel*>&)> collect = [&](wxWindow* window, auto& panels) {
    if (auto* panel = dynamic_cast<wxRibbonPanel*>(window)) panels.push_back(panel);
    for (wxWindow* child : window->GetChildren()) collect(child, panels);
  };
  for (int category = 0; category < frame->ribbon->GetCategoryCount(); ++category) {
    ASSERT_TRUE(frame->ribbon->ActivateCategory(category));
    gui_test::Settle();
    std::vector<wxRibbonPanel*> panels;
    collect(frame->ribbon, panels);
    for (wxRibbonPanel* panel : panels) {
      // The walk also finds the panels of the categories that are not active; those are measured
      // on their own turn in the loop.
      if (!panel->IsShownOnScreen()) continue;
      wxClientDC dc(panel);
      // A new device context measures with the window's font, so the caption font of the ribbon's
      // art has to be set before the text is measured.
      dc.SetFont(panel->GetArtProvider()->GetFont(wxRIBBON_ART_PANEL_LABEL_FONT));
      EXPECT_GE(panel->GetSize().x, dc.GetTextExtent(panel->GetLabel()).GetWidth()) << panel->GetLabel();
    }
  }
  gui_test::Screenshot(frame, "gallery-ribbon-captions");
}

TEST_F(GalleryTest, TabsAskBeforeTheyChange) {
  std::vector<int> changed;
  bool allow = true;
  // The handler reads allow by reference, so setting it to false further down turns the same
  // handler into a refusal.
  frame->tabs->onChanging = [&](int, int) { return allow; };
  frame->tabs->onChanged = [&](int index) { changed.push_back(index); };
  wxWindow* strip = frame->tabs->GetStrip();
  int propertiesX = 0;
  // Tab widths depend on font and look, so the tab is searched for along the strip's middle line.
  // The first hit ends the loop and the click goes 10 pixels further in: found at 120, clicked at
  // 130. 0 means it was not found.
  for (int x = 0; x < strip->GetSize().x && !propertiesX; ++x)
    if (frame->tabs->TabAtPoint(wxPoint(x, strip->GetSize().y / 2)) == GalleryFrame::kPropertiesPage) propertiesX = x + 10;
  ASSERT_GT(propertiesX, 0);
  wxUIActionSimulator mouse;
  ASSERT_TRUE(mouse.MouseMove(strip->ClientToScreen(wxPoint(propertiesX, strip->GetSize().y / 2))));
  ASSERT_TRUE(mouse.MouseClick());
  ASSERT_TRUE(gui_test::RunUntil([&] { return !changed.empty(); }));
  EXPECT_EQ(frame->tabs->GetActive(), GalleryFrame::kPropertiesPage);
  EXPECT_EQ(changed, (std::vector<int>{GalleryFrame::kPropertiesPage}));
  allow = false;
  // A change made by code asks onChanging just as a click does, and a refusal leaves the active
  // tab alone.
  EXPECT_FALSE(frame->tabs->SetActive(GalleryFrame::kGridPage));
  EXPECT_EQ(frame->tabs->GetActive(), GalleryFrame::kPropertiesPage);
}

// As in the desktop's notebooks: Ctrl+PageDown and Ctrl+Tab go to the next tab, Ctrl+PageUp and
// Ctrl+Shift+Tab to the one before, round at the ends, from a control on the page; the strip then
// holds the focus and its arrows move on.
TEST_F(GalleryTest, TabsSwitchByTheKeyboard) {
  ui::TabView* tabs = frame->tabs;
  const int count = static_cast<int>(tabs->GetPageCount());
  // With two tabs, one step forward and one step back reach the same tab, so a wrong direction
  // would go unnoticed.
  ASSERT_GE(count, 3);
  ASSERT_TRUE(tabs->SetActive(GalleryFrame::kGridPage));
  frame->grid->GetGrid()->SetFocus();
  // The first key must come from a control on the page, so the focus has to have arrived there
  // before it is pressed.
  ASSERT_TRUE(gui_test::RunUntil([&] { return frame->grid->IsDescendant(wxWindow::FindFocus()); }));
  const int start = tabs->GetActive();
  // The order matters: the arrows work only while the strip has the focus, which the Ctrl keys
  // before them have given it. The steps add up to 0, so the run ends on the tab it began with.
  const struct {
    int key;
    int modifiers;
    int step;
  } presses[] = {{WXK_PAGEDOWN, wxMOD_CONTROL, 1}, {WXK_TAB, wxMOD_CONTROL, 1},
                 {WXK_PAGEUP, wxMOD_CONTROL, -1},  {WXK_TAB, wxMOD_CONTROL | wxMOD_SHIFT, -1},
                 {WXK_RIGHT, 0, 1},                {WXK_LEFT, 0, -1}};
  int expected = start;
  for (const auto& press : presses) {
    SCOPED_TRACE(press.key);
    ASSERT_TRUE(gui_test::PressKey(press.key, press.modifiers));
    // Adding count keeps the left side of % from going negative. With 5 tabs, a step back from 0
    // gives (0 - 1 + 5) % 5 = 4.
    expected = (expected + press.step + count) % count;
    ASSERT_TRUE(gui_test::RunUntil([&] { return tabs->GetActive() == expected; }));
    EXPECT_EQ(wxWindow::FindFocus(), tabs->GetStrip());
  }
  gui_test::Screenshot(frame, "gallery-tab-focus");
  // Round at the ends.
  ASSERT_TRUE(tabs->SetActive(count - 1));
  ASSERT_TRUE(gui_test::PressKey(WXK_PAGEDOWN, wxMOD_CONTROL));
  EXPECT_TRUE(gui_test::RunUntil([&] { return tabs->GetActive() == 0; }));
  ASSERT_TRUE(gui_test::PressKey(WXK_PAGEUP, wxMOD_CONTROL));
  EXPECT_TRUE(gui_test::RunUntil([&] { return tabs->GetActive() == count - 1; }));
}

TEST_F(GalleryTest, LayoutIsKeptInTheSettingsFile) {
  // Declared before the file and the store, so it is destroyed after them and the folder outlives
  // both.
  testing_support::TempDir dir;
  win::SettingsFile file(win::SettingsFile::AtPath{dir / "gallery.ini"});
  ui::LayoutStore store(file);
  // Taken before the pane is moved, so that loading it has a real change to undo.
  const std::string original = frame->docking->SaveLayout();
  EXPECT_TRUE(frame->docking->DockTo("item-preview", ui::DockSide::Right));
  EXPECT_EQ(frame->docking->GetPaneSide("item-preview"), ui::DockSide::Right);
  EXPECT_TRUE(frame->docking->LoadLayout(original));
  EXPECT_EQ(frame->docking->GetPaneSide("item-preview"), ui::DockSide::Bottom);

  frame->SetSize(10, 20, 900, 700);
  ui::SaveWindowPlacement(frame, store, "MainFrame");
  frame->grid->Model().SetSort(4, false);
  EXPECT_TRUE(frame->grid->SaveState(store, "ItemList"));
  // Size and sort are changed between saving and loading; otherwise the checks would pass even if
  // nothing were restored.
  frame->SetSize(0, 0, 600, 500);
  frame->grid->Model().SetSort(-1, true);
  EXPECT_TRUE(ui::RestoreWindowPlacement(frame, store, "MainFrame"));
  EXPECT_EQ(frame->GetSize(), wxSize(900, 700));
  EXPECT_TRUE(frame->grid->LoadState(store, "ItemList"));
  EXPECT_EQ(frame->grid->Model().GetSortColumn(), 4);
}

TEST_F(GalleryTest, TheWizardFollowsItsPagesButtonRequests) {
  ui::WizardSheet* wizard = frame->OpenWizard();
  gui_test::Settle();
  EXPECT_FALSE(wizard->BackButton()->IsEnabled());
  EXPECT_TRUE(wizard->NextButton()->IsShown());
  EXPECT_FALSE(wizard->FinishButton()->IsShown());
  // The caption panel counts its steps from 1, while the controller counts pages from 0.
  EXPECT_EQ(wizard->GetCaptionPanel()->GetHighlighted(), 1);

  // Next with an empty name is refused with a message; the user's click on Next is real.
  wxUIActionSimulator mouse;
  ASSERT_TRUE(mouse.MouseMove(gui_test::ScreenCentre(wizard->NextButton())));
  ASSERT_TRUE(mouse.MouseClick());
  ASSERT_TRUE(gui_test::RunUntil([&] { return !boxes.empty(); }));
  EXPECT_EQ(boxes.back().text, "Please enter the job name.");
  EXPECT_EQ(wizard->Controller().GetActiveIndex(), 0);

  // The sheet hands out its pages as a general type; the cast relies on the gallery's wizard
  // having its name page first.
  static_cast<gallery::NamePage*>(wizard->GetPage(0))->name->SetValue(wxT("Nightly"));
  // The pointer still rests on Next from the refused click, so no new move is needed.
  ASSERT_TRUE(mouse.MouseClick());
  ASSERT_TRUE(gui_test::RunUntil([&] { return wizard->Controller().GetActiveIndex() == 1; }));
  gui_test::Settle();  // the posted button request comes after the click
  EXPECT_TRUE(wizard->BackButton()->IsEnabled());
  EXPECT_EQ(wizard->GetCaptionPanel()->GetHighlighted(), 2);
  // Pages are made when they are first reached, so the status page must not exist while page 1 is
  // active.
  EXPECT_FALSE(wizard->Controller().IsPageCreated(2));

  ASSERT_TRUE(wizard->Controller().Next());
  EXPECT_EQ(wizard->CancelButton()->GetLabel(), "Stop");  // until the worker's end is handled
  // Fetched only after Next has made the page active.
  auto* status = static_cast<gallery::StatusPage*>(wizard->GetPage(2));
  ASSERT_TRUE(gui_test::RunUntil([&] { return status->IsFinished(); }, 10000));
  // IsFinished can hold before the buttons have followed, so the loop runs once more to let the
  // waiting requests through.
  gui_test::Settle();
  EXPECT_TRUE(wizard->FinishButton()->IsShown());
  EXPECT_TRUE(wizard->FinishButton()->IsEnabled());
  EXPECT_FALSE(wizard->NextButton()->IsShown());
  EXPECT_FALSE(wizard->CancelButton()->IsEnabled());
  EXPECT_EQ(wizard->CancelButton()->GetLabel(), "Cancel");
  EXPECT_EQ(status->label->GetLabel(), "Process 40 of 40 Item");
  EXPECT_EQ(status->grid->Model().GetRowCount(), 40u);
  gui_test::Screenshot(wizard, "wizard-finished");
  // Finish is another button than the one last clicked, so the pointer has to move.
  ASSERT_TRUE(mouse.MouseMove(gui_test::ScreenCentre(wizard->FinishButton())));
  ASSERT_TRUE(mouse.MouseClick());
  ASSERT_TRUE(gui_test::RunUntil([&] { return wizard->Controller().GetResult() == ui::SheetResult::Finished; }));
}

TEST_F(GalleryTest, StoppingARunAsksFirst) {
  ui::WizardSheet* wizard = frame->OpenWizard();
  static_cast<gallery::NamePage*>(wizard->GetPage(0))->name->SetValue(wxT("Nightly"));
  ASSERT_TRUE(wizard->Controller().Next());
  // The status page starts its worker when it becomes active; its end is posted, so it cannot come
  // before the loop runs again.
  ASSERT_TRUE(wizard->Controller().Next());
  auto* status = static_cast<gallery::StatusPage*>(wizard->GetPage(2));
  answerYes = false;
  // With the answer No, Cancel reports that the sheet stays open and the worker goes on.
  EXPECT_FALSE(wizard->Controller().Cancel());
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back().text, "Would you like to stop the process?");
  EXPECT_EQ(boxes.back().caption, "Confirmation");
  EXPECT_FALSE(wizard->CloseWindow());  // the close box asks the same question
  // The second box shows that the close box did ask and was not just ignored.
  EXPECT_EQ(boxes.size(), 2u);
  // Both questions were answered No, so the run reaches its own end.
  ASSERT_TRUE(gui_test::RunUntil([&] { return status->IsFinished(); }, 10000));
  // After the end Cancel is disabled, and the window's close command closes without a question.
  EXPECT_FALSE(wizard->Controller().Cancel());
  EXPECT_TRUE(wizard->CloseWindow());
  EXPECT_EQ(boxes.size(), 2u);
  // Closing the window counts as Cancelled even after a complete run; Finished comes from the
  // Finish button.
  EXPECT_EQ(wizard->Controller().GetResult(), ui::SheetResult::Cancelled);
}

TEST_F(GalleryTest, TheTabbedSheetMakesTabsWhenShownAndAsksThemOnOk) {
  ui::TabbedSheet* sheet = frame->OpenSheet();
  EXPECT_TRUE(sheet->Controller().IsPageCreated(0));
  EXPECT_FALSE(sheet->Controller().IsPageCreated(1));
  // An accepted OK ends this sheet, so the rest of the test opens a new one.
  EXPECT_TRUE(sheet->PressOk());  // the unshown "Setting" tab is not asked
  sheet = frame->OpenSheet();
  // Showing tab 1 makes it, and OK asks the tabs that have been made. Moving on to tab 2 means
  // that the refusal has to bring tab 1 back.
  ASSERT_TRUE(sheet->SelectTab(1));
  ASSERT_TRUE(sheet->SelectTab(2));
  EXPECT_FALSE(sheet->PressOk());
  EXPECT_EQ(sheet->Controller().GetActiveIndex(), 1);  // the refusing tab is shown
  EXPECT_EQ(sheet->GetNotebook()->GetSelection(), 1);
  EXPECT_EQ(boxes.back().text, "Please enter a thread count of at least 1.");
  // 2 satisfies the minimum of 1, so the same OK now goes through.
  static_cast<gallery::NumberTab*>(sheet->GetPage(1))->number->SetValue(2);
  EXPECT_TRUE(sheet->PressOk());
  EXPECT_EQ(sheet->Controller().GetResult(), ui::SheetResult::Ok);
}

TEST(GalleryClose, AFrameClosedWhileItsWorkerSendsToItEndsCleanly) {
  // The worker sends to the user-interface thread; the frame waits for it while serving its sends.
  auto* frame = new GalleryFrame;
  frame->Show();
  // So many items keep the worker busy when Destroy follows at once. If the frame waited for it
  // without serving its sends, the worker and this thread would wait for each other and the test
  // would hang.
  frame->FillFromWorker(3000);
  frame->Destroy();
  gui_test::Settle();
  // Getting here is the result: no hang and no crash.
  SUCCEED();
}

TEST(GalleryProgram, StartsAndSavesAPictureOfEachPage) {
  testing_support::TempDir dir;
  const std::string out = dir / "shots";
  // The quotes keep paths with spaces in one piece. Both output streams go to a file beside the
  // picture folder, not in it, so it does not add to the count below.
  const std::string command = std::string("'") + QV_GALLERY_PROGRAM + "' --screenshots '" + out + "' > '" +
                              (dir / "out.txt") + "' 2>&1";
  const int status = std::system(command.c_str());
  // std::system returns a wait status, not the exit code; the code can be read from it only if the
  // program ended by itself and not by a signal.
  ASSERT_TRUE(WIFEXITED(status)) << command;
  EXPECT_EQ(WEXITSTATUS(status), 0) << testing_support::ReadFileBytes(dir / "out.txt").size();
  EXPECT_EQ(testing_support::ListNames(out).size(), static_cast<std::size_t>(GalleryFrame::kPageCount) + 4);
}

}  // namespace

namespace {

// The wizard by the keyboard alone: it opens with the first field taking the typing, Enter is Next
// on every page (the focus moves on to the new page's first control) and Finish on the last.
TEST_F(GalleryTest, TheWizardGoesOnByEnter) {
  ui::WizardSheet* wizard = frame->OpenWizard();
  gui_test::Settle();
  auto* name = static_cast<gallery::NamePage*>(wizard->GetPage(0))->name;
  // Keys go to whichever window has the focus, so typing waits until the name field has it.
  ASSERT_TRUE(gui_test::RunUntil([&] { return wxWindow::FindFocus() == name; }));
  wxUIActionSimulator keys;
  ASSERT_TRUE(keys.Text("nightly"));
  // Enter on an empty name would be refused with a message, so the text must have arrived first.
  ASSERT_TRUE(gui_test::RunUntil([&] { return name->GetValue() == "nightly"; }));
  ASSERT_TRUE(gui_test::PressKey(WXK_RETURN));
  ASSERT_TRUE(gui_test::RunUntil([&] { return wizard->Controller().GetActiveIndex() == 1; }));
  gui_test::Settle();
  // The focus must have moved into the new page, or the next Enter would not come from there.
  EXPECT_TRUE(wizard->GetPage(1)->IsDescendant(wxWindow::FindFocus()));
  ASSERT_TRUE(gui_test::PressKey(WXK_RETURN));
  ASSERT_TRUE(gui_test::RunUntil([&] { return wizard->Controller().GetActiveIndex() == 2; }));
  auto* status = static_cast<gallery::StatusPage*>(wizard->GetPage(2));
  ASSERT_TRUE(gui_test::RunUntil([&] { return status->IsFinished(); }, 10000));
  gui_test::Settle();
  // Once the run has ended Finish is the default button, which is what lets the last Enter press
  // it wherever the focus is in the page.
  EXPECT_EQ(wizard->GetDefaultItem(), wizard->FinishButton());
  ASSERT_TRUE(gui_test::PressKey(WXK_RETURN));
  EXPECT_TRUE(gui_test::RunUntil([&] { return wizard->Controller().GetResult() == ui::SheetResult::Finished; }));
}

}  // namespace

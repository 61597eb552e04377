// The restore console's frame as wx windows: the ribbon's categories and its buttons' states and
// texts as the frame's rules give them for a Backup List pane over a real tree, the docking panes,
// the caption bar's colours after a look switch, and the close question. Message boxes are
// answered by the test.
#include <gtest/gtest.h>
#include <wx/panel.h>
#include <wx/uiaction.h>

#include "platform/ui/logic/Looks.h"
#include "platform/ui/wx/Dialogs.h"
#include "platform/ui/wx/Frame.h"
#include "platform/ui/wx/Kit.h"
#include "platform/ui/wx/Ribbon.h"
#include "platform/ui/wx/SmallControls.h"
#include "platform/ui/wx/Theme.h"
#include "platform/win/Settings.h"
#include "restore_console/app/wx/VexmoorWindows.h"
#include "tests/platform/ui/gui/GuiTest.h"
#include "tests/support/ArchiveBytes.h"
#include "tests/support/TestSupport.h"

namespace {

// The Backup List pane: a window over a tree of root (16), one directory (17) with a backup PST
// file (25) and its store root folder (12).
class TreePane : public wxPanel, public restore::IBackupListPane {
 public:
  // The body runs after tree has been constructed, and each parent is inserted before its child
  // because Add needs the parent's handle. The root goes in under parent 0.
  explicit TreePane(wxWindow* parent) : wxPanel(parent) {
    root = Add("Backup Directory", 16, 0);
    directory = Add("Backups", 17, root);
    pst = Add("/backups/mailbox.pst", 25, directory);
    storeRoot = Add("Top of Personal Folders", 12, pst);
  }
  // Stores the type as the item's data, which is the value Type() reads back and the state rules
  // below work from.
  ui::TreeItem Add(const std::string& text, int type, ui::TreeItem parent) {
    const ui::TreeItem item = tree.InsertItem(text, type, type, parent);
    tree.SetItemData(item, type);
    return item;
  }
  // Gives -1 when nothing is selected, so a rule written as a range must first check for a value
  // of at least 0.
  int Type() { return tree.GetSelectedItem() ? static_cast<int>(tree.GetItemData(tree.GetSelectedItem())) : -1; }
  ui::TreeModel& Tree() override { return tree; }
  int LoadBackupDirectories() override { return 1; }
  void RefreshBackupDirectories() override {}
  void AddBackupDirectory() override {}
  void InsertSelectedDirectoryFiles() override {}
  void InsertAllDirectoryFiles() override {}
  bool IsSearchOpen() const override { return false; }
  void ExecuteTreeCommand(int) override {}
  bool AnyDirectoryHasFiles() override { return true; }
  // Source nodes are types 16 to 23: root (16) and directory (17) answer false, pst (25) and
  // storeRoot (12) true. Without the check for 0, an empty selection (-1) would count as "not a
  // source".
  bool IsNotSourceNode() override { return Type() >= 0 && (Type() < 16 || Type() > 23); }
  // Type 12 lies inside the range but is left out, so a store root answers only to
  // IsStoreRootFolder.
  bool IsFolderNode() override { return Type() >= 0 && Type() <= 15 && Type() != 12; }
  bool IsStoreRootFolder() override { return Type() == 12; }
  // The text is set even when the result is false: for pst (25) it becomes "Refresh" with false,
  // which the button test expects as a disabled button that still has its label.
  bool GetRefreshText(std::string& text) override {
    text = Type() == 16 ? "Refresh Backup Directories" : Type() == 12 ? "Refresh Folders" : "Refresh";
    return Type() == 16 || Type() == 12;
  }
  int CountSourceChildren() override { return 1; }

  ui::TreeModel tree;
  ui::TreeItem root = 0, directory = 0, pst = 0, storeRoot = 0;
};

// Holds the one frame of a test, the pane put into it and the record of message boxes. The frame
// is a raw pointer that the destroy handler in MakeFrame sets back to null.
class VexmoorWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    // Records each box as "caption|text" and answers it at once. A Yes/No question follows
    // answerYes at the moment it is asked; other boxes get OK. The lambda captures this, so
    // TearDown has to put the old hook back before the fixture goes.
    previous_ = ui::SetMessageBoxHook([this](const ui::MessageBoxRequest& request) {
      boxes.push_back(request.caption + "|" + request.text);
      return request.buttons == ui::MsgButtons::YesNo ? (answerYes ? ui::IDYES : ui::IDNO) : ui::IDOK;
    });
    ui::SetApplicationName(kVexmoorTitle);
    ui::SetCurrentLook(kVexmoorInitialLook);
  }
  void TearDown() override {
    // The frame is null here if the test already closed it. Closing without the question keeps
    // teardown independent of answerYes, and settling lets the destruction finish while the hook
    // is still in place.
    if (frame) frame->CloseWithoutAsking();
    gui_test::Settle();
    ui::SetMessageBoxHook(previous_);
    ui::SetCurrentLook(kVexmoorInitialLook);
  }
  // Without withTree the backupList factory stays empty and pane stays null. Anything a test wants
  // to set in looks has to be set before this call.
  void MakeFrame(bool withTree) {
    RestorePaneFactories factories;
    if (withTree) {
      factories.backupList = [this](wxWindow* parent, restore::IRestoreFrame&) {
        // The parent window owns the panel, so the fixture never deletes it. The same object is
        // handed over twice, since TreePane is both the window and the IBackupListPane.
        pane = new TreePane(parent);
        return RestorePane<restore::IBackupListPane>{pane, pane};
      };
    }
    VexmoorAppServices services;
    // The address is that of a fixture member, so it stays valid after the local services object
    // is gone.
    services.lookSettings = &looks;
    frame = new CMainFrame(factories, {}, services);
    // Destroy events of child windows also travel up to the frame, so the handler clears the
    // pointer only when the frame itself is the source. Skip lets the other handlers see the
    // event.
    frame->Bind(wxEVT_DESTROY, [this](wxWindowDestroyEvent& event) {
      if (event.GetEventObject() == frame) frame = nullptr;
      event.Skip();
    });
    frame->SetSize(0, 0, 1100, 700);
    frame->Show();
    gui_test::Settle();
  }

  testing_support::RuntimeFolderScope runtime;
  testing_support::ConfigHomeScope config;
  testing_support::ProgramFolderScope program;
  VexmoorLookSettings looks;
  CMainFrame* frame = nullptr;
  TreePane* pane = nullptr;
  std::vector<std::string> boxes;
  // Starts as No, so a close question that a test did not expect leaves the frame open.
  bool answerYes = false;

 private:
  ui::MessageBoxHook previous_;
};

TEST_F(VexmoorWindows, TheFrameHasItsRibbonPanesAndStatusAndTheFocusedPaneChoosesTheCategory) {
  MakeFrame(false);
  ui::Ribbon* ribbon = frame->GetRibbon();
  ASSERT_EQ(ribbon->GetCategoryCount(), 5);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(ribbon->GetCategoryName(i), (std::vector<std::string>{"Folder", "View", "Attachment", "Tools", "Help"})[i]);
  EXPECT_EQ(frame->GetDocking()->GetPaneCaption("backup-list"), "Backup List");
  EXPECT_EQ(frame->GetDocking()->GetPaneSide("backup-list"), ui::DockSide::Left);
  EXPECT_EQ(frame->GetDocking()->GetPaneCaption("item-preview"), "Item Preview");
  EXPECT_EQ(frame->GetDocking()->GetPaneSide("item-preview"), ui::DockSide::Bottom);
  EXPECT_EQ(frame->GetStatus()->GetPaneText(0), "Ridado Pellorin");
  EXPECT_EQ(frame->GetCaptionBar()->GetText(), "Item List");

  // Each step expects a different category from the one before, so an active category that never
  // moved could match at most one of the three.
  for (const auto& [pane, category] : {std::pair{1, "Attachment"}, std::pair{2, "Tools"}, std::pair{0, "View"}}) {
    frame->Logic().SetFocusedPane(pane);
    gui_test::Settle();
    EXPECT_EQ(ribbon->GetCategoryName(ribbon->GetActiveCategory()), category) << pane;
  }
  // Without a Backup List pane the tree commands stay off; Add Backup Directory and Help stay on.
  ribbon->UpdateStates();
  EXPECT_FALSE(ribbon->IsButtonEnabled(vexmoor::kSearch));
  EXPECT_TRUE(ribbon->IsButtonEnabled(vexmoor::kAddSource));
  EXPECT_TRUE(ribbon->IsButtonEnabled(vexmoor::kHelp));
  gui_test::Screenshot(frame, "pellorin-frame");
}

TEST_F(VexmoorWindows, RibbonButtonsTakeTheirStateAndTextFromTheTreeSelection) {
  MakeFrame(true);
  ASSERT_NE(pane, nullptr);
  ui::Ribbon* ribbon = frame->GetRibbon();
  // Rows name their node by pointer to member and are resolved against pane in the loop. For pst
  // the row follows from type 25: GetRefreshText gives "Refresh" and false, while Search is on
  // because a file is selected.
  const struct {
    ui::TreeItem TreePane::*node;
    const char* refresh;
    bool refreshOn, searchOn, createOn;
  } table[] = {{&TreePane::root, "Refresh Backup Directories", true, false, false},
               {&TreePane::pst, "Refresh", false, true, false},
               {&TreePane::storeRoot, "Refresh Folders", true, true, true}};
  for (const auto& row : table) {
    // The selection comes before UpdateStates, because the pane's answers are worked out from
    // whatever is selected when they are asked for.
    pane->tree.SelectItem(pane->*row.node);
    ribbon->UpdateStates();
    EXPECT_EQ(ribbon->GetButtonText(vexmoor::kRefresh), row.refresh);
    EXPECT_EQ(ribbon->IsButtonEnabled(vexmoor::kRefresh), row.refreshOn) << row.refresh;
    EXPECT_EQ(ribbon->IsButtonEnabled(vexmoor::kSearch), row.searchOn) << row.refresh;
    EXPECT_EQ(ribbon->IsButtonEnabled(vexmoor::kCreateFolder), row.createOn) << row.refresh;
  }
}

// The pointer on "Import EML" puts its prompt in the status bar; off it, the frame's text is back.
TEST_F(VexmoorWindows, ThePointerOnAnImportButtonShowsItsPromptInTheStatusBar) {
  MakeFrame(false);
  ui::Ribbon* ribbon = frame->GetRibbon();
  // The buttons are found by their place on the screen, so their category has to be showing first.
  // Categories count from 0.
  ASSERT_TRUE(ribbon->ActivateCategory(3));  // "Tools"
  gui_test::Settle();
  wxUIActionSimulator mouse;
  // Writing int{} gives both pairs the same type, which a loop over a braced list needs.
  for (const auto& [command, prompt] : {std::pair{int{vexmoor::kImportEml}, "Import EML Items in PST file"},
                                        std::pair{int{vexmoor::kImportMsg}, "Import MSG Items in PST file"}}) {
    SCOPED_TRACE(prompt);
    const wxRect button = ribbon->GetButtonScreenRect(command);
    ASSERT_FALSE(button.IsEmpty());
    // Aims at the middle of the width and a third of the way down: a button 60 high is hit 20
    // below its top.
    ASSERT_TRUE(mouse.MouseMove(button.GetLeft() + button.GetWidth() / 2, button.GetTop() + button.GetHeight() / 3));
    // The move reaches the window as an event, so the text is waited for; on failure the text
    // actually shown is printed.
    EXPECT_TRUE(gui_test::RunUntil([&] { return frame->GetStatus()->GetPaneText(0) == prompt; }))
        << frame->GetStatus()->GetPaneText(0);
  }
  gui_test::Screenshot(frame, "pellorin-import-prompt");
  const wxRect caption = frame->GetCaptionBar()->GetScreenRect();
  // The caption bar is outside the ribbon, so this takes the pointer off the button.
  ASSERT_TRUE(mouse.MouseMove(caption.GetLeft() + 40, caption.GetTop() + caption.GetHeight() / 2));
  EXPECT_TRUE(gui_test::RunUntil([&] { return frame->GetStatus()->GetPaneText(0) == "Ridado Pellorin"; }))
      << frame->GetStatus()->GetPaneText(0);
}

TEST_F(VexmoorWindows, ALookSwitchRecoloursTheCaptionBarAndWritesTheLooksValue) {
  // Set before the frame exists; the same 4 is looked for in the settings after the look switch.
  looks.accentColourIndex = 4;
  MakeFrame(false);
  EXPECT_EQ(ui::FromColour(frame->GetCaptionBar()->GetBackgroundColour()), ui::RGB(252, 247, 183));
  // The switch happens with the frame already open, and the test never touches the caption bar
  // itself.
  ui::SetCurrentLook(26);
  gui_test::Settle();
  EXPECT_EQ(ui::FromColour(frame->GetCaptionBar()->GetBackgroundColour()), ui::RGB(255, 223, 132));
  EXPECT_EQ(ui::FromColour(frame->GetCaptionBar()->GetForegroundColour()), ui::RGB(0, 0, 0));
  win::SettingsFile settings(kVexmoorRegistryKey);
  // Read through a separate settings object, with -1 as the answer for a missing value, so 4 can
  // only come from a stored entry.
  EXPECT_EQ(settings.GetInt(kVexmoorSettingsBase, "AccentColorIndex", -1), 4);
  // A second switch shows that the bar follows later changes as well as the first.
  ui::SetCurrentLook(14);
  gui_test::Settle();
  EXPECT_EQ(ui::FromColour(frame->GetCaptionBar()->GetBackgroundColour()), ui::RGB(255, 236, 130));
}

TEST_F(VexmoorWindows, NoToTheCloseQuestionKeepsTheConsoleRunning) {
  MakeFrame(false);
  answerYes = false;
  frame->Close();
  gui_test::Settle();
  // Destruction of a top-level window is deferred, so this check counts only after Settle has run
  // pending events.
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(boxes, (std::vector<std::string>{"Confirmation|Are you sure, you want to close the application?"}));
  answerYes = true;
  frame->Close();
  // The wait ends when the destroy handler clears frame; TearDown then has nothing left to close.
  EXPECT_TRUE(gui_test::RunUntil([&] { return frame == nullptr; }));
}

}  // namespace

// The preview's attachment grid: button states, the focused pane kept with the attachment tab, and
// opening and saving attachments of an item of a real backup store (risky types only after a
// warning, never runnable, saved under numbered names and never over an existing file).
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "platform/win/Files.h"
#include "restore_console/preview/ItemPreviewLoader.h"
#include "tests/restore_console/preview/PreviewFixture.h"

namespace preview_test {
namespace {

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

mode_t Mode(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class AttachmentCommandsTest : public PreviewTest {
 protected:
  void SetUp() override {
    PreviewTest::SetUp();
    pane_ = std::make_unique<CQZPreviewView>(frame_, desktop_.Make());
    CItemPreviewLoader(frame_, *pane_).PreviewItem(full_);
    frame_.selectedRow = full_;
    ASSERT_EQ(Grid().GetRowCount(), 4u);
  }
  ui::GridModel& Grid() { return pane_->Attachments().Grid(); }
  void Select(std::initializer_list<std::size_t> lines) {
    Grid().ClearSelection();
    for (std::size_t line : lines) Grid().SetSelected(Grid().GetRowAt(line), true);
  }
  std::unique_ptr<CQZPreviewView> pane_;
};

TEST_F(AttachmentCommandsTest, ButtonStatesAndTheFocusedPaneFollowTheAttachmentTab) {
  CQZPriviewAttach::ButtonStates states = pane_->Attachments().UpdateAttachmentButtons();
  EXPECT_FALSE(states.open);
  EXPECT_FALSE(states.save);
  EXPECT_TRUE(states.selectAll);
  Select({1});
  int selected = -1;
  EXPECT_EQ(pane_->CountCheckedAttachments(selected), 0) << "another tab is in front";
  EXPECT_EQ(selected, 0);
  EXPECT_FALSE(pane_->HasCheckedAttachment());

  frame_.focused = restore::kPaneItemList;
  pane_->OnChangeActiveTab(kTabAttachment);
  EXPECT_EQ(frame_.focused, restore::kPaneAttachmentGrid);
  EXPECT_EQ(pane_->CountCheckedAttachments(selected), 4);
  EXPECT_EQ(selected, 1);
  EXPECT_TRUE(pane_->HasCheckedAttachment());
  pane_->ExecuteAttachmentCommand(ID_ATTACHMENTLIST_SELECTALL);
  states = pane_->Attachments().UpdateAttachmentButtons();
  EXPECT_TRUE(states.open && states.save);
  EXPECT_FALSE(states.selectAll);

  pane_->OnChangeActiveTab(kTabItemProperty);
  EXPECT_EQ(frame_.focused, restore::kPaneItemList) << "the pane in front before the attachment tab";
  frame_.focused = restore::kPaneFolderTree;
  pane_->OnChangeActiveTab(kTabRecipient);
  EXPECT_EQ(frame_.focused, restore::kPaneItemList);

  // An item shown while the attachment tab is in front keeps that tab and its new rows.
  pane_->OnChangeActiveTab(kTabAttachment);
  CItemPreviewLoader(frame_, *pane_).PreviewItem(bare_);
  EXPECT_EQ(pane_->GetActiveTab(), kTabAttachment);
  EXPECT_EQ(pane_->CountCheckedAttachments(selected), 0);
  EXPECT_FALSE(pane_->Attachments().UpdateAttachmentButtons().selectAll) << "an empty grid";
}

// Clearing the preview empties every tab before the start page comes back, and both clearing and
// showing an item take the focused pane of that moment as the one to bring back when the
// attachment tab is left.
TEST_F(AttachmentCommandsTest, ClearingEmptiesEveryTabAndShowingRenewsThePaneBroughtBack) {
  ASSERT_GT(pane_->PropertyGrid().GetRowCount(), 0u);
  ASSERT_GT(pane_->Recipients().Grid().GetRowCount(), 0u);
  frame_.focused = restore::kPaneFolderTree;
  pane_->OnChangeActiveTab(kTabAttachment);
  Select({0});

  frame_.focused = restore::kPaneItemList;  // the list took the focus, then the preview is cleared
  pane_->ShowPSTItem(nullptr);
  EXPECT_TRUE(pane_->IsStartPageShown());
  EXPECT_EQ(pane_->PropertyGrid().GetRowCount(), 0u);
  EXPECT_EQ(pane_->Recipients().Grid().GetRowCount(), 0u);
  EXPECT_EQ(Grid().GetRowCount(), 0u);
  EXPECT_EQ(pane_->Attachments().GetSourceKind(), kSourceKindCleared);
  const CQZPriviewAttach::ButtonStates cleared = pane_->Attachments().UpdateAttachmentButtons();
  EXPECT_FALSE(cleared.open || cleared.save || cleared.selectAll) << "no stale buttons on an emptied grid";
  int selected = -1;
  EXPECT_EQ(pane_->CountCheckedAttachments(selected), 0);
  EXPECT_EQ(selected, 0);
  frame_.focused = restore::kPaneAttachmentGrid;
  pane_->OnChangeActiveTab(kTabItemBody);
  EXPECT_EQ(frame_.focused, restore::kPaneItemList);

  pane_->OnChangeActiveTab(kTabAttachment);
  frame_.focused = restore::kPaneFolderTree;
  CItemPreviewLoader(frame_, *pane_).PreviewItem(full_);
  EXPECT_FALSE(pane_->IsStartPageShown());
  EXPECT_EQ(pane_->Attachments().GetSourceKind(), kSourceKindBackupDirectory);
  EXPECT_EQ(Grid().GetRowCount(), 4u);
  EXPECT_EQ(Grid().GetSelectedCount(), 0u) << "each item starts with no attachment selected";
  frame_.focused = restore::kPaneAttachmentGrid;
  pane_->OnChangeActiveTab(kTabRecipient);
  EXPECT_EQ(frame_.focused, restore::kPaneFolderTree);
}

TEST_F(AttachmentCommandsTest, OpenWritesTheFirstSelectedAttachmentPrivatelyAndWarnsBeforeRiskyTypes) {
  Select({2, 0});
  std::string path = pane_->Attachments().OpenCheckedAttachment();
  EXPECT_EQ(desktop_.opened, std::vector<std::string>{path});
  EXPECT_EQ(path, TempFolder("RidadoLiveAttach") + "/notes.txt") << "the first selected in row order";
  EXPECT_EQ(FileText(path), "first notes");
  EXPECT_TRUE(desktop_.questions.empty());
  EXPECT_EQ(Mode(path) & 0111, 0u);

  // A program: asked first; No opens nothing.
  Select({1});
  desktop_.opened.clear();
  EXPECT_EQ(pane_->Attachments().OpenCheckedAttachment(), "");
  ASSERT_EQ(desktop_.questions.size(), 1u);
  EXPECT_NE(desktop_.questions[0].find("\"setup.exe\""), std::string::npos);
  EXPECT_TRUE(desktop_.opened.empty());
  EXPECT_TRUE(win::PathExists(path)) << "nothing was opened, so the folder was not emptied";

  desktop_.answerYes = true;
  path = pane_->Attachments().OpenCheckedAttachment();
  EXPECT_EQ(desktop_.opened, std::vector<std::string>{path});
  EXPECT_EQ(path, TempFolder("RidadoLiveAttach") + "/setup.exe");
  EXPECT_EQ(Mode(path) & 0111, 0u) << "never runnable";
  EXPECT_FALSE(win::PathExists(TempFolder("RidadoLiveAttach") + "/notes.txt")) << "the earlier copy is cleared";

  // An opener that finds no program for the type says so itself: the pane adds no second box.
  desktop_.openError = "Cannot open setup.exe: no program is set up to open it.";
  EXPECT_FALSE(pane_->Attachments().OpenCheckedAttachment().empty());
  EXPECT_TRUE(desktop_.messages.empty());
  desktop_.openError.clear();

  // Without a selected list row nothing is read.
  frame_.selectedRow = {};
  desktop_.opened.clear();
  EXPECT_EQ(pane_->Attachments().OpenCheckedAttachment(), "");
  EXPECT_TRUE(desktop_.opened.empty());
}

TEST_F(AttachmentCommandsTest, SaveWritesEverySelectedRowUnderAFreeName) {
  const std::string target = Path("target");
  ASSERT_EQ(::mkdir(target.c_str(), 0700), 0);
  std::string error;
  ASSERT_TRUE(win::WriteFileAtomically(target + "/notes.txt", "mine", 0600, error)) << error;
  // A link that points nowhere holds its name too, and is never written through.
  ASSERT_EQ(::symlink(Path("nowhere").c_str(), (target + "/report.final.pdf").c_str()), 0);

  // Nothing selected: no folder is asked for. A cancelled chooser saves nothing.
  EXPECT_TRUE(pane_->Attachments().SaveCheckedAttachments().empty());
  EXPECT_TRUE(desktop_.chooserTitles.empty());
  Select({0, 1, 2, 3});
  EXPECT_TRUE(pane_->Attachments().SaveCheckedAttachments().empty());
  EXPECT_EQ(desktop_.chooserTitles, std::vector<std::string>{"Please select the target folder"});

  desktop_.targetFolder = target;
  const std::vector<std::string> written = pane_->Attachments().SaveCheckedAttachments();
  EXPECT_EQ(written, (std::vector<std::string>{target + "/notes1.txt", target + "/setup.exe", target + "/notes2.txt",
                                               target + "/report.final1.pdf"}));
  EXPECT_FALSE(win::PathExists(Path("nowhere")));
  EXPECT_EQ(FileText(target + "/notes.txt"), "mine") << "an existing file is never replaced";
  EXPECT_EQ(FileText(target + "/notes1.txt"), "first notes");
  EXPECT_EQ(FileText(target + "/notes2.txt"), "second notes");
  EXPECT_EQ(Mode(target + "/setup.exe") & 0111, 0u);
  EXPECT_TRUE(desktop_.questions.empty()) << "saving runs nothing, so it asks nothing";

  // The same selection again numbers on.
  const std::vector<std::string> again = pane_->Attachments().SaveCheckedAttachments();
  ASSERT_EQ(again.size(), 4u);
  EXPECT_EQ(again[0], target + "/notes3.txt");
  EXPECT_EQ(again[1], target + "/setup1.exe");
}

TEST(AttachmentNames, RiskyTypesAreTheOnesThatRunCode) {
  for (const char* name : {"setup.exe", "run.SH", "x.desktop", "macro.vbs", "a.b.jar", "installer.msi"})
    EXPECT_TRUE(IsRiskyAttachmentName(name)) << name;
  for (const char* name : {"notes.txt", "photo.jpg", "report.final.pdf", "exe", ".sh", "mail.eml"})
    EXPECT_FALSE(IsRiskyAttachmentName(name)) << name;
}

}  // namespace
}  // namespace preview_test

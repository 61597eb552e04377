// Loading the selected item into the preview pane and opening items, against a real backup store
// session over an engine-written PST: the header with its fallbacks from the list row, the tabs,
// the body file and its working folder, the empty state, and the MSG handed to the opener.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/paths/PathFunctions.h"
#include "platform/outlook/msg/MsgFile.h"
#include "platform/win/Files.h"
#include "restore_console/preview/ItemPreviewLoader.h"
#include "restore_console/preview/WorkingFolder.h"
#include "tests/restore_console/preview/PreviewFixture.h"

namespace preview_test {
namespace {

std::vector<std::string> Column(const ui::GridModel& grid, int col) {
  std::vector<std::string> texts;
  for (ui::RowId row : grid.GetRows()) texts.push_back(grid.GetText(row, col));
  return texts;
}

bool HasExecuteBits(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && (st.st_mode & 0111) != 0;
}

TEST_F(PreviewTest, LoadsTheSelectedItemAndFallsBackToTheRowForAnEmptyHeader) {
  CQZPreviewView pane(frame_, desktop_.Make());
  CItemPreviewLoader loader(frame_, pane);
  ASSERT_TRUE(pane.IsStartPageShown());

  loader.PreviewItem(full_);
  const std::string firstBody = loader.LastBodyFile();
  EXPECT_EQ(firstBody.rfind(TempFolder("VexmoorPreview") + "/{", 0), 0u) << firstBody;
  EXPECT_EQ(firstBody.substr(firstBody.size() - 4), ".mht");
  EXPECT_GT(GetFileSize64(firstBody), 0);
  EXPECT_FALSE(pane.IsStartPageShown());
  EXPECT_EQ(pane.Body().ShownSubject(), "Quarterly figures") << "the item's own subject wins";
  EXPECT_EQ(pane.Body().ShownSender(), "Ann Sender");
  EXPECT_EQ(pane.Body().ShownDate(), list_.GetText(full_.row, 5));
  EXPECT_FALSE(pane.Body().ShownDate().empty());
  EXPECT_EQ(pane.Body().Recipients(), "Bob");
  EXPECT_EQ(pane.Body().AttachmentNames(),
            (std::list<std::string>{"notes.txt", "setup.exe", "notes.txt", "report.final.pdf"}));
  EXPECT_EQ(pane.Body().BodyFile(), firstBody);

  // Tabs: attachments with their types, sizes and positions; recipients SMTP first, else native.
  const ui::GridModel& attachments = pane.Attachments().Grid();
  EXPECT_EQ(Column(attachments, kAttachColumnName),
            (std::vector<std::string>{"notes.txt", "setup.exe", "notes.txt", "report.final.pdf"}));
  EXPECT_EQ(Column(attachments, kAttachColumnType), (std::vector<std::string>{"txt", "exe", "txt", "pdf"}));
  EXPECT_GE(std::stoi(Column(attachments, kAttachColumnSize).front()), 11) << "the plain byte count";
  EXPECT_EQ(Column(attachments, kAttachColumnPosition), (std::vector<std::string>{"1", "2", "3", "4"}));
  EXPECT_EQ(pane.Attachments().GetSourceKind(), 17);
  // The same notes text once more and one byte longer at position 3: the sizes are the attachments'
  // own, by position, as plain byte counts.
  const std::vector<std::string> sizes = Column(attachments, kAttachColumnSize);
  for (const std::string& size : sizes) EXPECT_EQ(size.find_first_not_of("0123456789"), std::string::npos) << size;
  EXPECT_EQ(std::stoi(sizes[2]) - std::stoi(sizes[0]), 1);
  // Recipients in the item's order: the SMTP address wins over the directory one, else "EX" with
  // the native address (empty when there is none); types other than Cc and Bcc are "TO".
  const ui::GridModel& recipients = pane.Recipients().Grid();
  std::vector<std::string> rows;
  for (ui::RowId row : recipients.GetRows())
    rows.push_back(recipients.GetText(row, 0) + "|" + recipients.GetText(row, 1) + "|" + recipients.GetText(row, 2) +
                   "|" + recipients.GetText(row, 3));
  EXPECT_EQ(rows, (std::vector<std::string>{"Bob|SMTP|bob@example.org|TO", "Carol|EX|/o=Org/cn=carol|CC",
                                            "Dave|SMTP|dave@example.org|BCC", "Erin|EX||TO"}));
  EXPECT_NE(pane.PropertyGrid().FindRow({{kPropColumnTagName, "PR_SUBJECT"}}), 0u);

  // The next item: the first body file is gone, and the empty subject and sender come from the row.
  loader.PreviewItem(bare_);
  EXPECT_FALSE(win::PathExists(firstBody));
  EXPECT_TRUE(win::PathExists(loader.LastBodyFile()));
  EXPECT_EQ(pane.Body().ShownSubject(), "Row subject");
  EXPECT_EQ(pane.Body().ShownSender(), "Row sender");
  EXPECT_EQ(pane.Body().ShownDate(), list_.GetText(bare_.row, 5));
  EXPECT_EQ(pane.Attachments().Grid().GetRowCount(), 0u);

  // A row of another source kind changes nothing.
  frame_.sourceKind = 16;
  loader.PreviewItem(full_);
  EXPECT_EQ(pane.Body().ShownSubject(), "Row subject");

  // No row: the start page, with every tab emptied.
  frame_.sourceKind = 17;
  loader.PreviewItem({});
  EXPECT_TRUE(pane.IsStartPageShown());
  EXPECT_EQ(pane.PropertyGrid().GetRowCount(), 0u);
  EXPECT_EQ(pane.Recipients().Grid().GetRowCount(), 0u);
  EXPECT_EQ(pane.Attachments().GetSourceKind(), 18);

  // No session for the selected folder: the empty state as well.
  loader.PreviewItem(full_);
  frame_.session = nullptr;
  loader.PreviewItem(full_);
  EXPECT_TRUE(pane.IsStartPageShown());
  EXPECT_EQ(pane.Attachments().Grid().GetRowCount(), 0u);
}

TEST_F(PreviewTest, AnItemThatIsGoneShowsTheRowsHeaderAndNoBody) {
  CQZPreviewView pane(frame_, desktop_.Make());
  CItemPreviewLoader loader(frame_, pane);
  const restore::ListRowRef gone = AddRow("Gone", "Nobody", {}, "00000000DEADBEEF");
  loader.PreviewItem(gone);
  EXPECT_FALSE(pane.IsStartPageShown());
  EXPECT_EQ(pane.Body().ShownSubject(), "Gone");
  EXPECT_EQ(pane.Body().ShownSender(), "Nobody");
  EXPECT_EQ(pane.Body().ShownDate(), "") << "a row without a date";
  EXPECT_FALSE(win::PathExists(loader.LastBodyFile()));
  EXPECT_EQ(pane.Attachments().Grid().GetRowCount(), 0u);
  EXPECT_EQ(pane.PropertyGrid().GetRowCount(), 0u);
  EXPECT_TRUE(desktop_.messages.empty());
}

// A body file that cannot be written (the temporary folder's disk is full) is no empty page: the
// body tab says why.
TEST_F(PreviewTest, ABodyThatCannotBeWrittenSaysWhy) {
  testing_support::SmallDisk disk(1u << 20);
  if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
  rdo_test::EnvScope temp("TMPDIR", disk.path());
  ASSERT_FALSE(GetTempFolderPath().empty());
  {
    const std::string filler = disk / "filler";
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
  }
  CQZPreviewView pane(frame_, desktop_.Make());
  CItemPreviewLoader loader(frame_, pane);
  loader.PreviewItem(full_);
  EXPECT_EQ(pane.Body().ShownSubject(), "Quarterly figures");
  EXPECT_EQ(pane.Body().BodyNote().rfind(kPreviewBodyNotWritten, 0), 0u) << pane.Body().BodyNote();
  EXPECT_NE(pane.Body().BodyNote().find("space"), std::string::npos) << pane.Body().BodyNote();
  EXPECT_TRUE(desktop_.messages.empty());

  // With room again the next item shows its body, and no note.
  ::unlink((disk / "filler").c_str());
  loader.PreviewItem(bare_);
  EXPECT_TRUE(pane.Body().BodyNote().empty());
  EXPECT_GT(GetFileSize64(loader.LastBodyFile()), 0);
}

TEST_F(PreviewTest, OpeningWritesAUnicodeMsgAndHandsItToTheOpener) {
  const PreviewDesktop desktop = desktop_.Make();
  const std::string first = OpenListItemInDefaultProgram(frame_, full_, desktop);
  ASSERT_EQ(desktop_.opened, std::vector<std::string>{first});
  EXPECT_EQ(first.rfind(TempFolder("OpenLiveItem") + "/{", 0), 0u) << first;
  EXPECT_EQ(first.substr(first.size() - 4), ".msg");
  EXPECT_FALSE(HasExecuteBits(first));
  mapi::ItemMessage message;
  std::string error;
  ASSERT_TRUE(msgfile::ReadMsgFile(first, message, error)) << error;
  EXPECT_EQ(mapi::GetText(message.data.props, 0x0037), "Quarterly figures");
  EXPECT_EQ(message.data.attachments.size(), 4u);

  // The same item again from the search results: a new name, the first copy gone.
  const std::string second = OpenItemInDefaultProgram(frame_, full_, desktop);
  EXPECT_NE(second, first);
  EXPECT_TRUE(win::PathExists(second));
  EXPECT_FALSE(win::PathExists(first));

  // An opener that finds no program for message files says so itself (the kit's opener): from
  // either list the file is handed to it, and the lists add no second box.
  desktop_.openError = "Cannot open x.msg: no program is set up to open it.";
  desktop_.opened.clear();
  EXPECT_FALSE(OpenItemInDefaultProgram(frame_, full_, desktop).empty());
  EXPECT_FALSE(OpenListItemInDefaultProgram(frame_, full_, desktop).empty());
  EXPECT_EQ(desktop_.opened.size(), 2u);
  EXPECT_TRUE(desktop_.messages.empty());
  desktop_.openError.clear();
  desktop_.messages.clear();
  const std::string last = OpenItemInDefaultProgram(frame_, full_, desktop);

  // Nothing happens, and nothing is said, without an entry id, another source kind or a session.
  desktop_.opened.clear();
  EXPECT_EQ(OpenListItemInDefaultProgram(frame_, AddRow("s", "f", {}, ""), desktop), "");
  frame_.sourceKind = 16;
  EXPECT_EQ(OpenItemInDefaultProgram(frame_, full_, desktop), "");
  frame_.sourceKind = 17;
  frame_.session = nullptr;
  EXPECT_EQ(OpenListItemInDefaultProgram(frame_, full_, desktop), "");
  EXPECT_TRUE(desktop_.opened.empty());
  EXPECT_TRUE(desktop_.messages.empty());
  EXPECT_TRUE(win::PathExists(last)) << "nothing was opened, so nothing was cleared";
}

// The working folders are emptied only where they belong, and never through a link.
TEST_F(PreviewTest, WorkingFolderDeletionRefusesWhatIsNotItsOwn) {
  const std::string temp = GetTempFolderPath();
  ASSERT_EQ(temp, TempFolder("").substr(0, TempFolder("").size() - 1));
  const std::string outside = Path("outside");
  ASSERT_EQ(::mkdir(outside.c_str(), 0700), 0);
  const std::string precious = outside + "/precious.txt";
  std::string error;
  ASSERT_TRUE(win::WriteFileAtomically(precious, "keep", 0600, error)) << error;
  ASSERT_EQ(::symlink(outside.c_str(), (temp + "/linked").c_str()), 0);

  const struct {
    std::string path;
    const char* why;
  } refused[] = {
      {"", "empty"},
      {"VexmoorPreview", "relative"},
      {temp, "the private folder itself"},
      {outside, "outside the private folder"},
      {temp + "/../outside", "a walk up"},
      {temp + "/linked", "a link"},
      {temp + "x/VexmoorPreview", "a sibling that shares the prefix"},
  };
  for (const auto& c : refused) {
    EXPECT_FALSE(DeleteWorkingFolder(c.path)) << c.why;
  }
  EXPECT_TRUE(win::PathExists(precious));
  EXPECT_EQ(PrepareWorkingFolder("linked"), "") << "a link in the folder's place is never written through";
  EXPECT_TRUE(win::PathExists(precious));

  // Its own folder goes with everything in it, links removed and not followed.
  const std::string folder = PrepareWorkingFolder(kPreviewFolderName);
  ASSERT_EQ(folder, temp + "/VexmoorPreview");
  ASSERT_EQ(::mkdir((folder + "/sub").c_str(), 0700), 0);
  ASSERT_TRUE(win::WriteFileAtomically(folder + "/sub/a.mht", "x", 0600, error)) << error;
  ASSERT_EQ(::symlink(outside.c_str(), (folder + "/out").c_str()), 0);
  EXPECT_TRUE(DeleteWorkingFolder(folder));
  EXPECT_FALSE(win::PathExists(folder));
  EXPECT_TRUE(win::PathExists(precious));

  // When the console starts and ends its three working folders go with what they hold, and
  // nothing beside them.
  for (const char* name : {kPreviewFolderName, kOpenItemFolderName, kLiveAttachFolderName}) {
    const std::string made = PrepareWorkingFolder(name);
    ASSERT_FALSE(made.empty()) << name;
    ASSERT_TRUE(win::WriteFileAtomically(made + "/left.bin", "x", 0600, error)) << error;
  }
  ASSERT_EQ(::mkdir((temp + "/Other").c_str(), 0700), 0);
  RemoveWorkingFolders();
  for (const char* name : {kPreviewFolderName, kOpenItemFolderName, kLiveAttachFolderName})
    EXPECT_FALSE(win::PathExists(temp + "/" + name)) << name;
  EXPECT_TRUE(win::PathExists(temp + "/Other"));
  EXPECT_TRUE(win::PathExists(precious));
}

}  // namespace
}  // namespace preview_test

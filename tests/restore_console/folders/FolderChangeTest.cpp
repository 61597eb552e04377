// The folder create, rename and delete rules against a backup PST written by our engine and opened
// by the backup store session as the console opens it: the store and the tree change together,
// refusals leave both as they were, a file another writer holds is never changed, and the file
// reads back sound in pstcheck and readpst.
#include "restore_console/folders/FolderChange.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>

#include "platform/outlook/pst/messaging/PstStore.h"
#include "restore_console/store/BackupStoreSession.h"
#include "restore_console/tree/FoldersTreeLogic.h"
#include "tests/platform/outlook/rdo/RdoTestUtil.h"
#include "tests/restore_console/folders/BackupPstWorld.h"
#include "tests/support/ExternalTools.h"
#include "tools/pstcheck/PstCheck.h"

namespace {

using namespace restore;
namespace fs = std::filesystem;

// "name:class" of every folder below the IPM subtree, depth first, children in brackets.
std::string DescribeFolders(pst::PstStore& store, pst::NID parent) {
  std::vector<pst::FolderInfo> children;
  std::string error;
  EXPECT_TRUE(store.ListSubfolders(parent, children, error)) << error;
  std::string text;
  for (const pst::FolderInfo& f : children) {
    // The class may be empty: "Deleted Items" comes out as "Deleted Items:;", while a folder with
    // children reads "Inbox:IPF.Note[Projects:IPF.Note;];".
    text += f.displayName + ":" + f.containerClass;
    const std::string below = DescribeFolders(store, f.nid);
    if (!below.empty()) text += "[" + below + "]";
    text += ";";
  }
  return text;
}

// Opens the file anew for reading, so the text shows what was written to disk and not what the
// session or the tree believes. A failed open is reported and gives an empty string.
std::string FileFolders(const std::string& path) {
  std::string error;
  auto store = pst::PstStore::Open(path, false, error);
  EXPECT_TRUE(store) << error;
  return store ? DescribeFolders(*store, store->IpmSubtree()) : std::string();
}

class FolderChangeTest : public rdo_test::RdoTest, public folders_test::BackupPstWorld {
 protected:
  // A fatal failure while the PST is written or loaded makes gtest skip the test body, so the
  // tests can rely on `storeNode` and `pstNode`.
  void SetUp() override { Open(Path("backup.pst")); }
};

TEST_F(FolderChangeTest, CreatesEachFolderTypeWithItsClassAndNode) {
  struct Case {
    std::string typed, type;
    std::string created;  // what the store and the tree get
    std::string containerClass;
    // The item data the tree node carries, which follows from the folder type.
    int code;
  };
  // The type text decides class and code together. An unknown text falls back to IPF.Post with
  // code 10, the same pair that the InfoPath and the mail types give.
  const Case cases[] = {
      {"Termine", "Calendar Items", "Termine", "IPF.Appointment", 1},
      {"Leute", "Contact Items", "Leute", "IPF.Contact", 11},
      {"Forms", "InfoPath Form Items", "Forms", "IPF.Post", 10},
      {"Tagebuch", "Journal Items", "Tagebuch", "IPF.Journal", 4},
      {"  Post Ü  ", "Mail and Post Items", "Post Ü", "IPF.Post", 10},
      {"Zettel", "Note Items", "Zettel", "IPF.StickyNote", 5},
      {"Aufgaben", "Task Items", "Aufgaben", "IPF.Task", 8},
      {"Other", "Something else", "Other", "IPF.Post", 10},
  };
  // Both strings grow in creation order, because new folders are expected behind the existing ones
  // in the tree as well as in the file.
  std::string expectedNodes, expectedClasses;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // A copy, since CreateFolderOnOK writes the trimmed name back: "  Post Ü  " returns as "Post
    // Ü".
    std::string name = c.typed;
    const FolderDialogResult result = CreateFolderOnOK(For(storeNode), name, c.type);
    EXPECT_TRUE(result.close) << result.message;
    EXPECT_EQ(name, c.created);
    expectedNodes += c.created + "=" + std::to_string(c.code) + ";";
    expectedClasses += c.created + ":" + c.containerClass + ";";
  }
  // A sub-folder below a folder, and the refusals, which change nothing.
  std::string name = "2025";
  EXPECT_TRUE(CreateFolderOnOK(For(Child(Child(storeNode, "Inbox"), "Projects")), name, kDefaultFolderType).close);
  // Taken after the last successful change, so the comparison below covers the refusals alone.
  const std::string before = Nodes();
  struct Refusal {
    std::string name;
    std::string message;  // empty: any message
  } refusals[] = {{"   ", kEnterNewFolderName}, {"a/b", ""},     {"a\\b", ""}, {"x<<VSFOLDERTag>>y", ""},
                  {"..", ""},                  {"tab\there", ""}, {"Inbox", ""}};
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    std::string typed = r.name;
    const FolderDialogResult result = CreateFolderOnOK(For(storeNode), typed, kDefaultFolderType);
    EXPECT_FALSE(result.close);
    EXPECT_FALSE(result.message.empty());
    if (!r.message.empty()) {
      EXPECT_EQ(result.message, r.message);
    }
  }
  EXPECT_EQ(Nodes(), before);
  // Equality with `before` would also hold if the earlier creations had gone astray; this pins the
  // whole tree, with 2025 two levels below the store node.
  EXPECT_EQ(Nodes(), "Deleted Items=9;Inbox=3[Projects=10[2025=10;];];Calendar=1;" + expectedNodes);

  // The PST-file node is no folder: nothing is opened, whatever folders are named like its path.
  name = "Never";
  const FolderDialogResult onFile = CreateFolderOnOK(For(pstNode), name, kDefaultFolderType);
  EXPECT_FALSE(onFile.close);
  EXPECT_EQ(onFile.message, kFailedToAccessFolder);

  EXPECT_TRUE(session.HasCurrentStore()) << "the reader is back after each change";
  // The session logs off first, so the file is read and checked without the console's reader on
  // it.
  session.LogoffStoreSession();
  EXPECT_EQ(FileFolders(pstPath),
            "Deleted Items:;Inbox:IPF.Note[Projects:IPF.Note[2025:IPF.Post;];];Calendar:IPF.Appointment;" + expectedClasses);
  const auto check = pstcheck::CheckPstFile(pstPath);
  EXPECT_EQ(check.verdict, pstcheck::Verdict::kValid) << check.message;
}

TEST_F(FolderChangeTest, RenamesAndDeletesOnlyFoldersOfTheStore) {
  // The handles are taken once and used throughout: a rename changes a node's text in place, and
  // `inbox` still names its node after its child was renamed.
  const ui::TreeItem inbox = Child(storeNode, "Inbox");
  const ui::TreeItem projects = Child(inbox, "Projects");
  const ui::TreeItem calendar = Child(storeNode, "Calendar");

  std::string name = "  Projekte Ü ";
  EXPECT_TRUE(RenameFolderOnOK(For(projects), name).close);
  EXPECT_EQ(name, "Projekte Ü");
  name = "Calendar";
  // The check for taken names must not count the folder itself. Against a sibling it ignores case:
  // Inbox cannot become "calendar" below.
  EXPECT_TRUE(RenameFolderOnOK(For(calendar), name).close) << "its own name again";
  struct Refusal {
    ui::TreeItem node;
    std::string name, message;
  } refusals[] = {{inbox, "calendar", kFolderAlreadyExists},
                  {inbox, " ", kEnterNewFolderNameRename},
                  {inbox, "In|box", ""},
                  {pstNode, "Renamed", kFailedToAccessFolder}};
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    std::string typed = r.name;
    const FolderDialogResult result = RenameFolderOnOK(For(r.node), typed);
    EXPECT_FALSE(result.close);
    if (r.message.empty()) {
      EXPECT_FALSE(result.message.empty());
    } else {
      EXPECT_EQ(result.message, r.message);
    }
  }
  name = "Renamed";
  EXPECT_TRUE(RenameFolderOnOK(For(storeNode), name).close) << "the store node closes without a change";
  EXPECT_EQ(tree.GetItemText(storeNode), "Backup");
  EXPECT_EQ(Nodes(), "Deleted Items=9;Inbox=3[Projekte Ü=10;];Calendar=1;");

  const FolderDialogResult onFile = DeleteFolderOnOK(For(pstNode));
  EXPECT_FALSE(onFile.close);
  EXPECT_EQ(onFile.message, kFailedToAccessFolder);
  // Like the rename, this closes without touching anything: the node list below lacks just Inbox
  // and what was under it.
  EXPECT_TRUE(DeleteFolderOnOK(For(storeNode)).close);
  EXPECT_TRUE(DeleteFolderOnOK(For(inbox)).close) << "with its sub-folder";
  EXPECT_EQ(Nodes(), "Deleted Items=9;Calendar=1;");
  // Neither deletion may take the PST file's own node out of the tree.
  EXPECT_TRUE(tree.Exists(pstNode));

  session.LogoffStoreSession();
  EXPECT_EQ(FileFolders(pstPath), "Deleted Items:;Calendar:IPF.Appointment;");
  const auto check = pstcheck::CheckPstFile(pstPath);
  EXPECT_EQ(check.verdict, pstcheck::Verdict::kValid) << check.message;
}

TEST_F(FolderChangeTest, AFileAnotherWriterHoldsIsNeverChanged) {
  {
    // A backup job writing the file holds the writer's lock on it.
    std::string error;
    // `true` opens for writing and takes the lock. The store has to stay open across both
    // attempts, so it is closed at the end of the block.
    auto job = pst::PstStore::Open(pstPath, true, error);
    ASSERT_TRUE(job) << error;
    std::string name = "New";
    const FolderDialogResult created = CreateFolderOnOK(For(storeNode), name, kDefaultFolderType);
    EXPECT_FALSE(created.close);
    EXPECT_NE(created.message.find("a backup job may be writing it"), std::string::npos) << created.message;
    const FolderDialogResult deleted = DeleteFolderOnOK(For(Child(storeNode, "Calendar")));
    EXPECT_FALSE(deleted.close);
    EXPECT_TRUE(session.HasCurrentStore()) << "the reader is back";
    ASSERT_TRUE(job->Close(error)) << error;
  }
  EXPECT_EQ(Nodes(), "Deleted Items=9;Inbox=3[Projects=10;];Calendar=1;");
  std::string error;
  // Once the other writer has closed, the session can open the file again; the refused attempts
  // left nothing behind that blocks it.
  EXPECT_TRUE(session.OpenBackupStore(error, 0, pstPath)) << error;
  session.LogoffStoreSession();
  EXPECT_EQ(FileFolders(pstPath), "Deleted Items:;Inbox:IPF.Note[Projects:IPF.Note;];Calendar:IPF.Appointment;");
}

TEST_F(FolderChangeTest, ReadpstSeesTheChangedFolders) {
  // One change of each kind, create, rename and delete, goes into the same file, so an outside
  // reader meets their combined result.
  std::string name = "Neu Ü";
  ASSERT_TRUE(CreateFolderOnOK(For(Child(storeNode, "Inbox")), name, kDefaultFolderType).close);
  name = "Termine";
  ASSERT_TRUE(RenameFolderOnOK(For(Child(storeNode, "Calendar")), name).close);
  ASSERT_TRUE(DeleteFolderOnOK(For(Child(Child(storeNode, "Inbox"), "Projects"))).close);
  session.LogoffStoreSession();

  // Skipping here and not at the top keeps the three changes above checked on machines without the
  // tool.
  if (!testing_support::HaveTool("readpst")) GTEST_SKIP() << "readpst (pst-utils) is not installed";
  const std::string out = Path("readpst");
  // readpst expects the directory given with -o to exist.
  fs::create_directory(out);
  std::string log;
  // With -j 0 readpst works in a single process, so the log lists folders in the order they are
  // walked; -D includes the deleted items.
  ASSERT_EQ(testing_support::RunTool({"readpst", "-j", "0", "-S", "-D", "-b", "-8", "-o", out, pstPath}, log), 0)
      << log;
  // readpst names every folder it walks, empty ones too.
  std::vector<std::string> walked;
  const std::string mark = "Processing Folder \"";
  // Cuts out the text between the quote that ends the mark and the next one. Going on from `at +
  // 1` finds each mark once; a folder name with a quote in it would be cut short.
  for (std::size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1)) {
    const std::size_t from = at + mark.size();
    walked.push_back(log.substr(from, log.find('"', from) - from));
  }
  // Depth first: "Neu Ü" follows its parent Inbox, Termine stands where Calendar was, and Projects
  // is gone.
  EXPECT_EQ(walked, (std::vector<std::string>{"Deleted Items", "Inbox", "Neu Ü", "Termine"})) << log;
}

}  // namespace

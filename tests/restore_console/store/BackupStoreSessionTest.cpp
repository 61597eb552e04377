// The backup store session on real PST files written by our engine and on the reference files:
// logon and log-off around the stores, stores found by path, the folder tree's node codes, and the
// item listing on both sides of the switch from the table query to item-by-item reads, with stop
// and pause.
#include "restore_console/store/BackupStoreSession.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/Dispatch.h"
#include "platform/outlook/mapi/PropTags.h"
#include "platform/outlook/pst/messaging/PstStore.h"
#include "platform/win/Files.h"
#include "platform/win/Text.h"
#include "platform/win/messaging/MessageLoop.h"
#include "tests/platform/outlook/rdo/RdoTestUtil.h"
#include "tests/restore_console/DamagedBackup.h"
#include "tests/support/TestSupport.h"

namespace {

using rdo_test::Create;

// Receives what a listing sends: the progress steps and a copy of every record.
class ListWindow : public win::CMessageWindow {
 public:
  // The window is created with the object, so its handle can be given to a session straight after
  // construction.
  ListWindow() { Create(); }
  // Destroying the window here, not in the base class, means that a message arriving during
  // destruction still finds the vectors alive.
  ~ListWindow() override { DestroyWindow(); }
  // The record is copied because lParam only points to the sender's own. The callback runs while
  // the listing waits for the message to return, which lets a test change the session's state at
  // an exact record; it receives the number of records so far, starting at 1.
  win::LRESULT WindowProc(win::UINT message, win::WPARAM wParam, win::LPARAM lParam) override {
    if (message == WM_LIST_PROGRESS) steps.emplace_back(wParam, lParam);
    if (message == WM_EXPORT_ITEM && wParam == kExportItemRecord) {
      records.push_back(*reinterpret_cast<const ST_RDO_ITEM_INFORMATION*>(lParam));
      if (onRecord) onRecord(records.size());
    }
    return 0;
  }
  // Each step is the kind of progress message with its value, in order of arrival.
  std::vector<std::pair<win::WPARAM, win::LPARAM>> steps;
  std::vector<ST_RDO_ITEM_INFORMATION> records;
  std::function<void(std::size_t)> onRecord;
};

double Ole(int year, int month, int day, int hour) { return COleDateTime(year, month, day, hour, 0, 0).m_dt; }
// OLE dates count days from 30 December 1899 and file times count 100-nanosecond units from 1
// January 1601, 109205 days earlier. OLE date 0 thus becomes 94353120000000000. Present-day
// results are too large for a double to hold exactly, so times read back are compared with a
// tolerance.
uint64_t FileTime(double ole) { return static_cast<uint64_t>((ole + 109205.0) * 864000000000.0); }

// The index decides the read flag: odd ones are read, even ones unread. Tests that check the
// unread field count on this, for example for index 0 and for "m2".
mapi::MessageData Message(const std::string& subject, int index) {
  mapi::MessageData m;
  m.props[mapi::PidTagSubject] = mapi::PropValue::Unicode(subject);
  m.props[mapi::PidTagMessageClass] = mapi::PropValue::Unicode("IPM.Note");
  m.props[mapi::PidTagSenderName] = mapi::PropValue::Unicode("Sender " + std::to_string(index));
  m.props[mapi::PidTagMessageFlags] = mapi::PropValue::Long(index % 2 ? mapi::MSGFLAG_READ : 0);
  return m;
}

// The expected code is never written to the file; it is what the session should work out from the
// name, class and level.
struct FixtureFolder {
  std::string name;
  std::string containerClass;
  int expectedCode;
  std::vector<FixtureFolder> children;
};

// First-level folders and their codes: the default folders by name, the rest by class; deeper
// levels by class only, whatever their names.
const std::vector<FixtureFolder>& FixtureTree() {
  // Some names are repeated on purpose at deeper levels. "Inbox" under "2019" has a task class and
  // must come out as a task folder, while "Outbox" beside it and "Sent Items" under "Archive" must
  // be ordinary folders.
  static const std::vector<FixtureFolder> tree = {
      {"Inbox", "IPF.Note", kNodeInbox,
       {{"2019", "IPF.Note", kNodeOther, {{"Inbox", "IPM.Task", kNodeTask, {}}, {"Outbox", "", kNodeOther, {}}}}}},
      {"Sent Items", "IPF.Note", kNodeSentItems, {}},
      {"Outbox", "IPF.Note", kNodeOutbox, {}},
      {"Drafts", "IPF.Note", kNodeDrafts, {}},
      {"Calendar", "IPF.Appointment", kNodeAppointment, {}},
      {"Contacts", "IPF.Contact.MOC.QuickContacts", kNodeContact, {}},
      {"Tasks", "ipm.task", kNodeTask, {}},
      {"Notes", "IPF.StickyNote", kNodeSticky, {}},
      {"Journal", "IPF.Journal", kNodeJournal, {}},
      {"Archive", "", kNodeOther, {{"Sent Items", "IPF.Note", kNodeOther, {}}}},
  };
  return tree;
}

void CreateFolders(pst::PstStore& store, pst::NID parent, const std::vector<FixtureFolder>& folders) {
  // A folder is made before its children, since they need its node identifier as parent. Siblings
  // follow the order of the vector, which the comparison with the filled tree relies on.
  for (const FixtureFolder& f : folders) {
    std::string error;
    pst::NID nid = 0;
    ASSERT_TRUE(store.CreateFolder(parent, f.name, f.containerClass, nid, error)) << f.name << ": " << error;
    CreateFolders(store, nid, f.children);
  }
}

// A backup PST: the folder tree above, and in Inbox the messages of `inboxMessages`.
void WriteBackupPst(const std::string& path, const std::string& displayName, int inboxMessages) {
  // Subjects start with the display name, such as "Alpha 0" and "Alpha 1", so a record shows which
  // store it came from. With a count of zero the Inbox exists but is empty. The store is closed
  // before returning, so a session can open the finished file.
  std::string error;
  auto store = pst::PstStore::Create(path, displayName, error);
  ASSERT_TRUE(store) << error;
  CreateFolders(*store, store->IpmSubtree(), FixtureTree());
  pst::NID inbox = 0;
  ASSERT_TRUE(store->FindSubfolder(store->IpmSubtree(), "Inbox", inbox, error)) << error;
  for (int i = 0; i < inboxMessages; ++i) {
    pst::NID nid = 0;
    ASSERT_TRUE(store->AddMessage(inbox, Message(displayName + " " + std::to_string(i), i), nid, error)) << error;
  }
  ASSERT_TRUE(store->Close(error)) << error;
}

// Reads the whole file for comparison before and after. A file that cannot be opened gives an
// empty string, not an error.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class BackupStoreSessionTest : public rdo_test::RdoTest {
 protected:
  // Asks a fresh profiles object each time rather than the session, so the count shows what the
  // session has really created or removed.
  int ProfileCount() {
    COleDispatchDriver profiles = Create(rdo::kProfilesProgId);
    return rdo_test::Int(profiles, rdo::Profiles::Count);
  }
  // The node codes and texts below a node, as "text=code" in tree order, children in brackets.
  static std::string Describe(const ui::TreeModel& tree, ui::TreeItem node) {
    // Also checks at every node that both images equal the node's code. An Inbox of code 3 with
    // one subfolder of code 10 reads "Inbox=3[Projects=10;];", and a folder without children gets
    // no brackets.
    std::string text;
    for (ui::TreeItem child : tree.GetChildren(node)) {
      EXPECT_EQ(tree.GetItemImage(child), tree.GetItemData(child));
      EXPECT_EQ(tree.GetItemSelectedImage(child), tree.GetItemData(child));
      text += tree.GetItemText(child) + "=" + std::to_string(tree.GetItemData(child));
      if (tree.GetChildCount(child) > 0) text += "[" + Describe(tree, child) + "]";
      text += ";";
    }
    return text;
  }
  // Must write exactly the format of Describe, separators included, because the two strings are
  // compared whole.
  static std::string Expected(const std::vector<FixtureFolder>& folders) {
    std::string text;
    for (const FixtureFolder& f : folders) {
      text += f.name + "=" + std::to_string(f.expectedCode);
      if (!f.children.empty()) text += "[" + Expected(f.children) + "]";
      text += ";";
    }
    return text;
  }
};

TEST_F(BackupStoreSessionTest, LogsOnOnceFindsStoresByPathAndLogsOffAtTheLastStore) {
  const std::string a = Path("Alpha.pst");
  const std::string b = Path("Beta.pst");
  WriteBackupPst(a, "Alpha", 2);
  WriteBackupPst(b, "Beta", 3);

  CBackupStoreSession session;
  std::string error;
  // The refused logon must leave no half-open session, which the next two checks confirm.
  EXPECT_FALSE(session.StoreSessionLogon("", error));
  EXPECT_FALSE(session.IsLoggedOn());
  EXPECT_FALSE(session.OpenBackupStore(error, 0, a)) << "no session yet";

  ASSERT_TRUE(session.AddBackupStore(a, error)) << error;
  EXPECT_TRUE(session.IsLoggedOn());
  EXPECT_EQ(ProfileCount(), 1);
  ASSERT_TRUE(session.AddBackupStore(b, error)) << error;
  EXPECT_EQ(ProfileCount(), 1) << "the second store reuses the session";

  // The cases share one session, so their order matters. The unknown Gamma path clears the current
  // store, and the empty path after it therefore finds no name. Placed right after Alpha, the
  // empty path would have left Alpha current.
  const struct {
    std::string path;
    bool opened;
    std::string name;
  } cases[] = {
      {"  " + win::ToUpper(a) + " \t", true, "Alpha"},
      {b, true, "Beta"},
      {a, true, "Alpha"},
      {Path("Gamma.pst"), false, ""},
      {"", true, ""},  // nothing asked: nothing changes, and nothing is current after the miss
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(session.OpenBackupStore(error, 0, c.path), c.opened) << error;
    EXPECT_EQ(session.StoreDisplayName(), c.name);
    EXPECT_EQ(session.HasTopFolder(), c.opened && !c.path.empty());
    // The current path is kept trimmed and in lower case, so the first case, with upper case and
    // blanks around it, must give the same stored path as the plain one.
    EXPECT_EQ(session.CurrentStorePath(), c.opened && !c.path.empty() ? win::ToLower(win::Trim(c.path)) : "");
  }

  // Alpha is made current first, so that its removal has a current store to clear. The removal is
  // asked for in upper case, which must match as it does for opening.
  ASSERT_TRUE(session.OpenBackupStore(error, 0, a)) << error;
  EXPECT_TRUE(session.RemoveBackupStore(win::ToUpper(a)));
  EXPECT_EQ(session.CurrentStorePath(), "");
  EXPECT_FALSE(session.HasCurrentStore());
  EXPECT_TRUE(session.IsLoggedOn()) << "Beta is still there";
  // Removing a path that was never added counts as success and must not disturb the session Beta
  // still needs.
  EXPECT_TRUE(session.RemoveBackupStore(Path("never-added.pst")));
  EXPECT_TRUE(session.IsLoggedOn());
  EXPECT_FALSE(session.OpenBackupStore(error, 0, a)) << "removed";
  EXPECT_TRUE(session.RemoveBackupStore(b));
  EXPECT_FALSE(session.IsLoggedOn());
  EXPECT_EQ(ProfileCount(), 0) << "the temporary profile goes with the session";

  // The next store logs on again, with a new profile.
  ASSERT_TRUE(session.AddBackupStore(b, error)) << error;
  EXPECT_TRUE(session.IsLoggedOn());
  EXPECT_EQ(ProfileCount(), 1);
  // Here the session is logged off directly with a store still in it, and the temporary profile
  // must go all the same.
  session.LogoffStoreSession();
  EXPECT_EQ(ProfileCount(), 0);
  // The temporary PST of each logon lived in a private folder, gone with it.
  std::vector<win::FolderEntry> entries;
  // Read only after the last log-off, because a logged-on session still has its private folder.
  // Searching backwards from position 0 matches the prefix at the start of a name and nowhere
  // else.
  ASSERT_TRUE(win::ListFolder(dir_.path(), entries));
  std::vector<std::string> left;
  for (const win::FolderEntry& entry : entries) {
    if (entry.name.rfind("storesession", 0) == 0) left.push_back(entry.name);
  }
  EXPECT_TRUE(left.empty());
}

// No profile can be kept (the configuration folder is a file): the logon fails, says so, and leaves
// nothing behind.
TEST_F(BackupStoreSessionTest, AFailedLogonTellsAndLeavesNothingBehind) {
  const std::string a = Path("Alpha.pst");
  WriteBackupPst(a, "Alpha", 1);
  // A regular file where the configuration folder should be makes it impossible to create anything
  // below that path. The backup itself is already written and readable, so the failure can only
  // come from the logon.
  std::ofstream(Path("not-a-folder")) << "x";
  rdo_test::EnvScope config("XDG_CONFIG_HOME", Path("not-a-folder"));
  CBackupStoreSession session;
  std::string error;
  EXPECT_FALSE(session.AddBackupStore(a, error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(session.IsLoggedOn());
  EXPECT_FALSE(session.OpenBackupStore(error, 0, a));
  std::vector<win::FolderEntry> entries;
  ASSERT_TRUE(win::ListFolder(dir_.path(), entries));
  // The private folder may have been made before the logon failed, so the failure path has to
  // remove it too.
  for (const win::FolderEntry& entry : entries) EXPECT_NE(entry.name.rfind("storesession", 0), 0u) << entry.name;
}

// A full disk under the private temporary folder, and under the configuration folder with it:
// the logon fails with the disk's reason (not that a profile of no name is missing) and leaves
// nothing behind.
TEST_F(BackupStoreSessionTest, ALogonOnAFullDiskNamesTheDisksReason) {
  const std::string a = Path("Alpha.pst");
  WriteBackupPst(a, "Alpha", 1);
  // Each round gets its own disk of 1 MiB. The first fills only the temporary folder's disk and
  // keeps the configuration elsewhere; the second puts both on the full disk. The backup stays
  // outside in both, so reading it is not what fails.
  for (const bool configToo : {false, true}) {
    SCOPED_TRACE(configToo ? "temporary and configuration folders" : "temporary folder");
    testing_support::SmallDisk disk(1u << 20);
    if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
    rdo_test::EnvScope temp("TMPDIR", disk.path());
    const std::string config = configToo ? disk / "config" : Path("config");
    // The configuration folder has to be made before the disk is filled, as there may be no room
    // for it afterwards.
    ASSERT_EQ(::mkdir(config.c_str(), 0700), 0);
    rdo_test::EnvScope configHome("XDG_CONFIG_HOME", config);
    ASSERT_TRUE(disk.Fill());
    CBackupStoreSession session;
    std::string error;
    EXPECT_FALSE(session.AddBackupStore(a, error));
    // The text searched for ends in the disk's path with the bracket still open, so the message
    // may name any file or folder below it.
    EXPECT_NE(error.find("There is not enough space on the disk: No space left on device (" + disk.path()),
              std::string::npos)
        << error;
    EXPECT_EQ(error.find("no profile named"), std::string::npos) << error;
    EXPECT_FALSE(session.IsLoggedOn());
    std::vector<win::FolderEntry> entries;
    ASSERT_TRUE(win::ListFolder(disk.path(), entries));
    for (const win::FolderEntry& entry : entries) EXPECT_NE(entry.name.rfind("storesession", 0), 0u) << entry.name;
  }
}

TEST_F(BackupStoreSessionTest, AddingAStoreNeverLeavesAnotherStoresListingCurrent) {
  const std::string a = Path("Alpha.pst");
  const std::string b = Path("Beta.pst");
  WriteBackupPst(a, "Alpha", 2);
  WriteBackupPst(b, "Beta", 3);
  CBackupStoreSession session;
  std::string error;
  ASSERT_TRUE(session.AddBackupStore(a, error)) << error;
  ASSERT_TRUE(session.OpenBackupStore(error, 0, a)) << error;
  // Alpha is current when Beta is added. If its path stayed current, a later request for Alpha
  // could be taken as already met while the store object was a different one.
  ASSERT_TRUE(session.AddBackupStore(b, error)) << error;
  EXPECT_EQ(session.CurrentStorePath(), "") << "the store object changed: Alpha's path no longer stands for it";

  ListWindow window;
  // One window takes both roles, so progress steps and records arrive in the same place.
  session.SetStoreSessionWindows(window.m_hWnd, window.m_hWnd);
  ASSERT_TRUE(session.OpenBackupStore(error, 0, a)) << error;
  // The trailing separator is allowed; other tests name the same folder without it. Two records
  // with Alpha subjects, not Beta's three, show which store was listed.
  ASSERT_TRUE(session.ListStoreFolderItems(std::string("Inbox") + kStoreFolderSeparator, kStoreFolderSeparator, error))
      << error;
  ASSERT_EQ(window.records.size(), 2u);
  for (const ST_RDO_ITEM_INFORMATION& record : window.records) EXPECT_EQ(record.strSubject.rfind("Alpha", 0), 0u);
}

TEST_F(BackupStoreSessionTest, FolderTreeNodeCodesWithUnicodeAndEightBitTags) {
  const std::string a = Path("Tree.pst");
  WriteBackupPst(a, "Tree", 0);
  // The first version makes the session ask for Unicode property tags and the second for 8-bit
  // ones; both must give the same tree.
  for (const char* version : {"16.0.0.1", "10.0.0.1"}) {
    SCOPED_TRACE(version);
    CBackupStoreSession session;
    // Set before the store is added, so that the logon and all later queries already work with
    // this version.
    session.m_helper.m_versionText = version;  // the version the installed component reports
    std::string error;
    ASSERT_TRUE(session.AddBackupStore(a, error)) << error;
    ASSERT_TRUE(session.OpenBackupStore(error, 0, a)) << error;
    ui::TreeModel tree;
    const ui::TreeItem file = tree.InsertItem("Tree.pst", 0, 0);
    ASSERT_TRUE(session.RefreshStoreFolderTree(&tree, file, error)) << error;
    // The fill puts one store node under the file node, named after the store's display name, and
    // the folders go below that node.
    ASSERT_EQ(tree.GetChildCount(file), 1u);
    const ui::TreeItem storeNode = tree.GetChildItem(file);
    EXPECT_EQ(tree.GetItemText(storeNode), "Tree");
    EXPECT_EQ(tree.GetItemData(storeNode), kNodeStore);
    EXPECT_TRUE(tree.IsExpanded(file));
    // The engine's own Deleted Items comes first in the top folder.
    EXPECT_EQ(Describe(tree, storeNode), "Deleted Items=9;" + Expected(FixtureTree()));
  }
  // The tag types tell the two forms apart: one ending in 001E is an 8-bit string, one ending in
  // 001F a Unicode string. Version 10 is the last on the 8-bit side and 11 the first on the other.
  EXPECT_NE(CBackupStoreSession::FolderRowsQuery(10).find("0x3001001E"), std::string::npos);
  EXPECT_NE(CBackupStoreSession::FolderRowsQuery(11).find("0x3613001F"), std::string::npos);
}

// A damaged hierarchy that lists a folder above it again: the fill shows every folder once, ends,
// and says that the folder tree is damaged and where. Our reference backup lists the store's root
// below the top; the crafted ones list the parent, the top and the root below "Inbox\2019".
TEST_F(BackupStoreSessionTest, AFolderTreeThatLoopsIsShownOnceAndSaysItIsDamaged) {
  using damaged_backup::ListedAgain;
  // The damaged files must show the same tree as an undamaged one: a repeated listing adds no node
  // and costs none.
  const std::string whole = "Deleted Items=9;" + Expected(FixtureTree());
  const struct {
    std::optional<ListedAgain> again;  // none: the reference file
    std::string tree;
    std::string place;
  } cases[] = {
      {std::nullopt, "Inbox=3[Projects=10;];Contacts=11;Calendar=1;Tasks=8;", "the top folder lists"},
      {ListedAgain::kParent, whole, "\"Inbox\\2019\" lists the folder \"Inbox\" again"},
      {ListedAgain::kTop, whole, "\"Inbox\\2019\" lists the folder \"Top of Outlook data file\" again"},
      {ListedAgain::kRoot, whole, "\"Inbox\\2019\" lists a folder again"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.again ? damaged_backup::Describe(*c.again) : "looping-folders.pst");
    std::string path = testing_support::ReferenceFile("pst/looping-folders.pst");
    if (c.again) {
      path = Path("Loop.pst");
      // The crafted cases reuse one path, so the file is removed and written anew each time;
      // otherwise the damage of one case would carry over into the next. The previous session
      // ended with its round and no longer has the file open.
      std::filesystem::remove(path);
      WriteBackupPst(path, "Loop", 0);
      ASSERT_NO_FATAL_FAILURE(damaged_backup::ListFolderAgain(path, "Inbox/2019", *c.again));
    }
    CBackupStoreSession session;
    std::string error;
    ASSERT_TRUE(session.AddBackupStore(path, error)) << error;
    ASSERT_TRUE(session.OpenBackupStore(error, 0, path)) << error;
    ui::TreeModel tree;
    const ui::TreeItem file = tree.InsertItem("file", 0, 0);
    // False here does not mean an empty tree. The folders are filled in as far as they can be
    // reached, and the error text tells the user about the damage, so both are checked.
    EXPECT_FALSE(session.RefreshStoreFolderTree(&tree, file, error));
    EXPECT_EQ(error.rfind("The folder tree of this PST file is damaged: ", 0), 0u) << error;
    EXPECT_NE(error.find(c.place), std::string::npos) << error;
    const ui::TreeItem storeNode = tree.GetChildItem(file);
    ASSERT_NE(storeNode, 0u);
    EXPECT_EQ(Describe(tree, storeNode), c.tree);
  }
}

// A backup directory given by a relative path ("./backups") gives its files relative paths: they
// open and fill as any other, and a path that names no store of the session says so.
TEST_F(BackupStoreSessionTest, RelativePathsOpenAndAPathWithoutAStoreSaysWhy) {
  std::filesystem::create_directories(Path("backups/sub"));
  WriteBackupPst(Path("backups/sub/R.pst"), "R", 2);
  // The old directory is stored before the constructor body changes to the new one, and the
  // destructor restores it even when an assertion leaves the test early. It is declared before the
  // sessions, so a relative path keeps its meaning until the last of them is gone.
  struct InFolder {
    std::filesystem::path before = std::filesystem::current_path();
    explicit InFolder(const std::string& folder) { std::filesystem::current_path(folder); }
    ~InFolder() { std::filesystem::current_path(before); }
  } inTest(Path(""));
  for (const char* relative : {"./backups/sub/R.pst", "backups/sub/R.pst", "backups/sub/../sub/R.pst"}) {
    SCOPED_TRACE(relative);
    CBackupStoreSession session;
    std::string error;
    ASSERT_TRUE(session.AddBackupStore(relative, error)) << error;
    EXPECT_TRUE(session.OpenBackupStore(error, 0, relative)) << error;
    ui::TreeModel tree;
    const ui::TreeItem file = tree.InsertItem(relative, 0, 0);
    EXPECT_TRUE(session.RefreshStoreFolderTree(&tree, file, error)) << error;
    EXPECT_NE(tree.GetChildItem(file), 0u);
    // Cleared so that the text checked next must come from the failed opening. It repeats the path
    // as it was given, not its absolute form.
    error.clear();
    EXPECT_FALSE(session.OpenBackupStore(error, 0, "backups/other.pst"));
    EXPECT_EQ(error, "The PST file \"backups/other.pst\" is not open as a backup store of this session.");
    // The removal uses the same relative spelling as the adding, dots included, and must find the
    // store by it. Were it missed, the session would stay logged on.
    EXPECT_TRUE(session.RemoveBackupStore(relative));
    EXPECT_FALSE(session.IsLoggedOn()) << "the store went: nothing but the temporary profile's was left";
  }
}

TEST_F(BackupStoreSessionTest, FolderKindFromClass) {
  // The kind is found anywhere in the class and without regard to case: "X.IPF.TASKS" is a task
  // folder and "IPF.Contact.MOC.QuickContacts" a contact folder. A shortened word such as
  // "IPF.Journ" matches nothing and falls back to the ordinary kind.
  const std::pair<const char*, int> cases[] = {
      {"IPF.Note", kNodeOther},          {"", kNodeOther},
      {"ipm.task", kNodeTask},           {"IPF.Contact.MOC.QuickContacts", kNodeContact},
      {"IPM.Contact", kNodeContact},     {"IPF.Appointment.Birthday", kNodeAppointment},
      {"IPF.StickyNote", kNodeSticky},   {"IPF.Journal", kNodeJournal},
      {"X.IPF.TASKS", kNodeTask},        {"IPF.Journ", kNodeOther},
  };
  for (const auto& [cls, code] : cases) EXPECT_EQ(CBackupStoreSession::GetFolderKindFromClass(cls), code) << cls;
}

TEST_F(BackupStoreSessionTest, ReferenceFilesOpenAsReadersAndStayUnchanged) {
  const struct {
    const char* file;
    const char* tree;
    const char* folder;  // listed: its one message
  } cases[] = {
      {"pst/sample2.pst", "Deleted Items=9;Sample2=10;", "Sample2"},  // ANSI
      {"pst/sample1.pst", "Deleted Items=9;Sample1=10;", "Sample1"},
      {"pst/outlook-empty.pst", "Deleted Items=9;", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = testing_support::ReferenceFile(c.file);
    // Taken before the session exists and compared after the inner block has destroyed it, so
    // changes made by opening, listing or logging off would all show.
    const std::string before = FileBytes(path);
    {
      CBackupStoreSession session;
      session.m_helper.m_versionText = "10.0";  // an old component reads 8-bit tags
      std::string error;
      ASSERT_TRUE(session.AddBackupStore(path, error)) << error;
      ASSERT_TRUE(session.OpenBackupStore(error, 0, path)) << error;
      ui::TreeModel tree;
      const ui::TreeItem file = tree.InsertItem("file", 0, 0);
      ASSERT_TRUE(session.RefreshStoreFolderTree(&tree, file, error)) << error;
      const ui::TreeItem storeNode = tree.GetChildItem(file);
      ASSERT_NE(storeNode, 0u);
      EXPECT_EQ(Describe(tree, storeNode), c.tree);
      // The empty file has no folder to list and ends with the tree check.
      if (c.folder != nullptr) {
        ListWindow window;
        session.SetStoreSessionWindows(window.m_hWnd, window.m_hWnd);
        EXPECT_TRUE(session.ListStoreFolderItems(c.folder, kStoreFolderSeparator, error)) << error;
        ASSERT_EQ(window.records.size(), 1u);
        EXPECT_FALSE(window.records[0].strSubject.empty());
        EXPECT_FALSE(window.records[0].strEntryId.empty());
      }
    }
    EXPECT_EQ(FileBytes(path), before) << "a backup PST is only read";
  }
}

// A file the runner is writing right now: the session reads what was committed and never holds the
// writer up.
// A backup PST protected by a password (Outlook's, the CRC-32 the file keeps): refused without
// one, asked for, opened with the right one, refused again with the file's words after a wrong one
// or none; its folders are listed once open, and it is never opened for a folder change. The
// reference file of Outlook whose password is not known is refused the same way and never hangs.
TEST_F(BackupStoreSessionTest, APasswordedFileIsAskedForItsPasswordAndOpensOnlyWithIt) {
  const std::string path = Path("protected.pst");
  WriteBackupPst(path, "Protected", 2);
  {
    std::string error;
    // The password is set on the finished file through a separate opening for writing, which is
    // closed again before a session tries to read it.
    auto store = pst::PstStore::Open(path, true, error);
    ASSERT_TRUE(store) << error;
    ASSERT_TRUE(store->SetPassword("Geheim-42", error)) << error;
    ASSERT_TRUE(store->Close(error)) << error;
  }
  // One entry per question: the file asked about, and whether the answer before it was wrong.
  struct Asked {
    std::string path;
    bool wrongBefore;
  };
  std::vector<Asked> asked;
  // The user's answers in turn; past the last one the user cancels.
  const auto answering = [&asked](std::vector<std::string> answers) {
    return restore::PstPasswordAsk([&asked, answers, next = std::size_t{0}](const std::string& file, bool wrong,
                                                                           std::string& password) mutable {
      asked.push_back({file, wrong});
      if (next >= answers.size()) return false;
      password = answers[next++];
      return true;
    });
  };
  std::string error;
  {
    CBackupStoreSession session;
    EXPECT_FALSE(session.AddBackupStore(path, error));
    EXPECT_NE(error.find("the file is protected by a password, and none was given"), std::string::npos) << error;

    // Both answers differ from the password in case only, so case must count. Two wrong answers
    // lead to three questions: the first without a warning, the next two after a wrong answer, and
    // the third is cancelled.
    EXPECT_FALSE(session.AddBackupStore(path, error, 0, answering({"geheim-42", "GEHEIM-42"})));
    EXPECT_NE(error.find("the file is protected by a password, and the one given is not it"), std::string::npos)
        << error;
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_FALSE(asked[0].wrongBefore);
    EXPECT_TRUE(asked[1].wrongBefore);
    EXPECT_TRUE(asked[2].wrongBefore);
    EXPECT_EQ(asked[0].path, path);

    asked.clear();
    // Cancelling at the first question gives the text for no password, whereas cancelling after a
    // wrong one gives the text for a wrong password.
    EXPECT_FALSE(session.AddBackupStore(path, error, 0, answering({})));
    EXPECT_NE(error.find("and none was given"), std::string::npos) << error;
    EXPECT_EQ(asked.size(), 1u);
  }
  {
    asked.clear();
    CBackupStoreSession session;
    ASSERT_TRUE(session.AddBackupStore(path, error, 0, answering({"wrong", "Geheim-42"}))) << error;
    // The second answer is right, so there must be no third question.
    EXPECT_EQ(asked.size(), 2u);
    ASSERT_TRUE(session.OpenBackupStore(error, 0, path)) << error;
    ListWindow window;
    session.SetStoreSessionWindows(window.m_hWnd, window.m_hWnd);
    EXPECT_TRUE(session.ListStoreFolderItems("Inbox", kStoreFolderSeparator, error)) << error;
    EXPECT_EQ(window.records.size(), 2u);
    // The change is refused with the fixed text, yet the end of the change is still called, as a
    // caller that pairs the two would do. The store must remain open for reading after both.
    EXPECT_FALSE(session.BeginStoreChange(error));
    EXPECT_EQ(error, kPasswordStoreUnchanged);
    session.EndStoreChange();
    EXPECT_TRUE(session.OpenBackupStore(error, 0, path)) << "the reader stays after a refused change: " << error;
  }
  {
    const std::string outlook = testing_support::ReferenceFile("pst/passworded.pst");
    const std::string before = FileBytes(outlook);
    asked.clear();
    CBackupStoreSession session;
    EXPECT_FALSE(session.AddBackupStore(outlook, error, 0, answering({"not it", "nor this"})));
    EXPECT_NE(error.find("the file is protected by a password, and the one given is not it"), std::string::npos)
        << error;
    EXPECT_EQ(asked.size(), 3u);
    // The failed attempts must not have written to the file either; the session is still alive at
    // this point.
    EXPECT_EQ(FileBytes(outlook), before);
  }
}

TEST_F(BackupStoreSessionTest, OpensAFileBeingWrittenAsAReader) {
  const std::string a = Path("Running.pst");
  std::string error;
  auto writer = pst::PstStore::Create(a, "Running", error);
  ASSERT_TRUE(writer) << error;
  pst::NID inbox = 0;
  ASSERT_TRUE(writer->CreateFolder(writer->IpmSubtree(), "Inbox", "IPF.Note", inbox, error)) << error;
  for (int i = 0; i < 3; ++i) {
    pst::NID nid = 0;
    ASSERT_TRUE(writer->AddMessage(inbox, Message("first " + std::to_string(i), i), nid, error)) << error;
  }
  // The flush commits the three messages, which is the state the session is expected to see while
  // the writer still has the file open.
  ASSERT_TRUE(writer->Flush(error)) << error;

  CBackupStoreSession session;
  ListWindow window;
  session.SetStoreSessionWindows(window.m_hWnd, window.m_hWnd);
  ASSERT_TRUE(session.AddBackupStore(a, error)) << error;
  ASSERT_TRUE(session.OpenBackupStore(error, 0, a)) << error;
  ASSERT_TRUE(session.ListStoreFolderItems("Inbox", kStoreFolderSeparator, error)) << error;
  EXPECT_EQ(window.records.size(), 3u);

  // The writer goes on while the session has the file open.
  pst::NID nid = 0;
  // Adding a message and closing both succeed while the session's reader is open; a reader that
  // locked the file would make one of them fail.
  EXPECT_TRUE(writer->AddMessage(inbox, Message("later", 9), nid, error)) << error;
  EXPECT_TRUE(writer->Close(error)) << error;
}

TEST(BackupStoreSessionState, WindowsAndTheRunState) {
  CBackupStoreSession session;
  // Both states are tried without a window. If a pause waited here the test would never end, since
  // nothing sets the state back.
  for (int32_t state : {kStoreSessionStop, kStoreSessionPause}) {
    session.SetStoreSessionState(state);
    EXPECT_EQ(session.WaitStoreSessionPause(), 0) << "without a progress window nothing waits or stops";
  }
  ListWindow window;
  session.SetStoreSessionState(kStoreSessionStop);
  // Setting real windows marks the start of a new run and turns a leftover stop back into run.
  // Setting empty handles below must not do so, or a stop just requested would be lost when the
  // windows are taken away.
  session.SetStoreSessionWindows(window.m_hWnd, window.m_hWnd);
  EXPECT_EQ(session.GetStoreSessionState(), kStoreSessionRun) << "a stop left from an earlier run is reset";
  session.SetStoreSessionState(kStoreSessionStop);
  EXPECT_EQ(session.WaitStoreSessionPause(), kStoreSessionStop);
  session.SetStoreSessionWindows(win::HWND{}, win::HWND{});
  EXPECT_EQ(session.GetStoreSessionState(), kStoreSessionStop) << "clearing the windows leaves the state";
}

class ListingTest : public BackupStoreSessionTest {
 protected:
  // A backup of `messages` in its inbox, those at `damaged` (contents-table positions) unreadable.
  void Open(const std::string& path, int messages, const std::vector<std::size_t>& damaged = {}) {
    // The damage is done after the file is written and before the session opens it, so the session
    // never holds an intact view. The windows come last, and what they record then belongs to the
    // test's own listing.
    WriteBackupPst(path, "List", messages);
    if (!damaged.empty()) {
      ASSERT_NO_FATAL_FAILURE(damaged_backup::DamageMessages(path, "Inbox", damaged));
    }
    std::string error;
    ASSERT_TRUE(session_.AddBackupStore(path, error)) << error;
    ASSERT_TRUE(session_.OpenBackupStore(error, 0, path)) << error;
    session_.SetStoreSessionWindows(window_.m_hWnd, window_.m_hWnd);
  }
  std::size_t Steps(win::WPARAM kind) const {
    std::size_t n = 0;
    for (const auto& step : window_.steps) n += step.first == kind;
    return n;
  }
  CBackupStoreSession session_;
  ListWindow window_;
};

TEST_F(ListingTest, RecordFieldsByTableAndByItem) {
  const std::string path = Path("Fields.pst");
  // The file is written with an empty Inbox and reopened to add one message with all the fields
  // under test, so the listing has exactly one record.
  WriteBackupPst(path, "Fields", 0);
  {
    std::string error;
    auto store = pst::PstStore::Open(path, true, error);
    ASSERT_TRUE(store) << error;
    pst::NID inbox = 0;
    ASSERT_TRUE(store->FindSubfolder(store->IpmSubtree(), "Inbox", inbox, error)) << error;
    mapi::MessageData m = Message("Quarterly figures", 0);
    m.props[mapi::PidTagSubjectPrefix] = mapi::PropValue::Unicode("RE: ");
    m.props[mapi::PidTagInternetMessageId] = mapi::PropValue::Unicode("<q1@example.org>");
    m.props[mapi::PidTagImportance] = mapi::PropValue::Long(2);
    m.props[mapi::PidTagMessageDeliveryTime] = mapi::PropValue::SysTime(FileTime(Ole(2024, 3, 10, 9)));
    m.props[mapi::PidTagClientSubmitTime] = mapi::PropValue::SysTime(FileTime(Ole(2024, 3, 10, 8)));
    m.attachments.push_back(mapi::MakeFileAttachment("figures.pdf", mapi::Bytes{'%', 'P'}));
    pst::NID nid = 0;
    ASSERT_TRUE(store->AddMessage(inbox, m, nid, error)) << error;
    ASSERT_TRUE(store->Close(error)) << error;
  }
  std::string error;
  ASSERT_TRUE(session_.AddBackupStore(path, error)) << error;
  ASSERT_TRUE(session_.OpenBackupStore(error, 0, path)) << error;
  session_.SetStoreSessionWindows(window_.m_hWnd, window_.m_hWnd);

  ASSERT_TRUE(session_.ListStoreFolderItems("Inbox", kStoreFolderSeparator, error)) << error;
  ASSERT_EQ(window_.records.size(), 1u);
  // A copy, because the window's records are cleared before the second path sends its own.
  const ST_RDO_ITEM_INFORMATION table = window_.records[0];
  // The start message carries the number of items. Each later step carries the item count on the
  // table path and 0 on the item path, which is how the tests tell the paths apart.
  EXPECT_EQ(window_.steps.front(), std::make_pair(kListProgressStart, win::LPARAM{1}));
  EXPECT_EQ(window_.steps.back(), std::make_pair(kListProgressStep, win::LPARAM{1})) << "the table path counts the folder";

  COleDispatchDriver item;
  // The identifier from the table record must open the same message, which links the two paths:
  // the second record is built from this item.
  ASSERT_TRUE(session_.GetStoreItemByEntryID(item, table.strEntryId, error)) << error;
  window_.records.clear();
  window_.steps.clear();
  session_.SendStoreItemRecord(item);
  ASSERT_EQ(window_.records.size(), 1u);
  EXPECT_EQ(window_.steps.back(), std::make_pair(kListProgressStep, win::LPARAM{0}));
  const ST_RDO_ITEM_INFORMATION byItem = window_.records[0];

  // Fields both paths fill alike.
  for (const ST_RDO_ITEM_INFORMATION* r : {&table, &byItem}) {
    EXPECT_FALSE(r->strEntryId.empty());
    EXPECT_EQ(r->strSubject, "Quarterly figures");
    EXPECT_EQ(r->strInternetMessageId, "<q1@example.org>");
    EXPECT_EQ(r->strMessageClass, "IPM.Note");
    EXPECT_EQ(r->strSenderName, "Sender 0");
    EXPECT_TRUE(r->bHasAttachments);
    EXPECT_EQ(r->nImportance, 2);
    // The tolerance of one millionth of a day is about 0.09 seconds, ample for the rounding
    // between file times and OLE dates.
    EXPECT_NEAR(r->dtReceivedTime, Ole(2024, 3, 10, 9), 1e-6);
    EXPECT_NEAR(r->dtSentTime, Ole(2024, 3, 10, 8), 1e-6);
    EXPECT_GT(r->dtCreationTime, 0.0);
    EXPECT_GT(r->dtModificationTime, 0.0);
  }
  EXPECT_EQ(table.strEntryId, byItem.strEntryId);
  // What only one path fills.
  EXPECT_EQ(table.nUnread, -1);
  EXPECT_EQ(table.strSubjectPrefix, "RE: ");
  EXPECT_EQ(byItem.nUnread, 1);
  EXPECT_EQ(byItem.strSubjectPrefix, "");

  // Single items by entry identifier, and the preview's body file and attachment names.
  COleDispatchDriver kept = item;
  EXPECT_FALSE(session_.GetStoreItemByEntryID(kept, "", error));
  EXPECT_NE(kept.m_lpDispatch, nullptr) << "an empty identifier leaves the item alone";
  std::list<std::string> names;
  std::string to, sender, subject;
  const std::string body = Path("preview.mht");
  // The result is false even though the names, sender, subject and body file are all delivered, so
  // each of them is checked for itself.
  EXPECT_FALSE(session_.OpenStoreItemForPreview(item, table.strEntryId, body, names, to, sender, subject));
  EXPECT_EQ(names, std::list<std::string>{"figures.pdf"});
  EXPECT_EQ(sender, "Sender 0");
  EXPECT_EQ(subject, "Quarterly figures");
  EXPECT_TRUE(win::PathExists(body));
}

TEST_F(ListingTest, EmptyFolderAndUnknownFolder) {
  Open(Path("Empty.pst"), 0);
  std::string error;
  EXPECT_TRUE(session_.ListStoreFolderItems("Outbox", kStoreFolderSeparator, error)) << error;
  // An empty folder still announces its start with a total of 0, and no step follows.
  EXPECT_EQ(window_.steps, (std::vector<std::pair<win::WPARAM, win::LPARAM>>{{kListProgressStart, 0}}));
  EXPECT_TRUE(window_.records.empty());
  // The last level is the "Inbox" inside "2019", written in lower case here. Each level is looked
  // up within the one before it, so this is not the top Inbox.
  EXPECT_TRUE(session_.ListStoreFolderItems(std::string("Inbox") + kStoreFolderSeparator + "2019" +
                                                kStoreFolderSeparator + "inbox",
                                            kStoreFolderSeparator, error))
      << "levels are found by name without regard to case: " << error;
  // An unknown last level fails the whole listing with the fixed text, although the level above it
  // exists.
  EXPECT_FALSE(session_.ListStoreFolderItems(std::string("Inbox") + kStoreFolderSeparator + "2020",
                                             kStoreFolderSeparator, error));
  EXPECT_EQ(error, kFailedToAccessFolder);
}

TEST_F(ListingTest, StopAndPauseAreHonouredBetweenItems) {
  Open(Path("Stop.pst"), 6);
  // Each action runs while the second of six records is being delivered. A stop there leaves 2
  // records, a pause followed by run gives all 6, and a pause followed by stop again leaves 2.
  const struct {
    const char* name;
    std::function<void(CBackupStoreSession&)> atSecond;
    std::size_t expected;
  } cases[] = {
      {"stop", [](CBackupStoreSession& s) { s.SetStoreSessionState(kStoreSessionStop); }, 2},
      {"pause, then go on",
       [](CBackupStoreSession& s) {
         s.SetStoreSessionState(kStoreSessionPause);
         // The listing runs on the test's own thread and waits there while paused, so another
         // thread has to change the state.
         std::thread([&s] { s.SetStoreSessionState(kStoreSessionRun); }).detach();
       },
       6},
      {"pause, then stop",
       [](CBackupStoreSession& s) {
         s.SetStoreSessionState(kStoreSessionPause);
         std::thread([&s] { s.SetStoreSessionState(kStoreSessionStop); }).detach();
       },
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    window_.records.clear();
    window_.onRecord = [&](std::size_t n) {
      if (n == 2) c.atSecond(session_);
    };
    session_.SetStoreSessionState(kStoreSessionStop);  // left from an earlier run: a listing starts afresh
    std::string error;
    // A stopped listing still returns true: stopping is no error, and the records already sent
    // stay valid.
    ASSERT_TRUE(session_.ListStoreFolderItems("Inbox", kStoreFolderSeparator, error)) << error;
    EXPECT_EQ(window_.records.size(), c.expected);
  }
  // The callback refers to loop variables that are gone by now, while the window lives on until
  // the fixture is destroyed.
  window_.onRecord = nullptr;
}

// A folder that lists items which cannot be read (their nodes are damaged): the table path sends
// every row, the damaged ones marked, the item path the items it could read; both say how many of
// how many could not be read and why. The search's key rows need no item and are whole.
TEST_F(ListingTest, ItemsThatCannotBeReadAreMarkedAndCountedAgainstTheFolder) {
  ASSERT_NO_FATAL_FAILURE(Open(Path("Damaged.pst"), 40, {3, 10, 20, 39}));
  std::string error;
  // With a limit of 1, a folder of 40 items is too large for the table query and is read item by
  // item, giving 40 - 4 = 36 records. The table path sends all 40 and marks the 4 damaged ones.
  // Key rows never open an item, so they find nothing unreadable.
  const struct {
    const char* name;
    int32_t tableLimit;
    bool keyRows;
    std::size_t records, marked;
    int32_t unreadable;
  } cases[] = {
      {"table", kTableListingLimit, false, 40, 4, 4},
      {"item by item", 1, false, 36, 0, 4},
      {"key rows", kTableListingLimit, true, 40, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    window_.records.clear();
    // The listing succeeds even with unreadable items; the error text then carries the count. The
    // same string is used in every round, so the last case also shows that a clean listing empties
    // the text and resets the count left by the one before.
    ASSERT_TRUE(session_.ListStoreFolderItems(std::string("Inbox") + kStoreFolderSeparator, kStoreFolderSeparator, error,
                                              c.tableLimit, c.keyRows));
    EXPECT_EQ(window_.records.size(), c.records);
    std::size_t marked = 0;
    for (const ST_RDO_ITEM_INFORMATION& record : window_.records) {
      if (!record.bUnreadable) continue;
      ++marked;
      // A marked record keeps its identifier and subject, so the user can still see which item is
      // affected.
      EXPECT_FALSE(record.strEntryId.empty());
      EXPECT_EQ(record.strSubject.rfind("List ", 0), 0u) << "what the folder's table holds is shown";
    }
    EXPECT_EQ(marked, c.marked);
    EXPECT_EQ(session_.LastListingUnreadable(), c.unreadable);
    if (c.unreadable == 0) {
      EXPECT_EQ(error, "");
    } else {
      EXPECT_EQ(error.rfind("4 of the 40 items of this folder cannot be read: the PST file is damaged (", 0), 0u) << error;
    }
  }
}

// A table whose query fails, in a collection whose items are the real ones.
class RefusingTable : public com::DispatchObject<RefusingTable> {
 public:
  static constexpr std::string_view kTypeName = "RefusingTable";
  static std::span<const com::Member<RefusingTable>> Members() {
    using M = com::Member<RefusingTable>;
    // Static, because the returned span only refers to the array and has to stay valid after the
    // call.
    static const M table[] = {
        {rdo::Table::RunSQL, DISPATCH_METHOD, "ExecSQL", 1, 1,
         [](RefusingTable&, const com::Args&, com::Variant&) { com::ThrowDispatchException(E_FAIL, "query refused"); }},
    };
    return table;
  }
};

class RefusingItems : public com::DispatchObject<RefusingItems> {
 public:
  static constexpr std::string_view kTypeName = "RefusingItems";
  static std::span<const com::Member<RefusingItems>> Members() {
    using M = com::Member<RefusingItems>;
    static const M table[] = {
        {rdo::Items::Table, DISPATCH_PROPERTYGET, "MAPITable", 0, 0,
         [](RefusingItems&, const com::Args&, com::Variant& result) { result = com::MakeObject<RefusingTable>(); }},
    };
    return table;
  }
};

TEST_F(ListingTest, AFailingTableQueryHandsOverToTheItemPathWithItsText) {
  Open(Path("Refused.pst"), 2);
  COleDispatchDriver items(com::MakeObject<RefusingItems>().Detach());
  std::string error;
  // The table path is called directly, with the refusing collection in place of a real folder. It
  // must turn the exception into false plus its text, and must not have sent any record, or the
  // item path taking over would list those items twice.
  EXPECT_FALSE(session_.ListStoreItemsByTable(items, 2, error)) << "false: the caller reads item by item";
  EXPECT_EQ(error, "query refused");
  EXPECT_TRUE(window_.records.empty());
}

// The switch: 4,999 items come from one table query, 5,000 item by item. One folder serves both
// (one message is deleted between the listings).
TEST_F(ListingTest, SwitchFromTableToItemsAtFiveThousand) {
  const std::string path = Path("Big.pst");
  pst::NID first = 0;
  {
    std::string error;
    auto store = pst::PstStore::Create(path, "Big", error);
    ASSERT_TRUE(store) << error;
    pst::NID inbox = 0;
    ASSERT_TRUE(store->CreateFolder(store->IpmSubtree(), "Inbox", "IPF.Note", inbox, error)) << error;
    for (int i = 0; i < kTableListingLimit; ++i) {
      pst::NID nid = 0;
      ASSERT_TRUE(store->AddMessage(inbox, Message("m" + std::to_string(i), i), nid, error)) << error;
      // The first message is kept for the deletion between the two listings. It is "m0", so "m2"
      // is present in both rounds.
      if (i == 0) first = nid;
    }
    ASSERT_TRUE(store->Close(error)) << error;
  }
  const struct {
    int count;
    win::LPARAM stepValue;  // the table path counts the folder in each step, the item path 0
    int32_t unread;         // the table path never reads the flag
  } cases[] = {{kTableListingLimit, 0, 1}, {kTableListingLimit - 1, kTableListingLimit - 1, -1}};
  // The full folder comes first, since deleting one message is enough to get below the limit. The
  // first round's session has ended by then, and the file can be opened for writing.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    if (c.count < kTableListingLimit) {
      std::string error;
      auto store = pst::PstStore::Open(path, true, error);
      ASSERT_TRUE(store) << error;
      ASSERT_TRUE(store->DeleteMessage(first, error)) << error;
      ASSERT_TRUE(store->Close(error)) << error;
    }
    CBackupStoreSession session;
    ListWindow window;
    session.SetStoreSessionWindows(window.m_hWnd, window.m_hWnd);
    std::string error;
    ASSERT_TRUE(session.AddBackupStore(path, error)) << error;
    ASSERT_TRUE(session.OpenBackupStore(error, 0, path)) << error;
    ASSERT_TRUE(session.ListStoreFolderItems("Inbox", kStoreFolderSeparator, error)) << error;
    ASSERT_EQ(window.records.size(), static_cast<std::size_t>(c.count));
    // One start message and one step for each item, so 5,000 items give 5,001 entries and 4,999
    // give 5,000.
    ASSERT_EQ(window.steps.size(), static_cast<std::size_t>(c.count) + 1);
    EXPECT_EQ(window.steps[0], std::make_pair(kListProgressStart, win::LPARAM{c.count}));
    // The value of the first step proves which path ran: 0 for item by item with 5,000 items,
    // 4,999 for the table query.
    EXPECT_EQ(window.steps[1], std::make_pair(kListProgressStep, c.stepValue));
    // Message 2 is unread (an even index), whichever place it takes.
    for (const ST_RDO_ITEM_INFORMATION& r : window.records) {
      if (r.strSubject == "m2") {
        EXPECT_EQ(r.nUnread, c.unread);
      }
    }
  }
}

}  // namespace


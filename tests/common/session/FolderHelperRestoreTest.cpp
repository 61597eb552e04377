// The folder helper's operations for the restore side: path walks that only open, the store's
// default-folder names, the PST logon with its format, and the profile calls, on real PST stores
// and profiles (a stand-in session only where the format must be seen).
#include <gtest/gtest.h>

#include "common/session/FolderPath.h"
#include "common/session/RDOFolderHelper.h"
#include "platform/com/ProgIds.h"
#include "platform/outlook/rdo/Rdo.h"
#include "tests/common/session/SessionFakes.h"
#include "tests/platform/outlook/rdo/RdoTestUtil.h"

namespace {

using namespace rdo_test;

// Both walkers get this as their level separator. Because the tests append or double it, a path
// may carry an empty level: "Inbox" + kSep + kSep + "2019" splits into Inbox, an empty level and
// 2019.
const std::string kSep = "<<VSFOLDERTag>>";

class FolderHelperRestoreTest : public RdoTest {
 protected:
  // Builds the tree that the walks run on: Inbox with a child 2019, and O'Brien beside it. The
  // counts and names expected below depend on these three folders, so adding one here changes the
  // tests.
  void SetUp() override {
    session_ = Create(rdo::kSessionProgId);
    store_ = Call(session_, rdo::Session::OpenPSTFile, {Path("t.pst"), int32_t{2}, "T", "", int32_t{0}});
    top_ = Get(store_, rdo::Store::TopFolder);
    COleDispatchDriver inbox = Call(Get(top_, rdo::Folder::Folders), rdo::Folders::Add, {"Inbox", "IPF.Note"});
    Call(Get(inbox, rdo::Folder::Folders), rdo::Folders::Add, {"2019", "IPF.Note"});
    Call(Get(top_, rdo::Folder::Folders), rdo::Folders::Add, {"O'Brien", "IPF.Note"});
  }
  // The ProgId registration is process-wide state, so it is taken back after each test and the
  // next one starts without it.
  void TearDown() override { com::UnregisterProgId(rdo::kSessionProgId); }

  COleDispatchDriver session_, store_, top_;
};

// The path table covers the three outcomes of a walk. A folder comes back without an error, a
// failure in a path of several levels gives a text, and a failed single level gives neither folder
// nor text.
TEST_F(FolderHelperRestoreTest, OpenFolderByPathOpensOnlyWhatIsThere) {
  const struct {
    std::string path;
    const char* folder;  // "" = none
    const char* error;
  } cases[] = {
      {"Inbox" + kSep + "2019", "2019", ""},
      {"INBOX" + kSep + "2019" + kSep, "2019", ""},
      {"Inbox" + kSep + kSep + "2019", "Inbox", ""},  // an empty level ends the walk where it is
      {"inbox", "Inbox", ""},
      {"O'Brien" + kSep + "x", "", "Failed to access the folder."},
      {"Missing" + kSep + "2019", "", "Failed to access the folder."},
      {"Inbox" + kSep + "Missing", "", "Failed to access the folder."},
      {"Missing", "", ""},  // a single level: no text, the caller tests the folder
  };
  // Runs the table twice, first with no store lent to the helper and then with one. Results must
  // be the same, although the lent store changes how the levels are opened.
  for (int lent = 0; lent < 2; ++lent) {
    for (const auto& c : cases) {
      CRDOFolderHelper helper;
      // The helper keeps the address of the fixture's driver, not a reference of its own. The
      // fixture outlives the helper, so the pointer stays good for the whole walk.
      if (lent) helper.m_sessionRef = &store_;  // levels then open by their entry ids
      COleDispatchDriver folder;
      // Starts with a text in place, so the cases that expect "" show that the walk clears the
      // caller's error rather than merely leaving it alone.
      std::string error = "caller's";
      helper.OpenFolderByPath(c.path, top_, folder, kSep, error);
      // A failed walk leaves the driver empty, and there would be no object to ask for a name, so
      // the pointer is tested first.
      const std::string name = folder.m_lpDispatch ? Text(folder, rdo::Folder::Name) : "";
      EXPECT_EQ(name, c.folder) << c.path << " lent " << lent;
      EXPECT_EQ(error, c.error) << c.path;
      // The folder handed out and the helper's current folder must be one and the same object, and
      // both must be null after a failed walk.
      EXPECT_EQ(helper.m_currentFolder.m_lpDispatch, folder.m_lpDispatch) << c.path;
    }
  }
  // Nothing was made on the way.
  EXPECT_EQ(Int(Get(top_, rdo::Folder::Folders), rdo::Folders::Count), 3);  // with Deleted Items
}

// Starts with the output driver already holding a folder. A failed walk must not empty it, so a
// caller tells success from the helper's current folder, which is null here, and not from its own
// driver.
TEST_F(FolderHelperRestoreTest, OpenFolderByPathLeavesTheCallersFolderWhenNothingIsFound) {
  CRDOFolderHelper helper;
  COleDispatchDriver folder = top_;
  std::string error;
  helper.OpenFolderByPath("Missing", top_, folder, kSep, error);
  EXPECT_EQ(folder.m_lpDispatch, top_.m_lpDispatch);
  EXPECT_EQ(helper.m_currentFolder.m_lpDispatch, nullptr);
  // An empty starting folder behaves as a name that is not found: the caller's driver keeps what
  // it held.
  COleDispatchDriver none;
  helper.OpenFolderByPath("Inbox", none, folder, kSep, error);
  EXPECT_EQ(folder.m_lpDispatch, top_.m_lpDispatch);
}

TEST_F(FolderHelperRestoreTest, DefaultFolderNames) {
  // The store's own names where it has the folder (Calendar only with a store), the fixed ones
  // for the four mail folders otherwise.
  Call(Get(top_, rdo::Folder::Folders), rdo::Folders::Add, {"Calendar", "IPF.Appointment"});
  // Kind 9 shows the difference between the two columns: Calendar was just added to the store, so
  // it is named with the store lent and is empty without it. Kinds 10 and 16 are empty in both,
  // since this store has no folder for them.
  const struct {
    int32_t kind;
    const char* withStore;
    const char* without;
  } cases[] = {{3, "Deleted Items", "Deleted Items"}, {4, "Outbox", "Outbox"}, {5, "Sent Items", "Sent Items"},
               {6, "Inbox", "Inbox"}, {9, "Calendar", ""}, {10, "", ""}, {16, "", ""}};
  for (const auto& c : cases) {
    CRDOFolderHelper without;
    EXPECT_EQ(without.GetDefaultFolderName(c.kind), c.without) << c.kind;
    CRDOFolderHelper with;
    with.m_sessionRef = &store_;
    EXPECT_EQ(with.GetDefaultFolderName(c.kind), c.withStore) << c.kind;
  }

  CRDOFolderHelper helper;
  helper.m_sessionRef = &store_;
  // A leftover name is planted so that the call with false has to clear it. The call with true
  // then fills in Calendar, while the contacts name stays empty because the store has no such
  // folder.
  helper.m_calendarName = "stale";
  helper.BuildDefaultFolderMap(false);
  EXPECT_EQ(helper.m_deletedItemsName, "Deleted Items");
  EXPECT_EQ(helper.m_inboxName, "Inbox");
  EXPECT_EQ(helper.m_calendarName, "");
  helper.BuildDefaultFolderMap(true);
  EXPECT_EQ(helper.m_calendarName, "Calendar");
  EXPECT_EQ(helper.m_contactsName, "");

  // A reset forgets the lent store: the fixed names again.
  helper.m_ridadoIds.insert("x");
  helper.ResetRDOFolderHelper();
  EXPECT_TRUE(helper.m_ridadoIds.empty());
  EXPECT_EQ(helper.m_sessionRef, nullptr);
  EXPECT_EQ(helper.GetDefaultFolderName(3), "Deleted Items");
}

TEST_F(FolderHelperRestoreTest, TheCreateFlagDecidesWhetherAWalkMakesFolders) {
  CRDOFolderHelper helper;
  // The old text is planted to show that setting the flag also clears the helper's error text.
  helper.m_errorText = "old";
  helper.SetFolderHelperFlag(0);
  EXPECT_EQ(helper.m_errorText, "");
  COleDispatchDriver folders = Get(top_, rdo::Folder::Folders);
  // Inbox exists but New does not, so with the flag at 0 the walk ends with no current folder, not
  // with Inbox.
  OpenOrCreateFolderPath(helper, "Inbox" + kSep + "New" + kSep, "", kSep, folders);
  EXPECT_EQ(helper.m_currentFolder.m_lpDispatch, nullptr);
  helper.SetFolderHelperFlag(1);
  // The collection is read again so that the second walk starts from the top level, whatever the
  // first one did with the driver it was given.
  folders = Get(top_, rdo::Folder::Folders);
  OpenOrCreateFolderPath(helper, "Inbox" + kSep + "New" + kSep, "", kSep, folders);
  ASSERT_NE(helper.m_currentFolder.m_lpDispatch, nullptr);
  EXPECT_EQ(Text(helper.m_currentFolder, rdo::Folder::Name), "New");
}

TEST_F(FolderHelperRestoreTest, ProfilesAreAddedAndRemovedByName) {
  COleDispatchDriver profiles = Create(rdo::kProfilesProgId);
  CRDOFolderHelper helper;
  std::string error;
  std::string name;
  ASSERT_TRUE(helper.CreateTempMAPIProfile(name, error)) << error;
  // 32 hex digits, 4 hyphens and 2 braces make 38 characters. An empty name asks the helper to
  // invent one and hand it back through the same argument.
  EXPECT_EQ(name.size(), 38u);  // a new GUID text
  // A name that is not empty is used as given and comes back unchanged. TEMP is put between two
  // others so that the deletion can be seen to take that one alone.
  for (const char* other : {"Before", "TEMP", "Kept"}) {
    std::string given = other;
    ASSERT_TRUE(helper.CreateTempMAPIProfile(given, error)) << error;
    EXPECT_EQ(given, other);
  }
  EXPECT_FALSE(helper.DeleteMAPIProfile("  "));
  // Finds the profile TEMP, so blanks and tabs around the name are ignored and so is case. A name
  // of blanks alone is refused above instead of matching something.
  EXPECT_TRUE(helper.DeleteMAPIProfile(" Temp \t"));
  std::vector<std::string> left;
  // The collection counts from 1, so the loop runs up to and including Count.
  for (int32_t i = 1; i <= Int(profiles, rdo::Profiles::Count); ++i) {
    left.push_back(Text(Get(profiles, rdo::Profiles::Item, {i}), rdo::Profile::Name));
  }
  EXPECT_EQ(left, (std::vector<std::string>{name, "Before", "Kept"}));
  EXPECT_TRUE(CRDOFolderHelper::IsOnlineProfile("anything"));

  // With the ProgId gone the helper can no longer reach the profiles, so deleting fails even for
  // Kept, which was still listed a moment ago.
  com::UnregisterProgId(rdo::kProfilesProgId);
  EXPECT_FALSE(helper.DeleteMAPIProfile("Kept"));
  std::string none;
  EXPECT_FALSE(helper.CreateTempMAPIProfile(none, error));
  EXPECT_NE(error.find("Seems like Outlook is not installed"), std::string::npos) << error;
}

// Format 2 needs both a major version of at least 11 and a Unicode request; anything else gets 3.
// "10.9" gives 10 and so 3, an empty version counts as too old, and "16.0" without the request is
// 3 as well.
TEST(LogonSessionWithVersionCheckTest, FormatFollowsTheVersionAndTheRequest) {
  const struct {
    const char* version;
    bool unicode;
    int32_t format;
  } cases[] = {{"11.0.0", true, 2}, {"16.0", true, 2}, {"10.9", true, 3}, {"", true, 3}, {"16.0", false, 3}};
  for (const auto& c : cases) {
    // The script is declared before the scope because the scope keeps a reference to it.
    // Destruction runs in reverse, so the fake is unregistered before its script goes.
    session_fakes::SessionScript script;
    script.version = c.version;
    session_fakes::FakeSessionScope scope(script);
    CRDOFolderHelper helper;
    std::string error;
    EXPECT_TRUE(helper.LogonSessionWithVersionCheck("/x.pst", "X", "secret", error, c.unicode)) << c.version;
    // Comparing the whole list also proves that the store was opened exactly once, with no second
    // try in the other format.
    EXPECT_EQ(script.openFormats, std::vector<int32_t>{c.format}) << c.version;
    EXPECT_EQ(script.logoffs, 1);
    EXPECT_EQ(error, "");
  }
  session_fakes::SessionScript script;
  script.failOpen = "The file /x.pst cannot be opened";
  session_fakes::FakeSessionScope scope(script);
  CRDOFolderHelper helper;
  std::string error;
  EXPECT_FALSE(helper.LogonSessionWithVersionCheck("/x.pst", "X", "", error, true));
  // The component's description must reach the caller word for word, without the advice about
  // installing Outlook that is added when a session cannot be created.
  EXPECT_EQ(error, script.failOpen);
  EXPECT_EQ(script.logoffs, 1);  // logged off after a failure too
}

TEST_F(FolderHelperRestoreTest, LogonSessionWithVersionCheckMakesTheFile) {
  CRDOFolderHelper helper;
  std::string error;
  EXPECT_TRUE(helper.LogonSessionWithVersionCheck(Path("made.pst"), "Made", "", error, true)) << error;
  // Opens the new file through the fixture's own session, because the helper has logged its
  // session off by now. The store's kind then shows that the Unicode request reached the file.
  COleDispatchDriver store = Call(session_, rdo::Session::OpenPSTFile, {Path("made.pst"), int32_t{1}, "M", "", int32_t{0}});
  EXPECT_EQ(Int(store, rdo::Store::Kind), rdo::kStorePstUnicode);
  // A file that cannot be made is a false result here, whereas OpenPSTStoreInNewSession returns
  // true in the same situation and reports it by text.
  EXPECT_FALSE(helper.LogonSessionWithVersionCheck(Path("no/such/dir/x.pst"), "X", "", error, true));
  EXPECT_NE(error, "");
}

}  // namespace

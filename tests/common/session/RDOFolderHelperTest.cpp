/*
 * Checks how the folder helper finds a folder's entry id by name, reads the session version, and
 * takes over and drops its current folder and items, and how a recordset is closed. The lookup
 * tests mostly use a scripted folders collection that records each query text, so the order of
 * attempts can be compared. The major version links lookup and session: it decides that order and
 * stays in the helper once read. Lookup tests that register no session therefore set
 * m_majorVersion first. The HelperTest cases run the same calls against registered Outlook objects
 * and PST files on disk.
 */
#include "common/session/RDOFolderHelper.h"

#include <gtest/gtest.h>

#include "platform/com/ProgIds.h"
#include "platform/outlook/rdo/Rdo.h"
#include "platform/win/Files.h"
#include "tests/common/session/SessionFakes.h"
#include "tests/platform/outlook/rdo/RdoTestUtil.h"

namespace {

using namespace session_fakes;
using rdo_test::RdoTest;

// The apostrophe in the name is doubled, as SQL needs inside a quoted text. This query and the
// next differ in one digit of the property tag: 001F is the MAPI type for Unicode text and 001E
// the one for 8-bit text.
const std::string kUnicodeQuery =
    "SELECT \"DAV:id\" from Table where \"http://schemas.microsoft.com/mapi/proptag/0x3001001F\" = 'O''Brien'";
const std::string kAnsiQuery =
    "SELECT \"DAV:id\" from Table where \"http://schemas.microsoft.com/mapi/proptag/0x3001001E\" = 'O''Brien'";

// Detach passes the object's one reference to the driver, which releases it at its end. The fake
// keeps a reference to the script, so the script must be declared before the driver.
COleDispatchDriver FakeFoldersDriver(TableScript& script) {
  return COleDispatchDriver(com::MakeObject<FakeFolders>(script).Detach());
}

TEST(FolderLookupTest, QueryTextIsByteExact) {
  EXPECT_EQ(CRDOFolderHelper::BuildFolderLookupQuery("O'Brien", 0x3001001F), kUnicodeQuery);
  EXPECT_EQ(CRDOFolderHelper::BuildFolderLookupQuery("O'Brien", 0x3001001E), kAnsiQuery);
  // Two apostrophes double to four, and the pair that encloses the text makes six.
  EXPECT_EQ(CRDOFolderHelper::BuildFolderLookupQuery("''", 0x3001001F),
            "SELECT \"DAV:id\" from Table where \"http://schemas.microsoft.com/mapi/proptag/0x3001001F\" = ''''''");
}

// The script returns no rows, so no attempt succeeds and the whole sequence is recorded. From
// major version 11 on, the second Unicode query comes before the 8-bit one; below 11 these two
// change places.
TEST(FolderLookupTest, LookupOrderFollowsTheMajorVersion) {
  const struct {
    int major;
    std::vector<std::string> order;
  } cases[] = {
      {11, {kUnicodeQuery, kUnicodeQuery, kAnsiQuery}},
      {16, {kUnicodeQuery, kUnicodeQuery, kAnsiQuery}},
      {10, {kUnicodeQuery, kAnsiQuery, kUnicodeQuery}},
      {5, {kUnicodeQuery, kAnsiQuery, kUnicodeQuery}},
  };
  for (const auto& c : cases) {
    TableScript script;
    COleDispatchDriver folders = FakeFoldersDriver(script);
    CRDOFolderHelper helper;
    // A version already set spares the helper from making a session, and none is registered in
    // this test.
    helper.m_majorVersion = c.major;
    std::string id = "unchanged";
    EXPECT_FALSE(helper.FindFolderEntryId("O'Brien", folders, id));
    EXPECT_EQ(script.queries, c.order) << c.major;
    // A lookup that fails must leave the caller's id as it was, not empty it.
    EXPECT_EQ(id, "unchanged");
  }
}

TEST(FolderLookupTest, ADuplicateNameFailsTheSingleLookupAndIsFoundByTheNext) {
  TableScript script;
  // Whatever the query, two rows come back, as if two folders shared the name.
  script.rows = [](const std::string&) { return std::vector<com::Variant>{com::Variant("AAA"), com::Variant("BBB")}; };
  COleDispatchDriver folders = FakeFoldersDriver(script);
  CRDOFolderHelper helper;
  helper.m_majorVersion = 16;
  std::string id;
  EXPECT_FALSE(helper.FindSingleFolderEntryIdUnicode("Inbox", folders, id));
  EXPECT_EQ(id, "");
  EXPECT_TRUE(helper.FindFolderEntryId("Inbox", folders, id));
  EXPECT_EQ(id, "AAA");
  // One query from the direct call and two from the full lookup: its own single lookup fails on
  // the two rows, and the next attempt takes the first row, AAA. The 8-bit query is not reached.
  EXPECT_EQ(script.queries.size(), 3u);
}

// A row counts as found even when its id is the number 7, so a true result alone does not mean
// that the id was filled in.
TEST(FolderLookupTest, ARowWhoseIdIsNoTextIsFoundAndLeavesTheIdAlone) {
  TableScript script;
  script.rows = [](const std::string&) { return std::vector<com::Variant>{com::Variant(int32_t{7})}; };
  COleDispatchDriver folders = FakeFoldersDriver(script);
  CRDOFolderHelper helper;
  helper.m_majorVersion = 16;
  std::string id = "caller's";
  EXPECT_TRUE(helper.FindFolderEntryId("x", folders, id));
  EXPECT_EQ(id, "caller's");
}

TEST(FolderLookupTest, AnEmptyFoldersDriverRunsNoQueryButReadsTheVersionFirst) {
  SessionScript session;
  FakeSessionScope scope(session);
  CRDOFolderHelper helper;
  COleDispatchDriver none;
  std::string id = "kept";
  EXPECT_FALSE(helper.FindFolderEntryId("x", none, id));
  // The version is read although there is no folders object to query. The script's default
  // "11.0.0" gives the 11 expected below.
  EXPECT_EQ(session.created, 1);
  EXPECT_EQ(helper.m_majorVersion, 11);
  EXPECT_EQ(id, "kept");
  // The version stays in the object: no further session.
  EXPECT_FALSE(helper.FindFolderEntryId("x", none, id));
  EXPECT_EQ(session.created, 1);
}

TEST(SessionVersionTest, IsReadOnceAndRetriedAfterAFailedRead) {
  // The test changes this script between calls. The fake reads it through a pointer, so the next
  // read sees the new values without registering again.
  SessionScript session;
  FakeSessionScope scope(session);
  session.failVersion = true;
  CRDOFolderHelper helper;
  std::string text;
  // A failed read gives 0 and is not remembered, so the next call makes a second session and gets
  // 16 from "16.0.5".
  EXPECT_EQ(helper.GetSessionMajorVersion(text), 0);
  EXPECT_EQ(text, "");
  EXPECT_EQ(session.created, 1);
  session.failVersion = false;
  session.version = "16.0.5";
  EXPECT_EQ(helper.GetSessionMajorVersion(text), 16);
  EXPECT_EQ(text, "16.0.5");
  EXPECT_EQ(session.created, 2);
  // Even with the caller's text emptied, the answer comes from the helper's stored version, so the
  // count of sessions stays at 2.
  text.clear();
  EXPECT_EQ(helper.GetSessionMajorVersion(text), 16);
  EXPECT_EQ(session.created, 2);
  EXPECT_EQ(helper.ParseMajorVersion(), 16);
}

// The full stop is required: "16" gives 0, while "16.0.5" above gives 16. Leading blanks are
// skipped, as in " 9.x", and a part without a leading number, as in ".11" or "abc.1", gives 0.
TEST(SessionVersionTest, TheNumberBeforeTheFirstFullStop) {
  const struct {
    const char* text;
    int major;
  } cases[] = {{"11.0.0", 11}, {"5.26", 5}, {".11", 0}, {"16", 0}, {"abc.1", 0}, {" 9.x", 9}, {"", 0}};
  for (const auto& c : cases) {
    CRDOFolderHelper helper;
    // The 3 is a marker that occurs in no case, so a field left alone can be told from one set to
    // 0.
    helper.m_majorVersion = 3;
    helper.m_versionText = c.text;
    std::string text = c.text;
    SessionScript session;
    // The fake's version is empty so that, in the case with an empty text, a session read cannot
    // supply a number either.
    session.version = "";
    FakeSessionScope scope(session);
    EXPECT_EQ(helper.GetSessionMajorVersion(text), c.major) << c.text;
    EXPECT_EQ(helper.ParseMajorVersion(), c.major) << c.text;
    // An empty text leaves the field as it was.
    EXPECT_EQ(helper.m_majorVersion, std::string(c.text).empty() ? 3 : c.major) << c.text;
  }
}

// Registers the Outlook objects afresh for each test and removes their ProgIds afterwards, so a
// test may unregister one itself without affecting the next.
class HelperTest : public RdoTest {
 protected:
  void SetUp() override { rdo::RegisterOutlookObjects(); }
  void TearDown() override {
    com::UnregisterProgId(rdo::kSessionProgId);
    com::UnregisterProgId(rdo::kProfilesProgId);
    com::UnregisterProgId(rdo::kPropertyBagProgId);
  }
};

TEST_F(HelperTest, FindsAFolderNamedWithAnApostropheInARealStore) {
  COleDispatchDriver session = rdo_test::Create(rdo::kSessionProgId);
  COleDispatchDriver store = rdo_test::Call(session, rdo::Session::OpenPSTFile, {Path("a.pst"), int32_t{2}, "A", "", int32_t{0}});
  COleDispatchDriver folders = rdo_test::Get(rdo_test::Get(store, rdo::Store::TopFolder), rdo::Folder::Folders);
  rdo_test::Call(folders, rdo::Folders::Add, {"O'Brien", "IPF.Note"});
  // A neighbour that differs by the apostrophe alone. A lookup that dropped the character instead
  // of doubling it would find this folder.
  rdo_test::Call(folders, rdo::Folders::Add, {"OBrien", "IPF.Note"});
  CRDOFolderHelper helper;
  std::string id;
  ASSERT_TRUE(helper.FindFolderEntryId("O'Brien", folders, id));
  // Opens the folder by the id that was found, which proves that the id belongs to the right
  // folder and is usable by the store.
  COleDispatchDriver folder = rdo_test::Call(store, rdo::Store::GetFolderByEntryId, {id, int32_t{16}});
  EXPECT_EQ(rdo_test::Text(folder, rdo::Folder::Name), "O'Brien");
  std::string none = "kept";
  EXPECT_FALSE(helper.FindFolderEntryId("O'Brien'", folders, none));
  EXPECT_EQ(none, "kept");
  // The version was read on the way (the single lookup found nothing for the second name).
  EXPECT_GT(helper.m_majorVersion, 10);
}

TEST_F(HelperTest, OpenPSTStoreInNewSessionMakesTheFile) {
  CRDOFolderHelper helper;
  std::string error = "caller's";
  ASSERT_TRUE(helper.OpenPSTStoreInNewSession(Path("new.pst"), "Backup", "", error));
  // Success leaves the caller's text alone, so a caller that reuses the string must clear it
  // before the call to tell a new message from an old one.
  EXPECT_EQ(error, "caller's");
  EXPECT_TRUE(win::PathExists(Path("new.pst")));
  EXPECT_GT(helper.ParseMajorVersion(), 10);

  // The session was made but the file could not be: true, with the component's text.
  EXPECT_TRUE(helper.OpenPSTStoreInNewSession(Path("missing/dir/x.pst"), "X", "", error));
  EXPECT_NE(error.find("does not exist"), std::string::npos) << error;

  com::UnregisterProgId(rdo::kSessionProgId);
  // False is kept for a session that could not be created at all. The text then has the advice
  // about Outlook behind the system's message; rfind with position 0 tests how it begins.
  EXPECT_FALSE(helper.OpenPSTStoreInNewSession(Path("other.pst"), "X", "", error));
  EXPECT_EQ(error.rfind("Invalid class string.\n\r\n\rSeems like Outlook is not installed", 0), 0u) << error;
}

TEST_F(HelperTest, CurrentFolderAndItemsReferences) {
  COleDispatchDriver session = rdo_test::Create(rdo::kSessionProgId);
  COleDispatchDriver store = rdo_test::Call(session, rdo::Session::OpenPSTFile, {Path("b.pst"), int32_t{2}, "B", "", int32_t{0}});
  COleDispatchDriver top = rdo_test::Get(store, rdo::Store::TopFolder);
  COleDispatchDriver other = rdo_test::Call(rdo_test::Get(top, rdo::Folder::Folders), rdo::Folders::Add, {"Other", "IPF.Note"});
  CRDOFolderHelper helper;
  // With no current folder there are no items to take, and the call reports that by its result.
  EXPECT_FALSE(helper.GetCurrentFolderItems());
  helper.m_ridadoIds.insert("x");
  // Setting the root also empties the set of known ids, since they belong to the folder in use
  // before.
  helper.SetHelperRootFolder(top);
  EXPECT_TRUE(helper.m_ridadoIds.empty());
  ASSERT_TRUE(helper.GetCurrentFolderItems());
  const LPDISPATCH items = helper.m_currentItems.m_lpDispatch;
  // A new folder keeps the items taken from the earlier one until the caller drops them.
  helper.SetHelperRootFolder(other);
  EXPECT_EQ(helper.m_currentItems.m_lpDispatch, items);
  EXPECT_EQ(rdo_test::Text(helper.m_currentFolder, rdo::Folder::Name), "Other");
  COleDispatchDriver empty;
  // An empty driver drops the folder and the items together, unlike the change to another folder
  // above, which keeps the items.
  helper.SetHelperRootFolder(empty);
  EXPECT_EQ(helper.m_currentFolder.m_lpDispatch, nullptr);
  EXPECT_EQ(helper.m_currentItems.m_lpDispatch, nullptr);
  // The caller's holder keeps its own reference.
  EXPECT_EQ(rdo_test::Text(other, rdo::Folder::Name), "Other");
}

TEST(CloseRecordsetSafeTest, ClosesAndLetsGo) {
  com::Ref<ado::Recordset> none;
  CloseRecordsetSafe(none);
  com::Ref<ado::Recordset> rs = com::MakeObject<ado::Recordset>(std::vector<std::string>{"a"}, std::vector<ado::Recordset::Row>{});
  // A second reference keeps the recordset alive after rs lets go, so its closed state can still
  // be observed.
  com::Ref<ado::Recordset> other = rs;
  CloseRecordsetSafe(rs);
  EXPECT_FALSE(rs);
  EXPECT_THROW(
      {
        try {
          other->RecordCount();
        } catch (COleDispatchException* e) {
          // The exception arrives as a pointer that the catcher must free. It is deleted here and
          // replaced by a standard exception, which EXPECT_THROW can match without leaking it.
          e->Delete();
          throw std::runtime_error("closed");
        }
      },
      std::runtime_error);
  CloseRecordsetSafe(other);  // a second close fails inside and is dropped
  EXPECT_FALSE(other);
}

}  // namespace

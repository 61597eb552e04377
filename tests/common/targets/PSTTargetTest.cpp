// The PST target on real files: a missing file is made, an existing one is opened through a
// temporary profile that is gone again afterwards with its temporary PST (or alone when no profile
// can be made), folder paths become the copy target, a second open leaves only the second file
// open, and a password-protected target opens only with its password, which no profile holds.
// Over a scripted session: the format code of each way of opening and the password form.
#include "common/targets/PSTTarget.h"

#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/com/ProgIds.h"
#include "platform/outlook/pst/messaging/PstStore.h"
#include "platform/outlook/rdo/MapiErrors.h"
#include "common/session/TempProfile.h"
#include "platform/outlook/profiles/ProfileStore.h"
#include "platform/win/Files.h"
#include "tests/common/targets/ScriptedObjects.h"
#include "tests/support/ExternalTools.h"
#include "tests/support/TestSupport.h"
#include "tests/runner/target/TargetTestUtil.h"
#include "tools/pstcheck/PstCheck.h"

namespace {

using namespace target_test;

const std::string kSep = "<<VSFOLDERTag>>";

class PSTTargetTest : public PstWorld {
 protected:
  bool Open(CPSTTarget& target, const std::string& path, const std::string& name, std::string& error,
            const std::string& password = std::string()) {
    std::string profile;
    const bool open = target.OpenPSTTarget(path, name, error, 0, true, password, profile);
    return open;
  }
  // The PST files in the user's private temporary folder (where temporary profiles keep theirs).
  std::vector<std::string> TemporaryPsts() const {
    std::vector<std::string> found;
    const std::filesystem::path folder = Path("quorvast-temp-" + std::to_string(::getuid()));
    if (!std::filesystem::is_directory(folder)) return found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (entry.path().extension() == ".pst") found.push_back(entry.path().filename().string());
    }
    return found;
  }
};

TEST_F(PSTTargetTest, AMissingFileIsMadeAndFolderPathsBecomeTheCopyTarget) {
  const std::string path = Path("Mailbox(anna_corp).pst");
  CPSTTarget target;
  std::string error;
  ASSERT_TRUE(Open(target, path, "Mailbox(anna_corp)", error)) << error;
  EXPECT_TRUE(win::PathExists(path));
  EXPECT_EQ(target.StoreName, "Mailbox(anna_corp)");
  EXPECT_EQ(target.ProfileLogon, 1);
  EXPECT_EQ(ProfileCount(), 0) << "the temporary profile is deleted once the store is open";

  ASSERT_TRUE(target.CreatePSTTargetFolderPath("Posteingang" + kSep + "Projekte Ü" + kSep,
                                               "IPF.Note" + kSep + "IPF.Note" + kSep, error));
  ASSERT_TRUE(target.FolderHelper.GetCurrentFolderItems());
  EXPECT_EQ(Text(target.FolderHelper.m_currentFolder, rdo::Folder::Name), "Projekte Ü");
  COleDispatchDriver note = Obj(target.FolderHelper.m_currentItems, rdo::Items::Add, DISPATCH_METHOD, {"IPM.Note"});
  note.InvokeHelper(rdo::Item::Field, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr,
                    {com::Variant(int32_t(0x0037001F)), com::Variant("Kopie")});
  note.InvokeHelper(rdo::Item::Save, DISPATCH_METHOD, VT_EMPTY, nullptr);
  note.ReleaseDispatch();

  // The path of the store's own name selects the root folder itself.
  target.FolderHelper.ReleaseFolderReferences();
  ASSERT_TRUE(target.CreatePSTTargetFolderPath(target.StoreName + kSep, "", error));
  EXPECT_EQ(Text(target.FolderHelper.m_currentFolder, rdo::Folder::EntryId),
            Text(target.RootFolder, rdo::Folder::EntryId));
  EXPECT_FALSE(target.CreatePSTTargetFolderPath("", "", error));

  target.ClosePSTTarget();
  EXPECT_FALSE(target.IsOpen());
  const auto check = pstcheck::CheckPstFile(path);
  EXPECT_EQ(check.verdict, pstcheck::Verdict::kValid) << check.message;
}

// Without `unicode` a missing file is made in the older format, through the folder helper's
// version-checked logon (format code 3); opened again, it is added to in its own format.
TEST_F(PSTTargetTest, WithoutUnicodeAMissingFileIsMadeAnAnsiFileAndStaysOne) {
  const std::string path = Path("alt.pst");
  std::string error;
  for (int round = 0; round < 2; ++round) {
    CPSTTarget target;
    std::string profile;
    ASSERT_TRUE(target.OpenPSTTarget(path, "Alt", error, 0, false, "", profile)) << error;
    ASSERT_TRUE(target.CreatePSTTargetFolderPath("Posteingang" + kSep, "IPF.Note" + kSep, error)) << error;
    ASSERT_TRUE(target.FolderHelper.GetCurrentFolderItems());
    COleDispatchDriver note = Obj(target.FolderHelper.m_currentItems, rdo::Items::Add, DISPATCH_METHOD, {"IPM.Note"});
    note.InvokeHelper(rdo::Item::Field, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr,
                      {com::Variant(int32_t(0x0037001F)), com::Variant("Runde " + std::to_string(round))});
    note.InvokeHelper(rdo::Item::Save, DISPATCH_METHOD, VT_EMPTY, nullptr);
    note.ReleaseDispatch();
    target.ClosePSTTarget();
  }
  const auto check = pstcheck::CheckPstFile(path);
  EXPECT_EQ(check.verdict, pstcheck::Verdict::kValid) << check.message;
  EXPECT_EQ(check.summary.messages, 2u);
  auto store = pst::PstStore::Open(path, false, error);
  ASSERT_TRUE(store) << error;
  EXPECT_TRUE(store->IsAnsi());
  EXPECT_EQ(store->DisplayName(), "Alt");
}

TEST_F(PSTTargetTest, AnExistingFileIsOpenedAgainWithItsFolders) {
  const std::string path = Path("again.pst");
  std::string error;
  {
    CPSTTarget target;
    ASSERT_TRUE(Open(target, path, "Erst", error)) << error;
    ASSERT_TRUE(target.CreatePSTTargetFolderPath("Inbox" + kSep, "IPF.Note" + kSep, error));
  }
  CPSTTarget target;
  ASSERT_TRUE(Open(target, path, "ignored for an existing file", error)) << error;
  EXPECT_EQ(target.StoreName, "Erst");
  ASSERT_TRUE(target.CreatePSTTargetFolderPath("inbox" + kSep, "IPF.Note" + kSep, error));
  std::vector<std::string> names = SubFolders(target.RootFolder);
  EXPECT_EQ(std::count(names.begin(), names.end(), "Inbox:IPF.Note"), 1);
  EXPECT_EQ(ProfileCount(), 0);
}

TEST_F(PSTTargetTest, WithoutAProfileAnExistingFileIsOpenedAlone) {
  const std::string path = Path("alone.pst");
  std::string error;
  {
    CPSTTarget target;
    ASSERT_TRUE(Open(target, path, "Allein", error)) << error;
  }
  com::UnregisterProgId(rdo::kProfilesProgId);
  CPSTTarget target;
  const bool open = Open(target, path, "Allein", error);
  rdo::RegisterOutlookObjects();
  ASSERT_TRUE(open) << error;
  EXPECT_EQ(target.ProfileLogon, 0);
  EXPECT_EQ(target.StoreName, "Allein");
}

TEST_F(PSTTargetTest, OpeningAgainLeavesOnlyTheSecondFileOpen) {
  CPSTTarget target;
  std::string error;
  ASSERT_TRUE(Open(target, Path("first.pst"), "Eins", error)) << error;
  {
    // While the target holds it, the engine keeps the file to itself.
    std::string engineError;
    EXPECT_FALSE(pst::PstStore::Open(Path("first.pst"), true, engineError));
  }
  ASSERT_TRUE(Open(target, Path("second.pst"), "Zwei", error)) << error;
  EXPECT_EQ(target.StoreName, "Zwei");
  // The first file is no longer held by any session of the process: the engine opens it anew.
  std::string engineError;
  auto first = pst::PstStore::Open(Path("first.pst"), true, engineError);
  EXPECT_TRUE(first) << engineError;
  if (first) first->Close(engineError);
}

TEST_F(PSTTargetTest, FailuresLeaveTheTargetClosed) {
  CPSTTarget target;
  std::string error;
  EXPECT_FALSE(Open(target, "", "x", error));
  EXPECT_EQ(error, "");
  EXPECT_FALSE(Open(target, Path("no such folder/x.pst"), "x", error));
  EXPECT_FALSE(target.IsOpen());
  EXPECT_NE(error, "");
  EXPECT_FALSE(target.CreatePSTTargetFolderPath("Inbox" + kSep, "", error));
  EXPECT_EQ(ProfileCount(), 0);
}

// A disk with no room for a new file: the open fails with the disk's reason and code, not with
// what a later step says about the file that was never made.
TEST_F(PSTTargetTest, ANewFileTheDiskHasNoRoomForFailsWithTheDisksReason) {
  testing_support::SmallDisk disk(64u << 10);
  if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
  const std::string path = disk / "Mailbox(anna_corp).pst";
  CPSTTarget target;
  std::string error;
  EXPECT_FALSE(Open(target, path, "Mailbox(anna_corp)", error));
  EXPECT_FALSE(target.IsOpen());
  EXPECT_FALSE(win::PathExists(path));
  EXPECT_EQ(target.ErrorCode(), rdo::MAPI_E_NOT_ENOUGH_DISK) << error;
  EXPECT_NE(error.find("There is not enough space on the disk"), std::string::npos) << error;
  EXPECT_EQ(ProfileCount(), 0);
}

TEST_F(PSTTargetTest, TheTemporaryProfileAndItsPstAreGoneOnEveryWayOut) {
  const std::string path = Path("existing.pst");
  std::string error;
  {
    CPSTTarget made;
    ASSERT_TRUE(Open(made, path, "Vorhanden", error)) << error;
  }
  EXPECT_THAT(TemporaryPsts(), testing::IsEmpty());

  // Opened: the profile is gone at once, its PST (the session's) once the session is.
  CPSTTarget target;
  ASSERT_TRUE(Open(target, path, "", error)) << error;
  EXPECT_EQ(ProfileCount(), 0);
  ASSERT_EQ(TemporaryPsts().size(), 1u);
  const std::string first = TemporaryPsts()[0];
  // Every open has a temporary PST of its own.
  ASSERT_TRUE(Open(target, path, "", error)) << error;
  ASSERT_EQ(TemporaryPsts().size(), 1u);
  EXPECT_NE(TemporaryPsts()[0], first);
  target.ClosePSTTarget();
  EXPECT_THAT(TemporaryPsts(), testing::IsEmpty());

  // No session object: the profile made for it is removed again.
  com::UnregisterProgId(rdo::kSessionProgId);
  error.clear();
  EXPECT_FALSE(Open(target, path, "", error));
  rdo::RegisterOutlookObjects();
  EXPECT_THAT(error, testing::HasSubstr("Seems like Outlook is not installed"));
  EXPECT_EQ(ProfileCount(), 0);
  EXPECT_THAT(TemporaryPsts(), testing::IsEmpty());
}

TEST_F(PSTTargetTest, APasswordProtectedTargetOpensOnlyWithItsPasswordAndNoProfileHoldsIt) {
  const std::string path = Path("geschuetzt.pst");
  const std::string password = "Kennwort-7391";
  std::string error;
  {
    CPSTTarget target;
    ASSERT_TRUE(Open(target, path, "Geschützt", error, password)) << error;
    ASSERT_TRUE(target.CreatePSTTargetFolderPath("Inbox" + kSep, "IPF.Note" + kSep, error)) << error;
  }
  {
    CPSTTarget target;
    EXPECT_FALSE(Open(target, path, "", error, "wrong"));
    EXPECT_THAT(error, testing::Not(testing::HasSubstr("wrong")));
    EXPECT_FALSE(target.IsOpen());
  }
  // Through a profile of the caller's, kept: the file is added with the password form.
  CRDOFolderHelper helper;
  std::string profile = "Eigenes";
  std::string own = Path("own.pst");
  ASSERT_TRUE(CreateTempPSTProfile(helper, profile, own, "", error)) << error;
  {
    CPSTTarget target;
    std::string given = profile;
    ASSERT_TRUE(target.OpenPSTTarget(path, "", error, 0, true, password, given)) << error;
    EXPECT_EQ(target.ProfileLogon, 1);
    EXPECT_EQ(target.StoreName, "Geschützt");
    ASSERT_TRUE(target.CreatePSTTargetFolderPath("Inbox" + kSep, "IPF.Note" + kSep, error)) << error;
  }
  EXPECT_EQ(ProfileCount(), 1);

  const std::string store = profiles::ProfileStore::DefaultPath();
  std::ifstream in(store, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  ASSERT_TRUE(in) << store;
  EXPECT_EQ(text.str().find(password), std::string::npos);
  struct stat info {};
  ASSERT_EQ(::stat(store.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  const auto check = pstcheck::CheckPstFile(path);
  EXPECT_EQ(check.verdict, pstcheck::Verdict::kValid) << check.message;
  if (testing_support::HaveTool("readpst")) {
    const std::string out = Path("readpst");
    std::filesystem::create_directory(out);
    std::string log;
    EXPECT_EQ(testing_support::RunTool({"readpst", "-j", "0", "-S", "-D", "-o", out, path}, log), 0) << log;
    EXPECT_EQ(log.find("rror"), std::string::npos) << log;
  }
}

// The calls of an open over a scripted session: the format code, the display name and password
// given with it, and the way an existing file joins a profile.
class PSTTargetCallsTest : public PstWorld {
 protected:
  void SetUp() override {
    com::RegisterProgId(rdo::kSessionProgId, [this] { return com::Ref<com::Dispatch>(MakeSession()); });
  }
  void TearDown() override { rdo::RegisterOutlookObjects(); }

  com::Ref<scripted::Object> MakeStore() {
    com::Ref<scripted::Object> store = scripted::Make("pst store", log_);
    store->On(10, DISPATCH_PROPERTYGET, scripted::Returns("Export"));
    store->On(104, DISPATCH_PROPERTYGET, scripted::ReturnsObject([this] { return scripted::Make("top", log_); }));
    store->On(0x60040001, DISPATCH_METHOD, scripted::Returns(com::Variant()));
    return store;
  }
  com::Ref<scripted::Object> MakeSession() {
    com::Ref<scripted::Object> session = scripted::Make("session", log_);
    session->On(0x6002001D, DISPATCH_PROPERTYGET, [this](std::span<const com::Variant>, com::Variant& result) {
      result = version_;
    });
    session->On(0x6002001F, DISPATCH_METHOD, scripted::ReturnsObject([this] { return MakeStore(); }));
    session->On(4, DISPATCH_METHOD, [this](std::span<const com::Variant>, com::Variant&) {
      if (!logonFailure_.empty()) com::ThrowDispatchException(E_FAIL, logonFailure_);
    });
    session->On(0x12, DISPATCH_METHOD, scripted::Returns(com::Variant()));
    session->On(6, DISPATCH_PROPERTYGET, scripted::ReturnsObject([this] {
      com::Ref<scripted::Object> stores = scripted::Make("stores", log_);
      stores->On(4, DISPATCH_PROPERTYGET, scripted::ReturnsObject([this] { return MakeStore(); }));
      auto add = [this](std::span<const com::Variant>, com::Variant& result) {
        if (logonFailure_.empty()) result = MakeStore();
        else result = static_cast<com::Dispatch*>(nullptr);
      };
      stores->On(5, DISPATCH_METHOD, add).On(0x6002000E, DISPATCH_METHOD, add);
      return stores;
    }));
    return session;
  }
  // The calls of the target's own session, from its version read on (the file's own session of a
  // missing file comes first).
  std::vector<std::string> TargetCalls() const {
    std::size_t from = 0;
    for (std::size_t i = 0; i < log_.size(); ++i) {
      if (log_[i] == "session.get 0x6002001D()") from = i;
    }
    return std::vector<std::string>(log_.begin() + static_cast<std::ptrdiff_t>(from), log_.end());
  }

  std::vector<std::string> log_;
  std::string version_ = "16.0.0.1";
  std::string logonFailure_;
};

TEST_F(PSTTargetCallsTest, EachWayOfOpeningGivesItsFormatCode) {
  const std::string missing = Path("neu.pst");
  const std::string existing = Path("alt.pst");
  std::ofstream(existing) << "";
  const struct {
    const char* name;
    std::string path;
    bool profiles;
    bool unicode;
    std::string version;
    std::string password;
    std::string open;  // the call that opens or adds the file
    std::vector<std::string> ownSession;  // the calls of the session that makes a missing file
  } cases[] = {
      {"new, Unicode asked, version 16", missing, true, true, "16.0.0.1", "",
       "session.call 0x6002001F(\"" + missing + "\",2,\"Gegeben\",\"\",0)",
       {"session.get 0x6002001D()", "session.call 0x6002001F(\"" + missing + "\",2,\"Gegeben\",\"\",0)",
        "pst store released", "session.call 0x12()", "session released"}},
      {"new, with a password", missing, true, true, "16.0.0.1", "pw",
       "session.call 0x6002001F(\"" + missing + "\",2,\"Gegeben\",\"pw\",0)", {}},
      {"new, Unicode not asked", missing, true, false, "16.0.0.1", "",
       "session.call 0x6002001F(\"" + missing + "\",3,\"Gegeben\",\"\",0)", {}},
      {"new, version 10", missing, true, true, "10.5", "",
       "session.call 0x6002001F(\"" + missing + "\",3,\"Gegeben\",\"\",0)", {}},
      {"new, a version without a dot", missing, true, true, "16", "",
       "session.call 0x6002001F(\"" + missing + "\",3,\"Gegeben\",\"\",0)", {}},
      {"existing, no profile to be had", existing, false, true, "16.0.0.1", "pw",
       "session.call 0x6002001F(\"" + existing + "\",1,\"\",\"\",0)", {}},
      {"existing, through a temporary profile", existing, true, true, "16.0.0.1", "",
       "stores.call 0x5(\"" + existing + "\",1,\"Gegeben\")", {}},
      {"existing, with a password", existing, true, true, "16.0.0.1", "pw",
       "stores.call 0x6002000E(\"" + existing + "\",1,\"Gegeben\",\"pw\",1,2)", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.profiles) com::UnregisterProgId(rdo::kProfilesProgId);
    version_ = c.version;
    log_.clear();
    CPSTTarget target;
    std::string error;
    std::string profile;
    EXPECT_TRUE(target.OpenPSTTarget(c.path, "Gegeben", error, 77, c.unicode, c.password, profile)) << error;
    rdo::RegisterOutlookObjects();
    com::RegisterProgId(rdo::kSessionProgId, [this] { return com::Ref<com::Dispatch>(MakeSession()); });
    EXPECT_THAT(log_, testing::Contains(c.open));
    if (!c.ownSession.empty()) {
      ASSERT_GE(log_.size(), c.ownSession.size());
      EXPECT_THAT(std::vector<std::string>(log_.begin(), log_.begin() + static_cast<std::ptrdiff_t>(c.ownSession.size())),
                  testing::ElementsAreArray(c.ownSession));
    }
    // The store's own name replaces the one given.
    EXPECT_EQ(target.StoreName, "Export");
    EXPECT_EQ(target.VersionText, c.version);
    const bool exists = c.path == existing;
    const bool viaProfile = exists && c.profiles;
    EXPECT_EQ(target.ProfileLogon, viaProfile ? 1 : 0);
    std::vector<std::string> expected = {"session.get 0x6002001D()", "session.put 0x60020030(true)"};
    if (exists) expected.push_back("session.put 0x6002002B(77)");
    expected.push_back(viaProfile ? "session.call 0x4(\"" + profile + "\",\"\",1,1,77,1)" : c.open);
    for (const char* call : {"session.put 0x6002002D(true)", "session.put 0x60020029(true)", "session.put 0x6002002B(77)"}) {
      expected.push_back(call);
    }
    if (viaProfile) {
      for (const std::string& call : {std::string("session.get 0x6()"), c.open, std::string("stores released")}) {
        expected.push_back(call);
      }
    }
    for (const char* call : {"pst store.get 0xA()", "pst store.get 0x68()", "pst store.call 0x60040001()"}) {
      expected.push_back(call);
    }
    EXPECT_THAT(TargetCalls(), testing::ElementsAreArray(expected));
    EXPECT_EQ(ProfileCount(), 0);
    log_.clear();
    target.ClosePSTTarget();
    EXPECT_THAT(log_, testing::ElementsAre("top released", "pst store released", "session.call 0x12()", "session released"));
  }
}

// The runner's open makes a missing file as a Unicode file through a session of its own that is let
// go without a log-off; the restore console's open (above) logs that session off.
TEST_F(PSTTargetCallsTest, TheRunnersOpenMakesAMissingFileThroughANewSessionWithoutALogoff) {
  const std::string missing = Path("neu.pst");
  version_ = "16.0.0.1";
  CPSTTarget target;
  std::string error;
  std::string profile;
  ASSERT_TRUE(target.OpenPSTTarget(missing, "Gegeben", error, 0, "", profile)) << error;
  const std::vector<std::string> made = {"session.get 0x6002001D()",
                                         "session.call 0x6002001F(\"" + missing + "\",2,\"Gegeben\",\"\",0)",
                                         "pst store released", "session released"};
  ASSERT_GE(log_.size(), made.size());
  EXPECT_THAT(std::vector<std::string>(log_.begin(), log_.begin() + static_cast<std::ptrdiff_t>(made.size())),
              testing::ElementsAreArray(made));
  EXPECT_EQ(target.StoreName, "Export");
}

TEST_F(PSTTargetCallsTest, AProfileLogonThatFailsLeavesNoProfileAndNoRootFolder) {
  const std::string existing = Path("alt.pst");
  std::ofstream(existing) << "";
  logonFailure_ = "The profile cannot be opened [MAPI_E_LOGON_FAILED 0x80040111]";
  CPSTTarget target;
  std::string error;
  std::string profile;
  EXPECT_FALSE(target.OpenPSTTarget(existing, "x", error, 0, true, "", profile));
  EXPECT_FALSE(target.IsOpen());
  EXPECT_EQ(ProfileCount(), 0);
  EXPECT_EQ(error, logonFailure_);
  // An empty path touches nothing, not even the session of the failed open.
  log_.clear();
  EXPECT_FALSE(target.OpenPSTTarget("", "x", error, 0, true, "", profile));
  EXPECT_TRUE(log_.empty());
}

TEST(PSTTargetVersionTest, TheMajorVersionIsTheNumberBeforeTheFirstDot) {
  const struct {
    const char* text;
    int32_t major;
  } cases[] = {{"16.0.0.1", 16}, {"10.5", 10}, {"16", 0}, {".5", 0}, {"", 0}, {"x.1", 0}, {"011.2", 11}};
  for (const auto& c : cases) {
    CPSTTarget target;
    target.VersionText = c.text;
    EXPECT_EQ(target.GetPSTTargetMajorVersion(), c.major) << c.text;
  }
}

}  // namespace

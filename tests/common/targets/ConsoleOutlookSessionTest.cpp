// The console's Outlook session over scripted session objects: the calls it makes and their order,
// the top-folder fallback, what a failure leaves in the error text, and what the logoff lets go;
// then the profile list over the real objects with a private profile store.
#include "common/targets/ConsoleOutlookSession.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <string>
#include <vector>

#include "common/session/ComErrorText.h"
#include "common/session/TempProfile.h"
#include "platform/com/ProgIds.h"
#include "platform/outlook/rdo/Rdo.h"
#include "tests/common/targets/ScriptedObjects.h"
#include "tests/platform/outlook/rdo/RdoTestUtil.h"

namespace {

using com::Variant;
using scripted::Fails;
using scripted::Returns;
using scripted::ReturnsObject;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::IsEmpty;

// An arbitrary value that is easy to spot: it returns in the log as the 77 put to 0x6002002B and
// as the fifth argument of the profile logon.
constexpr int32_t kWindow = 77;

// What the scripted session world answers. The default is a mailbox whose top folder has a name.
struct World {
  // Shared by the session and the objects reached through it, so one list shows the order of calls
  // across objects, and their releases too.
  std::vector<std::string> log;
  // Counts runs of the registered factory, so a test can tell that no session was even asked for.
  int created = 0;
  std::string logonFailure;           // the logon call (either kind) fails with this text
  std::string defaultStoreFailure;    // the store collection's default store fails with this text
  bool noDefaultStore = false;        // the store collection has none
  std::string topFolderFailure;       // store get 104 fails with this text
  std::string topName = "Top of Information Store";
  std::string rootName = "Root Container";
  // Profile list: one answer per position (a text, or a failure when it starts with "!").
  std::vector<std::string> profiles;
  std::string defaultProfile;
};

class ConsoleOutlookSessionTest : public testing::Test {
 protected:
  void SetUp() override {
    // The factory looks at world_ only when a session is created, so a test can still change the
    // answers after SetUp, as long as it does so before the logon or listing.
    com::RegisterProgId(rdo::kSessionProgId, [this] {
      ++world_.created;
      return com::Ref<com::Dispatch>(MakeSession());
    });
  }
  void TearDown() override { com::UnregisterProgId(rdo::kSessionProgId); }

  // The name marks the folder in the log and is what GetTypeName gives back; the text is the
  // folder's own name, answered to property 0. Keeping them apart lets a folder without a name
  // still be told as "top" or "root".
  com::Ref<scripted::Object> MakeFolder(const std::string& name, const std::string& text) {
    com::Ref<scripted::Object> folder = scripted::Make(name, world_.log);
    folder->On(0, DISPATCH_PROPERTYGET, Returns(text));
    return folder;
  }

  com::Ref<scripted::Object> MakeSession() {
    World& w = world_;
    com::Ref<scripted::Object> session = scripted::Make("session", w.log);
    // One handler serves both kinds of logon and reads the failure text at the time of the call.
    // On success it leaves the result untouched.
    auto logon = [&w](std::span<const Variant>, Variant&) {
      if (!w.logonFailure.empty()) com::ThrowDispatchException(E_FAIL, w.logonFailure);
    };
    session->On(4, DISPATCH_METHOD, logon).On(0x6002003E, DISPATCH_METHOD, logon);
    // Stores, store and folders are made by nested lambdas as they are fetched. No object is kept
    // by the fixture, so what stays alive is what the code under test holds.
    session->On(6, DISPATCH_PROPERTYGET, ReturnsObject([this, &w] {
      com::Ref<scripted::Object> stores = scripted::Make("stores", w.log);
      if (!w.defaultStoreFailure.empty()) {
        stores->On(4, DISPATCH_PROPERTYGET, Fails(w.defaultStoreFailure));
      } else if (w.noDefaultStore) {
        // The get succeeds but yields a null object, which is a different path from the failure
        // above: there is no exception and so no error text.
        stores->On(4, DISPATCH_PROPERTYGET, Returns(Variant(static_cast<com::Dispatch*>(nullptr))));
      } else {
        stores->On(4, DISPATCH_PROPERTYGET, ReturnsObject([this, &w] {
          com::Ref<scripted::Object> store = scripted::Make("store", w.log);
          store->On(10, DISPATCH_PROPERTYGET, Returns("Mailbox - anna"));
          // Only the top folder fails here. The root folder under 103 keeps answering, which is
          // what makes the fallback testable.
          if (!w.topFolderFailure.empty()) store->On(104, DISPATCH_PROPERTYGET, Fails(w.topFolderFailure));
          else store->On(104, DISPATCH_PROPERTYGET, ReturnsObject([this, &w] { return MakeFolder("top", w.topName); }));
          store->On(103, DISPATCH_PROPERTYGET, ReturnsObject([this, &w] { return MakeFolder("root", w.rootName); }));
          return store;
        }));
      }
      return stores;
    }));
    session->On(0x60020018, DISPATCH_PROPERTYGET, ReturnsObject([&w] {
      com::Ref<scripted::Object> list = scripted::Make("profiles", w.log);
      list->On(0x60020000, DISPATCH_PROPERTYGET, Returns(static_cast<int32_t>(w.profiles.size())));
      // Positions count from 1, so position 4 of {"Outlook", "", "!no such profile", "Work"} reads
      // index 3, "Work". A position outside the list makes at() throw std::out_of_range instead of
      // giving an answer.
      list->On(0x60020002, DISPATCH_METHOD, [&w](std::span<const Variant> args, Variant& result) {
        const std::string& answer = w.profiles.at(static_cast<std::size_t>(args[0].ToInt() - 1));
        // Only a "!" in first place means failure, and it stays in the thrown text. An empty entry
        // is not a failure: it is returned as an empty name.
        if (answer.rfind('!', 0) == 0) com::ThrowDispatchException(E_FAIL, answer);
        result = answer;
      });
      list->On(0x60020004, DISPATCH_PROPERTYGET, Returns(w.defaultProfile));
      return list;
    }));
    return session;
  }

  // The calls of a logon's end: settings, window, stores, store name twice, top folder and its name.
  static std::vector<std::string> FindStoresCalls() {
    // The log writes member ids in hexadecimal while the objects above are partly set up in
    // decimal: 0xA is the store name set as 10, and 0x68 is the top folder set as 104. The list
    // holds for the default world only; a fallback to the root folder would add a get of 0x67
    // (103).
    return {"session.put 0x6002002D(false)", "session.put 0x60020029(false)", "session.put 0x6002002B(77)",
            "session.get 0x6()", "stores.get 0x4()", "store.get 0xA()", "store.get 0xA()",
            "store.get 0x68()", "top.get 0x0()"};
  }

  // Must stay declared before session_. Members are destroyed in reverse order, so session_ lets
  // its objects go, and they write their release lines, while the log still exists.
  World world_;
  CLiveMailboxTarget session_;
  std::string error_;
};

TEST_F(ConsoleOutlookSessionTest, CredentialLogonMakesItsCallsInOrderAndHoldsTheTopFolder) {
  ASSERT_TRUE(LogonOffice365AndFindStores(session_, "anna@qv.test", " secret ", error_, kWindow));
  // The two puts and the window appear here and again at the head of FindStoresCalls, because the
  // logon makes them once itself and the search for the stores makes them once more: 6 + 9 = 15
  // entries. The user name is passed twice, and the password keeps its blanks.
  std::vector<std::string> expected = {
      "session.put 0x6002002B(77)", "session.put 0x60020044(false)",
      "session.call 0x6002003E(\"anna@qv.test\",\"anna@qv.test\",\" secret \")",
      "session.put 0x6002002D(false)", "session.put 0x60020029(false)", "session.put 0x6002002B(77)"};
  for (const std::string& call : FindStoresCalls()) expected.push_back(call);
  // The whole log is compared, so a release line would fail the test as well: session, stores,
  // store and top folder are all still held at this point.
  EXPECT_THAT(world_.log, ElementsAreArray(expected));
  EXPECT_EQ(error_, "");
  EXPECT_EQ(session_.MailboxName, "Mailbox - anna");
  EXPECT_NE(session_.TargetRootFolder.m_lpDispatch, nullptr);
  EXPECT_EQ(session_.TargetMode, kTargetMailbox);
}

TEST_F(ConsoleOutlookSessionTest, ProfileLogonMakesItsCallsInOrderAndHoldsTheTopFolder) {
  ASSERT_TRUE(LogonProfileAndFindStores(session_, "Outlook", error_, kWindow));
  // Unlike the credential logon, only the window is put again after the call, before the shared
  // end follows: 4 + 9 = 13 entries.
  std::vector<std::string> expected = {"session.put 0x6002002B(77)", "session.put 0x60020030(true)",
                                       "session.call 0x4(\"Outlook\",\"\",1,1,77,1)", "session.put 0x6002002B(77)"};
  for (const std::string& call : FindStoresCalls()) expected.push_back(call);
  EXPECT_THAT(world_.log, ElementsAreArray(expected));
  EXPECT_EQ(error_, "");
}

TEST_F(ConsoleOutlookSessionTest, EmptyUserOrPasswordFailsAtOnceWithoutASession) {
  // A session held from before stays as it is.
  session_.Session.AttachDispatch(scripted::Make("earlier session", world_.log).Detach());
  for (const auto& [user, password] : {std::pair{"", "secret"}, std::pair{"anna@qv.test", ""}}) {
    EXPECT_FALSE(LogonOffice365AndFindStores(session_, user, password, error_, kWindow));
  }
  EXPECT_EQ(world_.created, 0);
  EXPECT_EQ(error_, "");
  // A logon that gets past its checks first logs off and releases an earlier session, which would
  // leave two lines here. An empty log shows that the check for empty input comes before that.
  EXPECT_THAT(world_.log, IsEmpty());
  EXPECT_NE(session_.Session.m_lpDispatch, nullptr);
}

TEST_F(ConsoleOutlookSessionTest, AFailedLogonKeepsItsTextAndStillGetsTheTwoPuts) {
  world_.logonFailure = "Logon refused [MAPI_E_LOGON_FAILED 0x80040111]";
  EXPECT_FALSE(LogonOffice365AndFindStores(session_, "anna@qv.test", "wrong", error_, kWindow));
  EXPECT_EQ(error_, world_.logonFailure);
  // The two puts follow even though the call failed, but the window is not put again and no store
  // is fetched. The missing release line shows that the failed session is still held, which the
  // second half of the test builds on.
  EXPECT_THAT(world_.log, ElementsAre("session.put 0x6002002B(77)", "session.put 0x60020044(false)",
                                      "session.call 0x6002003E(\"anna@qv.test\",\"anna@qv.test\",\"wrong\")",
                                      "session.put 0x6002002D(false)", "session.put 0x60020029(false)"));

  // Log and text are emptied so that what is checked below can come only from the second logon.
  world_.log.clear();
  error_.clear();
  EXPECT_FALSE(LogonProfileAndFindStores(session_, "Outlook", error_, kWindow));
  EXPECT_EQ(error_, world_.logonFailure);
  // The new logon logged the earlier session off and let it go first.
  EXPECT_THAT(std::vector<std::string>(world_.log.begin(), world_.log.begin() + 2),
              ElementsAre("session.call 0x12()", "session released"));
  // With the failed call as the last entry, the profile logon makes no puts after a failure, in
  // contrast to the credential logon above.
  EXPECT_EQ(world_.log.back(), "session.call 0x4(\"Outlook\",\"\",1,1,77,1)");
}

// The top folder, else the root folder, whichever has a name; dispatch failures leave their text.
TEST_F(ConsoleOutlookSessionTest, TopFolderFallsBackToTheRootFolderAndFailuresLeaveTheirTexts) {
  struct Case {
    const char* name;
    std::function<void(World&)> set;
    bool loggedOn;
    const char* heldFolder;  // the folder the target holds afterwards
    // Compared whether or not the logon succeeds: when the top folder fails and the root folder
    // steps in, the logon returns true and the text of the first failure is still there.
    std::string error;
  };
  const Case cases[] = {
      {"top folder without a name", [](World& w) { w.topName = ""; }, true, "root", ""},
      {"top folder fails", [](World& w) { w.topFolderFailure = "No top folder [MAPI_E_NOT_FOUND 0x8004010F]"; },
       true, "root", "No top folder [MAPI_E_NOT_FOUND 0x8004010F]"},
      {"no folder with a name", [](World& w) { w.topName = w.rootName = ""; }, false, nullptr, ""},
      {"no default store", [](World& w) { w.noDefaultStore = true; }, false, nullptr, ""},
      {"default store fails", [](World& w) { w.defaultStoreFailure = "No store [MAPI_E_NOT_FOUND 0x8004010F]"; },
       false, nullptr, "No store [MAPI_E_NOT_FOUND 0x8004010F]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Assigning in place keeps the address of world_ and its log, which the factory and the
    // scripted objects refer to. The check at the end of each round shows that no object of the
    // previous case is left to write into the fresh log.
    world_ = World{};
    c.set(world_);
    CLiveMailboxTarget session;
    std::string error;
    EXPECT_EQ(LogonOffice365AndFindStores(session, "anna@qv.test", "secret", error, kWindow), c.loggedOn);
    EXPECT_EQ(error, c.error);
    if (c.heldFolder == nullptr) {
      EXPECT_EQ(session.TargetRootFolder.m_lpDispatch, nullptr);
    } else {
      ASSERT_NE(session.TargetRootFolder.m_lpDispatch, nullptr);
      // The type name is the one given to MakeFolder, so this tells which folder was kept even
      // where its own name is empty.
      EXPECT_EQ(session.TargetRootFolder.m_lpDispatch->GetTypeName(), c.heldFolder);
    }
    // Has to come before the count below, since the target holds its session, stores and folder
    // until then.
    session.LogoffLiveTarget();
    // A folder looked at and not kept is let go at once, the rest with the logoff: nothing outlives it.
    EXPECT_EQ(scripted::Object::live, 0);
  }
}

TEST_F(ConsoleOutlookSessionTest, ASessionThatCannotBeMadeGivesTheCreationFailureText) {
  com::UnregisterProgId(rdo::kSessionProgId);
  COleException unknownClass;
  unknownClass.m_sc = CO_E_CLASSSTRING;
  // The expected text is computed from the error that an unregistered ProgID gives, so the test
  // follows changes of wording. The assertion after it makes sure that the text really says
  // something.
  const std::string expected = GetRDOCreateErrorText(&unknownClass);
  ASSERT_THAT(expected, HasSubstr("Seems like Outlook is not installed"));

  std::list<std::string> names;
  std::string defaultProfile;
  EXPECT_FALSE(FillOutlookProfileNames(session_, names, defaultProfile, error_));
  EXPECT_EQ(error_, expected);
  // Emptied before each further call, or a text left by the call before could satisfy the
  // comparison.
  error_.clear();
  EXPECT_FALSE(LogonProfileAndFindStores(session_, "Outlook", error_, kWindow));
  EXPECT_EQ(error_, expected);
  error_.clear();
  EXPECT_FALSE(LogonOffice365AndFindStores(session_, "anna@qv.test", "secret", error_, kWindow));
  EXPECT_EQ(error_, expected);
}

TEST_F(ConsoleOutlookSessionTest, ProfileNamesKeepTheirOrderLeaveOutEmptyOnesAndLeaveNoSession) {
  struct Case {
    std::vector<std::string> profiles;
    std::string defaultProfile;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {{}, "", {}},
      {{"Outlook", "", "!no such profile", "Work"}, "Work", {"Outlook", "Work"}},
  };
  for (const Case& c : cases) {
    world_ = World{};
    world_.profiles = c.profiles;
    world_.defaultProfile = c.defaultProfile;
    // The two outputs behave differently: names are appended to what the list already holds, while
    // the default is overwritten, even by an empty text.
    std::list<std::string> names = {"kept from before"};
    std::string defaultProfile = "stale";
    ASSERT_TRUE(FillOutlookProfileNames(session_, names, defaultProfile, error_));
    std::vector<std::string> expected = {"kept from before"};
    expected.insert(expected.end(), c.names.begin(), c.names.end());
    EXPECT_THAT(names, ElementsAreArray(expected));
    EXPECT_EQ(defaultProfile, c.defaultProfile);
    // The failure of a single position is swallowed: it neither fails the listing nor leaves its
    // text.
    EXPECT_EQ(error_, "");
    // The default is asked for even without profiles; the list is let go, the session logged off.
    std::vector<std::string> calls = {"session.get 0x60020018()", "profiles.get 0x60020000()"};
    // One call is expected for each position, including those whose answer is dropped. With four
    // profiles the log has 2 + 4 + 4 = 10 entries.
    for (std::size_t i = 1; i <= c.profiles.size(); ++i) calls.push_back("profiles.call 0x60020002(" + std::to_string(i) + ")");
    for (const char* call : {"profiles.get 0x60020004()", "profiles released", "session.call 0x12()", "session released"}) {
      calls.push_back(call);
    }
    EXPECT_THAT(world_.log, ElementsAreArray(calls));
    EXPECT_EQ(session_.Session.m_lpDispatch, nullptr);
  }
}

TEST_F(ConsoleOutlookSessionTest, LogoffLetsEverythingGoInItsOrderAndKeepsTheStoreName) {
  // Puts a named object into a field of the target and gives the field the only reference, so the
  // release line appears exactly when the field lets go.
  auto hold = [&](COleDispatchDriver& field, const std::string& name) {
    field.AttachDispatch(scripted::Make(name, world_.log).Detach());
  };
  {
    CLiveMailboxTarget session;
    hold(session.Session, "session");
    hold(session.Stores, "stores");
    hold(session.PrimaryStore, "primary store");
    hold(session.MailboxStore, "mailbox store");
    hold(session.ArchiveStore, "archive store");
    hold(session.PublicFolderStore, "public store");
    hold(session.MailboxStoreAlt, "mailbox store alt");
    hold(session.PrimaryStoreDirectory, "directory");
    hold(session.TargetRootFolder, "root folder");
    hold(session.FolderHelper.m_currentFolder, "current folder");
    session.FolderHelper.m_messageIds.insert("<a@b>");
    session.SkipOwnMailbox = 1;
    session.MailboxName = "Mailbox - anna";
    session.LogoffLiveTarget();
    // The fields are let go in the reverse of the order they were filled above. The session comes
    // last, and its logoff call 0x12 is made only after everything obtained through it has been
    // released.
    EXPECT_THAT(world_.log,
                ElementsAre("current folder released", "root folder released", "directory released",
                            "mailbox store alt released", "public store released", "archive store released",
                            "mailbox store released", "primary store released", "stores released",
                            "session.call 0x12()", "session released"));
    EXPECT_THAT(session.FolderHelper.m_messageIds, IsEmpty());
    EXPECT_EQ(session.SkipOwnMailbox, 0);
    EXPECT_EQ(session.MailboxName, "Mailbox - anna");

    // The end of the object logs off too.
    world_.log.clear();
    // Filled again after a logoff, to show that the destructor does the same work on its own when
    // the block ends.
    hold(session.Session, "second session");
    hold(session.TargetRootFolder, "second folder");
  }
  // Checked outside the block, because these lines are written while the target is being
  // destroyed.
  EXPECT_THAT(world_.log, ElementsAre("second folder released", "second session.call 0x12()", "second session released"));
}

// The real objects with a private profile store: the profiles as they were added, the first one
// the default.
class ConsoleProfileListTest : public rdo_test::RdoTest {};

TEST_F(ConsoleProfileListTest, ListsTheProfilesOfTheProfileStore) {
  CLiveMailboxTarget session;
  std::list<std::string> names;
  std::string defaultProfile = "stale";
  std::string error;
  // With an empty profile store the listing succeeds, and the stale default is replaced by an
  // empty text.
  ASSERT_TRUE(FillOutlookProfileNames(session, names, defaultProfile, error)) << error;
  EXPECT_THAT(names, IsEmpty());
  EXPECT_EQ(defaultProfile, "");

  COleDispatchDriver profiles = rdo_test::Create(rdo::kProfilesProgId);
  for (const char* name : {"Work", "Archive", "Ändern"}) {
    rdo_test::Call(profiles, rdo::Profiles::Add, {Variant(name), Variant(false), Variant(false), Variant(0)});
  }
  ASSERT_TRUE(FillOutlookProfileNames(session, names, defaultProfile, error)) << error;
  // The order is that of adding, not of the alphabet, and the non-ASCII name comes back unchanged.
  // Since names are appended, the exact match relies on the first listing having left the list
  // empty.
  EXPECT_THAT(names, ElementsAre("Work", "Archive", "Ändern"));
  EXPECT_EQ(defaultProfile, "Work");
  EXPECT_EQ(error, "");
  EXPECT_EQ(session.Session.m_lpDispatch, nullptr);
}

// A restore console's backup session makes its temporary profile first, so it becomes the user's
// default: no list offers it (nor takes it as the default), and no logon into it is made, since
// its PST is deleted with it.
TEST_F(ConsoleProfileListTest, TheSuitesTemporaryProfilesAreNeitherListedNorLoggedOnTo) {
  CRDOFolderHelper helper;
  std::string temporary, pst, error;
  // Made before the other two because the first profile added becomes the default. Added later, it
  // would not be the default, and the check of the default below would lose its point.
  ASSERT_TRUE(CreateTempPSTProfile(helper, temporary, pst, std::string(), error)) << error;
  COleDispatchDriver profiles = rdo_test::Create(rdo::kProfilesProgId);
  for (const char* name : {"Work", "Archive"}) {
    rdo_test::Call(profiles, rdo::Profiles::Add, {Variant(name), Variant(false), Variant(false), Variant(0)});
  }
  CLiveMailboxTarget target;
  std::list<std::string> names;
  // A marker that must survive: when the default is a temporary profile, ListMAPIProfiles leaves
  // the caller's value alone instead of emptying it or choosing another profile.
  std::string defaultProfile = "unchanged";
  ASSERT_TRUE(target.ListMAPIProfiles(names, defaultProfile, error)) << error;
  EXPECT_THAT(names, ElementsAre("Work", "Archive"));
  EXPECT_EQ(defaultProfile, "unchanged") << "the default is the temporary profile";

  // The second form has blanks around the name. It is refused as well, and the text then quotes
  // the trimmed name, so both rounds expect the same message.
  for (const std::string& name : {temporary, " " + temporary + " "}) {
    error.clear();
    EXPECT_FALSE(target.LogonExistingProfile(name, error, kWindow));
    EXPECT_EQ(error, TempProfileRefusalText(temporary));
    EXPECT_THAT(error, HasSubstr("\"" + temporary + "\" is a temporary profile"));
    EXPECT_EQ(target.Session.m_lpDispatch, nullptr) << "no session was made";
    // The logon for several mailboxes has to refuse the name by itself, since a caller can reach
    // it without going through LogonExistingProfile.
    EXPECT_FALSE(target.LogonProfileMultiMailbox(name, error, kWindow));
    EXPECT_EQ(target.Session.m_lpDispatch, nullptr);
  }
  RemovePSTProfileByName(helper, temporary);
}

}  // namespace

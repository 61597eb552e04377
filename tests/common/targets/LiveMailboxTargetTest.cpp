// The live-mailbox target over scripted session objects, whose call log is the oracle of the call
// orders: the five logons, the target store per mode (archive by its name and never a PST file,
// the first public-folder store, the archive call's flags, no fallback to the own mailbox once a
// listed mailbox was asked for), the public-folder root, the ways a listed mailbox is opened,
// discovery, the profile operations, and the folder paths below the root with their texts.
#include "common/targets/LiveMailboxTarget.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/session/ComErrorText.h"
#include "common/session/TargetCopy.h"
#include "platform/com/ProgIds.h"
#include "platform/outlook/profiles/ProfileStore.h"
#include "platform/outlook/rdo/Rdo.h"
#include "platform/win/Guid.h"
#include "tests/common/targets/ScriptedStores.h"
#include "tests/platform/outlook/rdo/RdoTestUtil.h"

namespace {

using com::Variant;
using scripted::FolderPtr;
using scripted::Returns;
using scripted::ReturnsObject;
using scripted::StoreNode;
using scripted::Tree;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

// The window handle every logon and open is given. It shows up as 77 inside the expected log
// texts, such as session.put 0x6002002B(77), so changing it here means changing those literals
// too.
constexpr int32_t kWindow = 77;
// Ends a level of a folder path, the last level included: "Inbox" + kSep + "2019" + kSep is two
// levels. A path that is the separator alone names no folder.
const std::string kSep = "<<VSFOLDERTag>>";

// The "no object" answer: a Variant that holds a null dispatch pointer, which is not the same as
// an empty Variant. The cast is needed to pick the constructor for objects.
Variant None() { return Variant(static_cast<com::Dispatch*>(nullptr)); }

// One entry of an address list. The target is expected to copy address into strLegacyDN and email
// into strEmailAddress; an entry without a name or without an address is to be left out, one
// without an email is kept.
struct AddressEntryRow {
  std::string name, address, email;
};

// What the scripted session world answers. Store answers are indexes into `stores` (-1: none).
struct World {
  // Every scripted object appends here, whichever session it belongs to, and a release is logged
  // as well. Tests clear it just before the step whose calls they compare.
  std::vector<std::string> log;
  // Read at the moment a call is answered, so a test may replace the stores after a session was
  // made. A store listed here but not in `collection` can be reached through the other lookups
  // alone.
  std::vector<StoreNode> stores;
  // Calls count positions from 1 and this vector from 0: with {0, 3}, position 2 answers
  // stores[3].
  std::vector<int> collection = {0};  // the store collection's positions
  // This store is also the one that answers 0x6005000C with the directory object, so the server
  // route depends on it.
  int defaultStore = 0;               // store collection get 4
  std::string logonFailure;           // every logon call fails with this text
  std::string serverPutFailure;       // the put of the logon server fails with this text
  std::string sessionServer;          // session get 0x6002001B
  std::vector<int> archiveAnswers;    // one per call of 0x6002003B; past the end: none
  int publicCall = -1;                // session 0x6002002F
  int publicByCollection = -1;        // store collection 7
  std::map<std::string, int> byName;          // store collection get 0
  // A name that is missing here makes the call throw; in byName and byEntryId a missing key
  // answers a null object instead. The target has to cope with both kinds of "not found".
  std::map<std::string, int> userMailboxes;   // store collection 0x6002000F; others are refused
  // The flags are part of the key, so an entry id can open with one flags value and not with
  // another: "00AB,177" answers 177 and gives no store for 433.
  std::map<std::string, int> byEntryId;       // store collection 8: "<id>,<flags>"
  std::vector<std::string> directoryAnswers;  // the directory's answers in turn
  std::vector<AddressEntryRow> firstList, secondList;
  int accountCount = 0;
  // How far the answer vectors have been used up. The counters run on across sessions and targets,
  // so a test that refills archiveAnswers or directoryAnswers must also set its counter back to 0.
  std::size_t archiveCalls = 0, directoryCalls = 0;
};

// Builds a store whose top and root folders carry different names, "top of X" and "root of X", so
// that the name of the folder held afterwards tells which of the two was opened.
StoreNode MailboxOf(const std::string& who, int32_t kind = rdo::kStoreMailbox) {
  StoreNode store;
  store.name = who;
  store.kind = kind;
  store.top = Tree("top of " + who);
  store.root = Tree("root of " + who);
  return store;
}

// Puts a scripted session behind the session ProgId, so the target under test creates it by its
// normal way. The scripted objects keep references to world_, which is why a test can change the
// answers halfway and read one common log.
class LiveMailboxTargetTest : public rdo_test::RdoTest {
 protected:
  void SetUp() override {
    world_.stores = {MailboxOf("Mailbox - anna")};
    // Store 0 gets a real small tree in place of the generated one. The last line of kAfterLogon
    // expects its top folder's name, and the folder path tests walk Inbox and 2019.
    world_.stores[0].top = Tree("Top of Information Store", {Tree("Inbox", {Tree("2019")})});
    // Each creation makes a new session object over the same world, so a second logon starts with
    // a fresh session but sees the same stores, counters and log.
    com::RegisterProgId(rdo::kSessionProgId, [this] { return com::Ref<com::Dispatch>(MakeSession()); });
  }
  // The registered factory captures this fixture, so it has to go before the fixture does. One
  // test removes the registration itself, and this call then runs a second time.
  void TearDown() override { com::UnregisterProgId(rdo::kSessionProgId); }

  // Makes a new store object on every call, even for the same index. Two answers for one store are
  // therefore different objects, and tests compare them by name. A negative index is "no store";
  // one past the end throws from at().
  Variant StoreOrNone(int index) {
    if (index < 0) return None();
    com::Ref<scripted::Object> store = scripted::MakeStore(world_.stores.at(static_cast<std::size_t>(index)), world_.log);
    // The directory hangs on the default store alone: a target that asked another store for it
    // would find no handler for 0x6005000C.
    if (index == world_.defaultStore) {
      World& w = world_;
      store->On(0x6005000C, DISPATCH_PROPERTYGET, ReturnsObject([&w] {
        com::Ref<scripted::Object> directory = scripted::Make("directory", w.log);
        directory->On(0x60020000, DISPATCH_METHOD, [&w](std::span<const Variant>, Variant& result) {
          // Past the last answer the directory returns an empty text and does not fail. With {"",
          // "00AB"} the first call gets "" and the second "00AB", which is how the repeated
          // question is tested.
          const std::size_t n = w.directoryCalls++;
          result = n < w.directoryAnswers.size() ? w.directoryAnswers[n] : std::string();
        });
        return directory;
      }));
    }
    return Variant(store);
  }

  // The store collection with its lookups by position, name, entry id and user. The handlers read
  // the world when called and hold no copy of it.
  com::Ref<scripted::Object> MakeStores() {
    World& w = world_;
    com::Ref<scripted::Object> stores = scripted::Make("stores", w.log);
    stores->On(2, DISPATCH_PROPERTYGET, [&w](std::span<const Variant>, Variant& result) {
      result = static_cast<int32_t>(w.collection.size());
    });
    stores->On(3, DISPATCH_METHOD, [this, &w](std::span<const Variant> args, Variant& result) {
      // Position 1 is collection[0]. Position 0 turns into a huge index after the subtraction and
      // the cast, so at() throws and a walk that starts at the wrong end is noticed.
      result = StoreOrNone(w.collection.at(static_cast<std::size_t>(args[0].ToInt() - 1)));
    });
    stores->On(4, DISPATCH_PROPERTYGET, [this, &w](std::span<const Variant>, Variant& result) {
      result = StoreOrNone(w.defaultStore);
    });
    // A key that is not in the map becomes index -1 and so a null object. The lambda is copied
    // into the handlers that need it; the maps are passed at call time, so later changes to them
    // count.
    auto lookup = [this](const std::map<std::string, int>& in, const std::string& key) {
      const auto it = in.find(key);
      return StoreOrNone(it == in.end() ? -1 : it->second);
    };
    stores->On(0, DISPATCH_PROPERTYGET, [&w, lookup](std::span<const Variant> args, Variant& result) {
      result = lookup(w.byName, args[0].ToText());
    });
    stores->On(7, DISPATCH_METHOD, [this, &w](std::span<const Variant>, Variant& result) {
      result = StoreOrNone(w.publicByCollection);
    });
    stores->On(8, DISPATCH_METHOD, [&w, lookup](std::span<const Variant> args, Variant& result) {
      // Joins both arguments into the map key: id 00AB with flags 433 is looked up as "00AB,433".
      result = lookup(w.byEntryId, args[0].ToText() + "," + args[1].ToText());
    });
    stores->On(0x6002000F, DISPATCH_METHOD, [&w, lookup](std::span<const Variant> args, Variant& result) {
      // Checked before the lookup, because an unknown user must be refused with an error text and
      // not answered with a null object, which is all that lookup could give.
      if (!w.userMailboxes.count(args[0].ToText())) {
        com::ThrowDispatchException(E_FAIL, "No access to that mailbox [MAPI_E_NO_ACCESS 0x80070005]");
      }
      result = lookup(w.userMailboxes, args[0].ToText());
    });
    return stores;
  }

  // An address list with its entries. Here the rows are copied when the list is made, unlike the
  // stores: changing world_.firstList later does not reach a list already handed out.
  com::Ref<scripted::Object> MakeAddressList(const std::string& name, const std::vector<AddressEntryRow>& entries) {
    World& w = world_;
    com::Ref<scripted::Object> list = scripted::Make(name, w.log);
    list->On(8, DISPATCH_PROPERTYGET, ReturnsObject([&w, name, entries] {
      com::Ref<scripted::Object> all = scripted::Make("entries of " + name, w.log);
      all->On(1, DISPATCH_PROPERTYGET, Returns(static_cast<int32_t>(entries.size())));
      all->On(9, DISPATCH_METHOD, [&w, entries](std::span<const Variant> args, Variant& result) {
        // Entry positions count from 1, as in the store collection.
        const AddressEntryRow& row = entries.at(static_cast<std::size_t>(args[0].ToInt() - 1));
        com::Ref<scripted::Object> entry = scripted::Make("entry " + row.name, w.log);
        entry->On(0, DISPATCH_PROPERTYGET, Returns(row.name));
        entry->On(0x3003, DISPATCH_PROPERTYGET, Returns(row.address));
        entry->On(7, DISPATCH_PROPERTYGET, Returns(row.email));
        result = entry;
      });
      return all;
    }));
    return list;
  }

  // The session object. Its answers cover the logon calls, the stores, the archive and
  // public-folder calls, the address book and the accounts; child objects are made anew on each
  // get and write to the same log.
  com::Ref<scripted::Object> MakeSession() {
    World& w = world_;
    com::Ref<scripted::Object> session = scripted::Make("session", w.log);
    // One handler for all three logon calls. The failure text is read at call time, and an empty
    // text means the logon works.
    auto logon = [&w](std::span<const Variant>, Variant&) {
      if (!w.logonFailure.empty()) com::ThrowDispatchException(E_FAIL, w.logonFailure);
    };
    session->On(4, DISPATCH_METHOD, logon).On(5, DISPATCH_METHOD, logon).On(0x6002003E, DISPATCH_METHOD, logon);
    // Fails with another code than a refused logon, the one for a missing member, so that a
    // session which does not know the server property can be played.
    session->On(rdo::Session::LogonServer, DISPATCH_PROPERTYPUT, [&w](std::span<const Variant>, Variant&) {
      if (!w.serverPutFailure.empty()) com::ThrowDispatchException(DISP_E_MEMBERNOTFOUND, w.serverPutFailure);
    });
    session->On(6, DISPATCH_PROPERTYGET, ReturnsObject([this] { return MakeStores(); }));
    session->On(13, DISPATCH_PROPERTYGET, ReturnsObject([&w] { return scripted::Make("user", w.log); }));
    session->On(0x6002001B, DISPATCH_PROPERTYGET,
                [&w](std::span<const Variant>, Variant& result) { result = w.sessionServer; });
    session->On(0x6002003B, DISPATCH_METHOD, [this, &w](std::span<const Variant>, Variant& result) {
      // Counts every call, whatever its arguments, so the answers follow the order of the calls
      // and not the flags: {-1, 1} gives none for the first call and store 1 for the second.
      const std::size_t n = w.archiveCalls++;
      result = StoreOrNone(n < w.archiveAnswers.size() ? w.archiveAnswers[n] : -1);
    });
    session->On(0x6002002F, DISPATCH_METHOD,
                [this, &w](std::span<const Variant>, Variant& result) { result = StoreOrNone(w.publicCall); });
    // The two lists are built when they are asked for, so "address book.get 0x67()" in the log
    // proves that the second list was really requested.
    session->On(8, DISPATCH_PROPERTYGET, ReturnsObject([this, &w] {
      com::Ref<scripted::Object> book = scripted::Make("address book", w.log);
      book->On(0x6B, DISPATCH_PROPERTYGET, ReturnsObject([this, &w] { return MakeAddressList("first list", w.firstList); }));
      book->On(0x67, DISPATCH_PROPERTYGET,
               ReturnsObject([this, &w] { return MakeAddressList("second list", w.secondList); }));
      return book;
    }));
    session->On(19, DISPATCH_PROPERTYGET, ReturnsObject([&w] {
      com::Ref<scripted::Object> accounts = scripted::Make("accounts", w.log);
      // The account count is fixed when the accounts object is handed out, so a test sets
      // accountCount before the target asks for it.
      accounts->On(3, DISPATCH_PROPERTYGET, Returns(w.accountCount));
      accounts->On(0x60020007, DISPATCH_METHOD, Returns(Variant()));
      accounts->On(0x60020008, DISPATCH_METHOD, Returns(Variant()));
      return accounts;
    }));
    return session;
  }

  // A target holding a session of the world and nothing else.
  void GiveSession(CLiveMailboxTarget& target) {
    // Detach passes the reference on without releasing it, and the driver takes it over. Without
    // Detach the session would be released twice. No logon runs here, so the store slots stay
    // empty.
    target.Session.AttachDispatch(MakeSession().Detach());
  }
  // A store of the world held in a slot of the target.
  void Hold(COleDispatchDriver& slot, int index) {
    // Fills a slot directly and bypasses the target's own openers, so that a test can set up
    // exactly the stores it wants held. The reference moves into the driver as in GiveSession.
    com::Ref<com::Dispatch> store = StoreOrNone(index).ToDispatch();
    slot.AttachDispatch(store.Detach());
  }
  // Tells what a slot holds by the scripted type name, such as "store Mailbox - bernd" or "folder
  // Inbox", and "none" for an empty slot.
  static std::string HeldName(const COleDispatchDriver& held) {
    return held.m_lpDispatch ? std::string(held.m_lpDispatch->GetTypeName()) : "none";
  }
  // Keeps just the log lines of one object, for tests that do not care how its calls mix with
  // those of others.
  std::vector<std::string> CallsOf(const std::string& object) const { return scripted::CallsOf(world_.log, object); }

  // Builds a list record. A non-empty archiveOwner goes into strMailboxKind and makes the record
  // an archive entry, which is opened by that owner's address; for an ordinary mailbox it stays
  // empty.
  static std::shared_ptr<ST_MAILBOX_DETAIL> Record(const std::string& name, const std::string& legacyDn,
                                                   const std::string& email, const std::string& archiveOwner = "") {
    auto record = std::make_shared<ST_MAILBOX_DETAIL>();
    record->strDisplayName = name;
    record->strLegacyDN = legacyDn;
    record->strEmailAddress = email;
    record->strMailboxKind = archiveOwner;
    return record;
  }

  // Scripted objects refer to this and still log when they are released, so it must outlive every
  // target. Targets local to a test are gone before the fixture.
  World world_;
  // For calls whose text is not under test. It is not cleared between them, so a test that checks
  // a text uses its own variable.
  std::string error_;
};

// The calls after every logon call that worked: the window again, the session's settings, the
// store names, the root folder of the logged-on mailbox.
const std::vector<std::string> kAfterLogon = {
    "session.put 0x6002002B(77)",     "session.put 0x6002002D(false)", "session.put 0x60020029(false)",
    "session.put 0x6002002B(77)",     "session.get 0x6()",             "stores.get 0x4()",
    "store Mailbox - anna.get 0xA()", "store Mailbox - anna.get 0xA()", "store Mailbox - anna.get 0x68()",
    "folder Top of Information Store.get 0x0()"};

// Without a session every step must return its "nothing" value without touching the caller's text,
// which is why the error starts with a text of its own and is compared at the end.
TEST_F(LiveMailboxTargetTest, ANewTargetHasNoSessionAndEveryStepDeclines) {
  CLiveMailboxTarget target;
  EXPECT_EQ(target.TargetMode, kTargetMailbox);
  EXPECT_EQ(target.MailboxListSource, kMailboxListByServer);
  EXPECT_EQ(target.SelectedMailbox, nullptr);
  EXPECT_EQ(target.SkipOwnMailbox, 0);
  std::string error = "the caller's";
  EXPECT_FALSE(target.OpenLiveTargetStore(kWindow, error));
  EXPECT_FALSE(target.OpenLiveMailboxStore(error));
  EXPECT_FALSE(target.OpenLivePublicFolderStore(error));
  EXPECT_FALSE(target.OpenLiveArchiveStore(error));
  EXPECT_FALSE(target.FindStoreByMode(error));
  EXPECT_EQ(target.GetLiveTargetRootName(), "");
  EXPECT_EQ(target.SelectTargetRootFolder(error), "");
  EXPECT_EQ(target.GetLiveSessionIdentity(), "");
  std::unique_ptr<ExchangeList> list;
  EXPECT_FALSE(target.FillProfileMailboxList(error, list));
  // Both fill calls give up before they create a list or change MailboxListSource, so the pointer
  // stays null and the source stays at its start value.
  EXPECT_FALSE(target.FillGALMailboxList(error, list));
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(target.MailboxListSource, kMailboxListByServer);
  EXPECT_FALSE(target.CreateLiveFolderPath("Inbox" + kSep, "", error));
  EXPECT_FALSE(target.CreateLiveFolderPathEx("Inbox" + kSep, "", error));

  // No record means that the own mailbox is wanted: this counts as success even without a session,
  // and the own mailbox remains allowed.
  EXPECT_EQ(target.OpenTargetMailbox(error, kWindow, nullptr, "EXCH01"), 1);
  EXPECT_EQ(target.SkipOwnMailbox, 0);
  // Asking for a listed mailbox bars the own one even though the open fails: the result is 0, yet
  // SkipOwnMailbox becomes 1 and the server name is kept. No later step can then fall back to the
  // wrong mailbox.
  EXPECT_EQ(target.OpenTargetMailbox(error, kWindow, Record("Bernd", "", "bernd@qv.test"), "EXCH01"), 0);
  EXPECT_EQ(target.SkipOwnMailbox, 1);
  EXPECT_EQ(target.MailboxServerName, "EXCH01");
  EXPECT_EQ(target.SelectedMailbox, nullptr);
  // Logging off lifts that bar again, so the next logon starts with its own mailbox allowed.
  target.LogoffLiveTarget();
  EXPECT_EQ(target.SkipOwnMailbox, 0);
  EXPECT_EQ(error, "the caller's");
  EXPECT_THAT(world_.log, IsEmpty());
}

// Runs each logon twice, once accepted and once refused, and compares the whole log. An accepted
// logon continues with kAfterLogon; a refused one stops without reading a store or a folder.
TEST_F(LiveMailboxTargetTest, EachLogonMakesItsCallsInOrderAndOpensTheMailboxRoot) {
  struct Case {
    const char* name;
    std::function<bool(CLiveMailboxTarget&, std::string&)> logon;
    std::vector<std::string> calls;  // up to and with the logon call
    // Calls still made after a refusal. The Office 365 logon is the one case that has them: its
    // two settings are put whether the logon worked or not.
    std::vector<std::string> afterFailedCall;
  };
  const Case cases[] = {
      {"Exchange mailbox",
       [](CLiveMailboxTarget& t, std::string& e) { return t.LogonExchangeMailbox("EXCH01", "anna", e, kWindow); },
       {"session.put 0x6002002B(77)", "session.put 0x60020030(true)", "session.call 0x5(\"anna\",\"EXCH01\")"},
       {}},
      {"hosted mailbox on a typed server",
       [](CLiveMailboxTarget& t, std::string& e) {
         // The server text is passed on as typed, port included: the expected put holds
         // "mail.qv.test:993" as one string.
         return t.LogonHostedMailboxSelected("mail.qv.test:993", "anna@qv.test", "s3cret", e, kWindow);
       },
       {"session.put 0x6002002B(77)", "session.put 0x60020044(false)", "session.put 0x60020030(true)",
        "session.put 0x60020045(\"mail.qv.test:993\")",
        "session.call 0x6002003E(\"anna@qv.test\",\"anna@qv.test\",\"s3cret\")"},
       {}},
      {"Office 365 mailbox",
       [](CLiveMailboxTarget& t, std::string& e) { return t.LogonHostedMailbox("anna@qv.test", "s3cret", e, kWindow); },
       {"session.put 0x6002002B(77)", "session.put 0x60020044(false)",
        "session.call 0x6002003E(\"anna@qv.test\",\"anna@qv.test\",\"s3cret\")", "session.put 0x6002002D(false)",
        "session.put 0x60020029(false)"},
       {"session.put 0x6002002D(false)", "session.put 0x60020029(false)"}},
      {"existing profile",
       [](CLiveMailboxTarget& t, std::string& e) { return t.LogonExistingProfile("Outlook", e, kWindow); },
       {"session.put 0x6002002B(77)", "session.put 0x60020030(true)", "session.call 0x4(\"Outlook\",\"\",1,1,77,1)"},
       {}},
      {"profile of many mailboxes",
       [](CLiveMailboxTarget& t, std::string& e) { return t.LogonProfileMultiMailbox("Outlook", e, kWindow); },
       {"session.put 0x6002002B(77)", "session.put 0x60020030(true)", "session.call 0x4(\"Outlook\",\"\",1,1,77,1)"},
       {}},
  };
  for (const Case& c : cases) {
    for (const bool fails : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (fails ? ", refused" : ""));
      // Cleared at the start of the round, so that whatever the end of the previous round's target
      // logged does not count.
      world_.log.clear();
      world_.logonFailure = fails ? "Logon refused [MAPI_E_LOGON_FAILED 0x80040111]" : "";
      CLiveMailboxTarget target;
      std::string error;
      EXPECT_EQ(c.logon(target, error), !fails);
      std::vector<std::string> expected = c.calls;
      if (fails) {
        // Only the two settings of the Office 365 logon follow a refused call.
        expected.erase(std::remove_if(expected.begin(), expected.end(),
                                      [&](const std::string& call) {
                                        return std::find(c.afterFailedCall.begin(), c.afterFailedCall.end(), call) !=
                                               c.afterFailedCall.end();
                                      }),
                       expected.end());
        expected.insert(expected.end(), c.afterFailedCall.begin(), c.afterFailedCall.end());
        // The text of the failed call reaches the caller unchanged, with no words put around it.
        EXPECT_EQ(error, world_.logonFailure);
        EXPECT_EQ(target.TargetRootFolder.m_lpDispatch, nullptr);
      } else {
        expected.insert(expected.end(), kAfterLogon.begin(), kAfterLogon.end());
        EXPECT_EQ(error, "");
        // A successful logon does more than connect: the top folder of the own mailbox is already
        // the held root, and MailboxName is already set.
        EXPECT_EQ(HeldName(target.TargetRootFolder), "folder Top of Information Store");
        EXPECT_EQ(target.MailboxName, "Mailbox - anna");
      }
      EXPECT_THAT(world_.log, ElementsAreArray(expected));
      // No text holds the password.
      EXPECT_THAT(error, Not(HasSubstr("s3cret")));
    }
  }
}

// A missing server, user or password is noticed before the logoff. The earlier session therefore
// stays attached, whereas a logon with complete texts ends it first.
TEST_F(LiveMailboxTargetTest, ALogonWithoutItsTextsMakesNoSessionAndLeavesTheEarlierOne) {
  const std::function<bool(CLiveMailboxTarget&, std::string&)> logons[] = {
      [](CLiveMailboxTarget& t, std::string& e) { return t.LogonExchangeMailbox("", "anna", e, kWindow); },
      [](CLiveMailboxTarget& t, std::string& e) { return t.LogonExchangeMailbox("EXCH01", "", e, kWindow); },
      [](CLiveMailboxTarget& t, std::string& e) { return t.LogonHostedMailboxSelected("", "a@b", "pw", e, kWindow); },
      [](CLiveMailboxTarget& t, std::string& e) { return t.LogonHostedMailboxSelected("srv", "", "pw", e, kWindow); },
      [](CLiveMailboxTarget& t, std::string& e) { return t.LogonHostedMailboxSelected("srv", "a@b", "", e, kWindow); },
      [](CLiveMailboxTarget& t, std::string& e) { return t.LogonHostedMailbox("", "pw", e, kWindow); },
      [](CLiveMailboxTarget& t, std::string& e) { return t.LogonHostedMailbox("a@b", "", e, kWindow); },
  };
  for (const auto& logon : logons) {
    world_.log.clear();
    CLiveMailboxTarget target;
    // This object has no handlers but still logs its calls and its release, so an empty log proves
    // that it was neither logged off nor let go.
    target.Session.AttachDispatch(scripted::Make("earlier session", world_.log).Detach());
    std::string error = "the caller's";
    EXPECT_FALSE(logon(target, error));
    EXPECT_EQ(error, "the caller's");
    EXPECT_NE(target.Session.m_lpDispatch, nullptr);
    EXPECT_THAT(world_.log, IsEmpty());
  }
}

// The password goes to the server the user typed or nowhere: a session that cannot be told that
// server is not asked to log on.
TEST_F(LiveMailboxTargetTest, AHostedLogonThatCannotNameItsServerIsNotMade) {
  world_.serverPutFailure = "RDOSession has no such member";
  CLiveMailboxTarget target;
  std::string error;
  EXPECT_FALSE(target.LogonHostedMailboxSelected("mail.qv.test", "anna@qv.test", "s3cret", error, kWindow));
  // The logon call carries the password, so its absence from the log is the real proof; the error
  // text then has to name both the server and the reason.
  EXPECT_THAT(world_.log, Not(testing::Contains(HasSubstr("0x6002003E"))));
  EXPECT_THAT(error, HasSubstr("\"mail.qv.test\""));
  EXPECT_THAT(error, HasSubstr("RDOSession has no such member"));
  EXPECT_THAT(error, Not(HasSubstr("s3cret")));
  EXPECT_EQ(target.TargetRootFolder.m_lpDispatch, nullptr);
}

TEST_F(LiveMailboxTargetTest, ALogonStartsFromALoggedOffTargetAndForgetsTheChosenMailbox) {
  CLiveMailboxTarget target;
  target.Session.AttachDispatch(scripted::Make("earlier session", world_.log).Detach());
  target.SelectedMailbox = Record("Bernd", "", "bernd@qv.test");
  target.SkipOwnMailbox = 1;
  // The new logon is made to fail on purpose: the earlier session and the chosen mailbox are gone
  // even then, so a refused logon does not bring the old state back.
  world_.logonFailure = "Logon refused [MAPI_E_LOGON_FAILED 0x80040111]";
  EXPECT_FALSE(target.LogonProfileMultiMailbox("Outlook", error_, kWindow));
  // The logoff call 0x12 has to come before the release, and both before anything the new session
  // logs, so the first two lines are compared on their own.
  EXPECT_THAT(std::vector<std::string>(world_.log.begin(), world_.log.begin() + 2),
              ElementsAre("earlier session.call 0x12()", "earlier session released"));
  EXPECT_EQ(target.SelectedMailbox, nullptr);
  EXPECT_EQ(target.SkipOwnMailbox, 0);
  // The mode of many mailboxes stays, also after a refused logon.
  EXPECT_EQ(target.TargetMode, kTargetProfileMailboxes);
}

// A held root folder blocks the openers in every mode tried: they return false with no call and no
// text. A caller thus cannot take the false for a failure with a reason, and has to let the root
// go before it opens another store.
TEST_F(LiveMailboxTargetTest, WhileARootFolderIsHeldNoStoreOpenerOpensAnything) {
  CLiveMailboxTarget target;
  GiveSession(target);
  target.TargetRootFolder.AttachDispatch(scripted::Make("held root", world_.log).Detach());
  for (const int32_t mode : {kTargetMailbox, kTargetPublicFolders, kTargetArchive}) {
    target.TargetMode = mode;
    std::string error;
    EXPECT_FALSE(target.OpenLiveTargetStore(kWindow, error));
    EXPECT_FALSE(target.OpenLiveMailboxStore(error));
    EXPECT_FALSE(target.OpenLivePublicFolderStore(error));
    EXPECT_FALSE(target.OpenLiveArchiveStore(error));
    EXPECT_FALSE(target.FindStoreByMode(error));
    EXPECT_EQ(error, "");
  }
  EXPECT_THAT(world_.log, IsEmpty());
}

// The rows show what counts: "online archive - mailbox" is taken in small letters, "Mailbox
// Archive" is not taken although it has both words, and "Archive Mailbox - Ann" is taken as a
// mailbox but not as a PST file.
TEST_F(LiveMailboxTargetTest, ArchivesAreFoundByTheirNamesAndNeverAmongPstFiles) {
  const struct {
    const char* name;
    int32_t kind;
    bool taken;
  } cases[] = {
      {"Archive Mailbox - Ann", rdo::kStoreMailbox, true},
      {"Online Archive Folders", rdo::kStoreMailbox, true},
      {"online archive - mailbox", rdo::kStoreMailbox, true},
      {"In-Place Archive - Ann", rdo::kStoreMailbox, false},
      {"Mailbox Archive", rdo::kStoreMailbox, false},
      {"Archive Mailbox - Ann", rdo::kStorePstAnsi, false},
      {"Archive Folders", rdo::kStorePstUnicode, false},
  };
  for (const int32_t mode : {kTargetArchive, kTargetOffice365Archive}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " kind " + std::to_string(c.kind) + " mode " + std::to_string(mode));
      world_.stores = {MailboxOf("Mailbox - anna"), MailboxOf(c.name, c.kind)};
      world_.collection = {0, 1};
      CLiveMailboxTarget target;
      GiveSession(target);
      target.TargetMode = mode;
      // True means that the stores could be searched, not that an archive was found. The result
      // has to be read from the slot, which stays empty for the rows not taken.
      EXPECT_TRUE(target.FindStoreByMode(error_));
      EXPECT_EQ(HeldName(target.ArchiveStore), c.taken ? "store " + std::string(c.name) : "none");
    }
  }
}

TEST_F(LiveMailboxTargetTest, PublicModesTakeTheFirstStoreOfThePublicKindAndOtherModesNone) {
  // The PST file comes first and has a fitting name but the wrong kind, and two stores have the
  // right kind. Taking index 2 proves that the kind decides and that the first match wins.
  world_.stores = {MailboxOf("Mailbox - anna"), MailboxOf("Public Folders.pst", rdo::kStorePstUnicode),
                   MailboxOf("Public Folders - anna", rdo::kStorePublicFolders),
                   MailboxOf("Second Public", rdo::kStorePublicFolders)};
  world_.collection = {0, 1, 2, 3};
  for (const int32_t mode : {kTargetPublicFolders, kTargetOffice365PublicFolders, kTargetMailbox}) {
    CLiveMailboxTarget target;
    GiveSession(target);
    target.TargetMode = mode;
    world_.log.clear();
    EXPECT_TRUE(target.FindStoreByMode(error_));
    const bool publicMode = mode != kTargetMailbox;
    EXPECT_EQ(HeldName(target.PublicFolderStore), publicMode ? "store Public Folders - anna" : "none") << mode;
    // Another mode reads every store and takes none.
    const auto positions = std::count_if(world_.log.begin(), world_.log.end(),
                                         [](const std::string& call) { return call.rfind("stores.call 0x3(", 0) == 0; });
    // Counted for the mailbox mode alone, where nothing matches and all four positions must be
    // read. For the public modes the number of reads is left open.
    if (!publicMode) {
      EXPECT_EQ(positions, 4);
    }
    EXPECT_EQ(HeldName(target.ArchiveStore), "none");
  }
}

// The answers are given by call order. {-1, -1, 1} is found at the third call, with 177 again; in
// the last row the store waits at a fourth position that is never asked for, so the open fails.
TEST_F(LiveMailboxTargetTest, TheArchiveCallIsTriedWith177Then433Then177) {
  world_.stores = {MailboxOf("Mailbox - anna"), MailboxOf("Archive Mailbox - anna")};
  const struct {
    std::vector<int> answers;
    std::vector<std::string> flags;
    bool opened;
  } cases[] = {
      {{1}, {"177"}, true},
      {{-1, 1}, {"177", "433"}, true},
      {{-1, -1, 1}, {"177", "433", "177"}, true},
      {{-1, -1, -1, 1}, {"177", "433", "177"}, false},
  };
  for (const auto& c : cases) {
    world_.archiveAnswers = c.answers;
    // The answers are picked by this counter, so without the reset the second row would start in
    // the middle of its list.
    world_.archiveCalls = 0;
    world_.log.clear();
    CLiveMailboxTarget target;
    GiveSession(target);
    target.TargetMode = kTargetArchive;
    EXPECT_EQ(target.OpenLiveArchiveStore(error_), c.opened);
    std::vector<std::string> expected;
    // For the session's own archive the user object is passed, logged as <user>. An archive entry
    // of a list passes its owner's address as text in the same place.
    for (const std::string& flags : c.flags) expected.push_back("session.call 0x6002003B(<user>,12," + flags + ")");
    std::vector<std::string> calls;
    for (const std::string& call : world_.log) {
      if (call.find("0x6002003B") != std::string::npos) calls.push_back(call);
    }
    // The store count is read once when the three calls gave nothing, because the names are then
    // walked. The archive is at index 1 and not in `collection`, so the walk cannot find it and
    // the last row stays closed.
    EXPECT_THAT(calls, ElementsAreArray(expected));
    // Without an answer the store names are walked (here without an archive among them).
    EXPECT_EQ(std::count(world_.log.begin(), world_.log.end(), "stores.get 0x2()"), c.opened ? 0 : 1);
  }
  // An archive held already skips all three.
  world_.log.clear();
  CLiveMailboxTarget target;
  GiveSession(target);
  Hold(target.ArchiveStore, 1);
  EXPECT_TRUE(target.OpenLiveArchiveStore(error_));
  EXPECT_THAT(world_.log, Not(testing::Contains(HasSubstr("0x6002003B"))));
}

// A store recognised by its kind in the collection is accepted with an empty name. One that came
// from a lookup call must have a name to count, so the third row is refused although a store was
// returned.
TEST_F(LiveMailboxTargetTest, APublicStoreFoundByKindNeedsNoNameButOneFoundByACallDoes) {
  const struct {
    const char* name;
    std::vector<StoreNode> stores;
    std::vector<int> collection;
    // Indexes into `stores` for the session's call and for the collection's call, -1 for no
    // answer. Those stores are left out of `collection`, so that the search by kind cannot find
    // them first.
    int call, byCollection;
    bool opened;
  } cases[] = {
      {"by kind, no name", {MailboxOf(""), MailboxOf("", rdo::kStorePublicFolders)}, {0, 1}, -1, -1, true},
      {"by the session call", {MailboxOf("Mailbox"), MailboxOf("Public Folders", 3)}, {0}, 1, -1, true},
      {"by the call, no name", {MailboxOf("Mailbox"), MailboxOf("", 3)}, {0}, 1, -1, false},
      {"by the collection", {MailboxOf("Mailbox"), MailboxOf("Public Folders", 3)}, {0}, -1, 1, true},
      {"nowhere", {MailboxOf("Mailbox")}, {0}, -1, -1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    world_.stores = c.stores;
    world_.collection = c.collection;
    world_.publicCall = c.call;
    world_.publicByCollection = c.byCollection;
    CLiveMailboxTarget target;
    GiveSession(target);
    target.TargetMode = kTargetPublicFolders;
    EXPECT_EQ(target.OpenLivePublicFolderStore(error_), c.opened);
  }
}

// Which held store is the target: GetLiveTargetRootName names it, SelectTargetRootFolder opens its
// root folder.
TEST_F(LiveMailboxTargetTest, TheTargetStoreRuleByModeChosenMailboxAndOwnMailbox) {
  world_.stores = {MailboxOf("primary"), MailboxOf("mailbox"), MailboxOf("mailbox alt"), MailboxOf("public"),
                   MailboxOf("archive")};
  // Bits for the slots to be filled, so that a row can combine them. They stand for the stores 0
  // to 4 in the same order, as the Hold calls below show.
  enum Held { kPrimary = 1, kMailbox = 2, kAlt = 4, kPublic = 8, kArchive = 16 };
  const struct {
    const char* name;
    int32_t mode;
    int held;
    bool skipOwn;
    bool archiveEntry;
    const char* store;  // "" none
  } cases[] = {
      {"archive entry without its archive", kTargetMailbox, kPrimary | kMailbox, false, true, ""},
      {"archive entry with its archive", kTargetPublicFolders, kPrimary | kPublic | kArchive, false, true, "archive"},
      {"public folders", kTargetPublicFolders, kPrimary | kPublic | kArchive, false, false, "public"},
      {"public folders of Office 365", kTargetOffice365PublicFolders, kPrimary | kPublic, false, false, "public"},
      {"public folders not open", kTargetPublicFolders, kPrimary, false, false, "primary"},
      {"archive", kTargetArchive, kPrimary | kArchive | kMailbox, false, false, "archive"},
      {"archive not open, a mailbox open", kTargetOffice365Archive, kPrimary | kMailbox, false, false, "mailbox"},
      {"the first mailbox slot first", kTargetMailbox, kPrimary | kMailbox | kAlt, true, false, "mailbox"},
      {"the second mailbox slot", kTargetProfileMailboxes, kPrimary | kAlt, true, false, "mailbox alt"},
      {"no fallback to the own mailbox", kTargetMailbox, kPrimary | kPublic, true, false, ""},
      {"the own mailbox", kTargetMailbox, kPrimary | kPublic | kArchive, false, false, "primary"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CLiveMailboxTarget target;
    GiveSession(target);
    target.TargetMode = c.mode;
    target.SkipOwnMailbox = c.skipOwn ? 1 : 0;
    // The owner in the last argument is what makes this an archive entry. In the second row it
    // even wins over the public-folder mode.
    if (c.archiveEntry) target.SelectedMailbox = Record("(Archive) - Ann", "", "ann@qv.test", "ann@qv.test");
    if (c.held & kPrimary) Hold(target.PrimaryStore, 0);
    if (c.held & kMailbox) Hold(target.MailboxStore, 1);
    if (c.held & kAlt) Hold(target.MailboxStoreAlt, 2);
    if (c.held & kPublic) Hold(target.PublicFolderStore, 3);
    if (c.held & kArchive) Hold(target.ArchiveStore, 4);
    target.MailboxName = "named before";  // no store names are filled in first
    EXPECT_EQ(target.GetLiveTargetRootName(), c.store);
    std::string error;
    target.SelectTargetRootFolder(error);
    // An empty expected name means that no root folder may be held either, so the first character
    // is tested to tell the two outcomes apart.
    EXPECT_EQ(HeldName(target.TargetRootFolder), *c.store ? "folder top of " + std::string(c.store) : "none");
    target.SelectCurrentTargetStore();
    // Compares two truth values: the helper must have a current store exactly when the row names
    // one. With no target the reference stays null and must not point to the own mailbox.
    EXPECT_EQ(target.FolderHelper.m_sessionRef == nullptr, *c.store == 0);
    target.ClearHelperCurrentStore();
    EXPECT_EQ(target.FolderHelper.m_sessionRef, nullptr);
    // The name is computed once: it stays when the target moves on.
    ReleaseDispatchSafe(target.MailboxStore);
    EXPECT_EQ(target.GetLiveTargetRootName(), c.store);
  }
}

// The public folders' root is the tree of public folders, known by its role; an ordinary public
// folder (however long its name) is never taken for it.
TEST_F(LiveMailboxTargetTest, ThePublicFolderRootIsTheTreeOfPublicFoldersNeverAnOrdinaryFolder) {
  const struct {
    const char* name;
    // A null pointer means that the store has no such folder, as opposed to a folder with an empty
    // name.
    FolderPtr top, root;
    const char* held;
    // The returned name is that of the folder the search started from, not of the tree it ended
    // at: the second row returns "IPM root" while "All Public Folders" is held.
    const char* result;
  } cases[] = {
      {"the top folder is the tree (our stores)",
       Tree("All Public Folders", {Tree("Ankündigungen"), Tree("Team")}), nullptr, "folder All Public Folders",
       "All Public Folders"},
      {"the tree below the top folder", Tree("IPM root", {Tree("Favorites"), Tree("All Public Folders")}), nullptr,
       "folder All Public Folders", "IPM root"},
      {"the tree by its other name", Tree("Public Root", {Tree("NON_IPM_SUBTREE"), Tree("IPM_SUBTREE")}), nullptr,
       "folder IPM_SUBTREE", "Public Root"},
      {"no tree below: the top folder stays", Tree("Public Root", {Tree("Favorites"), Tree("A long folder name")}),
       nullptr, "folder Public Root", "Public Root"},
      {"no top folder: from the root folder", nullptr, Tree("Root", {Tree("all public folders")}),
       "folder all public folders", "Root"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoreNode store = MailboxOf("Public Folders - anna", rdo::kStorePublicFolders);
    store.top = c.top;
    store.root = c.root;
    world_.stores = {MailboxOf("Mailbox - anna"), store};
    CLiveMailboxTarget target;
    GiveSession(target);
    Hold(target.PublicFolderStore, 1);
    target.TargetMode = kTargetPublicFolders;
    std::string error;
    EXPECT_EQ(target.OpenPublicFolderRoot(error), c.result);
    EXPECT_EQ(HeldName(target.TargetRootFolder), c.held);
    EXPECT_EQ(error, "");
  }
}

TEST_F(LiveMailboxTargetTest, ListPublicFolderNamesAppendsTheNamedFoldersBelowTheRoot) {
  StoreNode store = MailboxOf("Public Folders - anna", rdo::kStorePublicFolders);
  store.top = Tree("All Public Folders", {Tree("Ankündigungen"), Tree(""), Tree("Team")});
  world_.stores = {MailboxOf("Mailbox - anna"), store};
  CLiveMailboxTarget target;
  GiveSession(target);
  std::list<std::string> names = {"kept"};
  // Without a public store the result is empty and the list keeps its one entry; the caller's
  // names are never cleared.
  EXPECT_EQ(target.ListPublicFolderNames(error_, names), "");  // no public store yet
  Hold(target.PublicFolderStore, 1);
  // Names are added behind the caller's own, and the child with an empty name is skipped: three
  // children give two new entries. The return value is the root's name, which also becomes
  // MailboxName.
  EXPECT_EQ(target.ListPublicFolderNames(error_, names), "All Public Folders");
  EXPECT_EQ(target.MailboxName, "All Public Folders");
  EXPECT_THAT(names, ElementsAre("kept", "Ankündigungen", "Team"));
}

// A top folder without a readable name is passed over for the root folder. All four openers follow
// this, but they differ in the name they return when the store has no folder at all.
TEST_F(LiveMailboxTargetTest, RootOpenersTakeTheTopFolderElseTheRootFolder) {
  const auto named = [](const char* name) { return Tree(name); };
  // Declared outside the table because a row points at its failure text with c_str(), so the
  // folder must live as long as the table.
  FolderPtr unreadable = Tree("unreadable");
  unreadable->nameFailure = "The folder is gone [MAPI_E_NOT_FOUND 0x8004010F]";
  const struct {
    const char* name;
    FolderPtr top, root;
    const char* held;
    // With no folder at all the archive and first mailbox openers still return the store's own
    // name, "store", while the other two return nothing. No root is held in either case, so a
    // returned name alone does not prove that a folder is open.
    const char* nameFirstResult;  // archive and mailbox openers
    const char* result;           // primary and second-slot openers
    // When the top folder cannot be read its error text stays, although the root folder is then
    // opened. A text here does not mean that the open failed.
    const char* error;
  } cases[] = {
      {"top folder", named("Top"), named("Root"), "folder Top", "Top", "Top", ""},
      {"top folder without a name", named(""), named("Root"), "folder Root", "Root", "Root", ""},
      {"no top folder", nullptr, named("Root"), "folder Root", "Root", "Root", ""},
      {"top folder unreadable", unreadable, named("Root"), "folder Root", "Root", "Root", unreadable->nameFailure.c_str()},
      {"no folder with a name", named(""), named(""), "none", "", "", ""},
      {"no folder at all", nullptr, nullptr, "none", "store", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoreNode store = MailboxOf("store");
    store.top = c.top;
    store.root = c.root;
    world_.stores = {store};
    using Opener = std::string (CLiveMailboxTarget::*)(std::string&);
    const struct {
      // Pairs the slot an opener reads with the opener itself, so that one loop can fill exactly
      // that slot and call the matching method.
      COleDispatchDriver CLiveMailboxTarget::*slot;
      Opener open;
      bool nameFirst;
    } openers[] = {
        {&CLiveMailboxTarget::ArchiveStore, &CLiveMailboxTarget::OpenArchiveStoreRoot, true},
        {&CLiveMailboxTarget::MailboxStore, &CLiveMailboxTarget::OpenMailboxStoreRoot, true},
        {&CLiveMailboxTarget::PrimaryStore, &CLiveMailboxTarget::OpenPrimaryStoreRoot, false},
        {&CLiveMailboxTarget::MailboxStoreAlt, &CLiveMailboxTarget::OpenMailboxStoreAltRoot, false},
    };
    for (const auto& o : openers) {
      CLiveMailboxTarget target;
      GiveSession(target);
      Hold(target.*o.slot, 0);
      std::string error;
      EXPECT_EQ((target.*o.open)(error), o.nameFirst ? c.nameFirstResult : c.result);
      EXPECT_EQ(HeldName(target.TargetRootFolder), c.held);
      EXPECT_EQ(error, c.error);
    }
  }
}

// A mailbox of a list becomes the target in the way its list says.
TEST_F(LiveMailboxTargetTest, AListedMailboxIsOpenedTheWayItsListSays) {
  world_.stores = {MailboxOf("Mailbox - anna"), MailboxOf("Mailbox - bernd")};
  const auto record = Record("Bernd", "/o=QV/ou=Group/cn=Recipients/cn=bernd", "bernd@qv.test");
  const struct {
    const char* name;
    int32_t source, mode;
    // `listed` answers the lookup by name in the collection, `users` the opening of another user's
    // mailbox. A row that fills the second one only forces the target through all earlier steps.
    std::map<std::string, int> listed, users;
    uint8_t result;
    const char* slot;  // "mailbox", "alt" or ""
    // The order is email, then display name, then opening by user, and the first hit ends it. A
    // mailbox listed under "Bernd" thus costs two name lookups and no opening by user.
    std::vector<std::string> storesCalls;
  } cases[] = {
      {"profile list, listed", kMailboxListFromProfile, kTargetMailbox, {{"bernd@qv.test", 1}}, {}, 1, "mailbox",
       {"stores.get 0x2()", "stores.get 0x0(\"bernd@qv.test\")"}},
      {"profile list, by name", kMailboxListFromProfile, kTargetMailbox, {}, {{"bernd@qv.test", 1}}, 1, "mailbox",
       {"stores.get 0x2()", "stores.get 0x0(\"bernd@qv.test\")", "stores.get 0x0(\"Bernd\")",
        "stores.call 0x6002000F(\"bernd@qv.test\",12,177)"}},
      {"profile of many mailboxes, listed by display name", kMailboxListByServer, kTargetProfileMailboxes,
       {{"Bernd", 1}}, {}, 1, "mailbox",
       {"stores.get 0x2()", "stores.get 0x0(\"bernd@qv.test\")", "stores.get 0x0(\"Bernd\")"}},
      {"profile of many mailboxes, by name", kMailboxListByServer, kTargetProfileMailboxes, {}, {{"bernd@qv.test", 1}},
       1, "mailbox",
       {"stores.get 0x2()", "stores.get 0x0(\"bernd@qv.test\")", "stores.get 0x0(\"Bernd\")",
        "stores.call 0x6002000F(\"bernd@qv.test\",12,177)"}},
      {"second slot, listed", kMailboxListByNameAlt, kTargetMailbox, {{"bernd@qv.test", 1}}, {}, 1, "alt",
       {"stores.get 0x2()", "stores.get 0x0(\"bernd@qv.test\")"}},
      {"second slot, by name", kMailboxListByNameAlt, kTargetMailbox, {}, {{"bernd@qv.test", 1}}, 1, "alt",
       {"stores.get 0x2()", "stores.get 0x0(\"bernd@qv.test\")", "stores.get 0x0(\"Bernd\")",
        "stores.call 0x6002000F(\"bernd@qv.test\",12,177)"}},
      {"address list: nothing opens it", kMailboxListFromAddressBook, kTargetMailbox, {{"bernd@qv.test", 1}}, {}, 0, "",
       {}},
      {"nowhere: no fallback to the own mailbox", kMailboxListFromProfile, kTargetMailbox, {}, {}, 0, "",
       {"stores.get 0x2()", "stores.get 0x0(\"bernd@qv.test\")", "stores.get 0x0(\"Bernd\")",
        "stores.call 0x6002000F(\"bernd@qv.test\",12,177)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    world_.byName = c.listed;
    world_.userMailboxes = c.users;
    CLiveMailboxTarget target;
    // A full logon fills the own mailbox's store and root. That gives the last row its meaning:
    // the own mailbox is at hand and still must not be used.
    ASSERT_TRUE(target.LogonExistingProfile("Outlook", error_, kWindow));
    target.MailboxListSource = c.source;
    target.TargetMode = c.mode;
    world_.log.clear();
    std::string error;
    EXPECT_EQ(target.OpenTargetMailbox(error, kWindow, record, "EXCH01"), c.result);
    EXPECT_THAT(CallsOf("stores"), ElementsAreArray(c.storesCalls));
    // Set before the outcome is known, so it holds for the rows that open nothing as well.
    EXPECT_EQ(target.SkipOwnMailbox, 1);
    const std::string slot = c.result == 0 ? "none" : "store Mailbox - bernd";
    EXPECT_EQ(HeldName(target.MailboxStore), std::string(c.slot) == "mailbox" ? slot : "none");
    EXPECT_EQ(HeldName(target.MailboxStoreAlt), std::string(c.slot) == "alt" ? slot : "none");
    EXPECT_EQ(HeldName(target.TargetRootFolder), c.result ? "folder top of Mailbox - bernd" : "none");
    // A failed open leaves no chosen record behind. An archive entry behaves differently and stays
    // chosen.
    EXPECT_EQ(target.SelectedMailbox, c.result ? record : nullptr);
    if (c.result) {
      EXPECT_EQ(target.MailboxName, "Mailbox - bernd");
    }
    // A walk after a failed open finds no root: never the own mailbox's.
    EXPECT_EQ(target.CreateLiveFolderPath("Inbox" + kSep, "", error), c.result == 1);
  }
}

TEST_F(LiveMailboxTargetTest, TheServerRouteAsksTheStoreDirectoryForTheMailboxsStore) {
  world_.stores = {MailboxOf("Mailbox - admin"), MailboxOf("Mailbox - bernd")};
  // The first question gets an empty answer, which must not be taken as final; the second gives
  // the entry id.
  world_.directoryAnswers = {"", "00AB"};
  // Only the key with 177 exists, so the first try with 433 gives no store and the second finds
  // store 1.
  world_.byEntryId = {{"00AB,177", 1}};
  // Blanks at both ends and mixed letter case are put in on purpose: the directory must get the
  // address trimmed and in small letters.
  const auto record = Record(" Bernd ", " /o=QV Org/ou=Exchange Administrative Group (FYDIBOHF23SPDLT)/cn=Recipients/cn=Bernd ",
                             "bernd@qv.test");
  CLiveMailboxTarget target;
  ASSERT_TRUE(target.LogonExchangeMailbox("EXCH01", "admin", error_, kWindow));
  world_.log.clear();
  std::string error;
  EXPECT_EQ(target.OpenTargetMailbox(error, kWindow, record, "EXCH01"), 1);
  const std::string legacy = "/o=qv org/ou=exchange administrative group (fydibohf23spdlt)/cn=recipients/cn=bernd";
  // The server's address is built from the part of the mailbox address before /cn=recipients,
  // followed by the fixed server path with the given server name. The small letters of the first
  // part and the capitals of the second are both compared exactly.
  const std::string call = "directory.call 0x60020000(\"/o=qv org/ou=exchange administrative group (fydibohf23spdlt)"
                           "/CN=Configuration/CN=Servers/CN=EXCH01/CN=Microsoft Private MDB\",\"" +
                           legacy + "\",9)";
  // An empty answer is asked for once more; the store by its entry id with 433, then 177.
  EXPECT_THAT(CallsOf("directory"), ElementsAre(call, call));
  EXPECT_THAT(CallsOf("stores"), testing::IsSupersetOf({std::string("stores.call 0x8(\"00AB\",433)"),
                                                        std::string("stores.call 0x8(\"00AB\",177)")}));
  // This route fills the second mailbox slot, not the first.
  EXPECT_EQ(HeldName(target.MailboxStoreAlt), "store Mailbox - bernd");
  EXPECT_EQ(HeldName(target.TargetRootFolder), "folder top of Mailbox - bernd");

  // Without the given server name the session's own is used; a record without a name or an
  // address cannot go this way.
  world_.sessionServer = "EXCH02";
  // The answers start again from the first one, so the counter has to as well.
  world_.directoryCalls = 0;
  world_.directoryAnswers = {"00CD"};
  world_.byEntryId = {{"00CD,433", 1}};
  CLiveMailboxTarget other;
  ASSERT_TRUE(other.LogonExchangeMailbox("EXCH02", "admin", error_, kWindow));
  world_.log.clear();
  EXPECT_EQ(other.OpenTargetMailbox(error, kWindow, record, ""), 1);
  // A non-empty first answer ends the questions, so there is one call here against two above.
  // Asserted before the element is read.
  ASSERT_EQ(CallsOf("directory").size(), 1u);
  EXPECT_THAT(CallsOf("directory")[0], HasSubstr("/CN=Servers/CN=EXCH02/"));
  // The name and the address are both needed for this route. An email alone does not help: the
  // open fails before the directory is asked.
  for (const auto& incomplete : {Record("", "/o=QV/cn=x", "x@qv.test"), Record("X", "", "x@qv.test")}) {
    world_.log.clear();
    EXPECT_EQ(other.OpenTargetMailbox(error, kWindow, incomplete, "EXCH01"), 0);
    EXPECT_THAT(CallsOf("directory"), IsEmpty());
  }
}

TEST_F(LiveMailboxTargetTest, TheChosenMailboxAgainOnlyHandsTheWindowOverAndANewLogonOpensItAnew) {
  world_.stores = {MailboxOf("Mailbox - anna"), MailboxOf("Mailbox - bernd")};
  world_.byName = {{"bernd@qv.test", 1}};
  const auto record = Record("Bernd", "", "bernd@qv.test");
  CLiveMailboxTarget target;
  ASSERT_TRUE(target.LogonExistingProfile("Outlook", error_, kWindow));
  target.MailboxListSource = kMailboxListFromProfile;
  ASSERT_EQ(target.OpenTargetMailbox(error_, kWindow, record, ""), 1);
  world_.log.clear();
  // The record is already the open one, so no store is looked up again and just the new window is
  // passed to the session.
  EXPECT_EQ(target.OpenTargetMailbox(error_, kWindow, record, ""), 1);
  EXPECT_THAT(world_.log, ElementsAre("session.put 0x6002002B(77)"));

  // A logon forgets the chosen record, so the same record afterwards is no longer taken as open
  // and goes through the whole lookup again.
  ASSERT_TRUE(target.LogonExistingProfile("Outlook", error_, kWindow));
  EXPECT_EQ(target.SelectedMailbox, nullptr);
  world_.log.clear();
  EXPECT_EQ(target.OpenTargetMailbox(error_, kWindow, record, ""), 1);
  EXPECT_THAT(CallsOf("stores"), testing::Contains("stores.get 0x0(\"bernd@qv.test\")"));
}

// The page that filled a list may replace it while the target works with one of its records: the
// target holds the record itself, so nothing it reads has been freed.
TEST_F(LiveMailboxTargetTest, TheChosenMailboxOutlivesTheListThatHeldIt) {
  world_.stores = {MailboxOf("Mailbox - anna"), MailboxOf("Mailbox - bernd")};
  // No email, so the mailbox is found by its display name; that is why byName is filled with
  // "Bernd" below.
  world_.firstList = {{"Bernd", "/o=QV/cn=bernd", ""}};
  CLiveMailboxTarget target;
  ASSERT_TRUE(target.LogonExistingProfile("Outlook", error_, kWindow));
  auto list = std::make_unique<ExchangeList>();
  ASSERT_TRUE(target.FillGALMailboxList(error_, list));
  std::shared_ptr<ST_MAILBOX_DETAIL> chosen = list->front()->mailboxes.front();
  // The address list's mailboxes open through the profile's way (mode 7): by the listed store.
  target.TargetMode = kTargetProfileMailboxes;
  world_.byName = {{"Bernd", 1}};
  ASSERT_EQ(target.OpenTargetMailbox(error_, kWindow, chosen, ""), 1) << error_;
  // A plain pointer kept just to compare addresses. After the next two steps neither the test nor
  // the list owns the record any more, so the target's own reference has to keep it alive.
  const ST_MAILBOX_DETAIL* held = chosen.get();
  chosen.reset();
  list = std::make_unique<ExchangeList>();  // the page's new list
  ASSERT_EQ(target.SelectedMailbox.get(), held);
  EXPECT_EQ(target.SelectedMailbox->strDisplayName, "Bernd");
  std::string error;
  // Works with the chosen record after its list is gone.
  EXPECT_TRUE(target.CreateLiveFolderPath("Inbox" + kSep, "", error)) << error;
  EXPECT_EQ(target.MailboxName, "Mailbox - bernd");
}

TEST_F(LiveMailboxTargetTest, AnArchiveEntryOpensOnlyThatArchive) {
  world_.stores = {MailboxOf("Mailbox - anna"), MailboxOf("Online Archive - ann@qv.test")};
  const auto entry = Record("(Archive) - Ann", "", "ann@qv.test", "ann@qv.test");
  for (const bool found : {true, false}) {
    SCOPED_TRACE(found ? "archive found" : "no archive");
    // In the found case the archive comes at the third call, so both cases make the same three
    // calls and can share one expected sequence.
    world_.archiveAnswers = found ? std::vector<int>{-1, -1, 1} : std::vector<int>{};
    world_.archiveCalls = 0;
    CLiveMailboxTarget target;
    ASSERT_TRUE(target.LogonExistingProfile("Outlook", error_, kWindow));
    world_.log.clear();
    std::string error;
    EXPECT_EQ(target.OpenTargetMailbox(error, kWindow, entry, ""), found ? 1 : 0);
    // The owner's address is passed as text where the own archive would pass the user object.
    EXPECT_THAT(CallsOf("session"),
                ElementsAre("session.put 0x6002002B(77)", "session.call 0x6002003B(\"ann@qv.test\",12,177)",
                            "session.call 0x6002003B(\"ann@qv.test\",12,433)",
                            "session.call 0x6002003B(\"ann@qv.test\",12,177)"));
    EXPECT_EQ(HeldName(target.TargetRootFolder), found ? "folder top of Online Archive - ann@qv.test" : "none");
    // The entry stays chosen; without its archive there is no target, the own mailbox included.
    EXPECT_EQ(target.SelectedMailbox, entry);
    EXPECT_EQ(target.CreateLiveFolderPath("Inbox" + kSep, "", error), found);
  }
}

// PST files and stores without a name are left out, while a public-folder store is listed like a
// mailbox: five stores give two names.
TEST_F(LiveMailboxTargetTest, TheProfilesMailboxesAreItsStoresThatAreNoPstFiles) {
  world_.sessionServer = "EXCH01";
  world_.stores = {MailboxOf("Mailbox - anna"), MailboxOf("Personal Folders", rdo::kStorePstAnsi),
                   MailboxOf("Backup", rdo::kStorePstUnicode), MailboxOf("Public Folders - anna", rdo::kStorePublicFolders),
                   MailboxOf("")};
  const struct {
    const char* name;
    std::vector<int> collection;
    // The result and the new entry are separate things: with files only an entry is added but has
    // no mailbox and the call returns false; with no stores at all nothing is added.
    bool result;
    std::vector<std::string> mailboxes;  // of the one new entry; none when no entry is added
    bool entry;
  } cases[] = {
      {"mailboxes and files", {0, 1, 2, 3, 4}, true, {"Mailbox - anna", "Public Folders - anna"}, true},
      {"only files", {1, 2}, false, {}, true},
      {"no stores", {}, false, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    world_.collection = c.collection;
    CLiveMailboxTarget target;
    GiveSession(target);
    auto list = std::make_unique<ExchangeList>();
    // Put in before the call to prove that the list is added to and not replaced: two entries
    // afterwards, or one when nothing was added.
    list->push_back(std::make_unique<ST_EXCHANGE>());  // the caller's entries stay
    std::string error = "the caller's";
    EXPECT_EQ(target.FillProfileMailboxList(error, list), c.result);
    // The source is set even when nothing was found, so it tells which list was asked for last and
    // not which one was filled.
    EXPECT_EQ(target.MailboxListSource, kMailboxListFromProfile);
    ASSERT_EQ(list->size(), c.entry ? 2u : 1u);
    if (!c.entry) continue;
    const ST_EXCHANGE& entry = *list->back();
    EXPECT_EQ(entry.strName, "EXCH01");
    std::vector<std::string> names;
    for (const auto& mailbox : entry.mailboxes) names.push_back(mailbox->strDisplayName);
    EXPECT_THAT(names, ElementsAreArray(c.mailboxes));
    // Skipped stores leave no failure text: the page then says "No Mailbox Found".
    if (!c.result) {
      EXPECT_EQ(error, "");
    }
  }
  // An empty list pointer is made into a list.
  std::unique_ptr<ExchangeList> none;
  CLiveMailboxTarget target;
  GiveSession(target);
  world_.collection = {0};
  // An error_ left from earlier rows does no harm here; the result depends on the stores alone.
  EXPECT_TRUE(target.FillProfileMailboxList(error_, none));
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->size(), 1u);
}

TEST_F(LiveMailboxTargetTest, TheAddressBookListsEntriesWithANameAndAnAddress) {
  world_.sessionServer = "EXCH01";
  // Four rows of which two may be listed: the one without a name and the one without an address
  // drop out, while Bernd stays although he has no email.
  const std::vector<AddressEntryRow> entries = {
      {"Anna", "/o=QV/cn=anna", "anna@qv.test"}, {"", "/o=QV/cn=nobody", "x@qv.test"}, {"No Address", "", "y@qv.test"},
      {"Bernd", "/o=QV/cn=bernd", ""}};
  const struct {
    const char* name;
    std::vector<AddressEntryRow> first, second;
    bool result;
    // Number of servers in the list, not of mailboxes. The last row has one: its first list is not
    // empty, so an entry is made, but its only row has no name.
    std::size_t entries;
    bool secondAsked;
  } cases[] = {
      {"the first list", entries, {}, true, 1, false},
      {"the first list empty, the second filled", {}, entries, true, 1, true},
      {"both empty", {}, {}, false, 0, true},
      {"the first list without a mailbox to list", {entries[1]}, entries, false, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    world_.firstList = c.first;
    world_.secondList = c.second;
    world_.log.clear();
    CLiveMailboxTarget target;
    GiveSession(target);
    std::unique_ptr<ExchangeList> list;
    EXPECT_EQ(target.FillGALMailboxList(error_, list), c.result);
    EXPECT_EQ(target.MailboxListSource, kMailboxListFromAddressBook);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->size(), c.entries);
    // The second list is asked for when the first has no entries at all. A first list whose
    // entries are all unusable does not lead to it.
    EXPECT_EQ(std::count(world_.log.begin(), world_.log.end(), "address book.get 0x67()"), c.secondAsked ? 1 : 0);
    if (!c.result) continue;
    const ST_EXCHANGE& entry = *list->front();
    EXPECT_EQ(entry.strName, "EXCH01");
    ASSERT_EQ(entry.mailboxes.size(), 2u);
    const ST_MAILBOX_DETAIL& anna = *entry.mailboxes.front();
    EXPECT_EQ(anna.strDisplayName, "Anna");
    EXPECT_EQ(anna.strLegacyDN, "/o=QV/cn=anna");
    EXPECT_EQ(anna.strEmailAddress, "anna@qv.test");
    // An address-book record is never an archive entry, so it has no owner and is opened as a
    // mailbox.
    EXPECT_EQ(GetArchiveOwner(anna), "");
    EXPECT_EQ(entry.mailboxes.back()->strEmailAddress, "");
  }
}

// Each row takes away the source that would answer first: the session's server, then that of the
// held store, then the given name. With none left the identity is empty.
TEST_F(LiveMailboxTargetTest, TheSessionIdentityComesFromTheSessionThenTheStoreThenTheGivenServer) {
  world_.stores[0].server = "STORE01";
  const struct {
    const char* session;
    bool primary;
    const char* given;
    const char* identity;
  } cases[] = {
      {"SESSION01", true, "GIVEN01", "SESSION01"},
      {"", true, "GIVEN01", "STORE01"},
      {"", false, "GIVEN01", "GIVEN01"},
      {"", false, "", ""},
  };
  for (const auto& c : cases) {
    world_.sessionServer = c.session;
    CLiveMailboxTarget target;
    GiveSession(target);
    if (c.primary) Hold(target.PrimaryStore, 0);
    target.MailboxServerName = c.given;
    EXPECT_EQ(target.GetLiveSessionIdentity(), c.identity);
    // Once found it is kept and asked for no more; an empty one is asked for again.
    world_.log.clear();
    target.GetLiveSessionIdentity();
    // True for both outcomes of the rule: a found identity causes no call on the second question,
    // an empty one causes some again. For "GIVEN01" this means that the session is not asked again
    // either.
    EXPECT_EQ(world_.log.empty(), *c.identity != 0) << c.identity;
  }
}

TEST_F(LiveMailboxTargetTest, TheDuplicateTestLooksUpTheFallbackIdentityFirstAndOnlyTests) {
  CLiveMailboxTarget target;
  // The known identities are set directly, so this test needs neither a session nor a folder.
  target.FolderHelper.m_ridadoIds = {"R1"};
  target.FolderHelper.m_messageIds = {"<m1@qv.test>"};
  const struct {
    const char* itemKey;
    const char* fallbackKey;
    bool inTarget;
  } cases[] = {
      {"<m1@qv.test>", "", true},   {"<m1@qv.test>", "R2", false}, {"", "R1", true},
      {"<m2@qv.test>", "", false},  {"", "", false},
  };
  for (const auto& c : cases) {
    // Asked twice to show that the test itself registers nothing: an unknown item would be known
    // the second time. A given fallback key decides alone, so "R2" gives false although the item
    // key is known.
    for (int asked = 0; asked < 2; ++asked) {
      EXPECT_EQ(target.IsItemInTarget(c.itemKey, c.fallbackKey), c.inTarget) << c.itemKey << c.fallbackKey;
    }
  }
  // An item counts once its copy was registered.
  RegisterCopiedItem(target.FolderHelper, "<m2@qv.test>", "");
  EXPECT_TRUE(target.IsItemInTarget("<m2@qv.test>", ""));
}

TEST_F(LiveMailboxTargetTest, AddingAProfileShowsTheAccountDialogOnlyWhenItHasNoAccount) {
  for (const int accounts : {0, 1}) {
    world_.accountCount = accounts;
    world_.log.clear();
    CLiveMailboxTarget target;
    std::string name;
    std::string error;
    ASSERT_TRUE(target.AddMAPIProfile(name, error, kWindow));
    // The name goes in empty and comes out as a generated GUID text, which the expected logon call
    // below then has to use.
    win::Guid guid{};
    EXPECT_TRUE(win::ParseGuidText(name, guid)) << name;
    std::vector<std::string> expected = {"session.put 0x6002002B(77)", "session.put 0x60020030(true)",
                                         "session.call 0x4(\"" + name + "\",\"\",1,1,77,1)", "session.get 0x13()",
                                         "accounts.get 0x3()"};
    // The account dialog belongs in the sequence for zero accounts; with one account the count is
    // read and nothing more is shown.
    if (accounts == 0) expected.push_back("accounts.call 0x60020008(77)");
    // The accounts object has to go before the session logs off, and the session is released after
    // that. The target keeps no session from this work.
    for (const char* call : {"accounts released", "session.call 0x12()", "session released"}) expected.push_back(call);
    EXPECT_THAT(world_.log, ElementsAreArray(expected));
    EXPECT_EQ(target.Session.m_lpDispatch, nullptr);
    profiles::ProfileList list;
    // Reads the stored profiles afresh, so a profile that merely appeared in the logon call would
    // not be enough.
    ASSERT_TRUE(profiles::ProfileStore().Load(list, error)) << error;
    EXPECT_NE(list.FindByName(name), nullptr);
  }

  world_.log.clear();
  CLiveMailboxTarget target;
  // Editing opens its dialog without asking for the account count first, unlike adding.
  ASSERT_TRUE(target.EditMAPIProfile("Outlook", error_, kWindow));
  EXPECT_THAT(world_.log, ElementsAre("session.put 0x6002002B(77)", "session.put 0x60020030(true)",
                                      "session.call 0x4(\"Outlook\",\"\",1,1,77,1)", "session.get 0x13()",
                                      "accounts.call 0x60020007(77,1)", "accounts released", "session.call 0x12()",
                                      "session released"));

  // Without the session object only the creation failure is told.
  com::UnregisterProgId(rdo::kSessionProgId);
  std::string name = "Neu";
  std::string error;
  EXPECT_FALSE(target.AddMAPIProfile(name, error, kWindow));
  EXPECT_THAT(error, HasSubstr("Seems like Outlook is not installed"));
}

TEST_F(LiveMailboxTargetTest, DeletingAProfileIgnoresCaseAndBlanksAndAnUnknownNameDeletesNothing) {
  COleDispatchDriver manager = rdo_test::Create(rdo::kProfilesProgId);
  for (const char* name : {"Work", "Other"}) {
    rdo_test::Call(manager, rdo::Profiles::Add, {Variant(name), Variant(false), Variant(false), Variant(int32_t{0})});
  }
  // Loads the list from the store on every call, so the checks see what was really deleted.
  auto names = [] {
    profiles::ProfileList list;
    std::string error;
    EXPECT_TRUE(profiles::ProfileStore().Load(list, error)) << error;
    std::vector<std::string> out;
    for (const auto& profile : list.profiles) out.push_back(profile.name);
    return out;
  };
  CLiveMailboxTarget target;
  // The blanks are cut and the letter case is ignored, so this finds "Work".
  EXPECT_TRUE(target.DeleteLiveTargetProfile(" wORK "));
  EXPECT_THAT(names(), ElementsAre("Other"));
  // An unknown name counts as done, since there is nothing left to delete, while an empty name is
  // refused. Neither changes the list.
  EXPECT_TRUE(target.DeleteLiveTargetProfile("nobody"));
  EXPECT_FALSE(target.DeleteLiveTargetProfile(""));
  EXPECT_THAT(names(), ElementsAre("Other"));
}

// Folder paths below the target's root folder, over a scripted tree whose collections answer no
// table query (as on a mail server): each level is found by walking its names.
class LiveTargetFolderPathTest : public LiveMailboxTargetTest {
 protected:
  // The base has to register the session first, because the logon here creates one. top_ shares
  // the tree with the world, so folders the target makes can be seen through it. A failed logon
  // ends the test before its body runs.
  void SetUp() override {
    LiveMailboxTargetTest::SetUp();
    top_ = world_.stores[0].top;
    ASSERT_TRUE(target_.LogonExistingProfile("Outlook", error_, kWindow)) << error_;
  }
  // Compares names exactly, so it tells "Inbox" from "INBOX" where the target does not. Null when
  // no child has the name.
  FolderPtr Child(const FolderPtr& parent, const std::string& name) const {
    for (const FolderPtr& child : parent->children)
      if (child->name == name) return child;
    return nullptr;
  }
  std::string Current() const { return HeldName(target_.FolderHelper.m_currentFolder); }

  FolderPtr top_;
  // A member of the derived fixture, so it is destroyed before world_ in the base and its last
  // releases can still be logged.
  CLiveMailboxTarget target_;
};

TEST_F(LiveTargetFolderPathTest, PathsAreMadeLevelByLevelReusingTheLevelsThatExist) {
  std::string error;
  // Stands for the identities of the folder worked on before. They must be gone when the path
  // changes, or items of the new folder would be taken for ones already copied.
  target_.FolderHelper.m_messageIds = {"<from the folder before>"};
  // The classes are given level by level in the same form as the path. Inbox and 2019 exist and
  // are reused, so just the third class, IPF.Task, is used to make a folder.
  ASSERT_TRUE(target_.CreateLiveFolderPath("Inbox" + kSep + "2019" + kSep + "Aufgaben" + kSep,
                                           "IPF.Note" + kSep + "IPF.Note" + kSep + "IPF.Task" + kSep, error));
  EXPECT_EQ(error, "");
  EXPECT_EQ(Current(), "folder Aufgaben");
  EXPECT_THAT(target_.FolderHelper.m_messageIds, IsEmpty());
  EXPECT_EQ(target_.FolderHelper.m_sessionRef, nullptr);
  const FolderPtr year = Child(Child(top_, "Inbox"), "2019");
  ASSERT_NE(year, nullptr);
  ASSERT_NE(Child(year, "Aufgaben"), nullptr);
  EXPECT_EQ(Child(year, "Aufgaben")->addedClass, "IPF.Task");

  // Again, and in other letter case below the root: nothing new is made.
  for (const std::string& path : {"Inbox" + kSep + "2019" + kSep + "Aufgaben" + kSep, "INBOX" + kSep + "2019" + kSep}) {
    ASSERT_TRUE(target_.CreateLiveFolderPath(path, "", error)) << path;
  }
  EXPECT_EQ(top_->children.size(), 1u);
  EXPECT_EQ(Child(top_, "Inbox")->children.size(), 1u);
  EXPECT_EQ(year->children.size(), 1u);
  EXPECT_EQ(Current(), "folder 2019");
}

// The store's name and one separator is the root folder; the comparison is exact, so the same
// name in other letter case is a folder below the root like any other.
TEST_F(LiveTargetFolderPathTest, TheRootPathIsTheRootFolderInItsOwnLetterCaseOnly) {
  std::string error;
  ASSERT_EQ(target_.MailboxName, "Mailbox - anna");
  ASSERT_TRUE(target_.CreateLiveFolderPath("Mailbox - anna" + kSep, "", error));
  EXPECT_EQ(Current(), "folder Top of Information Store");
  EXPECT_EQ(top_->children.size(), 1u);
  // The comparison with MailboxName fails on letter case, so this is an ordinary path of one
  // level: the folder is made and the children go from one to two.
  ASSERT_TRUE(target_.CreateLiveFolderPath("MAILBOX - ANNA" + kSep, "", error));
  EXPECT_EQ(Current(), "folder MAILBOX - ANNA");
  EXPECT_EQ(top_->children.size(), 2u);
  ASSERT_TRUE(target_.CreateLiveFolderPathEx("Mailbox - anna" + kSep, "", error));
  EXPECT_EQ(Current(), "folder Top of Information Store");
}

TEST_F(LiveTargetFolderPathTest, FailuresNameThePathAsAPersonReadsIt) {
  // Makes the adding of any folder below Inbox fail; finding existing ones still works.
  Child(top_, "Inbox")->addFailure = "The folder cannot be created [MAPI_E_NO_ACCESS 0x80070005]";
  const struct {
    const char* name;
    std::string path;
    // It matters for the root path, which makes nothing itself: a text already there turns it into
    // a failure and is quoted as the reason. A caller has to hand in an empty text.
    std::string before;  // the error text the caller hands in
    std::string error;
  } cases[] = {
      {"a level that cannot be made", "Inbox" + kSep + "Neu" + kSep, "",
       "Error found to access \"Inbox\\Neu\" Folder. Error: The folder cannot be created [MAPI_E_NO_ACCESS 0x80070005]"},
      {"a failure below the root replaces the caller's text", "Inbox" + kSep + "Neu" + kSep, "earlier",
       "Error found to access \"Inbox\\Neu\" Folder. Error: The folder cannot be created [MAPI_E_NO_ACCESS 0x80070005]"},
      {"no folder and no text", kSep, "", "Error found to access \"\\\" Folder. Error: Failed to access the folder."},
      {"the root path keeps the caller's text", "Mailbox - anna" + kSep, "earlier",
       "Error found to access \"Mailbox - anna\\\" Folder. Error: earlier"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Separators are shown as backslashes. The closing one is dropped after "Inbox\Neu" but kept
    // for the root path and for a path of one separator.
    std::string error = c.before;
    EXPECT_FALSE(target_.CreateLiveFolderPath(c.path, "", error));
    EXPECT_EQ(error, c.error);
  }
  // An empty path is turned down without a word, so the caller's text is neither cleared nor
  // wrapped.
  std::string error = "untouched";
  EXPECT_FALSE(target_.CreateLiveFolderPath("", "", error));
  EXPECT_FALSE(target_.CreateLiveFolderPathEx("", "", error));
  EXPECT_EQ(error, "untouched");
}

TEST_F(LiveTargetFolderPathTest, TheWalkWithoutMakingFindsWhatIsThereAndMakesNothing) {
  std::string error;
  // Starts with a path that exists, so that a current folder is set and the misses below have
  // something to clear.
  ASSERT_TRUE(target_.CreateLiveFolderPathEx("inbox" + kSep + "2019" + kSep, "", error));
  EXPECT_EQ(Current(), "folder 2019");
  for (const std::string& path : {"Inbox" + kSep + "Missing" + kSep, "Missing" + kSep}) {
    error = "earlier";
    EXPECT_FALSE(target_.CreateLiveFolderPathEx(path, "", error)) << path;
    EXPECT_EQ(error, "Failed to access the folder.");
    // A miss leaves no current folder, the one found before included, so nothing can be written
    // into the folder of an earlier path.
    EXPECT_EQ(Current(), "none");
  }
  EXPECT_EQ(top_->children.size(), 1u);
  EXPECT_EQ(Child(top_, "Inbox")->children.size(), 1u);
  // The walk that makes nothing must leave this setting at 1, so that a later CreateLiveFolderPath
  // makes missing folders again.
  EXPECT_EQ(target_.FolderHelper.m_createMissingFolders, 1);
}

}  // namespace

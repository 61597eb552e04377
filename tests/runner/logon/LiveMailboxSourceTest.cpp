// The mailbox source on a job session played by small objects: which store each kind of entry
// opens and by which member, the archive's three flags, the public-folder fallbacks, the root-folder
// rule, and items by entry identifier. The objects log every call they get.
#include "runner/logon/LiveMailboxSource.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "platform/com/Dispatch.h"
#include "platform/outlook/rdo/Rdo.h"

namespace {

using com::Args;
using com::Variant;

// Tests fill this by position, so {"Anna Berg"} is a mailbox store with both folders under their
// default names. An absent folder and a nameless one are different cases: nullopt hands back no
// folder object, while "" hands back a folder whose name is empty.
struct StoreSetup {
  std::string name;
  int32_t kind = rdo::kStoreMailbox;
  std::optional<std::string> top = "Top of Information Store";  // nullopt: no folder
  std::optional<std::string> root = "Root";
};

// The fixture owns one World, and the session, store list and stores all refer to it. They read it
// when called, so a test can change it between two opens without building a new session. A
// FakeStore copies its own setup, so such a change reaches only stores made afterwards.
struct World {
  std::vector<std::string> calls;
  std::vector<StoreSetup> collection;           // the session's store list, by position
  // The key must equal the user text of the call exactly. An unknown user gets an empty result,
  // not an error.
  std::map<std::string, StoreSetup> byUser;      // stores collection 0x6002000F
  std::map<int32_t, StoreSetup> archiveByFlags;  // session 0x6002003B, by flags
  bool currentUser = true;
  std::optional<StoreSetup> publicByUser;        // session 0x6002002F
  std::optional<StoreSetup> publicOfCollection;  // stores collection 7
  void Log(std::string call) { calls.push_back(std::move(call)); }
};

// Reading the name is not logged, so RootName() can be called in a test without adding to the
// expected call list.
class FakeFolder : public com::DispatchObject<FakeFolder> {
 public:
  static constexpr std::string_view kTypeName = "FakeFolder";
  explicit FakeFolder(std::string name) : name_(std::move(name)) {}
  static std::span<const com::Member<FakeFolder>> Members() {
    using M = com::Member<FakeFolder>;
    // The table is static because Members() returns a span over it, which would dangle if the
    // table ended with the call.
    static const M table[] = {{rdo::Folder::Name, DISPATCH_PROPERTYGET, "Name", 0, 0,
                               [](FakeFolder& self, const Args&, Variant& result) { result = self.name_; }}};
    return table;
  }

 private:
  std::string name_;
};

// It has no members because the tests check only whether an item object came back.
class FakeItem : public com::DispatchObject<FakeItem> {
 public:
  static constexpr std::string_view kTypeName = "FakeItem";
  static std::span<const com::Member<FakeItem>> Members() { return {}; }
};

// Folder reads and item lookups are logged under the store's name, which shows the store that was
// asked. Reads of Name and StoreKind are not logged, so the expected call lists stay silent about
// them.
class FakeStore : public com::DispatchObject<FakeStore> {
 public:
  static constexpr std::string_view kTypeName = "FakeStore";
  FakeStore(World& world, StoreSetup setup) : world_(world), setup_(std::move(setup)) {}
  static std::span<const com::Member<FakeStore>> Members() {
    using M = com::Member<FakeStore>;
    static const M table[] = {
        {rdo::Store::Name, DISPATCH_PROPERTYGET, "Name", 0, 0,
         [](FakeStore& self, const Args&, Variant& result) { result = self.setup_.name; }},
        {rdo::Store::Kind, DISPATCH_PROPERTYGET, "StoreKind", 0, 0,
         [](FakeStore& self, const Args&, Variant& result) { result = self.setup_.kind; }},
        {rdo::Store::TopFolder, DISPATCH_PROPERTYGET, "IPMRootFolder", 0, 0,
         [](FakeStore& self, const Args&, Variant& result) { self.Folder(self.setup_.top, "104", result); }},
        {rdo::Store::RootFolder, DISPATCH_PROPERTYGET, "RootFolder", 0, 0,
         [](FakeStore& self, const Args&, Variant& result) { self.Folder(self.setup_.root, "103", result); }},
        {rdo::Store::GetItemByEntryId, DISPATCH_METHOD, "GetMessageFromID", 2, 2,
         [](FakeStore& self, const Args& args, Variant& result) {
           // Logged before the identifier is checked, so a lookup that fails still appears in the
           // calls.
           self.world_.Log(self.setup_.name + ".Item(" + args.Text(0) + "," + std::to_string(args.Int(1)) + ")");
           if (args.Text(0) == "missing") com::ThrowDispatchException(E_FAIL, "MAPI_E_NOT_FOUND");
           result = com::MakeObject<FakeItem>();
         }},
    };
    return table;
  }

 private:
  // Logs the read even when the folder is absent, for example "Public Folders.104" for a store
  // without a top folder. In that case the result stays empty and no error is thrown, so the
  // caller has to cope with a successful call that returned nothing.
  void Folder(const std::optional<std::string>& name, const char* which, Variant& result) {
    world_.Log(setup_.name + "." + which);
    if (name) result = com::MakeObject<FakeFolder>(*name);
  }
  World& world_;
  StoreSetup setup_;
};

// Each call makes a new object with its own copy of the setup, so fetching the same store twice
// gives two independent objects.
Variant MakeStore(World& world, const StoreSetup& setup) { return com::MakeObject<FakeStore>(world, setup); }

// The members report a miss in different ways, and the source has to handle both: a lookup by name
// throws, while the public-folder and user lookups succeed with an empty result.
class FakeStores : public com::DispatchObject<FakeStores> {
 public:
  static constexpr std::string_view kTypeName = "FakeStores";
  explicit FakeStores(World& world) : world_(world) {}
  static std::span<const com::Member<FakeStores>> Members() {
    using M = com::Member<FakeStores>;
    static const M table[] = {
        {rdo::Stores::Count, DISPATCH_PROPERTYGET, "Count", 0, 0,
         [](FakeStores& self, const Args&, Variant& result) {
           self.world_.Log("Stores.Count");
           result = static_cast<int32_t>(self.world_.collection.size());
         }},
        {rdo::Stores::Item, DISPATCH_PROPERTYGET, "Item", 1, 1,
         [](FakeStores& self, const Args& args, Variant& result) {
           const std::string name = args.Text(0);
           self.world_.Log("Stores.Item(" + name + ")");
           // The comparison is exact and the first match in list order wins.
           for (const StoreSetup& setup : self.world_.collection) {
             if (setup.name == name) {
               result = MakeStore(self.world_, setup);
               return;
             }
           }
           // The source must take this error as "not in the list" and go on: after a failed lookup
           // by address the tests expect one by display name, then one by user.
           com::ThrowDispatchException(E_FAIL, "Store \"" + name + "\" not found [MAPI_E_NOT_FOUND]");
         }},
        {rdo::Stores::ItemWithFlags, DISPATCH_METHOD, "GetStoreAt", 2, 2,
         [](FakeStores& self, const Args& args, Variant& result) {
           const int32_t at = args.Int(0);
           self.world_.Log("Stores.At(" + std::to_string(at) + "," + std::to_string(args.Int(1)) + ")");
           // Positions count from 1, so position 2 reads collection[1]. A position outside the
           // list makes at() throw.
           result = MakeStore(self.world_, self.world_.collection.at(static_cast<std::size_t>(at - 1)));
         }},
        {rdo::Stores::PublicFolderStore, DISPATCH_METHOD, "FindExchangePublicFoldersStore", 0, 0,
         [](FakeStores& self, const Args&, Variant& result) {
           self.world_.Log("Stores.Public");
           if (self.world_.publicOfCollection) result = MakeStore(self.world_, *self.world_.publicOfCollection);
         }},
        {rdo::Stores::OpenUserMailboxStore, DISPATCH_METHOD, "GetSharedMailbox", 3, 3,
         [](FakeStores& self, const Args& args, Variant& result) {
           const std::string user = args.Text(0);
           self.world_.Log("Stores.User(" + user + "," + std::to_string(args.Int(1)) + "," +
                           std::to_string(args.Int(2)) + ")");
           if (auto it = self.world_.byUser.find(user); it != self.world_.byUser.end()) {
             result = MakeStore(self.world_, it->second);
           }
         }},
    };
    return table;
  }

 private:
  World& world_;
};

// Only its presence matters: the session logs "user" or "none" for the object it is given.
class FakeUser : public com::DispatchObject<FakeUser> {
 public:
  static constexpr std::string_view kTypeName = "FakeUser";
  static std::span<const com::Member<FakeUser>> Members() { return {}; }
};

class FakeSession : public com::DispatchObject<FakeSession> {
 public:
  static constexpr std::string_view kTypeName = "FakeSession";
  explicit FakeSession(World& world) : world_(world) {}
  static std::span<const com::Member<FakeSession>> Members() {
    using M = com::Member<FakeSession>;
    // Stores is handed out without a log entry and as a new object each time. That makes no
    // difference to the caller, as a FakeStores holds nothing but its reference to the World.
    static const M table[] = {
        {rdo::Session::Stores, DISPATCH_PROPERTYGET, "Stores", 0, 0,
         [](FakeSession& self, const Args&, Variant& result) { result = com::MakeObject<FakeStores>(self.world_); }},
        {rdo::Session::CurrentUser, DISPATCH_PROPERTYGET, "CurrentUser", 0, 0,
         [](FakeSession& self, const Args&, Variant& result) {
           self.world_.Log("Session.CurrentUser");
           if (self.world_.currentUser) result = com::MakeObject<FakeUser>();
         }},
        {rdo::Session::OpenArchiveStore, DISPATCH_METHOD, "GetArchiveMailbox", 3, 3,
         [](FakeSession& self, const Args& args, Variant& result) {
           const int32_t flags = args.Int(2);
           self.world_.Log("Session.Archive(" + args.Text(0) + "," + std::to_string(args.Int(1)) + "," +
                           std::to_string(flags) + ")");
           if (auto it = self.world_.archiveByFlags.find(flags); it != self.world_.archiveByFlags.end()) {
             // The store takes its copy of the setup here, before the erase below destroys the map
             // entry. Because entries are used up, a test that opens the archive twice must set
             // the answer again.
             result = MakeStore(self.world_, it->second);
             self.world_.archiveByFlags.erase(it);  // each answer once
           }
         }},
        {rdo::Session::OpenPublicFolderStore, DISPATCH_METHOD, "GetPublicFolderStore", 3, 3,
         [](FakeSession& self, const Args& args, Variant& result) {
           self.world_.Log("Session.Public(" + std::string(args.Object(0) ? "user" : "none") + "," +
                           std::to_string(args.Int(1)) + "," + std::to_string(args.Int(2)) + ")");
           if (self.world_.publicByUser) result = MakeStore(self.world_, *self.world_.publicByUser);
         }},
    };
    return table;
  }

 private:
  World& world_;
};

// Each test gets a fresh World, session and source, with an entry that has all three names and no
// mailbox kind set. Tests edit mailbox_ and world_, call Open(), then compare world_.calls with
// the exact sequence expected.
class LiveMailboxSourceTest : public ::testing::Test {
 protected:
  // Detach() gives up the new object's reference, so session_ becomes its owner.
  LiveMailboxSourceTest() : session_(com::MakeObject<FakeSession>(world_).Detach()) {
    mailbox_.strDisplayName = "Anna Berg";
    mailbox_.strLegacyDN = "/o=Corp/cn=anna";
    mailbox_.strEmailAddress = "anna@corp.lan";
  }
  // The error text is copied out whether or not the open succeeds. Calls are not cleared here, so
  // a test that opens twice must clear world_.calls itself before comparing the second sequence.
  bool Open(std::string* error = nullptr) {
    std::string text;
    const bool open = source_.OpenSourceMailbox(text, 0, &mailbox_);
    if (error) *error = text;
    return open;
  }
  // Needs a root folder to be open, so call it after an Open() that succeeded.
  std::string RootName() {
    std::string name;
    source_.RootFolder().InvokeHelper(rdo::Folder::Name, DISPATCH_PROPERTYGET, VT_BSTR, &name);
    return name;
  }

  // The order of these members matters. The session object is built on a reference to world_, and
  // source_ keeps the address of session_, so each must be constructed before, and destroyed
  // after, the one that uses it.
  World world_;
  COleDispatchDriver session_;
  CLiveMailboxSource source_{&session_};
  ST_MAILBOX_DETAIL mailbox_;
};

// Both stores match the entry, and the one named by address wins although "Anna Berg" comes first
// in the list. Its top folder has a name, so the root folder (".103") is never read.
TEST_F(LiveMailboxSourceTest, APrimaryMailboxIsFoundInTheStoreListByAddressOrName) {
  world_.collection = {{"Anna Berg"}, {"anna@corp.lan", rdo::kStoreMailbox, "Oberste Ebene"}};
  mailbox_.strMailboxKind = "archive mailbox";  // another case is no archive
  ASSERT_TRUE(Open());
  EXPECT_EQ(RootName(), "Oberste Ebene");
  EXPECT_EQ(source_.StoreName(), "anna@corp.lan");
  EXPECT_EQ(world_.calls, (std::vector<std::string>{"Stores.Count", "Stores.Item(anna@corp.lan)", "anna@corp.lan.104"}));

  world_.calls.clear();
  // No store has this address now, so the lookup by display name finds the first store.
  mailbox_.strEmailAddress = "other@corp.lan";
  ASSERT_TRUE(Open());
  EXPECT_EQ(world_.calls, (std::vector<std::string>{"Stores.Count", "Stores.Item(other@corp.lan)",
                                                    "Stores.Item(Anna Berg)", "Anna Berg.104"}));
}

// A list with stores in it is searched by address and display name before the user lookup; an
// empty list skips both searches. The user lookup takes the first name that is not empty, so
// without an address it is called with "/o=Corp/cn=anna".
TEST_F(LiveMailboxSourceTest, AMailboxNotInTheListIsOpenedByAddressThenLegacyNameThenDisplayName) {
  const struct {
    const char* name;
    std::vector<StoreSetup> collection;
    std::string address, legacy, display;
    std::vector<std::string> calls;
  } cases[] = {
      {"listed under other names", {{"Someone"}}, "anna@corp.lan", "/o=Corp/cn=anna", "Anna Berg",
       {"Stores.Count", "Stores.Item(anna@corp.lan)", "Stores.Item(Anna Berg)", "Stores.User(anna@corp.lan,12,177)"}},
      {"empty list", {}, "anna@corp.lan", "/o=Corp/cn=anna", "Anna Berg",
       {"Stores.Count", "Stores.User(anna@corp.lan,12,177)"}},
      {"no address", {}, "", "/o=Corp/cn=anna", "Anna Berg", {"Stores.Count", "Stores.User(/o=Corp/cn=anna,12,177)"}},
      {"display name only", {}, "", "", "Anna Berg", {"Stores.Count", "Stores.User(Anna Berg,12,177)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    world_.calls.clear();
    world_.collection = c.collection;
    mailbox_.strEmailAddress = c.address;
    mailbox_.strLegacyDN = c.legacy;
    mailbox_.strDisplayName = c.display;
    // Only the name expected to be used gets an answer, so an open that passed another one would
    // find no store.
    const std::string user = !c.address.empty() ? c.address : !c.legacy.empty() ? c.legacy : c.display;
    world_.byUser = {{user, {"Shared " + user}}};
    ASSERT_TRUE(Open());
    // The shared store has a named top folder, so the open ends with exactly one folder read, and
    // dropping the last call leaves just the search.
    std::vector<std::string> calls(world_.calls.begin(), world_.calls.end() - 1);  // without the root read
    EXPECT_EQ(calls, c.calls);
  }
  // With all three names empty the open stops after the count. No user lookup is made with an
  // empty name, although byUser still has its entry from the last case.
  world_.calls.clear();
  mailbox_ = ST_MAILBOX_DETAIL();
  EXPECT_FALSE(Open());
  EXPECT_EQ(world_.calls, std::vector<std::string>{"Stores.Count"});
}

// An empty answer moves on to the next flags and a store ends the search, so an answer at 433
// leaves the third attempt out. The store list is not read at all: no "Stores.Count" appears.
TEST_F(LiveMailboxSourceTest, TheArchiveIsTriedWithFlags177Then433Then177) {
  mailbox_.strMailboxKind = kMailboxKindArchive;
  world_.archiveByFlags = {{433, {"Online Archive - anna"}}};
  ASSERT_TRUE(Open());
  EXPECT_EQ(world_.calls, (std::vector<std::string>{"Session.Archive(anna@corp.lan,12,177)",
                                                    "Session.Archive(anna@corp.lan,12,433)",
                                                    "Online Archive - anna.104"}));
  world_.calls.clear();
  world_.archiveByFlags.clear();
  std::string error;
  EXPECT_FALSE(Open(&error));
  EXPECT_EQ(world_.calls, (std::vector<std::string>{"Session.Archive(anna@corp.lan,12,177)",
                                                    "Session.Archive(anna@corp.lan,12,433)",
                                                    "Session.Archive(anna@corp.lan,12,177)"}));
}

TEST_F(LiveMailboxSourceTest, PublicFoldersFromTheStoreListElseThroughTheCurrentUser) {
  mailbox_.strMailboxKind = kMailboxKindPublicFolder;
  // Found by its kind in the list; a success only with a root folder.
  world_.collection = {{"anna@corp.lan"}, {"Public Folders", rdo::kStorePublicFolders, std::nullopt, std::nullopt}};
  // Position 2 appears twice in the calls: once while the kinds are examined, and again to fetch
  // the store that matched. Both its folders are then asked for, and with neither present the open
  // fails.
  EXPECT_FALSE(Open());
  EXPECT_EQ(world_.calls, (std::vector<std::string>{"Stores.Count", "Stores.At(1,272)", "Stores.At(2,272)",
                                                    "Stores.At(2,272)", "Public Folders.104", "Public Folders.103"}));
  // Stores are made from the collection at each fetch, so the next open already sees this root
  // folder.
  world_.collection[1].root = "IPM_SUBTREE";
  ASSERT_TRUE(Open());
  EXPECT_EQ(RootName(), "IPM_SUBTREE");

  // Not in the list: through the current user, else the store list's own member.
  world_.collection = {{"anna@corp.lan"}};
  world_.calls.clear();
  // publicByUser stays unset, so the session's own call returns nothing and the store list's
  // member is asked next.
  world_.publicOfCollection = StoreSetup{"Öffentliche Ordner"};
  ASSERT_TRUE(Open());
  EXPECT_EQ(world_.calls, (std::vector<std::string>{"Stores.Count", "Stores.At(1,272)", "Session.CurrentUser",
                                                    "Session.Public(user,14,177)", "Stores.Public",
                                                    "Öffentliche Ordner.104"}));
  world_.calls.clear();
  // Without a current user the search ends there: "Stores.Public" is not called, although
  // publicOfCollection would still answer it.
  world_.currentUser = false;
  EXPECT_FALSE(Open());
  EXPECT_EQ(world_.calls, (std::vector<std::string>{"Stores.Count", "Stores.At(1,272)", "Session.CurrentUser"}));
}

// A folder counts only if its name is not empty. The top folder is preferred, the root folder is
// the fallback, and the open fails when neither qualifies.
TEST_F(LiveMailboxSourceTest, TheRootFolderRule) {
  const struct {
    const char* name;
    std::optional<std::string> top, root;
    std::string opened;  // "" = none
  } cases[] = {
      {"top folder with a name", "Top", "Root", "Top"},
      {"top folder without a name", "", "Root", "Root"},
      {"no top folder", std::nullopt, "Root", "Root"},
      {"neither has a name", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    world_.collection = {{"anna@corp.lan", rdo::kStoreMailbox, c.top, c.root}};
    world_.byUser.clear();
    EXPECT_EQ(Open(), !c.opened.empty());
    if (!c.opened.empty()) {
      EXPECT_EQ(RootName(), c.opened);
    } else {
      // The cases share one source_, and the case before this one left "Root" open. The null
      // pointer therefore shows that a failed open also drops the earlier folder.
      EXPECT_EQ(source_.RootFolder().m_lpDispatch, nullptr);
    }
  }
}

TEST_F(LiveMailboxSourceTest, ItemsComeFromTheStoreOfTheEntrysKind) {
  world_.collection = {{"anna@corp.lan"}};
  world_.archiveByFlags = {{177, {"Archive"}}};
  COleDispatchDriver item;
  std::string error;
  source_.GetSourceItem(item, "0001", error);
  EXPECT_EQ(item.m_lpDispatch, nullptr) << "nothing is open yet";
  ASSERT_TRUE(Open());
  source_.GetSourceItem(item, "0001", error);
  EXPECT_NE(item.m_lpDispatch, nullptr);
  // item still holds the object from the lookup before, so this also checks that a failed lookup
  // empties it and passes on the store's error text.
  source_.GetSourceItem(item, "missing", error);
  EXPECT_EQ(item.m_lpDispatch, nullptr);
  EXPECT_NE(error.find("MAPI_E_NOT_FOUND"), std::string::npos);

  mailbox_.strMailboxKind = kMailboxKindArchive;
  ASSERT_TRUE(Open());
  world_.calls.clear();
  source_.GetSourceItem(item, "0002", error);
  EXPECT_EQ(world_.calls, std::vector<std::string>{"Archive.Item(0002,16)"});
  // Releasing the stores brings back the state before the first open: a lookup empties item, which
  // was still set from the archive.
  source_.ReleaseStores();
  source_.GetSourceItem(item, "0002", error);
  EXPECT_EQ(item.m_lpDispatch, nullptr);
}

// Covers both ways to have no session: a driver that holds no object, and no driver at all. Either
// must answer false without a call through a null pointer.
TEST_F(LiveMailboxSourceTest, WithoutASessionNothingOpens) {
  COleDispatchDriver none;
  CLiveMailboxSource source(&none);
  std::string error;
  EXPECT_FALSE(source.OpenSourceMailbox(error, 0, &mailbox_));
  CLiveMailboxSource detached(nullptr);
  EXPECT_FALSE(detached.OpenSourceMailbox(error, 0, &mailbox_));
}

}  // namespace

// The session, its store collection and stores, the profile list and the account collection.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/com/ProgIds.h"
#include "platform/outlook/pst/messaging/PropTags.h"
#include "platform/outlook/profiles/ProfileStore.h"
#include "platform/outlook/rdo/Internal.h"
#include "platform/outlook/rdo/Live.h"
#include "platform/outlook/rdo/Rdo.h"
#include "platform/outlook/imap/Discovery.h"
#include "platform/win/Files.h"
#include "platform/win/Guid.h"
#include "platform/win/Settings.h"
#include "platform/win/Protect.h"
#include "platform/win/Text.h"

namespace rdo {
namespace detail {

// Factories that RegisterOutlookObjects binds to their ProgIDs; they are declared here so that the
// registration can name them.
com::Ref<com::Dispatch> MakeProfiles();
com::Ref<com::Dispatch> MakePropertyBag();

namespace {

using com::Args;
using com::Variant;

// SessionState holds references to stores and a store points back to its SessionState, so one of
// the two has to be declared ahead.
class StoreObject;

// What a session holds: its stores (profile stores first, then those added), the default one.
struct SessionState {
  // The order counts: positions in the collection follow it, and Remove makes the front store the
  // default when the default one goes. AddPst keeps a file from being listed twice while its store
  // is open.
  std::vector<com::Ref<StoreObject>> stores;
  // Set by the first AddPst, replaced by each OpenPSTFile and handed to the front store by Remove;
  // empty while no PST store is held.
  com::Ref<StoreObject> defaultStore;
  // Set only once a logon has fully succeeded. Opening PST files leaves it false, so a logon can
  // still follow them.
  bool loggedOn = false;
  // The profile of the last profile logon, also of one that failed: its accounts can still be
  // shown, so that a user can mend the account that kept the logon from working.
  std::string profileName;
  int32_t parentWindow = 0;
  // A session logged on to a mail server: its live stores come first in the collection, and its
  // mailbox is the default store unless a PST file was opened as the session's store since.
  std::shared_ptr<LiveSession> live;
  // Set by OpenPSTFile and cleared by CloseAll. AddPSTStore and its variants leave it alone, so a
  // file they add does not displace the mailbox as the default store.
  bool pstDefault = false;
  // The server the next credential or Exchange logon goes to (put 0x60020045); "" = resolved.
  std::string logonServer;

  // Raises where there is no mailbox instead of following a null pointer. Members that go on to
  // Unlocked call it for this check alone, because Unlocked follows the pointer it is given
  // without a test.
  LiveSession& Live() const {
    if (!live) ThrowMapi(MAPI_E_NOT_INITIALIZED, "The session is not logged on to a mailbox");
    return *live;
  }
  // Count and the positional lookup both work from this list, so that the numbers they use agree.
  std::vector<com::Ref<com::Dispatch>> All() const;

  void CloseAll();
  void Remove(const StoreObject* store);
};

// Ties a relative path to the working directory at the time of the call, so that a later change of
// directory does not alter what it means: "a.pst" in /data becomes the join of "/data" and
// "a.pst". If the directory cannot be had, for instance because it does not fit the buffer, the
// path comes back as it was given.
std::string AbsolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[4096];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return path;
  return win::JoinPath(cwd, path);
}

// A call into a live session that may open a mailbox on the network: made without the family lock,
// so that the other threads' objects (the PST files a backup writes, other mailboxes being opened)
// do not wait for a server meanwhile. The session guards itself and is kept alive for the call.
template <class Method, class... Params>
auto Unlocked(std::shared_ptr<LiveSession> live, Method method, Params&&... params) {
  // The guard lives until the result has been built, so the whole call runs without the lock.
  // Other threads may change the session's state meanwhile: a caller must not carry an iterator or
  // reference into the store list across this call.
  FamilyLockReleased unlocked;
  return ((*live).*method)(std::forward<Params>(params)...);
}

// A PST store as callers see it. It shares its StoreContext with the folders and items it hands
// out. The session owns the store, so the store points back weakly; a strong pointer would form a
// ring that keeps both alive for good.
class StoreObject : public Object<StoreObject> {
 public:
  static constexpr std::string_view kTypeName = "RDOStore";
  static std::span<const com::Member<StoreObject>> Members();

  StoreObject(StorePtr store, std::weak_ptr<SessionState> session)
      : store_(std::move(store)), session_(std::move(session)) {}

  const StorePtr& Context() const { return store_; }
  std::string Name() const { return store_->Engine().DisplayName(); }

 protected:
  ~StoreObject() override = default;

 private:
  // A zero nid is how ParseEntryId says that the text names nothing in this store. The member
  // table lets a second argument through, which is not read.
  void GetItemByEntryId(const Args& args, Variant& result) {
    const pst::NID nid = store_->ParseEntryId(args.Text(0));
    store_->File();
    if (nid == 0) ThrowMapi(MAPI_E_NOT_FOUND, "No item of this store has that entry id");
    result = MakeStoredItem(store_, nid);
  }

  void GetFolderByEntryId(const Args& args, Variant& result) {
    const pst::NID nid = store_->ParseEntryId(args.Text(0));
    pst::FolderInfo info;
    std::string error;
    // The zero test comes first, so GetFolder is not asked for a node that cannot exist. What it
    // fills into info is not used: the call only proves that the folder can be read, and a read
    // error is reported as not found too.
    if (nid == 0 || !store_->Engine().GetFolder(nid, info, error)) {
      ThrowMapi(MAPI_E_NOT_FOUND, "No folder of this store has that entry id");
    }
    result = MakeFolder(store_, nid);
  }

  void RemoveFromSession(const Args&, Variant&) {
    // The session may be gone already when a caller has kept the store longer; then there is no
    // list to leave and only the file is closed.
    if (auto session = session_.lock()) session->Remove(this);
    // Closes the context and not just this object, so folders and items made from the store share
    // the effect. The session has let go of the store before this, so its list does not show a
    // store that was closed here.
    store_->Close();
  }

  void GetDefaultFolder(const Args& args, Variant& result) {
    const int32_t kind = args.Int(0);
    pst::PstStore& engine = store_->Engine();
    // The engine knows the deleted-items folder by its node, so this kind does not depend on the
    // folder's name.
    if (kind == kFolderDeletedItems) {
      result = MakeFolder(store_, engine.DeletedItems());
      return;
    }
    // The other kinds are found by these names directly below the IPM subtree. A store whose
    // folder bears another name, say a translated one, therefore answers that it has no such
    // default folder.
    static const std::map<int32_t, const char*> kNames = {
        {kFolderOutbox, "Outbox"},    {kFolderSentItems, "Sent Items"}, {kFolderInbox, "Inbox"},
        {kFolderCalendar, "Calendar"}, {kFolderContacts, "Contacts"},   {kFolderJournal, "Journal"},
        {kFolderNotes, "Notes"},      {kFolderTasks, "Tasks"},          {kFolderDrafts, "Drafts"}};
    auto name = kNames.find(kind);
    if (name == kNames.end()) ThrowMapi(MAPI_E_INVALID_PARAMETER, "Not a default-folder kind");
    // Must start at 0: FindSubfolder returns false for a read failure, while true with the folder
    // still at 0 means that the search worked and found nothing. The two cases raise different
    // codes.
    pst::NID folder = 0;
    std::string error;
    if (!engine.FindSubfolder(engine.IpmSubtree(), name->second, folder, error)) {
      store_->Fail(MAPI_E_CALL_FAILED, "The folders of the store cannot be read", error);
    }
    if (folder == 0) ThrowMapi(MAPI_E_NOT_FOUND, std::string("The store has no default folder \"") + name->second + "\"");
    result = MakeFolder(store_, folder);
  }

  StorePtr store_;
  std::weak_ptr<SessionState> session_;
};

std::span<const com::Member<StoreObject>> StoreObject::Members() {
  using M = com::Member<StoreObject>;
  // Built on the first call and kept for the life of the process, so the returned span stays
  // valid. The lambdas reach private members because they are written inside a member function.
  static const M table[] = {
      {Store::GetItemByEntryId, DISPATCH_METHOD, "GetMessageFromID", 1, 2, &StoreObject::GetItemByEntryId},
      {Store::GetFolderByEntryId, DISPATCH_METHOD, "GetFolderFromID", 1, 2, &StoreObject::GetFolderByEntryId},
      {Store::Name, DISPATCH_PROPERTYGET, "Name", 0, 0,
       [](StoreObject& self, const Args&, Variant& result) { result = self.Name(); }},
      {Store::RemoveFromSession, DISPATCH_METHOD, "Remove", 0, 0, &StoreObject::RemoveFromSession},
      {Store::Kind, DISPATCH_PROPERTYGET, "StoreKind", 0, 0,
       [](StoreObject& self, const Args&, Variant& result) {
         result = static_cast<int32_t>(self.store_->Engine().IsAnsi() ? kStorePstAnsi : kStorePstUnicode);
       }},
      {Store::RootFolder, DISPATCH_PROPERTYGET, "RootFolder", 0, 0,
       [](StoreObject& self, const Args&, Variant& result) {
         result = MakeFolder(self.store_, self.store_->Engine().RootFolder());
       }},
      {Store::TopFolder, DISPATCH_PROPERTYGET, "IPMRootFolder", 0, 0,
       [](StoreObject& self, const Args&, Variant& result) {
         result = MakeFolder(self.store_, self.store_->Engine().IpmSubtree());
       }},
      {Store::GetDefaultFolder, DISPATCH_METHOD, "GetDefaultFolder", 1, 1, &StoreObject::GetDefaultFolder},
      {Store::EntryId, DISPATCH_PROPERTYGET, "EntryID", 0, 0,
       [](StoreObject& self, const Args&, Variant& result) {
         self.store_->File();
         result = self.store_->StoreEntryIdText();
       }},
      {Store::FilePath, DISPATCH_PROPERTYGET, "PstPath", 0, 0,
       [](StoreObject& self, const Args&, Variant& result) {
         self.store_->File();
         result = self.store_->Path();
       }},
      {Store::Prepare, DISPATCH_METHOD, "Prepare", 0, 0,
       [](StoreObject& self, const Args&, Variant&) { self.store_->File(); }},
      {Store::HasPassword, DISPATCH_PROPERTYGET, "HasPassword", 0, 0,
       [](StoreObject& self, const Args&, Variant& result) { result = self.store_->Engine().HasPassword(); }},
      {Store::Directory, DISPATCH_PROPERTYGET, "Directory", 0, 0,
       [](StoreObject&, const Args&, Variant&) { ThrowLiveUnavailable("The store directory of a mail server"); }},
      {Store::ServerName, DISPATCH_PROPERTYGET, "ServerName", 0, 0,
       [](StoreObject& self, const Args&, Variant& result) {
         self.store_->File();
         // A PST file belongs to no server, so the answer is an empty text and not an exception as
         // for Directory.
         result = std::string();
       }},
  };
  return table;
}

// Used by Logoff, by a failed profile logon and by the end of the session; running it again finds
// nothing left to do. It leaves loggedOn, profileName and logonServer alone, because a failed
// profile logon has to keep the profile name while Logoff clears it.
void SessionState::CloseAll() {
  // Dropping the references would not be enough: callers may still hold store objects, and those
  // would keep the files in use.
  for (const com::Ref<StoreObject>& store : stores) store->Context()->Close();
  stores.clear();
  defaultStore.Reset();
  // Closed before the pointer is dropped, since a call running in Unlocked on another thread holds
  // its own reference, and the reset alone would not end the session then.
  if (live) live->Close();
  live.reset();
  pstDefault = false;
}

std::vector<com::Ref<com::Dispatch>> SessionState::All() const {
  std::vector<com::Ref<com::Dispatch>> all;
  if (live) all = live->Stores();
  for (const com::Ref<StoreObject>& store : stores) all.push_back(store);
  return all;
}

// The argument is only compared, not followed, so the second test still works after the erase has
// dropped the list's reference. With stores A, B and C and B as default, removing B makes A the
// default; removing C leaves B.
void SessionState::Remove(const StoreObject* store) {
  for (auto it = stores.begin(); it != stores.end(); ++it) {
    if (it->get() == store) {
      stores.erase(it);
      // The erase invalidates the iterator, so the loop must stop here. One match is enough, as
      // AddPst adds each store object once.
      break;
    }
  }
  if (defaultStore.get() == store) {
    defaultStore = stores.empty() ? com::Ref<StoreObject>() : stores.front();
  }
}

// The format a missing file is made in, by the format argument of the calls that open or make a
// file: ANSI for kPstAnsi, else Unicode (an existing file keeps its own).
pst::FileFormat FormatToCreate(int32_t format) {
  return format == kPstAnsi ? pst::FileFormat::kAnsi : pst::FileFormat::kUnicode;
}

// Opens (or creates, in `format`) a PST file into the session's stores; the store of a file the
// session holds already is returned again.
com::Ref<StoreObject> AddPst(const std::shared_ptr<SessionState>& state, const std::string& path,
                             const std::string& displayName, const std::string& password, bool reader = false,
                             pst::FileFormat format = pst::FileFormat::kUnicode) {
  SCODE code = S_OK;
  std::string error;
  std::shared_ptr<PstFile> file = OpenPstFile(path, !reader, displayName, password, code, error, reader, format);
  if (!file) ThrowMapi(code, error);
  // This comes after the open because the canonical path is taken from the opened file; that way
  // two spellings of one path lead to the same store. A store that was closed does not count as a
  // match, and its file gets a new entry.
  for (const com::Ref<StoreObject>& store : state->stores) {
    if (store->Context()->IsOpen() && store->Context()->CanonicalPath() == file->CanonicalPath()) return store;
  }
  // The context keeps the caller's path, made absolute, as the path to report; the canonical one
  // serves for telling files apart.
  auto context = std::make_shared<StoreContext>(std::move(file), AbsolutePath(path));
  com::Ref<StoreObject> store = com::MakeObject<StoreObject>(std::move(context), state);
  state->stores.push_back(store);
  // Only the first store becomes the default by being added. OpenPSTFile sets the default itself
  // afterwards.
  if (!state->defaultStore) state->defaultStore = store;
  return store;
}

// A view on the session's state and not a copy: stores added or removed later show in a collection
// fetched earlier. It shares ownership of the state, so it can outlive the session object, whose
// end empties the list.
class StoresObject : public Object<StoresObject> {
 public:
  static constexpr std::string_view kTypeName = "RDOStores";
  static std::span<const com::Member<StoresObject>> Members();

  explicit StoresObject(std::shared_ptr<SessionState> state) : state_(std::move(state)) {}

 protected:
  ~StoresObject() override = default;

 private:
  com::Ref<com::Dispatch> At(int32_t position) const {
    const std::vector<com::Ref<com::Dispatch>> all = state_->All();
    // Positions start at 1 and run over the live stores, then the PST stores. With two live stores
    // and one PST file, 1 and 2 are live, 3 is the file, and 0 and 4 raise. Negative numbers are
    // caught before the cast, which would turn them into huge ones.
    if (position < 1 || static_cast<std::size_t>(position) > all.size()) {
      ThrowMapi(MAPI_E_NOT_FOUND, "The session has no store at position " + std::to_string(position));
    }
    return all[static_cast<std::size_t>(position - 1)];
  }

  void Item(const Args& args, Variant& result) {
    // A text is a store name and any other type is converted to a position. The two fail
    // differently: an unknown position raises, an unknown name gives a null object.
    if (args[0].vt() != VT_BSTR) {
      result = At(args.Int(0));
      return;
    }
    const std::string name = args.Text(0);
    // Names are looked for among the PST stores first, the reverse of the order by position, so a
    // match here spares a call that may go to the server. Where several stores share a name, the
    // first open one wins.
    for (const com::Ref<StoreObject>& store : state_->stores) {
      if (store->Context()->IsOpen() && win::EqualsNoCase(store->Name(), name)) {
        result = store;
        return;
      }
    }
    if (state_->live) {
      com::Ref<com::Dispatch> store = Unlocked(state_->live, &LiveSession::FindByName, name);
      if (store) {
        result = store;
        return;
      }
    }
    result = static_cast<com::Dispatch*>(nullptr);  // no store of that name
  }

  void DefaultStore(const Args&, Variant& result) {
    // The mailbox wins until OpenPSTFile has been used. If the live session has no default store
    // to give, the PST default is tried before the call raises.
    if (state_->live && !state_->pstDefault) {
      if (com::Ref<com::Dispatch> store = state_->live->DefaultStore()) {
        result = store;
        return;
      }
    }
    if (!state_->defaultStore) ThrowMapi(MAPI_E_NOT_FOUND, "The session has no default store");
    result = state_->defaultStore;
  }

  void AddPSTStore(const Args& args, Variant& result) {
    const int32_t format = args.Has(1) ? args.Int(1) : kPstOpen;
    // Checked before the file is touched, so a wrong number creates nothing. kPstOpen is let
    // through and makes a missing file in Unicode, as FormatToCreate picks ANSI for kPstAnsi
    // alone.
    if (format != kPstOpen && format != kPstUnicode && format != kPstAnsi) {
      ThrowMapi(MAPI_E_INVALID_PARAMETER, "Not a PST format");
    }
    result = AddPst(state_, args.Text(0), args.Has(2) ? args.Text(2) : std::string(), std::string(), false,
                    FormatToCreate(format));
  }

  void AddPSTStoreWithPassword(const Args& args, Variant& result) {
    // The display name is argument 2 and the password argument 3. Arguments 1, 4 and 5 are
    // accepted by the member table but not read, so a missing file is made in the default Unicode
    // format whatever argument 1 says.
    result = AddPst(state_, args.Text(0), args.Has(2) ? args.Text(2) : std::string(),
                    args.Has(3) ? args.Text(3) : std::string());
  }

  void StoreByEntryId(const Args& args, Variant& result) {
    // The ids are compared with ==, so the caller's text is brought to upper case first; an id
    // written with "ab" then finds a store whose id text has "AB".
    const std::string id = win::ToUpper(args.Text(0));
    for (const com::Ref<StoreObject>& store : state_->stores) {
      if (store->Context()->IsOpen() && store->Context()->StoreEntryIdText() == id) {
        result = store;
        return;
      }
    }
    if (state_->live) {
      if (com::Ref<com::Dispatch> store = Unlocked(state_->live, &LiveSession::StoreByEntryId, id)) {
        result = store;
        return;
      }
    }
    // An id that no store has is not an error here: the caller gets a null object, as for an
    // unknown name in Item.
    result = static_cast<com::Dispatch*>(nullptr);
  }

  std::shared_ptr<SessionState> state_;
};

std::span<const com::Member<StoresObject>> StoresObject::Members() {
  using M = com::Member<StoresObject>;
  // A handler reads an argument without asking Has only where the lower of the two argument counts
  // covers it. Whoever lowers that count must add a Has test to the handler.
  static const M table[] = {
      {Stores::Item, DISPATCH_PROPERTYGET | DISPATCH_METHOD, "Item", 1, 1, &StoresObject::Item},
      {Stores::Count, DISPATCH_PROPERTYGET, "Count", 0, 0,
       [](StoresObject& self, const Args&, Variant& result) {
         result = static_cast<int32_t>(self.state_->All().size());
       }},
      {Stores::ItemWithFlags, DISPATCH_METHOD, "GetStoreAt", 1, 2,
       [](StoresObject& self, const Args& args, Variant& result) { result = self.At(args.Int(0)); }},
      {Stores::DefaultStore, DISPATCH_PROPERTYGET, "DefaultStore", 0, 0, &StoresObject::DefaultStore},
      {Stores::AddPSTStore, DISPATCH_METHOD, "AddPSTStore", 1, 3, &StoresObject::AddPSTStore},
      {Stores::PublicFolderStore, DISPATCH_METHOD | DISPATCH_PROPERTYGET, "FindExchangePublicFoldersStore", 0, 0,
       [](StoresObject& self, const Args&, Variant& result) {
         // Sessions on PST files alone have no public folders.
         com::Ref<com::Dispatch> store =
             self.state_->live ? Unlocked(self.state_->live, &LiveSession::PublicStore) : com::Ref<com::Dispatch>();
         if (store) result = store; else result = static_cast<com::Dispatch*>(nullptr);
       }},
      {Stores::StoreByEntryId, DISPATCH_METHOD, "GetStoreFromID", 1, 2, &StoresObject::StoreByEntryId},
      {Stores::AddPSTStoreReader, DISPATCH_METHOD, "AddPSTStoreReader", 1, 2,
       [](StoresObject& self, const Args& args, Variant& result) {
         // The second argument is the password here, not a format or a display name as in the
         // other calls that add a store.
         result = AddPst(self.state_, args.Text(0), std::string(), args.Has(1) ? args.Text(1) : std::string(), true);
       }},
      {Stores::AddPSTStoreWithPassword, DISPATCH_METHOD, "AddPstStoreWithPassword", 1, 6,
       &StoresObject::AddPSTStoreWithPassword},
      {Stores::OpenUserMailboxStore, DISPATCH_METHOD, "GetSharedMailbox", 1, 3,
       [](StoresObject& self, const Args& args, Variant& result) {
         // Called for its exception only: without a mailbox the next line would follow a null
         // pointer.
         self.state_->Live();
         result = Unlocked(self.state_->live, &LiveSession::UserMailbox, args.Text(0));
       }},
  };
  return table;
}

// A snapshot of the profiles, taken when the session's Profiles property is read. Later changes do
// not show in it; the caller has to fetch the property again. AccountsObject, in contrast, loads
// the profiles on each call.
class ProfileListObject : public Object<ProfileListObject> {
 public:
  static constexpr std::string_view kTypeName = "RDOProfiles";
  static std::span<const com::Member<ProfileListObject>> Members();

  explicit ProfileListObject(profiles::ProfileList list) : list_(std::move(list)) {}

 protected:
  ~ProfileListObject() override = default;

 private:
  profiles::ProfileList list_;
};

std::span<const com::Member<ProfileListObject>> ProfileListObject::Members() {
  using M = com::Member<ProfileListObject>;
  static const M table[] = {
      {ProfileList::Count, DISPATCH_PROPERTYGET, "Count", 0, 0,
       [](ProfileListObject& self, const Args&, Variant& result) {
         result = static_cast<int32_t>(self.list_.profiles.size());
       }},
      {ProfileList::NameAt, DISPATCH_METHOD | DISPATCH_PROPERTYGET, "Item", 1, 1,
       [](ProfileListObject& self, const Args& args, Variant& result) {
         const int32_t position = args.Int(0);
         // Positions start at 1, so position 1 is element 0. With two profiles, 0 and 3 both
         // raise.
         if (position < 1 || static_cast<std::size_t>(position) > self.list_.profiles.size()) {
           ThrowMapi(MAPI_E_NOT_FOUND, "There is no profile at position " + std::to_string(position));
         }
         result = self.list_.profiles[static_cast<std::size_t>(position - 1)].name;
       }},
      {ProfileList::DefaultName, DISPATCH_PROPERTYGET, "DefaultProfileName", 0, 0,
       [](ProfileListObject& self, const Args&, Variant& result) { result = self.list_.defaultName; }},
  };
  return table;
}

// Guards the two dialogs below. The lock and the dialogs are allocated once and not freed, so a
// thread that is still running while the process ends does not meet a destroyed object.
std::mutex& AccountDialogLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
// Empty until SetAccountDialogs fills it; ShowDialog then raises instead of calling it. This
// reference and the next one may only be used with AccountDialogLock held.
AccountDialog& AddAccountDialog() {
  static auto* dialog = new AccountDialog;
  return *dialog;
}
AccountDialog& AccountSettingsDialog() {
  static auto* dialog = new AccountDialog;
  return *dialog;
}

// Keeps just the name of the profile and looks it up again on each call, so it shows changes made
// elsewhere and raises once the profile is deleted or renamed. It has no link to the session and
// goes on working after a logoff.
class AccountsObject : public Object<AccountsObject> {
 public:
  static constexpr std::string_view kTypeName = "RDOAccounts";
  static std::span<const com::Member<AccountsObject>> Members();

  explicit AccountsObject(std::string profileName) : profileName_(std::move(profileName)) {}

 protected:
  ~AccountsObject() override = default;

 private:
  // The dialog shows the profile's first mailbox account (settings) or none (adding one); what the
  // user confirms becomes that account, or a new one. A password left empty keeps the stored one.
  void ShowDialog(const Args& args, bool settings) {
    AccountDialog dialog;
    {
      std::lock_guard guard(AccountDialogLock());
      // Copied under the lock and run outside it: a dialog can stay open for as long as the user
      // likes, and SetAccountDialogs would otherwise wait for it.
      dialog = settings ? AccountSettingsDialog() : AddAccountDialog();
    }
    if (!dialog) ThrowLiveUnavailable(settings ? "The account settings dialog" : "The add-account dialog");
    MailAccount account;
    if (settings) {
      profiles::ProfileList list;
      std::string error;
      if (!profiles::ProfileStore().Load(list, error)) ThrowMapi(MAPI_E_CALL_FAILED, error);
      const profiles::Profile* profile = list.FindByName(profileName_);
      if (profile == nullptr) ThrowMapi(MAPI_E_NOT_FOUND, "The profile of the session no longer exists");
      for (const profiles::Service& service : profile->services) {
        // The first mailbox service fills the dialog. Its password is not copied into the account,
        // so an empty password coming back can only mean that the user typed none.
        if (service.kind != profiles::kLiveMailboxService) continue;
        account.server = service.server;
        account.mailbox = service.mailbox;
        account.logonUser = service.logonUser;
        break;
      }
    }
    const int32_t window = args.Has(0) ? args.Int(0) : 0;
    if (!dialog(profileName_, window, account)) return;  // cancelled: nothing changes
    std::string sealed;
    // Sealed before the profiles are opened for change, so a failure here leaves them as they
    // were. The typed text is overwritten before the result is tested, and so on the failing path
    // too.
    if (!account.password.empty()) {
      sealed = win::ProtectText(account.password);
      std::fill(account.password.begin(), account.password.end(), '\0');
      if (sealed.empty()) ThrowMapi(MAPI_E_CALL_FAILED, "The password cannot be stored: " + win::GetLastProtectErrorText());
    }
    std::string error;
    // Tells a vanished profile from a failed write. The callback returns false for the first, and
    // the check on found comes before the one on saved so that the caller gets the fitting code.
    bool found = true;
    const bool saved = profiles::ProfileStore().Change(
        [&](profiles::ProfileList& list, std::string&) {
          // Looked up anew in the list that Change passes in: the one loaded above may be out of
          // date after the dialog, and a pointer into it would not reach what is saved.
          profiles::Profile* profile = list.FindByName(profileName_);
          if (profile == nullptr) {
            found = false;
            return false;
          }
          profiles::Service* target = nullptr;
          // Picks the same service the dialog was filled from, the first mailbox one; the null
          // test keeps later ones from replacing it. When an account is being added nothing
          // matches, and target stays null.
          for (profiles::Service& service : profile->services)
            if (settings && target == nullptr && service.kind == profiles::kLiveMailboxService) target = &service;
          // Also reached from the settings dialog when the profile has no mailbox account yet:
          // what the user entered then becomes the first one.
          if (target == nullptr) {
            profiles::Service service;
            service.id = win::GuidToText(win::NewGuid());
            service.kind = std::string(profiles::kLiveMailboxService);
            profile->services.push_back(std::move(service));
            // Taken only after push_back, which may move the whole vector and leave older pointers
            // into it dangling.
            target = &profile->services.back();
          }
          target->server = win::Trim(account.server);
          target->mailbox = win::Trim(account.mailbox);
          target->logonUser = win::Trim(account.logonUser);
          target->displayName = target->mailbox;
          if (!sealed.empty()) target->protectedPassword = sealed;
          // LogonProfile refuses a mailbox service that lacks this mark, and also one whose
          // mailbox name is empty.
          target->configured = true;
          return true;
        },
        error);
    if (!found) ThrowMapi(MAPI_E_NOT_FOUND, "The profile of the session no longer exists");
    if (!saved) ThrowMapi(MAPI_E_CALL_FAILED, "The profiles cannot be changed: " + error);
  }

  int32_t Count() const {
    profiles::ProfileList list;
    std::string error;
    if (!profiles::ProfileStore().Load(list, error)) ThrowMapi(MAPI_E_CALL_FAILED, error);
    const profiles::Profile* profile = list.FindByName(profileName_);
    if (profile == nullptr) ThrowMapi(MAPI_E_NOT_FOUND, "The profile of the session no longer exists");
    // PST services are left out: a profile with one mailbox and two PST files counts 1. A mailbox
    // service that is not configured yet is counted as well.
    int32_t count = 0;
    for (const profiles::Service& service : profile->services) {
      if (service.kind == profiles::kLiveMailboxService) ++count;
    }
    return count;
  }

  std::string profileName_;
};

std::span<const com::Member<AccountsObject>> AccountsObject::Members() {
  using M = com::Member<AccountsObject>;
  static const M table[] = {
      {Accounts::Count, DISPATCH_PROPERTYGET, "Count", 0, 0,
       [](AccountsObject& self, const Args&, Variant& result) { result = self.Count(); }},
      {Accounts::ShowAccountSettings, DISPATCH_METHOD, "ShowAccountsDialog", 0, 2,
       [](AccountsObject& self, const Args& args, Variant&) { self.ShowDialog(args, true); }},
      {Accounts::ShowAddAccount, DISPATCH_METHOD, "AddAccountWizard", 0, 1,
       [](AccountsObject& self, const Args& args, Variant&) { self.ShowDialog(args, false); }},
  };
  return table;
}

// The root object callers create. It owns the state that the store collection shares, and it gets
// a mailbox by one of three ways: a profile, a user name with a password, or a user name with a
// token program. PST files can be opened with or without a logon. One logon is allowed at a time,
// and Logoff makes room for the next.
class SessionObject : public Object<SessionObject> {
 public:
  static constexpr std::string_view kTypeName = "RDOSession";
  static std::span<const com::Member<SessionObject>> Members();

  SessionObject() : state_(std::make_shared<SessionState>()) {}

 protected:
  // Releasing the session ends it: its stores are let go (and their files closed when no other
  // session holds them).
  ~SessionObject() override {
    std::lock_guard guard(FamilyLock());
    // Done explicitly because a StoresObject may still share the state; without this call the
    // files and the mailbox would stay open until that collection is released too.
    state_->CloseAll();
  }

 private:
  void LogonProfile(const Args& args, Variant&) {
    // Only the profile name, argument 0, is read below; the table accepts up to six arguments.
    if (state_->loggedOn) ThrowMapi(MAPI_E_CALL_FAILED, "The session is logged on already");
    const std::string name = win::Trim(args.Text(0));
    profiles::ProfileList list;
    std::string error;
    if (!profiles::ProfileStore().Load(list, error)) ThrowMapi(MAPI_E_LOGON_FAILED, "The profiles cannot be read: " + error);
    // An empty name does not fall back to the default profile; it raises just as an unknown one
    // does.
    const profiles::Profile* profile = name.empty() ? nullptr : list.FindByName(name);
    if (profile == nullptr) ThrowMapi(MAPI_E_LOGON_FAILED, "There is no profile named \"" + name + "\"");
    // Set before the checks that follow can raise, so that Accounts works after a failed logon.
    // The stored spelling is taken, not the caller's.
    state_->profileName = profile->name;
    const profiles::Service* liveService = nullptr;
    // First pass: the services are checked before anything is opened, so an unconfigured PST
    // service at the end of the profile does not cost a logon to the server first. Services of
    // other kinds are passed over here and in the second pass.
    for (const profiles::Service& service : profile->services) {
      if (service.kind == profiles::kLiveMailboxService) {
        // The state has room for one live session, so a second mailbox service is refused and not
        // quietly ignored.
        if (liveService != nullptr) {
          ThrowMapi(MAPI_E_LOGON_FAILED, "Profile \"" + profile->name + "\" holds more than one mailbox service");
        }
        if (!service.configured || service.mailbox.empty()) {
          ThrowMapi(MAPI_E_NOT_INITIALIZED, "The mailbox service of profile \"" + profile->name + "\" is not configured");
        }
        liveService = &service;
        continue;
      }
      if (service.kind == profiles::kPstService && (!service.configured || service.pstPath.empty())) {
        ThrowMapi(MAPI_E_NOT_INITIALIZED, "A PST service of profile \"" + profile->name + "\" is not configured");
      }
    }
    try {
      // The mailbox comes first and the PST files follow in profile order; if the session held no
      // PST store before, the first of them becomes defaultStore. An exception from either step
      // reaches the handler below, which closes what was opened so far.
      if (liveService != nullptr) state_->live = LiveSession::Logon(LogonOfService(*liveService));
      for (const profiles::Service& service : profile->services) {
        if (service.kind == profiles::kPstService) AddPst(state_, service.pstPath, service.displayName, std::string());
      }
    } catch (...) {
      state_->CloseAll();  // a logon that fails leaves nothing open
      throw;
    }
    state_->loggedOn = true;
  }

  // The logon a mailbox service stands for: its server, who logs on (the mailbox itself unless the
  // service names another user, whose rights open it) and that user's protected password.
  static LiveLogon LogonOfService(const profiles::Service& service) {
    LiveLogon logon;
    logon.server = service.server;
    // With mailbox "team" and logon user "ann", ann logs on and team is the mailbox to open. With
    // no logon user, team logs on itself and logon.mailbox stays empty, which stands for the
    // user's own mailbox. A logon user that differs from the mailbox only in case counts as the
    // same.
    logon.user = service.logonUser.empty() ? service.mailbox : service.logonUser;
    if (!win::EqualsNoCase(logon.user, service.mailbox)) logon.mailbox = service.mailbox;
    // A service without a stored password goes on with an empty one; only a stored password that
    // cannot be unprotected stops the logon here.
    if (!service.protectedPassword.empty() && !win::UnprotectText(service.protectedPassword, logon.password)) {
      ThrowMapi(MAPI_E_LOGON_FAILED, "The stored password of the mailbox service cannot be read: " + win::GetLastProtectErrorText());
    }
    return logon;
  }

  // The common end of the two logons without a profile. If LiveSession::Logon raises, live and
  // loggedOn keep their values, so the caller can try again on the same session.
  void LogonLive(const LiveLogon& logon) {
    if (state_->loggedOn) ThrowMapi(MAPI_E_CALL_FAILED, "The session is logged on already");
    state_->profileName.clear();  // a logon without a profile has no accounts
    state_->live = LiveSession::Logon(logon);
    state_->loggedOn = true;
  }

  // "host", "host:port", "[v6]:port" or a bare IPv6 address; "" = the server is found as before.
  // Outside input: anything else is refused here, so that it never reaches a name lookup.
  static bool IsServerText(const std::string& text) {
    // Lets SetLogonServer take back a server that was put earlier.
    if (text.empty()) return true;
    // The length and digit tests must stay ahead of std::stoul, which throws on text that is no
    // number or is too large. "" and "123456" stop at the length, "+80" at the digits, "0" and
    // "70000" at the range.
    auto portOk = [](const std::string& port) {
      return !port.empty() && port.size() <= 5 && port.find_first_not_of("0123456789") == std::string::npos &&
             std::stoul(port) >= 1 && std::stoul(port) <= 65535;
    };
    // The ranges are written out for ASCII, so the process locale cannot add letters. An empty
    // part fails, which is what refuses "[]" and ":993".
    auto all = [](const std::string& part, const char* allowed) {
      for (char c : part) {
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum && std::strchr(allowed, c) == nullptr) return false;
      }
      return !part.empty();
    };
    // For "[::1]:993" the bracket closes at index 4, the three characters between are checked, and
    // "993" goes to portOk. "[::1]" ends at its bracket and is accepted without a port.
    if (text[0] == '[') {
      const std::size_t close = text.find(']');
      if (close == std::string::npos || !all(text.substr(1, close - 1), ":.")) return false;
      return close + 1 == text.size() || (text[close + 1] == ':' && portOk(text.substr(close + 2)));
    }
    const std::size_t colon = text.find(':');
    // Two colons without brackets mean a bare IPv6 address, which is taken whole: the 993 in
    // "::1:993" belongs to the address and is not a port.
    if (colon != std::string::npos && text.find(':', colon + 1) != std::string::npos) return all(text, ":.");
    // Without a colon the count is npos and the host is the whole text. "mail:993" splits into
    // "mail" and "993", and "mail:" fails later on its empty port.
    const std::string host = text.substr(0, colon);
    // The check of the characters comes first and fails on an empty host, so front() is not called
    // on an empty string.
    if (!all(host, ".-_") || host.front() == '-' || host.front() == '.') return false;
    return colon == std::string::npos || portOk(text.substr(colon + 1));
  }

  void SetLogonServer(const Args& args, Variant&) {
    const std::string server = win::Trim(args.Text(0));
    if (!IsServerText(server)) ThrowMapi(MAPI_E_INVALID_PARAMETER, "Not a server name or \"server:port\"");
    // Must be put before the logon it is meant for. It stays in force across Logoff until another
    // value is put, and profile logons do not use it, since their service names its own server.
    state_->logonServer = server;
  }

  void LogonCredentials(const Args& args, Variant&) {
    LiveLogon logon;
    logon.server = state_->logonServer;
    logon.user = win::Trim(args.Text(0));
    const std::string mailbox = win::Trim(args.Text(1));
    // Not trimmed as the two names are, because blanks at either end may belong to the password.
    logon.password = args.Text(2);
    if (logon.user.empty() || logon.password.empty()) {
      ThrowMapi(MAPI_E_LOGON_FAILED, "A logon to a mailbox needs a user name and a password");
    }
    // The second name is the mailbox: another one than the user's opens with the user's rights.
    if (!mailbox.empty() && !win::EqualsNoCase(mailbox, logon.user)) logon.mailbox = mailbox;
    LogonLive(logon);
  }

  // A mailbox on a named server, signed in to with the token program of the account settings
  // (there is no password to pass here).
  void LogonExchangeMailbox(const Args& args, Variant&) {
    // No mailbox is set apart from the user: the first argument is both who signs in and whose
    // mailbox opens.
    LiveLogon logon;
    logon.user = win::Trim(args.Text(0));
    // The server put for the logon wins over the name of the Exchange server.
    logon.server = state_->logonServer.empty() ? win::Trim(args.Text(1)) : state_->logonServer;
    if (logon.user.empty()) ThrowMapi(MAPI_E_LOGON_FAILED, "A logon to a mail server needs a mailbox");
    win::SettingsFile settings(imap::kAccountSettingsKey);
    // Entries are looked up in lower case, first for the whole address and then for the text from
    // the '@' on, so one entry can serve a whole domain. An entry for the full address therefore
    // wins over the domain's.
    const std::string address = win::ToLower(logon.user);
    logon.tokenCommand = settings.GetString(address, "TokenCommand");
    const std::size_t at = address.find('@');
    // The npos test is needed: substr throws when its start lies beyond the end of the text. A
    // user name without '@' has the first lookup only.
    if (logon.tokenCommand.empty() && at != std::string::npos) {
      logon.tokenCommand = settings.GetString(address.substr(at), "TokenCommand");
    }
    // Refused before LogonLive is reached, so the session, its profile name included, stays as it
    // was.
    if (logon.tokenCommand.empty()) {
      ThrowMapi(MAPI_E_LOGON_FAILED, "No sign-in program is set for the mailbox " + logon.user + " in the account settings");
    }
    LogonLive(logon);
  }

  void OpenArchiveStore(const Args& args, Variant& result) {
    state_->Live();
    // The logged-on user's entry (session property 13) stands for the session's own mailbox.
    const bool own = args[0].vt() == VT_DISPATCH || args[0].vt() == VT_UNKNOWN;
    // An empty name asks for the archive of the session's own mailbox; a text is passed on as
    // given. When ArchiveOf finds none the caller gets a null object, while a session without a
    // mailbox has raised above.
    com::Ref<com::Dispatch> store = Unlocked(state_->live, &LiveSession::ArchiveOf, own ? std::string() : args.Text(0));
    if (store) result = store; else result = static_cast<com::Dispatch*>(nullptr);
  }

  // Asks for the same store as FindExchangePublicFoldersStore on the collection, but raises when
  // there is no mailbox, where the collection answers with a null object.
  void OpenPublicFolderStore(const Args&, Variant& result) {
    state_->Live();
    com::Ref<com::Dispatch> store = Unlocked(state_->live, &LiveSession::PublicStore);
    if (store) result = store; else result = static_cast<com::Dispatch*>(nullptr);
  }

  // Works on a session that never logged on as well, and then closes the PST files it opened.
  // Afterwards the same object can log on again.
  void Logoff(const Args&, Variant&) {
    state_->CloseAll();
    state_->loggedOn = false;
    state_->profileName.clear();
  }

  void OpenPSTFile(const Args& args, Variant& result) {
    const int32_t format = args.Has(1) ? args.Int(1) : kPstOpen;
    if (format != kPstOpen && format != kPstUnicode && format != kPstAnsi) {
      ThrowMapi(MAPI_E_INVALID_PARAMETER, "Not a PST format");
    }
    // Opened before the default is touched, so a file that cannot be opened leaves the previous
    // default in place. A file the session holds already gets no second entry; its store just
    // becomes the default.
    com::Ref<StoreObject> store = AddPst(state_, args.Text(0), args.Has(2) ? args.Text(2) : std::string(),
                                         args.Has(3) ? args.Text(3) : std::string(), false, FormatToCreate(format));
    state_->defaultStore = store;  // the file opened last is where this session works
    state_->pstDefault = true;
    result = store;
  }

  void Accounts(const Args&, Variant& result) {
    // The name is empty before any profile logon, after a logoff and after a logon by user name.
    // It is still there when a profile logon failed on its services, which is when the accounts
    // need mending.
    if (state_->profileName.empty()) ThrowMapi(MAPI_E_NOT_INITIALIZED, "The session is not logged on to a profile");
    result = com::MakeObject<AccountsObject>(state_->profileName);
  }

  // Needs no logon, so a program can list the profiles to choose from first.
  void ProfileList(const Args&, Variant& result) {
    profiles::ProfileList list;
    std::string error;
    if (!profiles::ProfileStore().Load(list, error)) ThrowMapi(MAPI_E_CALL_FAILED, "The profiles cannot be read: " + error);
    result = com::MakeObject<ProfileListObject>(std::move(list));
  }

  // Makes a table entry for a property that callers may put but that changes nothing here: the
  // value goes through args.Bool and is dropped.
  static com::Member<SessionObject> Setting(DISPID dispid, const char* name) {
    return {dispid, DISPATCH_PROPERTYPUT, name, 1, 1,
            [](SessionObject&, const Args& args, Variant&) { args.Bool(0); }};
  }

  std::shared_ptr<SessionState> state_;
};

std::span<const com::Member<SessionObject>> SessionObject::Members() {
  using M = com::Member<SessionObject>;
  // Each read of Stores makes a new collection object over the same state, so two of them show the
  // same stores.
  static const M table[] = {
      {Session::LogonProfile, DISPATCH_METHOD, "Logon", 1, 6, &SessionObject::LogonProfile},
      {Session::LogonExchangeMailbox, DISPATCH_METHOD, "LogonExchangeMailbox", 2, 2, &SessionObject::LogonExchangeMailbox},
      {Session::Stores, DISPATCH_PROPERTYGET, "Stores", 0, 0,
       [](SessionObject& self, const Args&, Variant& result) { result = com::MakeObject<StoresObject>(self.state_); }},
      {Session::AddressBook, DISPATCH_PROPERTYGET, "AddressBook", 0, 0,
       [](SessionObject& self, const Args&, Variant& result) { result = self.state_->Live().AddressBook(); }},
      {Session::CurrentUser, DISPATCH_PROPERTYGET, "CurrentUser", 0, 0,
       [](SessionObject& self, const Args&, Variant& result) { result = self.state_->Live().CurrentUser(); }},
      {Session::Logoff, DISPATCH_METHOD, "Logoff", 0, 0, &SessionObject::Logoff},
      {Session::Accounts, DISPATCH_PROPERTYGET, "Accounts", 0, 0, &SessionObject::Accounts},
      {Session::ProfileList, DISPATCH_PROPERTYGET, "Profiles", 0, 0, &SessionObject::ProfileList},
      {Session::ServerName, DISPATCH_PROPERTYGET, "ExchangeMailboxServerName", 0, 0,
       [](SessionObject& self, const Args&, Variant& result) {
         // Empty text without a mailbox, whereas AddressBook and CurrentUser raise in that case.
         result = self.state_->live ? self.state_->live->ServerName() : std::string();
       }},
      {Session::VersionText, DISPATCH_PROPERTYGET, "Version", 0, 0,
       [](SessionObject&, const Args&, Variant& result) { result = std::string(kVersionText); }},
      {Session::OpenPSTFile, DISPATCH_METHOD, "LogonPstStore", 1, 5, &SessionObject::OpenPSTFile},
      Setting(Session::Setting29, "Setting29"),
      {Session::ParentWindow, DISPATCH_PROPERTYPUT, "ParentWindow", 1, 1,
       [](SessionObject& self, const Args& args, Variant&) { self.state_->parentWindow = args.Int(0); }},
      Setting(Session::Setting2D, "Setting2D"),
      {Session::OpenPublicFolderStore, DISPATCH_METHOD, "GetPublicFoldersStore", 0, 3, &SessionObject::OpenPublicFolderStore},
      Setting(Session::Setting30, "Setting30"),
      {Session::OpenArchiveStore, DISPATCH_METHOD, "GetArchiveMailbox", 1, 3, &SessionObject::OpenArchiveStore},
      {Session::LogonCredentials, DISPATCH_METHOD, "LogonHostedExchangeMailbox", 3, 3, &SessionObject::LogonCredentials},
      Setting(Session::Setting44, "Setting44"),
      {Session::LogonServer, DISPATCH_PROPERTYPUT, "LogonServer", 1, 1, &SessionObject::SetLogonServer},
  };
  return table;
}

}  // namespace
}  // namespace detail

// Both are replaced under one hold of the lock, so ShowDialog does not see a half-made change. A
// dialog that is already open goes on with its own copy. Passing an empty one switches that dialog
// off.
void SetAccountDialogs(AccountDialog addAccount, AccountDialog accountSettings) {
  std::lock_guard guard(detail::AccountDialogLock());
  detail::AddAccountDialog() = std::move(addAccount);
  detail::AccountSettingsDialog() = std::move(accountSettings);
}

// Has to run before a program asks for one of these ProgIDs. The session factory makes a new
// object on each call, so two sessions share no logon and no store list.
void RegisterOutlookObjects() {
  // Registering again replaces the same factories: callers need not coordinate.
  com::RegisterProgId(kSessionProgId, [] { return com::Ref<com::Dispatch>(com::MakeObject<detail::SessionObject>()); });
  com::RegisterProgId(kProfilesProgId, [] { return detail::MakeProfiles(); });
  com::RegisterProgId(kPropertyBagProgId, [] { return detail::MakePropertyBag(); });
}

}  // namespace rdo

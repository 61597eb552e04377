// The stores of a live mailbox as one session holds them, and their default folders.
#include <optional>

#include "platform/outlook/rdo/Internal.h"
#include "platform/outlook/rdo/Live.h"
#include "platform/outlook/rdo/Rdo.h"
#include "platform/win/Text.h"

namespace rdo::detail {

// Serves as the open check for the whole store as well: members that need no server call it and
// drop the result. The lock covers the test of closed_, not the use of the returned reference, so
// a Close on another thread does not interrupt a call already under way.
imap::Mailbox& LiveStoreContext::Mailbox() const {
  std::lock_guard guard(lock_);
  if (closed_) ThrowMapi(MAPI_E_INVALID_OBJECT, "The store is no longer open in this session");
  return *mailbox_;
}

bool LiveStoreContext::IsOpen() const {
  std::lock_guard guard(lock_);
  return !closed_;
}

// Only sets the flag. The folder list stays in memory but can no longer be had, because Folders()
// goes through Mailbox() first.
void LiveStoreContext::Close() {
  std::lock_guard guard(lock_);
  closed_ = true;
}

std::vector<imap::FolderInfo> LiveStoreContext::Folders() {
  // Comes before the look at the cache, so that a closed store throws instead of answering from
  // its old list.
  imap::Mailbox& mailbox = Mailbox();
  {
    // This scope ends before the server is asked, so that IsOpen and Close on other threads need
    // not wait for the listing. Two threads may therefore both find no list and both read one.
    std::lock_guard guard(lock_);
    if (foldersRead_) return folders_;
  }
  std::vector<imap::FolderInfo> folders;
  std::string error;
  // A failed read leaves foldersRead_ unset, so the next call asks the server again.
  if (!mailbox.ListFolders(info_.kind, folders, error)) ThrowImap("The folders of the store cannot be read", error);
  std::lock_guard guard(lock_);
  folders_ = folders;
  foldersRead_ = true;
  return folders;
}

// Drops nothing at once: the next Folders() call reads the list anew, and copies already handed
// out stay as they were.
void LiveStoreContext::FoldersChanged() {
  std::lock_guard guard(lock_);
  foldersRead_ = false;
}

namespace {

// The prefix may or may not end with the delimiter. With the prefix "Archive/" and the delimiter
// "/", the folder "Archive" matches by the second comparison; with the prefix "Archive", by the
// first.
bool IsStoreRootName(const imap::FolderInfo& folder, const imap::StoreInfo& store) {
  return !store.prefix.empty() && (folder.name == store.prefix || folder.name + folder.delimiter == store.prefix);
}

}  // namespace

// A folder named as the store's prefix (the archive's or public folders' own root) is not one of
// its folders.
bool IsTopLevel(const imap::FolderInfo& folder, const imap::StoreInfo& store) {
  // Must come first: the root itself can have an empty parent and would pass the next test as a
  // top-level folder.
  if (IsStoreRootName(folder, store)) return false;
  // With the prefix "Archive/", a folder whose parent is "Archive" is top-level, since "Archive" +
  // "/" equals the prefix. One whose parent is "Archive/Projects" is not.
  return folder.parent.empty() || folder.parent == store.prefix || folder.parent + folder.delimiter == store.prefix;
}

// Gives direct children only, in the order of the store's list; no parent means the top of the
// store.
std::vector<imap::FolderInfo> ChildFolders(LiveStoreContext& store, const std::optional<imap::FolderInfo>& parent) {
  std::vector<imap::FolderInfo> children;
  // Folders() returns a copy that lives until the loop ends, so moving folders out of it leaves
  // the cached list whole.
  for (imap::FolderInfo& folder : store.Folders()) {
    const bool child = parent ? folder.parent == parent->name : IsTopLevel(folder, store.Info());
    if (child) children.push_back(std::move(folder));
  }
  return children;
}

namespace {

using com::Args;
using com::Variant;

// The folder of a store that plays a default role, by special use or by its usual name.
std::optional<imap::FolderInfo> DefaultFolderOf(LiveStoreContext& store, int32_t kind) {
  struct Rule {
    int32_t kind;
    imap::SpecialUse use;
    const char* name;
  };
  // A role with SpecialUse::None is found by its name alone.
  static const Rule kRules[] = {
      {kFolderDeletedItems, imap::SpecialUse::Trash, "Deleted Items"}, {kFolderOutbox, imap::SpecialUse::None, "Outbox"},
      {kFolderSentItems, imap::SpecialUse::Sent, "Sent Items"},       {kFolderInbox, imap::SpecialUse::Inbox, "INBOX"},
      {kFolderCalendar, imap::SpecialUse::None, "Calendar"},         {kFolderContacts, imap::SpecialUse::None, "Contacts"},
      {kFolderJournal, imap::SpecialUse::None, "Journal"},           {kFolderNotes, imap::SpecialUse::None, "Notes"},
      {kFolderTasks, imap::SpecialUse::None, "Tasks"},               {kFolderDrafts, imap::SpecialUse::Drafts, "Drafts"}};
  const Rule* rule = nullptr;
  for (const Rule& r : kRules) {
    if (r.kind == kind) rule = &r;
  }
  // An unknown kind is the caller's mistake and throws here; a known kind without a folder returns
  // nullopt, which GetDefaultFolder reports as not found.
  if (rule == nullptr) ThrowMapi(MAPI_E_INVALID_PARAMETER, "Not a default-folder kind");
  const std::vector<imap::FolderInfo> folders = store.Folders();
  if (rule->use != imap::SpecialUse::None) {
    // Special use wins over the name and counts at any depth, so a folder marked Sent is found
    // whatever it is called, even beside a top-level "Sent Items".
    for (const imap::FolderInfo& folder : folders) {
      if (folder.specialUse == rule->use) return folder;
    }
  }
  // The name counts only at the top level: a "Calendar" inside another folder is not the default
  // calendar.
  for (const imap::FolderInfo& folder : folders) {
    if (IsTopLevel(folder, store.Info()) && win::EqualsNoCase(folder.displayName, rule->name)) return folder;
  }
  return std::nullopt;
}

// Hands its own store pointer to the folders and items it makes, so that Remove, which closes the
// context, reaches them too and not just this object.
class LiveStoreObject : public LiveObject<LiveStoreObject> {
 public:
  static constexpr std::string_view kTypeName = "RDOStore";
  static std::span<const com::Member<LiveStoreObject>> Members();

  explicit LiveStoreObject(LiveStorePtr store) : store_(std::move(store)) {}
  const LiveStorePtr& Context() const { return store_; }

 protected:
  ~LiveStoreObject() override = default;

 private:
  void GetItemByEntryId(const Args& args, Variant& result) {
    std::string id;
    // A text that is not an entry id is reported as not found, like an id that matches nothing.
    if (!imap::EntryIdFromHex(args.Text(0), id)) ThrowMapi(MAPI_E_NOT_FOUND, "No item of this store has that entry id");
    imap::Item item;
    std::string error;
    if (!store_->Mailbox().OpenItemByEntryId(id, item, error)) ThrowImap("The item cannot be opened", error);
    result = MakeLiveItem(store_, std::move(item));
  }

  void GetFolderByEntryId(const Args& args, Variant& result) {
    std::string bytes;
    imap::EntryId id;
    std::string error;
    // The order matters: the hex text gives the bytes, the bytes give the decoded id, and only
    // then can its type and store be compared. A folder id from a store of another kind is turned
    // away here, before the server is asked.
    if (!imap::EntryIdFromHex(args.Text(0), bytes) || !imap::DecodeEntryId(bytes, id, error) ||
        id.type != imap::EntryType::Folder || id.store != store_->Info().kind) {
      ThrowMapi(MAPI_E_NOT_FOUND, "No folder of this store has that entry id");
    }
    // An id without a folder name stands for the top of the store and gives the same object as
    // IPMRootFolder.
    if (id.folder.empty()) {
      result = MakeLiveFolder(store_, std::nullopt, true);
      return;
    }
    imap::FolderInfo folder;
    if (!store_->Mailbox().OpenFolderByEntryId(bytes, folder, error)) ThrowImap("The folder cannot be opened", error);
    result = MakeLiveFolder(store_, folder, false);
  }

  void GetDefaultFolder(const Args& args, Variant& result) {
    std::optional<imap::FolderInfo> folder = DefaultFolderOf(*store_, args.Int(0));
    if (!folder) ThrowMapi(MAPI_E_NOT_FOUND, "The mailbox has no folder of that kind");
    result = MakeLiveFolder(store_, std::move(folder), false);
  }

  LiveStorePtr store_;
};

std::span<const com::Member<LiveStoreObject>> LiveStoreObject::Members() {
  using M = com::Member<LiveStoreObject>;
  static const M table[] = {
      {Store::GetItemByEntryId, DISPATCH_METHOD, "GetMessageFromID", 1, 2, &LiveStoreObject::GetItemByEntryId},
      {Store::GetFolderByEntryId, DISPATCH_METHOD, "GetFolderFromID", 1, 2, &LiveStoreObject::GetFolderByEntryId},
      {Store::Name, DISPATCH_PROPERTYGET, "Name", 0, 0,
       [](LiveStoreObject& self, const Args&, Variant& result) {
         // Called for its open check alone: a removed store throws instead of still giving its
         // name. The getters below do the same.
         self.store_->Mailbox();
         result = self.store_->Info().displayName;
       }},
      {Store::RemoveFromSession, DISPATCH_METHOD, "Remove", 0, 0,
       [](LiveStoreObject& self, const Args&, Variant&) { self.store_->Close(); }},
      {Store::Kind, DISPATCH_PROPERTYGET, "StoreKind", 0, 0,
       [](LiveStoreObject& self, const Args&, Variant& result) {
         self.store_->Mailbox();
         result = static_cast<int32_t>(self.store_->Info().kind == imap::StoreKind::PublicFolders ? kStorePublicFolders
                                                                                                 : kStoreMailbox);
       }},
      {Store::RootFolder, DISPATCH_PROPERTYGET, "RootFolder", 0, 0,
       [](LiveStoreObject& self, const Args&, Variant& result) {
         self.store_->Mailbox();
         // RootFolder and IPMRootFolder both pass no folder; only the last argument, false here
         // and true there, tells them apart.
         result = MakeLiveFolder(self.store_, std::nullopt, false);
       }},
      {Store::TopFolder, DISPATCH_PROPERTYGET, "IPMRootFolder", 0, 0,
       [](LiveStoreObject& self, const Args&, Variant& result) {
         self.store_->Mailbox();
         result = MakeLiveFolder(self.store_, std::nullopt, true);
       }},
      {Store::GetDefaultFolder, DISPATCH_METHOD, "GetDefaultFolder", 1, 1, &LiveStoreObject::GetDefaultFolder},
      {Store::EntryId, DISPATCH_PROPERTYGET, "EntryID", 0, 0,
       [](LiveStoreObject& self, const Args&, Variant& result) {
         self.store_->Mailbox();
         result = imap::EntryIdToHex(self.store_->Info().entryId);
       }},
      {Store::FilePath, DISPATCH_PROPERTYGET, "PstPath", 0, 0,
       [](LiveStoreObject& self, const Args&, Variant& result) {
         self.store_->Mailbox();
         result = std::string();
       }},
      {Store::Prepare, DISPATCH_METHOD, "Prepare", 0, 0,
       [](LiveStoreObject& self, const Args&, Variant&) { self.store_->Mailbox(); }},
      {Store::Directory, DISPATCH_PROPERTYGET, "Directory", 0, 0,
       [](LiveStoreObject& self, const Args&, Variant& result) {
         self.store_->Mailbox();
         result = MakeStoreDirectory(self.store_);
       }},
      {Store::ServerName, DISPATCH_PROPERTYGET, "ServerName", 0, 0,
       [](LiveStoreObject& self, const Args&, Variant& result) {
         self.store_->Mailbox();
         result = self.store_->Server();
       }},
  };
  return table;
}


}  // namespace

com::Ref<com::Dispatch> MakeLiveStore(const LiveStorePtr& store) { return com::MakeObject<LiveStoreObject>(store); }

// Gives nullptr for null and for objects of other classes. The result points into the object, so
// it must not be used after the object is gone.
const LiveStorePtr* LiveStoreOfObject(const com::Dispatch* object) {
  const auto* store = dynamic_cast<const LiveStoreObject*>(object);
  return store ? &store->Context() : nullptr;
}

}  // namespace rdo::detail

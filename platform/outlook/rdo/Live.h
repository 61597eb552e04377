#pragma once
// The objects of a live mailbox (platform/outlook/imap): what a session logged on to a mail server
// holds, the seam through which the session meets them, and the seams between the live files
// (stores, folders, items). Items copy onto each other through the item view (ItemView.h).
//
// Live objects do not run under the family lock: their calls wait on the network, and the runner's
// mailbox and item threads share one session. The back end's Mailbox is safe from any thread; each
// live object guards its own state.
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/com/Dispatch.h"
#include "platform/outlook/imap/Imap.h"
#include "platform/outlook/rdo/Rdo.h"

namespace rdo::detail {

// Who logs on to what. `server` is the profile's or the caller's ("host" or "host:port", session
// 0x60020045); empty: the per-user account settings, DNS and the hosted default decide
// (imap::ResolveServer).
struct LiveLogon {
  std::string server;
  std::string user;      // who logs on
  std::string password;  // kept in memory only, to open other users' mailboxes with these rights
  std::string mailbox;   // whose mailbox; empty: the user's own
  std::string tokenCommand;  // XOAUTH2 instead of a password
};

// The account a logon opens: the server resolved, its protection and trust anchors; whose mailbox.
imap::Account AccountOfLogon(const LiveLogon& logon);

// The back-end mailbox for a logon: one per (server, user, mailbox) in the process, shared by every
// session and thread that opens it while any holds it. A logon with another password than the one
// the shared mailbox was opened with is checked against the server again. Raises the back end's
// failure as a dispatch exception.
std::shared_ptr<imap::Mailbox> OpenSharedMailbox(const LiveLogon& logon, imap::Account& account);

// Raises a back-end failure: "<what>: <cause> [MAPI_E_... 0x...]" with the back end's code.
[[noreturn]] void ThrowImap(std::string_view what, const std::string& error);

// The directory of the server a session logged on to (LiveDirectory.cpp): the mailboxes its address
// book lists, as the registered directory provider (Rdo.h) gives them, read once when first asked
// for; and the mailbox a legacy DN names. Safe from any thread; the password it holds for the
// provider's call is cleared when the session ends.
class LiveDirectory {
 public:
  // `server`: host[:port] as the provider takes it; `domain`: the logged-on user's.
  LiveDirectory(std::string server, std::string user, std::string password, std::string domain);
  ~LiveDirectory();
  LiveDirectory(const LiveDirectory&) = delete;
  LiveDirectory& operator=(const LiveDirectory&) = delete;

  // The entries; raises the provider's failure (MAPI_E_CALL_FAILED), and MAPI_E_INVALID_OBJECT once
  // the session ended.
  std::vector<DirectoryEntry> Entries();
  // The mailbox address a legacy DN names: the entry's of that DN, else its last "/cn=" part at the
  // logged-on user's domain; "" when it names no mailbox.
  std::string AddressOfLegacyDn(const std::string& dn);
  void Close();

 private:
  std::mutex lock_;
  std::string server_, user_, password_, domain_;
  bool read_ = false;
  bool closed_ = false;
  std::vector<DirectoryEntry> entries_;
};
using LiveDirectoryPtr = std::shared_ptr<LiveDirectory>;

// Live stores of a session, in the order the store collection shows them.
class LiveSession : public std::enable_shared_from_this<LiveSession> {
 public:
  static std::shared_ptr<LiveSession> Logon(const LiveLogon& logon);
  ~LiveSession();

  std::vector<com::Ref<com::Dispatch>> Stores();
  com::Ref<com::Dispatch> DefaultStore();
  // The store of that display name; an address the session holds no store for is opened as that
  // user's mailbox with the logged-on user's rights (none when refused or not an address).
  com::Ref<com::Dispatch> FindByName(const std::string& name);
  // Another user's mailbox with the logged-on user's rights; raises the server's refusal.
  com::Ref<com::Dispatch> UserMailbox(const std::string& user);
  // None when the mailbox has no such store.
  com::Ref<com::Dispatch> PublicStore();
  com::Ref<com::Dispatch> ArchiveOf(const std::string& address);  // "" = the logged-on mailbox's
  com::Ref<com::Dispatch> CurrentUser();
  // The store a store entry id names (store get 201, store directory method 0x60020000): one of the
  // session's, else that user's mailbox opened with the logged-on user's rights (raising the
  // server's refusal); none for an id that is not a live store's.
  com::Ref<com::Dispatch> StoreByEntryId(const std::string& entryId);
  // The address book over the server's directory.
  com::Ref<com::Dispatch> AddressBook();
  std::string ServerName() const;
  const std::string& Address() const;
  // Forgets a store (RemoveFromSession); false when it is not one of this session's.
  bool Remove(const com::Dispatch* store);
  // Logoff: the stores and everything below them fail from now on.
  void Close();

 private:
  struct State;
  LiveSession();
  com::Ref<com::Dispatch> StoreOf(const std::shared_ptr<imap::Mailbox>& mailbox, imap::StoreKind kind);
  std::shared_ptr<imap::Mailbox> OpenOther(const std::string& user);
  std::unique_ptr<State> state_;
  // Guards the state: the object layer calls a session from several threads, and lets them open
  // mailboxes on the network side by side (without the family lock); no network wait holds it.
  mutable std::mutex lock_;
};

}  // namespace rdo::detail

namespace rdo::detail {

// A store of a live mailbox as one session holds it; folders and items below it keep it, and fail
// once the session has let it go (Logoff, RemoveFromSession, the end of the session).
class LiveStoreContext {
 public:
  LiveStoreContext(std::shared_ptr<imap::Mailbox> mailbox, imap::StoreInfo info, std::string server,
                   LiveDirectoryPtr directory)
      : mailbox_(std::move(mailbox)), info_(std::move(info)), server_(std::move(server)), directory_(std::move(directory)) {}

  imap::Mailbox& Mailbox() const;  // raises MAPI_E_INVALID_OBJECT once closed
  const imap::StoreInfo& Info() const { return info_; }
  const std::string& Server() const { return server_; }
  const LiveDirectoryPtr& Directory() const { return directory_; }
  bool IsOpen() const;
  void Close();

  // The store's folders, read once and again after this session made one.
  std::vector<imap::FolderInfo> Folders();
  void FoldersChanged();

 private:
  std::shared_ptr<imap::Mailbox> mailbox_;
  imap::StoreInfo info_;
  std::string server_;
  LiveDirectoryPtr directory_;
  mutable std::mutex lock_;
  bool closed_ = false;
  bool foldersRead_ = false;
  std::vector<imap::FolderInfo> folders_;
};
using LiveStorePtr = std::shared_ptr<LiveStoreContext>;

// Each live object guards its own state; none takes the family lock (see above).
template <class T>
class LiveObject : public com::DispatchObject<T> {
 protected:
  void InvokeMember(DISPID dispid, uint16_t kind, std::span<const com::Variant> args, com::Variant& result) override {
    std::lock_guard guard(lock_);
    com::DispatchObject<T>::InvokeMember(dispid, kind, args, result);
  }
  std::recursive_mutex lock_;
};

// Whether a folder of the store shows at its top (below the store's root name, if it has one).
bool IsTopLevel(const imap::FolderInfo& folder, const imap::StoreInfo& store);
// The folders right below a folder of the store (none: below its top), in the server's order.
std::vector<imap::FolderInfo> ChildFolders(LiveStoreContext& store, const std::optional<imap::FolderInfo>& parent);

// Factories of the live objects, each defined beside its class: stores (LiveStores.cpp), folders
// (LiveFolders.cpp; none is the store's root, `top` its top of information store), item
// collections and items (LiveItems.cpp).
com::Ref<com::Dispatch> MakeLiveStore(const LiveStorePtr& store);
const LiveStorePtr* LiveStoreOfObject(const com::Dispatch* object);
com::Ref<com::Dispatch> MakeLiveFolder(const LiveStorePtr& store, std::optional<imap::FolderInfo> folder, bool top);
com::Ref<com::Dispatch> MakeLiveItems(const LiveStorePtr& store, std::optional<imap::FolderInfo> folder);
com::Ref<com::Dispatch> MakeLiveItem(const LiveStorePtr& store, imap::Item item);
// MAPI tables (LiveTables.cpp) over a folder's items and over its sub-folders (none: the store's
// top or root).
com::Ref<com::Dispatch> MakeLiveItemTable(const LiveStorePtr& store, std::optional<imap::FolderInfo> folder);
com::Ref<com::Dispatch> MakeLiveFolderTable(const LiveStorePtr& store, std::optional<imap::FolderInfo> parent);
// The address book, the store directory of a store (over its session's directory) and address
// entries (LiveDirectory.cpp).
com::Ref<com::Dispatch> MakeAddressBook(const LiveDirectoryPtr& directory);
com::Ref<com::Dispatch> MakeStoreDirectory(const LiveStorePtr& store);
com::Ref<com::Dispatch> MakeAddressEntry(DirectoryEntry entry);
// The text form of the entry id of a mailbox's own store.
std::string MailboxStoreEntryId(const std::string& address);

}  // namespace rdo::detail

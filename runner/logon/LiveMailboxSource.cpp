/*
 * Opens the store a mailbox entry asks for on a borrowed session, finds the folder its walk starts
 * from, and later fetches single items from that store. OpenSourceMailbox chooses the way by the
 * entry's kind, and each way succeeds only when m_rootFolder ends up held. Failed calls do not
 * throw out of the helpers here: they leave a holder empty, so the next step tests the holder.
 * GetSourceItem picks its store by the same kind and therefore needs a successful open first.
 */
#include "runner/logon/LiveMailboxSource.h"

#include "common/session/CallAndCatch.h"
#include "common/session/ComErrorText.h"
#include "platform/outlook/rdo/Rdo.h"
#include "platform/win/Text.h"

namespace {

// Arguments the mailbox-store members take as they are.
constexpr int32_t kOpenStoreMode = 12;
constexpr int32_t kOpenPublicMode = 14;
constexpr int32_t kOpenStoreFlags = 177;         // 0xB1
constexpr int32_t kOpenArchiveFlagsSecond = 433; // 0x1B1: the same bits and 0x100
constexpr int32_t kStoreAtFlags = 272;
constexpr int32_t kItemOpenFlags = 16;

// One call into an object with an object result. A dispatch failure's description goes to
// `error` (nullptr: silent); other failures are dropped. The holder stays empty after a failure.
CallOutcome CallObject(COleDispatchDriver& on, DISPID dispid, uint16_t kind, COleDispatchDriver& into,
                       std::string* error, std::initializer_list<com::Variant> args = {}) {
  CallOutcome outcome = CallForObject(on, dispid, kind, into, args);
  outcome.KeepDispatchText(error);
  return outcome;
}

// The outcome is dropped here, so callers learn of a failure only by testing `into` with Held. Use
// CallObject where a server that is away must be told from an object that is missing.
void GetObject(COleDispatchDriver& on, DISPID dispid, COleDispatchDriver& into, std::string* error,
               std::initializer_list<com::Variant> args = {}) {
  CallObject(on, dispid, DISPATCH_PROPERTYGET, into, error, args);
}

// A text or number read; false (value untouched) when it fails.
template <class T>
bool Read(COleDispatchDriver& on, DISPID dispid, VARTYPE vt, T& value, std::string* error) {
  // The outcome matters to callers that reuse a variable: after a failed read it still holds what
  // it held before, which is why the counts are set back to 0 by hand.
  const CallOutcome outcome = CallAndCatch([&] { on.InvokeHelper(dispid, DISPATCH_PROPERTYGET, vt, &value); });
  outcome.KeepDispatchText(error);
  return outcome.ok();
}

bool Held(const COleDispatchDriver& driver) { return driver.m_lpDispatch != nullptr; }

// A call that failed because the mailbox's server cannot be reached (a lost or silent connection,
// a refused logon): every other way to the store goes to that server too.
bool ServerAway(const CallOutcome& outcome) {
  // Only a dispatch failure with such a code counts. After any other failure the callers go on to
  // their next way of opening the store.
  return outcome.caught == CallOutcome::Caught::Dispatch && IsServerUnreachableCode(outcome.code);
}

}  // namespace

CLiveMailboxSource::CLiveMailboxSource(COleDispatchDriver* session) : m_pSession(session) {}

// Also run by the destructor. The two store name strings are not cleared, so StoreName() still
// answers afterwards.
void CLiveMailboxSource::ReleaseStores() {
  ReleaseDispatchSafe(m_rootFolder);
  ReleaseDispatchSafe(m_archiveStore);
  ReleaseDispatchSafe(m_publicStore);
  ReleaseDispatchSafe(m_primaryStore);
  ReleaseDispatchSafe(m_stores);
}

// Opens the collection on first use and keeps it for later calls. RefreshSourceStoreName lets it
// go again, so every user has to come through here rather than count on an earlier call.
bool CLiveMailboxSource::EnsureStoreCollection(std::string* error) {
  if (!Held(m_stores) && HasSession()) GetObject(*m_pSession, rdo::Session::Stores, m_stores, error);
  return Held(m_stores);
}

bool CLiveMailboxSource::OpenSourceMailbox(std::string& error, int32_t /*parentWindow*/,
                                           const ST_MAILBOX_DETAIL* mailbox) {
  // Only the pointer is kept. The entry must stay alive as long as this source is used, since
  // GetSourceItem still reads its kind.
  m_pMailbox = mailbox;
  if (!HasSession() || m_pMailbox == nullptr) return false;
  if (m_pMailbox->strMailboxKind == kMailboxKindArchive) return OpenArchiveMailboxStore(error);
  if (m_pMailbox->strMailboxKind == kMailboxKindPublicFolder) return OpenPublicFolderStore(error);
  // Every kind other than the two above is opened as a primary mailbox.
  return OpenPrimaryMailboxStore(error);
}

// Looks among the session's own stores first, by address and then by display name, and falls back
// to OpenSharedMailboxStore when neither gives a store with a usable root folder.
bool CLiveMailboxSource::OpenPrimaryMailboxStore(std::string& error) {
  if (!EnsureStoreCollection(&error)) return false;
  int32_t count = 0;
  // An unreadable count is treated as no stores: both lookups are skipped and the shared open is
  // tried at once.
  if (!Read(m_stores, rdo::Stores::Count, VT_I4, count, &error)) count = 0;
  ReleaseDispatchSafe(m_rootFolder);
  ReleaseDispatchSafe(m_primaryStore);
  if (count > 0) {
    const std::string& address = m_pMailbox->strEmailAddress;
    const std::string& displayName = m_pMailbox->strDisplayName;
    if (!address.empty() &&
        ServerAway(CallObject(m_stores, rdo::Stores::Item, DISPATCH_PROPERTYGET, m_primaryStore, &error,
                              {com::Variant(address)}))) {
      return false;
    }
    // A display name that is the address (a mailbox added by hand) names the store just looked up.
    if (!Held(m_primaryStore) && !displayName.empty() && !win::EqualsNoCase(displayName, address) &&
        ServerAway(CallObject(m_stores, rdo::Stores::Item, DISPATCH_PROPERTYGET, m_primaryStore, &error,
                              {com::Variant(displayName)}))) {
      return false;
    }
  }
  if (Held(m_primaryStore)) {
    // Read before the root folder is opened: with a name at hand, OpenSourceRootFolder skips
    // RefreshSourceStoreName, which would release the store collection.
    Read(m_primaryStore, rdo::Store::Name, VT_BSTR, m_strStoreName, &error);
    ReleaseDispatchSafe(m_rootFolder);
    OpenSourceRootFolder(error);
    if (Held(m_rootFolder)) return true;
    // A store without a usable root folder is given up, and the same mailbox is tried once more
    // through the shared open.
    ReleaseDispatchSafe(m_primaryStore);
  }
  return OpenSharedMailboxStore(error);
}

bool CLiveMailboxSource::OpenSharedMailboxStore(std::string& error) {
  // Needed although the primary open has done it already: a refresh of the store name in between
  // may have released the collection.
  if (!EnsureStoreCollection(&error)) return false;
  std::string name = m_pMailbox->strEmailAddress;
  // The first text that is not empty is used. With no address and no legacy DN, a display name
  // "Sales" is what the store is asked for by; with all three empty nothing is called.
  if (name.empty()) name = m_pMailbox->strLegacyDN;
  if (name.empty()) name = m_pMailbox->strDisplayName;
  if (name.empty()) return false;
  ReleaseDispatchSafe(m_primaryStore);
  ReleaseDispatchSafe(m_rootFolder);
  CallObject(m_stores, rdo::Stores::OpenUserMailboxStore, DISPATCH_METHOD, m_primaryStore, &error,
             {com::Variant(name), com::Variant(kOpenStoreMode), com::Variant(kOpenStoreFlags)});
  if (!Held(m_primaryStore)) return false;
  Read(m_primaryStore, rdo::Store::Name, VT_BSTR, m_strStoreName, &error);
  ReleaseDispatchSafe(m_rootFolder);
  OpenSourceRootFolder(error);
  return Held(m_rootFolder);
}

bool CLiveMailboxSource::OpenArchiveMailboxStore(std::string& error) {
  if (!HasSession()) return false;
  ReleaseDispatchSafe(m_rootFolder);
  ReleaseDispatchSafe(m_archiveStore);
  // Up to three tries, with flags 177, 433 and 177 again. If the first fails and the second
  // succeeds, the third pass stops at the Held test before making a call.
  for (int32_t flags : {kOpenStoreFlags, kOpenArchiveFlagsSecond, kOpenStoreFlags}) {
    if (Held(m_archiveStore)) break;
    // A server that cannot be reached is not asked again with other flags.
    if (ServerAway(CallObject(*m_pSession, rdo::Session::OpenArchiveStore, DISPATCH_METHOD, m_archiveStore, &error,
                              {com::Variant(m_pMailbox->strEmailAddress), com::Variant(kOpenStoreMode),
                               com::Variant(flags)}))) {
      return false;
    }
  }
  if (!Held(m_archiveStore)) return false;
  ReleaseDispatchSafe(m_rootFolder);
  OpenArchiveRootFolder(error);
  return Held(m_rootFolder);
}

bool CLiveMailboxSource::OpenPublicFolderStore(std::string& error) {
  if (!HasSession()) return false;
  // Must come before FindPublicFolderStore, which gives up at once while a root folder is still
  // held.
  ReleaseDispatchSafe(m_rootFolder);
  ReleaseDispatchSafe(m_publicStore);
  if (FindPublicFolderStore()) {
    ReleaseDispatchSafe(m_rootFolder);
    OpenPublicRootFolder(error);
    return Held(m_rootFolder);
  }
  COleDispatchDriver user;
  GetObject(*m_pSession, rdo::Session::CurrentUser, user, &error);
  // The later ways are reached only when the current user could be had.
  if (!Held(user)) return false;
  CallObject(*m_pSession, rdo::Session::OpenPublicFolderStore, DISPATCH_METHOD, m_publicStore, &error,
             {com::Variant(user.m_lpDispatch), com::Variant(kOpenPublicMode), com::Variant(kOpenStoreFlags)});
  ReleaseDispatchSafe(user);
  if (!Held(m_publicStore) && EnsureStoreCollection(&error)) {
    CallObject(m_stores, rdo::Stores::PublicFolderStore, DISPATCH_METHOD, m_publicStore, &error);
    // A session without a mailbox of its own (the server's administrator) sees the public folders
    // through a user's mailbox: the one the entry names.
    if (!Held(m_publicStore) && !m_pMailbox->strEmailAddress.empty()) {
      COleDispatchDriver through;
      CallObject(m_stores, rdo::Stores::OpenUserMailboxStore, DISPATCH_METHOD, through, &error,
                 {com::Variant(m_pMailbox->strEmailAddress), com::Variant(kOpenStoreMode),
                  com::Variant(kOpenStoreFlags)});
      // The same call as above, repeated while the user's mailbox is open; `through` is released
      // only after it.
      if (Held(through)) CallObject(m_stores, rdo::Stores::PublicFolderStore, DISPATCH_METHOD, m_publicStore, &error);
      ReleaseDispatchSafe(through);
    }
  }
  if (!Held(m_publicStore)) return false;
  ReleaseDispatchSafe(m_rootFolder);
  OpenPublicRootFolder(error);
  return Held(m_rootFolder);
}

// Searches the stores the session already has. Its failures stay silent, because not finding one
// here only sends the caller on to its other ways.
bool CLiveMailboxSource::FindPublicFolderStore() {
  if (!HasSession() || Held(m_rootFolder)) return false;
  if (!EnsureStoreCollection(nullptr)) return false;
  int32_t count = 0;
  if (!Read(m_stores, rdo::Stores::Count, VT_I4, count, nullptr)) count = 0;
  // The collection counts from 1, so the last index is `count` itself.
  for (int32_t i = 1; i <= count; ++i) {
    COleDispatchDriver store;
    CallObject(m_stores, rdo::Stores::ItemWithFlags, DISPATCH_METHOD, store, nullptr,
               {com::Variant(i), com::Variant(kStoreAtFlags)});
    int32_t kind = 0;
    if (!Held(store) || !Read(store, rdo::Store::Kind, VT_I4, kind, nullptr)) kind = 0;
    ReleaseDispatchSafe(store);
    if (kind == rdo::kStorePublicFolders) {
      // The store looked at was released above, so the match is fetched again into the member. The
      // first match ends the search even if this fetch fails.
      CallObject(m_stores, rdo::Stores::ItemWithFlags, DISPATCH_METHOD, m_publicStore, nullptr,
                 {com::Variant(i), com::Variant(kStoreAtFlags)});
      break;
    }
  }
  return Held(m_publicStore);
}

std::string CLiveMailboxSource::OpenRootFolderOf(COleDispatchDriver& store, bool nameFromStore, std::string& error) {
  std::string name;
  if (nameFromStore) Read(store, rdo::Store::Name, VT_BSTR, name, nullptr);
  GetObject(store, rdo::Store::TopFolder, m_rootFolder, &error);
  if (Held(m_rootFolder) && !Read(m_rootFolder, rdo::Folder::Name, VT_BSTR, name, &error)) {
    ReleaseDispatchSafe(m_rootFolder);
    name.clear();
  }
  // An empty name counts like a missing folder. If the top folder's name reads as "" and the
  // store's root is named "Mailbox", the top folder is released and m_rootFolder ends as the
  // store's root.
  if (!Held(m_rootFolder) || name.empty()) {
    ReleaseDispatchSafe(m_rootFolder);
    GetObject(store, rdo::Store::RootFolder, m_rootFolder, &error);
    if (Held(m_rootFolder) && !Read(m_rootFolder, rdo::Folder::Name, VT_BSTR, name, &error)) {
      ReleaseDispatchSafe(m_rootFolder);
      name.clear();
    }
  }
  if (name.empty()) ReleaseDispatchSafe(m_rootFolder);
  return name;
}

std::string CLiveMailboxSource::OpenSourceRootFolder(std::string& error) {
  if (!HasSession()) return std::string();
  ReleaseDispatchSafe(m_rootFolder);
  if (m_strStoreName.empty()) RefreshSourceStoreName();
  return OpenPrimaryRootFolder(error);
}

std::string CLiveMailboxSource::OpenPrimaryRootFolder(std::string& error) {
  if (!Held(m_primaryStore)) return std::string();
  std::string name = OpenRootFolderOf(m_primaryStore, false, error);
  if (Held(m_rootFolder) && name.empty()) Read(m_rootFolder, rdo::Folder::Name, VT_BSTR, name, nullptr);
  return name;
}

std::string CLiveMailboxSource::OpenArchiveRootFolder(std::string& error) {
  return OpenRootFolderOf(m_archiveStore, true, error);
}

std::string CLiveMailboxSource::OpenPublicRootFolder(std::string& error) {
  return OpenRootFolderOf(m_publicStore, true, error);
}

void CLiveMailboxSource::RefreshSourceStoreName() {
  if (!HasSession() || !m_strStoreName.empty()) return;
  EnsureStoreCollection(nullptr);
  GetSourceStoreName();
  // Lets go of the collection even if it was open before this call; the next EnsureStoreCollection
  // opens it anew.
  ReleaseDispatchSafe(m_stores);
}

std::string CLiveMailboxSource::GetSourceStoreName() {
  // The first name that is not empty is kept for the life of this source. An empty result is not
  // kept, so a later call asks the store again.
  if (!m_strCachedStoreName.empty()) return m_strCachedStoreName;
  if (!HasSession()) return std::string();
  std::string name;
  if (Held(m_primaryStore)) Read(m_primaryStore, rdo::Store::Name, VT_BSTR, name, nullptr);
  m_strStoreName = name;
  m_strCachedStoreName = name;
  return name;
}

void CLiveMailboxSource::GetSourceItem(COleDispatchDriver& item, const std::string& entryId, std::string& error,
                                       SCODE* errorCode) {
  // Emptied first, so that a caller reusing its holder cannot take the previous item for this one
  // when the fetch fails.
  ReleaseDispatchSafe(item);
  COleDispatchDriver* store = &m_primaryStore;
  if (m_pMailbox != nullptr && m_pMailbox->strMailboxKind == kMailboxKindArchive) store = &m_archiveStore;
  if (m_pMailbox != nullptr && m_pMailbox->strMailboxKind == kMailboxKindPublicFolder) store = &m_publicStore;
  // Leaves `error` and `errorCode` untouched; the empty `item` is the only sign.
  if (!Held(*store)) return;
  // The item keeps the reference the store handed out; the holder (an item slot) releases it.
  const CallOutcome outcome = CallObject(*store, rdo::Store::GetItemByEntryId, DISPATCH_METHOD, item, &error,
                                        {com::Variant(entryId), com::Variant(kItemOpenFlags)});
  // Written for dispatch failures only. A caller has to preset the code, as RetryQueuedItems does
  // with S_OK before each try.
  if (errorCode != nullptr && outcome.caught == CallOutcome::Caught::Dispatch) *errorCode = outcome.code;
}

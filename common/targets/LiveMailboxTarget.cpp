/*
 * Logs a mail session on, finds the store that restored items go to and opens the root folder from
 * which folder paths are walked. A logon drops what was held, creates a new session object, makes
 * its logon call and ends in FinishLogon, where a held TargetRootFolder means success. A mailbox
 * chosen from a list goes through OpenTargetMailbox instead, which fills a store holder and
 * selects the root again. TargetStore and SelectTargetRootFolder read the shared holders in the
 * same order of preference, so they have to change together. Failed object calls become a text and
 * an empty result, which is why the methods test for held objects.
 */
#include "common/targets/LiveMailboxTarget.h"

#include <array>
#include <string_view>

#include "common/session/CallAndCatch.h"
#include "common/session/ComErrorText.h"
#include "common/session/FolderPath.h"
#include "common/session/TargetCopy.h"
#include "common/session/TempProfile.h"
#include "platform/outlook/rdo/Rdo.h"
#include "platform/win/Text.h"

namespace {

using com::Variant;

// Stands between the levels of a folder path. The mailbox name followed by one separator and
// nothing else means the root folder itself, as the two folder path methods test it.
constexpr const char kFolderSeparator[] = "<<VSFOLDERTag>>";
constexpr const char kFailedToAccessFolder[] = "Failed to access the folder.";

// The flags the archive call is tried with, in this order, while no store came back.
constexpr std::array<int32_t, 3> kArchiveFlags = {177, 433, 177};

// Names under which a store shows the tree of its public folders below its top folder.
constexpr std::array<std::string_view, 2> kPublicFolderTreeNames = {"All Public Folders", "IPM_SUBTREE"};

// A get (or method) with an object result into `into`, which is emptied first; true when an
// object came back. A dispatch failure's text goes to `errorText` when one is given.
bool GetObjectInto(COleDispatchDriver& on, DISPID dispid, COleDispatchDriver& into, std::string* errorText,
                   std::initializer_list<Variant> args = {}, uint16_t kind = DISPATCH_PROPERTYGET) {
  // Emptying comes before the test of `on`, so a caller that sees a held object afterwards knows
  // it came from this call and not from an earlier one.
  ReleaseDispatchSafe(into);
  // An empty source is a quiet failure without a text, which lets callers chain gets and test the
  // last holder alone.
  if (on.m_lpDispatch == nullptr) return false;
  CallForObject(on, dispid, kind, into, args).KeepDispatchText(errorText);
  return into.m_lpDispatch != nullptr;
}

// A text property; empty when it cannot be read. `ok` tells a failed read from an empty text.
std::string ReadText(COleDispatchDriver& on, DISPID dispid, std::string* errorText, bool* ok = nullptr) {
  std::string text;
  // Set before the early return below, so that a missing object is reported as a failed read too.
  if (ok != nullptr) *ok = false;
  if (on.m_lpDispatch == nullptr) return text;
  const CallOutcome outcome = CallAndCatch([&] { on.InvokeHelper(dispid, DISPATCH_PROPERTYGET, VT_BSTR, &text); });
  outcome.KeepDispatchText(errorText);
  // A failed call may have written to the text already; clearing it keeps the promise that a
  // failure reads as empty.
  if (!outcome) text.clear();
  if (ok != nullptr) *ok = outcome.ok();
  return text;
}

// A text from a method with arguments; empty when the call fails.
std::string CallForText(COleDispatchDriver& on, DISPID dispid, std::initializer_list<Variant> args,
                        std::string* errorText) {
  std::string text;
  if (on.m_lpDispatch == nullptr) return text;
  const CallOutcome outcome = CallAndCatch([&] { on.InvokeHelper(dispid, DISPATCH_METHOD, VT_BSTR, &text, args); });
  outcome.KeepDispatchText(errorText);
  if (!outcome) text.clear();
  return text;
}

// A 32-bit property; 0 when it cannot be read.
int32_t ReadInt(COleDispatchDriver& on, DISPID dispid, std::string* errorText) {
  int32_t value = 0;
  if (on.m_lpDispatch == nullptr) return 0;
  const CallOutcome outcome = CallAndCatch([&] { on.InvokeHelper(dispid, DISPATCH_PROPERTYGET, VT_I4, &value); });
  outcome.KeepDispatchText(errorText);
  // A failed read and a real 0 look the same to the caller. For the counts read this way that
  // means a loop from 1 to 0, which does nothing.
  return outcome ? value : 0;
}

CallOutcome Put(COleDispatchDriver& on, DISPID dispid, VARTYPE type, const Variant& value,
                std::string* errorText = nullptr) {
  if (on.m_lpDispatch == nullptr) return {};
  const CallOutcome outcome = CallAndCatch([&] { on.SetProperty(dispid, type, value); });
  outcome.KeepDispatchText(errorText);
  return outcome;
}
void PutFlag(COleDispatchDriver& session, DISPID dispid, bool value, std::string* errorText = nullptr) {
  Put(session, dispid, VT_BOOL, Variant(value), errorText);
}
void PutParentWindow(COleDispatchDriver& session, int32_t parentWindow, std::string* errorText = nullptr) {
  Put(session, rdo::Session::ParentWindow, VT_I4, Variant(parentWindow), errorText);
}

// Passes the bare pointer as a call argument. The callers hold the object until the call has
// returned and release it only then.
Variant AsArgument(const COleDispatchDriver& object) { return Variant(static_cast<com::Dispatch*>(object.m_lpDispatch)); }

bool IsArchiveMode(int32_t mode) { return mode == kTargetArchive || mode == kTargetOffice365Archive; }

// Compares the whole name without regard to case, so "ipm_subtree" matches but "All Public Folders
// - Ann" does not.
bool IsPublicFolderTreeName(const std::string& name) {
  for (std::string_view wanted : kPublicFolderTreeNames) {
    if (win::EqualsNoCase(name, wanted)) return true;
  }
  return false;
}

// Whether a store's name reads as an online archive: "ARCHIVE" anywhere, and "MAILBOX" or "FOLDER"
// first found after the name's first character ("Archive Mailbox - Ann", "Online Archive Folders";
// not "Mailbox Archive", not "In-Place Archive - Ann").
bool IsArchiveStoreName(const std::string& name) {
  const std::string upper = win::ToUpper(name);
  if (upper.find("ARCHIVE") == std::string::npos) return false;
  // Only the first place of each word counts. In "ARCHIVE MAILBOX - ANN" the word "MAILBOX" is
  // found at 8, so the name passes; in "MAILBOX ARCHIVE" it is found at 0 and there is no
  // "FOLDER", so the name fails.
  const std::size_t mailbox = upper.find("MAILBOX");
  const std::size_t folder = upper.find("FOLDER");
  return (mailbox != std::string::npos && mailbox > 0) || (folder != std::string::npos && folder > 0);
}

bool IsPstStoreKind(int32_t kind) { return kind == rdo::kStorePstAnsi || kind == rdo::kStorePstUnicode; }

// The path as a person reads it: every separator a "\".
std::string ShownPath(const std::string& path, bool cutTrailing) {
  // With "Ann<<VSFOLDERTag>>Inbox<<VSFOLDERTag>>" this gives "Ann\Inbox\", and "Ann\Inbox" when
  // the trailing separators are cut. The result is for messages; the folder walk takes the path
  // with its separators.
  std::string shown = win::ReplaceAll(path, kFolderSeparator, "\\");
  if (cutTrailing) {
    while (!shown.empty() && shown.back() == '\\') shown.pop_back();
  }
  return shown;
}

std::string FolderErrorText(const std::string& shownPath, const std::string& error) {
  return "Error found to access \"" + shownPath + "\" Folder. Error: " + error;
}

// The part of a mailbox's legacy DN that names its organisation and administrative group: what
// comes before its first "/cn=" (the rest names the recipient, which is no part of a server's DN).
std::string OrganisationPartOf(const std::string& legacyDn) {
  // The position found in the lower-cased copy is used on the original text, which needs both to
  // have the same length. "/o=Org/ou=Group/cn=Recipients/cn=ann" gives "/o=Org/ou=Group"; a DN
  // without "/cn=" comes back whole.
  const std::size_t at = win::ToLower(legacyDn).find("/cn=");
  return at == std::string::npos ? legacyDn : legacyDn.substr(0, at);
}

}  // namespace

bool IsPublicMode(int32_t mode) { return mode == kTargetPublicFolders || mode == kTargetOffice365PublicFolders; }
// The profile mode counts as a mailbox mode as well; LogonProfileMultiMailbox is what sets it
// here.
bool IsMailboxMode(int32_t mode) {
  return mode == kTargetMailbox || mode == kTargetOffice365Mailbox || mode == kTargetProfileMailboxes;
}

CLiveMailboxTarget::CLiveMailboxTarget() = default;

// The logoff has to run in the destructor body, while the helper and the holders it works on still
// exist.
CLiveMailboxTarget::~CLiveMailboxTarget() {
  LogoffLiveTarget();
  // The remaining holders and texts go with the members; the folder helper, declared before all
  // holders, goes after them.
}

// ------------------------------------------------------------------ the target store

bool CLiveMailboxTarget::HasArchiveEntry() const {
  // An entry is an archive when GetArchiveOwner finds an owner text for it. Such an entry
  // overrides TargetMode wherever a store is chosen.
  return SelectedMailbox != nullptr && !GetArchiveOwner(*SelectedMailbox).empty();
}

COleDispatchDriver* CLiveMailboxTarget::TargetStore() {
  // An archive entry whose store is not held gives no store at all. Falling through to the mailbox
  // holders would send the archive's items into a mailbox.
  if (HasArchiveEntry()) return ArchiveStore.m_lpDispatch != nullptr ? &ArchiveStore : nullptr;
  // A public or archive mode takes its own store only when that is held; otherwise the mailbox
  // holders below are tried in turn.
  if (IsPublicMode(TargetMode) && PublicFolderStore.m_lpDispatch != nullptr) return &PublicFolderStore;
  if (IsArchiveMode(TargetMode) && ArchiveStore.m_lpDispatch != nullptr) return &ArchiveStore;
  if (MailboxStore.m_lpDispatch != nullptr) return &MailboxStore;
  if (MailboxStoreAlt.m_lpDispatch != nullptr) return &MailboxStoreAlt;
  // The user's own mailbox is the last choice, and it is ruled out once OpenTargetMailbox has set
  // SkipOwnMailbox, so that a listed mailbox that did not open is not replaced by it.
  if (SkipOwnMailbox == 0 && PrimaryStore.m_lpDispatch != nullptr) return &PrimaryStore;
  return nullptr;
}

bool CLiveMailboxTarget::FetchStores(std::string* errorText) {
  // The store list is fetched once and kept until the logoff. Without a session the get fails
  // quietly, so callers need no test of their own for that.
  if (Stores.m_lpDispatch == nullptr) GetObjectInto(Session, rdo::Session::Stores, Stores, errorText);
  return Stores.m_lpDispatch != nullptr;
}

void CLiveMailboxTarget::LogoffLiveTarget() {
  // Allows the user's own mailbox as the target again for the next logon.
  SkipOwnMailbox = 0;
  // The helper is reset before the holders are released, because it may have been given the root
  // folder and a pointer to one of the stores.
  FolderHelper.ResetRDOFolderHelper();
  // Folders and stores are let go before the session they came from is logged off. SelectedMailbox
  // is not touched here, so the logon methods reset it themselves.
  for (COleDispatchDriver* held : {&TargetRootFolder, &PrimaryStoreDirectory, &MailboxStoreAlt, &PublicFolderStore,
                                   &ArchiveStore, &MailboxStore, &PrimaryStore, &Stores}) {
    ReleaseDispatchSafe(*held);
  }
  if (Session.m_lpDispatch != nullptr) {
    // A failure of the logoff call is dropped, so that the session object is released in either
    // case.
    CallAndCatch([&] { Session.InvokeHelper(rdo::Session::Logoff, DISPATCH_METHOD, VT_EMPTY, nullptr); });
    ReleaseDispatchSafe(Session);
  }
}

bool CLiveMailboxTarget::OpenLiveTargetStore(int32_t /*parentWindow*/, std::string& errorText) {
  // Refuses to run while a root folder is held, and the openers below repeat that test. A caller
  // that wants another store has to release TargetRootFolder first. The methods only find the
  // store; SelectTargetRootFolder opens its root afterwards.
  if (Session.m_lpDispatch == nullptr || TargetRootFolder.m_lpDispatch != nullptr) return false;
  // For an archive entry the store must be held already, as OpenSelectedArchive leaves it.
  // OpenLiveArchiveStore then skips its opening calls and only checks that the name can be read.
  if (HasArchiveEntry()) return ArchiveStore.m_lpDispatch != nullptr && OpenLiveArchiveStore(errorText);
  if (IsPublicMode(TargetMode)) return OpenLivePublicFolderStore(errorText);
  if (IsArchiveMode(TargetMode)) return OpenLiveArchiveStore(errorText);
  return OpenLiveMailboxStore(errorText);
}

bool CLiveMailboxTarget::OpenLiveMailboxStore(std::string& errorText) {
  if (Session.m_lpDispatch == nullptr || TargetRootFolder.m_lpDispatch != nullptr) return false;
  if (!FetchStores(&errorText)) return false;
  if (PrimaryStore.m_lpDispatch == nullptr &&
      !GetObjectInto(Stores, rdo::Stores::DefaultStore, PrimaryStore, &errorText)) {
    return false;
  }
  // Reading the name is the proof that the store answers. An empty name passes here as long as the
  // read worked, whereas an archive store needs a name that is not empty.
  bool ok = false;
  const std::string name = ReadText(PrimaryStore, rdo::Store::Name, &errorText, &ok);
  if (!ok) return false;
  MailboxName = name;
  return true;
}

bool CLiveMailboxTarget::OpenLivePublicFolderStore(std::string& errorText) {
  if (Session.m_lpDispatch == nullptr || TargetRootFolder.m_lpDispatch != nullptr) return false;
  // The return value is not looked at, because it says that the list was walked and not that a
  // store was found; the holder tells that.
  FindStoreByMode(errorText);
  // Found by its kind: that is the public-folder store, whatever it is called.
  if (PublicFolderStore.m_lpDispatch != nullptr) return true;
  COleDispatchDriver user;
  // Three ways are tried in turn: the store list by kind above, the session's call for the current
  // user here, and the store list's own public folder store last. The last two also need a
  // readable, non-empty name.
  if (!GetObjectInto(Session, rdo::Session::CurrentUser, user, &errorText)) return false;
  GetObjectInto(Session, rdo::Session::OpenPublicFolderStore, PublicFolderStore, &errorText,
                {AsArgument(user), Variant(int32_t{14}), Variant(int32_t{177})}, DISPATCH_METHOD);
  ReleaseDispatchSafe(user);
  if (PublicFolderStore.m_lpDispatch == nullptr && FetchStores(&errorText)) {
    GetObjectInto(Stores, rdo::Stores::PublicFolderStore, PublicFolderStore, &errorText, {}, DISPATCH_METHOD);
  }
  if (PublicFolderStore.m_lpDispatch == nullptr) return false;
  return !ReadText(PublicFolderStore, rdo::Store::Name, &errorText).empty();
}

bool CLiveMailboxTarget::OpenLiveArchiveStore(std::string& errorText) {
  if (Session.m_lpDispatch == nullptr || TargetRootFolder.m_lpDispatch != nullptr) return false;
  if (!FetchStores(&errorText)) return false;
  COleDispatchDriver user;
  if (!GetObjectInto(Session, rdo::Session::CurrentUser, user, &errorText)) return false;
  // The first flag value stands again at the end, so the first call is repeated after the second
  // has failed. An archive already held ends the loop before any call is made.
  for (int32_t flags : kArchiveFlags) {
    if (ArchiveStore.m_lpDispatch != nullptr) break;
    GetObjectInto(Session, rdo::Session::OpenArchiveStore, ArchiveStore, &errorText,
                  {AsArgument(user), Variant(int32_t{12}), Variant(flags)}, DISPATCH_METHOD);
  }
  ReleaseDispatchSafe(user);
  // The search by name is the last resort, and it looks for an archive only when TargetMode is an
  // archive mode.
  if (ArchiveStore.m_lpDispatch == nullptr) FindStoreByMode(errorText);
  if (ArchiveStore.m_lpDispatch == nullptr) return false;
  return !ReadText(ArchiveStore, rdo::Store::Name, &errorText).empty();
}

// Walks the store list for the first store that suits the mode and puts it into PublicFolderStore
// or ArchiveStore. True means that the list could be had, even when nothing suited, so callers
// have to test the holder.
bool CLiveMailboxTarget::FindStoreByMode(std::string& errorText) {
  if (Session.m_lpDispatch == nullptr || TargetRootFolder.m_lpDispatch != nullptr) return false;
  if (!FetchStores(&errorText)) return false;
  const int32_t count = ReadInt(Stores, rdo::Stores::Count, &errorText);
  const bool publicMode = IsPublicMode(TargetMode);
  const bool archiveMode = IsArchiveMode(TargetMode);
  for (int32_t index = 1; index <= count; ++index) {
    // The named list keeps its two arguments alive for the whole turn of the loop, which is needed
    // because they are used for up to two calls. The items count from 1.
    const std::initializer_list<Variant> at = {Variant(index), Variant(int32_t{272})};
    COleDispatchDriver store;
    int32_t kind = 0;
    // An item that cannot be opened keeps the empty name, which can never pass as an archive's
    // name, so one broken store does not end the search.
    std::string name;
    if (GetObjectInto(Stores, rdo::Stores::ItemWithFlags, store, &errorText, at, DISPATCH_METHOD)) {
      kind = ReadInt(store, rdo::Store::Kind, &errorText);
      name = ReadText(store, rdo::Store::Name, &errorText);
      ReleaseDispatchSafe(store);
    }
    if (publicMode && kind == rdo::kStorePublicFolders) {
      // The store was opened once to read its kind and name and let go again; the one that suits
      // is opened a second time, now into the member. The search ends here even when this second
      // opening fails.
      GetObjectInto(Stores, rdo::Stores::ItemWithFlags, PublicFolderStore, &errorText, at, DISPATCH_METHOD);
      break;
    }
    // A PST file of the profile is never the online archive, whatever it is called.
    if (archiveMode && !IsPstStoreKind(kind) && IsArchiveStoreName(name)) {
      GetObjectInto(Stores, rdo::Stores::ItemWithFlags, ArchiveStore, &errorText, at, DISPATCH_METHOD);
      break;
    }
  }
  return true;
}

// Lends the helper the target store for one piece of work. ClearHelperCurrentStore must follow,
// since the helper would otherwise keep a pointer to a holder that may be emptied meanwhile. With
// no target store the pointer is null.
void CLiveMailboxTarget::SelectCurrentTargetStore() {
  ClearHelperCurrentStore();
  // A pointer to the member, not a reference of the helper's own.
  FolderHelper.m_sessionRef = TargetStore();
}

void CLiveMailboxTarget::ClearHelperCurrentStore() { FolderHelper.m_sessionRef = nullptr; }

std::string CLiveMailboxTarget::GetTargetDefaultFolderName(int32_t kind) {
  // The store is set only around the helper's call, as for the folder walks.
  SelectCurrentTargetStore();
  const std::string name = FolderHelper.GetDefaultFolderName(kind);
  ClearHelperCurrentStore();
  return name;
}

std::string CLiveMailboxTarget::GetLiveTargetRootName() {
  // Kept after the first successful read. An empty result is not kept as final: the next call
  // finds TargetRootName empty and reads again.
  if (!TargetRootName.empty()) return TargetRootName;
  if (Session.m_lpDispatch == nullptr) return std::string();
  COleDispatchDriver* store = TargetStore();
  const std::string name = store != nullptr ? ReadText(*store, rdo::Store::Name, nullptr) : std::string();
  // MailboxName is overwritten too, even with an empty text when there is no store or its name
  // cannot be read.
  MailboxName = name;
  TargetRootName = name;
  return name;
}

// ------------------------------------------------------------------ root folders

std::string CLiveMailboxTarget::OpenStoreRoot(COleDispatchDriver& store, bool nameFirst, std::string& errorText) {
  // The text returned is the name of the folder that was opened. With `nameFirst` it starts as the
  // store's name, and that name remains when neither folder can be fetched. A text alone therefore
  // does not prove that a root is open; callers test TargetRootFolder.
  std::string result;
  ReleaseDispatchSafe(TargetRootFolder);
  if (store.m_lpDispatch == nullptr) return result;
  if (nameFirst) result = ReadText(store, rdo::Store::Name, nullptr);
  // A folder whose name cannot be read is let go; an empty name leads to the second choice.
  auto take = [&](DISPID which) {
    if (!GetObjectInto(store, which, TargetRootFolder, &errorText)) return;
    bool ok = false;
    result = ReadText(TargetRootFolder, rdo::Folder::Name, &errorText, &ok);
    if (!ok) ReleaseDispatchSafe(TargetRootFolder);
  };
  take(rdo::Store::TopFolder);
  // The root folder is tried when the top folder is missing, and also when it is there without a
  // name. The second get releases the first folder itself.
  if (TargetRootFolder.m_lpDispatch == nullptr || result.empty()) take(rdo::Store::RootFolder);
  // A folder without a name is not kept as the root, so a held folder here comes with a non-empty
  // result.
  if (result.empty()) ReleaseDispatchSafe(TargetRootFolder);
  return result;
}

std::string CLiveMailboxTarget::OpenArchiveStoreRoot(std::string& errorText) {
  return OpenStoreRoot(ArchiveStore, true, errorText);
}
std::string CLiveMailboxTarget::OpenMailboxStoreRoot(std::string& errorText) {
  return OpenStoreRoot(MailboxStore, true, errorText);
}
std::string CLiveMailboxTarget::OpenPrimaryStoreRoot(std::string& errorText) {
  return OpenStoreRoot(PrimaryStore, false, errorText);
}
std::string CLiveMailboxTarget::OpenMailboxStoreAltRoot(std::string& errorText) {
  return OpenStoreRoot(MailboxStoreAlt, false, errorText);
}

std::string CLiveMailboxTarget::OpenPublicFolderRoot(std::string& errorText) {
  // Like OpenStoreRoot, but a top folder with an empty name is kept: the second choice is tried
  // only when no folder is held. SelectTargetRootFolder then reads the name once more.
  ReleaseDispatchSafe(TargetRootFolder);
  if (PublicFolderStore.m_lpDispatch == nullptr) return std::string();
  std::string result = ReadText(PublicFolderStore, rdo::Store::Name, nullptr);
  auto take = [&](DISPID which) {
    if (!GetObjectInto(PublicFolderStore, which, TargetRootFolder, &errorText)) return;
    bool ok = false;
    result = ReadText(TargetRootFolder, rdo::Folder::Name, &errorText, &ok);
    if (!ok) ReleaseDispatchSafe(TargetRootFolder);
  };
  take(rdo::Store::TopFolder);
  if (TargetRootFolder.m_lpDispatch == nullptr) take(rdo::Store::RootFolder);
  // The root is where the public folders begin. A store whose top folder holds that tree as a
  // child of its own (beside favourites and the like) is entered into that child, found by its
  // role; a top folder that is the tree itself, or one without such a child, stays: descending
  // into an ordinary public folder would put every restore inside it.
  if (TargetRootFolder.m_lpDispatch != nullptr && !IsPublicFolderTreeName(result)) {
    COleDispatchDriver subfolders;
    if (GetObjectInto(TargetRootFolder, rdo::Folder::Folders, subfolders, &errorText)) {
      const int32_t count = ReadInt(subfolders, rdo::Folders::Count, &errorText);
      int32_t tree = 0;
      // Stops at the first child with one of the tree names; further matches are ignored.
      for (int32_t index = 1; index <= count && tree == 0; ++index) {
        COleDispatchDriver folder;
        if (GetObjectInto(subfolders, rdo::Folders::Item, folder, &errorText, {Variant(index)}, DISPATCH_METHOD) &&
            IsPublicFolderTreeName(ReadText(folder, rdo::Folder::Name, &errorText))) {
          // Only the position is remembered. The folder is released with the others and opened
          // again below, once the search is over.
          tree = index;
        }
        ReleaseDispatchSafe(folder);
      }
      if (tree != 0) {
        COleDispatchDriver child;
        if (GetObjectInto(subfolders, rdo::Folders::Item, child, &errorText, {Variant(tree)}, DISPATCH_METHOD)) {
          // Ownership moves from `child` to the member, so the folder is not released when `child`
          // goes out of scope. `result` keeps the name of the folder above the tree.
          TargetRootFolder.AttachDispatch(child.DetachDispatch());
        }
      }
    }
    ReleaseDispatchSafe(subfolders);
  }
  return result;
}

std::string CLiveMailboxTarget::ListPublicFolderNames(std::string& errorText, std::list<std::string>& names) {
  // Opening the root sets MailboxName even when it fails, and then to whatever text came back. The
  // folder test that follows decides whether there is anything to list.
  MailboxName = OpenPublicFolderRoot(errorText);
  if (TargetRootFolder.m_lpDispatch == nullptr) return std::string();
  COleDispatchDriver subfolders;
  if (GetObjectInto(TargetRootFolder, rdo::Folder::Folders, subfolders, &errorText)) {
    const int32_t count = ReadInt(subfolders, rdo::Folders::Count, &errorText);
    for (int32_t index = 1; index <= count; ++index) {
      COleDispatchDriver folder;
      if (GetObjectInto(subfolders, rdo::Folders::Item, folder, &errorText, {Variant(index)}, DISPATCH_METHOD)) {
        std::string name = ReadText(folder, rdo::Folder::Name, &errorText);
        // Names are appended to what the caller's list already holds. A folder that cannot be
        // opened or has no name is left out and the listing goes on.
        if (!name.empty()) names.push_back(std::move(name));
      }
      ReleaseDispatchSafe(folder);
    }
  }
  ReleaseDispatchSafe(subfolders);
  return MailboxName;
}

bool CLiveMailboxTarget::IsItemInTarget(const std::string& itemKey, const std::string& fallbackKey) const {
  return IsDuplicateItem(FolderHelper, itemKey, fallbackKey);
}

std::string CLiveMailboxTarget::SelectTargetRootFolder(std::string& errorText) {
  if (Session.m_lpDispatch == nullptr) return std::string();
  // The root is opened anew on each call, so a change of store, mode or mailbox takes effect here.
  // When no store suits, no root remains held.
  ReleaseDispatchSafe(TargetRootFolder);
  // This may also fetch the primary store, so it has to come before the choice below, whose last
  // case needs it.
  if (MailboxName.empty()) FillPrimaryStoreInfo();
  // As in TargetStore, an archive entry has no second choice.
  if (HasArchiveEntry()) {
    return ArchiveStore.m_lpDispatch != nullptr ? OpenArchiveStoreRoot(errorText) : std::string();
  }
  std::string result;
  if (IsPublicMode(TargetMode) && PublicFolderStore.m_lpDispatch != nullptr) {
    result = OpenPublicFolderRoot(errorText);
  } else if (IsArchiveMode(TargetMode) && ArchiveStore.m_lpDispatch != nullptr) {
    result = OpenArchiveStoreRoot(errorText);
  } else if (MailboxStore.m_lpDispatch != nullptr) {
    result = OpenMailboxStoreRoot(errorText);
  } else if (MailboxStoreAlt.m_lpDispatch != nullptr) {
    result = OpenMailboxStoreAltRoot(errorText);
  } else if (SkipOwnMailbox == 0 && PrimaryStore.m_lpDispatch != nullptr) {
    result = OpenPrimaryStoreRoot(errorText);
  }
  // Only the public folder root can be held with an empty name at this point, since OpenStoreRoot
  // releases a nameless folder.
  if (TargetRootFolder.m_lpDispatch != nullptr && result.empty()) {
    result = ReadText(TargetRootFolder, rdo::Folder::Name, &errorText);
  }
  return result;
}

void CLiveMailboxTarget::FillPrimaryStoreInfo() {
  // Does nothing once a mailbox name is known, so a name set by the store openers is not replaced
  // by the primary store's.
  if (Session.m_lpDispatch == nullptr || !MailboxName.empty()) return;
  if (!FetchStores(nullptr)) return;
  if (PrimaryStore.m_lpDispatch == nullptr) GetObjectInto(Stores, rdo::Stores::DefaultStore, PrimaryStore, nullptr);
  // Called for its side effect of setting MailboxName. The name comes from the current target
  // store, which is the primary one only when no other holder goes before it.
  GetLiveTargetRootName();
}

// ------------------------------------------------------------------ profiles

bool CLiveMailboxTarget::CreateSession(std::string& errorText) {
  return CreateDispatchWithText(Session, rdo::kSessionProgId, errorText);
}

bool CLiveMailboxTarget::ListMAPIProfiles(std::list<std::string>& names, std::string& defaultProfileName,
                                          std::string& errorText) {
  // The profile list needs a session object but no logon, so the session is made for this call and
  // ended again before the return.
  LogoffLiveTarget();
  if (!CreateSession(errorText)) return false;
  COleDispatchDriver profiles;
  GetObjectInto(Session, rdo::Session::ProfileList, profiles, nullptr);
  // When the profile list could not be had, the count is 0 and the method still returns true with
  // nothing added.
  const int32_t count = ReadInt(profiles, rdo::ProfileList::Count, nullptr);
  for (int32_t index = 1; index <= count; ++index) {
    std::string name = CallForText(profiles, rdo::ProfileList::NameAt, {Variant(index)}, nullptr);
    // Temporary profiles are left out because their stores are deleted with the target that made
    // them; LogonExistingProfile refuses them as well.
    if (!name.empty() && !IsTempPSTProfileName(name)) names.push_back(std::move(name));
  }
  if (profiles.m_lpDispatch != nullptr) {
    // Telling a failed read from an empty default matters here: after a failure, or when the
    // default is a temporary profile, the caller's text stays as it was, while a readable empty
    // default empties it.
    bool ok = false;
    std::string name = ReadText(profiles, rdo::ProfileList::DefaultName, nullptr, &ok);
    // A temporary profile becomes the default when it is the first profile of the user; the lists
    // then take their first entry.
    if (ok && !IsTempPSTProfileName(name)) defaultProfileName = std::move(name);
  }
  ReleaseDispatchSafe(profiles);
  LogoffLiveTarget();
  return true;
}

bool CLiveMailboxTarget::AddMAPIProfile(std::string& profileName, std::string& errorText, int32_t parentWindow) {
  LogoffLiveTarget();
  if (!CreateSession(errorText)) return false;
  PutParentWindow(Session, parentWindow);
  FolderHelper.CreateMAPIProfile(profileName, errorText);
  PutFlag(Session, rdo::Session::Setting30, true);
  // Whether the logon worked is not asked. The accounts that can be read afterwards decide whether
  // there is still something to set up.
  CallAndCatch([&] {
    Session.InvokeHelper(rdo::Session::LogonProfile, DISPATCH_METHOD, VT_EMPTY, nullptr,
                         {Variant(profileName), Variant(std::string()), Variant(int32_t{1}), Variant(int32_t{1}),
                          Variant(parentWindow), Variant(int32_t{1})});
  });
  COleDispatchDriver accounts;
  GetObjectInto(Session, rdo::Session::Accounts, accounts, nullptr);
  const int32_t count = ReadInt(accounts, rdo::Accounts::Count, nullptr);
  // An unreadable count is 0 as well, so the page for a new account is also shown then. The second
  // test keeps the call from being made on an empty holder.
  if (count == 0 && accounts.m_lpDispatch != nullptr) {
    CallAndCatch([&] {
      accounts.InvokeHelper(rdo::Accounts::ShowAddAccount, DISPATCH_METHOD, VT_EMPTY, nullptr, {Variant(parentWindow)});
    });
  }
  ReleaseDispatchSafe(accounts);
  LogoffLiveTarget();
  // True means that a session could be created; the steps after that do not change the result.
  return true;
}

bool CLiveMailboxTarget::EditMAPIProfile(const std::string& profileName, std::string& errorText,
                                         int32_t parentWindow) {
  LogoffLiveTarget();
  if (!CreateSession(errorText)) return false;
  PutParentWindow(Session, parentWindow);
  PutFlag(Session, rdo::Session::Setting30, true);
  // A logon that fails does not end the method. The account settings are shown if the session
  // still hands out its accounts.
  CallAndCatch([&] {
    Session.InvokeHelper(rdo::Session::LogonProfile, DISPATCH_METHOD, VT_EMPTY, nullptr,
                         {Variant(profileName), Variant(std::string()), Variant(int32_t{1}), Variant(int32_t{1}),
                          Variant(parentWindow), Variant(int32_t{1})});
  });
  COleDispatchDriver accounts;
  if (GetObjectInto(Session, rdo::Session::Accounts, accounts, nullptr)) {
    CallAndCatch([&] {
      accounts.InvokeHelper(rdo::Accounts::ShowAccountSettings, DISPATCH_METHOD, VT_EMPTY, nullptr,
                            {Variant(parentWindow), Variant(int32_t{1})});
    });
  }
  ReleaseDispatchSafe(accounts);
  LogoffLiveTarget();
  return true;
}

bool CLiveMailboxTarget::DeleteLiveTargetProfile(const std::string& profileName) {
  return FolderHelper.DeleteMAPIProfile(profileName);
}

// ------------------------------------------------------------------ discovery

std::string CLiveMailboxTarget::GetLiveSessionIdentity() {
  // The first non-empty text is kept and returned from then on, even when no session is held. The
  // session's own server name goes first, then the primary store's, then the server given to
  // OpenTargetMailbox.
  if (!SessionIdentity.empty()) return SessionIdentity;
  if (Session.m_lpDispatch == nullptr) return std::string();
  SessionIdentity = ReadText(Session, rdo::Session::ServerName, nullptr);
  if (SessionIdentity.empty() && PrimaryStore.m_lpDispatch != nullptr) {
    SessionIdentity = ReadText(PrimaryStore, rdo::Store::ServerName, nullptr);
  }
  if (SessionIdentity.empty()) SessionIdentity = MailboxServerName;
  return SessionIdentity;
}

namespace {

// One new list entry named by the session's identity; it joins the caller's list (made when there
// is none) before its first mailbox is read, and only when its source has elements.
std::unique_ptr<ST_EXCHANGE> NewEntry(const std::string& identity) {
  auto entry = std::make_unique<ST_EXCHANGE>();
  InitExchangeEntry(*entry);
  entry->strName = identity;
  return entry;
}

ST_EXCHANGE* JoinList(std::unique_ptr<ST_EXCHANGE> entry, int32_t count, std::unique_ptr<ExchangeList>& list) {
  // The list is made even when the source is empty, so the caller gets an empty list and not a
  // null one. The entry is then dropped and null returned, which is harmless because the callers
  // use the pointer only in loops that run from 1 to the same count.
  if (!list) list = std::make_unique<ExchangeList>();
  if (count < 1) return nullptr;
  list->push_back(std::move(entry));
  return list->back().get();
}

void AddMailbox(ST_EXCHANGE& entry, std::string name, std::string address, std::string email) {
  // The detail has shared ownership, so SelectedMailbox can hold a chosen entry after the list it
  // came from is gone.
  auto mailbox = std::make_shared<ST_MAILBOX_DETAIL>();
  InitMailboxDetail(*mailbox);
  mailbox->strDisplayName = std::move(name);
  mailbox->strLegacyDN = std::move(address);
  mailbox->strEmailAddress = std::move(email);
  entry.mailboxes.push_back(std::move(mailbox));
}

}  // namespace

bool CLiveMailboxTarget::FillProfileMailboxList(std::string& errorText, std::unique_ptr<ExchangeList>& list) {
  if (Session.m_lpDispatch == nullptr) return false;
  if (!FetchStores(&errorText)) return false;
  const std::string identity = GetLiveSessionIdentity();
  std::unique_ptr<ST_EXCHANGE> made = NewEntry(identity);
  const int32_t count = ReadInt(Stores, rdo::Stores::Count, &errorText);
  // The entry joins the list on the number of stores, before it is known whether one of them is a
  // mailbox. It can therefore end up in the list without any mailbox, and `added` tells the caller
  // that.
  ST_EXCHANGE* entry = JoinList(std::move(made), count, list);
  bool added = false;
  for (int32_t index = 1; index <= count; ++index) {
    COleDispatchDriver store;
    if (!GetObjectInto(Stores, rdo::Stores::ItemWithFlags, store, &errorText,
                       {Variant(index), Variant(int32_t{272})}, DISPATCH_METHOD)) {
      // Nothing needs releasing here, as the get has left the holder empty.
      continue;
    }
    // PST files of the profile are no mailboxes.
    if (ReadInt(store, rdo::Store::Kind, &errorText) > rdo::kStorePstUnicode) {
      std::string name = ReadText(store, rdo::Store::Name, &errorText);
      if (!name.empty()) {
        // Only the display name is known from a store list. The lookups in FindListedStoreInto and
        // OpenUserStoreInto then fall back to that name.
        AddMailbox(*entry, std::move(name), std::string(), std::string());
        added = true;
      }
    }
    ReleaseDispatchSafe(store);
  }
  // A list of skipped stores says "No Mailbox Found", not the failure of one of them.
  if (!added && count > 0) errorText.clear();
  // OpenTargetMailbox reads this to choose how a mailbox of this list is opened.
  MailboxListSource = kMailboxListFromProfile;
  return added;
}

bool CLiveMailboxTarget::FillMailboxEntry(std::string& errorText, std::unique_ptr<ExchangeList>& list,
                                          DISPID addressList, bool& listed) {
  const std::string identity = GetLiveSessionIdentity();
  std::unique_ptr<ST_EXCHANGE> made = NewEntry(identity);
  COleDispatchDriver book, addresses, entries;
  int32_t count = 0;
  // Each get needs the object of the one before it. The first failure ends the chain and leaves
  // the count at 0, so the loop below does not run.
  if (GetObjectInto(Session, rdo::Session::AddressBook, book, &errorText) &&
      GetObjectInto(book, addressList, addresses, &errorText) &&
      GetObjectInto(addresses, rdo::AddressList::Entries, entries, &errorText)) {
    count = ReadInt(entries, rdo::AddressEntries::Count, &errorText);
  }
  ST_EXCHANGE* entry = JoinList(std::move(made), count, list);
  listed = false;
  for (int32_t index = 1; index <= count; ++index) {
    COleDispatchDriver one;
    if (!GetObjectInto(entries, rdo::AddressEntries::Item, one, &errorText, {Variant(index)}, DISPATCH_METHOD)) continue;
    std::string address = ReadText(one, rdo::AddressEntry::Address, &errorText);
    std::string name = ReadText(one, rdo::AddressEntry::Name, &errorText);
    std::string email = ReadText(one, rdo::AddressEntry::EmailAddress, &errorText);
    // A name and an address are both required, while the e-mail address may be empty;
    // OpenUserStoreInto then uses the legacy DN in its place.
    if (!name.empty() && !address.empty()) {
      AddMailbox(*entry, std::move(name), std::move(address), std::move(email));
      listed = true;
    }
    ReleaseDispatchSafe(one);
  }
  ReleaseDispatchSafe(entries);
  ReleaseDispatchSafe(addresses);
  ReleaseDispatchSafe(book);
  // The result says that the address list had entries, while `listed` says that at least one of
  // them could be used.
  return count > 0;
}

bool CLiveMailboxTarget::FillGALMailboxList(std::string& errorText, std::unique_ptr<ExchangeList>& list) {
  if (Session.m_lpDispatch == nullptr) return false;
  bool listed = false;
  // The second address list is read only when the first has no entries. If the first has 3 entries
  // and none has an address, the second is not tried and the method returns false.
  if (!FillMailboxEntry(errorText, list, rdo::AddressBook::FirstAddressList, listed)) {
    FillMailboxEntry(errorText, list, rdo::AddressBook::SecondAddressList, listed);
  }
  MailboxListSource = kMailboxListFromAddressBook;
  return listed;
}

bool CLiveMailboxTarget::OpenSelectedArchive(int32_t /*parentWindow*/, std::string& errorText) {
  if (Session.m_lpDispatch == nullptr) return false;
  // Both holders are emptied before the entry is looked at, so that a failure cannot leave an
  // earlier mailbox's archive in use.
  ReleaseDispatchSafe(TargetRootFolder);
  ReleaseDispatchSafe(ArchiveStore);
  if (SelectedMailbox == nullptr) return false;
  // The archive is asked for by the entry's e-mail address, where OpenLiveArchiveStore passes the
  // current user's object in the same place.
  const Variant key(SelectedMailbox->strEmailAddress);
  for (int32_t flags : kArchiveFlags) {
    if (ArchiveStore.m_lpDispatch != nullptr) break;
    GetObjectInto(Session, rdo::Session::OpenArchiveStore, ArchiveStore, &errorText,
                  {key, Variant(int32_t{12}), Variant(flags)}, DISPATCH_METHOD);
  }
  if (ArchiveStore.m_lpDispatch == nullptr) return false;
  // The text is ignored because it may be just the store's name; only the folder shows that the
  // archive can be used.
  OpenArchiveStoreRoot(errorText);
  return TargetRootFolder.m_lpDispatch != nullptr;
}

bool CLiveMailboxTarget::GetPrimaryStoreDirectory(std::string& errorText, int32_t parentWindow) {
  if (PrimaryStoreDirectory.m_lpDispatch != nullptr) return true;
  // This opens the primary store only in a mailbox mode and only while no root folder is held, so
  // callers have to release TargetRootFolder first, as OpenMailboxStoreByServer does.
  if (PrimaryStore.m_lpDispatch == nullptr) OpenLiveTargetStore(parentWindow, errorText);
  if (PrimaryStore.m_lpDispatch == nullptr) return false;
  return GetObjectInto(PrimaryStore, rdo::Store::Directory, PrimaryStoreDirectory, &errorText);
}

// ------------------------------------------------------------------ logons

void CLiveMailboxTarget::PrepareLiveTargetSession(int32_t parentWindow) {
  if (Session.m_lpDispatch == nullptr) return;
  PutFlag(Session, rdo::Session::Setting2D, false);
  PutFlag(Session, rdo::Session::Setting29, false);
  PutParentWindow(Session, parentWindow);
  if (MailboxName.empty()) FillPrimaryStoreInfo();
}

bool CLiveMailboxTarget::FinishLogon(int32_t parentWindow, std::string& errorText) {
  PutParentWindow(Session, parentWindow);
  PrepareLiveTargetSession(parentWindow);
  // The store has to be opened before the root is selected, and its opener needs an empty
  // TargetRootFolder. That holds here because the logon methods start with LogoffLiveTarget. The
  // result comes from the folder, not from the returned name.
  if (OpenLiveTargetStore(parentWindow, errorText)) SelectTargetRootFolder(errorText);
  return TargetRootFolder.m_lpDispatch != nullptr;
}

namespace {

// The logon call's failure: a dispatch failure's text becomes the error text.
bool LogonCalled(const CallOutcome& outcome, std::string& errorText) {
  outcome.KeepDispatchText(&errorText);
  return outcome.ok();
}

}  // namespace

bool CLiveMailboxTarget::LogonExchangeMailbox(const std::string& serverName, const std::string& mailbox,
                                              std::string& errorText, int32_t parentWindow) {
  // Tested before the logoff, so a call with a missing argument leaves the present session as it
  // is.
  if (serverName.empty() || mailbox.empty()) return false;
  LogoffLiveTarget();
  // An archive entry left from an earlier session would otherwise still decide which store
  // TargetStore and SelectTargetRootFolder pick.
  SelectedMailbox.reset();
  if (!CreateSession(errorText)) return false;
  PutParentWindow(Session, parentWindow);
  PutFlag(Session, rdo::Session::Setting30, true);
  const bool called = LogonCalled(CallAndCatch([&] {
                                    Session.InvokeHelper(rdo::Session::LogonExchangeMailbox, DISPATCH_METHOD, VT_EMPTY,
                                                         nullptr, {Variant(mailbox), Variant(serverName)});
                                  }),
                                  errorText);
  // After a failed call nothing further is opened. The session object stays held until the next
  // logoff.
  return called && FinishLogon(parentWindow, errorText);
}

bool CLiveMailboxTarget::LogonHostedMailboxSelected(const std::string& serverName, const std::string& mailboxAddress,
                                                    const std::string& password, std::string& errorText,
                                                    int32_t parentWindow) {
  if (serverName.empty() || mailboxAddress.empty() || password.empty()) return false;
  LogoffLiveTarget();
  SelectedMailbox.reset();
  if (!CreateSession(errorText)) return false;
  PutParentWindow(Session, parentWindow, &errorText);
  PutFlag(Session, rdo::Session::Setting44, false, &errorText);
  PutFlag(Session, rdo::Session::Setting30, true, &errorText);
  // Failures of the three settings above do not matter, so their texts are dropped and cannot be
  // taken for the reason of a later failure.
  errorText.clear();
  // The password goes to the server the user typed, and to no other: a session that cannot be
  // pointed at it is not logged on at all.
  std::string refusal;
  if (!Put(Session, rdo::Session::LogonServer, VT_BSTR, Variant(serverName), &refusal)) {
    // The session's own reason, if there is one, follows after a colon; otherwise the sentence
    // ends with a full stop.
    errorText = "The session cannot be directed to the server \"" + serverName + "\", so no logon was made" +
                (refusal.empty() ? std::string(".") : ": " + refusal);
    return false;
  }
  const bool called =
      LogonCalled(CallAndCatch([&] {
                    // The mailbox address is passed both as the first and as the second argument,
                    // as LogonHostedMailbox does with its user name.
                    Session.InvokeHelper(rdo::Session::LogonCredentials, DISPATCH_METHOD, VT_EMPTY, nullptr,
                                         {Variant(mailboxAddress), Variant(mailboxAddress), Variant(password)});
                  }),
                  errorText);
  return called && FinishLogon(parentWindow, errorText);
}

bool CLiveMailboxTarget::LogonHostedMailbox(const std::string& userName, const std::string& password,
                                            std::string& errorText, int32_t parentWindow,
                                            const std::string& /*unusedText*/) {
  if (userName.empty() || password.empty()) return false;
  LogoffLiveTarget();
  SelectedMailbox.reset();
  if (!CreateSession(errorText)) return false;
  PutParentWindow(Session, parentWindow);
  PutFlag(Session, rdo::Session::Setting44, false);
  // The outcome is kept, and the method returns only after the two settings below. When the logon
  // worked, PrepareLiveTargetSession puts them once more.
  const bool called = LogonCalled(CallAndCatch([&] {
                                    Session.InvokeHelper(rdo::Session::LogonCredentials, DISPATCH_METHOD, VT_EMPTY,
                                                         nullptr,
                                                         {Variant(userName), Variant(userName), Variant(password)});
                                  }),
                                  errorText);
  // These two follow the logon call whether it worked or not.
  PutFlag(Session, rdo::Session::Setting2D, false);
  PutFlag(Session, rdo::Session::Setting29, false);
  return called && FinishLogon(parentWindow, errorText);
}

bool CLiveMailboxTarget::LogonProfileMultiMailbox(const std::string& profileName, std::string& errorText,
                                                  int32_t parentWindow) {
  // Set before the logon, because the mode decides which store FinishLogon opens. It stays set
  // after a failure, and OpenTargetMailbox uses it later to pick its way of opening.
  TargetMode = kTargetProfileMailboxes;
  return LogonExistingProfile(profileName, errorText, parentWindow);
}

std::string TempProfileRefusalText(const std::string& profileName) {
  // Trimmed because IsTempPSTProfileName disregards blanks around the name too; the message then
  // shows the bare name.
  return "\"" + win::Trim(profileName) +
         "\" is a temporary profile of Ridado Software: its store is deleted when the software closes, so nothing "
         "is restored into it. Please select another profile.";
}

bool CLiveMailboxTarget::LogonExistingProfile(const std::string& profileName, std::string& errorText,
                                              int32_t parentWindow) {
  // The logoff comes before the name is tested, so a refused temporary profile also leaves the
  // target logged off.
  LogoffLiveTarget();
  SelectedMailbox.reset();
  // Tested here and not only in the listing, because a name can reach this method without having
  // been picked from the list.
  if (IsTempPSTProfileName(profileName)) {
    errorText = TempProfileRefusalText(profileName);
    return false;
  }
  if (!CreateSession(errorText)) return false;
  PutParentWindow(Session, parentWindow);
  PutFlag(Session, rdo::Session::Setting30, true);
  const bool called = LogonCalled(CallAndCatch([&] {
                                    Session.InvokeHelper(rdo::Session::LogonProfile, DISPATCH_METHOD, VT_EMPTY, nullptr,
                                                         {Variant(profileName), Variant(std::string()),
                                                          Variant(int32_t{1}), Variant(int32_t{1}),
                                                          Variant(parentWindow), Variant(int32_t{1})});
                                  }),
                                  errorText);
  return called && FinishLogon(parentWindow, errorText);
}

// ------------------------------------------------------------------ a listed mailbox

uint8_t CLiveMailboxTarget::OpenTargetMailbox(std::string& errorText, int32_t parentWindow,
                                              std::shared_ptr<const ST_MAILBOX_DETAIL> mailbox,
                                              const std::string& serverName) {
  // No mailbox to switch to counts as success and changes nothing, so the current target stays in
  // use.
  if (mailbox == nullptr) return 1;
  // From here until the next logoff the user's own mailbox is no longer a fallback, even if the
  // opening below fails.
  SkipOwnMailbox = 1;
  MailboxServerName = serverName;
  if (Session.m_lpDispatch == nullptr) return 0;
  PutParentWindow(Session, parentWindow, &errorText);
  // This compares the pointers, not the contents: an equal entry from a newly filled list is
  // opened again.
  if (mailbox == SelectedMailbox) return 1;  // its store is the one in use
  // Set before the opening because the openers read the entry from the member. The parameter is
  // empty after the move.
  SelectedMailbox = std::move(mailbox);
  if (!GetArchiveOwner(*SelectedMailbox).empty()) return OpenSelectedArchive(parentWindow, errorText) ? 1 : 0;
  bool opened = false;
  // The source of the list goes before the target mode. A mailbox listed from the profile is
  // looked up in the store list first and opened by name if that gives no root folder. When none
  // of the cases fits, nothing is opened and the call fails.
  if (MailboxListSource == kMailboxListFromProfile) {
    opened = FindListedMailboxStore(errorText, parentWindow) || OpenMailboxStoreByName(errorText, parentWindow);
  } else if (TargetMode == kTargetProfileMailboxes) {
    opened = FindProfileMailboxStore(errorText, parentWindow);
  } else if (MailboxListSource == kMailboxListByNameAlt) {
    opened = FindListedMailboxStoreAlt(errorText, parentWindow);
  } else if (MailboxListSource == kMailboxListByServer) {
    opened = OpenMailboxStoreByServer(errorText, parentWindow);
  }
  if (!opened) {
    // Forgetting the entry lets a second request for the same mailbox try again instead of ending
    // at the pointer comparison above.
    SelectedMailbox.reset();
    // Nor does a root folder of the mailbox before stay behind as if it were this one's.
    ReleaseDispatchSafe(TargetRootFolder);
  }
  return opened ? 1 : 0;
}

bool CLiveMailboxTarget::TakeStoreAsTarget(COleDispatchDriver& slot, std::string& errorText) {
  bool ok = false;
  const std::string name = ReadText(slot, rdo::Store::Name, &errorText, &ok);
  // The name is set before the root is selected; FillPrimaryStoreInfo would otherwise fill an
  // empty one from whichever store is the target.
  if (ok) MailboxName = name;
  ReleaseDispatchSafe(TargetRootFolder);
  // The root is chosen by the general order of preference and not from `slot`. A store in
  // MailboxStoreAlt is used only while no MailboxStore goes before it.
  SelectTargetRootFolder(errorText);
  return TargetRootFolder.m_lpDispatch != nullptr;
}

bool CLiveMailboxTarget::FindListedStoreInto(COleDispatchDriver& slot, bool keepStoreWithoutRoot,
                                             std::string& errorText) {
  if (Session.m_lpDispatch == nullptr || SelectedMailbox == nullptr) return false;
  if (!FetchStores(&errorText)) return false;
  const int32_t count = ReadInt(Stores, rdo::Stores::Count, &errorText);
  ReleaseDispatchSafe(TargetRootFolder);
  // The slot starts empty: a lookup that fails must not leave an earlier mailbox's store in it.
  ReleaseDispatchSafe(slot);
  if (count > 0) {
    if (!SelectedMailbox->strEmailAddress.empty()) {
      // The e-mail address is tried first; the display name follows only when that finds nothing
      // or is empty.
      GetObjectInto(Stores, rdo::Stores::Item, slot, &errorText, {Variant(SelectedMailbox->strEmailAddress)});
    }
    if (slot.m_lpDispatch == nullptr && !SelectedMailbox->strDisplayName.empty()) {
      GetObjectInto(Stores, rdo::Stores::Item, slot, &errorText, {Variant(SelectedMailbox->strDisplayName)});
    }
  }
  if (slot.m_lpDispatch == nullptr) return false;
  if (TakeStoreAsTarget(slot, errorText)) return true;
  // FindListedMailboxStore asks to keep a store whose root did not open. The other callers want
  // the slot empty, since that is their sign to try another way.
  if (!keepStoreWithoutRoot) ReleaseDispatchSafe(slot);
  return false;
}

bool CLiveMailboxTarget::FindListedMailboxStore(std::string& errorText, int32_t /*parentWindow*/) {
  return FindListedStoreInto(MailboxStore, true, errorText);
}

bool CLiveMailboxTarget::FindListedMailboxStoreAlt(std::string& errorText, int32_t parentWindow) {
  if (FindListedStoreInto(MailboxStoreAlt, false, errorText)) return true;
  // The slot is tested again because the lookup can stop before it has emptied it, for instance
  // without a session; the second way is then not tried.
  return MailboxStoreAlt.m_lpDispatch == nullptr && OpenMailboxStoreAltByName(errorText, parentWindow);
}

bool CLiveMailboxTarget::FindProfileMailboxStore(std::string& errorText, int32_t parentWindow) {
  if (FindListedStoreInto(MailboxStore, false, errorText)) return true;
  return MailboxStore.m_lpDispatch == nullptr && OpenMailboxStoreByName(errorText, parentWindow);
}

bool CLiveMailboxTarget::OpenUserStoreInto(COleDispatchDriver& slot, bool releaseOnFailure, std::string& errorText) {
  if (Session.m_lpDispatch == nullptr || SelectedMailbox == nullptr) return false;
  if (!FetchStores(&errorText)) return false;
  const ST_MAILBOX_DETAIL& mailbox = *SelectedMailbox;
  // An address book entry with an e-mail address is opened by that, one without it by its legacy
  // DN, and a store listed from the profile by its display name. `name` refers into the selected
  // entry, so SelectedMailbox must not be reset before the call below.
  const std::string& name = !mailbox.strEmailAddress.empty() ? mailbox.strEmailAddress
                            : !mailbox.strLegacyDN.empty()   ? mailbox.strLegacyDN
                                                             : mailbox.strDisplayName;
  // Left before anything is released, so an entry without any name does not disturb the store in
  // use.
  if (name.empty()) return false;
  ReleaseDispatchSafe(TargetRootFolder);
  ReleaseDispatchSafe(slot);
  if (!GetObjectInto(Stores, rdo::Stores::OpenUserMailboxStore, slot, &errorText,
                     {Variant(name), Variant(int32_t{12}), Variant(int32_t{177})}, DISPATCH_METHOD)) {
    return false;
  }
  if (TakeStoreAsTarget(slot, errorText)) return true;
  // With MailboxStore the failed store is let go; OpenMailboxStoreAltByName leaves it in its slot.
  if (releaseOnFailure) {
    ReleaseDispatchSafe(TargetRootFolder);
    ReleaseDispatchSafe(slot);
  }
  return false;
}

bool CLiveMailboxTarget::OpenMailboxStoreByName(std::string& errorText, int32_t /*parentWindow*/) {
  return OpenUserStoreInto(MailboxStore, true, errorText);
}

bool CLiveMailboxTarget::OpenMailboxStoreAltByName(std::string& errorText, int32_t /*parentWindow*/) {
  return OpenUserStoreInto(MailboxStoreAlt, false, errorText);
}

bool CLiveMailboxTarget::OpenMailboxStoreByServer(std::string& errorText, int32_t parentWindow) {
  // The root has to be released first: GetPrimaryStoreDirectory may need to open the primary
  // store, which is refused while a root folder is held.
  ReleaseDispatchSafe(TargetRootFolder);
  ReleaseDispatchSafe(MailboxStoreAlt);
  if (Session.m_lpDispatch == nullptr || SelectedMailbox == nullptr) return false;
  const std::string displayName = win::ToLower(win::Trim(SelectedMailbox->strDisplayName));
  const std::string legacyDn = win::ToLower(win::Trim(SelectedMailbox->strLegacyDN));
  // Both texts are needed: the legacy DN goes into the request below, and an entry without a
  // display name is not looked for at all.
  if (displayName.empty() || legacyDn.empty()) return false;
  if (!GetPrimaryStoreDirectory(errorText, parentWindow)) return false;
  // A store that the session already lists is taken directly; the directory is asked only when
  // that fails.
  if (FindListedStoreInto(MailboxStoreAlt, false, errorText)) return true;

  std::string server = MailboxServerName;
  if (server.empty()) server = GetLiveSessionIdentity();
  if (server.empty()) return false;
  // For the DN "/o=org/ou=group/cn=recipients/cn=ann" and the server "EX1" this gives
  // "/o=org/ou=group/CN=Configuration/CN=Servers/CN=EX1/CN=Microsoft Private MDB".
  const std::string storeDn =
      OrganisationPartOf(legacyDn) + "/CN=Configuration/CN=Servers/CN=" + server + "/CN=Microsoft Private MDB";
  std::string entryId;
  // The same request is made a second time when the first gives no entry ID, and never a third
  // time.
  for (int attempt = 0; attempt < 2 && entryId.empty(); ++attempt) {
    entryId = CallForText(PrimaryStoreDirectory, rdo::StoreDirectory::StoreEntryIdFromDN,
                          {Variant(storeDn), Variant(legacyDn), Variant(int32_t{9})}, &errorText);
  }
  if (entryId.empty() || !FetchStores(&errorText)) return false;
  // The second flag value is used only when the first brings no store.
  for (int32_t flags : {433, 177}) {
    if (GetObjectInto(Stores, rdo::Stores::StoreByEntryId, MailboxStoreAlt, &errorText,
                      {Variant(entryId), Variant(flags)}, DISPATCH_METHOD)) {
      break;
    }
  }
  if (MailboxStoreAlt.m_lpDispatch == nullptr) return false;
  return TakeStoreAsTarget(MailboxStoreAlt, errorText);
}

// ------------------------------------------------------------------ folder paths

bool CLiveMailboxTarget::CreateLiveFolderPath(const std::string& path, const std::string& classPath,
                                              std::string& errorText) {
  if (path.empty()) return false;
  // Selects the root again for each path, so the walk starts in the store that is the target now.
  SelectTargetRootFolder(errorText);
  if (TargetRootFolder.m_lpDispatch == nullptr) return false;
  bool wrapped = false;
  // With the mailbox name "Ann" this is the path "Ann<<VSFOLDERTag>>". There is no level to walk,
  // so the helper is handed the root folder directly.
  if (path == MailboxName + kFolderSeparator) {
    FolderHelper.SetHelperRootFolder(TargetRootFolder);
  } else {
    // An empty holder replaces the root given for an earlier path before the walk begins.
    FolderHelper.SetHelperRootFolder(COleDispatchDriver());
    COleDispatchDriver start;
    if (GetObjectInto(TargetRootFolder, rdo::Folder::Folders, start, &errorText)) {
      SelectCurrentTargetStore();
      FolderHelper.SetFolderHelperFlag(1);
      OpenOrCreateFolderPath(FolderHelper, path, classPath, kFolderSeparator, start);
      ClearHelperCurrentStore();
      // The helper's text replaces whatever was in `errorText`, including what an earlier step
      // here left, because the text decides the result further down.
      errorText = win::Trim(FolderHelper.m_errorText);
      if (!errorText.empty()) {
        errorText = FolderErrorText(ShownPath(path, true), errorText);
        wrapped = true;
      }
      FolderHelper.SetFolderHelperFlag(1);
      ReleaseDispatchSafe(start);
    }
  }
  // A walk can end without a folder and without a text, which must not pass as success.
  if (FolderHelper.m_currentFolder.m_lpDispatch == nullptr && errorText.empty()) errorText = kFailedToAccessFolder;
  // Success is read from the text, so any text still in it counts as a failure. For the root path
  // nothing clears it, which is why it has to be empty on entry.
  if (errorText.empty()) return true;
  // `wrapped` keeps a text that already names the path from being put into the same sentence
  // twice.
  if (!wrapped) errorText = FolderErrorText(ShownPath(path, false), errorText);
  return false;
}

bool CLiveMailboxTarget::CreateLiveFolderPathEx(const std::string& path, const std::string& classPath,
                                                std::string& errorText) {
  // Unlike CreateLiveFolderPath, this judges by the helper's current folder and not by the text.
  // Texts from the walk do not make it fail, and on a failed walk the caller gets one fixed
  // message.
  if (path.empty()) return false;
  SelectTargetRootFolder(errorText);
  if (TargetRootFolder.m_lpDispatch == nullptr) return false;
  if (path == MailboxName + kFolderSeparator) {
    FolderHelper.SetHelperRootFolder(TargetRootFolder);
  } else {
    FolderHelper.SetHelperRootFolder(COleDispatchDriver());
    COleDispatchDriver start;
    if (GetObjectInto(TargetRootFolder, rdo::Folder::Folders, start, nullptr)) {
      SelectCurrentTargetStore();
      // Nothing is made: a level that is not there ends the walk without a current folder.
      FolderHelper.SetFolderHelperFlag(0);
      OpenOrCreateFolderPath(FolderHelper, path, classPath, kFolderSeparator, start);
      // Back to 1, the value CreateLiveFolderPath leaves too, so that later work with the helper
      // may make folders again.
      FolderHelper.SetFolderHelperFlag(1);
      ClearHelperCurrentStore();
      ReleaseDispatchSafe(start);
    }
  }
  if (FolderHelper.m_currentFolder.m_lpDispatch != nullptr) return true;
  errorText = kFailedToAccessFolder;
  return false;
}

bool CLiveMailboxTarget::CheckTargetCanAddItems(std::string& errorText) {
  if (TargetRootFolder.m_lpDispatch == nullptr) return false;
  bool can = true;
  const CallOutcome outcome =
      CallAndCatch([&] { TargetRootFolder.InvokeHelper(rdo::Folder::CanAddItems, DISPATCH_PROPERTYGET, VT_BOOL, &can); });
  if (outcome) return can;
  // Only a refusal of access counts as a no. After any other failure of the question the target is
  // taken to accept items.
  if (!IsAccessRefusedCode(outcome.code)) return true;  // a store without the question
  outcome.KeepDispatchText(&errorText);
  // As after a mailbox that would not open: none is left chosen.
  SelectedMailbox.reset();
  ReleaseDispatchSafe(TargetRootFolder);
  return false;
}

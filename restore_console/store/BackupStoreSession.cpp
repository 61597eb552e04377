/*
 * Opens backup PST files as stores of one RDO session under a temporary profile and reads their
 * folders and items. Logon makes the profile, stores are added as readers, and OpenBackupStore
 * makes one of them current by its path; the folder tree, the listing and the item reads then work
 * on that current store and its top folder. Listing tries a table query first, falls back to
 * reading item by item, and hands its records to a window by message. Removing the last backup
 * store logs off and deletes the profile. Dispatch failures are caught close to the call and
 * become a text or a kept value.
 */
#include "restore_console/store/BackupStoreSession.h"

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "common/session/CallAndCatch.h"
#include "common/session/ComErrorText.h"
#include "common/session/FolderWalkGuard.h"
#include "common/session/TempProfile.h"
#include "platform/outlook/rdo/Dasl.h"
#include "platform/outlook/rdo/Rdo.h"
#include "platform/outlook/rdo/Recordset.h"
#include "platform/ui/logic/UiThread.h"
#include "platform/win/Files.h"
#include "platform/win/Text.h"
#include "platform/win/messaging/MessageLoop.h"

namespace {

// A paused operation looks at the run state again after this long.
constexpr auto kPausePoll = std::chrono::milliseconds(300);

// The form in which paths are compared and in which m_currentStorePath is kept: " C:\A.pst" and
// "c:\a.pst" both give "c:\a.pst".
std::string Folded(const std::string& path) { return win::ToLower(win::Trim(path)); }

// Whether a store's file path names the PST asked for: the same text without regard to case, or
// the same file (a store gives its path in full when it was added by a relative one).
bool NamesFile(const std::string& storePath, const std::string& asked) {
  // Stores that are no PST files reach this with an empty path, and so does a store whose path
  // cannot be read; neither may match.
  if (storePath.empty()) return false;
  return Folded(storePath) == Folded(asked) || win::IsSameFile(storePath, win::Trim(asked));
}

std::string NotAStoreText(const std::string& path) {
  return "The PST file \"" + win::Trim(path) + "\" is not open as a backup store of this session.";
}

// Reads of one member, each guarded on its own: a failure leaves `into` as it was and keeps the
// dispatch failure's text in `error` when one is given.
bool GetText(COleDispatchDriver& on, DISPID dispid, std::string& into, std::string* error = nullptr) {
  // Read into a local first, so that a call failing part way cannot touch `into`.
  std::string value;
  const CallOutcome outcome =
      CallAndCatch([&] { on.InvokeHelper(dispid, DISPATCH_PROPERTYGET, VT_BSTR, &value); });
  if (!outcome) {
    outcome.KeepDispatchText(error);
    return false;
  }
  into = value;
  return true;
}

bool GetInt(COleDispatchDriver& on, DISPID dispid, int32_t& into, std::string* error = nullptr) {
  int32_t value = 0;
  const CallOutcome outcome = CallAndCatch([&] { on.InvokeHelper(dispid, DISPATCH_PROPERTYGET, VT_I4, &value); });
  if (!outcome) {
    outcome.KeepDispatchText(error);
    return false;
  }
  into = value;
  return true;
}

// True needs both a call that went through and an object that is not null. A call that succeeds
// but gives no object leaves `error` untouched, so callers that must report something add a text
// of their own.
bool GetObject(COleDispatchDriver& on, DISPID dispid, COleDispatchDriver& into, std::string* error = nullptr,
               std::initializer_list<com::Variant> args = {}, uint16_t kind = DISPATCH_PROPERTYGET) {
  if (on.m_lpDispatch == nullptr) return false;
  const CallOutcome outcome = CallForObject(on, dispid, kind, into, args);
  if (!outcome) outcome.KeepDispatchText(error);
  return outcome.ok() && into.m_lpDispatch != nullptr;
}

// A failed read gives a default Variant, which carries no text, so TextOf answers with its
// fallback.
com::Variant GetValue(COleDispatchDriver& on, DISPID dispid, std::initializer_list<com::Variant> args = {}) {
  com::Variant value;
  CallAndCatch([&] { on.InvokeHelper(dispid, DISPATCH_PROPERTYGET, VT_VARIANT, &value, args); });
  return value;
}

// Calls a method whose result is not needed. A failure shows only in `error`, and only when the
// caller passes one.
void Do(COleDispatchDriver& on, DISPID dispid, std::initializer_list<com::Variant> args = {},
        std::string* error = nullptr) {
  if (on.m_lpDispatch == nullptr) return;
  const CallOutcome outcome =
      CallAndCatch([&] { on.InvokeHelper(dispid, DISPATCH_METHOD, VT_EMPTY, nullptr, args); });
  if (!outcome) outcome.KeepDispatchText(error);
}

// A property that cannot be set is passed over in silence, so no later step may rely on the value
// having been taken.
void Put(COleDispatchDriver& on, DISPID dispid, VARTYPE vt, const com::Variant& value) {
  if (on.m_lpDispatch == nullptr) return;
  CallAndCatch([&] { on.SetProperty(dispid, vt, value); });
}

// Runs a query through a collection's table; the recordset, or none with the text in `error`.
com::Ref<ado::Recordset> RunTableQuery(COleDispatchDriver& collection, const std::string& sql, std::string& error,
                                       bool* tableHad = nullptr) {
  com::Ref<ado::Recordset> recordset;
  COleDispatchDriver table;
  const bool had = GetObject(collection, rdo::Items::Table, table, &error);
  if (tableHad) *tableHad = had;
  if (!had) return recordset;
  const CallOutcome outcome = CallAndCatch([&] {
    LPDISPATCH result = nullptr;
    table.InvokeHelper(rdo::Table::RunSQL, DISPATCH_METHOD, VT_DISPATCH, &result, {sql});
    // The holder owns the raw result pointer, so it is released even when taking the recordset
    // interface from it throws.
    COleDispatchDriver holder(result);
    recordset = ado::QueryRecordset(holder.m_lpDispatch);
  });
  outcome.KeepText(&error);
  ReleaseDispatchSafe(table);
  return recordset;
}

// Table fields can hold error or empty values; anything but a string gives the fallback instead of
// a converted text.
std::string TextOf(const com::Variant& value, const std::string& otherwise) {
  return value.vt() == VT_BSTR ? value.ToText() : otherwise;
}

// Columns a and b give SELECT "a", "b" from Table. The readers fetch fields by position, so the
// order given here is the order they must use.
std::string SelectColumns(const std::vector<std::string>& columns) {
  std::string sql = "SELECT ";
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i) sql += ", ";
    sql += "\"" + columns[i] + "\"";
  }
  return sql + " from Table";
}

std::string Tag(uint32_t tag) { return rdo::PropTagDasl(tag); }

// Inserts a node with its code as image, selected image and item data, and expands its parent.
ui::TreeItem InsertNode(ui::TreeModel& tree, ui::TreeItem parent, const std::string& text, int32_t code,
                        ui::TreeInsert where, bool expandParent) {
  ui::TreeItem node = 0;
  // The lambda writes the local `node`, which is returned right after, so this relies on the
  // UI-thread call having finished when it comes back.
  ui::CallOnUiThread([&] {
    node = tree.InsertItem(text, code, code, parent, where);
    if (expandParent) tree.Expand(parent, true);
    tree.SetItemData(node, code);
  });
  return node;
}

}  // namespace

CBackupStoreSession::CBackupStoreSession() {
  // The helper finds folders and default-folder names through the current store.
  m_helper.m_sessionRef = &m_currentStore;
}

// Log-off also removes the temporary profile and its folder, so a session destroyed without an
// explicit log-off still cleans up after itself.
CBackupStoreSession::~CBackupStoreSession() { LogoffStoreSession(); }

// ------------------------------------------------------------------ session and stores

bool CBackupStoreSession::StoreSessionLogon(const std::string& pstPath, std::string& error, int32_t parentWindow) {
  // The path is only checked for being empty; logging on does not open the file. AddBackupStore
  // does that afterwards.
  if (pstPath.empty()) return false;
  // A former session must go before its profile name and temporary folder are overwritten below,
  // or nothing would be left to delete them by.
  LogoffStoreSession();

  // The profile's own PST lives in a private folder of this session, so that two sessions (or two
  // users) never share it, and log-off can delete it with the profile.
  m_tempFolder = win::CreatePrivateTempFolder(kTempPstFolderPrefix);
  std::string profileName;
  bool made = false;
  {
    CRDOFolderHelper context;
    std::string pst = m_tempFolder.empty() ? std::string() : win::JoinPath(m_tempFolder, kTempPstFileName);
    made = CreateTempPSTProfile(context, profileName, pst, std::string(), error);
  }
  // Kept even when making the profile failed, so that DeleteTemporaryProfile can remove one that
  // was only half made.
  m_profileName = profileName;
  if (!made) {
    // Without its profile the logon could only say that a profile of no name is missing: the
    // profile's own failure (a full disk, a profile store that cannot be written) is the reason.
    if (error.empty()) error = "The temporary profile of the backup store session cannot be made.";
    DeleteTemporaryProfile();
    return false;
  }

  COleException createError;
  if (!m_session.CreateDispatch(rdo::kSessionProgId, &createError)) {
    error = GetRDOCreateErrorText(&createError);
    DeleteTemporaryProfile();
    return false;
  }
  // The major number in this text later decides which text type the table queries ask for, so it
  // is read before any store is opened.
  GetText(m_session, rdo::Session::VersionText, m_versionText, &error);
  GetStoreSessionVersion();
  Put(m_session, rdo::Session::Setting30, VT_BOOL, true);
  Put(m_session, rdo::Session::ParentWindow, VT_I4, parentWindow);

  const CallOutcome logon = CallAndCatch([&] {
    m_session.InvokeHelper(rdo::Session::LogonProfile, DISPATCH_METHOD, VT_EMPTY, nullptr,
                           {m_profileName, "", int32_t{1}, int32_t{1}, parentWindow, int32_t{1}});
  });
  if (!logon) {
    // A session that is not logged on has no stores: say so rather than let the first store fail.
    logon.KeepText(&error);
    // The session object goes first, since the profile about to be deleted is the one it was told
    // to log on with.
    ReleaseDispatchSafe(m_session);
    DeleteTemporaryProfile();
    return false;
  }
  return true;
}

// Can be called at any stage of the logon: each half runs only while its name is set and clears it
// afterwards, so a second call does nothing. The file is deleted before the folder, because only
// an empty folder can be removed.
void CBackupStoreSession::DeleteTemporaryProfile() {
  if (!m_profileName.empty()) {
    CRDOFolderHelper context;
    RemovePSTProfileByName(context, m_profileName);
    m_profileName.clear();
  }
  if (!m_tempFolder.empty()) {
    win::DeleteFile(win::JoinPath(m_tempFolder, kTempPstFileName));
    win::RemoveDirectory(m_tempFolder);
    m_tempFolder.clear();
  }
}

// Fetches the Stores collection once and keeps it until log-off. When it is already there, the
// result is true and `error` is left alone.
bool CBackupStoreSession::FillStores(std::string& error) {
  if (m_stores.m_lpDispatch == nullptr) GetObject(m_session, rdo::Session::Stores, m_stores, &error);
  return m_stores.m_lpDispatch != nullptr;
}

// The path is cleared together with the objects: OpenBackupStore compares against it to skip an
// open, and a path without its store would mislead that test. The folder goes before the store it
// came from.
void CBackupStoreSession::ReleaseCurrentStore() {
  ReleaseDispatchSafe(m_topFolder);
  ReleaseDispatchSafe(m_currentStore);
  m_currentStorePath.clear();
}

// Logs on if needed and adds the PST as a reader. On success the store object is the added one,
// but without path, name or top folder, so OpenBackupStore has to follow before folders or items
// are read.
bool CBackupStoreSession::AddBackupStore(const std::string& pstPath, std::string& error, int32_t parentWindow,
                                         const restore::PstPasswordAsk& askPassword) {
  if (!IsLoggedOn() && !StoreSessionLogon(pstPath, error, parentWindow)) return false;
  Put(m_session, rdo::Session::ParentWindow, VT_I4, parentWindow);

  if (FillStores(error)) {
    if (m_currentStore.m_lpDispatch == nullptr) GetObject(m_stores, rdo::Stores::DefaultStore, m_currentStore, &error);
    if (m_currentStore.m_lpDispatch != nullptr) {
      GetText(m_currentStore, rdo::Store::Name, m_storeDisplayName, &error);
      Do(m_currentStore, rdo::Store::Prepare);
    }
  }
  // A collection that FillStores could not get shows up here; its text is already in `error`.
  if (m_stores.m_lpDispatch == nullptr) return false;

  // The store object changes here: the path, top folder and name no longer describe it, so none of
  // them may stand for it until the caller opens a store by path.
  ReleaseCurrentStore();
  m_storeDisplayName.clear();
  std::string refusal;
  const bool added = restore::OpenAskingPstPassword(
      pstPath, askPassword,
      [&](const std::string& password, std::string& why) {
        const CallOutcome outcome = restore::AddPstReader(m_stores, pstPath, password, m_currentStore);
        // A call that went through without giving a store is no success: it falls to E_FAIL below,
        // so the password loop does not take it for an opened file.
        if (outcome && m_currentStore.m_lpDispatch != nullptr) return S_OK;
        outcome.KeepDispatchText(&why);
        return outcome.ok() ? E_FAIL : outcome.code;
      },
      refusal);
  // Without a refusal text, `error` keeps whatever the earlier steps left in it.
  if (!added && !refusal.empty()) error = refusal;
  return added;
}

// Makes the store with this path current, together with its name and top folder. The store must
// already be in the session; nothing is added here. An empty path returns true and leaves the
// current store as it is.
bool CBackupStoreSession::OpenBackupStore(std::string& error, int32_t parentWindow, const std::string& pstPath) {
  if (!IsLoggedOn()) return false;
  if (pstPath.empty()) return true;
  const std::string wanted = Folded(pstPath);
  // Opening the same file again costs nothing. This test compares folded text only; a different
  // spelling of the same file goes through the search below, where NamesFile also compares the
  // files themselves.
  if (wanted == m_currentStorePath && HasCurrentStore() && HasTopFolder()) return true;

  Put(m_session, rdo::Session::ParentWindow, VT_I4, parentWindow);
  ReleaseCurrentStore();
  m_storeDisplayName.clear();
  if (!FillStores(error)) return false;

  int32_t count = 0;
  GetInt(m_stores, rdo::Stores::Count, count, &error);
  // The collection counts from 1. Each candidate is held in m_currentStore and released unless it
  // matches, so a null store after the loop means that none was found.
  for (int32_t index = 1; index <= count; ++index) {
    ReleaseDispatchSafe(m_currentStore);
    // A store that the Item property does not give is tried again at the same index through the
    // call with flags.
    if (!GetObject(m_stores, rdo::Stores::Item, m_currentStore, &error, {index})) {
      GetObject(m_stores, rdo::Stores::ItemWithFlags, m_currentStore, &error, {index, int32_t{16}}, DISPATCH_METHOD);
    }
    int32_t kind = 0;
    if (m_currentStore.m_lpDispatch != nullptr) GetInt(m_currentStore, rdo::Store::Kind, kind, &error);
    std::string path;
    // Only PST stores are asked for a file path; for the others it stays empty and cannot match.
    if (kind == rdo::kStorePstAnsi || kind == rdo::kStorePstUnicode) {
      GetText(m_currentStore, rdo::Store::FilePath, path, &error);
    }
    if (NamesFile(path, pstPath)) break;
    ReleaseDispatchSafe(m_currentStore);
  }
  if (m_currentStore.m_lpDispatch == nullptr) {
    // A dispatch failure met during the search says more than this general text, so it is kept if
    // there is one.
    if (error.empty()) error = NotAStoreText(pstPath);
    return false;
  }

  std::string name;
  GetText(m_currentStore, rdo::Store::Name, name, &error);
  name = win::Trim(name);
  if (name.empty()) {
    name = m_lastStoreName;
  } else {
    // GetCurrentStoreName answers from this name without asking the store, so it has to follow
    // each store that is opened.
    m_lastStoreName = name;
  }
  m_storeDisplayName = name;
  OpenTopFolder(error);
  if (!HasTopFolder()) {
    ReleaseCurrentStore();
    return false;
  }
  // Set last, once the top folder is open: a half-opened store must not satisfy the shortcut at
  // the start of this method.
  m_currentStorePath = wanted;
  return true;
}

// Takes the PST out of the session and logs off when no backup store is left. True does not mean
// that a store was found: it is also the answer when no store has this path. False comes only
// without a logon or without the collection.
bool CBackupStoreSession::RemoveBackupStore(const std::string& pstPath) {
  if (!IsLoggedOn()) return false;
  if (pstPath.empty()) return true;
  const std::string wanted = Folded(pstPath);
  if (wanted == m_currentStorePath) ReleaseCurrentStore();
  std::string error;  // collected, not reported
  if (!FillStores(error)) return false;

  int32_t count = 0;
  GetInt(m_stores, rdo::Stores::Count, count, &error);
  for (int32_t index = 1; index <= count; ++index) {
    // A local object, so searching leaves the current store alone until a match is found.
    COleDispatchDriver store;
    if (!GetObject(m_stores, rdo::Stores::Item, store, &error, {index})) continue;
    int32_t kind = 0;
    GetInt(store, rdo::Store::Kind, kind, &error);
    if (kind != rdo::kStorePstAnsi && kind != rdo::kStorePstUnicode) continue;
    std::string path;
    GetText(store, rdo::Store::FilePath, path, &error);
    if (NamesFile(path, pstPath)) {
      // The current store object may be this one without a path (just added): let it go too.
      ReleaseCurrentStore();
      Do(store, rdo::Store::RemoveFromSession, {}, &error);
      break;
    }
  }
  // With the profile's PST and two backups the count goes from 3 to 2 and the session stays; with
  // one backup it goes from 2 to 1 and the session is logged off. If this read fails, the count
  // from before the removal stands.
  GetInt(m_stores, rdo::Stores::Count, count, &error);
  // The one store that may remain is the temporary profile's own PST.
  if (count <= 1) LogoffStoreSession();
  return true;
}

// Replaces the current store by a new instance of the same file, as a writer or as a reader, and
// opens it again. When the writer cannot be added, the file is put back as a reader and the result
// is still false with the writer's error, so a failed change need not leave the session without
// its store.
bool CBackupStoreSession::ReaddCurrentStore(bool writer, std::string& error) {
  std::string path;
  if (!IsLoggedOn() || !HasCurrentStore() || !GetText(m_currentStore, rdo::Store::FilePath, path, &error) ||
      path.empty()) {
    return false;
  }
  // One instance of a file per process: the reader must go before the file can be opened anew.
  ReleaseDispatchSafe(m_topFolder);
  Do(m_currentStore, rdo::Store::RemoveFromSession, {}, &error);
  // `path` was read from the store before this point; m_currentStorePath, the folded copy, is
  // cleared here.
  ReleaseCurrentStore();
  bool added = false;
  std::string why;
  // A writer's open makes a missing file: a backup that went from the disk must not come back empty.
  if (writer && win::PathExists(path)) {
    added = GetObject(m_stores, rdo::Stores::AddPSTStore, m_currentStore, &why, {path}, DISPATCH_METHOD);
  }
  if (!writer || !added) {
    ReleaseDispatchSafe(m_currentStore);
    GetObject(m_stores, rdo::Stores::AddPSTStoreReader, m_currentStore, &error, {path}, DISPATCH_METHOD);
  }
  // The object just added has no path, name or top folder yet. It is let go so that
  // OpenBackupStore finds the store in the collection by its path and fills in all three.
  ReleaseCurrentStore();
  m_lastStoreName.clear();
  std::string opening;
  const bool opened = OpenBackupStore(opening, 0, path);
  if (writer && !added) {
    error = why;
    return false;
  }
  if (!opened && error.empty()) error = opening;
  // Recorded even when the opening failed, because the file is now held by a writer and
  // EndStoreChange needs the path to turn it back into a reader.
  if (writer) m_changingStorePath = path;
  return opened;
}

// Switches the current store from reader to writer; after a true result the caller makes its
// changes and then calls EndStoreChange. On false the store is not open for changes and `error`
// says why.
bool CBackupStoreSession::BeginStoreChange(std::string& error) {
  m_changingStorePath.clear();
  if (!FillStores(error)) return false;
  // The writer is added by path alone, with no password to pass on, so a protected store is
  // refused here, while its reader is still in place.
  if (HasCurrentStore() && GetValue(m_currentStore, rdo::Store::HasPassword).ToBool()) {
    error = kPasswordStoreUnchanged;
    return false;
  }
  if (ReaddCurrentStore(true, error)) return true;
  // A writer that was added but could not be opened goes back to a reader at once.
  EndStoreChange();
  return false;
}

// Turns the writer of BeginStoreChange back into a reader. Without a recorded path it does
// nothing, so calling it after a refused or finished change has no effect.
void CBackupStoreSession::EndStoreChange() {
  if (m_changingStorePath.empty()) return;
  std::string error;  // the reader comes back whatever the change did; nothing to report here
  // ReaddCurrentStore takes the path from the current store, so a store that was lost during the
  // change is opened again first.
  if (FillStores(error) && !HasCurrentStore()) OpenBackupStore(error, 0, m_changingStorePath);
  ReaddCurrentStore(false, error);
  m_changingStorePath.clear();
}

// Lets go from the inside out: folder, store, collection, then the session, and last the profile,
// which the session uses until it has logged off. Parts that were never made are passed over, so
// it also serves after an incomplete start.
void CBackupStoreSession::LogoffStoreSession() {
  ReleaseDispatchSafe(m_topFolder);
  ReleaseDispatchSafe(m_currentStore);
  ReleaseDispatchSafe(m_stores);
  // Without a store no path may be taken for the current one.
  m_currentStorePath.clear();
  if (m_session.m_lpDispatch != nullptr) {
    Do(m_session, rdo::Session::Logoff);
    ReleaseDispatchSafe(m_session);
  }
  DeleteTemporaryProfile();
}

// ------------------------------------------------------------------ run state

int32_t CBackupStoreSession::WaitStoreSessionPause() {
  // Blocks the caller while the state is pause, asleep for 300 ms at a time, so the state has to
  // be changed from another thread. The loops that call this go on with 0 and stop at any other
  // value. Without a progress window there is no pausing and the answer is 0.
  if (!m_progressWindow) return 0;
  while (GetStoreSessionState() == kStoreSessionPause) std::this_thread::sleep_for(kPausePoll);
  return GetStoreSessionState();
}

void CBackupStoreSession::SetStoreSessionWindows(win::HWND notifyWindow, win::HWND progressWindow) {
  m_notifyWindow = notifyWindow;
  m_progressWindow = progressWindow;
  // A stop left over from an earlier operation must not end the next one at its first row. Passing
  // no notify window leaves the state as it is.
  if (notifyWindow) SetStoreSessionState(kStoreSessionRun);
}

int32_t CBackupStoreSession::GetStoreSessionVersion() { return m_helper.GetSessionMajorVersion(m_versionText); }

// ------------------------------------------------------------------ folder tree

std::string CBackupStoreSession::GetCurrentStoreName() {
  // The remembered name wins without a call to the store; ReaddCurrentStore clears it to have the
  // name read anew.
  if (!m_lastStoreName.empty()) return m_lastStoreName;
  if (!IsLoggedOn() || !HasCurrentStore()) return std::string();
  std::string name;
  GetText(m_currentStore, rdo::Store::Name, name);
  m_storeDisplayName = name;
  m_lastStoreName = name;
  return name;
}

// Opens the store's top folder, or its root folder when the first has no readable name. A folder
// without a name is released again, so HasTopFolder is true afterwards only for a folder whose
// name could be read.
std::string CBackupStoreSession::OpenTopFolder(std::string& error) {
  if (!HasCurrentStore()) return std::string();
  std::string name;
  ReleaseDispatchSafe(m_topFolder);
  if (GetObject(m_currentStore, rdo::Store::TopFolder, m_topFolder, &error)) GetText(m_topFolder, rdo::Folder::Name, name, &error);
  if (name.empty()) {
    ReleaseDispatchSafe(m_topFolder);
    if (GetObject(m_currentStore, rdo::Store::RootFolder, m_topFolder, &error)) {
      GetText(m_topFolder, rdo::Folder::Name, name, &error);
    }
  }
  if (name.empty()) ReleaseDispatchSafe(m_topFolder);
  return name;
}

ui::TreeItem CBackupStoreSession::ReloadStoreRoot(ui::TreeModel* tree, ui::TreeItem parentNode) {
  if (tree == nullptr || parentNode == 0) return parentNode;
  const std::string name = GetCurrentStoreName();
  // FillFolderLevel compares first-level names with the default-folder names of the helper, so
  // they are gathered before any folder is inserted.
  m_helper.BuildDefaultFolderMap(false);
  // Without a name no store node is made and the parent stands in for it, so the caller still has
  // a node to work with.
  if (name.empty()) return parentNode;
  return InsertNode(*tree, parentNode, name, kNodeStore, ui::TreeInsert::Sorted, false);
}

// Needs a store opened by OpenBackupStore. False can come with a filled tree: whatever could be
// read is inserted, and `error` names the damage.
bool CBackupStoreSession::RefreshStoreFolderTree(ui::TreeModel* tree, ui::TreeItem parentNode, std::string& error) {
  const ui::TreeItem storeNode = ReloadStoreRoot(tree, parentNode);
  if (!HasTopFolder() || m_storeDisplayName.empty() || tree == nullptr) return false;
  ui::CallOnUiThread([&] { tree->Expand(tree->GetParentItem(storeNode), true); });
  // From here on only the walk may set the text, since an empty one is what counts as success.
  error.clear();
  FillStoreSubFolders(tree, storeNode, m_topFolder, error, true);
  // The folders that could be read are in the tree; a damaged tree says where.
  return error.empty();
}

std::string CBackupStoreSession::FolderRowsQuery(int32_t majorVersion) {
  // The low half of a tag is its type: 0x001F is Unicode text and 0x001E 8-bit text. For major
  // version 12 the name column is 0x30010000 | 0x001F = 0x3001001F; for version 10 it is
  // 0x3001001E. FillFolderLevel reads columns 0, 1, 3 and 4 by position.
  const uint32_t text = majorVersion > 10 ? 0x001F : 0x001E;
  return SelectColumns({Tag(0x30010000 | text), Tag(0x36130000 | text), Tag(0x36020003), std::string(rdo::kDaslEntryId),
                        std::string(rdo::kDaslHasSubfolders)});
}

void CBackupStoreSession::FillStoreSubFolders(ui::TreeModel* tree, ui::TreeItem parentNode, COleDispatchDriver& folder,
                                              std::string& error, bool firstLevel) {
  // One guard serves the whole walk, so a folder met again at any depth is recognised and damage
  // from all levels ends up in one text. `error` is left alone when there is none.
  CFolderWalkGuard walk;
  walk.Start(m_currentStore, folder);
  FillFolderLevel(tree, parentNode, folder, firstLevel, std::string(), walk);
  if (walk.Damaged()) error = walk.DamageText();
}

void CBackupStoreSession::FillFolderLevel(ui::TreeModel* tree, ui::TreeItem parentNode, COleDispatchDriver& folder,
                                          bool firstLevel, const std::string& path, CFolderWalkGuard& walk) {
  if (folder.m_lpDispatch == nullptr || tree == nullptr) return;
  std::string why;
  COleDispatchDriver folders;
  com::Ref<ado::Recordset> rows;
  if (GetObject(folder, rdo::Folder::Folders, folders, &why)) {
    rows = RunTableQuery(folders, FolderRowsQuery(GetStoreSessionVersion()), why);
  }
  ReleaseDispatchSafe(folders);
  // A level that cannot be read is noted with its path and skipped; the walk goes on with the
  // folders beside it.
  if (!rows) {
    walk.NoteUnreadable(path, why);
    return;
  }
  const CallOutcome read = CallAndCatch([&] {
    if (rows->RecordCount() <= 0) return;
    if (!rows->IsEOF()) rows->MoveFirst();
    while (!rows->IsEOF()) {
      // Leaves only the lambda, so the recordset is still closed below. The levels above see the
      // same state at their next row and end too.
      if (WaitStoreSessionPause() != 0) return;
      const std::string name = TextOf(rows->FieldValue(int16_t{0}), "");
      const std::string containerClass = TextOf(rows->FieldValue(int16_t{1}), "");
      const std::string entryId = TextOf(rows->FieldValue(int16_t{3}), "");
      const com::Variant subs = rows->FieldValue(int16_t{4});
      // A value of another type, such as an error, counts as no subfolders, and the walk does not
      // go down there.
      const bool hasSubfolders = subs.vt() == VT_BOOL && subs.ToBool();
      // A folder met before (the tree loops) gets no second node.
      if (!walk.Enter(entryId, path, name)) {
        // The cursor has to move on before the next round, or the loop would meet the same row for
        // ever.
        rows->MoveNext();
        continue;
      }

      int32_t code = 0;
      // Default folders are known by name and only directly below the top folder. A first-level
      // folder with the Inbox name gets kNodeInbox; one of the same name deeper down, with class
      // "IPF.Note", goes by its class and gets kNodeOther.
      if (firstLevel) {
        const std::pair<const std::string*, int32_t> named[] = {
            {&m_helper.m_deletedItemsName, kNodeDeletedItems}, {&m_helper.m_outboxName, kNodeOutbox},
            {&m_helper.m_sentItemsName, kNodeSentItems}, {&m_helper.m_inboxName, kNodeInbox}};
        for (const auto& [defaultName, defaultCode] : named) {
          if (name == *defaultName) {
            code = defaultCode;
            break;
          }
        }
        if (code == 0 && name.empty()) code = kNodeNoName;
        if (code == 0 && name == m_helper.m_draftsName) code = kNodeDrafts;
      }
      if (code == 0) code = GetFolderKindFromClass(containerClass);

      const ui::TreeItem node = InsertNode(*tree, parentNode, name, code, ui::TreeInsert::Last, true);
      if (hasSubfolders) {
        const std::string below = CFolderWalkGuard::Below(path, name);
        COleDispatchDriver sub;
        std::string opening;
        // GetFolderFromStore returns true for any non-empty ID, even when the folder did not open,
        // so the object has to be tested as well.
        if (GetFolderFromStore(entryId, sub, opening) && sub.m_lpDispatch != nullptr) {
          FillFolderLevel(tree, node, sub, false, below, walk);
          ReleaseDispatchSafe(sub);
        } else {
          walk.NoteUnreadable(below, opening);
        }
      }
      rows->MoveNext();
    }
  });
  // Nodes inserted before the failure stay in the tree; the note tells that this level is
  // incomplete.
  if (!read) walk.NoteUnreadable(path, read.text);
  CloseRecordsetSafe(rows);
}

int32_t CBackupStoreSession::GetFolderKindFromClass(const std::string& containerClass) {
  // Item classes are accepted as well: "IPM.Contact" becomes "IPF.CONTACT" and gives kNodeContact.
  // The texts are searched for as parts, so longer classes such as "IPF.Appointment" match
  // "IPF.APPOINT".
  const std::string upper = win::ReplaceAll(win::ToUpper(containerClass), "IPM.", "IPF.");
  const std::pair<const char*, int32_t> kinds[] = {{"IPF.TASK", kNodeTask},     {"IPF.CONTACT", kNodeContact},
                                                   {"IPF.APPOINT", kNodeAppointment}, {"IPF.STICKY", kNodeSticky},
                                                   {"IPF.JOURNA", kNodeJournal}};
  for (const auto& [text, code] : kinds) {
    if (upper.find(text) != std::string::npos) return code;
  }
  return kNodeOther;
}

// False means only that the ID was empty. Whether the folder opened shows in `folder`, which is
// released first so that an old object cannot pass for the new one.
bool CBackupStoreSession::GetFolderFromStore(const std::string& entryId, COleDispatchDriver& folder,
                                             std::string& error) {
  ReleaseDispatchSafe(folder);
  if (entryId.empty()) return false;
  GetObject(m_currentStore, rdo::Store::GetFolderByEntryId, folder, &error, {entryId, int32_t{16}}, DISPATCH_METHOD);
  return true;
}

bool CBackupStoreSession::StoreSessionOpenFolder(const std::string& path, COleDispatchDriver& folder,
                                                 const std::string& separator, std::string& error) {
  // Texts from earlier calls are dropped, so that the fallback below is used whenever this opening
  // gives no reason of its own.
  error.clear();
  m_helper.OpenFolderByPath(path, m_topFolder, folder, separator, error);
  if (folder.m_lpDispatch != nullptr) return true;
  if (error.empty()) error = kFailedToAccessFolder;
  return false;
}

bool CBackupStoreSession::OpenStoreFolderByFullPath(const std::string& fullPath, COleDispatchDriver& folder,
                                                    std::string& error) {
  if (fullPath.empty()) return false;
  OpenTopFolder(error);
  if (!HasTopFolder()) return false;
  // The store name followed by the separator alone means the top folder itself, with no level left
  // to look up.
  if (fullPath == m_storeDisplayName + kStoreFolderSeparator) {
    folder = m_topFolder;
  } else {
    // The path begins with the store's name, which names the top folder itself.
    std::string below = fullPath;
    const std::string head = m_storeDisplayName + kStoreFolderSeparator;
    // For a store named "Archive", a path of "Archive", separator, "Inbox" is looked up as
    // "Inbox". A path without that beginning is used whole.
    if (below.compare(0, head.size(), head) == 0) below = below.substr(head.size());
    m_helper.OpenFolderByPath(below, m_topFolder, folder, kStoreFolderSeparator, error);
  }
  if (folder.m_lpDispatch != nullptr) return true;
  if (error.empty()) error = kFailedToAccessFolder;
  return false;
}

// ------------------------------------------------------------------ item listing

std::string CBackupStoreSession::ItemRowsQuery(int32_t majorVersion) {
  // Text columns follow the major version as in FolderRowsQuery. The 13 columns are read by
  // position in ListStoreItemsByTable, so a change of order or number has to be made in both
  // places.
  const uint32_t text = majorVersion > 10 ? 0x001F : 0x001E;
  return SelectColumns({Tag(0x0FF40003), std::string(rdo::kDaslEntryId), Tag(0x00370000 | text),
                        Tag(0x003D0000 | text), Tag(0x10350000 | text), Tag(0x001A0000 | text), Tag(0x0C1A0000 | text),
                        Tag(0x0E1B000B), Tag(0x00170003), Tag(0x0E060040), Tag(0x00390040), Tag(0x30070040),
                        Tag(0x30080040)});
}

// The short form with 7 columns. It leaves out sender, subject prefix, message ID and the creation
// and modification times, which CompleteStoreItemRecord fills in later for a single item.
std::string CBackupStoreSession::KeyRowsQuery(int32_t majorVersion) {
  const uint32_t text = majorVersion > 10 ? 0x001F : 0x001E;
  return SelectColumns({std::string(rdo::kDaslEntryId), Tag(0x00370000 | text), Tag(0x001A0000 | text),
                        Tag(0x0E1B000B), Tag(0x00170003), Tag(0x0E060040), Tag(0x00390040)});
}

namespace {

// With 2, 10 and a reason "x" the text begins "2 of the 10 items of this folder cannot be read"
// and ends with "(x).".
std::string UnreadableItemsText(int32_t unreadable, int32_t claimed, const std::string& why) {
  std::string text = std::to_string(unreadable) + " of the " + std::to_string(claimed) +
                     (claimed == 1 ? " item" : " items") + " of this folder cannot be read: the PST file is damaged";
  if (!why.empty()) text += " (" + why + ")";
  return text + ".";
}

}  // namespace

// Lists a folder of the current store into the notify window. False means that the folder did not
// open. True can come with a text in `error`, when some or all of its items could not be read, so
// the caller has to look at both.
bool CBackupStoreSession::ListStoreFolderItems(const std::string& folderPath, const std::string& separator,
                                               std::string& error, int32_t tableLimit, bool tableColumnsOnly) {
  error.clear();
  m_listing = ListingOutcome();
  SetStoreSessionState(kStoreSessionRun);
  COleDispatchDriver folder;
  m_helper.OpenFolderByPath(folderPath, m_topFolder, folder, separator, error);
  if (folder.m_lpDispatch == nullptr) {
    if (error.empty()) error = kFailedToAccessFolder;
    return false;
  }
  COleDispatchDriver items;
  int32_t count = 0;
  std::string why;
  // If either read fails, the count stays 0, both ways of listing are skipped, and `counted` makes
  // the difference between a damaged folder and an empty one.
  const bool counted = GetObject(folder, rdo::Folder::Items, items, &why) && GetInt(items, rdo::Items::Count, count, &why);
  if (m_progressWindow) win::SendMessage(m_progressWindow, WM_LIST_PROGRESS, kListProgressStart, count);

  bool done = false;
  // With a limit of 500, a folder of 499 items goes through the table and one of 500 is read item
  // by item. The table way returns false only before its first row is sent, so falling back cannot
  // list an item twice.
  if (count >= 1 && count < tableLimit) done = ListStoreItemsByTable(items, count, error, tableColumnsOnly);
  if (!done) {
    for (int32_t index = 1; index <= count; ++index) {
      if (WaitStoreSessionPause() != 0) break;
      COleDispatchDriver item;
      std::string missing;
      if (!GetObject(items, rdo::Items::Item, item, &missing, {index}, DISPATCH_METHOD)) {
        // Counted against what the folder lists: the list says what it could not show.
        if (m_listing.why.empty()) m_listing.why = missing;
        continue;
      }
      SendStoreItemRecord(item);
      ++m_listing.readable;
      ReleaseDispatchSafe(item);
    }
  }
  ReleaseDispatchSafe(items);
  ReleaseDispatchSafe(folder);
  m_helper.ReleaseFolderReferences();

  // What a failed table query left is of no account once the items were read one by one; what the
  // folder lists but could not be read is.
  error.clear();
  if (!counted) {
    error = "The items of this folder cannot be read: the PST file is damaged" + (why.empty() ? "" : " (" + why + ")") + ".";
  } else if (GetStoreSessionState() == kStoreSessionRun && m_listing.readable < count) {
    // With 10 items listed and 7 readable, 3 are reported. This is done only while the state is
    // still run: after a stop, the items not reached are not damaged ones.
    m_listing.unreadable = count - m_listing.readable;
    error = UnreadableItemsText(m_listing.unreadable, count, m_listing.why);
  }
  return true;
}

// True means that the table could be opened, not that it was read to the end; rows lost to a later
// failure show as the gap between m_listing.readable and the count.
bool CBackupStoreSession::ListStoreItemsByTable(COleDispatchDriver& items, int32_t itemCount, std::string& error,
                                                bool tableColumnsOnly) {
  error.clear();
  SetStoreSessionState(kStoreSessionRun);
  if (itemCount <= 0) return false;
  // A query that fails leaves its text and lets the caller read item by item: a folder is never
  // shown empty because its table could not be read.
  const int32_t version = GetStoreSessionVersion();
  com::Ref<ado::Recordset> rows =
      RunTableQuery(items, tableColumnsOnly ? KeyRowsQuery(version) : ItemRowsQuery(version), error);
  if (!rows) return false;
  int32_t recordCount = 0;
  // Asked on its own, apart from the row loop, so that a failure here still lets the caller read
  // item by item.
  if (!CallAndCatch([&] { recordCount = rows->RecordCount(); })) {
    CloseRecordsetSafe(rows);
    return false;
  }
  // Has to match the number of columns in KeyRowsQuery and ItemRowsQuery, since the damage check
  // runs over every column.
  const int16_t columns = tableColumnsOnly ? 7 : 13;
  const CallOutcome read = CallAndCatch([&] {
    if (recordCount <= 0) return;
    if (!rows->IsEOF()) rows->MoveFirst();
    while (!rows->IsEOF()) {
      if (WaitStoreSessionPause() != 0) return;
      ST_RDO_ITEM_INFORMATION record;
      const auto field = [&](int16_t i) { return rows->FieldValue(i); };
      // A damaged item keeps its row: the values its table holds, and error values for the rest.
      for (int16_t i = 0; i < columns && !record.bUnreadable; ++i) record.bUnreadable = field(i).vt() == VT_ERROR;
      // Positions follow the query that was chosen. Each value is taken only when it has the
      // expected type; otherwise the record keeps its default, which is how a damaged row can
      // still be shown in part.
      if (tableColumnsOnly) {
        record.strEntryId = TextOf(field(0), record.strEntryId);
        record.strSubject = TextOf(field(1), record.strSubject);
        record.strMessageClass = TextOf(field(2), record.strMessageClass);
        if (const com::Variant v = field(3); v.vt() == VT_BOOL && v.ToBool()) record.bHasAttachments = true;
        if (const com::Variant v = field(4); v.vt() == VT_I4) record.nImportance = v.ToInt();
        if (const com::Variant v = field(5); v.vt() == VT_DATE) record.dtReceivedTime = v.ToDouble();
        if (const com::Variant v = field(6); v.vt() == VT_DATE) record.dtSentTime = v.ToDouble();
      } else {
        if (const com::Variant v = field(0); v.vt() == VT_I4) record.nAccess = v.ToInt();
        record.strEntryId = TextOf(field(1), record.strEntryId);
        record.strSubject = TextOf(field(2), record.strSubject);
        record.strSubjectPrefix = TextOf(field(3), record.strSubjectPrefix);
        record.strInternetMessageId = TextOf(field(4), record.strInternetMessageId);
        record.strMessageClass = TextOf(field(5), record.strMessageClass);
        record.strSenderName = TextOf(field(6), record.strSenderName);
        if (const com::Variant v = field(7); v.vt() == VT_BOOL && v.ToBool()) record.bHasAttachments = true;
        if (const com::Variant v = field(8); v.vt() == VT_I4) record.nImportance = v.ToInt();
        if (const com::Variant v = field(9); v.vt() == VT_DATE) record.dtReceivedTime = v.ToDouble();
        if (const com::Variant v = field(10); v.vt() == VT_DATE) record.dtSentTime = v.ToDouble();
        if (const com::Variant v = field(11); v.vt() == VT_DATE) record.dtCreationTime = v.ToDouble();
        if (const com::Variant v = field(12); v.vt() == VT_DATE) record.dtModificationTime = v.ToDouble();
      }
      // Opening an item is slow next to reading a row, so once one reason is known, later damaged
      // rows are not opened.
      if (record.bUnreadable && m_listing.why.empty()) {
        // The item itself says why it cannot be read.
        COleDispatchDriver item;
        GetStoreItemByEntryID(item, record.strEntryId, m_listing.why);
      }
      // A damaged row is still sent below but not counted, so the caller includes it among the
      // unreadable items.
      if (!record.bUnreadable) ++m_listing.readable;
      if (m_progressWindow) {
        win::SendMessage(m_progressWindow, WM_LIST_PROGRESS, kListProgressStep, itemCount);
        // The message carries a pointer to a record that lives only for this row. SendMessage
        // returns after the window has handled it, so the receiver must copy what it wants to
        // keep.
        win::SendMessage(m_notifyWindow, WM_EXPORT_ITEM, kExportItemRecord, reinterpret_cast<win::LPARAM>(&record));
      }
      rows->MoveNext();
    }
  });
  // Rows the table could not give are missing from the list: the caller counts them.
  if (!read && m_listing.why.empty()) m_listing.why = read.text;
  CloseRecordsetSafe(rows);
  return true;
}

// Sends one item in the item-by-item way. The progress step is reported even without a notify
// window; the header, which takes many calls to read, is filled only when there is one.
void CBackupStoreSession::SendStoreItemRecord(COleDispatchDriver& item) {
  if (item.m_lpDispatch == nullptr) return;
  if (m_progressWindow) win::SendMessage(m_progressWindow, WM_LIST_PROGRESS, kListProgressStep, 0);
  if (m_notifyWindow) {
    ST_RDO_ITEM_INFORMATION record;
    GetStoreItemHeader(item, record);
    win::SendMessage(m_notifyWindow, WM_EXPORT_ITEM, kExportItemRecord, reinterpret_cast<win::LPARAM>(&record));
  }
}

namespace {

// A date that cannot be read gives the passed value, so callers hand in the field's present
// content to keep it.
double DateOf(COleDispatchDriver& item, DISPID dispid, double otherwise) {
  double value = otherwise;
  if (!CallAndCatch([&] { item.InvokeHelper(dispid, DISPATCH_PROPERTYGET, VT_DATE, &value); })) return otherwise;
  return value;
}

std::string FieldText(COleDispatchDriver& item, uint32_t tag) {
  return TextOf(GetValue(item, rdo::Item::Field, {rdo::PropTagDasl(tag)}), "");
}

// The first of the two tags that gives a text; the field as it was when neither does.
void FieldTextEither(COleDispatchDriver& item, uint32_t first, uint32_t second, std::string& into) {
  // Callers pass the same property as two text types, such as 0x1035001F and 0x1035001E. The
  // second is asked for only when the first gives nothing, and an empty result never overwrites
  // `into`.
  std::string value = FieldText(item, first);
  if (value.empty()) value = FieldText(item, second);
  if (!value.empty()) into = value;
}

// A failed read leaves nUnread as it was instead of marking the item as read.
void ReadUnread(COleDispatchDriver& item, ST_RDO_ITEM_INFORMATION& record) {
  bool unread = false;
  if (CallAndCatch([&] { item.InvokeHelper(rdo::Item::Unread, DISPATCH_PROPERTYGET, VT_BOOL, &unread); })) {
    record.nUnread = unread ? 1 : 0;
  }
}

}  // namespace

// Fills a record from an opened item, each field on its own, so one unreadable property costs only
// its own value. The subject prefix and access value are not among them; the prefix comes from
// CompleteStoreItemRecord.
void CBackupStoreSession::GetStoreItemHeader(COleDispatchDriver& item, ST_RDO_ITEM_INFORMATION& record) {
  if (item.m_lpDispatch == nullptr) return;
  GetText(item, rdo::Item::EntryId, record.strEntryId);
  record.dtReceivedTime = DateOf(item, rdo::Item::ReceivedTime, record.dtReceivedTime);
  record.dtModificationTime = DateOf(item, rdo::Item::LastModificationTime, record.dtModificationTime);
  record.dtSentTime = DateOf(item, rdo::Item::SentTime, record.dtSentTime);
  record.dtCreationTime = DateOf(item, rdo::Item::CreationTime, record.dtCreationTime);
  GetText(item, rdo::Item::SenderName, record.strSenderName);
  FieldTextEither(item, 0x1035001F, 0x1035001E, record.strInternetMessageId);
  GetText(item, rdo::Item::MessageClass, record.strMessageClass);
  FieldTextEither(item, 0x0037001E, 0x0037001F, record.strSubject);
  // The flag is only ever raised here, so a record used again for another item would keep a true
  // from the former one.
  if (const com::Variant v = GetValue(item, rdo::Item::Field, {rdo::PropTagDasl(0x0E1B000B)});
      v.vt() == VT_BOOL && v.ToBool()) {
    record.bHasAttachments = true;
  }
  ReadUnread(item, record);
  GetInt(item, rdo::Item::Importance, record.nImportance);
}

// Meant for a record that holds at least its entry ID, such as one listed with tableColumnsOnly.
// On false the record is unchanged.
bool CBackupStoreSession::CompleteStoreItemRecord(ST_RDO_ITEM_INFORMATION& record, std::string& error) {
  COleDispatchDriver item;
  if (!GetStoreItemByEntryID(item, record.strEntryId, error)) return false;
  CompleteStoreItemRecord(item, record);
  ReleaseDispatchSafe(item);
  return true;
}

// Reads just the fields that the short table query leaves out. A value that cannot be read keeps
// what the record had.
void CBackupStoreSession::CompleteStoreItemRecord(COleDispatchDriver& item, ST_RDO_ITEM_INFORMATION& record) {
  if (item.m_lpDispatch == nullptr) return;
  GetText(item, rdo::Item::SenderName, record.strSenderName);
  FieldTextEither(item, 0x003D001F, 0x003D001E, record.strSubjectPrefix);
  FieldTextEither(item, 0x1035001F, 0x1035001E, record.strInternetMessageId);
  record.dtCreationTime = DateOf(item, rdo::Item::CreationTime, record.dtCreationTime);
  record.dtModificationTime = DateOf(item, rdo::Item::LastModificationTime, record.dtModificationTime);
}

// Refreshes only the subject and the unread mark, leaving the other fields of the record alone.
void CBackupStoreSession::GetStoreItemSubjectInfo(COleDispatchDriver& item, ST_RDO_ITEM_INFORMATION& record) {
  if (item.m_lpDispatch == nullptr) return;
  FieldTextEither(item, 0x0037001E, 0x0037001F, record.strSubject);
  ReadUnread(item, record);
}

// The old item is released first, so a null `item` afterwards means that nothing was opened,
// either for lack of a current store or because the call failed.
void CBackupStoreSession::GetMessageFromStore(COleDispatchDriver& item, const std::string& entryId, int32_t flags,
                                              std::string& error) {
  ReleaseDispatchSafe(item);
  if (!HasCurrentStore()) return;
  GetObject(m_currentStore, rdo::Store::GetItemByEntryId, item, &error, {entryId, flags}, DISPATCH_METHOD);
}

// Success is judged by the object alone. An empty ID gives false with an empty `error`, so callers
// cannot count on a text.
bool CBackupStoreSession::GetStoreItemByEntryID(COleDispatchDriver& item, const std::string& entryId,
                                                std::string& error) {
  error.clear();
  if (entryId.empty()) return false;
  GetMessageFromStore(item, entryId, 16, error);
  return item.m_lpDispatch != nullptr;
}

// Opens the item, saves its body as MHTML to bodyFile and collects what the preview shows. If the
// item cannot be opened, the other outputs stay untouched; on the good way it is left open in
// `item` for the caller, so that object is what tells the two apart.
bool CBackupStoreSession::OpenStoreItemForPreview(COleDispatchDriver& item, const std::string& entryId,
                                                  const std::string& bodyFile, std::list<std::string>& attachmentNames,
                                                  std::string& toText, std::string& senderName,
                                                  std::string& subject, std::string* bodyError) {
  if (bodyFile.empty() || entryId.empty()) return false;
  std::string error;
  GetMessageFromStore(item, entryId, 16, error);
  if (item.m_lpDispatch == nullptr) return false;
  FillStoreAttachmentList(item, attachmentNames);
  GetText(item, rdo::Item::ToText, toText);
  // A body that cannot be saved is reported in bodyError only; sender and subject are still filled
  // in below.
  Do(item, rdo::Item::SaveToFile, {bodyFile, int32_t{rdo::kFormatMhtml}}, bodyError);
  ST_RDO_ITEM_INFORMATION record;
  GetStoreItemHeader(item, record);
  senderName = record.strSenderName;
  subject = record.strSubject;
  // The caller uses the outputs only; the result says nothing.
  return false;
}

// Adds to the list without clearing it. Attachments that cannot be opened are left out: of three
// with an unreadable second, the list gets two names, and the second name belongs to attachment 3.
void CBackupStoreSession::FillStoreAttachmentList(COleDispatchDriver& item, std::list<std::string>& names) {
  COleDispatchDriver attachments;
  if (!GetObject(item, rdo::Item::Attachments, attachments)) return;
  int32_t count = 0;
  GetInt(attachments, rdo::Attachments::Count, count);
  for (int32_t index = 1; index <= count; ++index) {
    COleDispatchDriver attachment;
    if (!GetObject(attachments, rdo::Attachments::Item, attachment, nullptr, {index})) continue;
    std::string ext;
    names.push_back(CRDOFolderHelper::MakeAttachmentFileName(attachment, ext));
    ReleaseDispatchSafe(attachment);
  }
}

#pragma once
// The restore console's one Outlook session over the backup PST files of its backup directories:
// every backup PST is a store of the session, one of them is current, and the folder tree and the
// item listing always work on the current one.
//
// Logon is lazy (the first store added logs on through a temporary profile), the session logs off
// when its last backup store is removed, and every backup PST is added as a reader: the console
// only reads them, and the runner may be writing one of them right now.
//
// Long operations (tree fill, listing) run on a worker thread and reach the user-interface thread
// only through synchronous messages to the two windows the caller sets; the run state (0 run,
// 1 stop, 2 pause) is written by the user-interface thread while they run.
#include <atomic>
#include <cstdint>
#include <list>
#include <string>

#include "common/records/RDOItemInformation.h"
#include "common/session/RDOFolderHelper.h"
#include "restore_console/store/PstPassword.h"
#include "platform/com/DispatchDriver.h"
#include "platform/ui/logic/TreeModel.h"
#include "platform/win/messaging/Messages.h"

// Progress steps to the progress window: wparam 1120 with the folder's item count at the start of
// a listing, 1121 per item read.
inline constexpr win::UINT WM_LIST_PROGRESS = win::WM_USER + 81;
// One listed item to the notify window: wparam 1124, lparam the address of an
// ST_RDO_ITEM_INFORMATION that lives until the message returns.
inline constexpr win::UINT WM_EXPORT_ITEM = win::WM_USER + 82;
inline constexpr win::WPARAM kListProgressStart = 1120;
inline constexpr win::WPARAM kListProgressStep = 1121;
inline constexpr win::WPARAM kExportItemRecord = 1124;

// Run states.
inline constexpr int32_t kStoreSessionRun = 0;
inline constexpr int32_t kStoreSessionStop = 1;
inline constexpr int32_t kStoreSessionPause = 2;

// From this many items on a folder is listed item by item instead of through one table query.
inline constexpr int32_t kTableListingLimit = 5000;

// The folder tree's node codes: image index, selected image index and item data at once.
enum StoreNodeCode : int32_t {
  kNodeAppointment = 1, kNodeDrafts = 2, kNodeInbox = 3, kNodeJournal = 4, kNodeSticky = 5, kNodeOutbox = 6,
  kNodeSentItems = 7, kNodeTask = 8, kNodeDeletedItems = 9, kNodeOther = 10, kNodeContact = 11, kNodeStore = 12,
  kNodeNoName = 15,
};

// The separator of folder paths between the console's parts.
inline constexpr const char kStoreFolderSeparator[] = "<<VSFOLDERTag>>";

// The refusal of a folder change in a backup PST that is protected by a password.
inline constexpr const char kPasswordStoreUnchanged[] =
    "The PST file is protected by a password: its folders are not changed here.";
inline constexpr const char kFailedToAccessFolder[] = "Failed to access the folder.";

class CFolderWalkGuard;

class CBackupStoreSession {
 public:
  CBackupStoreSession();
  ~CBackupStoreSession();
  CBackupStoreSession(const CBackupStoreSession&) = delete;
  CBackupStoreSession& operator=(const CBackupStoreSession&) = delete;

  // --- session and stores
  // Logs on through a new temporary profile (on a temporary PST of its own in a private folder).
  // False, with the text in `error`, when the session cannot be made or the logon fails; whatever
  // was made for it is deleted again. An empty path does nothing.
  bool StoreSessionLogon(const std::string& pstPath, std::string& error, int32_t parentWindow = 0);
  // Adds the backup PST as a store (logging on first when needed) and makes it the current store
  // object; the current store path and top folder are reset, so nothing is listed from it until it
  // is opened by path. True when the file became a store. A file protected by a password opens
  // with the one `askPassword` gets from the user (PstPassword.h); without it, it stays refused.
  bool AddBackupStore(const std::string& pstPath, std::string& error, int32_t parentWindow = 0,
                      const restore::PstPasswordAsk& askPassword = {});
  // Makes the store of that path current (path compared trimmed and without regard to case) and
  // opens its top folder. An empty path: true, nothing changed. A failure leaves no store current.
  bool OpenBackupStore(std::string& error, int32_t parentWindow, const std::string& pstPath);
  // Removes the store of that path; logs off when at most the temporary profile's store remains.
  bool RemoveBackupStore(const std::string& pstPath);
  // Ends the session and deletes its temporary profile and PST.
  void LogoffStoreSession();
  bool IsLoggedOn() const { return m_session.m_lpDispatch != nullptr; }
  // Backup PSTs stay readers; a folder change opens the current store's file for writing for the
  // change alone. BeginStoreChange swaps the current store's reader for a writer (which a job
  // writing the file refuses through its lock) and makes it current; EndStoreChange swaps it back.
  // False, with the text in `error`, when the file cannot be written now; the reader is back then.
  // A file protected by a password is never changed here: its password is kept nowhere, so neither
  // the writer nor the reader after it could open it again.
  bool BeginStoreChange(std::string& error);
  void EndStoreChange();

  // --- run state and windows
  void SetStoreSessionState(int32_t state) { m_runState.store(state, std::memory_order_relaxed); }
  int32_t GetStoreSessionState() const { return m_runState.load(std::memory_order_relaxed); }
  // 0 at once without a progress window; otherwise waits while paused and returns the state.
  int32_t WaitStoreSessionPause();
  void SetStoreSessionWindows(win::HWND notifyWindow, win::HWND progressWindow);
  // The major version of the session component (compared with 10: 8-bit text tags at 10 and below).
  int32_t GetStoreSessionVersion();

  // --- folder tree
  std::string GetCurrentStoreName();
  std::string OpenTopFolder(std::string& error);
  ui::TreeItem ReloadStoreRoot(ui::TreeModel* tree, ui::TreeItem parentNode);
  // Inserts the store node and every folder that can be read below it. False, with the text in
  // `error`, when the store has no top folder or name, or when the folder tree is damaged (a level
  // cannot be read, or the tree loops: each folder is shown once); the folders read are shown then.
  bool RefreshStoreFolderTree(ui::TreeModel* tree, ui::TreeItem parentNode, std::string& error);
  // The sub-folders of `folder` and below, each folder once; `error` gets the damage text of a
  // damaged tree and is left alone otherwise.
  void FillStoreSubFolders(ui::TreeModel* tree, ui::TreeItem parentNode, COleDispatchDriver& folder,
                           std::string& error, bool firstLevel);
  static int32_t GetFolderKindFromClass(const std::string& containerClass);
  bool GetFolderFromStore(const std::string& entryId, COleDispatchDriver& folder, std::string& error);
  bool StoreSessionOpenFolder(const std::string& path, COleDispatchDriver& folder, const std::string& separator,
                              std::string& error);
  bool OpenStoreFolderByFullPath(const std::string& fullPath, COleDispatchDriver& folder, std::string& error);

  // --- item listing
  // Lists one folder of the current store to the windows. False only when the folder cannot be
  // opened. A failing table query falls back to reading item by item. When the folder lists items
  // that cannot be read (a damaged file), `error` says how many of how many and why; the items are
  // sent marked unreadable where the folder's table still gives them, else left out.
  // Folders of fewer than `tableLimit` items are listed through their table (the search passes a
  // limit no folder reaches: it reads table columns only).
  bool ListStoreFolderItems(const std::string& folderPath, const std::string& separator, std::string& error,
                            int32_t tableLimit = kTableListingLimit, bool tableColumnsOnly = false);
  // How many items the last listing could not read (0 when it was stopped or whole).
  int32_t LastListingUnreadable() const { return m_listing.unreadable; }
  // The table path; true means every row was read (or the listing was stopped), false that the
  // caller reads item by item. A row whose item cannot be read is sent with bUnreadable set. With tableColumnsOnly the rows carry only what every contents table
  // holds (KeyRowsQuery), so no message is read for them.
  bool ListStoreItemsByTable(COleDispatchDriver& items, int32_t itemCount, std::string& error,
                             bool tableColumnsOnly = false);
  void SendStoreItemRecord(COleDispatchDriver& item);
  static void GetStoreItemHeader(COleDispatchDriver& item, ST_RDO_ITEM_INFORMATION& record);
  static void GetStoreItemSubjectInfo(COleDispatchDriver& item, ST_RDO_ITEM_INFORMATION& record);
  void GetMessageFromStore(COleDispatchDriver& item, const std::string& entryId, int32_t flags, std::string& error);
  bool GetStoreItemByEntryID(COleDispatchDriver& item, const std::string& entryId, std::string& error);
  // `bodyError` (when given) receives the text of a body file that could not be written.
  bool OpenStoreItemForPreview(COleDispatchDriver& item, const std::string& entryId, const std::string& bodyFile,
                               std::list<std::string>& attachmentNames, std::string& toText,
                               std::string& senderName, std::string& subject, std::string* bodyError = nullptr);
  static void FillStoreAttachmentList(COleDispatchDriver& item, std::list<std::string>& names);

  // The query texts by version (above 10: Unicode text tags).
  static std::string FolderRowsQuery(int32_t majorVersion);
  static std::string ItemRowsQuery(int32_t majorVersion);
  // Entry id, subject, message class, attachment flag, importance, delivery and submit time: the
  // columns of every folder's contents table.
  static std::string KeyRowsQuery(int32_t majorVersion);
  // Reads what a key row lacks from the item itself: sender name, subject prefix, internet message
  // id, creation and modification time. False when the item cannot be opened.
  bool CompleteStoreItemRecord(ST_RDO_ITEM_INFORMATION& record, std::string& error);
  static void CompleteStoreItemRecord(COleDispatchDriver& item, ST_RDO_ITEM_INFORMATION& record);

  const std::string& CurrentStorePath() const { return m_currentStorePath; }
  const std::string& StoreDisplayName() const { return m_storeDisplayName; }
  bool HasCurrentStore() const { return m_currentStore.m_lpDispatch != nullptr; }
  bool HasTopFolder() const { return m_topFolder.m_lpDispatch != nullptr; }

  // The folder helper: its version cache and the default-folder names of the current store.
  CRDOFolderHelper m_helper;

 private:
  bool FillStores(std::string& error);
  void FillFolderLevel(ui::TreeModel* tree, ui::TreeItem parentNode, COleDispatchDriver& folder, bool firstLevel,
                       const std::string& path, CFolderWalkGuard& walk);
  // Replaces the current store by the same file added again (as a writer or as a reader) and opens it.
  bool ReaddCurrentStore(bool writer, std::string& error);
  void ReleaseCurrentStore();
  void DeleteTemporaryProfile();

  std::atomic<int32_t> m_runState{kStoreSessionRun};
  std::string m_currentStorePath;
  std::string m_lastStoreName;
  COleDispatchDriver m_session;
  COleDispatchDriver m_stores;
  COleDispatchDriver m_currentStore;
  COleDispatchDriver m_topFolder;
  std::string m_storeDisplayName;
  std::string m_changingStorePath;  // the file opened for a change, as the store gave its path
  std::string m_versionText;
  // What the last listing read: items that could be read, those that could not, and the first reason.
  struct ListingOutcome {
    int32_t readable = 0;
    int32_t unreadable = 0;
    std::string why;
  };
  ListingOutcome m_listing;
  win::HWND m_notifyWindow;
  win::HWND m_progressWindow;

  // Deleted Items, Outbox, Sent Items, Inbox, Drafts of the current store.

  // What the logon made and log-off deletes.
  std::string m_profileName;
  std::string m_tempFolder;
};

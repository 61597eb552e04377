#pragma once
// A PST message store: folders, messages, named properties, over the node database and the LTP.
//
// Writing. Folders are written as they are created (the folder's property context, its
// hierarchy, contents and associated contents tables, its row in the parent's hierarchy table),
// in one transaction each. A message is written as one node (MessageNode.h) and committed before
// AddMessage returns, so a message whose add returned survives a killed process. The folder's
// contents table is NOT rewritten per message: each folder keeps the rows of the messages added
// since the last flush in memory, and Flush() (also Close()) writes each such folder's contents
// table once (old rows, then the new ones), its PidTagContentCount and PidTagContentUnreadCount,
// and its row in the parent's hierarchy table. Adding a message therefore costs the same in an
// empty folder and in one of 100,000 messages.
//
// Table commits. The store also flushes on its own while messages are added (TableCommitPolicy):
// after 2 seconds (or twenty times what the last flush took, when that is more), or after 500
// added messages (or half the rows the last flush wrote, when that is more), whichever comes
// first. A file whose writer is killed thus shows every message added
// up to its last table commit to readers that go by the contents tables (and passes pstcheck,
// which takes messages that no table lists yet in a file not closed cleanly for what a killed
// writer leaves); the messages added after it are in the file too, and the next writable open
// lists them. The bound on items grows with the tables so that the rewrites of a large folder
// cost a bounded share of the adds; the bound on time keeps what a killed writer's readers miss
// to a few seconds.
//
// Recovery. A file that was not closed (the node database found its allocation maps marked
// invalid) may hold messages that its folders' contents tables do not list yet. Opening it for
// writing rebuilds the contents table (and counts) of every folder whose rows differ from the
// message nodes whose parent is that folder; opening it read-only gives the same rows in memory.
//
// Threads: one PstStore per open file; calls are serialised inside, so sessions of one process
// may share it. Other processes are kept out by the node database's file lock. Messages that
// threads add while another thread holds the store wait for it in a queue: the holder writes their
// nodes after its own and commits them all at once (one write of the changed tree pages and one
// header for them all), and each of those adds returns when that commit has.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/outlook/pst/PstTypes.h"
#include "platform/outlook/pst/ltp/PropValue.h"
#include "platform/outlook/pst/ltp/TableContext.h"
#include "platform/outlook/pst/messaging/Message.h"
#include "platform/outlook/pst/messaging/NameToIdMap.h"
#include "platform/outlook/pst/messaging/PstSearch.h"
#include "platform/outlook/pst/ndb/NdbFormat.h"
#include "platform/outlook/pst/ndb/PstFileIo.h"
#include "platform/win/SpinLock.h"
#include "platform/win/Status.h"

namespace pst {

class NdbFile;
struct BuiltMessage;

// Why opening a store failed, for callers that answer each case differently (a wrong password
// asks again; a locked file waits). The error text says the same in words.
enum class OpenError {
  kNone,
  kNotFound,       // no such file, or it cannot be read
  kNotPst,         // not a PST file at all
  kOst,            // an offline folder file (OST), which the engine does not open
  kTruncated,      // shorter than its header says
  kDamaged,        // checksums, trees or the store's own nodes are broken
  kLocked,         // another process writes the file (or reads it, when writing was asked)
  kWrongPassword,  // the store has a password and another one (or none) was given
};

struct OpenOptions {
  bool writable = false;
  // Checked against the store's password (as Outlook checks it: by its CRC-32). A store without
  // a password opens with any.
  std::string password;
  // How the file is opened: the real file, or (in tests) one that fails where it is told to.
  PstFileOpener openFile = OpenPosixFile;
};

struct FolderInfo {
  NID nid = 0;
  NID parent = 0;  // the root folder is its own parent
  std::string displayName;
  std::string containerClass;
  int32_t contentCount = 0;
  int32_t unreadCount = 0;
  bool hasSubfolders = false;
  bool searchFolder = false;
};

class PstStore {
 public:
  // A new store at `path` (which must not exist) in that format, open for writing: the nodes,
  // folders and tables of a blank store as Outlook writes it (StoreLayout.h), with a new record
  // key and the display name given.
  static std::unique_ptr<PstStore> Create(const std::string& path, const std::string& displayName,
                                          std::string& error, FileFormat format = FileFormat::kUnicode);
  // The same, with the failure's kind beside its text (NoSpace for a full disk or quota).
  static std::unique_ptr<PstStore> Create(const std::string& path, const std::string& displayName,
                                          win::Status& status, FileFormat format = FileFormat::kUnicode);
  // Opens a Unicode or ANSI store without a password: files protected by one are refused (their
  // content is not encrypted, but the owner asked for it to be kept private).
  static std::unique_ptr<PstStore> Open(const std::string& path, bool writable, std::string& error);
  // Opens a Unicode or ANSI store, checking the password; `why` says why not.
  static std::unique_ptr<PstStore> Open(const std::string& path, const OpenOptions& options, OpenError& why,
                                        std::string& error);
  // The store of a file for every session of this process: the instance that is open already
  // (when it is writable, or writing was not asked for), else a new one. Its last holder closes
  // it. A second writer of one file would be refused by the file lock; sessions share instead.
  static std::shared_ptr<PstStore> OpenShared(const std::string& path, const OpenOptions& options, OpenError& why,
                                              std::string& error);
  // Closes the store if Close() was not called (errors are lost then).
  ~PstStore();
  PstStore(const PstStore&) = delete;
  PstStore& operator=(const PstStore&) = delete;

  // Writes the contents tables and counts of the folders that received messages.
  bool Flush(std::string& error);
  // When the store flushes on its own while messages are added; 0 turns a bound off.
  struct TableCommitPolicy {
    std::chrono::milliseconds interval{2000};
    std::size_t items = 500;
  };
  void SetTableCommitPolicy(const TableCommitPolicy& policy);
  // Flushes that wrote tables since the store was opened.
  uint64_t TableCommits() const;
  // Flushes and closes the file; the store cannot be used afterwards.
  bool Close(std::string& error);

  bool Writable() const;
  // Why the store takes no more changes (ok while it takes them): a write failed part-way, and
  // every change since fails as that one did. Its kind is what callers decide by: NoSpace for a
  // full disk or quota, and for a file at the file system's largest size (systemError EFBIG); Io
  // for another refusal of the system; Corruption for damage met while changing. Kept after Close.
  win::Status ChangeFailure() const;
  // The file's size as its header records it (what a run compares with its split size).
  uint64_t FileSize() const;
  // An ANSI (32-bit) file: written in its own format, at most LargestFileSize() bytes.
  bool IsAnsi() const;
  // The size the file never grows past (UINT64_MAX for a Unicode file): a change that would take
  // it there fails, as on a full disk, with the failure's kind NoSpace and error number EFBIG.
  uint64_t LargestFileSize() const;
  // What a change refused at that size says.
  static std::string LargestFileSizeText();
  bool HasPassword() const;
  // Whether a password given to open the store is its password (any is, when it has none).
  bool PasswordMatches(const std::string& password) const;
  // Sets the store's password; an empty one removes it.
  bool SetPassword(const std::string& password, std::string& error);
  std::string DisplayName() const;
  bool ReadStoreProperties(PropertyMap& props, std::string& error);
  // Folders whose contents tables Open rebuilt (writable) or found stale (read-only).
  std::size_t RebuiltFolders() const;

  // --- Folders ---
  NID RootFolder() const;
  NID IpmSubtree() const;    // "Top of Outlook data file": where the user's folders go
  NID DeletedItems() const;
  NID SearchRoot() const;

  bool GetFolder(NID folder, FolderInfo& info, std::string& error);
  // Whether the folder is in the store, without reading it.
  bool HasFolder(NID folder, std::string& error);
  bool ReadFolderProperties(NID folder, PropertyMap& props, std::string& error);
  // Sub-folders in hierarchy-table order.
  bool ListSubfolders(NID folder, std::vector<FolderInfo>& children, std::string& error);
  // The sub-folder of that name, compared without regard to letter case (Unicode case folding);
  // child is 0 when there is none.
  bool FindSubfolder(NID folder, std::string_view name, NID& child, std::string& error);
  // Every folder below `top` (not `top` itself), parents before children; stops when visit
  // returns false. A folder listed twice (a hierarchy that loops) is visited once, and the walk
  // then fails with a text naming it.
  bool WalkFolders(NID top, const std::function<bool(const FolderInfo&, int depth)>& visit, std::string& error);
  // A new sub-folder; containerClass "IPF.Note", "IPF.Appointment", "IPF.Contact", ... or empty.
  // Fails when the parent has a sub-folder of that name already.
  bool CreateFolder(NID parent, const std::string& name, const std::string& containerClass, NID& folder,
                    std::string& error);

  // Renames a folder (its display name, its row in the parent's hierarchy table). Fails for the
  // store's special folders and when a sibling has that name already.
  bool RenameFolder(NID folder, const std::string& name, std::string& error);
  // Changes or removes properties of a folder (not its name, counts or tables).
  bool SetFolderProperties(NID folder, const PropertyMap& changes, const std::vector<PropTag>& removals,
                           std::string& error);
  // Moves a folder with everything below it under another folder. Fails for special folders, a
  // move below itself and a name the new parent has already.
  bool MoveFolder(NID folder, NID newParent, std::string& error);
  // Deletes a folder with every sub-folder and message below it; their space is reused. Fails for
  // the store's special folders.
  bool DeleteFolder(NID folder, std::string& error);

  // --- Messages ---
  bool AddMessage(NID folder, const MessageData& message, NID& nid, std::string& error);
  // The folder's contents-table rows (row id: the message's NID), messages added since the
  // last flush included.
  bool ListContents(NID folder, std::vector<TableRow>& rows, std::string& error);
  // The same with only the values of the columns of these property ids in the rows (every
  // column's when the list is empty): a listing that needs a few columns decodes only those.
  bool ListContents(NID folder, std::vector<TableRow>& rows, std::string& error,
                    const std::vector<uint16_t>& onlyColumnIds);
  bool ReadMessage(NID message, MessageData& out, std::string& error);
  // The folder a message is in.
  bool FolderOfMessage(NID message, NID& folder, std::string& error);
  // Replaces a message's properties, recipients and attachments with `message` (read it, change
  // it, write it back); its NID and folder stay.
  bool UpdateMessage(NID message, const MessageData& data, std::string& error);
  // Moves a message into another folder; its NID stays.
  bool MoveMessage(NID message, NID toFolder, std::string& error);
  bool CopyMessage(NID message, NID toFolder, NID& copy, std::string& error);
  // Deletes a message; its space is reused.
  bool DeleteMessage(NID message, std::string& error);
  // Messages of a folder whose property `tag` has `value` (texts compared exactly), found through
  // the folder's contents table where it has that column, without reading every message
  // (PstSearch.h). Repeated lookups in one folder are answered from an index built at the first.
  bool FindMessages(NID folder, PropTag tag, const PropValue& value, std::vector<NID>& found, std::string& error);
  // The values of `tags` of every message of a folder (row id: the message's NID; contents-table
  // order, messages added since the last flush included), from the contents table where it has
  // the columns, else from the messages' property contexts. A text tag matches its property in
  // either text type. What a duplicate test reads once per folder.
  bool ReadFolderValues(NID folder, const std::vector<PropTag>& tags, std::vector<TableRow>& rows,
                        std::string& error);

  // --- Named properties (MS-PST 2.4.7) ---
  bool FindNamedProperty(const PropertyName& name, uint16_t& propId) const;
  // The id of a name, added to the store's map (and committed) when it is new.
  bool AddNamedProperty(const PropertyName& name, uint16_t& propId, std::string& error);
  bool NameOfProperty(uint16_t propId, PropertyName& name) const;
  // The value of a named property of that type in a property set; null when the store does not
  // know the name or the set has no such value.
  const PropValue* FindNamedValue(const PropertyMap& props, const PropertyName& name, uint16_t type) const;

  // The node database underneath, for tools and tests.
  NdbFile& Ndb();

 private:
  // One attempt of Open; `changedUnder` tells that the file's writer committed while it read.
  static std::unique_ptr<PstStore> OpenOnce(const std::string& path, const OpenOptions& options, OpenError& why,
                                            std::string& error, bool& changedUnder);
  // Changes to a folder's contents table since the last flush. `removed`: ids whose row in the
  // stored table goes; `added`: rows to append, packed (PackRow) to keep memory small. An id is
  // in `added` at most once and never also has a stored row that is not in `removed`.
  struct PendingRows {
    std::vector<std::pair<NID, Bytes>> added;
    std::set<NID> removed;
    int32_t unreadDelta = 0;
    std::size_t bytes = 0;
    int64_t storedRows = -1;  // the rows of the stored table (-1: not read yet)
  };

  using SharedColumns = std::shared_ptr<const std::vector<PropTag>>;

  // An add whose message node is built, waiting for its turn at the store (see Threads above).
  // Filled in by the thread that writes it; `done` is its last change, after which the waiting
  // thread owns the add again.
  struct WaitingAdd {
    NID folder = 0;
    BuiltMessage* built = nullptr;
    bool queued = false;
    bool ok = false;
    NID nid = 0;
    std::string error;
    TableRow row;  // its row in the folder's contents table, once its node is written
    // The row made while the message was built, for the columns it was made for: its row id is
    // filled in when the message has its NID. Made again when the folder's columns changed.
    SharedColumns rowColumns;
    Bytes packedRow;
    bool unread = false;
    std::size_t bytes = 0;  // the message's size, as it is written
    std::atomic<bool> done{false};
  };

  PstStore() = default;
  // Writes `own` and the adds waiting, commits them, and returns whether `own` was added; or waits
  // while another thread does that.
  bool CommitAdds(WaitingAdd& own);
  // Checks an add and writes its message node, without committing; false with add.error set.
  bool PutAddLocked(WaitingAdd& add);
  bool Load(bool staleMaps, std::string& error);
  bool CheckOpen(bool write, std::string& error) const;
  // A read that failed in a store open for reading, when a writer in another process changed the
  // file since: says so, as the likely cause. Returns false.
  bool ReadFailed(std::string& error) const;
  bool CheckFolder(NID folder, NID& parent, std::string& error);
  bool ReadProps(NID nid, PropertyMap& props, std::string& error);
  bool FolderInfoOf(NID folder, FolderInfo& info, std::string& error);
  bool ChildrenOf(NID folder, std::vector<NID>& children, std::string& error);
  bool ContentsColumns(NID folder, std::vector<PropTag>& columns, std::string& error);
  bool ContentsColumns(NID folder, SharedColumns& columns, std::string& error);
  void SetContentsColumns(NID folder, std::vector<PropTag> columns);
  // The columns known for a folder, without the store's lock; null when none are known yet.
  SharedColumns KnownContentsColumns(NID folder) const;
  bool StoredContents(NID folder, TableData& table, std::string& error,
                      const std::vector<uint16_t>& onlyColumnIds = {});
  bool ScanMessages(std::string& error);
  bool ReconciledContents(NID folder, TableData& table, bool& changed, std::string& error);
  bool RebuildStaleFolders(std::string& error);
  bool WriteContents(NID folder, const TableData& table, int32_t unread, std::string& error);
  bool WriteFolderCounts(NID folder, int32_t count, int32_t unread, std::string& error);
  // Writes one folder's contents table: the stored rows, streamed, without those removed, then
  // the added ones; and its counts. Does not commit.
  // `written`: the rows the table holds now.
  bool FlushFolder(NID folder, const PendingRows& pending, std::size_t& written, std::string& error);
  // `packed`: the row packed already (empty: packed here).
  void AddPendingRow(NID folder, NID message, const TableRow& row, bool unread, Bytes packed = {});
  // Takes a message's row out of its folder's table (pending until the flush).
  void RemovePendingRow(NID folder, NID message, bool unread);
  // Flushes when the rows waiting take much memory, or the table commit policy says so.
  bool FlushIfDue(std::string& error);
  // A folder's waiting rows, made with the row count of its stored table.
  PendingRows& PendingOf(NID folder);
  // The room the close needs to write the waiting rows: each of their folders' tables written
  // anew (its stored rows and the waiting ones, sized like the waiting ones, with a quarter more
  // for the heap and the blocks), its counts, and the B-tree pages of the commit.
  uint64_t RoomToClose() const;
  // The node database takes that room into account before each change (NdbFile::SetCloseReserve).
  void KeepRoomForClose();
  bool RemoveHierarchyRow(NID parent, NID child, std::string& error);
  bool SetSubfoldersFlag(NID folder, bool value, std::string& error);
  bool CheckChangeableFolder(NID folder, NID& parent, std::string& error);
  bool SiblingNamed(NID parent, std::string_view name, NID except, bool& exists, std::string& error);
  bool ContentsIds(NID folder, std::vector<NID>& ids, std::string& error);
  bool MessageRow(NID message, NID folder, TableRow& row, bool& unread, std::string& error);
  bool UpdateHierarchyRow(NID parent, NID child, const PropertyMap& childProps, std::string& error);
  bool FlushLocked(std::string& error);
  bool CloseLocked(std::string& error);
  // Lookups by value (PstSearch.cpp).
  std::vector<PropTag> NewFolderContentsColumns();
  bool VisitFolderValues(NID folder, const std::vector<PropTag>& tags,
                         const std::function<void(NID, PropertyMap&)>& visit, std::string& error);
  // Called for each message of a commit of adds after it: keeps the indexes that were in step
  // before the commit (at `stampBefore`) in step.
  void SearchMessageAdded(NID folder, NID message, const PropertyMap& props, uint32_t stampBefore);

  // Recursive: WalkFolders visitors may call the store. Threads adding messages take it for tens
  // of microseconds each, and a waiter spins that long before it sleeps.
  static constexpr std::chrono::microseconds kStoreSpin{100};
  mutable win::CAdaptiveRecursiveMutex mutex_{kStoreSpin};
  // Set while the holder's turn is known to be long (its adds' messages are large, or it rewrites
  // the contents tables): a thread waiting for it sleeps at once instead of spinning first, since
  // the turn outlasts the spin (a third of the spinning, before, ended in a sleep all the same).
  static constexpr std::size_t kLongTurnBytes = 128 * 1024;
  std::atomic<bool> longTurn_{false};
  class LongTurn;
  // The adds waiting for the holder of mutex_ to write them (taken for a push or a swap only).
  std::mutex waitingLock_;
  std::vector<WaitingAdd*> waiting_;
  // The checks threads adding messages make on every item take no turn at mutex_ behind another
  // thread's commit: the name-to-id map has a lock of its own (changed only with mutex_ held as
  // well, so that readers under mutex_ need not take it); whether the file takes changes and its
  // size are answered from the last look while a change holds the store (the add checks them
  // again under the lock); a folder found is remembered until a folder is deleted or moved.
  mutable std::shared_mutex namesLock_;
  mutable std::atomic<bool> lastWritable_{false};
  mutable std::atomic<uint64_t> lastSize_{0};
  mutable std::atomic<bool> lastKnown_{false};
  std::atomic<uint32_t> folderEpoch_{0};
  struct FolderEpochBump {
    std::atomic<uint32_t>& epoch;
    ~FolderEpochBump() { ++epoch; }
  };
  mutable std::atomic<uint64_t> folderFound_{0};  // (epoch << 32) | folder NID, 0: none
  CryptMethod encoding_ = CryptMethod::kNone;  // fixed once loaded
  FileFormat format_ = FileFormat::kUnicode;   // the same
  LtpWriteOptions writeOptions_;               // how nodes are laid out in this file (and its code page)
  std::unique_ptr<NdbFile> ndb_;
  bool closed_ = false;
  win::Status closeFailure_;  // ChangeFailure() of a file let go of without closing
  Bytes recordKey_;
  std::string displayName_;
  NID ipmSubtree_ = 0;
  NID deletedItems_ = 0;
  NID searchRoot_ = 0;
  NameToIdMap names_;
  std::map<NID, PendingRows> pending_;                    // writable stores
  std::size_t pendingBytes_ = 0;
  std::size_t pendingAdds_ = 0;                           // rows added since the last flush
  std::chrono::steady_clock::time_point firstPendingAt_;  // when the first of them was added
  std::size_t lastFlushRows_ = 0;                         // rows the last flush wrote
  std::chrono::steady_clock::duration lastFlushTime_{};   // what it took
  TableCommitPolicy tableCommitPolicy_;
  uint64_t tableCommits_ = 0;
  // Cache of the folders' contents-table columns. Changed only by a holder of the store's lock,
  // with `columnsLock_` held as well; an add being built reads it under `columnsLock_` alone, to
  // make its row before its turn at the store.
  std::map<NID, SharedColumns> contentsColumns_;
  mutable std::mutex columnsLock_;
  bool stale_ = false;                                    // read-only store left unclosed
  bool scanned_ = false;
  std::map<NID, std::vector<NID>> messagesByFolder_;      // from the node tree, when stale
  std::map<NID, std::pair<TableData, bool>> reconciled_;  // read-only stale store: rows, changed
  std::size_t rebuiltFolders_ = 0;
  uint32_t codePage_ = 1252;  // of 8-bit texts whose item names no code page of its own
  bool hasPassword_ = false;
  uint32_t passwordChecksum_ = 0;  // what PidTagPstPassword holds; 0 for none
  std::vector<FolderValueIndex> searchIndexes_;
  uint64_t searchUses_ = 0;
};

}  // namespace pst

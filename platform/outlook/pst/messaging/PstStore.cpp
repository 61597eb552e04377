#include "platform/outlook/pst/messaging/PstStore.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <set>

#include "platform/outlook/pst/ltp/Heap.h"
#include "platform/outlook/pst/ltp/PropertyContext.h"
#include "platform/outlook/pst/messaging/MessageNode.h"
#include "platform/outlook/pst/messaging/PropTags.h"
#include "platform/outlook/pst/messaging/StoreLayout.h"
#include "platform/outlook/pst/ndb/NdbFile.h"
#include "platform/win/Text.h"

namespace pst {

namespace {

// How the store reads the 8-bit texts of folders and tables: in the store's code page, unless
// an item or row names its own.
LtpReadOptions StoreReadOptions(uint32_t codePage) {
  LtpReadOptions options;
  options.codePage = codePage;
  options.codePageTags = TextCodePageTags();
  return options;
}

// The columns of a table from its TCINFO alone (the heap's user root), without reading the
// row matrix: what a folder's new rows need, however many rows the table has.
bool ReadTableColumns(INodeSource& node, std::vector<PropTag>& columns, std::string& error) {
  Heap heap;
  if (!heap.Load(node, error)) return false;
  std::span<const uint8_t> info;
  if (heap.ClientSig() != bTypeTC || !heap.Item(heap.UserRoot(), info, error) || info.size() < kTcInfoFixedSize ||
      info[0] != bTypeTC) {
    if (error.empty()) error = "not a table context";
    return false;
  }
  const std::size_t count = info[1];
  if (info.size() < kTcInfoFixedSize + count * kTcColDescSize) {
    error = "TCINFO is shorter than its columns";
    return false;
  }
  columns.clear();
  for (std::size_t i = 0; i < count; ++i) {
    const PropTag tag = Get32(&info[kTcInfoFixedSize + i * kTcColDescSize]);
    if (tag != PidTagLtpRowId && tag != PidTagLtpRowVer) columns.push_back(tag);
  }
  return true;
}

bool IsUnread(const PropertyMap& values) {
  auto it = values.find(PidTagMessageFlags);
  const int32_t* flags = it == values.end() ? nullptr : it->second.Get<int32_t>();
  return flags && (*flags & MSGFLAG_READ) == 0;
}

// Rows waiting for their folder's flush are kept as bytes (about a tenth of a PropertyMap's
// memory): row id, version, then tag, size and stored bytes of each cell (texts as UTF-8 for
// 8-bit ones, so nothing is lost to a code page).
constexpr uint32_t kPackCodePage = 65001;

bool PackRow(const TableRow& row, Bytes& out, std::string& error) {
  out.clear();
  auto put32 = [&](uint32_t v) {
    out.resize(out.size() + 4);
    Put32(out.data() + out.size() - 4, v);
  };
  put32(row.rowId);
  put32(row.rowVersion);
  for (const auto& [tag, value] : row.values) {
    Bytes bytes;
    if (!EncodeValue(value, kPackCodePage, bytes, error)) return false;
    put32(tag);
    put32(static_cast<uint32_t>(bytes.size()));
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  return true;
}

// Walks a packed row: its id and version, then `cell` with each cell's tag and bytes (false from it
// ends the walk). False for bytes that do not unpack or a walk ended so.
template <typename Cell>
bool ForEachPackedCell(const Bytes& packed, uint32_t& rowId, uint32_t& rowVersion, Cell&& cell) {
  std::size_t at = 0;
  auto get32 = [&](uint32_t& v) {
    if (packed.size() - at < 4) return false;
    v = Get32(&packed[at]);
    at += 4;
    return true;
  };
  if (!get32(rowId) || !get32(rowVersion)) return false;
  while (at < packed.size()) {
    uint32_t tag = 0, size = 0;
    if (!get32(tag) || !get32(size) || packed.size() - at < size) return false;
    if (!cell(tag, std::span<const uint8_t>(packed.data() + at, size))) return false;
    at += size;
  }
  return true;
}

bool UnpackRow(const Bytes& packed, TableRow& row, std::string& error) {
  row = TableRow();
  return ForEachPackedCell(packed, row.rowId, row.rowVersion, [&](PropTag tag, std::span<const uint8_t> bytes) {
    PropValue value;
    if (!DecodeValue(TagType(tag), bytes, kPackCodePage, value, error)) return false;
    row.values.emplace(tag, std::move(value));
    return true;
  });
}

// A waiting row as a table stores its cells, taken straight from its packed bytes, which are the
// bytes the table writer makes of its values (fixed-size values as their bits): a flush need not
// decode a row's texts to encode them again. False for a row with 8-bit texts, packed as UTF-8 but
// stored in the file's code page (such a row is decoded and written from its values), or one that
// does not unpack.
bool RawRowOfPacked(const Bytes& packed, RawTableRow& row) {
  row.count = 0;
  return ForEachPackedCell(packed, row.rowId, row.rowVersion, [&](PropTag tag, std::span<const uint8_t> bytes) {
    const uint16_t type = TagType(tag);
    if (type == PT_STRING8 || type == PT_MV_STRING8) return false;
    if (row.cells.size() == row.count) row.cells.emplace_back();
    RawTableRow::Cell& cell = row.cells[row.count++];
    cell.tag = tag;
    cell.bits = 0;
    cell.bytes.clear();
    const std::size_t fixed = FixedSize(type);
    if (fixed != 0 && fixed <= 8) {
      if (bytes.size() != fixed) return false;
      for (std::size_t i = 0; i < bytes.size(); ++i) cell.bits |= static_cast<uint64_t>(bytes[i]) << (8 * i);
    } else {
      cell.bytes.assign(bytes.begin(), bytes.end());
    }
    return true;
  });
}

// Memory the rows waiting for a flush may take before the store flushes on its own: an eighth of
// the tables the last flush wrote, within these bounds. A run's memory then hardly grows with its
// folders (a folder of 30,000 messages held some 8 MB of waiting rows at the lower bound of half
// its rows), while a folder of hundreds of thousands of messages is not rewritten at every few
// thousand.
constexpr std::size_t kMinPendingBytes = 2u << 20;
constexpr std::size_t kMaxPendingBytes = 24u << 20;

// How the LTP lays a store's nodes out in a file of that format, with 8-bit texts in that code page.
LtpWriteOptions FileWriteOptions(FileFormat format, uint32_t codePage) {
  LtpWriteOptions options;
  options.codePage = codePage;
  options.blockData = LayoutOf(format).maxBlockData;
  options.narrowRowIndex = format == FileFormat::kAnsi;
  return options;
}

}  // namespace

std::unique_ptr<PstStore> PstStore::Create(const std::string& path, const std::string& displayName,
                                           std::string& error, FileFormat format) {
  win::Status status;
  std::unique_ptr<PstStore> store = Create(path, displayName, status, format);
  if (!store) error = status.text;
  return store;
}

std::unique_ptr<PstStore> PstStore::Create(const std::string& path, const std::string& displayName,
                                           win::Status& status, FileFormat format) {
  // The store's nodes are written before the file gets its name (NdbFile::Create), so a file
  // under that name is always a whole store.
  auto writeStore = [&displayName, format](NdbFile& ndb, std::string& failure) {
    // The special folders take the first normal-folder NIDs from the file's counters, as in a
    // file Outlook makes; their tables' counters follow in step.
    for (NID expected : {kNidIpmSubtree, kNidSearchRoot, kNidDeletedItems, kNidCommonViews}) {
      for (unsigned type : {kNidTypeNormalFolder, kNidTypeHierarchyTable, kNidTypeContentsTable,
                            kNidTypeAssocContentsTable}) {
        if (ndb.NewNid(type) != ((expected & ~0x1Fu) | type)) {
          failure = "the new file's NID counters are not those of a blank store";
          return false;
        }
      }
    }
    std::vector<LayoutNode> nodes;
    if (!BuildNewStoreLayout(displayName, nodes, failure, FileWriteOptions(format, 1252))) return false;
    for (const auto& node : nodes) {
      if (!ndb.PutNode(node.nid, node.parent, node.content, failure)) return false;
    }
    return true;
  };
  auto ndb = NdbFile::Create(path, status, writeStore, format);
  if (!ndb) return nullptr;
  std::unique_ptr<PstStore> store(new PstStore());
  store->ndb_ = std::move(ndb);
  store->KeepRoomForClose();
  std::string error;
  if (!store->Load(false, error)) {
    // What the engine just wrote does not read back as a store.
    status = win::Status::Fail(win::Failure::Corruption, error);
    store->ndb_.reset();
    store->closed_ = true;
    ::unlink(path.c_str());
    return nullptr;
  }
  return store;
}

std::unique_ptr<PstStore> PstStore::Open(const std::string& path, bool writable, std::string& error) {
  OpenOptions options;
  options.writable = writable;
  OpenError why = OpenError::kNone;
  return Open(path, options, why, error);
}

PstStore::~PstStore() {
  std::lock_guard lock(mutex_);
  if (!closed_ && ndb_) {
    std::string ignored;
    CloseLocked(ignored);
  }
}

bool PstStore::Load(bool staleMaps, std::string& error) {
  PropertyMap store;
  codePage_ = 1252;
  if (!ReadProps(NID_MESSAGE_STORE, store, error)) {
    error = "the message store: " + error;
    return false;
  }
  codePage_ = TextCodePageOf(store, StoreReadOptions(1252));
  hasPassword_ = GetLong(store, PidTagPstPassword) != 0;
  const PropValue* key = FindProp(store, PidTagRecordKey);
  if (!key || !key->Get<Bytes>() || key->Get<Bytes>()->size() != 16) {
    error = "the message store has no record key";
    return false;
  }
  recordKey_ = *key->Get<Bytes>();
  displayName_ = GetText(store, TagId(PidTagDisplayName));
  auto folderOf = [&](PropTag tag, NID fallback) {
    const PropValue* id = FindProp(store, tag);
    const NID nid = id && id->Get<Bytes>() ? NidOfEntryId(recordKey_, *id->Get<Bytes>()) : 0;
    return nid != 0 ? nid : fallback;
  };
  ipmSubtree_ = folderOf(PidTagIpmSubtreeEntryId, kNidIpmSubtree);
  deletedItems_ = folderOf(PidTagIpmWastebasketEntryId, 0);
  searchRoot_ = folderOf(PidTagFinderEntryId, 0);

  encoding_ = ndb_->Encoding();
  format_ = ndb_->Format();
  writeOptions_ = FileWriteOptions(format_, codePage_);
  PropertyMap names;
  NameToIdMap parsed;
  if (!ReadProps(NID_NAME_TO_ID_MAP, names, error) || !parsed.Parse(names, error)) {
    error = "the name-to-id map: " + error;
    return false;
  }
  {
    std::unique_lock namesLock(namesLock_);
    names_ = std::move(parsed);
  }
  NodeEntry root;
  if (!ndb_->FindNode(NID_ROOT_FOLDER, root, error)) {
    error = "the root folder: " + error;
    return false;
  }
  if (staleMaps) {
    if (ndb_->Writable()) return RebuildStaleFolders(error);
    stale_ = true;
  }
  return true;
}

bool PstStore::CheckOpen(bool write, std::string& error) const {
  if (closed_ || !ndb_) {
    error = "the store is closed";
    return false;
  }
  if (write && !ndb_->Writable()) {
    error = "the store is open for reading only";
    return false;
  }
  return true;
}

bool PstStore::ReadFailed(std::string& error) const {
  static constexpr std::string_view kChanged = "the file was changed by its writer";
  if (ndb_ && !ndb_->Writable() && error.find(kChanged) == std::string::npos && ndb_->ChangedSinceOpen()) {
    error = "the file was changed by its writer since it was opened here; open it again (" + error + ")";
  }
  return false;
}

bool PstStore::ReadProps(NID nid, PropertyMap& props, std::string& error) {
  auto node = ndb_->OpenNode(nid, error);
  if (!node) return false;
  return ReadPropertyContext(*node, props, error, StoreReadOptions(codePage_));
}

bool PstStore::CheckFolder(NID folder, NID& parent, std::string& error) {
  NodeEntry entry;
  bool found = false;
  if (!ndb_->FindNode(folder, entry, found, error)) return false;
  const unsigned type = NidTypeOf(folder);
  if (!found || (type != kNidTypeNormalFolder && type != kNidTypeSearchFolder)) {
    error = "there is no folder " + TagText(folder);
    return false;
  }
  parent = entry.parentNid;
  return true;
}

bool PstStore::FolderInfoOf(NID folder, FolderInfo& info, std::string& error) {
  info = FolderInfo();
  PropertyMap props;
  if (!CheckFolder(folder, info.parent, error) || !ReadProps(folder, props, error)) {
    error = "folder " + TagText(folder) + ": " + error;
    return ReadFailed(error);
  }
  info.nid = folder;
  info.searchFolder = NidTypeOf(folder) == kNidTypeSearchFolder;
  info.displayName = GetText(props, TagId(PidTagDisplayName));
  info.containerClass = GetText(props, TagId(PidTagContainerClass));
  info.contentCount = GetLong(props, PidTagContentCount);
  info.unreadCount = GetLong(props, PidTagContentUnreadCount);
  const PropValue* sub = FindProp(props, PidTagSubfolders);
  info.hasSubfolders = sub && sub->Get<bool>() && *sub->Get<bool>();
  if (auto it = pending_.find(folder); it != pending_.end()) {
    info.contentCount +=
        static_cast<int32_t>(it->second.added.size()) - static_cast<int32_t>(it->second.removed.size());
    info.unreadCount += it->second.unreadDelta;
  }
  if (stale_ && !info.searchFolder) {
    TableData table;
    bool changed = false;
    if (!ReconciledContents(folder, table, changed, error)) return false;
    if (changed) {
      info.contentCount = static_cast<int32_t>(table.rows.size());
      info.unreadCount = static_cast<int32_t>(
          std::count_if(table.rows.begin(), table.rows.end(), [](const TableRow& r) { return IsUnread(r.values); }));
    }
  }
  return true;
}

bool PstStore::ChildrenOf(NID folder, std::vector<NID>& children, std::string& error) {
  children.clear();
  NID parent = 0;
  if (!CheckFolder(folder, parent, error)) return false;
  if (NidTypeOf(folder) == kNidTypeSearchFolder) return true;
  auto node = ndb_->OpenNode(HierarchyTableOf(folder), error);
  TableReader reader;
  if (!node || !reader.Open(*node, error)) {
    error = "the hierarchy table of folder " + TagText(folder) + ": " + error;
    return false;
  }
  for (std::size_t i = 0; i < reader.RowCount(); ++i) {
    TableRow row;
    if (!reader.ReadRow(i, row, error)) return false;
    // The root folder is its own parent: never list a folder under itself.
    if (row.rowId != folder) children.push_back(row.rowId);
  }
  return true;
}

bool PstStore::ContentsColumns(NID folder, std::vector<PropTag>& columns, std::string& error) {
  SharedColumns shared;
  if (!ContentsColumns(folder, shared, error)) return false;
  columns = *shared;
  return true;
}

bool PstStore::ContentsColumns(NID folder, SharedColumns& columns, std::string& error) {
  if (auto it = contentsColumns_.find(folder); it != contentsColumns_.end()) {
    columns = it->second;
    return true;
  }
  std::vector<PropTag> read;
  auto node = ndb_->OpenNode(ContentsTableOf(folder), error);
  if (!node || !ReadTableColumns(*node, read, error)) {
    error = "the contents table of folder " + TagText(folder) + ": " + error;
    return false;
  }
  SetContentsColumns(folder, std::move(read));
  columns = contentsColumns_[folder];
  return true;
}

void PstStore::SetContentsColumns(NID folder, std::vector<PropTag> columns) {
  auto shared = std::make_shared<const std::vector<PropTag>>(std::move(columns));
  std::lock_guard lock(columnsLock_);
  contentsColumns_[folder] = std::move(shared);
}

PstStore::SharedColumns PstStore::KnownContentsColumns(NID folder) const {
  std::lock_guard lock(columnsLock_);
  auto it = contentsColumns_.find(folder);
  return it == contentsColumns_.end() ? nullptr : it->second;
}

bool PstStore::StoredContents(NID folder, TableData& table, std::string& error,
                              const std::vector<uint16_t>& onlyColumnIds) {
  auto node = ndb_->OpenNode(ContentsTableOf(folder), error);
  LtpReadOptions options = StoreReadOptions(codePage_);
  options.onlyColumnIds = onlyColumnIds;
  if (!node || !ReadTableContext(*node, table, error, options)) {
    error = "the contents table of folder " + TagText(folder) + ": " + error;
    return false;
  }
  return true;
}

bool PstStore::ScanMessages(std::string& error) {
  if (scanned_) return true;
  messagesByFolder_.clear();
  if (!ndb_->ForEachNode(
          [&](const NodeEntry& e) {
            if (NidTypeOf(e.nid) == kNidTypeNormalMessage) messagesByFolder_[e.parentNid].push_back(e.nid);
            return true;
          },
          error)) {
    return false;
  }
  scanned_ = true;
  return true;
}

bool PstStore::ReconciledContents(NID folder, TableData& table, bool& changed, std::string& error) {
  changed = false;
  if (auto it = reconciled_.find(folder); it != reconciled_.end()) {
    table = it->second.first;
    changed = it->second.second;
    return true;
  }
  if (!ScanMessages(error)) return false;
  if (!StoredContents(folder, table, error)) {
    // A contents table that cannot be read is rebuilt from the messages.
    table = TableData();
    table.columns = ContentsTemplateColumns();
    changed = true;
  }
  const auto it = messagesByFolder_.find(folder);
  const std::set<NID> messages = it == messagesByFolder_.end() ? std::set<NID>()
                                                               : std::set<NID>(it->second.begin(), it->second.end());
  std::set<NID> listed;
  std::vector<TableRow> rows;
  for (auto& row : table.rows) {
    // Rows of messages that are gone, and second rows of one message, are dropped.
    if (messages.count(row.rowId) && listed.insert(row.rowId).second) {
      rows.push_back(std::move(row));
    } else {
      changed = true;
    }
  }
  for (NID nid : messages) {
    if (listed.count(nid)) continue;
    PropertyMap props;
    // A message whose properties cannot be read stays out of the table (it cannot be shown).
    if (!ReadProps(nid, props, error)) continue;
    rows.push_back(RowFromProperties(nid, 1, props, table.columns));
    changed = true;
  }
  error.clear();
  table.rows = std::move(rows);
  // A read-only store cannot write the result: it keeps it for the next call.
  if (stale_) reconciled_[folder] = {table, changed};
  return true;
}

bool PstStore::RebuildStaleFolders(std::string& error) {
  std::vector<NID> folders;
  if (!ndb_->ForEachNode(
          [&](const NodeEntry& e) {
            if (NidTypeOf(e.nid) == kNidTypeNormalFolder) folders.push_back(e.nid);
            return true;
          },
          error)) {
    return false;
  }
  for (NID folder : folders) {
    TableData table;
    bool changed = false;
    if (!ReconciledContents(folder, table, changed, error)) return false;
    if (!changed) continue;
    const int32_t unread = static_cast<int32_t>(
        std::count_if(table.rows.begin(), table.rows.end(), [](const TableRow& r) { return IsUnread(r.values); }));
    if (!WriteContents(folder, table, unread, error)) return false;
    ++rebuiltFolders_;
  }
  scanned_ = false;
  messagesByFolder_.clear();
  return ndb_->Commit(error);
}

bool PstStore::WriteContents(NID folder, const TableData& table, int32_t unread, std::string& error) {
  NodeContent content;
  if (!WriteTableContext(table.columns, table.rows, content, error, writeOptions_) ||
      !ndb_->PutNode(ContentsTableOf(folder), 0, content, error)) {
    return false;
  }
  SetContentsColumns(folder, table.columns);
  return WriteFolderCounts(folder, static_cast<int32_t>(table.rows.size()), unread, error);
}

bool PstStore::WriteFolderCounts(NID folder, int32_t count, int32_t unread, std::string& error) {
  NID parent = 0;
  PropertyMap props;
  if (!CheckFolder(folder, parent, error) || !ReadProps(folder, props, error)) return false;
  props[PidTagContentCount] = PropValue::Long(count);
  props[PidTagContentUnreadCount] = PropValue::Long(unread);
  NodeContent pc;
  if (!WritePropertyContext(props, pc, error, writeOptions_) || !ndb_->PutNode(folder, parent, pc, error)) return false;
  return parent == folder || UpdateHierarchyRow(parent, folder, props, error);
}

bool PstStore::UpdateHierarchyRow(NID parent, NID child, const PropertyMap& childProps, std::string& error) {
  TableData table;
  auto node = ndb_->OpenNode(HierarchyTableOf(parent), error);
  if (!node || !ReadTableContext(*node, table, error)) {
    error = "the hierarchy table of folder " + TagText(parent) + ": " + error;
    return false;
  }
  bool found = false;
  for (auto& row : table.rows) {
    if (row.rowId != child) continue;
    row = RowFromProperties(child, row.rowVersion + 1, childProps, table.columns);
    found = true;
  }
  if (!found) table.rows.push_back(RowFromProperties(child, 1, childProps, table.columns));
  NodeContent content;
  return WriteTableContext(table.columns, table.rows, content, error, writeOptions_) &&
         ndb_->PutNode(HierarchyTableOf(parent), 0, content, error);
}

// Marks the store's turn as long once its writes pass kLongTurnBytes; gives the mark back as it
// found it when the turn (or the part of it) ends.
class PstStore::LongTurn {
 public:
  explicit LongTurn(std::atomic<bool>& flag) : flag_(flag), before_(flag.load(std::memory_order_relaxed)) {}
  LongTurn(const LongTurn&) = delete;
  LongTurn& operator=(const LongTurn&) = delete;
  ~LongTurn() { End(); }
  // Before the store is let go: the next holder's turn is its own.
  void End() {
    if (set_) flag_.store(before_, std::memory_order_relaxed);
    set_ = false;
  }
  void Add(std::size_t bytes) {
    bytes_ += bytes;
    if (bytes_ > kLongTurnBytes) Mark();
  }
  // Long whatever it writes.
  void Mark() {
    if (set_) return;
    set_ = true;
    flag_.store(true, std::memory_order_relaxed);
  }

 private:
  std::atomic<bool>& flag_;
  const bool before_;
  std::size_t bytes_ = 0;
  bool set_ = false;
};

bool PstStore::Flush(std::string& error) {
  std::lock_guard lock(mutex_);
  return FlushLocked(error);
}

void PstStore::KeepRoomForClose() {
  ndb_->SetCloseReserve([this] { return RoomToClose(); });
}

uint64_t PstStore::RoomToClose() const {
  if (pending_.empty()) return 0;
  constexpr uint64_t kCommitRoom = 64 * 1024;    // the B-tree pages of the flush's commit
  constexpr uint64_t kFolderRoom = 16 * 1024;    // a folder's counts and its row in its parent's table
  constexpr uint64_t kUnknownRowBytes = 1024;
  uint64_t room = kCommitRoom;
  for (const auto& [folder, pending] : pending_) {
    const uint64_t rows = static_cast<uint64_t>(std::max<int64_t>(pending.storedRows, 0)) + pending.added.size();
    const uint64_t rowBytes = pending.added.empty() ? kUnknownRowBytes : pending.bytes / pending.added.size();
    room += rows * rowBytes + rows * rowBytes / 4 + kFolderRoom;
  }
  return room;
}

PstStore::PendingRows& PstStore::PendingOf(NID folder) {
  PendingRows& pending = pending_[folder];
  if (pending.storedRows < 0) {
    PropertyMap props;
    std::string ignored;
    pending.storedRows = ReadProps(folder, props, ignored) ? std::max(0, GetLong(props, PidTagContentCount)) : 0;
  }
  return pending;
}

bool PstStore::FlushLocked(std::string& error) {
  if (!CheckOpen(false, error)) return false;
  if (!ndb_->Writable() || pending_.empty()) return true;
  LongTurn longTurn(longTurn_);
  longTurn.Mark();  // a few milliseconds a table of thousands of rows
  // What the flush writes is what the room kept for the close is for.
  struct KeptRoom {
    NdbFile& ndb;
    explicit KeptRoom(NdbFile& n) : ndb(n) { ndb.UseKeptRoom(true); }
    ~KeptRoom() { ndb.UseKeptRoom(false); }
  } keptRoom(*ndb_);
  const uint32_t stampBefore = ndb_->GetHeader().dwUnique;
  const auto started = std::chrono::steady_clock::now();
  std::size_t rows = 0;
  // A folder whose table cannot be rewritten (a damaged old table) keeps its rows waiting and
  // fails the flush; the other folders' tables are written and committed all the same. Had they
  // stayed waiting too, the next commit of a message would have committed their new tables, and
  // every later rewrite would have met their rows twice.
  std::vector<NID> written;
  std::string failure;
  for (const auto& [folder, pending] : pending_) {
    std::size_t count = 0;
    std::string why;
    if (!FlushFolder(folder, pending, count, why)) {
      if (failure.empty()) failure = why;
      if (ndb_->CanChange(why)) continue;
      // A failed write: the file takes no more changes, and nothing is committed.
      error = failure;
      return false;
    }
    written.push_back(folder);
    rows += count;
  }
  // The rows stay pending until the tables holding them are committed.
  if (!written.empty() && !ndb_->Commit(error)) return false;
  for (NID folder : written) {
    auto it = pending_.find(folder);
    pendingBytes_ -= std::min(pendingBytes_, it->second.bytes);
    pendingAdds_ -= std::min(pendingAdds_, it->second.added.size());
    pending_.erase(it);
  }
  if (!written.empty()) {
    lastFlushRows_ = rows;
    lastFlushTime_ = std::chrono::steady_clock::now() - started;
    ++tableCommits_;
    // The tables now hold what the indexes held already: they stay in step.
    for (auto& index : searchIndexes_) {
      if (index.stamp == stampBefore) index.stamp = ndb_->GetHeader().dwUnique;
    }
  }
  if (!failure.empty()) {
    error = failure;
    return false;
  }
  pendingBytes_ = 0;
  pendingAdds_ = 0;
  return true;
}

bool PstStore::FlushIfDue(std::string& error) {
  if (pending_.empty()) return true;
  const std::size_t rowBytes = pendingAdds_ > 0 ? pendingBytes_ / pendingAdds_ : 0;
  const std::size_t byteBound = std::clamp(lastFlushRows_ * rowBytes / 8, kMinPendingBytes, kMaxPendingBytes);
  bool due = pendingBytes_ > byteBound;
  if (!due && tableCommitPolicy_.items > 0) {
    // The bound on items grows with the tables, so that rewriting them costs at most a small
    // multiple of what was added whatever their size.
    due = pendingAdds_ >= std::max(tableCommitPolicy_.items, lastFlushRows_ / 2);
  }
  if (!due && tableCommitPolicy_.interval.count() > 0) {
    // The bound on time keeps what readers of a killed writer's file miss to a few seconds; it
    // stretches only when the rewrites themselves take long (tables of tens of thousands of
    // rows), so that they never take more than a twentieth of the writer's time.
    const auto interval = std::max<std::chrono::steady_clock::duration>(tableCommitPolicy_.interval, 20 * lastFlushTime_);
    due = std::chrono::steady_clock::now() - firstPendingAt_ >= interval;
  }
  return !due || FlushLocked(error);
}

void PstStore::SetTableCommitPolicy(const TableCommitPolicy& policy) {
  std::lock_guard lock(mutex_);
  tableCommitPolicy_ = policy;
}

uint64_t PstStore::TableCommits() const {
  std::lock_guard lock(mutex_);
  return tableCommits_;
}

namespace {

// The blocks of a table being rewritten, written into the file as the table is made; those of a
// rewrite that does not come to its end are handed back.
class TableBlockSink final : public IBlockSink {
 public:
  explicit TableBlockSink(NdbFile& ndb) : ndb_(ndb) {}
  TableBlockSink(const TableBlockSink&) = delete;
  TableBlockSink& operator=(const TableBlockSink&) = delete;
  ~TableBlockSink() override {
    std::string ignored;
    for (BID bid : written_) ndb_.ReleaseWrittenBlock(bid, ignored);
  }
  bool Write(const Bytes& block, WrittenBlock& written, std::string& error) override {
    if (!ndb_.WriteBlockAhead(block, written, error)) return false;
    written_.push_back(written.bid);
    return true;
  }
  // The table's node references them now.
  void Keep() { written_.clear(); }

 private:
  NdbFile& ndb_;
  std::vector<BID> written_;
};

}  // namespace

bool PstStore::FlushFolder(NID folder, const PendingRows& pending, std::size_t& written, std::string& error) {
  TableBlockSink sink(*ndb_);
  TableWriter writer;
  // A large folder's table is written as it is made, a few blocks at a time.
  writer.WriteBlocksTo(&sink);
  int32_t count = 0;
  int32_t unread = 0;
  auto add = [&](const TableRow& row) {
    if (!writer.AddRow(row, error)) return false;
    ++count;
    if (IsUnread(row.values)) ++unread;
    return true;
  };
  bool flagsColumn = false;
  {
    auto node = ndb_->OpenNode(ContentsTableOf(folder), error);
    TableReader reader;
    LtpReadOptions paged;
    paged.paged = true;
    if (!node || !reader.Open(*node, error, paged)) {
      error = "the contents table of folder " + TagText(folder) + ": " + error;
      return false;
    }
    const std::vector<PropTag> columns = reader.Columns();
    flagsColumn = std::find(columns.begin(), columns.end(), PidTagMessageFlags) != columns.end();
    if (!writer.Begin(columns, error, writeOptions_)) return false;
    // Row by row, the old table read a few pages at a time: a folder of any size is rewritten in
    // the memory of the new table's image. The rows are copied as they are stored, nothing of them
    // decoded and encoded again (the rewrite runs under the store's lock). A table this store
    // wrote has the new one's layout: its rows are taken whole, and only their variable-size
    // values one by one (a third of the work of taking each cell apart).
    const bool whole = writer.HasLayoutOf(reader);
    RawTableRow row;
    for (std::size_t i = 0; i < reader.RowCount(); ++i) {
      uint64_t id = 0;
      uint64_t flags = 0;
      bool hasFlags = false;
      if (whole) {
        const uint8_t* stored = reader.StoredRow(i, error);
        if (!stored) {
          error = "the contents table of folder " + TagText(folder) + ": " + error;
          return false;
        }
        reader.StoredFixedBits(stored, PidTagLtpRowId, id);  // (none: 0, as a row read apart has)
        if (pending.removed.count(static_cast<NID>(id))) continue;
        if (!writer.AddStoredRow(reader, stored, error)) {
          error = "the contents table of folder " + TagText(folder) + ": " + error;
          return false;
        }
        hasFlags = reader.StoredFixedBits(stored, PidTagMessageFlags, flags);
      } else {
        if (!reader.ReadRawRow(i, row, error)) {
          error = "the contents table of folder " + TagText(folder) + ": " + error;
          return false;
        }
        if (pending.removed.count(row.rowId)) continue;
        if (!writer.AddRawRow(row, error)) return false;
        hasFlags = row.FixedBits(PidTagMessageFlags, flags);
      }
      ++count;
      if (hasFlags && (flags & MSGFLAG_READ) == 0) ++unread;
    }
  }
  // The reader is gone before the new table is finished and encoded.
  RawTableRow raw;
  for (const auto& [nid, packed] : pending.added) {
    if (RawRowOfPacked(packed, raw)) {
      if (!writer.AddRawRow(raw, error)) return false;
      ++count;
      uint64_t flags = 0;
      if (raw.FixedBits(PidTagMessageFlags, flags) && (flags & MSGFLAG_READ) == 0) ++unread;
      continue;
    }
    TableRow row;
    if (!UnpackRow(packed, row, error)) {
      error = "a waiting row of folder " + TagText(folder) + " is damaged" + (error.empty() ? "" : ": " + error);
      return false;
    }
    if (!add(row)) return false;
  }
  {
    NodeContent content;
    if (!writer.Finish(content, error)) return false;
    if (!ndb_->PutNode(ContentsTableOf(folder), 0, std::move(content), error)) return false;
    sink.Keep();
  }
  written = static_cast<std::size_t>(count);
  if (!flagsColumn) {
    PropertyMap props;
    if (!ReadProps(folder, props, error)) return false;
    unread = std::max(0, GetLong(props, PidTagContentUnreadCount) + pending.unreadDelta);
  }
  return WriteFolderCounts(folder, count, unread, error);
}

void PstStore::AddPendingRow(NID folder, NID message, const TableRow& row, bool unread, Bytes packed) {
  if (pendingAdds_ == 0) firstPendingAt_ = std::chrono::steady_clock::now();
  ++pendingAdds_;
  if (packed.empty()) {
    std::string ignored;
    PackRow(row, packed, ignored);  // the row was made from valid values: packing cannot fail
  }
  PendingRows& pending = PendingOf(folder);
  pending.bytes += packed.size() + 48;
  pendingBytes_ += packed.size() + 48;
  pending.added.emplace_back(message, std::move(packed));
  if (unread) ++pending.unreadDelta;
}

void PstStore::RemovePendingRow(NID folder, NID message, bool unread) {
  PendingRows& pending = PendingOf(folder);
  auto it = std::find_if(pending.added.begin(), pending.added.end(), [&](const auto& a) { return a.first == message; });
  if (it != pending.added.end()) {
    pending.added.erase(it);
  } else {
    pending.removed.insert(message);
  }
  if (unread) --pending.unreadDelta;
}

bool PstStore::Close(std::string& error) {
  std::lock_guard lock(mutex_);
  return CloseLocked(error);
}

bool PstStore::CloseLocked(std::string& error) {
  if (!CheckOpen(false, error)) return false;
  ndb_->BeginClose();
  const bool flushed = FlushLocked(error);
  closed_ = true;
  lastWritable_ = false;
  ++folderEpoch_;
  if (!flushed) {
    // Closing would mark the file clean with contents tables that miss messages; left
    // unclosed, the next writable open rebuilds them from the messages.
    closeFailure_ = ndb_->ChangeFailure();
    ndb_.reset();
    return false;
  }
  return ndb_->Close(error);
}

bool PstStore::Writable() const {
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock && lastKnown_) return lastWritable_;
  if (!lock) lock.lock();
  lastWritable_ = !closed_ && ndb_ && ndb_->Writable();
  lastSize_ = ndb_ ? ndb_->FileSize() : 0;
  lastKnown_ = true;
  return lastWritable_;
}

win::Status PstStore::ChangeFailure() const {
  std::lock_guard lock(mutex_);
  return ndb_ ? ndb_->ChangeFailure() : closeFailure_;
}

uint64_t PstStore::FileSize() const {
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock && lastKnown_) return lastSize_;
  if (!lock) lock.lock();
  lastWritable_ = !closed_ && ndb_ && ndb_->Writable();
  lastSize_ = ndb_ ? ndb_->FileSize() : 0;
  lastKnown_ = true;
  return lastSize_;
}

std::string PstStore::DisplayName() const {
  std::lock_guard lock(mutex_);
  return displayName_;
}

bool PstStore::ReadStoreProperties(PropertyMap& props, std::string& error) {
  std::lock_guard lock(mutex_);
  return (CheckOpen(false, error) && ReadProps(NID_MESSAGE_STORE, props, error)) || ReadFailed(error);
}

std::size_t PstStore::RebuiltFolders() const {
  std::lock_guard lock(mutex_);
  return rebuiltFolders_;
}

NID PstStore::RootFolder() const { return NID_ROOT_FOLDER; }
NID PstStore::IpmSubtree() const {
  std::lock_guard lock(mutex_);
  return ipmSubtree_;
}
NID PstStore::DeletedItems() const {
  std::lock_guard lock(mutex_);
  return deletedItems_;
}
NID PstStore::SearchRoot() const {
  std::lock_guard lock(mutex_);
  return searchRoot_;
}

bool PstStore::GetFolder(NID folder, FolderInfo& info, std::string& error) {
  std::lock_guard lock(mutex_);
  return (CheckOpen(false, error) && FolderInfoOf(folder, info, error)) || ReadFailed(error);
}

bool PstStore::HasFolder(NID folder, std::string& error) {
  const uint64_t epoch = folderEpoch_.load();
  const uint64_t seen = epoch << 32 | folder;
  if (folder != 0 && folderFound_.load() == seen) return true;
  std::lock_guard lock(mutex_);
  NID parent = 0;
  const bool found = CheckOpen(false, error) && CheckFolder(folder, parent, error);
  if (found && folderEpoch_.load() == epoch) folderFound_ = seen;
  return found || ReadFailed(error);
}

bool PstStore::ReadFolderProperties(NID folder, PropertyMap& props, std::string& error) {
  std::lock_guard lock(mutex_);
  NID parent = 0;
  return (CheckOpen(false, error) && CheckFolder(folder, parent, error) && ReadProps(folder, props, error)) ||
         ReadFailed(error);
}

bool PstStore::ListSubfolders(NID folder, std::vector<FolderInfo>& children, std::string& error) {
  std::lock_guard lock(mutex_);
  children.clear();
  std::vector<NID> nids;
  if (!CheckOpen(false, error) || !ChildrenOf(folder, nids, error)) return ReadFailed(error);
  for (NID nid : nids) {
    FolderInfo info;
    if (!FolderInfoOf(nid, info, error)) return ReadFailed(error);
    children.push_back(std::move(info));
  }
  return true;
}

bool PstStore::FindSubfolder(NID folder, std::string_view name, NID& child, std::string& error) {
  std::lock_guard lock(mutex_);
  child = 0;
  std::vector<NID> nids;
  if (!CheckOpen(false, error) || !ChildrenOf(folder, nids, error)) return ReadFailed(error);
  for (NID nid : nids) {
    PropertyMap props;
    if (!ReadProps(nid, props, error)) return ReadFailed(error);
    if (win::EqualsNoCase(GetText(props, TagId(PidTagDisplayName)), name)) {
      child = nid;
      return true;
    }
  }
  return true;
}

bool PstStore::WalkFolders(NID top, const std::function<bool(const FolderInfo&, int depth)>& visit,
                           std::string& error) {
  std::lock_guard lock(mutex_);
  if (!CheckOpen(false, error)) return ReadFailed(error);
  // Depth first, parents before children. A folder reached twice (a damaged hierarchy that
  // loops or lists a folder under two parents) is not walked again, so the walk ends; the rest
  // is walked, and then the walk fails with a text that names the place.
  struct Step {
    NID folder;
    NID listedBy;
    int depth;
  };
  std::set<NID> seen{top};
  std::vector<Step> stack;
  std::vector<NID> children;
  std::string loop;
  if (!ChildrenOf(top, children, error)) return ReadFailed(error);
  for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back({*it, top, 0});
  while (!stack.empty()) {
    const Step step = stack.back();
    stack.pop_back();
    if (!seen.insert(step.folder).second) {
      if (loop.empty()) {
        loop = "the folder tree is damaged: folder " + TagText(step.folder) + " is listed again under folder " +
               TagText(step.listedBy) + " (the hierarchy loops or gives it two parents)";
      }
      continue;
    }
    FolderInfo info;
    if (!FolderInfoOf(step.folder, info, error)) return ReadFailed(error);
    if (!visit(info, step.depth)) return true;
    if (!ChildrenOf(step.folder, children, error)) return ReadFailed(error);
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      stack.push_back({*it, step.folder, step.depth + 1});
    }
  }
  if (!loop.empty()) {
    error = loop;
    return false;
  }
  return true;
}

bool PstStore::CreateFolder(NID parent, const std::string& name, const std::string& containerClass, NID& folder,
                            std::string& error) {
  std::lock_guard lock(mutex_);
  folder = 0;
  NID grandparent = 0;
  // A file that takes no more changes (a full disk) says why, not that NIDs ran out.
  if (!CheckOpen(true, error) || !ndb_->CanChange(error) || !CheckFolder(parent, grandparent, error)) return false;
  if (NidTypeOf(parent) != kNidTypeNormalFolder) {
    error = "a search folder cannot hold folders";
    return false;
  }
  if (name.empty()) {
    error = "a folder needs a name";
    return false;
  }
  std::vector<NID> siblings;
  if (!ChildrenOf(parent, siblings, error)) return false;
  for (NID sibling : siblings) {
    PropertyMap props;
    if (ReadProps(sibling, props, error) && win::EqualsNoCase(GetText(props, TagId(PidTagDisplayName)), name)) {
      error = "the folder already has a sub-folder \"" + name + "\"";
      return false;
    }
  }
  error.clear();
  const std::vector<PropTag> contentsColumns = NewFolderContentsColumns();
  const NID nid = ndb_->NewNid(kNidTypeNormalFolder);
  if (nid == 0) {
    error = "no folder NID is left";
    return false;
  }
  // The tables' counters follow the folders' (their NIDs share the folder's index).
  for (unsigned type : {kNidTypeHierarchyTable, kNidTypeContentsTable, kNidTypeAssocContentsTable}) ndb_->NewNid(type);

  PropertyMap props;
  props[PidTagDisplayName] = PropValue::Unicode(name);
  props[PidTagContentCount] = PropValue::Long(0);
  props[PidTagContentUnreadCount] = PropValue::Long(0);
  props[PidTagSubfolders] = PropValue::Boolean(false);
  if (!containerClass.empty()) props[PidTagContainerClass] = PropValue::Unicode(containerClass);
  props[PidTagPstHiddenCount] = PropValue::Long(0);
  props[PidTagPstHiddenUnread] = PropValue::Long(0);
  NodeContent pc, hierarchy, contents, assoc;
  if (!WritePropertyContext(props, pc, error, writeOptions_) ||
      !WriteTableContext(HierarchyTemplateColumns(), {}, hierarchy, error, writeOptions_) ||
      !WriteTableContext(contentsColumns, {}, contents, error, writeOptions_) ||
      !WriteTableContext(AssocContentsTemplateColumns(), {}, assoc, error, writeOptions_) ||
      !ndb_->PutNode(nid, parent, pc, error) || !ndb_->PutNode(HierarchyTableOf(nid), 0, hierarchy, error) ||
      !ndb_->PutNode(ContentsTableOf(nid), 0, contents, error) ||
      !ndb_->PutNode(AssocContentsTableOf(nid), 0, assoc, error) ||
      !UpdateHierarchyRow(parent, nid, props, error)) {
    return false;
  }
  SetContentsColumns(nid, contentsColumns);
  // The parent has sub-folders now; its own row in its parent's table says so too.
  PropertyMap parentProps;
  if (!ReadProps(parent, parentProps, error)) return false;
  const PropValue* sub = FindProp(parentProps, PidTagSubfolders);
  if (!sub || !sub->Get<bool>() || !*sub->Get<bool>()) {
    parentProps[PidTagSubfolders] = PropValue::Boolean(true);
    NodeContent parentPc;
    if (!WritePropertyContext(parentProps, parentPc, error, writeOptions_) || !ndb_->PutNode(parent, grandparent, parentPc, error)) {
      return false;
    }
    if (grandparent != parent && !UpdateHierarchyRow(grandparent, parent, parentProps, error)) return false;
  }
  if (!ndb_->Commit(error)) return false;
  folder = nid;
  return true;
}

namespace {

// The NIDs building a message's node takes from the file's counters: one per attachment and one
// per embedded message, at every depth.
void CountSubnodeNids(const MessageData& message, std::size_t& attachments, std::size_t& embedded) {
  for (const AttachmentData& attachment : message.attachments) {
    ++attachments;
    if (attachment.embedded) {
      ++embedded;
      CountSubnodeNids(*attachment.embedded, attachments, embedded);
    }
  }
}

}  // namespace

bool PstStore::AddMessage(NID folder, const MessageData& message, NID& nid, std::string& error) {
  nid = 0;
  // The message's node is built and its blocks encoded and checksummed before the store is
  // locked for writing, so that threads adding messages wait on each other only while blocks go
  // into the file; the NIDs of its attachments and embedded messages are taken from the file's
  // counters before (under the lock, with the checks; the commit checks again).
  const CryptMethod encoding = encoding_;
  const FileFormat format = format_;
  const LtpWriteOptions options = writeOptions_;
  std::map<unsigned, std::deque<NID>> reserved;
  std::size_t attachments = 0;
  std::size_t embedded = 0;
  CountSubnodeNids(message, attachments, embedded);
  // A message without attachments needs no NIDs before it is built: the checks come with the
  // commit's lock below, and no turn at the lock is taken for them now.
  if (attachments + embedded > 0) {
    std::lock_guard lock(mutex_);
    NID parent = 0;
    if (!CheckOpen(true, error) || !ndb_->CanChange(error) || !CheckFolder(folder, parent, error)) return false;
    if (NidTypeOf(folder) != kNidTypeNormalFolder) {
      error = "messages cannot be added to a search folder";
      return false;
    }
    for (; attachments > 0; --attachments) reserved[kNidTypeAttachment].push_back(ndb_->NewNid(kNidTypeAttachment));
    for (; embedded > 0; --embedded) reserved[kNidTypeNormalMessage].push_back(ndb_->NewNid(kNidTypeNormalMessage));
  }
  BuiltMessage built;
  auto allocate = [this, &reserved](unsigned type) -> NID {
    std::deque<NID>& nids = reserved[type];
    if (!nids.empty()) {
      const NID nid = nids.front();
      nids.pop_front();
      return nid;
    }
    std::lock_guard lock(mutex_);
    std::string ignored;
    return CheckOpen(true, ignored) ? ndb_->NewNid(type) : 0;
  };
  if (!BuildMessageNode(message, allocate, built, error, options)) return false;
  NdbFile::PrepareImages(built.content, encoding, format);

  WaitingAdd add;
  add.folder = folder;
  add.built = &built;
  add.bytes = static_cast<std::size_t>(std::max(0, GetLong(built.props, PidTagMessageSize)));
  // The row is made here, not at the store's turn, for the columns the folder has now; should
  // they change before the turn, it is made again there.
  if (SharedColumns columns = KnownContentsColumns(folder)) {
    add.row = RowFromProperties(0, 1, built.props, *columns);
    std::string ignored;
    if (PackRow(add.row, add.packedRow, ignored)) add.rowColumns = std::move(columns);
  }
  const bool ok = CommitAdds(add);
  nid = add.nid;
  if (!ok) error = std::move(add.error);
  return ok;
}

bool PstStore::PutAddLocked(WaitingAdd& add) {
  std::string& error = add.error;
  const NID folder = add.folder;
  NID parent = 0;
  if (!CheckOpen(true, error) || !ndb_->CanChange(error) || !CheckFolder(folder, parent, error)) return false;
  if (NidTypeOf(folder) != kNidTypeNormalFolder) {
    error = "messages cannot be added to a search folder";
    return false;
  }
  SharedColumns columns;
  if (!ContentsColumns(folder, columns, error)) return false;
  const NID newNid = ndb_->NewNid(kNidTypeNormalMessage);
  if (newNid == 0) {
    // A file that takes no more changes (a full disk) says why, not that NIDs ran out.
    if (ndb_->CanChange(error)) error = "no message NID is left";
    return false;
  }
  // Given away: a large attachment's data goes as its blocks are written.
  if (!ndb_->PutNode(newNid, folder, std::move(add.built->content), error)) return false;
  add.nid = newNid;
  if (add.rowColumns == columns) {
    add.row.rowId = newNid;
    Put32(add.packedRow.data(), newNid);  // a packed row begins with its id
  } else {
    add.row = RowFromProperties(newNid, 1, add.built->props, *columns);
    add.packedRow.clear();
  }
  add.unread = IsUnread(add.built->props);
  return true;
}

bool PstStore::CommitAdds(WaitingAdd& own) {
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock) {
    {
      std::lock_guard queue(waitingLock_);
      own.queued = true;
      waiting_.push_back(&own);
    }
    // The holder writes it with its own, or the store comes free first and this thread writes it.
    const auto doneOrFree = [&] {
      if (own.done.load(std::memory_order_acquire)) return true;
      if (mutex_.try_lock_when_free()) {
        lock = std::unique_lock(mutex_, std::adopt_lock);
        return true;
      }
      return longTurn_.load(std::memory_order_relaxed);  // no use spinning: sleep below
    };
    if (!win::SpinUntil(doneOrFree, kStoreSpin) || (!lock.owns_lock() && !own.done.load(std::memory_order_acquire))) {
      mutex_.lock_sleeping();
      lock = std::unique_lock(mutex_, std::adopt_lock);
    }
    // A holder that took this add set it done before it let go of the store.
    if (own.done.load(std::memory_order_acquire)) return own.ok;
  }
  // This thread holds the store. Every add it takes from the queue was pushed before and waits for
  // it; this add is among them when it was queued (no other holder took it: that one would have
  // set it done before letting go).
  LongTurn longTurn(longTurn_);
  std::vector<WaitingAdd*> group;
  if (!own.queued) group.push_back(&own);
  const auto takeWaiting = [&] {
    std::lock_guard queue(waitingLock_);
    group.insert(group.end(), waiting_.begin(), waiting_.end());
    waiting_.clear();
  };
  takeWaiting();
  // Each add taken here is answered, and set done, once, whatever happens: a waiting thread whose
  // add an exception (a failed allocation) left unanswered would take it for one no holder took.
  // The adds before `committedEnd` are in a commit that was made.
  std::size_t committedEnd = 0;
  const auto answerAll = [&](const std::string* failure) {
    for (std::size_t i = 0; i < group.size(); ++i) {
      WaitingAdd* add = group[i];
      if (add == &own) continue;
      if (failure && !(i < committedEnd && add->ok)) {
        add->ok = false;
        add->nid = 0;
        add->error = *failure;
      }
      add->done.store(true, std::memory_order_release);
    }
  };
  try {
    const uint32_t searchStamp = ndb_->GetHeader().dwUnique;
    // Adds that came while the nodes were written join the commit too, up to a bound that keeps
    // the first add's wait short.
    constexpr std::size_t kMostInOneCommit = 16;
    // Commits the adds put since the last commit, [from, to), and gives each its outcome.
    bool committed = false;
    const auto commitPut = [&](std::size_t from, std::size_t to) {
      bool anyPut = false;
      for (std::size_t i = from; i < to; ++i) anyPut = anyPut || group[i]->ok;
      std::string commitError;
      const bool made = !anyPut || ndb_->Commit(commitError);
      committedEnd = to;
      committed = committed || made;
      for (std::size_t i = from; i < to; ++i) {
        WaitingAdd* add = group[i];
        if (!add->ok) continue;
        if (!made) {
          add->ok = false;
          add->nid = 0;
          add->error = commitError;
          continue;
        }
        AddPendingRow(add->folder, add->nid, add->row, add->unread, std::move(add->packedRow));
        SearchMessageAdded(add->folder, add->nid, add->built->props, searchStamp);
      }
    };
    bool anyPut = false;
    std::size_t putEnd = 0;
    for (std::size_t i = 0;; ++i) {
      if (i == group.size() && group.size() < kMostInOneCommit) takeWaiting();
      if (i == group.size()) break;
      WaitingAdd& add = *group[i];
      // An add that would find no room beside the adds put already waits for their commit: a full
      // disk met in the middle of a change stops the file as a failed write does, the adds put
      // before it are lost with it, and the file cannot be closed clean.
      if (anyPut && !ndb_->HasRoomForNode(add.built->content)) break;
      longTurn.Add(add.bytes);
      add.ok = PutAddLocked(add);
      anyPut = anyPut || add.ok;
      putEnd = i + 1;
    }
    commitPut(0, putEnd);
    // Those that had to wait go one by one, each the first change of its commit: one that finds no
    // room is refused, and the file stays as its last commit left it.
    for (std::size_t i = putEnd; i < group.size(); ++i) {
      group[i]->ok = PutAddLocked(*group[i]);
      commitPut(i, i + 1);
    }
    // The messages are committed whatever the flush does; a flush that fails leaves the rows
    // waiting (and a file left so is mended from the message nodes when it is next opened).
    if (committed) {
      std::string ignored;
      FlushIfDue(ignored);
    }
  } catch (const std::exception& e) {
    const std::string failure = std::string("the message cannot be added: ") + e.what();
    answerAll(&failure);
    throw;
  } catch (...) {
    const std::string failure = "the message cannot be added";
    answerAll(&failure);
    throw;
  }
  // The waiting threads own their adds again from here.
  answerAll(nullptr);
  longTurn.End();
  lock.unlock();
  return own.ok;
}

bool PstStore::ListContents(NID folder, std::vector<TableRow>& rows, std::string& error) {
  return ListContents(folder, rows, error, {});
}

bool PstStore::ListContents(NID folder, std::vector<TableRow>& rows, std::string& error,
                            const std::vector<uint16_t>& onlyColumnIds) {
  std::lock_guard lock(mutex_);
  rows.clear();
  NID parent = 0;
  if (!CheckOpen(false, error) || !CheckFolder(folder, parent, error)) return ReadFailed(error);
  TableData table;
  if (NidTypeOf(folder) == kNidTypeSearchFolder) return true;
  if (stale_) {
    bool changed = false;
    if (!ReconciledContents(folder, table, changed, error)) return ReadFailed(error);
  } else if (!StoredContents(folder, table, error, onlyColumnIds)) {
    return ReadFailed(error);
  }
  rows = std::move(table.rows);
  if (auto it = pending_.find(folder); it != pending_.end()) {
    const PendingRows& pending = it->second;
    if (!pending.removed.empty()) {
      std::erase_if(rows, [&](const TableRow& row) { return pending.removed.count(row.rowId) != 0; });
    }
    for (const auto& [id, packed] : pending.added) {
      TableRow row;
      if (!UnpackRow(packed, row, error)) {
        error = "a waiting row of folder " + TagText(folder) + " is damaged";
        return ReadFailed(error);
      }
      rows.push_back(std::move(row));
    }
  }
  // Rebuilt and waiting rows hold every column; the stored ones were read with the columns asked.
  if (!onlyColumnIds.empty()) {
    for (TableRow& row : rows) {
      std::erase_if(row.values, [&](const auto& cell) {
        return std::find(onlyColumnIds.begin(), onlyColumnIds.end(), TagId(cell.first)) == onlyColumnIds.end();
      });
    }
  }
  return true;
}

bool PstStore::ReadMessage(NID message, MessageData& out, std::string& error) {
  std::lock_guard lock(mutex_);
  if (!CheckOpen(false, error)) return ReadFailed(error);
  const unsigned type = NidTypeOf(message);
  if (type != kNidTypeNormalMessage && type != kNidTypeAssocMessage) {
    error = TagText(message) + " is not a message";
    return ReadFailed(error);
  }
  auto node = ndb_->OpenNode(message, error);
  if (!node || !ReadMessageNode(*node, out, error, codePage_)) {
    error = "message " + TagText(message) + ": " + error;
    return ReadFailed(error);
  }
  return true;
}

bool PstStore::FindNamedProperty(const PropertyName& name, uint16_t& propId) const {
  std::shared_lock namesLock(namesLock_);
  return names_.Find(name, propId);
}

bool PstStore::AddNamedProperty(const PropertyName& name, uint16_t& propId, std::string& error) {
  if (FindNamedProperty(name, propId)) return true;  // most calls: a name the map has
  std::lock_guard lock(mutex_);
  if (names_.Find(name, propId)) return true;
  if (!CheckOpen(true, error)) return false;
  NameToIdMap updated = names_;
  bool added = false;
  PropertyMap props;
  NodeContent pc;
  // The map is committed before any message can use the new id, so no committed message
  // carries an id the map does not name.
  if (!updated.Add(name, propId, added, error) || !updated.ToProperties(props, error) ||
      !WritePropertyContext(props, pc, error, writeOptions_) || !ndb_->PutNode(NID_NAME_TO_ID_MAP, 0, pc, error) ||
      !ndb_->Commit(error)) {
    return false;
  }
  std::unique_lock namesLock(namesLock_);
  names_ = std::move(updated);
  return true;
}

bool PstStore::NameOfProperty(uint16_t propId, PropertyName& name) const {
  std::shared_lock namesLock(namesLock_);
  return names_.NameOf(propId, name);
}

const PropValue* PstStore::FindNamedValue(const PropertyMap& props, const PropertyName& name, uint16_t type) const {
  uint16_t id = 0;
  if (!FindNamedProperty(name, id)) return nullptr;
  return FindProp(props, MakeTag(id, type));
}

NdbFile& PstStore::Ndb() { return *ndb_; }

}  // namespace pst

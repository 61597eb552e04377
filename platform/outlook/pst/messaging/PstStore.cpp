#include "platform/outlook/pst/messaging/PstStore.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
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

// Whether the file's header marks its allocation maps invalid: the last writer did not close it,
// so its folders' contents tables may lag behind the messages it committed.
bool HeaderSaysUnclosed(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  uint8_t image[kHeaderSize];
  const bool read = ::pread(fd, image, sizeof image, 0) == static_cast<ssize_t>(sizeof image);
  ::close(fd);
  Header header;
  std::string ignored;
  return read && ParseHeader(image, sizeof image, header, ignored) &&
         header.root.fAMapValid == static_cast<uint8_t>(AMapState::kInvalid);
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

}  // namespace

std::unique_ptr<PstStore> PstStore::Create(const std::string& path, const std::string& displayName,
                                           std::string& error) {
  auto ndb = NdbFile::Create(path, error);
  if (!ndb) return nullptr;
  // A file that did not become a whole store is not left behind.
  auto fail = [&]() -> std::unique_ptr<PstStore> {
    ndb.reset();
    ::unlink(path.c_str());
    return nullptr;
  };
  // The special folders take the first normal-folder NIDs from the file's counters, as in a
  // file Outlook makes; their tables' counters follow in step.
  for (NID expected : {kNidIpmSubtree, kNidSearchRoot, kNidDeletedItems, kNidCommonViews}) {
    for (unsigned type : {kNidTypeNormalFolder, kNidTypeHierarchyTable, kNidTypeContentsTable,
                          kNidTypeAssocContentsTable}) {
      if (ndb->NewNid(type) != ((expected & ~0x1Fu) | type)) {
        error = "the new file's NID counters are not those of a blank store";
        return fail();
      }
    }
  }
  std::vector<LayoutNode> nodes;
  if (!BuildNewStoreLayout(displayName, nodes, error)) return fail();
  for (const auto& node : nodes) {
    if (!ndb->PutNode(node.nid, node.parent, node.content, error)) return fail();
  }
  if (!ndb->Commit(error)) return fail();
  std::unique_ptr<PstStore> store(new PstStore());
  store->ndb_ = std::move(ndb);
  if (!store->Load(false, error)) {
    store->ndb_.reset();
    store->closed_ = true;
    ::unlink(path.c_str());
    return nullptr;
  }
  return store;
}

std::unique_ptr<PstStore> PstStore::Open(const std::string& path, bool writable, std::string& error) {
  const bool unclosed = HeaderSaysUnclosed(path);
  auto ndb = NdbFile::Open(path, writable, error);
  if (!ndb) return nullptr;
  std::unique_ptr<PstStore> store(new PstStore());
  store->ndb_ = std::move(ndb);
  if (!store->Load(unclosed, error)) {
    std::string ignored;
    store->ndb_->Close(ignored);
    store->closed_ = true;
    return nullptr;
  }
  return store;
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
  if (!ReadProps(NID_MESSAGE_STORE, store, error)) {
    error = "the message store: " + error;
    return false;
  }
  const PropValue* key = FindProp(store, PidTagRecordKey);
  if (!key || !key->Get<Bytes>() || key->Get<Bytes>()->size() != 16) {
    error = "the message store has no record key";
    return false;
  }
  recordKey_ = *key->Get<Bytes>();
  displayName_ = GetText(store, TagId(PidTagDisplayName));
  if (GetLong(store, PidTagPstPassword) != 0) {
    error = "the file is protected by a password";
    return false;
  }
  auto folderOf = [&](PropTag tag, NID fallback) {
    const PropValue* id = FindProp(store, tag);
    const NID nid = id && id->Get<Bytes>() ? NidOfEntryId(recordKey_, *id->Get<Bytes>()) : 0;
    return nid != 0 ? nid : fallback;
  };
  ipmSubtree_ = folderOf(PidTagIpmSubtreeEntryId, kNidIpmSubtree);
  deletedItems_ = folderOf(PidTagIpmWastebasketEntryId, 0);
  searchRoot_ = folderOf(PidTagFinderEntryId, 0);

  PropertyMap names;
  if (!ReadProps(NID_NAME_TO_ID_MAP, names, error) || !names_.Parse(names, error)) {
    error = "the name-to-id map: " + error;
    return false;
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

bool PstStore::ReadProps(NID nid, PropertyMap& props, std::string& error) {
  auto node = ndb_->OpenNode(nid, error);
  if (!node) return false;
  return ReadPropertyContext(*node, props, error);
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
    return false;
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
    info.contentCount += static_cast<int32_t>(it->second.rows.size());
    info.unreadCount += it->second.unread;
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
  if (auto it = contentsColumns_.find(folder); it != contentsColumns_.end()) {
    columns = it->second;
    return true;
  }
  auto node = ndb_->OpenNode(ContentsTableOf(folder), error);
  if (!node || !ReadTableColumns(*node, columns, error)) {
    error = "the contents table of folder " + TagText(folder) + ": " + error;
    return false;
  }
  contentsColumns_[folder] = columns;
  return true;
}

bool PstStore::StoredContents(NID folder, TableData& table, std::string& error) {
  auto node = ndb_->OpenNode(ContentsTableOf(folder), error);
  if (!node || !ReadTableContext(*node, table, error)) {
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
  if (!WriteTableContext(table.columns, table.rows, content, error) ||
      !ndb_->PutNode(ContentsTableOf(folder), 0, content, error)) {
    return false;
  }
  contentsColumns_[folder] = table.columns;
  NID parent = 0;
  PropertyMap props;
  if (!CheckFolder(folder, parent, error) || !ReadProps(folder, props, error)) return false;
  props[PidTagContentCount] = PropValue::Long(static_cast<int32_t>(table.rows.size()));
  props[PidTagContentUnreadCount] = PropValue::Long(unread);
  NodeContent pc;
  if (!WritePropertyContext(props, pc, error) || !ndb_->PutNode(folder, parent, pc, error)) return false;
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
  return WriteTableContext(table.columns, table.rows, content, error) &&
         ndb_->PutNode(HierarchyTableOf(parent), 0, content, error);
}

bool PstStore::Flush(std::string& error) {
  std::lock_guard lock(mutex_);
  return FlushLocked(error);
}

bool PstStore::FlushLocked(std::string& error) {
  if (!CheckOpen(false, error)) return false;
  if (!ndb_->Writable() || pending_.empty()) return true;
  for (const auto& [folder, pending] : pending_) {
    TableData table;
    if (!StoredContents(folder, table, error)) return false;
    table.rows.insert(table.rows.end(), pending.rows.begin(), pending.rows.end());
    PropertyMap props;
    if (!ReadProps(folder, props, error)) return false;
    const int32_t unread = GetLong(props, PidTagContentUnreadCount) + pending.unread;
    if (!WriteContents(folder, table, unread, error)) return false;
  }
  // The rows stay pending until the tables holding them are committed.
  if (!ndb_->Commit(error)) return false;
  pending_.clear();
  return true;
}

bool PstStore::Close(std::string& error) {
  std::lock_guard lock(mutex_);
  return CloseLocked(error);
}

bool PstStore::CloseLocked(std::string& error) {
  if (!CheckOpen(false, error)) return false;
  const bool flushed = FlushLocked(error);
  closed_ = true;
  if (!flushed) {
    // Closing would mark the file clean with contents tables that miss messages; left
    // unclosed, the next writable open rebuilds them from the messages.
    ndb_.reset();
    return false;
  }
  return ndb_->Close(error);
}

bool PstStore::Writable() const {
  std::lock_guard lock(mutex_);
  return !closed_ && ndb_ && ndb_->Writable();
}

uint64_t PstStore::FileSize() const {
  std::lock_guard lock(mutex_);
  return ndb_ ? ndb_->FileSize() : 0;
}

std::string PstStore::DisplayName() const {
  std::lock_guard lock(mutex_);
  return displayName_;
}

bool PstStore::ReadStoreProperties(PropertyMap& props, std::string& error) {
  std::lock_guard lock(mutex_);
  return CheckOpen(false, error) && ReadProps(NID_MESSAGE_STORE, props, error);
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
  return CheckOpen(false, error) && FolderInfoOf(folder, info, error);
}

bool PstStore::ReadFolderProperties(NID folder, PropertyMap& props, std::string& error) {
  std::lock_guard lock(mutex_);
  NID parent = 0;
  return CheckOpen(false, error) && CheckFolder(folder, parent, error) && ReadProps(folder, props, error);
}

bool PstStore::ListSubfolders(NID folder, std::vector<FolderInfo>& children, std::string& error) {
  std::lock_guard lock(mutex_);
  children.clear();
  std::vector<NID> nids;
  if (!CheckOpen(false, error) || !ChildrenOf(folder, nids, error)) return false;
  for (NID nid : nids) {
    FolderInfo info;
    if (!FolderInfoOf(nid, info, error)) return false;
    children.push_back(std::move(info));
  }
  return true;
}

bool PstStore::FindSubfolder(NID folder, std::string_view name, NID& child, std::string& error) {
  std::lock_guard lock(mutex_);
  child = 0;
  std::vector<NID> nids;
  if (!CheckOpen(false, error) || !ChildrenOf(folder, nids, error)) return false;
  for (NID nid : nids) {
    PropertyMap props;
    if (!ReadProps(nid, props, error)) return false;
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
  if (!CheckOpen(false, error)) return false;
  // Depth first, parents before children; a folder reached twice (a damaged hierarchy) is not
  // walked again, so the walk ends.
  std::set<NID> seen{top};
  std::vector<std::pair<NID, int>> stack;
  std::vector<NID> children;
  if (!ChildrenOf(top, children, error)) return false;
  for (auto it = children.rbegin(); it != children.rend(); ++it) stack.emplace_back(*it, 0);
  while (!stack.empty()) {
    const auto [nid, depth] = stack.back();
    stack.pop_back();
    if (!seen.insert(nid).second) continue;
    FolderInfo info;
    if (!FolderInfoOf(nid, info, error)) return false;
    if (!visit(info, depth)) return true;
    if (!ChildrenOf(nid, children, error)) return false;
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.emplace_back(*it, depth + 1);
  }
  return true;
}

bool PstStore::CreateFolder(NID parent, const std::string& name, const std::string& containerClass, NID& folder,
                            std::string& error) {
  std::lock_guard lock(mutex_);
  folder = 0;
  NID grandparent = 0;
  if (!CheckOpen(true, error) || !CheckFolder(parent, grandparent, error)) return false;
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
  if (!WritePropertyContext(props, pc, error) ||
      !WriteTableContext(HierarchyTemplateColumns(), {}, hierarchy, error) ||
      !WriteTableContext(contentsColumns, {}, contents, error) ||
      !WriteTableContext(AssocContentsTemplateColumns(), {}, assoc, error) ||
      !ndb_->PutNode(nid, parent, pc, error) || !ndb_->PutNode(HierarchyTableOf(nid), 0, hierarchy, error) ||
      !ndb_->PutNode(ContentsTableOf(nid), 0, contents, error) ||
      !ndb_->PutNode(AssocContentsTableOf(nid), 0, assoc, error) ||
      !UpdateHierarchyRow(parent, nid, props, error)) {
    return false;
  }
  contentsColumns_[nid] = contentsColumns;
  // The parent has sub-folders now; its own row in its parent's table says so too.
  PropertyMap parentProps;
  if (!ReadProps(parent, parentProps, error)) return false;
  const PropValue* sub = FindProp(parentProps, PidTagSubfolders);
  if (!sub || !sub->Get<bool>() || !*sub->Get<bool>()) {
    parentProps[PidTagSubfolders] = PropValue::Boolean(true);
    NodeContent parentPc;
    if (!WritePropertyContext(parentProps, parentPc, error) || !ndb_->PutNode(parent, grandparent, parentPc, error)) {
      return false;
    }
    if (grandparent != parent && !UpdateHierarchyRow(grandparent, parent, parentProps, error)) return false;
  }
  if (!ndb_->Commit(error)) return false;
  folder = nid;
  return true;
}

bool PstStore::AddMessage(NID folder, const MessageData& message, NID& nid, std::string& error) {
  std::lock_guard lock(mutex_);
  nid = 0;
  NID parent = 0;
  if (!CheckOpen(true, error) || !CheckFolder(folder, parent, error)) return false;
  const uint32_t searchStamp = ndb_->GetHeader().dwUnique;
  if (NidTypeOf(folder) != kNidTypeNormalFolder) {
    error = "messages cannot be added to a search folder";
    return false;
  }
  std::vector<PropTag> columns;
  if (!ContentsColumns(folder, columns, error)) return false;
  BuiltMessage built;
  if (!BuildMessageNode(message, [this](unsigned type) { return ndb_->NewNid(type); }, built, error)) return false;
  const NID newNid = ndb_->NewNid(kNidTypeNormalMessage);
  if (newNid == 0) {
    error = "no message NID is left";
    return false;
  }
  if (!ndb_->PutNode(newNid, folder, built.content, error) || !ndb_->Commit(error)) return false;
  PendingRows& pending = pending_[folder];
  pending.rows.push_back(RowFromProperties(newNid, 1, built.props, columns));
  if (IsUnread(built.props)) ++pending.unread;
  SearchMessageAdded(folder, newNid, built.props, searchStamp);
  nid = newNid;
  return true;
}

bool PstStore::ListContents(NID folder, std::vector<TableRow>& rows, std::string& error) {
  std::lock_guard lock(mutex_);
  rows.clear();
  NID parent = 0;
  if (!CheckOpen(false, error) || !CheckFolder(folder, parent, error)) return false;
  TableData table;
  if (NidTypeOf(folder) == kNidTypeSearchFolder) return true;
  if (stale_) {
    bool changed = false;
    if (!ReconciledContents(folder, table, changed, error)) return false;
  } else if (!StoredContents(folder, table, error)) {
    return false;
  }
  rows = std::move(table.rows);
  if (auto it = pending_.find(folder); it != pending_.end()) {
    rows.insert(rows.end(), it->second.rows.begin(), it->second.rows.end());
  }
  return true;
}

bool PstStore::ReadMessage(NID message, MessageData& out, std::string& error) {
  std::lock_guard lock(mutex_);
  if (!CheckOpen(false, error)) return false;
  const unsigned type = NidTypeOf(message);
  if (type != kNidTypeNormalMessage && type != kNidTypeAssocMessage) {
    error = TagText(message) + " is not a message";
    return false;
  }
  auto node = ndb_->OpenNode(message, error);
  if (!node || !ReadMessageNode(*node, out, error)) {
    error = "message " + TagText(message) + ": " + error;
    return false;
  }
  return true;
}

bool PstStore::FindNamedProperty(const PropertyName& name, uint16_t& propId) const {
  std::lock_guard lock(mutex_);
  return names_.Find(name, propId);
}

bool PstStore::AddNamedProperty(const PropertyName& name, uint16_t& propId, std::string& error) {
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
      !WritePropertyContext(props, pc, error) || !ndb_->PutNode(NID_NAME_TO_ID_MAP, 0, pc, error) ||
      !ndb_->Commit(error)) {
    return false;
  }
  names_ = std::move(updated);
  return true;
}

bool PstStore::NameOfProperty(uint16_t propId, PropertyName& name) const {
  std::lock_guard lock(mutex_);
  return names_.NameOf(propId, name);
}

const PropValue* PstStore::FindNamedValue(const PropertyMap& props, const PropertyName& name, uint16_t type) const {
  uint16_t id = 0;
  if (!FindNamedProperty(name, id)) return nullptr;
  return FindProp(props, MakeTag(id, type));
}

NdbFile& PstStore::Ndb() { return *ndb_; }

}  // namespace pst

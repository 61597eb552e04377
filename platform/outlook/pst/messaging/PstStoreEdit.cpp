// Changing folders and messages of an open store.
//
// Each change is one transaction, committed before the call returns: either all of it is in the
// file or none. Everything a change could refuse is checked before its first write, because a
// write that fails part-way ends the writing session (the node database keeps its last commit).
//
// Contents tables follow the rule of adding (PstStore.h): a message deleted or moved out has its
// row dropped at the next flush, a message moved in gets its row appended then. A file killed
// before that flush is mended from the message nodes when it is next opened, as for adds. Only a
// changed message that is listed in the stored table gets its folder's table rewritten at once:
// the mending compares which messages a folder holds, not the values of their rows.
#include <algorithm>
#include <set>

#include "platform/outlook/pst/ltp/PropertyContext.h"
#include "platform/outlook/pst/messaging/MessageNode.h"
#include "platform/outlook/pst/messaging/PropTags.h"
#include "platform/outlook/pst/messaging/PstStore.h"
#include "platform/outlook/pst/messaging/StoreLayout.h"
#include "platform/outlook/pst/ndb/NdbFile.h"
#include "platform/win/Text.h"

namespace pst {

namespace {

bool IsMessageNid(NID nid) {
  const unsigned type = NidTypeOf(nid);
  return type == kNidTypeNormalMessage || type == kNidTypeAssocMessage;
}

bool Unread(const PropertyMap& props) { return (GetLong(props, PidTagMessageFlags) & MSGFLAG_READ) == 0; }

// Tags a caller may not set on a folder: the store keeps them.
bool IsFolderBookkeeping(PropTag tag) {
  switch (tag) {
    case PidTagDisplayName:
    case PidTagContentCount:
    case PidTagContentUnreadCount:
    case PidTagSubfolders:
      return true;
    default:
      return false;
  }
}

}  // namespace

// --- Helpers ---

bool PstStore::CheckChangeableFolder(NID folder, NID& parent, std::string& error) {
  if (!CheckOpen(true, error) || !CheckFolder(folder, parent, error)) return false;
  // The root, the folders right below it (the IPM subtree, the search root, the common views,
  // the spam search folder) and the deleted items make the store what it is.
  if (folder == NID_ROOT_FOLDER || parent == NID_ROOT_FOLDER || folder == deletedItems_ ||
      NidTypeOf(folder) != kNidTypeNormalFolder) {
    error = "folder " + TagText(folder) + " belongs to the store and cannot be changed";
    return false;
  }
  return true;
}

bool PstStore::SiblingNamed(NID parent, std::string_view name, NID except, bool& exists, std::string& error) {
  exists = false;
  std::vector<NID> siblings;
  if (!ChildrenOf(parent, siblings, error)) return false;
  for (NID sibling : siblings) {
    if (sibling == except) continue;
    PropertyMap props;
    if (!ReadProps(sibling, props, error)) return false;
    if (win::EqualsNoCase(GetText(props, TagId(PidTagDisplayName)), name)) {
      exists = true;
      return true;
    }
  }
  return true;
}

bool PstStore::RemoveHierarchyRow(NID parent, NID child, std::string& error) {
  TableData table;
  auto node = ndb_->OpenNode(HierarchyTableOf(parent), error);
  if (!node || !ReadTableContext(*node, table, error)) {
    error = "the hierarchy table of folder " + TagText(parent) + ": " + error;
    return false;
  }
  std::erase_if(table.rows, [&](const TableRow& row) { return row.rowId == child; });
  NodeContent content;
  node.reset();
  return WriteTableContext(table.columns, table.rows, content, error, writeOptions_) &&
         ndb_->PutNode(HierarchyTableOf(parent), 0, content, error);
}

bool PstStore::SetSubfoldersFlag(NID folder, bool value, std::string& error) {
  NID parent = 0;
  PropertyMap props;
  if (!CheckFolder(folder, parent, error) || !ReadProps(folder, props, error)) return false;
  const PropValue* sub = FindProp(props, PidTagSubfolders);
  if (sub && sub->Get<bool>() && *sub->Get<bool>() == value) return true;
  props[PidTagSubfolders] = PropValue::Boolean(value);
  NodeContent pc;
  if (!WritePropertyContext(props, pc, error, writeOptions_) || !ndb_->PutNode(folder, parent, pc, error)) return false;
  return parent == folder || UpdateHierarchyRow(parent, folder, props, error);
}

bool PstStore::ContentsIds(NID folder, std::vector<NID>& ids, std::string& error) {
  ids.clear();
  auto node = ndb_->OpenNode(ContentsTableOf(folder), error);
  TableReader reader;
  if (!node || !reader.Open(*node, error)) {
    error = "the contents table of folder " + TagText(folder) + ": " + error;
    return false;
  }
  const PendingRows* pending = nullptr;
  if (auto it = pending_.find(folder); it != pending_.end()) pending = &it->second;
  for (std::size_t i = 0; i < reader.RowCount(); ++i) {
    TableRow row;
    if (!reader.ReadRow(i, row, error)) return false;
    if (!pending || !pending->removed.count(row.rowId)) ids.push_back(row.rowId);
  }
  if (pending) {
    for (const auto& [id, packed] : pending->added) ids.push_back(id);
  }
  return true;
}

bool PstStore::MessageRow(NID message, NID folder, TableRow& row, bool& unread, std::string& error) {
  std::vector<PropTag> columns;
  PropertyMap props;
  if (!ContentsColumns(folder, columns, error) || !ReadProps(message, props, error)) return false;
  row = RowFromProperties(message, 1, props, columns);
  unread = Unread(props);
  return true;
}

// --- Folders ---

bool PstStore::RenameFolder(NID folder, const std::string& name, std::string& error) {
  std::lock_guard lock(mutex_);
  NID parent = 0;
  if (!CheckChangeableFolder(folder, parent, error)) return false;
  if (name.empty()) {
    error = "a folder needs a name";
    return false;
  }
  bool exists = false;
  if (!SiblingNamed(parent, name, folder, exists, error)) return false;
  if (exists) {
    error = "the folder already has a sub-folder \"" + name + "\"";
    return false;
  }
  PropertyMap props;
  if (!ReadProps(folder, props, error)) return false;
  props[PidTagDisplayName] = PropValue::Unicode(name);
  NodeContent pc;
  if (!WritePropertyContext(props, pc, error, writeOptions_)) return false;
  return ndb_->PutNode(folder, parent, pc, error) && UpdateHierarchyRow(parent, folder, props, error) &&
         ndb_->Commit(error);
}

bool PstStore::SetFolderProperties(NID folder, const PropertyMap& changes, const std::vector<PropTag>& removals,
                                   std::string& error) {
  std::lock_guard lock(mutex_);
  NID parent = 0;
  if (!CheckOpen(true, error) || !CheckFolder(folder, parent, error)) return false;
  PropertyMap props;
  if (!ReadProps(folder, props, error)) return false;
  for (const auto& [tag, value] : changes) {
    if (IsFolderBookkeeping(tag)) {
      error = "property " + TagText(tag) + " of a folder is kept by the store";
      return false;
    }
    if (TagType(tag) != value.type()) {
      error = "property " + TagText(tag) + " has a value of another type";
      return false;
    }
    props[tag] = value;
  }
  for (PropTag tag : removals) {
    if (IsFolderBookkeeping(tag)) {
      error = "property " + TagText(tag) + " of a folder is kept by the store";
      return false;
    }
    props.erase(tag);
  }
  NodeContent pc;
  if (!WritePropertyContext(props, pc, error, writeOptions_)) return false;
  return ndb_->PutNode(folder, parent, pc, error) &&
         (parent == folder || UpdateHierarchyRow(parent, folder, props, error)) && ndb_->Commit(error);
}

bool PstStore::MoveFolder(NID folder, NID newParent, std::string& error) {
  std::lock_guard lock(mutex_);
  const FolderEpochBump bump{folderEpoch_};  // a folder found before is looked for again
  NID parent = 0;
  NID grandparent = 0;
  if (!CheckChangeableFolder(folder, parent, error) || !CheckFolder(newParent, grandparent, error)) return false;
  if (NidTypeOf(newParent) != kNidTypeNormalFolder) {
    error = "a search folder cannot hold folders";
    return false;
  }
  if (newParent == parent) return true;
  // Not below itself: walk up from the new parent to the root (bounded: a damaged chain ends).
  NID up = newParent;
  for (int steps = 0; steps < 10000; ++steps) {
    if (up == folder) {
      error = "a folder cannot be moved below itself";
      return false;
    }
    NID next = 0;
    if (!CheckFolder(up, next, error)) return false;
    if (next == up) break;
    up = next;
  }
  PropertyMap props;
  if (!ReadProps(folder, props, error)) return false;
  const std::string name = GetText(props, TagId(PidTagDisplayName));
  bool exists = false;
  if (!SiblingNamed(newParent, name, folder, exists, error)) return false;
  if (exists) {
    error = "the folder already has a sub-folder \"" + name + "\"";
    return false;
  }
  std::vector<NID> leftBehind;
  if (!ChildrenOf(parent, leftBehind, error)) return false;
  const bool parentKeepsSubfolders = leftBehind.size() > 1;
  return ndb_->SetNodeParent(folder, newParent, error) && RemoveHierarchyRow(parent, folder, error) &&
         UpdateHierarchyRow(newParent, folder, props, error) && SetSubfoldersFlag(newParent, true, error) &&
         (parentKeepsSubfolders || SetSubfoldersFlag(parent, false, error)) && ndb_->Commit(error);
}

bool PstStore::DeleteFolder(NID folder, std::string& error) {
  std::lock_guard lock(mutex_);
  const FolderEpochBump bump{folderEpoch_};  // a folder found before is looked for again
  NID parent = 0;
  if (!CheckChangeableFolder(folder, parent, error)) return false;
  // Every folder below, children after parents (so the list can be deleted back to front), and
  // every message of each; read before the first write.
  std::vector<NID> folders{folder};
  std::set<NID> seen{folder};
  for (std::size_t i = 0; i < folders.size(); ++i) {
    std::vector<NID> children;
    if (!ChildrenOf(folders[i], children, error)) return false;
    for (NID child : children) {
      if (seen.insert(child).second) folders.push_back(child);
    }
  }
  std::map<NID, std::vector<NID>> messages;
  for (NID f : folders) {
    std::vector<NID> ids;
    if (!ContentsIds(f, ids, error)) return false;
    TableData assoc;
    auto node = ndb_->OpenNode(AssocContentsTableOf(f), error);
    if (!node || !ReadTableContext(*node, assoc, error)) {
      error = "the associated contents table of folder " + TagText(f) + ": " + error;
      return false;
    }
    for (const auto& row : assoc.rows) ids.push_back(row.rowId);
    messages[f] = std::move(ids);
  }
  std::vector<NID> siblings;
  if (!ChildrenOf(parent, siblings, error)) return false;
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
    for (NID message : messages[*it]) {
      NodeEntry entry;
      bool found = false;
      if (!ndb_->FindNode(message, entry, found, error)) return false;
      // A row whose message is gone already (a damaged table) has nothing left to delete.
      if (found && IsMessageNid(message) && !ndb_->DeleteNode(message, error)) return false;
    }
    for (NID nid : {HierarchyTableOf(*it), ContentsTableOf(*it), AssocContentsTableOf(*it), *it}) {
      NodeEntry entry;
      bool found = false;
      if (!ndb_->FindNode(nid, entry, found, error)) return false;
      if (found && !ndb_->DeleteNode(nid, error)) return false;
    }
  }
  if (!RemoveHierarchyRow(parent, folder, error) || (siblings.size() <= 1 && !SetSubfoldersFlag(parent, false, error)) ||
      !ndb_->Commit(error)) {
    return false;
  }
  for (NID f : folders) {
    if (auto it = pending_.find(f); it != pending_.end()) {
      pendingBytes_ -= std::min(pendingBytes_, it->second.bytes);
      pending_.erase(it);
    }
    std::lock_guard columnsLock(columnsLock_);
    contentsColumns_.erase(f);
  }
  return true;
}

// --- Messages ---

bool PstStore::FolderOfMessage(NID message, NID& folder, std::string& error) {
  std::lock_guard lock(mutex_);
  folder = 0;
  if (!CheckOpen(false, error)) return false;
  NodeEntry entry;
  bool found = false;
  if (!IsMessageNid(message) || !ndb_->FindNode(message, entry, found, error) || !found) {
    if (error.empty()) error = "there is no message " + TagText(message);
    return false;
  }
  folder = entry.parentNid;
  return true;
}

bool PstStore::UpdateMessage(NID message, const MessageData& data, std::string& error) {
  std::lock_guard lock(mutex_);
  if (!CheckOpen(true, error)) return false;
  NodeEntry entry;
  bool found = false;
  if (NidTypeOf(message) != kNidTypeNormalMessage || !ndb_->FindNode(message, entry, found, error) || !found) {
    if (error.empty()) error = "there is no message " + TagText(message);
    return false;
  }
  const NID folder = entry.parentNid;
  PropertyMap old;
  std::vector<PropTag> columns;
  if (!ReadProps(message, old, error) || !ContentsColumns(folder, columns, error)) return false;
  BuiltMessage built;
  auto allocate = [this](unsigned type) { return ndb_->NewNid(type); };
  if (!BuildMessageNode(data, allocate, built, error, writeOptions_)) return false;
  if (!ndb_->PutNode(message, folder, built.content, error)) return false;
  PendingRows& pending = pending_[folder];
  const bool waiting = std::any_of(pending.added.begin(), pending.added.end(),
                                   [&](const auto& a) { return a.first == message; });
  RemovePendingRow(folder, message, Unread(old));
  AddPendingRow(folder, message, RowFromProperties(message, 1, built.props, columns), Unread(built.props));
  // A row that is still waiting is rebuilt from the message node if the process dies; a stored
  // row is not, so the table is written with this change.
  if (!waiting) {
    PendingRows now = std::move(pending_[folder]);
    pending_.erase(folder);
    pendingBytes_ -= std::min(pendingBytes_, now.bytes);
    std::size_t written = 0;
    if (!FlushFolder(folder, now, written, error)) return false;
  }
  return ndb_->Commit(error);
}

bool PstStore::MoveMessage(NID message, NID toFolder, std::string& error) {
  std::lock_guard lock(mutex_);
  NID grandparent = 0;
  if (!CheckOpen(true, error) || !CheckFolder(toFolder, grandparent, error)) return false;
  if (NidTypeOf(toFolder) != kNidTypeNormalFolder) {
    error = "messages cannot be moved into a search folder";
    return false;
  }
  NodeEntry entry;
  bool found = false;
  if (NidTypeOf(message) != kNidTypeNormalMessage || !ndb_->FindNode(message, entry, found, error) || !found) {
    if (error.empty()) error = "there is no message " + TagText(message);
    return false;
  }
  const NID from = entry.parentNid;
  if (from == toFolder) return true;
  TableRow row;
  bool unread = false;
  if (!MessageRow(message, toFolder, row, unread, error)) return false;
  if (!ndb_->SetNodeParent(message, toFolder, error) || !ndb_->Commit(error)) return false;
  RemovePendingRow(from, message, unread);
  AddPendingRow(toFolder, message, row, unread);
  std::string ignored;
  FlushIfDue(ignored);
  return true;
}

bool PstStore::CopyMessage(NID message, NID toFolder, NID& copy, std::string& error) {
  copy = 0;
  MessageData data;
  // The store's lock is recursive; each call takes it, and the copy is one add.
  std::lock_guard lock(mutex_);
  if (NidTypeOf(message) != kNidTypeNormalMessage) {
    error = TagText(message) + " is not a message";
    return false;
  }
  return ReadMessage(message, data, error) && AddMessage(toFolder, data, copy, error);
}

bool PstStore::DeleteMessage(NID message, std::string& error) {
  std::lock_guard lock(mutex_);
  if (!CheckOpen(true, error)) return false;
  NodeEntry entry;
  bool found = false;
  if (NidTypeOf(message) != kNidTypeNormalMessage || !ndb_->FindNode(message, entry, found, error) || !found) {
    if (error.empty()) error = "there is no message " + TagText(message);
    return false;
  }
  PropertyMap props;
  // A message whose properties cannot be read is still deleted; it counts as read.
  const bool unread = ReadProps(message, props, error) && Unread(props);
  error.clear();
  if (!ndb_->DeleteNode(message, error) || !ndb_->Commit(error)) return false;
  RemovePendingRow(entry.parentNid, message, unread);
  return true;
}

}  // namespace pst

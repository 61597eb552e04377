#pragma once
// Damaged backup PSTs for the restore side's tests, made from a file our engine wrote by changing
// nodes below the messaging layer (wrap the calls in ASSERT_NO_FATAL_FAILURE):
// - a folder whose hierarchy table lists a folder above it again (its parent, the top of the
//   personal folders or the store's root), so that the folder tree loops;
// - messages whose property contexts are garbage, so that they are listed but cannot be read.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/outlook/mapi/PropTags.h"
#include "platform/outlook/pst/ltp/TableContext.h"
#include "platform/outlook/pst/messaging/PstStore.h"
#include "platform/outlook/pst/messaging/StoreLayout.h"
#include "platform/outlook/pst/ndb/NdbFile.h"

namespace damaged_backup {

// The folder listed again below the damaged one.
enum class ListedAgain { kParent, kTop, kRoot };

inline const char* Describe(ListedAgain again) {
  switch (again) {
    case ListedAgain::kParent: return "its parent";
    case ListedAgain::kTop: return "the top of the personal folders";
    case ListedAgain::kRoot: return "the store's root";
  }
  return "";
}

// The folder of `path` (levels joined by "/" below the top of the personal folders) and its parent.
inline void FindFolder(pst::PstStore& store, const std::string& path, pst::NID& folder, pst::NID& parent) {
  parent = folder = store.IpmSubtree();
  std::string rest = path;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string name = rest.substr(0, slash);
    rest = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
    std::string error;
    pst::NID child = 0;
    ASSERT_TRUE(store.FindSubfolder(folder, name, child, error)) << error;
    ASSERT_NE(child, 0u) << "no folder " << path;
    parent = folder;
    folder = child;
  }
}

inline void PutNodes(const std::string& pstPath, const std::vector<std::pair<pst::NID, pst::NID>>& nodes,
                     const std::vector<pst::NodeContent>& contents) {
  std::string error;
  auto file = pst::NdbFile::Open(pstPath, true, error);
  ASSERT_TRUE(file) << error;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    ASSERT_TRUE(file->PutNode(nodes[i].first, nodes[i].second, contents[i], error)) << error;
  }
  ASSERT_TRUE(file->Close(error)) << error;
}

// Folder `path` keeps its sub-folders and lists `again` besides. The folder needs a sub-folder of
// its own: a reader descends only into folders that say they have some.
inline void ListFolderAgain(const std::string& pstPath, const std::string& path, ListedAgain again) {
  std::vector<pst::TableRow> rows;
  pst::NID folder = 0;
  pst::NID listed = 0;
  {
    std::string error;
    auto store = pst::PstStore::Open(pstPath, false, error);
    ASSERT_TRUE(store) << error;
    pst::NID parent = 0;
    ASSERT_NO_FATAL_FAILURE(FindFolder(*store, path, folder, parent));
    std::vector<pst::FolderInfo> children;
    ASSERT_TRUE(store->ListSubfolders(folder, children, error)) << error;
    ASSERT_FALSE(children.empty()) << path << " needs a sub-folder";
    listed = again == ListedAgain::kParent ? parent : again == ListedAgain::kTop ? store->IpmSubtree() : store->RootFolder();
    for (const pst::FolderInfo& child : children) {
      pst::TableRow row;
      row.rowId = child.nid;
      row.values[mapi::PidTagDisplayName] = mapi::PropValue::Unicode(child.displayName);
      rows.push_back(std::move(row));
    }
  }
  pst::TableRow row;
  row.rowId = listed;
  row.values[mapi::PidTagDisplayName] = mapi::PropValue::Unicode("listed again");
  rows.push_back(std::move(row));
  pst::NodeContent table;
  std::string error;
  ASSERT_TRUE(pst::WriteTableContext(pst::HierarchyTemplateColumns(), rows, table, error)) << error;
  ASSERT_NO_FATAL_FAILURE(PutNodes(pstPath, {{pst::HierarchyTableOf(folder), 0}}, {table}));
}

// The messages of folder `path` at these positions of its contents table (from 0) become garbage:
// the table still lists them, but they cannot be read.
inline void DamageMessages(const std::string& pstPath, const std::string& path, const std::vector<std::size_t>& positions) {
  std::vector<std::pair<pst::NID, pst::NID>> nodes;
  {
    std::string error;
    auto store = pst::PstStore::Open(pstPath, false, error);
    ASSERT_TRUE(store) << error;
    pst::NID folder = 0;
    pst::NID parent = 0;
    ASSERT_NO_FATAL_FAILURE(FindFolder(*store, path, folder, parent));
    std::vector<pst::TableRow> rows;
    ASSERT_TRUE(store->ListContents(folder, rows, error)) << error;
    for (std::size_t position : positions) {
      ASSERT_LT(position, rows.size());
      nodes.emplace_back(rows[position].rowId, folder);
    }
  }
  std::vector<pst::NodeContent> garbage(nodes.size());
  for (std::size_t i = 0; i < garbage.size(); ++i) {
    pst::Bytes bytes(300);
    for (std::size_t b = 0; b < bytes.size(); ++b) bytes[b] = static_cast<uint8_t>((b * 131 + i * 17 + 7) & 0xFF);
    garbage[i].blocks.push_back(std::move(bytes));
  }
  ASSERT_NO_FATAL_FAILURE(PutNodes(pstPath, nodes, garbage));
}

}  // namespace damaged_backup

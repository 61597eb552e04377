/*
 * Damages a PST file on purpose, at the level of nodes, tables and messages rather than raw file
 * bytes. Each operation first reads what it needs through a file or store opened for reading, lets
 * that go, and then applies the change through ChangeFile, which opens the file for writing. Most
 * changes read a node's content, alter the copy in memory and put it back under the same NID. The
 * random choices come from the caller's generator, so the same generator state on the same file
 * repeats the damage.
 */
#include "tools/restore_fuzz/PstDamage.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

#include "platform/outlook/mapi/PropTags.h"
#include "platform/outlook/pst/ltp/TableContext.h"
#include "platform/outlook/pst/messaging/StoreLayout.h"
#include "platform/outlook/pst/ndb/NdbFile.h"

namespace pst_damage {

namespace {

// A node's content as the writer takes it: its blocks and, below them, its sub-nodes'.
bool CopyNode(pst::INodeSource& node, pst::NodeContent& content, int depth, std::string& error) {
  if (!node.ReadBlocks(content.blocks, error)) return false;
  std::vector<pst::NID> subnodes;
  if (!node.ListSubnodes(subnodes, error)) return false;
  // Ends the recursion on sub-nodes that nest too deep or loop. The node itself is depth 0; a copy
  // at depth 9 gets its blocks, but its own sub-nodes are left out without an error and are lost
  // when the copy is written back.
  if (depth > 8) return true;
  for (pst::NID sub : subnodes) {
    auto child = node.OpenSubnode(sub, error);
    if (!child || !CopyNode(*child, content.subnodes[sub], depth + 1, error)) return false;
  }
  return true;
}

bool ReadNode(pst::NdbFile& file, pst::NID nid, pst::NodeContent& content, std::string& error) {
  auto node = file.OpenNode(nid, error);
  return node && CopyNode(*node, content, 0, error);
}

// The pointers lead into content, so they hold only while no block or sub-node is added to it or
// removed; changing the bytes of a block is fine.
void CollectBlocks(pst::NodeContent& content, std::vector<pst::Bytes*>& blocks) {
  for (pst::Bytes& block : content.blocks) blocks.push_back(&block);
  for (auto& [nid, sub] : content.subnodes) CollectBlocks(sub, blocks);
}

// Takes in the node itself as well as its sub-nodes, so a drop can happen at any level that was
// copied.
void CollectWithSubnodes(pst::NodeContent& content, std::vector<pst::NodeContent*>& holders) {
  if (!content.subnodes.empty()) holders.push_back(&content);
  for (auto& [nid, sub] : content.subnodes) CollectWithSubnodes(sub, holders);
}

// Gives an index from 0 to n - 1. For n = 0 it returns 0, where n - 1 would wrap round, so a
// caller must rule out an empty list before using the result as an index.
std::size_t Pick(std::mt19937_64& random, std::size_t n) {
  return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
}

std::string Hex(pst::NID nid) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(nid));
  return text;
}

bool ChangeFile(const std::string& pstPath, const std::function<bool(pst::NdbFile&, std::string&)>& change,
                std::string& error) {
  auto file = pst::NdbFile::Open(pstPath, true, error);
  if (!file) return false;
  // When the change fails, Close is not called and its own error text is kept. On success the
  // outcome of Close decides, as writing can still fail there.
  if (!change(*file, error)) return false;
  return file->Close(error);
}

// Changes the bytes of one block of the node: a few flipped, a run overwritten, or the block cut
// or grown. False when the node has no data at all.
bool ChangeBytes(pst::NodeContent& content, std::mt19937_64& random, std::string& what) {
  std::vector<pst::Bytes*> blocks;
  CollectBlocks(content, blocks);
  // An empty block has no byte to flip or overwrite, and the picks below index into the block.
  blocks.erase(std::remove_if(blocks.begin(), blocks.end(), [](const pst::Bytes* b) { return b->empty(); }), blocks.end());
  if (blocks.empty()) return false;
  pst::Bytes& block = *blocks[Pick(random, blocks.size())];
  switch (Pick(random, 3)) {
    case 0: {
      const std::size_t flips = 1 + Pick(random, 8);
      // The mask is 1 to 255, never 0, so each step alters the byte it hits. Two steps may hit the
      // same byte, so the number reported is that of the flips, not of distinct bytes.
      for (std::size_t i = 0; i < flips; ++i) block[Pick(random, block.size())] ^= static_cast<uint8_t>(1 + Pick(random, 255));
      what = std::to_string(flips) + " bytes flipped";
      break;
    }
    case 1: {
      const std::size_t at = Pick(random, block.size());
      // The run is 1 to 64 bytes and stops at the block's end: at byte 90 of a block of 100 it is
      // at most 10.
      const std::size_t length = std::min(block.size() - at, 1 + Pick(random, 64));
      // Drawn once for the whole run: zeros, 0xFF, or random bytes.
      const std::size_t fill = Pick(random, 3);
      for (std::size_t i = at; i < at + length; ++i) {
        block[i] = fill == 0 ? 0x00 : fill == 1 ? 0xFF : static_cast<uint8_t>(Pick(random, 256));
      }
      what = std::to_string(length) + " bytes overwritten";
      break;
    }
    default:
      // Growth adds up to 64 bytes, so a block that might pass kMaxBlockData is cut instead.
      if (Pick(random, 2) == 0 || block.size() + 64 > pst::kMaxBlockData) {
        // The new size is below the old one, so the block does get shorter; it can end up empty.
        block.resize(Pick(random, block.size()));
        what = "a block cut";
      } else {
        const std::size_t extra = 1 + Pick(random, 64);
        for (std::size_t i = 0; i < extra; ++i) block.push_back(static_cast<uint8_t>(Pick(random, 256)));
        what = "a block grown";
      }
  }
  return true;
}

}  // namespace

const char* Describe(ListedAgain again) {
  switch (again) {
    case ListedAgain::kParent: return "its parent";
    case ListedAgain::kTop: return "the top of the personal folders";
    case ListedAgain::kRoot: return "the store's root";
  }
  return "";
}

// Walks the path down from the top of the personal folders, one name at a time. For "a/b", folder
// ends as b and parent as a; for an empty path both are the top itself.
bool FindFolder(pst::PstStore& store, const std::string& path, pst::NID& folder, pst::NID& parent, std::string& error) {
  parent = folder = store.IpmSubtree();
  std::string rest = path;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    // Without a slash the position is npos, and substr then takes the whole rest, so the last name
    // needs no case of its own.
    const std::string name = rest.substr(0, slash);
    rest = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
    pst::NID child = 0;
    if (!store.FindSubfolder(folder, name, child, error)) return false;
    if (child == 0) {
      error = "there is no folder " + path;
      return false;
    }
    parent = folder;
    folder = child;
  }
  return true;
}

// Replaces the folder's hierarchy table with one that has its present sub-folders plus one more
// row. The rows carry only NIDs and names; other column values of the old table are not taken
// over. The listed folder's own node keeps its parent.
bool ListFolderUnder(const std::string& pstPath, pst::NID folder, pst::NID listed, std::string& error) {
  std::vector<pst::TableRow> rows;
  {
    // The inner scope releases the store before ChangeFile opens the same file for writing.
    auto store = pst::PstStore::Open(pstPath, false, error);
    if (!store) return false;
    std::vector<pst::FolderInfo> children;
    // A separate text, so that a failed listing, which is accepted here, leaves nothing in the
    // caller's error.
    std::string listing;
    // A hierarchy that cannot be read any more gets the one row.
    if (store->ListSubfolders(folder, children, listing)) {
      for (const pst::FolderInfo& child : children) {
        pst::TableRow row;
        row.rowId = child.nid;
        row.values[mapi::PidTagDisplayName] = mapi::PropValue::Unicode(child.displayName);
        rows.push_back(std::move(row));
      }
    }
  }
  pst::TableRow row;
  row.rowId = listed;
  row.values[mapi::PidTagDisplayName] = mapi::PropValue::Unicode("listed again");
  rows.push_back(std::move(row));
  pst::NodeContent table;
  if (!pst::WriteTableContext(pst::HierarchyTemplateColumns(), rows, table, error)) return false;
  return ChangeFile(pstPath, [&](pst::NdbFile& file, std::string& why) {
    return file.PutNode(pst::HierarchyTableOf(folder), 0, table, why);
  }, error);
}

bool ListFolderAgain(const std::string& pstPath, const std::string& path, ListedAgain again, std::string& error) {
  pst::NID folder = 0;
  pst::NID listed = 0;
  {
    auto store = pst::PstStore::Open(pstPath, false, error);
    if (!store) return false;
    pst::NID parent = 0;
    if (!FindFolder(*store, path, folder, parent, error)) return false;
    std::vector<pst::FolderInfo> children;
    if (!store->ListSubfolders(folder, children, error)) return false;
    if (children.empty()) {
      error = path + " needs a sub-folder";
      return false;
    }
    // Each choice is a folder at or above this one, so the new row closes a ring: with kParent and
    // path "a/b", a is listed below b, and a walk goes from a to b to a.
    listed = again == ListedAgain::kParent ? parent : again == ListedAgain::kTop ? store->IpmSubtree() : store->RootFolder();
  }
  return ListFolderUnder(pstPath, folder, listed, error);
}

// Overwrites the messages at the given positions of the folder's contents table with bytes that
// follow a fixed pattern. The table is not touched, so it still lists them.
bool DamageMessages(const std::string& pstPath, const std::string& path, const std::vector<std::size_t>& positions,
                    std::string& error) {
  std::vector<std::pair<pst::NID, pst::NID>> nodes;
  {
    auto store = pst::PstStore::Open(pstPath, false, error);
    if (!store) return false;
    pst::NID folder = 0;
    pst::NID parent = 0;
    if (!FindFolder(*store, path, folder, parent, error)) return false;
    std::vector<pst::TableRow> rows;
    if (!store->ListContents(folder, rows, error)) return false;
    for (std::size_t position : positions) {
      // Every position is checked before the first write, so one beyond the end leaves the file as
      // it was.
      if (position >= rows.size()) {
        error = path + " has no message at position " + std::to_string(position);
        return false;
      }
      nodes.emplace_back(rows[position].rowId, folder);
    }
  }
  return ChangeFile(pstPath, [&](pst::NdbFile& file, std::string& why) {
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      pst::NodeContent garbage;
      pst::Bytes bytes(300);
      // The pattern depends only on the two indexes, so runs repeat: the first message gets 7,
      // 138, 13 and so on, and each further one starts 17 higher, modulo 256.
      for (std::size_t b = 0; b < bytes.size(); ++b) bytes[b] = static_cast<uint8_t>((b * 131 + i * 17 + 7) & 0xFF);
      garbage.blocks.push_back(std::move(bytes));
      // The new content has no sub-nodes, so the message also loses what it kept in them.
      if (!file.PutNode(nodes[i].first, nodes[i].second, garbage, why)) return false;
    }
    return true;
  }, error);
}

bool DamageAtRandom(const std::string& pstPath, std::mt19937_64& random, std::string& what, std::string& error) {
  std::vector<pst::NodeEntry> nodes;
  std::vector<pst::NID> folders;
  {
    auto file = pst::NdbFile::Open(pstPath, false, error);
    if (!file) return false;
    if (!file->ForEachNode([&](const pst::NodeEntry& entry) {
          nodes.push_back(entry);
          if (pst::NidTypeOf(entry.nid) == pst::kNidTypeNormalFolder) folders.push_back(entry.nid);
          return true;
        }, error)) {
      return false;
    }
  }
  if (nodes.empty()) {
    error = "the file has no nodes";
    return false;
  }
  const pst::NodeEntry node = nodes[Pick(random, nodes.size())];
  // May be the same node as the one above: the swap then puts its content back unchanged, and the
  // parent change makes it its own parent.
  const pst::NodeEntry other = nodes[Pick(random, nodes.size())];
  // Kinds 0 to 2 have no case below and change bytes, which makes that the likeliest damage. Kind
  // 7 joins them when the file has no normal folders.
  const std::size_t kind = Pick(random, 8);
  if (kind == 7 && !folders.empty()) {
    const pst::NID folder = folders[Pick(random, folders.size())];
    const pst::NID listed = folders[Pick(random, folders.size())];
    what = "folder " + Hex(listed) + " listed below folder " + Hex(folder);
    // Handled ahead of ChangeFile because ListFolderUnder opens the file itself.
    return ListFolderUnder(pstPath, folder, listed, error);
  }
  return ChangeFile(pstPath, [&](pst::NdbFile& file, std::string& why) {
    switch (kind) {
      case 3:
        what = "node " + Hex(node.nid) + " gone";
        return file.DeleteNode(node.nid, why);
      case 4:
        what = "node " + Hex(node.nid) + " given the parent " + Hex(other.nid);
        return file.SetNodeParent(node.nid, other.nid, why);
      case 5: {
        pst::NodeContent first, second;
        // Both contents are read before either is written, since the first PutNode replaces what
        // the second one needs. Each NID keeps its own parent; only the contents change places.
        if (!ReadNode(file, node.nid, first, why) || !ReadNode(file, other.nid, second, why)) return false;
        what = "nodes " + Hex(node.nid) + " and " + Hex(other.nid) + " swapped";
        return file.PutNode(node.nid, node.parentNid, second, why) && file.PutNode(other.nid, other.parentNid, first, why);
      }
      case 6: {
        pst::NodeContent content;
        if (!ReadNode(file, node.nid, content, why)) return false;
        std::vector<pst::NodeContent*> holders;
        CollectWithSubnodes(content, holders);
        if (!holders.empty()) {
          pst::NodeContent& holder = *holders[Pick(random, holders.size())];
          auto sub = holder.subnodes.begin();
          std::advance(sub, static_cast<std::ptrdiff_t>(Pick(random, holder.subnodes.size())));
          // The text is made before the erase, which invalidates sub. Whatever lies below the
          // dropped sub-node goes with it.
          what = "sub-node " + Hex(sub->first) + " of node " + Hex(node.nid) + " dropped";
          holder.subnodes.erase(sub);
          return file.PutNode(node.nid, node.parentNid, content, why);
        }
        // A node without sub-nodes has nothing to drop, so its bytes are changed instead.
        [[fallthrough]];
      }
      default: {
        pst::NodeContent content;
        if (!ReadNode(file, node.nid, content, why)) return false;
        std::string how;
        // With no data in the node or its sub-nodes there is nothing to alter, so the node is
        // deleted and the file is still changed.
        if (!ChangeBytes(content, random, how)) {
          what = "node " + Hex(node.nid) + " gone";
          return file.DeleteNode(node.nid, why);
        }
        what = "node " + Hex(node.nid) + ": " + how;
        return file.PutNode(node.nid, node.parentNid, content, why);
      }
    }
  }, error);
}

}  // namespace pst_damage

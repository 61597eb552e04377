#pragma once
// The node-database checks of pstcheck (MS-PST 2.2): header, both B-trees page by page, every
// block with its trailer, data and sub-node trees, reference counts, the allocation maps, and the
// node entries. Reads the file itself (not through the engine), so that what the engine would
// refuse or repair is reported here with where it is.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/outlook/pst/ndb/NdbFormat.h"
#include "tools/pstcheck/CheckCommon.h"

namespace pstcheck {

enum class BlockKind : uint8_t { kData, kXBlock, kXXBlock, kSlBlock, kSiBlock };

// One entry of the block tree, with what the checks learned about its block.
struct BlockInfo {
  pst::BID bid = 0;
  uint64_t ib = 0;
  uint16_t cb = 0;
  uint16_t cRef = 0;
  BlockKind kind = BlockKind::kData;
  uint8_t color = 0;        // reference walk: 0 not reached, 1 being walked, 2 done
  uint16_t edgeCount = 0;   // entries of an internal block
  uint32_t edgeBegin = 0;   // index of its first entry in NdbModel::edges
  uint32_t referrers = 0;   // node entries and internal blocks that name the block
  uint32_t aux = 0;         // data tree blocks: lcbTotal; sub-node blocks: first NID
  uint32_t aux2 = 0;        // sub-node blocks: last NID
};

// What an entry of an internal block (or a node) expects the block it names to be.
enum class Expect : uint8_t { kDataTree, kDataBlock, kXBlock, kSubnodeTree, kSlBlock };

struct Edge {
  uint32_t child = 0;  // index in NdbModel::blocks
  pst::NID nid = 0;    // SLBLOCK entries: the sub-node; SIBLOCK entries: the key
  Expect expect = Expect::kDataTree;
};

struct PageRecord {
  uint64_t ib = 0;
  pst::BID bid = 0;
  bool nodeTree = false;
  unsigned level = 0;
};

// What the node-database checks leave for the later ones.
struct NdbModel {
  pst::Header header;
  uint64_t fileSize = 0;
  bool mapsValid = true;  // fAMapValid is not 0
  uint64_t bytesBeyondEnd = 0;  // whole intervals a killed writer's growth left past ibFileEof
  std::vector<pst::NodeEntry> nodes;  // NID order
  std::vector<BlockInfo> blocks;      // BID order
  std::vector<Edge> edges;
  std::vector<PageRecord> pages;
  unsigned nbtHeight = 0;
  unsigned bbtHeight = 0;
  uint64_t subnodes = 0;
  uint64_t freeBytes = 0;

  const BlockInfo* FindBlock(pst::BID bid) const;
  const pst::NodeEntry* FindNode(pst::NID nid) const;
  // Bytes of data a data tree holds (0 for BID 0); the tree has been checked.
  uint64_t DataSize(pst::BID bid) const;
};

// Runs checks 1 to 5; throws CheckFailure at the first broken invariant.
void CheckNdb(FileReader& file, NdbModel& model);

std::string NidText(pst::NID nid);

}  // namespace pstcheck

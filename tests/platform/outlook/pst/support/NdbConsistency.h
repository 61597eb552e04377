#pragma once
// A full walk of a node database through the engine's own reading code, for tests of the engine:
// what the engine holds in memory (the writer's view, before Close) must be what it wrote. The
// independent check of files is pstcheck, which reads the bytes itself.
#include <cstdint>
#include <string>

#include "platform/outlook/pst/ndb/NdbFile.h"

namespace pst_test {

// What CheckConsistency() found in a file without errors.
struct ConsistencyReport {
  uint64_t nodes = 0;     // entries of the node tree
  uint64_t subnodes = 0;  // sub-nodes at any depth (shared sub-node trees counted once)
  uint64_t blocks = 0;    // entries of the block tree
  uint64_t nbtPages = 0;
  uint64_t bbtPages = 0;
  unsigned nbtHeight = 0;  // levels of the node tree (1: the root is a leaf)
  unsigned bbtHeight = 0;
  uint64_t usedBytes = 0;    // pages, blocks and map pages of the data section
  bool amapChecked = false;  // the AMaps were trusted (valid) and compared
  uint64_t freeBytes = 0;    // free bytes as the AMaps show them
  uint64_t leakedBytes = 0;  // marked allocated, used by nothing (not an error)
};

// The committed file: both trees, every node's data and sub-node trees (nested), every block's
// checksum, reference counts, no overlap, and (when the maps are valid, or for the writer) every
// page and block inside allocated AMap space and cbAMapFree right. False, with a text naming what
// is wrong, at the first fault, and for a file with uncommitted changes.
bool CheckConsistency(pst::NdbFile& file, ConsistencyReport& report, std::string& error);

}  // namespace pst_test

#pragma once
// Where the LTP puts a node's values: in the heap when they fit an item, else in a sub-node of the
// node; and the options shared by the property-context and table-context writers and readers.
#include <cstdint>
#include <map>
#include <vector>
#include <string>

#include "platform/outlook/pst/PstTypes.h"
#include "platform/outlook/pst/ltp/Heap.h"
#include "platform/outlook/pst/ltp/PropValue.h"

namespace pst {

// NID_TYPE_LTP: the type of the sub-nodes the LTP makes for its own large values.
constexpr uint8_t kLtpSubnodeType = 0x1F;
constexpr NID LtpSubnodeNid(uint32_t index) { return index << 5 | kLtpSubnodeType; }

struct LtpWriteOptions {
  // Code page of PT_STRING8 values (1252 is Windows-1252).
  uint32_t codePage = 1252;
  // The first sub-node identifier the writer hands out for a value too large for the heap (or a
  // row matrix too large for one item); the next ones follow index by index. The default is where
  // Outlook's own LTP sub-nodes start; the writer fails rather than reuse an identifier that the
  // output node already holds.
  NID firstSubnodeNid = LtpSubnodeNid(0x400);
  // The file's most data bytes a block: a heap page's limit, the size large values are cut in
  // (every block of a value but the last full, as readers that seek into one expect) and the
  // size of a table's row-matrix blocks. ANSI files' blocks hold 8180.
  std::size_t blockData = kMaxBlockData;
  // ANSI files: a table's row index holds 16-bit row positions (as Outlook writes them there),
  // where the table has rows few enough for them.
  bool narrowRowIndex = false;
};

struct LtpReadOptions {
  // Code page of PT_STRING8 values (1252 is Windows-1252).
  uint32_t codePage = 1252;
  // PT_LONG properties that name the code page of the 8-bit texts beside them: a property
  // context or table row holding one (the first in this list that it holds with a code page
  // IsTextCodePage accepts) has its PT_STRING8 values read in that code page, not codePage.
  std::vector<PropTag> codePageTags;
  // Table rows only: when not empty, the columns whose property ids are listed here are the only
  // ones decoded (in either text type); the others are left out of the rows as if they were empty.
  std::vector<uint16_t> onlyColumnIds;
  // Tables only: the node is read a block at a time as rows are read (a few pages held at once)
  // rather than whole at the open, for a reader that goes through a large table once.
  bool paged = false;
};

// The code page the reader takes for the 8-bit texts of these properties (a property context's,
// or a row's) under these options.
uint32_t TextCodePageOf(const PropertyMap& props, const LtpReadOptions& options);

// Places variable-size values for a writer: HNID 0 for no bytes (as Outlook stores empty texts and
// binaries), a heap item up to kMaxHeapItem bytes, else a new sub-node whose data is split into
// blocks of `blockData` bytes.
class LtpValueStore {
 public:
  LtpValueStore(HeapWriter& heap, NID firstSubnodeNid, std::size_t blockData = kMaxBlockData)
      : heap_(heap), next_(firstSubnodeNid), blockData_(blockData) {}

  bool Put(const Bytes& bytes, uint32_t& hnid, std::string& error);
  // A new sub-node holding `blocks` as they are.
  bool PutSubnode(std::vector<Bytes> blocks, NID& nid, std::string& error);
  // The same for content some of whose blocks were written ahead (NodeContent::written).
  bool PutSubnode(NodeContent content, NID& nid, std::string& error);

  // Moves the sub-nodes made so far into `out`; false (with error, `out` untouched) when `out`
  // already holds one of their identifiers.
  bool MoveSubnodesTo(NodeContent& out, std::string& error);

 private:
  HeapWriter& heap_;
  NID next_;
  std::size_t blockData_;
  bool exhausted_ = false;
  std::map<NID, NodeContent> subnodes_;
};

// The bytes an HNID names in a node: none for 0, a heap item for a HID, else the data of the
// sub-node of that NID, its blocks one after another.
bool ReadHnid(const Heap& heap, INodeSource& node, uint32_t hnid, Bytes& out, std::string& error);

}  // namespace pst

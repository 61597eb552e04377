#pragma once
// The LTP checks of pstcheck (MS-PST 2.3): every node whose data is a heap parses as one (HNHDR,
// page maps, fill levels, every item used), its BTHs are ordered and complete, property contexts
// give every value, table contexts give every row (row index inside the matrix, ids unique, each
// row's id cell equal to its key). The heap, BTH and table structures are parsed here, not by the
// engine's readers, so that what they would accept is checked against what MS-PST requires; the
// engine decodes the property values.
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/outlook/pst/ltp/Ltp.h"
#include "platform/outlook/pst/ndb/NdbFile.h"
#include "tools/pstcheck/NdbCheck.h"

namespace pstcheck {

// A node or sub-node read through the engine's node database (whose structure CheckNdb has
// checked), with the BIDs of its trees. Failures of the engine's reads fail the check.
class NodeReader : public pst::INodeSource {
 public:
  NodeReader(pst::NdbFile& file, pst::NID nid, pst::BID dataBid, pst::BID subBid,
             std::string path);
  static NodeReader ForNode(pst::NdbFile& file, const pst::NodeEntry& entry);

  pst::NID Nid() const override { return nid_; }
  std::size_t MaxBlockData() const override { return file_->Layout().maxBlockData; }
  bool ReadBlocks(std::vector<pst::Bytes>& blocks, std::string& error) override;
  bool ListSubnodes(std::vector<pst::NID>& nids, std::string& error) override;
  std::unique_ptr<pst::INodeSource> OpenSubnode(pst::NID nid, std::string& error) override;

  pst::BID DataBid() const { return dataBid_; }
  pst::FileFormat Format() const { return file_->Format(); }
  // "node 0x200024 sub-node 0x8025", for messages.
  const std::string& Path() const { return path_; }
  std::vector<pst::Bytes> Blocks();
  const std::vector<pst::SubnodeEntry>& Subnodes();
  const pst::SubnodeEntry* FindSubnode(pst::NID nid);
  NodeReader Sub(const pst::SubnodeEntry& entry);

 private:
  pst::NdbFile* file_;
  pst::NID nid_;
  pst::BID dataBid_;
  pst::BID subBid_;
  std::string path_;
  bool listed_ = false;
  std::vector<pst::SubnodeEntry> subnodes_;
};

// Tags of values that were not read (absent from the property map): binary values in sub-nodes,
// whose blocks CheckNdb has checked and whose bytes have nothing to decode, so that memory and
// time do not grow with attachments.
using UnreadTags = std::set<pst::PropTag>;

// Reads a property context, checking everything on the way; fails the check on a fault. With
// `only`, a second reading of a checked node: just those tags are decoded, binary values in
// sub-nodes included.
void ReadCheckedPc(NodeReader& node, pst::PropertyMap& props,
                   UnreadTags* unread = nullptr, const std::set<pst::PropTag>* only = nullptr);

// A table context, checked in full by Open; rows are then decoded by position.
class CheckedTable {
 public:
  CheckedTable();
  ~CheckedTable();
  CheckedTable(const CheckedTable&) = delete;
  CheckedTable& operator=(const CheckedTable&) = delete;

  void Open(NodeReader& node);
  std::size_t RowCount() const;
  const std::vector<pst::TcColumnDesc>& Columns() const;
  // The row at a position (0 to RowCount() - 1): its id and the cells that exist.
  void ReadRow(std::size_t position, pst::TableRow& row, UnreadTags* unread = nullptr);

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// Outlook writes the contents table of a search folder as a heap of its own (client signature
// 0xAC) with internal sub-nodes, not as a table context. Whether the node is one such.
bool IsOutlookTableHeap(NodeReader& node);
// Its heap and row index checked, the row ids in key order; its rows are not decoded.
std::vector<uint32_t> ReadOutlookTableRowIds(NodeReader& node);

struct LtpStats {
  uint64_t heaps = 0;
  uint64_t propertyContexts = 0;
  uint64_t tables = 0;
};

// Check 6 over every node and, nested, every sub-node.
void CheckLtp(pst::NdbFile& file, const NdbModel& model, LtpStats& stats);

}  // namespace pstcheck

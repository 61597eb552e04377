#include "platform/outlook/pst/ltp/TableContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "platform/outlook/pst/ltp/LtpBytes.h"
#include "tests/platform/outlook/pst/ltp/LtpTestUtil.h"

namespace {

using namespace pst;
using ltp_detail::Get16;
using ltp_detail::Get32;

constexpr NID kNode = 0x808E;
constexpr PropTag kSubject = 0x0037001F;
constexpr PropTag kSize = 0x0E080003;
constexpr PropTag kFlags = 0x0E070003;
constexpr PropTag kImportance = 0x00170003;

NodeContent Write(const std::vector<PropTag>& columns, const std::vector<TableRow>& rows,
                  const LtpWriteOptions& options = {}) {
  NodeContent out;
  std::string error;
  EXPECT_TRUE(WriteTableContext(columns, rows, out, error, options)) << error;
  return out;
}

TableData Read(const NodeContent& content) {
  MemoryNodeSource node(kNode, content);
  TableData table;
  std::string error;
  EXPECT_TRUE(ReadTableContext(node, table, error)) << error;
  return table;
}

std::vector<PropTag> Sorted(std::vector<PropTag> tags) {
  std::sort(tags.begin(), tags.end());
  return tags;
}

// Raw TCINFO of a written table.
struct RawInfo {
  Heap heap;
  std::span<const uint8_t> info;
  HID rowIndex = 0;
  uint32_t rows = 0;
  uint16_t rgib[4] = {};
};

void ParseInfo(const NodeContent& content, RawInfo& raw) {
  std::string error;
  ASSERT_TRUE(raw.heap.Parse(content.blocks, error)) << error;
  ASSERT_TRUE(raw.heap.Item(raw.heap.UserRoot(), raw.info, error)) << error;
  for (int i = 0; i < 4; ++i) raw.rgib[i] = Get16(&raw.info[2 + 2 * i]);
  raw.rowIndex = Get32(&raw.info[10]);
  raw.rows = Get32(&raw.info[14]);
}

TEST(TableContextLayout, RowLayoutAndTcInfoMatchHandWorkedValues) {
  // Columns in the caller's order: boolean, short, PT_I8, text, long.
  const std::vector<PropTag> columns = {0x0E1F000B, 0x00360002, 0x0E330014, kSubject, kSize};
  TableWriter writer;
  std::string error;
  ASSERT_TRUE(writer.Begin(columns, error)) << error;
  // Row id 0..3, version 4..7, then 8-byte cells, 4-byte, 2-byte, 1-byte, then one bitmap byte for
  // 7 columns: rgib = 24, 26, 27, 28.
  const std::vector<TcColumnDesc> expected = {
      {0x00360002, 24, 2, 5}, {kSubject, 16, 4, 3}, {kSize, 20, 4, 4},          {0x0E1F000B, 26, 1, 6},
      {0x0E330014, 8, 8, 2},  {PidTagLtpRowId, 0, 4, 0}, {PidTagLtpRowVer, 4, 4, 1}};
  EXPECT_EQ(writer.ColumnDescs(), expected);
  EXPECT_EQ(writer.RowSize(), 28u);
  TableRow row{0x200024, 7, {{kSize, PropValue::Long(0x1234)}, {0x0E1F000B, PropValue::Boolean(true)}}};
  ASSERT_TRUE(writer.AddRow(row, error)) << error;
  NodeContent content;
  ASSERT_TRUE(writer.Finish(content, error)) << error;

  RawInfo raw;
  ParseInfo(content, raw);
  EXPECT_EQ(raw.heap.ClientSig(), bTypeTC);
  EXPECT_EQ(raw.heap.UserRoot(), 0x20u);  // TCINFO first
  EXPECT_EQ(raw.info.size(), kTcInfoFixedSize + 7 * kTcColDescSize);
  EXPECT_EQ(raw.info[0], bTypeTC);
  EXPECT_EQ(raw.info[1], 7);
  EXPECT_EQ((std::vector<uint16_t>{raw.rgib[0], raw.rgib[1], raw.rgib[2], raw.rgib[3]}),
            (std::vector<uint16_t>{24, 26, 27, 28}));
  EXPECT_EQ(Get32(&raw.info[18]), 0u);  // hidIndex
  EXPECT_EQ(Get32(&raw.info[22]), 0x00360002u);  // first TCOLDESC: the lowest tag
  // The one row is in the heap: id, version, PT_I8 absent, text absent, size, short absent,
  // boolean, bitmap 1100 1010 (row id, version, size, boolean).
  std::span<const uint8_t> matrix;
  ASSERT_TRUE(raw.heap.Item(raw.rows, matrix, error)) << error;
  EXPECT_EQ(ltp_test::ToHex(Bytes(matrix.begin(), matrix.end())),
            "24002000" "07000000" "0000000000000000" "00000000" "34120000" "0000" "01" "CA");
  EXPECT_EQ(Read(content).rows, std::vector<TableRow>{row});
}

TEST(TableContextRoundTrip, EveryColumnTypeAndMissingCells) {
  const PropertyMap every = ltp_test::EveryType();
  std::vector<PropTag> columns;
  for (const auto& entry : every) columns.push_back(entry.first);
  std::vector<TableRow> rows;
  rows.push_back({0x200024, 1, every});
  // Cells missing in a pattern that differs row by row.
  for (uint32_t r = 1; r < 40; ++r) {
    TableRow row{0x200024 + 0x20 * r, r, {}};
    std::size_t i = 0;
    for (const auto& [tag, value] : every) {
      if ((i++ + r) % 3 != 0) row.values[tag] = value;
    }
    rows.push_back(row);
  }
  rows.push_back({0x300004, 0, {}});  // a row of no cells but its id
  // Empty values exist (HNID 0, bit set) and differ from missing ones.
  rows.push_back({0x300024, 0, {{kSubject, PropValue::Unicode("")}, {0x70010102, PropValue::Binary({})}}});
  columns.push_back(kSubject);
  columns.push_back(0x70010102);
  const NodeContent content = Write(columns, rows);
  const TableData table = Read(content);
  EXPECT_EQ(table.columns, Sorted(columns));
  EXPECT_EQ(table.rows, rows);

  // Copied row by row as stored (how a table is rewritten), into a table of the columns in
  // another order and with large values beside them: the same rows, cell for cell.
  rows.push_back({0x300044, 0, {{kSubject, PropValue::Unicode(std::string(4000, 'l'))}}});
  const NodeContent withLarge = Write(columns, rows);
  MemoryNodeSource node(kNode, withLarge);
  TableReader reader;
  std::string error;
  ASSERT_TRUE(reader.Open(node, error)) << error;
  std::vector<PropTag> reversed = reader.Columns();
  std::reverse(reversed.begin(), reversed.end());
  TableWriter copy;
  ASSERT_TRUE(copy.Begin(reversed, error)) << error;
  RawTableRow raw;
  for (std::size_t i = 0; i < reader.RowCount(); ++i) {
    ASSERT_TRUE(reader.ReadRawRow(i, raw, error)) << error;
    ASSERT_TRUE(copy.AddRawRow(raw, error)) << error;
  }
  NodeContent copied;
  ASSERT_TRUE(copy.Finish(copied, error)) << error;
  EXPECT_EQ(Read(copied).rows, rows);

  // A raw cell of a tag the table has no column for is refused.
  TableWriter narrow;
  ASSERT_TRUE(narrow.Begin({kSize}, error)) << error;
  ASSERT_TRUE(reader.ReadRawRow(0, raw, error)) << error;
  EXPECT_FALSE(narrow.AddRawRow(raw, error));
  EXPECT_NE(error.find("is not a column of the table"), std::string::npos) << error;
}

// A table rewritten from one of its own layout takes each row's bytes whole and copies only its
// variable-size values: the new table is byte for byte the one the row-by-row copy of the cells
// makes, with missing cells, empty values, large values in sub-nodes and rows of no cells among
// them; a table of another layout is refused.
TEST(TableContextRoundTrip, StoredRowsCopiedWholeMakeTheTableTheCellCopyMakes) {
  const PropertyMap every = ltp_test::EveryType();
  std::vector<PropTag> columns;
  for (const auto& entry : every) columns.push_back(entry.first);
  columns.push_back(kSubject);
  std::vector<TableRow> rows;
  for (uint32_t r = 0; r < 300; ++r) {
    TableRow row{0x200024 + 0x20 * r, r, {}};
    std::size_t i = 0;
    for (const auto& [tag, value] : every) {
      if ((i++ + r) % 4 != 0) row.values[tag] = value;
    }
    if (r % 7 == 0) row.values[kSubject] = PropValue::Unicode(std::string(r % 14 == 0 ? 5000 : 0, 's'));
    rows.push_back(row);
  }
  rows.push_back({0x300004, 0, {}});
  // Written in the order a reader lists the columns, as a rewrite of the store's own tables is.
  const NodeContent original = Write(Sorted(columns), rows);
  MemoryNodeSource node(kNode, original);
  TableReader reader;
  std::string error;
  ASSERT_TRUE(reader.Open(node, error)) << error;

  auto copy = [&](bool whole) {
    TableWriter writer;
    EXPECT_TRUE(writer.Begin(reader.Columns(), error)) << error;
    EXPECT_EQ(writer.HasLayoutOf(reader), true);
    RawTableRow raw;
    for (std::size_t i = 0; i < reader.RowCount(); ++i) {
      if (whole) {
        const uint8_t* stored = reader.StoredRow(i, error);
        EXPECT_TRUE(stored && writer.AddStoredRow(reader, stored, error)) << error;
      } else {
        EXPECT_TRUE(reader.ReadRawRow(i, raw, error) && writer.AddRawRow(raw, error)) << error;
      }
    }
    NodeContent out;
    EXPECT_TRUE(writer.Finish(out, error)) << error;
    return out;
  };
  const NodeContent byCells = copy(false);
  const NodeContent whole = copy(true);
  EXPECT_TRUE(whole.blocks == byCells.blocks) << "the heap or the matrix differs";
  ASSERT_EQ(whole.subnodes.size(), byCells.subnodes.size());
  for (auto a = whole.subnodes.begin(), b = byCells.subnodes.begin(); a != whole.subnodes.end(); ++a, ++b) {
    EXPECT_EQ(a->first, b->first);
    EXPECT_TRUE(a->second.blocks == b->second.blocks) << "a large value's sub-node differs";
  }
  EXPECT_FALSE(whole.subnodes.empty()) << "no value was large enough for a sub-node";
  EXPECT_EQ(Read(whole).rows, rows);

  // The cells of another layout: the same columns placed in another order.
  std::vector<PropTag> reversed = reader.Columns();
  std::reverse(reversed.begin(), reversed.end());
  TableWriter other;
  ASSERT_TRUE(other.Begin(reversed, error)) << error;
  ASSERT_FALSE(other.HasLayoutOf(reader));
  const uint8_t* stored = reader.StoredRow(0, error);
  ASSERT_NE(stored, nullptr) << error;
  EXPECT_FALSE(other.AddStoredRow(reader, stored, error));
  EXPECT_EQ(other.RowCount(), 0u);
}

TEST(TableContextRoundTrip, NoRows) {
  const NodeContent content = Write({kSubject, kSize}, {});
  RawInfo raw;
  ParseInfo(content, raw);
  EXPECT_EQ(raw.rows, 0u);  // hnidRows 0, as Outlook writes an empty table
  BthReader index;
  std::string error;
  ASSERT_TRUE(index.Open(raw.heap, raw.rowIndex, error)) << error;
  EXPECT_EQ(index.Header().root, 0u);
  const TableData table = Read(content);
  EXPECT_EQ(table.columns, Sorted({kSubject, kSize}));
  EXPECT_TRUE(table.rows.empty());
}

TEST(TableContextRoundTrip, NoColumnsButTheRowId) {
  const std::vector<TableRow> rows = {{0x22, 0, {}}, {0x42, 9, {}}};
  EXPECT_EQ(Read(Write({}, rows)).rows, rows);
}

// Row size 20 (id, version, two longs, a short, a boolean and one bitmap byte): 179 rows are
// exactly one heap item of 3580 bytes; 180 go to a sub-node.
TEST(TableContextMatrix, HeapItemUpToTheItemLimitThenASubnode) {
  const std::vector<PropTag> columns = {kSize, kFlags, 0x00360002, 0x0E1F000B};
  for (std::size_t count : {std::size_t{179}, std::size_t{180}}) {
    SCOPED_TRACE(count);
    std::vector<TableRow> rows;
    for (uint32_t i = 0; i < count; ++i) rows.push_back({i + 1, 0, {{kSize, PropValue::Long(static_cast<int32_t>(i))}}});
    const NodeContent content = Write(columns, rows);
    RawInfo raw;
    ParseInfo(content, raw);
    EXPECT_EQ(raw.rgib[3], 20);
    EXPECT_EQ(HnidIsHid(raw.rows), count == 179) << std::hex << raw.rows;
    EXPECT_EQ(content.subnodes.size(), count == 179 ? 0u : 1u);
    EXPECT_EQ(Read(content).rows, rows);
  }
}

TEST(TableContextMatrix, ManyRowsFillBlocksOfWholeRows) {
  const std::vector<PropTag> columns = {kSubject, kSize, kImportance, 0x0E060040, 0x0E1B000B};
  const std::size_t count = 10200;
  TableWriter writer;
  std::string error;
  ASSERT_TRUE(writer.Begin(columns, error)) << error;
  const std::size_t rowSize = writer.RowSize();  // 8 + 8 + 3 * 4 + 1 + 1 bitmap byte = 30
  ASSERT_EQ(rowSize, 30u);
  const std::size_t perBlock = kMaxBlockData / rowSize;  // 272 rows, 16 bytes left over per block
  // Row ids in descending order, so that the row index (by id) differs from matrix order.
  auto rowOf = [](uint32_t i) {
    TableRow row{0x400000 - 0x20 * i, i % 5, {}};
    row.values[kSize] = PropValue::Long(static_cast<int32_t>(i));
    if (i % 7 != 0) row.values[kSubject] = PropValue::Unicode("Message " + std::to_string(i) + " \xE2\x9C\x89");
    if (i % 2 == 0) row.values[0x0E060040] = PropValue::SysTime(0x01CAC462A482DCE0ULL + i);
    row.values[0x0E1B000B] = PropValue::Boolean(i % 3 == 0);
    return row;
  };
  for (uint32_t i = 0; i < count; ++i) ASSERT_TRUE(writer.AddRow(rowOf(i), error)) << error;
  NodeContent content;
  ASSERT_TRUE(writer.Finish(content, error)) << error;

  RawInfo raw;
  ParseInfo(content, raw);
  ASSERT_FALSE(HnidIsHid(raw.rows));
  ASSERT_EQ(content.subnodes.count(raw.rows), 1u);
  const auto& blocks = content.subnodes.at(raw.rows).blocks;
  const std::size_t blockCount = (count + perBlock - 1) / perBlock;
  ASSERT_EQ(blocks.size(), blockCount);
  for (std::size_t i = 0; i + 1 < blocks.size(); ++i) {
    EXPECT_EQ(blocks[i].size(), kMaxBlockData);
    // The unused tail after the last whole row stays zero.
    EXPECT_TRUE(std::all_of(blocks[i].begin() + static_cast<std::ptrdiff_t>(perBlock * rowSize), blocks[i].end(),
                            [](uint8_t b) { return b == 0; }));
  }
  EXPECT_EQ(blocks.back().size(), (count - (blockCount - 1) * perBlock) * rowSize);
  // Row N at block N / RowsPerBlock, offset (N % RowsPerBlock) * row size: its id is there.
  for (uint32_t n : {0u, 271u, 272u, 5000u, 10199u}) {
    EXPECT_EQ(Get32(&blocks[n / perBlock][(n % perBlock) * rowSize]), rowOf(n).rowId) << n;
  }

  MemoryNodeSource node(kNode, content);
  TableReader reader;
  ASSERT_TRUE(reader.Open(node, error)) << error;
  ASSERT_EQ(reader.RowCount(), count);
  for (uint32_t i = 0; i < count; i += 37) {
    TableRow row;
    ASSERT_TRUE(reader.ReadRow(i, row, error)) << error;
    EXPECT_EQ(row, rowOf(i));
    std::size_t index = 0;
    bool found = false;
    ASSERT_TRUE(reader.FindRow(rowOf(i).rowId, index, found, error)) << error;
    EXPECT_TRUE(found);
    EXPECT_EQ(index, i);
  }
  std::size_t index = 0;
  bool found = true;
  ASSERT_TRUE(reader.FindRow(0x21, index, found, error)) << error;
  EXPECT_FALSE(found);
  TableRow row;
  EXPECT_FALSE(reader.ReadRow(count, row, error));
  EXPECT_NE(error.find("beyond"), std::string::npos) << error;
}

TEST(TableContextMatrix, LargeCellsGoToSubnodesBesideTheMatrix) {
  const std::vector<TableRow> rows = {
      {1, 0, {{0x10000102, PropValue::Binary(Bytes(5000, 7))}, {kSubject, PropValue::Unicode(std::string(3000, 'z'))}}},
      {2, 0, {{0x10000102, PropValue::Binary(Bytes(3580, 8))}}}};
  const NodeContent content = Write({0x10000102, kSubject}, rows);
  EXPECT_EQ(content.subnodes.size(), 2u);  // the 5000-byte binary and the 6000-byte text
  EXPECT_EQ(Read(content).rows, rows);
}

TEST(TableContextScale, HundredThousandRowsInOnePass) {
  TableWriter writer;
  std::string error;
  ASSERT_TRUE(writer.Begin({kSize, kFlags}, error)) << error;
  TableRow row{0, 0, {{kSize, PropValue::Long(0)}}};
  for (uint32_t i = 0; i < 100000; ++i) {
    row.rowId = 0x200004 + 0x20 * i;
    ASSERT_TRUE(writer.AddRow(row, error)) << error;
  }
  NodeContent content;
  ASSERT_TRUE(writer.Finish(content, error)) << error;
  // Heap: TCINFO and the row index (800,000 bytes of records); the matrix is the one sub-node.
  std::size_t heapBytes = 0, matrixBytes = 0;
  for (const auto& b : content.blocks) heapBytes += b.size();
  for (const auto& b : content.subnodes.begin()->second.blocks) matrixBytes += b.size();
  EXPECT_LT(heapBytes, 900000u);
  EXPECT_LT(matrixBytes, 100000u * 17 + 100000u / (kMaxBlockData / 17) * 17);
  MemoryNodeSource node(kNode, content);
  TableReader reader;
  ASSERT_TRUE(reader.Open(node, error)) << error;
  EXPECT_EQ(reader.RowCount(), 100000u);
  ASSERT_TRUE(reader.ReadRow(99999, row, error)) << error;
  EXPECT_EQ(row.rowId, 0x200004u + 0x20 * 99999);
}

// Takes blocks as the engine's file would (ids of data blocks in steps of 4) and keeps them; it
// refuses the block numbered `failAt` (from 1), if given.
class MemoryBlockSink : public IBlockSink {
 public:
  bool Write(const Bytes& block, WrittenBlock& written, std::string& error) override {
    if (++count_ == failAt) {
      error = "no room for the block";
      return false;
    }
    const BID bid = 4 * count_ + 0x100;
    blocks[bid] = block;
    written = {bid, static_cast<uint32_t>(block.size())};
    return true;
  }
  // The content with the blocks it took put back in their places.
  void Resolve(NodeContent& content) const {
    for (std::size_t i = 0; i < content.written.size(); ++i) {
      if (content.written[i].bid != 0) content.blocks[i] = blocks.at(content.written[i].bid);
    }
    content.written.clear();
    for (auto& [nid, sub] : content.subnodes) Resolve(sub);
  }
  std::map<BID, Bytes> blocks;
  std::size_t failAt = 0;

 private:
  std::size_t count_ = 0;
};

// A table of thousands of rows written to a sink as it is made holds a few blocks at any time and
// comes out block for block as the table made whole in memory; a block the sink refuses stops it.
TEST(TableContextStreamed, ALargeTableGoesOutAsItIsMadeAndComesOutTheSame) {
  const std::vector<PropTag> columns = {kSubject, kSize, kImportance};
  std::vector<TableRow> rows;
  for (uint32_t i = 0; i < 12000; ++i) {
    TableRow row{0x200004 + 0x20 * i, 0, {}};
    row.values[kSize] = PropValue::Long(static_cast<int32_t>(i));
    row.values[kSubject] = PropValue::Unicode("A subject long enough to fill the heap, message " + std::to_string(i));
    rows.push_back(row);
  }
  const NodeContent whole = Write(columns, rows);
  ASSERT_GT(whole.blocks.size(), 140u);  // past the second page of fill levels

  MemoryBlockSink sink;
  TableWriter writer;
  writer.WriteBlocksTo(&sink);
  std::string error;
  ASSERT_TRUE(writer.Begin(columns, error)) << error;
  std::size_t mostHeld = 0;
  for (const TableRow& row : rows) {
    ASSERT_TRUE(writer.AddRow(row, error)) << error;
    mostHeld = std::max(mostHeld, writer.HeldBlocks());
  }
  // The first page, the pages of fill levels, the page and the matrix block being filled.
  EXPECT_LE(mostHeld, 5u);
  NodeContent streamed;
  ASSERT_TRUE(writer.Finish(streamed, error)) << error;
  // Every block the sink took is named by the content, once; most of the table went so.
  std::size_t named = 0;
  for (const WrittenBlock& w : streamed.written) named += w.bid != 0;
  for (const auto& [nid, sub] : streamed.subnodes) {
    for (const WrittenBlock& w : sub.written) named += w.bid != 0;
  }
  EXPECT_EQ(named, sink.blocks.size());
  EXPECT_GT(sink.blocks.size(), (whole.blocks.size() + whole.subnodes.begin()->second.blocks.size()) * 9 / 10);
  sink.Resolve(streamed);
  EXPECT_EQ(streamed.blocks, whole.blocks);
  ASSERT_EQ(streamed.subnodes.size(), 1u);
  EXPECT_EQ(streamed.subnodes.begin()->first, whole.subnodes.begin()->first);
  EXPECT_EQ(streamed.subnodes.begin()->second.blocks, whole.subnodes.begin()->second.blocks);
  EXPECT_EQ(Read(streamed).rows, rows);

  MemoryBlockSink refusing;
  refusing.failAt = 40;
  TableWriter stopped;
  stopped.WriteBlocksTo(&refusing);
  ASSERT_TRUE(stopped.Begin(columns, error)) << error;
  bool refused = false;
  for (std::size_t i = 0; i < rows.size() && !refused; ++i) refused = !stopped.AddRow(rows[i], error);
  ASSERT_TRUE(refused);
  EXPECT_NE(error.find("no room for the block"), std::string::npos) << error;
  EXPECT_FALSE(stopped.AddRow(rows.back(), error));
  NodeContent none;
  EXPECT_FALSE(stopped.Finish(none, error));
}

// A node held in memory that counts how it is read: whole, or a block at a time.
class CountingNodeSource : public MemoryNodeSource {
 public:
  struct Counts {
    std::size_t whole = 0;
    std::size_t blocks = 0;
  };
  CountingNodeSource(NID nid, const NodeContent& content, Counts& counts)
      : MemoryNodeSource(nid, content), content_(content), counts_(counts) {}
  bool ReadBlocks(std::vector<Bytes>& blocks, std::string& error) override {
    ++counts_.whole;
    return MemoryNodeSource::ReadBlocks(blocks, error);
  }
  bool ReadBlock(std::size_t index, Bytes& block, std::string& error) override {
    ++counts_.blocks;
    return MemoryNodeSource::ReadBlock(index, block, error);
  }
  std::unique_ptr<INodeSource> OpenSubnode(NID nid, std::string& error) override {
    auto it = content_.subnodes.find(nid);
    if (it == content_.subnodes.end()) return MemoryNodeSource::OpenSubnode(nid, error);
    return std::make_unique<CountingNodeSource>(nid, it->second, counts_);
  }

 private:
  const NodeContent& content_;
  Counts& counts_;
};

// A large table read paged gives the rows a whole read gives, never reads the node whole and
// reads each block about once; a damaged page is found when a row needs it.
TEST(TableContextPaged, ReadsALargeTableABlockAtATime) {
  const std::vector<PropTag> columns = {kSubject, kSize, kImportance};
  auto rowOf = [](uint32_t i) {
    TableRow row{0x200004 + 0x20 * i, 0, {}};
    row.values[kSize] = PropValue::Long(static_cast<int32_t>(i));
    row.values[kSubject] = PropValue::Unicode("A subject long enough to fill the heap, message " + std::to_string(i));
    return row;
  };
  std::vector<TableRow> rows;
  for (uint32_t i = 0; i < 6000; ++i) rows.push_back(rowOf(i));
  NodeContent content = Write(columns, rows);
  ASSERT_GT(content.blocks.size(), 80u);  // the subjects' pages
  const std::size_t matrixBlocks = content.subnodes.begin()->second.blocks.size();
  ASSERT_GT(matrixBlocks, 10u);

  CountingNodeSource::Counts counts;
  CountingNodeSource node(kNode, content, counts);
  LtpReadOptions paged;
  paged.paged = true;
  TableReader reader;
  std::string error;
  ASSERT_TRUE(reader.Open(node, error, paged)) << error;
  ASSERT_EQ(reader.RowCount(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    TableRow row;
    ASSERT_TRUE(reader.ReadRow(i, row, error)) << error;
    ASSERT_EQ(row, rows[i]) << i;
  }
  std::size_t index = 0;
  bool found = false;
  ASSERT_TRUE(reader.FindRow(rowOf(17).rowId, index, found, error)) << error;
  EXPECT_TRUE(found);
  EXPECT_EQ(index, 17u);
  EXPECT_EQ(counts.whole, 0u);
  EXPECT_LE(counts.blocks, 2 * (content.blocks.size() + matrixBlocks));

  // A page of subjects in the middle of the heap made unreadable: a whole read refuses the table
  // at the open, a paged one at the first row whose subject is there.
  const std::size_t damaged = content.blocks.size() / 2;
  Put16(content.blocks[damaged].data(), 1);  // the page map offset inside the page header
  TableData whole;
  MemoryNodeSource plain(kNode, content);
  EXPECT_FALSE(ReadTableContext(plain, whole, error));
  EXPECT_NE(error.find("heap page " + std::to_string(damaged)), std::string::npos) << error;
  TableReader damagedReader;
  ASSERT_TRUE(damagedReader.Open(node, error, paged)) << error;
  bool failed = false;
  for (std::size_t i = 0; i < rows.size() && !failed; ++i) {
    TableRow row;
    if (!damagedReader.ReadRow(i, row, error)) failed = true;
  }
  EXPECT_TRUE(failed);
  EXPECT_NE(error.find("heap page " + std::to_string(damaged)), std::string::npos) << error;
}

TEST(TableContextWrite, RefusesBadColumnsAndRows) {
  struct ColumnCase {
    const char* what;
    std::vector<PropTag> columns;
    const char* expected;
  };
  std::vector<PropTag> tooMany;
  for (uint16_t i = 0; i < 254; ++i) tooMany.push_back(MakeTag(0x8000 + i, PT_LONG));
  const ColumnCase columnCases[] = {
      {"repeated column", {kSize, kSubject, kSize}, "given twice"},
      {"row id as a column", {PidTagLtpRowId}, "row id or version"},
      {"unsupported type", {MakeTag(0x3001, 0x0001)}, "unsupported type"},
      {"too many columns", tooMany, "exceed"},
  };
  for (const auto& c : columnCases) {
    SCOPED_TRACE(c.what);
    TableWriter writer;
    std::string error;
    EXPECT_FALSE(writer.Begin(c.columns, error));
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
  }
  tooMany.pop_back();  // 253 columns and the two row columns: the most a table holds
  TableWriter widest;
  std::string error;
  EXPECT_TRUE(widest.Begin(tooMany, error)) << error;

  struct RowCase {
    const char* what;
    TableRow row;
    const char* expected;
  };
  const RowCase rowCases[] = {
      {"cell of no column", {5, 0, {{kFlags, PropValue::Long(1)}}}, "not a column"},
      {"cell of the wrong type", {5, 0, {{kSize, PropValue::I8(1)}}}, "type"},
      {"text the code page cannot take", {5, 0, {{0x0E1D001E, PropValue::String8("x")}}}, "code page"},
  };
  LtpWriteOptions options;
  options.codePage = 99999;
  TableWriter writer;
  ASSERT_TRUE(writer.Begin({kSize, 0x0E1D001E}, error, options)) << error;
  for (const auto& c : rowCases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(writer.AddRow(c.row, error));
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
  }
  // A refused row leaves no trace: the table holds exactly the good rows.
  ASSERT_TRUE(writer.AddRow({6, 0, {{kSize, PropValue::Long(6)}}}, error)) << error;
  ASSERT_TRUE(writer.AddRow({6, 0, {}}, error)) << error;
  NodeContent out;
  EXPECT_FALSE(writer.Finish(out, error));
  EXPECT_NE(error.find("two rows"), std::string::npos) << error;

  TableWriter single;
  ASSERT_TRUE(single.Begin({kSize}, error)) << error;
  ASSERT_TRUE(single.AddRow({6, 0, {{kSize, PropValue::Long(6)}}}, error)) << error;
  EXPECT_FALSE(single.AddRow({7, 0, {{kFlags, PropValue::Long(6)}}}, error));
  ASSERT_TRUE(single.Finish(out, error)) << error;
  EXPECT_EQ(Read(out).rows, (std::vector<TableRow>{{6, 0, {{kSize, PropValue::Long(6)}}}}));
}

}  // namespace

namespace {

// A row index pointing two row ids at one row must be refused: a lookup would hand out the other
// row's values.
TEST(TableContextDamage, TwoRowIdsOnOneRowAreRefused) {
  std::vector<pst::TableRow> rows(2);
  rows[0].rowId = 0x10;
  rows[0].values[kImportance] = pst::PropValue::Long(1);
  rows[1].rowId = 0x20;
  rows[1].values[kImportance] = pst::PropValue::Long(2);
  pst::NodeContent content = Write({kImportance}, rows);
  const uint8_t records[16] = {0x10, 0, 0, 0, 0, 0, 0, 0, 0x20, 0, 0, 0, 1, 0, 0, 0};
  pst::Bytes& page = content.blocks[0];
  auto at = std::search(page.begin(), page.end(), std::begin(records), std::end(records));
  ASSERT_NE(at, page.end());
  *(at + 12) = 0;  // row id 0x20 now names row 0 as well
  pst::MemoryNodeSource node(kNode, content);
  pst::TableData table;
  std::string error;
  EXPECT_FALSE(pst::ReadTableContext(node, table, error));
  EXPECT_NE(error.find("which another row id already has"), std::string::npos) << error;
}

}  // namespace

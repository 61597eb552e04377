/*
 * Writes and reads tables whose rows are fixed-size records in a matrix, with a BTH that maps row
 * ids to matrix positions. TableWriter fixes the row layout in Begin, appends one row per call and
 * builds the index and the table's description in Finish; a failure once a row is partly placed
 * stops it until the next Begin. TableReader checks the description, layout and index in Open, so
 * that its row methods can address cells directly. Rows travel decoded, raw or as stored bytes,
 * and the stored form needs equal layouts on both sides. Paged readers keep one matrix block at a
 * time.
 */
#include "platform/outlook/pst/ltp/TableContext.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/outlook/pst/ltp/LtpBytes.h"

namespace pst {
namespace {

using ltp_detail::Get16;
using ltp_detail::Get32;
using ltp_detail::Hex;
using ltp_detail::Put16;
using ltp_detail::Put32;

// A cell holds the value itself for the fixed-size types of 1 to 8 bytes, else the value's HNID.
bool CellHoldsValue(uint16_t type) {
  const std::size_t size = FixedSize(type);
  // A size of 0 stands for types without a fixed size. Fixed-size types above 8 bytes are kept by
  // HNID as well, so their cells have 4 bytes.
  return size != 0 && size <= 8;
}

// Bits count from the high end of each byte: bit 0 is 0x80 of byte 0, and bit 10 is 0x20 of byte
// 1.
void SetBit(uint8_t* bitmap, std::size_t bit) { bitmap[bit / 8] = static_cast<uint8_t>(bitmap[bit / 8] | (0x80 >> (bit % 8))); }
bool TestBit(const uint8_t* bitmap, std::size_t bit) { return (bitmap[bit / 8] & (0x80 >> (bit % 8))) != 0; }

// A binary search, so `descs` must be in tag order. TableWriter::Begin sorts them that way and
// TableReader::Open refuses any other order. The pointer points into `descs`.
const TcColumnDesc* FindDesc(const std::vector<TcColumnDesc>& descs, PropTag tag) {
  auto it = std::lower_bound(descs.begin(), descs.end(), tag,
                             [](const TcColumnDesc& d, PropTag t) { return d.tag < t; });
  return it != descs.end() && it->tag == tag ? &*it : nullptr;
}

std::string RowText(uint32_t rowId) { return "row " + Hex(rowId) + ": "; }

// The bits of a fixed-size cell as it is stored (little-endian).
uint64_t CellBits(const uint8_t* cell, std::size_t size) {
  uint64_t bits = 0;
  for (std::size_t i = 0; i < size; ++i) bits |= static_cast<uint64_t>(cell[i]) << (8 * i);
  return bits;
}

// Heap pages a paged table reader holds before it lets them go.
constexpr std::size_t kPagedHeapPages = 16;

}  // namespace

std::size_t TcCellSize(uint16_t type) {
  return CellHoldsValue(type) ? FixedSize(type) : 4;
}

// Starts a table, dropping what an earlier one left behind. `began_` turns true only at the end,
// so after a failed Begin the row methods and Finish refuse to work.
bool TableWriter::Begin(const std::vector<PropTag>& columns, std::string& error, const LtpWriteOptions& options) {
  began_ = false;
  layoutReader_ = nullptr;
  broken_ = false;
  if (columns.size() + 2 > kMaxTcColumns) {
    error = std::to_string(columns.size()) + " columns and the row id and version exceed the " +
            std::to_string(kMaxTcColumns) + " a table can hold";
    return false;
  }
  // Duplicates are looked for in a sorted copy, because the order in `columns` still decides where
  // cells of equal size are placed.
  std::vector<PropTag> sorted = columns;
  std::sort(sorted.begin(), sorted.end());
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    const PropTag tag = sorted[i];
    if (i > 0 && sorted[i - 1] == tag) {
      error = "column " + TagText(tag) + " is given twice";
      return false;
    }
    if (tag == PidTagLtpRowId || tag == PidTagLtpRowVer) {
      error = "column " + TagText(tag) + " is the row id or version, which every table has";
      return false;
    }
    if (!IsKnownPropType(TagType(tag))) {
      error = "column " + TagText(tag) + " has an unsupported type";
      return false;
    }
  }

  // The row id takes bytes 0 to 3 and bit 0, the version bytes 4 to 7 and bit 1. AddStoredRow and
  // PlaceRow rely on these fixed places.
  std::vector<TcColumnDesc> descs = {{PidTagLtpRowId, 0, 4, 0}, {PidTagLtpRowVer, 4, 4, 1}};
  std::size_t ib = 8;
  uint8_t bit = 2;
  // Places the columns of one cell size, in the caller's order. Cell offsets and bitmap bits are
  // handed out together, so the bits also follow the order of placement.
  auto place = [&](std::size_t size) {
    for (PropTag tag : columns) {
      if (TcCellSize(TagType(tag)) != size) continue;
      descs.push_back({tag, static_cast<uint16_t>(ib), static_cast<uint8_t>(size), bit++});
      ib += size;
    }
  };
  // Wide cells come first, and each rgib_ entry records where a size group ends. Columns of 8, 4,
  // 2 and 1 bytes get offsets 8, 16, 20 and 22; the ends are 20, 22 and 23, and one bitmap byte
  // for the six columns makes a row of 24 bytes.
  place(8);
  place(4);
  rgib_[TCI_4b] = static_cast<uint16_t>(ib);
  place(2);
  rgib_[TCI_2b] = static_cast<uint16_t>(ib);
  place(1);
  rgib_[TCI_1b] = static_cast<uint16_t>(ib);
  rgib_[TCI_bm] = static_cast<uint16_t>(ib + (descs.size() + 7) / 8);
  // Sorted only after placement: each descriptor carries its own offset and bit, so the order of
  // the list is free to serve FindDesc and TCINFO.
  std::sort(descs.begin(), descs.end(), [](const TcColumnDesc& a, const TcColumnDesc& b) { return a.tag < b.tag; });

  options_ = options;
  descs_ = std::move(descs);
  rowSize_ = rgib_[TCI_bm];
  storedCells_.clear();
  // A compact list of the cells besides row id and version, so that AddStoredRow need not work out
  // the type of each column again for each row.
  for (const TcColumnDesc& d : descs_) {
    if (d.tag == PidTagLtpRowId || d.tag == PidTagLtpRowVer) continue;
    storedCells_.push_back({d.ibData, d.cbData, d.iBit, !CellHoldsValue(TagType(d.tag)), d.tag});
  }
  matrix_.clear();
  matrixBlocks_.clear();
  matrixWritten_ = 0;
  rowIndex_.clear();
  // The store works on the heap, so it is dropped before the heap is replaced and made again on
  // the new one.
  store_.reset();
  heap_.emplace(bTypeTC, options.blockData);
  heap_->WritePagesTo(sink_);
  store_.emplace(*heap_, options.firstSubnodeNid, options.blockData);
  // TCINFO first: its size is known now, its content at Finish.
  if (!heap_->Allocate(kTcInfoFixedSize + kTcColDescSize * descs_.size(), tcInfo_, error)) return false;
  heap_->SetUserRoot(tcInfo_);
  began_ = true;
  return true;
}

// Refuses a row id or version among the values; the fields of the row are the only place for them.
bool TableWriter::AddRow(const TableRow& row, std::string& error) {
  return AddCells(row.rowId, row.rowVersion, row.values, false, error);
}

// Skips a row id or version found in `values`, so a map that still carries them can be passed as
// it is. The arguments decide what is written.
bool TableWriter::AddRow(uint32_t rowId, uint32_t rowVersion, const PropertyMap& values, std::string& error) {
  return AddCells(rowId, rowVersion, values, true, error);
}

bool TableWriter::AddCells(uint32_t rowId, uint32_t rowVersion, const PropertyMap& values, bool passRowColumns,
                           std::string& error) {
  if (!began_ || broken_) {
    error = broken_ ? "table writer stopped after an earlier failure" : "table writer has not begun";
    return false;
  }
  // Every cell is checked and encoded before anything is placed, so a refused row leaves no trace.
  std::size_t count = 0;
  for (const auto& [tag, value] : values) {
    const bool rowColumn = tag == PidTagLtpRowId || tag == PidTagLtpRowVer;
    if (rowColumn && passRowColumns) continue;
    const TcColumnDesc* desc = FindDesc(descs_, tag);
    if (!desc || rowColumn) {
      error = RowText(rowId) + TagText(tag) + " is not a column of the table";
      return false;
    }
    if (value.type() != TagType(tag)) {
      error = RowText(rowId) + TagText(tag) + " holds a value of type " + Hex(value.type());
      return false;
    }
    // `cells_` grows to the widest row so far and is reused, which keeps the byte buffers of its
    // entries. Only the first `count` entries belong to the current row.
    if (cells_.size() == count) cells_.emplace_back();
    Cell& cell = cells_[count++];
    cell.desc = desc;
    // Null tells PlaceRow to take the bytes encoded here. AddRawRow sets the pointer to the
    // caller's bytes instead.
    cell.value = nullptr;
    std::string why;
    if (!CellHoldsValue(TagType(tag))) {
      cell.bytes.clear();
      if (!EncodeValue(value, options_.codePage, cell.bytes, why)) {
        error = RowText(rowId) + TagText(tag) + ": " + why;
        return false;
      }
    } else if (!FixedValueBits(value, cell.bits)) {
      error = RowText(rowId) + TagText(tag) + ": value does not hold the C++ form of its type";
      return false;
    }
  }
  return PlaceRow(rowId, rowVersion, count, error);
}

// Takes values that are already in stored form, so neither their type nor their encoding is
// checked, only that their columns exist. A text must already be in the encoding its column calls
// for.
bool TableWriter::AddRawRow(const RawTableRow& row, std::string& error) {
  if (!began_ || broken_) {
    error = broken_ ? "table writer stopped after an earlier failure" : "table writer has not begun";
    return false;
  }
  for (std::size_t i = 0; i < row.count; ++i) {
    const RawTableRow::Cell& raw = row.cells[i];
    const TcColumnDesc* desc = FindDesc(descs_, raw.tag);
    if (!desc || raw.tag == PidTagLtpRowId || raw.tag == PidTagLtpRowVer) {
      error = RowText(row.rowId) + TagText(raw.tag) + " is not a column of the table";
      return false;
    }
    if (cells_.size() == i) cells_.emplace_back();
    Cell& cell = cells_[i];
    cell.desc = desc;
    cell.bits = raw.bits;
    // Points into the caller's row and is used only until PlaceRow returns, which saves a copy of
    // each value.
    cell.value = &raw.bytes;
  }
  return PlaceRow(row.rowId, row.rowVersion, row.count, error);
}

// Both descriptor lists are in tag order, so equal lists mean the same columns at the same offsets
// and bits. Only then can the cells of a row be copied as one run of bytes.
bool TableWriter::HasLayoutOf(const TableReader& reader) const {
  return began_ && reader.descs_ == descs_ && reader.rowSize_ == rowSize_ &&
         std::equal(std::begin(rgib_), std::end(rgib_), std::begin(reader.rgib_));
}

// Copies a row in its stored form, without decoding it. `row` must come from `reader`, since the
// HNIDs in it are looked up in that reader's heap and node.
bool TableWriter::AddStoredRow(const TableReader& reader, const uint8_t* row, std::string& error) {
  if (!began_ || broken_) {
    error = broken_ ? "table writer stopped after an earlier failure" : "table writer has not begun";
    return false;
  }
  // The layouts are compared once for each opening of a reader, not for each row. The stamp is
  // needed besides the address, because the same reader object may have been opened again on
  // another table.
  if (layoutReader_ != &reader || layoutStamp_ != reader.openStamp_) {
    if (!HasLayoutOf(reader)) {
      error = "the stored row is laid out for another table";
      return false;
    }
    layoutReader_ = &reader;
    layoutStamp_ = reader.openStamp_;
  }
  const uint8_t* bitmap = row + rgib_[TCI_1b];
  const uint32_t rowId = Get32(row);  // this writer's layout: the row id first, then the version
  // The values are read before anything is placed, so that one that cannot be read leaves no trace.
  std::size_t values = 0;
  for (const StoredCell& c : storedCells_) {
    // An absent cell is passed over because its 4 bytes are no HNID to follow. The second loop
    // walks the same list with the same two tests, so the n-th value read here is the n-th one it
    // stores.
    if (!c.value || !TestBit(bitmap, c.bit)) continue;
    if (storedValues_.size() == values) storedValues_.emplace_back();
    std::string why;
    if (!ReadHnid(reader.heap_, *reader.node_, Get32(row + c.ib), storedValues_[values++], why)) {
      error = RowText(rowId) + TagText(c.tag) + ": " + why;
      return false;
    }
  }
  uint8_t* data = NextRow(error);
  if (!data) return false;
  // The cells as they are; the bitmap made again, as AddRawRow makes it: the bits of the cells
  // the row has, those of the row id and version always (zero when the row lacks them).
  std::memcpy(data, row, rgib_[TCI_1b]);
  // The new row starts out as zeros and the copy stopped short of the bitmap, so just the bits set
  // below are on.
  uint8_t* newBitmap = data + rgib_[TCI_1b];
  for (int i = 0; i < 2; ++i) {
    if (!TestBit(bitmap, i)) std::memset(data + 4 * i, 0, 4);
    SetBit(newBitmap, i);
  }
  values = 0;
  for (const StoredCell& c : storedCells_) {
    uint8_t* cell = data + c.ib;
    if (!TestBit(bitmap, c.bit)) {
      std::memset(cell, 0, c.cb);  // a cell the row lacks is written as nothing
      continue;
    }
    SetBit(newBitmap, c.bit);
    if (!c.value) continue;
    uint32_t hnid = 0;
    std::string why;
    // The copied HNID means something only in the source node. The value is stored again here and
    // the cell overwritten with its new HNID.
    if (!store_->Put(storedValues_[values++], hnid, why)) {
      // The row already stands in the matrix without an index entry and cannot be taken back, so
      // the writer stops for good.
      broken_ = true;
      error = RowText(rowId) + TagText(c.tag) + ": " + why;
      return false;
    }
    Put32(cell, hnid);
  }
  // The row id goes in the high half and the position in the low half: id 0x25 as the fourth row
  // gives 0x0000002500000003.
  rowIndex_.push_back(static_cast<uint64_t>(Get32(data)) << 32 | rowIndex_.size());
  return true;
}

// Returns room for one row, filled with zeros, or null when a full block could not be written. The
// pointer is to be used before the next call, which may hand the block to the sink and free it.
uint8_t* TableWriter::NextRow(std::string& error) {
  // The row goes straight into the last block of the matrix, or a new one when that holds
  // RowsPerBlock rows.
  const std::size_t blockData = options_.blockData;
  const std::size_t perBlock = TcRowsPerBlock(rowSize_, blockData);
  // Counts whole rows in the last block. Rows are never split, so a block may be full while bytes
  // are still left in it.
  if (matrix_.empty() || matrix_.back().size() / rowSize_ == perBlock) {
    if (sink_ && !matrix_.empty()) {
      // A full block is final: padded to the block's size, as every block but the last.
      Bytes& full = matrix_.back();
      full.resize(blockData, 0);
      WrittenBlock written;
      std::string why;
      if (!sink_->Write(full, written, why)) {
        broken_ = true;
        error = "the table's row matrix: " + why;
        return nullptr;
      }
      // `matrixBlocks_` runs parallel to `matrix_`: entry i says where block i was written.
      matrixBlocks_.resize(matrix_.size());
      matrixBlocks_.back() = written;
      // Swapping with an empty buffer gives the memory back, which clear() would not do. The empty
      // entry stays in `matrix_`, so block numbers remain right.
      Bytes().swap(full);
      ++matrixWritten_;
    }
    matrix_.emplace_back();
    // A whole block: every block but the last is padded to it at the end, which would otherwise
    // move the block into a buffer of twice its size.
    matrix_.back().reserve(blockData);
  }
  Bytes& block = matrix_.back();
  const std::size_t at = block.size();
  // The zeros matter: cells that get no value and bitmap bits that are not set are left as they
  // are here.
  block.resize(at + rowSize_, 0);
  return block.data() + at;
}

// Writes the first `count` entries of `cells_` as a new row. Entries past `count` may be left over
// from a wider row and must not be touched.
bool TableWriter::PlaceRow(uint32_t rowId, uint32_t rowVersion, std::size_t count, std::string& error) {
  uint8_t* data = NextRow(error);
  if (!data) return false;
  uint8_t* bitmap = data + rgib_[TCI_1b];
  Put32(data, rowId);
  Put32(data + 4, rowVersion);
  SetBit(bitmap, 0);
  SetBit(bitmap, 1);
  for (std::size_t c = 0; c < count; ++c) {
    const Cell& cell = cells_[c];
    uint8_t* cellData = data + cell.desc->ibData;
    if (CellHoldsValue(TagType(cell.desc->tag))) {
      // Low byte first, as many bytes as the cell has: 0x1234 in a 2-byte cell is stored as 34 12.
      for (std::size_t i = 0; i < cell.desc->cbData; ++i) cellData[i] = static_cast<uint8_t>(cell.bits >> (8 * i));
    } else {
      uint32_t hnid = 0;
      std::string why;
      if (!store_->Put(cell.value ? *cell.value : cell.bytes, hnid, why)) {
        // Values stored before this one and the room for the row are already taken, so the table
        // cannot go on from here.
        broken_ = true;
        error = RowText(rowId) + TagText(cell.desc->tag) + ": " + why;
        return false;
      }
      Put32(cellData, hnid);
    }
    SetBit(bitmap, cell.desc->iBit);
  }
  rowIndex_.push_back(static_cast<uint64_t>(rowId) << 32 | rowIndex_.size());
  return true;
}

// Builds the row index, places the matrix, fills in TCINFO and moves the finished node to `out`.
// After success the writer needs a new Begin before it takes rows again.
bool TableWriter::Finish(NodeContent& out, std::string& error) {
  if (!began_ || broken_) {
    error = broken_ ? "table writer stopped after an earlier failure" : "table writer has not begun";
    return false;
  }
  // (row id, position) packed in one number sorts by id, then position.
  std::vector<uint64_t> index = rowIndex_;
  std::sort(index.begin(), index.end());
  // Positions start at 0, so 0x10000 rows end at position 0xFFFF, which still fits the 2-byte data
  // of the narrow form.
  const bool narrow = options_.narrowRowIndex && index.size() <= 0x10000;
  const std::size_t recordSize = narrow ? 6 : 8;
  Bytes records(index.size() * recordSize);
  for (std::size_t i = 0; i < index.size(); ++i) {
    const uint32_t id = static_cast<uint32_t>(index[i] >> 32);
    // After sorting, equal ids are neighbours. They must be refused because the row id is the key
    // of the index and can lead to one row only.
    if (i > 0 && index[i - 1] >> 32 == id) {
      error = RowText(id) + "two rows have this id";
      return false;
    }
    uint8_t* record = &records[recordSize * i];
    Put32(record, id);
    if (narrow) {
      Put16(record + 4, static_cast<uint16_t>(index[i]));
    } else {
      Put32(record + 4, static_cast<uint32_t>(index[i]));
    }
  }
  broken_ = true;  // from here on the heap is being completed; a failure leaves nothing to resume
  // The pages made from here on are held: the row index's tree is filled in after its pages
  // are started.
  heap_->WritePagesTo(nullptr);
  HID rowIndexHid = 0;
  if (!WriteBth(*heap_, 4, static_cast<uint8_t>(recordSize - 4), records, rowIndexHid, error)) return false;

  uint32_t hnidRows = 0;
  const std::size_t matrixSize = rowIndex_.size() * rowSize_;
  // A small matrix goes into the heap as one item, a larger one into its own sub-node. Without
  // rows `hnidRows` stays 0, which Open reads as a table with no matrix.
  if (matrixSize > 0 && matrixSize <= kMaxHeapItem) {
    HID hid = 0;
    if (!heap_->Add(matrix_[0], hid, error)) return false;
    hnidRows = hid;
  } else if (matrixSize > 0) {
    // Every block but the last is a full block whose tail past the last whole row stays unused, so
    // that row N is at block N / RowsPerBlock, offset (N % RowsPerBlock) * row size.
    for (std::size_t i = matrixWritten_; i + 1 < matrix_.size(); ++i) matrix_[i].resize(options_.blockData, 0);
    NodeContent rows;
    rows.blocks = std::move(matrix_);
    // Blocks still in memory have no entry yet. The list is stretched to the number of blocks,
    // which leaves default entries for them.
    if (!matrixBlocks_.empty()) {
      matrixBlocks_.resize(rows.blocks.size());
      rows.written = std::move(matrixBlocks_);
    }
    NID nid = 0;
    if (!store_->PutSubnode(std::move(rows), nid, error)) return false;
    hnidRows = nid;
  }
  matrix_.clear();
  matrixBlocks_.clear();
  matrixWritten_ = 0;

  std::span<uint8_t> info = heap_->Item(tcInfo_);
  // TCINFO can be filled in only now, when the places of the row index and the matrix are known.
  info[0] = bTypeTC;
  info[1] = static_cast<uint8_t>(descs_.size());
  for (std::size_t i = 0; i < 4; ++i) Put16(&info[2 + 2 * i], rgib_[i]);
  Put32(&info[10], rowIndexHid);
  Put32(&info[14], hnidRows);
  Put32(&info[18], 0);  // hidIndex: deprecated, always 0
  // The columns are listed in tag order, which Open insists on, and not in the order of their
  // offsets.
  for (std::size_t i = 0; i < descs_.size(); ++i) {
    uint8_t* d = &info[kTcInfoFixedSize + kTcColDescSize * i];
    Put32(d, descs_[i].tag);
    Put16(d + 4, descs_[i].ibData);
    d[6] = descs_[i].cbData;
    d[7] = descs_[i].iBit;
  }

  NodeContent result;
  result.blocks = heap_->Finish(result.written);
  // The caller's sub-nodes are kept and the table's own are added to them. On failure they go back
  // to `out`.
  result.subnodes = std::move(out.subnodes);
  if (!store_->MoveSubnodesTo(result, error)) {
    out.subnodes = std::move(result.subnodes);
    return false;
  }
  out = std::move(result);
  began_ = false;
  broken_ = false;
  rowIndex_.clear();
  return true;
}

bool WriteTableContext(const std::vector<PropTag>& columns, const std::vector<TableRow>& rows, NodeContent& out,
                       std::string& error, const LtpWriteOptions& options) {
  TableWriter writer;
  if (!writer.Begin(columns, error, options)) return false;
  for (const auto& row : rows) {
    if (!writer.AddRow(row, error)) return false;
  }
  return writer.Finish(out, error);
}

// Checks everything the row methods later take for granted: column order, cell bounds and index
// entries. `node` is kept as a pointer and must outlive the reader's use.
bool TableReader::Open(INodeSource& node, std::string& error, const LtpReadOptions& options) {
  static std::atomic<uint64_t> opens{0};
  // The counter is shared by all readers, so no two openings have the same stamp, even on several
  // threads. AddStoredRow uses it to notice that a reader was opened anew.
  openStamp_ = ++opens;
  node_ = &node;
  options_ = options;
  descs_.clear();
  matrix_.clear();
  matrixNode_.reset();
  matrixBlocks_ = matrixBlock_ = 0;
  rowSize_ = rowsPerBlock_ = rowCount_ = 0;
  if (!(options.paged ? heap_.OpenPaged(node, error) : heap_.Load(node, error))) return false;
  const std::string where = "node " + Hex(node.Nid()) + ": ";
  auto fail = [&](const std::string& why) {
    error = where + why;
    return false;
  };
  if (heap_.ClientSig() != bTypeTC) {
    return fail("heap client signature " + Hex(heap_.ClientSig()) + " is not that of a table context");
  }
  std::span<const uint8_t> info;
  std::string why;
  if (!heap_.Item(heap_.UserRoot(), info, why)) return fail("TCINFO: " + why);
  if (info.size() < kTcInfoFixedSize || info[0] != bTypeTC) return fail("TCINFO is missing or of another type");
  const std::size_t cCols = info[1];
  if (info.size() < kTcInfoFixedSize + kTcColDescSize * cCols) {
    return fail("TCINFO of " + std::to_string(info.size()) + " bytes cannot list " + std::to_string(cCols) +
                " columns");
  }
  for (std::size_t i = 0; i < 4; ++i) rgib_[i] = Get16(&info[2 + 2 * i]);
  // The ends of the cell groups may not fall, and the bitmap needs a bit for each column: 9
  // columns take 2 bytes. With equal ends a group is simply empty.
  if (!(rgib_[TCI_4b] <= rgib_[TCI_2b] && rgib_[TCI_2b] <= rgib_[TCI_1b] && rgib_[TCI_1b] <= rgib_[TCI_bm]) ||
      std::size_t{rgib_[TCI_bm]} - rgib_[TCI_1b] < (cCols + 7) / 8) {
    return fail("row layout offsets " + std::to_string(rgib_[0]) + ", " + std::to_string(rgib_[1]) + ", " +
                std::to_string(rgib_[2]) + ", " + std::to_string(rgib_[3]) + " do not add up for " +
                std::to_string(cCols) + " columns");
  }
  rowSize_ = rgib_[TCI_bm];
  // A row lies within one block, so one that is larger than a block could never be stored.
  if (rowSize_ > node.MaxBlockData()) return fail("row of " + std::to_string(rowSize_) + " bytes exceeds a block");
  const HID hidRowIndex = Get32(&info[10]);
  const uint32_t hnidRows = Get32(&info[14]);

  const std::size_t bitmapBits = (rgib_[TCI_bm] - rgib_[TCI_1b]) * std::size_t{8};
  for (std::size_t i = 0; i < cCols; ++i) {
    const uint8_t* d = &info[kTcInfoFixedSize + kTcColDescSize * i];
    TcColumnDesc desc{Get32(d), Get16(d + 4), d[6], d[7]};
    const auto col = [&desc] { return "column " + TagText(desc.tag) + ": "; };
    // Strictly rising tags also rule out duplicates, and FindDesc's binary search depends on the
    // order.
    if (!descs_.empty() && descs_.back().tag >= desc.tag) return fail(col() + "columns are not in tag order");
    if (!IsKnownPropType(TagType(desc.tag))) return fail(col() + "unsupported type");
    // The reading methods take `cbData` bytes for a value, or 4 for an HNID, and do not compare
    // the size with the type again.
    if (desc.cbData != TcCellSize(TagType(desc.tag))) {
      return fail(col() + "cell of " + std::to_string(desc.cbData) + " bytes for its type");
    }
    // Cells must end before the bitmap begins, and bits must lie inside it. As this is tested once
    // here, reading a row needs no bounds checks per cell.
    if (desc.ibData + std::size_t{desc.cbData} > rgib_[TCI_1b] || desc.iBit >= bitmapBits) {
      return fail(col() + "cell at " + std::to_string(desc.ibData) + " or bit " + std::to_string(desc.iBit) +
                  " outside the row");
    }
    descs_.push_back(desc);
  }
  const TcColumnDesc* rowIdDesc = FindDesc(descs_, PidTagLtpRowId);
  if (!rowIdDesc) return fail("no row id column");

  if (!rowIndex_.Open(heap_, hidRowIndex, why)) return fail("row index: " + why);
  // The data is a row position of 2 or 4 bytes, the two widths Finish can write.
  if (rowIndex_.Header().cbKey != 4 || (rowIndex_.Header().cbEnt != 4 && rowIndex_.Header().cbEnt != 2)) {
    return fail("row index has key size " + std::to_string(rowIndex_.Header().cbKey) + " and data size " +
                std::to_string(rowIndex_.Header().cbEnt));
  }

  // Rows the matrix holds: a heap item, or a sub-node whose blocks hold RowsPerBlock rows each.
  std::size_t matrixRows = 0;
  if (hnidRows != 0) {
    if (rowSize_ == 0) return fail("rows of 0 bytes");
    rowsPerBlock_ = TcRowsPerBlock(rowSize_, node.MaxBlockData());
    if (HnidIsHid(hnidRows)) {
      std::span<const uint8_t> item;
      if (!heap_.Item(hnidRows, item, why)) return fail("row matrix: " + why);
      matrix_.emplace_back(item.begin(), item.end());
      matrixBlocks_ = 1;
      // The division drops an incomplete row at the end of the item.
      matrixRows = item.size() / rowSize_;
    } else if (options.paged) {
      // Every block but the last holds RowsPerBlock rows (checked as each is read): the last one
      // tells the count.
      matrixNode_ = node.OpenSubnode(hnidRows, why);
      // In paged mode `matrix_` has a single slot for the block read last, and `matrixBlock_`
      // holds that block's number.
      matrix_.resize(1);
      if (!matrixNode_ || !matrixNode_->CountBlocks(matrixBlocks_, why) ||
          (matrixBlocks_ > 0 && !matrixNode_->ReadBlock(matrixBlocks_ - 1, matrix_[0], why))) {
        return fail("row matrix sub-node " + Hex(hnidRows) + ": " + why);
      }
      matrixBlock_ = matrixBlocks_ > 0 ? matrixBlocks_ - 1 : 0;
      if (matrixBlocks_ > 0) {
        // With 3 blocks of 20 rows each and 7 rows in the last one this gives 2 * 20 + 7 = 47. The
        // cap keeps room at the end of the last block from counting as more rows than a block has.
        matrixRows = (matrixBlocks_ - 1) * rowsPerBlock_ + std::min(matrix_[0].size() / rowSize_, rowsPerBlock_);
      }
    } else {
      std::unique_ptr<INodeSource> sub = node.OpenSubnode(hnidRows, why);
      if (!sub || !sub->ReadBlocks(matrix_, why)) return fail("row matrix sub-node " + Hex(hnidRows) + ": " + why);
      for (std::size_t i = 0; i < matrix_.size(); ++i) {
        const std::size_t rows = matrix_[i].size() / rowSize_;
        // A short block in the middle would shift the rows after it, since a row's block is found
        // by dividing its position by `rowsPerBlock_`.
        if (i + 1 < matrix_.size() && rows < rowsPerBlock_) {
          return fail("row matrix block " + std::to_string(i) + " of " + std::to_string(matrix_[i].size()) +
                      " bytes holds fewer than the " + std::to_string(rowsPerBlock_) + " rows of a block");
        }
        matrixRows += std::min(rows, rowsPerBlock_);
      }
      matrixBlocks_ = matrix_.size();
    }
  }
  // The live rows are the ones the row index lists (a matrix may end in unused room); each must
  // point into the matrix.
  std::size_t listed = 0;
  std::string indexError;
  // Two row ids on one row would make a lookup return another row's values.
  std::vector<bool> taken(matrixRows, false);
  // An entry at fault puts its message in `indexError` and stops the walk, so a failure of the
  // walk itself and a bad entry are reported apart.
  const bool walked = rowIndex_.ForEach(
      [&](std::span<const uint8_t> key, std::span<const uint8_t> data) {
        const std::size_t at = data.size() == 4 ? Get32(data.data()) : Get16(data.data());
        if (at >= matrixRows) {
          indexError = "row index maps " + Hex(Get32(key.data())) + " to row " + std::to_string(at) +
                       ", beyond the " + std::to_string(matrixRows) + " rows of the matrix";
          return false;
        }
        if (taken[at]) {
          indexError = "row index maps " + Hex(Get32(key.data())) + " to row " + std::to_string(at) +
                       ", which another row id already has";
          return false;
        }
        taken[at] = true;
        ++listed;
        return true;
      },
      why);
  if (!walked) return fail("row index: " + why);
  if (!indexError.empty()) return fail(indexError);
  if (listed > matrixRows) {
    return fail("row index lists " + std::to_string(listed) + " rows for a matrix of " + std::to_string(matrixRows));
  }
  rowCount_ = listed;
  return true;
}

// Returns the block from memory, or in paged mode reads it into the one slot. A pointer from a
// paged reader, and any row pointer made from it, holds only until another block is asked for.
const Bytes* TableReader::MatrixBlock(std::size_t block, std::string& error) const {
  if (!matrixNode_) return &matrix_[block];
  if (block == matrixBlock_) return &matrix_[0];
  Bytes data;
  std::string why;
  if (!matrixNode_->ReadBlock(block, data, why)) {
    error = "row matrix: " + why;
    return nullptr;
  }
  // Open saw only the last block in paged mode, so the other blocks are checked when they are
  // read.
  if (block + 1 < matrixBlocks_ && data.size() / rowSize_ < rowsPerBlock_) {
    error = "row matrix block " + std::to_string(block) + " of " + std::to_string(data.size()) +
            " bytes holds fewer than the " + std::to_string(rowsPerBlock_) + " rows of a block";
    return nullptr;
  }
  // The slot and its number change together, and only after the checks, so a failed read leaves
  // the earlier block usable.
  matrix_[0] = std::move(data);
  matrixBlock_ = block;
  return &matrix_[0];
}

const uint8_t* TableReader::RowData(std::size_t index, const std::string& where, std::string& error) const {
  if (index >= rowCount_) {
    error = where + "row " + std::to_string(index) + " is beyond the " + std::to_string(rowCount_) +
            " rows of the matrix";
    return nullptr;
  }
  // A paged reader holds a few heap pages at a time: the values of a row lie close together.
  if (heap_.LoadedPages() > kPagedHeapPages) heap_.ReleasePages();
  std::string why;
  const Bytes* block = MatrixBlock(index / rowsPerBlock_, why);
  if (!block) {
    error = where + why;
    return nullptr;
  }
  // With 20 rows to a block, row 47 is in block 2, 7 rows from its start.
  return block->data() + (index % rowsPerBlock_) * rowSize_;
}

// The columns come in tag order, which need not be the order the table was begun with.
std::vector<PropTag> TableReader::Columns() const {
  std::vector<PropTag> tags;
  for (const auto& d : descs_) {
    if (d.tag != PidTagLtpRowId && d.tag != PidTagLtpRowVer) tags.push_back(d.tag);
  }
  return tags;
}

// Decodes one row by its position in the matrix, not by its id; FindRow turns an id into a
// position. `row` is replaced only when the whole row could be read.
bool TableReader::ReadRow(std::size_t index, TableRow& row, std::string& error) const {
  const std::string where = node_ ? "node " + Hex(node_->Nid()) + ": " : "";
  const uint8_t* data = RowData(index, where, error);
  if (!data) return false;
  const uint8_t* bitmap = data + rgib_[TCI_1b];
  // A code page cell of the row names the code page of the row's 8-bit texts.
  uint32_t codePage = options_.codePage;
  // As in a property context, the first listed tag with a usable value wins, and it is looked up
  // before any text is decoded. Without one the code page of the options applies.
  for (PropTag tag : options_.codePageTags) {
    const TcColumnDesc* d = FindDesc(descs_, tag);
    if (d && TagType(tag) == PT_LONG && TestBit(bitmap, d->iBit) && IsTextCodePage(Get32(data + d->ibData))) {
      codePage = Get32(data + d->ibData);
      break;
    }
  }
  TableRow result;
  const std::vector<uint16_t>& only = options_.onlyColumnIds;
  for (const TcColumnDesc& d : descs_) {
    // A clear bit means that the row has no value in this column. The cell's bytes are then
    // ignored and the column is missing from the result.
    if (!TestBit(bitmap, d.iBit)) continue;
    const uint8_t* cell = data + d.ibData;
    if (d.tag == PidTagLtpRowId) {
      result.rowId = Get32(cell);
      continue;
    }
    if (d.tag == PidTagLtpRowVer) {
      result.rowVersion = Get32(cell);
      continue;
    }
    // An empty list lets all columns through. The test stands after the row id and version, so
    // these are reported whatever the list says, and before the value is fetched, so unwanted ones
    // cost no heap or sub-node reads.
    if (!only.empty() && std::find(only.begin(), only.end(), TagId(d.tag)) == only.end()) continue;
    const uint16_t type = TagType(d.tag);
    PropValue value;
    std::string why;
    bool ok = false;
    if (CellHoldsValue(type)) {
      ok = DecodeValue(type, std::span<const uint8_t>(cell, d.cbData), codePage, value, why);
    } else {
      Bytes bytes;
      ok = ReadHnid(heap_, *node_, Get32(cell), bytes, why) && DecodeValue(type, bytes, codePage, value, why);
    }
    if (!ok) {
      error = where + "row " + std::to_string(index) + ", column " + TagText(d.tag) + ": " + why;
      return false;
    }
    result.values.emplace(d.tag, std::move(value));
  }
  row = std::move(result);
  return true;
}

// Fetches a row without decoding its values, so no code page is involved. It fills `row` in place
// to reuse its buffers, and after a failure `row` may hold part of the new row.
bool TableReader::ReadRawRow(std::size_t index, RawTableRow& row, std::string& error) const {
  const std::string where = node_ ? "node " + Hex(node_->Nid()) + ": " : "";
  const uint8_t* data = RowData(index, where, error);
  if (!data) return false;
  const uint8_t* bitmap = data + rgib_[TCI_1b];
  std::string why;
  row.rowId = 0;
  row.rowVersion = 0;
  row.count = 0;
  for (const TcColumnDesc& d : descs_) {
    if (!TestBit(bitmap, d.iBit)) continue;
    const uint8_t* cell = data + d.ibData;
    if (d.tag == PidTagLtpRowId) {
      row.rowId = Get32(cell);
      continue;
    }
    if (d.tag == PidTagLtpRowVer) {
      row.rowVersion = Get32(cell);
      continue;
    }
    // `cells` never shrinks, so a caller must go by `count`; entries beyond it are left from
    // earlier rows.
    if (row.cells.size() == row.count) row.cells.emplace_back();
    RawTableRow::Cell& out = row.cells[row.count++];
    out.tag = d.tag;
    out.bits = 0;
    out.bytes.clear();
    if (CellHoldsValue(TagType(d.tag))) {
      out.bits = CellBits(cell, d.cbData);
    } else if (!ReadHnid(heap_, *node_, Get32(cell), out.bytes, why)) {
      error = where + "row " + std::to_string(index) + ", column " + TagText(d.tag) + ": " + why;
      return false;
    }
  }
  return true;
}

// The pointer leads into the matrix itself. With a paged reader, use it before asking for a row of
// another block.
const uint8_t* TableReader::StoredRow(std::size_t index, std::string& error) const {
  // (The node's name is made only for an error: rows are copied by the thousand under the store's lock.)
  static const std::string kNoPlace;
  const uint8_t* data = RowData(index, kNoPlace, error);
  if (!data && node_) error = "node " + Hex(node_->Nid()) + ": " + error;
  return data;
}

// False means there is nothing to give: no such column, a column kept by HNID, or no value in this
// row. The three cases are not told apart.
bool TableReader::StoredFixedBits(const uint8_t* row, PropTag tag, uint64_t& bits) const {
  const TcColumnDesc* d = FindDesc(descs_, tag);
  if (!d || !CellHoldsValue(TagType(tag)) || !TestBit(row + rgib_[TCI_1b], d->iBit)) return false;
  bits = CellBits(row + d->ibData, d->cbData);
  return true;
}

// Looks only at the first `count` cells. A column kept by HNID is found too, with the 0 that
// ReadRawRow puts in its bits.
bool RawTableRow::FixedBits(PropTag tag, uint64_t& bits) const {
  for (std::size_t i = 0; i < count; ++i) {
    if (cells[i].tag == tag) {
      bits = cells[i].bits;
      return true;
    }
  }
  return false;
}

// An id the index does not list is no error: the result is true with `found` false, and `index` is
// left alone.
bool TableReader::FindRow(uint32_t rowId, std::size_t& index, bool& found, std::string& error) const {
  uint8_t key[4];
  Put32(key, rowId);
  std::span<const uint8_t> data;
  std::string why;
  if (!rowIndex_.Find(key, data, found, why)) {
    error = "row index: " + why;
    return false;
  }
  if (!found) return true;
  // The width follows from the record's data size, which Open limited to 2 or 4 bytes.
  index = data.size() == 4 ? Get32(data.data()) : Get16(data.data());
  if (index >= rowCount_) {
    found = false;
    error = "row index maps " + Hex(rowId) + " to row " + std::to_string(index) + ", beyond the " +
            std::to_string(rowCount_) + " rows of the matrix";
    return false;
  }
  // The row's own id cell (first in every row) must agree with the key that found it.
  const Bytes* block = MatrixBlock(index / rowsPerBlock_, why);
  if (!block) {
    found = false;
    error = why;
    return false;
  }
  const uint32_t stored = Get32(block->data() + (index % rowsPerBlock_) * rowSize_);
  if (stored != rowId) {
    found = false;
    error = "row index maps " + Hex(rowId) + " to row " + std::to_string(index) + ", which holds row id " +
            Hex(stored);
    return false;
  }
  return true;
}

// Reads a whole table into memory in matrix order. `table` is replaced only when every row could
// be read, so one bad row leaves it unchanged.
bool ReadTableContext(INodeSource& node, TableData& table, std::string& error, const LtpReadOptions& options) {
  TableReader reader;
  if (!reader.Open(node, error, options)) return false;
  TableData result;
  result.columns = reader.Columns();
  result.rows.resize(reader.RowCount());
  for (std::size_t i = 0; i < result.rows.size(); ++i) {
    if (!reader.ReadRow(i, result.rows[i], error)) return false;
  }
  table = std::move(result);
  return true;
}

}  // namespace pst

#pragma once
// Table context (MS-PST 2.3.4): TCINFO (columns and row layout), the row index (a BTH from
// dwRowID to the row's position) and the row matrix, in the heap or, when larger than one heap
// item, in a sub-node whose blocks each hold whole rows.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/outlook/mapi/PropTags.h"
#include "platform/outlook/pst/PstTypes.h"
#include "platform/outlook/pst/ltp/Bth.h"
#include "platform/outlook/pst/ltp/Heap.h"
#include "platform/outlook/pst/ltp/LtpNode.h"
#include "platform/outlook/pst/ltp/PropValue.h"

namespace pst {

// The two columns every table has: the row's id (at offset 0, bit 0) and its version (offset 4, bit 1).
using mapi::PidTagLtpRowId;
using mapi::PidTagLtpRowVer;

constexpr std::size_t kTcInfoFixedSize = 22;  // bType, cCols, rgib[4], hidRowIndex, hnidRows, hidIndex
constexpr std::size_t kTcColDescSize = 8;     // tag, ibData, cbData, iBit
constexpr std::size_t kMaxTcColumns = 255;    // cCols is one byte
// rgib indexes: ends of the 8- and 4-byte cells, the 2-byte cells, the 1-byte cells, and the row
// (cell existence bitmap included).
constexpr std::size_t TCI_4b = 0;
constexpr std::size_t TCI_2b = 1;
constexpr std::size_t TCI_1b = 2;
constexpr std::size_t TCI_bm = 3;

struct TcColumnDesc {
  PropTag tag = 0;
  uint16_t ibData = 0;  // offset of the cell in the row
  uint8_t cbData = 0;   // cell size
  uint8_t iBit = 0;     // bit of the cell in the cell existence bitmap
  friend bool operator==(const TcColumnDesc&, const TcColumnDesc&) = default;
};

// Cell size of a column type: 8 for the 8-byte types, 2 for PT_SHORT, 1 for PT_BOOLEAN, 4 for the
// 4-byte types and for every other type, whose cell holds the HNID of the value.
std::size_t TcCellSize(uint16_t type);

// Rows whose matrix is in a sub-node: whole rows per block (MS-PST 2.3.4.4), of blocks of
// `blockData` bytes (the file's most data bytes a block: Unicode files' by default).
constexpr std::size_t TcRowsPerBlock(std::size_t rowSize, std::size_t blockData = kMaxBlockData) {
  return rowSize == 0 ? 0 : blockData / rowSize;
}

// One row: its id (usually the NID of the message or folder, or a recipient's row id), its version,
// and the cells that exist. Missing cells are absent from `values`.
struct TableRow {
  uint32_t rowId = 0;
  uint32_t rowVersion = 0;
  PropertyMap values;
  friend bool operator==(const TableRow&, const TableRow&) = default;
};

// A row as its cells are stored: fixed-size values as their bits, the others as their stored
// bytes. A table rewritten from another one copies its rows so, without decoding them.
struct RawTableRow {
  struct Cell {
    PropTag tag = 0;
    uint64_t bits = 0;  // a value held in the cell itself
    Bytes bytes;        // else the value's stored bytes
  };
  uint32_t rowId = 0;
  uint32_t rowVersion = 0;
  std::vector<Cell> cells;  // by tag; cells.size() may exceed count (buffers kept for the next row)
  std::size_t count = 0;
  // The bits of a fixed-size cell of the row; false when it has none of that tag.
  bool FixedBits(PropTag tag, uint64_t& bits) const;
};

class TableReader;

// Builds a table in one pass: rows are laid out as they are added (variable-size cells into the
// heap or sub-nodes, the row itself into the matrix), so memory stays proportional to the table.
// Use: Begin, AddRow for each row, Finish.
class TableWriter {
 public:
  TableWriter() = default;
  TableWriter(const TableWriter&) = delete;
  TableWriter& operator=(const TableWriter&) = delete;

  // Lays the row out for `columns` (besides the row id and version columns, which every table has):
  // 8- and 4-byte cells first, then 2-byte and 1-byte cells, then the cell existence bitmap.
  // Fails for a repeated or unsupported column, or more columns than TCINFO can list.
  bool Begin(const std::vector<PropTag>& columns, std::string& error, const LtpWriteOptions& options = {});
  // Fails for a cell of a property that is not a column or whose value type differs from its tag's;
  // the writer is then unchanged, except after a failure of the heap itself (full), which ends it.
  bool AddRow(const TableRow& row, std::string& error);
  // The same for a row of `values` with that id and version, read where they stand; cells of the
  // row id and version columns among them are passed over (a message read back holds them).
  bool AddRow(uint32_t rowId, uint32_t rowVersion, const PropertyMap& values, std::string& error);
  // The same for a row read as it is stored (TableReader::ReadRawRow); its cells must be columns
  // of this table of the same tags.
  bool AddRawRow(const RawTableRow& row, std::string& error);
  // True when the rows of `reader` are laid out as this table's (the same cells in the same
  // places), so that they can be copied with AddStoredRow.
  bool HasLayoutOf(const TableReader& reader) const;
  // The same for a row of such a reader as it is stored (TableReader::StoredRow): its bytes are
  // taken at once, and only its variable-size values are copied one by one, into this table's heap
  // or sub-nodes. A value that cannot be read leaves the writer unchanged.
  bool AddStoredRow(const TableReader& reader, const uint8_t* row, std::string& error);
  // Writes the row index and TCINFO and hands the node over: `out.blocks` replaced, sub-nodes added.
  // Fails for two rows of one id, or a sub-node identifier `out` already holds.
  bool Finish(NodeContent& out, std::string& error);

  const std::vector<TcColumnDesc>& ColumnDescs() const { return descs_; }  // by tag
  std::size_t RowSize() const { return rowSize_; }
  std::size_t RowCount() const { return rowIndex_.size(); }

  // For the tables begun afterwards: the row matrix's full blocks and the heap's full pages go
  // to `sink` as the rows fill them (HeapWriter::WritePagesTo), so that a table of any size is
  // made in the memory of a few blocks; the content Finish hands over names them. Null (the
  // default) keeps the whole table until Finish.
  void WriteBlocksTo(IBlockSink* sink) { sink_ = sink; }
  // Blocks and pages the writer holds in memory.
  std::size_t HeldBlocks() const { return (heap_ ? heap_->HeldPages() : 0) + matrix_.size() - matrixWritten_; }

 private:
  IBlockSink* sink_ = nullptr;
  std::vector<WrittenBlock> matrixBlocks_;  // one per block of matrix_ when blocks went to the sink
  std::size_t matrixWritten_ = 0;
  bool began_ = false;
  bool broken_ = false;
  LtpWriteOptions options_;
  std::optional<HeapWriter> heap_;
  std::optional<LtpValueStore> store_;
  HID tcInfo_ = 0;
  std::vector<TcColumnDesc> descs_;
  uint16_t rgib_[4] = {0, 0, 0, 0};
  std::size_t rowSize_ = 0;
  std::vector<Bytes> matrix_;                            // whole rows, block by block
  std::vector<uint64_t> rowIndex_;  // row id << 32 | position, in position order
  struct Cell {
    const TcColumnDesc* desc = nullptr;
    uint64_t bits = 0;             // a value held in the cell itself
    Bytes bytes;                   // else the value, for the heap or a sub-node
    const Bytes* value = nullptr;  // a raw row's cell, else null for bytes
  };
  std::vector<Cell> cells_;  // the row being added
  bool AddCells(uint32_t rowId, uint32_t rowVersion, const PropertyMap& values, bool passRowColumns,
                std::string& error);
  std::vector<Bytes> storedValues_;  // a stored row's variable-size values, read before it is placed
  // The reader (and its Open) whose layout was found to be this one's: checked once, not for
  // every row.
  const TableReader* layoutReader_ = nullptr;
  uint64_t layoutStamp_ = 0;
  // The cells of this table's layout but the row id and version, in tag order (made at Begin).
  struct StoredCell {
    uint16_t ib = 0;
    uint8_t cb = 0;
    uint8_t bit = 0;
    bool value = false;  // holds an HNID
    PropTag tag = 0;
  };
  std::vector<StoredCell> storedCells_;
  // Places the checked cells of cells_ (up to `count`) as the next row.
  bool PlaceRow(uint32_t rowId, uint32_t rowVersion, std::size_t count, std::string& error);
  // The zeroed bytes of the next row in the matrix (null when a full block could not be written).
  uint8_t* NextRow(std::string& error);
};

// Writes a whole table at once.
bool WriteTableContext(const std::vector<PropTag>& columns, const std::vector<TableRow>& rows, NodeContent& out,
                       std::string& error, const LtpWriteOptions& options = {});

// Reads a table row by row. Open checks TCINFO against the heap and the row matrix (column cells
// inside the row, rows inside their blocks); rows are decoded on demand. The node source must
// outlive the reader. A paged reader (LtpReadOptions::paged) reads the heap's pages and the
// matrix's blocks as rows need them and checks each then.
class TableReader {
  friend class TableWriter;  // copies stored rows (AddStoredRow)

 public:
  bool Open(INodeSource& node, std::string& error, const LtpReadOptions& options = {});

  const std::vector<TcColumnDesc>& ColumnDescs() const { return descs_; }  // as stored (by tag)
  // The table's columns, by tag, without the row id and version columns.
  std::vector<PropTag> Columns() const;
  std::size_t RowSize() const { return rowSize_; }
  std::size_t RowCount() const { return rowCount_; }

  // The row at a position of the matrix.
  bool ReadRow(std::size_t index, TableRow& row, std::string& error) const;
  // The same as it is stored, nothing decoded; `row`'s buffers are reused.
  bool ReadRawRow(std::size_t index, RawTableRow& row, std::string& error) const;
  // The position of the row of an id, through the row index; found false when there is none.
  bool FindRow(uint32_t rowId, std::size_t& index, bool& found, std::string& error) const;
  // The bytes of the row at a position as they are stored (RowSize() of them), valid until the
  // next row is asked for; null (with error) when there is none.
  const uint8_t* StoredRow(std::size_t index, std::string& error) const;
  // The bits of a fixed-size cell of such a row; false when the row has none of that tag.
  bool StoredFixedBits(const uint8_t* row, PropTag tag, uint64_t& bits) const;

 private:
  INodeSource* node_ = nullptr;
  uint64_t openStamp_ = 0;  // which Open of any reader filled this one
  LtpReadOptions options_;
  mutable Heap heap_;  // a paged heap lets its pages go between rows
  BthReader rowIndex_;
  std::vector<TcColumnDesc> descs_;
  uint16_t rgib_[4] = {0, 0, 0, 0};
  std::size_t rowSize_ = 0;
  std::size_t rowsPerBlock_ = 0;
  std::size_t rowCount_ = 0;
  // The row matrix's blocks; when paged, the one block last read (matrixBlock_), the others read
  // from matrixNode_ when a row of theirs is asked for.
  mutable std::vector<Bytes> matrix_;
  std::unique_ptr<INodeSource> matrixNode_;
  std::size_t matrixBlocks_ = 0;
  mutable std::size_t matrixBlock_ = 0;
  const Bytes* MatrixBlock(std::size_t block, std::string& error) const;
  // The bytes of the row at a position; null (with error, after `where`) when there is none.
  const uint8_t* RowData(std::size_t index, const std::string& where, std::string& error) const;
};

struct TableData {
  std::vector<PropTag> columns;  // without the row id and version columns
  std::vector<TableRow> rows;    // in matrix order
  friend bool operator==(const TableData&, const TableData&) = default;
};

// Reads every row of a table.
bool ReadTableContext(INodeSource& node, TableData& table, std::string& error, const LtpReadOptions& options = {});

}  // namespace pst

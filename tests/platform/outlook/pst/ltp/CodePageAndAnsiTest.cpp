// 8-bit texts in the code page their own item or row names, and the bigger blocks of ANSI files:
// heap pages, row-matrix blocks and large values of up to 8180 bytes, written and read, and their
// tables' 16-bit row indexes.
#include <gtest/gtest.h>

#include "platform/outlook/pst/ltp/LtpBytes.h"
#include "tests/platform/outlook/pst/ltp/LtpTestUtil.h"

namespace {

using namespace pst;
using ltp_detail::Get16;
using ltp_detail::Get32;
using ltp_detail::Put16;
using ltp_detail::Append16;

constexpr PropTag kSubject8 = 0x0037001E;
constexpr PropTag kKeywords8 = 0x8012101E;
constexpr PropTag kMessageCodepage = 0x3FFD0003;
constexpr PropTag kInternetCodepage = 0x3FDE0003;
constexpr const char* kRussian = "Привет";  // UTF-8
constexpr const char* kGreek = "Γειά";

LtpReadOptions TagsOptions(uint32_t fallback) {
  LtpReadOptions options;
  options.codePage = fallback;
  options.codePageTags = {kMessageCodepage, kInternetCodepage};
  return options;
}

// A property context whose 8-bit texts are stored in `storedIn`, with the code page properties
// given.
NodeContent Context(uint32_t storedIn, const std::string& text, const PropertyMap& codePages) {
  PropertyMap props = codePages;
  props[kSubject8] = PropValue::String8(text);
  props[kKeywords8] = PropValue::MvString8({text, "x"});
  LtpWriteOptions write;
  write.codePage = storedIn;
  NodeContent out;
  std::string error;
  EXPECT_TRUE(WritePropertyContext(props, out, error, write)) << error;
  return out;
}

TEST(CodePages, AContextsOwnCodePagePropertyNamesTheCodePageOfItsTexts) {
  const struct {
    const char* name;
    uint32_t storedIn;
    const char* text;
    PropertyMap codePages;
    uint32_t fallback;
    bool readsBack;  // the texts come back as written
  } cases[] = {
      {"message code page", 1251, kRussian, {{kMessageCodepage, PropValue::Long(1251)}}, 1252, true},
      {"internet code page when there is no message code page", 1253, kGreek,
       {{kInternetCodepage, PropValue::Long(1253)}}, 1252, true},
      {"the message code page wins", 1251, kRussian,
       {{kMessageCodepage, PropValue::Long(1251)}, {kInternetCodepage, PropValue::Long(20127)}}, 1252, true},
      {"none: the caller's (the store's) code page", 1251, kRussian, {}, 1251, true},
      {"none and another fallback", 1251, kRussian, {}, 1252, false},
      {"0 is no code page", 1251, kRussian, {{kMessageCodepage, PropValue::Long(0)}}, 1251, true},
      {"UTF-16 holds no 8-bit texts", 1251, kRussian, {{kMessageCodepage, PropValue::Long(1200)}}, 1251, true},
      {"unknown code page", 1251, kRussian, {{kMessageCodepage, PropValue::Long(99999)}}, 1251, true},
      {"UTF-8", 65001, kGreek, {{kMessageCodepage, PropValue::Long(65001)}}, 1252, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const NodeContent content = Context(c.storedIn, c.text, c.codePages);
    MemoryNodeSource node(0x200024, content);
    PropertyMap props;
    std::string error;
    ASSERT_TRUE(ReadPropertyContext(node, props, error, TagsOptions(c.fallback))) << error;
    EXPECT_EQ(props[kSubject8] == PropValue::String8(c.text), c.readsBack) << *props[kSubject8].Get<std::string>();
    EXPECT_EQ(props[kKeywords8] == PropValue::MvString8({c.text, "x"}), c.readsBack);
    EXPECT_EQ(TextCodePageOf(props, TagsOptions(c.fallback)) == c.storedIn, c.readsBack);
  }
}

TEST(CodePages, ARowsOwnCodePageCellNamesTheCodePageOfItsTexts) {
  const std::vector<PropTag> columns = {kSubject8, kMessageCodepage};
  // The writer stores every row in one code page; rows in other code pages are patched in below.
  LtpWriteOptions write;
  write.codePage = 1251;
  TableRow russian{0x200024, 1, {{kSubject8, PropValue::String8(kRussian)}, {kMessageCodepage, PropValue::Long(1251)}}};
  TableRow plain{0x200044, 1, {{kSubject8, PropValue::String8(kRussian)}}};
  NodeContent content;
  std::string error;
  ASSERT_TRUE(WriteTableContext(columns, {russian, plain}, content, error, write)) << error;
  MemoryNodeSource node(0x808E, content);
  TableData table;
  ASSERT_TRUE(ReadTableContext(node, table, error, TagsOptions(1252))) << error;
  ASSERT_EQ(table.rows.size(), 2u);
  EXPECT_EQ(table.rows[0], russian);
  // The row without a code page cell is read in the caller's code page: other letters.
  EXPECT_NE(table.rows[1].values[kSubject8], PropValue::String8(kRussian));
  ASSERT_TRUE(ReadTableContext(node, table, error, TagsOptions(1251))) << error;
  EXPECT_EQ(table.rows[1], plain);
}

// A node of an ANSI file: its blocks may hold 8180 bytes.
class AnsiNode : public MemoryNodeSource {
 public:
  using MemoryNodeSource::MemoryNodeSource;
  std::size_t MaxBlockData() const override { return 8180; }
};

// How the writer lays a node out for an ANSI file.
LtpWriteOptions AnsiWriteOptions() {
  LtpWriteOptions options;
  options.blockData = 8180;
  options.narrowRowIndex = true;
  return options;
}

// The data size of a table's row index records (the BTH's cbEnt).
std::size_t RowIndexEntrySize(const NodeContent& content) {
  Heap heap;
  std::string error;
  EXPECT_TRUE(heap.Parse(content.blocks, error, 8180)) << error;
  std::span<const uint8_t> info, bth;
  EXPECT_TRUE(heap.Item(heap.UserRoot(), info, error) && info.size() >= 14) << error;
  if (info.size() < 14) return 0;
  EXPECT_TRUE(heap.Item(Get32(&info[10]), bth, error) && bth.size() >= 3) << error;
  return bth.size() >= 3 ? bth[2] : 0;
}

TEST(AnsiNodes, RowMatrixBlocksHoldTheRowsOfAnAnsiBlockAndTheRowIndexIsNarrow) {
  // Rows of 20 bytes: 408 fit a Unicode block, 409 an ANSI one.
  const std::vector<PropTag> columns = {0x0E080003, 0x0E070003, 0x00160002, 0x0E1B000B};
  std::vector<TableRow> rows;
  for (uint32_t i = 0; i < 1000; ++i) {
    rows.push_back({0x20000 + 0x20 * i, 1,
                    {{0x0E080003, PropValue::Long(static_cast<int32_t>(i))},
                     {0x00160002, PropValue::Short(static_cast<int16_t>(i % 100))},
                     {0x0E1B000B, PropValue::Boolean(i % 2 == 0)}}});
  }
  std::string error;
  NodeContent content;
  ASSERT_TRUE(WriteTableContext(columns, rows, content, error, AnsiWriteOptions())) << error;
  ASSERT_EQ(content.subnodes.size(), 1u);
  const std::vector<Bytes>& blocks = content.subnodes.begin()->second.blocks;
  ASSERT_EQ(blocks.size(), 3u);  // 409 + 409 + 182 rows
  EXPECT_EQ(blocks[0].size(), 8180u);
  EXPECT_EQ(blocks[1].size(), 8180u);
  EXPECT_EQ(blocks[2].size(), 182u * 20);
  EXPECT_EQ(RowIndexEntrySize(content), 2u);  // 16-bit row positions, as Outlook writes them in ANSI files
  AnsiNode ansi(0x808E, content);
  TableData table;
  ASSERT_TRUE(ReadTableContext(ansi, table, error)) << error;
  ASSERT_EQ(table.rows.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(table.rows[i], rows[i]) << i;
  TableReader reader;
  ASSERT_TRUE(reader.Open(ansi, error)) << error;
  std::size_t index = 0;
  bool found = false;
  ASSERT_TRUE(reader.FindRow(0x20000 + 0x20 * 999, index, found, error)) << error;
  EXPECT_TRUE(found);
  EXPECT_EQ(index, 999u);
}

TEST(AnsiNodes, ATableOfMoreRowsThanSixteenBitsCountHasAWideRowIndex) {
  const std::vector<PropTag> columns = {0x0E080003};
  TableWriter writer;
  std::string error;
  ASSERT_TRUE(writer.Begin(columns, error, AnsiWriteOptions())) << error;
  constexpr uint32_t kRows = 70000;
  for (uint32_t i = 0; i < kRows; ++i) {
    ASSERT_TRUE(writer.AddRow({0x20000 + 0x20 * i, 1, {{0x0E080003, PropValue::Long(static_cast<int32_t>(i))}}}, error))
        << error;
  }
  NodeContent content;
  ASSERT_TRUE(writer.Finish(content, error)) << error;
  EXPECT_EQ(RowIndexEntrySize(content), 4u);
  AnsiNode ansi(0x808E, content);
  TableReader reader;
  ASSERT_TRUE(reader.Open(ansi, error)) << error;
  EXPECT_EQ(reader.RowCount(), kRows);
  std::size_t index = 0;
  bool found = false;
  ASSERT_TRUE(reader.FindRow(0x20000 + 0x20 * (kRows - 1), index, found, error)) << error;
  EXPECT_TRUE(found);
  EXPECT_EQ(index, kRows - 1);
  TableRow last;
  ASSERT_TRUE(reader.ReadRow(kRows - 1, last, error)) << error;
  EXPECT_EQ(last.values.at(0x0E080003), PropValue::Long(static_cast<int32_t>(kRows - 1)));
}

TEST(AnsiNodes, LargeValuesAreCutInFullAnsiBlocks) {
  // Readers that seek into a value take every block but the last to be full.
  PropertyMap props;
  props[0x67000102] = PropValue::Binary(Bytes(20000, 0x5A));
  NodeContent content;
  std::string error;
  ASSERT_TRUE(WritePropertyContext(props, content, error, AnsiWriteOptions())) << error;
  ASSERT_EQ(content.subnodes.size(), 1u);
  const std::vector<Bytes>& blocks = content.subnodes.begin()->second.blocks;
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[0].size(), 8180u);
  EXPECT_EQ(blocks[1].size(), 8180u);
  AnsiNode ansi(0x200024, content);
  PropertyMap back;
  ASSERT_TRUE(ReadPropertyContext(ansi, back, error)) << error;
  EXPECT_EQ(back, props);
}

TEST(AnsiNodes, HeapPagesMayFillAnAnsiBlock) {
  // A property context whose one page gets one more item, so that it fills 8180 bytes.
  PropertyMap props;
  for (uint16_t id = 0x6700; id < 0x6710; ++id) props[MakeTag(id, 0x0102)] = PropValue::Binary(Bytes(480, 0x41));
  NodeContent content;
  std::string error;
  ASSERT_TRUE(WritePropertyContext(props, content, error)) << error;
  ASSERT_EQ(content.blocks.size(), 1u);
  const Bytes& page = content.blocks[0];
  const std::size_t ibHnpm = Get16(page.data());
  const std::size_t cAlloc = Get16(&page[ibHnpm]);
  const std::size_t itemsEnd = Get16(&page[ibHnpm + 4 + 2 * cAlloc]);
  const std::size_t extra = 8180 - itemsEnd - 4 - 2 * (cAlloc + 2);
  Bytes grown(page.begin(), page.begin() + static_cast<std::ptrdiff_t>(itemsEnd));
  grown.resize(itemsEnd + extra, 0x42);
  Put16(grown.data(), static_cast<uint16_t>(grown.size()));
  Append16(grown, static_cast<uint16_t>(cAlloc + 1));
  Append16(grown, 0);
  for (std::size_t k = 0; k <= cAlloc; ++k) Append16(grown, Get16(&page[ibHnpm + 4 + 2 * k]));
  Append16(grown, static_cast<uint16_t>(itemsEnd + extra));
  ASSERT_EQ(grown.size(), 8180u);
  content.blocks[0] = grown;

  Heap heap;
  EXPECT_FALSE(heap.Parse(content.blocks, error));
  EXPECT_NE(error.find("larger than a block"), std::string::npos) << error;
  AnsiNode ansi(0x200024, content);
  PropertyMap back;
  ASSERT_TRUE(ReadPropertyContext(ansi, back, error)) << error;
  EXPECT_EQ(back, props);
}

}  // namespace

#include "platform/outlook/pst/ltp/PropertyContext.h"

#include <gtest/gtest.h>

#include <tuple>

#include "platform/outlook/pst/ltp/LtpBytes.h"
#include "tests/platform/outlook/pst/ltp/LtpTestUtil.h"

namespace {

using namespace pst;
using ltp_detail::Get16;
using ltp_detail::Get32;

constexpr NID kNode = 0x200024;

NodeContent Write(const PropertyMap& props, const LtpWriteOptions& options = {}) {
  NodeContent out;
  std::string error;
  EXPECT_TRUE(WritePropertyContext(props, out, error, options)) << error;
  return out;
}

PropertyMap Read(const NodeContent& content, const LtpReadOptions& options = {}) {
  MemoryNodeSource node(kNode, content);
  PropertyMap props;
  std::string error;
  EXPECT_TRUE(ReadPropertyContext(node, props, error, options)) << error;
  return props;
}

// The raw PC records (wPropType, dwValueHnid) by property id, as stored.
std::map<uint16_t, std::pair<uint16_t, uint32_t>> RawRecords(const NodeContent& content) {
  std::map<uint16_t, std::pair<uint16_t, uint32_t>> records;
  Heap heap;
  BthReader bth;
  std::string error;
  EXPECT_TRUE(heap.Parse(content.blocks, error)) << error;
  EXPECT_TRUE(bth.Open(heap, heap.UserRoot(), error)) << error;
  EXPECT_TRUE(bth.ForEach(
      [&](std::span<const uint8_t> key, std::span<const uint8_t> data) {
        records[Get16(key.data())] = {Get16(data.data()), Get32(data.data() + 2)};
        return true;
      },
      error))
      << error;
  return records;
}

TEST(PropertyContextRoundTrip, EveryTypeComesBack) {
  const PropertyMap props = ltp_test::EveryType();
  const NodeContent content = Write(props);
  EXPECT_EQ(Read(content), props);
  // The layout Outlook uses: BTHHEADER as the first item and the user root.
  Heap heap;
  std::string error;
  ASSERT_TRUE(heap.Parse(content.blocks, error)) << error;
  EXPECT_EQ(heap.ClientSig(), bTypePC);
  EXPECT_EQ(heap.UserRoot(), 0x20u);
  EXPECT_TRUE(content.subnodes.empty());
}

// A binary written beside the map (an attachment's data) reads back as if the map had held it,
// wherever its id falls among the others and whatever its size; one whose id the map has is refused.
TEST(PropertyContextRoundTrip, ABinaryBesideTheMapComesBackAsOneOfItsProperties) {
  const PropertyMap every = ltp_test::EveryType();
  struct Case {
    PropTag tag;
    std::size_t size;
  };
  for (const Case& c : {Case{0x00010102, 10}, Case{0x37010102, 9000}, Case{0x7FFF0102, 0}, Case{0x37010102, 3580}}) {
    const Bytes data(c.size, 0x5A);
    NodeContent out;
    std::string error;
    ASSERT_TRUE(WritePropertyContext(every, PcBinaryBeside{c.tag, &data}, out, error)) << error;
    PropertyMap expected = every;
    expected[c.tag] = PropValue::Binary(data);
    EXPECT_EQ(Read(out), expected) << std::hex << c.tag << " " << c.size;
  }
  const Bytes data(4, 1);
  PropertyMap holding = every;
  holding[0x37010003] = PropValue::Long(7);  // the id of the binary, another type
  NodeContent out;
  std::string error;
  EXPECT_FALSE(WritePropertyContext(holding, PcBinaryBeside{0x37010102, &data}, out, error));
  EXPECT_NE(error.find("a property the map lacks"), std::string::npos) << error;
}

TEST(PropertyContextRoundTrip, EmptyContext) {
  const NodeContent content = Write({});
  EXPECT_TRUE(Read(content).empty());
  EXPECT_TRUE(RawRecords(content).empty());
}

// Where each value goes: in dwValueHnid, in the heap, in a sub-node, or nowhere (HNID 0).
TEST(PropertyContextPlacement, ValuesGoWhereTheirSizeSays) {
  enum Where { kInline, kEmpty, kHeap, kSubnode };
  struct Case {
    const char* what;
    PropValue value;
    Where where;
    std::size_t subnodeBlocks;
  };
  const Case cases[] = {
      {"PT_LONG", PropValue::Long(-5), kInline, 0},
      {"PT_BOOLEAN", PropValue::Boolean(true), kInline, 0},
      {"PT_SHORT", PropValue::Short(-2), kInline, 0},
      {"PT_FLOAT", PropValue::Float(0.5f), kInline, 0},
      {"PT_ERROR", PropValue::Error(0x80040115), kInline, 0},
      {"empty text", PropValue::Unicode(""), kEmpty, 0},
      {"empty binary", PropValue::Binary({}), kEmpty, 0},
      {"4-byte binary", PropValue::Binary(Bytes(4, 1)), kHeap, 0},
      {"8-byte PT_I8", PropValue::I8(1), kHeap, 0},
      {"PT_OBJECT reference", PropValue::Object(0x8025, 100000), kHeap, 0},
      {"3580-byte binary", PropValue::Binary(Bytes(3580, 2)), kHeap, 0},
      {"3581-byte binary", PropValue::Binary(Bytes(3581, 3)), kSubnode, 1},
      {"1790 UTF-16 units", PropValue::Unicode(std::string(1790, 'x')), kHeap, 0},
      {"1791 UTF-16 units", PropValue::Unicode(std::string(1791, 'x')), kSubnode, 1},
      {"one full block", PropValue::Binary(Bytes(kMaxBlockData, 4)), kSubnode, 1},
      {"two blocks and a byte", PropValue::Binary(Bytes(2 * kMaxBlockData + 1, 5)), kSubnode, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const PropertyMap props = {{TagOf(0x3001, c.value), c.value}};
    const NodeContent content = Write(props);
    EXPECT_EQ(Read(content), props);
    const auto records = RawRecords(content);
    ASSERT_EQ(records.count(0x3001), 1u);
    const auto [type, hnid] = records.at(0x3001);
    EXPECT_EQ(type, c.value.type());
    switch (c.where) {
      case kInline: {
        Bytes bytes;
        std::string error;
        ASSERT_TRUE(EncodeValue(c.value, 1252, bytes, error));
        bytes.resize(4, 0);
        EXPECT_EQ(hnid, Get32(bytes.data()));
        break;
      }
      case kEmpty: EXPECT_EQ(hnid, 0u); break;
      case kHeap: EXPECT_TRUE(HnidIsHid(hnid) && hnid != 0) << std::hex << hnid; break;
      case kSubnode: {
        EXPECT_EQ(hnid, LtpSubnodeNid(0x400));
        ASSERT_EQ(content.subnodes.count(hnid), 1u);
        const auto& blocks = content.subnodes.at(hnid).blocks;
        ASSERT_EQ(blocks.size(), c.subnodeBlocks);
        for (std::size_t i = 0; i + 1 < blocks.size(); ++i) EXPECT_EQ(blocks[i].size(), kMaxBlockData);
        break;
      }
    }
    if (c.where != kSubnode) {
      EXPECT_TRUE(content.subnodes.empty());
    }
  }
}

TEST(PropertyContextRoundTrip, ManyLargeValuesGetTheirOwnSubnodes) {
  PropertyMap props;
  for (uint16_t i = 0; i < 5; ++i) props[MakeTag(0x1000 + i, PT_BINARY)] = PropValue::Binary(Bytes(5000 + i, static_cast<uint8_t>(i)));
  props[MakeTag(0x1013, PT_UNICODE)] = PropValue::Unicode(std::string(4000, 'y'));
  props[MakeTag(0x1014, PT_MV_BINARY)] = PropValue::MvBinary({Bytes(2000, 1), Bytes(2000, 2)});
  LtpWriteOptions options;
  options.firstSubnodeNid = LtpSubnodeNid(0x20);
  const NodeContent content = Write(props, options);
  EXPECT_EQ(Read(content), props);
  ASSERT_EQ(content.subnodes.size(), 7u);
  NID expected = LtpSubnodeNid(0x20);
  for (const auto& [nid, sub] : content.subnodes) {
    EXPECT_EQ(nid, expected);
    expected += 0x20;
  }
}

TEST(PropertyContextRoundTrip, MoreRecordsThanOneItemHoldsMakeAnIndexLevel) {
  PropertyMap props;
  for (uint16_t i = 0; i < 1000; ++i) props[MakeTag(0x8000 + i, PT_LONG)] = PropValue::Long(i * 3);
  const NodeContent content = Write(props);
  EXPECT_EQ(Read(content), props);
  Heap heap;
  BthReader bth;
  std::string error;
  ASSERT_TRUE(heap.Parse(content.blocks, error) && bth.Open(heap, heap.UserRoot(), error)) << error;
  EXPECT_EQ(bth.Header().levels, 1);
}

TEST(PropertyContextRoundTrip, String8UsesTheGivenCodePage) {
  const PropertyMap props = {{MakeTag(0x0037, PT_STRING8), PropValue::String8("\xD0\x9F\xD1\x80\xD0\xB8")},
                             {MakeTag(0x0E1D, PT_MV_STRING8), PropValue::MvString8({"\xD0\xB0", "b"})}};
  LtpWriteOptions write;
  write.codePage = 1251;
  LtpReadOptions read;
  read.codePage = 1251;
  const NodeContent content = Write(props, write);
  EXPECT_EQ(Read(content, read), props);
  // Read as Windows-1252 the same bytes are other letters: the code page is really used.
  EXPECT_NE(Read(content), props);
}

TEST(PropertyContextWrite, RefusesWhatItCannotStoreAndLeavesTheNodeAlone) {
  struct Case {
    const char* what;
    PropertyMap props;
    const char* expected;
  };
  const Case cases[] = {
      {"type of value and tag differ", {{MakeTag(0x3001, PT_UNICODE), PropValue::String8("x")}}, "0x3001001F"},
      {"one id with two types",
       {{MakeTag(0x3001, PT_UNICODE), PropValue::Unicode("x")}, {MakeTag(0x3001, PT_STRING8), PropValue::String8("x")}},
       "one value per property id"},
      {"unsupported type", {{MakeTag(0x3001, 0x0001), PropValue::Long(1)}}, "type"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NodeContent out;
    out.blocks = {Bytes{1, 2, 3}};
    std::string error;
    EXPECT_FALSE(WritePropertyContext(c.props, out, error));
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    EXPECT_EQ(out.blocks, std::vector<Bytes>{Bytes({1, 2, 3})});
  }

  // A sub-node identifier the node already uses is not taken over.
  NodeContent out;
  out.subnodes[LtpSubnodeNid(0x400)].blocks = {Bytes{9}};
  std::string error;
  EXPECT_FALSE(WritePropertyContext({{MakeTag(0x1000, PT_BINARY), PropValue::Binary(Bytes(4000, 0))}}, out, error));
  EXPECT_NE(error.find("already in the node"), std::string::npos) << error;
  EXPECT_EQ(out.subnodes.size(), 1u);
  EXPECT_TRUE(out.blocks.empty());
  // Sub-nodes the caller put there first (an attachment's, say) stay beside the writer's own.
  LtpWriteOptions options;
  options.firstSubnodeNid = LtpSubnodeNid(0x401);
  ASSERT_TRUE(WritePropertyContext({{MakeTag(0x1000, PT_BINARY), PropValue::Binary(Bytes(4000, 0))}}, out, error,
                                   options))
      << error;
  EXPECT_EQ(out.subnodes.size(), 2u);
}

// A PC made by hand: the BTH header at 0x20, `items` at 0x40, 0x60, ..., then the records
// (id, type, dwValueHnid).
NodeContent HandMadePc(const std::vector<std::tuple<uint16_t, uint16_t, uint32_t>>& records,
                       const std::vector<Bytes>& items) {
  HeapWriter heap(bTypePC);
  HID header = 0, hid = 0;
  std::string error;
  EXPECT_TRUE(heap.Allocate(kBthHeaderSize, header, error));
  for (const auto& item : items) EXPECT_TRUE(heap.Add(item, hid, error)) << error;
  Bytes raw;
  for (const auto& [id, type, hnid] : records) {
    ltp_detail::Append16(raw, id);
    ltp_detail::Append16(raw, type);
    ltp_detail::Append32(raw, hnid);
  }
  EXPECT_TRUE(WriteBthAt(heap, header, kPcKeySize, kPcDataSize, raw, error)) << error;
  heap.SetUserRoot(header);
  NodeContent content;
  content.blocks = heap.Finish();
  return content;
}

TEST(PropertyContextRead, RefusesOtherStructuresAndBrokenValues) {
  HeapWriter tc(bTypeTC);
  NodeContent tableLike;
  tableLike.blocks = tc.Finish();
  NodeContent missingSubnode = Write({{MakeTag(0x1000, PT_BINARY), PropValue::Binary(Bytes(4000, 0))}});
  missingSubnode.subnodes.clear();
  NodeContent wrongShape = HandMadePc({}, {});
  wrongShape.blocks[0][12 + 1] = 4;  // cbKey of the BTH header (the first item, at offset 12)

  struct Case {
    const char* what;
    NodeContent content;
    const char* expected;
  };
  const Case cases[] = {
      {"table heap", tableLike, "not that of a property context"},
      {"BTH of another shape", wrongShape, "key size 4"},
      {"missing sub-node", missingSubnode, "sub-node 0x801F"},
      {"PT_SYSTIME of 7 bytes", HandMadePc({{0x0E06, PT_SYSTIME, 0x40}}, {Bytes(7, 1)}), "7 bytes, not 8"},
      {"8-byte value with HNID 0", HandMadePc({{0x0E06, PT_DOUBLE, 0}}, {}), "0 bytes, not 8"},
      {"HID beyond the heap", HandMadePc({{0x3001, PT_UNICODE, 0x80}}, {Bytes(2, 0)}), "item 4"},
      {"odd Unicode size", HandMadePc({{0x3001, PT_UNICODE, 0x40}}, {Bytes(3, 0x41)}), "odd size"},
      {"unknown type", HandMadePc({{0x3001, 0x0001, 0}}, {}), "0x30010001"},
      {"object reference of 4 bytes", HandMadePc({{0x3701, PT_OBJECT, 0x40}}, {Bytes(4, 0)}), "not 8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryNodeSource node(kNode, c.content);
    PropertyMap props;
    std::string error;
    EXPECT_FALSE(ReadPropertyContext(node, props, error));
    EXPECT_EQ(error.rfind("node 0x200024: ", 0), 0u) << error;
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
  }
  // The hand-made form itself reads: the helper makes what the writer makes.
  const NodeContent good = HandMadePc({{0x0E06, PT_SYSTIME, 0x40}}, {Bytes(8, 1)});
  MemoryNodeSource node(kNode, good);
  PropertyMap props;
  std::string error;
  ASSERT_TRUE(ReadPropertyContext(node, props, error)) << error;
  EXPECT_EQ(props.at(MakeTag(0x0E06, PT_SYSTIME)), PropValue::SysTime(0x0101010101010101ULL));
}

}  // namespace

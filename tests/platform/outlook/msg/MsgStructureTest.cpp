// The written file has the layout MS-OXMSG prescribes, looked at through libgsf's own reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "tests/platform/outlook/msg/MsgTestUtil.h"

namespace msgfile_test {
namespace {

constexpr std::size_t kLarge = 2 * 1024 * 1024;

// Property entries of a property stream after its header, by tag: flags and the 8 value bytes.
std::map<PropTag, uint64_t> Entries(const Bytes& stream, std::size_t headerSize) {
  std::map<PropTag, uint64_t> out;
  for (std::size_t at = headerSize; at + 16 <= stream.size(); at += 16) {
    out[Le32(stream, at)] = Le32(stream, at + 8) | static_cast<uint64_t>(Le32(stream, at + 12)) << 32;
  }
  return out;
}

// The CRC of a string name as the hash streams use it (seeded with 0, no final inversion).
uint32_t NameCrc(const Bytes& bytes) {
  uint32_t crc = 0;
  for (uint8_t b : bytes) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (0xEDB88320u ^ (crc >> 1)) : (crc >> 1);
  }
  return crc;
}

std::string Hex8(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", v);
  return text;
}

TEST(MsgStructure, StoragesStreamsAndSizes) {
  const mapi::ItemMessage sample = SampleMessage(kLarge);
  for (bool unicode : {true, false}) {
    SCOPED_TRACE(unicode ? "Unicode" : "8-bit");
    Bytes bytes;
    std::string error;
    ASSERT_TRUE(msgfile::WriteMsgBytes(sample, unicode, bytes, error)) << error;
    CompoundView file(bytes);
    ASSERT_TRUE(file.ok());
    const MessageData stored = AsStored(sample.data, unicode);
    const std::string text = unicode ? "001F" : "001E";
    const std::size_t subjectUnits = win::Utf16Length("Grüße aus Köln – € 5 ✓ 日本");
    const std::size_t subjectBytes = unicode ? 2 * subjectUnits : subjectUnits;
    const std::string att = "__attach_version1.0_#0000000";
    const std::string embedded = att + "3/__substg1.0_3701000D/";
    const MessageData& inner = *stored.attachments[3].embedded;

    constexpr int64_t kStorage = -1, kAbsent = -2;
    const struct {
      std::string path;
      int64_t size;
    } expected[] = {
        {"__properties_version1.0", static_cast<int64_t>(32 + 16 * stored.props.size())},
        {"__substg1.0_0037" + text, static_cast<int64_t>(subjectBytes)},
        {"__substg1.0_10130102", 14},  // the HTML body, as is
        {"__substg1.0_66080048", 16},  // PT_CLSID in a stream
        {"__substg1.0_66091003", 12},  // PT_MV_LONG: the values
        {"__substg1.0_660B1040", 16},  // PT_MV_SYSTIME
        {"__substg1.0_660A1102", 24},  // PT_MV_BINARY: lengths
        {"__substg1.0_660A1102-00000000", 3},
        {"__substg1.0_660A1102-00000001", 0},
        {"__substg1.0_660A1102-00000002", 2},
        {"__substg1.0_660C1" + text.substr(1), 12},                              // PT_MV texts: lengths
        {"__substg1.0_660C1" + text.substr(1) + "-00000001", unicode ? 2 : 1},   // "" + terminator
        {"__substg1.0_660C1" + text.substr(1) + "-00000002", unicode ? 10 : 5},  // "drëi" + terminator
        {"__recip_version1.0_#00000000", kStorage},
        {"__recip_version1.0_#00000002/__properties_version1.0",
         static_cast<int64_t>(8 + 16 * stored.recipients[2].size())},
        {"__recip_version1.0_#00000003", kAbsent},
        {att + "0/__properties_version1.0", static_cast<int64_t>(8 + 16 * (stored.attachments[0].props.size() + 1))},
        {att + "0/__substg1.0_37010102", 0},
        {att + "1/__substg1.0_37010102", 1024},
        {att + "2/__substg1.0_37010102", static_cast<int64_t>(kLarge)},
        {att + "3/__substg1.0_37010102", kAbsent},
        {att + "3/__substg1.0_3701000D", kStorage},
        {att + "4", kAbsent},
        {embedded + "__properties_version1.0", static_cast<int64_t>(24 + 16 * inner.props.size())},
        {embedded + "__recip_version1.0_#00000000/__properties_version1.0",
         static_cast<int64_t>(8 + 16 * inner.recipients[0].size())},
        {embedded + "__attach_version1.0_#00000000/__substg1.0_37010102", 300},
        {embedded + "__nameid_version1.0", kAbsent},       // one mapping, at the top only
        {"__nameid_version1.0/__substg1.0_00020102", 32},  // PSETID_Common, PS_INTERNET_HEADERS
        {"__nameid_version1.0/__substg1.0_00030102", 3 * 8},
        {"__nameid_version1.0/__substg1.0_00040102", (4 + 16) + (4 + 24)},  // "Keywords", "X-Qv-Ünïcode"
    };
    for (const auto& e : expected) {
      SCOPED_TRACE(e.path);
      EXPECT_EQ(file.Size(e.path).value_or(kAbsent), e.size);
    }
    // Nothing else at the root: the message's streams, three recipients, four attachments, names.
    const auto names = file.Names("");
    EXPECT_EQ(
        std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.rfind("__recip", 0) == 0; }), 3);
    EXPECT_EQ(
        std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.rfind("__attach", 0) == 0; }), 4);
    EXPECT_TRUE(std::all_of(names.begin(), names.end(), [](const std::string& n) { return n.rfind("__", 0) == 0; }));

    // Header: next ids and counts of the top message and of the embedded one.
    const Bytes top = file.Read("__properties_version1.0");
    EXPECT_EQ((std::vector<uint32_t>{Le32(top, 0), Le32(top, 4), Le32(top, 8), Le32(top, 12), Le32(top, 16),
                                     Le32(top, 20), Le32(top, 24), Le32(top, 28)}),
              (std::vector<uint32_t>{0, 0, 3, 4, 3, 4, 0, 0}));
    const Bytes in = file.Read(embedded + "__properties_version1.0");
    EXPECT_EQ((std::vector<uint32_t>{Le32(in, 8), Le32(in, 12), Le32(in, 16), Le32(in, 20)}),
              (std::vector<uint32_t>{1, 1, 1, 1}));

    // Entries: texts count their terminator, binaries their bytes, fixed values are inline, and an
    // embedded message is 0xFFFFFFFF.
    const auto topEntries = Entries(top, 32);
    EXPECT_EQ(topEntries.at(MakeTag(0x0037, unicode ? PT_UNICODE : PT_STRING8)), subjectBytes + (unicode ? 2 : 1));
    EXPECT_EQ(topEntries.at(PidTagHtml), 14u);
    EXPECT_EQ(topEntries.at(MakeTag(0x660A, PT_MV_BINARY)), 24u);
    EXPECT_EQ(topEntries.at(PidTagImportance), 2u);
    EXPECT_EQ(topEntries.at(PidTagMessageDeliveryTime), 133500000000000000ULL);
    EXPECT_EQ(topEntries.at(MakeTag(0x6601, PT_SHORT)), 0xFFFEu);
    // The 8-bit file names its code page; the Unicode file flags its texts as Unicode.
    EXPECT_EQ(topEntries.count(MakeTag(0x3FFD, PT_LONG)) ? topEntries.at(MakeTag(0x3FFD, PT_LONG)) : 0,
              unicode ? 0u : 1252u);
    EXPECT_EQ(topEntries.count(MakeTag(0x340D, PT_LONG)) ? topEntries.at(MakeTag(0x340D, PT_LONG)) : 0,
              unicode ? 0x00040000u : 0u);
    const auto attEntries = Entries(file.Read(att + "3/__properties_version1.0"), 8);
    EXPECT_EQ(attEntries.at(0x3701000D), 0xFFFFFFFFu);
    EXPECT_EQ(Entries(file.Read(att + "2/__properties_version1.0"), 8).at(0x37010102), kLarge);
    const Bytes mvLengths = file.Read("__substg1.0_660C1" + text.substr(1));
    EXPECT_EQ((std::vector<uint32_t>{Le32(mvLengths, 0), Le32(mvLengths, 4), Le32(mvLengths, 8)}),
              (unicode ? std::vector<uint32_t>{10, 2, 10} : std::vector<uint32_t>{5, 1, 5}));

    // Named property mapping: entries in id order, GUID indexes (PS_PUBLIC_STRINGS is 2, the
    // stream's GUIDs 3 and up), string offsets, and each entry in its hash stream.
    const Bytes guids = file.Read("__nameid_version1.0/__substg1.0_00020102");
    EXPECT_TRUE(std::equal(kPsetidCommon.begin(), kPsetidCommon.end(), guids.begin()));
    EXPECT_TRUE(std::equal(kPsInternetHeaders.begin(), kPsInternetHeaders.end(), guids.begin() + 16));
    const Bytes entries = file.Read("__nameid_version1.0/__substg1.0_00030102");
    const Bytes strings = file.Read("__nameid_version1.0/__substg1.0_00040102");
    const Bytes keywords = Utf16Le("Keywords"), header = Utf16Le("X-Qv-Ünïcode");
    const struct {
      uint32_t key;  // numeric name or CRC of a string name
      uint32_t first, second;
    } names3[] = {
        {0x8503, 0x8503, 0u << 16 | 3u << 1 | 0},
        {NameCrc(keywords), 0, 1u << 16 | 2u << 1 | 1},
        {NameCrc(header), 20, 2u << 16 | 4u << 1 | 1},
    };
    for (std::size_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(Le32(entries, 8 * i), names3[i].first);
      EXPECT_EQ(Le32(entries, 8 * i + 4), names3[i].second);
      const uint32_t streamId = 0x1000 + (names3[i].key ^ (names3[i].second & 0xFFFF)) % 0x1F;
      const Bytes hash = file.Read("__nameid_version1.0/__substg1.0_" + Hex8(streamId << 16 | 0x0102));
      bool listed = false;
      for (std::size_t at = 0; at + 8 <= hash.size(); at += 8) {
        listed |= Le32(hash, at) == names3[i].key && Le32(hash, at + 4) == names3[i].second;
      }
      EXPECT_TRUE(listed) << "hash stream " << std::hex << streamId;
    }
    EXPECT_EQ(Le32(strings, 0), keywords.size());
    EXPECT_TRUE(std::equal(keywords.begin(), keywords.end(), strings.begin() + 4));
    EXPECT_EQ(Le32(strings, 20), header.size());
  }
}

}  // namespace
}  // namespace msgfile_test

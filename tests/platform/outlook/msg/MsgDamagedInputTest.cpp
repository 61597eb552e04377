// Damaged and hostile files give an error, never a crash, a hang or an allocation beyond the file.
#include <gtest/gtest.h>

#include <random>

#include "tests/platform/outlook/msg/MsgTestUtil.h"
#include "tests/support/TestSupport.h"

namespace msgfile_test {
namespace {

using Streams = std::vector<std::pair<std::string, Bytes>>;

// libgsf also reports on stderr each damage it meets (thousands here); these tests look at our
// error texts only.
[[maybe_unused]] const bool kQuietGsf = [] {
  // The handler is replaced for these two levels alone; messages of other levels in the same
  // domains are still printed.
  const auto levels = static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL);
  // The null entry stands for GLib's default domain, that is, messages logged without a domain
  // name.
  for (const char* domain : {"libgsf:msole", static_cast<const char*>(nullptr)}) {
    g_log_set_handler(
        domain, levels, [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
  }
  // The value itself is of no use: initialising a namespace-scope constant is what makes the
  // lambda run, before the tests start.
  return true;
}();

// In the stream lists below, "/" separates storages from what they hold, and a path that ends in
// "/" makes an empty storage instead of a stream.
const std::string kProps = "__properties_version1.0";
const std::string kRecip0 = "__recip_version1.0_#00000000";
const std::string kAtt0 = "__attach_version1.0_#00000000";
const std::string kNames = "__nameid_version1.0";

// The first argument of PropertyStream is the header size, which depends on the owner: 32 bytes
// for the top message, 24 for an embedded one, 8 for a recipient or an attachment. The counts go
// into that header and needn't match the storages really present, which HeaderCountsMoreRecipients
// uses.
Bytes TopProps(const std::vector<std::pair<PropTag, uint64_t>>& entries, uint32_t recipients = 0,
               uint32_t attachments = 0) {
  return PropertyStream(32, recipients, attachments, entries);
}

// An entry is two little-endian words. The first is a numeric name or an offset into the string
// stream. In the second, bit 0 marks a string name, the bits above it up to bit 15 hold the GUID
// index, and the upper half holds the index that gives the property id. So 2u << 1 | 1 is a string
// name with GUID index 2 and property index 0.
Bytes NameEntry(uint32_t first, uint32_t second) {
  Bytes b;
  PutLe32(b, first);
  PutLe32(b, second);
  return b;
}

// Reads the bytes; a failure must leave an empty message and an error text.
bool Read(const Bytes& bytes, std::string& error) {
  mapi::ItemMessage m;
  // Planted so that the emptiness check below means something: a reader that fails without
  // clearing its output would leave this subject behind.
  m.data.props[PidTagSubject] = PropValue::Unicode("stale");
  error.clear();
  const bool ok = msgfile::ReadMsgBytes(bytes, m, error);
  if (!ok) {
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(m.data.props.empty() && m.data.attachments.empty() && m.names.empty());
  }
  return ok;
}

// Each case is a small compound file with one rule broken, paired with a fragment of the error
// text expected for it. Where a case needs surrounding structure, that part is well formed, so
// that the reader gets as far as the broken piece.
TEST(MsgDamagedInput, MalformedLayoutsAreNamed) {
  Streams tooDeep;
  std::string level;
  // The bound is inclusive, so the chain has kMaxEmbeddingDepth + 1 embedded messages, one more
  // than allowed. Each turn adds a message's property stream, then its attachment's, and leaves
  // level pointing into the next embedded message.
  for (int i = 0; i <= msgfile::kMaxEmbeddingDepth; ++i) {
    tooDeep.emplace_back(level + kProps, PropertyStream(i == 0 ? 32 : 24, 0, 1, {}));
    level += kAtt0 + "/";
    tooDeep.emplace_back(level + kProps, PropertyStream(8, 0, 0, {{0x37050003, 5}, {0x3701000D, 0xFFFFFFFF}}));
    level += "__substg1.0_3701000D/";
  }
  // Gives the innermost message its property stream too, so that depth is what is wrong with the
  // file and not a missing stream.
  tooDeep.emplace_back(level + kProps, PropertyStream(24, 0, 0, {}));
  Streams manyRecipients = {{kProps, TopProps({})}};
  // Inclusive again: with the limit of 2048 this makes 2049 storages. They hold no property
  // stream, yet the error expected is the one about the limit.
  for (uint32_t i = 0; i <= msgfile::kMaxRecipients; ++i) {
    char name[40];
    // The index is written in hexadecimal, so the last storage, number 2048, ends in #00000800. A
    // name takes 29 characters and the closing zero, which fits the 40 bytes.
    std::snprintf(name, sizeof name, "__recip_version1.0_#%08X/", i);
    manyRecipients.emplace_back(name, Bytes{});
  }

  const struct {
    const char* name;
    Streams streams;
    const char* error;
  } cases[] = {
      {"NoPropertyStream", {{"__substg1.0_0037001F", Utf16Le("x")}}, "no property stream"},
      {"PropertyStreamIsStorage", {{kProps + "/", {}}}, "storage, not a stream"},
      {"PropertyStreamShorterThanHeader", {{kProps, Bytes(20, 0)}}, "whole 16-byte entries"},
      {"PropertyStreamNotWholeEntries", {{kProps, Bytes(32 + 10, 0)}}, "whole 16-byte entries"},
      {"PropertyListedTwice", {{kProps, TopProps({{0x00170003, 1}, {0x00170003, 2}})}}, "listed twice"},
      {"ValueStreamMissing", {{kProps, TopProps({{0x0037001F, 10}})}}, "has no stream"},
      {"UnicodeOfOddSize",
       {{kProps, TopProps({{0x0037001F, 5}})}, {"__substg1.0_0037001F", Bytes(3, 'a')}},
       "odd size"},
      {"FixedMultiValueNotWhole",
       {{kProps, TopProps({{0x66091003, 6}})}, {"__substg1.0_66091003", Bytes(6, 1)}},
       "whole number"},
      {"LengthStreamNotWhole",
       {{kProps, TopProps({{0x6609101F, 6}})}, {"__substg1.0_6609101F", Bytes(6, 1)}},
       "not whole"},
      {"MoreValuesCountedThanStored",
       {{kProps, TopProps({{0x66091102, 24}})},
        {"__substg1.0_66091102", Bytes(24, 0)},
        {"__substg1.0_66091102-00000000", Bytes(0)}},
       "value 1 has no stream"},
      {"HeaderCountsMoreRecipients",
       {{kProps, TopProps({}, 5, 0)}, {kRecip0 + "/" + kProps, PropertyStream(8, 0, 0, {})}},
       "header counts"},
      {"RecipientIsStream", {{kProps, TopProps({}, 1, 0)}, {kRecip0, Bytes(8, 0)}}, "not a readable storage"},
      {"RecipientWithoutProperties", {{kProps, TopProps({}, 1, 0)}, {kRecip0 + "/", {}}}, "no property stream"},
      {"AttachmentDataIsStorage",
       {{kProps, TopProps({}, 0, 1)},
        {kAtt0 + "/" + kProps, PropertyStream(8, 0, 0, {})},
        {kAtt0 + "/__substg1.0_37010102/", {}}},
       "storage, not a stream"},
      {"EmbeddedMessageWithoutProperties",
       {{kProps, TopProps({}, 0, 1)},
        {kAtt0 + "/" + kProps, PropertyStream(8, 0, 0, {{0x37050003, 5}})},
        {kAtt0 + "/__substg1.0_3701000D/__substg1.0_0037001F", Utf16Le("x")}},
       "no property stream"},
      {"EmbeddingTooDeep", tooDeep, "deeper than"},
      {"TooManyRecipients", manyRecipients, "at most 2048"},
      {"NameIdIsStream", {{kProps, TopProps({})}, {kNames, Bytes(8, 0)}}, "is a stream"},
      {"NameEntryStreamNotWhole",
       {{kProps, TopProps({})}, {kNames + "/__substg1.0_00030102", Bytes(7, 0)}},
       "whole entries"},
      {"NameGuidIndexBeyondGuidStream",
       {{kProps, TopProps({})}, {kNames + "/__substg1.0_00030102", NameEntry(0x8501, 5u << 1)}},
       "GUID stream holds 0"},
      {"NameGuidIndexZero",
       {{kProps, TopProps({})}, {kNames + "/__substg1.0_00030102", NameEntry(0x8501, 0)}},
       "GUID stream holds 0"},
      {"NameStringOffsetBeyondStream",
       {{kProps, TopProps({})},
        {kNames + "/__substg1.0_00030102", NameEntry(100, 2u << 1 | 1)},
        {kNames + "/__substg1.0_00040102", Bytes(8, 0)}},
       "beyond the string stream"},
      {"NameLengthBeyondStream",
       {{kProps, TopProps({})},
        {kNames + "/__substg1.0_00030102", NameEntry(0, 2u << 1 | 1)},
        {kNames + "/__substg1.0_00040102", Bytes{0xE8, 0x03, 0, 0, 'a', 0, 'b', 0}}},
       "does not fit"},
      {"NamedIdBeyondRange",
       {{kProps, TopProps({})}, {kNames + "/__substg1.0_00030102", NameEntry(1, 0x8000u << 16 | 1u << 1)}},
       "beyond the id range"},
      {"NamedIdMappedTwice",
       {{kProps, TopProps({})},
        {kNames + "/__substg1.0_00030102",
         [] {
           // Both entries have 0 in the upper half of the second word, so the different names 1
           // and 2 claim the same property id.
           Bytes b = NameEntry(1, 1u << 1);
           const Bytes again = NameEntry(2, 1u << 1);
           b.insert(b.end(), again.begin(), again.end());
           return b;
         }()}},
       "second time"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(Read(BuildCompoundFile(c.streams), error));
    // Matches a fragment, so the wording around it may change freely; a change to the fragment
    // itself must be made in the table too.
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

// From no bytes at all to a correct signature with nothing usable behind it: all must end in the
// same "not an MSG file" text, so the signature alone doesn't make a file count as one.
TEST(MsgDamagedInput, FilesThatAreNoCompoundFiles) {
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"Empty", {}},
      {"PlainText", TextBytes("From: a@example.org\r\nSubject: not an MSG\r\n\r\nHello\r\n")},
      {"SignatureOnly", Bytes{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1}},
      {"SignatureAndZeros",
       [] {
         Bytes b(4096, 0);
         const uint8_t sig[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
         std::copy(std::begin(sig), std::end(sig), b.begin());
         return b;
       }()},
      {"Noise", PatternBytes(10000, 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(Read(c.bytes, error));
    EXPECT_NE(error.find("not an MSG file"), std::string::npos) << error;
  }
}

TEST(MsgDamagedInput, PathsThatAreNoFiles) {
  testing_support::TempDir dir;
  testing_support::WriteFileText(dir / "text.msg", "just text");
  // A path that doesn't exist, a directory, and a file with the wrong content. The error has to
  // contain the path in all three cases.
  for (const std::string& path : {dir / "missing.msg", dir.path(), dir / "text.msg"}) {
    SCOPED_TRACE(path);
    mapi::ItemMessage m;
    std::string error;
    EXPECT_FALSE(msgfile::ReadMsgFile(path, m, error));
    EXPECT_NE(error.find(path), std::string::npos) << error;
  }
}

// Every truncation fails (the compound file's sectors are gone); none crashes.
TEST(MsgDamagedInput, Truncations) {
  Bytes bytes;
  std::string error;
  ASSERT_TRUE(msgfile::WriteMsgBytes(SampleMessage(6000), true, bytes, error)) << error;
  // The whole file must read well first; otherwise the failures below would prove nothing about
  // the cuts.
  ASSERT_TRUE(Read(bytes, error)) << error;
  // Lengths around the 8-byte signature, around the 512-byte header, in the middle, and within the
  // last sector, down to a single missing byte.
  std::vector<std::size_t> lengths = {
      0, 1, 7, 8, 511, 512, 513, 1024, bytes.size() / 2, bytes.size() - 513, bytes.size() - 512, bytes.size() - 1};
  // 1536 is three times 512, so these cuts all fall on sector boundaries, where no partly filled
  // sector gives the damage away. The full length is not in the list, as n stays below it.
  for (std::size_t n = 0; n < bytes.size(); n += 1536) lengths.push_back(n);
  for (std::size_t n : lengths) {
    SCOPED_TRACE(n);
    EXPECT_FALSE(Read(Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n)), error));
  }
}

// Random byte changes anywhere in the file: each read either succeeds or names an error.
TEST(MsgDamagedInput, RandomMutations) {
  for (bool unicode : {true, false}) {
    Bytes bytes;
    std::string error;
    ASSERT_TRUE(msgfile::WriteMsgBytes(SampleMessage(6000), unicode, bytes, error)) << error;
    // Fixed seeds make the same mutations on each run, so a round number in a failure message is
    // enough to repeat it.
    std::mt19937 random(unicode ? 1 : 2);
    int failures = 0;
    for (int round = 0; round < 400; ++round) {
      Bytes mutated = bytes;
      const int changes = 1 + static_cast<int>(random() % 8);
      for (int i = 0; i < changes; ++i) {
        const std::size_t at = random() % mutated.size();
        // About a third of the changes write 0xFF, the rest the low byte of a random number. A
        // change may happen to write the value already there.
        mutated[at] = static_cast<uint8_t>(random() % 3 == 0 ? 0xFF : random());
      }
      SCOPED_TRACE(round);
      // Success is allowed, since a change may hit plain content or unused space. Read itself
      // checks that a failure leaves an error text and an empty message.
      if (!Read(mutated, error)) ++failures;
    }
    EXPECT_GT(failures, 0);  // the mutations do reach the structures
  }
}

// Sizes in the compound file's directory that claim more than the file holds are refused before
// anything of that size is allocated.
TEST(MsgDamagedInput, DirectorySizesBeyondTheFile) {
  mapi::ItemMessage m;
  m.data.props[PidTagSubject] = PropValue::Unicode("sizes");
  m.data.attachments.push_back(MakeFileAttachment("a.bin", PatternBytes(10000, 4)));
  Bytes bytes;
  std::string error;
  ASSERT_TRUE(msgfile::WriteMsgBytes(m, true, bytes, error)) << error;
  // The sizes range from 20000, twice the 10000 bytes of the attachment, to values near 2 and 4
  // GiB.
  const struct {
    const char* stream;
    uint32_t size;
  } cases[] = {
      {"__substg1.0_37010102", 0x7FFFFFF0},
      {"__substg1.0_37010102", 20000},
      {"__properties_version1.0", 0x10000000},
      {"__substg1.0_0037001F", 0xFFFFFFF0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.stream) + " " + std::to_string(c.size));
    // The directory entry: the UTF-16 name at its start, the stream size at offset 120.
    const Bytes name = Utf16Le(c.stream);
    Bytes mutated = bytes;
    // Takes the first match. The property stream's name occurs in both the message and its
    // attachment, so just one of those entries is changed.
    auto it = std::search(mutated.begin(), mutated.end(), name.begin(), name.end());
    ASSERT_NE(it, mutated.end());
    const std::size_t entry = static_cast<std::size_t>(it - mutated.begin());
    // Directory entries are 128 bytes long and begin with the name, so a match elsewhere would
    // mean the search hit other data and the write below would damage the wrong bytes.
    ASSERT_EQ(entry % 128, 0u);
    // Writes the size lowest byte first: 20000 is 0x4E20 and becomes 20 4E 00 00.
    for (int i = 0; i < 4; ++i) mutated[entry + 120 + i] = static_cast<uint8_t>(c.size >> (8 * i));
    EXPECT_FALSE(Read(mutated, error));
  }
}

}  // namespace
}  // namespace msgfile_test

// The full-transfer file: every property of every type, recipients, attachments and nested
// messages come back exactly; damaged files give an error naming the damage, never a crash or an
// allocation the file cannot back.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>

#include "platform/outlook/items/FtsFile.h"
#include "tests/platform/outlook/msg/MsgTestUtil.h"

namespace {

using namespace msgfile_test;

// Round-trips items through the full-transfer writer and reader in memory, then feeds the reader
// damaged bytes. The round-trip tests write through Written and compare what ReadFtsBytes gives
// back. The damage tests build files from the little-endian helpers or mutate a written one, and
// Sealed or Reseal puts a matching checksum at the end so that the reader gets past it to the
// structure. A refused read must name the damage, and the table of hand-made files also checks
// that it leaves the item empty.
std::span<const uint8_t> View(const std::string& bytes) {
  return {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
}

// Fixes the checksum after a test changed bytes, so that the reader's structure checks are reached.
void Reseal(std::string& bytes) {
  // Sixteen header bytes, the end marker and the checksum make 24, so anything shorter has no
  // checksum field to fill. The return also keeps size() - 4 from wrapping around.
  if (bytes.size() < 24) return;
  // The checksum covers everything before its own four bytes, end marker included, and is stored
  // least significant byte first.
  const uint32_t crc = fts::Crc32(View(bytes).first(bytes.size() - 4));
  for (int i = 0; i < 4; ++i) bytes[bytes.size() - 4 + i] = static_cast<char>(crc >> (8 * i));
}

// EXPECT_TRUE is used because ASSERT_TRUE can only stand in a function that returns void. A failed
// write is therefore recorded and the test goes on with whatever bytes hold.
std::string Written(const mapi::ItemMessage& item) {
  std::string bytes, error;
  EXPECT_TRUE(fts::WriteFtsBytes(item, bytes, error)) << error;
  return bytes;
}

TEST(FtsFile, EveryPartOfAnItemComesBackExactly) {
  mapi::ItemMessage item = SampleMessage(100000);
  // What an MSG file cannot keep apart, this file must: 8-bit and Unicode texts, an empty text, a
  // string property and a named property on a recipient and an attachment, an attachment with
  // both bytes and a message, and nesting several levels deep.
  item.data.props[MakeTag(0x6610, PT_STRING8)] = PropValue::String8("acht Bit: äöü");
  item.data.props[MakeTag(0x6611, PT_UNICODE)] = PropValue::Unicode("");
  item.data.props[MakeTag(0x6612, PT_MV_STRING8)] = PropValue::MvString8({"x", ""});
  // The all-zero Clsid and, further down, the empty PT_MV_SHORT list must come back as values that
  // are present, not as missing ones.
  item.data.props[MakeTag(0x6613, PT_MV_CLSID)] = PropValue::MvClsid({Clsid{}, Clsid{{9, 9, 9}}});
  item.data.props[MakeTag(0x6614, PT_MV_I8)] = PropValue::MvI8({-1, 0, 1LL << 62});
  item.data.props[MakeTag(0x6615, PT_MV_SHORT)] = PropValue::MvShort({});
  item.data.props[MakeTag(0x6616, PT_SVREID)] = PropValue::SvrEid(Bytes{1, 2});
  item.data.props[MakeTag(0x6617, PT_MV_FLOAT)] = PropValue::MvFloat({0.5f, -1.0f});
  item.data.props[MakeTag(0x6618, PT_MV_DOUBLE)] = PropValue::MvDouble({1e300});
  item.data.recipients[0][MakeTag(kKeywordsId, PT_MV_UNICODE)] = PropValue::MvUnicode({"on a recipient"});
  item.data.attachments[1].props[MakeTag(kReminderSetId, PT_BOOLEAN)] = PropValue::Boolean(true);
  item.data.attachments[1].embedded = std::make_shared<MessageData>(EmbeddedSample());
  // The pointer goes to a message owned by a shared_ptr, not to an element of the attachments
  // vector, so a push_back that reallocates the vector leaves it valid. Each turn hangs a new
  // message under the last one, which adds five levels below attachment 3.
  MessageData* level = item.data.attachments[3].embedded.get();
  for (int i = 0; i < 5; ++i) {
    level->attachments.push_back(MakeEmbeddedAttachment(EmbeddedSample()));
    level = level->attachments.back().embedded.get();
  }

  mapi::ItemMessage back;
  std::string error;
  // The string from Written lives until the end of this full expression, so the span stays valid
  // during the read. Keeping the View in a variable first would leave it dangling.
  ASSERT_TRUE(fts::ReadFtsBytes(View(Written(item)), back, error)) << error;
  ExpectSameMessage(item.data, back.data, "full transfer");
  // With equal sizes, finding each written id in back.names proves that the two maps hold the same
  // ids, with none added.
  ASSERT_EQ(back.names.size(), item.names.size());
  for (const auto& [id, name] : item.names) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(back.names.contains(id));
    EXPECT_EQ(back.names.at(id).guid, name.guid);
    EXPECT_EQ(back.names.at(id).isString, name.isString);
    EXPECT_EQ(back.names.at(id).lid, name.lid);
    EXPECT_EQ(back.names.at(id).name, name.name);
  }
}

TEST(FtsFile, WhatOnlyPointsIntoAStoreIsLeftOut) {
  mapi::ItemMessage item;
  item.data.props[PidTagSubject] = PropValue::Unicode("kept");
  item.data.props[MakeTag(0x8005, PT_LONG)] = PropValue::Long(1);  // no name: nobody could tell what it is
  mapi::AttachmentData attachment = MakeFileAttachment("a.txt", TextBytes("abc"));
  // An object property refers to something in a store and has no value a file could carry. The
  // reader refuses this type as "not a type", so the writer has to drop the property for its own
  // output to be readable.
  attachment.props[PidTagAttachDataObject] = PropValue::Object(0x8025, 3);
  item.data.attachments.push_back(attachment);
  mapi::ItemMessage back;
  std::string error;
  ASSERT_TRUE(fts::ReadFtsBytes(View(Written(item)), back, error)) << error;
  // Just the subject is left: the property with id 0x8005 has no entry in item.names and was
  // skipped without failing the write.
  EXPECT_EQ(back.data.props.size(), 1u);
  EXPECT_FALSE(back.data.attachments.at(0).props.contains(PidTagAttachDataObject));
  EXPECT_EQ(back.data.attachments.at(0).data, TextBytes("abc"));
}

TEST(FtsFile, NestingBeyondTheLimitIsRefusedOnWrite) {
  mapi::ItemMessage item;
  MessageData* level = &item.data;
  // The loop runs kMaxDepth + 1 times and the item itself is the outermost message, so the deepest
  // one lies just past the limit.
  for (int i = 0; i <= fts::kMaxDepth; ++i) {
    level->attachments.push_back(MakeEmbeddedAttachment(MessageData{}));
    level = level->attachments.back().embedded.get();
  }
  std::string bytes, error;
  EXPECT_FALSE(fts::WriteFtsBytes(item, bytes, error));
  EXPECT_NE(error.find("deeper than"), std::string::npos) << error;
}

// Little-endian pieces for hand-made files.
std::string Le16(uint16_t v) { return std::string{static_cast<char>(v), static_cast<char>(v >> 8)}; }
// The lowest byte goes first: Le32(1000) gives E8 03 00 00.
std::string Le32(uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (8 * i));
  return s;
}
// The result is 16 bytes: 8 of magic, 2 of version, then 2 and 4 bytes of zero. The version is a
// parameter so that a test can claim a later one.
std::string Header(uint16_t version = fts::kVersion) {
  return std::string(reinterpret_cast<const char*>(fts::kMagic), 8) + Le16(version) + Le16(0) + Le32(0);
}
// Reseal overwrites the last four bytes in place, so the zero after the end marker is a
// placeholder that must be there first. Without it the marker itself would be overwritten.
std::string Sealed(std::string body) {
  body += Le32(fts::kEndMarker) + Le32(0);
  Reseal(body);
  return body;
}
const std::string kEmptyMessage = Le32(0) + Le32(0) + Le32(0);  // no properties, recipients, attachments

TEST(FtsFile, DamageIsNamed) {
  std::string nested = Header() + Le32(0);
  // Each turn writes a message with no properties, no recipients and one attachment, whose own
  // property count is 0 and whose flag byte 2 says that a message follows. No level is closed,
  // because the next one begins right where the nested message belongs.
  for (int i = 0; i <= fts::kMaxDepth + 1; ++i) nested += Le32(0) + Le32(0) + Le32(1) + Le32(0) + std::string(1, '\x02');
  nested += kEmptyMessage;

  // Each row breaks one rule and gives a fragment of the expected error. Most are sealed, since a
  // wrong checksum would otherwise hide the damage. CutShort lacks the checksum field, so its last
  // eight bytes are the attachment count and the marker, and the marker is not where the reader
  // looks. A property tag holds the id in its upper half and the type in its lower: 0x66000099 is
  // id 0x6600 with type 0x0099.
  const struct {
    const char* name;
    std::string bytes;
    const char* error;
  } cases[] = {
      {"Empty", "", "signature"},
      {"NotOurs", "From: a@b\r\n\r\nhello there, this is mail", "signature"},
      {"LaterVersion", Sealed(Header(2) + Le32(0) + kEmptyMessage), "version 2"},
      {"CutShort", (Header() + Le32(0) + kEmptyMessage + Le32(fts::kEndMarker)), "end marker"},
      {"ChecksumWrong", [] {
         std::string b = Sealed(Header() + Le32(0) + kEmptyMessage);
         // One flipped bit in the stored checksum leaves the content intact, so the mismatch is
         // the sole damage.
         b[b.size() - 1] ^= 1;
         return b;
       }(), "checksum"},
      {"PropertyCountBeyondFile", Sealed(Header() + Le32(0) + Le32(0x10000000)), "more than the"},
      {"RecipientCountBeyondFile", Sealed(Header() + Le32(0) + Le32(0) + Le32(0xFFFFFFFF)), "more than the"},
      {"TextLongerThanFile", Sealed(Header() + Le32(0) + Le32(1) + Le32(PidTagSubject) + Le32(1000) + "abc"), "needs 1000"},
      {"UnknownType", Sealed(Header() + Le32(0) + Le32(1) + Le32(0x66000099) + Le32(0)), "not a type"},
      {"ObjectType", Sealed(Header() + Le32(0) + Le32(1) + Le32(0x3701000D) + Le32(0) + Le32(0)), "not a type"},
      {"BooleanNotZeroOrOne", Sealed(Header() + Le32(0) + Le32(1) + Le32(0x0E1B000B) + std::string(1, '\x07') + Le32(0) + Le32(0)), "not 0 or 1"},
      {"PropertyTwice", Sealed(Header() + Le32(0) + Le32(2) + Le32(0x00170003) + Le32(1) + Le32(0x00170003) + Le32(2) + Le32(0) + Le32(0)), "listed twice"},
      {"NamedIdWithoutName", Sealed(Header() + Le32(0) + Le32(1) + Le32(0x80010003) + Le32(1) + Le32(0) + Le32(0)), "no name"},
      {"NameIdBelowRange", Sealed(Header() + Le32(1) + Le16(0x7FFF) + std::string(16, '\0') + std::string(1, '\0') + Le32(1) + kEmptyMessage), "outside"},
      {"NameKindUnknown", Sealed(Header() + Le32(1) + Le16(0x8000) + std::string(16, '\0') + std::string(1, '\x05') + Le32(1) + kEmptyMessage), "kind"},
      {"EmptyStringName", Sealed(Header() + Le32(1) + Le16(0x8000) + std::string(16, '\0') + std::string(1, '\x01') + Le32(0) + kEmptyMessage), "names have 1 to"},
      {"AttachmentFlagsUnknown", Sealed(Header() + Le32(0) + Le32(0) + Le32(0) + Le32(1) + Le32(0) + std::string(1, '\x10')), "unknown bits"},
      {"NestedTooDeep", Sealed(nested), "deeper than"},
      {"BytesAfterTheItem", Sealed(Header() + Le32(0) + kEmptyMessage + "x"), "follow the item"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    mapi::ItemMessage item;
    // The item starts with old content, so the emptiness check below shows that a failed read
    // clears its target and does not merely leave it untouched.
    item.data.props[PidTagSubject] = PropValue::Unicode("stale");
    std::string error;
    EXPECT_FALSE(fts::ReadFtsBytes(View(c.bytes), item, error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_TRUE(item.data.props.empty() && item.names.empty());
  }
}

TEST(FtsFile, EveryTruncationFails) {
  const std::string bytes = Written(SampleMessage(5000));
  // Lengths up to 200 are tried one by one, which covers the header and the first counts, and
  // after that every 97th to keep the test short. The full length is never reached, so each read
  // must fail.
  for (std::size_t n = 0; n < bytes.size(); n += n < 200 ? 1 : 97) {
    mapi::ItemMessage item;
    std::string error;
    EXPECT_FALSE(fts::ReadFtsBytes(View(bytes).first(n), item, error)) << n;
  }
}

// Random changes with the checksum made right again, so that they reach the structure: each read
// succeeds or names an error, in bounded time (QV_FTS_FUZZ_SECONDS lets a long run search further).
TEST(FtsFile, RandomMutationsWithAValidChecksum) {
  const std::string original = Written(SampleMessage(3000));
  const char* env = std::getenv("QV_FTS_FUZZ_SECONDS");
  // The variable has to give at least 1: with 0, which atoi also returns for text that is no
  // number, no round runs and the final expectation fails.
  const int seconds = env ? std::atoi(env) : 3;
  // The fixed seed repeats the same sequence of changes on each run, though the number of rounds
  // depends on the machine's speed.
  std::mt19937 random(1034);
  int rounds = 0, failures = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    std::string bytes = original;
    const int changes = 1 + static_cast<int>(random() % 6);
    for (int i = 0; i < changes; ++i) {
      // Positions run from 16 to size - 9, so a change starts neither in the header nor in the
      // last eight bytes. An erase near the end can still reach into the end marker.
      const std::size_t at = 16 + random() % (bytes.size() - 24);
      switch (random() % 4) {
        case 0: bytes[at] = static_cast<char>(random()); break;
        case 1: bytes[at] = '\xFF'; break;
        case 2: bytes.erase(at, 1 + random() % 8); break;
        default: bytes.insert(at, std::string(1 + random() % 8, static_cast<char>(random()))); break;
      }
    }
    Reseal(bytes);
    mapi::ItemMessage item;
    std::string error;
    if (!fts::ReadFtsBytes(View(bytes), item, error)) {
      ++failures;
      ASSERT_FALSE(error.empty());
    }
    ++rounds;
  }
  // If no mutation were refused, the changes would not be reaching the structure checks and the
  // loop would prove nothing.
  EXPECT_GT(failures, 0) << rounds << " rounds";
}

}  // namespace

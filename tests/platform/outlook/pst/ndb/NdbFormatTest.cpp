// Encodings and byte layouts of the node database, against values Outlook wrote.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/outlook/pst/ndb/NdbFormat.h"
#include "tests/platform/outlook/pst/ndb/NdbTestUtil.h"
#include "tests/support/TestSupport.h"

namespace {

using ndb_test::FileBytes;
using ndb_test::Pattern;
using pst::BID;
using pst::Bytes;
using pst::CryptMethod;

std::string Reference(const std::string& name) { return testing_support::ReferenceFile("pst/" + name); }

// Each call returns its own vector, so a test may damage or shorten the header without touching
// the reference file or another test. Both formats are read with the same size, so for the ANSI
// sample the bytes run on past its 512-byte header and the caller passes 512 itself.
std::vector<uint8_t> HeaderOf(const std::string& name) {
  return FileBytes(Reference(name), 0, pst::kHeaderSize);
}

TEST(Crc, MatchesKnownValuesAndChains) {
  // The register starts at zero and is not inverted at the end, so this differs from the
  // 0xCBF43926 that the usual CRC-32 gives for the same nine digits. An empty input therefore
  // returns the starting value, 0, and the null pointer is not read.
  const char* digits = "123456789";
  EXPECT_EQ(pst::ComputeCrc(reinterpret_cast<const uint8_t*>(digits), 9), 0x2DFD2D88u);
  EXPECT_EQ(pst::ComputeCrc(nullptr, 0), 0u);
  Bytes data = Pattern(1000, 3);
  uint32_t whole = pst::ComputeCrc(data.data(), data.size());
  // Split at every offset around the eight-byte steps: the result must not depend on it.
  for (std::size_t split : {0, 1, 7, 8, 9, 15, 16, 17, 500, 999, 1000}) {
    // Because nothing is inverted at either end, the result for the first part can be passed
    // straight in as the starting value for the second. Splits 0 and 1000 make one of the two
    // parts empty, which has to leave the value as it was.
    uint32_t first = pst::ComputeCrc(data.data(), split);
    EXPECT_EQ(pst::ComputeCrc(data.data() + split, data.size() - split, first), whole) << split;
  }
}

// Long buffers are checksummed 64 bytes a step where the processor can, short ones and the rest a
// byte at a time: every length, start and starting value gives what the plain definition gives.
TEST(Crc, EveryLengthGivesWhatTheByteAtATimeDefinitionGives) {
  // The reference works bit by bit with the reflected polynomial and no table, so it shares
  // nothing with the code under test that could hide a common mistake.
  auto plain = [](const uint8_t* p, std::size_t n, uint32_t crc) {
    for (std::size_t i = 0; i < n; ++i) {
      crc ^= p[i];
      for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return crc;
  };
  const Bytes data = Pattern(9000, 11);
  // Lengths 0 to 300 pass several 64-byte steps with every possible remainder. The larger ones sit
  // around 512 and near the sizes of full blocks, such as 8176.
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 300; ++n) lengths.push_back(n);
  for (std::size_t n : {511u, 512u, 513u, 4095u, 8176u, 8192u, 8999u}) lengths.push_back(n);
  for (std::size_t n : lengths) {
    // Starts 1 and 5 make the pointer unaligned, so a step that relied on alignment would show up
    // here.
    for (std::size_t start : {0u, 1u, 5u}) {
      // Only the longest length meets this: 8999 bytes from start 5 would need 9004 of the 9000
      // bytes, while from start 1 they end exactly at the end.
      if (start + n > data.size()) continue;
      for (uint32_t seed : {0u, 0xFFFFFFFFu, 0x9E3779B9u}) {
        EXPECT_EQ(pst::ComputeCrc(data.data() + start, n, seed), plain(data.data() + start, n, seed))
            << n << " bytes from " << start << ", seed " << seed;
      }
    }
  }
}

TEST(Crc, VerifiesTheHeadersOutlookWrote) {
  // dwCRCPartial covers 471 bytes from offset 8, dwCRCFull 516.
  for (const char* name :
       {"outlook-empty.pst", "sample1.pst", "submessage.pst", "test_unicode.pst"}) {
    std::vector<uint8_t> h = HeaderOf(name);
    // The partial range is bytes 8 to 478. The full one is bytes 8 to 523 and ends just before its
    // own stored value at 524. Both begin after the partial checksum at offset 4, so neither
    // stored value is part of what it covers.
    EXPECT_EQ(pst::ComputeCrc(h.data() + 8, 471), pst::Get32(h.data() + 4)) << name;
    EXPECT_EQ(pst::ComputeCrc(h.data() + 8, 516), pst::Get32(h.data() + 524)) << name;
  }
}

TEST(Signature, MatchesPagesAndBlocksOutlookWrote) {
  struct Case {
    uint64_t ib;
    BID bid;
    uint16_t sig;
  };
  // From outlook-empty.pst: the NBT root page, a BBT page, two data blocks.
  const Case cases[] = {{0x9200, 0x17d, 0x937d},
                        {0x8400, 0x17b, 0x857b},
                        {0x4c00, 0x4, 0x4c04},
                        {0x6100, 0x100, 0x6000},
                        {0x100004c00ull, 0x4, 0x4c04}};  // only the low 32 bits count
  for (const Case& c : cases) EXPECT_EQ(pst::ComputeSig(c.ib, c.bid), c.sig) << std::hex << c.ib;
}

TEST(Permutation, TablesAreInversePermutations) {
  // The three 256-byte tables lie one after another: encoding at 0, the cyclic middle table at
  // 256, decoding at 512. Other tests index the array by these same offsets.
  const auto& t = pst::CryptTables();
  std::vector<bool> seen(256, false);
  for (int i = 0; i < 256; ++i) {
    // A value seen twice would mean two plain bytes share one code and could not be told apart
    // when decoding. With 256 entries and no repeat, every byte value occurs once.
    EXPECT_FALSE(seen[t[i]]) << i;
    seen[t[i]] = true;
    EXPECT_EQ(t[512 + t[i]], i);
    EXPECT_EQ(t[256 + t[256 + i]], i);  // the cyclic middle table is its own inverse
  }
}

TEST(Permutation, EncodesAsOutlookDoesAndRoundTrips) {
  // A heap header as Outlook stores it in outlook-empty.pst: bSig 0xEC, bClientSig 0xBC
  // (property context), hidUserRoot 0x20.
  Bytes plain = {0xEC, 0xBC, 0x20, 0x00, 0x7C};
  Bytes coded = plain;
  // The BID is passed because the signature serves all methods. Permutation gives the table's byte
  // whatever the position, so 0x00 becomes 0x41 here wherever it stands.
  pst::EncodeBlockData(CryptMethod::kPermute, 0x64, coded.data(), coded.size());
  EXPECT_EQ(coded, (Bytes{0xFF, 0x93, 0x4C, 0x41, 0x1C}));
  pst::DecodeBlockData(CryptMethod::kPermute, 0x64, coded.data(), coded.size());
  EXPECT_EQ(coded, plain);
}

// Blocks are encoded many bytes a step where the processor can: every length, in place and from
// one buffer into another, gives the table's byte for each byte, and decodes back.
TEST(Permutation, EveryLengthEncodesByteForByteAsTheTableSays) {
  const auto& t = pst::CryptTables();
  const Bytes plain = Pattern(8200, 13);
  // The lengths lie on and beside multiples of 32 and 64, where a wide step hands over to the
  // handling of the remainder. Zero must write nothing, and 8176 is the most data a Unicode block
  // carries.
  for (std::size_t n : {0u, 1u, 31u, 32u, 33u, 63u, 64u, 65u, 95u, 127u, 128u, 200u, 1000u, 8176u, 8200u}) {
    Bytes expected(n);
    for (std::size_t i = 0; i < n; ++i) expected[i] = t[plain[i]];
    Bytes inPlace(plain.begin(), plain.begin() + n);
    pst::EncodeBlockData(CryptMethod::kPermute, 0x64, inPlace.data(), n);
    EXPECT_EQ(inPlace, expected) << n;
    // One extra byte of 0xAA is a guard: a wide store that ran beyond n would overwrite it. The
    // in-place call has no such guard, so the overrun check rests on this buffer.
    Bytes into(n + 1, 0xAA);
    pst::EncodeBlockData(CryptMethod::kPermute, 0x64, plain.data(), into.data(), n);
    EXPECT_EQ(Bytes(into.begin(), into.begin() + n), expected) << n;
    EXPECT_EQ(into[n], 0xAA) << "wrote past the end at " << n;
    pst::DecodeBlockData(CryptMethod::kPermute, 0x64, inPlace.data(), n);
    EXPECT_EQ(inPlace, Bytes(plain.begin(), plain.begin() + n)) << n;
  }
}

// Each way through the bytes on its own (the encoding above takes the widest one this processor
// has): every byte value at every position of a step, both tables, the lengths around a step.
TEST(Permutation, EveryWayGivesTheTablesByte) {
  const auto& t = pst::CryptTables();
  Bytes plain(8192 + 77);
  // Since 7 is odd, each run of 256 bytes holds every value once. The added i / 256 shifts each
  // run by one, so plain[0] is 0 and plain[256] is 1, and the same position in a step meets
  // different values from run to run.
  for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i * 7 + i / 256);
  for (const auto way : {pst::PermuteWay::Bytewise, pst::PermuteWay::Avx2, pst::PermuteWay::Avx512Vbmi}) {
    // A way the processor lacks is skipped with a printed note and does not fail the test, so a
    // pass on one machine says nothing about the ways it reported as not tried.
    if (!pst::HasPermuteWay(way)) {
      std::printf("the processor lacks permutation way %d: not tried\n", static_cast<int>(way));
      continue;
    }
    // The first table encodes and the one at 512 decodes. The way must take whatever table it is
    // given and not assume the encoding one.
    for (const uint8_t* table : {t.data(), t.data() + 512}) {
      // No length below 64 is passed to PermuteBy here. Short inputs are covered through
      // EncodeBlockData in the test above.
      for (std::size_t n : {64u, 65u, 96u, 127u, 128u, 129u, 1000u, 8192u + 77u}) {
        Bytes out(n + 1, 0xAA);
        pst::PermuteBy(way, table, plain.data(), out.data(), n);
        // ASSERT leaves the test at the first wrong byte. One bad step could otherwise report
        // thousands of failures.
        for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(out[i], table[plain[i]]) << "way " << static_cast<int>(way) << " at " << i;
        EXPECT_EQ(out[n], 0xAA) << "wrote past the end at " << n;
      }
    }
  }
}

TEST(Cyclic, IsItsOwnInverseAndKeyedByTheLowBidBits) {
  Bytes plain = Pattern(700, 9);
  // The last BID is chosen for its wrap: adding 4 to 0xFFFFFFFC carries out of the low 32 bits and
  // leaves them zero, which must still give a different encoding.
  for (BID bid : {BID{4}, BID{0x12345678}, BID{0xFFFFFFFC}}) {
    Bytes coded = plain;
    pst::EncodeBlockData(CryptMethod::kCyclic, bid, coded.data(), coded.size());
    EXPECT_NE(coded, plain);
    Bytes again = plain;
    // Adding 1 << 32 changes only the upper half of the BID, so the encoded bytes must be the
    // same. Adding 4 below changes the low half, and they must differ.
    pst::EncodeBlockData(CryptMethod::kCyclic, bid + (BID{1} << 32), again.data(), again.size());
    Bytes other = plain;
    pst::EncodeBlockData(CryptMethod::kCyclic, bid + 4, other.data(), other.size());
    EXPECT_EQ(again, coded);
    EXPECT_NE(other, coded);
    pst::DecodeBlockData(CryptMethod::kCyclic, bid, coded.data(), coded.size());
    EXPECT_EQ(coded, plain);
  }
  // With kNone the call must leave the buffer untouched, so callers need not treat unencoded files
  // separately.
  Bytes none = plain;
  pst::EncodeBlockData(CryptMethod::kNone, 4, none.data(), none.size());
  EXPECT_EQ(none, plain);
}

TEST(Header, OutlooksHeaderParsesAndSerializesToTheSameBytes) {
  std::vector<uint8_t> raw = HeaderOf("outlook-empty.pst");
  pst::Header h;
  std::string error;
  ASSERT_TRUE(pst::ParseHeader(raw.data(), raw.size(), h, error)) << error;
  EXPECT_EQ(h.wVer, 23);
  EXPECT_EQ(h.bidNextB, 0x130u);
  EXPECT_EQ(h.bidNextP, 0x17fu);
  EXPECT_EQ(h.rgnid[pst::kNidTypeNormalFolder], 0x404u);
  // The numbers agree with each other: the allocation map at 0x4400 has 496 bytes of bits, one bit
  // for 64 bytes, so it covers 496 * 8 * 64 = 0x3E000 bytes and ends at 0x42400, the end of the
  // file.
  EXPECT_EQ(h.root.ibFileEof, 0x42400u);
  EXPECT_EQ(h.root.ibAMapLast, 0x4400u);
  EXPECT_EQ(h.root.cbAMapFree, 0x3ad40u);
  // A Bref is written as BID first, then file offset. This pair and the next are the tree root
  // pages whose signatures the Signature test checks.
  EXPECT_EQ(h.root.nbt, (pst::Bref{0x17d, 0x9200}));
  EXPECT_EQ(h.root.bbt, (pst::Bref{0x17b, 0x8400}));
  EXPECT_EQ(h.root.fAMapValid, 2);
  // Equality over the whole header also covers both checksums and the bytes that have no field of
  // their own, so the parsed Header has to carry those along.
  EXPECT_EQ(pst::SerializeHeader(h), raw);

  // Every field written lands where the parser reads it.
  h.bidNextB = 0x1234;
  h.bidNextP = 0x5678;
  h.rgnid[31] = 0x9abc;
  h.root.bbt = {0x11, 0x22};
  h.root.cbAMapFree = 0x33;
  h.cryptMethod = CryptMethod::kCyclic;
  std::vector<uint8_t> changed = pst::SerializeHeader(h);
  pst::Header back;
  // The parser refuses a header whose checksums do not hold, so this success also shows that
  // SerializeHeader computes them anew after fields change.
  ASSERT_TRUE(pst::ParseHeader(changed.data(), changed.size(), back, error)) << error;
  EXPECT_EQ(back.bidNextB, 0x1234u);
  EXPECT_EQ(back.bidNextP, 0x5678u);
  EXPECT_EQ(back.rgnid[31], 0x9abcu);
  EXPECT_EQ(back.root.bbt, (pst::Bref{0x11, 0x22}));
  EXPECT_EQ(back.root.cbAMapFree, 0x33u);
  EXPECT_EQ(back.cryptMethod, CryptMethod::kCyclic);
  // Bytes this layer does not own stay as Outlook wrote them.
  EXPECT_TRUE(std::equal(raw.begin() + 528, raw.end(), changed.begin() + 528));
}

TEST(Header, DamageAndOtherFormatsAreRefusedWithTexts) {
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> change;
    const char* text;
    pst::HeaderFault fault;
  };
  // The value is captured by copy because the inner function is called long after setVersion has
  // returned. The version is the 16-bit value at offset 10.
  auto setVersion = [](uint16_t v) {
    return [v](std::vector<uint8_t>& h) { pst::Put16(h.data() + 10, v); };
  };
  using F = pst::HeaderFault;
  // After a deliberate change this recomputes both checksums, so the parser gets as far as the
  // field under test. Without it the sentinel and encoding cases would be refused for dwCRCFull.
  auto reseal = [](std::vector<uint8_t>& h) {
    pst::Put32(h.data() + 4, pst::ComputeCrc(h.data() + 8, 471));
    pst::Put32(h.data() + 524, pst::ComputeCrc(h.data() + 8, 516));
  };
  // The cases also fix the order of the checks. Magic and version changes are not resealed, so
  // they must be reported before any checksum. Byte 100 lies in both checksum ranges and must be
  // named as partial. Byte 516 lies only in the full range. Three bytes are too few to recognise
  // the file, hence kNotPst, whereas nine show a PST file that was cut off.
  const Case cases[] = {
      {"magic", [](auto& h) { h[0] = 'X'; }, "not a PST file", F::kNotPst},
      {"client magic", [](auto& h) { h[8] = 'X'; }, "client magic", F::kNotPst},
      {"offline file", [](auto& h) { h[9] = 'O'; }, "offline folder file (OST)", F::kOst},
      {"4K pages", setVersion(36), "4 KB pages", F::kUnsupported},
      {"unknown", setVersion(19), "unknown PST file version", F::kNotPst},
      // A Unicode header that says ANSI is read as one, and its checksum no longer holds.
      {"ANSI version", setVersion(14), "dwCRCPartial", F::kDamaged},
      {"partial CRC", [](auto& h) { h[100] ^= 1; }, "dwCRCPartial", F::kDamaged},
      {"full CRC", [](auto& h) { h[516] ^= 1; }, "dwCRCFull", F::kDamaged},
      {"sentinel",
       [&](auto& h) {
         h[512] = 0;
         reseal(h);
       },
       "sentinel", F::kDamaged},
      {"encoding",
       [&](auto& h) {
         h[513] = 0x10;
         reseal(h);
       },
       "bCryptMethod", F::kDamaged},
      {"cut short", [](auto& h) { h.resize(100); }, "breaks off after 100", F::kTruncated},
      {"cut before the version", [](auto& h) { h.resize(9); }, "breaks off after 9", F::kTruncated},
      {"three bytes", [](auto& h) { h.resize(3); }, "too small", F::kNotPst},
  };
  for (const Case& c : cases) {
    // The header is read afresh for each case, so one change cannot mask or cause the failure of
    // the next.
    std::vector<uint8_t> h = HeaderOf("sample1.pst");
    c.change(h);
    pst::Header parsed;
    std::string error;
    pst::HeaderFault fault = F::kNone;
    // The length passed is that of the changed vector, so the shortened cases also require the
    // parser to check the size before it reads a field.
    EXPECT_FALSE(pst::ParseHeader(h.data(), h.size(), parsed, error, &fault)) << c.name;
    EXPECT_NE(error.find(c.text), std::string::npos) << c.name << ": " << error;
    EXPECT_EQ(fault, c.fault) << c.name;
  }
}

// The ANSI structures, against the bytes of an ANSI file Outlook wrote (values read off a dump).
TEST(Ansi, HeaderParsesWithItsOwnLayout) {
  std::vector<uint8_t> raw = HeaderOf("sample2.pst");
  pst::Header h;
  std::string error;
  // Only 512 bytes are offered although more were read: an ANSI header must be accepted at that
  // size and must not ask for the Unicode one.
  ASSERT_TRUE(pst::ParseHeader(raw.data(), 512, h, error)) << error;
  EXPECT_EQ(h.format, pst::FileFormat::kAnsi);
  EXPECT_EQ(h.wVer, 14);
  EXPECT_EQ(h.bidNextB, 0x474u);
  EXPECT_EQ(h.bidNextP, 0x3ebu);
  EXPECT_EQ(h.dwUnique, 0x55u);
  EXPECT_EQ(h.rgnid[pst::kNidTypeNormalFolder], 0x404u);
  EXPECT_EQ(h.rgnid[pst::kNidTypeLtp], 0x406u);
  EXPECT_EQ(h.root.ibFileEof, 0x42400u);
  EXPECT_EQ(h.root.ibAMapLast, 0x4400u);
  EXPECT_EQ(h.root.cbAMapFree, 0x20140u);
  EXPECT_EQ(h.root.cbPMapFree, 0u);
  EXPECT_EQ(h.root.nbt, (pst::Bref{0x3e7, 0x8800}));
  EXPECT_EQ(h.root.bbt, (pst::Bref{0x3ea, 0x7000}));
  EXPECT_EQ(h.root.fAMapValid, 2);
  EXPECT_EQ(h.cryptMethod, CryptMethod::kPermute);
  // Its one checksum covers what it covers in a Unicode header; a flip in the ROOT shows.
  raw[0xB0] ^= 1;
  EXPECT_FALSE(pst::ParseHeader(raw.data(), 512, h, error));
  EXPECT_NE(error.find("dwCRCPartial"), std::string::npos) << error;
  raw[0xB0] ^= 1;
  EXPECT_FALSE(pst::ParseHeader(raw.data(), 500, h, error));
  EXPECT_NE(error.find("ANSI PST header breaks off"), std::string::npos) << error;
}

TEST(Ansi, PagesAndBlocksCheckWithTheirOwnTrailers) {
  const auto ansi = pst::FileFormat::kAnsi;
  std::string error;
  // The node tree's root page and a BBT-listed data block of sample2.pst.
  std::vector<uint8_t> page = FileBytes(Reference("sample2.pst"), 0x8800, 512);
  EXPECT_TRUE(pst::CheckPageTrailer(page.data(), pst::PageType::kNbt, 0x8800, 0x3e7, error, ansi))
      << error;
  // Without the last argument the page is checked as Unicode. The same bytes must then be refused,
  // so a mistaken format cannot pass unnoticed.
  EXPECT_FALSE(pst::CheckPageTrailer(page.data(), pst::PageType::kNbt, 0x8800, 0x3e7, error));
  page[100] ^= 1;
  EXPECT_FALSE(pst::CheckPageTrailer(page.data(), pst::PageType::kNbt, 0x8800, 0x3e7, error, ansi));
  EXPECT_NE(error.find("checksum"), std::string::npos) << error;
  // Sealing writes the trailer Outlook wrote.
  page[100] ^= 1;
  std::vector<uint8_t> sealed = page;
  // The ANSI trailer is the last 12 bytes, 500 to 511. They are cleared first, so each of them
  // that matches afterwards was produced by SealPage from the type, offset, BID and page content.
  std::fill(sealed.begin() + 500, sealed.end(), 0);
  pst::SealPage(sealed.data(), pst::PageType::kNbt, 0x8800, 0x3e7, ansi);
  EXPECT_EQ(sealed, page);

  // The ANSI trailer adds 12 bytes before rounding up to 64: 156 + 12 = 168 gives 192, and 8180 +
  // 12 fills 8192 exactly.
  EXPECT_EQ(pst::BlockSizeOnDisk(156, ansi), 192u);
  EXPECT_EQ(pst::BlockSizeOnDisk(8180, ansi), 8192u);
  std::vector<uint8_t> image = FileBytes(Reference("sample2.pst"), 0x4c00, 192);
  Bytes data;
  ASSERT_TRUE(pst::ParseBlockImage(image.data(), image.size(), 4, 0x4c00, 156,
                                   CryptMethod::kPermute, data, error, ansi))
      << error;
  EXPECT_EQ(data[2], 0xEC);  // a heap
  // In both formats 156 bytes take 192 on disk, so the size cannot give the mistake away. The
  // refusal has to come from the trailer, which is laid out differently.
  EXPECT_FALSE(pst::ParseBlockImage(image.data(), image.size(), 4, 0x4c00, 156,
                                    CryptMethod::kPermute, data, error));
  // This builds from the data parsed above, so it also needs the refused parse to have left that
  // content unchanged. Comparing the full 192 bytes includes the 24 between the data and the
  // trailer, which must match what Outlook wrote.
  const pst::FileImage built = pst::BuildBlockImage(data.data(), data.size(), 4, 0x4c00, CryptMethod::kPermute, ansi);
  EXPECT_EQ(Bytes(built.begin(), built.end()), image);
  // An ANSI block may carry 8180 bytes, four more than a Unicode one.
  Bytes full = Pattern(8180, 7);
  const pst::FileImage fullImage = pst::BuildBlockImage(full.data(), full.size(), 8, 0x8000, CryptMethod::kCyclic, ansi);
  image.assign(fullImage.begin(), fullImage.end());
  ASSERT_EQ(image.size(), 8192u);
  ASSERT_TRUE(pst::ParseBlockImage(image.data(), image.size(), 8, 0x8000, 8180,
                                   CryptMethod::kCyclic, data, error, ansi))
      << error;
  EXPECT_EQ(data, full);
}

TEST(Ansi, TreeBlocksHoldThirtyTwoBitEntries) {
  const auto ansi = pst::FileFormat::kAnsi;
  std::string error;
  // sample2.pst: an XBLOCK of twelve data blocks, and an SLBLOCK of five sub-nodes.
  Bytes x = FileBytes(Reference("sample2.pst"), 0x58c0, 56);
  unsigned level = 0;
  uint32_t total = 0;
  std::vector<BID> bids;
  ASSERT_TRUE(pst::ParseXBlock(x, level, total, bids, error, ansi)) << error;
  EXPECT_EQ(level, 1u);
  EXPECT_EQ(total, 0x16bd6u);
  ASSERT_EQ(bids.size(), 12u);
  EXPECT_EQ(bids[0], 0x188u);
  EXPECT_EQ(bids[11], 0x184u);
  EXPECT_EQ(pst::BuildXBlock(1, total, bids, ansi), x);

  // In ANSI form the header takes 4 bytes and each entry 12, so five entries give 64. A zero as
  // third value means the sub-node has no sub-nodes of its own.
  Bytes sl = FileBytes(Reference("sample2.pst"), 0x4980, 64);
  std::vector<pst::SubnodeEntry> leaves;
  std::vector<pst::SubnodeIndexEntry> index;
  ASSERT_TRUE(pst::ParseSubnodeBlock(sl, level, leaves, index, error, ansi)) << error;
  EXPECT_EQ(level, 0u);
  ASSERT_EQ(leaves.size(), 5u);
  EXPECT_EQ(leaves[0], (pst::SubnodeEntry{0x671, 0x404, 0}));
  EXPECT_EQ(pst::BuildSlBlock(leaves, ansi), sl);
  // This index block is built here and not taken from a file, so it shows that builder and parser
  // agree, with 8 bytes an entry after the 4-byte header.
  Bytes si = pst::BuildSiBlock({{0x21, 0x6}, {0x81, 0xA}}, ansi);
  EXPECT_EQ(si.size(), 4u + 16u);
  ASSERT_TRUE(pst::ParseSubnodeBlock(si, level, leaves, index, error, ansi)) << error;
  EXPECT_EQ(level, 1u);
  ASSERT_EQ(index.size(), 2u);
  EXPECT_EQ(index[1].bid, 0xAu);
}

TEST(Pages, SealedPagesCheckAndDamageIsNamed) {
  std::array<uint8_t, pst::kPageSize> page{};
  // The content fills the 496 bytes ahead of the 16-byte Unicode trailer, which SealPage writes.
  for (std::size_t i = 0; i < 496; ++i) page[i] = static_cast<uint8_t>(i);
  pst::SealPage(page.data(), pst::PageType::kNbt, 0x9200, 0x17d);
  EXPECT_EQ(pst::Get16(page.data() + 498), 0x937d);
  std::string error;
  EXPECT_TRUE(pst::CheckPageTrailer(page.data(), pst::PageType::kNbt, 0x9200, 0x17d, error));
  EXPECT_FALSE(pst::CheckPageTrailer(page.data(), pst::PageType::kBbt, 0x9200, 0x17d, error));
  EXPECT_NE(error.find("page type"), std::string::npos) << error;
  // A wrong BID would also give a wrong signature, so the expected text requires the BID to be
  // compared first. For the wrong offset below, the signature is what differs: 0x9400 ^ 0x17d =
  // 0x957d against the stored 0x937d.
  EXPECT_FALSE(pst::CheckPageTrailer(page.data(), pst::PageType::kNbt, 0x9200, 0x17e, error));
  EXPECT_NE(error.find("page BID"), std::string::npos) << error;
  EXPECT_FALSE(pst::CheckPageTrailer(page.data(), pst::PageType::kNbt, 0x9400, 0x17d, error));
  EXPECT_NE(error.find("signature"), std::string::npos) << error;
  page[7] ^= 0x40;
  EXPECT_FALSE(pst::CheckPageTrailer(page.data(), pst::PageType::kNbt, 0x9200, 0x17d, error));
  EXPECT_NE(error.find("checksum"), std::string::npos) << error;

  // Map pages carry their offset as BID and no signature, as in Outlook's file.
  uint8_t bits[496];
  std::memset(bits, 0xFF, sizeof bits);
  auto pmap = pst::BuildMapPage(pst::PageType::kPMap, 0x4600, bits);
  std::vector<uint8_t> outlook = FileBytes(Reference("outlook-empty.pst"), 0x4600, 512);
  EXPECT_TRUE(std::equal(pmap.begin(), pmap.end(), outlook.begin()));
}

TEST(Blocks, SizesRoundUpToSixtyFourBytesWithTheTrailer) {
  // The trailer takes 16 bytes before rounding up. So 48 still fits in 64, while 49 + 16 = 65
  // needs 128, and even an empty block takes 64.
  const std::pair<std::size_t, std::size_t> sizes[] = {{0, 64},    {48, 64},     {49, 128},
                                                       {156, 192}, {1468, 1536}, {8176, 8192}};
  for (const auto& [cb, size] : sizes) EXPECT_EQ(pst::BlockSizeOnDisk(cb), size) << cb;
}

TEST(Blocks, ImagesRoundTripForEveryEncodingAndDamageIsNamed) {
  Bytes data = Pattern(1000, 1);
  for (CryptMethod method : {CryptMethod::kNone, CryptMethod::kPermute, CryptMethod::kCyclic}) {
    // Bit 1 of the BID marks a block as internal: 0x42 has it set, 0x40 does not.
    for (BID bid : {BID{0x40}, BID{0x42}}) {  // external (encoded) and internal (never encoded)
      pst::FileImage image = pst::BuildBlockImage(data.data(), data.size(), bid, 0x8000, method);
      ASSERT_EQ(image.size(), 1024u);
      bool stored = std::equal(data.begin(), data.end(), image.begin());
      // The stored bytes may equal the plain ones only where no encoding applies. This catches an
      // encoding that was silently left out, which a round trip alone would not.
      EXPECT_EQ(stored, method == CryptMethod::kNone || pst::IsInternalBid(bid));
      Bytes back;
      std::string error;
      ASSERT_TRUE(
          pst::ParseBlockImage(image.data(), image.size(), bid, 0x8000, 1000, method, back, error))
          << error;
      EXPECT_EQ(back, data);
    }
  }
  pst::FileImage image = pst::BuildBlockImage(data.data(), data.size(), 0x40, 0x8000, CryptMethod::kPermute);
  struct Case {
    const char* name;
    BID bid;
    uint64_t ib;
    std::size_t cb;
    std::size_t flip;  // byte to damage, or SIZE_MAX
    const char* text;
  };
  // Each case differs from the built image in one respect. A length of 999 also takes 1024 bytes
  // on disk, so only the length in the trailer contradicts it. BID 0x44 would change the signature
  // too, but must be reported as the BID.
  const Case cases[] = {
      {"data byte", 0x40, 0x8000, 1000, 10, "checksum"},
      {"trailer BID", 0x44, 0x8000, 1000, SIZE_MAX, "trailer carries BID"},
      {"moved", 0x40, 0x8040, 1000, SIZE_MAX, "signature"},
      {"length", 0x40, 0x8000, 999, SIZE_MAX, "trailer says"},
      {"too long", 0x40, 0x8000, 9000, SIZE_MAX, "does not fit"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> damaged(image.begin(), image.end());
    if (c.flip != SIZE_MAX) damaged[c.flip] ^= 1;
    Bytes back;
    std::string error;
    EXPECT_FALSE(pst::ParseBlockImage(damaged.data(), damaged.size(), c.bid, c.ib, c.cb,
                                      CryptMethod::kPermute, back, error))
        << c.name;
    EXPECT_NE(error.find(c.text), std::string::npos) << c.name << ": " << error;
  }
  // The reserved low BID bit is ignored, as readers must.
  Bytes back;
  std::string error;
  // The image was built for 0x40. Both the BID and the signature depend on that low bit, so it
  // must count in neither comparison.
  EXPECT_TRUE(pst::ParseBlockImage(image.data(), image.size(), 0x41, 0x8000, 1000,
                                   CryptMethod::kPermute, back, error))
      << error;
}

TEST(Trees, DataAndSubnodeBlocksRoundTrip) {
  std::string error;
  std::vector<BID> bids = {0x10, 0x14, 0x18};
  Bytes x = pst::BuildXBlock(1, 12345, bids);
  EXPECT_EQ(x.size(), 8u + 24u);
  unsigned level = 0;
  uint32_t total = 0;
  std::vector<BID> back;
  ASSERT_TRUE(pst::ParseXBlock(x, level, total, back, error)) << error;
  EXPECT_EQ(level, 1u);
  EXPECT_EQ(total, 12345u);
  EXPECT_EQ(back, bids);

  std::vector<pst::SubnodeEntry> leaves = {{0x21, 0x4, 0}, {0x41, 0x8, 0x22}};
  Bytes sl = pst::BuildSlBlock(leaves);
  // Unicode entries take 24 bytes after an 8-byte header, twice the ANSI size for each.
  EXPECT_EQ(sl.size(), 8u + 48u);
  std::vector<pst::SubnodeEntry> parsedLeaves;
  std::vector<pst::SubnodeIndexEntry> parsedIndex;
  ASSERT_TRUE(pst::ParseSubnodeBlock(sl, level, parsedLeaves, parsedIndex, error)) << error;
  EXPECT_EQ(level, 0u);
  EXPECT_EQ(parsedLeaves, leaves);
  Bytes si = pst::BuildSiBlock({{0x21, 0x6}, {0x81, 0xA}});
  ASSERT_TRUE(pst::ParseSubnodeBlock(si, level, parsedLeaves, parsedIndex, error)) << error;
  EXPECT_EQ(level, 1u);
  ASSERT_EQ(parsedIndex.size(), 2u);
  EXPECT_EQ(parsedIndex[1].bid, 0xAu);
}

TEST(Trees, MalformedTreeBlocksAreRefused) {
  struct Case {
    const char* name;
    Bytes data;
    bool subnode;
  };
  Bytes lying = pst::BuildXBlock(1, 10, {0x10, 0x14});
  // The child count is the 16-bit value at offset 2. Three children would need 8 + 3 * 8 = 32
  // bytes, but the block has 24, so a parser that trusted the count would read past the end.
  pst::Put16(lying.data() + 2, 3);  // three children in room for two
  // BuildSlBlock writes the entries in the order given and does not sort them, so its callers must
  // pass them in ascending order. The parser insists on that order.
  Bytes disorder = pst::BuildSlBlock({{0x41, 4, 0}, {0x21, 8, 0}});
  Bytes level3 = pst::BuildXBlock(1, 1, {0x10});
  // Byte 1 holds the level. Data trees have levels 1 and 2 only, so 3 must be refused although the
  // rest of the block is well formed.
  level3[1] = 3;
  const Case cases[] = {
      {"empty", {}, false},
      {"not an XBLOCK", pst::BuildSlBlock({{0x21, 4, 0}}), false},
      {"no children", pst::BuildXBlock(1, 0, {}), false},
      {"count beyond size", lying, false},
      {"level 3", level3, false},
      {"not an SLBLOCK", pst::BuildXBlock(1, 1, {0x10}), true},
      {"out of order", disorder, true},
      {"no entries", pst::BuildSlBlock({}), true},
  };
  for (const Case& c : cases) {
    std::string error;
    unsigned level = 0;
    // The flag picks the parser. The two "not an" cases give each parser a well-formed block of
    // the other kind, which it must recognise by its type and not misread.
    if (c.subnode) {
      std::vector<pst::SubnodeEntry> leaves;
      std::vector<pst::SubnodeIndexEntry> index;
      EXPECT_FALSE(pst::ParseSubnodeBlock(c.data, level, leaves, index, error)) << c.name;
    } else {
      uint32_t total = 0;
      std::vector<BID> bids;
      EXPECT_FALSE(pst::ParseXBlock(c.data, level, total, bids, error)) << c.name;
    }
    EXPECT_FALSE(error.empty()) << c.name;
  }
}

}  // namespace

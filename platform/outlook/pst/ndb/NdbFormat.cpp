/*
 * Turns the lowest layer of a PST file into bytes and back: the header, pages, data blocks, and
 * the blocks that form data trees and sub-node trees, in both the ANSI and Unicode layouts.
 * Writers fill in the content, encode it where required, and then add checksum, signature and BID;
 * readers run their checks first and decode last. Offsets and sizes that differ by format come
 * from LayoutOf, so reader and writer must be given the same format. The byte permutation and the
 * CRC pick a faster CPU path at run time, with table loops as fallback. The only state kept
 * between calls is constant tables and cached CPU checks.
 */
#include "platform/outlook/pst/ndb/NdbFormat.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

namespace pst {

namespace {

// Header field offsets (Unicode layout).
constexpr std::size_t kOffMagic = 0;
constexpr std::size_t kOffCrcPartial = 4;
constexpr std::size_t kOffMagicClient = 8;
constexpr std::size_t kOffVer = 10;
constexpr std::size_t kOffVerClient = 12;
constexpr std::size_t kOffPlatformCreate = 14;
constexpr std::size_t kOffPlatformAccess = 15;
constexpr std::size_t kOffBidNextP = 32;
constexpr std::size_t kOffUnique = 40;
constexpr std::size_t kOffRgnid = 44;
constexpr std::size_t kOffRoot = 180;
constexpr std::size_t kOffRgbFM = 256;
constexpr std::size_t kOffRgbFP = 384;
constexpr std::size_t kOffSentinel = 512;
// This byte directly follows the sentinel in both formats, so ParseHeader reads it as the sentinel
// offset plus one.
constexpr std::size_t kOffCryptMethod = 513;
constexpr std::size_t kOffBidNextB = 516;
constexpr std::size_t kOffCrcFull = 524;
// ANSI header fields (MS-PST 2.2.2.6): 32-bit BIDs, a 40-byte ROOT, no dwCRCFull.
constexpr std::size_t kOffAnsiBidNextB = 24;
constexpr std::size_t kOffAnsiBidNextP = 28;
constexpr std::size_t kOffAnsiUnique = 32;
constexpr std::size_t kOffAnsiRgnid = 36;
// From here on the ANSI fields abut: 164 + 40 bytes of ROOT = 204, + 128 = 332, + 128 = 460, the
// sentinel.
constexpr std::size_t kOffAnsiRoot = 164;
constexpr std::size_t kOffAnsiRgbFM = 204;
constexpr std::size_t kOffAnsiRgbFP = 332;
constexpr std::size_t kOffAnsiSentinel = 460;
// Both CRCs start at wMagicClient; the partial one covers 471 bytes, the full one 516.
constexpr std::size_t kCrcStart = 8;
// Counted from offset 8, the partial range ends before 479 and the full one before 524, which is
// where the full CRC itself is stored. The partial CRC sits at 4, ahead of both ranges, so storing
// either value changes neither sum.
constexpr std::size_t kCrcPartialSize = 471;
constexpr std::size_t kCrcFullSize = 516;

// Eight tables so that the CRC advances eight bytes a step ("slicing by 8"); the first is the
// classic byte-at-a-time table.
struct CrcTables {
  // t[k][b] is what byte b contributes to the CRC once k more zero bytes have followed it.
  uint32_t t[8][256];
};
constexpr CrcTables MakeCrcTables() {
  CrcTables tables{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    // One bit is shifted out per round, low bit first. For i = 128 seven rounds only shift, giving
    // 1, and the eighth leaves 0xEDB88320.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    tables.t[0][i] = c;
  }
  // This needs a loop of its own: the low byte of the previous entry can point anywhere in table
  // 0, which must be complete by now.
  for (uint32_t i = 0; i < 256; ++i) {
    for (int k = 1; k < 8; ++k) {
      uint32_t previous = tables.t[k - 1][i];
      tables.t[k][i] = (previous >> 8) ^ tables.t[0][previous & 0xFF];
    }
  }
  return tables;
}
constexpr CrcTables kCrc = MakeCrcTables();

// MS-PST 5.1 mpbbCrypt: the encode table (mpbbR), the table used in the middle of cyclic
// encoding (mpbbS), then the decode table (mpbbI), which is the inverse of the first.
constexpr uint8_t kEncodeTable[256] = {
    65,  54,  19,  98,  168, 33,  110, 187, 244, 22,  204, 4,   127, 100, 232, 93,  30,  242, 203,
    42,  116, 197, 94,  53,  210, 149, 71,  158, 150, 45,  154, 136, 76,  125, 132, 63,  219, 172,
    49,  182, 72,  95,  246, 196, 216, 57,  139, 231, 35,  59,  56,  142, 200, 193, 223, 37,  177,
    32,  165, 70,  96,  78,  156, 251, 170, 211, 86,  81,  69,  124, 85,  0,   7,   201, 43,  157,
    133, 155, 9,   160, 143, 173, 179, 15,  99,  171, 137, 75,  215, 167, 21,  90,  113, 102, 66,
    191, 38,  74,  107, 152, 250, 234, 119, 83,  178, 112, 5,   44,  253, 89,  58,  134, 126, 206,
    6,   235, 130, 120, 87,  199, 141, 67,  175, 180, 28,  212, 91,  205, 226, 233, 39,  79,  195,
    8,   114, 128, 207, 176, 239, 245, 40,  109, 190, 48,  77,  52,  146, 213, 14,  60,  34,  50,
    229, 228, 249, 159, 194, 209, 10,  129, 18,  225, 238, 145, 131, 118, 227, 151, 230, 97,  138,
    23,  121, 164, 183, 220, 144, 122, 92,  140, 2,   166, 202, 105, 222, 80,  26,  17,  147, 185,
    82,  135, 88,  252, 237, 29,  55,  73,  27,  106, 224, 41,  51,  153, 189, 108, 217, 148, 243,
    64,  84,  111, 240, 198, 115, 184, 214, 62,  101, 24,  68,  31,  221, 103, 16,  241, 12,  25,
    236, 174, 3,   161, 20,  123, 169, 11,  255, 248, 163, 192, 162, 1,   247, 46,  188, 36,  104,
    117, 13,  254, 186, 47,  181, 208, 218, 61,
};
// This table must be its own inverse (entry 0 is 20 and entry 20 is 0), because Cyclic serves for
// both encoding and decoding.
constexpr uint8_t kMiddleTable[256] = {
    20,  83,  15,  86,  179, 200, 122, 156, 235, 101, 72,  23,  22,  21,  159, 2,   204, 84,  124,
    131, 0,   13,  12,  11,  162, 98,  168, 118, 219, 217, 237, 199, 197, 164, 220, 172, 133, 116,
    214, 208, 167, 155, 174, 154, 150, 113, 102, 195, 99,  153, 184, 221, 115, 146, 142, 132, 125,
    165, 94,  209, 93,  147, 177, 87,  81,  80,  128, 137, 82,  148, 79,  78,  10,  107, 188, 141,
    127, 110, 71,  70,  65,  64,  68,  1,   17,  203, 3,   63,  247, 244, 225, 169, 143, 60,  58,
    249, 251, 240, 25,  48,  130, 9,   46,  201, 157, 160, 134, 73,  238, 111, 77,  109, 196, 45,
    129, 52,  37,  135, 27,  136, 170, 252, 6,   161, 18,  56,  253, 76,  66,  114, 100, 19,  55,
    36,  106, 117, 119, 67,  255, 230, 180, 75,  54,  92,  228, 216, 53,  61,  69,  185, 44,  236,
    183, 49,  43,  41,  7,   104, 163, 14,  105, 123, 24,  158, 33,  57,  190, 40,  26,  91,  120,
    245, 35,  202, 42,  176, 175, 62,  254, 4,   140, 231, 229, 152, 50,  149, 211, 246, 74,  232,
    166, 234, 233, 243, 213, 47,  112, 32,  242, 31,  5,   103, 173, 85,  16,  206, 205, 227, 39,
    59,  218, 186, 215, 194, 38,  212, 145, 29,  210, 28,  34,  51,  248, 250, 241, 90,  239, 207,
    144, 182, 139, 181, 189, 192, 191, 8,   151, 30,  108, 226, 97,  224, 198, 193, 89,  171, 187,
    88,  222, 95,  223, 96,  121, 126, 178, 138,
};

// Lays the three tables end to end: encode at 0, middle at 256, decode at 512. The decode part is
// derived by swapping index and value: the first encode entry is 65, so slot 512 + 65 receives 0.
// All 256 decode slots get filled only because the encode table holds no value twice.
constexpr std::array<uint8_t, 768> MakeCryptTables() {
  std::array<uint8_t, 768> t{};
  for (int i = 0; i < 256; ++i) {
    t[i] = kEncodeTable[i];
    t[256 + i] = kMiddleTable[i];
    t[512 + kEncodeTable[i]] = static_cast<uint8_t>(i);
  }
  return t;
}
constexpr std::array<uint8_t, 768> kCryptTables = MakeCryptTables();

// The two loops every byte of every block goes through are optimised even in debug builds, so
// that debug and sanitizer test runs stay fast.
#define PST_HOT_LOOP __attribute__((optimize("O2")))

// The permutation takes every byte of every block the engine writes or reads. With AVX2 it goes 32
// bytes a step: each 16-byte slice of the table is looked up by the bytes' low nibbles (vpshufb),
// and the high nibble then picks one of the sixteen results in four rounds of blends, one bit a
// round (vpblendvb takes a byte's sign bit; shifting the 16-bit lanes left by 3, 2 and 1 brings
// bits 4, 5 and 6 of every byte there, bit 7 is there already).
__attribute__((target("avx2"))) PST_HOT_LOOP void PermuteAvx2(const uint8_t* table, const uint8_t* from, uint8_t* to,
                                                              std::size_t size) {
  __m256i slices[16];
#pragma GCC unroll 16
  // A slice is copied into both 128-bit halves because vpshufb can look up only within its own
  // half.
  for (int k = 0; k < 16; ++k)
    slices[k] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table + 16 * k)));
  const __m256i lowNibble = _mm256_set1_epi8(0x0F);
  std::size_t i = 0;
  // Take byte 0xA7: the low nibble reads entry 7 of all sixteen slices, and the high nibble, 1010
  // in binary, must pick slice 10. Bit 4 is 0 and keeps the even slices, bit 5 is 1 and keeps 2,
  // 6, 10 and 14, bit 6 is 0 and keeps 2 and 10, bit 7 is 1 and keeps 10. The result is
  // table[167]. The 32 bytes are loaded before anything is stored, so `from` and `to` may be the
  // same buffer.
  for (; i + 32 <= size; i += 32) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i));
    // vpshufb yields zero for an index byte whose top bit is set, so the high nibble has to be
    // masked off.
    const __m256i index = _mm256_and_si256(bytes, lowNibble);
    // There is no 8-bit shift, so bits of the lower byte spill into the upper one; they land in
    // its low bits, which the blend ignores.
    const __m256i bit4 = _mm256_slli_epi16(bytes, 3);
    const __m256i bit5 = _mm256_slli_epi16(bytes, 2);
    const __m256i bit6 = _mm256_slli_epi16(bytes, 1);
    // Unrolled, pairs picked as soon as they are found: few values are alive at once.
    __m256i found[8];
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
      found[k] = _mm256_blendv_epi8(_mm256_shuffle_epi8(slices[2 * k], index),
                                    _mm256_shuffle_epi8(slices[2 * k + 1], index), bit4);
    }
#pragma GCC unroll 4
    // Writing in place works because k counts up: found[k] is overwritten only after the rounds
    // that read it, as sources 2k and 2k + 1 are never below k.
    for (int k = 0; k < 4; ++k) found[k] = _mm256_blendv_epi8(found[2 * k], found[2 * k + 1], bit5);
#pragma GCC unroll 2
    for (int k = 0; k < 2; ++k) found[k] = _mm256_blendv_epi8(found[2 * k], found[2 * k + 1], bit6);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + i), _mm256_blendv_epi8(found[0], found[1], bytes));
  }
  // The last 0 to 31 bytes go through the table one at a time.
  for (; i < size; ++i) to[i] = table[from[i]];
}

// With AVX-512 VBMI it goes 64 bytes a step: vpermi2b looks a byte up in 128 table bytes by its low
// seven bits, once in each half of the table, and the byte's high bit picks the half.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) PST_HOT_LOOP void PermuteVbmi(const uint8_t* table,
                                                                                      const uint8_t* from,
                                                                                      uint8_t* to, std::size_t size) {
  const __m512i t0 = _mm512_loadu_si512(table);
  const __m512i t1 = _mm512_loadu_si512(table + 64);
  const __m512i t2 = _mm512_loadu_si512(table + 128);
  const __m512i t3 = _mm512_loadu_si512(table + 192);
  std::size_t i = 0;
  for (; i + 64 <= size; i += 64) {
    const __m512i bytes = _mm512_loadu_si512(from + i);
    // For byte 0x90 (144) the low seven bits are 16, so `low` holds table[16] and `high` holds
    // table[128 + 16]; the set top bit then selects `high`, which is table[144].
    const __m512i low = _mm512_permutex2var_epi8(t0, bytes, t1);
    const __m512i high = _mm512_permutex2var_epi8(t2, bytes, t3);
    _mm512_storeu_si512(to + i, _mm512_mask_blend_epi8(_mm512_movepi8_mask(bytes), low, high));
  }
  for (; i < size; ++i) to[i] = table[from[i]];
}

bool HasVbmi() {
  // Both features are asked for because the byte mask and blend belong to AVX-512BW, while the
  // two-table lookup belongs to VBMI. The static keeps the answer after the first call.
  static const bool vbmi = __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512bw");
  return vbmi;
}
bool HasAvx2() {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
}

PST_HOT_LOOP void PermuteBytewise(const uint8_t* table, const uint8_t* from, uint8_t* to, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) to[i] = table[from[i]];
}

// Picks the widest way the CPU offers; all three give the same bytes. Under 64 bytes the VBMI loop
// would not make a single full step, so the plain loop does the work. With VBMI, 100 bytes take
// one wide step and 36 single lookups.
PST_HOT_LOOP void Permute(const uint8_t* table, const uint8_t* from, uint8_t* to, std::size_t size) {
  if (size >= 64 && HasVbmi()) return PermuteVbmi(table, from, to, size);
  if (size >= 64 && HasAvx2()) return PermuteAvx2(table, from, to, size);
  PermuteBytewise(table, from, to, size);
}

// Runs the data through encode table, middle table and decode table, with a 16-bit counter added
// on the way in and subtracted on the way out. The second half mirrors the first around a
// self-inverse middle step, so applying the function twice with the same BID restores the data.
// With a counter of 0, byte 0 goes 65, 80, 185, and byte 185 goes 80, 65, 0.
void Cyclic(BID bid, const uint8_t* from, uint8_t* data, std::size_t size) {
  const uint8_t* r = kCryptTables.data();
  const uint8_t* s = r + 256;
  const uint8_t* inv = r + 512;
  uint32_t key = static_cast<uint32_t>(bid);
  // The low 32 bits of the BID are folded to 16: BID 0x10004 gives 0x0004 ^ 0x0001 = 5. Data must
  // therefore be decoded with the BID it was encoded with, or one that folds to the same start.
  uint16_t w = static_cast<uint16_t>(key ^ (key >> 16));
  for (std::size_t i = 0; i < size; ++i) {
    uint8_t b = from[i];
    b = static_cast<uint8_t>(b + static_cast<uint8_t>(w));
    b = r[b];
    b = static_cast<uint8_t>(b + static_cast<uint8_t>(w >> 8));
    b = s[b];
    // From here the steps are undone in reverse order, high byte of the counter first and low byte
    // last; any other order would break the symmetry that decoding relies on.
    b = static_cast<uint8_t>(b - static_cast<uint8_t>(w >> 8));
    b = inv[b];
    b = static_cast<uint8_t>(b - static_cast<uint8_t>(w));
    data[i] = b;
    // The counter moves on with each byte and wraps from 0xFFFF to 0, so equal bytes at different
    // positions generally encode differently.
    w = static_cast<uint16_t>(w + 1);
  }
}

// The CRC by carry-less multiplication (the folding of Intel's "Fast CRC Computation for Generic
// Polynomials Using PCLMULQDQ", with the constants of the reflected polynomial 0xEDB88320): 64
// bytes a step, then a Barrett reduction. For `size` a multiple of 16, at least 64.
__attribute__((target("pclmul,sse4.1"))) inline __m128i FoldCrc(__m128i value, __m128i next, __m128i k) {
  // Carries `value` forward over the distance its constants stand for, multiplying the low and
  // high 64-bit halves by one constant each, and then mixes in the data found there. k1k2 carries
  // over 64 bytes, k3k4 over 16.
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(value, k, 0x00), _mm_clmulepi64_si128(value, k, 0x11)),
                       next);
}

__attribute__((target("pclmul,sse4.1"))) uint32_t CrcByFolding(const uint8_t* p, std::size_t size, uint32_t crc) {
  const __m128i k1k2 = _mm_set_epi64x(0x00000001c6e41596LL, 0x0000000154442bd4LL);
  const __m128i k3k4 = _mm_set_epi64x(0x00000000ccaa009eLL, 0x00000001751997d0LL);
  const __m128i k5 = _mm_set_epi64x(0, 0x0000000163cd6124LL);
  const __m128i poly = _mm_set_epi64x(0x00000001f7011641LL, 0x00000001db710641LL);
  const __m128i low32 = _mm_set_epi32(0, 0, 0, -1);
  auto load = [](const uint8_t* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); };
  // The running CRC is mixed into the first four bytes, just as the table loop does, so a sum
  // begun elsewhere can be continued here.
  __m128i x1 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x2 = load(p + 16), x3 = load(p + 32), x4 = load(p + 48);
  p += 64;
  size -= 64;
  // Four lanes advance independently, each folding onto the block 64 bytes further on, so the
  // multiplications do not have to wait for one another.
  for (; size >= 64; p += 64, size -= 64) {
    x1 = FoldCrc(x1, load(p), k1k2);
    x2 = FoldCrc(x2, load(p + 16), k1k2);
    x3 = FoldCrc(x3, load(p + 32), k1k2);
    x4 = FoldCrc(x4, load(p + 48), k1k2);
  }
  // The lanes are joined from the earliest data to the latest, 16 bytes apart; swapping them would
  // give another checksum.
  x1 = FoldCrc(FoldCrc(FoldCrc(x1, x2, k3k4), x3, k3k4), x4, k3k4);
  // At most three 16-byte blocks are left at this point.
  for (; size >= 16; p += 16, size -= 16) x1 = FoldCrc(x1, load(p), k3k4);
  // Narrows 128 bits to 96: the low half is multiplied by the upper constant of k3k4 and added to
  // the high half. The next line folds the low 32 bits in the same way, which leaves 64.
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(k3k4, x1, 0x01));
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), k5, 0x00), _mm_srli_si128(x1, 4));
  const __m128i folded = x1;
  // The Barrett step: the first product estimates the quotient, the second multiplies it by the
  // polynomial. Adding that to `folded` cancels the low 32 bits and leaves the CRC in the second
  // 32-bit lane.
  x1 = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), poly, 0x10);
  x1 = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), poly, 0x00);
  return static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(x1, folded), 1));
}

// Pages of the trees and the density list are signed; map pages carry a zero signature.
bool IsSignedPage(PageType type) {
  // SealPage and CheckPageTrailer both ask here, so a page type added to this list changes writing
  // and checking together.
  return type == PageType::kBbt || type == PageType::kNbt || type == PageType::kDList;
}

}  // namespace

std::string Hex(uint64_t value) { return "0x" + win::ToHexNumber(value); }

// Neither the start value nor the result is inverted, unlike in the common CRC-32, so a start of 0
// over zero bytes stays 0. For the same reason a result can be passed back as `crc` to continue
// over the next piece of data.
PST_HOT_LOOP uint32_t ComputeCrc(const uint8_t* data, std::size_t size, uint32_t crc) {
  static const bool folding = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  if (folding && size >= 128) {
    // Folding takes whole 16-byte blocks and the loops below finish the rest: of the 471 header
    // bytes, 464 are folded and 7 go through the byte table.
    const std::size_t whole = size & ~std::size_t{15};
    crc = CrcByFolding(data, whole, crc);
    data += whole;
    size -= whole;
  }
  const uint8_t* p = data;
  const uint8_t* end = data + size;
  while (end - p >= 8) {
    // The old CRC is 32 bits wide, so it mixes with only the first four of the eight bytes.
    // Building the word by shifts keeps the result independent of alignment and byte order.
    uint32_t low =
        crc ^ (static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
               (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
    // The table number is the count of bytes still to come in this step: p[0] has seven after it
    // and uses table 7, p[7] has none and uses table 0.
    crc = kCrc.t[7][low & 0xFF] ^ kCrc.t[6][(low >> 8) & 0xFF] ^ kCrc.t[5][(low >> 16) & 0xFF] ^
          kCrc.t[4][low >> 24] ^ kCrc.t[3][p[4]] ^ kCrc.t[2][p[5]] ^ kCrc.t[1][p[6]] ^
          kCrc.t[0][p[7]];
    p += 8;
  }
  while (p < end) crc = kCrc.t[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
  return crc;
}

// Ties a page or block to its place in the file, so one that moves needs a new signature. Only the
// low 32 bits of both values count: offset 0x4400 with BID 0x10004 gives 0x14404, folded to 0x4404
// ^ 1 = 0x4405.
uint16_t ComputeSig(uint64_t ib, uint64_t bid) {
  uint32_t v = static_cast<uint32_t>(ib) ^ static_cast<uint32_t>(bid);
  return static_cast<uint16_t>((v >> 16) ^ (v & 0xFFFF));
}

// `from` and `to` may be the same buffer, which is how the in-place overload below uses it. The
// BID matters only to the cyclic method.
void EncodeBlockData(CryptMethod method, BID bid, const uint8_t* from, uint8_t* to, std::size_t size) {
  switch (method) {
    case CryptMethod::kPermute:
      Permute(kCryptTables.data(), from, to, size);
      break;
    case CryptMethod::kCyclic:
      Cyclic(bid, from, to, size);
      break;
    case CryptMethod::kNone:
      // With a size of zero the pointers may be null, which memmove does not allow even when there
      // is nothing to copy.
      if (from != to && size != 0) std::memmove(to, from, size);
      break;
  }
}

void EncodeBlockData(CryptMethod method, BID bid, uint8_t* data, std::size_t size) {
  EncodeBlockData(method, bid, data, data, size);
}

void DecodeBlockData(CryptMethod method, BID bid, uint8_t* data, std::size_t size) {
  switch (method) {
    case CryptMethod::kPermute:
      // Offset 512 is the decode part of the combined table.
      Permute(kCryptTables.data() + 512, data, data, size);
      break;
    case CryptMethod::kCyclic:
      Cyclic(bid, data, data, size);
      break;
    case CryptMethod::kNone:
      break;
  }
}

const std::array<uint8_t, 768>& CryptTables() { return kCryptTables; }

// Sets the starting counters of a new file but leaves the root alone, so the caller has to fill
// that in. As `raw` stays empty, SerializeHeader builds the bytes from scratch.
Header NewFileHeader(FileFormat format) {
  Header h;
  h.format = format;
  h.wVer = format == FileFormat::kAnsi ? kVersionAnsi : kVersionUnicode;
  h.bidNextB = kBidStep;  // BID 0 means "no block"
  h.bidNextP = 1;
  h.dwUnique = 1;
  // The general start value has to go in first, since the three node types below replace their own
  // entries.
  h.rgnid.fill(0x400);
  h.rgnid[kNidTypeSearchFolder] = 0x4000;
  h.rgnid[kNidTypeNormalMessage] = 0x10000;
  h.rgnid[kNidTypeAssocMessage] = 0x8000;
  h.cryptMethod = CryptMethod::kPermute;
  return h;
}

bool HasPermuteWay(PermuteWay way) {
  switch (way) {
    case PermuteWay::Avx512Vbmi: return HasVbmi();
    case PermuteWay::Avx2: return HasAvx2();
    case PermuteWay::Bytewise: return true;
  }
  // Reached only by a value that is none of the named ways.
  return false;
}

void PermuteBy(PermuteWay way, const uint8_t* table, const uint8_t* from, uint8_t* to, std::size_t size) {
  // Running instructions the CPU lacks would end the process, so the call returns with `to`
  // untouched. It reports nothing; callers should ask HasPermuteWay first. There is no 64-byte
  // minimum as in Permute: short input simply falls to the chosen function's tail loop.
  if (!HasPermuteWay(way)) return;
  switch (way) {
    case PermuteWay::Avx512Vbmi: return PermuteVbmi(table, from, to, size);
    case PermuteWay::Avx2: return PermuteAvx2(table, from, to, size);
    case PermuteWay::Bytewise: return PermuteBytewise(table, from, to, size);
  }
}

// Checks run from the most basic to the most detailed, so that a foreign file is reported as such
// and not as a damaged PST. `h` is assigned only after the last check and keeps its old contents
// on failure, while `error` and, if given, `fault` tell the reason.
bool ParseHeader(const uint8_t* d, std::size_t size, Header& h, std::string& error,
                 HeaderFault* fault) {
  auto fail = [&](HeaderFault kind, std::string text) {
    if (fault) *fault = kind;
    error = std::move(text);
    return false;
  };
  if (fault) *fault = HeaderFault::kNone;
  if (size < 4 || Get32(d + kOffMagic) != kHeaderMagic) {
    if (size < 4) {
      return fail(HeaderFault::kNotPst, "the file is too small to be a PST file (" +
                                            std::to_string(size) + " bytes)");
    }
    return fail(HeaderFault::kNotPst, "not a PST file: the header does not start with \"!BDN\"");
  }
  // Twelve bytes are enough to tell the client magic and the version, and so the format; the full
  // size can be checked only after that.
  if (size < kOffVer + 2) {
    return fail(HeaderFault::kTruncated, "the PST header breaks off after " +
                                             std::to_string(size) + " bytes");
  }
  const uint16_t client = Get16(d + kOffMagicClient);
  if (client == kHeaderMagicClientOst) {
    return fail(HeaderFault::kOst,
                "an offline folder file (OST), not a PST file: offline files are not opened");
  }
  if (client != kHeaderMagicClient) {
    return fail(HeaderFault::kNotPst, "not a PST file: the header's client magic is not \"SM\"");
  }
  const uint16_t ver = Get16(d + kOffVer);
  FileFormat format;
  // Order matters: the 4 KB test has to precede the Unicode one, which is open-ended and would
  // accept those versions as well.
  if (ver == kVersionAnsi || ver == kVersionAnsi + 1) {
    format = FileFormat::kAnsi;
  } else if (ver >= kVersionUnicode4k) {
    return fail(HeaderFault::kUnsupported, "PST files of version " + std::to_string(ver) +
                                               " (4 KB pages) are not supported");
  } else if (ver >= kVersionUnicode) {
    format = FileFormat::kUnicode;
  } else {
    return fail(HeaderFault::kNotPst, "unknown PST file version " + std::to_string(ver));
  }
  const FormatLayout& l = LayoutOf(format);
  // The fields below are read at fixed offsets without further size checks, so the whole header
  // must be present from here on.
  if (size < l.headerSize) {
    return fail(HeaderFault::kTruncated,
                std::string("the ") + (format == FileFormat::kAnsi ? "ANSI" : "Unicode") +
                    " PST header breaks off after " + std::to_string(size) + " of its " +
                    std::to_string(l.headerSize) + " bytes");
  }
  // Both formats start their CRCs at wMagicClient, and the partial one covers 471 bytes.
  uint32_t partial = ComputeCrc(d + kCrcStart, kCrcPartialSize);
  if (partial != Get32(d + kOffCrcPartial)) {
    return fail(HeaderFault::kDamaged, "header checksum (dwCRCPartial) is wrong: stored " +
                                           Hex(Get32(d + kOffCrcPartial)) + ", computed " +
                                           Hex(partial));
  }
  const std::size_t offSentinel = format == FileFormat::kAnsi ? kOffAnsiSentinel : kOffSentinel;
  // The Unicode sentinel (512), encoding byte (513) and next block BID (516) lie beyond the
  // partial range, so only the full CRC covers them. In ANSI files the sentinel at 460 and the
  // byte after it are already inside the partial range.
  if (format == FileFormat::kUnicode) {
    uint32_t full = ComputeCrc(d + kCrcStart, kCrcFullSize);
    if (full != Get32(d + kOffCrcFull)) {
      return fail(HeaderFault::kDamaged, "header checksum (dwCRCFull) is wrong: stored " +
                                             Hex(Get32(d + kOffCrcFull)) + ", computed " +
                                             Hex(full));
    }
  }
  if (d[offSentinel] != kSentinel) {
    return fail(HeaderFault::kDamaged,
                "header sentinel byte is " + Hex(d[offSentinel]) + " instead of 0x80");
  }
  uint8_t crypt = d[offSentinel + 1];
  // Tested as a plain number before the cast to CryptMethod further down.
  if (crypt > static_cast<uint8_t>(CryptMethod::kCyclic)) {
    return fail(HeaderFault::kDamaged, "unsupported data encoding (bCryptMethod " + Hex(crypt) + ")");
  }
  // Starting from a fresh Header keeps values of an earlier parse from showing through.
  h = Header{};
  h.format = format;
  h.wVer = ver;
  h.wVerClient = Get16(d + kOffVerClient);
  h.bPlatformCreate = d[kOffPlatformCreate];
  h.bPlatformAccess = d[kOffPlatformAccess];
  if (format == FileFormat::kAnsi) {
    h.bidNextB = Get32(d + kOffAnsiBidNextB);
    h.bidNextP = Get32(d + kOffAnsiBidNextP);
    h.dwUnique = Get32(d + kOffAnsiUnique);
    for (std::size_t i = 0; i < h.rgnid.size(); ++i) h.rgnid[i] = Get32(d + kOffAnsiRgnid + 4 * i);
    // The first four bytes of ROOT are reserved and skipped. A tree reference is stored as BID
    // first, then file offset.
    const uint8_t* r = d + kOffAnsiRoot;
    h.root.ibFileEof = Get32(r + 4);
    h.root.ibAMapLast = Get32(r + 8);
    h.root.cbAMapFree = Get32(r + 12);
    h.root.cbPMapFree = Get32(r + 16);
    h.root.nbt = {Get32(r + 20), Get32(r + 24)};
    h.root.bbt = {Get32(r + 28), Get32(r + 32)};
    h.root.fAMapValid = r[36];
  } else {
    h.bidNextP = Get64(d + kOffBidNextP);
    h.bidNextB = Get64(d + kOffBidNextB);
    h.dwUnique = Get32(d + kOffUnique);
    for (std::size_t i = 0; i < h.rgnid.size(); ++i) h.rgnid[i] = Get32(d + kOffRgnid + 4 * i);
    // Same order of fields as in the ANSI root, but the offsets, sizes and references take eight
    // bytes, which moves fAMapValid from 36 to 68.
    const uint8_t* r = d + kOffRoot;
    h.root.ibFileEof = Get64(r + 4);
    h.root.ibAMapLast = Get64(r + 12);
    h.root.cbAMapFree = Get64(r + 20);
    h.root.cbPMapFree = Get64(r + 28);
    h.root.nbt = {Get64(r + 36), Get64(r + 44)};
    h.root.bbt = {Get64(r + 52), Get64(r + 60)};
    h.root.fAMapValid = r[68];
  }
  h.cryptMethod = static_cast<CryptMethod>(crypt);
  // The original bytes are kept so that SerializeHeader can carry over the fields this code does
  // not interpret.
  h.raw.assign(d, d + l.headerSize);
  return true;
}

// Writes the known fields over the bytes the header was parsed from, or over an empty header if
// there are none of the right size for the format. What the fields say wins over `raw`, and
// whatever has no field survives a read and write unchanged.
std::vector<uint8_t> SerializeHeader(const Header& h) {
  const bool ansi = h.format == FileFormat::kAnsi;
  const std::size_t size = LayoutOf(h.format).headerSize;
  std::vector<uint8_t> out(size, 0);
  if (h.raw.size() == size) {
    out = h.raw;
  } else {
    // Outlook leaves the header's own free maps at "all free" (0xFF) and never relies on them.
    std::memset(out.data() + (ansi ? kOffAnsiRgbFM : kOffRgbFM), 0xFF, 128);
    std::memset(out.data() + (ansi ? kOffAnsiRgbFP : kOffRgbFP), 0xFF, 128);
  }
  uint8_t* d = out.data();
  Put32(d + kOffMagic, kHeaderMagic);
  Put16(d + kOffMagicClient, kHeaderMagicClient);
  Put16(d + kOffVer, h.wVer);
  Put16(d + kOffVerClient, h.wVerClient);
  d[kOffPlatformCreate] = h.bPlatformCreate;
  d[kOffPlatformAccess] = h.bPlatformAccess;
  if (ansi) {
    // 32-bit fields, a 40-byte ROOT (dwReserved first), and no dwCRCFull.
    Put32(d + kOffAnsiBidNextB, static_cast<uint32_t>(h.bidNextB));
    // The casts in this branch keep the low 32 bits, so BIDs, offsets and sizes of an ANSI file
    // have to stay below 4 GiB.
    Put32(d + kOffAnsiBidNextP, static_cast<uint32_t>(h.bidNextP));
    Put32(d + kOffAnsiUnique, h.dwUnique);
    for (std::size_t i = 0; i < h.rgnid.size(); ++i) Put32(d + kOffAnsiRgnid + 4 * i, h.rgnid[i]);
    uint8_t* r = d + kOffAnsiRoot;
    Put32(r + 4, static_cast<uint32_t>(h.root.ibFileEof));
    Put32(r + 8, static_cast<uint32_t>(h.root.ibAMapLast));
    Put32(r + 12, static_cast<uint32_t>(h.root.cbAMapFree));
    Put32(r + 16, static_cast<uint32_t>(h.root.cbPMapFree));
    Put32(r + 20, static_cast<uint32_t>(h.root.nbt.bid));
    Put32(r + 24, static_cast<uint32_t>(h.root.nbt.ib));
    Put32(r + 28, static_cast<uint32_t>(h.root.bbt.bid));
    Put32(r + 32, static_cast<uint32_t>(h.root.bbt.ib));
    r[36] = h.root.fAMapValid;
    d[kOffAnsiSentinel] = kSentinel;
    d[kOffAnsiSentinel + 1] = static_cast<uint8_t>(h.cryptMethod);
    // Has to come after all other fields, the sentinel and encoding byte included, because it
    // covers offsets 8 to 478.
    Put32(d + kOffCrcPartial, ComputeCrc(d + kCrcStart, kCrcPartialSize));
    return out;
  }
  Put64(d + kOffBidNextP, h.bidNextP);
  Put32(d + kOffUnique, h.dwUnique);
  for (std::size_t i = 0; i < h.rgnid.size(); ++i) Put32(d + kOffRgnid + 4 * i, h.rgnid[i]);
  uint8_t* r = d + kOffRoot;
  Put64(r + 4, h.root.ibFileEof);
  Put64(r + 12, h.root.ibAMapLast);
  Put64(r + 20, h.root.cbAMapFree);
  Put64(r + 28, h.root.cbPMapFree);
  Put64(r + 36, h.root.nbt.bid);
  Put64(r + 44, h.root.nbt.ib);
  Put64(r + 52, h.root.bbt.bid);
  Put64(r + 60, h.root.bbt.ib);
  r[68] = h.root.fAMapValid;
  d[kOffSentinel] = kSentinel;
  d[kOffCryptMethod] = static_cast<uint8_t>(h.cryptMethod);
  Put64(d + kOffBidNextB, h.bidNextB);
  // Both sums are taken once all fields are in place. Their own order is free, as neither stored
  // value lies in a summed range.
  Put32(d + kOffCrcPartial, ComputeCrc(d + kCrcStart, kCrcPartialSize));
  Put32(d + kOffCrcFull, ComputeCrc(d + kCrcStart, kCrcFullSize));
  return out;
}

// Expects the page content to be final: the CRC covers the data part, so a later change to it
// calls for sealing again. The trailer is outside the CRC, but its signature depends on `ib`, so a
// page written elsewhere must also be sealed again.
void SealPage(uint8_t* page, PageType type, uint64_t ib, BID bid, FileFormat format) {
  const FormatLayout& l = LayoutOf(format);
  uint8_t* t = page + l.pageDataSize;
  t[0] = static_cast<uint8_t>(type);
  t[1] = static_cast<uint8_t>(type);
  Put16(t + 2, IsSignedPage(type) ? ComputeSig(ib, bid) : 0);
  Put32(t + l.trailerCrcAt, ComputeCrc(page, l.pageDataSize));
  PutId(t + l.trailerBidAt, bid, l);
}

bool CheckPageTrailer(const uint8_t* page, PageType type, uint64_t ib, BID bid, std::string& error,
                      FileFormat format) {
  const FormatLayout& l = LayoutOf(format);
  const uint8_t* t = page + l.pageDataSize;
  // A lambda, so that the text is put together only when a check fails.
  auto where = [&] { return "page at " + Hex(ib); };
  if (t[0] != static_cast<uint8_t>(type) || t[1] != static_cast<uint8_t>(type)) {
    error = where() + ": page type " + Hex(t[0]) + "/" + Hex(t[1]) + " where " +
            Hex(static_cast<uint8_t>(type)) + " was expected";
    return false;
  }
  uint32_t crc = ComputeCrc(page, l.pageDataSize);
  if (crc != Get32(t + l.trailerCrcAt)) {
    error = where() + ": checksum is wrong (stored " + Hex(Get32(t + l.trailerCrcAt)) +
            ", computed " + Hex(crc) + ")";
    return false;
  }
  BID stored = GetId(t + l.trailerBidAt, l);
  // A `bid` of 0 means that the caller has no BID to compare with; the other checks still apply.
  if (bid != 0 && stored != bid) {
    error = where() + ": page BID is " + Hex(stored) + " where the reference says " + Hex(bid);
    return false;
  }
  // Uses the stored BID, so the signature can be checked even when the caller passed 0. Map pages
  // must hold exactly zero here.
  uint16_t sig = IsSignedPage(type) ? ComputeSig(ib, stored) : 0;
  if (Get16(t + 2) != sig) {
    error = where() + ": signature is " + Hex(Get16(t + 2)) + " instead of " + Hex(sig);
    return false;
  }
  return true;
}

// A map page has no BID of its own and carries its file offset in that place. `bits` must supply
// kPageDataSize bytes, and they are copied before sealing so that the CRC includes them.
std::array<uint8_t, kPageSize> BuildMapPage(PageType type, uint64_t ib, const uint8_t* bits, FileFormat format) {
  std::array<uint8_t, kPageSize> page{};
  std::memcpy(page.data() + LayoutOf(format).mapBitsAt, bits, kPageDataSize);
  SealPage(page.data(), type, ib, ib, format);
  return page;
}

std::array<uint8_t, kPageSize> BuildEmptyDListPage(BID bid, FileFormat format) {
  std::array<uint8_t, kPageSize> page{};
  // The content stays all zero. The offset is fixed, because the signature is computed for the one
  // place this page is written to.
  SealPage(page.data(), PageType::kDList, kDListOffset, bid, format);
  return page;
}

// Does the part of the work that needs no file offset, so that encoding and checksum can be
// finished before the block has a place. The image is data, zero padding, then the trailer at the
// very end; PlaceBlockImage must complete it before it is written.
FileImage BuildUnplacedBlockImage(const uint8_t* data, std::size_t cb, BID bid, CryptMethod method, FileFormat format) {
  const FormatLayout& l = LayoutOf(format);
  FileImage image(BlockSizeOnDisk(cb, format));  // every byte is written below
  // Internal blocks hold the trees' own references and are stored unencoded whatever the file's
  // method; ParseBlockImage makes the same exception.
  if (cb != 0) EncodeBlockData(IsInternalBid(bid) ? CryptMethod::kNone : method, bid, data, image.data(), cb);
  // Clears the trailer along with the padding, so this has to precede the trailer fields.
  // Signature and BID stay zero until the block is placed.
  std::memset(image.data() + cb, 0, image.size() - cb);
  uint8_t* t = image.data() + image.size() - l.blockTrailerSize;
  Put16(t, static_cast<uint16_t>(cb));
  // Taken over the encoded bytes without the padding, so a reader can verify the block before
  // decoding it.
  Put32(t + l.trailerCrcAt, ComputeCrc(image.data(), cb));
  return image;
}

// Touches only signature and BID, which the CRC does not cover, so an image can be placed again at
// another offset without recomputing anything else.
void PlaceBlockImage(FileImage& image, BID bid, uint64_t ib, FileFormat format) {
  const FormatLayout& l = LayoutOf(format);
  uint8_t* t = image.data() + image.size() - l.blockTrailerSize;
  Put16(t + 2, ComputeSig(ib, bid));
  PutId(t + l.trailerBidAt, bid, l);
}

FileImage BuildBlockImage(const uint8_t* data, std::size_t cb, BID bid, uint64_t ib, CryptMethod method,
                          FileFormat format) {
  FileImage image = BuildUnplacedBlockImage(data, cb, bid, method, format);
  PlaceBlockImage(image, bid, ib, format);
  return image;
}

// Undoes BuildBlockImage. `data` is filled only after size, BID, signature and checksum have
// passed, so a failed call leaves it as it was.
bool ParseBlockImage(const uint8_t* image, std::size_t imageSize, BID bid, uint64_t ib,
                     std::size_t cb, CryptMethod method, Bytes& data, std::string& error,
                     FileFormat format) {
  const FormatLayout& l = LayoutOf(format);
  auto where = [&] { return "block " + Hex(bid) + " at " + Hex(ib); };
  // Has to come first: the trailer is found by counting back from the end of the image, which is
  // right only if the image has exactly the size that `cb` calls for.
  if (cb > l.maxBlockData || imageSize != BlockSizeOnDisk(cb, format)) {
    error = where() + ": size " + std::to_string(cb) + " does not fit a block";
    return false;
  }
  const uint8_t* t = image + imageSize - l.blockTrailerSize;
  if (Get16(t) != cb) {
    error = where() + ": trailer says " + std::to_string(Get16(t)) + " bytes, the block tree " +
            std::to_string(cb);
    return false;
  }
  const BID stored = GetId(t + l.trailerBidAt, l);
  // BIDs that NormalizeBid maps to the same value count as equal, so the stored one may differ
  // from `bid` in its raw form. That is why the signature below is computed from the stored BID.
  if (NormalizeBid(stored) != NormalizeBid(bid)) {
    error = where() + ": trailer carries BID " + Hex(stored);
    return false;
  }
  uint16_t sig = ComputeSig(ib, stored);
  if (Get16(t + 2) != sig) {
    error = where() + ": signature is " + Hex(Get16(t + 2)) + " instead of " + Hex(sig);
    return false;
  }
  uint32_t crc = ComputeCrc(image, cb);
  if (crc != Get32(t + l.trailerCrcAt)) {
    error = where() + ": checksum is wrong (stored " + Hex(Get32(t + l.trailerCrcAt)) +
            ", computed " + Hex(crc) + ")";
    return false;
  }
  data.assign(image, image + cb);
  // Works on the copy, so the caller's image remains encoded.
  if (!IsInternalBid(bid)) DecodeBlockData(method, bid, data.data(), data.size());
  return true;
}

// Level 1 lists data blocks and level 2 lists level 1 blocks. After an 8-byte header come the BIDs
// in data order; with the 8-byte ids of Unicode files three children make 8 + 24 = 32 bytes. The
// count field has 16 bits, which limits the number of children.
Bytes BuildXBlock(unsigned level, uint32_t lcbTotal, const std::vector<BID>& bids,
                  FileFormat format) {
  const FormatLayout& l = LayoutOf(format);
  Bytes out(8 + l.idSize * bids.size(), 0);
  out[0] = 0x01;
  out[1] = static_cast<uint8_t>(level);
  Put16(out.data() + 2, static_cast<uint16_t>(bids.size()));
  Put32(out.data() + 4, lcbTotal);
  for (std::size_t i = 0; i < bids.size(); ++i) PutId(out.data() + 8 + l.idSize * i, bids[i], l);
  return out;
}

bool ParseXBlock(const Bytes& data, unsigned& level, uint32_t& lcbTotal, std::vector<BID>& bids,
                 std::string& error, FileFormat format) {
  const FormatLayout& l = LayoutOf(format);
  if (data.size() < 8 || data[0] != 0x01 || (data[1] != 1 && data[1] != 2)) {
    error = "not a data tree block (XBLOCK or XXBLOCK)";
    return false;
  }
  level = data[1];
  std::size_t count = Get16(data.data() + 2);
  lcbTotal = Get32(data.data() + 4);
  // A count of zero is refused, and so is one that would read past the end; bytes left over after
  // the last child are ignored. The count is at most 65535, so the product cannot overflow.
  // `level` and `lcbTotal` are already set if this fails, `bids` is not.
  if (count == 0 || 8 + l.idSize * count > data.size()) {
    error = "data tree block lists " + std::to_string(count) + " children in " +
            std::to_string(data.size()) + " bytes";
    return false;
  }
  bids.resize(count);
  for (std::size_t i = 0; i < count; ++i) bids[i] = GetId(data.data() + 8 + l.idSize * i, l);
  return true;
}

// Builds a leaf block, whose entries name a sub-node's data and its own sub-node tree. Entries are
// written in the order given: the caller must sort them by ascending NID without duplicates and
// pass at least one, or ParseSubnodeBlock will reject the block.
Bytes BuildSlBlock(const std::vector<SubnodeEntry>& entries, FileFormat format) {
  const FormatLayout& l = LayoutOf(format);
  Bytes out(l.subnodeHeaderSize + l.slEntrySize * entries.size(), 0);
  out[0] = 0x02;
  out[1] = 0;
  Put16(out.data() + 2, static_cast<uint16_t>(entries.size()));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    uint8_t* p = out.data() + l.subnodeHeaderSize + l.slEntrySize * i;
    // NIDs take idSize bytes here: in Unicode files the upper four are padding.
    PutId(p, entries[i].nid, l);
    PutId(p + l.idSize, entries[i].dataBid, l);
    PutId(p + 2 * l.idSize, entries[i].subBid, l);
  }
  return out;
}

// Builds the level above the leaves, where an entry holds a NID and the BID of a child block. The
// same rules on order and on empty input apply as for BuildSlBlock.
Bytes BuildSiBlock(const std::vector<SubnodeIndexEntry>& entries, FileFormat format) {
  const FormatLayout& l = LayoutOf(format);
  Bytes out(l.subnodeHeaderSize + l.siEntrySize * entries.size(), 0);
  out[0] = 0x02;
  out[1] = 1;
  Put16(out.data() + 2, static_cast<uint16_t>(entries.size()));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    uint8_t* p = out.data() + l.subnodeHeaderSize + l.siEntrySize * i;
    PutId(p, entries[i].nid, l);
    PutId(p + l.idSize, entries[i].bid, l);
  }
  return out;
}

// Reads both kinds of sub-node block. `level` tells which list was filled: 0 for `leaves`, 1 for
// `index`; the other one ends up empty.
bool ParseSubnodeBlock(const Bytes& data, unsigned& level, std::vector<SubnodeEntry>& leaves,
                       std::vector<SubnodeIndexEntry>& index, std::string& error,
                       FileFormat format) {
  const FormatLayout& l = LayoutOf(format);
  if (data.size() < l.subnodeHeaderSize || data[0] != 0x02 || data[1] > 1) {
    error = "not a sub-node tree block (SLBLOCK or SIBLOCK)";
    return false;
  }
  level = data[1];
  std::size_t count = Get16(data.data() + 2);
  // Leaf entries hold three ids and index entries two, so the size check and the stride below
  // depend on the level.
  std::size_t entrySize = level == 0 ? l.slEntrySize : l.siEntrySize;
  if (count == 0 || l.subnodeHeaderSize + entrySize * count > data.size()) {
    error = "sub-node tree block lists " + std::to_string(count) + " entries in " +
            std::to_string(data.size()) + " bytes";
    return false;
  }
  // Clearing is also needed for the order check, which compares with the last entry of the list
  // being filled.
  leaves.clear();
  index.clear();
  for (std::size_t i = 0; i < count; ++i) {
    const uint8_t* p = data.data() + l.subnodeHeaderSize + entrySize * i;
    // NIDs take idSize bytes here; in Unicode files the upper four are padding.
    NID nid = Get32(p);
    if (i > 0) {
      NID previous = level == 0 ? leaves.back().nid : index.back().nid;
      // Equal NIDs fail as well: 0x21, 0x41, 0x41 stops at the second 0x41. The entries read up to
      // then stay in the list, so callers must not use it after a failure.
      if (nid <= previous) {
        error = "sub-node tree block is out of order at " + Hex(nid);
        return false;
      }
    }
    if (level == 0) {
      leaves.push_back({nid, GetId(p + l.idSize, l), GetId(p + 2 * l.idSize, l)});
    } else {
      index.push_back({nid, GetId(p + l.idSize, l)});
    }
  }
  return true;
}

}  // namespace pst

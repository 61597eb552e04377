#include "platform/win/Codec.h"

#include <immintrin.h>

#include <cstring>

namespace win {

namespace {

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Sextet of each byte; kSkip for blanks and line breaks, kPad for '=', kBad for the rest.
constexpr uint8_t kSkip = 0x40, kPad = 0x41, kBad = 0xFF;
struct Base64Table {
  uint8_t value[256];
  constexpr Base64Table() : value() {
    for (auto& v : value) v = kBad;
    for (int i = 0; i < 26; ++i) value['A' + i] = static_cast<uint8_t>(i), value['a' + i] = static_cast<uint8_t>(26 + i);
    for (int i = 0; i < 10; ++i) value['0' + i] = static_cast<uint8_t>(52 + i);
    value['+'] = 62;
    value['/'] = 63;
    value[' '] = value['\t'] = value['\r'] = value['\n'] = kSkip;
    value['='] = kPad;
  }
};
constexpr Base64Table kBase64Values;

// The same sextets placed where they go in a quantum of four, one table per position, with a flag
// bit above the 24 bits for every byte outside the alphabet: four lookups and an OR decode a
// group, and one test tells whether the group was plain.
constexpr uint32_t kNotAlphabet = 0x01000000;
struct Base64QuantumTables {
  uint32_t at[4][256];
  constexpr Base64QuantumTables() : at() {
    for (int position = 0; position < 4; ++position) {
      for (int c = 0; c < 256; ++c) {
        const uint8_t v = Base64Table().value[c];
        at[position][c] = v < 64 ? uint32_t(v) << (18 - 6 * position) : kNotAlphabet;
      }
    }
  }
};
constexpr Base64QuantumTables kBase64Quanta;

inline uint32_t Quantum(const unsigned char* p) {
  return kBase64Quanta.at[0][p[0]] | kBase64Quanta.at[1][p[1]] | kBase64Quanta.at[2][p[2]] | kBase64Quanta.at[3][p[3]];
}

inline void PutQuantum(uint8_t* to, uint32_t v) {
  to[0] = static_cast<uint8_t>(v >> 16);
  to[1] = static_cast<uint8_t>(v >> 8);
  to[2] = static_cast<uint8_t>(v);
}

// Plain alphabet 32 bytes a step with AVX2 (the classification and packing of W. Mula and D. Lemire,
// "Faster Base64 Encoding and Decoding Using AVX2 Instructions"): groups decode while all 32 bytes
// are of the alphabet. A group whose first byte outside it begins a line break on a quantum's
// boundary (MIME's lines of 76) keeps what comes before the break, and the break is passed over; any other stops it (padding, damage), and the byte-wise decoder goes on
// from there. Each step stores 32 bytes of which 24 are the group's; it runs only while 44 or more
// bytes are left, so the output (text.size() / 4 * 3 + 3 bytes) always has room for them.
__attribute__((target("avx2"))) void DecodePlainRunsAvx2(const unsigned char*& p, const unsigned char* end,
                                                         uint8_t*& to, bool lineBreaks) {
  const __m256i lowLookup = _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B,
                                             0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                             0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m256i highLookup = _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10,
                                              0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10,
                                              0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  const __m256i shiftLookup = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4, -65,
                                               -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i slash = _mm256_set1_epi8(0x2f);
  const __m256i order = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6, 5, 4, 10, 9,
                                         8, 14, 13, 12, -1, -1, -1, -1);
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, -1, -1);
  while (end - p >= 44) {
    const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i high = _mm256_and_si256(_mm256_srli_epi32(in, 4), slash);
    const __m256i outside = _mm256_and_si256(_mm256_shuffle_epi8(lowLookup, _mm256_and_si256(in, slash)),
                                             _mm256_shuffle_epi8(highLookup, high));
    // Each four bytes decode into their three on their own, so a group with a break decodes the
    // quanta before the break rightly, and only those are kept.
    int keep = 32;
    if (!_mm256_testz_si256(outside, outside)) {
      const uint32_t plain = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(outside, _mm256_setzero_si256())));
      keep = __builtin_ctz(~plain);
      if (!lineBreaks || keep % 4 != 0 || keep > 30 || p[keep] != '\r' || p[keep + 1] != '\n') return;
    }
    const __m256i shift = _mm256_shuffle_epi8(shiftLookup, _mm256_add_epi8(_mm256_cmpeq_epi8(in, slash), high));
    const __m256i sextets = _mm256_add_epi8(in, shift);
    const __m256i pairs = _mm256_maddubs_epi16(sextets, _mm256_set1_epi32(0x01400140));
    const __m256i quads = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
    const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(quads, order), lanes);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), bytes);
    to += keep / 4 * 3;
    p += keep == 32 ? 32 : keep + 2;
  }
}

const bool kHaveAvx2 = __builtin_cpu_supports("avx2");

constexpr std::size_t kRefused = static_cast<std::size_t>(-1);

// Whole runs of alphabet bytes, the common case (attachments of megabytes, in lines of 76), go
// straight through: 32 bytes a step, then two groups at a time, and past the line breaks between
// them. Returns where the next bytes are neither (a partial group, padding, damage, the end).
void DecodePlainRuns(const unsigned char*& p, const unsigned char* end, uint8_t*& to, Base64Input input) {
  for (;;) {
    if (kHaveAvx2) DecodePlainRunsAvx2(p, end, to, input != Base64Input::Strict);
    while (end - p >= 8) {
      const uint32_t v = Quantum(p), w = Quantum(p + 4);
      if ((v | w) & kNotAlphabet) break;
      // Both groups at once: 48 bits, most significant byte first, in one 8-byte store (the output
      // has room beyond what a whole text gives).
      const uint64_t bigEndian = __builtin_bswap64(uint64_t(v) << 40 | uint64_t(w) << 16);
      std::memcpy(to, &bigEndian, 8);
      to += 6;
      p += 8;
    }
    if (end - p >= 2 && p[0] == '\r' && p[1] == '\n' && input != Base64Input::Strict) {
      p += 2;
      continue;
    }
    return;
  }
}

// Decodes into `to` (room for text.size() / 4 * 3 + 3 bytes); the number of bytes written, or
// kRefused for a text the mode does not accept.
std::size_t DecodeBase64Into(std::string_view text, uint8_t* const begin, Base64Input input) {
  uint8_t* to = begin;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  uint32_t quantum = 0;
  int have = 0;
  bool padded = false;
  // Plain runs go the fast way; only what lies between them goes byte by byte.
  while (p < end) {
    if (have == 0) {
      DecodePlainRuns(p, end, to, input);
      if (end - p >= 4) {
        const uint32_t v = Quantum(p);
        if (!(v & kNotAlphabet)) {
          PutQuantum(to, v);
          to += 3;
          p += 4;
          continue;
        }
      }
      if (p == end) break;
    }
    const uint8_t v = kBase64Values.value[*p++];
    if (v < 64) {
      quantum = quantum << 6 | v;
      if (++have == 4) {
        to[0] = static_cast<uint8_t>(quantum >> 16);
        to[1] = static_cast<uint8_t>(quantum >> 8);
        to[2] = static_cast<uint8_t>(quantum);
        to += 3;
        have = 0;
        quantum = 0;
      }
    } else if (v == kPad) {
      if (input == Base64Input::Lenient) break;
      // "xx==" or "xxx=", then nothing (strict) or only blanks and line breaks (MIME).
      if (have < 2) return kRefused;
      int pads = 1;
      for (; p < end; ++p) {
        const uint8_t w = kBase64Values.value[*p];
        if (w == kPad) {
          ++pads;
        } else if (w != kSkip || input == Base64Input::Strict) {
          return kRefused;
        }
      }
      if (have + pads != 4) return kRefused;
      padded = true;
      break;
    } else if (input == Base64Input::Strict || (v == kBad && input == Base64Input::Mime)) {
      return kRefused;
    }
  }
  // An unfinished quantum is whole only when '=' completed it, except to the lenient reader.
  if (have != 0 && !padded && input != Base64Input::Lenient) return kRefused;
  // What is left of the last quantum: two sextets carry one byte, three carry two (one is no byte).
  if (have >= 2) {
    quantum <<= 6 * (4 - have);
    *to++ = static_cast<uint8_t>(quantum >> 16);
    if (have == 3) *to++ = static_cast<uint8_t>(quantum >> 8);
  }
  return static_cast<std::size_t>(to - begin);
}

}  // namespace

std::string ToHex(std::span<const uint8_t> bytes, bool upperCase) {
  const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 0x0F];
  }
  return out;
}

std::string ToHexNumber(uint64_t value, bool upperCase, int minDigits) {
  const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
  char text[16];
  int used = 0;
  do {
    text[15 - used++] = digits[value & 0x0F];
    value >>= 4;
  } while (value != 0);
  std::string out(minDigits > used ? static_cast<std::size_t>(minDigits - used) : 0, '0');
  out.append(text + 16 - used, static_cast<std::size_t>(used));
  return out;
}

std::string ToHex(std::string_view bytes, bool upperCase) {
  return ToHex(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), upperCase);
}

bool FromHex(std::string_view text, std::vector<uint8_t>& out) {
  out.clear();
  if (text.size() % 2 != 0) return false;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = HexDigitValue(text[i]);
    const int low = HexDigitValue(text[i + 1]);
    if (high < 0 || low < 0) {
      out.clear();
      return false;
    }
    out.push_back(static_cast<uint8_t>(high << 4 | low));
  }
  return true;
}

std::string PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexDigitValue(text[i + 1]) >= 0 && HexDigitValue(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexDigitValue(text[i + 1]) << 4 | HexDigitValue(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::string Base64Encode(std::span<const uint8_t> data) {
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    const uint32_t v = static_cast<uint32_t>(data[i]) << 16 | static_cast<uint32_t>(data[i + 1]) << 8 | data[i + 2];
    out += kBase64[v >> 18 & 63];
    out += kBase64[v >> 12 & 63];
    out += kBase64[v >> 6 & 63];
    out += kBase64[v & 63];
  }
  const std::size_t rest = data.size() - i;
  if (rest > 0) {
    uint32_t v = static_cast<uint32_t>(data[i]) << 16;
    if (rest == 2) v |= static_cast<uint32_t>(data[i + 1]) << 8;
    out += kBase64[v >> 18 & 63];
    out += kBase64[v >> 12 & 63];
    out += rest == 2 ? kBase64[v >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

std::string Base64Encode(std::string_view data) {
  return Base64Encode(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
}

bool Base64Decode(std::string_view text, std::vector<uint8_t>& out, Base64Input input) {
  out.resize(text.size() / 4 * 3 + 3);
  const std::size_t size = DecodeBase64Into(text, out.data(), input);
  out.resize(size == kRefused ? 0 : size);
  return size != kRefused;
}

bool Base64Decode(std::string_view text, std::string& out, Base64Input input) {
  out.resize(text.size() / 4 * 3 + 3);
  const std::size_t size = DecodeBase64Into(text, reinterpret_cast<uint8_t*>(out.data()), input);
  out.resize(size == kRefused ? 0 : size);
  return size != kRefused;
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace win

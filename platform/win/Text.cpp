#include "platform/win/Text.h"

#include "platform/win/Codec.h"
#include "platform/win/HtmlText.h"

#include <algorithm>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

namespace win {
namespace {

// Windows-1252 bytes 0x80..0x9F; 0 marks the five bytes the code page leaves undefined, which the
// system maps to the C1 control of the same value.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char16_t Cp1252ToUnit(unsigned char b) {
  if (b >= 0x80 && b <= 0x9F && kCp1252High[b - 0x80] != 0) return kCp1252High[b - 0x80];
  return b;
}

int UnitToCp1252(UChar32 c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
  for (int i = 0; i < 32; ++i) {
    if (kCp1252High[i] == c) return 0x80 + i;
    if (kCp1252High[i] == 0 && c == 0x80 + i) return 0x80 + i;
  }
  return -1;
}

// Decodes UTF-8 code point by code point; malformed sequences give U+FFFD.
template <typename F>
void ForEachCodePoint(std::string_view text, F&& f) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  int32_t length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) c = 0xFFFD;
    f(c, start, i);
  }
}

icu::UnicodeString ToIcu(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string FromIcu(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

}  // namespace

std::size_t AsciiPrefixLength(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16) {
    const int high = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)));
    if (high != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(high)));
  }
#endif
  while (i < n && s[i] < 0x80) ++i;
  return i;
}

std::size_t Utf8ToUtf16Le(std::string_view text, uint8_t* out) {
  // Most texts are mostly ASCII, whose bytes are their own units: sixteen of them at a time are
  // checked and widened in one step, and the rest is decoded code point by code point.
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t length = static_cast<int32_t>(text.size());
  uint8_t* at = out;
  int32_t i = 0;
  while (i < length) {
#if defined(__SSE2__)
    // A step writes 32 bytes, of which the ASCII ones before a byte of another kind count: the
    // room (two bytes a byte of the text) holds them, as no step begins less than 16 bytes from
    // the end and no unit was written for more than a byte before it.
    const __m128i zero = _mm_setzero_si128();
    while (i + 16 <= length) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm_unpacklo_epi8(bytes, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 16), _mm_unpackhi_epi8(bytes, zero));
      const int high = _mm_movemask_epi8(bytes);
      if (high != 0) {
        const int ascii = __builtin_ctz(static_cast<unsigned>(high));
        i += ascii;
        at += 2 * ascii;
        break;
      }
      i += 16;
      at += 32;
    }
#endif
    while (i < length && s[i] < 0x80) {
      *at++ = s[i++];
      *at++ = 0;
    }
    if (i >= length) break;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0 || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    const auto put = [&at](char16_t unit) {
      *at++ = static_cast<uint8_t>(unit);
      *at++ = static_cast<uint8_t>(unit >> 8);
    };
    if (c > 0xFFFF) {
      put(static_cast<char16_t>(U16_LEAD(c)));
      put(static_cast<char16_t>(U16_TRAIL(c)));
    } else {
      put(static_cast<char16_t>(c));
    }
  }
  return static_cast<std::size_t>(at - out);
}

std::u16string Utf8ToUtf16(std::string_view text) {
  static_assert(std::endian::native == std::endian::little, "UTF-16 units are written as little-endian bytes");
  std::u16string out(text.size(), u'\0');
  const std::size_t bytes = Utf8ToUtf16Le(text, reinterpret_cast<uint8_t*>(out.data()));
  out.resize(bytes / 2);
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  // Every unit gives at most three bytes (a surrogate pair four for its two units), so the text
  // is written into room made once; the table readers convert millions of short texts.
  const std::size_t n = text.size();
  std::string out(n * 3, '\0');
  uint8_t* bytes = reinterpret_cast<uint8_t*>(out.data());
  std::size_t len = 0;
  for (std::size_t i = 0; i < n; ++i) {
    UChar32 c = text[i];
    if (c < 0x80) {
      bytes[len++] = static_cast<uint8_t>(c);
      continue;
    }
    if (U16_IS_LEAD(c) && i + 1 < n && U16_IS_TRAIL(text[i + 1])) {
      c = U16_GET_SUPPLEMENTARY(c, text[i + 1]);
      ++i;
    } else if (U16_IS_SURROGATE(c)) {
      c = 0xFFFD;
    }
    U8_APPEND_UNSAFE(bytes, len, c);
  }
  out.resize(len);
  return out;
}

std::string Windows1252ToUtf8(std::string_view bytes) {
  std::u16string units;
  units.reserve(bytes.size());
  for (unsigned char b : bytes) units.push_back(Cp1252ToUnit(b));
  return Utf16ToUtf8(units);
}

std::string Utf8ToWindows1252(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  ForEachCodePoint(text, [&](UChar32 c, int32_t, int32_t) {
    int b = UnitToCp1252(c);
    out.push_back(b < 0 ? '?' : static_cast<char>(b));
  });
  return out;
}

std::size_t Utf16Length(std::string_view text) {
  // Runs of ASCII count a unit a byte; the rest is decoded code point by code point.
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t length = static_cast<int32_t>(text.size());
  std::size_t n = 0;
  int32_t i = 0;
  while (i < length) {
    const int32_t run = static_cast<int32_t>(AsciiPrefixLength(text.substr(static_cast<std::size_t>(i))));
    n += static_cast<std::size_t>(run);
    i += run;
    if (i >= length) break;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    n += c > 0xFFFF ? 2 : 1;  // a malformed sequence is one U+FFFD
  }
  return n;
}

void PutUtf16Field(uint8_t* field, std::size_t units, std::string_view text) {
  if (units == 0) return;
  const std::u16string written = Utf8ToUtf16(Utf16Left(text, units - 1));
  for (std::size_t i = 0; i < written.size(); ++i) Put16(field + 2 * i, written[i] == 0 ? u' ' : written[i]);
}

std::string GetUtf16Field(const uint8_t* field, std::size_t units) {
  std::u16string read;
  for (std::size_t i = 0; i < units; ++i) {
    const char16_t unit = static_cast<char16_t>(Get16(field + 2 * i));
    if (unit == 0) break;
    read.push_back(unit);
  }
  return Utf16ToUtf8(read);
}

std::string Utf16Left(std::string_view text, std::size_t units) {
  // No code point takes more units than bytes (a malformed byte is one U+FFFD).
  if (text.size() <= units) return std::string(text);
  std::size_t used = 0;
  std::size_t end = 0;
  bool done = false;
  ForEachCodePoint(text, [&](UChar32 c, int32_t, int32_t next) {
    if (done) return;
    std::size_t w = (c > 0xFFFF) ? 2 : 1;
    if (used + w > units) {
      done = true;
      return;
    }
    used += w;
    end = static_cast<std::size_t>(next);
  });
  return std::string(text.substr(0, end));
}

std::string Utf8LeftBytes(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return std::string(text);
  std::size_t end = 0;
  bool done = false;
  ForEachCodePoint(text, [&](UChar32, int32_t, int32_t next) {
    if (done) return;
    if (static_cast<std::size_t>(next) > bytes) {
      done = true;
      return;
    }
    end = static_cast<std::size_t>(next);
  });
  return std::string(text.substr(0, end));
}

namespace {

// Case changes of plain ASCII text, the common case (addresses, file names, header names), take no
// round trip through ICU's UTF-16: for ASCII the root locale's mappings are the ASCII ones.
char AsciiLowerChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

}  // namespace

bool IsAscii(std::string_view text) { return AsciiPrefixLength(text) == text.size(); }

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiLowerChar(c);
  return out;
}

std::string FoldCase(std::string_view text) {
  if (IsAscii(text)) return AsciiLower(text);
  icu::UnicodeString s = ToIcu(text);
  s.foldCase(U_FOLD_CASE_DEFAULT);
  return FromIcu(s);
}

int CompareNoCase(std::string_view a, std::string_view b) {
  if (IsAscii(a) && IsAscii(b)) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
      const char x = AsciiLowerChar(a[i]);
      const char y = AsciiLowerChar(b[i]);
      if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
  }
  return ToIcu(a).caseCompare(ToIcu(b), U_FOLD_CASE_DEFAULT | U_COMPARE_CODE_POINT_ORDER);
}

bool EqualsNoCase(std::string_view a, std::string_view b) { return CompareNoCase(a, b) == 0; }

std::string ToLower(std::string_view text) {
  if (IsAscii(text)) return AsciiLower(text);
  icu::UnicodeString s = ToIcu(text);
  s.toLower(icu::Locale::getRoot());
  return FromIcu(s);
}

std::string ToUpper(std::string_view text) {
  if (IsAscii(text)) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
    }
    return out;
  }
  icu::UnicodeString s = ToIcu(text);
  s.toUpper(icu::Locale::getRoot());
  return FromIcu(s);
}

bool IsWhiteSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string TrimLeft(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsWhiteSpace(text[i])) ++i;
  return std::string(text.substr(i));
}

std::string TrimRight(std::string_view text) {
  std::size_t n = text.size();
  while (n > 0 && IsWhiteSpace(text[n - 1])) --n;
  return std::string(text.substr(0, n));
}

std::string Trim(std::string_view text) { return TrimLeft(TrimRight(text)); }

std::string TrimRightChars(std::string_view text, std::string_view chars) {
  std::size_t n = text.size();
  while (n > 0 && chars.find(text[n - 1]) != std::string_view::npos) --n;
  return std::string(text.substr(0, n));
}

std::string TrimLeftChars(std::string_view text, std::string_view chars) {
  std::size_t i = 0;
  while (i < text.size() && chars.find(text[i]) != std::string_view::npos) ++i;
  return std::string(text.substr(i));
}

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (true) {
    std::size_t hit = text.find(from, pos);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    out.append(to);
    pos = hit + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

std::string RemoveChars(std::string_view text, std::string_view chars) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (chars.find(c) == std::string_view::npos) out.push_back(c);
  return out;
}

std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace win

/*
 * Converts mailbox names between UTF-8 and the IMAP wire form, in one pass each way. Encoding
 * reads code points, gathers those outside printable ASCII as UTF-16 units, and flushes that run
 * before the next printable character or at the end. Decoding unpacks base64 runs into UTF-16
 * units, joins surrogate pairs and appends UTF-8 to a local buffer, which reaches the caller only
 * when the whole name is valid.
 */
#include "platform/outlook/imap/ModifiedUtf7.h"

#include <cstdint>
#include <vector>

namespace imap {
namespace {

// Sextet inverts this table by arithmetic, so the two must change together; index 63 is ',' where
// ordinary base64 has '/'.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,";

int Sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == ',') return 63;
  return -1;
}

// The next code point of UTF-8 text; malformed bytes give U+FFFD and move on by one byte.
char32_t NextCodePoint(std::string_view s, size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
  // A sequence cut off by the end of the text counts as malformed, which keeps the loop below from
  // reading past the view.
  if (extra < 0 || (extra > 0 && i + size_t(extra) >= s.size())) {
    ++i;
    return 0xFFFD;
  }
  char32_t cp = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
  for (int k = 1; k <= extra; ++k) {
    unsigned char d = static_cast<unsigned char>(s[i + size_t(k)]);
    if ((d & 0xC0) != 0x80) {
      // Stepping over the lead byte alone lets the byte that broke the sequence be decoded by
      // itself: C3 41 gives U+FFFD, then 'A'.
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (d & 0x3F);
  }
  i += size_t(extra) + 1;
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
  return cp;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

void FlushRun(std::string& out, std::vector<uint16_t>& units) {
  if (units.empty()) return;
  out += '&';
  uint32_t bits = 0;
  int count = 0;
  for (uint16_t u : units) {
    // At most 5 bits carry over from the previous unit, so 16 more always fit. U+00E9 yields
    // sextets 0 and 14, then the last bits 1001 are padded to 36, giving "&AOk-".
    bits = (bits << 16) | u;
    count += 16;
    while (count >= 6) {
      count -= 6;
      out += kAlphabet[(bits >> count) & 0x3F];
    }
    bits &= (1u << count) - 1;
  }
  if (count > 0) out += kAlphabet[(bits << (6 - count)) & 0x3F];
  out += '-';
  units.clear();
}

}  // namespace

std::string EncodeMailboxName(std::string_view utf8) {
  std::string out;
  std::vector<uint16_t> run;
  for (size_t i = 0; i < utf8.size();) {
    char32_t cp = NextCodePoint(utf8, i);
    if (cp >= 0x20 && cp <= 0x7E) {
      FlushRun(out, run);
      out += cp == '&' ? std::string("&-") : std::string(1, char(cp));
    } else if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600 here, which splits into the units 0xD83D and 0xDE00.
      cp -= 0x10000;
      run.push_back(uint16_t(0xD800 + (cp >> 10)));
      run.push_back(uint16_t(0xDC00 + (cp & 0x3FF)));
    } else {
      run.push_back(uint16_t(cp));
    }
  }
  FlushRun(out, run);
  return out;
}

bool DecodeMailboxName(std::string_view wire, std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < wire.size();) {
    char c = wire[i];
    if (c != '&') {
      if (static_cast<unsigned char>(c) >= 0x80) {
        utf8 = std::string(wire);
        return false;
      }
      out += c;
      ++i;
      continue;
    }
    size_t end = wire.find('-', i + 1);
    if (end == std::string_view::npos) {
      utf8 = std::string(wire);
      return false;
    }
    if (end == i + 1) {
      out += '&';
      i = end + 1;
      continue;
    }
    uint32_t bits = 0;
    int count = 0;
    char32_t high = 0;
    for (size_t k = i + 1; k < end; ++k) {
      int v = Sextet(wire[k]);
      if (v < 0) {
        utf8 = std::string(wire);
        return false;
      }
      bits = (bits << 6) | uint32_t(v);
      count += 6;
      if (count >= 16) {
        count -= 16;
        // The bits below the unit, at most 5, start the next one. For "AOk" the count reaches 18,
        // so the unit is 0x00E9 and 2 bits stay.
        uint16_t unit = uint16_t(bits >> count);
        bits &= (1u << count) - 1;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
          if (high) {
            utf8 = std::string(wire);
            return false;
          }
          high = unit;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
          if (!high) {
            utf8 = std::string(wire);
            return false;
          }
          AppendUtf8(out, 0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00));
          high = 0;
        } else {
          // A pending high surrogate must be followed directly by its low half, so an ordinary
          // unit here breaks the pair.
          if (high || (unit >= 0x20 && unit <= 0x7E)) {
            utf8 = std::string(wire);
            return false;
          }
          AppendUtf8(out, unit);
        }
      }
    }
    // Leftover bits must be padding zeros shorter than one sextet's worth of a unit.
    if (high || count >= 6 || bits != 0) {
      utf8 = std::string(wire);
      return false;
    }
    i = end + 1;
  }
  utf8 = std::move(out);
  return true;
}

}  // namespace imap

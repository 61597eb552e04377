#pragma once
// The byte codecs the suite shares: little-endian field access (every binary format we read or write
// is little-endian whatever the host), hexadecimal text and base64 text. Callers check sizes first;
// the field readers never look beyond the bytes they are given.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace win {

inline uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t Get64(const uint8_t* p) { return static_cast<uint64_t>(Get32(p)) | (static_cast<uint64_t>(Get32(p + 4)) << 32); }
inline void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void Put64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Hexadecimal digits, two per byte, lower-case unless asked otherwise.
std::string ToHex(std::span<const uint8_t> bytes, bool upperCase = false);
std::string ToHex(std::string_view bytes, bool upperCase = false);
// Two digits per byte, either case; false (and `out` empty) for an odd length or a non-digit.
bool FromHex(std::string_view text, std::vector<uint8_t>& out);
// The value of one hexadecimal digit (either case); -1 for any other character.
int HexDigitValue(char c);
// "%XX" sequences as the bytes they name (URLs, RFC 3986 2.1); a "%" without two hexadecimal
// digits after it stays as it is.
std::string PercentDecode(std::string_view text);
// A number in hexadecimal digits, no prefix, at least `minDigits` of them (zeros in front).
std::string ToHexNumber(uint64_t value, bool upperCase = false, int minDigits = 1);

// Base64 (RFC 4648, with padding, no line breaks).
std::string Base64Encode(std::span<const uint8_t> data);
std::string Base64Encode(std::string_view data);

// How much of what is not plain base64 a decoder lets pass.
enum class Base64Input {
  Strict,   // padded groups of four and nothing else (no spaces, no line breaks)
  Mime,     // as RFC 2045 writes it: blanks and line breaks anywhere, and one or two '=' that
            // complete the last quantum
  Lenient,  // as a viewer reads damaged mail: every byte outside the alphabet is passed over, the
            // first '=' ends the text, and a last partial quantum gives the bytes it holds; never fails
};
// False (and `out` empty) for a text the mode does not accept.
bool Base64Decode(std::string_view text, std::vector<uint8_t>& out, Base64Input input = Base64Input::Strict);
bool Base64Decode(std::string_view text, std::string& out, Base64Input input = Base64Input::Strict);

}  // namespace win

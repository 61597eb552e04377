#pragma once
// Text services. In memory every string is UTF-8 in a std::string; the suite's files and messages
// carry UTF-16 (archives, WM_COPYDATA fields, Unicode PST properties) or Windows-1252 (one-byte
// archive strings, 8-bit PST properties). Lengths the suite gives in characters are UTF-16 units.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace win {

// UTF-8 <-> UTF-16. Malformed input (bad UTF-8, lone surrogates) becomes U+FFFD; never fails.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);
// The same UTF-16 as little-endian bytes, written at `out`, which has room for 2 * text.size()
// bytes (a text has no more UTF-16 units than UTF-8 bytes); returns the bytes written.
std::size_t Utf8ToUtf16Le(std::string_view text, uint8_t* out);
// How many bytes at the text's start are ASCII (below 0x80).
std::size_t AsciiPrefixLength(std::string_view text);
// Whether every byte of the text is ASCII.
bool IsAscii(std::string_view text);
// The text with the ASCII letters A-Z made lower case, every other byte as it is.
std::string AsciiLower(std::string_view text);

// Windows-1252 (the ANSI code page of one-byte strings). Characters that 1252 cannot hold become "?".
std::string Windows1252ToUtf8(std::string_view bytes);
std::string Utf8ToWindows1252(std::string_view text);

// Length of a UTF-8 text in UTF-16 units.
std::size_t Utf16Length(std::string_view text);
// The longest prefix of the text that holds at most `units` UTF-16 units, never splitting a character.
std::string Utf16Left(std::string_view text, std::size_t units);
// A fixed text field of `units` UTF-16 units, little-endian, as the suite's WM_COPYDATA payloads carry
// them: at most units - 1 are written (cut between characters) and the rest stays zero; a zero inside
// the text is written as a blank, so that the reader, who stops at the first zero, gets all of it.
void PutUtf16Field(uint8_t* field, std::size_t units, std::string_view text);
// The text of such a field: its units up to the first zero, at most `units` of them.
std::string GetUtf16Field(const uint8_t* field, std::size_t units);
// The longest prefix of the text that holds at most `bytes` bytes of UTF-8, never splitting a character.
std::string Utf8LeftBytes(std::string_view text, std::size_t bytes);

// Unicode case folding, for comparisons that ignore letter case (not only ASCII).
std::string FoldCase(std::string_view text);
int CompareNoCase(std::string_view a, std::string_view b);  // <0, 0, >0 on the folded texts
bool EqualsNoCase(std::string_view a, std::string_view b);
std::string ToLower(std::string_view text);
std::string ToUpper(std::string_view text);

// White space as the framework's Trim knows it: space, TAB, LF, VT, FF, CR.
bool IsWhiteSpace(char c);
std::string TrimLeft(std::string_view text);
std::string TrimRight(std::string_view text);
std::string Trim(std::string_view text);
std::string TrimRightChars(std::string_view text, std::string_view chars);
std::string TrimLeftChars(std::string_view text, std::string_view chars);

// Every occurrence of `from` replaced by `to` (no-op for an empty `from`).
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);
// Every character of `chars` removed.
std::string RemoveChars(std::string_view text, std::string_view chars);

}  // namespace win

#pragma once
// Encoders of Internet mail text, written for the corpus generator and its tests: base64 and
// quoted-printable bodies (RFC 2045), encoded words in headers (RFC 2047), parameter values with
// character sets and continuations (RFC 2231), dates (RFC 5322 and IMAP) and IMAP's modified UTF-7
// mailbox names (RFC 3501). Every line they produce ends with CRLF and stays within 998 octets.
#include <cstdint>
#include <string>
#include <string_view>

namespace corpus {

// Base64 in lines of `lineLength` characters, each ending with CRLF (the last one too); with
// lineLength 0 one unbroken run without CRLF.
std::string EncodeBase64(std::string_view bytes, size_t lineLength = 76);
// Decoding as mail carries base64: the alphabet, blanks, line breaks and final padding; false on
// anything else.
bool DecodeBase64(std::string_view text, std::string& bytes);

// Quoted-printable of a text whose line breaks are CRLF: soft breaks keep lines within 76 characters.
std::string EncodeQuotedPrintable(std::string_view text);

bool IsAscii(std::string_view text);

// An unstructured header value (Subject): ASCII words stay as they are, the run of words with
// other characters becomes UTF-8 encoded words of at most 75 characters, separated by spaces so
// that the header can be folded between them. encoding is 'B' or 'Q'.
std::string EncodeUnstructured(std::string_view utf8, char encoding);
// A display name: atoms as they are, a quoted string when it holds specials, encoded words when it
// holds other than ASCII (Q in the restricted form allowed in phrases).
std::string EncodePhrase(std::string_view utf8, char encoding);
// `"Name" <address>` or `<address>` alone when the name is empty.
std::string FormatAddress(std::string_view displayName, std::string_view address, char encoding);

// A MIME parameter, starting with "; ": `; name=value`, `; name="value"`, or for other than ASCII
// the extended form `; name*=UTF-8''%xx..`, split into `name*0*`, `name*1*`, ... when long.
std::string FormatParameter(std::string_view name, std::string_view utf8Value);

// Folds a header field at spaces so that lines stay within 78 characters where a space allows it,
// and returns "Name: value" with CRLF folding and a final CRLF.
std::string FoldHeader(std::string_view name, std::string_view value);

// RFC 5322 date-time ("Mon, 15 Jan 2024 09:30:00 +0100") and IMAP date-time
// ("15-Jan-2024 09:30:00 +0100") of a UTC time shown in the given zone.
std::string FormatMailDate(int64_t unixSeconds, int zoneMinutes);
std::string FormatImapDate(int64_t unixSeconds, int zoneMinutes);
// iCalendar UTC date-time ("20240115T083000Z").
std::string FormatCalendarDate(int64_t unixSeconds);

// IMAP mailbox names in modified UTF-7 (RFC 3501 section 5.1.3) and back.
std::string EncodeModifiedUtf7(std::string_view utf8);
bool DecodeModifiedUtf7(std::string_view text, std::string& utf8);

}  // namespace corpus

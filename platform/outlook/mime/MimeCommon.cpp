#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <span>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/outlook/mapi/OneOffEntryId.h"
#include "platform/outlook/mime/Mime.h"
#include "platform/outlook/mime/MimeEntity.h"
#include "platform/outlook/mime/MimeInternal.h"
#include "platform/outlook/mime/MimePlainValues.h"
#include "platform/win/Codec.h"
#include "platform/win/Text.h"

namespace mime {

// Made once for this project; the marker's name is only meaningful within it.
const std::array<uint8_t, 16> kRawMessagePropertySet = {0x82, 0x7C, 0xE7, 0x3C, 0xFF, 0x24, 0x14, 0x46,
                                                        0xAA, 0xBA, 0x4B, 0x5A, 0x92, 0x4E, 0x19, 0xB1};

namespace detail {

using mapi::PropertyMap;
using mapi::PropValue;

void EnsureGMime() {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}

std::string TakeGString(char* text) {
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

std::string CopyCString(const char* text) { return text ? text : ""; }

std::unique_ptr<GMimeFormatOptions, FormatOptionsFree> CrlfFormat() {
  std::unique_ptr<GMimeFormatOptions, FormatOptionsFree> options(g_mime_format_options_new());
  g_mime_format_options_set_newline_format(options.get(), GMIME_NEWLINE_FORMAT_DOS);
  return options;
}

bool DecodeStrictBase64(std::string_view text, std::string& out) {
  return win::Base64Decode(text, out, win::Base64Input::Mime);
}

bool DecodeStrictBase64(std::string_view text, std::vector<uint8_t>& out) {
  return win::Base64Decode(text, out, win::Base64Input::Mime);
}

namespace {

using win::HexDigitValue;

// The text between escapes goes across in runs (a body's escapes are mostly its soft line breaks,
// one a line).
template <class Out>
bool DecodePlainQuotedPrintableInto(std::string_view text, Out& out) {
  out.clear();
  out.reserve(text.size());
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    const auto* escape = static_cast<const char*>(std::memchr(p, '=', static_cast<std::size_t>(end - p)));
    if (escape == nullptr) {
      out.insert(out.end(), p, end);
      break;
    }
    out.insert(out.end(), p, escape);
    const std::size_t left = static_cast<std::size_t>(end - escape);
    if (left >= 3 && HexDigitValue(escape[1]) >= 0 && HexDigitValue(escape[2]) >= 0) {
      out.push_back(static_cast<char>(HexDigitValue(escape[1]) << 4 | HexDigitValue(escape[2])));
      p = escape + 3;
    } else if (left >= 2 && escape[1] == '\n') {
      p = escape + 2;
    } else if (left >= 3 && escape[1] == '\r' && escape[2] == '\n') {
      p = escape + 3;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

bool DecodePlainQuotedPrintable(std::string_view text, std::string& out) {
  return DecodePlainQuotedPrintableInto(text, out);
}

bool DecodePlainQuotedPrintable(std::string_view text, std::vector<uint8_t>& out) {
  return DecodePlainQuotedPrintableInto(text, out);
}

bool IsValidUtf8(std::string_view text) {
  // Runs of ASCII (most of nearly every text) are valid as they are and passed over many bytes a
  // step; each run of other bytes between them is checked on its own (a multibyte sequence holds
  // no ASCII byte, so a run ends where a sequence does, or the text is not UTF-8). A zero byte is
  // taken for no text, as GLib's check takes it.
  if (!text.empty() && std::memchr(text.data(), 0, text.size()) != nullptr) return false;
  for (;;) {
    text.remove_prefix(win::AsciiPrefixLength(text));
    if (text.empty()) return true;
    std::size_t run = 1;
    while (run < text.size() && static_cast<unsigned char>(text[run]) >= 0x80) ++run;
    if (g_utf8_validate(text.data(), static_cast<gssize>(run), nullptr) != TRUE) return false;
    text.remove_prefix(run);
  }
}

std::string ValidUtf8(std::string_view text) {
  if (IsValidUtf8(text)) return std::string(text);
  return win::Utf16ToUtf8(win::Utf8ToUtf16(text));
}

std::string Utf8OrWindows1252(std::string_view bytes) {
  return IsValidUtf8(bytes) ? std::string(bytes) : win::Windows1252ToUtf8(bytes);
}

namespace {

// Whether every CR of the text is followed by LF and every LF follows CR: sixteen bytes a step,
// each LF where the byte before is CR.
bool AllLineEndsCrlf(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  bool afterCr = false;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  for (; i + 16 <= n; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const auto crs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, cr)));
    const auto lfs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lf)));
    if ((((crs << 1) | (afterCr ? 1u : 0u)) & 0xFFFFu) != lfs) return false;
    afterCr = (crs & 0x8000u) != 0;
  }
#endif
  for (; i < n; ++i) {
    if ((s[i] == '\n') != afterCr) return false;
    afterCr = s[i] == '\r';
  }
  return !afterCr;
}

}  // namespace

std::string ToCrlf(std::string_view text) {
  // Mail's text nearly always ends its lines with CRLF already: such a text is copied whole.
  if (AllLineEndsCrlf(text)) return std::string(text);
  // Else line by line, each line's bytes copied at once, a bare CR or LF made CRLF.
  std::string out;
  out.reserve(text.size() + 16);
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  // Bytes without LF, each CR in them made CRLF.
  const auto appendLine = [&out](const char* from, const char* to) {
    while (from < to) {
      const char* cr = static_cast<const char*>(std::memchr(from, '\r', static_cast<std::size_t>(to - from)));
      if (cr == nullptr) {
        out.append(from, static_cast<std::size_t>(to - from));
        return;
      }
      out.append(from, static_cast<std::size_t>(cr - from));
      out += "\r\n";
      from = cr + 1;
    }
  };
  for (const char* p = begin; p < end;) {
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    if (lf == nullptr) {
      appendLine(p, end);
      break;
    }
    // The CR of a CRLF belongs to its line end; a CR before it is a line end of its own.
    appendLine(p, lf > p && lf[-1] == '\r' ? lf - 1 : lf);
    out += "\r\n";
    p = lf + 1;
  }
  return out;
}

std::string ToLf(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += c;
    }
  }
  return out;
}

std::string Trim(std::string_view text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && (text[begin] == ' ' || text[begin] == '\t' || text[begin] == '\r' || text[begin] == '\n')) ++begin;
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r' || text[end - 1] == '\n')) --end;
  return std::string(text.substr(begin, end - begin));
}

bool EqualsAsciiNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Called for every header field name looked for: no lowered copies.
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string CollapseSpace(std::string_view text) {
  std::string out;
  bool space = false;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      space = true;
      continue;
    }
    if (space && !out.empty()) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

namespace {

// iconv from a charset to UTF-8; invalid or cut-off sequences become U+FFFD.
bool IconvToUtf8(std::string_view bytes, const char* iconvName, std::string& utf8) {
  iconv_t cd = g_mime_iconv_open("UTF-8", iconvName);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  bool clean = true;
  utf8.clear();
  utf8.reserve(bytes.size() + bytes.size() / 2);
  char* in = const_cast<char*>(bytes.data());
  std::size_t inLeft = bytes.size();
  char buffer[16384];
  while (inLeft > 0) {
    char* out = buffer;
    std::size_t outLeft = sizeof buffer;
    const std::size_t rc = iconv(cd, &in, &inLeft, &out, &outLeft);
    utf8.append(buffer, sizeof buffer - outLeft);
    if (rc != static_cast<std::size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    clean = false;
    utf8 += "\xEF\xBF\xBD";
    if (errno == EILSEQ && inLeft > 0) {
      ++in;
      --inLeft;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial shift state
    } else {
      break;  // EINVAL: a sequence cut off at the end
    }
  }
  char* out = buffer;
  std::size_t outLeft = sizeof buffer;
  iconv(cd, nullptr, nullptr, &out, &outLeft);  // a stateful charset's return to its initial state
  utf8.append(buffer, sizeof buffer - outLeft);
  g_mime_iconv_close(cd);
  return clean;
}


}  // namespace

bool CharsetToUtf8(std::string_view bytes, const char* charset, std::string& utf8) {
  const std::string name = win::AsciiLower(Trim(CopyCString(charset)));
  if (win::IsAscii(bytes) && (name.empty() || name == "us-ascii" || name == "ascii" || name == "utf-8" || name == "utf8")) {
    utf8 = std::string(bytes);
    return true;
  }
  if (name.empty() || name == "us-ascii" || name == "ascii") {
    // Unlabelled 8-bit text: what senders mean is UTF-8 or their Windows code page.
    utf8 = Utf8OrWindows1252(bytes);
    return true;
  }
  if (name == "utf-8" || name == "utf8") {
    if (IsValidUtf8(bytes)) {
      utf8.assign(bytes);
      return true;
    }
    utf8 = ValidUtf8(bytes);  // each invalid sequence a replacement character
    return false;
  }
  // ISO-8859-1 labels text that is nearly always Windows-1252 (which fills 0x80-0x9F with letters
  // where ISO-8859-1 has control characters), as WHATWG's encoding table also reads it.
  const char* iconvName = g_mime_charset_iconv_name(name.c_str());
  std::string canonical = win::AsciiLower(CopyCString(iconvName));
  if (canonical == "iso-8859-1" || canonical == "iso8859-1" || canonical == "latin1") iconvName = "CP1252";
  if (iconvName && IconvToUtf8(bytes, iconvName, utf8)) return true;
  if (iconvName && !utf8.empty()) return false;  // known charset, invalid bytes: best reading kept
  utf8 = Utf8OrWindows1252(bytes);
  return false;
}

std::string HtmlCharsetToUtf8(const std::string& html) {
  // Only the head can declare the charset; look no further than its end (or the first 4 KB).
  const std::string lower = win::AsciiLower(std::string_view(html).substr(0, 4096));
  std::size_t limit = lower.find("</head");
  if (limit == std::string::npos) limit = lower.size();
  std::size_t meta = lower.find("<meta");
  while (meta != std::string::npos && meta < limit) {
    const std::size_t close = lower.find('>', meta);
    if (close == std::string::npos) break;
    const std::size_t charset = lower.find("charset", meta);
    if (charset != std::string::npos && charset < close) {
      std::size_t p = charset + 7;
      while (p < close && (lower[p] == ' ' || lower[p] == '=' || lower[p] == '"' || lower[p] == '\'')) ++p;
      std::size_t end = p;
      while (end < close && lower[end] != '"' && lower[end] != '\'' && lower[end] != ';' && lower[end] != ' ' &&
             lower[end] != '/' && lower[end] != '>') {
        ++end;
      }
      if (end == p || lower.compare(p, end - p, "utf-8") == 0) return html;
      return html.substr(0, p) + "utf-8" + html.substr(end);
    }
    meta = lower.find("<meta", close);
  }
  return html;
}

namespace {
constexpr int64_t kFileTimeUnixEpoch = 116444736000000000LL;  // 1970-01-01 in FILETIME ticks
constexpr int64_t kTicksPerSecond = 10000000;
}  // namespace

uint64_t FileTimeFromUnix(int64_t seconds) {
  const int64_t ticks = seconds * kTicksPerSecond + kFileTimeUnixEpoch;
  return ticks < 0 ? 0 : static_cast<uint64_t>(ticks);
}

int64_t UnixFromFileTime(uint64_t fileTime) {
  return (static_cast<int64_t>(fileTime) - kFileTimeUnixEpoch) / kTicksPerSecond;
}

std::string_view HeaderBlock(std::string_view message) {
  for (std::size_t i = 0; i < message.size();) {
    const std::size_t end = message.find('\n', i);
    std::string_view line = message.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) return message.substr(0, i);
    if (end == std::string_view::npos) break;
    i = end + 1;
  }
  return message;
}

std::vector<RawField> SplitHeaderFields(std::string_view block) {
  std::vector<RawField> fields;
  bool inField = false;
  for (std::size_t i = 0; i < block.size();) {
    std::size_t end = block.find('\n', i);
    std::string_view line = block.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
    i = end == std::string_view::npos ? block.size() : end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    if (line[0] == ' ' || line[0] == '\t') {
      if (inField) fields.back().text += std::string(line) + "\r\n";
      continue;
    }
    const std::size_t colon = line.find(':');
    const std::string name = colon == std::string_view::npos ? std::string() : Trim(line.substr(0, colon));
    const bool valid = !name.empty() && name.find_first_of(" \t") == std::string::npos;
    inField = valid;
    if (valid) fields.push_back({name, std::string(line) + "\r\n"});
  }
  return fields;
}

FieldGroup GroupOfField(std::string_view name) {
  const std::string n = win::AsciiLower(Trim(name));
  if (n == "mime-version" || n.rfind("content-", 0) == 0) return FieldGroup::Structure;
  if (n == "subject") return FieldGroup::Subject;
  if (n == "date") return FieldGroup::Date;
  if (n == "from") return FieldGroup::From;
  if (n == "sender") return FieldGroup::Sender;
  if (n == "to") return FieldGroup::To;
  if (n == "cc") return FieldGroup::Cc;
  if (n == "bcc") return FieldGroup::Bcc;
  if (n == "reply-to") return FieldGroup::ReplyTo;
  if (n == "message-id") return FieldGroup::MessageId;
  if (n == "in-reply-to") return FieldGroup::InReplyTo;
  if (n == "references") return FieldGroup::References;
  if (n == "importance" || n == "priority" || n == "x-priority" || n == "x-msmail-priority") return FieldGroup::Importance;
  if (n == "sensitivity") return FieldGroup::Sensitivity;
  return FieldGroup::Unmapped;
}

std::string MeetingClassOf(std::string_view methodParameter, std::string_view ics) {
  std::string method = win::AsciiLower(Trim(methodParameter));
  std::string upper(ics);
  for (char& c : upper) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  if (method.empty()) {
    const std::size_t at = upper.find("\nMETHOD:");
    const std::size_t start = at != std::string::npos ? at + 8 : upper.rfind("METHOD:", 0) == 0 ? 7 : std::string::npos;
    if (start != std::string::npos) method = win::AsciiLower(Trim(upper.substr(start, upper.find_first_of("\r\n", start) - start)));
  }
  if (method == "request") return "IPM.Schedule.Meeting.Request";
  if (method == "cancel") return "IPM.Schedule.Meeting.Canceled";
  if (method == "reply") {
    if (upper.find("PARTSTAT=ACCEPTED") != std::string::npos) return "IPM.Schedule.Meeting.Resp.Pos";
    if (upper.find("PARTSTAT=DECLINED") != std::string::npos) return "IPM.Schedule.Meeting.Resp.Neg";
    if (upper.find("PARTSTAT=TENTATIVE") != std::string::npos) return "IPM.Schedule.Meeting.Resp.Tent";
  }
  return {};
}

bool MethodParameterDecides(std::string_view methodParameter) {
  const std::string method = win::AsciiLower(Trim(methodParameter));
  return !method.empty() && method != "reply";
}

namespace {

template <class Out>
void LenientDecodeInto(std::string_view raw, GMimeContentEncoding encoding, Out& out) {
  GMimeEncoding state;
  g_mime_encoding_init_decode(&state, encoding);
  out.resize(g_mime_encoding_outlen(&state, raw.size()));
  const std::size_t used = g_mime_encoding_flush(&state, raw.data(), raw.size(), reinterpret_cast<char*>(out.data()));
  out.resize(used);
}

}  // namespace

void LenientDecode(std::string_view raw, GMimeContentEncoding encoding, std::string& out) {
  LenientDecodeInto(raw, encoding, out);
}
void LenientDecode(std::string_view raw, GMimeContentEncoding encoding, std::vector<uint8_t>& out) {
  LenientDecodeInto(raw, encoding, out);
}

std::string DecodeTransferEncoding(std::string_view content, std::string_view encoding) {
  const GMimeContentEncoding kind = g_mime_content_encoding_from_string(std::string(Trim(encoding)).c_str());
  if (kind != GMIME_CONTENT_ENCODING_BASE64 && kind != GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE &&
      kind != GMIME_CONTENT_ENCODING_UUENCODE) {
    return std::string(content);
  }
  std::string out;
  if (kind == GMIME_CONTENT_ENCODING_BASE64 && DecodeStrictBase64(content, out)) return out;
  if (kind == GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE && DecodePlainQuotedPrintable(content, out)) return out;
  LenientDecode(content, kind, out);
  return out;
}

namespace {

// Header texts are shown and stored as UTF-8 without control characters that would cut them short.
std::string CleanHeaderText(std::string_view text) {
  std::string out = ValidUtf8(text);
  std::string clean;
  clean.reserve(out.size());
  for (char c : out) {
    if (c == '\0') continue;
    clean += (c == '\r' || c == '\n' || c == '\t') ? ' ' : c;
  }
  return clean;
}

// A mailbox as an address list gives it; one with neither a name nor an address is counted only.
void AddMailbox(std::string_view name, std::string_view address, std::vector<NamedAddress>& out, std::size_t& count) {
  ++count;
  NamedAddress named;
  named.name = Trim(CleanHeaderText(name));
  named.address = Trim(CleanHeaderText(address));
  if (named.name.empty() && named.address.empty()) return;
  out.push_back(std::move(named));
}

// The mailboxes of a list (groups by their members) into `out`; `count` counts every mailbox,
// those without name and address too.
void CollectMailboxes(InternetAddressList* list, std::vector<NamedAddress>& out, std::size_t& count, int depth) {
  if (!list || depth > 4) return;
  const int length = internet_address_list_length(list);
  for (int i = 0; i < length; ++i) {
    InternetAddress* address = internet_address_list_get_address(list, i);
    if (INTERNET_ADDRESS_IS_GROUP(address)) {
      CollectMailboxes(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address)), out, count, depth + 1);
      continue;
    }
    if (!INTERNET_ADDRESS_IS_MAILBOX(address)) continue;
    AddMailbox(CopyCString(internet_address_get_name(address)),
               CopyCString(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address))), out, count);
  }
}

// The PidTagSender* or PidTagSentRepresenting* group of one address (MS-OXCMAIL 2.6.4, 2.6.5).
struct AddressTags {
  mapi::PropTag name, email, type, smtp, entryId, searchKey;
};
constexpr AddressTags kSenderTags = {mapi::PidTagSenderName,         mapi::PidTagSenderEmailAddress,
                                     mapi::PidTagSenderAddressType,  mapi::PidTagSenderSmtpAddress,
                                     mapi::PidTagSenderEntryId,      mapi::PidTagSenderSearchKey};
constexpr AddressTags kSentRepresentingTags = {
    mapi::PidTagSentRepresentingName,        mapi::PidTagSentRepresentingEmailAddress,
    mapi::PidTagSentRepresentingAddressType, mapi::PidTagSentRepresentingSmtpAddress,
    mapi::PidTagSentRepresentingEntryId,     mapi::PidTagSentRepresentingSearchKey};

void SetAddressGroup(PropertyMap& props, const AddressTags& tags, const NamedAddress& who) {
  mapi::SmtpIdentity identity = mapi::MakeSmtpIdentity(who.name, who.address);
  props[tags.name] = PropValue::Unicode(std::move(identity.name));
  props[tags.email] = PropValue::Unicode(who.address);
  props[tags.type] = PropValue::Unicode("SMTP");
  props[tags.smtp] = PropValue::Unicode(who.address);
  props[tags.entryId] = PropValue::Binary(std::move(identity.entryId));
  props[tags.searchKey] = PropValue::Binary(std::move(identity.searchKey));
}

std::string HeaderValue(const Entity& entity, GMimeParserOptions* options, const char* name) {
  const HeaderField* field = entity.First(name);
  return field ? CleanHeaderText(FieldValue(*field, options)) : std::string();
}

std::string RawHeaderValue(const Entity& entity, const char* name) {
  const HeaderField* field = entity.First(name);
  if (field == nullptr) return {};
  // Unfolded: the line breaks of folding go, the blanks after them stay (RFC 5322 2.2.3).
  std::string value = ValidUtf8(field->raw);
  std::erase_if(value, [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
  return Trim(value);
}

// MS-OXCMAIL 2.2.3.2.5: Importance first, then Priority, X-Priority, X-MSMail-Priority.
bool ImportanceOf(const Entity& message, GMimeParserOptions* options, int32_t& importance) {
  const auto HeaderValue = [&](const char* name) { return detail::HeaderValue(message, options, name); };
  const std::string value = win::AsciiLower(Trim(HeaderValue("Importance")));
  if (value == "low") return importance = kImportanceLow, true;
  if (value == "normal") return importance = kImportanceNormal, true;
  if (value == "high") return importance = kImportanceHigh, true;
  const std::string priority = win::AsciiLower(Trim(HeaderValue("Priority")));
  if (priority == "non-urgent") return importance = kImportanceLow, true;
  if (priority == "normal") return importance = kImportanceNormal, true;
  if (priority == "urgent") return importance = kImportanceHigh, true;
  const std::string x = Trim(HeaderValue("X-Priority"));
  if (!x.empty() && x[0] >= '1' && x[0] <= '5') {
    importance = x[0] <= '2' ? kImportanceHigh : x[0] == '3' ? kImportanceNormal : kImportanceLow;
    return true;
  }
  const std::string ms = win::AsciiLower(Trim(HeaderValue("X-MSMail-Priority")));
  if (ms == "low") return importance = kImportanceLow, true;
  if (ms == "normal") return importance = kImportanceNormal, true;
  if (ms == "high") return importance = kImportanceHigh, true;
  return false;
}

// PidTagSubjectPrefix: one to three characters that are neither digits, blanks nor punctuation,
// then a colon and a space (PidTagNormalizedSubject's rule).
std::string SubjectPrefix(const std::string& subject) {
  std::size_t i = 0;
  int characters = 0;
  while (i < subject.size() && characters < 4) {
    const unsigned char c = static_cast<unsigned char>(subject[i]);
    if (c == ':') break;
    if (c < 0x80) {
      if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return {};
      ++i;
    } else {
      const gunichar u = g_utf8_get_char_validated(subject.c_str() + i, static_cast<gssize>(subject.size() - i));
      if (u == static_cast<gunichar>(-1) || u == static_cast<gunichar>(-2)) return {};
      if (!g_unichar_isalpha(u)) return {};
      i = static_cast<std::size_t>(g_utf8_next_char(subject.c_str() + i) - subject.c_str());
    }
    ++characters;
  }
  if (characters < 1 || characters > 3 || i + 1 >= subject.size() || subject[i] != ':' || subject[i + 1] != ' ') return {};
  return subject.substr(0, i + 2);
}

}  // namespace

EnvelopeAddresses ReadAddresses(const Entity& entity, GMimeParserOptions* options) {
  EnvelopeAddresses out;
  const std::pair<const char*, std::vector<NamedAddress> EnvelopeAddresses::*> fields[] = {
      {"From", &EnvelopeAddresses::from}, {"Sender", &EnvelopeAddresses::sender},
      {"To", &EnvelopeAddresses::to},     {"Cc", &EnvelopeAddresses::cc},
      {"Bcc", &EnvelopeAddresses::bcc},   {"Reply-To", &EnvelopeAddresses::replyTo}};
  for (const HeaderField& header : entity.fields) {
    for (const auto& [field, member] : fields) {
      if (!EqualsAsciiNoCase(header.name, field)) continue;
      const bool recipient = member == &EnvelopeAddresses::to || member == &EnvelopeAddresses::cc ||
                             member == &EnvelopeAddresses::bcc;
      std::size_t ignored = 0;
      std::size_t& count = recipient ? out.recipientMailboxes : ignored;
      if (std::vector<PlainMailbox> plain; ReadPlainAddressList(header.raw, plain)) {
        for (const PlainMailbox& mailbox : plain) AddMailbox(mailbox.name, mailbox.address, out.*member, count);
        break;
      }
      const std::string raw(header.raw);
      GRef<InternetAddressList> list(internet_address_list_parse(options, raw.c_str()));
      CollectMailboxes(list.get(), out.*member, count, 0);
      break;
    }
  }
  return out;
}

void ReadEnvelope(const Entity& message, GMimeParserOptions* options, const EnvelopeAddresses& addresses,
                  PropertyMap& props, std::vector<PropertyMap>& recipients, EnvelopeFacts& facts) {
  using namespace mapi;
  facts = EnvelopeFacts{};
  const auto HeaderValue = [&](const char* name) { return detail::HeaderValue(message, options, name); };

  // Where a field is given twice, the last one counts, as GMime's message object takes it.
  if (const HeaderField* field = message.Last("Subject")) {
    const std::string subject = Trim(CleanHeaderText(FieldValue(*field, options)));
    const std::string prefix = SubjectPrefix(subject);
    props[PidTagSubject] = PropValue::Unicode(subject);
    props[PidTagSubjectPrefix] = PropValue::Unicode(prefix);
    props[PidTagNormalizedSubject] = PropValue::Unicode(subject.substr(prefix.size()));
    props[PidTagConversationTopic] = PropValue::Unicode(subject.substr(prefix.size()));
  }

  if (const HeaderField* field = message.Last("Date")) {
    int64_t seconds = 0;
    if (ReadPlainDate(field->raw, seconds)) {
      props[PidTagClientSubmitTime] = PropValue::SysTime(FileTimeFromUnix(seconds));
      facts.hasDate = true;
    } else if (GDateTime* date = g_mime_utils_header_decode_date(std::string(field->raw).c_str())) {
      props[PidTagClientSubmitTime] = PropValue::SysTime(FileTimeFromUnix(g_date_time_to_unix(date)));
      facts.hasDate = true;
      g_date_time_unref(date);
    }
  }

  const std::vector<NamedAddress>& from = addresses.from;
  const std::vector<NamedAddress>& sender = addresses.sender;
  if (!from.empty()) {
    SetAddressGroup(props, kSentRepresentingTags, from.front());
    facts.hasFrom = !from.front().address.empty();
  }
  if (!sender.empty()) {
    SetAddressGroup(props, kSenderTags, sender.front());
  } else if (!from.empty()) {
    // The same address as sent-representing: its values are copied, not made again.
    for (const auto member : {&AddressTags::name, &AddressTags::email, &AddressTags::type, &AddressTags::smtp,
                              &AddressTags::entryId, &AddressTags::searchKey})
      props[kSenderTags.*member] = props.at(kSentRepresentingTags.*member);
  }

  const std::pair<const std::vector<NamedAddress>*, int32_t> kinds[] = {
      {&addresses.to, MAPI_TO}, {&addresses.cc, MAPI_CC}, {&addresses.bcc, MAPI_BCC}};
  for (const auto& [kind, type] : kinds) {
    std::string display;
    for (const NamedAddress& who : *kind) {
      recipients.push_back(MakeSmtpRecipient(who.name, who.address, type));
      display += (display.empty() ? "" : "; ") + GetText(recipients.back(), TagId(PidTagDisplayName));
    }
    const PropTag displayTag = type == MAPI_TO ? PidTagDisplayTo : type == MAPI_CC ? PidTagDisplayCc : PidTagDisplayBcc;
    props[displayTag] = PropValue::Unicode(display);
  }

  const std::vector<NamedAddress>& replyTo = addresses.replyTo;
  if (!replyTo.empty()) {
    std::string names;
    for (const NamedAddress& who : replyTo) names += (names.empty() ? "" : "; ") + (who.name.empty() ? who.address : who.name);
    props[PidTagReplyRecipientNames] = PropValue::Unicode(names);
    props[PidTagReplyRecipientEntries] = PropValue::Binary(FlatEntryListOf(replyTo));
  }

  // The id as the field holds it, not as GMime parses it: the parser cuts what it does not take
  // for a msg-id (Outlook's "<...$@razzaq@xp.local>" loses its last "@" part, "<a@b.c.>" its
  // domain), and a backup or a duplicate check must see the id the message was written with.
  const std::string messageId = RawHeaderValue(message, "Message-ID");
  if (!messageId.empty()) props[PidTagInternetMessageId] = PropValue::Unicode(messageId);
  const std::string inReplyTo = CollapseSpace(HeaderValue("In-Reply-To"));
  if (!inReplyTo.empty()) props[PidTagInReplyToId] = PropValue::Unicode(inReplyTo);
  const std::string references = CollapseSpace(HeaderValue("References"));
  if (!references.empty()) props[PidTagInternetReferences] = PropValue::Unicode(references);

  int32_t importance = kImportanceNormal;
  ImportanceOf(message, options, importance);
  props[PidTagImportance] = PropValue::Long(importance);
  const std::string priority = win::AsciiLower(Trim(HeaderValue("Priority")));
  if (priority == "urgent") props[PidTagPriority] = PropValue::Long(1);
  if (priority == "normal") props[PidTagPriority] = PropValue::Long(0);
  if (priority == "non-urgent") props[PidTagPriority] = PropValue::Long(-1);

  const std::string sensitivity = win::AsciiLower(Trim(HeaderValue("Sensitivity")));
  if (sensitivity == "personal") props[PidTagSensitivity] = PropValue::Long(1);
  if (sensitivity == "private") props[PidTagSensitivity] = PropValue::Long(2);
  if (sensitivity == "company-confidential") props[PidTagSensitivity] = PropValue::Long(3);
}

std::string SmtpAddressOf(const PropertyMap& props, mapi::PropTag addressTypeTag, mapi::PropTag emailTag,
                          mapi::PropTag smtpTag) {
  const std::string type = mapi::GetText(props, mapi::TagId(addressTypeTag));
  const std::string email = mapi::GetText(props, mapi::TagId(emailTag));
  const std::string smtp = mapi::GetText(props, mapi::TagId(smtpTag));
  if ((type.empty() || EqualsAsciiNoCase(type, "SMTP")) && !email.empty()) return email;
  if (!smtp.empty()) return smtp;
  return email.find('@') != std::string::npos ? email : std::string();
}

std::string GroupValues(FieldGroup group, const PropertyMap& props, const std::vector<PropertyMap>& recipients) {
  using namespace mapi;
  auto text = [&](PropTag tag) { return GetText(props, TagId(tag)); };
  auto number = [&](PropTag tag, const char* absent) {
    const PropValue* v = FindProp(props, tag);
    const int32_t* n = v ? v->Get<int32_t>() : nullptr;
    return n ? std::to_string(*n) : std::string(absent);
  };
  auto recipientsOf = [&](int32_t type) {
    std::string out;
    for (const PropertyMap& r : recipients) {
      if (GetLong(r, PidTagRecipientType) != type) continue;
      out += GetText(r, TagId(PidTagDisplayName)) + '\x1f' +
             SmtpAddressOf(r, PidTagAddressType, PidTagEmailAddress, PidTagSmtpAddress) + '\x1e';
    }
    return out;
  };
  switch (group) {
    case FieldGroup::Subject: return FindProp(props, PidTagSubject) ? "=" + text(PidTagSubject) : "";
    case FieldGroup::Date: {
      const PropValue* v = FindProp(props, PidTagClientSubmitTime);
      const uint64_t* t = v ? v->Get<uint64_t>() : nullptr;
      return t ? std::to_string(UnixFromFileTime(*t)) : "";
    }
    case FieldGroup::From:
      return text(PidTagSentRepresentingName) + '\x1f' +
             SmtpAddressOf(props, PidTagSentRepresentingAddressType, PidTagSentRepresentingEmailAddress,
                           PidTagSentRepresentingSmtpAddress);
    case FieldGroup::Sender:
      return text(PidTagSenderName) + '\x1f' +
             SmtpAddressOf(props, PidTagSenderAddressType, PidTagSenderEmailAddress, PidTagSenderSmtpAddress);
    case FieldGroup::To: return recipientsOf(MAPI_TO);
    case FieldGroup::Cc: return recipientsOf(MAPI_CC);
    case FieldGroup::Bcc: return recipientsOf(MAPI_BCC);
    case FieldGroup::ReplyTo: {
      const PropValue* v = FindProp(props, PidTagReplyRecipientEntries);
      const Bytes* entries = v ? v->Get<Bytes>() : nullptr;
      std::string out;
      if (entries) {
        for (const NamedAddress& who : AddressesOfFlatEntryList(*entries)) out += who.name + '\x1f' + who.address + '\x1e';
      }
      return out;
    }
    case FieldGroup::MessageId: return text(PidTagInternetMessageId);
    case FieldGroup::InReplyTo: return text(PidTagInReplyToId);
    case FieldGroup::References: return text(PidTagInternetReferences);
    case FieldGroup::Importance:
      return number(PidTagImportance, "1") + "/" + number(PidTagPriority, "-");
    case FieldGroup::Sensitivity: return number(PidTagSensitivity, "0");
    case FieldGroup::Unmapped:
    case FieldGroup::Structure: break;
  }
  return {};
}

namespace {

void PutLe32(mapi::Bytes& out, uint32_t v) {
  out.resize(out.size() + 4);
  win::Put32(&out[out.size() - 4], v);
}

}  // namespace

mapi::Bytes FlatEntryListOf(const std::vector<NamedAddress>& addresses) {
  mapi::Bytes entries;
  for (const NamedAddress& who : addresses) {
    const PropertyMap one = mapi::MakeSmtpRecipient(who.name, who.address, mapi::MAPI_TO);
    const mapi::Bytes* id = one.at(mapi::PidTagEntryId).Get<mapi::Bytes>();
    PutLe32(entries, static_cast<uint32_t>(id->size()));
    entries.insert(entries.end(), id->begin(), id->end());
    while (entries.size() % 4) entries.push_back(0);
  }
  mapi::Bytes list;
  PutLe32(list, static_cast<uint32_t>(addresses.size()));
  PutLe32(list, static_cast<uint32_t>(entries.size()));
  list.insert(list.end(), entries.begin(), entries.end());
  return list;
}

std::vector<NamedAddress> AddressesOfFlatEntryList(const mapi::Bytes& list) {
  std::vector<NamedAddress> out;
  if (list.size() < 8) return out;
  const uint32_t count = win::Get32(list.data());
  std::size_t at = 8;
  for (uint32_t i = 0; i < count && at + 4 <= list.size(); ++i) {
    const uint32_t size = win::Get32(list.data() + at);
    at += 4;
    if (size > list.size() - at) break;
    mapi::OneOffAddress who;
    if (mapi::ReadOneOffEntryId(std::span<const uint8_t>(list.data() + at, size), who))
      out.push_back(NamedAddress{who.displayName, who.address});
    at += size;
    at += (4 - at % 4) % 4;
  }
  return out;
}

namespace {

const char* WarningText(GMimeParserWarning code) {
  switch (code) {
    case GMIME_WARN_UNENCODED_8BIT_HEADER: return "a header holds unencoded 8-bit text";
    case GMIME_WARN_INVALID_CONTENT_TYPE: return "a Content-Type cannot be read";
    case GMIME_WARN_INVALID_RFC2047_HEADER_VALUE: return "an encoded word is malformed";
    case GMIME_WARN_MALFORMED_MULTIPART: return "a multipart holds no parts";
    case GMIME_WARN_TRUNCATED_MESSAGE: return "the message is cut off (a multipart is not closed)";
    case GMIME_WARN_MALFORMED_MESSAGE: return "the message is malformed";
    case GMIME_CRIT_INVALID_HEADER_NAME: return "a header line is not a field";
    case GMIME_CRIT_CONFLICTING_HEADER: return "header fields conflict";
    case GMIME_CRIT_CONFLICTING_PARAMETER: return "header parameters conflict";
    case GMIME_CRIT_MULTIPART_WITHOUT_BOUNDARY: return "a multipart has no boundary";
    case GMIME_WARN_INVALID_PARAMETER: return "a header parameter is malformed";
    case GMIME_WARN_INVALID_ADDRESS_LIST: return "an address list is malformed";
    case GMIME_CRIT_NESTING_OVERFLOW: return "parts are nested deeper than the parser allows";
    case GMIME_WARN_PART_WITHOUT_CONTENT: return "a part ends before its content";
    case GMIME_CRIT_PART_WITHOUT_HEADERS_OR_CONTENT: return "a part has neither headers nor content";
    default: return nullptr;  // exact duplicates of a field or parameter lose nothing
  }
}

void OnWarning(gint64 offset, GMimeParserWarning code, const gchar* item, gpointer data) {
  ReportWarning(static_cast<WarningSink*>(data), offset, code, item ? std::string_view(item) : std::string_view());
}

}  // namespace

void ReportWarning(WarningSink* sink, gint64 offset, GMimeParserWarning code, std::string_view item) {
  const char* text = WarningText(code);
  if (!text || !sink || sink->warnings.size() >= 32) return;
  std::string line = text;
  if (offset >= 0) line += " (at byte " + std::to_string(offset) + ")";
  if (const std::string what = Trim(item.substr(0, 80)); !what.empty()) line += ": " + ValidUtf8(what);
  sink->warnings.push_back(std::move(line));
}

std::unique_ptr<GMimeParserOptions, ParserOptionsFree> ReaderOptions(WarningSink* sink) {
  std::unique_ptr<GMimeParserOptions, ParserOptionsFree> options(g_mime_parser_options_new());
  // Raw 8-bit header text is read as UTF-8 when it is, else in the Windows code page.
  const char* fallback[] = {"utf-8", "windows-1252", nullptr};
  g_mime_parser_options_set_fallback_charsets(options.get(), fallback);
  g_mime_parser_options_set_address_compliance_mode(options.get(), GMIME_RFC_COMPLIANCE_LOOSE);
  g_mime_parser_options_set_parameter_compliance_mode(options.get(), GMIME_RFC_COMPLIANCE_LOOSE);
  g_mime_parser_options_set_rfc2047_compliance_mode(options.get(), GMIME_RFC_COMPLIANCE_LOOSE);
  g_mime_parser_options_set_warning_callback(options.get(), OnWarning, sink);
  return options;
}

}  // namespace detail
}  // namespace mime

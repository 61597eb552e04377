#pragma once
// Pieces shared by the MIME reader and writer: GMime set-up and ownership, text conversion, the
// header fields that properties map, and the envelope properties read from header fields (the
// writer reads stored header fields with the same code, to tell whether they still hold).
#include <gmime/gmime.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/outlook/mapi/Message.h"
#include "platform/outlook/mapi/PropTags.h"

namespace mime::detail {

struct Entity;

// Tags this module uses that the messaging layer's table does not name (MS-OXPROPS).
constexpr mapi::PropTag PidTagInternetReferences = 0x1039001F;
constexpr mapi::PropTag PidTagReplyRecipientNames = 0x0050001F;
constexpr mapi::PropTag PidTagReplyRecipientEntries = 0x004F0102;
constexpr mapi::PropTag PidTagBodyHtmlText = 0x1013001F;  // the text form of PidTagHtml's id

// PidTagAttachFlags bits (MS-OXCMSG 2.2.2.18).
constexpr int32_t attRenderedInBody = 0x00000004;

// Sensitivity and importance values (MS-OXCMSG 2.2.1.11, 2.2.1.13).
constexpr int32_t kImportanceLow = 0;
constexpr int32_t kImportanceNormal = 1;
constexpr int32_t kImportanceHigh = 2;

// GMime keeps global tables (charsets, iconv cache, GType registrations); it is set up once per
// process and never shut down, because other threads may still be converting.
void EnsureGMime();

struct GObjectUnref {
  void operator()(void* object) const {
    if (object) g_object_unref(object);
  }
};
template <typename T>
using GRef = std::unique_ptr<T, GObjectUnref>;

// A string GLib allocated, copied and freed.
std::string TakeGString(char* text);
std::string CopyCString(const char* text);

struct FormatOptionsFree {
  void operator()(GMimeFormatOptions* options) const { g_mime_format_options_free(options); }
};
// Format options for output: CRLF line ends, as Internet mail and MAPI texts use.
std::unique_ptr<GMimeFormatOptions, FormatOptionsFree> CrlfFormat();

// Base64 as RFC 2045 writes it: the alphabet with line breaks and blanks anywhere, and one or two
// '=' that complete the last quantum. Decodes such text into `out` and is true; false for anything
// else (out is then unspecified), which callers hand to GMime's lenient decoder.
bool DecodeStrictBase64(std::string_view text, std::string& out);
bool DecodeStrictBase64(std::string_view text, std::vector<uint8_t>& out);
// Quoted-printable whose every '=' starts two hex digits or a soft line break that ends at once
// (CRLF or LF). Decodes such text into `out` and is true; false for anything else (out is then
// unspecified), which callers hand to GMime's lenient decoder.
bool DecodePlainQuotedPrintable(std::string_view text, std::string& out);
bool DecodePlainQuotedPrintable(std::string_view text, std::vector<uint8_t>& out);

// Valid UTF-8: malformed sequences become U+FFFD.
std::string ValidUtf8(std::string_view text);
bool IsValidUtf8(std::string_view text);
// Bytes read as UTF-8 when they are, else as Windows-1252 (the usual charset of unlabelled 8-bit
// mail text).
std::string Utf8OrWindows1252(std::string_view bytes);
// Line ends (CRLF, LF or a lone CR) as CRLF.
std::string ToCrlf(std::string_view text);
// Line ends as LF (what GMime's writer turns into CRLF).
std::string ToLf(std::string_view text);
std::string Trim(std::string_view text);
bool EqualsAsciiNoCase(std::string_view a, std::string_view b);
// Runs of white space (folding included) as one space, trimmed.
std::string CollapseSpace(std::string_view text);

// Text in a MIME charset as UTF-8. False when the charset is unknown or the bytes are not valid
// in it; the text is then the best reading (unknown charsets as UTF-8 or Windows-1252, invalid
// sequences as U+FFFD).
bool CharsetToUtf8(std::string_view bytes, const char* charset, std::string& utf8);
// An HTML text converted to UTF-8 still names its old charset in <meta>; this makes the first
// charset declaration in the head say utf-8.
std::string HtmlCharsetToUtf8(const std::string& html);

// The meeting class of a calendar (MS-OXCICAL) by its METHOD parameter, else the METHOD of the
// VCALENDAR itself: REQUEST "IPM.Schedule.Meeting.Request", CANCEL "IPM.Schedule.Meeting.Canceled",
// REPLY "IPM.Schedule.Meeting.Resp.Pos/Neg/Tent" by the PARTSTAT it carries; empty for anything else.
std::string MeetingClassOf(std::string_view methodParameter, std::string_view ics);
// Whether the METHOD parameter alone gives the class (REQUEST, CANCEL): a reply's answer, and the
// method of a calendar without the parameter, are in its content.
bool MethodParameterDecides(std::string_view methodParameter);
// Content in a transfer encoding (base64, quoted-printable, uuencode) decoded as GMime's parts decode
// it: leniently, what cannot be read skipped.
void LenientDecode(std::string_view raw, GMimeContentEncoding encoding, std::string& out);
void LenientDecode(std::string_view raw, GMimeContentEncoding encoding, std::vector<uint8_t>& out);
// Content in its Content-Transfer-Encoding ("base64", "quoted-printable"; anything else is taken as
// it is), decoded leniently as GMime reads it.
std::string DecodeTransferEncoding(std::string_view content, std::string_view encoding);

// FILETIME ticks of a time, and back.
uint64_t FileTimeFromUnix(int64_t seconds);
int64_t UnixFromFileTime(uint64_t fileTime);

// The header block of a message: everything before the first empty line (all of it when there is
// none), without that line.
std::string_view HeaderBlock(std::string_view message);

// One header field as it stands in a header block: its name and its whole text (continuation
// lines included), each line ending with CRLF.
struct RawField {
  std::string name;
  std::string text;
};
// The fields of a header block; lines that are neither a field nor a continuation are dropped.
std::vector<RawField> SplitHeaderFields(std::string_view block);

// Kinds of header fields, as properties map them.
enum class FieldGroup {
  Unmapped,   // no property maps it: kept as stored
  Structure,  // MIME-Version and Content-*: always describe the structure written now
  Subject,
  Date,
  From,
  Sender,
  To,
  Cc,
  Bcc,
  ReplyTo,
  MessageId,
  InReplyTo,
  References,
  Importance,  // Importance, Priority, X-Priority, X-MSMail-Priority
  Sensitivity,
};
constexpr FieldGroup kMappedGroups[] = {
    FieldGroup::Subject,   FieldGroup::Date,      FieldGroup::From,       FieldGroup::Sender,
    FieldGroup::To,        FieldGroup::Cc,        FieldGroup::Bcc,        FieldGroup::ReplyTo,
    FieldGroup::MessageId, FieldGroup::InReplyTo, FieldGroup::References, FieldGroup::Importance,
    FieldGroup::Sensitivity};
FieldGroup GroupOfField(std::string_view name);

// A mailbox of an address field, or of a reply-to list.
struct NamedAddress {
  std::string name;
  std::string address;
};

// The mailboxes of a message's address fields, each field read once. A field given more than once
// gives the mailboxes of all its occurrences, in their order.
struct EnvelopeAddresses {
  std::vector<NamedAddress> from, sender, to, cc, bcc, replyTo;
  std::size_t recipientMailboxes = 0;  // of To, Cc and Bcc (groups by their members), empty ones too
};
// `entity` holds the message's header fields: the top-level entity, or an embedded message.
// Malformed values are reported through `options`.
EnvelopeAddresses ReadAddresses(const Entity& entity, GMimeParserOptions* options);

// What the envelope fields of a message say, as properties (see Mime.h for the mapping).
struct EnvelopeFacts {
  bool hasDate = false;  // a Date field that could be read
  bool hasFrom = false;  // a From field with an address
};
void ReadEnvelope(const Entity& entity, GMimeParserOptions* options, const EnvelopeAddresses& addresses,
                  mapi::PropertyMap& props, std::vector<mapi::PropertyMap>& recipients, EnvelopeFacts& facts);

// The values a group of fields maps to, in one comparable text (absent values included as such).
std::string GroupValues(FieldGroup group, const mapi::PropertyMap& props,
                        const std::vector<mapi::PropertyMap>& recipients);

// The address to write for a recipient or sender: the e-mail address when its type is SMTP (or it
// looks like one), else the SMTP address property.
std::string SmtpAddressOf(const mapi::PropertyMap& props, mapi::PropTag addressTypeTag, mapi::PropTag emailTag,
                          mapi::PropTag smtpTag);

// PidTagReplyRecipientEntries (a FlatEntryList of one-off entry ids, MS-OXCDATA 2.3.3) from
// addresses, and the names and addresses back from one.
mapi::Bytes FlatEntryListOf(const std::vector<NamedAddress>& addresses);
std::vector<NamedAddress> AddressesOfFlatEntryList(const mapi::Bytes& list);

// The issues found in the input that mean it is malformed, as texts: the reader's own (MimeEntity)
// and those GMime reports while it reads values. GMime keeps a pointer to this in the options, so
// a sink must outlive every object read with them.
struct WarningSink {
  std::vector<std::string> warnings;
};
// Adds a report to the sink (some of GMime's codes lose nothing and are not kept).
void ReportWarning(WarningSink* sink, gint64 offset, GMimeParserWarning code, std::string_view item);

struct ParserOptionsFree {
  void operator()(GMimeParserOptions* options) const { g_mime_parser_options_free(options); }
};
// GMime's options as the reader uses them (lenient, 8-bit text as UTF-8 or Windows-1252), its
// reports going to `sink`.
std::unique_ptr<GMimeParserOptions, ParserOptionsFree> ReaderOptions(WarningSink* sink);

}  // namespace mime::detail

// MIME to MAPI (MS-OXCMAIL 2.2.3); the rules are in Mime.h.
#include <cstring>

#include "platform/outlook/mapi/Limits.h"
#include "platform/outlook/mime/Mime.h"
#include "platform/outlook/mime/MimeEntity.h"
#include "platform/outlook/mime/MimeInternal.h"
#include "platform/win/Codec.h"
#include "platform/win/Text.h"

namespace mime {
namespace {

using namespace detail;
using mapi::AttachmentData;
using mapi::Bytes;
using mapi::MessageData;
using mapi::PropValue;

// Multipart levels the conversion follows inside one message. GMime's parser stops far deeper
// (about a thousand levels); real mail stays within a handful, and a deeper structure is damage.
constexpr int kMaxPartDepth = 64;
// PidTagAttachLongFilename holds at most 256 characters with its terminator (MS-OXPROPS).
constexpr std::size_t kMaxFileNameUnits = 255;
// The named property's id in the message's own name map; the message is built here, so the first
// id of the named range is free.
constexpr uint16_t kRawMarkerId = 0x8000;
// The identity's id, beside the marker's.
constexpr uint16_t kRidadoIdId = 0x8001;

enum class Role {
  Body,        // the entity may give the message's body
  Attachment,  // the entity becomes attachments
  Related,     // a part of multipart/related that is not its root: an inline attachment
};

struct Reader {
  MimeReadReport report;
  GMimeParserOptions* options = nullptr;  // the parse's, for the values read from its entities
  std::vector<Parsed> salvaged;  // parts read again from damaged multiparts, alive until the end
  bool salvaging = false;
  bool keepRaw = false;  // signed or encrypted: the bytes are kept though nothing is damaged
  std::string refusal;   // the first bound the message passed: nothing more is converted

  bool Refused() const { return !refusal.empty(); }
  void Refuse(std::string why) {
    if (refusal.empty()) refusal = std::move(why);
  }

  void Damage(std::string problem) {
    report.damaged = true;
    Note(std::move(problem));
  }
  void KeepRaw(std::string reason) {
    keepRaw = true;
    Note(std::move(reason));
  }
  void Note(std::string problem) {
    if (report.problems.size() < 64) report.problems.push_back(std::move(problem));
  }
};

// The body found so far for one message (the top-level one or an embedded one).
struct MessageState {
  MessageState(MessageData& message, int depth, const Entity* fields)
      : out(message), embedDepth(depth), envelope(fields) {}
  MessageData& out;
  int embedDepth = 0;
  const Entity* envelope;  // holds the message's header fields, whose size was bounded as a whole
  bool hasText = false;
  bool hasHtml = false;
  std::string text;
  std::string html;
  std::string meetingClass;
};

// `message` holds the message's header fields and its content.
void ConvertMessage(Reader& reader, const Entity* message, std::string_view headerBlock, int embedDepth,
                    const MimeReadOptions& options, MessageData& out);

std::string TooMuch(const std::string& what, std::size_t count, std::size_t bound, const char* unit) {
  return what + " " + std::to_string(count) + " " + unit + ", more than the " + std::to_string(bound) +
         " one message may have";
}

// Whether the message may take one more attachment; refused when not.
bool RoomForAttachment(Reader& reader, const MessageData& message) {
  if (message.attachments.size() < mapi::kMaxAttachments) return true;
  reader.Refuse("the message holds more than the " + std::to_string(mapi::kMaxAttachments) +
                " attachments one message may have");
  return false;
}

std::string MediaType(const Entity& entity) { return entity.MediaType(); }

bool IsAttachmentDisposition(const Entity& entity) {
  return entity.disposition && g_mime_content_disposition_is_attachment(entity.disposition.get());
}

// A leaf's file name: the disposition's filename, else the type's name.
std::string RawFileName(const Entity& entity) {
  if (!entity.IsLeaf()) return {};
  if (const char* name = entity.DispositionParameter("filename")) return name;
  return CopyCString(entity.TypeParameter("name"));
}

// A field's value as GMime gives it, trimmed; empty when there is none.
std::string TrimmedValue(Reader& reader, const Entity& entity, const char* name) {
  const HeaderField* field = entity.First(name);
  return field ? Trim(FieldValue(*field, reader.options)) : std::string();
}

// A text/plain or text/html part that is meant as the body: not an attachment, and without a file name.
bool IsBodyText(const Entity& entity) {
  if (!entity.IsLeaf() || IsAttachmentDisposition(entity) || !RawFileName(entity).empty()) return false;
  const std::string type = MediaType(entity);
  return type == "text/plain" || type == "text/html";
}

// A calendar that is not an attachment is the body of a meeting message (what MessageToMime writes
// for one without text).
bool IsBodyCalendar(const Entity& entity) {
  return entity.IsLeaf() && !IsAttachmentDisposition(entity) && MediaType(entity) == "text/calendar";
}

bool CanBeBody(const Entity& entity) { return entity.IsMultipart() || IsBodyText(entity) || IsBodyCalendar(entity); }

std::string DefaultFileName(const std::string& mediaType) {
  static const std::pair<const char*, const char*> kExtensions[] = {
      {"text/plain", ".txt"},      {"text/html", ".htm"},       {"text/calendar", ".ics"},
      {"text/vcard", ".vcf"},      {"text/x-vcard", ".vcf"},    {"text/csv", ".csv"},
      {"image/png", ".png"},       {"image/jpeg", ".jpg"},      {"image/gif", ".gif"},
      {"application/pdf", ".pdf"}, {"message/rfc822", ".eml"},  {"application/ics", ".ics"},
      {"message/delivery-status", ".txt"}, {"application/ms-tnef", ".dat"}};
  for (const auto& [type, extension] : kExtensions) {
    if (mediaType == type) return std::string("attachment") + extension;
  }
  return "attachment.bin";
}

// A file name as MAPI keeps it: UTF-8 without control characters or directories, within the
// length PidTagAttachLongFilename allows (the extension kept when the name is cut).
std::string CleanFileName(const std::string& raw) {
  std::string name = ValidUtf8(raw);
  const std::size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name = name.substr(slash + 1);
  std::string clean;
  for (char c : name) {
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) clean += c;
  }
  clean = Trim(clean);
  if (win::Utf16Length(clean) <= kMaxFileNameUnits) return clean;
  const std::size_t dot = clean.rfind('.');
  const std::string extension = dot != std::string::npos && clean.size() - dot <= 16 ? clean.substr(dot) : "";
  return win::Utf16Left(clean.substr(0, clean.size() - extension.size()), kMaxFileNameUnits - extension.size()) +
         extension;
}

bool IsBase64Char(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

bool IsSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsHex(char c) { return win::HexDigitValue(c) >= 0; }

// RFC 2045 6.8: the alphabet, white space, and '=' padding at the end that completes a quantum.
bool ValidBase64(std::string_view raw) {
  std::size_t significant = 0;
  bool padding = false;
  for (unsigned char c : raw) {
    if (IsSpace(c)) continue;
    if (c == '=') {
      padding = true;
    } else if (!IsBase64Char(c) || padding) {
      return false;
    }
    ++significant;
  }
  return significant % 4 == 0;
}

// RFC 2045 6.7: '=' starts two hex digits or a soft line break (trailing white space allowed).
bool ValidQuotedPrintable(std::string_view raw) {
  for (std::size_t i = raw.find('='); i != std::string_view::npos; i = raw.find('=', i + 1)) {
    if (i + 2 < raw.size() && IsHex(raw[i + 1]) && IsHex(raw[i + 2])) {
      continue;
    }
    std::size_t j = i + 1;
    while (j < raw.size() && (raw[j] == ' ' || raw[j] == '\t')) ++j;
    if (j == raw.size() || raw[j] == '\r' || raw[j] == '\n') continue;
    return false;
  }
  return true;
}

// A byte above 0x7F or a NUL, which 7bit content does not hold.
bool HasEightBit(std::string_view raw) {
  return win::AsciiPrefixLength(raw) != raw.size() || std::memchr(raw.data(), 0, raw.size()) != nullptr;
}

// The decoded content of a leaf part, into a text or a byte vector (an attachment's bytes go
// straight into the vector it keeps); what its transfer encoding does not allow is reported.
template <class Out>
void DecodeContentInto(Reader& reader, const Entity& entity, Out& out) {
  out.clear();
  if (!entity.IsLeaf() || !entity.hasContent) return;
  const std::string_view raw = entity.content;
  const auto what = [&] {
    return "the " + MediaType(entity) + " part" +
           (RawFileName(entity).empty() ? "" : " \"" + ValidUtf8(RawFileName(entity)) + "\"");
  };
  const std::string encodingName = TrimmedValue(reader, entity, "Content-Transfer-Encoding");
  const GMimeContentEncoding encoding =
      encodingName.empty() ? GMIME_CONTENT_ENCODING_DEFAULT : g_mime_content_encoding_from_string(encodingName.c_str());
  switch (encoding) {
    case GMIME_CONTENT_ENCODING_BASE64:
      if (DecodeStrictBase64(raw, out)) return;
      if (!ValidBase64(raw)) reader.Damage(what() + " holds base64 that is not valid");
      break;
    case GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE:
      if (DecodePlainQuotedPrintable(raw, out)) return;
      if (!ValidQuotedPrintable(raw)) reader.Damage(what() + " holds quoted-printable that is not valid");
      break;
    case GMIME_CONTENT_ENCODING_DEFAULT:
    case GMIME_CONTENT_ENCODING_7BIT:
      if (HasEightBit(raw)) reader.Damage(what() + " holds 8-bit bytes although its encoding is 7bit");
      out.assign(raw.begin(), raw.end());
      return;
    case GMIME_CONTENT_ENCODING_8BIT:
    case GMIME_CONTENT_ENCODING_BINARY:
      out.assign(raw.begin(), raw.end());
      return;
    default:
      break;
  }
  LenientDecode(raw, encoding, out);
}

std::string DecodedContent(Reader& reader, const Entity& entity) {
  std::string out;
  DecodeContentInto(reader, entity, out);
  return out;
}

std::string TextOf(Reader& reader, const Entity& entity) {
  const std::string bytes = DecodedContent(reader, entity);
  const char* charset = entity.TypeParameter("charset");
  std::string utf8;
  if (!CharsetToUtf8(bytes, charset, utf8)) {
    reader.Damage("the text in charset \"" + ValidUtf8(CopyCString(charset)) + "\" is unknown or not valid in it");
  }
  return utf8;
}

// Content-ID as GMime reads a message id: without its angle brackets.
std::string ContentIdOf(Reader& reader, const Entity& entity) {
  const HeaderField* field = entity.First("Content-ID");
  if (field == nullptr) return {};
  return TakeGString(g_mime_utils_decode_message_id(FieldValue(*field, reader.options).c_str()));
}

AttachmentData& AddAttachment(Reader& reader, MessageState& state, const Entity& entity, bool inRelated,
                              const std::string* decoded = nullptr) {
  const std::string mediaType = MediaType(entity);
  std::string name = CleanFileName(RawFileName(entity));
  if (name.empty()) name = DefaultFileName(mediaType);
  Bytes bytes;
  if (decoded)
    bytes.assign(decoded->begin(), decoded->end());
  else
    DecodeContentInto(reader, entity, bytes);
  std::string contentId = Trim(ValidUtf8(ContentIdOf(reader, entity)));
  if (contentId.size() >= 2 && contentId.front() == '<' && contentId.back() == '>') {
    contentId = contentId.substr(1, contentId.size() - 2);
  }
  const std::string location = entity.IsLeaf() ? Trim(ValidUtf8(TrimmedValue(reader, entity, "Content-Location"))) : "";
  AttachmentData attachment = mapi::MakeFileAttachment(name, std::move(bytes), mediaType, contentId);
  if (!location.empty()) attachment.props[mapi::PidTagAttachContentLocation] = PropValue::Unicode(location);
  if (inRelated && (!contentId.empty() || !location.empty())) {
    attachment.props[mapi::PidTagAttachFlags] = PropValue::Long(attRenderedInBody);
    attachment.props[mapi::PidTagAttachmentHidden] = PropValue::Boolean(true);
  }
  state.out.attachments.push_back(std::move(attachment));
  return state.out.attachments.back();
}

void Walk(Reader& reader, MessageState& state, const Entity* entity, int depth, Role role);

void TakeCalendar(Reader& reader, MessageState& state, const Entity& entity) {
  const std::string ics = DecodedContent(reader, entity);
  if (state.meetingClass.empty()) {
    state.meetingClass = MeetingClassOf(CopyCString(entity.TypeParameter("method")), ics);
  }
  AddAttachment(reader, state, entity, false, &ics);
}

// RFC 3676 (format=flowed): a line that ends in a space goes on in the next line of the same quote
// depth (with delsp=yes that space is only a marker and goes); a leading space is stuffing; the
// signature separator "-- " never flows. PidTagBody keeps the paragraphs as the sender meant them.
std::string Unflow(const std::string& crlfText, bool delsp) {
  std::string out, paragraph;
  bool open = false;  // the paragraph's last line was flowed
  std::size_t openDepth = 0;
  for (std::size_t start = 0; start <= crlfText.size();) {
    std::size_t end = crlfText.find("\r\n", start);
    const bool last = end == std::string::npos;
    if (last) end = crlfText.size();
    const std::string line = crlfText.substr(start, end - start);
    start = end + 2;
    const std::size_t depth = line.find_first_not_of('>') == std::string::npos ? line.size() : line.find_first_not_of('>');
    std::string content = line.substr(depth);
    const bool stuffed = !content.empty() && content[0] == ' ';
    if (stuffed) content.erase(0, 1);
    // Quoted lines keep their marks and the space after them, as they are shown.
    const std::string prefix = line.substr(0, depth) + (depth > 0 && stuffed ? " " : "");
    const bool flowed = !content.empty() && content.back() == ' ' && content != "-- ";
    if (open && depth == openDepth) {
      paragraph += content;
    } else {
      if (open) out += paragraph + "\r\n";
      paragraph = prefix + content;
    }
    if (flowed && delsp) paragraph.pop_back();
    open = flowed;
    openDepth = depth;
    if (!flowed) {
      out += paragraph;
      if (!last) out += "\r\n";
      paragraph.clear();
    }
    if (last) break;
  }
  if (open) out += paragraph;
  return out;
}

void TakeBodyText(Reader& reader, MessageState& state, const Entity& entity) {
  if (MediaType(entity) == "text/html") {
    state.html = ToCrlf(HtmlCharsetToUtf8(TextOf(reader, entity)));
    state.hasHtml = true;
    return;
  }
  state.text = ToCrlf(TextOf(reader, entity));
  if (EqualsAsciiNoCase(Trim(CopyCString(entity.TypeParameter("format"))), "flowed")) {
    const bool delsp = EqualsAsciiNoCase(Trim(CopyCString(entity.TypeParameter("delsp"))), "yes");
    state.text = Unflow(state.text, delsp);
  }
  state.hasText = true;
}

// A multipart whose parts GMime could not find keeps its content in the preamble: read it again
// with the boundary its delimiter lines use, else take it as text.
void Salvage(Reader& reader, MessageState& state, const Entity& multipart, int depth, Role role) {
  const std::string preamble(multipart.preamble);
  if (Trim(preamble).empty()) return;
  if (!reader.salvaging) {
    std::string boundary;
    for (std::size_t i = 0; i < preamble.size();) {
      const std::size_t end = preamble.find('\n', i);
      std::string line = preamble.substr(i, end == std::string::npos ? std::string::npos : end - i);
      i = end == std::string::npos ? preamble.size() : end + 1;
      while (!line.empty() && IsSpace(static_cast<unsigned char>(line.back()))) line.pop_back();
      if (line.size() > 2 && line.size() <= 72 && line.compare(0, 2, "--") == 0 &&
          line.find_first_of("\"\\") == std::string::npos) {
        boundary = line.substr(2);
        break;
      }
    }
    if (!boundary.empty()) {
      const std::string subtype = multipart.subtype.empty() ? "mixed" : multipart.subtype;
      Parsed parsed = ParseEntity("Content-Type: multipart/" + subtype + "; boundary=\"" + boundary + "\"\r\n\r\n" + preamble);
      if (parsed.entity && parsed.entity->IsMultipart() && !parsed.entity->parts.empty()) {
        reader.Note("the parts were read with the boundary \"" + ValidUtf8(boundary) + "\" their delimiters use");
        const Entity* salvaged = parsed.entity.get();
        reader.salvaged.push_back(std::move(parsed));
        reader.salvaging = true;
        Walk(reader, state, salvaged, depth + 1, role);
        reader.salvaging = false;
        return;
      }
    }
  }
  const std::string text = ToCrlf(Utf8OrWindows1252(preamble));
  if (role == Role::Body && !state.hasText && !state.hasHtml) {
    state.text = text;
    state.hasText = true;
  } else {
    AttachmentData a = mapi::MakeFileAttachment("attachment.txt", Bytes(text.begin(), text.end()), "text/plain");
    state.out.attachments.push_back(std::move(a));
  }
}

void WalkMultipart(Reader& reader, MessageState& state, const Entity& multipart, int depth, Role role) {
  const std::size_t count = multipart.parts.size();
  if (count == 0) {
    Salvage(reader, state, multipart, depth, role);
    return;
  }
  const std::string type = MediaType(multipart);
  if (type == "multipart/signed" || type == "multipart/encrypted") {
    reader.KeepRaw("the message is signed or encrypted (" + type + "): its bytes are kept whole");
  }
  const auto part = [&](std::size_t i) { return multipart.parts[i].get(); };
  if (role != Role::Body) {
    for (std::size_t i = 0; i < count; ++i) Walk(reader, state, part(i), depth + 1, Role::Attachment);
    return;
  }
  if (type == "multipart/alternative") {
    // RFC 2046 5.1.4: the last alternative is the preferred one; each kind keeps its last.
    for (std::size_t i = 0; i < count; ++i) {
      const Entity& child = *part(i);
      if (child.IsMultipart() || IsBodyText(child)) {
        Walk(reader, state, &child, depth + 1, Role::Body);
      } else if (MediaType(child) == "text/calendar" && child.IsLeaf()) {
        TakeCalendar(reader, state, child);
      } else {
        Walk(reader, state, &child, depth + 1, Role::Attachment);
      }
    }
    return;
  }
  if (type == "multipart/related") {
    // RFC 2387: the root is the part the "start" parameter names, else the first.
    std::size_t root = 0;
    std::string start = Trim(CopyCString(multipart.TypeParameter("start")));
    if (start.size() >= 2 && start.front() == '<' && start.back() == '>') start = start.substr(1, start.size() - 2);
    for (std::size_t i = 0; !start.empty() && i < count; ++i) {
      if (start == ContentIdOf(reader, *part(i))) root = i;
    }
    for (std::size_t i = 0; i < count; ++i) {
      Walk(reader, state, part(i), depth + 1, i == root ? Role::Body : Role::Related);
    }
    return;
  }
  // multipart/mixed and every other kind: the first part that can be a body is the body.
  bool bodyTaken = false;
  for (std::size_t i = 0; i < count; ++i) {
    const Entity& child = *part(i);
    const bool body = !bodyTaken && CanBeBody(child);
    bodyTaken = bodyTaken || body;
    Walk(reader, state, &child, depth + 1, body ? Role::Body : Role::Attachment);
  }
}

void WalkEmbedded(Reader& reader, MessageState& state, const Entity& part) {
  const Entity* inner = part.message.get();
  if (!inner) return;  // message/rfc822 without content: nothing to keep
  if (!RoomForAttachment(reader, state.out)) return;
  if (state.embedDepth + 1 > mapi::kMaxEmbeddingDepth) {
    // Deeper than a store can nest embedded messages: the message stays as its bytes.
    const std::string bytes = ToCrlf(part.content);
    std::string name = CleanFileName(RawFileName(part));
    if (name.empty()) name = kRawMessageFileName;
    state.out.attachments.push_back(mapi::MakeFileAttachment(name, Bytes(bytes.begin(), bytes.end()), "message/rfc822"));
    reader.Note("a message embedded deeper than " + std::to_string(mapi::kMaxEmbeddingDepth) + " levels is kept as its bytes");
    return;
  }
  MessageData embedded;
  MimeReadOptions options;  // an embedded message counts as read, delivered when it was sent
  ConvertMessage(reader, inner, inner->header, state.embedDepth + 1, options, embedded);
  state.out.attachments.push_back(mapi::MakeEmbeddedAttachment(std::move(embedded)));
}

void Walk(Reader& reader, MessageState& state, const Entity* entity, int depth, Role role) {
  if (!entity || reader.Refused()) return;
  if (const std::size_t bytes = entity == state.envelope ? 0 : entity->header.size(); bytes > kMaxHeaderBytes) {
    reader.Refuse(TooMuch("a part of the message has header fields of", bytes, kMaxHeaderBytes, "bytes"));
    return;
  }
  if (depth > kMaxPartDepth) {
    reader.Damage("parts nested deeper than " + std::to_string(kMaxPartDepth) + " levels are not converted");
    return;
  }
  if (entity->IsMultipart()) {
    WalkMultipart(reader, state, *entity, depth, role);
    return;
  }
  if (entity->IsMessagePart()) {
    WalkEmbedded(reader, state, *entity);
    return;
  }
  const std::string type = MediaType(*entity);
  if (type == "application/pkcs7-mime" || type == "application/x-pkcs7-mime") {
    reader.KeepRaw("the message holds S/MIME content (" + type + "): its bytes are kept whole");
  }
  if (role == Role::Body && IsBodyText(*entity)) {
    TakeBodyText(reader, state, *entity);
  } else if (role == Role::Body && IsBodyCalendar(*entity)) {
    TakeCalendar(reader, state, *entity);
  } else if (RoomForAttachment(reader, state.out)) {
    AddAttachment(reader, state, *entity, role == Role::Related);
  }
}

uint64_t NowInSeconds() {
  return FileTimeFromUnix(UnixFromFileTime(mapi::FileTimeNow()));
}

void ConvertMessage(Reader& reader, const Entity* message, std::string_view headerBlock, int embedDepth,
                    const MimeReadOptions& options, MessageData& out) {
  using namespace mapi;
  EnvelopeFacts facts;
  MessageState state(out, embedDepth, message);
  // What one message may cost is known before anything of it is converted.
  if (headerBlock.size() > kMaxHeaderBytes) {
    reader.Refuse(TooMuch("the message's header fields hold", headerBlock.size(), kMaxHeaderBytes, "bytes"));
    return;
  }
  if (message) {
    const EnvelopeAddresses addresses = ReadAddresses(*message, reader.options);
    if (addresses.recipientMailboxes > mapi::kMaxRecipients) {
      reader.Refuse(TooMuch("the message has", addresses.recipientMailboxes, mapi::kMaxRecipients, "recipients"));
      return;
    }
    ReadEnvelope(*message, reader.options, addresses, out.props, out.recipients, facts);
    if (!facts.hasDate) reader.Damage("the Date field is missing or cannot be read");
    // Without From nothing is lost (drafts are written so), so it alone does not keep the bytes.
    if (!facts.hasFrom) reader.Note("the From field is missing or holds no address");
    Walk(reader, state, message, 0, Role::Body);
  }
  if (!headerBlock.empty()) {
    std::string headers = ToCrlf(Utf8OrWindows1252(headerBlock));
    std::erase(headers, '\0');  // a NUL would end the text for every reader of the property
    out.props[PidTagTransportMessageHeaders] = PropValue::Unicode(std::move(headers));
  }
  // An empty body part is no body: a message of attachments alone is written with none.
  const bool hasText = state.hasText && !state.text.empty();
  const bool hasHtml = state.hasHtml && !state.html.empty();
  if (hasText) out.props[PidTagBody] = PropValue::Unicode(state.text);
  if (hasHtml) out.props[PidTagHtml] = PropValue::Binary(Bytes(state.html.begin(), state.html.end()));
  if (hasText || hasHtml) out.props[PidTagInternetCodepage] = PropValue::Long(65001);
  out.props[PidTagMessageClass] = PropValue::Unicode(state.meetingClass.empty() ? "IPM.Note" : state.meetingClass);

  // MS-OXCMAIL asks for the current time without Date; the delivery time is nearer to when the
  // message was written, and a backup should not date old mail to today.
  uint64_t submit = 0;
  if (const PropValue* date = FindProp(out.props, PidTagClientSubmitTime)) submit = *date->Get<uint64_t>();
  if (!facts.hasDate) submit = options.deliveryTime ? options.deliveryTime : NowInSeconds();
  out.props[PidTagClientSubmitTime] = PropValue::SysTime(submit);
  out.props[PidTagMessageDeliveryTime] = PropValue::SysTime(options.deliveryTime ? options.deliveryTime : submit);

  int32_t flags = options.read ? MSGFLAG_READ : 0;
  if (!out.attachments.empty()) flags |= MSGFLAG_HASATTACH;
  out.props[PidTagMessageFlags] = PropValue::Long(flags);
}

}  // namespace

bool MimeToMessage(std::string_view rfc822, mapi::ItemMessage& message, std::string& error) {
  return MimeToMessage(rfc822, MimeReadOptions{}, message, nullptr, error);
}

bool MimeToMessage(std::string_view rfc822, const MimeReadOptions& options, mapi::ItemMessage& message,
                   MimeReadReport* report, std::string& error) {
  message = mapi::ItemMessage{};
  if (report) *report = MimeReadReport{};
  if (rfc822.empty()) {
    error = "the message is empty";
    return false;
  }
  // A header section beyond the bound is refused before the parser spends memory on it.
  const std::string_view headerBlock = HeaderBlock(rfc822);
  if (headerBlock.size() > kMaxHeaderBytes) {
    error = TooMuch("the message's header fields hold", headerBlock.size(), kMaxHeaderBytes, "bytes");
    return false;
  }
  Reader reader;
  Parsed parsed = ParseEntityInPlace(rfc822);  // rfc822 outlives it
  if (!parsed.entity) reader.Damage("no message could be read from the bytes");
  reader.options = parsed.options.get();
  ConvertMessage(reader, parsed.entity.get(), headerBlock, 0, options, message.data);
  if (reader.Refused()) {
    message = mapi::ItemMessage{};
    error = reader.refusal;
    return false;
  }

  if (const Entity* top = parsed.entity.get()) {
    const std::string identity = Trim(ValidUtf8(TrimmedValue(reader, *top, kRidadoIdField)));
    if (!identity.empty() && identity.find_first_of(std::string("\r\n\0", 3)) == std::string::npos) {
      message.data.props[mapi::MakeTag(kRidadoIdId, mapi::PT_UNICODE)] = PropValue::Unicode(identity);
      message.names[kRidadoIdId] = RidadoIdPropertyName();
    }
  }

  // GMime also reports while header values are decoded, so its reports are gathered last.
  for (const std::string& warning : parsed.sink->warnings) reader.Damage(warning);
  for (const Parsed& salvaged : reader.salvaged) {
    for (const std::string& warning : salvaged.sink->warnings) reader.Note("in salvaged parts: " + warning);
  }

  if (reader.report.damaged || reader.keepRaw) {
    KeepRawBytes(rfc822, message);
    reader.report.rawKept = true;
  }
  if (report) *report = std::move(reader.report);
  return true;
}

void KeepRawBytes(std::string_view rfc822, mapi::ItemMessage& message) {
  AttachmentData raw = mapi::MakeFileAttachment(kRawMessageFileName, Bytes(rfc822.begin(), rfc822.end()), "message/rfc822");
  raw.props[mapi::MakeTag(kRawMarkerId, mapi::PT_BOOLEAN)] = PropValue::Boolean(true);
  message.data.attachments.push_back(std::move(raw));
  mapi::PropertyName name;
  name.guid = kRawMessagePropertySet;
  name.isString = true;
  name.name = kRawMessageName;
  message.names[kRawMarkerId] = name;
  message.data.props[mapi::PidTagMessageFlags] =
      PropValue::Long(mapi::GetLong(message.data.props, mapi::PidTagMessageFlags) | mapi::MSGFLAG_HASATTACH);
}

mapi::PropertyName RidadoIdPropertyName() { return mapi::PropertyName::String(mapi::PSETID_Common, kRidadoIdName); }

bool FindRawMessage(const mapi::ItemMessage& message, std::string& rfc822) {
  for (const auto& [id, name] : message.names) {
    if (!name.isString || name.guid != kRawMessagePropertySet || name.name != kRawMessageName) continue;
    const mapi::PropTag tag = mapi::MakeTag(id, mapi::PT_BOOLEAN);
    for (const AttachmentData& attachment : message.data.attachments) {
      const PropValue* marker = mapi::FindProp(attachment.props, tag);
      const bool* set = marker ? marker->Get<bool>() : nullptr;
      if (set && *set && !attachment.embedded && !attachment.data.empty()) {
        rfc822.assign(attachment.data.begin(), attachment.data.end());
        return true;
      }
    }
  }
  return false;
}

}  // namespace mime

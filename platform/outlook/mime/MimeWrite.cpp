// MAPI to MIME (MS-OXCMAIL 2.1.3); the rules are in Mime.h.
#include <algorithm>
#include <map>

#include "platform/outlook/mapi/CodePage.h"
#include "platform/outlook/mapi/Limits.h"
#include "platform/outlook/mime/Mime.h"
#include "platform/outlook/mime/MimeEntity.h"
#include "platform/outlook/mime/MimeInternal.h"
#include "platform/outlook/rtf/CompressedRtf.h"
#include "platform/outlook/rtf/RtfBody.h"
#include "platform/win/Codec.h"
#include "platform/win/Text.h"

namespace mime {
namespace {

using namespace detail;
using mapi::AttachmentData;
using mapi::Bytes;
using mapi::MessageData;
using mapi::PropertyMap;
using mapi::PropValue;

uint64_t Fnv1a(std::string_view bytes, uint64_t hash = 1469598103934665603ULL) {
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 1099511628211ULL;
  }
  return hash;
}

bool HasTextProp(const PropertyMap& props, mapi::PropTag tag) {
  return mapi::FindProp(props, mapi::MakeTag(mapi::TagId(tag), mapi::PT_UNICODE)) ||
         mapi::FindProp(props, mapi::MakeTag(mapi::TagId(tag), mapi::PT_STRING8));
}

const Bytes* BinaryProp(const PropertyMap& props, mapi::PropTag tag) {
  const PropValue* value = mapi::FindProp(props, tag);
  return value ? value->Get<Bytes>() : nullptr;
}

// Content that can go as 7bit or 8bit: CRLF line ends only, lines within RFC 5322's 998 octets, no NUL.
bool IsLineClean(std::string_view bytes) {
  std::size_t lineLength = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\0') return false;
    if (c == '\r') {
      if (i + 1 >= bytes.size() || bytes[i + 1] != '\n') return false;
      ++i;
      lineLength = 0;
      continue;
    }
    if (c == '\n') return false;
    if (++lineLength > 998) return false;
  }
  return true;
}

// The transfer encoding of content that must go unencoded (message/rfc822, RFC 2046 5.2.1).
GMimeContentEncoding UnencodedEncoding(std::string_view bytes) {
  if (!IsLineClean(bytes)) return GMIME_CONTENT_ENCODING_BINARY;
  return win::IsAscii(bytes) ? GMIME_CONTENT_ENCODING_7BIT : GMIME_CONTENT_ENCODING_8BIT;
}

void SetContent(GMimePart* part, std::string_view bytes) {
  GRef<GMimeStream> stream(bytes.empty() ? g_mime_stream_mem_new()
                                         : g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
  GRef<GMimeDataWrapper> wrapper(g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
  g_mime_part_set_content(part, wrapper.get());
}

void SplitMediaType(const std::string& mediaType, std::string& type, std::string& subtype) {
  const std::string lower = win::AsciiLower(Trim(mediaType.substr(0, mediaType.find(';'))));
  const std::size_t slash = lower.find('/');
  auto token = [](const std::string& t) {
    if (t.empty()) return false;
    for (char c : t) {
      if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F ||
          std::string_view("()<>@,;:\\\"/[]?=").find(c) != std::string_view::npos) {
        return false;
      }
    }
    return true;
  };
  if (slash != std::string::npos && token(lower.substr(0, slash)) && token(lower.substr(slash + 1))) {
    type = lower.substr(0, slash);
    subtype = lower.substr(slash + 1);
  } else {
    type = "application";
    subtype = "octet-stream";
  }
}

// The text of the message's RidadoID, trimmed; false for one that holds a line break or NUL, which
// no header field can carry.
bool IdentityOf(const mapi::ItemMessage& message, std::string& identity, std::string& error) {
  identity.clear();
  const mapi::PropertyName wanted = RidadoIdPropertyName();
  for (const auto& [id, name] : message.names) {
    if (!(name == wanted)) continue;
    const std::string text = mapi::GetText(message.data.props, id);
    if (text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
      error = std::string("the ") + kRidadoIdName + " holds a line break, which no header field can carry";
      return false;
    }
    identity = Trim(text);
    return true;
  }
  return true;
}

// The identity as its own field. Printable ASCII that cannot be read as an encoded word goes as it
// is, folded by GMime where it has blanks; anything else as encoded words of whole characters,
// one a line, which a reader joins again without the blanks between them (RFC 2047 6.2).
std::string IdentityField(const std::string& identity) {
  bool plain = identity.size() <= 900 && identity.find("=?") == std::string::npos;
  for (unsigned char c : identity) plain = plain && c >= 0x20 && c < 0x7F;
  if (!plain) {
    const std::string text = ValidUtf8(identity);
    std::string out = std::string(kRidadoIdField) + ":";
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = std::min(text.size(), at + 45);
      while (end < text.size() && end > at + 1 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
      out += " =?UTF-8?B?" + win::Base64Encode(std::string_view(text).substr(at, end - at)) + "?=\r\n";
      at = end;
    }
    return out;
  }
  GRef<GMimeMessage> scratch(g_mime_message_new(FALSE));
  g_mime_object_append_header(GMIME_OBJECT(scratch.get()), kRidadoIdField, identity.c_str(), "utf-8");
  auto format = CrlfFormat();
  std::string out;
  for (const RawField& field : SplitHeaderFields(TakeGString(g_mime_object_get_headers(GMIME_OBJECT(scratch.get()), format.get())))) {
    if (EqualsAsciiNoCase(field.name, kRidadoIdField)) out += field.text;
  }
  return out;
}

class Writer {
 public:
  // fallbackTime: the Date of a message that has no time of its own (an embedded message takes
  // the time of the message that carries it; RFC 5322 requires a Date).
  Writer(const MessageData& message, int depth, uint64_t fallbackTime)
      : message_(message), depth_(depth), fallbackTime_(fallbackTime) {
    const PropertyMap& p = message.props;
    std::string seed = mapi::GetText(p, mapi::TagId(mapi::PidTagSubject)) + '\0' +
                       mapi::GetText(p, mapi::TagId(mapi::PidTagInternetMessageId)) + '\0' +
                       mapi::GetText(p, mapi::TagId(mapi::PidTagBody));
    if (const Bytes* html = BinaryProp(p, mapi::PidTagHtml)) seed.append(html->begin(), html->end());
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(Fnv1a(seed)));
    seed_ = hex;
  }

  bool Write(std::string& rfc822, std::string& error) {
    auto format = CrlfFormat();
    std::string content;
    // Content written unencoded (ASCII text, embedded messages) could hold a delimiter line of a
    // derived boundary; then the boundaries are derived once more with another salt.
    for (salt_ = 0; salt_ < 8; ++salt_) {
      multiparts_.clear();
      GRef<GMimeObject> body;
      if (!Body(body, error)) return false;
      content = TakeGString(g_mime_object_to_string(body.get(), format.get()));
      if (BoundariesHold(content)) break;
    }
    multiparts_.clear();
    rfc822 = ToCrlf(HeaderSection() + "MIME-Version: 1.0\r\n" + content);
    return true;
  }

 private:
  // Boundaries derived from the message: base64 and quoted-printable never put "=_" at the start
  // of a line, and the depth and count keep nested multiparts apart.
  GRef<GMimeObject> Multipart(const char* subtype) {
    GMimeMultipart* multipart = g_mime_multipart_new_with_subtype(subtype);
    const std::string boundary = "=_qv" + std::to_string(depth_) + "_" + std::to_string(multiparts_.size()) + "_" +
                                 (salt_ ? std::to_string(salt_) + "_" : "") + seed_;
    g_mime_multipart_set_boundary(multipart, boundary.c_str());
    multiparts_.emplace_back(multipart, boundary);
    return GRef<GMimeObject>(GMIME_OBJECT(multipart));
  }

  // Every boundary starts exactly its own delimiter lines: one per part and the closing one.
  bool BoundariesHold(const std::string& content) const {
    for (const auto& [multipart, boundary] : multiparts_) {
      const std::string line = "\n--" + boundary;
      int found = 0;
      for (std::size_t at = content.find(line); at != std::string::npos; at = content.find(line, at + 1)) ++found;
      if (found != g_mime_multipart_get_count(multipart) + 1) return false;
    }
    return true;
  }

  static void Add(GRef<GMimeObject>& multipart, GRef<GMimeObject> part) {
    g_mime_multipart_add(GMIME_MULTIPART(multipart.get()), part.get());
  }

  // A text body part: UTF-8, in 7bit when it is plain ASCII in short lines, else quoted-printable
  // or base64, whichever GMime finds smaller.
  static GRef<GMimeObject> TextPart(const char* subtype, const std::string& utf8) {
    GMimeTextPart* text = g_mime_text_part_new_with_subtype(subtype);
    GMimePart* part = GMIME_PART(text);
    SetContent(part, ToLf(utf8));
    g_mime_text_part_set_charset(text, "utf-8");
    g_mime_part_set_content_encoding(part, g_mime_part_get_best_content_encoding(part, GMIME_ENCODING_CONSTRAINT_7BIT));
    return GRef<GMimeObject>(GMIME_OBJECT(text));
  }

  static std::string AttachmentName(const AttachmentData& attachment) {
    for (mapi::PropTag tag : {mapi::PidTagAttachLongFilename, mapi::PidTagAttachFilename, mapi::PidTagDisplayName}) {
      const std::string name = mapi::GetText(attachment.props, mapi::TagId(tag));
      if (!name.empty()) return name;
    }
    return "attachment.bin";
  }

  static bool IsInline(const AttachmentData& attachment) {
    const int32_t flags = mapi::GetLong(attachment.props, mapi::PidTagAttachFlags);
    const PropValue* hidden = mapi::FindProp(attachment.props, mapi::PidTagAttachmentHidden);
    const bool isHidden = hidden && hidden->Get<bool>() && *hidden->Get<bool>();
    const bool referable = !mapi::GetText(attachment.props, mapi::TagId(mapi::PidTagAttachContentId)).empty() ||
                           !mapi::GetText(attachment.props, mapi::TagId(mapi::PidTagAttachContentLocation)).empty();
    return referable && ((flags & attRenderedInBody) != 0 || isHidden);
  }

  // An attachment by value: base64 (the bytes exactly), RFC 2231 file name, Content-ID and
  // Content-Location as stored. A message kept as bytes goes as message/rfc822, which RFC 2046 5.2.1
  // allows only unencoded.
  static GRef<GMimeObject> AttachmentPart(const AttachmentData& attachment, bool inlinePart) {
    std::string type, subtype;
    SplitMediaType(mapi::GetText(attachment.props, mapi::TagId(mapi::PidTagAttachMimeTag)), type, subtype);
    GMimePart* part = g_mime_part_new_with_type(type.c_str(), subtype.c_str());
    GMimeObject* object = GMIME_OBJECT(part);
    const std::string_view bytes(reinterpret_cast<const char*>(attachment.data.data()), attachment.data.size());
    g_mime_object_set_disposition(object, inlinePart ? "inline" : "attachment");
    g_mime_part_set_filename(part, AttachmentName(attachment).c_str());
    std::string contentId = Trim(mapi::GetText(attachment.props, mapi::TagId(mapi::PidTagAttachContentId)));
    if (contentId.size() >= 2 && contentId.front() == '<' && contentId.back() == '>') {
      contentId = contentId.substr(1, contentId.size() - 2);  // GMime adds the brackets
    }
    if (!contentId.empty()) g_mime_object_set_content_id(object, contentId.c_str());
    const std::string location = mapi::GetText(attachment.props, mapi::TagId(mapi::PidTagAttachContentLocation));
    if (!location.empty()) g_mime_part_set_content_location(part, location.c_str());
    SetContent(part, bytes);
    g_mime_part_set_content_encoding(part, type == "message" ? UnencodedEncoding(bytes) : GMIME_CONTENT_ENCODING_BASE64);
    return GRef<GMimeObject>(object);
  }

  // The calendar of a meeting message, back in the alternative: text/calendar with its METHOD.
  GRef<GMimeObject> CalendarPart(const AttachmentData& attachment, const std::string& messageClass) {
    GMimePart* part = g_mime_part_new_with_type("text", "calendar");
    GMimeObject* object = GMIME_OBJECT(part);
    const std::string_view bytes(reinterpret_cast<const char*>(attachment.data.data()), attachment.data.size());
    g_mime_object_set_content_type_parameter(object, "charset", "utf-8");
    const char* method = messageClass.find(".Resp.") != std::string::npos   ? "REPLY"
                         : messageClass.find(".Canceled") != std::string::npos ? "CANCEL"
                                                                                : "REQUEST";
    g_mime_object_set_content_type_parameter(object, "method", method);
    g_mime_object_set_content_type_parameter(object, "name", AttachmentName(attachment).c_str());
    SetContent(part, bytes);
    g_mime_part_set_content_encoding(part, win::IsAscii(bytes) && IsLineClean(bytes) ? GMIME_CONTENT_ENCODING_7BIT
                                                                                 : GMIME_CONTENT_ENCODING_BASE64);
    return GRef<GMimeObject>(object);
  }

  bool EmbeddedPart(const AttachmentData& attachment, GRef<GMimeObject>& out, std::string& error) {
    std::string inner;
    if (!Writer(*attachment.embedded, depth_ + 1, MessageTime()).WriteChecked(inner, error)) return false;
    GMimePart* part = g_mime_part_new_with_type("message", "rfc822");
    GMimeObject* object = GMIME_OBJECT(part);
    g_mime_object_set_disposition(object, "attachment");
    std::string name = mapi::GetText(attachment.props, mapi::TagId(mapi::PidTagDisplayName));
    if (name.empty()) name = mapi::SubjectText(mapi::GetText(attachment.embedded->props, mapi::TagId(mapi::PidTagSubject)));
    if (name.empty()) name = "message";
    if (name.size() < 4 || win::AsciiLower(name.substr(name.size() - 4)) != ".eml") name += ".eml";
    g_mime_object_set_content_disposition_parameter(object, "filename", name.c_str());
    SetContent(part, inner);
    g_mime_part_set_content_encoding(part, UnencodedEncoding(inner));
    out.reset(object);
    return true;
  }

  // The HTML body in UTF-8, from PidTagHtml in its code page (or the text form of the property).
  bool HtmlBody(std::string& html) const {
    const PropertyMap& p = message_.props;
    if (const Bytes* bytes = BinaryProp(p, mapi::PidTagHtml); bytes && !bytes->empty()) {
      const std::string_view raw(reinterpret_cast<const char*>(bytes->data()), bytes->size());
      const int32_t codePage = mapi::GetLong(p, mapi::PidTagInternetCodepage, IsValidUtf8(raw) ? 65001 : 1252);
      std::string error;
      if (codePage == 65001 || !mapi::String8ToUtf8(raw, static_cast<uint32_t>(codePage), html, error)) {
        html = codePage == 65001 ? ValidUtf8(raw) : Utf8OrWindows1252(raw);
      }
      html = HtmlCharsetToUtf8(html);
      return true;
    }
    html = HtmlCharsetToUtf8(mapi::GetText(p, mapi::TagId(PidTagBodyHtmlText)));
    return !html.empty();
  }

  // A message that has only an RTF body (as Outlook keeps many): the HTML or text it encapsulates,
  // else a text rendering of it.
  bool RtfBody(std::string& text, std::string& html) const {
    const Bytes* compressed = BinaryProp(message_.props, mapi::PidTagRtfCompressed);
    if (!compressed) return false;
    rtf::Bytes rtfBytes;
    std::string error;
    if (!rtf::DecompressRtf(*compressed, rtfBytes, error)) return false;
    const std::string rtfText(rtfBytes.begin(), rtfBytes.end());
    if (rtf::GetEncapsulation(rtfText) == rtf::Encapsulation::Html && rtf::ExtractHtmlFromRtf(rtfText, html)) {
      html = HtmlCharsetToUtf8(html);
      return true;
    }
    html.clear();
    return rtf::ExtractTextFromRtf(rtfText, text);
  }

  bool Body(GRef<GMimeObject>& top, std::string& error) {
    const PropertyMap& p = message_.props;
    // An empty body is no body, as the reader sees it.
    std::string text = mapi::GetText(p, mapi::TagId(mapi::PidTagBody)), html;
    bool hasText = !text.empty();
    bool hasHtml = HtmlBody(html);
    if (!hasText && !hasHtml && RtfBody(text, html)) {
      hasHtml = !html.empty();
      hasText = !hasHtml;
    }

    const std::string messageClass = mapi::GetText(p, mapi::TagId(mapi::PidTagMessageClass));
    const bool meeting = messageClass.rfind("IPM.Schedule.Meeting.", 0) == 0;
    const AttachmentData* calendar = nullptr;
    std::vector<const AttachmentData*> inlineParts, others;
    for (const AttachmentData& attachment : message_.attachments) {
      const int32_t method = mapi::GetLong(attachment.props, mapi::PidTagAttachMethod, mapi::ATTACH_BY_VALUE);
      if (method == mapi::ATTACH_EMBEDDED_MSG && attachment.embedded) {
        others.push_back(&attachment);
        continue;
      }
      if (method != mapi::ATTACH_BY_VALUE && !(method == 6 && !attachment.data.empty())) continue;  // by reference
      const std::string mime = win::AsciiLower(mapi::GetText(attachment.props, mapi::TagId(mapi::PidTagAttachMimeTag)));
      if (meeting && !calendar && mime == "text/calendar") {
        calendar = &attachment;
      } else if (hasHtml && IsInline(attachment)) {
        inlineParts.push_back(&attachment);
      } else {
        others.push_back(&attachment);
      }
    }

    std::vector<GRef<GMimeObject>> alternatives;
    if (hasText) alternatives.push_back(TextPart("plain", text));
    if (hasHtml) {
      GRef<GMimeObject> htmlPart = TextPart("html", html);
      if (inlineParts.empty()) {
        alternatives.push_back(std::move(htmlPart));
      } else {
        GRef<GMimeObject> related = Multipart("related");
        g_mime_object_set_content_type_parameter(related.get(), "type", "text/html");
        Add(related, std::move(htmlPart));
        for (const AttachmentData* attachment : inlineParts) Add(related, AttachmentPart(*attachment, true));
        alternatives.push_back(std::move(related));
      }
    }
    if (calendar) alternatives.push_back(CalendarPart(*calendar, messageClass));
    if (alternatives.empty() && others.empty()) alternatives.push_back(TextPart("plain", ""));
    if (alternatives.empty()) {
      // Attachments alone: multipart/mixed without a body part.
      top = Multipart("mixed");
    } else {
      GRef<GMimeObject> body;
      if (alternatives.size() == 1) {
        body = std::move(alternatives.front());
      } else {
        body = Multipart("alternative");
        for (auto& part : alternatives) Add(body, std::move(part));
      }
      if (others.empty()) {
        top = std::move(body);
        return true;
      }
      top = Multipart("mixed");
      Add(top, std::move(body));
    }
    for (const AttachmentData* attachment : others) {
      GRef<GMimeObject> part;
      if (attachment->embedded) {
        if (!EmbeddedPart(*attachment, part, error)) return false;
      } else {
        part = AttachmentPart(*attachment, false);
      }
      Add(top, std::move(part));
    }
    return true;
  }

  // The time the Date field gives: when the message was sent, else received, else made.
  uint64_t MessageTime() const {
    for (mapi::PropTag tag : {mapi::PidTagClientSubmitTime, mapi::PidTagMessageDeliveryTime, mapi::PidTagCreationTime}) {
      const PropValue* v = mapi::FindProp(message_.props, tag);
      if (v && v->Get<uint64_t>() && *v->Get<uint64_t>()) return *v->Get<uint64_t>();
    }
    return fallbackTime_;
  }

  // One header field (or the fields of one kind) written anew from the properties; empty when the
  // properties give nothing to write.
  std::string GeneratedFields(FieldGroup group) const {
    using namespace mapi;
    const PropertyMap& p = message_.props;
    GRef<GMimeMessage> scratch(g_mime_message_new(FALSE));
    GMimeMessage* m = scratch.get();
    GMimeObject* o = GMIME_OBJECT(m);
    auto mailbox = [&](GMimeAddressType type, const std::string& name, const std::string& address) {
      if (address.empty()) return;
      g_mime_message_add_mailbox(m, type, name == address ? "" : name.c_str(), address.c_str());
    };
    const std::string fromAddress = SmtpAddressOf(p, PidTagSentRepresentingAddressType,
                                                  PidTagSentRepresentingEmailAddress, PidTagSentRepresentingSmtpAddress);
    const std::string senderAddress =
        SmtpAddressOf(p, PidTagSenderAddressType, PidTagSenderEmailAddress, PidTagSenderSmtpAddress);
    const std::string fromName = GetText(p, TagId(PidTagSentRepresentingName));
    const std::string senderName = GetText(p, TagId(PidTagSenderName));
    switch (group) {
      case FieldGroup::Subject:
        if (HasTextProp(p, PidTagSubject)) {
          g_mime_message_set_subject(m, SubjectText(GetText(p, TagId(PidTagSubject))).c_str(), "utf-8");
        }
        break;
      case FieldGroup::Date: {
        if (const uint64_t time = MessageTime()) {
          GDateTime* date = g_date_time_new_from_unix_utc(UnixFromFileTime(time));
          if (date) {
            g_mime_message_set_date(m, date);
            g_date_time_unref(date);
          }
        }
        break;
      }
      case FieldGroup::From:
        if (!fromAddress.empty()) {
          mailbox(GMIME_ADDRESS_TYPE_FROM, fromName, fromAddress);
        } else {
          mailbox(GMIME_ADDRESS_TYPE_FROM, senderName, senderAddress);
        }
        break;
      case FieldGroup::Sender:
        // MS-OXCMAIL 2.1.3.1.4: no Sender field when it names the same user as From.
        if (!fromAddress.empty() && (!EqualsAsciiNoCase(senderAddress, fromAddress) || senderName != fromName)) {
          mailbox(GMIME_ADDRESS_TYPE_SENDER, senderName, senderAddress);
        }
        break;
      case FieldGroup::To:
      case FieldGroup::Cc:
      case FieldGroup::Bcc: {
        const int32_t type = group == FieldGroup::To ? MAPI_TO : group == FieldGroup::Cc ? MAPI_CC : MAPI_BCC;
        const GMimeAddressType kind = group == FieldGroup::To   ? GMIME_ADDRESS_TYPE_TO
                                      : group == FieldGroup::Cc ? GMIME_ADDRESS_TYPE_CC
                                                                : GMIME_ADDRESS_TYPE_BCC;
        for (const PropertyMap& r : message_.recipients) {
          if (GetLong(r, PidTagRecipientType) != type) continue;
          mailbox(kind, GetText(r, TagId(PidTagDisplayName)),
                  SmtpAddressOf(r, PidTagAddressType, PidTagEmailAddress, PidTagSmtpAddress));
        }
        break;
      }
      case FieldGroup::ReplyTo:
        if (const Bytes* entries = BinaryProp(p, PidTagReplyRecipientEntries)) {
          for (const NamedAddress& who : AddressesOfFlatEntryList(*entries)) {
            mailbox(GMIME_ADDRESS_TYPE_REPLY_TO, who.name, who.address);
          }
        }
        break;
      case FieldGroup::MessageId: {
        // Written as the message has it (with or without its angle brackets), so that reading it
        // back gives the same id: a restored copy is found again by it.
        const std::string id = Trim(GetText(p, TagId(PidTagInternetMessageId)));
        if (!id.empty() && id.find_first_of(std::string("\r\n\0", 3)) == std::string::npos) {
          g_mime_object_set_header(o, "Message-ID", id.c_str(), nullptr);
        }
        break;
      }
      case FieldGroup::InReplyTo:
      case FieldGroup::References: {
        const bool reply = group == FieldGroup::InReplyTo;
        const std::string value = GetText(p, TagId(reply ? PidTagInReplyToId : PidTagInternetReferences));
        if (!value.empty()) g_mime_object_append_header(o, reply ? "In-Reply-To" : "References", value.c_str(), nullptr);
        break;
      }
      case FieldGroup::Importance: {
        const int32_t importance = GetLong(p, PidTagImportance, kImportanceNormal);
        if (importance == kImportanceHigh || importance == kImportanceLow) {
          const bool high = importance == kImportanceHigh;
          g_mime_object_append_header(o, "Importance", high ? "high" : "low", nullptr);
          g_mime_object_append_header(o, "X-Priority", high ? "1" : "5", nullptr);
        }
        if (const PropValue* priority = FindProp(p, PidTagPriority)) {
          const int32_t value = priority->Get<int32_t>() ? *priority->Get<int32_t>() : 0;
          g_mime_object_append_header(o, "Priority", value > 0 ? "urgent" : value < 0 ? "non-urgent" : "normal", nullptr);
        }
        break;
      }
      case FieldGroup::Sensitivity: {
        const int32_t sensitivity = GetLong(p, PidTagSensitivity);
        const char* names[] = {nullptr, "Personal", "Private", "Company-Confidential"};
        if (sensitivity >= 1 && sensitivity <= 3) g_mime_object_append_header(o, "Sensitivity", names[sensitivity], nullptr);
        break;
      }
      case FieldGroup::Unmapped:
      case FieldGroup::Structure:
        break;
    }
    auto format = CrlfFormat();
    std::string fields = TakeGString(g_mime_object_get_headers(o, format.get()));
    // Only the fields of this kind: GMime adds none of its own to a message made without them,
    // but a stray MIME-Version must not be written twice.
    std::string out;
    for (const RawField& field : SplitHeaderFields(fields)) {
      if (GroupOfField(field.name) == group) out += field.text;
    }
    return out;
  }

  // The header fields (see Mime.h on stored fields).
  std::string HeaderSection() const {
    const std::string stored = mapi::GetText(message_.props, mapi::TagId(mapi::PidTagTransportMessageHeaders));
    const std::vector<RawField> fields = SplitHeaderFields(stored);
    std::map<FieldGroup, bool> unchanged;
    Parsed parsed;
    if (!fields.empty()) {
      std::string block;
      for (const RawField& field : fields) block += field.text;
      parsed = ParseEntity(block + "\r\n");
      if (const Entity* stored = parsed.entity.get()) {
        GMimeParserOptions* options = parsed.options.get();
        PropertyMap storedProps;
        std::vector<PropertyMap> storedRecipients;
        EnvelopeFacts facts;
        ReadEnvelope(*stored, options, ReadAddresses(*stored, options), storedProps, storedRecipients, facts);
        for (FieldGroup group : kMappedGroups) {
          unchanged[group] = GroupValues(group, storedProps, storedRecipients) ==
                             GroupValues(group, message_.props, message_.recipients);
        }
      }
    }
    std::string out;
    std::map<FieldGroup, bool> written;
    for (const RawField& field : fields) {
      const FieldGroup group = GroupOfField(field.name);
      if (group == FieldGroup::Structure) continue;
      // The identity is the property's, written below; an embedded message keeps its field as stored.
      if (depth_ == 0 && EqualsAsciiNoCase(Trim(field.name), kRidadoIdField)) continue;
      if (group == FieldGroup::Unmapped || unchanged[group]) {
        out += field.text;
        written[group] = true;
      } else if (!written[group]) {
        out += GeneratedFields(group);
        written[group] = true;
      }
    }
    static constexpr FieldGroup kOrder[] = {
        FieldGroup::Date,      FieldGroup::From,      FieldGroup::Sender,     FieldGroup::ReplyTo,
        FieldGroup::To,        FieldGroup::Cc,        FieldGroup::Bcc,        FieldGroup::Subject,
        FieldGroup::MessageId, FieldGroup::InReplyTo, FieldGroup::References, FieldGroup::Importance,
        FieldGroup::Sensitivity};
    for (FieldGroup group : kOrder) {
      if (!written[group]) out += GeneratedFields(group);
    }
    if (!ridadoId_.empty()) out += IdentityField(ridadoId_);
    return out;
  }

 public:
  // The top-level message's identity (see Mime.h); empty: none.
  void SetIdentity(std::string identity) { ridadoId_ = std::move(identity); }

  bool WriteChecked(std::string& rfc822, std::string& error) {
    if (depth_ > mapi::kMaxEmbeddingDepth) {
      error = "embedded messages are nested deeper than " + std::to_string(mapi::kMaxEmbeddingDepth) + " levels";
      return false;
    }
    return Write(rfc822, error);
  }

 private:
  const MessageData& message_;
  int depth_;
  uint64_t fallbackTime_;
  std::string seed_;
  std::string ridadoId_;
  int salt_ = 0;
  // The multiparts of the structure being built, with their boundaries (alive while it is).
  std::vector<std::pair<GMimeMultipart*, std::string>> multiparts_;
};

// An empty field that takes the folded lines kept bytes begin with (a line that starts with a blank
// or a tab continues the field before it, and in front of them that would be the identity's).
constexpr char kFoldedLinesField[] = "X-RidadoFolded:\r\n";

// Kept bytes with the identity in front: the bytes stay as they came, apart from X-RidadoID fields
// of their own header section, which the message's identity replaces (as a written message's
// stored field is replaced). Bytes that begin with folded lines get an empty field of their own in
// front of them, so that the identity stays exactly as stamped for every reader (the server's
// search and listing rows, GMime); readers that passed over those lines (as a server does) still
// read the fields after them.
std::string StampKeptBytes(const std::string& kept, const std::string& field) {
  std::string rest;
  rest.reserve(kept.size());
  std::size_t at = 0;
  bool dropping = false;
  while (at < kept.size()) {
    const std::size_t newline = kept.find('\n', at);
    const std::size_t next = newline == std::string::npos ? kept.size() : newline + 1;
    const std::string_view line(kept.data() + at, next - at);
    if (line == "\n" || line == "\r\n") break;  // the header section ends; the rest is copied whole
    if (line[0] != ' ' && line[0] != '\t') {
      const std::size_t colon = line.find(':');
      dropping = colon != std::string_view::npos && EqualsAsciiNoCase(Trim(line.substr(0, colon)), kRidadoIdField);
    }
    if (!dropping) rest.append(line);
    at = next;
  }
  rest.append(kept, at, std::string::npos);
  std::string out = field;
  if (!rest.empty() && (rest[0] == ' ' || rest[0] == '\t')) out += kFoldedLinesField;
  return out + rest;
}

}  // namespace

bool MessageToMime(const mapi::ItemMessage& message, std::string& rfc822, std::string& error) {
  rfc822.clear();
  std::string identity;
  if (!IdentityOf(message, identity, error)) return false;
  EnsureGMime();
  if (FindRawMessage(message, rfc822)) {
    // A message kept whole still carries the restore's identity: without it every later restore
    // would take it for a new item and copy it again.
    if (!identity.empty()) rfc822 = StampKeptBytes(rfc822, IdentityField(identity));
    return true;
  }
  Writer writer(message.data, 0, mapi::FileTimeNow());
  writer.SetIdentity(std::move(identity));
  return writer.WriteChecked(rfc822, error);
}

}  // namespace mime

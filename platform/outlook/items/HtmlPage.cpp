// The item as one web page: a header block (From, Sent, To, Cc, Subject, Attachments) above the
// body. The body is the item's HTML (its charset declaration made to say utf-8) or its text as
// escaped paragraphs. Plain HTML attributes rather than style sheets, so that simple HTML viewers
// show the header as well.
//
// Pictures the HTML shows from attachments ("cid:" references) travel with the page in one of two
// ways. A page on its own carries them as data: URIs, one at every reference; a web archive
// (multipart/related) carries each picture once as a part of its own, and every reference names
// that part. Either way what a page takes in pictures is bounded (kMaxWebPageBytes): a mail that
// names one large picture thousands of times cannot make a page of gigabytes; references past the
// bound keep their cid: address, and the picture counts among the attachments of the header.
#include <cctype>
#include <cstring>
#include <ctime>
#include <map>
#include <set>

#include "platform/outlook/items/ItemFiles.h"
#include "platform/outlook/items/ItemFormats.h"
#include "platform/outlook/mime/MimeInternal.h"
#include "platform/win/Codec.h"
#include "platform/win/OleDateTime.h"
#include "platform/win/Text.h"

namespace items::detail {
namespace {

using mapi::PropertyMap;

// Largest picture a page takes in; larger ones keep their cid: reference.
constexpr std::size_t kMaxInlineImageBytes = 16u * 1024 * 1024;

// The local date and time of a FILETIME, as the item list shows dates ("Tuesday, January 16, 2024
// 10:00 AM").
std::string DateText(uint64_t fileTime) {
  const std::time_t t = static_cast<std::time_t>(UnixFromFileTime(fileTime));
  const COleDateTime date(t);
  if (date.GetStatus() != COleDateTime::valid) return {};
  return date.Format("%A, %B %d, %Y %I:%M %p");
}

std::string RecipientList(const mapi::MessageData& message, int32_t type, mapi::PropTag displayTag) {
  std::string out;
  for (const PropertyMap& r : message.recipients) {
    if (mapi::GetLong(r, mapi::PidTagRecipientType, mapi::MAPI_TO) != type) continue;
    std::string name = Text(r, mapi::PidTagDisplayName);
    std::string address = mime::detail::SmtpAddressOf(r, mapi::PidTagAddressType, mapi::PidTagEmailAddress,
                                                      mapi::PidTagSmtpAddress);
    std::string one = name.empty() ? address : (address.empty() || address == name ? name : name + " <" + address + ">");
    if (one.empty()) continue;
    if (!out.empty()) out += "; ";
    out += one;
  }
  return out.empty() ? Text(message.props, displayTag) : out;
}

std::string AttachmentNames(const mapi::MessageData& message, const std::set<const mapi::AttachmentData*>& shown) {
  std::string out;
  for (const mapi::AttachmentData& a : message.attachments) {
    if (shown.contains(&a)) continue;
    if (mapi::GetLong(a.props, mapi::PidTagAttachFlags) & mime::detail::attRenderedInBody) continue;
    if (auto hidden = BoolOf(mapi::FindProp(a.props, mapi::PidTagAttachmentHidden)); hidden && *hidden) continue;
    std::string name = Text(a.props, mapi::PidTagAttachLongFilename);
    if (name.empty()) name = Text(a.props, mapi::PidTagAttachFilename);
    if (name.empty()) name = Text(a.props, mapi::PidTagDisplayName);
    if (name.empty() && a.embedded) name = mapi::SubjectText(Text(a.embedded->props, mapi::PidTagSubject));
    if (name.empty()) continue;
    if (!out.empty()) out += "; ";
    out += name;
  }
  return out;
}

std::string HeaderBlock(const mapi::MessageData& message, const std::set<const mapi::AttachmentData*>& shown) {
  const PropertyMap& p = message.props;
  std::optional<uint64_t> sent = Time(p, mapi::PidTagClientSubmitTime);
  if (!sent) sent = Time(p, mapi::PidTagMessageDeliveryTime);
  if (!sent) sent = Time(p, mapi::PidTagCreationTime);
  const std::pair<const char*, std::string> rows[] = {
      {"From:", SenderText(message)},
      {"Sent:", sent ? DateText(*sent) : std::string()},
      {"To:", RecipientList(message, mapi::MAPI_TO, mapi::PidTagDisplayTo)},
      {"Cc:", RecipientList(message, mapi::MAPI_CC, mapi::PidTagDisplayCc)},
      {"Subject:", mapi::SubjectText(Text(p, mapi::PidTagSubject))},
      {"Attachments:", AttachmentNames(message, shown)},
  };
  std::string out = "<table border=\"0\" cellspacing=\"0\" cellpadding=\"2\">\r\n";
  for (const auto& [label, value] : rows) {
    if (value.empty()) continue;
    out += "<tr><td valign=\"top\"><b>";
    out += label;
    out += "</b></td><td>" + HtmlEscape(value) + "</td></tr>\r\n";
  }
  out += "</table>\r\n<hr>\r\n";
  return out;
}

std::string TextAsHtml(const std::string& text) {
  std::string out = "<div>";
  const std::string escaped = HtmlEscape(text);
  bool lastSpace = false;
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    const char c = escaped[i];
    if (c == '\r') continue;
    if (c == '\n') {
      out += "<br>\r\n";
      lastSpace = false;
    } else if (c == ' ') {
      // Runs of blanks keep their width.
      out += lastSpace ? "&nbsp;" : " ";
      lastSpace = true;
    } else if (c == '\t') {
      out += "&nbsp;&nbsp;&nbsp;&nbsp;";
      lastSpace = false;
    } else {
      out += c;
      lastSpace = false;
    }
  }
  out += "</div>\r\n";
  return out;
}

// A picture among the attachments that the HTML may show by its content id.
struct Picture {
  const mapi::AttachmentData* attachment = nullptr;
  std::string mimeTag;  // a plain media type: it goes into an attribute or a header line
  std::string encoded;  // base64, made on first use
  bool used = false;    // some reference of the page shows it
};

// The pictures by content id, compared without regard to case; the first attachment of an id wins.
std::map<std::string, Picture> FindPictures(const mapi::MessageData& message) {
  std::map<std::string, Picture> pictures;
  for (const mapi::AttachmentData& a : message.attachments) {
    const std::string id = win::AsciiLower(Text(a.props, mapi::PidTagAttachContentId));
    const std::string mimeTag = win::AsciiLower(Text(a.props, mapi::PidTagAttachMimeTag));
    if (id.empty() || a.data.empty() || a.data.size() > kMaxInlineImageBytes || mimeTag.rfind("image/", 0) != 0) continue;
    if (mimeTag.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789+-./") != std::string::npos) continue;
    pictures.emplace(id, Picture{&a, mimeTag, {}, false});
  }
  return pictures;
}

// The content id a cid: URL names (RFC 2392: percent-encoded), lower case.
std::string ReferencedId(std::string_view token) { return win::AsciiLower(win::PercentDecode(token)); }

bool EndsReference(char c) {
  return c == '"' || c == '\'' || c == ')' || c == '(' || c == '<' || c == '>' || c == ' ' || c == '\t' || c == '\r' ||
         c == '\n';
}

// Where `needle` (lower case) next occurs in `text` from `from` on, without regard to case.
std::size_t FindNoCase(std::string_view text, std::string_view needle, std::size_t from = 0) {
  if (needle.empty() || text.size() < needle.size()) return std::string::npos;
  for (std::size_t at = from; at + needle.size() <= text.size(); ++at) {
    std::size_t i = 0;
    while (i < needle.size() && std::tolower(static_cast<unsigned char>(text[at + i])) == needle[i]) ++i;
    if (i == needle.size()) return at;
  }
  return std::string::npos;
}

// The HTML with every whole "cid:<id>" reference to a picture replaced by what `replace` gives for
// it (nothing: the reference stays as it is), in one pass over the text.
template <typename Replace>
std::string RewriteReferences(const std::string& html, std::map<std::string, Picture>& pictures, Replace replace) {
  if (pictures.empty()) return html;
  std::string out;
  out.reserve(html.size());
  std::size_t copied = 0;
  for (std::size_t at = 0; at + 4 <= html.size();) {
    if (FindNoCase(std::string_view(html).substr(at, 4), "cid:") != 0) {
      ++at;
      continue;
    }
    std::size_t end = at + 4;
    while (end < html.size() && !EndsReference(html[end])) ++end;
    auto found = pictures.find(ReferencedId(std::string_view(html).substr(at + 4, end - at - 4)));
    if (found != pictures.end()) {
      const std::string replacement = replace(found->second);
      if (!replacement.empty()) {
        out.append(html, copied, at - copied);
        out += replacement;
        copied = end;
        found->second.used = true;
      }
    }
    at = end;
  }
  out.append(html, copied, std::string::npos);
  return out;
}

// The end of the first start tag `tag` ("<body") before `limit`, or npos.
std::size_t FindTagEnd(std::string_view html, std::string_view tag, std::size_t limit) {
  std::size_t at = FindNoCase(html, tag);
  while (at != std::string::npos && at < limit) {
    const char next = at + tag.size() < html.size() ? html[at + tag.size()] : '>';
    if (next == '>' || next == ' ' || next == '\t' || next == '\r' || next == '\n' || next == '/') {
      const std::size_t close = html.find('>', at);
      return close == std::string::npos ? std::string::npos : close + 1;
    }
    at = FindNoCase(html, tag, at + 1);
  }
  return std::string::npos;
}

// The page around an HTML body (whose pictures are already taken care of) or a text body.
std::string AssemblePage(const mapi::MessageData& message, const std::string& html,
                         const std::set<const mapi::AttachmentData*>& shown) {
  const std::string title = HtmlEscape(mapi::SubjectText(Text(message.props, mapi::PidTagSubject)));
  const std::string meta = "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\r\n";
  const std::string header = HeaderBlock(message, shown);
  const std::string pageHead =
      "<!DOCTYPE html>\r\n<html>\r\n<head>\r\n" + meta + "<title>" + title + "</title>\r\n</head>\r\n<body>\r\n";
  if (html.empty()) return pageHead + header + TextAsHtml(TextBody(message)) + "</body>\r\n</html>\r\n";
  const std::size_t bodyEnd = FindTagEnd(html, "<body", html.size());
  // A fragment: our own page around it.
  if (bodyEnd == std::string::npos) return pageHead + header + html + "\r\n</body>\r\n</html>\r\n";
  std::string out = html.substr(0, bodyEnd) + "\r\n" + header + html.substr(bodyEnd);
  // The body was converted to UTF-8; a page that declares no charset at all gets the declaration.
  const std::size_t bodyStart = html.rfind('<', bodyEnd - 1);
  const std::string_view beforeBody = std::string_view(html).substr(0, bodyStart);
  if (FindNoCase(beforeBody, "charset") == std::string::npos) {
    const std::size_t headEnd = FindTagEnd(beforeBody, "<head", beforeBody.size());
    out.insert(headEnd == std::string::npos ? bodyStart : headEnd, meta);
  }
  return out;
}

std::set<const mapi::AttachmentData*> UsedPictures(const std::map<std::string, Picture>& pictures) {
  std::set<const mapi::AttachmentData*> used;
  for (const auto& [id, picture] : pictures)
    if (picture.used) used.insert(picture.attachment);
  return used;
}

// Base64 in lines of 76 characters, as MIME parts carry it.
void AppendBase64Lines(std::string& out, const std::string& encoded) {
  for (std::size_t at = 0; at < encoded.size(); at += 76) {
    out.append(encoded, at, 76);
    out += "\r\n";
  }
}

}  // namespace

bool WriteHtmlPage(const ItemMessage& item, std::string& out, std::string& /*error*/) {
  const mapi::MessageData& message = item.data;
  const std::string html = HtmlBody(message);
  std::map<std::string, Picture> pictures = FindPictures(message);
  // The page carries each reference's picture while the whole stays within the bound.
  std::size_t room = html.size() < kMaxWebPageBytes ? kMaxWebPageBytes - html.size() : 0;
  const std::string body = RewriteReferences(html, pictures, [&](Picture& picture) -> std::string {
    if (picture.encoded.empty()) picture.encoded = win::Base64Encode(picture.attachment->data);
    const std::size_t size = 5 + picture.mimeTag.size() + 8 + picture.encoded.size();
    if (size > room) return {};
    room -= size;
    return "data:" + picture.mimeTag + ";base64," + picture.encoded;
  });
  out = AssemblePage(message, body, UsedPictures(pictures));
  return true;
}

bool WriteWebArchive(const ItemMessage& item, std::string& out, std::string& /*error*/) {
  const mapi::MessageData& message = item.data;
  const std::string html = HtmlBody(message);
  std::map<std::string, Picture> pictures = FindPictures(message);
  // Each picture becomes one part, named by a part id of our own (the mail's own ids may hold
  // anything a header line must not).
  std::map<const mapi::AttachmentData*, std::string> partIds;
  std::vector<const Picture*> parts;
  std::size_t room = html.size() < kMaxWebPageBytes ? kMaxWebPageBytes - html.size() : 0;
  const std::string body = RewriteReferences(html, pictures, [&](Picture& picture) -> std::string {
    auto known = partIds.find(picture.attachment);
    if (known == partIds.end()) {
      const std::size_t size = (picture.attachment->data.size() + 2) / 3 * 4;
      if (size > room) return {};
      room -= size;
      known = partIds.emplace(picture.attachment, "image" + std::to_string(partIds.size() + 1) + "@item").first;
      parts.push_back(&picture);
    }
    return "cid:" + known->second;
  });
  const std::string page = AssemblePage(message, body, UsedPictures(pictures));

  // The boundary holds "_", which base64 never does, and every part is base64.
  const std::string boundary = "----=_ItemPage_" + std::to_string(page.size()) + "_" + std::to_string(parts.size());
  out = "MIME-Version: 1.0\r\nContent-Type: multipart/related; boundary=\"" + boundary +
        "\"; type=\"text/html\"\r\n\r\nThis is a web archive of one item.\r\n\r\n--" + boundary +
        "\r\nContent-Type: text/html; charset=\"utf-8\"\r\nContent-Transfer-Encoding: base64\r\n\r\n";
  AppendBase64Lines(out, win::Base64Encode(page));
  for (const Picture* picture : parts) {
    out += "\r\n--" + boundary + "\r\nContent-Type: " + picture->mimeTag +
           "\r\nContent-Transfer-Encoding: base64\r\nContent-ID: <" + partIds.at(picture->attachment) + ">\r\n\r\n";
    AppendBase64Lines(out, picture->encoded.empty() ? win::Base64Encode(picture->attachment->data) : picture->encoded);
  }
  out += "\r\n--" + boundary + "--\r\n";
  return true;
}

}  // namespace items::detail

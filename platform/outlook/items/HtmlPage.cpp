// The item as one self-contained web page: a header block (From, Sent, To, Cc, Subject,
// Attachments) above the body. The body is the item's HTML (its charset declaration made to say
// utf-8) or its text as escaped paragraphs; images the HTML shows from attachments ("cid:"
// references) are put into the page as data: URIs, so the page needs no file beside it. Plain
// HTML attributes rather than style sheets, so that simple HTML viewers show the header as well.
#include <cstring>
#include <ctime>
#include <set>

#include "platform/outlook/items/ItemFormats.h"
#include "platform/outlook/mime/MimeInternal.h"
#include "platform/win/Codec.h"
#include "platform/win/OleDateTime.h"

namespace items::detail {
namespace {

using mapi::PropertyMap;

// Largest image put into the page as a data: URI; larger ones keep their cid: reference.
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

// Replaces "cid:<content id>" references of images among the attachments with data: URIs, and
// notes the attachments so shown.
std::string InlineImages(std::string html, const mapi::MessageData& message, std::set<const mapi::AttachmentData*>& shown) {
  for (const mapi::AttachmentData& a : message.attachments) {
    const std::string id = Text(a.props, mapi::PidTagAttachContentId);
    const std::string mimeTag = mime::detail::AsciiLower(Text(a.props, mapi::PidTagAttachMimeTag));
    if (id.empty() || a.data.empty() || a.data.size() > kMaxInlineImageBytes || mimeTag.rfind("image/", 0) != 0) {
      continue;
    }
    // The MIME tag goes into an attribute: nothing but a plain media type is allowed through.
    if (mimeTag.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789+-./") != std::string::npos) continue;
    const std::string reference = "cid:" + id;
    const std::string lowerReference = mime::detail::AsciiLower(reference);
    std::string uri;
    std::string lower = mime::detail::AsciiLower(html);
    std::size_t at = lower.find(lowerReference);
    while (at != std::string::npos) {
      // Only a whole reference: the id must end here.
      const std::size_t end = at + reference.size();
      if (end < html.size() && html[end] != '"' && html[end] != '\'' && html[end] != ')' && html[end] != ' ' &&
          html[end] != '>') {
        at = lower.find(lowerReference, end);
        continue;
      }
      if (uri.empty()) uri = "data:" + mimeTag + ";base64," + win::Base64Encode(a.data);
      shown.insert(&a);
      html.replace(at, reference.size(), uri);
      lower.replace(at, reference.size(), uri);
      at = lower.find(lowerReference, at + uri.size());
    }
  }
  return html;
}

std::size_t FindTagEnd(const std::string& lower, const char* tag, std::size_t limit) {
  std::size_t at = lower.find(tag);
  while (at != std::string::npos && at < limit) {
    const char next = at + std::strlen(tag) < lower.size() ? lower[at + std::strlen(tag)] : '>';
    if (next == '>' || next == ' ' || next == '\t' || next == '\r' || next == '\n' || next == '/') {
      const std::size_t close = lower.find('>', at);
      return close == std::string::npos ? std::string::npos : close + 1;
    }
    at = lower.find(tag, at + 1);
  }
  return std::string::npos;
}

}  // namespace

bool WriteHtmlPage(const ItemMessage& item, std::string& out, std::string& /*error*/) {
  const mapi::MessageData& message = item.data;
  const std::string title = HtmlEscape(mapi::SubjectText(Text(message.props, mapi::PidTagSubject)));
  const std::string meta = "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\r\n";
  std::set<const mapi::AttachmentData*> shown;
  std::string html = InlineImages(HtmlBody(message), message, shown);
  const std::string header = HeaderBlock(message, shown);
  if (html.empty()) {
    out = "<!DOCTYPE html>\r\n<html>\r\n<head>\r\n" + meta + "<title>" + title + "</title>\r\n</head>\r\n<body>\r\n" +
          header + TextAsHtml(TextBody(message)) + "</body>\r\n</html>\r\n";
    return true;
  }
  const std::string lower = mime::detail::AsciiLower(html);
  const std::size_t bodyEnd = FindTagEnd(lower, "<body", lower.size());
  if (bodyEnd == std::string::npos) {
    // A fragment: our own page around it.
    out = "<!DOCTYPE html>\r\n<html>\r\n<head>\r\n" + meta + "<title>" + title + "</title>\r\n</head>\r\n<body>\r\n" +
          header + html + "\r\n</body>\r\n</html>\r\n";
    return true;
  }
  out = html.substr(0, bodyEnd) + "\r\n" + header + html.substr(bodyEnd);
  // The body was converted to UTF-8; a page that declares no charset at all gets the declaration.
  const std::size_t bodyStart = lower.rfind("<body", bodyEnd);
  if (lower.substr(0, bodyStart).find("charset") == std::string::npos) {
    const std::size_t headEnd = FindTagEnd(lower, "<head", bodyStart);
    out.insert(headEnd == std::string::npos ? bodyStart : headEnd, meta);
  }
  return true;
}

}  // namespace items::detail

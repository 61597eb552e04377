/*
 * Rewrites test text with CRLF line ends and describes in words the first difference between two
 * converted messages. DiffMessages compares properties, then recipients, then attachments, and
 * calls itself for an embedded message. It hands property maps to DiffProps, which quotes values
 * through ValueText and Clip. An empty string means "no difference", so the first text that isn't
 * empty ends the walk and goes up to the caller unchanged, with the place of the difference in
 * front.
 */
#pragma once
// Helpers of the MIME conversion tests: property values as texts, and the first difference between
// two converted messages.
#include <string>
#include <string_view>

#include "platform/outlook/mapi/PropTags.h"
#include "platform/outlook/mime/Mime.h"

namespace mime_test {

// A message written with "\n" line ends, as CRLF.
inline std::string Crlf(std::string_view text) {
  std::string out;
  for (char c : text) {
    // Adds a CR without looking at the byte before, so the input must hold bare "\n" ends: "\r\n"
    // would come out as "\r\r\n".
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// A value as text: strings as they are, binaries as their bytes, numbers in decimal, times as
// "unix:<seconds>".
inline std::string ValueText(const mapi::PropValue& value) {
  if (const auto* s = value.Get<std::string>()) return *s;
  if (const auto* b = value.Get<mapi::Bytes>()) return std::string(b->begin(), b->end());
  if (const auto* i = value.Get<int32_t>()) return std::to_string(*i);
  if (const auto* f = value.Get<bool>()) return *f ? "true" : "false";
  if (const auto* t = value.Get<uint64_t>()) {
    // PT_SYSTIME counts 100-nanosecond steps from 1601; the constant is 1970 on that scale.
    // 116444736010000000 leaves 10000000, hence "unix:1". The signed cast lets times before 1970
    // come out negative, and fractions of a second are dropped.
    return value.type() == mapi::PT_SYSTIME
               ? "unix:" + std::to_string((static_cast<int64_t>(*t) - 116444736000000000LL) / 10000000)
               : std::to_string(*t);
  }
  return "<other>";
}

inline std::string PropText(const mapi::PropertyMap& props, mapi::PropTag tag) {
  const mapi::PropValue* value = mapi::FindProp(props, tag);
  return value ? ValueText(*value) : "<absent>";
}

inline std::string Clip(const std::string& text) { return text.size() > 200 ? text.substr(0, 200) + "…" : text; }

inline std::string DiffProps(const mapi::PropertyMap& a, const mapi::PropertyMap& b, const std::string& where) {
  for (const auto& [tag, value] : a) {
    // Matched by id without the type, so the header text is skipped whichever string type its tag
    // carries.
    if (mapi::TagId(tag) == mapi::TagId(mapi::PidTagTransportMessageHeaders)) continue;
    const mapi::PropValue* other = mapi::FindProp(b, tag);
    if (!other) return where + mapi::PropTagName(tag) + " is lost";
    // The values themselves decide, not their texts: two that differ past the 200 bytes Clip keeps
    // are still reported, though both quotes may then look alike.
    if (!(*other == value)) {
      return where + mapi::PropTagName(tag) + ": \"" + Clip(ValueText(value)) + "\" became \"" + Clip(ValueText(*other)) + "\"";
    }
  }
  // Tags present in both maps were compared above, so this pass looks just for those that a lacks.
  for (const auto& [tag, value] : b) {
    if (mapi::TagId(tag) == mapi::TagId(mapi::PidTagTransportMessageHeaders)) continue;
    if (!mapi::FindProp(a, tag)) return where + mapi::PropTagName(tag) + " appeared: \"" + Clip(ValueText(value)) + "\"";
  }
  return {};
}

// The first difference between two messages (their stored header fields aside: a message written
// again carries the fields the writer made), or empty.
inline std::string DiffMessages(const mapi::MessageData& a, const mapi::MessageData& b, const std::string& where = "") {
  if (std::string d = DiffProps(a.props, b.props, where); !d.empty()) return d;
  // Must come before the loop, which indexes both lists with the same i. Recipients are matched by
  // position, so a changed order counts as a difference.
  if (a.recipients.size() != b.recipients.size()) {
    return where + "recipients: " + std::to_string(a.recipients.size()) + " became " + std::to_string(b.recipients.size());
  }
  for (std::size_t i = 0; i < a.recipients.size(); ++i) {
    if (std::string d = DiffProps(a.recipients[i], b.recipients[i], where + "recipient " + std::to_string(i) + ": ");
        !d.empty()) {
      return d;
    }
  }
  if (a.attachments.size() != b.attachments.size()) {
    return where + "attachments: " + std::to_string(a.attachments.size()) + " became " + std::to_string(b.attachments.size());
  }
  for (std::size_t i = 0; i < a.attachments.size(); ++i) {
    const std::string at = where + "attachment " + std::to_string(i) + ": ";
    const mapi::AttachmentData& x = a.attachments[i];
    const mapi::AttachmentData& y = b.attachments[i];
    if (std::string d = DiffProps(x.props, y.props, at); !d.empty()) return d;
    if (x.data != y.data) return at + "bytes differ (" + std::to_string(x.data.size()) + " and " + std::to_string(y.data.size()) + ")";
    // The negations turn both pointers into truth values. Past this line both are set or both are
    // null, which is why testing x.embedded alone is enough before both are dereferenced.
    if (!x.embedded != !y.embedded) return at + "embedded message lost or appeared";
    if (x.embedded) {
      if (std::string d = DiffMessages(*x.embedded, *y.embedded, at + "embedded: "); !d.empty()) return d;
    }
  }
  return {};
}

}  // namespace mime_test

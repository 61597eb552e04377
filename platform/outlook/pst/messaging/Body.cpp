/*
 * Keeps a message's text, HTML and compressed RTF bodies in its property map consistent, and picks
 * the one to show. RTF may merely wrap HTML or plain text, so both the storing and the reading
 * paths ask what it encapsulates before using it. GetRtfBody does the decompression for
 * GetBestBody and PrepareBodiesForStore, which both go on without the RTF when it fails. All state
 * is in the caller's PropertyMap, whose keys are full tags, type included.
 */
#include "platform/outlook/pst/messaging/Body.h"

#include "platform/outlook/pst/messaging/Message.h"
#include "platform/outlook/pst/messaging/PropTags.h"
#include "platform/outlook/rtf/CompressedRtf.h"
#include "platform/outlook/rtf/RtfBody.h"
#include "platform/win/Text.h"

namespace pst {

namespace {

constexpr int32_t kCodePageUtf8 = 65001;
constexpr int32_t kCodePageWindows1252 = 1252;

// Checks lead bytes and the count of continuation bytes after each. 0xC0 and 0xC1 are refused
// because they could only start overlong forms, and so are leads above 0xF4.
bool IsValidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    if (c < 0x80) {
      extra = 0;
    } else if ((c & 0xE0) == 0xC0 && c >= 0xC2) {
      extra = 1;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
    } else if ((c & 0xF8) == 0xF0 && c <= 0xF4) {
      extra = 3;
    } else {
      return false;
    }
    // A sequence takes extra + 1 bytes: a final 0xC3 has extra 1 and one byte left, so it is
    // refused before the loop reads past the end.
    if (text.size() - i <= extra) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += extra + 1;
  }
  return true;
}

std::string TextBody(const PropertyMap& props) { return GetText(props, TagId(PidTagBody)); }

bool HasHtml(const PropertyMap& props) {
  const PropValue* html = FindProp(props, PidTagHtml);
  return html && html->Get<Bytes>() && !html->Get<Bytes>()->empty();
}

// PidTagHtml in UTF-8: its bytes are in the message's internet code page; without one, UTF-8
// when they are valid UTF-8, else Windows-1252.
std::string HtmlBody(const PropertyMap& props) {
  // Callers must have checked HasHtml first, as both pointers are dereferenced unchecked.
  const Bytes& bytes = *FindProp(props, PidTagHtml)->Get<Bytes>();
  const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const int32_t codePage =
      GetLong(props, PidTagInternetCodepage, IsValidUtf8(raw) ? kCodePageUtf8 : kCodePageWindows1252);
  std::string html, ignored;
  // A code page that is not positive, or a conversion that fails, falls through to the same guess
  // that is made when no code page is stored.
  if (codePage > 0 && String8ToUtf8(raw, static_cast<uint32_t>(codePage), html, ignored)) return html;
  return IsValidUtf8(raw) ? std::string(raw) : win::Windows1252ToUtf8(raw);
}

// The HTML the RTF wraps, else the text it wraps or shows.
bool FromRtf(const std::string& rtf, BestBody& body) {
  // `body` is assigned only on success. HTML that cannot be extracted falls through to the text;
  // the final true tells these bodies from those GetBestBody takes from their own properties.
  std::string content;
  if (rtf::GetEncapsulation(rtf) == rtf::Encapsulation::Html && rtf::ExtractHtmlFromRtf(rtf, content)) {
    body = {BestBody::Kind::kHtml, std::move(content), true};
    return true;
  }
  if (rtf::ExtractTextFromRtf(rtf, content)) {
    body = {BestBody::Kind::kText, std::move(content), true};
    return true;
  }
  return false;
}

}  // namespace

// Compression comes before any change to `props`, so a failure leaves the map as it was. A text
// body already present is kept.
bool SetRtfBody(PropertyMap& props, std::string_view rtf, std::string& error) {
  const rtf::Bytes raw(rtf.begin(), rtf.end());
  rtf::Bytes compressed = rtf::CompressRtf(raw);
  if (compressed.empty()) {
    error = "the RTF body is larger than " + std::to_string(rtf::kMaxRtfSize) + " bytes";
    return false;
  }
  const std::string text(rtf);
  NativeBody native = NativeBody::kRtf;
  switch (rtf::GetEncapsulation(text)) {
    case rtf::Encapsulation::Html:
      native = NativeBody::kHtml;
      break;
    case rtf::Encapsulation::Text:
      native = NativeBody::kText;
      break;
    case rtf::Encapsulation::None:
      break;
  }
  if (TextBody(props).empty()) {
    std::string plain;
    if (rtf::ExtractTextFromRtf(text, plain) && !plain.empty()) {
      // The 8-bit variant has a different key, so it would stay beside the Unicode one if not
      // erased.
      props.erase(MakeTag(TagId(PidTagBody), PT_STRING8));
      props[PidTagBody] = PropValue::Unicode(plain);
    }
  }
  props[PidTagRtfCompressed] = PropValue::Binary(Bytes(compressed.begin(), compressed.end()));
  props[PidTagRtfInSync] = PropValue::Boolean(true);
  props[PidTagNativeBody] = PropValue::Long(static_cast<int32_t>(native));
  return true;
}

// No binary RTF property is a success with `found` false; RTF that does not decompress returns
// false with `found` true.
bool GetRtfBody(const PropertyMap& props, std::string& rtf, bool& found, std::string& error) {
  rtf.clear();
  const PropValue* value = FindProp(props, PidTagRtfCompressed);
  found = value && value->Get<Bytes>();
  if (!found) return true;
  const Bytes& stored = *value->Get<Bytes>();
  rtf::Bytes out;
  if (!rtf::DecompressRtf(rtf::Bytes(stored.begin(), stored.end()), out, error)) {
    error = "the RTF body: " + error;
    return false;
  }
  rtf.assign(out.begin(), out.end());
  return true;
}

BestBody GetBestBody(const PropertyMap& props) {
  const int32_t native = GetLong(props, PidTagNativeBody, 0);
  const std::string text = TextBody(props);
  std::string rtf, ignored;
  bool hasRtf = false;
  if (!GetRtfBody(props, rtf, hasRtf, ignored)) hasRtf = false;
  const PropValue* inSync = FindProp(props, PidTagRtfInSync);
  // The flag must be present and false: a missing one does not put the RTF ahead of the stored
  // text.
  const bool rtfAhead = hasRtf && native == static_cast<int32_t>(NativeBody::kRtf) && inSync && inSync->Get<bool>() &&
                        !*inSync->Get<bool>();

  BestBody body;
  // Order matters: text marked native beats HTML, HTML beats RTF, and RTF beats text only when
  // ahead. With native kRtf, no HTML and some text, in-sync false tries the RTF first, while true
  // gives the text.
  if (native == static_cast<int32_t>(NativeBody::kText) && !text.empty()) return {BestBody::Kind::kText, text, false};
  if (HasHtml(props)) return {BestBody::Kind::kHtml, HtmlBody(props), false};
  if (rtfAhead && FromRtf(rtf, body)) return body;
  if (!text.empty()) return {BestBody::Kind::kText, text, false};
  if (hasRtf && FromRtf(rtf, body)) return body;
  return {};
}

// Replaces RTF that only wraps another body with that body, and keeps real rich text.
void PrepareBodiesForStore(PropertyMap& props) {
  std::string rtf, ignored;
  bool found = false;
  if (!GetRtfBody(props, rtf, found, ignored) || !found) return;  // damaged RTF is kept as it came
  const rtf::Encapsulation wraps = rtf::GetEncapsulation(rtf);
  std::string content;
  if (wraps == rtf::Encapsulation::Html) {
    if (!HasHtml(props)) {
      // Leaving here keeps the RTF, which is then the only holder of the content.
      if (!rtf::ExtractHtmlFromRtf(rtf, content)) return;
      props[PidTagHtml] = PropValue::Binary(Bytes(content.begin(), content.end()));
      // Replaces any earlier code page, since HtmlBody would otherwise decode the extracted bytes
      // with it.
      props[PidTagInternetCodepage] = PropValue::Long(kCodePageUtf8);
      props[PidTagNativeBody] = PropValue::Long(static_cast<int32_t>(NativeBody::kHtml));
    }
  } else if (wraps == rtf::Encapsulation::Text) {
    if (TextBody(props).empty()) {
      if (!rtf::ExtractTextFromRtf(rtf, content)) return;
      props.erase(MakeTag(TagId(PidTagBody), PT_STRING8));
      props[PidTagBody] = PropValue::Unicode(content);
      props[PidTagNativeBody] = PropValue::Long(static_cast<int32_t>(NativeBody::kText));
    }
  } else {
    // Rich text of its own: kept, with its text for those who cannot read it.
    if (TextBody(props).empty() && !HasHtml(props) && rtf::ExtractTextFromRtf(rtf, content) && !content.empty()) {
      props.erase(MakeTag(TagId(PidTagBody), PT_STRING8));
      props[PidTagBody] = PropValue::Unicode(content);
      props[PidTagRtfInSync] = PropValue::Boolean(true);
    }
    // Skips the erasing below, which is for wrapper RTF only.
    return;
  }
  for (PropTag tag : {PidTagRtfCompressed, PidTagRtfInSync, PidTagRtfSyncBodyCrc, PidTagRtfSyncBodyCount,
                      PidTagRtfSyncBodyTag, PidTagRtfSyncPrefixCount, PidTagRtfSyncTrailingCount}) {
    props.erase(tag);
  }
  props.erase(MakeTag(TagId(PidTagRtfSyncBodyTag), PT_STRING8));
}

}  // namespace pst

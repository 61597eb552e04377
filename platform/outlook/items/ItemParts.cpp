// Named-property lookups, value readers and the bodies of an item, shared by the formats.
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/outlook/items/ItemFormats.h"
#include "platform/outlook/mapi/CodePage.h"
#include "platform/outlook/mime/MimeInternal.h"
#include "platform/outlook/rtf/CompressedRtf.h"
#include "platform/outlook/rtf/RtfBody.h"

namespace items::detail {

using mapi::PropertyMap;
using mapi::PropValue;

namespace {

const PropValue* FindById(const PropertyMap& props, uint16_t id) {
  // The tag's type is not known from the name alone: take the value of whatever type the id has.
  auto it = props.lower_bound(mapi::MakeTag(id, 0));
  if (it != props.end() && mapi::TagId(it->first) == id) return &it->second;
  return nullptr;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && mime::detail::EqualsAsciiNoCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace

const PropValue* FindNamed(const ItemMessage& item, const PropertyMap& props, const Guid& set, uint32_t lid) {
  for (const auto& [id, name] : item.names) {
    if (!name.isString && name.lid == lid && name.guid == set) return FindById(props, id);
  }
  return nullptr;
}

const PropValue* FindNamed(const ItemMessage& item, const PropertyMap& props, const Guid& set, std::string_view text) {
  for (const auto& [id, name] : item.names) {
    if (name.isString && name.guid == set && mime::detail::EqualsAsciiNoCase(name.name, text)) return FindById(props, id);
  }
  return nullptr;
}

std::string TextOf(const PropValue* value) {
  if (!value) return {};
  if (value->type() != mapi::PT_UNICODE && value->type() != mapi::PT_STRING8) return {};
  return *value->Get<std::string>();
}

std::optional<uint64_t> TimeOf(const PropValue* value) {
  if (!value || value->type() != mapi::PT_SYSTIME) return std::nullopt;
  return *value->Get<uint64_t>();
}

std::optional<int32_t> LongOf(const PropValue* value) {
  if (!value || value->type() != mapi::PT_LONG) return std::nullopt;
  return *value->Get<int32_t>();
}

std::optional<bool> BoolOf(const PropValue* value) {
  if (!value || value->type() != mapi::PT_BOOLEAN) return std::nullopt;
  return *value->Get<bool>();
}

std::optional<double> DoubleOf(const PropValue* value) {
  if (!value || value->type() != mapi::PT_DOUBLE) return std::nullopt;
  return *value->Get<double>();
}

std::vector<std::string> TextsOf(const PropValue* value) {
  if (!value) return {};
  if (value->type() == mapi::PT_MV_UNICODE || value->type() == mapi::PT_MV_STRING8) {
    return *value->Get<std::vector<std::string>>();
  }
  std::string one = TextOf(value);
  if (one.empty()) return {};
  return {one};
}

std::string Text(const PropertyMap& props, mapi::PropTag tag) { return mapi::GetText(props, mapi::TagId(tag)); }

std::optional<uint64_t> Time(const PropertyMap& props, mapi::PropTag tag) { return TimeOf(mapi::FindProp(props, tag)); }

std::string HtmlBody(const mapi::MessageData& message) {
  using namespace mime::detail;
  const PropertyMap& p = message.props;
  if (const PropValue* value = mapi::FindProp(p, mapi::PidTagHtml); value && !value->Get<mapi::Bytes>()->empty()) {
    const mapi::Bytes& bytes = *value->Get<mapi::Bytes>();
    const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const int32_t codePage = mapi::GetLong(p, mapi::PidTagInternetCodepage, IsValidUtf8(raw) ? 65001 : 1252);
    std::string html, error;
    if (codePage == 65001 || !mapi::String8ToUtf8(raw, static_cast<uint32_t>(codePage), html, error)) {
      html = codePage == 65001 ? ValidUtf8(raw) : Utf8OrWindows1252(raw);
    }
    return HtmlCharsetToUtf8(html);
  }
  if (std::string html = Text(p, PidTagBodyHtmlText); !html.empty()) return HtmlCharsetToUtf8(html);
  std::string rtfText, error;
  if (const PropValue* value = mapi::FindProp(p, mapi::PidTagRtfCompressed)) {
    rtf::Bytes rtfBytes;
    if (rtf::DecompressRtf(*value->Get<mapi::Bytes>(), rtfBytes, error)) {
      rtfText.assign(rtfBytes.begin(), rtfBytes.end());
      std::string html;
      if (rtf::GetEncapsulation(rtfText) == rtf::Encapsulation::Html && rtf::ExtractHtmlFromRtf(rtfText, html)) {
        return HtmlCharsetToUtf8(html);
      }
    }
  }
  return {};
}

std::string TextBody(const mapi::MessageData& message) {
  if (std::string text = Text(message.props, mapi::PidTagBody); !text.empty()) return text;
  if (const PropValue* value = mapi::FindProp(message.props, mapi::PidTagRtfCompressed)) {
    rtf::Bytes rtfBytes;
    std::string error, text;
    if (rtf::DecompressRtf(*value->Get<mapi::Bytes>(), rtfBytes, error) &&
        rtf::ExtractTextFromRtf(std::string(rtfBytes.begin(), rtfBytes.end()), text)) {
      return text;
    }
  }
  return {};
}

bool RtfBody(const mapi::MessageData& message, std::string& rtfText, std::string& error) {
  if (const PropValue* value = mapi::FindProp(message.props, mapi::PidTagRtfCompressed)) {
    rtf::Bytes rtfBytes;
    if (!rtf::DecompressRtf(*value->Get<mapi::Bytes>(), rtfBytes, error)) {
      error = "the item's RTF body is damaged: " + error;
      return false;
    }
    rtfText.assign(rtfBytes.begin(), rtfBytes.end());
    return true;
  }
  if (std::string html = HtmlBody(message); !html.empty()) {
    rtfText = rtf::EncapsulateHtmlInRtf(html);
    return true;
  }
  rtfText = rtf::EncapsulateTextInRtf(TextBody(message));
  return true;
}

int64_t UnixFromFileTime(uint64_t fileTime) { return mime::detail::UnixFromFileTime(fileTime); }
uint64_t FileTimeFromUnix(int64_t seconds) { return mime::detail::FileTimeFromUnix(seconds); }

std::string UtcStamp(uint64_t fileTime) {
  const std::time_t t = static_cast<std::time_t>(UnixFromFileTime(fileTime));
  std::tm tm{};
  if (!::gmtime_r(&t, &tm)) return {};
  char text[64];
  std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

bool NearestDate(uint64_t fileTime, int& year, int& month, int& day) {
  const int64_t seconds = UnixFromFileTime(fileTime) + 43200;
  const int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
  const std::time_t t = static_cast<std::time_t>(days * 86400);
  std::tm tm{};
  if (!::gmtime_r(&t, &tm) || tm.tm_year + 1900 < 1601 || tm.tm_year + 1900 > 9999) return false;
  year = tm.tm_year + 1900;
  month = tm.tm_mon + 1;
  day = tm.tm_mday;
  return true;
}

std::string SenderText(const mapi::MessageData& message) {
  const PropertyMap& p = message.props;
  std::string name = Text(p, mapi::PidTagSentRepresentingName);
  std::string address = mime::detail::SmtpAddressOf(p, mapi::PidTagSentRepresentingAddressType,
                                                    mapi::PidTagSentRepresentingEmailAddress,
                                                    mapi::PidTagSentRepresentingSmtpAddress);
  if (name.empty() && address.empty()) {
    name = Text(p, mapi::PidTagSenderName);
    address = mime::detail::SmtpAddressOf(p, mapi::PidTagSenderAddressType, mapi::PidTagSenderEmailAddress,
                                          mapi::PidTagSenderSmtpAddress);
  }
  if (name.empty()) return address;
  if (address.empty() || address == name) return name;
  return name + " <" + address + ">";
}

bool IsContactClass(std::string_view messageClass) {
  return mime::detail::EqualsAsciiNoCase(messageClass, "IPM.Contact") || StartsWithNoCase(messageClass, "IPM.Contact.");
}

bool IsCalendarClass(std::string_view messageClass) {
  return mime::detail::EqualsAsciiNoCase(messageClass, "IPM.Appointment") ||
         StartsWithNoCase(messageClass, "IPM.Appointment.") || StartsWithNoCase(messageClass, "IPM.Schedule.Meeting.");
}

bool IsTaskClass(std::string_view messageClass) {
  return mime::detail::EqualsAsciiNoCase(messageClass, "IPM.Task") || StartsWithNoCase(messageClass, "IPM.Task.") ||
         StartsWithNoCase(messageClass, "IPM.TaskRequest");
}

}  // namespace items::detail

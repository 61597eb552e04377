/*
 * Builds the recipients and attachments of the message model and reads single values out of
 * property sets. A recipient takes its name, entry id and search key from MakeSmtpIdentity. An
 * embedded message is shown under its subject, which is read with GetText and stripped of its
 * marker by SubjectText. Attachment bytes stay shared between copies until one of them calls
 * Mutable.
 */
#include "platform/outlook/mapi/Message.h"

#include <algorithm>
#include <chrono>

#include "platform/outlook/mapi/OneOffEntryId.h"
#include "platform/outlook/mapi/PropTags.h"
#include "platform/win/Text.h"

namespace mapi {

namespace {

// MS-OXCDATA: a search key is the address type and address, upper case, with a terminating NUL.
Bytes SearchKey(const std::string& addressType, const std::string& email) {
  // Type "SMTP" and address "Ann" give "SMTP:ANN" and a zero byte. Upper case makes addresses that
  // differ only in case share a key.
  std::string key = win::ToUpper(addressType + ":" + email);
  Bytes bytes(key.begin(), key.end());
  bytes.push_back(0);
  return bytes;
}

std::string ExtensionOf(const std::string& name) {
  const auto dot = name.rfind('.');
  // The dot belongs to the extension: "report.pdf" gives ".pdf". A name whose last dot is its
  // first or last character, such as ".profile" or "notes.", has none.
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return {};
  return name.substr(dot);
}

// The 8.3 name Outlook gives a file whose long name does not fit it: six characters of the
// base name, "~1", and at most three of the extension.
std::string ShortFileName(const std::string& longName) {
  const std::string ext = ExtensionOf(longName);
  const std::string base = longName.substr(0, longName.size() - ext.size());
  // The limit of 4 counts the dot. Lengths are in UTF-16 units, not in the bytes of the UTF-8
  // text.
  const bool fits = win::Utf16Length(base) <= 8 && win::Utf16Length(ext) <= 4 &&
                    base.find(' ') == std::string::npos && base.find('.') == std::string::npos;
  if (fits) return longName;
  // "Annual report.docx" loses its space, keeps "Annual" and becomes "Annual~1.doc".
  std::string shortBase = win::Utf16Left(win::RemoveChars(base, " ."), 6);
  if (shortBase.empty()) shortBase = "ATT";
  return shortBase + "~1" + win::Utf16Left(ext, 4);
}

}  // namespace

// Makes new bytes when there are none and a duplicate when others share them. The reference must
// not be used after the object is copied again, as the copy would share the same bytes.
Bytes& SharedBytes::Mutable() {
  if (!bytes_) {
    bytes_ = std::make_shared<Bytes>();
  } else if (bytes_.use_count() > 1) {
    bytes_ = std::make_shared<Bytes>(*bytes_);
  }
  return *bytes_;
}

const Bytes& SharedBytes::Empty() {
  static const Bytes empty;
  return empty;
}

SmtpIdentity MakeSmtpIdentity(const std::string& displayName, const std::string& email) {
  SmtpIdentity identity;
  identity.name = displayName.empty() ? email : displayName;
  // The entry id contains the name, so it changes with the display name; the search key depends on
  // the address alone.
  identity.entryId = MakeOneOffEntryId({identity.name, "SMTP", email});
  identity.searchKey = SearchKey("SMTP", email);
  return identity;
}

PropertyMap MakeSmtpRecipient(const std::string& displayName, const std::string& email, int32_t recipientType) {
  SmtpIdentity identity = MakeSmtpIdentity(displayName, email);
  const std::string& name = identity.name;
  PropertyMap p;
  // In the order of their tags, each placed at the end without a search (a message's recipients
  // are made for every message read).
  const auto put = [&p](PropTag tag, PropValue value) { p.emplace_hint(p.end(), tag, std::move(value)); };
  // Keep the tags ascending when adding one: the end hint saves the search only for a tag above
  // all those present. A tag put twice would keep its first value.
  put(PidTagRecipientType, PropValue::Long(recipientType));
  put(PidTagResponsibility, PropValue::Boolean(false));
  put(PidTagObjectType, PropValue::Long(MAPI_MAILUSER));
  put(PidTagEntryId, PropValue::Binary(std::move(identity.entryId)));
  put(PidTagDisplayName, PropValue::Unicode(name));
  put(PidTagAddressType, PropValue::Unicode("SMTP"));
  put(PidTagEmailAddress, PropValue::Unicode(email));
  put(PidTagSearchKey, PropValue::Binary(std::move(identity.searchKey)));
  put(PidTagDisplayType, PropValue::Long(0));  // DT_MAILUSER
  put(PidTagSmtpAddress, PropValue::Unicode(email));
  // The 7-bit form of the name exists only for names that have one.
  if (std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    put(PidTag7BitDisplayName, PropValue::Unicode(name));
  }
  put(PidTagTransmittableDisplayName, PropValue::Unicode(name));
  put(PidTagSendRichInfo, PropValue::Boolean(false));
  put(PidTagRecipientFlags, PropValue::Long(1));  // recipSendable
  put(PidTagRecipientTrackStatus, PropValue::Long(0));
  return p;
}

AttachmentData MakeFileAttachment(const std::string& longFileName, Bytes data, const std::string& mimeTag,
                                  const std::string& contentId) {
  AttachmentData a;
  a.props[PidTagAttachMethod] = PropValue::Long(ATTACH_BY_VALUE);
  a.props[PidTagDisplayName] = PropValue::Unicode(longFileName);
  a.props[PidTagAttachLongFilename] = PropValue::Unicode(longFileName);
  a.props[PidTagAttachFilename] = PropValue::Unicode(ShortFileName(longFileName));
  const std::string ext = ExtensionOf(longFileName);
  // Extension, MIME tag and content id are left out rather than stored empty.
  if (!ext.empty()) a.props[PidTagAttachExtension] = PropValue::Unicode(ext);
  if (!mimeTag.empty()) a.props[PidTagAttachMimeTag] = PropValue::Unicode(mimeTag);
  if (!contentId.empty()) a.props[PidTagAttachContentId] = PropValue::Unicode(contentId);
  a.props[PidTagRenderingPosition] = PropValue::Long(-1);
  a.data = std::move(data);
  return a;
}

AttachmentData MakeEmbeddedAttachment(MessageData message) {
  AttachmentData a;
  // The subject has to be read first, as message is moved from below.
  const std::string subject = SubjectText(GetText(message.props, TagId(PidTagSubject)));
  a.props[PidTagAttachMethod] = PropValue::Long(ATTACH_EMBEDDED_MSG);
  a.props[PidTagDisplayName] = PropValue::Unicode(subject);
  a.props[PidTagAttachFilename] = PropValue::Unicode(subject);
  a.props[PidTagRenderingPosition] = PropValue::Long(-1);
  a.embedded = std::make_shared<MessageData>(std::move(message));
  return a;
}

const PropValue* FindProp(const PropertyMap& props, PropTag tag) {
  auto it = props.find(tag);
  return it == props.end() ? nullptr : &it->second;
}

std::string GetText(const PropertyMap& props, uint16_t propId) {
  // PT_UNICODE wins when both are there; a value that holds no string is passed over.
  for (uint16_t type : {PT_UNICODE, PT_STRING8}) {
    if (const PropValue* v = FindProp(props, MakeTag(propId, type))) {
      if (const auto* text = v->Get<std::string>()) return *text;
    }
  }
  return {};
}

int32_t GetLong(const PropertyMap& props, PropTag tag, int32_t fallback) {
  const PropValue* v = FindProp(props, tag);
  const int32_t* value = v ? v->Get<int32_t>() : nullptr;
  // The fallback also stands in for a value of another type.
  return value ? *value : fallback;
}

std::string SubjectText(const std::string& stored) {
  if (stored.size() >= 2 && stored[0] == '\x01') {
    // The counting character is one UTF-16 unit; in UTF-8 it takes one to three bytes.
    std::size_t next = 2;
    while (next < stored.size() && (static_cast<unsigned char>(stored[next]) & 0xC0) == 0x80) ++next;
    // For U+0001, U+0005 and "RE: Lunch" next stays 2 and "RE: Lunch" is returned. A count of 200
    // is U+00C8, two bytes in UTF-8, so next moves to 3.
    return stored.substr(next);
  }
  return stored;
}

uint64_t FileTimeNow() {
  using namespace std::chrono;
  const auto since1970 = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
  // Nanoseconds become 100 ns ticks, and the constant is the distance from 1601 to 1970 in ticks:
  // one second into 1970 gives the constant plus 10000000.
  return static_cast<uint64_t>(since1970 / 100) + 116444736000000000ULL;
}

}  // namespace mapi

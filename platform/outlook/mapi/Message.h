#pragma once
// Messages, recipients and attachments of the message model, as stores take them in and hand them
// out and as item files and the live mailbox make and read them: property sets (tags to values,
// texts as UTF-8) with the parts a store keeps apart from the message's own properties (the
// recipients, the attachments' data and embedded messages).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/outlook/mapi/PropValue.h"

namespace mapi {

struct AttachmentData;

// The bytes of an attachment, shared between the copies of the message that holds them: a message
// copied onto another item or into another store takes its attachments along without their bytes,
// which can be megabytes each. Changing them gives the copy bytes of its own.
class SharedBytes {
 public:
  SharedBytes() = default;
  SharedBytes(Bytes bytes) { *this = std::move(bytes); }  // NOLINT: stands in for the vector it holds
  SharedBytes& operator=(Bytes bytes) {
    if (bytes.empty()) {
      bytes_.reset();
    } else {
      bytes_ = std::make_shared<Bytes>(std::move(bytes));
    }
    return *this;
  }

  const Bytes& bytes() const { return bytes_ ? *bytes_ : Empty(); }
  operator const Bytes&() const { return bytes(); }  // NOLINT: read as the vector it holds
  const uint8_t* data() const { return bytes().data(); }
  std::size_t size() const { return bytes().size(); }
  bool empty() const { return bytes().empty(); }
  Bytes::const_iterator begin() const { return bytes().begin(); }
  Bytes::const_iterator end() const { return bytes().end(); }
  uint8_t operator[](std::size_t i) const { return bytes()[i]; }
  void clear() { bytes_.reset(); }

  // The bytes to change in place, copied first when another message shares them.
  Bytes& Mutable();

  friend bool operator==(const SharedBytes& a, const SharedBytes& b) { return a.bytes() == b.bytes(); }

 private:
  static const Bytes& Empty();
  std::shared_ptr<Bytes> bytes_;  // none when empty; changed only while not shared
};

struct MessageData {
  PropertyMap props;
  // One property set per recipient, in recipient-table order (a recipient is nothing but its
  // properties: in a PST the recipient table holds every property it has).
  std::vector<PropertyMap> recipients;
  std::vector<AttachmentData> attachments;
};

struct AttachmentData {
  // The attachment's own properties. PidTagAttachMethod says what it holds: ATTACH_BY_VALUE (the
  // default) the bytes of `data`, ATTACH_EMBEDDED_MSG the message `embedded`. A store's writer fills
  // PidTagAttachSize, PidTagAttachDataBinary or PidTagAttachDataObject itself; the reader moves
  // PidTagAttachDataBinary into `data` and the embedded message into `embedded`.
  PropertyMap props;
  SharedBytes data;
  std::shared_ptr<MessageData> embedded;
};

// A recipient as MS-OXCMSG describes one of an SMTP address: display name, e-mail address,
// address type "SMTP", recipient type (MAPI_TO, MAPI_CC, MAPI_BCC), a one-off entry id
// (MS-OXCDATA 2.2.5.1) and search key, object and display type, responsibility, rich-text flag,
// the 7-bit name (for ASCII names), SMTP address and transmittable name. PidTagRecordKey stays
// unset, as Outlook leaves it for recipients of one-off addresses.
PropertyMap MakeSmtpRecipient(const std::string& displayName, const std::string& email, int32_t recipientType);

// What names an SMTP address in a recipient, a sender or the one represented: the display name
// (the address when none is given), the one-off entry id and the search key.
struct SmtpIdentity {
  std::string name;
  Bytes entryId;
  Bytes searchKey;
};
SmtpIdentity MakeSmtpIdentity(const std::string& displayName, const std::string& email);

// A file attached by value: long file name, an 8.3 file name, extension, MIME tag, content id
// (empty: none), rendering position -1 (not rendered in the body), and the bytes.
AttachmentData MakeFileAttachment(const std::string& longFileName, Bytes data, const std::string& mimeTag = {},
                                  const std::string& contentId = {});

// An embedded message (PidTagAttachMethod 5) shown under the message's subject.
AttachmentData MakeEmbeddedAttachment(MessageData message);

// The value of a tag, or null.
const PropValue* FindProp(const PropertyMap& props, PropTag tag);
// A text property by id, whether stored as PT_UNICODE or PT_STRING8; empty when absent.
std::string GetText(const PropertyMap& props, uint16_t propId);
// PT_LONG by tag; `fallback` when absent.
int32_t GetLong(const PropertyMap& props, PropTag tag, int32_t fallback = 0);
// A subject without the two-character marker Outlook may store in front of it (U+0001, then a
// character counting the prefix such as "RE: " that the text starts with).
std::string SubjectText(const std::string& stored);

// FILETIME ticks (100 ns since 1601) of the current time.
uint64_t FileTimeNow();

}  // namespace mapi

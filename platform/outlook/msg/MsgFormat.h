#pragma once
// The layout of an MSG file (MS-OXMSG 2.1 to 2.4) as the writer and the reader share it: storage
// and stream names, property stream headers and entries, the named property mapping, and the
// GObject handles of libgsf. Internal to platform/outlook/msg.
#include <gsf/gsf.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/outlook/mapi/CodePage.h"
#include "platform/outlook/mapi/PropTags.h"
#include "platform/outlook/mapi/PropValue.h"
#include "platform/outlook/mapi/ValueBytes.h"
#include "platform/win/Codec.h"

namespace msgfile::format {

// MS-OXMSG 2.1: names inside the compound file.
inline constexpr std::string_view kPropertiesStream = "__properties_version1.0";
inline constexpr std::string_view kNameIdStorage = "__nameid_version1.0";
inline constexpr std::string_view kRecipientPrefix = "__recip_version1.0_#";
inline constexpr std::string_view kAttachmentPrefix = "__attach_version1.0_#";

// MS-OXMSG 2.4.1: the header in front of the property entries.
constexpr std::size_t kTopHeaderSize = 32;       // the message at the root of the file
constexpr std::size_t kEmbeddedHeaderSize = 24;  // an embedded message
constexpr std::size_t kSubObjectHeaderSize = 8;  // a recipient or an attachment
// Offsets in the message headers (after 8 reserved bytes).
constexpr std::size_t kNextRecipientIdAt = 8;
constexpr std::size_t kNextAttachmentIdAt = 12;
constexpr std::size_t kRecipientCountAt = 16;
constexpr std::size_t kAttachmentCountAt = 20;

// MS-OXMSG 2.4.2: one property entry: tag, flags, and the value or (for values kept in a stream of
// their own) the size.
constexpr std::size_t kEntrySize = 16;
constexpr uint32_t PROPATTR_READABLE = 0x00000002;
constexpr uint32_t PROPATTR_WRITABLE = 0x00000004;
// The size of a PT_OBJECT entry whose value is an embedded message storage.
constexpr uint32_t kObjectEntrySize = 0xFFFFFFFF;

// PidTagStoreSupportMask bit that says texts are PT_UNICODE.
constexpr int32_t STORE_UNICODE_OK = 0x00040000;
// PidTagAttachDataBinary and PidTagAttachDataObject: the attachment's bytes or embedded message.
constexpr uint16_t kAttachDataId = mapi::TagId(mapi::PidTagAttachDataBinary);
// ATTACH_OLE: the attachment storage holds an OLE object's own storage, not a message.
constexpr int32_t ATTACH_OLE = 6;
constexpr uint32_t kWindows1252 = 1252;

constexpr uint16_t kFirstNamedId = 0x8000;

// MS-OXMSG 2.2.3: the streams of the named property mapping storage.
constexpr mapi::PropTag kGuidStreamTag = 0x00020102;
constexpr mapi::PropTag kEntryStreamTag = 0x00030102;
constexpr mapi::PropTag kStringStreamTag = 0x00040102;
// GUID index 1 and 2 stand for these two property sets; 3 and up for the GUID stream's entries.
inline constexpr std::array<uint8_t, 16> kPsMapi = {0x28, 0x03, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                    0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
inline constexpr std::array<uint8_t, 16> kPsPublicStrings = {0x29, 0x03, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                             0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
constexpr uint16_t kPsMapiIndex = 1;
constexpr uint16_t kPsPublicStringsIndex = 2;
constexpr uint16_t kFirstStreamGuidIndex = 3;
// The per-name hash streams: 0x1F of them, from stream id 0x1000.
constexpr uint16_t kHashStreamBase = 0x1000;
constexpr uint32_t kHashStreamCount = 0x1F;

// The class of a message storage (root and embedded): {00020D0B-0000-0000-C000-000000000046}.
inline constexpr std::array<uint8_t, 16> kMessageClsid = {0x0B, 0x0D, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                          0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

// "__substg1.0_XXXXYYYY": the stream of a value kept outside the property stream.
std::string SubstgName(mapi::PropTag tag);
// "__substg1.0_XXXXYYYY-NNNNNNNN": value N of a multi-valued text or binary property.
std::string SubstgValueName(mapi::PropTag tag, uint32_t index);
// "<prefix>XXXXXXXX" (eight upper-case hexadecimal digits), and its inverse.
std::string NumberedName(std::string_view prefix, uint32_t number);
bool ParseNumberedName(std::string_view name, std::string_view prefix, uint32_t& number);

// Where a value lives: in the 8 bytes of its entry (fixed-size types of at most 8 bytes) or in a
// stream of its own (texts, binaries, PT_CLSID, PT_OBJECT and every multi-valued type).
bool IsInlineType(uint16_t type);
// Multi-valued types whose values each get a stream of their own, behind a stream of lengths.
bool IsVariableMultiType(uint16_t type);

// The CRC-32 a string name is hashed with to pick its hash stream: the reflected 0x04C11DB7
// polynomial as Outlook runs it, seeded with 0 and without the final inversion.
uint32_t NameCrc32(std::span<const uint8_t> bytes);
// MS-OXMSG 2.2.3.2: the stream id (0x1000 to 0x101E) of a name's hash stream.
uint16_t HashStreamId(uint32_t key, uint16_t guidIndex, bool isString);
// MS-OXMSG 2.2.3.1.2: the second half of an entry: property index, GUID index and kind.
uint32_t IndexAndKind(uint16_t propertyIndex, uint16_t guidIndex, bool isString);

// Little-endian access: the suite's one codec.
using win::Get32;
using win::Get64;
using win::Put16;
using win::Put32;
using win::Put64;
inline void Append32(mapi::Bytes& out, uint32_t v) {
  const std::size_t at = out.size();
  out.resize(at + 4);
  Put32(&out[at], v);
}

// A GObject reference that is dropped with the holder.
template <typename T>
class GPtr {
 public:
  GPtr() = default;
  explicit GPtr(T* p) : p_(p) {}
  GPtr(const GPtr&) = delete;
  GPtr& operator=(const GPtr&) = delete;
  GPtr(GPtr&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  GPtr& operator=(GPtr&& o) noexcept {
    if (this != &o) {
      reset();
      p_ = o.p_;
      o.p_ = nullptr;
    }
    return *this;
  }
  ~GPtr() { reset(); }
  void reset() {
    if (p_) g_object_unref(p_);
    p_ = nullptr;
  }
  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// The text of a GError (and frees it); `fallback` when there is none.
std::string TakeErrorText(GError*& error, std::string_view fallback);

// libgsf's types are registered once per process.
void InitGsf();

}  // namespace msgfile::format

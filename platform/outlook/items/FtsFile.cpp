/*
 * Turns a message with its recipients, attachments and embedded messages into one run of bytes and
 * back. The bytes are a 16-byte header, a table of property names, the message tree and an 8-byte
 * trailer with an end marker and a CRC-32. Writer appends to the caller's string and Reader moves
 * a cursor over a span; their methods mirror each other field by field, so a change to one side
 * needs the same change to the other. Names come before the message because properties are checked
 * against them. Failures return false with a text in the error argument.
 */
#include "platform/outlook/items/FtsFile.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <set>
#include <type_traits>
#include <variant>

#include "platform/outlook/mapi/PropTags.h"
#include "platform/win/Codec.h"

namespace fts {
namespace {

using mapi::Bytes;
using mapi::PropertyMap;
using mapi::PropTag;
using mapi::PropValue;

// Attachment content flags.
constexpr uint8_t kHasData = 0x01;
constexpr uint8_t kHasEmbedded = 0x02;

// Name kinds.
constexpr uint8_t kNumericName = 0;
constexpr uint8_t kStringName = 1;

// The signature fills the bytes before the version at offset 8, then come the version (2 bytes)
// and two zero fields (2 and 4 bytes): 8 + 2 + 2 + 4 = 16.
constexpr std::size_t kHeaderSize = 16;
// The 4-byte end marker and the 4-byte checksum.
constexpr std::size_t kTrailerSize = 8;

// ---------------------------------------------------------------------------------------------
// Writing

class Writer {
 public:
  // Keeps a reference and only appends, so the string must outlive the writer and can be inspected
  // between calls, as the checksum step does.
  explicit Writer(std::string& out) : out_(out) {}

  void U8(uint8_t v) { out_.push_back(static_cast<char>(v)); }
  void U16(uint16_t v) {
    uint8_t b[2];
    win::Put16(b, v);
    Raw(b, sizeof b);
  }
  void U32(uint32_t v) {
    uint8_t b[4];
    win::Put32(b, v);
    Raw(b, sizeof b);
  }
  void U64(uint64_t v) {
    uint8_t b[8];
    win::Put64(b, v);
    Raw(b, sizeof b);
  }
  void Raw(const void* data, std::size_t size) { out_.append(static_cast<const char*>(data), size); }

  // A length-prefixed run of bytes; false when it does not fit the 32-bit length.
  bool Sized(const void* data, std::size_t size, std::string& error) {
    // Without this test a size of 4294967296 would be cut to a prefix of 0, and the reader would
    // take the value's bytes for the next fields.
    if (size > std::numeric_limits<uint32_t>::max()) {
      error = "a value of " + std::to_string(size) + " bytes is larger than a full-transfer file holds";
      return false;
    }
    U32(static_cast<uint32_t>(size));
    Raw(data, size);
    return true;
  }

  // Same limit as Sized; nothing is appended when it fails.
  bool Count(std::size_t n, std::string& error) {
    if (n > std::numeric_limits<uint32_t>::max()) {
      error = "too many entries for a full-transfer file";
      return false;
    }
    U32(static_cast<uint32_t>(n));
    return true;
  }

  // One value of a single-valued type.
  template <typename T>
  bool Single(uint16_t base, const T& v, std::string& error) {
    // The C++ type of the value alone picks the stored form; base only serves the error text.
    if constexpr (std::is_same_v<T, int16_t>) {
      U16(static_cast<uint16_t>(v));
    } else if constexpr (std::is_same_v<T, int32_t> || std::is_same_v<T, uint32_t>) {
      U32(static_cast<uint32_t>(v));
    } else if constexpr (std::is_same_v<T, float>) {
      uint32_t bits;
      static_assert(sizeof bits == sizeof v);
      // The bit pattern is copied, not the number converted, so negative zero and NaN come back as
      // they were.
      std::memcpy(&bits, &v, sizeof bits);
      U32(bits);
    } else if constexpr (std::is_same_v<T, double>) {
      uint64_t bits;
      static_assert(sizeof bits == sizeof v);
      std::memcpy(&bits, &v, sizeof bits);
      U64(bits);
    } else if constexpr (std::is_same_v<T, int64_t> || std::is_same_v<T, uint64_t>) {
      U64(static_cast<uint64_t>(v));
    } else if constexpr (std::is_same_v<T, bool>) {
      U8(v ? 1 : 0);
    } else if constexpr (std::is_same_v<T, std::string>) {
      return Sized(v.data(), v.size(), error);
    } else if constexpr (std::is_same_v<T, Bytes>) {
      return Sized(v.data(), v.size(), error);
    } else if constexpr (std::is_same_v<T, mapi::Clsid>) {
      Raw(v.bytes.data(), v.bytes.size());
    } else {
      error = "a value of type " + std::to_string(base) + " cannot be written";
      return false;
    }
    return true;
  }

  // Writes the value without its type: the reader finds the type in the tag that Props puts in
  // front, so the held alternative has to agree with that tag.
  bool Value(const PropValue& value, std::string& error) {
    const uint16_t base = value.type() & ~mapi::MV_FLAG;
    return std::visit(
        [&](const auto& v) -> bool {
          using T = std::decay_t<decltype(v)>;
          // Props leaves object values out before calling here, so this branch only answers a
          // direct call.
          if constexpr (std::is_same_v<T, mapi::ObjectRef>) {
            error = "PT_OBJECT values are not written";
            return false;
          } else if constexpr (std::is_same_v<T, std::vector<int16_t>> || std::is_same_v<T, std::vector<int32_t>> ||
                               std::is_same_v<T, std::vector<float>> || std::is_same_v<T, std::vector<double>> ||
                               std::is_same_v<T, std::vector<int64_t>> || std::is_same_v<T, std::vector<uint64_t>> ||
                               std::is_same_v<T, std::vector<std::string>> || std::is_same_v<T, std::vector<Bytes>> ||
                               std::is_same_v<T, std::vector<mapi::Clsid>>) {
            // A multi-valued property is its count followed by the elements without padding: three
            // int16_t values take 4 + 3 * 2 = 10 bytes, an empty list just the 4 bytes of a zero
            // count.
            if (!Count(v.size(), error)) return false;
            for (const auto& element : v) {
              if (!Single(base, element, error)) return false;
            }
            return true;
          } else {
            return Single(base, v, error);
          }
        },
        value.data());
  }

  // Works in two passes, because the count goes in front of the entries and must cover only those
  // that are really written. The pointers in kept stay valid since props is not changed meanwhile.
  bool Props(const PropertyMap& props, const mapi::ItemMessage& item, std::string& error) {
    std::vector<const std::pair<const PropTag, PropValue>*> kept;
    for (const auto& entry : props) {
      const uint16_t id = mapi::TagId(entry.first);
      // Reader::Value has no case for PT_OBJECT, so one such entry would make the whole file
      // unreadable. Embedded messages travel through the attachment instead.
      if (entry.second.type() == mapi::PT_OBJECT) continue;
      // Ids from 0x8000 on mean something only through the name table, and Reader::Props refuses
      // one that is not in it.
      if (id >= 0x8000 && (id == 0xFFFF || !item.names.contains(id))) continue;
      kept.push_back(&entry);
    }
    if (!Count(kept.size(), error)) return false;
    for (const auto* entry : kept) {
      U32(entry->first);
      if (!Value(entry->second, error)) return false;
    }
    return true;
  }

  // Writes properties, recipients and attachments in the order Reader::Message expects. Embedded
  // messages recurse with the same item, so the whole tree shares one name table.
  bool Message(const mapi::MessageData& message, const mapi::ItemMessage& item, int depth, std::string& error) {
    // The outermost message has depth 0, so kMaxDepth embedded levels below it still pass. The
    // reader applies the same limit, which keeps written files readable.
    if (depth > kMaxDepth) {
      error = "embedded messages nest deeper than " + std::to_string(kMaxDepth) + " levels";
      return false;
    }
    if (!Props(message.props, item, error)) return false;
    if (!Count(message.recipients.size(), error)) return false;
    for (const PropertyMap& recipient : message.recipients) {
      if (!Props(recipient, item, error)) return false;
    }
    if (!Count(message.attachments.size(), error)) return false;
    for (const mapi::AttachmentData& attachment : message.attachments) {
      if (!Props(attachment.props, item, error)) return false;
      // The flags byte tells the reader which parts follow: 0x01 for data alone, 0x03 for data and
      // then an embedded message. Empty data sets no bit and stores no length.
      const uint8_t flags = static_cast<uint8_t>((attachment.data.empty() ? 0 : kHasData) |
                                                 (attachment.embedded ? kHasEmbedded : 0));
      U8(flags);
      if ((flags & kHasData) && !Sized(attachment.data.data(), attachment.data.size(), error)) return false;
      if ((flags & kHasEmbedded) && !Message(*attachment.embedded, item, depth + 1, error)) return false;
    }
    return true;
  }

 private:
  std::string& out_;
};

// ---------------------------------------------------------------------------------------------
// Reading

class Reader {
 public:
  // The span is not owned; the bytes must stay alive while the reader is used.
  explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  std::size_t Offset() const { return at_; }
  // Cannot wrap below zero, because at_ moves forward only after Need has confirmed the bytes are
  // there.
  std::size_t Left() const { return bytes_.size() - at_; }

  // Compares n with what is left instead of adding it to at_, so a huge length from the file
  // cannot overflow the sum. The cursor does not move on failure.
  bool Need(std::size_t n, const char* what, std::string& error) {
    if (n <= Left()) return true;
    error = std::string(what) + " at offset " + std::to_string(at_) + " needs " + std::to_string(n) +
            " bytes, the file has " + std::to_string(Left()) + " left";
    return false;
  }
  bool U8(uint8_t& v, const char* what, std::string& error) {
    if (!Need(1, what, error)) return false;
    v = bytes_[at_++];
    return true;
  }
  bool U16(uint16_t& v, const char* what, std::string& error) {
    if (!Need(2, what, error)) return false;
    v = win::Get16(bytes_.data() + at_);
    at_ += 2;
    return true;
  }
  bool U32(uint32_t& v, const char* what, std::string& error) {
    if (!Need(4, what, error)) return false;
    v = win::Get32(bytes_.data() + at_);
    at_ += 4;
    return true;
  }
  bool U64(uint64_t& v, const char* what, std::string& error) {
    if (!Need(8, what, error)) return false;
    v = win::Get64(bytes_.data() + at_);
    at_ += 8;
    return true;
  }
  // A count of entries, each taking at least `minEntry` bytes: a count the rest of the file cannot
  // hold is damage, found before anything is allocated for it.
  bool Count(uint32_t& n, std::size_t minEntry, const char* what, std::string& error) {
    // Kept for the message, since U32 moves the cursor past the count.
    const std::size_t start = at_;
    if (!U32(n, what, error)) return false;
    // Multiplied in 64 bits so that a large 32-bit count cannot wrap. With 100 bytes left and
    // entries of at least 23 bytes, a count of 4 passes (92) and 5 fails (115).
    if (static_cast<uint64_t>(n) * minEntry > Left()) {
      error = std::string(what) + " at offset " + std::to_string(start) + " counts " + std::to_string(n) +
              " entries, more than the " + std::to_string(Left()) + " bytes left can hold";
      return false;
    }
    return true;
  }
  template <typename Container>
  bool Sized(Container& out, const char* what, std::string& error) {
    uint32_t size = 0;
    // The length is checked against the rest of the file before assign allocates for it.
    if (!U32(size, what, error) || !Need(size, what, error)) return false;
    out.assign(bytes_.begin() + static_cast<std::ptrdiff_t>(at_), bytes_.begin() + static_cast<std::ptrdiff_t>(at_ + size));
    at_ += size;
    return true;
  }
  bool Raw(uint8_t* out, std::size_t n, const char* what, std::string& error) {
    if (!Need(n, what, error)) return false;
    std::memcpy(out, bytes_.data() + at_, n);
    at_ += n;
    return true;
  }

  template <typename T>
  bool Single(T& v, std::string& error) {
    const char* what = "a property value";
    if constexpr (std::is_same_v<T, int16_t>) {
      uint16_t bits = 0;
      if (!U16(bits, what, error)) return false;
      v = static_cast<int16_t>(bits);
    } else if constexpr (std::is_same_v<T, int32_t> || std::is_same_v<T, uint32_t>) {
      uint32_t bits = 0;
      if (!U32(bits, what, error)) return false;
      v = static_cast<T>(bits);
    } else if constexpr (std::is_same_v<T, float>) {
      uint32_t bits = 0;
      if (!U32(bits, what, error)) return false;
      std::memcpy(&v, &bits, sizeof v);
    } else if constexpr (std::is_same_v<T, double>) {
      uint64_t bits = 0;
      if (!U64(bits, what, error)) return false;
      std::memcpy(&v, &bits, sizeof v);
    } else if constexpr (std::is_same_v<T, int64_t> || std::is_same_v<T, uint64_t>) {
      uint64_t bits = 0;
      if (!U64(bits, what, error)) return false;
      v = static_cast<T>(bits);
    } else if constexpr (std::is_same_v<T, bool>) {
      uint8_t byte = 0;
      if (!U8(byte, what, error)) return false;
      // Writer stores only 0 or 1, so another byte means damage and is refused rather than read as
      // true.
      if (byte > 1) {
        error = "a boolean at offset " + std::to_string(at_ - 1) + " is " + std::to_string(byte) + ", not 0 or 1";
        return false;
      }
      v = byte == 1;
    } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, Bytes>) {
      return Sized(v, what, error);
    } else if constexpr (std::is_same_v<T, mapi::Clsid>) {
      return Raw(v.bytes.data(), v.bytes.size(), what, error);
    }
    return true;
  }

  // Smallest stored size of one value of a single-valued type (a length prefix for the others).
  static std::size_t MinSize(uint16_t base) {
    const std::size_t fixed = mapi::FixedSize(base);
    // A string or byte run may be empty, and then it is just its 4-byte length prefix.
    return fixed != 0 ? fixed : 4;
  }

  template <typename T>
  bool Typed(uint16_t type, PropValue& out, std::string& error) {
    T v{};
    if (!Single(v, error)) return false;
    // Make receives the type from the tag along with the decoded data, and its refusal fails the
    // read.
    return PropValue::Make(type, PropValue::Data(std::move(v)), out, error);
  }
  template <typename T>
  bool TypedMv(uint16_t type, PropValue& out, std::string& error) {
    const uint16_t base = type & ~mapi::MV_FLAG;
    uint32_t n = 0;
    // The count is tested before the vector is sized: 1000 values of 8 bytes need 8000 bytes left
    // in the file, or nothing is allocated.
    if (!Count(n, MinSize(base), "a multi-valued property's count", error)) return false;
    std::vector<T> values(n);
    for (T& v : values) {
      if (!Single(v, error)) return false;
    }
    return PropValue::Make(type, PropValue::Data(std::move(values)), out, error);
  }

  bool Value(uint16_t type, PropValue& out, std::string& error) {
    using namespace mapi;
    // Each case must read the width that Writer::Single stores for the same C++ type. PT_LONG and
    // PT_ERROR both take 4 bytes but are held as signed and unsigned values.
    switch (type) {
      case PT_SHORT: return Typed<int16_t>(type, out, error);
      case PT_LONG: return Typed<int32_t>(type, out, error);
      case PT_ERROR: return Typed<uint32_t>(type, out, error);
      case PT_FLOAT: return Typed<float>(type, out, error);
      case PT_DOUBLE:
      case PT_APPTIME: return Typed<double>(type, out, error);
      case PT_CURRENCY:
      case PT_I8: return Typed<int64_t>(type, out, error);
      case PT_SYSTIME: return Typed<uint64_t>(type, out, error);
      case PT_BOOLEAN: return Typed<bool>(type, out, error);
      case PT_STRING8:
      case PT_UNICODE: return Typed<std::string>(type, out, error);
      case PT_BINARY:
      case PT_SVREID:
      case PT_SRESTRICT:
      case PT_ACTIONS: return Typed<Bytes>(type, out, error);
      case PT_CLSID: return Typed<Clsid>(type, out, error);
      case PT_MV_SHORT: return TypedMv<int16_t>(type, out, error);
      case PT_MV_LONG: return TypedMv<int32_t>(type, out, error);
      case PT_MV_FLOAT: return TypedMv<float>(type, out, error);
      case PT_MV_DOUBLE:
      case PT_MV_APPTIME: return TypedMv<double>(type, out, error);
      case PT_MV_CURRENCY:
      case PT_MV_I8: return TypedMv<int64_t>(type, out, error);
      case PT_MV_SYSTIME: return TypedMv<uint64_t>(type, out, error);
      case PT_MV_STRING8:
      case PT_MV_UNICODE: return TypedMv<std::string>(type, out, error);
      case PT_MV_BINARY: return TypedMv<Bytes>(type, out, error);
      case PT_MV_CLSID: return TypedMv<Clsid>(type, out, error);
      default:
        // No value byte has been read yet, so the 4 bytes before the cursor are the tag and the
        // offset points at its start.
        error = "a property of type 0x" + Hex(type) + " at offset " + std::to_string(at_ - 4) +
                " is not a type full-transfer files hold";
        return false;
    }
  }

  // Fills props in file order and stops at the first bad entry; what was added by then stays, and
  // ReadFtsBytes clears it.
  bool Props(PropertyMap& props, const mapi::ItemMessage& item, std::string& error) {
    uint32_t n = 0;
    // A property takes at least its tag and one byte of value.
    if (!Count(n, 5, "a property count", error)) return false;
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t tag = 0;
      if (!U32(tag, "a property tag", error)) return false;
      const uint16_t id = mapi::TagId(tag);
      // The name table must already be loaded into item. This also refuses id 0xFFFF, which Names
      // never lets into the table.
      if (id >= 0x8000 && !item.names.contains(id)) {
        error = "property " + mapi::TagText(tag) + " has no name in the file's name table";
        return false;
      }
      // The whole tag is the key, so 0x0037001E and 0x0037001F may stand side by side as one id
      // with two types. A repeated tag is an error because emplace would silently keep the first
      // value.
      if (props.contains(tag)) {
        error = "property " + mapi::TagText(tag) + " is listed twice";
        return false;
      }
      PropValue value;
      if (!Value(mapi::TagType(tag), value, error)) return false;
      props.emplace(tag, std::move(value));
    }
    return true;
  }

  // The counterpart of Writer::Message. Here item supplies only the names, while message is the
  // node being filled, which is the item's own data at depth 0.
  bool Message(mapi::MessageData& message, const mapi::ItemMessage& item, int depth, std::string& error) {
    // Bounds the recursion, since the nesting comes from the file and each level uses stack.
    if (depth > kMaxDepth) {
      error = "embedded messages nest deeper than " + std::to_string(kMaxDepth) + " levels";
      return false;
    }
    if (!Props(message.props, item, error)) return false;
    uint32_t n = 0;
    // A recipient without properties still stores its own property count, hence at least 4 bytes
    // each.
    if (!Count(n, 4, "the recipient count", error)) return false;
    message.recipients.resize(n);
    for (PropertyMap& recipient : message.recipients) {
      if (!Props(recipient, item, error)) return false;
    }
    // An attachment takes at least its property count and its flags.
    if (!Count(n, 5, "the attachment count", error)) return false;
    message.attachments.resize(n);
    for (mapi::AttachmentData& attachment : message.attachments) {
      if (!Props(attachment.props, item, error)) return false;
      uint8_t flags = 0;
      if (!U8(flags, "an attachment's flags", error)) return false;
      // An unknown bit could announce a part this reader cannot skip, and all later fields would
      // be read from the wrong place.
      if (flags & ~(kHasData | kHasEmbedded)) {
        error = "an attachment's flags at offset " + std::to_string(at_ - 1) + " hold unknown bits";
        return false;
      }
      if ((flags & kHasData) && !Sized(attachment.data.Mutable(), "an attachment's data", error)) return false;
      if (flags & kHasEmbedded) {
        // Each level is parsed completely before it is attached, so a failed embedded message
        // never hangs on its attachment.
        auto embedded = std::make_shared<mapi::MessageData>();
        if (!Message(*embedded, item, depth + 1, error)) return false;
        attachment.embedded = std::move(embedded);
      }
    }
    return true;
  }

  // Must run before Message, because Props looks up ids in the table built here.
  bool Names(mapi::ItemMessage& item, std::string& error) {
    uint32_t n = 0;
    // id, GUID, kind and a 4-byte number or length
    if (!Count(n, 2 + 16 + 1 + 4, "the name count", error)) return false;
    for (uint32_t i = 0; i < n; ++i) {
      uint16_t id = 0;
      if (!U16(id, "a named property's id", error)) return false;
      // The same range that WriteFtsBytes keeps: ids below 0x8000 need no name and 0xFFFF is not
      // accepted as a named id.
      if (id < 0x8000 || id == 0xFFFF) {
        error = "named property id 0x" + Hex(id) + " is outside 0x8000 to 0xFFFE";
        return false;
      }
      // Two names for one id would leave open which one its properties mean.
      if (item.names.contains(id)) {
        error = "named property id 0x" + Hex(id) + " is named twice";
        return false;
      }
      mapi::PropertyName name;
      uint8_t kind = 0;
      if (!Raw(name.guid.data(), name.guid.size(), "a property set", error) || !U8(kind, "a name's kind", error)) {
        return false;
      }
      if (kind == kNumericName) {
        if (!U32(name.lid, "a numeric name", error)) return false;
      } else if (kind == kStringName) {
        name.isString = true;
        const std::size_t start = at_;
        if (!Sized(name.name, "a string name", error)) return false;
        // WriteFtsBytes leaves out names beyond these limits, so a file it wrote does not fail
        // here.
        if (name.name.empty() || name.name.size() > kMaxNameBytes) {
          error = "the string name at offset " + std::to_string(start) + " has " + std::to_string(name.name.size()) +
                  " bytes; names have 1 to " + std::to_string(kMaxNameBytes);
          return false;
        }
      } else {
        error = "a name's kind at offset " + std::to_string(at_ - 1) + " is " + std::to_string(kind) +
                ", neither numeric (0) nor string (1)";
        return false;
      }
      item.names.emplace(id, std::move(name));
    }
    return true;
  }

  static std::string Hex(uint32_t v) { return win::ToHexNumber(v, true, 4); }

 private:
  std::span<const uint8_t> bytes_;
  std::size_t at_ = 0;
};

}  // namespace

// Empty input gives 0, the starting value zlib returns for a null buffer.
uint32_t Crc32(std::span<const uint8_t> bytes) {
  uLong crc = crc32(0L, Z_NULL, 0);
  // zlib takes at most 4 GiB per call.
  std::size_t at = 0;
  while (at < bytes.size()) {
    // Each call continues from the crc of the one before, so the pieces give the same result as
    // one run: 2.5 GiB goes through as 1, 1 and 0.5 GiB.
    const std::size_t n = std::min<std::size_t>(bytes.size() - at, 1u << 30);
    crc = crc32(crc, bytes.data() + at, static_cast<uInt>(n));
    at += n;
  }
  return static_cast<uint32_t>(crc);
}

// Replaces the content of bytes. On failure bytes is left empty and error says why; on success the
// string holds the complete file.
bool WriteFtsBytes(const mapi::ItemMessage& item, std::string& bytes, std::string& error) {
  bytes.clear();
  // Only ids from 0x8000 on need a name; a name this file cannot hold (empty, or longer than
  // kMaxNameBytes) is left out with the properties that use it, as a property without a name is.
  mapi::ItemMessage named;
  // The result holds only names; the message data stays in item and is not copied into named.
  for (const auto& [id, name] : item.names) {
    if (id < 0x8000 || id == 0xFFFF) continue;
    if (name.isString && (name.name.empty() || name.name.size() > kMaxNameBytes)) continue;
    named.names.emplace(id, name);
  }
  Writer w(bytes);
  w.Raw(kMagic, sizeof kMagic);
  w.U16(kVersion);
  // These two zero fields fill the header up to kHeaderSize; the reader steps over them without
  // looking at their values.
  w.U16(0);
  w.U32(0);
  // At most 0x7FFF ids pass the filter above (0x8000 to 0xFFFE), so the cast loses nothing.
  w.U32(static_cast<uint32_t>(named.names.size()));
  for (const auto& [id, name] : named.names) {
    w.U16(id);
    w.Raw(name.guid.data(), name.guid.size());
    if (name.isString) {
      w.U8(kStringName);
      w.Sized(name.name.data(), name.name.size(), error);
    } else {
      w.U8(kNumericName);
      w.U32(name.lid);
    }
  }
  // Takes the filtered table and not item itself, so that a property whose name was dropped is
  // dropped too. Passing item would write ids that the reader then refuses.
  if (!w.Message(item.data, named, 0, error)) {
    bytes.clear();
    return false;
  }
  w.U32(kEndMarker);
  // The argument is computed before U32 appends, so the checksum covers everything from the
  // signature through the end marker but not itself.
  w.U32(Crc32({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}));
  return true;
}

// Checks the frame first and parses afterwards, so the body is read only when its checksum
// matches. On failure item is reset to empty and error gets a common prefix.
bool ReadFtsBytes(std::span<const uint8_t> bytes, mapi::ItemMessage& item, std::string& error) {
  // Starts from an empty item, because names and properties left from an earlier read would be
  // reported as duplicates.
  item = {};
  auto fail = [&](std::string text) {
    item = {};
    error = "not a readable full-transfer file: " + std::move(text);
    return false;
  };
  // The size test has to come first: with fewer than 16 + 8 = 24 bytes the version read and the
  // bodyEnd subtraction below would leave the buffer.
  if (bytes.size() < kHeaderSize + kTrailerSize || !std::equal(std::begin(kMagic), std::end(kMagic), bytes.begin())) {
    return fail("it does not start with the full-transfer signature");
  }
  const uint16_t version = win::Get16(bytes.data() + 8);
  // Tested before the end marker and checksum, so a file of another version is reported as such
  // and not as damaged.
  if (version != kVersion) {
    return fail("version " + std::to_string(version) + " (this program reads version " + std::to_string(kVersion) + ")");
  }
  const std::size_t bodyEnd = bytes.size() - kTrailerSize;
  if (win::Get32(bytes.data() + bodyEnd) != kEndMarker) return fail("the end marker is missing (the file is cut short?)");
  const uint32_t stored = win::Get32(bytes.data() + bodyEnd + 4);
  // The 4 added bytes are the end marker, which the writer includes in its checksum.
  if (Crc32(bytes.first(bodyEnd + 4)) != stored) return fail("the checksum does not match the content");

  // The trailer is cut off so that no field can run into it. The span still begins at byte 0, so
  // offsets in error texts are offsets in the file.
  Reader r(bytes.subspan(0, bodyEnd));
  std::string why;
  uint8_t skip[kHeaderSize];
  // The order matters and the short-circuit keeps it: skip the header already checked above, load
  // the names, then read the message that depends on them.
  if (!r.Raw(skip, kHeaderSize, "the header", why) || !r.Names(item, why) || !r.Message(item.data, item, 0, why)) {
    return fail(why);
  }
  // The counts decide where the message ends, so bytes left over mean that the content and its
  // counts disagree.
  if (r.Left() != 0) return fail(std::to_string(r.Left()) + " bytes follow the item before the end marker");
  // Names of ids no property uses are kept: they cost nothing and a store may want them.
  return true;
}

}  // namespace fts

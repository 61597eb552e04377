/*
 * Builds and parses the names, numbers and hashes that the layout of an MSG file is made of, and
 * wraps two chores of GLib and libgsf. The functions keep no state apart from the CRC table and
 * the once flag, both set up on first use under the language's or library's own locking.
 */
#include "platform/outlook/msg/MsgFormat.h"

#include <cstdio>
#include <mutex>

namespace msgfile::format {

std::string SubstgName(mapi::PropTag tag) {
  char name[32];
  std::snprintf(name, sizeof name, "__substg1.0_%08X", static_cast<unsigned>(tag));
  return name;
}

std::string SubstgValueName(mapi::PropTag tag, uint32_t index) {
  char name[48];
  std::snprintf(name, sizeof name, "__substg1.0_%08X-%08X", static_cast<unsigned>(tag), static_cast<unsigned>(index));
  return name;
}

std::string NumberedName(std::string_view prefix, uint32_t number) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%08X", static_cast<unsigned>(number));
  return std::string(prefix) + digits;
}

// Takes exactly eight digits in either case, so "__recip_version1.0_#0000000a" gives 10. `number`
// is left untouched when the name does not match.
bool ParseNumberedName(std::string_view name, std::string_view prefix, uint32_t& number) {
  if (name.size() != prefix.size() + 8 || name.substr(0, prefix.size()) != prefix) return false;
  uint32_t value = 0;
  for (char c : name.substr(prefix.size())) {
    uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<uint32_t>(c - 'A' + 10);
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<uint32_t>(c - 'a' + 10);
    } else {
      return false;
    }
    value = value << 4 | digit;
  }
  number = value;
  return true;
}

bool IsInlineType(uint16_t type) {
  switch (type) {
    case mapi::PT_SHORT:
    case mapi::PT_LONG:
    case mapi::PT_FLOAT:
    case mapi::PT_DOUBLE:
    case mapi::PT_CURRENCY:
    case mapi::PT_APPTIME:
    case mapi::PT_ERROR:
    case mapi::PT_BOOLEAN:
    case mapi::PT_I8:
    case mapi::PT_SYSTIME:
      return true;
    default:
      return false;
  }
}

bool IsVariableMultiType(uint16_t type) {
  return type == mapi::PT_MV_STRING8 || type == mapi::PT_MV_UNICODE || type == mapi::PT_MV_BINARY;
}

uint32_t NameCrc32(std::span<const uint8_t> bytes) {
  static const auto table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
      t[i] = c;
    }
    return t;
  }();
  uint32_t crc = 0;
  for (uint8_t b : bytes) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return crc;
}

uint16_t HashStreamId(uint32_t key, uint16_t guidIndex, bool isString) {
  // Key 0x8502 with GUID index 3 and a numeric name: 0x8502 ^ 6 is 0x8504, which leaves 14 modulo
  // 31, so the stream id is 0x100E.
  const uint32_t mixed = key ^ (static_cast<uint32_t>(guidIndex) << 1 | (isString ? 1u : 0u));
  return static_cast<uint16_t>(kHashStreamBase + mixed % kHashStreamCount);
}

uint32_t IndexAndKind(uint16_t propertyIndex, uint16_t guidIndex, bool isString) {
  // Property index 5, GUID index 3 and a string name give 0x00050007. ReadNames takes the same
  // fields apart, so both have to change together.
  return static_cast<uint32_t>(propertyIndex) << 16 | static_cast<uint32_t>(guidIndex & 0x7FFF) << 1 |
         (isString ? 1u : 0u);
}

std::string TakeErrorText(GError*& error, std::string_view fallback) {
  // The message is copied before the error that owns it is freed; the pointer is then nulled so
  // that the caller cannot free it again.
  std::string text = error && error->message ? std::string(error->message) : std::string(fallback);
  if (error) g_error_free(error);
  error = nullptr;
  return text;
}

void InitGsf() {
  static std::once_flag once;
  std::call_once(once, [] { gsf_init(); });
}

}  // namespace msgfile::format

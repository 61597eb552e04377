#pragma once
// Helpers of the item-file tests: named properties set the way a store hands them over (an id from
// 0x8000 with its name), and times.
#include <array>
#include <cstdint>
#include <string>

#include "platform/outlook/mapi/ItemMessage.h"
#include "platform/outlook/mapi/Message.h"
#include "platform/outlook/mapi/PropTags.h"

namespace items_test {

using Guid = std::array<uint8_t, 16>;

inline constexpr Guid kAppointment = {0x02, 0x20, 0x06, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
inline constexpr Guid kTask = {0x03, 0x20, 0x06, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
inline constexpr Guid kAddress = {0x04, 0x20, 0x06, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
inline constexpr Guid kCommon = {0x08, 0x20, 0x06, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
inline constexpr Guid kPublicStrings = {0x29, 0x03, 0x02, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
inline constexpr Guid kMeeting = {0x90, 0xDA, 0xD8, 0x6E, 0x0B, 0x45, 0x1B, 0x10,
                                  0x98, 0xDA, 0x00, 0xAA, 0x00, 0x3F, 0x13, 0x05};

// The id of a name in the item, given one on first use.
inline uint16_t NamedId(mapi::ItemMessage& item, const Guid& set, uint32_t lid, const std::string& text = {}) {
  for (const auto& [id, name] : item.names) {
    if (name.guid == set && name.isString == !text.empty() && (text.empty() ? name.lid == lid : name.name == text)) return id;
  }
  const uint16_t id = static_cast<uint16_t>(0x8000 + item.names.size());
  mapi::PropertyName name;
  name.guid = set;
  name.isString = !text.empty();
  name.lid = lid;
  name.name = text;
  item.names[id] = name;
  return id;
}

inline void SetNamed(mapi::ItemMessage& item, const Guid& set, uint32_t lid, const mapi::PropValue& value) {
  item.data.props[mapi::MakeTag(NamedId(item, set, lid), value.type())] = value;
}

inline void SetKeywords(mapi::ItemMessage& item, std::vector<std::string> words) {
  const mapi::PropValue value = mapi::PropValue::MvUnicode(std::move(words));
  item.data.props[mapi::MakeTag(NamedId(item, kPublicStrings, 0, "Keywords"), value.type())] = value;
}

// FILETIME of a UTC time given as seconds since 1970.
inline uint64_t FileTime(int64_t unixSeconds) {
  return static_cast<uint64_t>(unixSeconds + 11644473600LL) * 10000000ULL;
}

}  // namespace items_test

#include "tests/support/ExternalTools.h"

namespace items_test {

using testing_support::RunTool;

}  // namespace items_test

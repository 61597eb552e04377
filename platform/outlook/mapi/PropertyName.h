#pragma once
// Named properties (MS-OXCDATA 2.6.1): a property set and a number (a long id) or a string. Named
// properties use the ids from kFirstNamedPropId up, and what an id means is known only through its
// name: each store maps names to ids of its own, and an item file carries the names with the item.
#include <compare>
#include <cstdint>
#include <string>

#include "platform/win/Guid.h"

namespace mapi {

struct PropertyName {
  win::Guid guid{};      // the property set, bytes in the order of the Windows GUID structure
  bool isString = false;
  uint32_t lid = 0;      // a numeric name
  std::string name;      // a string name (UTF-8)

  static PropertyName Id(const win::Guid& set, uint32_t lid) { return {set, false, lid, {}}; }
  static PropertyName String(const win::Guid& set, std::string name) { return {set, true, 0, std::move(name)}; }

  // Two names are the same when set and kind agree and, by kind, the number or the string (its
  // case kept): the field of the other kind does not count.
  friend bool operator==(const PropertyName& a, const PropertyName& b);
  // An order that agrees with ==, for names as keys of ordered maps.
  friend std::strong_ordering operator<=>(const PropertyName& a, const PropertyName& b);
};

// Property sets of MS-OXPROPS.
extern const win::Guid PS_MAPI;              // {00020328-0000-0000-C000-000000000046}
extern const win::Guid PS_PUBLIC_STRINGS;    // {00020329-0000-0000-C000-000000000046}
extern const win::Guid PS_INTERNET_HEADERS;  // {00020386-0000-0000-C000-000000000046}
extern const win::Guid PSETID_Common;        // {00062008-0000-0000-C000-000000000046}
extern const win::Guid PSETID_Address;       // {00062004-0000-0000-C000-000000000046}
extern const win::Guid PSETID_Appointment;   // {00062002-0000-0000-C000-000000000046}
extern const win::Guid PSETID_Task;          // {00062003-0000-0000-C000-000000000046}

// The ids of named properties.
constexpr uint16_t kFirstNamedPropId = 0x8000;
constexpr uint16_t kLastNamedPropId = 0xFFFE;

}  // namespace mapi

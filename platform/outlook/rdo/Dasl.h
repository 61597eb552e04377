#pragma once
// DASL property names: how the programs name properties in table queries and in an item's Field.
//
//   "http://schemas.microsoft.com/mapi/proptag/0xPPPPTTTT"   a property by its tag
//   "http://schemas.microsoft.com/mapi/string/{GUID}/name"   a named property with a string name
//   "http://schemas.microsoft.com/mapi/id/{GUID}/0xLLLLTTTT" a named property with a numeric name
//                                                            (LLLL the number, TTTT the type; the
//                                                            four-digit form "0xLLLL" leaves the
//                                                            type open)
//   "DAV:id"       the object's entry identifier, as text
//   "DAV:hassubs"  whether a folder has sub-folders (VT_BOOL)
// Namespaces compare without regard to letter case; hexadecimal digits may be of either case.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/outlook/pst/messaging/NameToIdMap.h"

namespace rdo {

inline constexpr std::string_view kPropTagNamespace = "http://schemas.microsoft.com/mapi/proptag/";
inline constexpr std::string_view kStringNamespace = "http://schemas.microsoft.com/mapi/string/";
inline constexpr std::string_view kIdNamespace = "http://schemas.microsoft.com/mapi/id/";
inline constexpr std::string_view kDaslEntryId = "DAV:id";
inline constexpr std::string_view kDaslHasSubfolders = "DAV:hassubs";

struct DaslName {
  enum class Kind { Tag, Named, EntryId, HasSubfolders };
  Kind kind = Kind::Tag;
  uint32_t tag = 0;        // Kind::Tag
  mapi::PropertyName name;  // Kind::Named
  uint16_t type = 0;       // Kind::Named: the type asked for; 0 = whatever the property holds
};

// False, with a text naming the problem, for anything outside the forms above.
bool ParseDasl(std::string_view text, DaslName& out, std::string& error);

// "http://schemas.microsoft.com/mapi/proptag/0x3001001F".
std::string PropTagDasl(uint32_t tag);
// "http://schemas.microsoft.com/mapi/string/{00062008-0000-0000-C000-000000000046}/RidadoID".
std::string StringDasl(const win::Guid& set, std::string_view name);

}  // namespace rdo

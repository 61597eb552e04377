/*
 * Defines the property set GUIDs and one ordering of names from which equality is derived, so the
 * two cannot disagree.
 */
#include "platform/outlook/mapi/PropertyName.h"

namespace mapi {
namespace {

constexpr win::Guid MapiGuid(uint32_t data1) {
  // Data1 is laid down low byte first: 0x00020328 becomes 28 03 02 00.
  return {static_cast<uint8_t>(data1), static_cast<uint8_t>(data1 >> 8), static_cast<uint8_t>(data1 >> 16),
          static_cast<uint8_t>(data1 >> 24), 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
}

}  // namespace

const win::Guid PS_MAPI = MapiGuid(0x00020328);
const win::Guid PS_PUBLIC_STRINGS = MapiGuid(0x00020329);
const win::Guid PS_INTERNET_HEADERS = MapiGuid(0x00020386);
const win::Guid PSETID_Common = MapiGuid(0x00062008);
const win::Guid PSETID_Address = MapiGuid(0x00062004);
const win::Guid PSETID_Appointment = MapiGuid(0x00062002);
const win::Guid PSETID_Task = MapiGuid(0x00062003);

bool operator==(const PropertyName& a, const PropertyName& b) { return (a <=> b) == 0; }

std::strong_ordering operator<=>(const PropertyName& a, const PropertyName& b) {
  if (auto c = a.guid <=> b.guid; c != 0) return c;
  if (auto c = a.isString <=> b.isString; c != 0) return c;
  // Only the field of the name's kind is compared; isString is equal on both sides by now.
  return a.isString ? a.name <=> b.name : a.lid <=> b.lid;
}

}  // namespace mapi

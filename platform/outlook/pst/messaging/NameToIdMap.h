#pragma once
// The name-to-id map (MS-PST 2.4.7): which property set and name (a number or a string) each
// named property id 0x8000 + n of the store stands for. Node 0x61 holds it as a property context:
//   PidTagNameidBucketCount   number of hash buckets (251 in the files Outlook writes)
//   PidTagNameidStreamGuid    the property-set GUIDs beyond PS_MAPI and PS_PUBLIC_STRINGS, 16 bytes each
//   PidTagNameidStreamEntry   NAMEID records of 8 bytes, one per name: dwPropertyID (the number, or
//                             the offset of the name in the string stream), a 16-bit field of
//                             wGuid << 1 | N (N set for a string name; wGuid 1 is PS_MAPI, 2
//                             PS_PUBLIC_STRINGS, 3 + i the i-th GUID of the GUID stream), and
//                             wPropIdx (the property id minus 0x8000)
//   PidTagNameidStreamString  names: a 4-byte byte length, the UTF-16LE text, padding to 4 bytes
//   0x1000 + b (PT_BINARY)    hash bucket b: the NAMEID records whose hash is b, where the hash of
//                             a number is (number XOR (wGuid << 1)) and of a string (CRC-32 of
//                             its UTF-16LE text XOR (wGuid << 1 | 1)), modulo the bucket count; in a
//                             bucket a string name's dwPropertyID is that CRC, not its offset.
// The streams are kept as read and only appended to, so identifiers of existing names never move.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/outlook/mapi/PropertyName.h"
#include "platform/outlook/pst/ltp/PropValue.h"
#include "platform/win/Guid.h"

namespace pst {

// Names and property sets are the message model's (platform/outlook/mapi/PropertyName.h).
using mapi::PropertyName;
using mapi::PS_MAPI;
using mapi::PS_PUBLIC_STRINGS;
using mapi::PS_INTERNET_HEADERS;
using mapi::PSETID_Common;
using mapi::PSETID_Address;
using mapi::PSETID_Appointment;
using mapi::PSETID_Task;
using mapi::kFirstNamedPropId;
using mapi::kLastNamedPropId;

constexpr uint16_t PidTagNameidBucketBase = 0x1000;

class NameToIdMap {
 public:
  static constexpr uint32_t kDefaultBucketCount = 251;

  // Reads node 0x61's properties. A damaged map (a stream of the wrong size, a GUID index or
  // string offset outside its stream, an id given twice) is an error.
  bool Parse(const PropertyMap& props, std::string& error);
  // The property context of node 0x61: bucket count, the three streams, the non-empty buckets.
  bool ToProperties(PropertyMap& props, std::string& error) const;

  // The property id of a name; false when the map does not hold it.
  bool Find(const PropertyName& name, uint16_t& propId) const;
  // The id of a name, adding the name when the map does not hold it yet. Fails only when the
  // named-property range is used up or the name is empty.
  bool Add(const PropertyName& name, uint16_t& propId, bool& added, std::string& error);
  bool NameOf(uint16_t propId, PropertyName& name) const;
  std::size_t Size() const { return names_.size(); }

 private:
  struct Entry {
    uint32_t idOrOffset = 0;
    uint16_t guidField = 0;  // wGuid << 1 | N
    uint16_t index = 0;      // wPropIdx
  };
  static std::string Key(const PropertyName& name);
  bool GuidOf(uint16_t wGuid, win::Guid& guid) const;
  uint16_t GuidIndexFor(const win::Guid& guid);
  uint32_t Hash(const Entry& entry, uint32_t& bucketValue) const;

  uint32_t bucketCount_ = kDefaultBucketCount;
  Bytes guidStream_;
  Bytes stringStream_;
  std::vector<Entry> entries_;                    // in stream order
  std::map<uint16_t, PropertyName> names_;        // by wPropIdx
  std::map<uint16_t, uint32_t> stringCrcs_;       // by wPropIdx, for string names
  std::map<std::string, uint16_t> byKey_;         // name -> wPropIdx
};

}  // namespace pst

/*
 * Maps property names, a GUID with a number or a string, to ids counted up from kFirstNamedPropId,
 * and converts that mapping to and from the streams stored as properties. Parse validates the
 * stored streams and fills the lookup tables, Add extends streams and tables together, and
 * ToProperties writes the streams back. The hash buckets are not read: ToProperties computes them
 * again from the entries. The GUID and string streams only grow after Parse, so the indexes and
 * offsets that existing entries hold stay valid.
 */
#include "platform/outlook/pst/messaging/NameToIdMap.h"

#include <algorithm>
#include <cstring>

#include "platform/outlook/pst/messaging/PropTags.h"
#include "platform/outlook/pst/ndb/NdbFormat.h"
#include "platform/win/Text.h"

namespace pst {

namespace {

// GUID indexes 0 to 2 stand for GUIDs that take no bytes in the GUID stream. From 3 on the index
// counts 16-byte slots, so index 4 is bytes 16 to 31.
constexpr uint16_t kGuidNone = 0;
constexpr uint16_t kGuidPsMapi = 1;
constexpr uint16_t kGuidPublicStrings = 2;
constexpr uint16_t kFirstStreamGuid = 3;
// At most this many names: wPropIdx runs from 0 to 0x7FFE.
constexpr std::size_t kMaxNames = kLastNamedPropId - kFirstNamedPropId + 1;
// Outlook writes 251; a count far beyond that is damage, and would make the bucket list huge.
constexpr uint32_t kMaxBucketCount = 0x1000;

// Low byte first and without a terminator, the form in which Parse reads names back: U+00E9
// becomes E9 00.
Bytes Utf16Bytes(const std::string& text) {
  Bytes out;
  for (char16_t unit : win::Utf8ToUtf16(text)) {
    out.push_back(static_cast<uint8_t>(unit));
    out.push_back(static_cast<uint8_t>(unit >> 8));
  }
  return out;
}

const Bytes* BinaryOf(const PropertyMap& props, PropTag tag) {
  auto it = props.find(tag);
  return it == props.end() ? nullptr : it->second.Get<Bytes>();
}

}  // namespace

// Byte string used for lookups in byKey_. The GUID has a fixed length and the letter after it
// separates the two kinds, so a string name can't equal a numbered one. Strings compare exactly,
// case included.
std::string NameToIdMap::Key(const PropertyName& name) {
  std::string key(reinterpret_cast<const char*>(name.guid.data()), name.guid.size());
  if (name.isString) {
    key += 'S';
    key += name.name;
  } else {
    key += 'N';
    for (int i = 0; i < 4; ++i) key += static_cast<char>(name.lid >> (8 * i));
  }
  return key;
}

bool NameToIdMap::GuidOf(uint16_t wGuid, win::Guid& guid) const {
  if (wGuid == kGuidNone) {
    guid = {};
  } else if (wGuid == kGuidPsMapi) {
    guid = PS_MAPI;
  } else if (wGuid == kGuidPublicStrings) {
    guid = PS_PUBLIC_STRINGS;
  } else {
    const std::size_t at = static_cast<std::size_t>(wGuid - kFirstStreamGuid) * 16;
    if (at + 16 > guidStream_.size()) return false;
    std::memcpy(guid.data(), &guidStream_[at], 16);
  }
  return true;
}

// Appends the GUID to the stream when it is not there yet, so a call can change what ToProperties
// writes.
uint16_t NameToIdMap::GuidIndexFor(const win::Guid& guid) {
  if (guid == PS_MAPI) return kGuidPsMapi;
  if (guid == PS_PUBLIC_STRINGS) return kGuidPublicStrings;
  const std::size_t count = guidStream_.size() / 16;
  for (std::size_t i = 0; i < count; ++i) {
    if (std::memcmp(&guidStream_[i * 16], guid.data(), 16) == 0) return static_cast<uint16_t>(kFirstStreamGuid + i);
  }
  guidStream_.insert(guidStream_.end(), guid.begin(), guid.end());
  return static_cast<uint16_t>(kFirstStreamGuid + count);
}

// A numbered name hashes its number; a string name hashes the CRC of its text, since its offset
// says nothing about the name. With 251 buckets, number 0x8233 and guidField 6 give 0x8235, which
// is 33333, and so bucket 201.
uint32_t NameToIdMap::Hash(const Entry& entry, uint32_t& bucketValue) const {
  bucketValue = entry.idOrOffset;
  if (entry.guidField & 1) {
    auto crc = stringCrcs_.find(entry.index);
    bucketValue = crc == stringCrcs_.end() ? 0 : crc->second;
  }
  return (bucketValue ^ entry.guidField) % bucketCount_;
}

// Replaces whatever the map held. A missing stream counts as empty. On false the map keeps the
// entries read before the damage, so it must not be used.
bool NameToIdMap::Parse(const PropertyMap& props, std::string& error) {
  *this = NameToIdMap();
  if (auto it = props.find(PidTagNameidBucketCount); it != props.end()) {
    const int32_t* count = it->second.Get<int32_t>();
    if (!count || *count <= 0 || static_cast<uint32_t>(*count) > kMaxBucketCount) {
      error = "the name-to-id map has an invalid bucket count";
      return false;
    }
    bucketCount_ = static_cast<uint32_t>(*count);
  }
  const Bytes* guids = BinaryOf(props, PidTagNameidStreamGuid);
  const Bytes* entries = BinaryOf(props, PidTagNameidStreamEntry);
  const Bytes* strings = BinaryOf(props, PidTagNameidStreamString);
  if (guids) guidStream_ = *guids;
  if (strings) stringStream_ = *strings;
  if (guidStream_.size() % 16 != 0) {
    error = "the name-to-id map's GUID stream is not a whole number of GUIDs";
    return false;
  }
  if (entries && entries->size() % 8 != 0) {
    error = "the name-to-id map's entry stream is not a whole number of records";
    return false;
  }
  const std::size_t count = entries ? entries->size() / 8 : 0;
  if (count > kMaxNames) {
    error = "the name-to-id map holds more names than there are named property ids";
    return false;
  }
  for (std::size_t i = 0; i < count; ++i) {
    const uint8_t* p = entries->data() + i * 8;
    Entry e{Get32(p), Get16(p + 4), Get16(p + 6)};
    const std::string where = "name-to-id entry " + std::to_string(i) + ": ";
    if (e.index >= kMaxNames) {
      error = where + "property index " + std::to_string(e.index) + " is out of range";
      return false;
    }
    if (names_.count(e.index)) {
      error = where + "property index " + std::to_string(e.index) + " is given twice";
      return false;
    }
    PropertyName name;
    if (!GuidOf(static_cast<uint16_t>(e.guidField >> 1), name.guid)) {
      error = where + "GUID index " + std::to_string(e.guidField >> 1) + " is outside the GUID stream";
      return false;
    }
    name.isString = (e.guidField & 1) != 0;
    if (name.isString) {
      // Held in 64 bits so that adding 4 to an offset near the 32-bit limit can't wrap past the
      // check.
      const uint64_t at = e.idOrOffset;
      if (at + 4 > stringStream_.size()) {
        error = where + "string offset " + std::to_string(at) + " is outside the string stream";
        return false;
      }
      const uint32_t length = Get32(&stringStream_[at]);
      // The subtraction can't go below zero after the check above. In a 20-byte stream a string at
      // offset 8 may have at most 8 bytes.
      if (length % 2 != 0 || length > stringStream_.size() - at - 4) {
        error = where + "string of " + std::to_string(length) + " bytes does not fit the string stream";
        return false;
      }
      const uint8_t* text = &stringStream_[at + 4];
      std::u16string units(length / 2, u'\0');
      for (std::size_t k = 0; k < units.size(); ++k) units[k] = static_cast<char16_t>(Get16(text + 2 * k));
      name.name = win::Utf16ToUtf8(units);
      // Taken over the stored bytes, without length prefix or padding, just as Add does it; Hash
      // needs it for the string's bucket.
      stringCrcs_[e.index] = ComputeCrc(text, length);
    } else {
      name.lid = e.idOrOffset;
    }
    // When two entries carry the same name, emplace keeps the first: Find gives that id, while
    // NameOf still resolves both.
    byKey_.emplace(Key(name), e.index);
    names_[e.index] = std::move(name);
    entries_.push_back(e);
  }
  return true;
}

// Clears `props` first, so properties to be kept must be added afterwards.
bool NameToIdMap::ToProperties(PropertyMap& props, std::string& error) const {
  props.clear();
  props[PidTagNameidBucketCount] = PropValue::Long(static_cast<int32_t>(bucketCount_));
  props[PidTagNameidStreamGuid] = PropValue::Binary(guidStream_);
  Bytes entryStream;
  std::vector<Bytes> buckets(bucketCount_);
  for (const Entry& e : entries_) {
    uint8_t record[8];
    Put32(record, e.idOrOffset);
    Put16(record + 4, e.guidField);
    Put16(record + 6, e.index);
    entryStream.insert(entryStream.end(), record, record + 8);
    uint32_t bucketValue = 0;
    Bytes& bucket = buckets[Hash(e, bucketValue)];
    // The bucket's copy differs from the entry stream's only in its first field: for a string, the
    // CRC replaces the offset.
    Put32(record, bucketValue);
    bucket.insert(bucket.end(), record, record + 8);
  }
  props[PidTagNameidStreamEntry] = PropValue::Binary(std::move(entryStream));
  props[PidTagNameidStreamString] = PropValue::Binary(stringStream_);
  for (uint32_t b = 0; b < bucketCount_; ++b) {
    if (buckets[b].empty()) continue;
    const uint32_t id = PidTagNameidBucketBase + b;
    // Bucket properties must stay below the ids that are given to names.
    if (id >= kFirstNamedPropId) {
      error = "the name-to-id map has too many buckets";
      return false;
    }
    props[MakeTag(static_cast<uint16_t>(id), PT_BINARY)] = PropValue::Binary(std::move(buckets[b]));
  }
  return true;
}

bool NameToIdMap::Find(const PropertyName& name, uint16_t& propId) const {
  auto it = byKey_.find(Key(name));
  if (it == byKey_.end()) return false;
  propId = static_cast<uint16_t>(kFirstNamedPropId + it->second);
  return true;
}

// A known name returns its existing id with `added` false. The checks come before the first change
// to a stream, so a refused name leaves the map as it was.
bool NameToIdMap::Add(const PropertyName& name, uint16_t& propId, bool& added, std::string& error) {
  added = false;
  if (Find(name, propId)) return true;
  if (name.isString && name.name.empty()) {
    error = "a named property needs a name";
    return false;
  }
  // One past the highest index in use, not the number of names: after 0, 1 and 5 comes 6, and gaps
  // stay unused.
  const uint16_t index = names_.empty() ? 0 : static_cast<uint16_t>(names_.rbegin()->first + 1);
  if (index >= kMaxNames) {
    error = "the store has no named property id left";
    return false;
  }
  Entry e;
  e.index = index;
  const uint16_t wGuid = GuidIndexFor(name.guid);
  // The low bit marks a string and the GUID index sits above it: index 3 gives 7 for a string, 6
  // for a number.
  e.guidField = static_cast<uint16_t>(wGuid << 1 | (name.isString ? 1 : 0));
  if (name.isString) {
    const Bytes text = Utf16Bytes(name.name);
    // Must be read before the appends below, as the offset points at the length prefix.
    e.idOrOffset = static_cast<uint32_t>(stringStream_.size());
    uint8_t length[4];
    Put32(length, static_cast<uint32_t>(text.size()));
    stringStream_.insert(stringStream_.end(), length, length + 4);
    stringStream_.insert(stringStream_.end(), text.begin(), text.end());
    // Pads to a multiple of 4 so that the next string starts aligned. In an empty stream "abc"
    // takes 4 + 6 bytes, padded to 12, while its length stays 6.
    stringStream_.resize((stringStream_.size() + 3) / 4 * 4, 0);
    stringCrcs_[index] = ComputeCrc(text.data(), text.size());
  } else {
    e.idOrOffset = name.lid;
  }
  entries_.push_back(e);
  byKey_.emplace(Key(name), index);
  names_[index] = name;
  propId = static_cast<uint16_t>(kFirstNamedPropId + index);
  added = true;
  return true;
}

bool NameToIdMap::NameOf(uint16_t propId, PropertyName& name) const {
  // Without this check a smaller id would wrap around in the 16-bit cast below and could match an
  // unrelated index.
  if (propId < kFirstNamedPropId) return false;
  auto it = names_.find(static_cast<uint16_t>(propId - kFirstNamedPropId));
  if (it == names_.end()) return false;
  name = it->second;
  return true;
}

}  // namespace pst

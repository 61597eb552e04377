#pragma once
// Published names of MAPI properties for the item property tab. Every lookup takes one 32-bit key
// laid out like a property tag (property id, or a named property's LID, in the high 16 bits; the
// type with its multi-value bit in the low 16 bits), matches only that exact key, and returns the
// name or an empty text. The lookups keep no state, so any thread may call them.
#include <cstdint>
#include <string>

// The property-name lookup, for properties with ids below 0x8000: the fifteen tag groups in their
// fixed order. The directory groups are not asked: ids from 0x8000 are named properties.
std::string GetPropertyTagName(uint32_t tag);
// The same lookup, which also names the two bare secure-id bounds (keys that are no real tag).
std::string GetPropTagName(uint32_t tag);

// The named-property lookup, for properties with ids from 0x8000: the key is (LID << 16 | type).
// The nine LID tables answer first, then the three directory groups, so a key both know (36 do)
// gets its LID name. A key with zero high bits (a property named by a string) has no name.
std::string GetNamedPropertyName(uint32_t key);
// The property tab asks the same lookup by this name.
inline std::string GetNamedPropTagName(uint32_t key) { return GetNamedPropertyName(key); }

// The tag groups, each asked with the unchanged tag.
std::string GetEnvelopeTagName(uint32_t tag);           // 0x0001-0x007F
std::string GetContentTagName(uint32_t tag);            // 0x1000-0x1004
std::string GetRtfContentTagName(uint32_t tag);         // 0x1006-0x1012
std::string GetRecipientTagName(uint32_t tag);          // 0x0C00-0x0C1F
std::string GetNonTransmittableTagName(uint32_t tag);   // 0x0E00-0x0EA4
std::string GetObjectIdentityTagName(uint32_t tag);     // 0x0FF4-0x0FFF
std::string GetCommonObjectTagName(uint32_t tag);       // 0x3000-0x300D
std::string GetFormTagName(uint32_t tag);               // 0x3301-0x330A
std::string GetStoreTagName(uint32_t tag);              // 0x3400-0x35E7
std::string GetContainerTagName(uint32_t tag);          // 0x3600-0x3617
std::string GetAttachmentTagName(uint32_t tag);         // 0x3700-0x370F
std::string GetAddressBookTagName(uint32_t tag);        // 0x3900-0x3904
std::string GetProfileTagName(uint32_t tag);            // 0x3D00-0x3D12
std::string GetStatusTagName(uint32_t tag);             // 0x3E00-0x3E0D
std::string GetControlTagName(uint32_t tag);            // 0x3F00-0x3F08
// The bare id bounds 0x67F0 and 0x67FF, keyed as such (id 0, "type" 0x67F0 or 0x67FF).
std::string GetSecureIdBoundName(uint32_t tag);
// The directory (address-book) tags 0x8001-0xFFFE: first, second and third part in that order.
std::string GetDirectoryTagName(uint32_t tag);

// The LID tables, one per property set; only GetNamedPropertyName asks them.
std::string GetMeetingPropertyName(uint32_t key);
std::string GetContactPropertyName(uint32_t key);
std::string GetTaskPropertyName(uint32_t key);
std::string GetAppointmentPropertyName(uint32_t key);
std::string GetCommonPropertyName(uint32_t key);
std::string GetJournalPropertyName(uint32_t key);
std::string GetRssPropertyName(uint32_t key);
std::string GetSharingPropertyName(uint32_t key);
std::string GetNotePropertyName(uint32_t key);

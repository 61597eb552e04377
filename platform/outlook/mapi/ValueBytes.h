#pragma once
// The byte form of one property value that stores and item files share: fixed-size types
// little-endian in their size (PT_BOOLEAN one byte), PT_CLSID its 16 bytes, texts without
// terminator (PT_UNICODE as UTF-16LE, PT_STRING8 in a code page), binaries as they are, and the
// multi-valued fixed-size types their values one after another. PT_OBJECT and the multi-valued
// texts and binaries have no such form: each store or file lays them out its own way, and asks
// this codec for the items.
#include <cstdint>
#include <span>
#include <string>

#include "platform/outlook/mapi/PropValue.h"

namespace mapi {

// Whether a type has the shared byte form above.
bool HasValueBytes(uint16_t type);

// The bytes of a value; false (with error) for a type without the shared form, data that is not
// the type's C++ form, or a text the code page cannot be named for.
bool ValueToBytes(const PropValue& value, uint32_t codePage, Bytes& out, std::string& error);
// A value of a type from its bytes; false (with error) when the bytes cannot be that type (a
// fixed-size value of another size, a UTF-16 text of odd size, a list that is not whole values).
bool ValueFromBytes(uint16_t type, std::span<const uint8_t> bytes, uint32_t codePage, PropValue& out,
                    std::string& error);
// The bits of a value of a fixed-size type of at most 8 bytes, as a little-endian number (what an
// inline table cell or property entry holds); false for the other types.
bool FixedValueBits(const PropValue& value, uint64_t& bits);

}  // namespace mapi

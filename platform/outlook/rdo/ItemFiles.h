#pragma once
// Items to and from item files, through platform/outlook/items: every save-as and import code the
// programs pass (docs/item-files.md); an unknown code fails with a dispatch exception.
#include <cstdint>
#include <span>
#include <string>

#include "platform/outlook/mapi/ItemMessage.h"

namespace rdo::detail {

// Raises MAPI_E_NO_SUPPORT for a save-as format the item files do not write.
void CheckSaveFormat(int32_t format);
void WriteItemFile(const mapi::ItemMessage& message, const std::string& path, int32_t format);
// The message of the file with the names of its named properties.
mapi::ItemMessage ReadItemFile(const std::string& path, int32_t format);

// Writes bytes under a temporary name beside `path` and renames it into place: a failure leaves no
// half-written file. Raises a dispatch exception on failure.
void WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes);

}  // namespace rdo::detail

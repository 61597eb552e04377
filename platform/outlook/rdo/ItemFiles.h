#pragma once
// Items to and from item files, through platform/outlook/items: every save-as and import code the
// programs pass (docs/item-files.md); an unknown code fails with a dispatch exception.
#include <cstdint>
#include <span>
#include <string>

#include "platform/outlook/rdo/Internal.h"

namespace rdo::detail {

void SaveItemFile(const StoreContext& store, const pst::MessageData& data, const std::string& path, int32_t format);
// The message of the file, its named properties numbered for `store`.
pst::MessageData LoadItemFile(const StoreContext& store, const std::string& path, int32_t format);

// Writes bytes under a temporary name beside `path` and renames it into place: a failure leaves no
// half-written file. Raises a dispatch exception on failure.
void WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes);

}  // namespace rdo::detail

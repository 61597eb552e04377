/*
 * Turns property values into their stored bytes and back. Only object references and multi-valued
 * texts and binaries are laid out here; the other types pass straight to the mapi converters. The
 * two list helpers mirror each other: one writes count, offsets and data, the other checks that
 * layout and hands out views into its input. EncodeValue tests the value's C++ form before its
 * switch, and the std::get calls in the cases rely on that test. No state is kept between calls.
 */
#include "platform/outlook/pst/ltp/PropValue.h"

#include <vector>

#include "platform/outlook/pst/ltp/LtpBytes.h"

namespace pst {
namespace {

using ltp_detail::Append32;

// ulCount, rgulDataOffsets, then the items (MS-PST 2.3.3.4.2).
void AppendVariableList(Bytes& out, const std::vector<Bytes>& items) {
  Append32(out, static_cast<uint32_t>(items.size()));
  // Offsets count from the start of the list, so the first item begins right after the offset
  // table. Items of 3 and 5 bytes get offsets 12 and 15, and the data ends at 20.
  uint32_t offset = static_cast<uint32_t>(4 + 4 * items.size());
  for (const auto& item : items) {
    Append32(out, offset);
    offset += static_cast<uint32_t>(item.size());
  }
  for (const auto& item : items) out.insert(out.end(), item.begin(), item.end());
}

// The items are views into `bytes`, not copies, so they are usable only as long as the caller's
// buffer is.
bool SplitVariableList(std::span<const uint8_t> bytes, std::vector<std::span<const uint8_t>>& items,
                       std::string& error) {
  items.clear();
  if (bytes.empty()) return true;  // an empty list may be stored as no bytes at all
  if (bytes.size() < 4) {
    error = "multi-valued data of " + std::to_string(bytes.size()) + " bytes has no count";
    return false;
  }
  const uint32_t count = Get32(bytes.data());
  // Dividing the room instead of multiplying the count keeps a huge count from wrapping around.
  // With 12 bytes the largest count accepted is 2.
  if (count > (bytes.size() - 4) / 4) {
    error = "multi-valued count " + std::to_string(count) + " does not fit in " + std::to_string(bytes.size()) +
            " bytes";
    return false;
  }
  const std::size_t dataStart = 4 + 4 * static_cast<std::size_t>(count);
  items.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    const std::size_t begin = Get32(&bytes[4 + 4 * i]);
    // No lengths are stored: an item ends where the next one begins, and the last one at the end
    // of the data.
    const std::size_t end = i + 1 < count ? Get32(&bytes[4 + 4 * (i + 1)]) : bytes.size();
    // Equal offsets are accepted and give an empty item. Falling ones must be refused, because
    // `end - begin` would wrap.
    if (begin < dataStart || begin > end || end > bytes.size()) {
      error = "multi-valued item " + std::to_string(i) + " has offsets " + std::to_string(begin) + ".." +
              std::to_string(end) + " outside its " + std::to_string(bytes.size()) + " bytes";
      return false;
    }
    items.push_back(bytes.subspan(begin, end - begin));
  }
  return true;
}

}  // namespace

bool EncodeValue(const PropValue& value, uint32_t codePage, Bytes& out, std::string& error) {
  const uint16_t type = value.type();
  const auto& d = value.data();
  if (!mapi::DataMatchesType(type, d)) {
    out.clear();
    error = "value does not hold the C++ form of property type " + mapi::TypeText(type);
    return false;
  }
  switch (type) {
    case PT_OBJECT: {
      const auto& o = std::get<ObjectRef>(d);
      out.clear();
      Append32(out, o.nid);
      Append32(out, o.size);
      return true;
    }
    case PT_MV_UNICODE:
    case PT_MV_STRING8: {
      // Each text in its single-valued form: UTF-16LE or bytes of the code page, no terminator.
      std::vector<Bytes> items;
      for (const auto& text : std::get<std::vector<std::string>>(d)) {
        Bytes item;
        const PropValue one = type == PT_MV_UNICODE ? PropValue::Unicode(text) : PropValue::String8(text);
        // A text that cannot be converted returns here before `out` is cleared, so the caller's
        // bytes are still as they were.
        if (!mapi::ValueToBytes(one, codePage, item, error)) return false;
        items.push_back(std::move(item));
      }
      out.clear();
      AppendVariableList(out, items);
      return true;
    }
    case PT_MV_BINARY:
      out.clear();
      AppendVariableList(out, std::get<std::vector<Bytes>>(d));
      return true;
    default:
      return mapi::ValueToBytes(value, codePage, out, error);
  }
}

bool DecodeValue(uint16_t type, std::span<const uint8_t> bytes, uint32_t codePage, PropValue& out,
                 std::string& error) {
  switch (type) {
    case PT_OBJECT:
      if (bytes.size() != 8) {
        error = "object reference of " + std::to_string(bytes.size()) + " bytes, not 8";
        return false;
      }
      return PropValue::Make(type, ObjectRef{Get32(bytes.data()), Get32(bytes.data() + 4)}, out, error);
    case PT_MV_UNICODE:
    case PT_MV_STRING8: {
      std::vector<std::span<const uint8_t>> items;
      if (!SplitVariableList(bytes, items, error)) return false;
      std::vector<std::string> v;
      v.reserve(items.size());
      for (const auto& item : items) {
        PropValue one;
        // Without the flag the type is that of a single text, so each item is decoded by the same
        // rules as a property holding one text.
        if (!mapi::ValueFromBytes(static_cast<uint16_t>(type & ~MV_FLAG), item, codePage, one, error)) return false;
        v.push_back(*one.Get<std::string>());
      }
      return PropValue::Make(type, std::move(v), out, error);
    }
    case PT_MV_BINARY: {
      std::vector<std::span<const uint8_t>> items;
      if (!SplitVariableList(bytes, items, error)) return false;
      std::vector<Bytes> v;
      v.reserve(items.size());
      for (const auto& item : items) v.emplace_back(item.begin(), item.end());
      return PropValue::Make(type, std::move(v), out, error);
    }
    default:
      return mapi::ValueFromBytes(type, bytes, codePage, out, error);
  }
}

}  // namespace pst

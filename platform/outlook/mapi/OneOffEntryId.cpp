/*
 * Packs a display name, address type and address into a one-off entry id and unpacks one again.
 * Both directions share a layout of 24 fixed bytes followed by three zero-terminated texts in that
 * order. Writing uses UTF-16LE; reading also takes 8-bit texts when the flags lack the Unicode
 * bit.
 */
#include "platform/outlook/mapi/OneOffEntryId.h"

#include <algorithm>
#include <iterator>

#include "platform/win/Codec.h"
#include "platform/win/Text.h"

namespace mapi {
namespace {

// The provider uid of one-off entry ids.
constexpr uint8_t kOneOffProvider[16] = {0x81, 0x2B, 0x1F, 0xA4, 0xBE, 0xA3, 0x10, 0x19,
                                         0x9D, 0x6E, 0x00, 0xDD, 0x01, 0x0F, 0x54, 0x02};
// rgbFlags (4), the provider uid (16), version (2), flags (2); the texts follow.
constexpr std::size_t kFixedPart = 24;
constexpr uint16_t kUnicode = 0x8000;
constexpr uint16_t kMimeFormat = 0x1000;
constexpr uint16_t kNoRichInfo = 0x0001;

// Low byte first, closed by a 16-bit zero: "A" gives 41 00 00 00.
void AppendUtf16z(Bytes& out, const std::string& text) {
  for (char16_t unit : win::Utf8ToUtf16(text)) {
    out.push_back(static_cast<uint8_t>(unit));
    out.push_back(static_cast<uint8_t>(unit >> 8));
  }
  out.push_back(0);
  out.push_back(0);
}

}  // namespace

Bytes MakeOneOffEntryId(const OneOffAddress& address) {
  Bytes id(4, 0);  // rgbFlags
  id.insert(id.end(), std::begin(kOneOffProvider), std::end(kOneOffProvider));
  id.push_back(0);  // version
  id.push_back(0);
  // The three flags make 0x9001, stored as the bytes 01 90.
  constexpr uint16_t kFlags = kUnicode | kMimeFormat | kNoRichInfo;
  id.push_back(static_cast<uint8_t>(kFlags));
  id.push_back(static_cast<uint8_t>(kFlags >> 8));
  AppendUtf16z(id, address.displayName);
  AppendUtf16z(id, address.addressType);
  AppendUtf16z(id, address.address);
  return id;
}

// The result is filled in only after all three texts were read, so a false return leaves out as it
// was. Bytes after the third text are ignored.
bool ReadOneOffEntryId(std::span<const uint8_t> id, OneOffAddress& out) {
  // The length test must come first: it covers the provider uid compared here and the flags read
  // at offset 22.
  if (id.size() < kFixedPart || !std::equal(std::begin(kOneOffProvider), std::end(kOneOffProvider), id.begin() + 4))
    return false;
  const bool unicode = (win::Get16(&id[22]) & kUnicode) != 0;
  const std::size_t size = id.size();
  std::size_t at = kFixedPart;
  std::string fields[3];
  for (std::string& field : fields) {
    if (unicode) {
      std::u16string units;
      // Both bytes must be zero to end a text, since "A" is 41 00 and has one zero byte itself.
      while (at + 1 < size && (id[at] || id[at + 1])) {
        units.push_back(static_cast<char16_t>(win::Get16(&id[at])));
        at += 2;
      }
      if (at + 1 >= size) return false;  // no terminator, or half a unit left
      at += 2;
      field = win::Utf16ToUtf8(units);
    } else {
      std::string bytes;
      while (at < size && id[at]) bytes += static_cast<char>(id[at++]);
      if (at >= size) return false;
      ++at;
      field = win::Windows1252ToUtf8(bytes);
    }
  }
  out.displayName = std::move(fields[0]);
  out.addressType = std::move(fields[1]);
  out.address = std::move(fields[2]);
  return true;
}

}  // namespace mapi

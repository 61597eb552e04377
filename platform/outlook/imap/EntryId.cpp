/*
 * Packs an EntryId into a flat byte string and reads it back, checking every length before use.
 * Encoding normalises what it writes, so equal targets give equal bytes; decoding accepts only
 * input whose lengths add up exactly. The hex functions convert just the text form and do not look
 * at the layout.
 */
#include "platform/outlook/imap/EntryId.h"

#include <algorithm>
#include <vector>

#include "platform/win/Codec.h"

namespace imap {

// A random value fixed once for this back end.
const std::array<uint8_t, 16> kProviderId = {0x5b, 0x1e, 0x9a, 0x43, 0xc2, 0x7d, 0x4f, 0x18,
                                             0x96, 0x0b, 0x3e, 0xd4, 0x71, 0xa5, 0x2c, 0x68};

namespace {

void Put16(std::string& out, uint16_t v) {
  uint8_t bytes[2];
  win::Put16(bytes, v);
  out.append(reinterpret_cast<const char*>(bytes), sizeof bytes);
}
void Put32(std::string& out, uint32_t v) {
  uint8_t bytes[4];
  win::Put32(bytes, v);
  out.append(reinterpret_cast<const char*>(bytes), sizeof bytes);
}
// Neither reader checks bounds; DecodeEntryId has to do so before calling them.
uint32_t Get32(std::string_view b, size_t at) { return win::Get32(reinterpret_cast<const uint8_t*>(b.data() + at)); }
uint16_t Get16(std::string_view b, size_t at) { return win::Get16(reinterpret_cast<const uint8_t*>(b.data() + at)); }

}  // namespace

std::string EncodeEntryId(const EntryId& id) {
  std::string out(4, '\0');
  out.append(reinterpret_cast<const char*>(kProviderId.data()), kProviderId.size());
  out += char(kEntryIdVersion);
  out += char(id.type);
  out += char(id.store);
  out += '\0';
  // Fields that mean nothing for the type are written as 0, so a leftover uid in a folder id
  // cannot make two ids of one folder differ.
  Put32(out, id.type == EntryType::Store ? 0 : id.uidValidity);
  Put32(out, id.type == EntryType::Item ? id.uid : 0);
  std::string mailbox = id.mailbox.substr(0, 0xFFFF);
  // Only ASCII letters change, independent of the locale, so the bytes of UTF-8 characters stay
  // intact.
  std::transform(mailbox.begin(), mailbox.end(), mailbox.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
  Put16(out, uint16_t(mailbox.size()));
  out += mailbox;
  std::string folder = id.type == EntryType::Store ? std::string() : id.folder.substr(0, 0xFFFF);
  Put16(out, uint16_t(folder.size()));
  out += folder;
  return out;
}

bool DecodeEntryId(std::string_view b, EntryId& id, std::string& error) {
  error.clear();
  // 36 is the 32-byte fixed part plus two length fields with empty names. The explicit 4 is needed
  // because a view built from the literal alone would stop at its first zero.
  if (b.size() < 36 || b.substr(0, 4) != std::string_view("\0\0\0\0", 4) ||
      !std::equal(kProviderId.begin(), kProviderId.end(), reinterpret_cast<const uint8_t*>(b.data() + 4))) {
    error = "not an entry id of a live mailbox";
    return false;
  }
  if (static_cast<uint8_t>(b[20]) != kEntryIdVersion) {
    error = "entry id of an unknown version " + std::to_string(static_cast<uint8_t>(b[20]));
    return false;
  }
  uint8_t type = static_cast<uint8_t>(b[21]), store = static_cast<uint8_t>(b[22]);
  if (type < 1 || type > 3 || store < 1 || store > 3 || b[23] != 0) {
    error = "damaged entry id";
    return false;
  }
  size_t at = 32;
  uint16_t n = Get16(b, at);
  at += 2;
  // The extra 2 covers the folder length read next: with 36 bytes and n = 0, 34 + 0 + 2 just fits.
  if (at + n + 2 > b.size()) {
    error = "damaged entry id";
    return false;
  }
  id.mailbox = std::string(b.substr(at, n));
  at += n;
  uint16_t m = Get16(b, at);
  at += 2;
  // From here on a failure leaves id.mailbox already overwritten, so id is meaningful only after
  // true.
  if (at + m != b.size()) {
    error = "damaged entry id";
    return false;
  }
  id.folder = std::string(b.substr(at, m));
  id.type = EntryType(type);
  id.store = StoreKind(store);
  id.uidValidity = Get32(b, 24);
  id.uid = Get32(b, 28);
  return true;
}

std::string EntryIdToHex(std::string_view bytes) { return win::ToHex(bytes, true); }

// On failure bytes stays as it was.
bool EntryIdFromHex(std::string_view hex, std::string& bytes) {
  std::vector<uint8_t> out;
  if (!win::FromHex(hex, out)) return false;
  bytes.assign(out.begin(), out.end());
  return true;
}

}  // namespace imap

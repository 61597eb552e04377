#pragma once
// Entry identifiers of the live-mailbox back end: binary ids that name a store, a folder or an item
// of one mailbox for good, so that an id read in one session opens the same item in another.
//
// Layout, version 1 (integers little-endian):
//   0   4   flags, always 0 (as MAPI entry ids begin)
//   4  16   provider id kProviderId: the id belongs to this back end
//  20   1   version (1)
//  21   1   type: 1 store, 2 folder, 3 item
//  22   1   store kind (StoreKind)
//  23   1   reserved, 0
//  24   4   UIDVALIDITY of the folder (0 in a store id)
//  28   4   UID of the item (0 in a store or folder id)
//  32   2   length n of the mailbox address, then n bytes: the address in lower case (UTF-8)
//  ..   2   length m of the folder name, then m bytes: the folder's full name in UTF-8 with the
//           server's delimiter ("" in a store id)
// Nothing follows. A folder that is deleted and made again under the same name gets a new
// UIDVALIDITY, so ids of its old items no longer match: they are "not found", never another item.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace imap {

enum class StoreKind : uint8_t { Primary = 1, Archive = 2, PublicFolders = 3 };
enum class EntryType : uint8_t { Store = 1, Folder = 2, Item = 3 };

extern const std::array<uint8_t, 16> kProviderId;
inline constexpr uint8_t kEntryIdVersion = 1;

struct EntryId {
  EntryType type = EntryType::Item;
  StoreKind store = StoreKind::Primary;
  std::string mailbox;  // lower-case address
  std::string folder;   // full name, UTF-8
  uint32_t uidValidity = 0;
  uint32_t uid = 0;
};

std::string EncodeEntryId(const EntryId& id);
// False, with error, for bytes that are not an id of this back end in a version it knows.
bool DecodeEntryId(std::string_view bytes, EntryId& id, std::string& error);

// The hexadecimal text form (upper case) that callers pass around, and back.
std::string EntryIdToHex(std::string_view bytes);
bool EntryIdFromHex(std::string_view hex, std::string& bytes);

}  // namespace imap

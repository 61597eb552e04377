// The constant name tables behind the property-name lookups (PropTagNames.h). Each is sorted by
// key; the lookups search them by halving.
#pragma once

#include <cstdint>
#include <span>

namespace preview::tables {

// One row of a table. Rows must stand in ascending unsigned key order, because the search halves
// the table without checking that order; a row out of place can make itself or its neighbours
// unfindable.
struct TagName {
  // The type is part of the key: id 0x0037 with type 0x001F is 0x0037001F, and the same id with
  // type 0x001E needs its own row.
  uint32_t key;
  // Neither null nor empty: the search builds a std::string from it, and an empty text counts as
  // no match.
  const char* name;
};

extern const std::span<const TagName> kEnvelopeTable;
extern const std::span<const TagName> kContentTable;
extern const std::span<const TagName> kRtfSyncTable;
extern const std::span<const TagName> kRecipientTable;
extern const std::span<const TagName> kNonTransmittableTable;
extern const std::span<const TagName> kObjectIdentityTable;
extern const std::span<const TagName> kCommonObjectTable;
extern const std::span<const TagName> kFormTable;
extern const std::span<const TagName> kStoreTable;
extern const std::span<const TagName> kContainerTable;
extern const std::span<const TagName> kAttachmentTable;
extern const std::span<const TagName> kAddressBookObjectTable;
extern const std::span<const TagName> kProfileTable;
extern const std::span<const TagName> kStatusTable;
extern const std::span<const TagName> kDisplayTableTable;
// Asked last, after the tag groups, and only through GetPropTagName.
extern const std::span<const TagName> kSecureIdBoundsTable;
// The three directory tables are searched one after another, so each needs sorting only within
// itself.
extern const std::span<const TagName> kDirectoryFirstTable;
extern const std::span<const TagName> kDirectorySecondTable;
extern const std::span<const TagName> kDirectoryThirdTable;
extern const std::span<const TagName> kMeetingTable;
extern const std::span<const TagName> kContactTable;
extern const std::span<const TagName> kTaskTable;
extern const std::span<const TagName> kAppointmentTable;
extern const std::span<const TagName> kCommonTable;
extern const std::span<const TagName> kJournalTable;
extern const std::span<const TagName> kRssTable;
extern const std::span<const TagName> kSharingTable;
extern const std::span<const TagName> kNoteTable;

}  // namespace preview::tables

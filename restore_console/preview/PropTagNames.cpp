/*
 * Turns a 32-bit property key into its published name by binary search in constant tables. Each
 * group lookup binds one table to Find, and the combined lookups pass a list of such functions to
 * FirstAnswer, which stops at the first name found. Ordinary tags and named-property keys have
 * separate entry points, because the same number can mean different things in the two. An empty
 * text means "not here" at each level, so a miss simply moves on to the next table.
 */
#include "restore_console/preview/PropTagNames.h"

#include <algorithm>
#include <initializer_list>

#include "restore_console/preview/PropTagNameTables.h"

namespace {

using preview::tables::TagName;

// Needs a table sorted by key. lower_bound gives the first row whose key is not less than the
// wanted one, so if a key stood twice in a table, the earlier row would answer.
std::string Find(std::span<const TagName> table, uint32_t key) {
  const auto it = std::lower_bound(table.begin(), table.end(), key,
                                   [](const TagName& row, uint32_t k) { return row.key < k; });
  // lower_bound also stops at a larger key when the wanted one is absent: with rows 0x10 and 0x30,
  // asking for 0x20 lands on 0x30, which must not answer. The end test has to come first, since
  // the end has no row to read; it also covers an empty table.
  if (it == table.end() || it->key != key) return {};
  return it->name;
}

using Lookup = std::string (*)(uint32_t);

// The list order is the precedence: when two lookups know a key, the earlier one wins and the
// later is not asked. The key goes to each lookup unchanged.
std::string FirstAnswer(std::initializer_list<Lookup> order, uint32_t key) {
  for (Lookup lookup : order) {
    std::string name = lookup(key);
    if (!name.empty()) return name;
  }
  return {};
}

}  // namespace

using namespace preview::tables;

std::string GetEnvelopeTagName(uint32_t tag) { return Find(kEnvelopeTable, tag); }
std::string GetContentTagName(uint32_t tag) { return Find(kContentTable, tag); }
std::string GetRtfContentTagName(uint32_t tag) { return Find(kRtfSyncTable, tag); }
std::string GetRecipientTagName(uint32_t tag) { return Find(kRecipientTable, tag); }
std::string GetNonTransmittableTagName(uint32_t tag) { return Find(kNonTransmittableTable, tag); }
std::string GetObjectIdentityTagName(uint32_t tag) { return Find(kObjectIdentityTable, tag); }
std::string GetCommonObjectTagName(uint32_t tag) { return Find(kCommonObjectTable, tag); }
std::string GetFormTagName(uint32_t tag) { return Find(kFormTable, tag); }
std::string GetStoreTagName(uint32_t tag) { return Find(kStoreTable, tag); }
std::string GetContainerTagName(uint32_t tag) { return Find(kContainerTable, tag); }
std::string GetAttachmentTagName(uint32_t tag) { return Find(kAttachmentTable, tag); }
std::string GetAddressBookTagName(uint32_t tag) { return Find(kAddressBookObjectTable, tag); }
std::string GetProfileTagName(uint32_t tag) { return Find(kProfileTable, tag); }
std::string GetStatusTagName(uint32_t tag) { return Find(kStatusTable, tag); }
std::string GetControlTagName(uint32_t tag) { return Find(kDisplayTableTable, tag); }
std::string GetSecureIdBoundName(uint32_t tag) { return Find(kSecureIdBoundsTable, tag); }

// Find needs a table as well as a key, so each lambda fixes one table; capturing nothing, it
// converts to the plain function pointer that Lookup is.
std::string GetDirectoryTagName(uint32_t tag) {
  return FirstAnswer({[](uint32_t t) { return Find(kDirectoryFirstTable, t); },
                      [](uint32_t t) { return Find(kDirectorySecondTable, t); },
                      [](uint32_t t) { return Find(kDirectoryThirdTable, t); }},
                     tag);
}

std::string GetMeetingPropertyName(uint32_t key) { return Find(kMeetingTable, key); }
std::string GetContactPropertyName(uint32_t key) { return Find(kContactTable, key); }
std::string GetTaskPropertyName(uint32_t key) { return Find(kTaskTable, key); }
std::string GetAppointmentPropertyName(uint32_t key) { return Find(kAppointmentTable, key); }
std::string GetCommonPropertyName(uint32_t key) { return Find(kCommonTable, key); }
std::string GetJournalPropertyName(uint32_t key) { return Find(kJournalTable, key); }
std::string GetRssPropertyName(uint32_t key) { return Find(kRssTable, key); }
std::string GetSharingPropertyName(uint32_t key) { return Find(kSharingTable, key); }
std::string GetNotePropertyName(uint32_t key) { return Find(kNoteTable, key); }

// A key unknown to all the groups costs one search in each before the empty text comes back.
std::string GetPropertyTagName(uint32_t tag) {
  return FirstAnswer({GetEnvelopeTagName, GetContentTagName, GetRtfContentTagName, GetRecipientTagName,
                      GetNonTransmittableTagName, GetObjectIdentityTagName, GetCommonObjectTagName, GetFormTagName,
                      GetStoreTagName, GetContainerTagName, GetAttachmentTagName, GetAddressBookTagName,
                      GetProfileTagName, GetStatusTagName, GetControlTagName},
                     tag);
}

// The bounds come second, so they can only add names for keys the tag groups leave unanswered.
std::string GetPropTagName(uint32_t tag) {
  return FirstAnswer({GetPropertyTagName, GetSecureIdBoundName}, tag);
}

// Moving an entry can change the name shown for a key that several tables hold. The directory
// group stays last so that it answers only when no LID table does.
std::string GetNamedPropertyName(uint32_t key) {
  return FirstAnswer({GetCommonPropertyName, GetMeetingPropertyName, GetAppointmentPropertyName,
                      GetTaskPropertyName, GetJournalPropertyName, GetRssPropertyName, GetSharingPropertyName,
                      GetNotePropertyName, GetContactPropertyName, GetDirectoryTagName},
                     key);
}

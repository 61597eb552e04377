// The published-name lookups of the item property tab, against the names and the exceptions of
// the MAPI property lists they are built from.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "restore_console/preview/PropTagNameTables.h"
#include "restore_console/preview/PropTagNames.h"

namespace {

using preview::tables::TagName;
namespace t = preview::tables;

struct Group {
  const char* name;
  std::span<const TagName> table;
  std::string (*lookup)(uint32_t);
  std::size_t entries;
};

// The tag groups in the property-name lookup's order, then the directory parts, with the number of
// entries each holds.
std::vector<Group> TagGroups() {
  return {
      {"envelope", t::kEnvelopeTable, GetEnvelopeTagName, 154},
      {"content", t::kContentTable, GetContentTagName, 7},
      {"rtf", t::kRtfSyncTable, GetRtfContentTagName, 8},
      {"recipient", t::kRecipientTable, GetRecipientTagName, 37},
      {"non-transmittable", t::kNonTransmittableTable, GetNonTransmittableTagName, 70},
      {"object identity", t::kObjectIdentityTable, GetObjectIdentityTagName, 12},
      {"common object", t::kCommonObjectTable, GetCommonObjectTagName, 20},
      {"form", t::kFormTable, GetFormTagName, 15},
      {"store", t::kStoreTable, GetStoreTagName, 17},
      {"container", t::kContainerTable, GetContainerTagName, 24},
      {"attachment", t::kAttachmentTable, GetAttachmentTagName, 23},
      {"address-book object", t::kAddressBookObjectTable, GetAddressBookTagName, 3},
      {"profile", t::kProfileTable, GetProfileTagName, 23},
      {"status", t::kStatusTable, GetStatusTagName, 18},
      {"display table", t::kDisplayTableTable, GetControlTagName, 8},
      {"secure id bounds", t::kSecureIdBoundsTable, GetSecureIdBoundName, 2},
  };
}

std::vector<Group> DirectoryParts() {
  return {
      {"directory, first part", t::kDirectoryFirstTable, GetDirectoryTagName, 395},
      {"directory, second part", t::kDirectorySecondTable, GetDirectoryTagName, 276},
      {"directory, third part", t::kDirectoryThirdTable, GetDirectoryTagName, 121},
  };
}

std::vector<Group> LidTables() {
  return {
      {"meeting", t::kMeetingTable, GetMeetingPropertyName, 32},
      {"contact", t::kContactTable, GetContactPropertyName, 121},
      {"task", t::kTaskTable, GetTaskPropertyName, 38},
      {"appointment", t::kAppointmentTable, GetAppointmentPropertyName, 71},
      {"common", t::kCommonTable, GetCommonPropertyName, 71},
      {"journal", t::kJournalTable, GetJournalPropertyName, 12},
      {"rss", t::kRssTable, GetRssPropertyName, 13},
      {"sharing", t::kSharingTable, GetSharingPropertyName, 89},
      {"note", t::kNoteTable, GetNotePropertyName, 5},
  };
}

std::string Hex(uint32_t key) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", key);
  return text;
}

TEST(PropTagNames, PropertyNameLookupNamesTagsExactlyAsPublished) {
  const std::pair<uint32_t, const char*> cases[] = {
      {0x0037001F, "PR_SUBJECT"},
      {0x0037001E, "PR_SUBJECT_A"},
      {0x0037000A, ""},  // same id, the error type: no entry of its own
      {0x00170003, "PR_IMPORTANCE"},
      {0x1000001F, "PR_BODY"},
      {0x10090102, "PR_RTF_COMPRESSED"},
      {0x0C1A001F, "PR_SENDER_NAME"},
      {0x0E080003, "PR_MESSAGE_SIZE"},
      {0x0FFF0102, "PR_ENTRYID"},
      {0x3001001F, "PR_DISPLAY_NAME"},
      {0x3302 << 16 | 0x0048, "PR_FORM_CLSID"},
      {0x35E00102, "PR_IPM_SUBTREE_ENTRYID"},
      {0x3613001F, "PR_CONTAINER_CLASS"},
      {0x3701000D, "PR_ATTACH_DATA_OBJ"},
      {0x37010102, "PR_ATTACH_DATA_BIN"},
      {0x39000003, "PR_DISPLAY_TYPE"},
      {0x3D12001F, "PR_PROFILE_NAME"},
      {0x3E08001E, "PR_STATUS_STRING_A"},
      {0x3F050003, "PR_XPOS"},
      {0x3F070102, "PR_CONTROL_ID"},
      // Names in the PidTag scheme, and names that differ from their tag's published one.
      {0x0E300003, "PidTagReplItemid"},
      {0x0E300102, "PR_REPL_ITEMID"},
      {0x0E330014, "PidTagReplChangenum"},
      {0x0E340102, "PidTagReplVersionHistory"},
      {0x0E380003, "PidTagReplFlags"},
      {0x0E3C0102, "PidTagReplCopiedfromVersionhistory"},
      {0x0E3D0102, "PidTagReplCopiedfromItemid"},
      {0x0EA30102, "PidTagProviderItemId"},
      {0x0EA40102, "PidTagProviderParentItemId"},
      {0x0E28001E, "PR_NEXT_SEND_ACC_A"},
      {0x0E28001F, "PR_NEXT_SEND_ACC"},
      {0x0EA00048, "PR_ASSOCIATED_SHARING_PROVIDERPROP_TAG"},
      // Types of their own.
      {0x0E590003, "PR_LAST_MODIFIER_SID"},
      {0x0E590102, ""},
      {0x3D0F105F, "PR_SERVICE_SUPPORT_FILES"},
      {0x3D0F101E, "PR_SERVICE_SUPPORT_FILES_A"},
      {0x3D0F101F, ""},
      {0x3D10105F, "PR_SERVICE_DELETE_FILES"},
      {0x3D10101E, "PR_SERVICE_DELETE_FILES_A"},
      {0x3D10101F, ""},
      {0x3D0B001E, "PR_SERVICE_ENTRY_NAME"},
      {0x3D0B001F, ""},
      // The secure-id bounds are bare ids, not tags.
      {0x000067F0, "PROP_ID_SECURE_MIN"},
      {0x000067FF, "PROP_ID_SECURE_MAX"},
      {0x67F00003, ""},
      {0x67F00102, ""},
      {0x67FF0003, ""},
      // Gaps inside the groups' ranges.
      {0x3F060003, ""},
      {0x001C001F, ""},
      {0x0E0B0003, ""},
      {0x34010003, ""},
      {0x3606000D, ""},
      {0x37060102, ""},
      // The directory tags are named by the named-property lookup only.
      {0x8005000D, ""},
      {0x8001000B, ""},
      {0x00000000, ""},
      {0xFFFFFFFF, ""},
  };
  for (const auto& [tag, name] : cases) {
    EXPECT_EQ(GetPropTagName(tag), name) << Hex(tag);
    // The secure-id bounds are no tags: the tab's lookup of real tags leaves them unnamed.
    const bool bound = tag == 0x000067F0 || tag == 0x000067FF;
    EXPECT_EQ(GetPropertyTagName(tag), bound ? "" : name) << Hex(tag);
  }
}

// Keys that both a LID table and the directory know are named after the LID, so a property of a
// contact or task never shows an address-book name; the tag lookup never names them.
TEST(PropTagNames, KeysSharedWithTheDirectoryGetTheirLidName) {
  std::vector<uint32_t> keys;
  for (uint32_t lid : {0x8005u, 0x8048u, 0x8049u, 0x804Au, 0x804Fu, 0x8051u, 0x8053u, 0x8083u, 0x8087u, 0x8090u,
                       0x8094u, 0x80B2u, 0x80C3u, 0x80DAu, 0x80DBu, 0x8125u}) {
    keys.push_back(lid << 16 | 0x001F);
    keys.push_back(lid << 16 | 0x001E);
  }
  for (uint32_t lid : {0x8029u, 0x8112u, 0x8113u, 0x8129u}) keys.push_back(lid << 16 | 0x0003);
  for (uint32_t key : keys) {
    const std::string directory = GetDirectoryTagName(key);
    const std::string lid = GetContactPropertyName(key) + GetTaskPropertyName(key);
    EXPECT_FALSE(directory.empty()) << Hex(key) << " is not shared";
    EXPECT_EQ(lid.rfind("PidLid", 0), 0u) << Hex(key) << ": " << lid;
    EXPECT_EQ(GetNamedPropertyName(key), lid) << Hex(key);
    EXPECT_EQ(GetPropertyTagName(key), "") << Hex(key);
    if ((key & 0xFFFF) == 0x001E) {
      EXPECT_TRUE(lid.ends_with("_A")) << Hex(key) << ": " << lid;
    }
  }
  // A key whose high bits are zero names nothing, whatever its type.
  for (uint32_t type : {0x0002u, 0x0003u, 0x0005u, 0x000Bu, 0x001Eu, 0x001Fu, 0x0040u, 0x0102u, 0x1003u, 0x1102u}) {
    EXPECT_EQ(GetNamedPropertyName(type), "") << Hex(type);
  }
}

TEST(PropTagNames, NoGroupNamesTheMailUserProperties) {
  for (uint32_t id = 0x3A00; id <= 0x3AFF; ++id) {
    for (uint32_t type : {0x0002u, 0x0003u, 0x000Bu, 0x001Eu, 0x001Fu, 0x0040u, 0x0102u, 0x101Eu, 0x1102u}) {
      EXPECT_EQ(GetPropTagName(id << 16 | type), "") << Hex(id << 16 | type);
    }
  }
}

TEST(PropTagNames, NamedLookupAsksTheLidTablesBeforeTheDirectory) {
  const std::pair<uint32_t, const char*> cases[] = {
      {0x8B000003, "PidLidNoteColor"},
      {0x8B000002, ""},  // listed LID, another type
      {0x8B010003, ""},  // between two rows
      {0x0002001F, "LID_WHERE"},
      {0x0002001E, "LID_WHERE_A"},
      {0x00020003, ""},
      {0x8536001F, "PidLidNonSendtableTo"},
      {0x8536001E, "PidLidNonSendtableTo_A"},
      {0x80070003, ""},  // the multi-value bit is part of the key
      {0x80071003, "PidLidContactItemData"},
      {0x00030102, "LID_GLOBAL_OBJID"},
      {0x3001001F, ""},  // a tag name is no named-property name
      {0x0000001F, ""},  // a property named by a string
      {0x00000003, ""},
      {0x8001000B, "PR_EMS_AB_DISPLAY_NAME_OVERRIDE"},
      // Keys both the LID tables and the directory know get the LID name.
      {0x8005001F, "PidLidFileUnder"},
      {0x8005001E, "PidLidFileUnder_A"},
      {0x80290003, "PidLidAddressBookProviderArrayType"},
      {0x81120003, "PidLidTaskVersion"},
      {0x8125001F, "PidLidTaskLastDelegate"},
      // Directory names: the object form and the string forms.
      {0x8005000D, "PR_EMS_AB_MANAGER"},
      {0x8006000D, "PR_EMS_AB_HOME_MDB_O"},
      {0x8006001E, "PR_EMS_AB_HOME_MDB_A"},
      {0x8006001F, "PR_EMS_AB_HOME_MDB"},
      {0x8008000D, "PR_EMS_AB_IS_MEMBER_OF_DL"},
      {0x8008001F, "PR_EMS_AB_IS_MEMBER_OF_DL_T"},
      {0x8009001E, "PR_EMS_AB_MEMBER_T_A"},
      {0x8015001F, "PR_EMS_AB_PUBLIC_DELEGATES_T"},
      {0x811B001F, "PR_EMS_AB_REMOTE_BRIDGE_HEAD_ADDRESS"},
      {0x811B001E, "PR_EMS_AB_REMOTE_BRIDGE_HEAD_ADDRESS_A"},
      {0x800E000D, "PidTagAddressBookReports"},
      {0x800F001E, "PidTagAddressBookProxyAddresses_A"},
      {0x800F001F, "PidTagAddressBookProxyAddresses"},
      {0x800F101F, ""},  // directory strings are keyed single-valued
      {0x8170001F, "PidTagAddressBookNetworkAddress"},
      {0x8119001E, "PR_CE_SIGNATURE_A"},
      {0x8119001F, "PR_CE_SIGNATURE"},
      {0x81191102, "PR_EMS_AB_REGISTERED_ADDRESS"},
      {0x8036001F, "PR_EMS_AB_EXTENSION_ATTRIBUTE_10"},
      {0x8036001E, ""},
      {0xF000000D, "PR_EMS_AB_OTHER_RECIPS"},
      {0xFFFE001F, "PR_EMS_AB_SERVER"},
      {0x8C64001F, ""},
      {0x000067F0, ""},  // the secure-id bounds belong to the property-name lookup only
  };
  for (const auto& [key, name] : cases) {
    EXPECT_EQ(GetNamedPropertyName(key), name) << Hex(key);
    EXPECT_EQ(GetNamedPropTagName(key), name) << Hex(key);
  }
}

// Every row of every table is found by its own lookup (which also holds the tables to their
// sort order), no key is in two groups, no name is used twice, and each group holds its number
// of entries.
TEST(PropTagNames, EveryRowIsFoundAndKeysAndNamesAreUnique) {
  std::map<uint32_t, std::string> tagKeys;
  std::set<std::string> names;
  auto walk = [&](const std::vector<Group>& groups, std::map<uint32_t, std::string>& keys) {
    for (const Group& group : groups) {
      EXPECT_EQ(group.table.size(), group.entries) << group.name;
      for (const TagName& row : group.table) {
        EXPECT_EQ(group.lookup(row.key), row.name) << group.name << " " << Hex(row.key);
        EXPECT_TRUE(keys.emplace(row.key, row.name).second) << Hex(row.key) << " in two groups";
        EXPECT_TRUE(names.insert(row.name).second) << row.name << " used twice";
      }
    }
  };
  walk(TagGroups(), tagKeys);
  walk(DirectoryParts(), tagKeys);
  // LID names stand beside tag names: uniqueness of names holds within each side.
  std::map<uint32_t, std::string> lidKeys;
  names.clear();
  walk(LidTables(), lidKeys);

  std::size_t shared = 0;
  for (const auto& [key, name] : lidKeys) {
    if (key >> 16 >= 0x8000 && tagKeys.count(key)) ++shared;  // a directory key as well
    EXPECT_EQ(GetNamedPropertyName(key), [&] {
      for (const Group& g : LidTables()) {
        if (std::string n = g.lookup(key); !n.empty()) return n;
      }
      return std::string();
    }()) << Hex(key);
  }
  EXPECT_EQ(shared, 36u);
  for (const Group& part : DirectoryParts()) {
    for (const TagName& row : part.table) {
      EXPECT_EQ(GetPropTagName(row.key), "") << Hex(row.key);
      if (!lidKeys.count(row.key)) {
        EXPECT_EQ(GetNamedPropertyName(row.key), row.name) << Hex(row.key);
      }
    }
  }
  for (const Group& group : TagGroups()) {
    for (const TagName& row : group.table) {
      EXPECT_EQ(GetPropTagName(row.key), row.name) << Hex(row.key);
      // The named lookup never asks the tag groups: a low key it knows is a LID of its own.
      EXPECT_EQ(GetNamedPropertyName(row.key), lidKeys.count(row.key) ? lidKeys.at(row.key) : "") << Hex(row.key);
    }
  }
}

// The naming rule: Unicode strings bare, 8-bit strings with "_A", directory object forms with
// "_O" (or bare, with "_T" strings, for four ids), and the listed exceptions.
TEST(PropTagNames, StringAndObjectFormsFollowTheNamingRule) {
  std::map<uint32_t, std::string> all;
  for (const auto& groups : {TagGroups(), DirectoryParts()}) {
    for (const Group& group : groups) {
      for (const TagName& row : group.table) all.emplace(row.key, row.name);
    }
  }
  const std::set<uint32_t> bareObjectIds = {0x8005, 0x8008, 0x8009, 0x8015};
  for (const auto& [key, name] : all) {
    const uint32_t id = key >> 16;
    const uint32_t type = key & 0xFFFF;
    if (type == 0x001E && key != 0x3D0B001E) {
      ASSERT_GE(name.size(), 2u);
      EXPECT_EQ(name.substr(name.size() - 2), "_A") << Hex(key);
      auto unicode = all.find(id << 16 | 0x001F);
      ASSERT_NE(unicode, all.end()) << Hex(key) << " has no Unicode form";
      EXPECT_EQ(unicode->second + "_A", name) << Hex(key);
    }
    if (type == 0x101E) {
      EXPECT_EQ(name.substr(name.size() - 2), "_A") << Hex(key);
    }
    if (type == 0x001F && id != 0x8036) {
      EXPECT_TRUE(all.count(id << 16 | 0x001E)) << Hex(key) << " has no 8-bit form";
    }
    if (id >= 0x8000) {
      EXPECT_NE(type, 0x101Fu) << Hex(key);
    }
    if (id >= 0x8000 && id != 0x800E && type == 0x000D && all.count(id << 16 | 0x001F)) {
      const std::string unicode = all.at(id << 16 | 0x001F);
      if (bareObjectIds.count(id)) {
        EXPECT_EQ(unicode, name + "_T") << Hex(key);
      } else {
        EXPECT_EQ(name, unicode + "_O") << Hex(key);
      }
    }
  }
}

}  // namespace

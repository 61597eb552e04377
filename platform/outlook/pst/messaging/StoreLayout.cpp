/*
 * Builds, in memory, the nodes of an empty Outlook store and hands them back as a vector of NID,
 * parent and encoded content. BuildNewStoreLayout drives it: property maps become property
 * contexts, column lists and rows become table contexts, and a few nodes get raw bytes or a small
 * heap. The column lists are shared, so one list can feed a template node, several folders' tables
 * and a longer list derived from it. One record key generated per call ties together the store
 * object and the entry ids of its special folders. The first step that fails ends the build with
 * its error text, leaving the nodes added so far in the vector.
 */
#include "platform/outlook/pst/messaging/StoreLayout.h"

#include <cstring>

#include "platform/outlook/pst/ltp/Bth.h"
#include "platform/outlook/pst/ltp/Heap.h"
#include "platform/outlook/pst/ltp/PropertyContext.h"
#include "platform/outlook/pst/messaging/Message.h"
#include "platform/outlook/pst/messaging/NameToIdMap.h"
#include "platform/outlook/pst/messaging/PropTags.h"
#include "platform/outlook/pst/ndb/NdbFormat.h"
#include "platform/win/Guid.h"

namespace pst {

namespace {

// Replication and sync columns Outlook puts in its folder and message tables.
constexpr PropTag kPidTagReplItemid = 0x0E300102;
constexpr PropTag kPidTagReplSourceKey = 0x0E310102;  // tombstone table
constexpr PropTag kPidTagReplChangeHistory = 0x0E370102;
constexpr PropTag kPidTagReplTombstoneKey = 0x0E3E0102;

// Columns Outlook gives particular folders' tables in a new store, beyond the templates'.
const std::vector<PropTag>& RootAssocContentsColumns() {
  // The lambda runs once, on the first call, and later calls return the same vector. It starts
  // from a copy of the template's columns, so a column added to the template reaches this table
  // too.
  static const std::vector<PropTag> columns = [] {
    std::vector<PropTag> c = AssocContentsTemplateColumns();
    // A bare tag holds the property id in its high 16 bits and the type in the low 16: 0x7C060003
    // is id 0x7C06 with type 0x0003, a 32-bit integer.
    c.insert(c.end(), {PidTagLastModificationTime, 0x7C060003, 0x685D0003});
    return c;
  }();
  return columns;
}

const std::vector<PropTag>& IpmSubtreeHierarchyColumns() {
  // Rows for this table must be built with this same list, as the "Deleted Items" row is: a row
  // built from the shorter template list could never fill the extra columns.
  static const std::vector<PropTag> columns = [] {
    std::vector<PropTag> c = HierarchyTemplateColumns();
    c.insert(c.end(), {0x30200102, 0x66700102, 0x10F4000B, PidTagExtendedFolderFlags, 0x36DE0003, 0x672D0003,
                       0x68530003, 0x67310003, 0x67300014, 0x6732001F, 0x6733001F, 0x30210102});
    return c;
  }();
  return columns;
}

// The IPM subtree's contents table also shows named properties; their ids are those the blank
// store's name-to-id map gives them (BlankStoreNamedProperties).
const std::vector<PropTag>& IpmSubtreeContentsColumns() {
  static const std::vector<PropTag> columns = [] {
    std::vector<PropTag> c = ContentsTemplateColumns();
    // Tags from 0x8010 to 0x8022 are the named ones, and each depends on its name's position in
    // BlankStoreNamedProperties. 0x8013101F has id 0x8013, position 19 counting from 0, which is
    // "Keywords"; its type 0x101F is a list of Unicode strings. Reordering the names would
    // silently point these columns at other properties.
    c.insert(c.end(), {PidTagIconIndex, 0x80100003, 0x80110003, PidTagContentCount, PidTagFollowupIcon,
                       PidTagFlagStatus, 0x8012000B, 0x8013101F, 0x80140003, 0x8015000B, 0x8016000B, 0x8017000B,
                       PidTagSearchKey, PidTagInternetMessageId, 0x80180102, 0x80190040, 0x801A0040, 0x801B0040,
                       0x801C000B, PidTagToDoItemFlags, 0x6E010003, 0x0EA20003, 0x801D001F, 0x801E000B, 0x801F0003,
                       0x80200003, 0x80210003, 0x00300040, 0x00150040, 0x80220003, 0x6619001F});
    return c;
  }();
  return columns;
}

const std::vector<PropTag>& SearchRootHierarchyColumns() {
  static const std::vector<PropTag> columns = [] {
    std::vector<PropTag> c = HierarchyTemplateColumns();
    c.insert(c.end(), {0x30200102, 0x66700102, PidTagExtendedFolderFlags, PidTagCreationTime, 0x672D0003,
                       0x68530003, 0x67310003, 0x67300014, 0x6732001F, 0x6733001F});
    return c;
  }();
  return columns;
}

const std::vector<PropTag>& CommonViewsAssocContentsColumns() {
  static const std::vector<PropTag> columns = [] {
    std::vector<PropTag> c = AssocContentsTemplateColumns();
    c.insert(c.end(), {PidTagLastModificationTime, 0x68340003, 0x683A0003, 0x68410003, 0x68460003, 0x68420102,
                       0x68430102, 0x68470003, 0x68480003, 0x68530003});
    return c;
  }();
  return columns;
}

// Encodes straight into the node's content. With no rows the table still gets its column
// definitions, which is how the templates and the empty folder tables are made.
bool Table(const LtpWriteOptions& options, LayoutNode& node, const std::vector<PropTag>& columns,
           const std::vector<TableRow>& rows, std::string& error) {
  return WriteTableContext(columns, rows, node.content, error, options);
}

// Packs the values back to back, four bytes each with no header: five values give 20 bytes, and an
// empty list gives an empty buffer.
Bytes Raw(std::initializer_list<uint32_t> dwords) {
  Bytes out(dwords.size() * 4);
  std::size_t at = 0;
  for (uint32_t v : dwords) {
    Put32(&out[at], v);
    at += 4;
  }
  return out;
}

// A heap of a client signature Outlook reserves for itself, whose user root is a small record
// starting with the HID of an empty BTH: the shape of the search nodes 0xC01 and 0xE01.
bool ReservedHeap(const LtpWriteOptions& options, uint8_t clientSig, uint8_t cbKey, uint8_t cbEnt,
                  std::size_t rootSize, const std::vector<uint32_t>& rootTail, NodeContent& out, std::string& error) {
  HeapWriter heap(clientSig, options.blockData);
  HID root = 0;
  HID bth = 0;
  // The root record is allocated before the BTH, so it is the heap's first item. Its contents must
  // wait until WriteBth has returned the HID that goes into its first four bytes.
  if (!heap.Allocate(rootSize, root, error) || !WriteBth(heap, cbKey, cbEnt, {}, bth, error)) return false;
  auto item = heap.Item(root);
  Put32(item.data(), bth);
  // Tail values follow the HID from offset 4, and the size test drops those that would run past
  // the record. A 56-byte root takes six values at offsets 4 to 27; a 4-byte root has room for the
  // HID alone, so even one value would be skipped.
  for (std::size_t i = 0; i < rootTail.size() && 4 * (i + 2) <= item.size(); ++i) Put32(&item[4 * (i + 1)], rootTail[i]);
  // The user root must be set before Finish turns the heap into the node's blocks, because readers
  // find the record through it.
  heap.SetUserRoot(root);
  out.blocks = heap.Finish();
  return true;
}

}  // namespace

const std::vector<PropertyName>& BlankStoreNamedProperties() {
  // Property sets beyond those NameToIdMap.h names: PSETID_Remote and the set of the
  // "IsMentioned" property.
  static const win::Guid kRemote = {0x14, 0x20, 0x06, 0x00, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
  static const win::Guid kMentions = {0x13, 0x8F, 0xF2, 0x41, 0xF4, 0x83, 0x14, 0x41,
                                      0xA5, 0x84, 0xEE, 0xDB, 0x5A, 0x6B, 0x0B, 0xFF};
  using N = PropertyName;
  // Order matters here: the name at position n gets id 0x8000 + n, and IpmSubtreeContentsColumns
  // has ids 0x8010 to 0x8022 (positions 16 to 34) written into its tags. A new name belongs at the
  // end; one inserted earlier shifts every id after it.
  static const std::vector<PropertyName> names = {
      N::Id(PSETID_Appointment, 0x8205), N::Id(PSETID_Appointment, 0x8223), N::Id(PSETID_Appointment, 0x8231),
      N::Id(PSETID_Appointment, 0x8216), N::Id(PSETID_Appointment, 0x820D), N::Id(PSETID_Appointment, 0x820E),
      N::Id(PSETID_Appointment, 0x8235), N::Id(PSETID_Appointment, 0x8236), N::Id(PSETID_Appointment, 0x8233),
      N::String(PS_INTERNET_HEADERS, "content-class"), N::String(PS_PUBLIC_STRINGS, "DRMLicense"),
      N::String(PS_INTERNET_HEADERS, "x-cr-hashedpuzzle"), N::String(PS_INTERNET_HEADERS, "x-cr-puzzleid"),
      N::Id(PSETID_Common, 0x8580), N::Id(PSETID_Common, 0x8581),
      N::String(PS_PUBLIC_STRINGS, "urn:schemas-microsoft-com:office:outlook#storetypeprivate"),
      N::Id(PSETID_Common, 0x8510), N::Id(PSETID_Common, 0x8578), N::String(kMentions, "IsMentioned"),
      N::String(PS_PUBLIC_STRINGS, "Keywords"), N::Id(kRemote, 0x8F05), N::Id(PSETID_Common, 0x8514),
      N::Id(kRemote, 0x8F07), N::Id(PSETID_Common, 0x8503), N::Id(PSETID_Common, 0x85A8),
      N::Id(PSETID_Common, 0x8502), N::Id(PSETID_Task, 0x8104), N::Id(PSETID_Task, 0x8105),
      N::Id(PSETID_Task, 0x811C), N::String(PS_INTERNET_HEADERS, "x-ms-exchange-organization-authdomain"),
      N::String(PS_PUBLIC_STRINGS, "DoNotForward"), N::Id(PSETID_Common, 0x8570), N::Id(PSETID_Task, 0x8101),
      N::Id(PSETID_Common, 0x85E0), N::Id(PSETID_Common, 0x8552),
  };
  return names;
}

// Besides the template node, this list shapes the hierarchy tables of the root folder, "Deleted
// Items" and the common views, and it is the base of the longer lists for the IPM subtree and the
// search root. A change here alters all of them.
const std::vector<PropTag>& HierarchyTemplateColumns() {
  static const std::vector<PropTag> columns = {
      PidTagDisplayName,        PidTagContentCount, PidTagContentUnreadCount, PidTagSubfolders,
      kPidTagReplItemid,        PidTagReplChangenum, PidTagReplVersionHistory, PidTagReplFlags,
      PidTagContainerClass,     PidTagPstHiddenCount, PidTagPstHiddenUnread};
  return columns;
}

// Used unchanged for the template and for the contents tables of the root folder, the search root,
// "Deleted Items" and the common views; the IPM subtree extends it.
const std::vector<PropTag>& ContentsTemplateColumns() {
  static const std::vector<PropTag> columns = {
      PidTagMessageStatus,         PidTagMessageClass,       PidTagMessageFlags,
      PidTagImportance,            PidTagSentRepresentingName, PidTagSubject,
      PidTagMessageDeliveryTime,   PidTagClientSubmitTime,   PidTagMessageSize,
      PidTagDisplayTo,             PidTagDisplayCc,          PidTagMessageToMe,
      PidTagMessageCcMe,           PidTagSensitivity,        PidTagItemTemporaryFlags,
      PidTagConversationTopic,     PidTagConversationIndex,  PidTagConversationId,
      PidTagSecureSubmitFlags,     PidTagLastModificationTime, kPidTagReplItemid,
      PidTagReplChangenum,         PidTagReplVersionHistory, PidTagReplCopiedfromItemid,
      PidTagReplCopiedfromVersionhistory, PidTagReplFlags};
  return columns;
}

// Used as it stands for the template, the IPM subtree, the search root and "Deleted Items"; the
// root folder and the common views add columns of their own.
const std::vector<PropTag>& AssocContentsTemplateColumns() {
  static const std::vector<PropTag> columns = {
      PidTagMessageStatus, PidTagMessageClass, PidTagMessageFlags, PidTagDisplayName, 0x70030003,
      0x70040102,          0x70050102,         0x7006001F,         0x70070003,        0x6800001F,
      0x6803000B,          0x68051003,         0x682F001F};
  return columns;
}

// Serves both the search contents template and the spam search folder's own table, so the two
// cannot drift apart.
const std::vector<PropTag>& SearchContentsTemplateColumns() {
  static const std::vector<PropTag> columns = {
      PidTagLtpParentNid,     0x0E05001F,          PidTagMessageStatus,        PidTagMessageClass,
      PidTagMessageFlags,     PidTagImportance,    PidTagSentRepresentingName, PidTagSubject,
      PidTagMessageDeliveryTime, PidTagMessageSize, PidTagDisplayTo,           PidTagDisplayCc,
      PidTagMessageToMe,      PidTagMessageCcMe,   PidTagSensitivity,          0x0E2A000B,
      PidTagLastModificationTime};
  return columns;
}

const std::vector<PropTag>& AttachmentTemplateColumns() {
  static const std::vector<PropTag> columns = {PidTagRenderingPosition, PidTagAttachSize, PidTagAttachMethod,
                                               PidTagAttachFilename};
  return columns;
}

const std::vector<PropTag>& RecipientTemplateColumns() {
  static const std::vector<PropTag> columns = {
      PidTagResponsibility, PidTagAddressType, PidTagEmailAddress, PidTagEntryId,
      PidTagDisplayName,    PidTagRecipientType, PidTagSearchKey,  PidTagRecordKey,
      PidTagObjectType,     PidTagDisplayType, PidTagSendRichInfo, PidTag7BitDisplayName};
  return columns;
}

TableRow RowFromProperties(uint32_t rowId, uint32_t rowVersion, const PropertyMap& props,
                           const std::vector<PropTag>& columns) {
  TableRow row;
  row.rowId = rowId;
  row.rowVersion = rowVersion;
  // The loop follows the columns, not the properties, so a property without a column is dropped
  // and a column without a value leaves its cell absent. The comment of "Deleted Items", for
  // example, does not reach its row in the IPM subtree's table.
  for (PropTag column : columns) {
    auto it = props.find(column);
    // The key alone is not enough: the stored value must also have the column's type, or the cell
    // would hold data the column does not describe. A Unicode column that fails this test still
    // gets the code page lookup below.
    if (it != props.end() && it->second.type() == TagType(column)) {
      row.values.emplace(column, it->second);
    } else if (TagType(column) == PT_UNICODE) {
      // A text of a code page fills a Unicode column (in memory both are UTF-8).
      it = props.find(MakeTag(TagId(column), PT_STRING8));
      // For a column 0x3001001F with no match, the lookup tries 0x3001001E and stores the text
      // again as a Unicode value under the column's own tag.
      if (it != props.end()) row.values.emplace(column, PropValue::Unicode(*it->second.Get<std::string>()));
    }
  }
  return row;
}

Bytes StoreEntryId(const Bytes& storeRecordKey, NID nid) {
  // The four zero bytes are the flags. With a 16-byte record key the result is 24 bytes: flags at
  // 0, key at 4, NID at 20. NidOfEntryId relies on exactly this layout.
  Bytes id(4, 0);
  id.insert(id.end(), storeRecordKey.begin(), storeRecordKey.end());
  uint8_t n[4];
  Put32(n, nid);
  id.insert(id.end(), n, n + 4);
  return id;
}

NID NidOfEntryId(const Bytes& storeRecordKey, const Bytes& entryId) {
  // The length must be checked first, since both the key comparison and the read of the last four
  // bytes depend on it. With a 16-byte key only 24-byte ids pass.
  if (entryId.size() != 4 + storeRecordKey.size() + 4) return 0;
  // The comparison starts after the flags, whose value is ignored: an id with other flags but the
  // same key still yields its NID.
  if (!std::equal(storeRecordKey.begin(), storeRecordKey.end(), entryId.begin() + 4)) return 0;
  return Get32(&entryId[entryId.size() - 4]);
}

bool BuildNewStoreLayout(const std::string& displayName, std::vector<LayoutNode>& nodes, std::string& error,
                         const LtpWriteOptions& options) {
  nodes.clear();
  // The build adds 47 nodes, so the vector does not reallocate along the way.
  nodes.reserve(64);
  // Made afresh on each call, so two stores with the same display name still have different entry
  // ids. The store's record key property and the four entry ids below must use this one value, or
  // NidOfEntryId would reject them.
  const win::Guid recordKeyGuid = win::NewGuid();
  const Bytes recordKey(recordKeyGuid.begin(), recordKeyGuid.end());
  const uint64_t now = FileTimeNow();
  // The reference points into the vector and may dangle after a later add that makes it grow. Each
  // use below finishes with it in the same expression; keep it that way.
  auto add = [&](NID nid, NID parent) -> LayoutNode& {
    nodes.push_back(LayoutNode{nid, parent, {}});
    return nodes.back();
  };
  // Adds the node before encoding, so a failed encoding leaves a node with incomplete content in
  // the list. Callers must discard the list when the build returns false.
  auto pc = [&](NID nid, NID parent, const PropertyMap& props) {
    return WritePropertyContext(props, add(nid, parent).content, error, options);
  };

  // The message store (MS-PST 2.4.3): record key, name, and the entry ids of the special folders.
  {
    PropertyMap p;
    const win::Guid replica = win::NewGuid();
    Bytes history = Raw({1});
    // The value comes to 24 bytes: a dword of 1, the 16-byte replica GUID, then another dword of
    // 1. The GUID is separate from the store's record key.
    history.insert(history.end(), replica.begin(), replica.end());
    const Bytes one = Raw({1});
    history.insert(history.end(), one.begin(), one.end());
    p[PidTagReplVersionHistory] = PropValue::Binary(history);
    p[PidTagReplFlags] = PropValue::Long(0);
    p[PidTagRecordKey] = PropValue::Binary(recordKey);
    p[PidTagDisplayName] = PropValue::Unicode(displayName);
    // FOLDER_IPM_SUBTREE_VALID | FOLDER_IPM_WASTEBASKET_VALID | FOLDER_COMMON_VIEWS_VALID | FOLDER_FINDER_VALID
    p[PidTagValidFolderMask] = PropValue::Long(0xC9);
    // Each of these four entry ids has its bit in the folder mask above, so a special folder added
    // or removed here needs its bit changed as well.
    p[PidTagIpmSubtreeEntryId] = PropValue::Binary(StoreEntryId(recordKey, kNidIpmSubtree));
    p[PidTagIpmWastebasketEntryId] = PropValue::Binary(StoreEntryId(recordKey, kNidDeletedItems));
    p[PidTagCommonViewsEntryId] = PropValue::Binary(StoreEntryId(recordKey, kNidCommonViews));
    p[PidTagFinderEntryId] = PropValue::Binary(StoreEntryId(recordKey, kNidSearchRoot));
    // Two store settings Outlook writes in every new file, with the values it gives them.
    p[0x6633000B] = PropValue::Boolean(true);
    p[0x66FA0003] = PropValue::Long(0x000E0011);
    // Zero means that the store has no password.
    p[PidTagPstPassword] = PropValue::Long(0);
    if (!pc(NID_MESSAGE_STORE, 0, p)) return false;
  }
  {
    NameToIdMap names;
    for (const auto& name : BlankStoreNamedProperties()) {
      uint16_t id = 0;
      bool added = false;
      // The id and the added flag are not looked at: the ids follow from the order of the calls,
      // on which the IPM subtree's contents columns depend.
      if (!names.Add(name, id, added, error)) return false;
    }
    PropertyMap p;
    if (!names.ToProperties(p, error) || !pc(NID_NAME_TO_ID_MAP, 0, p)) return false;
  }

  // The same map later fills a folder's property context and its row in the parent's hierarchy
  // table, which keeps name, counts and subfolder flag equal in both places.
  auto folderProps = [](const std::string& name, bool subfolders, const char* comment) {
    PropertyMap p;
    p[PidTagDisplayName] = PropValue::Unicode(name);
    // A null comment leaves the property out, while "" stores an empty one. The common views use
    // the second form, the search root the first.
    if (comment) p[PidTagComment] = PropValue::Unicode(comment);
    p[PidTagContentCount] = PropValue::Long(0);
    p[PidTagContentUnreadCount] = PropValue::Long(0);
    p[PidTagSubfolders] = PropValue::Boolean(subfolders);
    return p;
  };
  // The subfolder flag is passed by hand and must agree with the hierarchy tables below: true for
  // the root folder and the IPM subtree, which have child rows, and false for the other four.
  const PropertyMap root = folderProps("", true, nullptr);
  const PropertyMap ipm = folderProps("Top of Outlook data file", true, nullptr);
  const PropertyMap searchRoot = folderProps("Search Root", false, nullptr);
  const PropertyMap deleted = folderProps("Deleted Items", false, "Deleted Items folder");
  const PropertyMap views = folderProps("IPM_COMMON_VIEWS", false, "");
  const PropertyMap spam = folderProps("SPAM Search Folder 2", false, nullptr);
  const auto& hierarchy = HierarchyTemplateColumns();

  // The root folder: its own parent; it holds the IPM subtree, the search root, the spam
  // search folder and the common views.
  if (!pc(NID_ROOT_FOLDER, NID_ROOT_FOLDER, root)) return false;
  // A row's id is the child folder's NID. The four rows must match the folders created further
  // down with NID_ROOT_FOLDER as parent, or the table and the nodes would disagree about the tree.
  // Table nodes themselves get parent 0.
  if (!Table(options, add(HierarchyTableOf(NID_ROOT_FOLDER), 0), hierarchy,
             {RowFromProperties(kNidIpmSubtree, 1, ipm, hierarchy), RowFromProperties(kNidSearchRoot, 1, searchRoot, hierarchy),
              RowFromProperties(kNidSpamSearchFolder, 1, spam, hierarchy),
              RowFromProperties(kNidCommonViews, 1, views, hierarchy)},
             error) ||
      !Table(options, add(ContentsTableOf(NID_ROOT_FOLDER), 0), ContentsTemplateColumns(), {}, error) ||
      !Table(options, add(AssocContentsTableOf(NID_ROOT_FOLDER), 0), RootAssocContentsColumns(), {}, error)) {
    return false;
  }

  // Search management queue and domain object start empty; the activity list names the one
  // search folder (MS-PST 2.4.8).
  add(NID_SEARCH_MANAGEMENT_QUEUE, 0);
  // The list is a plain array of NIDs without a heap around it, here a single four-byte entry. The
  // queue and the domain object beside it are nodes with no blocks at all.
  add(NID_SEARCH_ACTIVITY_LIST, 0).content.blocks.push_back(Raw({kNidSpamSearchFolder}));
  add(NID_SEARCH_DOMAIN_OBJECT, 0);

  // Template tables (MS-PST 2.4.1) and the store-wide tables.
  if (!Table(options, add(NID_HIERARCHY_TABLE_TEMPLATE, 0), hierarchy, {}, error) ||
      !Table(options, add(NID_CONTENTS_TABLE_TEMPLATE, 0), ContentsTemplateColumns(), {}, error) ||
      !Table(options, add(NID_ASSOC_CONTENTS_TABLE_TEMPLATE, 0), AssocContentsTemplateColumns(), {}, error) ||
      !Table(options, add(NID_SEARCH_CONTENTS_TABLE_TEMPLATE, 0), SearchContentsTemplateColumns(), {}, error)) {
    return false;
  }
  {
    // The receive folder table: messages of every class ("") are received in the root folder.
    TableRow row;
    row.rowId = 1;
    row.rowVersion = 1;
    row.values[PidTagMessageClass] = PropValue::Unicode("");
    row.values[0x66050003] = PropValue::Long(static_cast<int32_t>(NID_ROOT_FOLDER));
    if (!Table(options, add(0x62B, 0), {0x66050003, PidTagMessageClass}, {row}, error)) return false;
  }
  // All these tables have columns but no rows. The chain stops at the first failure, so the error
  // text is that table's and no further node is added.
  if (!Table(options, add(0x64C, 0), {0x0E140003, 0x0E100003, PidTagClientSubmitTime}, {}, error) ||
      !Table(options, add(NID_ATTACHMENT_TABLE, 0), AttachmentTemplateColumns(), {}, error) ||
      !Table(options, add(NID_RECIPIENT_TABLE, 0), RecipientTemplateColumns(), {}, error) ||
      !Table(options, add(0x6B6, 0), {PidTagReplChangenum, kPidTagReplChangeHistory, PidTagReplFlags}, {}, error) ||
      !Table(options, add(0x6D7, 0),
             {kPidTagReplTombstoneKey, kPidTagReplSourceKey, kPidTagReplItemid, PidTagReplFlags,
              PidTagReplVersionHistory, PidTagReplChangenum, PidTagMessageClass},
             {}, error) ||
      !Table(options, add(0x6F8, 0), {PidTagCreationTime, PidTagReplChangenum}, {}, error)) {
    return false;
  }

  // Search and synchronisation state Outlook keeps in nodes of its own (not described by
  // MS-PST): written in the shape Outlook gives them in a new file, with no entries.
  if (!ReservedHeap(options, 0x9C, 16, 4, 4, {}, add(0xC01, 0).content, error) ||
      !ReservedHeap(options, 0xCC, 4, 4, 56, {1, 0x00200004, 0, 3, 0, 0x10}, add(0xE01, 0).content, error)) {
    return false;
  }
  // Added for their NIDs alone: this node and the next keep the default, empty content.
  add(0xE41, 0);
  add(0xEC1, 0);
  {
    // One record per object of the store's synchronisation state: the store and the four
    // special folders.
    Bytes records;
    // Five records of 28 bytes make one block of 140 bytes, with no count or header in front.
    for (NID nid : {NID_MESSAGE_STORE, kNidIpmSubtree, kNidSearchRoot, kNidDeletedItems, kNidCommonViews}) {
      // Zero-filled first, so the bytes not set below are written as zero: only the NID at offset
      // 0 and the bytes at 18 and 21 differ from it.
      Bytes record(28, 0);
      Put32(&record[0], nid);
      record[18] = 0x04;
      record[21] = nid == kNidCommonViews ? 0x02 : 0x01;
      records.insert(records.end(), record.begin(), record.end());
    }
    add(0xEE1, 0).content.blocks.push_back(records);
  }
  {
    // Fixed offsets into a zeroed 104-byte record. The last write, four bytes at 96, ends at 99
    // and so stays inside; shrinking the buffer would make the writes below overrun it.
    Bytes state(104, 0);
    Put32(&state[0], 8);
    state[29] = 1;
    state[30] = 1;
    // Two new GUIDs, unrelated to the record key, fill bytes 40 to 55 and 56 to 71, right up to
    // the dword at 72.
    const win::Guid a = win::NewGuid();
    const win::Guid b = win::NewGuid();
    std::memcpy(&state[40], a.data(), 16);
    std::memcpy(&state[56], b.data(), 16);
    Put32(&state[72], 0x6A);
    Put32(&state[76], 2);
    Put64(&state[80], now);
    Put32(&state[92], 5);
    Put32(&state[96], 5);
    add(0xF01, 0).content.blocks.push_back(state);
  }
  add(0xF21, 0);

  // The spam search folder, its search update queue, criteria and contents.
  if (!pc(kNidSpamSearchFolder, NID_ROOT_FOLDER, spam)) return false;
  // The low five bits of a NID are its type and the rest its index. 0x2223 >> 5 is 0x111, and the
  // queue, the criteria and the search contents table all take that index with their own types,
  // which is how they belong to this folder.
  add(MakeNid(kNidTypeSearchUpdateQueue, kNidSpamSearchFolder >> 5), 0);
  {
    PropertyMap criteria;
    criteria[0x660B0003] = PropValue::Long(0);
    if (!pc(MakeNid(kNidTypeSearchCriteriaObject, kNidSpamSearchFolder >> 5), 0, criteria)) return false;
  }
  if (!Table(options, add(MakeNid(kNidTypeSearchContentsTable, kNidSpamSearchFolder >> 5), 0), SearchContentsTemplateColumns(),
             {}, error)) {
    return false;
  }

  // The IPM subtree with "Deleted Items" under it, the search root and the common views.
  const auto& contents = ContentsTemplateColumns();
  const auto& assoc = AssocContentsTemplateColumns();
  // The pointers borrow from the property maps above and from the static column lists, which
  // outlive the array. Only the child rows are held by value.
  struct Folder {
    NID nid;
    NID parent;
    const PropertyMap* props;
    const std::vector<PropTag>* hierarchyColumns;
    // Must be built with the columns that hierarchyColumns points to, since both go to the same
    // table.
    std::vector<TableRow> children;
    const std::vector<PropTag>* contentsColumns;
    const std::vector<PropTag>* assocColumns;
  };
  const Folder folders[] = {
      {kNidIpmSubtree, NID_ROOT_FOLDER, &ipm, &IpmSubtreeHierarchyColumns(),
       {RowFromProperties(kNidDeletedItems, 1, deleted, IpmSubtreeHierarchyColumns())}, &IpmSubtreeContentsColumns(),
       &assoc},
      {kNidSearchRoot, NID_ROOT_FOLDER, &searchRoot, &SearchRootHierarchyColumns(), {}, &contents, &assoc},
      {kNidDeletedItems, kNidIpmSubtree, &deleted, &hierarchy, {}, &contents, &assoc},
      {kNidCommonViews, NID_ROOT_FOLDER, &views, &hierarchy, {}, &contents, &CommonViewsAssocContentsColumns()},
  };
  // Each folder yields four nodes: its property context and three tables sharing its index. For
  // 0x8022 the tables are 0x802D, 0x802E and 0x802F. Only the first node carries the parent
  // folder's NID.
  for (const Folder& f : folders) {
    if (!pc(f.nid, f.parent, *f.props) ||
        !Table(options, add(HierarchyTableOf(f.nid), 0), *f.hierarchyColumns, f.children, error) ||
        !Table(options, add(ContentsTableOf(f.nid), 0), *f.contentsColumns, {}, error) ||
        !Table(options, add(AssocContentsTableOf(f.nid), 0), *f.assocColumns, {}, error)) {
      return false;
    }
  }
  return true;
}

}  // namespace pst

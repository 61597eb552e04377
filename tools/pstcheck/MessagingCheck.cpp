/*
 * Matches what the folder, message and attachment tables of a PST file list against what its node
 * and sub-node trees hold. Run reads the message store and the name-to-id map first, builds a
 * sorted parent-to-child list from the model, then checks folders, search folders and messages by
 * NID type. Folder and attachment tables go through the same comparison, CheckItemTable, whose
 * counts CheckFolder then holds against the folder's own properties. The model must already have
 * been filled by CheckNdb, as lookups here search its sorted lists. Code after a Fail relies on it
 * not returning.
 */
#include "tools/pstcheck/MessagingCheck.h"

#include <algorithm>
#include <set>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/win/Codec.h"
#include "tools/pstcheck/LtpCheck.h"

namespace pstcheck {

using pst::Bytes;
using pst::Get16;
using pst::Get32;
using pst::Hex;
using pst::NID;
using pst::PropTag;
using pst::PropValue;

namespace {

// A NID holds its type in the low five bits and its index above them: 0x122 is index 9 of type 2,
// a normal folder.
constexpr NID kStoreNid = 0x21;
constexpr NID kNameToIdNid = 0x61;
constexpr NID kRootFolderNid = 0x122;
constexpr NID kAttachmentTableNid = 0x671;

constexpr uint16_t kPidDisplayName = 0x3001;
// The upper 16 bits of a tag are the property id and the lower 16 the value type: 0x36020003 is id
// 0x3602 as a 32-bit integer. The type asked of Find has to fit that lower half.
constexpr PropTag kContentCount = 0x36020003;
constexpr PropTag kContentUnreadCount = 0x36030003;
constexpr PropTag kSubfolders = 0x360A000B;
constexpr PropTag kAssocContentCount = 0x36170003;
constexpr PropTag kMessageFlags = 0x0E070003;
constexpr int32_t kMsgFlagRead = 0x1;
// Outlook's contents tables keep a PidTagMessageSize of their own that need not be the message's
// (submessage.pst: row 0x5085, message 0x51c1), so sizes are not compared.
constexpr uint16_t kPidMessageSize = 0x0E08;

constexpr PropTag kNameidBucketCount = 0x00010003;
constexpr PropTag kNameidStreamGuid = 0x00020102;
constexpr PropTag kNameidStreamEntry = 0x00030102;
constexpr PropTag kNameidStreamString = 0x00040102;
constexpr uint16_t kNameidBucketBase = 0x1000;

// A value as a message shows it: texts quoted, the rest as its stored bytes.
std::string ValueText(const PropValue& value) {
  if (const std::string* text = value.Get<std::string>()) {
    return "\"" + (text->size() > 60 ? text->substr(0, 60) + "..." : *text) + "\"";
  }
  Bytes bytes;
  std::string ignored;
  // A failed encoding is not reported: whatever bytes came out are shown, and none at all reads as
  // "(empty)". A 40-byte value shows its first 32 bytes and three dots.
  pst::EncodeValue(value, 1252, bytes, ignored);
  const std::string out = win::ToHex(std::span<const uint8_t>(bytes.data(), std::min<std::size_t>(bytes.size(), 32)));
  return (out.empty() ? "(empty)" : out) + (bytes.size() > 32 ? "..." : "");
}

bool IsEmptyText(const PropValue& value) {
  const std::string* text = value.Get<std::string>();
  return text && text->empty();
}

// Compares the encoded bytes of two values, so one test serves all types. Values of different
// types are unequal even if their bytes would match, and a value that cannot be encoded equals
// nothing, so an encoding problem shows up as a mismatch and not as agreement.
bool SameValue(const PropValue& a, const PropValue& b) {
  if (a.type() != b.type()) return false;
  Bytes x, y;
  std::string ignored;
  return pst::EncodeValue(a, 1252, x, ignored) && pst::EncodeValue(b, 1252, y, ignored) && x == y;
}

template <typename T>
const T* Find(const pst::PropertyMap& props, PropTag tag) {
  // The result points into props, so the map has to outlive it. An absent tag and a value of
  // another type both give null, and callers treat the two alike.
  auto it = props.find(tag);
  return it == props.end() ? nullptr : it->second.Get<T>();
}

class MessagingChecker {
 public:
  MessagingChecker(pst::NdbFile& file, const NdbModel& model, MessagingStats& stats)
      : file_(file), m_(model), stats_(stats) {}

  void Run() {
    pst::PropertyMap props;
    ReadCheckedPc(*Require(kStoreNid, "the message store"), props);
    CheckNameToIdMap();
    const pst::NodeEntry& root = Entry(kRootFolderNid, "the root folder");
    if (root.parentNid != kRootFolderNid) {
      Fail("node " + NidText(kRootFolderNid) + ": the root folder's parent is " +
           NidText(root.parentNid) + ", not itself");
    }
    for (const pst::NodeEntry& node : m_.nodes) {
      // The root folder is its own parent and is left out here, because it would otherwise count
      // as its own subfolder and need a row in its own hierarchy table.
      if (node.parentNid != 0 && node.parentNid != node.nid) {
        children_.emplace_back(node.parentNid, node.nid);
      }
    }
    // Pairs sort by parent first and child second. ChildrenOf needs the first for its binary
    // search and CheckItemTable the second for its merge, so this has to come before the first
    // CheckFolder call.
    std::sort(children_.begin(), children_.end());
    for (const pst::NodeEntry& node : m_.nodes) {
      switch (pst::NidTypeOf(node.nid)) {
        case pst::kNidTypeNormalFolder:
          CheckFolder(node);
          break;
        case pst::kNidTypeSearchFolder:
          CheckSearchFolder(node);
          break;
        case pst::kNidTypeNormalMessage:
        case pst::kNidTypeAssocMessage: {
          NodeReader reader = NodeReader::ForNode(file_, node);
          CheckAttachments(reader);
          break;
        }
        default:
          break;
      }
    }
  }

 private:
  const pst::NodeEntry& Entry(NID nid, const char* what) {
    const pst::NodeEntry* entry = m_.FindNode(nid);
    if (!entry) Fail(std::string(what) + " (node " + NidText(nid) + ") is missing");
    return *entry;
  }

  std::unique_ptr<NodeReader> Require(NID nid, const char* what) {
    return std::make_unique<NodeReader>(NodeReader::ForNode(file_, Entry(nid, what)));
  }

  void ReadCheckedPc(NodeReader& node, pst::PropertyMap& props, UnreadTags* unread = nullptr,
                     const std::set<PropTag>* only = nullptr) {
    // The namespace is spelled out because this member hides the free function of the same name:
    // without it the line would call itself without end.
    pstcheck::ReadCheckedPc(node, props, unread, only);
  }

  // The name-to-id map (MS-PST 2.4.7): its streams and hash buckets describe the same entries.
  void CheckNameToIdMap() {
    auto node = Require(kNameToIdNid, "the name-to-id map");
    pst::PropertyMap props, streams;
    UnreadTags unread;
    // The first pass collects in unread the tags it did not load, and the second takes that set as
    // its filter, so only those values are fetched. The merge keeps what props already has and
    // leaves one map for the lookups below.
    ReadCheckedPc(*node, props, &unread);
    // The streams and buckets are binary values, in sub-nodes when large: read those too.
    ReadCheckedPc(*node, streams, nullptr, &unread);
    props.merge(streams);
    const std::string where = node->Path() + " (name-to-id map)";
    const int32_t* buckets = Find<int32_t>(props, kNameidBucketCount);
    const Bytes* guids = Find<Bytes>(props, kNameidStreamGuid);
    const Bytes* entries = Find<Bytes>(props, kNameidStreamEntry);
    const Bytes* strings = Find<Bytes>(props, kNameidStreamString);
    if (!buckets || !guids || !entries || !strings || *buckets <= 0) {
      Fail(where + ": the bucket count or one of the GUID, entry and string streams is missing");
    }
    if (guids->size() % 16 != 0 || entries->size() % 8 != 0) {
      Fail(where + ": a GUID stream of " + std::to_string(guids->size()) +
           " bytes or an entry stream of " + std::to_string(entries->size()) + " bytes");
    }
    const std::size_t guidCount = guids->size() / 16;
    const std::size_t count = entries->size() / 8;
    std::unordered_set<uint16_t> indexes;
    for (std::size_t i = 0; i < count; ++i) {
      const uint8_t* e = entries->data() + 8 * i;
      const std::string at = where + ": entry " + std::to_string(i);
      // The low bit of this word tells a string name from a numeric one, the rest is the GUID
      // number. Numbers 0 to 2 do not point into the stream, so its GUIDs start at 3. With two
      // GUIDs stored, word 9 gives number 4 and a string name and passes; word 10 gives number 5,
      // and 5 - 3 = 2 is past the last one.
      const uint16_t wGuid = Get16(e + 4);
      const std::size_t guid = wGuid >> 1;
      if (guid > 2 && guid - 3 >= guidCount) {
        Fail(at + " names GUID " + std::to_string(guid) + " of " + std::to_string(guidCount + 3));
      }
      if (wGuid & 1) {
        const std::size_t offset = Get32(e);
        // The first half makes sure that the four length bytes lie inside the stream before the
        // second half reads them, and keeps the subtraction from wrapping. In a 20-byte stream, a
        // name at offset 12 may be at most 20 - 12 - 4 = 4 bytes long.
        if (offset + 4 > strings->size() ||
            Get32(strings->data() + offset) > strings->size() - offset - 4) {
          Fail(at + ": its name at " + std::to_string(offset) + " runs past the string stream");
        }
      }
      if (!indexes.insert(Get16(e + 6)).second) {
        Fail(at + ": property index " + std::to_string(Get16(e + 6)) + " is given twice");
      }
    }
    std::size_t bucketed = 0;
    for (int32_t b = 0; b < *buckets; ++b) {
      // Bucket b is the binary property 0x1000 + b. A bucket without a property is an empty one,
      // so only the sum over the buckets is held against the number of entries.
      const PropTag tag = pst::MakeTag(static_cast<uint16_t>(kNameidBucketBase + b), pst::PT_BINARY);
      const Bytes* bucket = Find<Bytes>(props, tag);
      if (!bucket) continue;
      if (bucket->size() % 8 != 0) {
        Fail(where + ": hash bucket " + pst::TagText(tag) + " of " +
             std::to_string(bucket->size()) + " bytes");
      }
      bucketed += bucket->size() / 8;
    }
    if (bucketed != count) {
      Fail(where + ": the hash buckets hold " + std::to_string(bucketed) + " entries, the entry stream " +
           std::to_string(count));
    }
  }

  // Children of a node by NID type, in NID order.
  std::vector<NID> ChildrenOf(NID parent, std::initializer_list<unsigned> types) const {
    std::vector<NID> out;
    // Starts from the smallest possible pair for this parent, which lands on its first child. The
    // pairs of one parent lie together, so the loop can stop at the first pair of another.
    auto it = std::lower_bound(children_.begin(), children_.end(), std::make_pair(parent, NID{0}));
    for (; it != children_.end() && it->first == parent; ++it) {
      const unsigned type = pst::NidTypeOf(it->second);
      if (std::find(types.begin(), types.end(), type) != types.end()) out.push_back(it->second);
    }
    return out;
  }

  // Whether `nid` is `folder` or a folder on its parent chain: a hierarchy row for it would make
  // readers that follow the tables walk in a circle.
  bool IsAncestor(NID nid, NID folder) const {
    NID at = folder;
    // The node checks have bounded the chain: it reaches the root folder without a loop.
    for (std::size_t steps = 0; steps <= m_.nodes.size(); ++steps) {
      // The folder itself counts too, so a hierarchy table that lists its own folder is reported
      // as a loop. The climb ends at a node that is its own parent.
      if (at == nid) return true;
      const pst::NodeEntry* node = m_.FindNode(at);
      if (!node || node->parentNid == at) return false;
      at = node->parentNid;
    }
    return false;
  }

  struct TableResult {
    std::size_t rows = 0;
    std::size_t unread = 0;    // rows of messages without MSGFLAG_READ
    std::size_t unlisted = 0;  // items without a row, where that is allowed
  };

  // A table of a folder (or message) that must list exactly `items`, each row agreeing with the
  // item's own properties. With `unlistedAllowed`, items may lack a row (never the other way).
  // `hierarchyOf`: the folder whose hierarchy table this is (0 for other tables).
  TableResult CheckItemTable(const std::string& owner, NodeReader& table, const char* tableName,
                             const std::vector<NID>& items, NodeReader* parentOfSubnodes,
                             bool unlistedAllowed = false, NID hierarchyOf = 0) {
    CheckedTable t;
    t.Open(table);
    const std::string where = owner + ": " + tableName + " " + table.Path();
    std::vector<std::pair<NID, std::size_t>> rows;
    pst::TableRow row;
    for (std::size_t p = 0; p < t.RowCount(); ++p) {
      t.ReadRow(p, row);
      rows.emplace_back(row.rowId, p);
    }
    // Rows come in the table's own order, so they are sorted by row id and walked side by side
    // with items, which must be ascending. With items 0x24, 0x44, 0x64 and rows 0x24, 0x64, the
    // second row finds 0x44 still below it and reports it as missing. A repeated row fails as
    // well, because its first copy has already moved i past the item.
    std::sort(rows.begin(), rows.end());
    TableResult result;
    std::size_t i = 0;
    for (const auto& [rowId, position] : rows) {
      for (; i < items.size() && items[i] < rowId; ++i) {
        if (!unlistedAllowed) Fail(where + " has no row for " + NidText(items[i]));
        ++result.unlisted;
      }
      if (i == items.size() || items[i] != rowId) {
        if (hierarchyOf != 0 && IsAncestor(rowId, hierarchyOf)) {
          Fail(where + " lists " + NidText(rowId) + ", a folder above it: the folder tree loops");
        }
        Fail(where + " has a row for " + NidText(rowId) + ", which is not one of its items");
      }
      ++i;
    }
    if (i < items.size() && !unlistedAllowed) Fail(where + " has no row for " + NidText(items[i]));
    // Items left over after the last row are unlisted too: five items with i at 3 add two.
    result.unlisted += items.size() - std::min(i, items.size());

    result.rows = rows.size();
    // The items were checked in full before: only what the rows can be compared with is read.
    std::set<PropTag> compared = {kMessageFlags};
    for (const pst::TcColumnDesc& column : t.Columns()) compared.insert(column.tag);
    for (const auto& [rowId, position] : rows) {
      UnreadTags rowUnread, itemUnread;
      t.ReadRow(position, row, &rowUnread);
      pst::PropertyMap item;
      // Attachments are sub-nodes of their message, while the other items are nodes of the file.
      // The merge above has matched each row id with an item, so the lookup result is used without
      // a test.
      if (parentOfSubnodes) {
        NodeReader reader = parentOfSubnodes->Sub(*parentOfSubnodes->FindSubnode(rowId));
        ReadCheckedPc(reader, item, &itemUnread, &compared);
      } else {
        NodeReader reader = NodeReader::ForNode(file_, *m_.FindNode(rowId));
        ReadCheckedPc(reader, item, &itemUnread, &compared);
      }
      const std::string at = where + " row " + NidText(rowId);
      for (const pst::TcColumnDesc& column : t.Columns()) {
        const PropTag tag = column.tag;
        if (tag == pst::PidTagLtpRowId || tag == pst::PidTagLtpRowVer) continue;
        if (pst::TagId(tag) == kPidMessageSize) continue;
        // A value that either side reported as not loaded cannot be compared. Past that, the
        // comparison runs from item to row: a property the item lacks is skipped, but an empty
        // cell where the item holds a value fails, apart from the search folder case below.
        if (rowUnread.count(tag) || itemUnread.count(tag)) continue;
        auto own = item.find(tag);
        if (own == item.end()) continue;
        auto cell = row.values.find(tag);
        // Outlook leaves the display name of a search folder's row in the root folder's
        // hierarchy empty (the spam search folder's, in files it has written for long).
        if (hierarchyOf == kRootFolderNid && pst::TagId(tag) == kPidDisplayName &&
            pst::NidTypeOf(rowId) == pst::kNidTypeSearchFolder &&
            (cell == row.values.end() || IsEmptyText(cell->second))) {
          continue;
        }
        if (cell == row.values.end()) {
          Fail(at + ": column " + pst::TagText(tag) + " is empty but the item holds " +
               ValueText(own->second));
        }
        if (!SameValue(cell->second, own->second)) {
          Fail(at + ": column " + pst::TagText(tag) + " holds " + ValueText(cell->second) +
               " but the item holds " + ValueText(own->second));
        }
      }
      const int32_t* flags = Find<int32_t>(item, kMessageFlags);
      // An item without the flags property counts as read.
      if (flags && (*flags & kMsgFlagRead) == 0) ++result.unread;
    }
    return result;
  }

  std::unique_ptr<NodeReader> FolderTable(const pst::NodeEntry& folder, unsigned type,
                                          const char* what) {
    // A folder's tables share its index and differ from it in type only: the root folder 0x122 has
    // index 9, so its hierarchy table is 0x12D.
    const NID nid = pst::MakeNid(type, folder.nid >> 5);
    const pst::NodeEntry* entry = m_.FindNode(nid);
    if (!entry) {
      Fail("folder " + NidText(folder.nid) + ": its " + what + " (node " + NidText(nid) +
           ") is missing");
    }
    return std::make_unique<NodeReader>(NodeReader::ForNode(file_, *entry));
  }

  void CheckFolder(const pst::NodeEntry& folder) {
    ++stats_.folders;
    const std::string where = "folder " + NidText(folder.nid);
    NodeReader reader = NodeReader::ForNode(file_, folder);
    pst::PropertyMap props;
    ReadCheckedPc(reader, props);

    auto hierarchy = FolderTable(folder, pst::kNidTypeHierarchyTable, "hierarchy table");
    const std::vector<NID> subfolders =
        ChildrenOf(folder.nid, {pst::kNidTypeNormalFolder, pst::kNidTypeSearchFolder});
    const TableResult h =
        CheckItemTable(where, *hierarchy, "hierarchy table", subfolders, nullptr, false, folder.nid);

    auto contents = FolderTable(folder, pst::kNidTypeContentsTable, "contents table");
    const std::vector<NID> messages = ChildrenOf(folder.nid, {pst::kNidTypeNormalMessage});
    // A writer commits each message at once and its folder's contents table now and then: a file
    // not closed cleanly (killed, or a full disk) may hold messages their tables do not list yet,
    // which the writer's next open lists. Readers do not see them until then; nothing is damaged.
    const TableResult c =
        CheckItemTable(where, *contents, "contents table", messages, nullptr, !m_.mapsValid);
    // Rows and unlisted items together make up the messages in the node tree. The folder's stored
    // count is held against the rows alone, since that is what its table shows.
    stats_.messages += c.rows + c.unlisted;
    stats_.unlistedMessages += c.unlisted;

    auto assoc = FolderTable(folder, pst::kNidTypeAssocContentsTable, "associated contents table");
    const std::vector<NID> assocMessages = ChildrenOf(folder.nid, {pst::kNidTypeAssocMessage});
    const TableResult a =
        CheckItemTable(where, *assoc, "associated contents table", assocMessages, nullptr);
    stats_.associatedMessages += a.rows;

    auto count = [&](PropTag tag, const char* name, std::size_t actual) {
      const int32_t* stored = Find<int32_t>(props, tag);
      // A folder without the property passes. A negative count becomes a huge unsigned number in
      // the cast and so fails.
      if (stored && static_cast<std::size_t>(*stored) != actual) {
        Fail(where + ": " + name + " is " + std::to_string(*stored) + " but " +
             std::to_string(actual) + " are there");
      }
    };
    count(kContentCount, "PidTagContentCount", c.rows);
    count(kContentUnreadCount, "PidTagContentUnreadCount", c.unread);
    // Outlook leaves this count stale at times; readers take the associated messages from the
    // table, so it misleads no one.
    const int32_t* assocCount = Find<int32_t>(props, kAssocContentCount);
    if (assocCount && static_cast<std::size_t>(*assocCount) != a.rows) {
      Warn(where + ": PidTagAssocContentCount is " + std::to_string(*assocCount) + " but " +
           std::to_string(a.rows) + " are there");
    }
    const bool* hasSubfolders = Find<bool>(props, kSubfolders);
    if (hasSubfolders && *hasSubfolders != (h.rows > 0)) {
      Fail(where + ": PidTagSubfolders is " + (*hasSubfolders ? "true" : "false") + " but " +
           std::to_string(h.rows) + " subfolders are there");
    }
  }

  // A search folder's contents table lists messages of other folders.
  void CheckSearchFolder(const pst::NodeEntry& folder) {
    ++stats_.searchFolders;
    NodeReader reader = NodeReader::ForNode(file_, folder);
    pst::PropertyMap props;
    ReadCheckedPc(reader, props);
    auto table = FolderTable(folder, pst::kNidTypeSearchContentsTable, "search contents table");
    std::vector<uint32_t> rowIds;
    // Only the row ids are needed here, as no row is compared with its message. One kind of table
    // heap has a reader of its own for them; the others are opened and read row by row.
    if (IsOutlookTableHeap(*table)) {
      rowIds = ReadOutlookTableRowIds(*table);
    } else {
      CheckedTable t;
      t.Open(*table);
      pst::TableRow row;
      for (std::size_t p = 0; p < t.RowCount(); ++p) {
        t.ReadRow(p, row);
        rowIds.push_back(row.rowId);
      }
    }
    for (uint32_t rowId : rowIds) {
      const pst::NodeEntry* item = m_.FindNode(rowId);
      if (!item || pst::NidTypeOf(rowId) != pst::kNidTypeNormalMessage) {
        Fail("search folder " + NidText(folder.nid) + ": " + table->Path() + " lists " +
             NidText(rowId) + ", which is not a message in the file");
      }
    }
  }

  // A message's attachment table lists exactly its attachments; embedded messages likewise.
  void CheckAttachments(NodeReader& message) {
    std::vector<NID> attachments;
    // The attachments keep the order in which Subnodes yields them, and the merge in
    // CheckItemTable needs that to be ascending by NID.
    for (const pst::SubnodeEntry& sub : message.Subnodes()) {
      if (pst::NidTypeOf(sub.nid) == pst::kNidTypeAttachment) attachments.push_back(sub.nid);
    }
    const pst::SubnodeEntry* tableEntry = message.FindSubnode(kAttachmentTableNid);
    if (!tableEntry) {
      if (!attachments.empty()) {
        Fail(message.Path() + ": attachment " + NidText(attachments.front()) +
             " but no attachment table");
      }
      return;
    }
    NodeReader table = message.Sub(*tableEntry);
    CheckItemTable(message.Path(), table, "attachment table", attachments, &message);
    // The recursion below comes back through here, so attachments of embedded messages are counted
    // too.
    stats_.attachments += attachments.size();
    for (NID nid : attachments) {
      NodeReader attachment = message.Sub(*message.FindSubnode(nid));
      pst::PropertyMap props;
      ReadCheckedPc(attachment, props);
      for (const auto& [tag, value] : props) {
        const pst::ObjectRef* object = value.Get<pst::ObjectRef>();
        if (!object) continue;
        const pst::SubnodeEntry* embedded = attachment.FindSubnode(object->nid);
        NodeReader inner = attachment.Sub(*embedded);
        std::vector<pst::Bytes> blocks = inner.Blocks();
        // An embedded message is a property context; other objects (OLE storages) are not.
        if (!blocks.empty() && blocks[0].size() >= 4 && blocks[0][2] == pst::kHnSignature &&
            blocks[0][3] == pst::bTypePC) {
          // Each turn goes deeper into the sub-node tree, whose nesting CheckNdb has limited and
          // shown to be free of loops, so the recursion ends.
          CheckAttachments(inner);
        }
      }
    }
  }

  pst::NdbFile& file_;
  const NdbModel& m_;
  MessagingStats& stats_;
  std::vector<std::pair<NID, NID>> children_;  // (parent, child), sorted
};

}  // namespace

void CheckMessaging(pst::NdbFile& file, const NdbModel& model, MessagingStats& stats) {
  MessagingChecker(file, model, stats).Run();
}

}  // namespace pstcheck

#pragma once
// What a new store holds, node by node, as Outlook writes a blank PST (the same nodes in a Unicode
// and an ANSI file; their texts stay Unicode, which both formats hold): the message
// store, the name-to-id map, the root folder with its three tables, the IPM subtree ("Top of
// Outlook data file"), "Search Root", "Deleted Items", "IPM_COMMON_VIEWS" and the spam search
// folder (with its update queue, criteria and search contents table), the search management
// queue, activity list and domain object, the template tables (hierarchy, contents, associated
// contents, search contents, receive folder, outgoing queue, attachment, recipient, and the
// three replication tables), and the internal nodes Outlook keeps for its own search and
// synchronisation state. Table columns are the ones Outlook gives each table, and the name-to-id
// map holds the named properties Outlook registers in a blank file (some are columns of the IPM
// subtree's contents table; readers also expect the map not to be empty).
#include <string>
#include <vector>

#include "platform/outlook/pst/PstTypes.h"
#include "platform/outlook/pst/ltp/PropValue.h"
#include "platform/outlook/pst/ltp/TableContext.h"
#include "platform/outlook/pst/messaging/NameToIdMap.h"

namespace pst {

// Folders of a new store; the NIDs Outlook gives them (the first four normal-folder NIDs, and
// the spam search folder at its fixed place).
constexpr NID kNidIpmSubtree = 0x8022;
constexpr NID kNidSearchRoot = 0x8042;
constexpr NID kNidDeletedItems = 0x8062;
constexpr NID kNidCommonViews = 0x8082;
constexpr NID kNidSpamSearchFolder = 0x2223;

// The hierarchy, contents and associated contents tables of a folder share its NID index.
constexpr NID HierarchyTableOf(NID folder) { return (folder & ~0x1Fu) | 0x0D; }
constexpr NID ContentsTableOf(NID folder) { return (folder & ~0x1Fu) | 0x0E; }
constexpr NID AssocContentsTableOf(NID folder) { return (folder & ~0x1Fu) | 0x0F; }

// The named properties of a blank store, in the order of their ids from 0x8000.
const std::vector<PropertyName>& BlankStoreNamedProperties();

// Columns (besides the row id and version) of the template tables.
const std::vector<PropTag>& HierarchyTemplateColumns();
const std::vector<PropTag>& ContentsTemplateColumns();
const std::vector<PropTag>& AssocContentsTemplateColumns();
const std::vector<PropTag>& SearchContentsTemplateColumns();
const std::vector<PropTag>& AttachmentTemplateColumns();
const std::vector<PropTag>& RecipientTemplateColumns();

// A row of a table with these columns from an object's properties: the cells of the columns the
// object has a value for (of the column's type).
TableRow RowFromProperties(uint32_t rowId, uint32_t rowVersion, const PropertyMap& props,
                           const std::vector<PropTag>& columns);

// The entry id (MS-PST EntryID) of a folder or message of this store (rgbFlags 0, the store's
// record key, the NID).
Bytes StoreEntryId(const Bytes& storeRecordKey, NID nid);
// The NID of an entry id of this store; 0 when it is not one.
NID NidOfEntryId(const Bytes& storeRecordKey, const Bytes& entryId);

struct LayoutNode {
  NID nid = 0;
  NID parent = 0;
  NodeContent content;
};

// The nodes of a new store with this display name, laid out for the file's format (`options`:
// its block size and row indexes). The caller must have taken the NIDs of the four normal
// folders (and their tables) from the file's counters, as Outlook does.
bool BuildNewStoreLayout(const std::string& displayName, std::vector<LayoutNode>& nodes, std::string& error,
                         const LtpWriteOptions& options = {});

}  // namespace pst

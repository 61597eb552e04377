#pragma once
// Finding messages of a folder by a property value (PstStore::FindMessages, ReadFolderValues).
//
// Design note
// -----------
// A folder's contents table holds, for each of its columns, every message's own value; a lookup
// by a value of such a column reads the table (rows of messages added since the last flush
// included) and never a message. The folders this store creates carry, besides the template's
// columns, the two columns the restore's duplicate test looks items up by: the internet message
// id (PidTagInternetMessageId) and the named text property "RidadoID" of PSETID_Common, the
// identity the restore stamps on every item it copies. The store registers that name when it
// creates its first folder, so every folder it makes has both columns. (Outlook adds columns to
// contents tables itself; a table may carry any columns, and the readers and the validator only
// ask that each row hold its message's own values.)
//
// A folder whose table lacks the column (made by Outlook or an older writer) is answered from the
// messages' property contexts: one node each, never their recipients' or attachments' data. When
// the column is a named property the store's map does not know, no message can have it and
// nothing is read at all.
//
// Repeated lookups in one folder: the first FindMessages for a folder and property builds an index
// of every value (one pass as above); later ones are answered from it. The store keeps the index
// in step with its own adds and drops it on any other change of the file (it compares the
// header's commit counter), so an edit, a flush or a folder change costs a rebuild, never a wrong
// answer. A few such indexes are kept, the least recently used dropped first. A caller that
// keeps its own lists (the restore's duplicate index) reads the two columns once with
// ReadFolderValues instead.
//
// Values compare exactly: texts byte for byte in UTF-8 (PT_UNICODE and PT_STRING8 alike, letter
// case counting), other types by type and value.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/outlook/pst/PstTypes.h"
#include "platform/outlook/pst/ltp/PropValue.h"
#include "platform/outlook/pst/messaging/NameToIdMap.h"

namespace pst {

// The named text property (PSETID_Common, "RidadoID") the restore stamps on the items it copies
// as their identity.
PropertyName RidadoIdName();

// Whether a property of this type is a text (PT_UNICODE or PT_STRING8).
constexpr bool IsTextType(uint16_t type) { return type == PT_UNICODE || type == PT_STRING8; }

// The tag lookups use for a property id and type: texts under PT_UNICODE, whichever type they
// are stored in.
constexpr PropTag SearchTagOf(PropTag tag) {
  return IsTextType(TagType(tag)) ? MakeTag(TagId(tag), PT_UNICODE) : tag;
}

// The value of `tag` among `values`, in the type the tag asks for: a text stored in the other text
// type matches and is given in the asked one. False when there is none.
bool FindSearchValue(const PropertyMap& values, PropTag tag, PropValue& out);

// Equal keys for equal values as lookups compare them.
std::string SearchKeyOf(const PropValue& value);

// A folder's messages by the value of one property.
struct FolderValueIndex {
  NID folder = 0;
  PropTag tag = 0;       // SearchTagOf the property
  uint32_t stamp = 0;    // the file's commit counter when the index was last in step with it
  uint64_t lastUse = 0;  // for dropping the least recently used
  std::unordered_map<std::string, std::vector<NID>> byValue;  // in contents-table order
};

}  // namespace pst

// Finding messages by a property value (design note in PstSearch.h).
#include "platform/outlook/pst/messaging/PstSearch.h"

#include <algorithm>

#include "platform/outlook/pst/messaging/PropTags.h"
#include "platform/outlook/pst/messaging/PstStore.h"
#include "platform/outlook/pst/messaging/StoreLayout.h"
#include "platform/outlook/pst/ndb/NdbFile.h"

namespace pst {

namespace {

// Indexes kept at once: a restore works folder by folder, so a few cover it, and each may hold
// the values of a folder of 100,000 messages.
constexpr std::size_t kMaxIndexes = 4;

}  // namespace

PropertyName RidadoIdName() { return PropertyName::String(PSETID_Common, "RidadoID"); }

bool FindSearchValue(const PropertyMap& values, PropTag tag, PropValue& out) {
  if (auto it = values.find(tag); it != values.end()) {
    out = it->second;
    return true;
  }
  const uint16_t type = TagType(tag);
  if (!IsTextType(type)) return false;
  const PropTag other = MakeTag(TagId(tag), type == PT_UNICODE ? PT_STRING8 : PT_UNICODE);
  auto it = values.find(other);
  const std::string* text = it == values.end() ? nullptr : it->second.Get<std::string>();
  if (!text) return false;
  out = type == PT_UNICODE ? PropValue::Unicode(*text) : PropValue::String8(*text);
  return true;
}

std::string SearchKeyOf(const PropValue& value) {
  // Texts of both types share one key space; every other value is its type and stored bytes.
  if (IsTextType(value.type())) {
    const std::string* text = value.Get<std::string>();
    return "t" + (text ? *text : std::string());
  }
  std::string key = "v";
  key += static_cast<char>(value.type() >> 8);
  key += static_cast<char>(value.type() & 0xFF);
  Bytes bytes;
  std::string ignored;
  if (EncodeValue(value, 1252, bytes, ignored)) key.append(bytes.begin(), bytes.end());
  return key;
}

std::vector<PropTag> PstStore::NewFolderContentsColumns() {
  std::vector<PropTag> columns = ContentsTemplateColumns();
  columns.push_back(PidTagInternetMessageId);
  // The identity's name is registered with the first folder, so that every folder the store
  // makes has its column. A store whose named-property range is used up goes without it (lookups
  // then read the messages).
  uint16_t id = 0;
  std::string ignored;
  if (AddNamedProperty(RidadoIdName(), id, ignored)) columns.push_back(MakeTag(id, PT_UNICODE));
  return columns;
}

bool PstStore::VisitFolderValues(NID folder, const std::vector<PropTag>& tags,
                                 const std::function<void(NID, PropertyMap&)>& visit, std::string& error) {
  NID parent = 0;
  if (!CheckFolder(folder, parent, error)) return false;
  std::vector<TableRow> rows;
  if (!ListContents(folder, rows, error)) return false;
  if (rows.empty()) return true;

  // Which of the tags the table has as columns (in either text type).
  std::vector<PropTag> columns;
  std::string ignored;
  if (!ContentsColumns(folder, columns, ignored)) columns.clear();  // then every value is read
  std::vector<PropTag> fromTable, fromMessage;
  for (PropTag tag : tags) {
    const bool column = std::any_of(columns.begin(), columns.end(),
                                    [&](PropTag c) { return SearchTagOf(c) == SearchTagOf(tag); });
    // A named property the store's map does not know is on no message: nothing to read.
    PropertyName name;
    const bool unknownName = TagId(tag) >= kFirstNamedPropId && !names_.NameOf(TagId(tag), name);
    if (column) {
      fromTable.push_back(tag);
    } else if (!unknownName) {
      fromMessage.push_back(tag);
    }
  }

  for (const TableRow& row : rows) {
    PropertyMap values;
    PropValue value;
    for (PropTag tag : fromTable) {
      if (FindSearchValue(row.values, tag, value)) values[tag] = value;
    }
    if (!fromMessage.empty()) {
      // The table lacks the column (a folder written elsewhere): the message's property context
      // alone, not its recipients or attachments. A message that cannot be read has no values.
      PropertyMap props;
      if (ReadProps(row.rowId, props, ignored)) {
        for (PropTag tag : fromMessage) {
          if (FindSearchValue(props, tag, value)) values[tag] = value;
        }
      }
    }
    visit(row.rowId, values);
  }
  return true;
}

bool PstStore::ReadFolderValues(NID folder, const std::vector<PropTag>& tags, std::vector<TableRow>& rows,
                                std::string& error) {
  std::lock_guard lock(mutex_);
  rows.clear();
  if (!CheckOpen(false, error)) return false;
  return VisitFolderValues(
      folder, tags,
      [&](NID nid, PropertyMap& values) {
        TableRow row;
        row.rowId = nid;
        row.values = std::move(values);
        rows.push_back(std::move(row));
      },
      error);
}

bool PstStore::FindMessages(NID folder, PropTag tag, const PropValue& value, std::vector<NID>& found,
                            std::string& error) {
  std::lock_guard lock(mutex_);
  found.clear();
  if (!CheckOpen(false, error)) return false;
  if (value.type() != TagType(tag) && !(IsTextType(value.type()) && IsTextType(TagType(tag)))) {
    error = "the value sought is not of the type of " + TagText(tag);
    return false;
  }
  const PropTag key = SearchTagOf(tag);
  const uint32_t stamp = ndb_->GetHeader().dwUnique;
  auto it = std::find_if(searchIndexes_.begin(), searchIndexes_.end(),
                         [&](const FolderValueIndex& index) { return index.folder == folder && index.tag == key; });
  if (it == searchIndexes_.end() || it->stamp != stamp) {
    FolderValueIndex index;
    index.folder = folder;
    index.tag = key;
    if (!VisitFolderValues(
            folder, {key},
            [&](NID nid, PropertyMap& values) {
              if (auto v = values.find(key); v != values.end()) index.byValue[SearchKeyOf(v->second)].push_back(nid);
            },
            error)) {
      if (it != searchIndexes_.end()) searchIndexes_.erase(it);
      return false;
    }
    index.stamp = stamp;
    if (it != searchIndexes_.end()) {
      *it = std::move(index);
    } else {
      if (searchIndexes_.size() >= kMaxIndexes) {
        searchIndexes_.erase(std::min_element(
            searchIndexes_.begin(), searchIndexes_.end(),
            [](const FolderValueIndex& a, const FolderValueIndex& b) { return a.lastUse < b.lastUse; }));
      }
      searchIndexes_.push_back(std::move(index));
      it = std::prev(searchIndexes_.end());
    }
  }
  it->lastUse = ++searchUses_;
  if (auto match = it->byValue.find(SearchKeyOf(value)); match != it->byValue.end()) found = match->second;
  return true;
}

void PstStore::SearchMessageAdded(NID folder, NID message, const PropertyMap& props, uint32_t stampBefore) {
  const uint32_t stamp = ndb_->GetHeader().dwUnique;
  for (FolderValueIndex& index : searchIndexes_) {
    // An index that missed an earlier change stays behind and is rebuilt when next used.
    // An index brought to this commit's stamp by an earlier message of the same commit is in step.
    if (index.stamp != stampBefore && index.stamp != stamp) continue;
    index.stamp = stamp;
    PropValue value;
    if (index.folder == folder && FindSearchValue(props, index.tag, value)) {
      index.byValue[SearchKeyOf(value)].push_back(message);
    }
  }
}

}  // namespace pst

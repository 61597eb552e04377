#include "platform/outlook/pst/messaging/MessageNode.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <limits>
#include <set>

#include "platform/outlook/pst/ltp/PropertyContext.h"
#include "platform/outlook/pst/ltp/TableContext.h"
#include "platform/outlook/pst/messaging/PropTags.h"
#include "platform/outlook/pst/messaging/StoreLayout.h"
#include "platform/outlook/pst/ndb/NdbFormat.h"
#include "platform/win/Guid.h"
#include "platform/win/Text.h"

namespace pst {

namespace {

int32_t ClampToLong(uint64_t size) {
  return static_cast<int32_t>(std::min<uint64_t>(size, std::numeric_limits<int32_t>::max()));
}

void SetDefault(PropertyMap& props, PropTag tag, PropValue value) { props.emplace(tag, std::move(value)); }

// "; "-joined display names of the recipients of one type, as Outlook shows them in PidTagDisplayTo.
std::string DisplayList(const std::vector<PropertyMap>& recipients, int32_t type) {
  std::string out;
  for (const auto& r : recipients) {
    if (GetLong(r, PidTagRecipientType, MAPI_TO) != type) continue;
    if (!out.empty()) out += "; ";
    out += GetText(r, TagId(PidTagDisplayName));
  }
  return out;
}

bool HasCodePageTexts(const PropertyMap& props) {
  return std::any_of(props.begin(), props.end(), [](const auto& entry) {
    return entry.second.type() == PT_STRING8 || entry.second.type() == PT_MV_STRING8;
  });
}

// Texts of a code page become Unicode: the table's text columns are Unicode, and in memory both
// are UTF-8 already.
PropertyMap UnicodeTexts(const PropertyMap& props) {
  PropertyMap out;
  for (const auto& [tag, value] : props) {
    if (value.type() == PT_STRING8) {
      out[MakeTag(TagId(tag), PT_UNICODE)] = PropValue::Unicode(*value.Get<std::string>());
    } else if (value.type() == PT_MV_STRING8) {
      out[MakeTag(TagId(tag), PT_MV_UNICODE)] = PropValue::MvUnicode(*value.Get<std::vector<std::string>>());
    } else {
      out.emplace(tag, value);
    }
  }
  return out;
}

bool BuildRecipientTable(const std::vector<PropertyMap>& given, NodeContent& out, std::string& error,
                         const LtpWriteOptions& options) {
  // Only a recipient with texts of a code page is copied to be converted; the others are read where
  // they stand.
  std::deque<PropertyMap> converted;
  std::vector<const PropertyMap*> recipients;
  recipients.reserve(given.size());
  for (const auto& r : given) {
    if (HasCodePageTexts(r)) {
      recipients.push_back(&converted.emplace_back(UnicodeTexts(r)));
    } else {
      recipients.push_back(&r);
    }
  }
  // The template's columns, then the recipients' other tags in tag order, each once (a dozen
  // columns and a few more: a search through them costs less than making sets of them).
  std::vector<PropTag> columns = RecipientTemplateColumns();
  const std::size_t templateColumns = columns.size();
  const auto isTemplateColumn = [&](PropTag tag) {
    return std::find(columns.begin(), columns.begin() + templateColumns, tag) != columns.begin() + templateColumns;
  };
  std::vector<PropTag> extra;
  for (const PropertyMap* r : recipients) {
    for (const auto& [tag, value] : *r) {
      if (tag == PidTagLtpRowId || tag == PidTagLtpRowVer || isTemplateColumn(tag)) continue;
      extra.push_back(tag);
    }
  }
  std::sort(extra.begin(), extra.end());
  extra.erase(std::unique(extra.begin(), extra.end()), extra.end());
  // A property id holds one type per table: a second type of an id that is already a column
  // cannot be a column of its own.
  for (PropTag tag : extra) {
    const bool idTaken = std::any_of(columns.begin(), columns.end(), [&](PropTag c) { return TagId(c) == TagId(tag); });
    if (idTaken) {
      error = "recipient property " + TagText(tag) + " has two types";
      return false;
    }
    columns.push_back(tag);
  }
  // Every property of a recipient is a column now, of its own tag: the rows are written from the
  // recipients' properties where they stand.
  TableWriter writer;
  if (!writer.Begin(columns, error, options)) return false;
  for (std::size_t i = 0; i < recipients.size(); ++i) {
    if (!writer.AddRow(static_cast<uint32_t>(i), 1, *recipients[i], error)) {
      error = "recipient " + std::to_string(i) + ": " + error;
      return false;
    }
  }
  return writer.Finish(out, error);
}

bool BuildMessage(const MessageData& message, const NidAllocator& newNid, int depth, const LtpWriteOptions& parent,
                  BuiltMessage& out, std::string& error);

// 8-bit texts are written in the code page they are read in (the item's own, else its parent's),
// so that a message read, changed and written back keeps every character.
LtpWriteOptions WriteOptionsFor(const LtpWriteOptions& file, uint32_t codePage) {
  LtpWriteOptions options = file;
  options.codePage = codePage;
  return options;
}

uint32_t CodePageOfItem(const PropertyMap& props, uint32_t parentCodePage) {
  LtpReadOptions options;
  options.codePage = parentCodePage;
  options.codePageTags = TextCodePageTags();
  return TextCodePageOf(props, options);
}

// What PidTagMessageSize holds while a message's property context is first written.
constexpr int32_t kMessageSizeMarker = 0x5A17E5C3;

// Puts the size into the property context's BTH record of PidTagMessageSize (key 0x0E08, type
// PT_LONG, the value inline), found by the marker; false unless exactly one such record is there.
bool ReplaceMessageSizeMarker(NodeContent& node, int32_t size) {
  const uint8_t record[8] = {0x08, 0x0E, 0x03, 0x00, static_cast<uint8_t>(kMessageSizeMarker & 0xFF),
                             static_cast<uint8_t>((kMessageSizeMarker >> 8) & 0xFF),
                             static_cast<uint8_t>((kMessageSizeMarker >> 16) & 0xFF),
                             static_cast<uint8_t>((kMessageSizeMarker >> 24) & 0xFF)};
  uint8_t* found = nullptr;
  for (Bytes& block : node.blocks) {
    // The record's first byte is rare in texts: found with memchr, the rest compared.
    uint8_t* const end = block.data() + block.size();
    for (uint8_t* at = block.data(); end - at >= static_cast<std::ptrdiff_t>(sizeof record); ++at) {
      at = static_cast<uint8_t*>(std::memchr(at, record[0], static_cast<std::size_t>(end - at)));
      if (at == nullptr || end - at < static_cast<std::ptrdiff_t>(sizeof record)) break;
      if (std::memcmp(at, record, sizeof record) != 0) continue;
      if (found) return false;
      found = at;
    }
  }
  if (!found) return false;
  Put32(found + 4, static_cast<uint32_t>(size));
  return true;
}

bool BuildAttachment(const AttachmentData& attachment, const NidAllocator& newNid, int depth,
                     const LtpWriteOptions& options, NodeContent& node, PropertyMap& props, std::string& error) {
  // The data goes into a node of its own: it is left out of the copy rather than copied and dropped.
  props.clear();
  for (const auto& entry : attachment.props) {
    if (entry.first == PidTagAttachDataBinary || entry.first == PidTagAttachDataObject || entry.first == PidTagAttachSize) continue;
    props.emplace_hint(props.end(), entry);
  }
  SetDefault(props, PidTagAttachMethod, PropValue::Long(attachment.embedded ? ATTACH_EMBEDDED_MSG : ATTACH_BY_VALUE));
  SetDefault(props, PidTagRenderingPosition, PropValue::Long(-1));
  const uint64_t now = FileTimeNow();
  SetDefault(props, PidTagCreationTime, PropValue::SysTime(now));
  SetDefault(props, PidTagLastModificationTime, PropValue::SysTime(now));
  const int32_t method = GetLong(props, PidTagAttachMethod);
  node = NodeContent();
  if (method == ATTACH_EMBEDDED_MSG) {
    if (!attachment.embedded) {
      error = "an embedded-message attachment without its message";
      return false;
    }
    BuiltMessage embedded;
    if (!BuildMessage(*attachment.embedded, newNid, depth + 1, options, embedded, error)) return false;
    const NID nid = newNid(kNidTypeNormalMessage);
    if (nid == 0) {
      error = "no NID is left for an embedded message";
      return false;
    }
    props[PidTagAttachDataObject] = PropValue::Object(nid, static_cast<uint32_t>(ClampToLong(NodeDataSize(embedded.content))));
    node.subnodes.emplace(nid, std::move(embedded.content));
  }
  // An attachment's data is written from where it is, beside the properties: not copied into them.
  const PcBinaryBeside data =
      method == ATTACH_EMBEDDED_MSG ? PcBinaryBeside{} : PcBinaryBeside{PidTagAttachDataBinary, &attachment.data.bytes()};
  uint64_t size = 4 + (data.bytes ? data.bytes->size() : 0);  // PidTagAttachSize itself and the data
  for (const auto& [tag, value] : props) size += ValueSize(value);
  props[PidTagAttachSize] = PropValue::Long(ClampToLong(size));
  return WritePropertyContext(props, data, node, error, options);
}

bool BuildMessage(const MessageData& message, const NidAllocator& newNid, int depth, const LtpWriteOptions& parent,
                  BuiltMessage& out, std::string& error) {
  if (depth > kMaxEmbeddingDepth) {
    error = "embedded messages are nested too deep";
    return false;
  }
  PropertyMap props = message.props;
  const LtpWriteOptions options = WriteOptionsFor(parent, CodePageOfItem(props, parent.codePage));
  const uint64_t now = FileTimeNow();
  SetDefault(props, PidTagMessageClass, PropValue::Unicode("IPM.Note"));
  SetDefault(props, PidTagMessageFlags, PropValue::Long(0));
  SetDefault(props, PidTagMessageStatus, PropValue::Long(0));
  SetDefault(props, PidTagImportance, PropValue::Long(1));
  SetDefault(props, PidTagSensitivity, PropValue::Long(0));
  SetDefault(props, PidTagCreationTime, PropValue::SysTime(now));
  SetDefault(props, PidTagLastModificationTime, PropValue::SysTime(now));
  if (!props.count(PidTagSearchKey)) {
    const win::Guid key = win::NewGuid();
    props[PidTagSearchKey] = PropValue::Binary(Bytes(key.begin(), key.end()));
  }
  const std::pair<PropTag, int32_t> displays[] = {
      {PidTagDisplayTo, MAPI_TO}, {PidTagDisplayCc, MAPI_CC}, {PidTagDisplayBcc, MAPI_BCC}};
  for (const auto& [tag, type] : displays) {
    if (!props.count(tag) && !props.count(MakeTag(TagId(tag), PT_STRING8))) {
      props[tag] = PropValue::Unicode(DisplayList(message.recipients, type));
    }
  }
  int32_t flags = GetLong(props, PidTagMessageFlags);
  flags = message.attachments.empty() ? (flags & ~MSGFLAG_HASATTACH) : (flags | MSGFLAG_HASATTACH);
  props[PidTagMessageFlags] = PropValue::Long(flags);
  props.erase(PidTagMessageSize);

  // Sub-nodes first: the message's size counts them.
  std::map<NID, NodeContent> children;
  if (!BuildRecipientTable(message.recipients, children[NID_RECIPIENT_TABLE], error, options)) return false;
  if (!message.attachments.empty()) {
    std::vector<TableRow> rows;
    for (const AttachmentData& attachment : message.attachments) {
      const NID nid = newNid(kNidTypeAttachment);
      if (nid == 0) {
        error = "no NID is left for an attachment";
        return false;
      }
      PropertyMap attachProps;
      NodeContent node;
      if (!BuildAttachment(attachment, newNid, depth, options, node, attachProps, error)) return false;
      rows.push_back(RowFromProperties(nid, 1, attachProps, AttachmentTemplateColumns()));
      children.emplace(nid, std::move(node));
    }
    if (!WriteTableContext(AttachmentTemplateColumns(), rows, children[NID_ATTACHMENT_TABLE], error, options)) {
      return false;
    }
  }
  uint64_t childrenSize = 0;
  for (const auto& [nid, child] : children) childrenSize += NodeDataSize(child);

  // The size does not change the property context's layout (PT_LONG sits in its BTH record), so
  // the context is written once with a marker there, and the marker is then replaced by the size.
  // Should the marker's record not be found exactly once, the context is written again.
  props[PidTagMessageSize] = PropValue::Long(kMessageSizeMarker);
  NodeContent node;
  if (!WritePropertyContext(props, node, error, options)) return false;
  const int32_t size = ClampToLong(childrenSize + NodeDataSize(node));
  props[PidTagMessageSize] = PropValue::Long(size);
  if (!ReplaceMessageSizeMarker(node, size)) {
    node = NodeContent();
    if (!WritePropertyContext(props, node, error, options)) return false;
  }
  for (auto& [nid, child] : children) {
    if (!node.subnodes.emplace(nid, std::move(child)).second) {
      error = "sub-node " + TagText(nid) + " is used twice";
      return false;
    }
  }
  out.content = std::move(node);
  out.props = std::move(props);
  return true;
}

bool ReadTableRows(INodeSource& parent, NID nid, std::vector<TableRow>& rows, std::string& error,
                   const LtpReadOptions& options) {
  auto node = parent.OpenSubnode(nid, error);
  if (!node) return false;
  TableData table;
  if (!ReadTableContext(*node, table, error, options)) return false;
  rows = std::move(table.rows);
  for (auto& row : rows) {
    row.values.erase(PidTagLtpRowId);
    row.values.erase(PidTagLtpRowVer);
  }
  return true;
}

bool ReadMessage(INodeSource& node, int depth, uint32_t codePage, MessageData& out, std::string& error) {
  if (depth > kMaxEmbeddingDepth) {
    error = "embedded messages are nested too deep";
    return false;
  }
  out = MessageData();
  LtpReadOptions options;
  options.codePage = codePage;
  options.codePageTags = TextCodePageTags();
  if (!ReadPropertyContext(node, out.props, error, options)) return false;
  // The message's parts have no code page of their own: they take the message's.
  LtpReadOptions parts;
  parts.codePage = TextCodePageOf(out.props, options);
  std::vector<NID> subnodes;
  if (!node.ListSubnodes(subnodes, error)) return false;
  const std::set<NID> present(subnodes.begin(), subnodes.end());
  if (present.count(NID_RECIPIENT_TABLE)) {
    std::vector<TableRow> rows;
    if (!ReadTableRows(node, NID_RECIPIENT_TABLE, rows, error, parts)) {
      error = "recipient table: " + error;
      return false;
    }
    for (auto& row : rows) out.recipients.push_back(std::move(row.values));
  }
  if (!present.count(NID_ATTACHMENT_TABLE)) return true;
  std::vector<TableRow> rows;
  if (!ReadTableRows(node, NID_ATTACHMENT_TABLE, rows, error, parts)) {
    error = "attachment table: " + error;
    return false;
  }
  for (const auto& row : rows) {
    const std::string where = "attachment " + TagText(row.rowId) + ": ";
    auto attachNode = node.OpenSubnode(row.rowId, error);
    if (!attachNode) {
      error = where + error;
      return false;
    }
    AttachmentData attachment;
    if (!ReadPropertyContext(*attachNode, attachment.props, error, parts)) {
      error = where + error;
      return false;
    }
    if (auto it = attachment.props.find(PidTagAttachDataBinary); it != attachment.props.end()) {
      if (const auto* bytes = it->second.Get<Bytes>()) attachment.data = *bytes;
      attachment.props.erase(it);
    }
    const PropValue* object = FindProp(attachment.props, PidTagAttachDataObject);
    if (object && GetLong(attachment.props, PidTagAttachMethod) == ATTACH_EMBEDDED_MSG) {
      const ObjectRef* ref = object->Get<ObjectRef>();
      auto embeddedNode = ref ? attachNode->OpenSubnode(ref->nid, error) : nullptr;
      auto embedded = std::make_shared<MessageData>();
      if (!embeddedNode || !ReadMessage(*embeddedNode, depth + 1, parts.codePage, *embedded, error)) {
        error = where + "embedded message: " + error;
        return false;
      }
      attachment.embedded = std::move(embedded);
    }
    out.attachments.push_back(std::move(attachment));
  }
  return true;
}

}  // namespace

uint64_t NodeDataSize(const NodeContent& content) {
  uint64_t size = 0;
  for (const auto& block : content.blocks) size += block.size();
  for (const auto& [nid, sub] : content.subnodes) size += NodeDataSize(sub);
  return size;
}

uint64_t ValueSize(const PropValue& value) {
  if (const auto* ref = value.Get<ObjectRef>()) return ref->size;
  if (const auto* bytes = value.Get<Bytes>()) return bytes->size();
  if (value.type() == PT_UNICODE) return 2 * win::Utf16Length(*value.Get<std::string>());
  if (const std::size_t fixed = FixedSize(value.type())) return fixed;
  Bytes encoded;
  std::string ignored;
  return EncodeValue(value, 1252, encoded, ignored) ? encoded.size() : 0;
}

bool BuildMessageNode(const MessageData& message, const NidAllocator& newNid, BuiltMessage& out,
                      std::string& error, const LtpWriteOptions& options) {
  return BuildMessage(message, newNid, 0, options, out, error);
}

bool ReadMessageNode(INodeSource& node, MessageData& out, std::string& error, uint32_t codePage) {
  return ReadMessage(node, 0, codePage, out, error);
}

const std::vector<PropTag>& TextCodePageTags() {
  static const std::vector<PropTag> tags{PidTagMessageCodepage, PidTagInternetCodepage};
  return tags;
}

}  // namespace pst

#pragma once
// A message's node (MS-PST 2.4.5 and 2.4.6): the message's property context in the node's data;
// as sub-nodes, the recipient table (NID 0x692), the attachment table (NID 0x671, only when there
// are attachments), one property context per attachment (NID_TYPE_ATTACHMENT, the row id of its
// attachment-table row), and the LTP's own sub-nodes for values too large for the heap. An
// embedded message is a sub-node of its attachment (NID_TYPE_NORMAL_MESSAGE, named by the
// attachment's PT_OBJECT PidTagAttachDataObject) laid out the same way, recursively.
//
// Sizes, as the files Outlook writes show them (and as MS-PST's integrity checks compare them):
// - PidTagMessageSize is the number of data bytes of the message's node: the node's own data
//   plus the data of every sub-node at every depth (recipient and attachment tables, attachments,
//   embedded messages, large values), without block trailers, padding or the data-tree and
//   sub-node-tree blocks that index them. An embedded message's PT_OBJECT size is its own
//   PidTagMessageSize.
// - PidTagAttachSize is the sum of the sizes of the attachment's property values: a fixed-size
//   type its size (PT_BOOLEAN 1 byte, PT_LONG 4, PT_SYSTIME 8, ...), a text its stored bytes
//   without terminator (UTF-16 for PT_UNICODE), a binary its length, PT_OBJECT the object's size,
//   PidTagAttachSize itself included.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/outlook/pst/PstTypes.h"
#include "platform/outlook/pst/ltp/LtpNode.h"
#include "platform/outlook/pst/messaging/Message.h"

namespace pst {

// Hands out NIDs of a type (attachments, embedded messages) from the file's counters.
using NidAllocator = std::function<NID(unsigned nidType)>;

struct BuiltMessage {
  NodeContent content;
  PropertyMap props;  // the message's properties as written, computed ones included
};

// Builds a message's node. Besides the caller's properties the message gets what MS-PST requires
// of every message and what Outlook computes: message class "IPM.Note", flags (with
// MSGFLAG_HASATTACH set exactly when there are attachments), status, importance, sensitivity,
// creation and modification times, search key, PidTagDisplayTo / Cc / Bcc from the recipients
// (when not given), and PidTagMessageSize. Recipient rows hold every property of the recipient:
// the recipient-table template's columns first, then any other property a recipient has.
// 8-bit texts go in the message's own code page (TextCodePageTags), else `options.codePage` (the
// store's), as ReadMessageNode reads them; the rest of `options` is the file's layout (its block
// size and row indexes).
bool BuildMessageNode(const MessageData& message, const NidAllocator& newNid, BuiltMessage& out,
                      std::string& error, const LtpWriteOptions& options = {});

// Reads a message's node: properties, recipients, attachments with their data, embedded messages
// (nested at most kMaxEmbeddingDepth deep, the model's bound). Damage is an error naming what is wrong.
// Each embedding takes two levels of sub-nodes (the attachment, then the message), and the node
// database nests sub-nodes at most 32 deep, with room left for the LTP's own sub-nodes.
static_assert(2 * kMaxEmbeddingDepth < 32, "embedded messages must fit the sub-node nesting");
// 8-bit texts (PT_STRING8, in ANSI and Unicode files alike) are handed out as UTF-8, read in the
// message's own code page (TextCodePageTags), else `codePage` (the store's); recipients and
// attachments take their message's, an embedded message its own or its parent's.
bool ReadMessageNode(INodeSource& node, MessageData& out, std::string& error, uint32_t codePage = 1252);

// The properties that name the code page of an item's 8-bit texts, the first one present
// winning: PidTagMessageCodepage, then PidTagInternetCodepage.
const std::vector<PropTag>& TextCodePageTags();

// The data bytes of a node and all its sub-nodes (the PidTagMessageSize rule).
uint64_t NodeDataSize(const NodeContent& content);

// The size of one property value as PidTagAttachSize counts it.
uint64_t ValueSize(const PropValue& value);

}  // namespace pst

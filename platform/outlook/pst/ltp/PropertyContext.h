#pragma once
// Property context (MS-PST 2.3.3): a node's properties as a BTH keyed by property id, each record
// holding the type and the value (inline when it fits in 4 bytes, else an HNID).
#include <string>

#include "platform/outlook/pst/PstTypes.h"
#include "platform/outlook/pst/ltp/LtpNode.h"
#include "platform/outlook/pst/ltp/PropValue.h"

namespace pst {

// PC BTH shape: wPropId key; wPropType and dwValueHnid data.
constexpr uint8_t kPcKeySize = 2;
constexpr uint8_t kPcDataSize = 6;

// True for the types whose value sits in dwValueHnid itself (at most 4 bytes).
bool IsPcInlineType(uint16_t type);

// Writes `props` as the node's blocks, replacing what `out.blocks` held; values larger than a heap
// item go into new sub-nodes added to `out.subnodes`. PT_OBJECT values are stored as their
// (NID, size) reference; the object's sub-node itself is the caller's to add. Fails (leaving `out`
// untouched) for a value whose type differs from its tag's, two tags of one property id, an
// unsupported type, or a PT_STRING8 code page that is not known.
bool WritePropertyContext(const PropertyMap& props, NodeContent& out, std::string& error,
                          const LtpWriteOptions& options = {});

// A binary property written beside a map without being copied into it (an attachment's data, most
// of a backup's bytes); its property id must not be among the map's.
struct PcBinaryBeside {
  PropTag tag = 0;  // a PT_BINARY tag
  const Bytes* bytes = nullptr;
};
bool WritePropertyContext(const PropertyMap& props, const PcBinaryBeside& beside, NodeContent& out,
                          std::string& error, const LtpWriteOptions& options = {});

// Reads every property of a node, resolving values held in the heap or in sub-nodes.
bool ReadPropertyContext(INodeSource& node, PropertyMap& props, std::string& error,
                         const LtpReadOptions& options = {});

}  // namespace pst

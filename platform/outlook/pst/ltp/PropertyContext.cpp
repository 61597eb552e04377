/*
 * Writes a property map as a heap with a BTH of 8-byte records, and reads such a heap back into a
 * map. Writing is one pass in tag order: small values go into the record itself, larger ones
 * through an LtpValueStore, which returns the HNID the record keeps. The records are gathered in
 * memory and the BTH is built from them last, under the header reserved at the start. Reading
 * settles the code page before it decodes the records. Both directions build a local result and
 * hand it over only on success.
 */
#include "platform/outlook/pst/ltp/PropertyContext.h"

#include "platform/outlook/pst/ltp/Bth.h"
#include "platform/outlook/pst/ltp/LtpBytes.h"

namespace pst {

using ltp_detail::Append16;
using ltp_detail::Append32;
using ltp_detail::Get16;
using ltp_detail::Get32;
using ltp_detail::Hex;

// Fixed-size types of 8 bytes, such as PT_DOUBLE, are left out here, although a table cell would
// hold them itself. Writer and reader both ask this function, so they agree on what dwValueHnid
// means.
bool IsPcInlineType(uint16_t type) {
  switch (type) {
    case PT_SHORT: case PT_LONG: case PT_FLOAT: case PT_ERROR: case PT_BOOLEAN: return true;
    default: return false;
  }
}

bool WritePropertyContext(const PropertyMap& props, NodeContent& out, std::string& error,
                          const LtpWriteOptions& options) {
  return WritePropertyContext(props, PcBinaryBeside{}, out, error, options);
}

bool WritePropertyContext(const PropertyMap& props, const PcBinaryBeside& beside, NodeContent& out,
                          std::string& error, const LtpWriteOptions& options) {
  auto holdsId = [&](uint16_t id) {
    // The id is the upper half of a tag, so id 0x3701 becomes 0x37010000, the lowest tag the id
    // can have. The first entry from there on shows whether the map holds the id under some type.
    auto it = props.lower_bound(static_cast<PropTag>(id) << 16);
    return it != props.end() && TagId(it->first) == id;
  };
  if (beside.bytes && (TagType(beside.tag) != PT_BINARY || holdsId(TagId(beside.tag)))) {
    error = "property " + TagText(beside.tag) + ": the value beside the map must be a binary of a property the map lacks";
    return false;
  }
  HeapWriter heap(bTypePC, options.blockData);
  LtpValueStore store(heap, options.firstSubnodeNid, options.blockData);
  HID header = 0;
  // The BTH header first, so that hidUserRoot is the first item as in the files Outlook writes.
  if (!heap.Allocate(kBthHeaderSize, header, error)) return false;
  heap.SetUserRoot(header);

  Bytes records;
  records.reserve(props.size() * (kPcKeySize + kPcDataSize));
  bool haveLast = false;
  uint16_t lastId = 0;
  // Starts as true when there is no value beside the map, so the later tests need not look at
  // `beside.bytes` again.
  bool besideWritten = beside.bytes == nullptr;
  auto writeBeside = [&] {
    besideWritten = true;
    uint32_t hnid = 0;
    std::string why;
    if (!store.Put(*beside.bytes, hnid, why)) {
      error = "property " + TagText(beside.tag) + ": " + why;
      return false;
    }
    Append16(records, TagId(beside.tag));
    Append16(records, PT_BINARY);
    Append32(records, hnid);
    return true;
  };
  for (const auto& [tag, value] : props) {
    // Made only for a failure: a message has dozens of properties.
    const auto where = [tag] { return "property " + TagText(tag) + ": "; };
    const uint16_t id = TagId(tag);
    const uint16_t type = TagType(tag);
    // Merges the value beside the map into id order, which the BTH needs. With ids 0x3001 and
    // 0x3705 in the map and 0x3701 beside it, the value is written when the loop reaches 0x3705.
    if (!besideWritten && TagId(beside.tag) < id && !writeBeside()) return false;
    if (value.type() != type) {
      error = where() + "value has type " + Hex(value.type());
      return false;
    }
    // The map is keyed by whole tags, so one id may occur with two types, but the record key is
    // the id alone. Such tags are neighbours in the map, so comparing with the last id finds them.
    if (haveLast && id == lastId) {
      error = where() + "a property context holds one value per property id";
      return false;
    }
    haveLast = true;
    lastId = id;
    uint32_t hnid = 0;
    std::string why;
    if (IsPcInlineType(type)) {
      uint64_t bits = 0;
      if (!FixedValueBits(value, bits)) {
        error = where() + "value does not hold the C++ form of its type";
        return false;
      }
      // Inline types have at most 4 bytes, so the low half of the bits is the whole value. The
      // reader takes the first FixedSize bytes of this field back.
      hnid = static_cast<uint32_t>(bits);
    } else if (const Bytes* binary = type == PT_BINARY ? value.Get<Bytes>() : nullptr) {
      // A binary's stored bytes are the value itself.
      if (!store.Put(*binary, hnid, why)) {
        error = where() + why;
        return false;
      }
    } else {
      Bytes bytes;
      if (!EncodeValue(value, options.codePage, bytes, why) || !store.Put(bytes, hnid, why)) {
        error = where() + why;
        return false;
      }
    }
    Append16(records, id);
    Append16(records, type);
    Append32(records, hnid);
  }
  // Reached with the value still unwritten when its id is above those in the map, or the map is
  // empty.
  if (!besideWritten && !writeBeside()) return false;
  if (!WriteBthAt(heap, header, kPcKeySize, kPcDataSize, records, error)) return false;

  NodeContent result;
  result.blocks = heap.Finish();
  // Sub-nodes the caller already had are carried into the result, and the store's are added to
  // them. If that fails they are moved back, so `out` keeps what it held.
  result.subnodes = std::move(out.subnodes);
  if (!store.MoveSubnodesTo(result, error)) {
    out.subnodes = std::move(result.subnodes);
    return false;
  }
  out = std::move(result);
  return true;
}

bool ReadPropertyContext(INodeSource& node, PropertyMap& props, std::string& error, const LtpReadOptions& options) {
  props.clear();
  Heap heap;
  if (!heap.Load(node, error)) return false;
  const std::string where = "node " + Hex(node.Nid()) + ": ";
  if (heap.ClientSig() != bTypePC) {
    error = where + "heap client signature " + Hex(heap.ClientSig()) + " is not that of a property context";
    return false;
  }
  BthReader bth;
  std::string why;
  if (!bth.Open(heap, heap.UserRoot(), why)) {
    error = where + why;
    return false;
  }
  // The code below reads 2 key bytes and 6 data bytes of a record without looking at their
  // lengths, and relies on this test.
  if (bth.Header().cbKey != kPcKeySize || bth.Header().cbEnt != kPcDataSize) {
    error = where + "property BTH has key size " + std::to_string(bth.Header().cbKey) + " and data size " +
            std::to_string(bth.Header().cbEnt);
    return false;
  }
  // A code page property of the context itself names the code page of its 8-bit texts.
  uint32_t codePage = options.codePage;
  // This lookup comes before the walk because a text may have a lower id than the code page
  // property. The first tag in the options' order that gives a usable code page wins.
  for (PropTag tag : options.codePageTags) {
    uint8_t key[2];
    Put16(key, TagId(tag));
    std::span<const uint8_t> data;
    bool found = false;
    if (!bth.Find(key, data, found, why)) {
      error = where + why;
      return false;
    }
    // The key is only the property id, so the stored type must be compared too before the 4 bytes
    // are taken as a number.
    if (found && Get16(data.data()) == TagType(tag) && TagType(tag) == PT_LONG &&
        IsTextCodePage(Get32(data.data() + 2))) {
      codePage = Get32(data.data() + 2);
      break;
    }
  }
  PropertyMap result;
  std::string valueError;
  const bool walked = bth.ForEach(
      [&](std::span<const uint8_t> key, std::span<const uint8_t> data) {
        const uint16_t type = Get16(data.data());
        const PropTag tag = MakeTag(Get16(key.data()), type);
        const uint32_t hnid = Get32(data.data() + 2);
        PropValue value;
        bool ok = false;
        // One property of an unknown type fails the whole read; it is not skipped.
        if (!IsKnownPropType(type)) {
          valueError = "property type is not supported";
        } else if (IsPcInlineType(type)) {
          ok = DecodeValue(type, data.subspan(2, FixedSize(type)), codePage, value, valueError);
        } else {
          Bytes bytes;
          ok = ReadHnid(heap, node, hnid, bytes, valueError) &&
               DecodeValue(type, bytes, codePage, value, valueError);
        }
        if (!ok) {
          valueError = "property " + TagText(tag) + ": " + valueError;
          return false;
        }
        result.emplace_hint(result.end(), tag, std::move(value));  // records come in key order
        return true;
      },
      why);
  // There are two kinds of failure: the walk's own, described in `why`, and that of a single
  // value, which the callback leaves in `valueError` before it stops the walk.
  if (!walked || !valueError.empty()) {
    error = where + (walked ? valueError : why);
    return false;
  }
  props = std::move(result);
  return true;
}

}  // namespace pst

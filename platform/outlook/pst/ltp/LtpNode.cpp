#include "platform/outlook/pst/ltp/LtpNode.h"

#include "platform/outlook/pst/ltp/LtpBytes.h"

namespace pst {

using ltp_detail::Hex;

uint32_t TextCodePageOf(const PropertyMap& props, const LtpReadOptions& options) {
  for (PropTag tag : options.codePageTags) {
    auto it = props.find(tag);
    const int32_t* value = it == props.end() ? nullptr : it->second.Get<int32_t>();
    if (value && IsTextCodePage(static_cast<uint32_t>(*value))) return static_cast<uint32_t>(*value);
  }
  return options.codePage;
}

bool LtpValueStore::Put(const Bytes& bytes, uint32_t& hnid, std::string& error) {
  if (bytes.empty()) {
    hnid = 0;
    return true;
  }
  if (bytes.size() <= kMaxHeapItem) {
    HID hid = 0;
    if (!heap_.Add(bytes, hid, error)) return false;
    hnid = hid;
    return true;
  }
  std::vector<Bytes> blocks;
  blocks.reserve((bytes.size() + blockData_ - 1) / blockData_);
  for (std::size_t at = 0; at < bytes.size(); at += blockData_) {
    const std::size_t n = std::min(blockData_, bytes.size() - at);
    blocks.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                        bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
  }
  NID nid = 0;
  if (!PutSubnode(std::move(blocks), nid, error)) return false;
  hnid = nid;
  return true;
}

bool LtpValueStore::PutSubnode(std::vector<Bytes> blocks, NID& nid, std::string& error) {
  NodeContent content;
  content.blocks = std::move(blocks);
  return PutSubnode(std::move(content), nid, error);
}

bool LtpValueStore::PutSubnode(NodeContent content, NID& nid, std::string& error) {
  if (HnidIsHid(next_)) {
    error = "sub-node identifier " + Hex(next_) + " would read as a HID";
    return false;
  }
  if (exhausted_) {
    error = "no sub-node identifier left after " + Hex(next_);
    return false;
  }
  nid = next_;
  if (next_ >> 5 == 0x7FFFFFF) {
    exhausted_ = true;  // the 27-bit index is at its end
  } else {
    next_ += 0x20;  // next index, same type
  }
  subnodes_[nid] = std::move(content);
  return true;
}

bool LtpValueStore::MoveSubnodesTo(NodeContent& out, std::string& error) {
  for (const auto& entry : subnodes_) {
    if (out.subnodes.count(entry.first) != 0) {
      error = "sub-node " + Hex(entry.first) + " is already in the node";
      return false;
    }
  }
  for (auto& entry : subnodes_) out.subnodes.emplace(entry.first, std::move(entry.second));
  subnodes_.clear();
  return true;
}

bool ReadHnid(const Heap& heap, INodeSource& node, uint32_t hnid, Bytes& out, std::string& error) {
  out.clear();
  if (hnid == 0) return true;
  if (HnidIsHid(hnid)) {
    std::span<const uint8_t> item;
    if (!heap.Item(hnid, item, error)) return false;
    out.assign(item.begin(), item.end());
    return true;
  }
  std::string why;
  std::unique_ptr<INodeSource> sub = node.OpenSubnode(hnid, why);
  std::vector<Bytes> blocks;
  if (!sub || !sub->ReadBlocks(blocks, why)) {
    error = "sub-node " + Hex(hnid) + ": " + why;
    return false;
  }
  std::size_t total = 0;
  for (const auto& b : blocks) total += b.size();
  out.reserve(total);
  for (const auto& b : blocks) out.insert(out.end(), b.begin(), b.end());
  return true;
}

}  // namespace pst

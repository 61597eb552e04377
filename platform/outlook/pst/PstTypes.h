#pragma once
// Types shared by the layers of the PST engine: node and block identifiers, and a node's content
// as the layers hand it to each other.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/win/Codec.h"

namespace pst {

using NID = uint32_t;
using BID = uint64_t;
using Bytes = std::vector<uint8_t>;

// Gives vectors elements that start uninitialised: a buffer that is written whole at once (a
// block's file image, encoded straight from the block's data) need not be zeroed first.
template <class T>
struct UninitializedAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitializedAllocator<U>;
  };
  UninitializedAllocator() = default;
  template <class U>
  UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
// The bytes of a block or page as they go into the file.
using FileImage = std::vector<uint8_t, UninitializedAllocator<uint8_t>>;

// Most bytes of data one block of a Unicode file carries (an ANSI file's blocks carry 8180).
constexpr std::size_t kMaxBlockData = 8176;

// Little-endian field access: the suite's one codec, named here as the engine has always named it.
using win::Get16;
using win::Get32;
using win::Get64;
using win::Put16;
using win::Put32;
using win::Put64;

// A data block that went into the file ahead of its node (IBlockSink): its id and data size.
struct WrittenBlock {
  BID bid = 0;
  uint32_t size = 0;
};

// A node's content: its data, block by block (each block at most kMaxBlockData bytes; a heap on
// the node has one page per block, and table rows never cross a block), and its sub-nodes, each
// with content of its own.
struct NodeContent {
  std::vector<Bytes> blocks;
  // Optional, one per block: where an entry has an id, that block was written ahead (its entry of
  // `blocks` is empty) and the node takes it as it is, so that a large node need not be held whole.
  std::vector<WrittenBlock> written;
  std::map<NID, NodeContent> subnodes;
  // Optional: the blocks' file images made ahead of writing (NdbFile::PrepareImages), one per
  // block, so that encoding and checksums need not wait for the file. Writing the node puts
  // each block's id and place into its image.
  mutable std::vector<FileImage> images{};
  uint8_t imagesEncoding = 0;  // the bCryptMethod the images were made for
  uint8_t imagesFormat = 0;    // and the file format (their trailers differ)
};

// Where a node being made puts its finished data blocks at once (the engine's file, which writes
// each as a block of the current change). A block it takes is referenced by a node of the same
// change, or handed back (NdbFile::ReleaseWrittenBlock) when that node is not made after all.
class IBlockSink {
 public:
  virtual ~IBlockSink() = default;
  virtual bool Write(const Bytes& block, WrittenBlock& written, std::string& error) = 0;
};

// Read access to one node (or sub-node) of a file. Errors (a damaged block, a missing sub-node)
// give false with a text that names what is wrong; a reader never trusts a size or an identifier
// read from the file.
class INodeSource {
 public:
  virtual ~INodeSource() = default;
  virtual NID Nid() const = 0;
  // Most data bytes one block of the node's file holds: a heap page's limit and the size the
  // row matrix of a table is cut in. ANSI files' blocks hold a few bytes more.
  virtual std::size_t MaxBlockData() const { return kMaxBlockData; }
  // The node's data, block by block.
  virtual bool ReadBlocks(std::vector<Bytes>& blocks, std::string& error) = 0;
  // The same a block at a time, for readers that go through a large node without holding it:
  // how many blocks the data has, and one of them. These defaults read the whole data each time.
  virtual bool CountBlocks(std::size_t& count, std::string& error) {
    std::vector<Bytes> blocks;
    if (!ReadBlocks(blocks, error)) return false;
    count = blocks.size();
    return true;
  }
  virtual bool ReadBlock(std::size_t index, Bytes& block, std::string& error) {
    std::vector<Bytes> blocks;
    if (!ReadBlocks(blocks, error)) return false;
    if (index >= blocks.size()) return NoSuchBlock(index, blocks.size(), error);
    block = std::move(blocks[index]);
    return true;
  }
  // The identifiers of the node's sub-nodes.
  virtual bool ListSubnodes(std::vector<NID>& nids, std::string& error) = 0;
  // A sub-node of this node; null (with error) when it has none of that identifier.
  virtual std::unique_ptr<INodeSource> OpenSubnode(NID nid, std::string& error) = 0;

 protected:
  static bool NoSuchBlock(std::size_t index, std::size_t count, std::string& error) {
    error = "block " + std::to_string(index) + " of a node of " + std::to_string(count) + " blocks";
    return false;
  }
};

// An INodeSource over content held in memory (what the writer built, or a test fixture).
class MemoryNodeSource : public INodeSource {
 public:
  MemoryNodeSource(NID nid, const NodeContent& content) : nid_(nid), content_(content) {}
  NID Nid() const override { return nid_; }
  bool ReadBlocks(std::vector<Bytes>& blocks, std::string&) override {
    blocks = content_.blocks;
    return true;
  }
  bool CountBlocks(std::size_t& count, std::string&) override {
    count = content_.blocks.size();
    return true;
  }
  bool ReadBlock(std::size_t index, Bytes& block, std::string& error) override {
    if (index >= content_.blocks.size()) return NoSuchBlock(index, content_.blocks.size(), error);
    block = content_.blocks[index];
    return true;
  }
  bool ListSubnodes(std::vector<NID>& nids, std::string&) override {
    nids.clear();
    for (const auto& entry : content_.subnodes) nids.push_back(entry.first);
    return true;
  }
  std::unique_ptr<INodeSource> OpenSubnode(NID nid, std::string& error) override {
    auto it = content_.subnodes.find(nid);
    if (it == content_.subnodes.end()) {
      error = "sub-node " + std::to_string(nid) + " is missing";
      return nullptr;
    }
    return std::make_unique<MemoryNodeSource>(nid, it->second);
  }

 private:
  NID nid_;
  const NodeContent& content_;
};

}  // namespace pst

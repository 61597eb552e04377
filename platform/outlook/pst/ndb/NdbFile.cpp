#include "platform/outlook/pst/ndb/NdbFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>
#include <stdio.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>

#include "platform/outlook/pst/ndb/BackgroundFlush.h"
#include "platform/win/Files.h"
#include "platform/win/UniqueFd.h"

namespace pst {

namespace {

// Sub-nodes may have sub-nodes (an attachment's embedded message has attachments of its own);
// nesting deeper than this is taken for a loop in a damaged file.
constexpr unsigned kMaxSubnodeDepth = 32;
// Pages each tree keeps in memory before clean ones are dropped (about half a megabyte a tree).
// A writer adds at the right edge of both trees and looks up a few folders, so more pages bought
// no speed, only memory that grew with the file (4,096 pages a tree still grew from 20,000
// messages to 50,000).
constexpr std::size_t kMaxCachedPages = 1024;
uint64_t MaxDataTreeBlocks(const FormatLayout& l) { return uint64_t{l.XBlockMaxEntries()} * l.XBlockMaxEntries(); }
uint64_t MaxSubnodes(const FormatLayout& l) { return uint64_t{l.SlBlockMaxEntries()} * l.SiBlockMaxEntries(); }

std::string SystemError(const std::string& what, int code) { return what + ": " + std::strerror(code); }

bool FitsABlock(std::size_t size, const FormatLayout& l, std::string& error) {
  if (size <= l.maxBlockData) return true;
  error = "a block of " + std::to_string(size) + " bytes is larger than " + std::to_string(l.maxBlockData);
  return false;
}

bool ValidateContent(const NodeContent& content, const FormatLayout& l, unsigned depth, std::string& error) {
  if (depth > kMaxSubnodeDepth) {
    error = "sub-nodes are nested more than " + std::to_string(kMaxSubnodeDepth) + " deep";
    return false;
  }
  if (content.blocks.size() > MaxDataTreeBlocks(l)) {
    error = "a node cannot have more than " + std::to_string(MaxDataTreeBlocks(l)) + " blocks";
    return false;
  }
  if (!content.written.empty() && content.written.size() != content.blocks.size()) {
    error = "the blocks written ahead do not match the node's blocks";
    return false;
  }
  uint64_t total = 0;
  for (std::size_t i = 0; i < content.written.size(); ++i) {
    const WrittenBlock& w = content.written[i];
    if (w.bid != 0 && (!content.blocks[i].empty() || w.size > l.maxBlockData || IsInternalBid(w.bid))) {
      error = "block " + Hex(w.bid) + " written ahead is not a data block of the node";
      return false;
    }
    total += w.size;
  }
  for (const Bytes& block : content.blocks) {
    if (!FitsABlock(block.size(), l, error)) return false;
    total += block.size();
  }
  if (total > UINT32_MAX) {
    error = "a node cannot hold more than 4 GB of data";
    return false;
  }
  // Images made for the other format are not used (WriteDataTree), so their sizes do not matter.
  if (!content.images.empty() && content.imagesFormat == static_cast<uint8_t>(l.format)) {
    bool match = content.images.size() == content.blocks.size();
    for (std::size_t i = 0; match && i < content.blocks.size(); ++i) {
      match = content.images[i].size() == BlockSizeOnDisk(content.blocks[i].size(), l.format);
    }
    if (!match) {
      error = "the blocks' prepared images do not match the blocks";
      return false;
    }
  }
  if (content.subnodes.size() > MaxSubnodes(l)) {
    error = "a node cannot have more than " + std::to_string(MaxSubnodes(l)) + " sub-nodes";
    return false;
  }
  for (const auto& [nid, sub] : content.subnodes) {
    if (nid == 0) {
      error = "sub-node NID 0 is not valid";
      return false;
    }
    if (!ValidateContent(sub, l, depth + 1, error)) return false;
  }
  return true;
}

// A node (or sub-node) of a file: the BIDs of its trees, read when asked for.
class NodeSource : public INodeSource {
 public:
  NodeSource(NdbFile& file, NID nid, BID dataBid, BID subBid, unsigned depth)
      : file_(file), nid_(nid), dataBid_(dataBid), subBid_(subBid), depth_(depth) {}

  NID Nid() const override { return nid_; }
  std::size_t MaxBlockData() const override { return file_.Layout().maxBlockData; }

  bool ReadBlocks(std::vector<Bytes>& blocks, std::string& error) override {
    if (file_.ReadDataTree(dataBid_, blocks, error)) return true;
    error = "node " + Hex(nid_) + ": " + error;
    return false;
  }

  bool CountBlocks(std::size_t& count, std::string& error) override {
    if (!LoadLeaves(error)) return false;
    count = leaves_.size();
    return true;
  }

  bool ReadBlock(std::size_t index, Bytes& block, std::string& error) override {
    if (!LoadLeaves(error)) return false;
    if (index >= leaves_.size()) return NoSuchBlock(index, leaves_.size(), error);
    if (file_.ReadBlockAt(leaves_[index], block, error)) return true;
    error = "node " + Hex(nid_) + ": " + error;
    return false;
  }

  bool ListSubnodes(std::vector<NID>& nids, std::string& error) override {
    if (!LoadSubnodes(error)) return false;
    nids.clear();
    for (const SubnodeEntry& e : subnodes_) nids.push_back(e.nid);
    return true;
  }

  std::unique_ptr<INodeSource> OpenSubnode(NID nid, std::string& error) override {
    if (!LoadSubnodes(error)) return nullptr;
    auto it = std::lower_bound(subnodes_.begin(), subnodes_.end(), nid,
                               [](const SubnodeEntry& e, NID n) { return e.nid < n; });
    if (it == subnodes_.end() || it->nid != nid) {
      error = "node " + Hex(nid_) + " has no sub-node " + Hex(nid);
      return nullptr;
    }
    if (depth_ + 1 > kMaxSubnodeDepth) {
      error = "node " + Hex(nid_) + ": sub-nodes nested more than " +
              std::to_string(kMaxSubnodeDepth) + " deep";
      return nullptr;
    }
    return std::make_unique<NodeSource>(file_, nid, it->dataBid, it->subBid, depth_ + 1);
  }

 private:
  bool LoadLeaves(std::string& error) {
    if (leavesLoaded_) return true;
    if (!file_.ReadDataTreeLeaves(dataBid_, leaves_, error)) {
      error = "node " + Hex(nid_) + ": " + error;
      return false;
    }
    leavesLoaded_ = true;
    return true;
  }

  bool LoadSubnodes(std::string& error) {
    if (loaded_) return true;
    if (!file_.ReadSubnodeTree(subBid_, subnodes_, error)) {
      error = "node " + Hex(nid_) + ": " + error;
      return false;
    }
    loaded_ = true;
    return true;
  }

  NdbFile& file_;
  NID nid_;
  BID dataBid_;
  BID subBid_;
  unsigned depth_;
  bool loaded_ = false;
  std::vector<SubnodeEntry> subnodes_;
  bool leavesLoaded_ = false;
  std::vector<BlockEntry> leaves_;
};

// Counts a walk in progress for the lifetime of the object.
class WalkScope {
 public:
  explicit WalkScope(unsigned& counter) : counter_(counter) { ++counter_; }
  ~WalkScope() { --counter_; }
  WalkScope(const WalkScope&) = delete;
  WalkScope& operator=(const WalkScope&) = delete;

 private:
  unsigned& counter_;
};

}  // namespace

// The trees' pages live in the file's data section; their space comes from the AMaps.
class NdbFile::Store : public PageStore {
 public:
  explicit Store(NdbFile& file) : file_(file) {}

  bool ReadPage(uint64_t ib, uint8_t* page, std::string& error) override {
    uint64_t eof = file_.header_.root.ibFileEof;
    if (ib % kPageSize != 0 || ib < kFirstAMapOffset || ib > eof || eof - ib < kPageSize) {
      error = "page offset " + Hex(ib) + " lies outside the data section";
      return false;
    }
    return file_.ReadAt(ib, page, kPageSize, error);
  }

  bool PlacePage(Bref& bref, std::string& error) override {
    if (!file_.TakeBid(file_.header_.bidNextP, 1, error) || !file_.AllocatePage(bref.ib, error)) return false;
    bref.bid = file_.header_.bidNextP++;
    return true;
  }

  bool WritePage(uint64_t ib, const uint8_t* page, std::string& error) override {
    if (!file_.QueueWrite(ib, FileImage(page, page + kPageSize), error)) return false;
    ++file_.txStats_.pagesWritten;
    file_.txStats_.bytesWritten += kPageSize;
    return true;
  }

  void ReleasePage(uint64_t ib) override { file_.pendingFreePages_.push_back(ib); }

 private:
  NdbFile& file_;
};

NdbFile::NdbFile(std::unique_ptr<PstFileIo> file, std::string path, bool writable)
    : file_(std::move(file)),
      path_(std::move(path)),
      writable_(writable),
      store_(std::make_unique<Store>(*this)),
      nbt_(std::make_unique<BTree<NodeEntry>>(*store_)),
      bbt_(std::make_unique<BTree<BlockEntry>>(*store_)) {}

NdbFile::~NdbFile() = default;

namespace {

// One writer per file among all processes: a lock on the header's first byte, owned by the open
// file (so two opens in one process exclude each other too) and released when it is closed,
// even by a crash (PstFileIo::LockForWriting). Readers take no lock: every commit leaves the last
// committed state intact, so a reader that opens between two commits sees a whole file.
bool LockForWriting(int fd) { return win::TryRangeLock(fd, win::LockMode::Exclusive, 0, 1); }

}  // namespace

namespace {

// A file being created is named ".<final name>.<six characters>.creating" in the final file's
// folder: hidden, and with no ".pst" ending, so that nothing takes it for a backup.
constexpr std::string_view kCreatingSuffix = ".creating";
constexpr std::size_t kCreatingRandom = 6;

std::string CreationTempPrefix(const std::string& name) { return "." + name + "."; }

// Removes what killed creations of `name` left in `folder`: temporary files no process holds
// (a creation under way holds its file's writer lock).
void RemoveStaleCreations(const std::string& folder, const std::string& name) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  const std::string prefix = CreationTempPrefix(name);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string entryName = entry->d_name;
    if (entryName.size() != prefix.size() + kCreatingRandom + kCreatingSuffix.size() ||
        entryName.compare(0, prefix.size(), prefix) != 0 || !NdbFile::IsCreationTempName(entryName)) {
      continue;
    }
    const std::string path = folder + "/" + entryName;
    const win::UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) continue;
    struct stat st {};
    if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && LockForWriting(fd.get())) ::unlink(path.c_str());
  }
  ::closedir(dir);
}

bool SyncFolder(const std::string& folder, win::Status& status) {
  const win::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd || ::fsync(fd.get()) != 0) {
    const int code = errno;
    status = win::ErrnoStatus(code, "cannot flush the folder " + folder + " to disk");
    return false;
  }
  return true;
}

win::Status AlreadyExists(const std::string& path) {
  win::Status status = win::Status::Fail(win::Failure::Io, path + " already exists");
  status.systemError = EEXIST;
  return status;
}

// Gives the finished file its name, unless a file of that name appeared meanwhile.
bool PublishFile(const std::string& temp, const std::string& path, win::Status& status) {
  const int code = win::RenameNoReplaceAt(AT_FDCWD, temp, AT_FDCWD, path);
  if (code == 0) return true;
  status = code == EEXIST ? AlreadyExists(path) : win::ErrnoStatus(code, "cannot rename " + temp + " to " + path);
  return false;
}

}  // namespace

bool NdbFile::HasWriter(const std::string& path) {
  const win::UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // Our own lock, taken to look, goes with the descriptor.
  return !LockForWriting(fd.get());
}

bool NdbFile::IsCreationTempName(const std::string& name) {
  if (name.size() <= 1 + kCreatingRandom + kCreatingSuffix.size() || name[0] != '.' ||
      name.compare(name.size() - kCreatingSuffix.size(), kCreatingSuffix.size(), kCreatingSuffix) != 0) {
    return false;
  }
  const std::size_t dot = name.size() - kCreatingSuffix.size() - kCreatingRandom - 1;
  return name[dot] == '.';
}

std::unique_ptr<NdbFile> NdbFile::Create(const std::string& path, std::string& error,
                                         const std::function<bool(NdbFile&, std::string&)>& fill, FileFormat format) {
  win::Status status;
  std::unique_ptr<NdbFile> file = Create(path, status, fill, format);
  if (!file) error = status.text;
  return file;
}

std::unique_ptr<NdbFile> NdbFile::Create(const std::string& path, win::Status& status,
                                         const std::function<bool(NdbFile&, std::string&)>& fill, FileFormat format) {
  status = win::Status::Ok();
  const std::filesystem::path target(path);
  const std::string name = target.filename().string();
  const std::string folder = target.has_parent_path() ? target.parent_path().string() : std::string(".");
  if (name.empty() || name == "." || name == "..") {
    status = win::Status::Fail(win::Failure::NotFound, path + " does not name a file");
    return nullptr;
  }
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    status = AlreadyExists(path);
    return nullptr;
  }
  RemoveStaleCreations(folder, name);
  // mkostemps makes the file mode 0600: backed-up mail is for its owner only.
  std::string temp = folder + "/" + CreationTempPrefix(name) + std::string(kCreatingRandom, 'X') +
                     std::string(kCreatingSuffix);
  win::UniqueFd fd(::mkostemps(temp.data(), static_cast<int>(kCreatingSuffix.size()), O_CLOEXEC));
  if (!fd) {
    const int code = errno;
    NdbFile probe(nullptr, path, true);
    const std::string text = probe.FileError("cannot create " + path, code);
    status = probe.StatusOf(text);
    return nullptr;
  }
  if (!LockForWriting(fd.get())) {
    const int code = errno;
    status = win::ErrnoStatus(code, "cannot lock " + temp);
    ::unlink(temp.c_str());
    return nullptr;
  }
  std::unique_ptr<NdbFile> file(new NdbFile(PosixFileIo(std::move(fd)), path, true));
  NdbFile& f = *file;
  f.prepared_ = true;
  f.unnamed_ = true;
  std::string error;
  auto fail = [&]() -> std::unique_ptr<NdbFile> {
    status = f.StatusOf(error);
    file.reset();
    ::unlink(temp.c_str());
    return nullptr;
  };
  f.header_ = NewFileHeader(format);
  f.nbt_ = std::make_unique<BTree<NodeEntry>>(*f.store_, format);
  f.bbt_ = std::make_unique<BTree<BlockEntry>>(*f.store_, format);
  f.amap_.Reset(1);
  f.header_.root.ibFileEof = f.amap_.EndOffset();
  f.header_.root.ibAMapLast = AllocationMap::IntervalStart(0);
  if (int code = f.file_->Reserve(0, f.header_.root.ibFileEof); code != 0) {
    if (code == ENOSPC || code == EDQUOT || (code = f.file_->Truncate(f.header_.root.ibFileEof)) != 0) {
      error = f.FileError("cannot size " + path, code);
      return fail();
    }
  }
  f.nbt_->CreateEmpty();
  f.bbt_->CreateEmpty();
  if (!f.nbt_->Flush(error) || !f.bbt_->Flush(error) || !f.WriteDensityList(false, error) ||
      !f.WriteMapPages({0}, true, error)) {
    return fail();
  }
  f.amap_.ClearDirty();
  f.header_.root.nbt = f.nbt_->RootBref();
  f.header_.root.bbt = f.bbt_->RootBref();
  f.header_.root.cbAMapFree = f.amap_.FreeBytes();
  f.header_.root.cbPMapFree = 0;
  f.header_.root.fAMapValid = static_cast<uint8_t>(AMapState::kValid2);
  if (!f.Sync(error) || !f.WriteHeader(error) || !f.Sync(error)) return fail();
  f.txStats_ = {};
  if (fill && (!fill(f, error) || !f.Commit(error) || !f.MarkClean(error))) return fail();
  f.unnamed_ = false;
  if (!f.Sync(error)) return fail();
  if (!PublishFile(temp, path, status)) {
    file.reset();
    ::unlink(temp.c_str());
    return nullptr;
  }
  if (!SyncFolder(folder, status)) {
    // The file is whole under its name and stays; only its name may not have reached the disk.
    file.reset();
    return nullptr;
  }
  return file;
}

std::unique_ptr<NdbFile> NdbFile::Open(const std::string& path, bool writable, std::string& error) {
  NdbOpenError why = NdbOpenError::kNone;
  NdbOpenOptions options;
  options.writable = writable;
  return Open(path, options, why, error);
}

std::unique_ptr<NdbFile> NdbFile::Open(const std::string& path, const NdbOpenOptions& options,
                                       NdbOpenError& why, std::string& error) {
  const bool writable = options.writable;
  why = NdbOpenError::kNone;
  int code = 0;
  std::unique_ptr<PstFileIo> io = options.openFile(path, writable, code);
  if (!io) {
    error = code == EISDIR ? path + " is a folder, not a file" : SystemError("cannot open " + path, code);
    why = NdbOpenError::kNotFound;
    return nullptr;
  }
  if (writable && (code = io->LockForWriting()) != 0) {
    if (code == EAGAIN || code == EACCES) {
      error = path + " is in use by another writer";
      why = NdbOpenError::kLocked;
    } else {
      error = SystemError("cannot lock " + path, code);
      why = NdbOpenError::kNotFound;
    }
    return nullptr;
  }
  std::unique_ptr<NdbFile> file(new NdbFile(std::move(io), path, writable));
  if (!file->Load(!options.deferWriteSetup, why, error)) return nullptr;
  return file;
}

bool NdbFile::Load(bool prepare, NdbOpenError& why, std::string& error) {
  uint64_t size = 0;
  FileType type = FileType::kOther;
  if (const int code = file_->Examine(size, type); code != 0) {
    error = SystemError("cannot examine " + path_, code);
    why = NdbOpenError::kNotFound;
    return false;
  }
  if (type != FileType::kRegular) {
    error = path_ + (type == FileType::kFolder ? " is a folder, not a file" : " is not a file");
    why = NdbOpenError::kNotFound;
    return false;
  }
  uint8_t image[kHeaderSize];
  const std::size_t headerBytes = static_cast<std::size_t>(std::min<uint64_t>(size, kHeaderSize));
  if (!ReadAt(0, image, headerBytes, error)) {
    why = NdbOpenError::kNotFound;
    return false;
  }
  HeaderFault fault = HeaderFault::kNone;
  // A reader may meet the header while a writer rewrites it: a checksum that does not match is
  // read again a few times before it counts as damage.
  for (int attempt = 0; !ParseHeader(image, headerBytes, header_, error, &fault); ++attempt) {
    if (writable_ || fault != HeaderFault::kDamaged || attempt == 20) {
      switch (fault) {
        case HeaderFault::kOst: why = NdbOpenError::kOst; break;
        case HeaderFault::kTruncated: why = NdbOpenError::kTruncated; break;
        case HeaderFault::kUnsupported: why = NdbOpenError::kUnsupported; break;
        case HeaderFault::kDamaged: why = NdbOpenError::kDamaged; break;
        default: why = NdbOpenError::kNotPst; break;
      }
      return false;
    }
    ::usleep(5000);
    fault = HeaderFault::kNone;
    if (!ReadAt(0, image, headerBytes, error)) {
      why = NdbOpenError::kNotFound;
      return false;
    }
  }
  openedHeader_.assign(image, image + headerBytes);
  why = NdbOpenError::kDamaged;
  const Root& root = header_.root;
  if (root.ibFileEof < kFirstAMapOffset + kPageSize) {
    error = "the header's end of file (" + Hex(root.ibFileEof) + ") lies before the data section";
    return false;
  }
  // A reader takes no lock: a writer that commits while it opens may grow the file past the size
  // read first, or reuse pages of the commit read. Then the open is tried again, not called damaged.
  auto changedUnder = [&] { return !writable_ && ChangedSinceOpen(); };
  if (size < root.ibFileEof) {
    error = "the file is truncated: it is shorter (" + std::to_string(size) +
            " bytes) than its header says (" + std::to_string(root.ibFileEof) + " bytes)";
    why = changedUnder() ? NdbOpenError::kChangedWhileOpening : NdbOpenError::kTruncated;
    return false;
  }
  nbt_ = std::make_unique<BTree<NodeEntry>>(*store_, header_.format);
  bbt_ = std::make_unique<BTree<BlockEntry>>(*store_, header_.format);
  nbt_->Open(root.nbt);
  bbt_->Open(root.bbt);
  if (!nbt_->LoadRoot(error) || !bbt_->LoadRoot(error)) {
    if (changedUnder()) why = NdbOpenError::kChangedWhileOpening;
    return false;
  }
  if (prepare && !PrepareForWriting(error)) return false;
  why = NdbOpenError::kNone;
  return true;
}

bool NdbFile::PrepareForWriting(std::string& error) {
  if (!writable_ || prepared_) return true;
  const Root& root = header_.root;
  // Outlook grows ANSI files by less than an interval at a time, so their end may lie inside the
  // last AMap interval (which that AMap covers in full); this writer grows a file by whole
  // intervals and first makes such a file as long as its last interval.
  const uint64_t intervalEnd =
      kFirstAMapOffset + (root.ibFileEof - kFirstAMapOffset + kAMapCoverage - 1) / kAMapCoverage * kAMapCoverage;
  const bool shortLastInterval = header_.format == FileFormat::kAnsi && intervalEnd != root.ibFileEof;
  if ((intervalEnd != root.ibFileEof && !shortLastInterval) || root.ibAMapLast != intervalEnd - kAMapCoverage) {
    error =
        "cannot write this file: its data section does not end at an AMap interval "
        "(ibFileEof " +
        Hex(root.ibFileEof) + ", ibAMapLast " + Hex(root.ibAMapLast) + ")";
    return false;
  }
  // A writer killed while it grew the file (the space taken, the header not yet written) leaves
  // bytes beyond the end the header records. Nothing the header references lies there, and
  // readers and the validator take such bytes for damage: the next writer gives them back.
  uint64_t size = 0;
  FileType type{};
  if (file_->Examine(size, type) == 0 && size > root.ibFileEof) {
    if (const int code = file_->Truncate(root.ibFileEof); code != 0) {
      error = FileError("cannot cut " + path_ + " back to the end its header records", code);
      return false;
    }
  }
  if (shortLastInterval) {
    // The maps are marked invalid before the file grows: a kill before the header with the new
    // end is written leaves bytes beyond the recorded end of a file whose maps say so, which the
    // next writer cuts off again.
    header_.root.fAMapValid = static_cast<uint8_t>(AMapState::kInvalid);
    if (!WriteHeader(error) || !Sync(error)) return false;
    const uint64_t start = root.ibFileEof;
    int code = file_->Reserve(start, intervalEnd - start);
    if (code != 0 && code != ENOSPC && code != EDQUOT && code != EFBIG) code = file_->Truncate(intervalEnd);
    if (code != 0) {
      error = FileError("cannot grow " + path_ + " to the end of its last AMap interval", code);
      file_->Truncate(start);
      return false;
    }
    // The maps are made anew for the whole interval (below), and the header that records the new
    // end is written with them.
    header_.root.ibFileEof = intervalEnd;
  }
  // New blocks take BIDs above every BID in use, whatever the header's counter says.
  BlockEntry last;
  bool any = false;
  if (!bbt_->Last(last, any, error)) return false;
  BID floor = any ? (last.bid & ~(kBidStep - 1)) + kBidStep : kBidStep;
  header_.bidNextB = std::max(floor, (header_.bidNextB + kBidStep - 1) & ~(kBidStep - 1));
  bool usable = false;
  if (!shortLastInterval && root.fAMapValid != static_cast<uint8_t>(AMapState::kInvalid) &&
      !LoadAMaps(usable, error)) {
    return false;
  }
  if (!usable && !RebuildAMaps(error)) return false;
  prepared_ = true;
  return true;
}

bool NdbFile::LoadAMaps(bool& usable, std::string& error) {
  usable = false;
  std::size_t intervals = (header_.root.ibFileEof - kFirstAMapOffset) / kAMapCoverage;
  amap_.Reset(intervals);
  uint8_t page[kPageSize];
  for (std::size_t i = 0; i < intervals; ++i) {
    for (const auto& map : AllocationMap::MapPagesOf(i)) {
      if (!ReadAt(map.ib, page, kPageSize, error)) return false;
      std::string ignored;
      if (!CheckPageTrailer(page, map.type, map.ib, map.ib, ignored, header_.format)) return true;
      if (map.type == PageType::kAMap) amap_.LoadInterval(i, page + Layout().mapBitsAt);
    }
    for (const auto& map : AllocationMap::MapPagesOf(i)) {
      if (!amap_.IsAllocated(map.ib, kPageSize)) return true;
    }
  }
  // Maps that disagree with the header's count are not trusted either.
  if (amap_.FreeBytes() != header_.root.cbAMapFree) return true;
  amap_.ClearDirty();
  usable = true;
  return true;
}

bool NdbFile::RebuildAMaps(std::string& error) {
  std::size_t intervals = (header_.root.ibFileEof - kFirstAMapOffset) / kAMapCoverage;
  amap_.Reset(intervals);
  uint64_t eof = header_.root.ibFileEof;
  auto mark = [&](uint64_t ib, uint64_t size, const std::string& what, std::string& failure) {
    if (ib < kFirstAMapOffset || ib % kBlockUnit != 0 || ib > eof || eof - ib < size) {
      failure = what + " lies outside the data section";
      return false;
    }
    if (!amap_.IsFree(ib, size)) {
      failure = "the file is damaged: " + what + " overlaps other data";
      return false;
    }
    amap_.MarkAllocated(ib, size);
    return true;
  };
  {
    WalkScope scope(walking_);
    std::string failure;
    auto pages = [&](const char* tree) {
      return [&mark, &failure, tree](const BtPageInfo& info) {
        return mark(info.bref.ib, kPageSize, std::string(tree) + " page at " + Hex(info.bref.ib),
                    failure);
      };
    };
    auto blocks = [&](const BlockEntry& e) {
      return CheckBlockPlace(e, failure) &&
             mark(e.ib, BlockSizeOnDisk(e.cb, header_.format), "block " + Hex(e.bid) + " at " + Hex(e.ib), failure);
    };
    if (!nbt_->WalkPages(pages("node tree"), error) || !failure.empty() ||
        !bbt_->WalkPages(pages("block tree"), error) || !failure.empty() ||
        !bbt_->ForEach(blocks, error) || !failure.empty()) {
      if (!failure.empty()) error = failure;
      return false;
    }
  }
  if (!WriteMapPages(amap_.DirtyIntervals(), true, error)) return false;
  amap_.ClearDirty();
  header_.root.cbAMapFree = amap_.FreeBytes();
  header_.root.cbPMapFree = 0;
  header_.root.fAMapValid = static_cast<uint8_t>(AMapState::kValid2);
  if (!Sync(error) || !WriteHeader(error) || !Sync(error)) return false;
  AfterRead();
  return true;
}

bool NdbFile::WriteMapPages(const std::vector<std::size_t>& intervals, bool all,
                            std::string& error) {
  uint8_t ones[kPageDataSize];
  std::memset(ones, 0xFF, sizeof ones);
  for (std::size_t interval : intervals) {
    for (const auto& map : AllocationMap::MapPagesOf(interval)) {
      if (map.type != PageType::kAMap && !all) continue;
      auto page = BuildMapPage(map.type, map.ib, map.type == PageType::kAMap ? amap_.IntervalBits(interval) : ones,
                               header_.format);
      if (!QueueWrite(map.ib, FileImage(page.begin(), page.end()), error)) return false;
    }
  }
  return true;
}

bool NdbFile::WriteDensityList(bool onlyIfPresent, std::string& error) {
  std::vector<uint8_t> old;
  if (onlyIfPresent) {
    old.resize(kPageSize);
    if (!ReadAt(kDListOffset, old.data(), kPageSize, error)) return false;
    if (old[Layout().pageDataSize] != static_cast<uint8_t>(PageType::kDList)) return true;
  }
  // Outlook stamps its density list with the header's next page BID, as every reference file
  // shows.
  auto page = BuildEmptyDListPage(header_.bidNextP, header_.format);
  return WriteOverLive(kDListOffset, page.data(), page.size(), old, error);
}

bool NdbFile::WriteHeader(std::string& error) {
  ++header_.dwUnique;
  std::vector<uint8_t> image = SerializeHeader(header_);
  if (!WriteOverLive(0, image.data(), image.size(), header_.raw, error)) return false;
  header_.raw = std::move(image);
  return true;
}

bool NdbFile::WriteOverLive(uint64_t ib, const uint8_t* data, std::size_t size, const std::vector<uint8_t>& old,
                            std::string& error) {
  // Everything the change wrote goes before what makes it count.
  if (!WriteQueued(error)) return false;
  std::size_t written = 0;
  if (WriteAt(ib, data, size, error, &written)) return true;
  if (written == 0 || old.size() != size) return false;
  // A disk that filled up still takes an overwrite of space the file holds (its space is taken
  // ahead), so the old bytes go back; their failure changes nothing of what the caller is told.
  for (std::size_t done = 0; done < written;) {
    const IoResult n = file_->Write(ib + done, old.data() + done, written - done);
    if (n.error != 0 || n.bytes == 0) break;
    done += std::min(n.bytes, written - done);
  }
  return false;
}

bool NdbFile::Sync(std::string& error) {
  if (!file_) {
    error = "the file is closed";
    return false;
  }
  if (!WriteQueued(error)) return false;
  if (unnamed_) return true;
  // A write-back that failed on the flushing thread is this sync's failure: the system told that
  // thread, and would not tell this one.
  int code = flush_ ? flush_->WaitIdle() : 0;
  if (code == 0) code = file_->Sync();
  if (code != 0) {
    error = FileError("cannot flush " + path_ + " to disk", code);
    return false;
  }
  return true;
}

bool NdbFile::MarkClean(std::string& error) {
  if (!sessionOpen_) return true;
  // The maps of every interval the session changed go before the header that says they hold.
  // The density list of a file this session changed would be stale: an empty one (backfill
  // not done) tells Outlook to build it again, as it does for a new file.
  if (!WriteMapPages(amap_.DirtyIntervals(), false, error)) return false;
  header_.root.fAMapValid = static_cast<uint8_t>(AMapState::kValid2);
  if (!WriteDensityList(true, error) || !Sync(error) || !WriteHeader(error) || !Sync(error)) return false;
  amap_.ClearDirty();
  sessionOpen_ = false;
  return true;
}

std::string NdbFile::FileError(const std::string& what, int code) {
  NoteIoFailure(code);
  if (win::IsDiskFullErrno(code)) {
    const std::string text = win::DiskFullText(code, std::filesystem::path(path_).parent_path().string());
    if (!outOfSpace_) {
      spaceError_ = text;
      spaceErrno_ = code;
    }
    outOfSpace_ = true;
    return text;
  }
  return what + ": " + std::strerror(code);
}

void NdbFile::Break(std::string& error, const std::string& context) {
  // A full disk's text stands as it is: people read it in reports and logs as the system says it.
  if (!outOfSpace_) error = context + error;
  if (!broken_) {
    brokenError_ = outOfSpace_ ? spaceError_ : error;
    // What the change had to read and could not, without a failed system call, was damaged.
    failure_ = win::Status::Fail(outOfSpace_                         ? win::Failure::NoSpace
                                 : ioFailure_ != win::Failure::None ? ioFailure_
                                                                    : win::Failure::Corruption,
                                 brokenError_);
    failure_.systemError = outOfSpace_ ? spaceErrno_ : ioErrno_;
  }
  broken_ = true;
}

void NdbFile::NoteIoFailure(int code) const {
  ioFailure_ = win::FailureOfErrno(code) == win::Failure::None ? win::Failure::Io : win::FailureOfErrno(code);
  ioErrno_ = code;
}

win::Status NdbFile::StatusOf(const std::string& error) const {
  if (broken_) return win::Status{failure_.failure, error, failure_.systemError};
  return win::Status{ioFailure_ == win::Failure::None ? win::Failure::Io : ioFailure_, error, ioErrno_};
}

bool NdbFile::ReadAt(uint64_t ib, uint8_t* data, std::size_t size, std::string& error) const {
  if (!file_) {
    error = "the file is closed";
    return false;
  }
  std::size_t done = 0;
  while (done < size) {
    const IoResult n = file_->Read(ib + done, data + done, size - done);
    if (n.error != 0) {
      NoteIoFailure(n.error);
      error = SystemError("cannot read " + path_ + " at " + Hex(ib + done), n.error);
      return false;
    }
    if (n.bytes == 0) {
      error = "unexpected end of file reading " + std::to_string(size) + " bytes at " + Hex(ib);
      return false;
    }
    done += std::min(n.bytes, size - done);
  }
  OverlayQueued(ib, data, size);
  return true;
}

void NdbFile::OverlayQueued(uint64_t ib, uint8_t* data, std::size_t size) const {
  if (queued_.empty()) return;
  auto it = queued_.upper_bound(ib);
  if (it != queued_.begin()) --it;
  for (; it != queued_.end() && it->first < ib + size; ++it) {
    const uint64_t from = std::max(ib, it->first);
    const uint64_t to = std::min(ib + size, it->first + it->second.size());
    if (from < to) std::memcpy(data + (from - ib), it->second.data() + (from - it->first), to - from);
  }
}

bool NdbFile::QueueWrite(uint64_t ib, FileImage bytes, std::string& error) {
  if (!file_) {
    error = "the file is closed";
    return false;
  }
  if (bytes.empty()) return true;
  const uint64_t end = ib + bytes.size();
  auto next = queued_.lower_bound(ib);
  if (next != queued_.end() && next->first == ib && next->second.size() == bytes.size()) {
    next->second = std::move(bytes);  // a map page written again in the same change
    return true;
  }
  // Anything else that overlaps what is held goes out first, so that the later bytes win.
  const bool overlapsNext = next != queued_.end() && next->first < end;
  const bool overlapsPrevious =
      next != queued_.begin() && std::prev(next)->first + std::prev(next)->second.size() > ib;
  if ((overlapsNext || overlapsPrevious) && !WriteQueued(error)) return false;
  queuedBytes_ += bytes.size();
  queued_.emplace(ib, std::move(bytes));
  return queuedBytes_ < kMaxQueuedBytes || WriteQueued(error);
}

bool NdbFile::WriteQueued(std::string& error) {
  if (queued_.empty()) return true;
  std::map<uint64_t, FileImage> queued;
  queued.swap(queued_);
  queuedBytes_ = 0;
  std::vector<PstFileIo::Part> parts;
  for (auto it = queued.begin(); it != queued.end();) {
    // A run of adjacent space, in one call (or a few, for a very long run).
    const uint64_t start = it->first;
    uint64_t runEnd = start;
    parts.clear();
    for (; it != queued.end() && it->first == runEnd && parts.size() < kMaxPartsPerWrite; ++it) {
      parts.push_back({it->second.data(), it->second.size()});
      runEnd += it->second.size();
    }
    std::size_t first = 0;
    uint64_t at = start;
    while (first < parts.size()) {
      const IoResult n = file_->WriteParts(at, parts.data() + first, parts.size() - first);
      if (n.error != 0 || n.bytes == 0) {
        error = FileError("cannot write " + path_ + " at " + Hex(at), n.error != 0 ? n.error : ENOSPC);
        return false;
      }
      // A short write goes on with the rest: a disk that filled up fails that with ENOSPC.
      at += n.bytes;
      for (std::size_t moved = n.bytes; moved > 0 && first < parts.size();) {
        if (moved >= parts[first].size) {
          moved -= parts[first].size;
          ++first;
        } else {
          parts[first].data += moved;
          parts[first].size -= moved;
          moved = 0;
        }
      }
    }
  }
  return true;
}

bool NdbFile::WriteAt(uint64_t ib, const uint8_t* data, std::size_t size, std::string& error,
                      std::size_t* written) {
  if (written) *written = 0;
  if (!file_) {
    error = "the file is closed";
    return false;
  }
  std::size_t done = 0;
  while (done < size) {
    // A short write goes on with the rest: a disk that filled up fails that with ENOSPC.
    const IoResult n = file_->Write(ib + done, data + done, size - done);
    if (n.error != 0 || n.bytes == 0) {
      error = FileError("cannot write " + path_ + " at " + Hex(ib + done), n.error != 0 ? n.error : ENOSPC);
      return false;
    }
    done += std::min(n.bytes, size - done);
    if (written) *written = done;
  }
  return true;
}

// --- Reading ---------------------------------------------------------------------------------

void NdbFile::AfterRead() {
  if (walking_ != 0) return;
  nbt_->TrimCache(kMaxCachedPages);
  bbt_->TrimCache(kMaxCachedPages);
}

bool NdbFile::FindNode(NID nid, NodeEntry& entry, bool& found, std::string& error) {
  bool ok = nbt_->Find(nid, entry, found, error);
  AfterRead();
  return ok;
}

bool NdbFile::FindNode(NID nid, NodeEntry& entry, std::string& error) {
  bool found = false;
  if (!FindNode(nid, entry, found, error)) return false;
  if (!found) error = "node " + Hex(nid) + " is not in the file";
  return found;
}

std::unique_ptr<INodeSource> NdbFile::OpenNode(NID nid, std::string& error) {
  NodeEntry entry;
  if (!FindNode(nid, entry, error)) return nullptr;
  return std::make_unique<NodeSource>(*this, nid, entry.dataBid, entry.subBid, 0);
}

bool NdbFile::ForEachNode(const std::function<bool(const NodeEntry&)>& visit, std::string& error) {
  bool ok;
  {
    WalkScope scope(walking_);
    ok = nbt_->ForEach(visit, error);
  }
  AfterRead();
  return ok;
}

bool NdbFile::FindBlock(BID bid, BlockEntry& entry, bool& found, std::string& error) {
  bool ok = bbt_->Find(NormalizeBid(bid), entry, found, error);
  AfterRead();
  return ok;
}

bool NdbFile::CheckBlockPlace(const BlockEntry& e, std::string& error) const {
  uint64_t eof = header_.root.ibFileEof;
  uint64_t size = BlockSizeOnDisk(e.cb, header_.format);
  if (e.cb > Layout().maxBlockData || e.ib % kBlockUnit != 0 || e.ib < kFirstAMapOffset || e.ib > eof ||
      eof - e.ib < size) {
    error = "block " + Hex(e.bid) + " (" + std::to_string(e.cb) + " bytes at " + Hex(e.ib) +
            ") does not lie inside the data section";
    return false;
  }
  return true;
}

bool NdbFile::ReadBlockAt(const BlockEntry& entry, Bytes& data, std::string& error) {
  if (!CheckBlockPlace(entry, error)) return false;
  std::vector<uint8_t> image(BlockSizeOnDisk(entry.cb, header_.format));
  return ReadAt(entry.ib, image.data(), image.size(), error) &&
         ParseBlockImage(image.data(), image.size(), entry.bid, entry.ib, entry.cb,
                         header_.cryptMethod, data, error, header_.format);
}

bool NdbFile::FindListedBlock(BID bid, BlockEntry& entry, std::string& error) {
  bool found = false;
  if (!FindBlock(bid, entry, found, error)) return false;
  if (!found) {
    error = "block " + Hex(bid) + " is not in the block tree";
    return false;
  }
  return true;
}

bool NdbFile::ReadBlock(BID bid, Bytes& data, std::string& error) {
  BlockEntry entry;
  return FindListedBlock(bid, entry, error) && ReadBlockAt(entry, data, error);
}

bool NdbFile::ReadDataTreeLeaves(BID bid, std::vector<BlockEntry>& leaves, std::string& error) {
  leaves.clear();
  if (bid == 0) return true;
  if (!IsInternalBid(bid)) {
    BlockEntry entry;
    if (!FindListedBlock(bid, entry, error)) return false;
    leaves.push_back(entry);
    return true;
  }
  auto where = [&] { return "data tree " + Hex(bid) + ": "; };
  Bytes top;
  unsigned level = 0;
  uint32_t total = 0;
  std::vector<BID> children;
  if (!ReadBlock(bid, top, error) ||
      !ParseXBlock(top, level, total, children, error, header_.format)) {
    error = where() + error;
    return false;
  }
  if (total > header_.root.ibFileEof) {
    error = where() + "claims " + std::to_string(total) + " bytes, more than the file holds";
    return false;
  }
  // The sizes the block tree records for the leaves are the sizes of their data.
  uint64_t sum = 0;
  auto addLeaf = [&](BID leaf) {
    if (IsInternalBid(leaf)) {
      error = where() + "data block " + Hex(leaf) + " has the internal bit";
      return false;
    }
    BlockEntry entry;
    if (!FindListedBlock(leaf, entry, error)) {
      error = where() + error;
      return false;
    }
    sum += entry.cb;
    if (sum > total) {
      error = where() + "holds more than the " + std::to_string(total) + " bytes it claims";
      return false;
    }
    leaves.push_back(entry);
    return true;
  };
  for (BID child : children) {
    if (level == 1) {
      if (!addLeaf(child)) return false;
      continue;
    }
    Bytes middle;
    unsigned middleLevel = 0;
    uint32_t middleTotal = 0;
    std::vector<BID> middleLeaves;
    if (!IsInternalBid(child)) {
      error = where() + "entry " + Hex(child) + " of an XXBLOCK is not an XBLOCK";
      return false;
    }
    if (!ReadBlock(child, middle, error) ||
        !ParseXBlock(middle, middleLevel, middleTotal, middleLeaves, error, header_.format)) {
      error = where() + error;
      return false;
    }
    if (middleLevel != 1) {
      error = where() + "entry " + Hex(child) + " of an XXBLOCK is not an XBLOCK";
      return false;
    }
    uint64_t before = sum;
    for (BID leaf : middleLeaves) {
      if (!addLeaf(leaf)) return false;
    }
    if (sum - before != middleTotal) {
      error = where() + "XBLOCK " + Hex(child) + " holds " + std::to_string(sum - before) +
              " bytes, not the " + std::to_string(middleTotal) + " it claims";
      return false;
    }
  }
  if (sum != total) {
    error = where() + "holds " + std::to_string(sum) + " bytes, not the " + std::to_string(total) +
            " it claims";
    return false;
  }
  return true;
}

bool NdbFile::ReadDataTree(BID bid, std::vector<Bytes>& blocks, std::string& error) {
  blocks.clear();
  std::vector<BlockEntry> leaves;
  if (!ReadDataTreeLeaves(bid, leaves, error)) return false;
  blocks.resize(leaves.size());
  for (std::size_t i = 0; i < leaves.size(); ++i) {
    if (!ReadBlockAt(leaves[i], blocks[i], error)) {
      if (leaves.size() > 1) error = "data tree " + Hex(bid) + ": " + error;
      blocks.clear();
      return false;
    }
  }
  return true;
}

bool NdbFile::ReadSubnodeTree(BID bid, std::vector<SubnodeEntry>& entries, std::string& error) {
  entries.clear();
  if (bid == 0) return true;
  auto where = [&] { return "sub-node tree " + Hex(bid) + ": "; };
  if (!IsInternalBid(bid)) {
    error = where() + "not an internal block";
    return false;
  }
  Bytes data;
  unsigned level = 0;
  std::vector<SubnodeIndexEntry> index;
  if (!ReadBlock(bid, data, error) ||
      !ParseSubnodeBlock(data, level, entries, index, error, header_.format)) {
    error = where() + error;
    return false;
  }
  if (level == 0) return true;
  for (const SubnodeIndexEntry& child : index) {
    Bytes childData;
    unsigned childLevel = 0;
    std::vector<SubnodeEntry> leaves;
    std::vector<SubnodeIndexEntry> unused;
    if (!IsInternalBid(child.bid)) {
      error = where() + "entry " + Hex(child.bid) + " is not an internal block";
      return false;
    }
    if (!ReadBlock(child.bid, childData, error) ||
        !ParseSubnodeBlock(childData, childLevel, leaves, unused, error, header_.format)) {
      error = where() + error;
      return false;
    }
    if (childLevel != 0) {
      error = where() + "entry " + Hex(child.bid) + " of an SIBLOCK is not an SLBLOCK";
      return false;
    }
    if (leaves.front().nid < child.nid ||
        (!entries.empty() && leaves.front().nid <= entries.back().nid)) {
      error = where() + "sub-nodes out of order at " + Hex(leaves.front().nid);
      return false;
    }
    entries.insert(entries.end(), leaves.begin(), leaves.end());
  }
  return true;
}

bool NdbFile::ForEachBlock(const std::function<bool(const BlockEntry&)>& visit,
                           std::string& error) {
  bool ok;
  {
    WalkScope scope(walking_);
    ok = bbt_->ForEach(visit, error);
  }
  AfterRead();
  return ok;
}

bool NdbFile::WalkNodeTreePages(const std::function<bool(const BtPageInfo&)>& visit,
                                std::string& error) {
  bool ok;
  {
    WalkScope scope(walking_);
    ok = nbt_->WalkPages(visit, error);
  }
  AfterRead();
  return ok;
}

bool NdbFile::WalkBlockTreePages(const std::function<bool(const BtPageInfo&)>& visit,
                                 std::string& error) {
  bool ok;
  {
    WalkScope scope(walking_);
    ok = bbt_->WalkPages(visit, error);
  }
  AfterRead();
  return ok;
}

bool NdbFile::ReadAMaps(std::vector<uint8_t>& bits, std::string& error) {
  bits.clear();
  uint64_t eof = header_.root.ibFileEof;
  std::size_t intervals = (eof - kFirstAMapOffset) / kAMapCoverage;
  if (sessionOpen_) {
    // The pages on disk wait for the file to be marked clean: the writer's maps are its own.
    for (std::size_t i = 0; i < intervals; ++i) {
      const uint8_t* mapBits = amap_.IntervalBits(i);
      bits.insert(bits.end(), mapBits, mapBits + kPageDataSize);
    }
    return true;
  }
  uint8_t page[kPageSize];
  for (std::size_t i = 0; i < intervals; ++i) {
    uint64_t ib = AllocationMap::IntervalStart(i);
    if (!ReadAt(ib, page, kPageSize, error) ||
        !CheckPageTrailer(page, PageType::kAMap, ib, ib, error, header_.format)) {
      return false;
    }
    const uint8_t* mapBits = page + Layout().mapBitsAt;
    bits.insert(bits.end(), mapBits, mapBits + kPageDataSize);
  }
  return true;
}

// --- Writing ---------------------------------------------------------------------------------

bool NdbFile::CanChange(std::string& error) {
  if (!writable_) {
    error = "the file is open for reading only";
  } else if (!prepared_) {
    error = "the file is not ready for writing yet";
  } else if (closed_) {
    error = "the file is closed";
  } else if (broken_) {
    // A full disk keeps its own text, so that every later call says what the first one said.
    error = outOfSpace_ ? spaceError_
                        : "an earlier write failed; the file keeps its last commit and takes no more changes (" +
                              brokenError_ + ")";
  } else if (spaceStopped_ && !closing_) {
    error = spaceError_;
  } else if (walking_ != 0) {
    error = "the file cannot change while it is being walked";
  } else {
    return true;
  }
  return false;
}

bool NdbFile::BeginChange(std::string& error) {
  if (!CanChange(error)) return false;
  if (!sessionOpen_) {
    // MS-PST 2.6.1.3.7: the maps are marked untrustworthy on disk before any space changes.
    header_.root.fAMapValid = static_cast<uint8_t>(AMapState::kInvalid);
    if (!WriteHeader(error)) {
      Break(error);
      return false;
    }
    sessionOpen_ = true;
  }
  return true;
}

namespace {

// The bytes of a node's own data blocks, and with its sub-nodes', as they are handed in.
uint64_t DataBytes(const NodeContent& content) {
  uint64_t bytes = 0;
  for (const Bytes& block : content.blocks) bytes += block.size();
  return bytes;
}
uint64_t ContentBytes(const NodeContent& content) {
  uint64_t bytes = DataBytes(content);
  for (const auto& [nid, sub] : content.subnodes) bytes += ContentBytes(sub);
  return bytes;
}

// What a change writes beside its data: block trailers and padding (an eighth of the data at
// most), and the B-tree pages of its commit.
constexpr uint64_t kChangePagesRoom = 64 * 1024;
// The map pages an interval of the file begins with, at most.
constexpr uint64_t kIntervalMapRoom = 4 * kPageSize;

}  // namespace

NdbFile::Room NdbFile::RoomFor(uint64_t bytes) {
  if (closing_ || useKeptRoom_) return Room::kEnough;
  const uint64_t need = bytes + bytes / 8 + kChangePagesRoom + (closeReserve_ ? closeReserve_() : 0);
  // Room the file can grow into serves first: the disk is asked only when the change passes what
  // it held at the last look.
  if (amap_.EndOffset() + need <= knownRoomEnd_) return Room::kEnough;
  const uint64_t available = file_->AvailableBytes();
  const uint64_t onDisk = (available / kAMapCoverage) * (kAMapCoverage - kIntervalMapRoom);
  // An ANSI file grows no further than its largest size, whatever the disk holds.
  const uint64_t limitEnd = LargestFileSize();
  const uint64_t belowLimit =
      limitEnd > amap_.EndOffset() ? (limitEnd - amap_.EndOffset()) / kAMapCoverage * (kAMapCoverage - kIntervalMapRoom) : 0;
  const uint64_t growable = std::min(onDisk, belowLimit);
  if (growable >= need) {
    // Half of it, as others may write to the disk too.
    knownRoomEnd_ = amap_.EndOffset() + need + (growable - need) / 2;
    return Room::kEnough;
  }
  // The disk is short: the file's own free space makes up the rest, but only where it lies in
  // runs that take a whole block (the gaps between used space take no table's data block, and the
  // close needs those).
  const uint64_t freeInFile = amap_.FreeBytesInPieces(BlockSizeOnDisk(Layout().maxBlockData, header_.format));
  if (freeInFile + growable >= need) return Room::kEnough;
  knownRoomEnd_ = 0;
  // The disk has room, the file does not: it is at its largest size. That is no full disk: the
  // next file of a split has room.
  return freeInFile + onDisk >= need ? Room::kAtLargestSize : Room::kDiskFull;
}

bool NdbFile::HasRoomForNode(const NodeContent& content) { return RoomFor(ContentBytes(content)) == Room::kEnough; }

bool NdbFile::KeepsRoomFor(uint64_t bytes, std::string& error) {
  const Room room = RoomFor(bytes);
  if (room == Room::kEnough) return true;
  if (room == Room::kAtLargestSize) {
    NoteLimitReached(error);
  } else {
    error = FileError("no room for a change of " + path_, ENOSPC);
  }
  if (touched_) {
    // Part of the change is in the file already: it stops as a change that failed part-way.
    Break(error);
    return false;
  }
  spaceStopped_ = true;
  failure_ = win::Status::Fail(win::Failure::NoSpace, spaceError_);
  failure_.systemError = spaceErrno_;
  return false;
}

uint64_t NdbFile::LargestFileSize() const {
  if (header_.format != FileFormat::kAnsi) return UINT64_MAX;
  // Whole intervals only: the file grows by them.
  const uint64_t limit = std::min(ansiFileLimit_.load(), kAnsiMaxFileSize);
  return limit < kFirstAMapOffset + kAMapCoverage
             ? kFirstAMapOffset + kAMapCoverage
             : kFirstAMapOffset + (limit - kFirstAMapOffset) / kAMapCoverage * kAMapCoverage;
}

void NdbFile::SetAnsiFileLimit(uint64_t bytes) { ansiFileLimit_.store(std::min(bytes, kAnsiMaxFileSize)); }

void NdbFile::NoteLimitReached(std::string& error) {
  error = AnsiLimitText();
  // Kept as a full disk's failure would be (every later change says the same), with the error
  // number of a file at its largest size.
  NoteIoFailure(EFBIG);
  if (!outOfSpace_) {
    spaceError_ = error;
    spaceErrno_ = EFBIG;
  }
  outOfSpace_ = true;
}

std::string NdbFile::AnsiLimitText() {
  return "The PST file has reached the largest size of an ANSI (32-bit) PST file, 2 GB (" +
         std::to_string(kAnsiMaxFileSize) + " bytes)";
}

bool NdbFile::TakeBid(uint64_t next, uint64_t step, std::string& error) {
  // ANSI files keep block and page ids in 32 bits: an id past them would be written cut short.
  if (header_.format != FileFormat::kAnsi || next + step <= UINT32_MAX) return true;
  error = "no block or page id is left in this ANSI (32-bit) PST file";
  return false;
}

bool NdbFile::Grow(std::string& error) {
  // A file grows by an eighth of its size, from one interval up to 16 (about 4 MB) at a time:
  // each growth reserves the space on disk and commits a header, and a large file that grew an
  // interval (248 KB) at a time did both every few messages. A disk that cannot take that many
  // may still take one. An ANSI file grows no further than its largest size.
  const uint64_t roomBelowLimit =
      LargestFileSize() > amap_.EndOffset() ? (LargestFileSize() - amap_.EndOffset()) / kAMapCoverage : 0;
  if (roomBelowLimit == 0) {
    NoteLimitReached(error);
    return false;
  }
  const std::size_t intervals = static_cast<std::size_t>(
      std::min<uint64_t>(std::clamp<std::size_t>(amap_.Intervals() / 8, 1, 16), roomBelowLimit));
  if (GrowBy(intervals, error)) return true;
  if (intervals == 1 || broken_) return false;
  error.clear();
  return GrowBy(1, error);
}

bool NdbFile::GrowBy(std::size_t intervals, std::string& error) {
  // What the change holds for space already in the file goes out first: from the reserve on, a
  // kill leaves bytes beyond the end the header records until the header is written, and that
  // moment is kept to the new map pages and the header alone.
  if (!WriteQueued(error)) {
    Break(error);
    return false;
  }
  const uint64_t start = amap_.EndOffset();
  const uint64_t growth = kAMapCoverage * intervals;
  const uint64_t eof = start + growth;
  // The file goes back to the end its header records when the grow fails: nothing may lie
  // beyond that end (readers and pstcheck take bytes there for damage).
  auto undo = [&](const std::string& why) {
    error = why;
    if (file_->Truncate(start) != 0) Break(error);
    return false;
  };
  // The new interval's space is taken on disk at once: a full disk fails here, before any block
  // is written into it, and the file stays in few pieces (blocks written into a hole leave the
  // space between them unallocated, and a file of thousands of pieces is slow to copy and delete).
  // Where the file system cannot reserve space (a network share may not), the file is only made
  // longer.
  if (const int code = file_->Reserve(start, growth); code != 0) {
    const bool full = code == ENOSPC || code == EDQUOT || code == EFBIG;
    if (full) return undo(FileError("cannot grow " + path_ + " to " + std::to_string(eof) + " bytes", code));
    if (const int longer = file_->Truncate(eof); longer != 0) {
      return undo(FileError("cannot grow " + path_ + " to " + std::to_string(eof) + " bytes", longer));
    }
  }
  std::vector<std::size_t> added;
  for (std::size_t i = 0; i < intervals; ++i) added.push_back(amap_.AddInterval());
  // New space lies beyond what the committed header references, so its map pages can be
  // written at once; the header then records the new end with the committed roots, so that a
  // process killed before the commit leaves no bytes beyond the recorded end.
  header_.root.ibFileEof = eof;
  header_.root.ibAMapLast = AllocationMap::IntervalStart(added.back());
  if (!WriteMapPages(added, true, error) || !WriteHeader(error)) {
    // The interval stays in the maps in memory, so no more changes may be made.
    Break(error);
    return undo(error);
  }
  return true;
}

void NdbFile::ReleaseExtent(Extent& extent) {
  if (extent.end > extent.at) {
    if (&extent == &pageExtent_) {
      amap_.MarkPagesFree(extent.at, extent.end - extent.at);
    } else {
      amap_.MarkFree(extent.at, extent.end - extent.at);
    }
  }
  extent = {};
}

bool NdbFile::AllocateBlock(uint64_t size, uint64_t& ib, std::string& error) {
  const uint64_t ahead = blockBytesAhead_;
  blockBytesAhead_ = ahead > size ? ahead - size : 0;
  if (blockExtent_.end - blockExtent_.at >= size) {
    ib = blockExtent_.at;
    blockExtent_.at += size;
    return true;
  }
  ReleaseExtent(blockExtent_);
  // The node's blocks still to come are taken with this one as far as the free run that takes it
  // holds them (without growing the file for them).
  const uint64_t want = std::min(std::max(size, ahead), kMaxExtentBytes);
  uint64_t got = 0;
  if (want > size && amap_.FindBlockSpaceUpTo(size, want, ib, got)) {
    amap_.MarkAllocated(ib, got);
    blockExtent_ = {ib + size, ib + got};
    return true;
  }
  while (!amap_.FindBlockSpace(size, ib)) {
    if (!Grow(error)) {
      // A file that cannot grow still has the free space the room checks counted, wherever it lies.
      if (broken_ || !amap_.FindBlockSpaceAnywhere(size, ib)) return false;
      error.clear();
      break;
    }
  }
  amap_.MarkAllocated(ib, size);
  return true;
}

bool NdbFile::AllocatePage(uint64_t& ib, std::string& error) {
  if (pageExtent_.end - pageExtent_.at >= kPageSize) {
    ib = pageExtent_.at;
    pageExtent_.at += kPageSize;
    return true;
  }
  while (!amap_.FindPageSpace(ib)) {
    if (!Grow(error)) {
      if (broken_ || !amap_.FindPageSpaceAnywhere(ib)) return false;
      error.clear();
      break;
    }
  }
  amap_.MarkAllocated(ib, kPageSize);
  return true;
}

void NdbFile::PrepareImages(NodeContent& content, CryptMethod method, FileFormat format) {
  if (method == CryptMethod::kCyclic) return;
  for (auto& [nid, sub] : content.subnodes) PrepareImages(sub, method, format);
  content.images.clear();
  if (DataBytes(content) > kMaxPreparedBytes) return;
  content.images.reserve(content.blocks.size());
  content.imagesEncoding = static_cast<uint8_t>(method);
  content.imagesFormat = static_cast<uint8_t>(format);
  for (const Bytes& block : content.blocks) {
    // Any id of an external block: with these methods the id changes nothing but the trailer.
    content.images.push_back(BuildUnplacedBlockImage(block.data(), block.size(), kBidStep, method, format));
  }
}

bool NdbFile::WriteBlock(const Bytes& data, bool internal, BID& bid, std::string& error,
                         FileImage* prepared) {
  if (!TakeBid(header_.bidNextB, kBidStep, error)) return false;
  bid = header_.bidNextB | (internal ? kBidInternalBit : 0);
  header_.bidNextB += kBidStep;
  uint64_t size = BlockSizeOnDisk(data.size(), header_.format);
  uint64_t ib = 0;
  if (!AllocateBlock(size, ib, error)) return false;
  FileImage image;
  if (prepared) {
    PlaceBlockImage(*prepared, bid, ib, header_.format);
    image = std::move(*prepared);  // the node's images are spent (WriteDataTree forgets them)
  } else {
    image = BuildBlockImage(data.data(), data.size(), bid, ib, header_.cryptMethod, header_.format);
  }
  ++txStats_.blocksWritten;
  txStats_.bytesWritten += image.size();
  if (!QueueWrite(ib, std::move(image), error)) return false;
  return bbt_->Put({bid, ib, static_cast<uint16_t>(data.size()), kNewBlockRefCount}, error);
}

bool NdbFile::WriteBlockAhead(const Bytes& data, WrittenBlock& written, std::string& error) {
  BeginCall();
  written = {};
  if (!CanChange(error) || !FitsABlock(data.size(), Layout(), error)) return false;
  if (!KeepsRoomFor(data.size(), error) || !BeginChange(error)) return false;
  changed_ = true;
  touched_ = true;
  // The blocks of one node written one after another lie side by side, as a node's blocks
  // written together do, in a run taken for the next ones too.
  blockBytesAhead_ = kMaxExtentBytes;
  BID bid = 0;
  const bool ok = WriteBlock(data, false, bid, error);
  blockBytesAhead_ = 0;
  if (!ok) {
    Break(error, "cannot write a block: ");
    return false;
  }
  written = {bid, static_cast<uint32_t>(data.size())};
  return true;
}

bool NdbFile::ReleaseWrittenBlock(BID bid, std::string& error) {
  BeginCall();
  return ReleaseTree(bid, 0, error);
}

bool NdbFile::WriteDataTree(const NodeContent& content, BID& bid, std::string& error, NodeContent* spent) {
  bid = 0;
  const std::vector<Bytes>& blocks = content.blocks;
  if (blocks.empty()) return true;
  // Images made for another encoding are not used (the file's encoding decides).
  const bool prepared = content.images.size() == blocks.size() && header_.cryptMethod != CryptMethod::kCyclic &&
                        content.imagesEncoding == static_cast<uint8_t>(header_.cryptMethod) &&
                        content.imagesFormat == static_cast<uint8_t>(header_.format);
  auto image = [&](std::size_t i) { return prepared ? &content.images[i] : nullptr; };
  // Writing a block takes its image: a node written again has its images made anew.
  struct ForgetImages {
    const NodeContent& content;
    ~ForgetImages() { content.images.clear(); }
  } forget{content};
  // A block given away (`spent`, the content itself) is let go once its image is made: a large
  // node is then held once, as data or as image, while it is written.
  std::vector<uint32_t> sizes;
  sizes.reserve(blocks.size());
  auto write = [&](std::size_t i, BID& written) {
    if (i < content.written.size() && content.written[i].bid != 0) {
      written = content.written[i].bid;
      sizes.push_back(content.written[i].size);
      return true;
    }
    if (!WriteBlock(blocks[i], false, written, error, image(i))) return false;
    sizes.push_back(static_cast<uint32_t>(blocks[i].size()));
    if (spent) Bytes().swap(spent->blocks[i]);
    return true;
  };
  if (blocks.size() == 1) return write(0, bid);
  std::vector<BID> leaves;
  uint64_t total = 0;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    BID leaf = 0;
    if (!write(i, leaf)) return false;
    leaves.push_back(leaf);
    total += sizes[i];
  }
  const FileFormat format = header_.format;
  const std::size_t perXBlock = Layout().XBlockMaxEntries();
  if (leaves.size() <= perXBlock) {
    return WriteBlock(BuildXBlock(1, static_cast<uint32_t>(total), leaves, format), true, bid, error);
  }
  std::vector<BID> middles;
  for (std::size_t start = 0; start < leaves.size(); start += perXBlock) {
    std::size_t end = std::min(leaves.size(), start + perXBlock);
    std::vector<BID> chunk(leaves.begin() + static_cast<std::ptrdiff_t>(start),
                           leaves.begin() + static_cast<std::ptrdiff_t>(end));
    uint64_t chunkTotal = 0;
    for (std::size_t i = start; i < end; ++i) chunkTotal += sizes[i];
    BID middle = 0;
    if (!WriteBlock(BuildXBlock(1, static_cast<uint32_t>(chunkTotal), chunk, format), true, middle, error)) {
      return false;
    }
    middles.push_back(middle);
  }
  return WriteBlock(BuildXBlock(2, static_cast<uint32_t>(total), middles, format), true, bid, error);
}

bool NdbFile::WriteSubnodeTree(const std::map<NID, NodeContent>& subnodes, BID& bid, std::string& error,
                               std::map<NID, NodeContent>* spent) {
  bid = 0;
  if (subnodes.empty()) return true;
  std::vector<SubnodeEntry> entries;
  entries.reserve(subnodes.size());
  for (const auto& [nid, content] : subnodes) {
    SubnodeEntry entry{nid, 0, 0};
    NodeContent* spentContent = spent ? &spent->find(nid)->second : nullptr;
    if (!WriteDataTree(content, entry.dataBid, error, spentContent) ||
        !WriteSubnodeTree(content.subnodes, entry.subBid, error, spentContent ? &spentContent->subnodes : nullptr)) {
      return false;
    }
    entries.push_back(entry);
  }
  const FileFormat format = header_.format;
  const std::size_t perSlBlock = Layout().SlBlockMaxEntries();
  if (entries.size() <= perSlBlock) {
    return WriteBlock(BuildSlBlock(entries, format), true, bid, error);
  }
  std::vector<SubnodeIndexEntry> index;
  for (std::size_t start = 0; start < entries.size(); start += perSlBlock) {
    std::size_t end = std::min(entries.size(), start + perSlBlock);
    std::vector<SubnodeEntry> chunk(entries.begin() + static_cast<std::ptrdiff_t>(start),
                                    entries.begin() + static_cast<std::ptrdiff_t>(end));
    BID leaf = 0;
    if (!WriteBlock(BuildSlBlock(chunk, format), true, leaf, error)) return false;
    index.push_back({chunk.front().nid, leaf});
  }
  return WriteBlock(BuildSiBlock(index, format), true, bid, error);
}

bool NdbFile::ReleaseTree(BID bid, unsigned depth, std::string& error) {
  if (bid == 0 || depth > kMaxSubnodeDepth * 2 + 2) return true;
  BlockEntry entry;
  bool found = false;
  if (!bbt_->Find(NormalizeBid(bid), entry, found, error)) return false;
  std::string ignored;
  // A reference to a block that is not there (a damaged file) has nothing to release.
  if (!found || !CheckBlockPlace(entry, ignored)) return true;
  if (entry.cRef > kNewBlockRefCount) {
    --entry.cRef;
    return bbt_->Put(entry, error);
  }
  Bytes data;
  // Children of an internal block that cannot be read stay where they are: leaked space, never
  // a reference to freed space.
  bool readable = IsInternalBid(entry.bid) && ReadBlockAt(entry, data, ignored) && !data.empty();
  bool erased = false;
  if (!bbt_->Erase(entry.bid, erased, error)) return false;
  pendingFree_.emplace_back(entry.ib, BlockSizeOnDisk(entry.cb, header_.format));
  if (!readable) return true;
  std::vector<BID> children;
  if (data[0] == 0x01) {
    unsigned level = 0;
    uint32_t total = 0;
    if (ParseXBlock(data, level, total, children, ignored, header_.format)) {
      for (BID child : children) {
        if (!ReleaseTree(child, depth + 1, error)) return false;
      }
    }
  } else if (data[0] == 0x02) {
    unsigned level = 0;
    std::vector<SubnodeEntry> leaves;
    std::vector<SubnodeIndexEntry> index;
    if (ParseSubnodeBlock(data, level, leaves, index, ignored, header_.format)) {
      for (const SubnodeEntry& e : leaves) {
        if (!ReleaseTree(e.dataBid, depth + 1, error) || !ReleaseTree(e.subBid, depth + 1, error)) {
          return false;
        }
      }
      for (const SubnodeIndexEntry& e : index) {
        if (!ReleaseTree(e.bid, depth + 1, error)) return false;
      }
    }
  }
  return true;
}

namespace {

// The file space a node's data blocks take (its index blocks come on top).
uint64_t BlockBytesOf(const NodeContent& content, FileFormat format) {
  uint64_t bytes = 0;
  for (std::size_t i = 0; i < content.blocks.size(); ++i) {
    if (i >= content.written.size() || content.written[i].bid == 0) {
      bytes += BlockSizeOnDisk(content.blocks[i].size(), format);
    }
  }
  for (const auto& [nid, sub] : content.subnodes) bytes += BlockBytesOf(sub, format);
  return bytes;
}

}  // namespace

bool NdbFile::PutNode(NID nid, NID parentNid, const NodeContent& content, std::string& error) {
  return PutNodeOf(nid, parentNid, content, nullptr, error);
}

bool NdbFile::PutNode(NID nid, NID parentNid, NodeContent&& content, std::string& error) {
  return PutNodeOf(nid, parentNid, content, &content, error);
}

bool NdbFile::PutNodeOf(NID nid, NID parentNid, const NodeContent& content, NodeContent* spent, std::string& error) {
  BeginCall();
  if (!CanChange(error)) return false;
  if (nid == 0) {
    error = "NID 0 is not a node";
    return false;
  }
  if (!ValidateContent(content, Layout(), 0, error) || !KeepsRoomFor(ContentBytes(content), error) ||
      !BeginChange(error)) {
    return false;
  }
  changed_ = true;
  touched_ = true;
  NodeEntry entry{nid, 0, 0, parentNid};
  NodeEntry old;
  bool found = false;
  blockBytesAhead_ = BlockBytesOf(content, header_.format);
  bool ok = WriteDataTree(content, entry.dataBid, error, spent) &&
            WriteSubnodeTree(content.subnodes, entry.subBid, error, spent ? &spent->subnodes : nullptr);
  ReleaseExtent(blockExtent_);
  blockBytesAhead_ = 0;
  ok = ok && nbt_->Find(nid, old, found, error) && nbt_->Put(entry, error) &&
       (!found || (ReleaseTree(old.dataBid, 0, error) && ReleaseTree(old.subBid, 0, error)));
  if (!ok) {
    Break(error, "cannot write node " + Hex(nid) + ": ");
  }
  return ok;
}

bool NdbFile::DeleteNode(NID nid, std::string& error) {
  BeginCall();
  if (!CanChange(error)) return false;
  NodeEntry old;
  bool found = false;
  if (!nbt_->Find(nid, old, found, error)) return false;
  if (!found) {
    error = "node " + Hex(nid) + " is not in the file";
    return false;
  }
  if (!BeginChange(error)) return false;
  changed_ = true;
  touched_ = true;
  bool erased = false;
  bool ok = nbt_->Erase(nid, erased, error) && ReleaseTree(old.dataBid, 0, error) &&
            ReleaseTree(old.subBid, 0, error);
  if (!ok) {
    Break(error, "cannot delete node " + Hex(nid) + ": ");
  }
  return ok;
}

bool NdbFile::SetNodeParent(NID nid, NID parentNid, std::string& error) {
  BeginCall();
  if (!CanChange(error)) return false;
  NodeEntry entry;
  bool found = false;
  if (!nbt_->Find(nid, entry, found, error)) return false;
  if (!found) {
    error = "node " + Hex(nid) + " is not in the file";
    return false;
  }
  if (entry.parentNid == parentNid) return true;
  if (!BeginChange(error)) return false;
  changed_ = true;
  touched_ = true;
  entry.parentNid = parentNid;
  if (!nbt_->Put(entry, error)) {
    Break(error, "cannot move node " + Hex(nid) + ": ");
    return false;
  }
  return true;
}

bool NdbFile::ChangedSinceOpen() const {
  if (!file_ || openedHeader_.empty()) return false;
  std::vector<uint8_t> now(openedHeader_.size());
  std::string ignored;
  return ReadAt(0, now.data(), now.size(), ignored) && now != openedHeader_;
}

NID NdbFile::NewNid(unsigned nidType) {
  if (!writable_ || !prepared_ || closed_ || broken_ || (spaceStopped_ && !closing_) || nidType > 0x1F) return 0;
  // A counter behind the nodes in the file (written by a careless tool, or damaged) must not
  // hand out the NID of an existing node: those are skipped.
  for (uint32_t next = header_.rgnid[nidType] + 1; next < (1u << 27); ++next) {
    NodeEntry existing;
    bool found = false;
    std::string error;
    if (!FindNode(MakeNid(nidType, next), existing, found, error)) return 0;
    if (found) continue;
    header_.rgnid[nidType] = next;
    changed_ = true;
    return MakeNid(nidType, next);
  }
  return 0;
}

bool NdbFile::Commit(std::string& error) {
  BeginCall();
  if (!CanChange(error)) return false;
  if (!changed_) return true;
  ReleaseExtent(blockExtent_);  // what blocks written ahead of their node left of their run
  // The commit's tree pages side by side where there is a run of free page places for them all.
  const std::size_t pages = nbt_->DirtyPages() + bbt_->DirtyPages();
  uint64_t run = 0;
  if (pages > 1 && amap_.FindPageRun(pages, run)) {
    amap_.MarkAllocated(run, pages * kPageSize);
    pageExtent_ = {run, run + pages * kPageSize};
  }
  const bool flushed = nbt_->Flush(error) && bbt_->Flush(error);
  ReleaseExtent(pageExtent_);
  if (!flushed) {
    Break(error, "cannot commit: ");
    return false;
  }
  // Nothing allocates between here and the header write, so the space this transaction
  // stopped using can be counted free in the header already.
  for (const auto& [ib, size] : pendingFree_) amap_.MarkFree(ib, size);
  for (uint64_t ib : pendingFreePages_) amap_.MarkPagesFree(ib, kPageSize);
  pendingFree_.clear();
  pendingFreePages_.clear();
  Root& root = header_.root;
  root.nbt = nbt_->RootBref();
  root.bbt = bbt_->RootBref();
  root.ibFileEof = amap_.EndOffset();
  root.ibAMapLast = AllocationMap::IntervalStart(amap_.Intervals() - 1);
  root.cbAMapFree = amap_.FreeBytes();
  // cbPMapFree stays as it was: a commit never touches the PMaps, and a file written elsewhere may
  // keep pages reserved there (allocated in the AMaps, so never handed out here).
  // The AMap pages are not written here: the file's maps are marked invalid on disk while this
  // session changes it (BeginChange), so their bytes count for nothing until the file is marked
  // clean, which writes those of every interval the session changed. Written at each commit, they
  // were some five writes a message (the tree pages a commit gives up lie all over the file).
  // The header write is the commit's last: a call that fails has changed nothing; one that
  // returns has committed.
  if (!WriteHeader(error)) {
    Break(error, "cannot commit: ");
    return false;
  }
  changed_ = false;
  touched_ = false;
  stats_ = txStats_;
  CountWrittenBytes(txStats_.bytesWritten);
  txStats_ = {};
  AfterRead();
  return true;
}

void NdbFile::CountWrittenBytes(uint64_t bytesWritten) {
  unsyncedBytes_ += bytesWritten;
  if (unsyncedBytes_ < kWriteBackStep || unnamed_ || !file_) return;
  unsyncedBytes_ = 0;
  if (!flush_) {
    win::UniqueFd fd(file_->DuplicateDescriptor());
    if (!fd) return;  // nothing to flush with: the sync at close does it all
    // The commit stands already: a thread the system refuses changes nothing of it, and the sync at
    // close does the flushing.
    try {
      flush_ = std::make_unique<BackgroundFlush>(std::move(fd));
    } catch (const std::exception&) {
      return;
    }
  }
  flush_->Ask();
}

bool NdbFile::Close(std::string& error) {
  if (closed_) return true;
  BeginCall();
  closing_ = true;
  bool ok = true;
  // A file opened for writing but never readied for it was not touched: nothing to write.
  if (writable_ && prepared_) {
    if (walking_ != 0) {
      error = "the file cannot be closed while it is being walked";
      return false;
    }
    if (broken_) {
      error = "an earlier write failed; the file keeps its last commit";
      ok = false;
    } else if (!Commit(error)) {
      ok = false;
    } else if (!MarkClean(error)) {
      // A failed sync leaves the page cache's state unknown: nothing more is written.
      Break(error);
      ok = false;
    }
  }
  flush_.reset();
  file_.reset();
  closed_ = true;
  return ok;
}

}  // namespace pst

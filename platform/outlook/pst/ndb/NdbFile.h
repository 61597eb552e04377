#pragma once
// The node database (NDB) of a PST file: nodes with their data and sub-nodes, stored in blocks
// and found through two B-trees, with copy-on-write transactions. Unicode and ANSI (32-bit) files
// are read and written alike.
//
// Design note
// -----------
// Layers, bottom up:
//   NdbFormat      byte layouts and encodings: header, page trailers, blocks, data trees
//                  (XBLOCK/XXBLOCK), sub-node trees (SLBLOCK/SIBLOCK), CRC, signatures, the
//                  permutation and cyclic encodings of data blocks.
//   AllocationMap  the AMaps in memory: one bit per 64 bytes of the data section, which grows in
//                  intervals of 253,952 bytes, each starting with its AMap (and PMap, FMap,
//                  FPMap where due).
//   BTree          the node tree (NBT) and block tree (BBT), cached page by page, changed
//                  copy-on-write.
//   PstFileIo      the file itself: reads, writes, syncs, space, the writer's lock, in the shape
//                  of the system calls, so that tests can put a failing file in its place.
//   NdbFile        files, transactions, nodes, and the reads a validator needs.
//
// Invariants of a committed file:
//   - the header's NBT and BBT roots reach only pages that checksums, levels and key ranges
//     vouch for; every block a node uses is in the BBT, with cRef = referrers + 1 (as Outlook
//     counts); new blocks get cRef 2, a release decrements, the last one frees the block;
//   - pages (512-byte aligned), blocks (64-byte units) and map pages never overlap, and each lies
//     in space its AMap marks allocated;
//   - BIDs of blocks come from bidNextB in steps of 4 (bit 1 set for internal blocks), page BIDs
//     from bidNextP; NIDs from the header's rgnid[] counters;
//   - ibFileEof is the end of the last AMap interval; ibAMapLast its AMap; cbAMapFree the free
//     bytes the AMaps show; cbPMapFree 0 (PMaps are kept all-ones, as Outlook keeps them).
//
// Transaction rule (MS-PST 2.6.1): a change never writes over a live page or block. New blocks
// are written at once into free space; changed B-tree pages are written at Commit() into free
// space, children before parents; last the header, carrying the new roots, is written in one
// piece: that write is the single switch from the old state to the new,
// so a failed call has changed nothing and a call that returned has committed. A header (or
// density list) write that fails part-way gets the old bytes written back, never left torn. Space the transaction
// stopped using (old pages, released blocks) is freed in memory only after the header is
// written, so no transaction can overwrite what the last committed header still references.
// A process killed at any moment therefore leaves the last committed state intact: without
// fsync, because the page cache outlives the process. Close() fsyncs.
// The AMaps on disk are marked invalid while a session changes the file (the next writer rebuilds
// them from the trees); the pages of every interval the session changed are written once, when
// Close() marks the file clean, before the header that says they hold.
//
// Growing the file: a new AMap interval is taken on disk at once (fallocate), its map pages
// written, and the header rewritten with the new ibFileEof (the committed roots unchanged), so
// the header always covers the file's bytes, also when the process is killed before the commit.
// A grow that fails leaves the file at the end the header records.
//
// A full disk (ENOSPC, EDQUOT) is an error of its own: "There is not enough space on the disk:
// <the system's text> (<the file's folder>)", and OutOfSpace() tells it without reading the
// text. A write that fails part-way through a change leaves the file at its last commit and
// takes no more changes; every later change is refused with the first failure's text, and
// ChangeFailure() gives that failure's kind (NoSpace, Io, Corruption) beside it.
//
// Room for the close: a writer's close writes what the layer above still holds back (the
// contents-table rows of the messages added since the last table commit), and a file closed
// without them cannot be marked clean. So a change whose first node would leave the file and the
// disk less room than the change itself and the close need (SetCloseReserve) is refused before it
// writes anything, with the full disk's text; the file then takes no more changes either, but its
// close still writes what was held back into the room kept for it and marks the file clean. Only
// a disk that another writer fills meanwhile (or a quota the file system does not report) can
// still stop a change part-way, which leaves the file as a killed writer would.
//
// A new file is made whole before it has its name: it is written under a hidden temporary name
// in the same folder (mode 0600), its header, maps and first nodes synced, then renamed into
// place and the folder synced. A killed creation leaves at most the temporary file, which no one
// takes for a PST and the next creation of that name in the folder removes.
//
// Allocation-map validity (MS-PST 2.6.1.3.7): before the first change of a writing session the
// header is rewritten with fAMapValid = 0 (invalid); each commit also writes the changed AMaps;
// Close() resets the density list to empty (Outlook then rebuilds it, as for a new file), and
// writes the header with fAMapValid = 2. Opening a file for writing whose maps are marked
// invalid (or whose maps disagree with the header) rebuilds them from the pages of both trees
// and the blocks in the BBT, which is how space written by a killed transaction becomes free
// again, then marks them valid. Readers need no rebuild: they never look at the AMaps.
//
// Counters are never trusted to be ahead of the file: a writer starts bidNextB above the highest
// BID in the BBT, and NewNid() skips NIDs that are in use.
//
// ANSI files: the header says which format a file has, and every parser and builder takes the
// format's layout (NdbFormat.h FormatLayout), so both formats go through the same reading and
// writing code. An ANSI file never grows past kAnsiMaxFileSize (its offsets are 32 bits): a change
// that would take it there is refused before it writes anything, as a change a full disk has no
// room for is, with its own text and the error number of a file at its largest size (EFBIG), so
// that the layers above start the next file of a split. Its block and page ids stay within 32
// bits. Its PMaps, FMaps and the header's rgbFM and rgbFP are kept as Outlook's own writer keeps
// them in both formats (present, all bits set, cbPMapFree 0): the AMaps and the density list are
// what allocation goes by. A file Outlook grew by less than an interval (its end inside its last
// AMap interval) is first made as long as that interval when it is opened for writing.
//
// Reading never trusts the file: sizes, counts, offsets and identifiers are checked before use,
// every page and block checksum is verified, tree depth and nesting are bounded; damage yields
// false with a text naming what is wrong, never a crash, a hang or an allocation beyond the
// file's size.
//
// Threads: an NdbFile is used by one thread at a time (the layer above serialises calls); node
// sources opened from it share its state and must not outlive it. Other processes are kept out
// with a lock on the file: exclusive for writing, shared for reading.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/outlook/pst/PstTypes.h"
#include "platform/outlook/pst/ndb/AllocationMap.h"
#include "platform/outlook/pst/ndb/BTree.h"
#include "platform/outlook/pst/ndb/NdbFormat.h"
#include "platform/outlook/pst/ndb/PstFileIo.h"
#include "platform/win/Status.h"

namespace pst {

class BackgroundFlush;

// What the last Commit() wrote (B-tree pages) and what its transaction wrote (blocks).
struct CommitStats {
  uint64_t pagesWritten = 0;
  uint64_t blocksWritten = 0;
  uint64_t bytesWritten = 0;
};

// Why a file could not be opened, for callers that answer each case differently.
enum class NdbOpenError {
  kNone,
  kNotFound,        // no such file, or it cannot be opened or read
  kNotPst,          // not a PST file (or a version of none the engine knows)
  kOst,             // an offline folder file
  kUnsupported,     // a PST of a layout the engine does not read (4 KB pages)
  kTruncated,       // shorter than its header says
  kDamaged,         // header checksums, trees or their roots are broken
  kLocked,         // another process holds a lock that keeps this open out
  kChangedWhileOpening,  // a reader met pages its writer reused while it opened: not damage, open again
};

struct NdbOpenOptions {
  bool writable = false;
  // For writing: take the lock but leave the file untouched (no map rebuild, no counters
  // adjusted) until PrepareForWriting(), so that the caller can look at what the file holds and
  // still close it unchanged.
  bool deferWriteSetup = false;
  // How the file is opened: the real file, or (in tests) one that fails where it is told to.
  PstFileOpener openFile = OpenPosixFile;
};

class NdbFile {
 public:
  // A new, valid file of that format, laid out as Outlook lays out a new file: density list at
  // 0x4200, AMap at 0x4400, PMap at 0x4600, one AMap interval. `fill` (when given) writes and
  // commits the first nodes before the file gets its name; the file then has its maps marked
  // valid and is synced, renamed to `path` and its folder synced. Fails if `path` exists. The
  // file is made mode 0600.
  static std::unique_ptr<NdbFile> Create(const std::string& path, std::string& error,
                                         const std::function<bool(NdbFile&, std::string&)>& fill = {},
                                         FileFormat format = FileFormat::kUnicode);
  // The same, with the failure's kind beside its text (NoSpace for a full disk or quota).
  static std::unique_ptr<NdbFile> Create(const std::string& path, win::Status& status,
                                         const std::function<bool(NdbFile&, std::string&)>& fill = {},
                                         FileFormat format = FileFormat::kUnicode);
  // Whether a name in a folder is the temporary name of a file being created (or left by a
  // creation that was killed).
  static bool IsCreationTempName(const std::string& name);
  // Whether some open of the file (in any process) writes it: its writer lock is held. False for
  // a file no one writes, or that is not there or no regular file.
  static bool HasWriter(const std::string& path);
  static std::unique_ptr<NdbFile> Open(const std::string& path, bool writable, std::string& error);
  static std::unique_ptr<NdbFile> Open(const std::string& path, const NdbOpenOptions& options,
                                       NdbOpenError& why, std::string& error);
  // Readies a file opened with deferWriteSetup for changes: allocation maps loaded (or rebuilt
  // from the trees when marked invalid), block counter above every BID in use. No-op otherwise.
  bool PrepareForWriting(std::string& error);
  // Without Close(), uncommitted changes are dropped; the file keeps its last commit (and
  // rebuilds its maps at the next writable open).
  ~NdbFile();
  NdbFile(const NdbFile&) = delete;
  NdbFile& operator=(const NdbFile&) = delete;

  // --- Nodes. Reads see the current transaction's changes. ---
  // found is false (and the call true) when the file has no such node.
  bool FindNode(NID nid, NodeEntry& entry, bool& found, std::string& error);
  // False (with a text) also when the node does not exist.
  bool FindNode(NID nid, NodeEntry& entry, std::string& error);
  // The node's data blocks and sub-nodes, read when asked for; null with error if absent.
  std::unique_ptr<INodeSource> OpenNode(NID nid, std::string& error);
  // In NID order; stops (without error) when visit returns false. visit must not change the file.
  bool ForEachNode(const std::function<bool(const NodeEntry&)>& visit, std::string& error);

  // --- Writing, within the current transaction. ---
  // Writes the content's blocks (one block per entry of blocks; none for an empty node; an
  // XBLOCK for 2 to 1,021 blocks, an XXBLOCK beyond) and sub-node trees (SLBLOCK, or SIBLOCK
  // over SLBLOCKs beyond 340 sub-nodes, nested), then enters the node. A node of that NID is
  // replaced; its old blocks are released at commit.
  // Blocks whose images were made ahead (PrepareImages) are written as they are.
  bool PutNode(NID nid, NID parentNid, const NodeContent& content, std::string& error);
  // The same with the content given away: each block's data is let go as soon as it is written,
  // so that a large node is not held twice. The content is spent whether the write succeeds or not.
  bool PutNode(NID nid, NID parentNid, NodeContent&& content, std::string& error);
  // Whether putting the node would find room (the room PutNode asks for), refusing nothing: a
  // writer that has changed the file in this transaction commits first what it changed, as a node
  // refused for room after other changes stops the file as a failed write does.
  bool HasRoomForNode(const NodeContent& content);
  // Writes one data block of a node still being made, as a block of the current change (the
  // node's content then names it in NodeContent::written). A block that no node comes to
  // reference is handed back with ReleaseWrittenBlock before the change commits.
  bool WriteBlockAhead(const Bytes& data, WrittenBlock& written, std::string& error);
  bool ReleaseWrittenBlock(BID bid, std::string& error);
  // Makes the images of the content's data blocks (and its sub-nodes') for a file of this
  // encoding, with no access to the file: callers do it before they take their lock. Nothing is
  // made for the cyclic method, whose encoding depends on block ids not yet handed out, nor for a
  // node of more than kMaxPreparedBytes (a big attachment's data): its images would be held beside
  // its blocks until it is written, and are made as its blocks go out instead.
  static void PrepareImages(NodeContent& content, CryptMethod method, FileFormat format);
  static constexpr std::size_t kMaxPreparedBytes = 1u << 20;
  CryptMethod Encoding() const { return header_.cryptMethod; }
  bool DeleteNode(NID nid, std::string& error);
  // Gives a node another parent (a message or folder moved); its data and sub-nodes stay.
  bool SetNodeParent(NID nid, NID parentNid, std::string& error);
  // The next NID of a type from the header's rgnid[] counter (saved at the next commit); 0 on a
  // read-only file, for a type above 31, or when the type's counter is exhausted.
  NID NewNid(unsigned nidType);
  // Makes the transaction durable: blocks were written already; now B-tree pages, the AMaps,
  // then the header (the switch point, and the commit's last write).
  bool Commit(std::string& error);
  // Commits, marks the maps valid, fsyncs and releases the file. Also for read-only files.
  bool Close(std::string& error);
  // The room the close needs beyond the committed file (asked before each change's first node).
  void SetCloseReserve(std::function<uint64_t()> reserve) { closeReserve_ = std::move(reserve); }
  // The close is under way: what it writes goes into the room kept for it, also after a change
  // was refused for want of room.
  void BeginClose() { closing_ = true; }
  // Changes that write what the close would write (the layer above flushing what it held back)
  // take the room kept for them.
  void UseKeptRoom(bool on) { useKeptRoom_ = on; }

  bool Writable() const { return writable_; }
  // Whether changes can be made now; else why not (the first failure's text, after a failed write).
  bool CanChange(std::string& error);
  // A write failed because the disk (or the user's quota) is full.
  bool OutOfSpace() const { return outOfSpace_; }
  // Why the file takes no more changes (ok while it takes them): the first failed write's text and
  // kind, which every later change shares. NoSpace for a full disk or quota and for a file at the
  // file system's largest size (systemError EFBIG), Io for another refusal of the system,
  // Corruption when what the change had to read was damaged.
  const win::Status& ChangeFailure() const { return failure_; }
  // Whether the header on disk differs from the one this file was opened with: a writer in
  // another process committed since (what a reader's failed read may be caused by).
  bool ChangedSinceOpen() const;
  FileFormat Format() const { return header_.format; }
  const FormatLayout& Layout() const { return LayoutOf(header_.format); }
  // ibFileEof: the file's size as its header records it.
  uint64_t FileSize() const { return header_.root.ibFileEof; }
  // The size the file never grows past: an ANSI file's largest (kAnsiMaxFileSize, or what
  // SetAnsiFileLimit set, in whole intervals); no limit (UINT64_MAX) for a Unicode file.
  uint64_t LargestFileSize() const;
  // Lowers the largest size of the ANSI files this process writes (never above kAnsiMaxFileSize),
  // so that tests reach it without writing 2 GB.
  static void SetAnsiFileLimit(uint64_t bytes);
  // The text of a change refused because an ANSI file is at its largest size.
  static std::string AnsiLimitText();

  // --- Low level, for the validator and tests. ---
  const Header& GetHeader() const { return header_; }
  bool FindBlock(BID bid, BlockEntry& entry, bool& found, std::string& error);
  // One block, checked (BBT entry, trailer, CRC) and decoded.
  bool ReadBlock(BID bid, Bytes& data, std::string& error);
  // The same for a block whose entry was looked up already.
  bool ReadBlockAt(const BlockEntry& entry, Bytes& data, std::string& error);
  // The data blocks of a data tree (a data block, an XBLOCK or an XXBLOCK); none for BID 0.
  bool ReadDataTree(BID bid, std::vector<Bytes>& blocks, std::string& error);
  // The block tree's entries of the same blocks, in order, their sizes checked against the
  // totals the XBLOCKs claim; nothing of the data is read.
  bool ReadDataTreeLeaves(BID bid, std::vector<BlockEntry>& leaves, std::string& error);
  // The entries of a sub-node tree (SLBLOCK, or SIBLOCK over SLBLOCKs); none for BID 0.
  bool ReadSubnodeTree(BID bid, std::vector<SubnodeEntry>& entries, std::string& error);
  // BBT entries in BID order.
  bool ForEachBlock(const std::function<bool(const BlockEntry&)>& visit, std::string& error);
  bool WalkNodeTreePages(const std::function<bool(const BtPageInfo&)>& visit, std::string& error);
  bool WalkBlockTreePages(const std::function<bool(const BtPageInfo&)>& visit, std::string& error);
  // The bits of every AMap page as stored in the file (496 bytes an interval), each page checked;
  // while this writer's session changes the file, as the writer holds them (its pages on disk are
  // written when the file is marked clean).
  bool ReadAMaps(std::vector<uint8_t>& bits, std::string& error);
  // Bytes of the file as they are on disk, unchecked.
  bool ReadBytes(uint64_t ib, uint8_t* data, std::size_t size, std::string& error) const {
    return ReadAt(ib, data, size, error);
  }
  // Changes made since the last commit.
  bool HasUncommittedChanges() const { return changed_; }
  const CommitStats& LastCommitStats() const { return stats_; }

 private:
  class Store;
  friend class Store;

  NdbFile(std::unique_ptr<PstFileIo> file, std::string path, bool writable);
  bool Load(bool prepare, NdbOpenError& why, std::string& error);
  bool LoadAMaps(bool& usable, std::string& error);
  bool RebuildAMaps(std::string& error);
  bool WriteMapPages(const std::vector<std::size_t>& intervals, bool all, std::string& error);
  bool WriteDensityList(bool onlyIfPresent, std::string& error);
  bool WriteHeader(std::string& error);
  // Marks the maps valid on disk (density list reset, synced before and after the header).
  bool MarkClean(std::string& error);
  bool Sync(std::string& error);
  // The text of a failed system call on the file; a full disk's says so and names the folder.
  // Keeps the call's kind for Break.
  std::string FileError(const std::string& what, int code);
  // Stops further changes after a failed write, keeping the first failure's text and kind (that of
  // the failed system call since the change began, else Corruption); puts `context` before the
  // error's text (not before a full disk's).
  void Break(std::string& error, const std::string& context = {});
  void NoteIoFailure(int code) const;
  // A failure's text with the kind of what caused it: the stopped file's, else the last failed
  // system call's (Io when none failed).
  win::Status StatusOf(const std::string& error) const;
  bool ReadAt(uint64_t ib, uint8_t* data, std::size_t size, std::string& error) const;
  // `written` (when given): the bytes that went out, also when the write failed part-way.
  bool WriteAt(uint64_t ib, const uint8_t* data, std::size_t size, std::string& error,
               std::size_t* written = nullptr);
  // Writes over bytes the committed file depends on (the header, the density list): a write that
  // fails part-way would leave them torn, neither the old state nor the new, so the `old` bytes
  // are written back then and the file stays at its last commit.
  bool WriteOverLive(uint64_t ib, const uint8_t* data, std::size_t size, const std::vector<uint8_t>& old,
                     std::string& error);
  // What a change writes into space the committed file does not use (blocks, tree pages, map
  // pages) is held here in offset order and goes out when the change commits, or before anything
  // else is written or synced, or when it grows large: one system call per run of adjacent space
  // (a message's blocks and pages lie mostly side by side) instead of one per block and page.
  // Reads see it. A kill before the commit loses it with the rest of the change, as before.
  bool QueueWrite(uint64_t ib, FileImage bytes, std::string& error);
  bool WriteQueued(std::string& error);
  void OverlayQueued(uint64_t ib, uint8_t* data, std::size_t size) const;
  bool CheckBlockPlace(const BlockEntry& entry, std::string& error) const;
  // The entry of a block the block tree must list; false (with error) when it does not.
  bool FindListedBlock(BID bid, BlockEntry& entry, std::string& error);

  bool BeginChange(std::string& error);
  // The file is at its largest size: the failure's text and error number (EFBIG), kept as a full
  // disk's are.
  void NoteLimitReached(std::string& error);
  // Whether an id counter at `next` may hand out `step` more (an ANSI file's ids are 32 bits).
  bool TakeBid(uint64_t next, uint64_t step, std::string& error);
  static inline std::atomic<uint64_t> ansiFileLimit_{kAnsiMaxFileSize};
  // Whether the file and the disk hold `bytes` for a change beside the room kept for the close;
  // else the change is refused (a file already changed in this transaction stops as after a failed
  // write).
  bool KeepsRoomFor(uint64_t bytes, std::string& error);
  enum class Room { kEnough, kAtLargestSize, kDiskFull };
  // What a change of `bytes` would find, judged as KeepsRoomFor judges it, with nothing refused.
  Room RoomFor(uint64_t bytes);
  bool AllocateBlock(uint64_t size, uint64_t& ib, std::string& error);
  bool AllocatePage(uint64_t& ib, std::string& error);
  // Space a change takes at once and hands out in order: a node's blocks, and the tree pages of a
  // commit, lie side by side, so that they go to the file in one write rather than one each (the
  // space freed by earlier changes is reused block by block otherwise). What is left goes back.
  struct Extent {
    uint64_t at = 0, end = 0;
  };
  void ReleaseExtent(Extent& extent);
  Extent blockExtent_, pageExtent_;
  uint64_t blockBytesAhead_ = 0;  // of the node being written, not placed yet
  static constexpr uint64_t kMaxExtentBytes = 128u << 10;
  bool Grow(std::string& error);
  bool GrowBy(std::size_t intervals, std::string& error);
  bool WriteBlock(const Bytes& data, bool internal, BID& bid, std::string& error,
                  FileImage* image = nullptr);
  bool PutNodeOf(NID nid, NID parentNid, const NodeContent& content, NodeContent* spent, std::string& error);
  // `spent`: the same content (or sub-nodes), given away, whose blocks are let go as they are written.
  bool WriteDataTree(const NodeContent& content, BID& bid, std::string& error, NodeContent* spent = nullptr);
  bool WriteSubnodeTree(const std::map<NID, NodeContent>& subnodes, BID& bid, std::string& error,
                        std::map<NID, NodeContent>* spent = nullptr);
  bool ReleaseTree(BID bid, unsigned depth, std::string& error);
  void AfterRead();

  std::unique_ptr<PstFileIo> file_;  // null once closed
  std::unique_ptr<BackgroundFlush> flush_;  // stopped before the file closes
  std::string path_;
  bool writable_ = false;
  bool prepared_ = false;  // writable and ready for changes (PrepareForWriting done)
  // Being created under its temporary name: its syncs only write what is queued, and one sync before
  // it is given its name makes the whole file durable (a file cut short there is never named).
  bool unnamed_ = false;
  Header header_;
  std::vector<uint8_t> openedHeader_;  // the header's bytes as Load read them
  std::unique_ptr<Store> store_;
  std::unique_ptr<BTree<NodeEntry>> nbt_;
  std::unique_ptr<BTree<BlockEntry>> bbt_;
  AllocationMap amap_;                                      // writable files only
  std::vector<std::pair<uint64_t, uint64_t>> pendingFree_;  // (ib, size), freed after commit
  std::vector<uint64_t> pendingFreePages_;                  // tree pages, freed after commit
  std::map<uint64_t, FileImage> queued_;         // by offset, never overlapping
  std::size_t queuedBytes_ = 0;
  // A megabyte goes out in one call as well as eight do; what a large change (a table rewrite, a
  // message with a large attachment) holds waiting is what the process's peak is made of.
  static constexpr std::size_t kMaxQueuedBytes = 1u << 20;
  static constexpr std::size_t kMaxPartsPerWrite = 1024;  // IOV_MAX
  bool sessionOpen_ = false;  // fAMapValid is invalid on disk because of this session
  bool changed_ = false;      // something to commit
  bool broken_ = false;       // a write failed part-way: no more writing
  std::string brokenError_;   // why
  bool outOfSpace_ = false;   // a write failed for want of space
  std::string spaceError_;    // the text of that failure
  int spaceErrno_ = 0;        // and its error number
  win::Status failure_;       // why changes stopped (ok while they go on)
  bool touched_ = false;       // nodes changed since the last commit
  bool spaceStopped_ = false;  // a change was refused for want of room before it wrote anything
  bool closing_ = false;
  bool useKeptRoom_ = false;
  std::function<uint64_t()> closeReserve_;
  uint64_t knownRoomEnd_ = 0;  // the file may grow up to here: the disk held that much at the last look
  // The last failed system call of the change under way: its kind and error number.
  mutable win::Failure ioFailure_ = win::Failure::None;
  mutable int ioErrno_ = 0;
  void BeginCall() {
    ioFailure_ = win::Failure::None;
    ioErrno_ = 0;
  }
  bool closed_ = false;
  unsigned walking_ = 0;  // walks in progress (no changes, no cache trimming meanwhile)
  CommitStats stats_;     // of the last commit
  CommitStats txStats_;   // of the transaction under way
  // Bytes committed since the file's flushing thread (BackgroundFlush, started at the first ask)
  // was last asked to write it to the disk: every 4 MB, so that a large file's writing overlaps
  // the work of adding more and the sync at close finds little left. Not for a file under its
  // temporary name, which is synced once, whole.
  static constexpr uint64_t kWriteBackStep = 4u << 20;
  uint64_t unsyncedBytes_ = 0;
  void CountWrittenBytes(uint64_t bytesWritten);
};

}  // namespace pst

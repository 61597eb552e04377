#pragma once
// The file under the node database. Every read, write, sync, size change and lock of a PST file
// goes through this small interface, so that the engine's answer to each failure of the system
// (a failed or short write, a failed sync, a full disk) can be proved step by step: tests put a
// file in its place that fails where they say (tests/platform/outlook/pst/support/FaultyFileIo.h).
// The calls keep the shape of the system calls they stand for: a read or write may move fewer bytes
// than asked, and a failure is the system's error number, which the engine turns into its texts and
// failure kinds.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/win/UniqueFd.h"

namespace pst {

// What a read or write did: the bytes it moved, or the system's error number (errno).
struct IoResult {
  std::size_t bytes = 0;
  int error = 0;
};

enum class FileType { kRegular, kFolder, kOther };

class PstFileIo {
 public:
  virtual ~PstFileIo() = default;
  // At most `size` bytes at `offset`, as pread: fewer at the end of the file (0 there).
  virtual IoResult Read(uint64_t offset, uint8_t* data, std::size_t size) = 0;
  // At most `size` bytes at `offset`, as pwrite: a full disk may take a part and fail the rest.
  virtual IoResult Write(uint64_t offset, const uint8_t* data, std::size_t size) = 0;
  // The parts one after the other from `offset` on, as pwritev: fewer bytes may go (a full disk
  // takes some and fails the rest). This one writes them part by part, stopping at the first that
  // does not go whole (a failure comes with the bytes that went before it); the real file gathers
  // them into one system call.
  struct Part {
    const uint8_t* data;
    std::size_t size;
  };
  virtual IoResult WriteParts(uint64_t offset, const Part* parts, std::size_t count);
  // The rest return 0 or the system's error number.
  // Everything written so far on the disk (fsync).
  virtual int Sync() = 0;
  // Disk space for [offset, offset+length) taken at once (fallocate); EOPNOTSUPP where the file
  // system cannot reserve space.
  virtual int Reserve(uint64_t offset, uint64_t length) = 0;
  virtual int Truncate(uint64_t size) = 0;
  virtual int Examine(uint64_t& size, FileType& type) = 0;
  // The one writer's lock (a record lock on the header's first byte, owned by the open file, so
  // that two opens in one process exclude each other too); EAGAIN or EACCES when another holds it.
  virtual int LockForWriting() = 0;
  // A second close-on-exec descriptor of the file, for writing back after the caller's lock is let
  // go (NdbFile::StartWriteBack); -1 when there is none.
  virtual int DuplicateDescriptor() = 0;
  // The bytes the file system still gives this process (fstatvfs); as many as anyone could ask
  // for when it cannot tell.
  virtual uint64_t AvailableBytes() { return UINT64_MAX; }
};

// The real file behind a descriptor, through the system calls.
std::unique_ptr<PstFileIo> PosixFileIo(win::UniqueFd fd);

// How the engine opens a file by its path: null with the system's error number when it cannot.
using PstFileOpener = std::function<std::unique_ptr<PstFileIo>(const std::string& path, bool writable, int& error)>;
// Opens the real file (read-write or read-only, close-on-exec).
std::unique_ptr<PstFileIo> OpenPosixFile(const std::string& path, bool writable, int& error);

}  // namespace pst

/*
 * Positioned reads and writes on an open file through POSIX calls, with failures returned as errno
 * values rather than thrown. OpenPosixFile turns a path into a descriptor and hands it to
 * PosixFileIo, whose object owns it from then on. Every transfer carries its own offset, so no
 * call depends on a file position left by an earlier one. A short transfer is reported by its byte
 * count with error 0, so callers must compare counts too.
 */
#include "platform/outlook/pst/ndb/PstFileIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace pst {

// Goes through Write part by part and stops at the first short one, so the count is always an
// unbroken run from offset. Parts of 100 and 50 bytes at 1000 go to 1000 and 1100; if the second
// stops after 20, the result is 120 bytes, error 0.
IoResult PstFileIo::WriteParts(uint64_t offset, const Part* parts, std::size_t count) {
  IoResult total;
  for (std::size_t i = 0; i < count; ++i) {
    const IoResult n = Write(offset + total.bytes, parts[i].data, parts[i].size);
    total.bytes += n.bytes;
    if (n.error != 0) {
      total.error = n.error;  // with the bytes that went before the failure
      return total;
    }
    if (n.bytes != parts[i].size) return total;
  }
  return total;
}

namespace {

class PosixFile : public PstFileIo {
 public:
  explicit PosixFile(win::UniqueFd fd) : fd_(std::move(fd)) {}

  IoResult Read(uint64_t offset, uint8_t* data, std::size_t size) override {
    for (;;) {
      const ssize_t n = ::pread(fd_.get(), data, size, static_cast<off_t>(offset));
      // Zero bytes means end of file when size is not zero.
      if (n >= 0) return {static_cast<std::size_t>(n), 0};
      // A signal that arrives before any byte moved is no failure, so the call is repeated.
      if (errno != EINTR) return {0, errno};
    }
  }

  IoResult Write(uint64_t offset, const uint8_t* data, std::size_t size) override {
    for (;;) {
      const ssize_t n = ::pwrite(fd_.get(), data, size, static_cast<off_t>(offset));
      if (n >= 0) return {static_cast<std::size_t>(n), 0};
      if (errno != EINTR) return {0, errno};
    }
  }

  IoResult WriteParts(uint64_t offset, const Part* parts, std::size_t count) override {
    std::vector<iovec> vectors(count);
    // iovec has no const form; pwritev only reads the buffers.
    for (std::size_t i = 0; i < count; ++i) vectors[i] = {const_cast<uint8_t*>(parts[i].data), parts[i].size};
    for (;;) {
      // One call takes at most IOV_MAX parts; more fail with EINVAL.
      const ssize_t n = ::pwritev(fd_.get(), vectors.data(), static_cast<int>(count), static_cast<off_t>(offset));
      if (n >= 0) return {static_cast<std::size_t>(n), 0};
      if (errno != EINTR) return {0, errno};
    }
  }

  int Sync() override { return ::fsync(fd_.get()) == 0 ? 0 : errno; }

  int Reserve(uint64_t offset, uint64_t length) override {
    // Mode 0 also grows the file when the range ends past its current end.
    return ::fallocate(fd_.get(), 0, static_cast<off_t>(offset), static_cast<off_t>(length)) == 0 ? 0 : errno;
  }

  int Truncate(uint64_t size) override { return ::ftruncate(fd_.get(), static_cast<off_t>(size)) == 0 ? 0 : errno; }

  int Examine(uint64_t& size, FileType& type) override {
    struct stat st {};
    if (::fstat(fd_.get(), &st) != 0) return errno;
    size = static_cast<uint64_t>(st.st_size);
    type = S_ISREG(st.st_mode) ? FileType::kRegular : S_ISDIR(st.st_mode) ? FileType::kFolder : FileType::kOther;
    return 0;
  }

  int LockForWriting() override {
    return win::TryRangeLock(fd_.get(), win::LockMode::Exclusive, 0, 1) ? 0 : errno;
  }

  // Failure gives -1 here, not an errno value.
  int DuplicateDescriptor() override { return ::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0); }

  uint64_t AvailableBytes() override {
    struct statvfs st {};
    // A file system that tells no size (some network and user-space ones) is not taken at its word.
    if (::fstatvfs(fd_.get(), &st) != 0 || st.f_blocks == 0) return UINT64_MAX;
    // The blocks a file system keeps back for its owner are the owner's to use.
    const uint64_t blocks = ::geteuid() == 0 ? st.f_bfree : st.f_bavail;
    // Block counts are in units of f_frsize, not f_bsize.
    return blocks * static_cast<uint64_t>(st.f_frsize);
  }

 private:
  win::UniqueFd fd_;
};

}  // namespace

std::unique_ptr<PstFileIo> PosixFileIo(win::UniqueFd fd) { return std::make_unique<PosixFile>(std::move(fd)); }

std::unique_ptr<PstFileIo> OpenPosixFile(const std::string& path, bool writable, int& error) {
  // Without O_CREAT a missing file is an error, never a new file.
  win::UniqueFd fd(::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC));
  if (!fd) {
    error = errno;
    return nullptr;
  }
  error = 0;
  return PosixFileIo(std::move(fd));
}

}  // namespace pst

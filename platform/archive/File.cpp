#include "platform/archive/File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/win/Codec.h"
#include "platform/win/Files.h"
#include "platform/win/Guid.h"
#include "platform/win/Text.h"
#include "platform/win/UniqueFd.h"

namespace {

constexpr unsigned kAccessMask = 0x0003;
constexpr unsigned kShareMask = 0x0070;

int OpenRetry(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Takes the lock that the sharing choice asks for, without waiting. Returns 0 or the errno.
int LockForSharing(int fd, unsigned openFlags) {
  win::LockMode mode;
  switch (openFlags & kShareMask) {
    case CFile::shareDenyNone:
      return 0;
    case CFile::shareDenyWrite:
      mode = win::LockMode::Shared;
      break;
    case CFile::shareCompat:
    case CFile::shareExclusive:
    case CFile::shareDenyRead:
      mode = win::LockMode::Exclusive;
      break;
    default:
      return EINVAL;
  }
  return win::FlockFile(fd, mode, false) ? 0 : errno;
}

void CloseQuietly(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

std::string FolderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Makes the rename durable: without it a crash may bring back the old name's entry.
int SyncFolder(const std::string& folder) {
  int fd = OpenRetry(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return errno;
  int result = 0;
  if (::fsync(fd) != 0 && errno != EINVAL) result = errno;  // EINVAL: the file system cannot sync folders
  ::close(fd);
  return result;
}

std::string RandomHex(std::size_t bytes) {
  uint8_t buf[16];
  if (bytes > sizeof(buf)) bytes = sizeof(buf);
  win::FillRandom(buf, bytes);
  return win::ToHex(std::span<const uint8_t>(buf, bytes));
}

}  // namespace

CFile::CFile(const std::string& path, unsigned openFlags) {
  CFileException error;
  if (!Open(path, openFlags, &error)) throw error;
}

CFile::~CFile() { Abort(); }

bool CFile::Open(const std::string& path, unsigned openFlags, CFileException* error) {
  if (IsOpen()) {
    // A programming error: the open file is kept, not silently dropped.
    if (error) *error = CFileException(CFileException::genericException, 0, path);
    return false;
  }
  int osError = 0;
  bool ok = false;
  if (path.empty()) {
    osError = ENOENT;
  } else {
    m_strFileName = path;
    ok = (openFlags & modeAtomicReplace) ? OpenAtomic(openFlags, osError) : OpenDirect(openFlags, osError);
  }
  if (!ok && error) *error = CFileException::FromOsError(osError, path);
  return ok;
}

bool CFile::OpenDirect(unsigned openFlags, int& osError) {
  int flags = O_CLOEXEC;
  switch (openFlags & kAccessMask) {
    case modeRead:
      flags |= O_RDONLY;
      break;
    case modeWrite:
      flags |= O_WRONLY;
      break;
    case modeReadWrite:
      flags |= O_RDWR;
      break;
    default:
      osError = EINVAL;
      return false;
  }
  if (openFlags & modeCreate) flags |= O_CREAT;
  // Not blocking: a FIFO under a file's name must not hold the open up (it is refused below).
  flags |= O_NONBLOCK | O_NOCTTY;
  // Never O_TRUNC here: a file that someone else holds must not be emptied before the lock says so.
  int fd = OpenRetry(m_strFileName.c_str(), flags, win::kCreatedFileMode);
  if (fd < 0) {
    osError = errno;
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    osError = errno;
  } else if (S_ISDIR(st.st_mode)) {
    osError = EISDIR;
  } else if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
    osError = ENXIO;  // a pipe or socket is no file: reading it would wait for its writer
  } else {
    osError = LockForSharing(fd, openFlags);
  }
  const bool truncate = (openFlags & modeCreate) && !(openFlags & modeNoTruncate) && (flags & (O_WRONLY | O_RDWR));
  if (osError == 0 && truncate && S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) osError = errno;
  if (osError != 0) {
    ::close(fd);
    return false;
  }
  m_hFile = fd;
  return true;
}

bool CFile::OpenAtomic(unsigned openFlags, int& osError) {
  const unsigned access = openFlags & kAccessMask;
  // The replacement starts empty; keeping the old content would need a copy nobody asks for.
  if (!(openFlags & modeCreate) || (openFlags & modeNoTruncate) || (access != modeWrite && access != modeReadWrite)) {
    osError = EINVAL;
    return false;
  }
  const std::string folder = FolderOf(m_strFileName);
  const std::size_t slash = m_strFileName.rfind('/');
  const std::string base = slash == std::string::npos ? m_strFileName : m_strFileName.substr(slash + 1);
  if (base.empty()) {
    osError = EISDIR;
    return false;
  }

  // An existing target is held the way a direct open would hold it, so that the sharing rules
  // between writers and readers stay those of a direct write.
  int lockFd = -1;
  mode_t mode = 0;
  bool keepMode = false;
  struct stat st {};
  if (::stat(m_strFileName.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      osError = EISDIR;
      return false;
    }
    mode = st.st_mode & 07777;
    keepMode = S_ISREG(st.st_mode);
    if ((openFlags & kShareMask) != shareDenyNone) {
      lockFd = OpenRetry(m_strFileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0);
      if (lockFd < 0) {
        osError = errno;
        return false;
      }
      osError = LockForSharing(lockFd, openFlags);
      if (osError != 0) {
        CloseQuietly(lockFd);
        return false;
      }
    }
  }

  // Hidden, recognisable and unique; the base name is cut so the name stays within NAME_MAX.
  int fd = -1;
  std::string tempPath;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    tempPath = win::JoinPath(folder, "." + win::Utf8LeftBytes(base, 100) + "." + RandomHex(8) + ".tmp");
    fd = OpenRetry(tempPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, win::kCreatedFileMode);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    osError = errno;
    CloseQuietly(lockFd);
    return false;
  }
  // The new content keeps the permissions that the old file had, as a rewrite in place would.
  if (keepMode) (void)::fchmod(fd, mode);
  m_hFile = fd;
  m_tempPath = tempPath;
  m_targetLock = lockFd;
  m_bNoSync = (openFlags & modeNoSync) != 0;
  return true;
}

void CFile::ThrowError(int osError) const { CFileException::ThrowOsError(osError, m_strFileName); }

std::size_t CFile::Read(void* buffer, std::size_t count) {
  if (!IsOpen()) ThrowError(EBADF);
  auto* out = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    ssize_t n = ::read(m_hFile, out + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ThrowError(errno);
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

void CFile::Write(const void* buffer, std::size_t count) {
  if (!IsOpen()) ThrowError(EBADF);
  const auto* in = static_cast<const unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    ssize_t n = ::write(m_hFile, in + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ThrowError(errno);
    if (n == 0) ThrowError(ENOSPC);
    done += static_cast<std::size_t>(n);
  }
}

uint64_t CFile::Seek(int64_t offset, unsigned from) {
  if (!IsOpen()) ThrowError(EBADF);
  int whence = from == begin ? SEEK_SET : from == current ? SEEK_CUR : from == end ? SEEK_END : -1;
  if (whence < 0) throw CFileException(CFileException::badSeek, EINVAL, m_strFileName);
  off_t pos = ::lseek(m_hFile, static_cast<off_t>(offset), whence);
  if (pos < 0) {
    // A position before the start is the framework's bad seek, not an invalid argument.
    int err = errno;
    throw CFileException(err == EINVAL ? static_cast<int>(CFileException::badSeek) : CFileException::OsErrorToException(err),
                         err, m_strFileName);
  }
  return static_cast<uint64_t>(pos);
}

uint64_t CFile::GetLength() const {
  if (!IsOpen()) ThrowError(EBADF);
  struct stat st {};
  if (::fstat(m_hFile, &st) != 0) ThrowError(errno);
  return static_cast<uint64_t>(st.st_size);
}

uint64_t CFile::GetPosition() const {
  if (!IsOpen()) ThrowError(EBADF);
  off_t pos = ::lseek(m_hFile, 0, SEEK_CUR);
  if (pos < 0) ThrowError(errno);
  return static_cast<uint64_t>(pos);
}

void CFile::SetLength(uint64_t length) {
  if (!IsOpen()) ThrowError(EBADF);
  if (length > static_cast<uint64_t>(INT64_MAX)) ThrowError(EFBIG);
  int r;
  do {
    r = ::ftruncate(m_hFile, static_cast<off_t>(length));
  } while (r != 0 && errno == EINTR);
  if (r != 0) ThrowError(errno);
}

void CFile::Flush() {
  if (!IsOpen()) ThrowError(EBADF);
  // EINVAL and EROFS: a device or special file that has nothing to sync.
  if (::fsync(m_hFile) != 0 && errno != EINVAL && errno != EROFS) ThrowError(errno);
}

void CFile::Close() {
  if (!IsOpen()) return;
  int fd = m_hFile;
  m_hFile = -1;
  if (m_tempPath.empty()) {
    // The descriptor is gone even when close reports EINTR; only a real error is a failure.
    if (::close(fd) != 0 && errno != EINTR) {
      int err = errno;
      Reset();
      ThrowError(err);
    }
    Reset();
    return;
  }

  int err = 0;
  if (!m_bNoSync && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && errno != EINTR && err == 0) err = errno;
  if (err == 0 && ::rename(m_tempPath.c_str(), m_strFileName.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(m_tempPath.c_str());
  } else if (!m_bNoSync) {
    err = SyncFolder(FolderOf(m_strFileName));
  }
  Reset();
  if (err != 0) ThrowError(err);
}

void CFile::Abort() {
  CloseQuietly(m_hFile);
  if (!m_tempPath.empty()) ::unlink(m_tempPath.c_str());
  Reset();
}

void CFile::Reset() {
  CloseQuietly(m_hFile);
  CloseQuietly(m_targetLock);
  m_tempPath.clear();
  m_bNoSync = false;
}

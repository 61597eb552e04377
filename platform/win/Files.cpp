#include "platform/win/Files.h"

#include <filesystem>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/win/Guid.h"
#include "platform/win/Text.h"
#include "platform/win/UniqueFd.h"

namespace win {
namespace {

std::mutex g_programFolderLock;
std::string g_programFolderOverride;

std::string Str(std::string_view s) { return std::string(s); }


}  // namespace

std::string GetProgramFolder() {
  {
    std::lock_guard<std::mutex> lock(g_programFolderLock);
    if (!g_programFolderOverride.empty()) return g_programFolderOverride;
  }
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return std::string();
  std::string exe(buf, static_cast<std::size_t>(n));
  std::size_t slash = exe.rfind('/');
  if (slash == std::string::npos) return std::string();
  return TrimRightChars(exe.substr(0, slash), "/");
}

void SetProgramFolderForTesting(const std::string& folder) {
  std::lock_guard<std::mutex> lock(g_programFolderLock);
  g_programFolderOverride = folder;
}

std::string GetTempFolder() {
  const char* env = std::getenv("TMPDIR");
  std::string t = (env && *env) ? env : "/tmp";
  std::string trimmed = TrimRightChars(t, "/");
  return trimmed.empty() ? std::string("/") : trimmed;
}

std::string CreatePrivateTempFolder(std::string_view prefix) {
  std::string pattern = JoinPath(GetTempFolder(), Str(prefix) + "XXXXXX");
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data()) == nullptr) return std::string();
  return std::string(buf.data());
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string f = TrimRightChars(folder, "/");
  std::string n = TrimLeftChars(name, "/");
  if (f.empty() && !folder.empty()) return "/" + n;  // the root
  if (f.empty()) return n;
  if (n.empty()) return f;
  return f + "/" + n;
}

bool GetFileAttributes(std::string_view path, FileAttributes& out) {
  std::string p = Str(path);
  struct stat ls {};
  if (p.empty() || ::lstat(p.c_str(), &ls) != 0) return false;
  struct stat st {};
  bool followed = ::stat(p.c_str(), &st) == 0;
  if (!followed) st = ls;  // a dangling link: describe the link itself
  out.isSymlink = S_ISLNK(ls.st_mode);
  out.isDirectory = S_ISDIR(st.st_mode);
  out.size = static_cast<int64_t>(st.st_size);
  out.lastWrite = st.st_mtime;
  out.readOnly = ::access(p.c_str(), W_OK) != 0;
  return true;
}

bool GetFileSize(std::string_view path, int64_t& size, bool& isDirectory) {
  const std::string p = Str(path);
  struct stat st {};
  if (p.empty() || (::stat(p.c_str(), &st) != 0 && ::lstat(p.c_str(), &st) != 0)) return false;
  size = static_cast<int64_t>(st.st_size);
  isDirectory = S_ISDIR(st.st_mode);
  return true;
}

bool IsSameFile(std::string_view a, std::string_view b) {
  namespace fs = std::filesystem;
  if (a.empty() || b.empty()) return false;
  std::error_code error;
  if (fs::equivalent(fs::path(a), fs::path(b), error)) return true;
  return fs::path(a).lexically_normal() == fs::path(b).lexically_normal();
}

bool PathExists(std::string_view path) {
  std::string p = Str(path);
  struct stat st {};
  return !p.empty() && ::lstat(p.c_str(), &st) == 0;
}

bool IsExistingDirectory(std::string_view path) {
  std::string p = Str(path);
  struct stat st {};
  return !p.empty() && ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateDirectory(std::string_view path) {
  std::string p = Str(path);
  return !p.empty() && ::mkdir(p.c_str(), kCreatedFolderMode) == 0;
}

std::string FileChangeStamp(std::string_view path) {
  struct stat st {};
  const std::string p = Str(path);
  if (p.empty() || ::stat(p.c_str(), &st) != 0) return std::string();
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
         std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
}

bool CanCreateFileIn(std::string_view folder, std::string& why) {
  why.clear();
  std::string name = JoinPath(folder, ".qv-write-test-XXXXXX");
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    why = ErrnoText(errno);
    return false;
  }
  ::close(fd);
  ::unlink(name.c_str());
  return true;
}

bool RemoveDirectory(std::string_view path) {
  std::string p = Str(path);
  return !p.empty() && ::rmdir(p.c_str()) == 0;
}

bool DeleteFile(std::string_view path) {
  std::string p = Str(path);
  struct stat st {};
  if (p.empty() || ::lstat(p.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  return ::unlink(p.c_str()) == 0;
}

bool MoveFileReplace(std::string_view from, std::string_view to) {
  return ::rename(Str(from).c_str(), Str(to).c_str()) == 0;
}

bool CopyFile(std::string_view from, std::string_view to, bool failIfExists) {
  // Not blocking: a FIFO in a file's place must not hold the copy up; only regular files are copied.
  UniqueFd src(::open(Str(from).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!src) return false;
  struct stat st {};
  if (::fstat(src.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // A file another program holds exclusively is not copied, as a sharing violation would stop it.
  if (!FlockFile(src.get(), LockMode::Shared, false)) return false;
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (failIfExists ? O_EXCL : O_TRUNC);
  UniqueFd dst(::open(Str(to).c_str(), flags, 0600));
  if (!dst) return false;
  char buf[65536];
  while (true) {
    ssize_t n = ::read(src.get(), buf, sizeof(buf));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    ssize_t off = 0;
    while (off < n) {
      ssize_t w = ::write(dst.get(), buf + off, static_cast<std::size_t>(n - off));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      off += w;
    }
  }
  return ::close(dst.release()) == 0;
}

bool ListFolder(std::string_view path, std::vector<FolderEntry>& entries) {
  std::string p = Str(path);
  if (p.empty()) return false;
  DIR* dir = ::opendir(p.c_str());
  if (!dir) return false;
  while (struct dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    FolderEntry entry;
    entry.name = name;
    struct stat st {};
    if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) entry.isDirectory = S_ISDIR(st.st_mode);
    entries.push_back(std::move(entry));
  }
  ::closedir(dir);
  return true;
}

bool GetDiskFreeSpace(std::string_view path, uint64_t& freeBytesAvailableToCaller, uint64_t& totalBytes,
                      uint64_t& totalFreeBytes) {
  std::string p = Str(path);
  if (p.empty()) return false;
  // Like a drive letter, a path names its disk even when its own folder does not exist yet.
  while (!PathExists(p)) {
    std::size_t slash = p.rfind('/');
    if (slash == std::string::npos) return false;
    p = slash == 0 ? std::string("/") : p.substr(0, slash);
  }
  struct statvfs vfs {};
  if (::statvfs(p.c_str(), &vfs) != 0) return false;
  freeBytesAvailableToCaller = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  totalBytes = static_cast<uint64_t>(vfs.f_blocks) * vfs.f_frsize;
  // The blocks a file system keeps back for the super-user (f_bfree less f_bavail, 5% of an ext4
  // disk by default) take no backup of ours: a disk without such a reserve has no other free
  // space, so the free space a caller is told of is what it may write, as `df` shows it.
  totalFreeBytes = freeBytesAvailableToCaller;
  return true;
}

namespace {

FileStamp StampOf(const struct stat& st) {
  FileStamp stamp;
  stamp.device = static_cast<uint64_t>(st.st_dev);
  stamp.inode = static_cast<uint64_t>(st.st_ino);
  stamp.size = static_cast<int64_t>(st.st_size);
  stamp.modifiedNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  stamp.changedNs = int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return stamp;
}

}  // namespace

bool GetFileStamp(const std::string& path, FileStamp& stamp) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  stamp = StampOf(st);
  return true;
}

bool ReadSettingsFile(const std::string& path, std::string& bytes, std::string& error, bool* missing,
                      std::size_t maxBytes, FileStamp* stamp) {
  bytes.clear();
  error.clear();
  if (missing) *missing = false;
  const std::string named = "The settings file \"" + path + "\"";
  // Not blocking: a FIFO under the name must not hold its reader up (the open would wait for a
  // writer, the reads for data).
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd) {
    const int code = errno;
    if (code == ENOENT && missing) *missing = true;
    error = named + " cannot be read: " + ErrnoText(code) + ".";
    return false;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    error = named + " cannot be read: " + ErrnoText(errno) + ".";
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error = named + (S_ISDIR(st.st_mode) ? " is a folder" : " is not a regular file") + "; it is not read.";
    return false;
  }
  if (stamp) *stamp = StampOf(st);
  if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) > maxBytes) {
    error = named + " holds " + std::to_string(st.st_size) + " bytes, more than the " + std::to_string(maxBytes) +
            " a settings file may have; it is not read.";
    return false;
  }
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = named + " cannot be read: " + ErrnoText(errno) + ".";
      bytes.clear();
      return false;
    }
    if (n == 0) break;
    if (bytes.size() + static_cast<std::size_t>(n) > maxBytes) {
      // It grew while it was read.
      error = named + " holds more than the " + std::to_string(maxBytes) + " bytes a settings file may have; it is not read.";
      bytes.clear();
      return false;
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

bool WriteFileAtomically(const std::string& path, std::string_view bytes, unsigned mode, std::string& error,
                         int* osError) {
  const auto slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  auto fail = [&](const std::string& what, int code) {
    if (osError) *osError = code;
    error = what + ": " + ErrnoText(code);
    return false;
  };
  if (base.empty()) {
    if (osError) *osError = EISDIR;
    error = "\"" + path + "\" names no file";
    return false;
  }
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    uint32_t random = 0;
    FillRandom(&random, sizeof random);
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random));
    temp = JoinPath(folder, "." + Utf8LeftBytes(base, 100) + "." + suffix + ".tmp");
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, static_cast<mode_t>(mode));
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return fail("cannot create a file in " + folder, errno);
  if (const int code = WriteAll(fd, bytes); code != 0) {
    ::close(fd);
    ::unlink(temp.c_str());
    return fail("cannot write " + path, code);
  }
  if (::fsync(fd) != 0) {
    const int code = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    return fail("cannot write " + path, code);
  }
  if (::close(fd) != 0) {
    const int code = errno;
    ::unlink(temp.c_str());
    return fail("cannot write " + path, code);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int code = errno;
    ::unlink(temp.c_str());
    return fail("cannot replace " + path, code);
  }
  // The rename reaches the disk with the folder; a folder that cannot be flushed (some network
  // file systems) still holds the complete file.
  const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return true;
}

std::string ErrnoText(int error) {
  char buf[256];
  return std::string(::strerror_r(error, buf, sizeof(buf)));
}

int RenameNoReplaceAt(int fromDir, const std::string& from, int toDir, const std::string& to) {
  if (::renameat2(fromDir, from.c_str(), toDir, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the no-replace rename: a hard link fails on an existing name too.
  if (::linkat(fromDir, from.c_str(), toDir, to.c_str(), 0) == 0) {
    ::unlinkat(fromDir, from.c_str(), 0);
    return 0;
  }
  if (errno == EEXIST) return EEXIST;
  // Nor hard links: the name is looked at first, then renamed.
  struct stat st {};
  if (::fstatat(toDir, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  return ::renameat(fromDir, from.c_str(), toDir, to.c_str()) == 0 ? 0 : errno;
}

FolderHandle::FolderHandle() = default;

FolderHandle::~FolderHandle() {
  if (fd_ >= 0) ::close(fd_);
}

int FolderHandle::Open(const std::string& path) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  path_ = fd_ >= 0 ? path : std::string();
  return fd_ >= 0 ? 0 : errno;
}

void FolderHandle::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  path_.clear();
}

bool FolderHandle::IsOpen() const { return fd_ >= 0; }

int FolderHandle::WriteNewFile(const std::string& name, std::string_view bytes, unsigned mode) const {
  if (fd_ < 0) return EBADF;
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return EINVAL;
  const std::string temp = HiddenNewFileName(name);
  int fd;
  do {
    fd = ::openat(fd_, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, static_cast<mode_t>(mode));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  int code = WriteAll(fd, bytes);
  if (::close(fd) != 0 && errno != EINTR && code == 0) code = errno;
  if (code == 0) code = RenameNoReplaceAt(fd_, temp, fd_, name);
  if (code != 0) ::unlinkat(fd_, temp.c_str(), 0);
  return code;
}

int FolderHandle::CreateLockedFile(const std::string& name, unsigned mode, int& error) const {
  error = 0;
  if (fd_ < 0) {
    error = EBADF;
    return -1;
  }
  int fd;
  do {
    fd = ::openat(fd_, name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                  static_cast<mode_t>(mode));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  if (!FlockFile(fd, LockMode::Exclusive, false)) {
    error = errno;
    ::close(fd);
    ::unlinkat(fd_, name.c_str(), 0);
    return -1;
  }
  return fd;
}

int FolderHandle::Rename(const std::string& from, const std::string& to) const {
  return fd_ < 0 ? EBADF : RenameNoReplaceAt(fd_, from, fd_, to);
}

int FolderHandle::Remove(const std::string& name) const {
  if (fd_ < 0) return EBADF;
  return ::unlinkat(fd_, name.c_str(), 0) == 0 ? 0 : errno;
}

std::string HiddenNewFileName(const std::string& name) {
  std::string hidden;
  hidden.reserve(name.size() + 5);
  hidden.append(".").append(name).append(".tmp");
  return hidden;
}

int WriteAll(int fd, std::string_view bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : ENOSPC;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

TakeResult TakeUnlockedFile(const std::string& path, std::string& bytes) {
  bytes.clear();
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) return errno == ENOENT ? TakeResult::Missing : TakeResult::Failed;
  if (!FlockFile(fd.get(), LockMode::Exclusive, false)) return TakeResult::Held;
  // A writer that let go of the file may have renamed it meanwhile: only what still stands under
  // the name is taken.
  struct stat held {}, named {};
  if (::fstat(fd.get(), &held) != 0 || ::lstat(path.c_str(), &named) != 0 || held.st_dev != named.st_dev ||
      held.st_ino != named.st_ino)
    return TakeResult::Missing;
  if (!S_ISREG(held.st_mode)) return TakeResult::Failed;
  bytes.resize(static_cast<std::size_t>(held.st_size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return TakeResult::Failed;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  bytes.resize(done);
  ::unlink(path.c_str());
  return TakeResult::Taken;
}

}  // namespace win

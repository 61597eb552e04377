#include "platform/win/UniqueFd.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace win {

void UniqueFd::reset(int fd) {
  if (fd_ >= 0 && fd_ != fd) ::close(fd_);
  fd_ = fd;
}

bool FlockFile(int fd, LockMode mode, bool wait) {
  int operation = mode == LockMode::Exclusive ? LOCK_EX : LOCK_SH;
  if (!wait) operation |= LOCK_NB;
  for (;;) {
    if (::flock(fd, operation) == 0) return true;
    if (errno != EINTR) return false;
  }
}

void UnlockFile(int fd) { ::flock(fd, LOCK_UN); }

LockFileGuard::LockFileGuard(const std::string& path, LockMode mode)
    : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)) {
  if (fd_ && !FlockFile(fd_.get(), mode, true)) fd_.reset();
}

bool TryRangeLock(int fd, LockMode mode, long long start, long long length) {
  struct flock lock {};
  lock.l_type = mode == LockMode::Exclusive ? F_WRLCK : F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

bool IsRangeLockedElsewhere(int fd, LockMode mode) {
  struct flock lock {};
  lock.l_type = mode == LockMode::Exclusive ? F_WRLCK : F_RDLCK;
  lock.l_whence = SEEK_SET;
  if (::fcntl(fd, F_OFD_GETLK, &lock) != 0) return true;
  return lock.l_type != F_UNLCK;
}

}  // namespace win

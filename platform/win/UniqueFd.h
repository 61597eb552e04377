#pragma once
// A file descriptor that closes itself, and the advisory locks the suite takes on files: whole-file
// flock locks (named mutexes, settings, profiles, archives) and open-file-description record locks
// (the PST engine's byte-range lock). Every descriptor the suite opens is close-on-exec.
#include <string>

namespace win {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  explicit operator bool() const { return valid(); }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the held descriptor (if any) and holds `fd`.
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

enum class LockMode { Shared, Exclusive };

// flock on the whole file. `wait` false returns at once when another holder has it (errno
// EWOULDBLOCK); interrupted waits are resumed.
bool FlockFile(int fd, LockMode mode, bool wait);
void UnlockFile(int fd);

// An open-file-description write or read lock on bytes [start, start+length) (length 0: to the end
// of the file), never waiting. Such locks belong to the open file, not the process, so two opens in
// one process exclude each other as two processes do.
bool TryRangeLock(int fd, LockMode mode, long long start, long long length);
// Whether another open of the file (in any process, this one included) holds a record lock that
// would keep a `mode` lock on the whole file out. Asks without taking anything, so a reader that
// only wants to know never stands in a holder's way. True also when the system cannot answer: a
// holder that cannot be seen is not taken to be gone.
bool IsRangeLockedElsewhere(int fd, LockMode mode);

// Holds an flock on a lock file for its lifetime, so that processes (and threads that each hold
// their own guard) take turns over what the file stands for. The file is created when missing
// (mode 0600, never through a link) and the lock is waited for; closing releases it.
class LockFileGuard {
 public:
  LockFileGuard(const std::string& path, LockMode mode);
  bool Held() const { return fd_.valid(); }

 private:
  UniqueFd fd_;
};

}  // namespace win

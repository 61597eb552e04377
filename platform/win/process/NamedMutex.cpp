#include "platform/win/process/NamedMutex.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <limits>
#include <map>
#include <memory>
#include <thread>

#include "platform/win/Files.h"
#include "platform/win/RuntimeFolder.h"

namespace win {

// Ownership belongs to a thread, not to a handle, as on Windows: a thread that owns the mutex
// through one handle and waits on it again through another handle of the same name (two
// functions each making their own) gets it at once instead of locking itself out. All handles of
// one name in this process therefore share one record of who owns it.
struct NamedMutexOwnership {
  std::mutex lock;
  std::thread::id owner;
  uint32_t count = 0;
  uint64_t generation = 0;  // counts whole acquisitions, so a handle can tell its levels are current
  UniqueFd fd;              // the owner's own open description of the ownership file, locked
};

namespace {

std::mutex g_ownershipsLock;

std::map<std::string, std::weak_ptr<NamedMutexOwnership>>& Ownerships() {
  // Never destroyed: handles may still close from destructors of other static objects.
  static auto* table = new std::map<std::string, std::weak_ptr<NamedMutexOwnership>>();
  return *table;
}

std::shared_ptr<NamedMutexOwnership> OwnershipFor(const std::string& ownershipPath) {
  std::lock_guard<std::mutex> guard(g_ownershipsLock);
  auto& table = Ownerships();
  std::erase_if(table, [](const auto& entry) { return entry.second.expired(); });
  std::weak_ptr<NamedMutexOwnership>& slot = table[ownershipPath];
  std::shared_ptr<NamedMutexOwnership> shared = slot.lock();
  if (!shared) {
    shared = std::make_shared<NamedMutexOwnership>();
    slot = shared;
  }
  return shared;
}

UniqueFd OpenLockFile(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
  } while (fd < 0 && errno == EINTR);
  return UniqueFd(fd);
}

// Takes the ownership lock on a fresh description, so that it conflicts with every other holder,
// this process's other threads included.
NamedMutex::WaitResult LockOwnershipFile(const std::string& path, uint32_t timeoutMs, UniqueFd& lockedFd,
                                         std::string& errorText) {
  using Clock = std::chrono::steady_clock;
  UniqueFd fd = OpenLockFile(path);
  if (!fd) {
    errorText = "Cannot open the lock file " + path + ": " + ErrnoText(errno);
    return NamedMutex::WaitResult::Failed;
  }
  if (timeoutMs == INFINITE) {
    if (!FlockFile(fd.get(), LockMode::Exclusive, true)) {
      errorText = "Cannot lock " + path + ": " + ErrnoText(errno);
      return NamedMutex::WaitResult::Failed;
    }
    lockedFd = std::move(fd);
    return NamedMutex::WaitResult::Acquired;
  }
  // flock has no timed form: poll, starting with short pauses so a quick hand-over is seen soon.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::chrono::microseconds pause(500);
  for (;;) {
    if (FlockFile(fd.get(), LockMode::Exclusive, false)) {
      lockedFd = std::move(fd);
      return NamedMutex::WaitResult::Acquired;
    }
    if (errno != EWOULDBLOCK) {
      errorText = "Cannot lock " + path + ": " + ErrnoText(errno);
      return NamedMutex::WaitResult::Failed;
    }
    const Clock::time_point now = Clock::now();
    if (now >= deadline) return NamedMutex::WaitResult::Timeout;
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::microseconds(10000));
  }
}

}  // namespace

NamedMutex::~NamedMutex() { Close(); }

bool NamedMutex::Create(const std::string& name, bool initialOwner) {
  Close();
  std::lock_guard<std::mutex> guard(lock_);
  errorText_.clear();
  alreadyExisted_ = false;
  if (name.empty()) {
    errorText_ = "A named mutex needs a name.";
    return false;
  }
  const std::string folder = GetRuntimeFolder();
  if (folder.empty()) {
    errorText_ = "The private runtime folder cannot be used.";
    return false;
  }
  const std::string gatePath = JoinPath(folder, RuntimeFileName("mutex-", name, ".gate"));
  const std::string existencePath = JoinPath(folder, RuntimeFileName("mutex-", name, ".exist"));
  const std::string ownershipPath = JoinPath(folder, RuntimeFileName("mutex-", name, ".own"));

  UniqueFd gateFd = OpenLockFile(gatePath);
  if (!gateFd || !FlockFile(gateFd.get(), LockMode::Exclusive, true)) {
    errorText_ = "Cannot lock " + gatePath + ": " + ErrnoText(errno);
    return false;
  }
  UniqueFd existenceFd = OpenLockFile(existencePath);
  if (!existenceFd) {
    errorText_ = "Cannot open the lock file " + existencePath + ": " + ErrnoText(errno);
    return false;
  }
  bool existed = false;
  if (!FlockFile(existenceFd.get(), LockMode::Exclusive, false)) {
    if (errno != EWOULDBLOCK) {
      errorText_ = "Cannot lock " + existencePath + ": " + ErrnoText(errno);
      return false;
    }
    existed = true;
  }

  std::shared_ptr<NamedMutexOwnership> ownership = OwnershipFor(ownershipPath);
  if (!existed && initialOwner) {
    // Nobody has the mutex open, so nobody can own it: a single try settles it.
    UniqueFd lockedFd;
    std::string ignored;
    if (LockOwnershipFile(ownershipPath, 0, lockedFd, ignored) == WaitResult::Acquired) {
      std::lock_guard<std::mutex> ownGuard(ownership->lock);
      ownership->owner = std::this_thread::get_id();
      ownership->count = 1;
      ownership->fd = std::move(lockedFd);
      generation_ = ++ownership->generation;
      levels_ = 1;
    }
  }
  // Every open handle holds the existence file shared. The creator's exclusive lock turns into a
  // shared one in two steps; the gate keeps other creators from testing in between.
  if (!FlockFile(existenceFd.get(), LockMode::Shared, true)) {
    errorText_ = "Cannot lock " + existencePath + ": " + ErrnoText(errno);
    existenceFd.reset();
    gateFd.reset();
    ReleaseLevelsLocked(ownership);
    return false;
  }
  gateFd.reset();

  ownership_ = std::move(ownership);
  ownershipPath_ = ownershipPath;
  existenceFd_ = std::move(existenceFd);
  alreadyExisted_ = existed;
  open_ = true;
  return true;
}

bool NamedMutex::AlreadyExisted() const {
  std::lock_guard<std::mutex> guard(lock_);
  return alreadyExisted_;
}

bool NamedMutex::IsOpen() const {
  std::lock_guard<std::mutex> guard(lock_);
  return open_;
}

NamedMutex::WaitResult NamedMutex::Wait(uint32_t timeoutMs) {
  std::shared_ptr<NamedMutexOwnership> ownership;
  std::string path;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (!open_) {
      errorText_ = "The mutex is not open.";
      return WaitResult::Failed;
    }
    ownership = ownership_;
    path = ownershipPath_;
  }
  const std::thread::id me = std::this_thread::get_id();
  uint64_t recursionGeneration = 0;  // generations start at 1
  {
    std::lock_guard<std::mutex> ownGuard(ownership->lock);
    if (ownership->owner == me && ownership->count > 0) {
      if (ownership->count == std::numeric_limits<uint32_t>::max()) return WaitResult::Failed;
      ++ownership->count;
      recursionGeneration = ownership->generation;
    }
  }
  if (recursionGeneration != 0) {
    CountLevel(recursionGeneration);
    return WaitResult::Acquired;
  }
  UniqueFd lockedFd;
  std::string errorText;
  const WaitResult result = LockOwnershipFile(path, timeoutMs, lockedFd, errorText);
  if (result != WaitResult::Acquired) {
    if (result == WaitResult::Failed) {
      std::lock_guard<std::mutex> guard(lock_);
      errorText_ = errorText;
    }
    return result;
  }
  uint64_t generation;
  {
    std::lock_guard<std::mutex> ownGuard(ownership->lock);
    ownership->owner = me;
    ownership->count = 1;
    ownership->fd = std::move(lockedFd);
    generation = ++ownership->generation;
  }
  CountLevel(generation);
  return WaitResult::Acquired;
}

bool NamedMutex::TryAcquire() { return Wait(0) == WaitResult::Acquired; }

bool NamedMutex::Release() {
  std::shared_ptr<NamedMutexOwnership> ownership;
  {
    std::lock_guard<std::mutex> guard(lock_);
    ownership = ownership_;
  }
  if (!ownership) return false;
  uint64_t generation;
  {
    std::lock_guard<std::mutex> ownGuard(ownership->lock);
    if (ownership->owner != std::this_thread::get_id() || ownership->count == 0) return false;
    generation = ownership->generation;
    if (--ownership->count == 0) {
      ownership->fd.reset();  // drops the lock: the next waiter, here or elsewhere, gets it
      ownership->owner = std::thread::id();
    }
  }
  std::lock_guard<std::mutex> guard(lock_);
  if (generation_ == generation && levels_ > 0) --levels_;
  return true;
}

void NamedMutex::Close() {
  std::lock_guard<std::mutex> guard(lock_);
  if (!open_) return;
  // Ownership goes before the existence lock, so that no new creator can believe itself the first
  // while this handle still owns the mutex.
  ReleaseLevelsLocked(ownership_);
  existenceFd_.reset();
  ownership_.reset();
  ownershipPath_.clear();
  open_ = false;
}

std::string NamedMutex::ErrorText() const {
  std::lock_guard<std::mutex> guard(lock_);
  return errorText_;
}

void NamedMutex::CountLevel(uint64_t generation) {
  std::lock_guard<std::mutex> guard(lock_);
  if (generation_ != generation) {
    generation_ = generation;
    levels_ = 0;
  }
  ++levels_;
}

void NamedMutex::ReleaseLevelsLocked(const std::shared_ptr<NamedMutexOwnership>& ownership) {
  // A handle that goes away gives up the levels taken through it (there is no thread-exit hook
  // that could release them later, as the system does for an abandoned mutex).
  if (ownership && levels_ > 0) {
    std::lock_guard<std::mutex> ownGuard(ownership->lock);
    if (ownership->generation == generation_ && ownership->count > 0) {
      ownership->count -= std::min(levels_, ownership->count);
      if (ownership->count == 0) {
        ownership->fd.reset();
        ownership->owner = std::thread::id();
      }
    }
  }
  levels_ = 0;
  generation_ = 0;
}

NamedMutexHolder::NamedMutexHolder(NamedMutex& mutex)
    : mutex_(mutex), held_(mutex.Wait(INFINITE) == NamedMutex::WaitResult::Acquired) {}

NamedMutexHolder::~NamedMutexHolder() {
  if (held_) mutex_.Release();
}

}  // namespace win

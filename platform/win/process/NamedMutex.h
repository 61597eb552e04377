#pragma once
// Named mutexes shared by the programs of one user: single-instance guards ("Another instance
// running.") and the serialisation of job-file rewrites by many runner processes and threads.
//
// A mutex is a set of lock files in the runtime folder, named by a hash of the mutex name:
//  - every open handle holds a shared lock on the "existence" file; the mutex "already exists"
//    when an exclusive attempt on it fails;
//  - the owner holds an exclusive lock on the "ownership" file;
//  - the create-and-test step runs under an exclusive lock on a "gate" file, because turning the
//    creator's exclusive existence lock into a shared one is not atomic.
// The kernel drops every lock when the holding process ends, even when it is killed, so a crashed
// holder never leaves the mutex taken. Lock files stay in the folder: removing one while another
// process waits on it would let two owners lock different files.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/win/UniqueFd.h"
#include "platform/win/Waits.h"

namespace win {

struct NamedMutexOwnership;

class NamedMutex {
 public:
  enum class WaitResult { Acquired, Timeout, Failed };

  NamedMutex() = default;
  ~NamedMutex();
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  // Opens the mutex of that name, creating it when no handle has it open. A handle that is
  // already open is closed first. The calling thread owns the mutex afterwards only when
  // initialOwner is set and the mutex did not exist. False (with ErrorText) on failure.
  bool Create(const std::string& name, bool initialOwner);
  // Whether another handle, in this process or another, had the mutex open at Create: the
  // "already exists" answer of the system.
  bool AlreadyExisted() const;
  bool IsOpen() const;

  // Waits until the calling thread owns the mutex; timeoutMs is INFINITE for no limit and 0
  // for a single try. Ownership belongs to a thread, as on Windows: two threads of one process
  // exclude each other whether they share a handle or each have their own, while the owning thread
  // gets the mutex again at once through any handle of the name. Each Acquired needs a Release.
  WaitResult Wait(uint32_t timeoutMs);
  // One attempt without waiting, for waits that must keep pumping messages between attempts.
  bool TryAcquire();
  // Gives up one level of ownership; false when the calling thread does not own the mutex.
  bool Release();
  // Gives up the ownership levels taken through this handle, then the handle itself. Another
  // thread must not be waiting on this handle.
  void Close();

  // Why the last Create or Wait failed.
  std::string ErrorText() const;

 private:
  void CountLevel(uint64_t generation);
  void ReleaseLevelsLocked(const std::shared_ptr<NamedMutexOwnership>& ownership);

  mutable std::mutex lock_;  // guards the fields below among threads that share the handle
  bool open_ = false;
  bool alreadyExisted_ = false;
  std::string ownershipPath_;
  UniqueFd existenceFd_;
  std::shared_ptr<NamedMutexOwnership> ownership_;  // shared by all handles of the name here
  uint64_t generation_ = 0;  // the acquisition that levels_ counts for
  uint32_t levels_ = 0;      // ownership levels taken through this handle
  std::string errorText_;
};

// Holds a mutex for the life of the object, waiting for it without a time limit.
class NamedMutexHolder {
 public:
  explicit NamedMutexHolder(NamedMutex& mutex);
  ~NamedMutexHolder();
  NamedMutexHolder(const NamedMutexHolder&) = delete;
  NamedMutexHolder& operator=(const NamedMutexHolder&) = delete;
  // False when the wait failed (the mutex was not open).
  bool Held() const { return held_; }

 private:
  NamedMutex& mutex_;
  bool held_ = false;
};

}  // namespace win

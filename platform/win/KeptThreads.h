#pragma once
// Threads kept for short tasks that come one after another by the thousand, instead of a thread per
// task: each new thread costs its creation and end (a stack mapped and unmapped, the allocator's
// per-thread caches made and dropped) and may take another of the allocator's heaps, each keeping
// its own high-water mark. A thread is added only when no kept one is idle, so a task that runs
// long (or a peer that stalls it) holds up no other; the threads stay to the end of the process
// (idle, they hold nothing), but for those beyond the most a pool keeps idle, which end once their
// task is done.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace win {

class KeptThreads {
 public:
  explicit KeptThreads(std::size_t mostIdle = SIZE_MAX) : mostIdle_(mostIdle) {}

  // Runs the task on a kept thread; false when no thread can be had (the task is not run).
  bool Post(std::function<void()> task);

  // Threads made so far, those still there, and those waiting for a task now (for tests).
  std::size_t Made() const;
  std::size_t Live() const;
  std::size_t Idle() const;

 private:
  void Serve();

  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  const std::size_t mostIdle_;
  std::size_t idle_ = 0;  // threads waiting for a task
  std::size_t live_ = 0;
  std::size_t made_ = 0;
};

}  // namespace win

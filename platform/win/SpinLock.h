#pragma once
// Waits that spin a few microseconds before they sleep, for locks that threads take by the
// thousand a second and hold for microseconds: the PST engine's, the object families', a mailbox's
// report lock. A thread that sleeps on such a lock costs two context switches and the wake-up's
// latency (tens of microseconds on a virtual machine), longer than the holder needs to let go.
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace win {

// How long a waiter spins before it sleeps.
inline constexpr std::chrono::microseconds kBriefSpin{30};

inline void SpinPause() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#else
  std::this_thread::yield();
#endif
}

// True as soon as `ready()` is, false when it was not within the limit. The clock is read every few
// dozen pauses.
template <class Ready>
bool SpinUntil(Ready&& ready, std::chrono::microseconds limit = kBriefSpin) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    for (int i = 0; i < 32; ++i) {
      if (ready()) return true;
      SpinPause();
    }
    if (std::chrono::steady_clock::now() >= until) return ready();
  }
}

// A recursive mutex whose waiters spin briefly (kBriefSpin) before they sleep. The same thread may
// take it again; it is free when each take has been let go.
class CAdaptiveRecursiveMutex {
 public:
  CAdaptiveRecursiveMutex() = default;
  // A lock whose holders are known to take longer spins longer.
  explicit CAdaptiveRecursiveMutex(std::chrono::microseconds spin) : spin_(spin) {}
  void lock() {
    if (TakeAgain()) return;
    if (!mutex_.try_lock()) {
      if (!SpinUntil([this] { return owner_.load(std::memory_order_relaxed) == std::thread::id() && mutex_.try_lock(); },
                     spin_))
        mutex_.lock();
    }
    Own();
  }
  // lock without the spin, for a waiter that has spun already.
  void lock_sleeping() {
    if (TakeAgain()) return;
    mutex_.lock();
    Own();
  }
  bool try_lock() {
    if (TakeAgain()) return true;
    if (!mutex_.try_lock()) return false;
    Own();
    return true;
  }
  // try_lock that leaves the mutex alone while another thread holds it, for a waiter that spins on
  // something else as well: taking the mutex's cache line on every turn slows its holder.
  bool try_lock_when_free() {
    const std::thread::id owner = owner_.load(std::memory_order_relaxed);
    if (owner != std::thread::id() && owner != std::this_thread::get_id()) return false;
    return try_lock();
  }
  void unlock() {
    if (--depth_ > 0) return;
    owner_.store(std::thread::id(), std::memory_order_relaxed);
    mutex_.unlock();
  }

 private:
  // A take by the thread that holds the mutex already.
  bool TakeAgain() {
    if (owner_.load(std::memory_order_relaxed) != std::this_thread::get_id()) return false;
    ++depth_;
    return true;
  }
  // The mutex was just taken by this thread.
  void Own() {
    owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    depth_ = 1;
  }

  std::mutex mutex_;
  // The holder (none while free). Only the holder writes it while holding, so a thread reading its
  // own id there holds the mutex; others read it only to see whether it looks free.
  std::atomic<std::thread::id> owner_{};
  int depth_ = 0;  // the holder's takes
  std::chrono::microseconds spin_ = kBriefSpin;
};

}  // namespace win

#pragma once
// The stop of a running list or grant: set from the window's thread (command 2069, or the end of the
// session), seen by the worker between two steps of the provider.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace osterval {

class StopFlag {
 public:
  void Stop() {
    std::lock_guard<std::mutex> guard(lock_);
    stopped_ = true;
    changed_.notify_all();
  }
  void Clear() {
    std::lock_guard<std::mutex> guard(lock_);
    stopped_ = false;
  }
  bool Stopped() const {
    std::lock_guard<std::mutex> guard(lock_);
    return stopped_;
  }
  // Waits the given time unless a stop comes first; false when stopped.
  bool Pause(std::chrono::milliseconds time) {
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait_for(guard, time, [this] { return stopped_; });
    return !stopped_;
  }

 private:
  mutable std::mutex lock_;
  std::condition_variable changed_;
  bool stopped_ = false;
};

}  // namespace osterval

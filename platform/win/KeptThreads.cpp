#include "platform/win/KeptThreads.h"

#include <system_error>
#include <thread>

namespace win {

bool KeptThreads::Post(std::function<void()> task) {
  std::lock_guard lock(lock_);
  tasks_.push_back(std::move(task));
  if (idle_ >= tasks_.size()) {
    wake_.notify_one();
    return true;
  }
  try {
    std::thread([this] { Serve(); }).detach();
  } catch (const std::system_error&) {
    tasks_.pop_back();
    return false;
  }
  ++made_;
  ++live_;
  return true;
}

std::size_t KeptThreads::Made() const {
  std::lock_guard lock(lock_);
  return made_;
}

std::size_t KeptThreads::Live() const {
  std::lock_guard lock(lock_);
  return live_;
}

std::size_t KeptThreads::Idle() const {
  std::lock_guard lock(lock_);
  return idle_;
}

void KeptThreads::Serve() {
  std::unique_lock lock(lock_);
  for (;;) {
    ++idle_;
    wake_.wait(lock, [this] { return !tasks_.empty(); });
    --idle_;
    std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    task();
    task = nullptr;  // what the task held goes before the thread waits again
    lock.lock();
    if (tasks_.empty() && idle_ >= mostIdle_) {  // enough wait already: this one ends
      --live_;
      return;
    }
  }
}

}  // namespace win

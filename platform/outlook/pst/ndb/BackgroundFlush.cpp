/*
 * One mutex guards the counters and flags through which the writer's calls hand work to the loop
 * in Run and learn its result.
 */
#include "platform/outlook/pst/ndb/BackgroundFlush.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace pst {

BackgroundFlush::BackgroundFlush(win::UniqueFd fd) : fd_(std::move(fd)), thread_([this] { Run(); }) {}

BackgroundFlush::~BackgroundFlush() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  // Joined with the mutex free, since Run must take it again to finish.
  thread_.join();
}

void BackgroundFlush::Ask() {
  {
    std::lock_guard lock(mutex_);
    ++asked_;
  }
  wake_.notify_one();
}

int BackgroundFlush::WaitIdle() {
  std::unique_lock lock(mutex_);
  // Run zeroes asked_ before it starts the work, so busy_ must be checked too.
  idle_.wait(lock, [this] { return asked_ == 0 && !busy_; });
  return error_;
}

void BackgroundFlush::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return asked_ > 0 || stopping_; });
    if (stopping_) break;
    // Asks that pile up count together: 3 taken earlier plus 2 now make 5, which flushes once and
    // restarts at 0.
    sinceFlush_ += asked_;
    asked_ = 0;
    const bool flush = sinceFlush_ >= kAsksPerFlush;
    if (flush) sinceFlush_ = 0;
    busy_ = true;
    // Unlocked during the disk call, so Ask never waits for the device.
    lock.unlock();
    int code = 0;
    if (!flush) {
      // Only starts the writing: a failure here is met again by the next flush or the sync.
      ::sync_file_range(fd_.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
    } else {
      while (::fdatasync(fd_.get()) != 0) {
        if (errno == EINTR) continue;
        code = errno;
        break;
      }
    }
    lock.lock();
    busy_ = false;
    if (code != 0 && error_ == 0) error_ = code;
    idle_.notify_all();
  }
}

}  // namespace pst

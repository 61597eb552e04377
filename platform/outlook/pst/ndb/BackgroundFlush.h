#pragma once
// Puts what a file's writer has written on the disk, on a thread of its own, while the writer goes
// on. The writer asks at every few megabytes committed; the thread starts the writing of the data
// at each ask and flushes the file (fdatasync) at every fourth.
//
// Started along the way alone (sync_file_range), the data itself was written, yet what makes it
// durable (the file system's record of the new space, the device's own flush) came only with the
// sync at close, and on this project's virtual machines a backup of 5,000 small messages (an 85 MB
// PST) waited 100 to 105 ms there. Flushed every 16 MB, the close finds little left, and the
// flushes wait for the device on this thread, not the writer's. A flush at every ask cost the
// thread a context switch for each page it found still being written: two thirds again as many
// switches as the whole backup made before.
//
// A flush that fails is kept: the descriptor shares the writer's open file, so the system reports
// a failed write-back to whichever of them asks first, and the writer's own sync would not hear
// of it. The writer calls `WaitIdle` before each sync of its own.
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/win/UniqueFd.h"

namespace pst {

class BackgroundFlush {
 public:
  // Asks between two flushes: the writing of the data is started at each.
  static constexpr unsigned kAsksPerFlush = 4;

  // `fd`: a descriptor of the file, the thread's own, closed when it stops.
  explicit BackgroundFlush(win::UniqueFd fd);
  // Waits for a flush under way; asks not yet taken are left to the writer's sync.
  ~BackgroundFlush();
  BackgroundFlush(const BackgroundFlush&) = delete;
  BackgroundFlush& operator=(const BackgroundFlush&) = delete;

  // Returns at once.
  void Ask();
  // Waits until every ask is taken and nothing is under way. Returns the error number of the
  // first flush that failed (0 while none has).
  int WaitIdle();

 private:
  void Run();

  win::UniqueFd fd_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  unsigned asked_ = 0;     // asks not yet taken
  unsigned sinceFlush_ = 0;  // asks taken since the last flush
  bool busy_ = false;
  bool stopping_ = false;
  int error_ = 0;
  std::thread thread_;  // last: started once the rest is ready
};

}  // namespace pst

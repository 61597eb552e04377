#pragma once
// The guard that keeps a console to one running copy per user: a named mutex that every copy
// creates at start-up. The first copy holds it for its whole life; a later copy finds that it
// already exists, says "Another instance running." and ends. The mutex goes with the process that
// holds it, also when that process is killed.
#include <string>

#include "platform/win/process/NamedMutex.h"

namespace ui {

class SingleInstanceGuard {
 public:
  // True for the first copy. False when another copy runs, or (with errorText) when the mutex
  // could not be made, in which case the program may run unguarded.
  bool Acquire(const std::string& mutexName, std::string& errorText);
  bool AnotherInstanceRuns() const { return another_; }

 private:
  win::NamedMutex mutex_;
  bool another_ = false;
};

}  // namespace ui

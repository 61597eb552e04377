#include "runner/pool/RunState.h"

#include <signal.h>

#include <chrono>
#include <thread>

#include "platform/win/messaging/MessageLoop.h"

std::atomic<int> RunState{kRunStateRunning};

void PumpThreadMessages() {
  win::MSG msg;
  while (win::PeekMessage(msg)) win::DispatchMessage(msg);
}

bool WaitWhilePaused() {
  int counter = 0;
  while (RunState.load() == kRunStatePaused) {
    if (++counter == 5) {
      counter = 0;
      PumpThreadMessages();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  return RunState.load() == kRunStateStop;
}

namespace {

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler stores the run state");

void OnTerminationSignal(int) { RunState.store(kRunStateStop); }

}  // namespace

void StopRunOnTerminationSignal() {
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND | SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
}

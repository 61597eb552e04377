#include "runner/pool/RunState.h"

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

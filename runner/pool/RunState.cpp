/*
 * Shares one atomic state among the threads of a run and turns the noted mailbox outcomes into an
 * exit status. A termination signal stores a stop, which also ends a pause at the loop's next
 * look. The outcome counters only grow.
 */
#include "runner/pool/RunState.h"

#include <signal.h>

#include <chrono>
#include <thread>

#include "platform/win/messaging/MessageLoop.h"

std::atomic<int> RunState{kRunStateRunning};

namespace {

std::atomic<int> g_completedMailboxes{0};
std::atomic<int> g_failedMailboxes{0};
std::atomic<int> g_stoppedMailboxes{0};
std::atomic<bool> g_failedBeforeMailboxes{false};

}  // namespace

void NoteMailboxOutcome(MailboxOutcome outcome) {
  switch (outcome) {
    case MailboxOutcome::Completed: ++g_completedMailboxes; break;
    case MailboxOutcome::Failed: ++g_failedMailboxes; break;
    case MailboxOutcome::Stopped: ++g_stoppedMailboxes; break;
  }
}

void NoteRunFailedBeforeMailboxes() { g_failedBeforeMailboxes = true; }

int RunnerExitStatus() {
  if (g_failedBeforeMailboxes.load()) return kRunnerExitNothingCopied;
  if (g_failedMailboxes.load() == 0) return kRunnerExitDone;
  // Reached with at least one failure: 2 failed and 1 stopped give kRunnerExitSomeFailed, 2 failed
  // alone give kRunnerExitNothingCopied.
  return g_completedMailboxes.load() == 0 && g_stoppedMailboxes.load() == 0 ? kRunnerExitNothingCopied
                                                                              : kRunnerExitSomeFailed;
}

void PumpThreadMessages() {
  win::MSG msg;
  while (win::PeekMessage(msg)) win::DispatchMessage(msg);
}

bool WaitWhilePaused() {
  int counter = 0;
  while (RunState.load() == kRunStatePaused) {
    // Four passes sleep 10 ms each; the fifth handles messages instead.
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

// A handler must not wait for a lock, which the very thread it interrupted might hold.
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler stores the run state");

void OnTerminationSignal(int) { RunState.store(kRunStateStop); }

}  // namespace

void StopRunOnTerminationSignal() {
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  // SA_RESTART lets many interrupted system calls go on instead of failing with EINTR.
  action.sa_flags = SA_RESETHAND | SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
}

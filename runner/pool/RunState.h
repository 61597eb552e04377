#pragma once
// The run state of the runner, read by every thread of a run without a lock: 0 running, 1 stop
// asked for, 3 paused. The control window sets it; the steps of a run look at it between units
// of work through WaitWhilePaused.
#include <atomic>

extern std::atomic<int> RunState;

constexpr int kRunStateRunning = 0;
constexpr int kRunStateStop = 1;
constexpr int kRunStatePaused = 3;

// Blocks while the run is paused (handling the calling thread's messages about every 40 ms) and
// answers whether a stop is asked for.
bool WaitWhilePaused();

// Removes and dispatches every message queued for the calling thread.
void PumpThreadMessages();

// Makes the first SIGTERM a stop, as the stop button is: every mailbox ends with its stopped
// status, its PST file closed and its item log written, and the process ends by itself. The
// handler goes with the first signal, so a second SIGTERM ends the process at once. For the
// program's main only; a test process keeps the signal's usual meaning.
void StopRunOnTerminationSignal();

// How the run went, for the runner's exit status: what each mailbox ended with, and whether the
// run failed before any mailbox (the job file could not be read, the logon failed). Any thread may note; the process reads
// the status once its run has ended.
enum class MailboxOutcome { Completed, Failed, Stopped };
void NoteMailboxOutcome(MailboxOutcome outcome);
void NoteRunFailedBeforeMailboxes();
// The runner's exit status: 0 the run ended without a failed mailbox; 1 some mailboxes failed and
// others did not; 2 nothing was backed up: the run failed before its mailboxes, or every
// mailbox failed. A program
// that starts the runner and waits for it tells a run that copied from one that could not.
constexpr int kRunnerExitDone = 0;
constexpr int kRunnerExitSomeFailed = 1;
constexpr int kRunnerExitNothingCopied = 2;
int RunnerExitStatus();

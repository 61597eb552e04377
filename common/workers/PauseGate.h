#pragma once
// A gate that lets one thread through at a time: each copy thread of a worker passes it after its
// copy and before it touches the counters, the progress text and the status grid that all copy
// threads share, and opens it again when that bookkeeping is done, so that the bookkeeping of
// concurrent copies never interleaves. Signalled (an auto-reset event) means open; it starts open.
//
// Threads hold it through CPauseGatePass, which opens it again on every way out of the bookkeeping.
#include <cstdint>

#include "common/workers/WorkerSlotPool.h"
#include "platform/win/messaging/MessageLoop.h"

class CPauseGate {
 public:
  CPauseGate();
  // Waits until no thread holds the gate. The wait is bounded: a holder that has not let go after
  // the limit is logged and the gate is destroyed all the same (its holder is a thread of the
  // worker that is being torn down; waiting for ever would only hang the program with it). Its
  // event is then left alive, so that the late holder's Resume lands on live memory.
  ~CPauseGate();
  CPauseGate(const CPauseGate&) = delete;
  CPauseGate& operator=(const CPauseGate&) = delete;

  // Waits without a time limit until the gate is open; the gate closes behind the thread that
  // passes, so of several waiting threads one passes per opening.
  void Wait();
  // Closes the gate.
  void Pause();
  // Opens the gate.
  void Resume();

  void SetDestroyWaitLimit(uint32_t limitMs) { m_nDestroyWaitMs = limitMs; }

 private:
  friend class CPauseGatePass;
  win::CEvent* m_pEvent;
  uint32_t m_nDestroyWaitMs = workers::kDefaultDestroyWaitMs;
};

// One pass through the gate: Wait and Pause on construction, Resume when it goes out of scope. The
// Resume goes to the gate's event itself, which outlives a gate destroyed while the pass is held.
class CPauseGatePass {
 public:
  explicit CPauseGatePass(CPauseGate& gate);
  ~CPauseGatePass();
  CPauseGatePass(const CPauseGatePass&) = delete;
  CPauseGatePass& operator=(const CPauseGatePass&) = delete;

 private:
  win::CEvent* m_pEvent;
};

#pragma once
// The pool of worker slots that bounds how many threads of a worker copy at once, and the gate that
// lets one of those threads at a time do its bookkeeping. The runner keeps one pool per run for its
// mailbox threads and one per mailbox for its item threads; every restore worker keeps one pool for
// its copy threads and one gate.
//
// A slot is free exactly while its auto-reset event is set. The producer takes a free slot (which
// comes back cleared and with its event set), resets the event (the slot is busy now), fills the
// slot and starts its thread; the thread sets the event as its last act (CSlotFreeGuard). The
// producer's waits run in steps of 200 ms and handle the calling thread's messages between steps,
// because the producing thread keeps windows that must go on answering.
//
// What a slot carries belongs to its owner: the pool takes any slot type with a free event
// `m_event` (win::CEvent, auto-reset) and a `Reset()` that clears the slot and sets that event.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/win/Waits.h"
#include "platform/win/messaging/MessageLoop.h"

constexpr int kMaxWorkerSlots = 30;

namespace workers {

// The producer's wait step: short enough that its thread's windows keep answering.
inline constexpr uint32_t kSlotWaitStepMs = 200;
// How long a pool or a gate that is being destroyed waits for the threads that still hold it.
inline constexpr uint32_t kDefaultDestroyWaitMs = 120000;

// The requested slot count, kept between 1 and 30 (0 and negative counts give 1).
int ClampSlotCount(int requested);

// Where a destructor that stopped waiting says so. The default writes the line to stderr; tests
// put their own sink in. Returns the sink that was in place.
using WaitLogSink = std::function<void(const std::string&)>;
WaitLogSink SetWaitLogSink(WaitLogSink sink);
void LogWait(const std::string& line);

// Keeps an object that a late thread still uses for the rest of the process: never destroyed, and
// still reachable, so that leak checkers do not count it.
void KeepForLateThread(const void* object);

// The events of the slots in use and the waits on them; the typed pool below sits on it.
class CSlotEvents {
 public:
  void Bind(std::span<win::CEvent* const> events) { m_events = events; }
  // Index of a free slot, its signal taken; -1 on time-out or a failed wait.
  int WaitAny(uint32_t timeoutMs) const;
  // True when every slot in use was free at one moment; their signals are then taken.
  bool WaitAll(uint32_t timeoutMs) const;
  // The destructor's wait: up to the limit for every slot at once. On time-out, the indexes of the
  // slots still busy (possibly none, when the last ones came free meanwhile).
  bool WaitAllBounded(uint32_t limitMs, std::vector<int>& busy) const;

 private:
  std::span<win::CEvent* const> m_events;
};

}  // namespace workers

template <class Slot>
class TWorkerSlotPool {
 public:
  // All 30 slots exist whatever the count; those beyond it stay free and are never handed out.
  explicit TWorkerSlotPool(int requested) : m_nSlotCount(workers::ClampSlotCount(requested)) {
    for (std::size_t i = 0; i < m_slots.size(); ++i) {
      m_slots[i] = std::make_unique<Slot>();
      m_events[i] = &m_slots[i]->m_event;
    }
    m_waits.Bind(std::span<win::CEvent* const>(m_events.data(), static_cast<std::size_t>(m_nSlotCount)));
  }

  // Waits until every slot in use is free, then clears them. The wait is bounded: a copy thread that
  // is still running after the limit is logged, and its slot is left alive rather than destroyed
  // under it, so that the thread finishes, records its result and sets its event on live memory.
  ~TWorkerSlotPool() {
    std::vector<int> busy;
    if (!m_waits.WaitAllBounded(m_nDestroyWaitMs, busy)) {
      std::string line = "Worker slot pool: " + std::to_string(busy.size()) + " of " +
                         std::to_string(m_nSlotCount) + " slots still busy after " +
                         std::to_string(m_nDestroyWaitMs) + " ms; their threads are left to finish";
      workers::LogWait(line);
      for (int index : busy) {
        // Deliberately kept: the running thread still writes into it.
        workers::KeepForLateThread(m_slots[static_cast<std::size_t>(index)].release());
      }
    }
    for (int i = 0; i < m_nSlotCount; ++i) {
      if (auto& slot = m_slots[static_cast<std::size_t>(i)]) slot->Reset();
    }
  }
  TWorkerSlotPool(const TWorkerSlotPool&) = delete;
  TWorkerSlotPool& operator=(const TWorkerSlotPool&) = delete;

  int GetSlotCount() const { return m_nSlotCount; }
  Slot& GetSlot(int index) { return *m_slots[static_cast<std::size_t>(index)]; }
  void SetDestroyWaitLimit(uint32_t limitMs) { m_nDestroyWaitMs = limitMs; }

  // A free slot in use, cleared (its event set again: the caller's reset makes it busy), or null
  // when none came free within the time-out.
  Slot* AcquireSlot(uint32_t timeoutMs) {
    const int index = m_waits.WaitAny(timeoutMs);
    if (index < 0) return nullptr;
    Slot& slot = *m_slots[static_cast<std::size_t>(index)];
    slot.Reset();
    return &slot;
  }

  // True when every slot in use was free at one moment within the time-out. The wait takes every
  // slot's signal, so without the reset they all stay busy: every producer passes true. On
  // failure the busy slots are left as they are.
  bool WaitAllSlots(uint32_t timeoutMs, bool reset) {
    if (!m_waits.WaitAll(timeoutMs)) return false;
    if (reset) ResetActiveSlots();
    return true;
  }

  // The producer's loops: 200 ms steps with the thread's messages handled between them.
  Slot& AcquireFreeSlot() {
    for (;;) {
      if (Slot* slot = AcquireSlot(workers::kSlotWaitStepMs)) return *slot;
      win::PumpWaitingMessages();
    }
  }
  void WaitUntilAllFree() {
    while (!WaitAllSlots(workers::kSlotWaitStepMs, true)) win::PumpWaitingMessages();
  }

 private:
  void ResetActiveSlots() {
    for (int i = 0; i < m_nSlotCount; ++i) m_slots[static_cast<std::size_t>(i)]->Reset();
  }

  int m_nSlotCount;
  std::array<std::unique_ptr<Slot>, kMaxWorkerSlots> m_slots;
  std::array<win::CEvent*, kMaxWorkerSlots> m_events{};
  workers::CSlotEvents m_waits;
  uint32_t m_nDestroyWaitMs = workers::kDefaultDestroyWaitMs;
};

// Sets a busy slot free when it goes out of scope: the copy thread's last act on every path, and
// the producer's way back when the thread it meant to start could not be started. Release hands
// the slot on without freeing it.
template <class Slot>
class CSlotFreeGuard {
 public:
  explicit CSlotFreeGuard(Slot& slot) : m_pSlot(&slot) {}
  ~CSlotFreeGuard() {
    if (m_pSlot) m_pSlot->m_event.SetEvent();
  }
  CSlotFreeGuard(const CSlotFreeGuard&) = delete;
  CSlotFreeGuard& operator=(const CSlotFreeGuard&) = delete;
  Slot* Release() {
    Slot* slot = m_pSlot;
    m_pSlot = nullptr;
    return slot;
  }

 private:
  Slot* m_pSlot;
};

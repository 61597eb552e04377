/*
 * Holds the untyped part of the slot pool: waits over the slots' events, the log line for waits
 * that gave up, and the store for objects a late thread still uses.
 */
#include "common/workers/WorkerSlotPool.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace workers {

namespace {

std::mutex& SinkLock() {
  static std::mutex lock;
  return lock;
}

WaitLogSink& Sink() {
  static WaitLogSink sink;
  return sink;
}

}  // namespace

void KeepForLateThread(const void* object) {
  static std::mutex lock;
  // The vector is on the heap and never deleted, so the kept pointers stay reachable during exit
  // too.
  static auto* kept = new std::vector<const void*>;
  std::lock_guard guard(lock);
  kept->push_back(object);
}

int ClampSlotCount(int requested) {
  if (requested < 1) return 1;
  return requested > kMaxWorkerSlots ? kMaxWorkerSlots : requested;
}

WaitLogSink SetWaitLogSink(WaitLogSink sink) {
  std::lock_guard guard(SinkLock());
  return std::exchange(Sink(), std::move(sink));
}

void LogWait(const std::string& line) {
  std::lock_guard guard(SinkLock());
  if (Sink()) {
    // The sink runs with the lock held, so it must not call LogWait or SetWaitLogSink itself.
    Sink()(line);
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
}

int CSlotEvents::WaitAny(uint32_t timeoutMs) const {
  // With several free, the lowest index ends the wait and only its signal is taken.
  const uint32_t result = win::WaitForEvents(m_events, false, timeoutMs, false);
  // Time-out and failure codes are not below the slot count, so they become -1; with 5 slots, a
  // result of 3 is slot 3.
  return result < m_events.size() ? static_cast<int>(result) : -1;
}

bool CSlotEvents::WaitAll(uint32_t timeoutMs) const {
  return win::WaitForEvents(m_events, true, timeoutMs, false) == win::WAIT_OBJECT_0;
}

bool CSlotEvents::WaitAllBounded(uint32_t limitMs, std::vector<int>& busy) const {
  busy.clear();
  if (WaitAll(limitMs)) return true;
  for (std::size_t i = 0; i < m_events.size(); ++i) {
    if (!m_events[i]->IsSet()) busy.push_back(static_cast<int>(i));
  }
  return false;
}

}  // namespace workers

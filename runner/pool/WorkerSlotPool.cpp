/*
 * Hands out worker slots and waits for them through one event per slot. A wait that succeeds takes
 * the signals it waited for, so every path then calls Reset, which sets them again. A caller of
 * AcquireFreeSlot therefore has to reset the event before the next call, or the same slot can be
 * handed out twice.
 */
#include "runner/pool/WorkerSlotPool.h"

#include <span>

#include "common/session/ComErrorText.h"
#include "platform/com/Exceptions.h"
#include "platform/win/Waits.h"
#include "runner/pool/RunState.h"

namespace {
constexpr uint32_t kWaitStepMs = 200;
}

CWorkerSlot::CWorkerSlot() { m_event.SetEvent(); }

CWorkerSlot::~CWorkerSlot() { Reset(); }

void CWorkerSlot::Reset() {
  m_pCopyTarget = nullptr;
  m_strError.clear();
  m_strSubject.clear();
  m_bExported = 0;
  m_bSkipped = 0;
  m_bFound = 0;
  m_strEntryId.clear();
  m_pReport = nullptr;
  m_event.SetEvent();
  // The item object goes last; a release that fails leaves nothing to do about it.
  ReleaseDispatchSafe(m_item);
}

CWorkerSlotPool::CWorkerSlotPool(int count)
    : m_nSlotCount(count <= 0 ? 1 : count > kMaxWorkerSlots ? kMaxWorkerSlots : count) {
  for (std::size_t i = 0; i < m_slots.size(); ++i) {
    m_slots[i] = std::make_unique<CWorkerSlot>();
    // The pointer stays valid for the pool's life, as the slot is on the heap and never replaced.
    m_events[i] = &m_slots[i]->m_event;
  }
}

CWorkerSlotPool::~CWorkerSlotPool() {
  // The slots are destroyed after this body, so no worker may still be using one.
  WaitAll(win::INFINITE);
  ResetActiveSlots();
}

uint32_t CWorkerSlotPool::WaitAll(uint32_t timeoutMs) {
  return win::WaitForEvents(std::span<win::CEvent* const>(m_events.data(), static_cast<std::size_t>(m_nSlotCount)),
                            true, timeoutMs, false);
}

void CWorkerSlotPool::ResetActiveSlots() {
  for (int i = 0; i < m_nSlotCount; ++i) m_slots[static_cast<std::size_t>(i)]->Reset();
}

bool CWorkerSlotPool::WaitAllSlots() {
  if (WaitAll(kWaitStepMs) != win::WAIT_OBJECT_0) return false;
  ResetActiveSlots();
  return true;
}

CWorkerSlot& CWorkerSlotPool::AcquireFreeSlot() {
  for (;;) {
    // Any one event; with several set, the lowest index ends the wait and its signal is taken.
    const uint32_t result = win::WaitForEvents(
        std::span<win::CEvent* const>(m_events.data(), static_cast<std::size_t>(m_nSlotCount)), false, kWaitStepMs,
        false);
    // The result doubles as the slot's index; a timeout falls outside the range and leads to
    // another round.
    if (result < static_cast<uint32_t>(m_nSlotCount)) {
      CWorkerSlot& slot = *m_slots[result];
      slot.Reset();
      return slot;
    }
    PumpThreadMessages();
  }
}

void CWorkerSlotPool::WaitUntilAllFree() {
  if (WaitAllSlots()) return;
  do {
    PumpThreadMessages();
  } while (WaitAll(kWaitStepMs) != win::WAIT_OBJECT_0);
  // The wait that ended the loop took the signals; this sets them again.
  ResetActiveSlots();
}

#pragma once
// The pool of worker slots that bounds how many threads of a run work at once: one pool per run
// for the mailbox threads, one per mailbox for its item threads.
//
// A slot is free exactly while its auto-reset event is set. A user takes a free slot (which comes
// back with its event set), resets the event (the slot is busy now), fills the slot and starts its
// worker; the worker sets the event as its last act. Every wait of a user runs in steps of 200 ms
// and handles the calling thread's messages between steps, because the waiting threads keep
// windows that must go on answering.
#include <array>
#include <memory>
#include <string>

#include "platform/com/DispatchDriver.h"
#include "platform/win/messaging/MessageLoop.h"

class CDlgThreadExportMailbox;
class CPSTTarget;
class CRunReport;

constexpr int kMaxWorkerSlots = 30;

class CWorkerSlot {
 public:
  CWorkerSlot();
  ~CWorkerSlot();
  CWorkerSlot(const CWorkerSlot&) = delete;
  CWorkerSlot& operator=(const CWorkerSlot&) = delete;

  // Clears the item's fields, frees the slot (sets its event) and releases the item object; the
  // owner dialog and window stay.
  void Reset();

  CDlgThreadExportMailbox* m_pOwnerDialog = nullptr;
  COleDispatchDriver m_item;
  CPSTTarget* m_pCopyTarget = nullptr;
  std::string m_strError;
  std::string m_strSubject;
  win::HWND m_hOwnerWindow{};
  uint8_t m_bExported = 0;
  win::CEvent m_event{false, false};
  uint8_t m_bSkipped = 0;
  uint8_t m_bFound = 0;
  std::string m_strEntryId;
  CRunReport* m_pReport = nullptr;
};

class CWorkerSlotPool {
 public:
  // A count of 0 or less gives one slot, above 30 gives 30; all 30 slots exist either way and
  // those beyond the count stay free.
  explicit CWorkerSlotPool(int count);
  // Waits, without a time limit, until every slot in use is free; then clears them.
  ~CWorkerSlotPool();
  CWorkerSlotPool(const CWorkerSlotPool&) = delete;
  CWorkerSlotPool& operator=(const CWorkerSlotPool&) = delete;

  int GetSlotCount() const { return m_nSlotCount; }
  CWorkerSlot& GetSlot(int index) { return *m_slots[static_cast<std::size_t>(index)]; }

  // One wait of at most 200 ms for every slot at once: false when some slot stayed busy (those
  // are left as they are), else every slot is cleared and true.
  bool WaitAllSlots();
  // The lowest free slot, cleared and with its event set (the caller's reset makes it busy);
  // waits as long as it takes, handling the thread's messages every 200 ms.
  CWorkerSlot& AcquireFreeSlot();
  // Returns when every slot is free, all of them cleared; handles the thread's messages meanwhile.
  void WaitUntilAllFree();

 private:
  uint32_t WaitAll(uint32_t timeoutMs);
  void ResetActiveSlots();

  int m_nSlotCount;
  std::array<std::unique_ptr<CWorkerSlot>, kMaxWorkerSlots> m_slots;
  std::array<win::CEvent*, kMaxWorkerSlots> m_events{};
};

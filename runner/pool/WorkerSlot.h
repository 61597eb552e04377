#pragma once
// The runner's worker slot: what one mailbox thread or one item thread of a run is handed. The pool
// that bounds how many of them run at once is the shared one (common/workers): one pool per run for
// the mailbox threads, one per mailbox for its item threads.
#include <cstdint>
#include <string>

#include "common/workers/WorkerSlotPool.h"
#include "platform/com/DispatchDriver.h"
#include "platform/win/messaging/MessageLoop.h"

class CDlgThreadExportMailbox;
class CPSTTarget;
class CRunReport;

class CWorkerSlot {
 public:
  CWorkerSlot();
  ~CWorkerSlot();
  CWorkerSlot(const CWorkerSlot&) = delete;
  CWorkerSlot& operator=(const CWorkerSlot&) = delete;

  // Clears the item's fields, frees the slot (sets its event) and releases the item object; the
  // owner dialog and window stay.
  void Reset();
  // Clears the item's fields and releases the item object, the slot staying busy: its thread goes
  // on with another item in it.
  void ClearForNextItem();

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

using CWorkerSlotPool = TWorkerSlotPool<CWorkerSlot>;

#pragma once
// The work slot of a restore worker's copy threads (export to PST files, save items, save
// attachments, export into a live store or into mapped mailboxes, the PST merge): the producer
// fills it with one item and what its copy needs, the copy thread copies the item, then, inside the
// worker's pause gate, updates the shared counters, the progress text and the item's status-grid
// row. The pool and the gate are the shared ones of common/workers.
#include <cstdint>
#include <string>

#include "common/workers/PauseGate.h"
#include "common/workers/WorkerSlotPool.h"
#include "platform/com/DispatchDriver.h"
#include "platform/ui/logic/GridModel.h"
#include "platform/ui/logic/SharedText.h"
#include "platform/win/messaging/MessageLoop.h"

class CWorkerSlot {
 public:
  CWorkerSlot();
  // Reset, then the members go.
  ~CWorkerSlot();
  CWorkerSlot(const CWorkerSlot&) = delete;
  CWorkerSlot& operator=(const CWorkerSlot&) = delete;

  // Empties the texts, clears the flags and the grid row, sets the slot free, releases the item
  // object (a failing release is dropped) and forgets the copy target. The owner window and the
  // progress label stay: they are the worker's, not the item's.
  void Reset();

  COleDispatchDriver m_item;
  // The worker's own target kind (a PST target, a live store, a folder on disk); not owned.
  void* m_pCopyTarget = nullptr;
  std::string m_strError;
  std::string m_strSubject;
  win::HWND m_hOwnerWindow{};
  uint8_t m_bCopied = 0;
  win::CEvent m_event{false, false};
  // The status-grid row whose counters the copy updates: the grid and the row in it.
  ui::GridModel* m_pGrid = nullptr;
  ui::RowId m_nGridRow = 0;
  ui::SharedText* m_pProgressLabel = nullptr;
  // Set by the producer for an item the item filter rejects: counted, not copied.
  uint8_t m_bSkipped = 0;
  std::string m_strItemKey;
  // The item's position in its source folder's items, for a worker that may hand it out again;
  // and whether this is that second time.
  int32_t m_nSourceIndex = 0;
  uint8_t m_bHandedOutAgain = 0;
};

using CWorkerSlotPool = TWorkerSlotPool<CWorkerSlot>;

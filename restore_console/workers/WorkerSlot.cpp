/*
 * Keeps a copy slot reusable: its event is signalled from construction on, so a new slot counts as
 * free before its first item.
 */
#include "restore_console/workers/WorkerSlot.h"

#include "common/session/ComErrorText.h"

CWorkerSlot::CWorkerSlot() { m_event.SetEvent(); }

CWorkerSlot::~CWorkerSlot() { Reset(); }

void CWorkerSlot::Reset() {
  m_strError.clear();
  m_strSubject.clear();
  m_strItemKey.clear();
  m_bCopied = 0;
  m_bSkipped = 0;
  m_nSourceIndex = 0;
  m_bHandedOutAgain = 0;
  m_pGrid = nullptr;
  m_nGridRow = 0;
  m_event.SetEvent();
  ReleaseDispatchSafe(m_item);
  m_pCopyTarget = nullptr;
}

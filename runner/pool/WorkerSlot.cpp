#include "runner/pool/WorkerSlot.h"

#include "common/session/ComErrorText.h"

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

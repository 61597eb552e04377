#include "runner/pool/WorkerSlot.h"

#include "common/session/ComErrorText.h"

CWorkerSlot::CWorkerSlot() { m_event.SetEvent(); }

CWorkerSlot::~CWorkerSlot() { Reset(); }

namespace {

void ClearFields(CWorkerSlot& slot) {
  slot.m_pCopyTarget = nullptr;
  slot.m_strError.clear();
  slot.m_strSubject.clear();
  slot.m_bExported = 0;
  slot.m_bSkipped = 0;
  slot.m_bFound = 0;
  slot.m_strEntryId.clear();
  slot.m_pReport = nullptr;
}

}  // namespace

void CWorkerSlot::Reset() {
  ClearFields(*this);
  m_event.SetEvent();
  // The item object goes last; a release that fails leaves nothing to do about it.
  ReleaseDispatchSafe(m_item);
}

void CWorkerSlot::ClearForNextItem() {
  ClearFields(*this);
  ReleaseDispatchSafe(m_item);
}

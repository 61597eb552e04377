/*
 * Builds a one-at-a-time gate on a single heap-allocated auto-reset event, which passes address
 * directly so that it can outlive the gate.
 */
#include "common/workers/PauseGate.h"

#include <string>

#include "platform/win/Waits.h"

CPauseGate::CPauseGate() : m_pEvent(new win::CEvent(false, false)) { m_pEvent->SetEvent(); }

CPauseGate::~CPauseGate() {
  // A successful wait also takes the signal, so the event is deleted while closed.
  if (win::WaitForEvent(*m_pEvent, m_nDestroyWaitMs) != win::WAIT_OBJECT_0) {
    workers::LogWait("Pause gate: still held after " + std::to_string(m_nDestroyWaitMs) +
                     " ms; its holder is left to finish");
    workers::KeepForLateThread(m_pEvent);  // for the holder's Resume
    return;
  }
  delete m_pEvent;
}

void CPauseGate::Wait() { win::WaitForEvent(*m_pEvent, win::INFINITE); }

void CPauseGate::Pause() { m_pEvent->ResetEvent(); }

void CPauseGate::Resume() { m_pEvent->SetEvent(); }

// The event pointer is copied first, so the destructor never has to reach through the gate.
CPauseGatePass::CPauseGatePass(CPauseGate& gate) : m_pEvent(gate.m_pEvent) {
  gate.Wait();
  gate.Pause();
}

CPauseGatePass::~CPauseGatePass() { m_pEvent->SetEvent(); }

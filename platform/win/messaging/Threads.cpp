#include "platform/win/messaging/Threads.h"

namespace win {

CWinThread::CWinThread() = default;

CWinThread::~CWinThread() { Join(); }

void CWinThread::Join() {
  if (!thread_.joinable()) return;
  if (!resumed_.IsSet()) {  // never resumed: let it end without running anything
    cancelled_ = true;
    resumed_.SetEvent();
  }
  thread_.join();
}

bool CWinThread::CreateThread(bool suspended) {
  if (thread_.joinable()) return false;
  thread_ = std::thread([this] { Body(); });
  WaitForEvent(started_, INFINITE);
  if (!suspended) resumed_.SetEvent();
  return true;
}

bool CWinThread::StartThread() {
  if (thread_.joinable()) return false;
  announce_ = false;
  resumed_.SetEvent();
  thread_ = std::thread([this] { Body(); });
  return true;
}

void CWinThread::ResumeThread() { resumed_.SetEvent(); }

bool CWinThread::PostThreadMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return win::PostThreadMessage(m_nThreadID, message, wParam, lParam);
}

uint32_t CWinThread::Wait(uint32_t timeoutMs, bool pump) { return WaitForEvent(ended_, timeoutMs, pump); }

int CWinThread::Run() {
  return RunMessageLoop([this](const MSG& msg) { OnThreadMessage(msg); });
}

void CWinThread::Body() {
  if (announce_) {
    m_nThreadID = GetCurrentThreadId();
    started_.SetEvent();
  }
  WaitForEvent(resumed_, INFINITE);
  if (!cancelled_) {
    if (InitInstance()) exitCode_ = Run();
    exitCode_ = ExitInstance();
  }
  ended_.SetEvent();
}

namespace {

class WorkerThread : public CWinThread {
 public:
  explicit WorkerThread(std::function<int()> work) : work_(std::move(work)) {}
  ~WorkerThread() override { Join(); }

 protected:
  int Run() override { return work_(); }

 private:
  std::function<int()> work_;
};

}  // namespace

std::unique_ptr<CWinThread> BeginWorkerThread(std::function<int()> work, bool suspended) {
  auto thread = std::make_unique<WorkerThread>(std::move(work));
  if (suspended) thread->CreateThread(true);
  else thread->StartThread();
  return thread;
}

}  // namespace win

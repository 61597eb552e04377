#pragma once
// Threads as the programs use them: user-interface threads with a loop of their own, made suspended
// and then resumed, and worker threads running one function. Both can be waited on like a thread
// handle, also in a wait that keeps the waiting thread's windows alive.
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "platform/win/messaging/MessageLoop.h"

namespace win {

class CWinThread {
 public:
  CWinThread();
  // Waits for the thread to end. Owners stop it (WM_QUIT, a stop state) and wait first, since the
  // thread runs the derived class's code.
  virtual ~CWinThread();
  CWinThread(const CWinThread&) = delete;
  CWinThread& operator=(const CWinThread&) = delete;

  // Starts the thread. m_nThreadID is valid when this returns; a suspended thread runs nothing
  // (not even InitInstance) until ResumeThread.
  bool CreateThread(bool suspended = false);
  // Starts the thread running without waiting for it to begin: m_nThreadID stays 0, so nothing can
  // be posted to it. For worker threads started one per item, where that wait would cost a round
  // trip through the scheduler each.
  bool StartThread();
  void ResumeThread();
  bool PostThreadMessage(UINT message, WPARAM wParam, LPARAM lParam);
  // WAIT_OBJECT_0 when the thread has ended, else WAIT_TIMEOUT.
  uint32_t Wait(uint32_t timeoutMs, bool pump = false);
  CEvent& EndedEvent() { return ended_; }
  int GetExitCode() const { return exitCode_; }

  uint32_t m_nThreadID = 0;

 protected:
  // On the new thread: false ends it at once (after ExitInstance).
  virtual bool InitInstance() { return true; }
  // The thread's work; by default its message loop, thread messages going to OnThreadMessage.
  virtual int Run();
  virtual int ExitInstance() { return exitCode_; }
  virtual void OnThreadMessage(const MSG&) {}
  // Waits for the thread to end (a thread never resumed ends without running). Derived classes
  // whose members the thread uses call it in their own destructor.
  void Join();

 private:
  void Body();

  std::thread thread_;
  CEvent started_{true};
  CEvent resumed_{true};
  CEvent ended_{true};
  bool cancelled_ = false;
  bool announce_ = true;  // the thread sets m_nThreadID and started_
  int exitCode_ = 0;
};

// A worker thread running one function; its result is the exit code.
std::unique_ptr<CWinThread> BeginWorkerThread(std::function<int()> work, bool suspended = false);

}  // namespace win

#pragma once
// Windows, message loops, timers and events.
//
// Every window belongs to the thread that created it, and everything addressed to it (posted and
// sent messages, timers, WM_COPYDATA from other programs) is handled on that thread's loop. A thread
// runs its loop headless (RunMessageLoop) or inside a GUI main loop that implements
// IMessageLoopHost and calls PumpWaitingMessages when woken.
#include <atomic>
#include <cstdint>
#include <span>
#include <functional>
#include <string>
#include <vector>

#include "platform/win/messaging/Messages.h"

namespace win {

class CMessageWindow {
 public:
  CMessageWindow() = default;
  virtual ~CMessageWindow();
  CMessageWindow(const CMessageWindow&) = delete;
  CMessageWindow& operator=(const CMessageWindow&) = delete;

  // Creates the window on the calling thread. A non-empty title is registered so that other
  // programs find it; a title that a live window of another program already holds stays with it.
  bool Create(const std::string& title = std::string());
  // Destroys the window on its own thread: its timers end and its title is released.
  void DestroyWindow();
  bool SetWindowText(const std::string& title);
  std::string GetWindowText() const;
  // True when other programs can find this window by its title.
  bool IsTitleRegistered() const;

  // Called on the window's thread for every message it gets. DestroyWindow sends WM_DESTROY first.
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) = 0;

  HWND m_hWnd;

 private:
  void Teardown();
};

// Posts to the window's thread; false when the window does not exist (here).
bool PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Handles the message on the window's thread and returns its result, waiting until then. While it
// waits, messages sent to the calling thread are handled, so two threads sending to each other do
// not deadlock. 0 when the window does not exist or its thread ends first.
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
bool PostThreadMessage(uint32_t threadId, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);

// Timers fire as WM_TIMER (wParam = id) on the window's thread, when no other message waits.
bool SetTimer(HWND hwnd, uintptr_t id, uint32_t elapseMs);
bool KillTimer(HWND hwnd, uintptr_t id);

// The loop. GetMessage handles sent messages itself and returns the next posted message or timer;
// false on WM_QUIT (exit code in wParam).
bool GetMessage(MSG& msg);
// Like GetMessage without waiting: false when nothing is there (a pending quit stays pending).
bool PeekMessage(MSG& msg);
LRESULT DispatchMessage(const MSG& msg);
// Runs the calling thread's loop until WM_QUIT; returns its exit code. Thread messages (no window)
// go to onThreadMessage when given.
int RunMessageLoop(const std::function<void(const MSG&)>& onThreadMessage = nullptr);
// Handles everything waiting for the calling thread without blocking. Returns the milliseconds until
// its next timer falls due, or -1 when it has none. A pending quit stays pending.
int PumpWaitingMessages();
bool IsQuitPending();

uint32_t GetCurrentThreadId();

// A GUI main loop that carries a thread's messages: Wake is called from any thread whenever a
// message, a timer change or a sent message arrives for that thread; the host then calls
// PumpWaitingMessages on it.
class IMessageLoopHost {
 public:
  virtual ~IMessageLoopHost() = default;
  virtual void Wake() = 0;
};
void SetThreadLoopHost(IMessageLoopHost* host);

namespace detail {
struct ThreadContext;
}

// Events, auto- or manual-reset.
class CEvent {
 public:
  explicit CEvent(bool manualReset = false, bool initiallySet = false);
  ~CEvent();
  CEvent(const CEvent&) = delete;
  CEvent& operator=(const CEvent&) = delete;
  void SetEvent();
  void ResetEvent();
  bool IsSet() const;

 private:
  friend uint32_t WaitForEvents(std::span<CEvent* const>, bool, uint32_t, bool);
  void WakeWaiters();  // state lock held
  bool TryTake();      // an auto-reset event: takes it when set
  bool Signalled() const { return (state_.load() & kSet) != 0; }
  // State lock held: wakes the waiters, then sets it, as the last touch.
  void SignalWaiters() {
    WakeWaiters();
    state_.fetch_or(kSet);
  }
  bool manualReset_;
  // Whether it is set (kSet) and how many threads are in waiters_ (the rest, in steps of
  // kWaiter; changed under the state lock). An event nobody waits for (a lock that is free, a slot
  // set free) is set, reset and taken in one atomic step without the state lock. With waiters, it is
  // set under the lock after they are woken, so that a woken waiter finds it set when it looks under
  // the lock. Either way the step that makes it set is the setter's last touch of the event: the
  // thread that takes it may destroy it at once.
  static constexpr uint32_t kSet = 1, kWaiter = 2;
  std::atomic<uint32_t> state_;
  // Threads waiting on it, in the order they came. Setting a manual-reset event wakes them all;
  // setting an auto-reset one wakes the first, which can take it, and a waiter that leaves while
  // the event is still set wakes the next. All of them are woken while one of them waits for all
  // its events, or handles its messages while it waits (a handler may hold it up for long, or wait
  // itself).
  std::vector<detail::ThreadContext*> waiters_;
  int allWaiters_ = 0;   // waiters among them waiting for all their events
  int pumpWaiters_ = 0;  // waiters among them handling their messages meanwhile
};

// Waits until one (or all) of up to 64 events are set, or the timeout passes. Returns
// WAIT_OBJECT_0 + index of the event that ended the wait (0 when waiting for all), WAIT_TIMEOUT, or
// WAIT_FAILED. Auto-reset events that end the wait are reset. With pump, the calling thread's
// messages (sent, posted and timers) are handled while it waits; without, none are.
uint32_t WaitForEvents(std::span<CEvent* const> events, bool waitAll, uint32_t timeoutMs, bool pump);
uint32_t WaitForEvent(CEvent& event, uint32_t timeoutMs, bool pump = false);
// Sleeps that keep the thread's windows alive, for the polling loops that wait on other programs.
void PumpingSleep(uint32_t ms);

}  // namespace win

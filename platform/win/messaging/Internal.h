#pragma once
// State shared by the loop, the events and the title service. One lock guards all of it; no
// handler ever runs while it is held.
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/win/messaging/MessageLoop.h"

namespace win::detail {

using Clock = std::chrono::steady_clock;

struct ThreadContext;

struct SentItem {
  MSG msg;
  std::shared_ptr<ThreadContext> sender;  // woken when the item is done
  // Given the result on the receiving thread before that thread goes on, and so before it can
  // quit: an answer that must leave the process (another program's request) leaves it first.
  std::function<void(LRESULT)> answer;
  bool answered = false;
  bool done = false;
  LRESULT result = 0;
};

struct Timer {
  HWND hwnd;
  uintptr_t id = 0;
  std::chrono::milliseconds interval{0};
  Clock::time_point due;
};

struct ThreadContext {
  ThreadContext();
  ~ThreadContext();
  void Wake();  // lock held

  uint32_t threadId = 0;
  int eventFd = -1;
  bool alive = true;
  std::deque<MSG> posted;
  std::deque<std::shared_ptr<SentItem>> sent;
  std::vector<Timer> timers;
  bool quitPending = false;
  int quitCode = 0;
  IMessageLoopHost* host = nullptr;
};

struct WindowRecord {
  CMessageWindow* window = nullptr;
  std::shared_ptr<ThreadContext> owner;
  std::string title;
};

struct State {
  std::mutex lock;
  uint64_t nextId = 1;
  std::unordered_map<uint64_t, WindowRecord> windows;
  std::unordered_map<uint32_t, std::weak_ptr<ThreadContext>> threads;
};

// Never destroyed: threads that outlive main() may still reach it.
State& GetState();
// The calling thread's context, made on first use.
std::shared_ptr<ThreadContext> CurrentContext();
// Waits on the thread's wake descriptor (and an optional other descriptor) up to timeoutMs
// (-1 = no limit). Returns true when `otherFd` became readable.
bool WaitForWake(ThreadContext& ctx, int timeoutMs, int otherFd = -1);
// Takes one sent message for the context and handles it; false when there was none. Lock not held.
bool HandleOneSentMessage(ThreadContext& ctx);
// SendMessage whose result goes to `answer`, exactly once: on the window's thread as soon as its
// window procedure returns when the window is another thread's, else on the calling thread.
void SendMessageAnswering(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                          std::function<void(LRESULT)> answer);

// Title registration of the title service (TitleService.cpp). Called without the lock.
bool RegisterTitle(HWND hwnd, const std::string& title);
void UnregisterTitle(HWND hwnd);
bool IsTitleRegistered(HWND hwnd);

}  // namespace win::detail

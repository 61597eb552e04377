/*
 * Gives one thread the user-interface role and runs other threads' calls on it through messages to
 * a window that thread creates. A sent call travels as a pointer while its sender waits; a posted
 * call goes into a queue that one message empties. The role, the window handle and the queue sit
 * in one state behind a mutex, which is not held while a call runs, so a call may itself send or
 * post.
 */
#include "platform/ui/logic/UiThread.h"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/win/messaging/MessageLoop.h"

namespace ui {
namespace {

constexpr win::UINT kSentCall = win::WM_USER + 0x7A0;
constexpr win::UINT kPostedCalls = win::WM_USER + 0x7A1;

// Lives on the sender's stack, which stays valid because the sender waits for the answer. It also
// carries an exception back.
struct SentCall {
  const std::function<void()>* call = nullptr;
  std::exception_ptr error;
};

class CallWindow : public win::CMessageWindow {
 public:
  win::LRESULT WindowProc(win::UINT message, win::WPARAM, win::LPARAM lParam) override;
};

struct UiState {
  std::mutex lock;
  std::thread::id thread;
  bool active = false;
  win::HWND hwnd;
  std::unique_ptr<CallWindow> window;   // touched on the user-interface thread only
  std::deque<std::function<void()>> posted;
  bool nudged = false;  // a kPostedCalls message is on its way
};

UiState& State() {
  static UiState* state = new UiState;  // never destroyed: worker threads may outlive main()
  return *state;
}

win::LRESULT CallWindow::WindowProc(win::UINT message, win::WPARAM, win::LPARAM lParam) {
  if (message == kSentCall) {
    auto* sent = reinterpret_cast<SentCall*>(lParam);
    try {
      (*sent->call)();
    } catch (...) {
      sent->error = std::current_exception();
    }
    // 1 tells the sender that the call ran, even if it threw; messages not handled here answer 0.
    return 1;
  }
  if (message == kPostedCalls) {
    UiState& s = State();
    // The lock covers only the taking of one call. The flag falls in the same locked step that
    // finds the queue empty, so a call posted later is sure to send a new message and none is left
    // waiting.
    while (true) {
      std::function<void()> call;
      {
        std::lock_guard<std::mutex> guard(s.lock);
        if (s.posted.empty()) {
          s.nudged = false;
          break;
        }
        call = std::move(s.posted.front());
        s.posted.pop_front();
      }
      call();
    }
    return 0;
  }
  return 0;
}

}  // namespace

bool BecomeUiThread() {
  UiState& s = State();
  {
    std::lock_guard<std::mutex> guard(s.lock);
    // A repeated call on the thread that has the role succeeds without making a second window.
    if (s.active) return s.thread == std::this_thread::get_id();
  }
  auto window = std::make_unique<CallWindow>();
  if (!window->Create()) return false;
  std::lock_guard<std::mutex> guard(s.lock);
  s.thread = std::this_thread::get_id();
  s.active = true;
  s.hwnd = window->m_hWnd;
  s.window = std::move(window);
  s.nudged = false;
  return true;
}

void LeaveUiThread() {
  UiState& s = State();
  std::unique_ptr<CallWindow> window;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.active || s.thread != std::this_thread::get_id()) return;
    s.active = false;
    s.thread = std::thread::id();
    s.hwnd = win::HWND{};
    s.posted.clear();
    s.nudged = false;
    window = std::move(s.window);
  }
  // Destroyed after the lock is released and the role is given up, so window messages handled here
  // cannot meet a lock held by their own thread.
  if (window) window->DestroyWindow();
}

bool HasUiThread() {
  UiState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.active;
}

bool IsUiThread() {
  UiState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  return !s.active || s.thread == std::this_thread::get_id();
}

void CallOnUiThread(const std::function<void()>& call) {
  if (HasUiThread()) {
    SendToUiThread(call);
  } else {
    call();
  }
}

bool SendToUiThread(const std::function<void()>& call) {
  UiState& s = State();
  win::HWND hwnd;
  bool here;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.active) return false;
    here = s.thread == std::this_thread::get_id();
    hwnd = s.hwnd;
  }
  // On the thread itself the call runs at once, ahead of calls still in the queue.
  if (here) {
    call();
    return true;
  }
  SentCall sent{&call, nullptr};
  // If the window went away after its handle was copied, the answer is not 1 and the caller gets
  // false.
  const bool ran = win::SendMessage(hwnd, kSentCall, 0, reinterpret_cast<win::LPARAM>(&sent)) == 1;
  if (sent.error) std::rethrow_exception(sent.error);
  return ran;
}

bool PostToUiThread(std::function<void()> call) {
  UiState& s = State();
  win::HWND hwnd;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.active) return false;
    s.posted.push_back(std::move(call));
    // A message already on its way will take this call along.
    if (s.nudged) return true;
    s.nudged = true;
    hwnd = s.hwnd;
  }
  if (!win::PostMessage(hwnd, kPostedCalls, 0, 0)) {
    std::lock_guard<std::mutex> guard(s.lock);
    // Without this reset, later posts would rely on a message that was never queued.
    s.nudged = false;
    return false;
  }
  return true;
}

void CheckUiThread(const char* what) {
  if (IsUiThread()) return;
  std::fprintf(stderr, "ui: %s was used off the user-interface thread\n", what ? what : "a control");
  std::fflush(stderr);
  std::abort();
}

}  // namespace ui

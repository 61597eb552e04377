#include "platform/win/messaging/MessageLoop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/win/messaging/Internal.h"

namespace win {
namespace detail {

State& GetState() {
  static State* state = new State;
  return *state;
}

ThreadContext::ThreadContext() : eventFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

ThreadContext::~ThreadContext() {
  if (eventFd >= 0) ::close(eventFd);
}

void ThreadContext::Wake() {
  uint64_t one = 1;
  ssize_t ignored = ::write(eventFd, &one, sizeof(one));
  (void)ignored;  // a full counter still wakes the poll
  if (host) host->Wake();
}

namespace {

uint32_t g_nextThreadId = 1;  // guarded by the state lock

// A thread that ends takes its windows with it; whoever was sending to it gets 0 back.
void Retire(const std::shared_ptr<ThreadContext>& ctx) {
  State& s = GetState();
  std::vector<HWND> owned;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    ctx->alive = false;
    for (const auto& [id, record] : s.windows)
      if (record.owner == ctx) owned.push_back(HWND{id});
    for (auto& item : ctx->sent) {
      item->done = true;
      item->result = 0;
      item->sender->Wake();
    }
    ctx->sent.clear();
    ctx->posted.clear();
    ctx->timers.clear();
    ctx->host = nullptr;
    s.threads.erase(ctx->threadId);
  }
  for (HWND hwnd : owned) {
    UnregisterTitle(hwnd);
    std::lock_guard<std::mutex> guard(s.lock);
    s.windows.erase(hwnd.id);
  }
}

struct ContextHolder {
  std::shared_ptr<ThreadContext> ctx;
  ~ContextHolder() {
    if (ctx) Retire(ctx);
  }
};

thread_local ContextHolder t_context;

CMessageWindow* OwnedWindow(State& s, HWND hwnd, const ThreadContext* ctx) {
  auto it = s.windows.find(hwnd.id);
  if (it == s.windows.end() || it->second.owner.get() != ctx) return nullptr;
  return it->second.window;
}

// The next posted message or due timer of the context, under the lock. A pending quit is not taken.
bool TakeQueuedMessage(ThreadContext& ctx, MSG& msg) {
  if (!ctx.posted.empty()) {
    msg = ctx.posted.front();
    ctx.posted.pop_front();
    return true;
  }
  auto now = Clock::now();
  for (auto& timer : ctx.timers) {
    if (timer.due <= now) {
      msg = MSG{timer.hwnd, WM_TIMER, timer.id, 0};
      timer.due = now + timer.interval;  // missed ticks merge into one, as WM_TIMER does
      return true;
    }
  }
  return false;
}

// Milliseconds until the context's next timer (rounded up), -1 when it has none; lock held.
int NextTimerDelay(const ThreadContext& ctx) {
  if (ctx.timers.empty()) return -1;
  auto next = std::min_element(ctx.timers.begin(), ctx.timers.end(),
                               [](const Timer& a, const Timer& b) { return a.due < b.due; })->due;
  auto delay = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
  return delay < 0 ? 0 : static_cast<int>(std::min<long long>(delay, 1 << 30));
}

int MinDelay(int a, int b) {
  if (a < 0) return b;
  if (b < 0) return a;
  return std::min(a, b);
}

}  // namespace

std::shared_ptr<ThreadContext> CurrentContext() {
  if (!t_context.ctx) {
    auto ctx = std::make_shared<ThreadContext>();
    State& s = GetState();
    std::lock_guard<std::mutex> guard(s.lock);
    ctx->threadId = g_nextThreadId++;
    s.threads[ctx->threadId] = ctx;
    t_context.ctx = ctx;
  }
  return t_context.ctx;
}

bool WaitForWake(ThreadContext& ctx, int timeoutMs, int otherFd) {
  pollfd fds[2] = {{ctx.eventFd, POLLIN, 0}, {otherFd, POLLIN, 0}};
  int n = ::poll(fds, otherFd >= 0 ? 2 : 1, timeoutMs);
  if (n > 0 && (fds[0].revents & POLLIN)) {
    uint64_t count;
    ssize_t ignored = ::read(ctx.eventFd, &count, sizeof(count));
    (void)ignored;
  }
  return n > 0 && otherFd >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

bool HandleOneSentMessage(ThreadContext& ctx) {
  State& s = GetState();
  std::shared_ptr<SentItem> item;
  CMessageWindow* window = nullptr;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    if (ctx.sent.empty()) return false;
    item = ctx.sent.front();
    ctx.sent.pop_front();
    window = OwnedWindow(s, item->msg.hwnd, &ctx);
  }
  LRESULT result = window ? window->WindowProc(item->msg.message, item->msg.wParam, item->msg.lParam) : 0;
  if (item->answer) item->answer(result);
  std::lock_guard<std::mutex> guard(s.lock);
  item->answered = true;
  item->done = true;
  item->result = result;
  item->sender->Wake();
  return true;
}

}  // namespace detail

using namespace detail;

CMessageWindow::~CMessageWindow() { Teardown(); }

bool CMessageWindow::Create(const std::string& title) {
  if (m_hWnd) return false;
  auto ctx = CurrentContext();
  State& s = GetState();
  {
    std::lock_guard<std::mutex> guard(s.lock);
    m_hWnd = HWND{s.nextId++};
    s.windows[m_hWnd.id] = WindowRecord{this, ctx, title};
  }
  if (!title.empty()) RegisterTitle(m_hWnd, title);  // a title another program holds stays with it
  return true;
}

void CMessageWindow::DestroyWindow() {
  if (!m_hWnd) return;
  WindowProc(WM_DESTROY, 0, 0);
  Teardown();
}

void CMessageWindow::Teardown() {
  if (!m_hWnd) return;
  UnregisterTitle(m_hWnd);
  State& s = GetState();
  std::lock_guard<std::mutex> guard(s.lock);
  auto it = s.windows.find(m_hWnd.id);
  if (it != s.windows.end()) {
    auto& timers = it->second.owner->timers;
    HWND hwnd = m_hWnd;
    timers.erase(std::remove_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.hwnd == hwnd; }),
                 timers.end());
    s.windows.erase(it);
  }
  m_hWnd = HWND{};
}

bool CMessageWindow::SetWindowText(const std::string& title) {
  if (!m_hWnd) return false;
  State& s = GetState();
  {
    std::lock_guard<std::mutex> guard(s.lock);
    auto it = s.windows.find(m_hWnd.id);
    if (it == s.windows.end()) return false;
    it->second.title = title;
  }
  UnregisterTitle(m_hWnd);
  if (!title.empty()) RegisterTitle(m_hWnd, title);
  return true;
}

std::string CMessageWindow::GetWindowText() const {
  State& s = GetState();
  std::lock_guard<std::mutex> guard(s.lock);
  auto it = s.windows.find(m_hWnd.id);
  return it == s.windows.end() ? std::string() : it->second.title;
}

bool CMessageWindow::IsTitleRegistered() const { return m_hWnd && detail::IsTitleRegistered(m_hWnd); }

bool PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  State& s = GetState();
  std::lock_guard<std::mutex> guard(s.lock);
  auto it = s.windows.find(hwnd.id);
  if (it == s.windows.end() || !it->second.owner->alive) return false;
  it->second.owner->posted.push_back(MSG{hwnd, message, wParam, lParam});
  it->second.owner->Wake();
  return true;
}

LRESULT SendCopyDataMessage(HWND hwnd, WPARAM wParam, LPARAM lParam);  // TitleService.cpp

namespace {

LRESULT SendMessageWith(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, std::function<void(LRESULT)> answer) {
  auto ctx = CurrentContext();
  State& s = GetState();
  auto item = std::make_shared<SentItem>();
  CMessageWindow* direct = nullptr;
  bool none = false;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    auto it = s.windows.find(hwnd.id);
    if (it == s.windows.end()) {
      none = message != WM_COPYDATA;
    } else if (it->second.owner == ctx) {
      direct = it->second.window;
    } else if (!it->second.owner->alive) {
      none = true;
    } else {
      item->msg = MSG{hwnd, message, wParam, lParam};
      item->sender = ctx;
      item->answer = std::move(answer);
      it->second.owner->sent.push_back(item);
      it->second.owner->Wake();
    }
  }
  if (!item->sender) {
    const LRESULT result = none     ? 0
                           : direct ? direct->WindowProc(message, wParam, lParam)
                                    : SendCopyDataMessage(hwnd, wParam, lParam);  // another program's window
    if (answer) answer(result);
    return result;
  }
  while (true) {
    {
      std::lock_guard<std::mutex> guard(s.lock);
      if (item->done) break;
    }
    if (HandleOneSentMessage(*ctx)) continue;
    WaitForWake(*ctx, -1);
  }
  // A thread that ended before it handled the item answered nothing: its 0 is answered here.
  if (!item->answered && item->answer) item->answer(item->result);
  return item->result;
}

}  // namespace

void detail::SendMessageAnswering(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                  std::function<void(LRESULT)> answer) {
  SendMessageWith(hwnd, message, wParam, lParam, std::move(answer));
}

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return SendMessageWith(hwnd, message, wParam, lParam, {});
}

bool PostThreadMessage(uint32_t threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  State& s = GetState();
  std::lock_guard<std::mutex> guard(s.lock);
  auto it = s.threads.find(threadId);
  if (it == s.threads.end()) return false;
  auto ctx = it->second.lock();
  if (!ctx || !ctx->alive) return false;
  ctx->posted.push_back(MSG{HWND{}, message, wParam, lParam});
  ctx->Wake();
  return true;
}

void PostQuitMessage(int exitCode) {
  auto ctx = CurrentContext();
  std::lock_guard<std::mutex> guard(GetState().lock);
  ctx->quitPending = true;
  ctx->quitCode = exitCode;
  ctx->Wake();
}

bool IsQuitPending() {
  auto ctx = CurrentContext();
  std::lock_guard<std::mutex> guard(GetState().lock);
  return ctx->quitPending;
}

bool SetTimer(HWND hwnd, uintptr_t id, uint32_t elapseMs) {
  State& s = GetState();
  std::lock_guard<std::mutex> guard(s.lock);
  auto it = s.windows.find(hwnd.id);
  if (it == s.windows.end()) return false;
  auto& owner = *it->second.owner;
  auto interval = std::chrono::milliseconds(std::max<uint32_t>(elapseMs, 1));
  auto found = std::find_if(owner.timers.begin(), owner.timers.end(),
                            [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
  if (found != owner.timers.end()) {
    found->interval = interval;
    found->due = Clock::now() + interval;
  } else {
    owner.timers.push_back(Timer{hwnd, id, interval, Clock::now() + interval});
  }
  owner.Wake();
  return true;
}

bool KillTimer(HWND hwnd, uintptr_t id) {
  State& s = GetState();
  std::lock_guard<std::mutex> guard(s.lock);
  auto it = s.windows.find(hwnd.id);
  if (it == s.windows.end()) return false;
  auto& timers = it->second.owner->timers;
  auto found =
      std::find_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
  if (found == timers.end()) return false;
  timers.erase(found);
  return true;
}

bool GetMessage(MSG& msg) {
  auto ctx = CurrentContext();
  State& s = GetState();
  while (true) {
    if (HandleOneSentMessage(*ctx)) continue;
    int delay;
    {
      std::lock_guard<std::mutex> guard(s.lock);
      if (!ctx->sent.empty()) continue;
      if (!ctx->posted.empty()) {
        TakeQueuedMessage(*ctx, msg);
        return true;
      }
      if (ctx->quitPending) {
        ctx->quitPending = false;
        msg = MSG{HWND{}, WM_QUIT, static_cast<WPARAM>(ctx->quitCode), 0};
        return false;
      }
      if (TakeQueuedMessage(*ctx, msg)) return true;
      delay = NextTimerDelay(*ctx);
    }
    WaitForWake(*ctx, delay);
  }
}

bool PeekMessage(MSG& msg) {
  auto ctx = CurrentContext();
  while (HandleOneSentMessage(*ctx)) {
  }
  std::lock_guard<std::mutex> guard(GetState().lock);
  return TakeQueuedMessage(*ctx, msg);
}

LRESULT DispatchMessage(const MSG& msg) {
  if (!msg.hwnd) return 0;
  auto ctx = CurrentContext();
  CMessageWindow* window;
  {
    State& s = GetState();
    std::lock_guard<std::mutex> guard(s.lock);
    window = OwnedWindow(s, msg.hwnd, ctx.get());
  }
  return window ? window->WindowProc(msg.message, msg.wParam, msg.lParam) : 0;
}

int RunMessageLoop(const std::function<void(const MSG&)>& onThreadMessage) {
  MSG msg;
  while (GetMessage(msg)) {
    if (!msg.hwnd) {
      if (onThreadMessage) onThreadMessage(msg);
      continue;
    }
    DispatchMessage(msg);
  }
  return static_cast<int>(msg.wParam);
}

int PumpWaitingMessages() {
  MSG msg;
  while (PeekMessage(msg)) DispatchMessage(msg);
  auto ctx = CurrentContext();
  std::lock_guard<std::mutex> guard(GetState().lock);
  return NextTimerDelay(*ctx);
}

uint32_t GetCurrentThreadId() { return CurrentContext()->threadId; }

void SetThreadLoopHost(IMessageLoopHost* host) {
  auto ctx = CurrentContext();
  std::lock_guard<std::mutex> guard(GetState().lock);
  ctx->host = host;
  if (host && (!ctx->posted.empty() || !ctx->sent.empty() || !ctx->timers.empty())) host->Wake();
}

CEvent::CEvent(bool manualReset, bool initiallySet) : manualReset_(manualReset), state_(initiallySet ? kSet : 0) {}

CEvent::~CEvent() = default;

void CEvent::SetEvent() {
  uint32_t state = state_.load();
  while (state < kWaiter) {
    // Nobody waits: a waiter that comes after this finds it set.
    if (state_.compare_exchange_weak(state, state | kSet)) return;
  }
  std::lock_guard<std::mutex> guard(GetState().lock);
  SignalWaiters();
}

bool CEvent::TryTake() {
  uint32_t state = state_.load();
  while ((state & kSet) != 0) {
    if (state_.compare_exchange_weak(state, state & ~kSet)) return true;
  }
  return false;
}

void CEvent::WakeWaiters() {
  if (waiters_.empty()) return;
  // Only one waiter can take an auto-reset event: the others would wake to find it taken. (A wait
  // inside a handler runs under a pumping wait, which wakes them all when it waits on this event.)
  if (manualReset_ || allWaiters_ > 0 || pumpWaiters_ > 0) {
    for (ThreadContext* waiter : waiters_) waiter->Wake();
  } else {
    waiters_.front()->Wake();
  }
}

void CEvent::ResetEvent() { state_.fetch_and(~kSet); }

bool CEvent::IsSet() const { return Signalled(); }

uint32_t WaitForEvents(std::span<CEvent* const> events, bool waitAll, uint32_t timeoutMs, bool pump) {
  if (events.size() > 64) return WAIT_FAILED;
  auto ctx = CurrentContext();
  State& s = GetState();
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs == INFINITE ? 0 : timeoutMs);

  // Takes what the wait asks for when it is there. One of the events: without the state lock as
  // well. All of them: with the lock held, as the events taken are given back (and their waiters
  // woken) when another thread takes one of the rest meanwhile.
  auto take = [&](uint32_t& result) {
    if (events.empty()) return false;
    if (waitAll) {
      if (!std::all_of(events.begin(), events.end(), [](CEvent* e) { return e->Signalled(); })) return false;
      std::size_t taken = 0;
      for (; taken < events.size(); ++taken) {
        CEvent* e = events[taken];
        if (e->manualReset_ ? !e->Signalled() : !e->TryTake()) {
          // The same event twice counts once.
          if (std::find(events.begin(), events.begin() + taken, e) == events.begin() + taken) break;
        }
      }
      if (taken == events.size()) {
        result = WAIT_OBJECT_0;
        return true;
      }
      for (std::size_t i = 0; i < taken; ++i) {
        if (!events[i]->manualReset_) events[i]->SignalWaiters();
      }
      return false;
    }
    for (std::size_t i = 0; i < events.size(); ++i) {
      CEvent* e = events[i];
      if (e->manualReset_ ? e->Signalled() : e->TryTake()) {
        result = WAIT_OBJECT_0 + static_cast<uint32_t>(i);
        return true;
      }
    }
    return false;
  };
  if (!pump) {
    // An event that is set already is taken without waiting.
    uint32_t result = WAIT_FAILED;
    if (!waitAll) {
      if (take(result)) return result;
    } else {
      std::lock_guard<std::mutex> guard(s.lock);
      if (take(result)) return result;
    }
  }

  struct Registration {
    std::span<CEvent* const> events;
    ThreadContext* ctx;
    State& s;
    bool waitAll;
    bool pump;
    ~Registration() {
      std::lock_guard<std::mutex> guard(s.lock);
      for (CEvent* e : events) {
        // One entry: a wait inside a handler of this thread may wait on the same event.
        auto& waiters = e->waiters_;
        if (auto it = std::find(waiters.rbegin(), waiters.rend(), ctx); it != waiters.rend()) {
          waiters.erase(std::next(it).base());
          e->state_.fetch_sub(CEvent::kWaiter);
        }
        if (waitAll) --e->allWaiters_;
        if (pump) --e->pumpWaiters_;
        // An auto-reset event still set when this waiter leaves may have woken it alone: the next
        // waiter is woken in its place.
        if (e->Signalled() && !e->manualReset_) e->WakeWaiters();
      }
    }
  } registration{events, ctx.get(), s, waitAll, pump};
  {
    std::lock_guard<std::mutex> guard(s.lock);
    for (CEvent* e : events) {
      e->waiters_.push_back(ctx.get());
      e->state_.fetch_add(CEvent::kWaiter);
      if (waitAll) ++e->allWaiters_;
      if (pump) ++e->pumpWaiters_;
    }
  }

  while (true) {
    if (pump && HandleOneSentMessage(*ctx)) continue;
    MSG msg;
    bool haveMessage = false;
    int delay = -1;
    {
      std::lock_guard<std::mutex> guard(s.lock);
      uint32_t result = WAIT_FAILED;
      if (take(result)) return result;
      if (pump) {
        if (!ctx->sent.empty()) continue;
        haveMessage = TakeQueuedMessage(*ctx, msg);
        if (!haveMessage) delay = NextTimerDelay(*ctx);
      }
    }
    if (haveMessage) {
      DispatchMessage(msg);
      continue;
    }
    if (timeoutMs != INFINITE) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return WAIT_TIMEOUT;
      delay = MinDelay(delay, static_cast<int>(left));
    }
    WaitForWake(*ctx, delay);
  }
}

uint32_t WaitForEvent(CEvent& event, uint32_t timeoutMs, bool pump) {
  CEvent* one[] = {&event};
  return WaitForEvents(one, false, timeoutMs, pump);
}

void PumpingSleep(uint32_t ms) { WaitForEvents({}, false, ms, true); }

}  // namespace win

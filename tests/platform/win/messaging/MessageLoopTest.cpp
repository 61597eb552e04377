#include "platform/win/messaging/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using win::LRESULT;
using win::UINT;
using win::WM_USER;

// A window that records what it is given, on which thread, and quits on WM_USER+99.
class RecordingWindow : public win::CMessageWindow {
 public:
  LRESULT WindowProc(UINT message, win::WPARAM wParam, win::LPARAM lParam) override {
    if (message == WM_USER + 99) {
      win::PostQuitMessage(static_cast<int>(wParam));
      return 0;
    }
    if (message == win::WM_DESTROY) return 0;
    {
      std::lock_guard<std::mutex> guard(lock);
      seen.push_back({message, wParam, std::this_thread::get_id()});
    }
    if (onMessage) return onMessage(message, wParam, lParam);
    return static_cast<LRESULT>(wParam) + 1;
  }

  struct Seen {
    UINT message;
    win::WPARAM wParam;
    std::thread::id thread;
  };
  std::mutex lock;
  std::vector<Seen> seen;
  std::function<LRESULT(UINT, win::WPARAM, win::LPARAM)> onMessage;
};

// Runs a window with its own loop on a thread of its own.
class WindowThread {
 public:
  WindowThread() {
    thread_ = std::thread([this] {
      window.Create();
      threadId = std::this_thread::get_id();
      ready.SetEvent();
      exitCode = win::RunMessageLoop();
      window.DestroyWindow();
    });
    win::WaitForEvent(ready, win::INFINITE);
  }
  ~WindowThread() {
    win::PostMessage(window.m_hWnd, WM_USER + 99, 7, 0);
    thread_.join();
  }
  RecordingWindow window;
  std::thread::id threadId;
  int exitCode = -1;
  win::CEvent ready;

 private:
  std::thread thread_;
};

TEST(MessageLoop, PostedMessagesArriveInOrderOnTheOwningThread) {
  WindowThread worker;
  for (win::WPARAM i = 0; i < 200; ++i) ASSERT_TRUE(win::PostMessage(worker.window.m_hWnd, WM_USER + 1, i, 0));
  EXPECT_EQ(win::SendMessage(worker.window.m_hWnd, WM_USER + 2, 41, 0), 42);
  // Everything runs on the window's thread, and the posted messages keep their order.
  while (true) {
    std::lock_guard<std::mutex> guard(worker.window.lock);
    if (worker.window.seen.size() == 201) break;
  }
  std::vector<win::WPARAM> posted;
  for (const auto& s : worker.window.seen) {
    EXPECT_EQ(s.thread, worker.threadId);
    if (s.message == WM_USER + 1) posted.push_back(s.wParam);
  }
  ASSERT_EQ(posted.size(), 200u);
  for (win::WPARAM i = 0; i < 200; ++i) EXPECT_EQ(posted[i], i);
}

TEST(MessageLoop, SentMessageIsHandledWhileTheTargetWaitsPumping) {
  RecordingWindow window;
  win::CEvent release(true), started(true);
  std::atomic<LRESULT> answer{0};
  std::thread owner([&] {
    window.Create();
    started.SetEvent();
    // The owner sits in a pumping wait, as a worker polling for its job does.
    EXPECT_EQ(win::WaitForEvent(release, 10000, true), win::WAIT_OBJECT_0);
    window.DestroyWindow();
  });
  win::WaitForEvent(started, win::INFINITE);
  std::thread sender([&] {
    answer = win::SendMessage(window.m_hWnd, WM_USER + 5, 9, 0);
    release.SetEvent();
  });
  sender.join();
  owner.join();
  EXPECT_EQ(answer.load(), 10);
}

TEST(MessageLoop, ThreadsSendingToEachOtherDoNotDeadlock) {
  WindowThread a, b;
  // While a handles the message from this thread, it sends to b, which sends back to a.
  a.window.onMessage = [&](UINT message, win::WPARAM wParam, win::LPARAM) -> LRESULT {
    if (message == WM_USER + 10) return win::SendMessage(b.window.m_hWnd, WM_USER + 11, wParam, 0);
    return 100;
  };
  b.window.onMessage = [&](UINT, win::WPARAM wParam, win::LPARAM) -> LRESULT {
    return win::SendMessage(a.window.m_hWnd, WM_USER + 12, 0, 0) + static_cast<LRESULT>(wParam);
  };
  EXPECT_EQ(win::SendMessage(a.window.m_hWnd, WM_USER + 10, 5, 0), 105);
}

TEST(MessageLoop, SendToAWindowWhoseThreadEndsReturnsZero) {
  RecordingWindow window;
  win::CEvent created(true);
  std::thread owner([&] {
    window.Create();
    created.SetEvent();
    std::this_thread::sleep_for(200ms);  // never pumps, then ends
  });
  win::WaitForEvent(created, win::INFINITE);
  EXPECT_EQ(win::SendMessage(window.m_hWnd, WM_USER + 1, 1, 0), 0);
  owner.join();
  EXPECT_FALSE(win::PostMessage(window.m_hWnd, WM_USER + 1, 1, 0));
  EXPECT_TRUE(window.seen.empty());
}

TEST(MessageLoop, TimersFireOnTheOwningThreadAndCanBeKilledAndSetAgain) {
  RecordingWindow window;
  ASSERT_TRUE(window.Create());
  int ticks = 0;
  int quitAt = 3;
  window.onMessage = [&](UINT message, win::WPARAM wParam, win::LPARAM) -> LRESULT {
    EXPECT_EQ(message, win::WM_TIMER);
    if (wParam == 7 && ++ticks == quitAt) {
      EXPECT_TRUE(win::KillTimer(window.m_hWnd, 7));
      win::PostQuitMessage(0);
    }
    return 0;
  };
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(win::SetTimer(window.m_hWnd, 7, 20));
  EXPECT_EQ(win::RunMessageLoop(), 0);
  EXPECT_EQ(ticks, 3);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 60ms);
  EXPECT_FALSE(win::KillTimer(window.m_hWnd, 7));

  // Killed: nothing more comes. Set again: it fires again.
  win::PumpingSleep(60);
  EXPECT_EQ(ticks, 3);
  quitAt = 5;
  ASSERT_TRUE(win::SetTimer(window.m_hWnd, 7, 10));
  EXPECT_EQ(win::RunMessageLoop(), 0);
  EXPECT_EQ(ticks, 5);
  window.DestroyWindow();
  EXPECT_FALSE(win::SetTimer(window.m_hWnd, 7, 10));
}

TEST(MessageLoop, QuitEndsTheLoopWithItsCodeAfterPostedMessages) {
  RecordingWindow window;
  window.Create();
  win::PostMessage(window.m_hWnd, WM_USER + 1, 1, 0);
  win::PostQuitMessage(3);
  win::PostMessage(window.m_hWnd, WM_USER + 1, 2, 0);
  EXPECT_EQ(win::RunMessageLoop(), 3);
  EXPECT_EQ(window.seen.size(), 2u);
  EXPECT_FALSE(win::IsQuitPending());
}

TEST(MessageLoop, ThreadMessagesReachTheLoopOfThatThread) {
  std::atomic<uint32_t> id{0};
  std::vector<win::WPARAM> received;
  std::thread t([&] {
    id = win::GetCurrentThreadId();
    win::RunMessageLoop([&](const win::MSG& msg) {
      received.push_back(msg.wParam);
      if (msg.wParam == 3) win::PostQuitMessage(0);
    });
  });
  while (id == 0) std::this_thread::yield();
  for (win::WPARAM i = 1; i <= 3; ++i) EXPECT_TRUE(win::PostThreadMessage(id, WM_USER + 1, i, 0));
  t.join();
  EXPECT_EQ(received, (std::vector<win::WPARAM>{1, 2, 3}));
  EXPECT_FALSE(win::PostThreadMessage(id, WM_USER + 1, 4, 0));
}

TEST(Events, AutoAndManualResetAnyAndAll) {
  win::CEvent manual(true), autoReset(false);
  win::CEvent* both[] = {&manual, &autoReset};
  EXPECT_EQ(win::WaitForEvents(both, false, 20, false), win::WAIT_TIMEOUT);

  autoReset.SetEvent();
  EXPECT_EQ(win::WaitForEvents(both, false, 0, false), win::WAIT_OBJECT_0 + 1);
  EXPECT_FALSE(autoReset.IsSet());  // an auto-reset event that ends a wait is reset
  EXPECT_EQ(win::WaitForEvents(both, false, 0, false), win::WAIT_TIMEOUT);

  manual.SetEvent();
  EXPECT_EQ(win::WaitForEvents(both, true, 20, false), win::WAIT_TIMEOUT);  // only one of two
  EXPECT_TRUE(manual.IsSet());
  std::thread setter([&] {
    std::this_thread::sleep_for(30ms);
    autoReset.SetEvent();
  });
  EXPECT_EQ(win::WaitForEvents(both, true, 5000, false), win::WAIT_OBJECT_0);
  setter.join();
  EXPECT_TRUE(manual.IsSet());
  EXPECT_FALSE(autoReset.IsSet());

  std::vector<std::unique_ptr<win::CEvent>> many(65);
  std::vector<win::CEvent*> pointers;
  for (auto& e : many) pointers.push_back((e = std::make_unique<win::CEvent>()).get());
  EXPECT_EQ(win::WaitForEvents(pointers, false, 0, false), win::WAIT_FAILED);
}

TEST(Events, OneSetWakesOnlyOneAutoResetWaiter) {
  win::CEvent event(false);
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i)
    waiters.emplace_back([&] {
      if (win::WaitForEvent(event, 300) == win::WAIT_OBJECT_0) ++woken;
    });
  std::this_thread::sleep_for(50ms);
  event.SetEvent();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woken.load(), 1);
}

// An auto-reset event used as a lock, as the runner's report lock is: every hand-over reaches a
// waiter, and no two threads are inside at once, whether they wait for it alone, for it or an
// event that stays unset, or for it and an event that stays set together.
TEST(Events, AnAutoResetEventHandedAroundAsALockLosesNoWakeUp) {
  win::CEvent lock(false, true), never(false), always(true, true);
  win::CEvent* orNever[] = {&never, &lock};
  win::CEvent* withAlways[] = {&always, &lock};
  std::atomic<int> inside{0}, overlaps{0}, timeouts{0};
  long long total = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        const uint32_t got = t % 3 == 0   ? win::WaitForEvent(lock, 5000)
                             : t % 3 == 1 ? win::WaitForEvents(orNever, false, 5000, false)
                                          : win::WaitForEvents(withAlways, true, 5000, false);
        if (got != (t % 3 == 1 ? win::WAIT_OBJECT_0 + 1 : win::WAIT_OBJECT_0)) {
          ++timeouts;
          return;
        }
        if (inside.fetch_add(1) != 0) ++overlaps;
        ++total;
        inside.fetch_sub(1);
        lock.SetEvent();
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(timeouts.load(), 0);
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(total, 12000);
  EXPECT_TRUE(lock.IsSet());
  EXPECT_TRUE(always.IsSet());
}

// Setting an event is the setter's last touch of it: the thread whose wait it ends may destroy it
// at once (a slot's thread sets its event as its very last act), whether that thread already slept
// in the wait or found the event set.
TEST(Events, AnEventMayGoAsSoonAsTheWaitForItEnds) {
  for (int i = 0; i < 400; ++i) {
    auto* event = new win::CEvent(i % 2 == 0);
    std::thread setter([event, i] {
      if (i % 4 < 2) std::this_thread::yield();
      event->SetEvent();
    });
    ASSERT_EQ(win::WaitForEvent(*event, 5000), win::WAIT_OBJECT_0);
    delete event;
    setter.join();
  }
}

// The first waiter of an auto-reset event is woken alone; when it leaves with another of its
// events, the event it did not take goes on to the next waiter.
TEST(Events, AWaiterThatTakesAnotherEventPassesTheWakeOn) {
  win::CEvent other(false), shared(false);
  uint32_t first = 0, second = 0;
  const auto start = std::chrono::steady_clock::now();
  std::thread a([&] {
    win::CEvent* both[] = {&other, &shared};
    first = win::WaitForEvents(both, false, 5000, false);
  });
  std::this_thread::sleep_for(30ms);  // the first waiter is in line first
  std::chrono::steady_clock::duration waited{};
  std::thread b([&] {
    second = win::WaitForEvent(shared, 10000);  // a wait that times out still takes a set event
    waited = std::chrono::steady_clock::now() - start;
  });
  std::this_thread::sleep_for(30ms);
  other.SetEvent();
  shared.SetEvent();
  a.join();
  b.join();
  EXPECT_EQ(first, win::WAIT_OBJECT_0);
  EXPECT_EQ(second, win::WAIT_OBJECT_0);
  EXPECT_LT(waited, 5s) << "the second waiter was never woken";
  EXPECT_FALSE(shared.IsSet());
}

// A waiter that handles its messages while it waits may be held up in a handler: setting the
// event then wakes the waiters behind it too, and one of them takes it.
TEST(Events, AWaiterBusyInAHandlerDoesNotKeepTheEventFromTheNext) {
  win::CEvent shared(false), taken(true);
  RecordingWindow window;
  window.onMessage = [&](UINT, win::WPARAM, win::LPARAM) -> LRESULT {
    win::WaitForEvent(taken, 3000);  // held up until the next waiter has the event
    return 0;
  };
  win::CEvent ready(true);
  std::thread first([&] {
    window.Create();
    ready.SetEvent();
    win::WaitForEvent(shared, 4000, true);
    window.DestroyWindow();
  });
  win::WaitForEvent(ready, win::INFINITE);
  std::this_thread::sleep_for(30ms);  // the pumping waiter is in line first
  uint32_t second = 0;
  std::chrono::steady_clock::duration waited{};
  const auto start = std::chrono::steady_clock::now();
  std::thread next([&] {
    second = win::WaitForEvent(shared, 10000);
    waited = std::chrono::steady_clock::now() - start;
    taken.SetEvent();
  });
  std::this_thread::sleep_for(30ms);
  win::PostMessage(window.m_hWnd, WM_USER + 1, 0, 0);  // the first waiter goes into its handler
  std::this_thread::sleep_for(30ms);
  shared.SetEvent();
  next.join();
  first.join();
  EXPECT_EQ(second, win::WAIT_OBJECT_0);
  EXPECT_LT(waited, 2s) << "the event waited for the busy waiter";
}

}  // namespace

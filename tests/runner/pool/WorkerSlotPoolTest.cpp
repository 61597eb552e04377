// The worker slot pool and the pause gate: clamped counts, the lowest free slot, waits that keep
// the thread's messages flowing, wait-all that leaves busy slots alone, a destructor that waits.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "runner/pool/RunState.h"
#include "runner/pool/WorkerSlot.h"

namespace {

using Clock = std::chrono::steady_clock;

// Its window procedure runs on the thread that created the window, so handled grows only while
// that thread dispatches its messages.
class CountingWindow : public win::CMessageWindow {
 public:
  win::LRESULT WindowProc(win::UINT message, win::WPARAM, win::LPARAM) override {
    if (message == win::WM_USER + 1) ++handled;
    return 0;
  }
  std::atomic<int> handled{0};
};

TEST(WorkerSlotPool, CountsAreClampedToOneToThirty) {
  const std::pair<int, int> cases[] = {{-4, 1}, {0, 1}, {1, 1}, {7, 7}, {30, 30}, {31, 30}, {1000, 30}};
  for (const auto& [asked, used] : cases) {
    CWorkerSlotPool pool(asked);
    EXPECT_EQ(pool.GetSlotCount(), used) << asked;
    // Every slot in use is handed out before the wait would block.
    for (int i = 0; i < used; ++i) {
      CWorkerSlot& slot = pool.AcquireFreeSlot();
      EXPECT_EQ(&slot, &pool.GetSlot(i));
      // A slot is handed out with its event still set and counts as free until the caller resets
      // it. Without this line the next round would get slot 0 again and the address check would
      // fail.
      slot.m_event.ResetEvent();
    }
    // The pool's destructor waits for busy slots, so each must be freed before the pool leaves
    // scope.
    for (int i = 0; i < used; ++i) pool.GetSlot(i).m_event.SetEvent();
  }
}

TEST(WorkerSlotPool, TheLowestFreeSlotIsTakenCleared) {
  CWorkerSlotPool pool(3);
  CWorkerSlot& first = pool.AcquireFreeSlot();
  ASSERT_EQ(&first, &pool.GetSlot(0));
  EXPECT_TRUE(first.m_event.IsSet()) << "the caller's reset makes it busy";
  first.m_event.ResetEvent();
  first.m_strSubject = "left by the last item";
  first.m_bExported = 1;
  EXPECT_EQ(&pool.AcquireFreeSlot(), &pool.GetSlot(1));
  pool.GetSlot(1).m_event.ResetEvent();
  first.m_event.SetEvent();  // its worker is done
  // Slots 0 and 2 are free now and slot 1 is busy; the lowest index wins, and the texts and flags
  // of the earlier use are gone.
  CWorkerSlot& again = pool.AcquireFreeSlot();
  ASSERT_EQ(&again, &first);
  EXPECT_TRUE(again.m_strSubject.empty());
  EXPECT_EQ(again.m_bExported, 0);
  pool.GetSlot(1).m_event.SetEvent();
}

TEST(WorkerSlotPool, WaitsKeepTheThreadsMessagesFlowing) {
  CWorkerSlotPool pool(2);
  // With both slots busy the acquire below has to wait, and it gets slot 1 because only that one
  // is freed.
  for (int i = 0; i < 2; ++i) pool.GetSlot(i).m_event.ResetEvent();
  CountingWindow window;
  ASSERT_TRUE(window.Create());
  std::thread worker([&] {
    for (int i = 0; i < 5; ++i) {
      win::PostMessage(window.m_hWnd, win::WM_USER + 1, 0, 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
    // The slot stays busy for about 600 ms in all, leaving time for the fifth message to be
    // handled before the wait ends.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    pool.GetSlot(1).m_event.SetEvent();
  });
  CWorkerSlot& slot = pool.AcquireFreeSlot();
  worker.join();
  EXPECT_EQ(&slot, &pool.GetSlot(1));
  EXPECT_EQ(window.handled.load(), 5) << "messages were handled while the thread waited";
  pool.GetSlot(0).m_event.SetEvent();
  window.DestroyWindow();
}

TEST(WorkerSlotPool, WaitAllLeavesBusySlotsAloneAndClearsFreeOnes) {
  CWorkerSlotPool pool(3);
  CWorkerSlot& busy = pool.AcquireFreeSlot();
  busy.m_event.ResetEvent();
  busy.m_strEntryId = "00AB";
  EXPECT_FALSE(pool.WaitAllSlots(200, true));
  EXPECT_EQ(busy.m_strEntryId, "00AB") << "a busy slot is left as it is";
  std::thread worker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(450));
    busy.m_event.SetEvent();
  });
  // Unlike the timed wait above, this one lasts until the worker sets the event, and the slot's
  // entry id is cleared once it is free.
  pool.WaitUntilAllFree();
  worker.join();
  EXPECT_TRUE(busy.m_strEntryId.empty());
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(pool.GetSlot(i).m_event.IsSet()) << i;
  // All free: returns at once.
  const auto start = Clock::now();
  pool.WaitUntilAllFree();
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(150));
}

TEST(WorkerSlotPool, DestructionWaitsForTheLastWorker) {
  std::atomic<bool> done{false};
  std::thread worker;
  {
    CWorkerSlotPool pool(4);
    CWorkerSlot& slot = pool.AcquireFreeSlot();
    slot.m_event.ResetEvent();
    worker = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      // Set before the event, so a destructor that really waited cannot return while done is still
      // false.
      done = true;
      slot.m_event.SetEvent();
    });
  }
  // Checked before the join, which would itself make done true and hide a destructor that did not
  // wait.
  EXPECT_TRUE(done.load());
  worker.join();
}

TEST(WaitWhilePaused, HoldsWhilePausedAndAnswersTheNewState) {
  RunState = kRunStateRunning;
  EXPECT_FALSE(WaitWhilePaused());
  RunState = kRunStateStop;
  EXPECT_TRUE(WaitWhilePaused());
  for (int next : {kRunStateRunning, kRunStateStop}) {
    RunState = kRunStatePaused;
    std::thread resume([next] {
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      RunState = next;
    });
    const auto start = Clock::now();
    EXPECT_EQ(WaitWhilePaused(), next == kRunStateStop);
    // The clock starts after the thread does, so the measured wait can fall slightly short of its
    // 150 ms sleep.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(140));
    resume.join();
  }
  // RunState is shared by the whole process; a stop left here would reach later tests.
  RunState = kRunStateRunning;
}

}  // namespace

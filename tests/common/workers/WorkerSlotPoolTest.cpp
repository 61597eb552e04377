// The shared worker slot pool and pause gate: clamped counts, time-outs, wait-all, slots set free
// on every path, a destructor that waits a bounded time without pulling memory from under a late
// thread, and a gate that lets exactly one thread through per opening. These run in the
// ThreadSanitizer build too (label tsan).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/workers/PauseGate.h"
#include "common/workers/WorkerSlotPool.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A slot as the pool sees one: a free event and a Reset that clears what the last item left.
struct TestSlot {
  TestSlot() { m_event.SetEvent(); }
  void Reset() {
    m_strResult.clear();
    m_event.SetEvent();
  }
  win::CEvent m_event{false, false};
  std::string m_strResult;
};
using Pool = TWorkerSlotPool<TestSlot>;

// Collects what the destructors log instead of stderr.
class WaitLog {
 public:
  WaitLog() {
    previous_ = workers::SetWaitLogSink([this](const std::string& line) { lines.push_back(line); });
  }
  ~WaitLog() { workers::SetWaitLogSink(previous_); }
  std::vector<std::string> lines;

 private:
  workers::WaitLogSink previous_;
};

TEST(SharedWorkerSlotPool, CountsAreClampedAndOnlySlotsInUseAreHandedOut) {
  const std::pair<int, int> cases[] = {{-4, 1}, {0, 1}, {1, 1}, {7, 7}, {30, 30}, {31, 30}, {1000, 30}};
  for (const auto& [asked, used] : cases) {
    SCOPED_TRACE(asked);
    Pool pool(asked);
    EXPECT_EQ(pool.GetSlotCount(), used);
    for (int i = 0; i < used; ++i) {
      TestSlot* slot = pool.AcquireSlot(0);
      ASSERT_EQ(slot, &pool.GetSlot(i)) << "the lowest free slot";
      slot->m_event.ResetEvent();
    }
    // All 30 exist; the free ones beyond the count are never handed out.
    if (used < kMaxWorkerSlots) {
      EXPECT_TRUE(pool.GetSlot(kMaxWorkerSlots - 1).m_event.IsSet());
    }
    EXPECT_EQ(pool.AcquireSlot(20), nullptr);
    for (int i = 0; i < used; ++i) pool.GetSlot(i).m_event.SetEvent();
  }
}

TEST(SharedWorkerSlotPool, AcquireTimesOutWhileAllAreBusyThenTakesTheFreedSlotCleared) {
  Pool pool(3);
  for (int i = 0; i < 3; ++i) pool.GetSlot(i).m_event.ResetEvent();
  pool.GetSlot(2).m_strResult = "left by the last item";

  const auto start = Clock::now();
  EXPECT_EQ(pool.AcquireSlot(120), nullptr);
  EXPECT_GE(Clock::now() - start, milliseconds(110));

  std::thread copy([&] { pool.GetSlot(2).m_event.SetEvent(); });
  TestSlot* slot = pool.AcquireSlot(5000);
  copy.join();
  ASSERT_EQ(slot, &pool.GetSlot(2));
  EXPECT_TRUE(slot->m_strResult.empty());
  EXPECT_TRUE(slot->m_event.IsSet()) << "the caller's reset makes it busy";
  pool.GetSlot(0).m_event.SetEvent();
  pool.GetSlot(1).m_event.SetEvent();
}

TEST(SharedWorkerSlotPool, WaitAllFailsWhileOneIsBusyAndResetsAllOnceNoneIs) {
  Pool pool(4);
  TestSlot& busy = pool.GetSlot(1);
  busy.m_event.ResetEvent();
  busy.m_strResult = "copying";
  EXPECT_FALSE(pool.WaitAllSlots(60, true));
  EXPECT_EQ(busy.m_strResult, "copying") << "a busy slot is left as it is";
  EXPECT_TRUE(pool.GetSlot(0).m_event.IsSet()) << "a failed wait takes no signal";

  std::thread copy([&] { busy.m_event.SetEvent(); });
  EXPECT_TRUE(pool.WaitAllSlots(5000, true));
  copy.join();
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(pool.GetSlot(i).m_event.IsSet()) << i;
    EXPECT_TRUE(pool.GetSlot(i).m_strResult.empty()) << i;
  }
  // Without the reset the successful wait keeps every slot's signal: they all stay busy.
  EXPECT_TRUE(pool.WaitAllSlots(0, false));
  EXPECT_FALSE(pool.GetSlot(0).m_event.IsSet());
  EXPECT_EQ(pool.AcquireSlot(0), nullptr);
  for (int i = 0; i < 4; ++i) pool.GetSlot(i).m_event.SetEvent();
}

// Copy threads as the workers run them: take a slot, copy on a thread of its own that sets the slot
// free on its way out, whatever way that is.
TEST(SharedWorkerSlotPool, EveryCopyThreadSetsItsSlotFreeOnEveryPath) {
  std::atomic<int> finished{0};
  std::vector<std::thread> threads;
  {
    Pool pool(3);
    for (int item = 0; item < 12; ++item) {
      TestSlot& slot = pool.AcquireFreeSlot();
      slot.m_event.ResetEvent();
      threads.emplace_back([&slot, &finished, item] {
        CSlotFreeGuard<TestSlot> free(slot);
        try {
          if (item % 3 == 0) throw std::runtime_error("copy failed");
          if (item % 3 == 1) return;
          slot.m_strResult = "copied";
        } catch (const std::exception&) {
        }
        ++finished;
      });
      if (item == 5) {
        pool.WaitUntilAllFree();
        EXPECT_EQ(finished.load(), 4) << "items 0 to 5 less the two that returned early";
      }
    }
    // A thread that could not be started: the producer's guard gives the slot back.
    {
      TestSlot& slot = pool.AcquireFreeSlot();
      slot.m_event.ResetEvent();
      CSlotFreeGuard<TestSlot> giveBack(slot);
    }
    pool.WaitUntilAllFree();
    EXPECT_EQ(finished.load(), 8);
    // A slot handed on stays busy.
    TestSlot& handed = pool.AcquireFreeSlot();
    handed.m_event.ResetEvent();
    { CSlotFreeGuard<TestSlot>(handed).Release(); }
    EXPECT_FALSE(handed.m_event.IsSet());
    handed.m_event.SetEvent();
  }
  for (auto& t : threads) t.join();
}

TEST(SharedWorkerSlotPool, DestructionWaitsForRunningCopies) {
  std::atomic<int> done{0};
  std::vector<std::thread> threads;
  WaitLog log;
  {
    Pool pool(4);
    for (int i = 0; i < 4; ++i) {
      TestSlot& slot = pool.AcquireFreeSlot();
      slot.m_event.ResetEvent();
      threads.emplace_back([&slot, &done] {
        CSlotFreeGuard<TestSlot> free(slot);
        std::this_thread::yield();
        ++done;
      });
    }
  }
  EXPECT_EQ(done.load(), 4);
  EXPECT_TRUE(log.lines.empty());
  for (auto& t : threads) t.join();
}

TEST(SharedWorkerSlotPool, ABoundedDestructionLogsAndLeavesTheLateCopyItsSlot) {
  WaitLog log;
  win::CEvent finish(true, false);
  TestSlot* held = nullptr;
  std::thread copy;
  const auto start = Clock::now();
  {
    Pool pool(3);
    pool.SetDestroyWaitLimit(100);
    TestSlot& slot = pool.AcquireFreeSlot();
    slot.m_event.ResetEvent();
    held = &slot;
    copy = std::thread([&slot, &finish] {
      win::WaitForEvent(finish, win::INFINITE);
      slot.m_strResult = "copied late";  // the copy's result, into its slot
      slot.m_event.SetEvent();
    });
  }
  EXPECT_GE(Clock::now() - start, milliseconds(90));
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_NE(log.lines[0].find("1 of 3 slots still busy after 100 ms"), std::string::npos) << log.lines[0];
  finish.SetEvent();
  copy.join();
  EXPECT_EQ(held->m_strResult, "copied late");
}

TEST(PauseGate, OneResumeLetsExactlyOneWaiterThrough) {
  CPauseGate gate;
  gate.Wait();  // the gate closes behind this thread
  std::atomic<int> passed{0};
  win::CEvent first(false, false), second(false, false);
  auto waiter = [&] {
    gate.Wait();
    (++passed == 1 ? first : second).SetEvent();
  };
  std::thread a(waiter), b(waiter);
  gate.Resume();
  EXPECT_EQ(win::WaitForEvent(first, 5000), win::WAIT_OBJECT_0);
  EXPECT_EQ(win::WaitForEvent(second, 150), win::WAIT_TIMEOUT) << "the second waiter passed the same opening";
  EXPECT_EQ(passed.load(), 1);
  gate.Resume();
  EXPECT_EQ(win::WaitForEvent(second, 5000), win::WAIT_OBJECT_0);
  a.join();
  b.join();
  gate.Resume();
}

// Each pass does a read-modify-write of shared counters with a yield in the middle: without the
// gate the threads would interleave (and ThreadSanitizer would say so).
TEST(PauseGate, BookkeepingInsideTheGateNeverInterleavesAndEveryWayOutOpensIt) {
  CPauseGate gate;
  int inside = 0;
  int total = 0;
  int overlaps = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        try {
          CPauseGatePass pass(gate);
          if (inside++ != 0) ++overlaps;
          std::this_thread::yield();
          const int seen = total;
          total = seen + 1;
          --inside;
          if ((i + t) % 7 == 0) throw std::runtime_error("the status row is gone");
        } catch (const std::exception&) {
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(overlaps, 0);
  EXPECT_EQ(total, 6 * 200);
}

TEST(PauseGate, ABoundedDestructionLogsAndKeepsTheEventForTheLateHolder) {
  WaitLog log;
  win::CEvent holding(true, false), finish(true, false);
  std::thread holder;
  {
    CPauseGate gate;
    gate.SetDestroyWaitLimit(80);
    holder = std::thread([&] {
      CPauseGatePass pass(gate);
      holding.SetEvent();
      win::WaitForEvent(finish, win::INFINITE);
    });
    ASSERT_EQ(win::WaitForEvent(holding, 5000), win::WAIT_OBJECT_0);
  }
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_NE(log.lines[0].find("still held after 80 ms"), std::string::npos) << log.lines[0];
  finish.SetEvent();  // the holder's Resume now runs on the gate's event, which is still there
  holder.join();
}

}  // namespace

#include "platform/win/KeptThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Waits (yielding, not sleeping) until the pool has that many idle threads.
bool AwaitIdle(const win::KeptThreads& threads, std::size_t idle) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (threads.Idle() != idle) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST(KeptThreads, TasksOneAfterAnotherRunOnOneKeptThread) {
  auto* threads = new win::KeptThreads;  // its threads outlive the test: never destroyed
  std::set<std::thread::id> ran;
  for (int i = 0; i < 50; ++i) {
    std::promise<std::thread::id> done;
    std::future<std::thread::id> id = done.get_future();
    ASSERT_TRUE(threads->Post([&done] { done.set_value(std::this_thread::get_id()); }));
    ran.insert(id.get());
    ASSERT_TRUE(AwaitIdle(*threads, 1));
  }
  EXPECT_EQ(ran.size(), 1u);
  EXPECT_EQ(threads->Made(), 1u);
}

TEST(KeptThreads, ATaskThatHangsHoldsUpNoOtherAndItsThreadIsKeptAfterwards) {
  auto* threads = new win::KeptThreads;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> hanging;
  ASSERT_TRUE(threads->Post([&hanging, released] {
    hanging.set_value();
    released.wait();
  }));
  hanging.get_future().wait();
  // The kept thread is busy: the next task gets a thread of its own and runs at once.
  std::promise<void> second;
  ASSERT_TRUE(threads->Post([&second] { second.set_value(); }));
  EXPECT_EQ(second.get_future().wait_for(10s), std::future_status::ready);
  EXPECT_EQ(threads->Made(), 2u);
  release.set_value();
  ASSERT_TRUE(AwaitIdle(*threads, 2));
  // Both wait for the next tasks; no third thread is made for them.
  std::atomic<int> count{0};
  std::promise<void> all;
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(threads->Post([&] {
      if (++count == 2) all.set_value();
    }));
  }
  EXPECT_EQ(all.get_future().wait_for(10s), std::future_status::ready);
  EXPECT_EQ(threads->Made(), 2u);
  EXPECT_TRUE(AwaitIdle(*threads, 2));  // the tasks have let go of what they point at
}

TEST(KeptThreads, ThreadsBeyondTheMostKeptIdleEndOnceTheirTasksAreDone) {
  auto* threads = new win::KeptThreads(1);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> running{0};
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(threads->Post([&running, released] {
      ++running;
      released.wait();
    }));
  }
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (running.load() < 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  ASSERT_EQ(running.load(), 3);  // none waited for another
  EXPECT_EQ(threads->Made(), 3u);
  release.set_value();
  ASSERT_TRUE(AwaitIdle(*threads, 1));
  while (threads->Live() != 1 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_EQ(threads->Live(), 1u);
  // The one kept takes the next task.
  std::promise<void> next;
  ASSERT_TRUE(threads->Post([&next] { next.set_value(); }));
  EXPECT_EQ(next.get_future().wait_for(10s), std::future_status::ready);
  EXPECT_EQ(threads->Made(), 3u);
  EXPECT_TRUE(AwaitIdle(*threads, 1));
}

}  // namespace

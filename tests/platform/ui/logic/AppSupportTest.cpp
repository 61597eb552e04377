#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>

#include "platform/ui/logic/SharedText.h"
#include "platform/ui/logic/SingleInstance.h"

namespace {

TEST(SingleInstance, OnlyTheFirstCopyRunsUntilItEnds) {
  const std::string name = "qv-ui-test-instance-" + std::to_string(::getpid());
  std::string error;
  auto first = std::make_unique<ui::SingleInstanceGuard>();
  ASSERT_TRUE(first->Acquire(name, error)) << error;
  {
    ui::SingleInstanceGuard second;  // ends at once, as a second console does
    EXPECT_FALSE(second.Acquire(name, error));
    EXPECT_TRUE(second.AnotherInstanceRuns());
    EXPECT_TRUE(error.empty());
  }
  first.reset();
  ui::SingleInstanceGuard third;
  EXPECT_TRUE(third.Acquire(name, error));
}

TEST(SharedText, WritersOnOtherThreadsReachTheListener) {
  ui::SharedText text("Process 0 of 0 Item");
  std::atomic<int> calls{0};
  text.SetListener([&] { ++calls; });
  text.Set("Process 0 of 0 Item");  // unchanged: nobody is told
  EXPECT_EQ(calls, 0);
  std::thread worker([&] {
    for (int i = 1; i <= 100; ++i) text.Set("Process " + std::to_string(i) + " of 100 Item");
  });
  worker.join();
  EXPECT_EQ(calls, 100);
  EXPECT_EQ(text.Get(), "Process 100 of 100 Item");
}

}  // namespace

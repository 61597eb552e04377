// The copy's width as it meets copies whose speed does or does not grow with more slots at once.
#include "runner/mailbox/CopyWidth.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using Clock = CCopyWidth::Clock;

// A copy whose items end at `rate(width)` a second; `behind` says whether the walk keeps ahead.
struct Copy {
  CCopyWidth width;
  Clock::time_point now = Clock::time_point{} + std::chrono::hours(1);
  std::vector<int> widths;  // the width each item ended at

  explicit Copy(int slots) : width(slots) {}

  void Run(int items, const std::function<double(int)>& rate, bool behind = true) {
    for (int i = 0; i < items; ++i) {
      const int w = width.Width();
      now += std::chrono::nanoseconds(static_cast<int64_t>(1e9 / rate(w)));
      widths.push_back(w);
      width.ItemEnded(behind, now);
    }
  }
  // The share of the last `items` that ended at more than `w` at once.
  double ShareAbove(int w, std::size_t items) const {
    std::size_t above = 0;
    for (std::size_t i = widths.size() - items; i < widths.size(); ++i) above += widths[i] > w ? 1 : 0;
    return double(above) / double(items);
  }
};

TEST(CopyWidth, StartsTwoWideOrAsWideAsTheJobAllows) {
  for (const auto& [slots, first] : std::vector<std::pair<int, int>>{{0, 1}, {1, 1}, {2, 2}, {4, 2}, {30, 2}}) {
    CCopyWidth width(slots);
    EXPECT_EQ(width.Width(), first) << slots << " slots";
  }
}

TEST(CopyWidth, GrowsWhileMoreAtOnceEndMoreAndNeverPastTheJobsCount) {
  // Each slot adds its own speed up to five at once.
  Copy copy(8);
  copy.Run(40 * CCopyWidth::kWindowItems, [](int w) { return 1000.0 * std::min(w, 5); });
  EXPECT_EQ(copy.width.Width(), 5);
  for (int w : copy.widths) ASSERT_LE(w, 8);

  Copy narrow(3);
  narrow.Run(40 * CCopyWidth::kWindowItems, [](int w) { return 1000.0 * w; });
  EXPECT_EQ(narrow.width.Width(), 3);
  for (int w : narrow.widths) ASSERT_LE(w, 3);
}

TEST(CopyWidth, StaysTwoWideWhereMoreAtOnceEndNoMore) {
  // The store's turns set the pace past two at once: flat, or slower with the threads' spinning.
  const std::vector<std::function<double(int)>> rates = {
      [](int w) { return w >= 2 ? 8000.0 : 5000.0; },
      [](int w) { return w >= 2 ? 8000.0 - 300.0 * (w - 2) : 5000.0; },
      [](int w) { return w >= 2 ? 8000.0 + 200.0 * (w - 2) : 5000.0; },  // less than a tenth more
  };
  for (std::size_t i = 0; i < rates.size(); ++i) {
    Copy copy(30);
    copy.Run(200 * CCopyWidth::kWindowItems, rates[i]);
    // A try goes one slot wider and comes back; tries come less often as they keep failing, so
    // few of the later items go wider.
    EXPECT_EQ(copy.ShareAbove(3, copy.widths.size()), 0.0) << "case " << i;
    EXPECT_LT(copy.ShareAbove(2, 150 * CCopyWidth::kWindowItems), 0.05) << "case " << i;
  }
}

TEST(CopyWidth, TriesNothingWhileTheWalkSetsThePace) {
  Copy copy(30);
  copy.Run(50 * CCopyWidth::kWindowItems, [](int w) { return 1000.0 * w; }, /*behind=*/false);
  EXPECT_EQ(copy.ShareAbove(2, copy.widths.size()), 0.0);
}

TEST(CopyWidth, ComesBackWhenTheWiderCopyNoLongerEndsMore) {
  // Large messages first, each slot adding its speed; then small ones whose store turns set the
  // pace past two at once.
  Copy copy(8);
  copy.Run(40 * CCopyWidth::kWindowItems, [](int w) { return 200.0 * w; });
  ASSERT_EQ(copy.width.Width(), 8);
  copy.Run(400 * CCopyWidth::kWindowItems, [](int w) { return w >= 2 ? 8000.0 - 300.0 * (w - 2) : 5000.0; });
  EXPECT_EQ(copy.width.Width(), 2);
}

TEST(CopyWidth, AJobOfTwoSlotsKeepsBoth) {
  Copy copy(2);
  copy.Run(50 * CCopyWidth::kWindowItems, [](int w) { return w == 1 ? 9000.0 : 8000.0; });
  for (int w : copy.widths) ASSERT_EQ(w, 2);
}

}  // namespace

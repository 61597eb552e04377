// Free space as the user may use it: the console's directory grid and job properties show it.
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <algorithm>

#include "platform/win/Files.h"
#include "tests/support/TestSupport.h"

namespace {

using testing_support::TempDir;

uint64_t AvailableToUser(const std::string& path) {
  struct statvfs vfs {};
  if (::statvfs(path.c_str(), &vfs) != 0) return 0;
  return static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

TEST(GetDiskFreeSpace, GivesTheSpaceTheCallerMayUseNotTheReservedBlocks) {
  TempDir dir;
  // Other programs write to the same disk meanwhile: the answer must lie between two readings,
  // give or take what they may write in that moment, far less than the 5% an ext4 disk keeps back.
  constexpr uint64_t kSlack = 64ull << 20;
  for (const std::string& path : {dir.path(), dir / "not/yet/made"}) {
    const uint64_t before = AvailableToUser(dir.path());
    uint64_t available = 0, total = 0, totalFree = 0;
    ASSERT_TRUE(win::GetDiskFreeSpace(path, available, total, totalFree)) << path;
    const uint64_t after = AvailableToUser(dir.path());
    const uint64_t low = std::min(before, after), high = std::max(before, after);
    for (uint64_t free : {available, totalFree}) {
      EXPECT_GE(free + kSlack, low) << path;
      EXPECT_LE(free, high + kSlack) << path;
    }
    struct statvfs vfs {};
    ASSERT_EQ(::statvfs(dir.path().c_str(), &vfs), 0);
    EXPECT_EQ(total, static_cast<uint64_t>(vfs.f_blocks) * vfs.f_frsize) << path;
  }
  uint64_t available = 0, total = 0, totalFree = 0;
  EXPECT_FALSE(win::GetDiskFreeSpace("", available, total, totalFree));
}

}  // namespace

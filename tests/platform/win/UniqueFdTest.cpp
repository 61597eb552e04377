// The shared descriptor and lock wrapper: descriptors are closed exactly once, and the locks
// exclude other opens of the same file (threads and processes alike) as long as they are held.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/win/UniqueFd.h"
#include "tests/support/TestSupport.h"

namespace {

bool IsOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

int OpenFile(const std::string& path) { return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600); }

TEST(UniqueFd, ClosesWhatItHoldsOnceWhateverHandsItOn) {
  testing_support::TempDir dir;
  const int raw = OpenFile(dir / "f");
  ASSERT_GE(raw, 0);
  {
    win::UniqueFd first(raw);
    win::UniqueFd second(std::move(first));
    EXPECT_FALSE(first.valid());
    EXPECT_EQ(second.get(), raw);
    win::UniqueFd third;
    third = std::move(second);
    EXPECT_TRUE(IsOpen(raw));
  }
  EXPECT_FALSE(IsOpen(raw));

  const int kept = OpenFile(dir / "f");
  win::UniqueFd holder(kept);
  EXPECT_EQ(holder.release(), kept);
  holder.reset();
  EXPECT_TRUE(IsOpen(kept));  // released: no longer ours to close
  ::close(kept);
}

TEST(UniqueFd, LockFileGuardExcludesOtherOpensUntilItEnds) {
  testing_support::TempDir dir;
  const std::string path = dir / "key.lock";
  win::UniqueFd other(OpenFile(path));
  {
    win::LockFileGuard guard(path, win::LockMode::Exclusive);
    ASSERT_TRUE(guard.Held());
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(win::FlockFile(other.get(), win::LockMode::Shared, false));
    EXPECT_EQ(errno, EWOULDBLOCK);
  }
  EXPECT_TRUE(win::FlockFile(other.get(), win::LockMode::Exclusive, false));
  win::UnlockFile(other.get());

  {
    win::LockFileGuard reader(path, win::LockMode::Shared);
    win::LockFileGuard secondReader(path, win::LockMode::Shared);  // would wait forever if readers excluded each other
    EXPECT_TRUE(reader.Held() && secondReader.Held());
    EXPECT_FALSE(win::FlockFile(other.get(), win::LockMode::Exclusive, false));
  }

  // A link planted where the lock file belongs is never followed.
  const std::string link = dir / "planted.lock";
  ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
  EXPECT_FALSE(win::LockFileGuard(link, win::LockMode::Exclusive).Held());
}

TEST(UniqueFd, RangeLocksOfTwoOpensInOneProcessExcludeEachOther) {
  testing_support::TempDir dir;
  win::UniqueFd a(OpenFile(dir / "store"));
  win::UniqueFd b(OpenFile(dir / "store"));
  ASSERT_TRUE(win::TryRangeLock(a.get(), win::LockMode::Exclusive, 0, 512));
  EXPECT_FALSE(win::TryRangeLock(b.get(), win::LockMode::Shared, 0, 1));
  EXPECT_TRUE(win::TryRangeLock(b.get(), win::LockMode::Exclusive, 512, 0));  // the bytes after are free
  a.reset();
  EXPECT_TRUE(win::TryRangeLock(b.get(), win::LockMode::Exclusive, 0, 0));
}

TEST(UniqueFd, ARangeLockIsSeenFromAnotherOpenWithoutBeingTaken) {
  testing_support::TempDir dir;
  win::UniqueFd holder(OpenFile(dir / "lock"));
  win::UniqueFd asker(OpenFile(dir / "lock"));
  EXPECT_FALSE(win::IsRangeLockedElsewhere(asker.get(), win::LockMode::Exclusive));
  ASSERT_TRUE(win::TryRangeLock(holder.get(), win::LockMode::Shared, 0, 0));
  EXPECT_TRUE(win::IsRangeLockedElsewhere(asker.get(), win::LockMode::Exclusive));
  EXPECT_FALSE(win::IsRangeLockedElsewhere(asker.get(), win::LockMode::Shared));  // readers share
  EXPECT_FALSE(win::IsRangeLockedElsewhere(holder.get(), win::LockMode::Exclusive));  // its own lock
  // Asking took nothing: once the holder has gone, an exclusive lock is free for anyone.
  holder.reset();
  EXPECT_FALSE(win::IsRangeLockedElsewhere(asker.get(), win::LockMode::Exclusive));
  EXPECT_TRUE(win::TryRangeLock(asker.get(), win::LockMode::Exclusive, 0, 0));
}

}  // namespace

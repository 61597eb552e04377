// A new PST file is made whole under a temporary name and only then given its own, private to its
// owner: a creation killed at any moment leaves no half-made file under a PST's name, and what it
// leaves is not taken for a PST and goes at the next creation of that name.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <set>
#include <string>

#include "MessagingTestUtil.h"
#include "tests/support/TestSupport.h"

namespace msg_test {
namespace {

using testing_support::ListNames;

bool EndsWith(const std::string& name, const std::string& end) {
  return name.size() >= end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0;
}

// A temporary file as a killed creation of `name` leaves it: all zeros, no PST header.
std::string LeaveCreation(const testing_support::TempDir& dir, const std::string& name, const std::string& tag) {
  const std::string leftover = "." + name + "." + tag + ".creating";
  testing_support::WriteFileBytes(dir / leftover, std::vector<uint8_t>(8192, 0));
  return leftover;
}

TEST(NewPstFile, IsMadeUnderATemporaryNameAndIsForItsOwnerOnly) {
  testing_support::TempDir dir;
  const std::string path = dir / "neu.pst";
  std::string error;
  auto store = PstStore::Create(path, "Neu", error);
  ASSERT_TRUE(store) << error;
  // Nothing but the file itself, whole and marked clean before it has a name (a killed process
  // would leave it so).
  EXPECT_EQ(ListNames(dir.path()), std::vector<std::string>{"neu.pst"});
  EXPECT_EQ(pstcheck::CheckPstFile(path).verdict, pstcheck::Verdict::kValid);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_TRUE(store->Close(error)) << error;

  // A second creation of an existing name fails and leaves nothing.
  EXPECT_FALSE(PstStore::Create(path, "Zwei", error));
  EXPECT_NE(error.find("already exists"), std::string::npos) << error;
  EXPECT_EQ(ListNames(dir.path()), std::vector<std::string>{"neu.pst"});
  ExpectValidPst(path);
}

TEST(NewPstFile, WhatAKilledCreationLeftIsNoPstAndGoesAtTheNextCreation) {
  testing_support::TempDir dir;
  const std::string stale = LeaveCreation(dir, "alt.pst", "a1B2c3");
  // One that a creation under way holds (its writer lock) is left to it.
  const std::string busy = LeaveCreation(dir, "alt.pst", "x9Y8z7");
  const int held = ::open((dir / busy).c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_len = 1;
  ASSERT_EQ(::fcntl(held, F_OFD_SETLK, &lock), 0);
  // Another name's leftover is not this creation's business.
  const std::string other = LeaveCreation(dir, "anders.pst", "q1W2e3");

  for (const std::string& name : {stale, busy, other}) EXPECT_TRUE(NdbFile::IsCreationTempName(name)) << name;
  for (const char* name : {"alt.pst", ".alt.pst", "alt.pst.creating", ".alt.pst.a1B2c3", "x.creating"}) {
    EXPECT_FALSE(NdbFile::IsCreationTempName(name)) << name;
  }
  std::string error;
  EXPECT_FALSE(PstStore::Open(dir / stale, false, error)) << "a leftover opened as a PST";

  auto store = PstStore::Create(dir / "alt.pst", "Alt", error);
  ASSERT_TRUE(store) << error;
  ASSERT_TRUE(store->Close(error)) << error;
  ::close(held);
  EXPECT_EQ(ListNames(dir.path()), (std::vector<std::string>{busy, other, "alt.pst"}));
  ExpectValidPst(dir / "alt.pst");
}

TEST(NewPstFile, ACreationKilledAtAnyMomentLeavesNoHalfMadeFileUnderAPstName) {
  testing_support::TempDir dir;
  std::mt19937 random(std::random_device{}());
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(fds[0]);
      // Files one after the other, Unicode and ANSI in turn: the kill lands inside a creation most
      // of the time.
      for (int32_t i = round * 1000;; ++i) {
        std::string error;
        auto store = PstStore::Create(dir / ("f" + std::to_string(i) + ".pst"), "F", error,
                                      i % 2 ? FileFormat::kAnsi : FileFormat::kUnicode);
        if (!store || !store->Close(error)) ::_exit(2);
        if (::write(fds[1], &i, sizeof i) != sizeof i) ::_exit(3);
      }
    }
    ::close(fds[1]);
    int32_t done = 0;
    for (unsigned wanted = 1 + random() % 4; wanted > 0; --wanted) {
      if (::read(fds[0], &done, sizeof done) != sizeof done) break;
    }
    ::usleep(random() % 20000);
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself with " << WEXITSTATUS(status);
    ::close(fds[0]);
  }
  int pstFiles = 0;
  std::set<FileFormat> formats;
  std::vector<std::string> leftovers;
  for (const std::string& name : ListNames(dir.path())) {
    if (EndsWith(name, ".pst")) {
      ++pstFiles;
      formats.insert(FileFormatOf(dir / name));
      // Made whole and marked clean before it had its name.
      const auto result = pstcheck::CheckPstFile(dir / name);
      EXPECT_EQ(result.verdict, pstcheck::Verdict::kValid) << name << ": " << result.message;
    } else {
      EXPECT_TRUE(NdbFile::IsCreationTempName(name)) << name;
      leftovers.push_back(name);
    }
  }
  EXPECT_GE(pstFiles, 6);
  EXPECT_EQ(formats.size(), 2u) << "files of both formats were made";
  // The next creation of a name takes away what a killed one left; the file it makes is whole.
  for (const std::string& leftover : leftovers) {
    const std::string name = leftover.substr(1, leftover.size() - 1 - 7 - std::string(".creating").size());
    std::string error;
    auto store = PstStore::Create(dir / name, "F", error);
    ASSERT_TRUE(store) << name << ": " << error;
    ASSERT_TRUE(store->Close(error)) << error;
  }
  for (const std::string& name : ListNames(dir.path())) EXPECT_TRUE(EndsWith(name, ".pst")) << name;
}

}  // namespace
}  // namespace msg_test

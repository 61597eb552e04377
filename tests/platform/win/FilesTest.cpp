// Whole-or-nothing writes of item and message files, and the folders the suite makes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/win/Files.h"
#include "tests/support/TestSupport.h"

namespace {

using testing_support::ListNames;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileText;

TEST(WriteFileAtomically, ReplacesTheWholeFileWithItsModeAndLeavesNoTemporaryFile) {
  TempDir dir;
  const std::string path = dir / "item.msg";
  WriteFileText(path, "an old and longer content");
  std::string error;
  ASSERT_TRUE(win::WriteFileAtomically(path, "new", 0600, error)) << error;
  const std::vector<uint8_t> bytes = ReadFileBytes(path);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "new");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(ListNames(dir.path()), std::vector<std::string>{"item.msg"});
}

TEST(WriteFileAtomically, AFailureSaysWhatFailedAndLeavesNothing) {
  TempDir dir;
  struct Case {
    std::string path;
    std::string said;
    int osError;
  } cases[] = {
      {dir / "missing/item.msg", "cannot create a file in", ENOENT},
      {dir.path() + "/", "names no file", EISDIR},
  };
  for (const Case& c : cases) {
    std::string error;
    int code = 0;
    EXPECT_FALSE(win::WriteFileAtomically(c.path, "bytes", 0600, error, &code)) << c.path;
    EXPECT_NE(error.find(c.said), std::string::npos) << error;
    EXPECT_EQ(code, c.osError) << c.path;
  }
  // A folder standing under the target's name: the new content cannot replace it.
  ASSERT_TRUE(win::CreateDirectory(dir / "taken"));
  std::string error;
  EXPECT_FALSE(win::WriteFileAtomically(dir / "taken", "bytes", 0600, error));
  EXPECT_NE(error.find("cannot replace"), std::string::npos) << error;
  EXPECT_EQ(ListNames(dir.path()), std::vector<std::string>{"taken"});
}

TEST(CreateDirectory, AFolderTheSuiteMakesIsTheUsersAloneAndAnExistingOneKeepsItsMode) {
  TempDir dir;
  const mode_t mask = ::umask(0);
  const bool made = win::CreateDirectory(dir / "made");
  ASSERT_EQ(::mkdir((dir / "chosen").c_str(), 0755), 0);
  const bool again = win::CreateDirectory(dir / "chosen");
  ::umask(mask);
  ASSERT_TRUE(made);
  EXPECT_FALSE(again);
  struct stat st {};
  ASSERT_EQ(::stat((dir / "made").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((dir / "chosen").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
}

}  // namespace

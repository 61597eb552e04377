// Whole-or-nothing writes of item and message files, and the folders the suite makes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Everything that can stand under a settings file's name: only a regular file within the bound is
// read; a folder, a FIFO (never waited for), a device behind a link and a file past the bound are
// refused with a text that names the file.
TEST(ReadSettingsFile, OnlyARegularFileWithinItsBoundIsRead) {
  TempDir dir;
  WriteFileText(dir / "good.ini", "[S]\ne=1\n");
  ASSERT_EQ(::symlink((dir / "good.ini").c_str(), (dir / "link.ini").c_str()), 0);
  ASSERT_TRUE(win::CreateDirectory(dir / "folder.ini"));
  ASSERT_EQ(::mkfifo((dir / "fifo.ini").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/zero", (dir / "zero.ini").c_str()), 0);
  WriteFileText(dir / "big.ini", "");
  ASSERT_EQ(::truncate((dir / "big.ini").c_str(), static_cast<off_t>(win::kMaxSettingsFileBytes + 1)), 0);
  const struct {
    const char* name;
    bool read;
    bool missing;
    const char* said;
  } cases[] = {
      {"good.ini", true, false, ""},
      {"link.ini", true, false, ""},
      {"missing.ini", false, true, "cannot be read"},
      {"folder.ini", false, false, "is a folder"},
      {"fifo.ini", false, false, "is not a regular file"},
      {"zero.ini", false, false, "is not a regular file"},
      {"big.ini", false, false, "more than the 8388608 a settings file may have"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes, error;
    bool missing = false;
    EXPECT_EQ(win::ReadSettingsFile(dir / c.name, bytes, error, &missing), c.read);
    EXPECT_EQ(missing, c.missing);
    EXPECT_EQ(bytes, c.read ? "[S]\ne=1\n" : "");
    EXPECT_NE(error.find(c.said), std::string::npos) << error;
    if (!c.read) {
      EXPECT_NE(error.find(dir / c.name), std::string::npos) << error;
    }
  }
  std::string bytes, error;
  EXPECT_FALSE(win::ReadSettingsFile(dir / "good.ini", bytes, error, nullptr, 4));
  EXPECT_NE(error.find("more than the 4"), std::string::npos) << error;
}

// A copy takes regular files only, and a FIFO in a file's place does not hold it up.
TEST(CopyFile, OnlyRegularFilesAreCopiedAndNothingIsWaitedFor) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo.dat").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/zero", (dir / "zero.dat").c_str()), 0);
  EXPECT_FALSE(win::CopyFile(dir / "fifo.dat", dir / "a.dat", false));
  EXPECT_FALSE(win::CopyFile(dir / "zero.dat", dir / "b.dat", false));
  EXPECT_EQ(ListNames(dir.path()), (std::vector<std::string>{"fifo.dat", "zero.dat"}));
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

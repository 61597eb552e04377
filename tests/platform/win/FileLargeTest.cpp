// The large-file reader: the system's text for every failure, 64-bit lengths and positions, and
// reads that never give more than the file holds.
#include "platform/win/FileLarge.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tests/support/TestSupport.h"

namespace {

using testing_support::TempDir;
using testing_support::WriteFileText;

int OpenForReading(CFileLarge& file, const std::string& path, uint32_t disposition = win::OPEN_EXISTING) {
  return file.Open(path, win::GENERIC_READ, win::FILE_SHARE_READ, nullptr, disposition, win::FILE_ATTRIBUTE_NORMAL,
                   nullptr);
}

std::string ReadText(CFileLarge& file, uint32_t count) {
  std::string bytes(count, '?');
  file.Read(bytes.data(), count);
  return bytes;
}

TEST(CFileLarge, AFailedOpenLeavesTheSystemsTextAndNoFile) {
  TempDir dir;
  WriteFileText(dir / "present.csv", "a;b\r\n");
  ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0700), 0);
  const struct {
    const char* what;
    std::string path;
    uint32_t disposition;
    const char* text;
  } cases[] = {
      {"missing file", dir / "missing.csv", win::OPEN_EXISTING, "No such file or directory"},
      {"missing folder", dir / "nowhere/missing.csv", win::OPEN_ALWAYS, "No such file or directory"},
      {"a folder", dir / "folder", win::OPEN_EXISTING, "Is a directory"},
      {"a file as a folder", dir / "present.csv/inner", win::OPEN_EXISTING, "Not a directory"},
      {"new, but there", dir / "present.csv", win::CREATE_NEW, "File exists"},
      {"no such disposition", dir / "present.csv", 0, "Invalid argument"},
      // Refused at once, not waited on until someone writes to it.
      {"a FIFO", dir / "fifo.csv", win::OPEN_EXISTING, "Invalid argument"},
      {"a device", "/dev/null", win::OPEN_EXISTING, "Invalid argument"},
  };
  ASSERT_EQ(::mkfifo((dir / "fifo.csv").c_str(), 0600), 0);
  for (const auto& c : cases) {
    CFileLarge file;
    EXPECT_EQ(OpenForReading(file, c.path, c.disposition), 0) << c.what;
    EXPECT_EQ(file.GetErrorText(), c.text) << c.what;
    // Without a file every operation fails with a text of its own, and nothing is read.
    errno = EBADF;
    EXPECT_EQ(file.Seek(0, win::FILE_BEGIN), -1) << c.what;
    EXPECT_EQ(file.GetErrorText(), "Bad file descriptor") << c.what;
    EXPECT_EQ(ReadText(file, 3), std::string(3, '\0')) << c.what;
  }
}

// A file the user may not read. Root reads every file, so as root the open runs in a child that
// has given up root, on a file in a folder it may not enter.
TEST(CFileLarge, AFileWithoutPermissionGivesTheSystemsText) {
  TempDir dir;
  const std::string path = dir / "secret.csv";
  WriteFileText(path, "x");
  ASSERT_EQ(::chmod(path.c_str(), 0), 0);
  if (::geteuid() != 0) {
    CFileLarge file;
    EXPECT_EQ(OpenForReading(file, path), 0);
    EXPECT_EQ(file.GetErrorText(), "Permission denied");
    return;
  }
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipeFds[0]);
    if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(2);
    CFileLarge file;
    const int opened = OpenForReading(file, path);
    const std::string text = file.GetErrorText();
    if (::write(pipeFds[1], text.data(), text.size()) != ssize_t(text.size())) ::_exit(3);
    ::_exit(opened == 0 ? 0 : 1);
  }
  ::close(pipeFds[1]);
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
  ::close(pipeFds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the open did not fail";
  EXPECT_EQ(text, "Permission denied");
}

TEST(CFileLarge, ReadsGiveWhatTheFileHoldsAndNothingBeyond) {
  TempDir dir;
  WriteFileText(dir / "mapping.csv", "\xEF\xBB\xBF" "abcdef");
  CFileLarge file;
  ASSERT_EQ(OpenForReading(file, dir / "mapping.csv"), 1) << file.GetErrorText();
  EXPECT_EQ(file.GetErrorText(), "");
  EXPECT_EQ(file.GetLength(), 9);
  // The signature, then back to just behind it, as the CSV import reads.
  EXPECT_EQ(ReadText(file, 3), "\xEF\xBB\xBF");
  EXPECT_EQ(file.Seek(3, win::FILE_BEGIN), 3);
  EXPECT_EQ(ReadText(file, 4), "abcd");
  std::string last(4, '?');
  EXPECT_EQ(file.Read(last.data(), 4), 2u) << "the count says how much the file gave";
  EXPECT_EQ(last, std::string("ef\0\0", 4)) << "a read at the end gives only what is there";
  EXPECT_EQ(file.GetErrorText(), "") << "the end of a file is no failure";
  EXPECT_EQ(ReadText(file, 2), std::string(2, '\0'));
  EXPECT_EQ(file.Seek(0, win::FILE_CURRENT), 9);
  EXPECT_EQ(file.Seek(-2, win::FILE_END), 7);
  EXPECT_EQ(ReadText(file, 2), "ef");
  EXPECT_EQ(file.Seek(100, win::FILE_BEGIN), 100) << "a position beyond the end is allowed";
  EXPECT_EQ(ReadText(file, 2), std::string(2, '\0'));
  // A move the system refuses is -1 and leaves the text alone.
  EXPECT_EQ(file.Seek(-1, win::FILE_BEGIN), -1);
  EXPECT_EQ(file.GetErrorText(), "");
}

TEST(CFileLarge, ASparseFileBeyondFourGigabytesIsMeasuredAndPositioned) {
  TempDir dir;
  const std::string path = dir / "large.pst";
  const int64_t fourGiB = int64_t(1) << 32;
  const int64_t length = fourGiB + 4096 * 3;
  {
    win::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(fd);
    ASSERT_EQ(::ftruncate(fd.get(), length), 0);
    ASSERT_EQ(::pwrite(fd.get(), "MARK", 4, fourGiB + 10), 4);
  }
  CFileLarge file;
  ASSERT_EQ(OpenForReading(file, path), 1) << file.GetErrorText();
  EXPECT_EQ(file.GetLength(), length);
  EXPECT_EQ(file.Seek(fourGiB + 10, win::FILE_BEGIN), fourGiB + 10);
  EXPECT_EQ(ReadText(file, 4), "MARK");
  EXPECT_EQ(file.Seek(0, win::FILE_CURRENT), fourGiB + 14);
  EXPECT_EQ(file.Seek(-4, win::FILE_END), length - 4);
  EXPECT_EQ(ReadText(file, 8), std::string(8, '\0'));
}

TEST(CFileLarge, TheLifecycleOfTheErrorTextAndTheLength) {
  TempDir dir;
  const std::string path = dir / "empty.csv";
  WriteFileText(path, "");
  CFileLarge file;
  // Never opened: the text of the thread's last error at that moment.
  errno = ENOENT;
  EXPECT_EQ(file.Seek(0, win::FILE_BEGIN), -1);
  EXPECT_EQ(file.GetErrorText(), "No such file or directory");

  ASSERT_EQ(OpenForReading(file, path), 1);
  EXPECT_EQ(file.GetErrorText(), "") << "an open clears an earlier failure's text";
  EXPECT_EQ(file.GetLength(), 0);
  // A length of 0 is asked for again: what was written meanwhile counts.
  WriteFileText(path, "grown");
  EXPECT_EQ(file.GetLength(), 5);
  WriteFileText(path, "grown further");
  EXPECT_EQ(file.GetLength(), 5) << "a length other than 0 is kept";

  file.Abort();
  EXPECT_EQ(file.GetErrorText(), "");
  errno = EACCES;
  file.Abort();
  EXPECT_EQ(file.GetErrorText(), "Permission denied") << "a second abort closes nothing";
  errno = EBADF;
  EXPECT_EQ(file.GetLength(), 5) << "an abort keeps the length";
  EXPECT_EQ(file.GetErrorText(), "Bad file descriptor");
}

TEST(CFileLarge, MessageTextsOfErrorCodes) {
  const struct {
    int code;
    const char* text;
  } cases[] = {{ENOENT, "No such file or directory"}, {EACCES, "Permission denied"}, {99999, "Unknown Error"},
               {-7, "Unknown Error"}};
  for (const auto& c : cases) EXPECT_EQ(win::GetErrorMessageText(c.code), c.text) << c.code;
}

}  // namespace

#include "common/control/SchedulerLink.h"

#include <gtest/gtest.h>

#include "platform/archive/Archive.h"
#include "platform/win/Files.h"
#include "tests/support/TestSupport.h"

namespace {

using testing_support::ProgramFolderScope;
using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;

std::vector<uint8_t> Utf16Bytes(const std::string& ascii) {
  std::vector<uint8_t> out;
  for (char c : ascii) {
    out.push_back(static_cast<uint8_t>(c));
    out.push_back(0);
  }
  return out;
}

TEST(SchedulerLink, EditLockFileIsOneArchiveString) {
  ProgramFolderScope program;
  const std::string jobId = "{6B29FC40-CA47-1067-B31D-00DD010662DA}";
  SchedulerLink link;
  link.WriteEditLockFile(jobId);
  std::vector<uint8_t> expected = {0xFF, 0xFE, 0xFF, 0x26};
  auto text = Utf16Bytes(jobId);
  expected.insert(expected.end(), text.begin(), text.end());
  EXPECT_EQ(ReadFileBytes(GetEditLockFilePath()), expected);
  EXPECT_EQ(expected.size(), 80u);

  std::string read, message;
  ASSERT_TRUE(LoadEditLockFile(read, message));
  EXPECT_EQ(read, jobId);
  // Only the edit that named the job removes the lock: another job's stays.
  link.DeleteEditLockFile("{00000000-0000-0000-0000-000000000000}");
  EXPECT_TRUE(win::PathExists(GetEditLockFilePath()));
  link.DeleteEditLockFile(jobId);
  EXPECT_FALSE(win::PathExists(GetEditLockFilePath()));
  EXPECT_FALSE(LoadEditLockFile(read, message));

  // The link holds the file from its writing until it is removed, and no longer.
  link.WriteEditLockFile(jobId);
  EXPECT_TRUE(IsEditLockFileHeld());
  link.DeleteEditLockFile("{00000000-0000-0000-0000-000000000000}");
  EXPECT_FALSE(IsEditLockFileHeld()) << "the other edit's file stays, but this edit holds it no longer";
  {
    SchedulerLink editing;
    editing.WriteEditLockFile(jobId);
    EXPECT_TRUE(IsEditLockFileHeld());
  }
  EXPECT_FALSE(IsEditLockFileHeld());
  EXPECT_TRUE(win::PathExists(GetEditLockFilePath()));

  // A long identifier is cut to 1023 units, and text after a zero character does not count.
  link.WriteEditLockFile(std::string(1500, 'x'));
  ASSERT_TRUE(LoadEditLockFile(read, message));
  EXPECT_EQ(read, std::string(1023, 'x'));
  link.WriteEditLockFile(std::string("ab\0cd", 5));
  ASSERT_TRUE(LoadEditLockFile(read, message));
  EXPECT_EQ(read, "ab");
}

TEST(SchedulerLink, StateFileLayoutAndAppendingLoad) {
  ProgramFolderScope program;
  std::string message;
  LastScheduledTimeList list;
  ASSERT_TRUE(SaveSchedulerStateFile(list, message)) << message;
  EXPECT_EQ(ReadFileBytes(GetSchedulerStateFilePath()), (std::vector<uint8_t>{0, 0, 0, 0}));

  list.push_back({"{A}", 7, 1.5, -2.25});
  list.push_back({std::string(300, 'j'), 0, 0, 0});  // the longer length form: FF, then 16 bits
  ASSERT_TRUE(SaveSchedulerStateFile(list, message)) << message;
  auto bytes = ReadFileBytes(GetSchedulerStateFilePath());
  const std::size_t second = 4 + 4 + 6 + 4 + 8 + 8;
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + second, bytes.begin() + second + 6),
            (std::vector<uint8_t>{0xFF, 0xFE, 0xFF, 0xFF, 0x2C, 0x01}));

  LastScheduledTimeList loaded{{"{already}", 1, 0, 0}};
  ASSERT_TRUE(LoadSchedulerStateFile(loaded, message)) << message;
  ASSERT_EQ(loaded.size(), 3u);
  EXPECT_EQ(loaded.front().jobId, "{already}");
  auto it = std::next(loaded.begin());
  EXPECT_EQ(it->jobId, "{A}");
  EXPECT_EQ(it->value, 7);
  EXPECT_EQ(it->firstTime, 1.5);
  EXPECT_EQ(it->secondTime, -2.25);
}

TEST(SchedulerLink, RemovingAnEntryRewritesOnlyWhenSomethingWasTakenFromACompleteList) {
  ProgramFolderScope program;
  std::string message;
  SchedulerLink link;
  EXPECT_TRUE(link.RemoveJobEntry("{A}", message));  // no file: nothing to do, nothing written
  EXPECT_FALSE(win::PathExists(GetSchedulerStateFilePath()));

  ASSERT_TRUE(SaveSchedulerStateFile({{"{A}", 1, 0, 0}, {"{B}", 2, 0, 0}, {"{A}", 3, 0, 0}}, message));
  const auto before = ReadFileBytes(GetSchedulerStateFilePath());
  EXPECT_TRUE(link.RemoveJobEntry("{C}", message));
  EXPECT_EQ(ReadFileBytes(GetSchedulerStateFilePath()), before);

  EXPECT_TRUE(link.RemoveJobEntry("{A}", message));
  LastScheduledTimeList left;
  ASSERT_TRUE(LoadSchedulerStateFile(left, message));
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left.front().jobId, "{B}");
  EXPECT_EQ(left.back().value, 3);  // only the first entry of the job went

  // A damaged list is left as it is.
  auto cut = ReadFileBytes(GetSchedulerStateFilePath());
  cut.resize(cut.size() - 5);
  WriteFileBytes(GetSchedulerStateFilePath(), cut);
  EXPECT_FALSE(link.RemoveJobEntry("{B}", message));
  EXPECT_EQ(ReadFileBytes(GetSchedulerStateFilePath()), cut);
}

TEST(SchedulerLink, EnsureSchedulerRunningSaysWhenTheProgramIsMissing) {
  ProgramFolderScope program;
  testing_support::TempDir runtime;
  ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  SchedulerLink link;
  std::string message;
  link.EnsureSchedulerRunning(message);
  EXPECT_EQ(message, "Can not find \"Durnik\". Please reinstall the software");
}

}  // namespace

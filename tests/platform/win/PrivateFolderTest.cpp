// The per-user private temporary folder, where the suite keeps files of fixed names: what stands
// under its name decides whether it is used, made private, or passed over for a folder of a random
// name.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "platform/win/Files.h"
#include "platform/win/RuntimeFolder.h"
#include "tests/support/TestSupport.h"

namespace {

using testing_support::FolderVariableScope;

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode;
}

TEST(PrivateTempFolder, WhatStandsUnderItsNameDecidesWhereTheFilesGo) {
  struct Case {
    const char* what;
    std::function<void(const std::string& name, const std::string& base)> prepare;
    bool usedAsIs;       // the fixed name is the private folder (else a random fallback)
    const char* reason;  // part of the reason given for passing it over
  } cases[] = {
      {"missing: made", [](const std::string&, const std::string&) {}, true, ""},
      {"own and private", [](const std::string& name, const std::string&) { ASSERT_EQ(::mkdir(name.c_str(), 0700), 0); },
       true, ""},
      {"own, readable by others: closed",
       [](const std::string& name, const std::string&) {
         ASSERT_EQ(::mkdir(name.c_str(), 0700), 0);
         ASSERT_EQ(::chmod(name.c_str(), 0755), 0);
       },
       true, ""},
      {"own, writable by others",
       [](const std::string& name, const std::string&) {
         ASSERT_EQ(::mkdir(name.c_str(), 0700), 0);
         ASSERT_EQ(::chmod(name.c_str(), 0777), 0);
       },
       false, "open to other users' writes"},
      {"a link to a folder",
       [](const std::string& name, const std::string& base) {
         ASSERT_EQ(::mkdir((base + "/elsewhere").c_str(), 0700), 0);
         ASSERT_EQ(::symlink((base + "/elsewhere").c_str(), name.c_str()), 0);
       },
       false, "is a link"},
      {"a file",
       [](const std::string& name, const std::string&) { testing_support::WriteFileText(name, "planted"); }, false,
       "is not a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FolderVariableScope temp("TMPDIR");
    const std::string name = temp.path() + "/quorvast-temp-" + std::to_string(::getuid());
    ASSERT_NO_FATAL_FAILURE(c.prepare(name, temp.path()));
    std::string whyNot;
    const std::string folder = win::GetPrivateTempFolder(&whyNot);
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.rfind(temp.path() + "/quorvast-", 0), 0u) << folder;
    EXPECT_NE(whyNot.find(c.reason), std::string::npos) << whyNot;
    if (c.usedAsIs) {
      EXPECT_EQ(folder, name);
      EXPECT_EQ(whyNot, "");
    } else {
      EXPECT_NE(folder, name);
      // The same fallback for the rest of the process, so that a file put there is found again.
      EXPECT_EQ(win::GetPrivateTempFolder(), folder);
    }
    const mode_t mode = ModeOf(folder);
    EXPECT_TRUE(S_ISDIR(mode));
    EXPECT_EQ(mode & 0777, 0700u);
  }
}

// Only root can give a folder to another user; CI runs as root.
TEST(PrivateTempFolder, AnotherUsersFolderIsPassedOver) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
  FolderVariableScope temp("TMPDIR");
  const std::string name = temp.path() + "/quorvast-temp-" + std::to_string(::getuid());
  ASSERT_EQ(::mkdir(name.c_str(), 0700), 0);
  ASSERT_EQ(::chown(name.c_str(), 65534, 65534), 0);
  std::string whyNot;
  const std::string folder = win::GetPrivateTempFolder(&whyNot);
  EXPECT_NE(whyNot.find("belongs to another user"), std::string::npos) << whyNot;
  EXPECT_FALSE(folder.empty());
  EXPECT_NE(folder, name);
}

}  // namespace

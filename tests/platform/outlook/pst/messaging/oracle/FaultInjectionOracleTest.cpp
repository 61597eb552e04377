// A write or sync that failed part-way through a change leaves a file that readpst reads as it is,
// before our engine opens it again: every message of the last commit is listed, and nothing of the
// call that failed. A few representative steps of the table that FaultInjectionTest runs in full:
// the header write that opens the session, a block of the new message, the header write of its
// commit and of the close's, and the syncs of the close, each failed in every manner.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "../FaultSession.h"
#include "OracleTools.h"
#include "tests/support/TestSupport.h"

namespace msg_test {
namespace {

namespace fs = std::filesystem;
using oracle_tools::HaveTool;
using oracle_tools::ReadpstSubjects;
using oracle_tools::RunTool;
using pst_test::Fault;
using pst_test::FaultPlan;

class FaultInjectionOracle : public ::testing::TestWithParam<FileFormat> {};
INSTANTIATE_TEST_SUITE_P(Formats, FaultInjectionOracle, ::testing::ValuesIn(BothFormats()), FormatTestName());

TEST_P(FaultInjectionOracle, ReadpstReadsTheFileAFailedWriteOrSyncLeftAtItsLastCommit) {
  if (!HaveTool("readpst")) GTEST_SKIP() << "pst-utils is not installed";
  testing_support::TempDir dir;
  const std::string base = dir / "base.pst";
  const std::string path = dir / "fault.pst";
  MakeFaultBase(base, GetParam());
  ASSERT_FALSE(HasFatalFailure());

  fs::copy_file(base, path);
  auto counted = std::make_shared<FaultPlan>();
  const FaultOutcome counts = RunFaultSession(path, counted);
  ASSERT_EQ(counts.failedStep, -1) << counts.error;
  // Writes of a step: its header writes (offset 0) and the others.
  auto writesOf = [&](int step, bool header) {
    std::vector<uint64_t> found;
    for (uint64_t i = counts.writesAt[step]; i < counts.writesAt[step + 1]; ++i) {
      if ((counted->writeOffsets[i] == 0) == header) found.push_back(i + 1);
    }
    return found;
  };
  const auto addHeaders = writesOf(kAddStep, true);
  const auto addBlocks = writesOf(kAddStep, false);
  const auto closeHeaders = writesOf(kCloseStep, true);
  ASSERT_GE(addHeaders.size(), 2u);  // the session's opening and the add's commit
  ASSERT_FALSE(addBlocks.empty());
  ASSERT_FALSE(closeHeaders.empty());
  const std::vector<uint64_t> writes = {addHeaders.front(), addBlocks.front(), addHeaders.back(), closeHeaders.back()};
  const std::vector<uint64_t> syncs = {1, counts.syncsAt[kFaultSteps]};

  struct Case {
    Fault fault;
    uint64_t at;
  };
  std::vector<Case> cases;
  for (Fault fault : {Fault::kWriteFails, Fault::kDiskFull, Fault::kShortWrite}) {
    for (uint64_t n : writes) cases.push_back({fault, n});
  }
  for (Fault fault : {Fault::kSyncFails, Fault::kSyncNoSpace}) {
    for (uint64_t n : syncs) cases.push_back({fault, n});
  }
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(pst_test::FaultName(c.fault)) + " at call " + std::to_string(c.at));
    fs::copy_file(base, path, fs::copy_options::overwrite_existing);
    auto plan = std::make_shared<FaultPlan>();
    plan->fault = c.fault;
    plan->at = c.at;
    const FaultOutcome out = RunFaultSession(path, plan);
    ASSERT_TRUE(plan->struck);
    ASSERT_GE(out.failedStep, 0);

    std::string log;
    const std::string target = dir / ("readpst" + std::to_string(index++));
    fs::create_directory(target);
    ASSERT_EQ(RunTool({"readpst", "-j", "0", "-S", "-D", "-b", "-8", "-o", target, path}, log), 0) << log;
    const auto listed = ReadpstSubjects(fs::path(target) / kFaultStoreName / kFaultFolder);
    // Every message of the last commit that the folder's table lists, each once; the new one only
    // when its add returned (readpst goes by the contents tables, which the close writes).
    for (const std::string& subject : OldSubjects()) EXPECT_EQ(listed.count(subject), 1u) << "readpst lacks " << subject;
    for (const std::string& subject : listed) {
      EXPECT_EQ(listed.count(subject), 1u) << "readpst lists " << subject << " twice";
      EXPECT_TRUE(OldSubjects().count(subject) || (subject == kNewSubject && out.Returned(kAddStep))) << subject;
    }
    EXPECT_TRUE(!fs::exists(fs::path(target) / kFaultStoreName / kNewFolder) || out.Returned(kCreateFolderStep));
  }
}

}  // namespace
}  // namespace msg_test

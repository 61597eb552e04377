// A write or sync that fails at any step of a change, the header write that switches to the new
// state included, leaves the file at its last commit: every call that returned is in it, the one
// that failed is not, pstcheck finds the file sound as it is left, and the next writer goes on.
// The caller hears a failure whose kind says what happened: NoSpace for a full disk, Io for another
// refusal of the system. Every write and sync of the session is failed in turn, in each manner, in
// a Unicode and in an ANSI file.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include "FaultSession.h"
#include "tests/support/TestSupport.h"

namespace msg_test {
namespace {

namespace fs = std::filesystem;
using pst_test::Fault;
using pst_test::FaultPlan;

class FaultInjection : public ::testing::TestWithParam<FileFormat> {
 protected:
  void SetUp() override {
    MakeFaultBase(base_, GetParam());
    if (HasFatalFailure()) return;
    // A counting run: how many writes and syncs the session makes, and where its writes go.
    fs::copy_file(base_, path_, fs::copy_options::overwrite_existing);
    counted_ = std::make_shared<FaultPlan>();
    const FaultOutcome out = RunFaultSession(path_, counted_);
    ASSERT_EQ(out.failedStep, -1) << FaultStepName(out.failedStep) << ": " << out.error;
    counts_ = out;
    // Each step writes the header that switches the file to its new state; those writes are among
    // the ones failed below.
    for (int step = 0; step < kFaultSteps; ++step) {
      bool header = false;
      for (uint64_t i = counts_.writesAt[step]; i < counts_.writesAt[step + 1]; ++i) {
        header = header || counted_->writeOffsets[i] == 0;
      }
      EXPECT_TRUE(header) << FaultStepName(step) << " writes no header";
    }
    ASSERT_GE(counts_.syncsAt[kFaultSteps], 2u);
  }

  // Which step the n-th write (or sync) of the counting run belonged to.
  int StepOf(uint64_t n, bool write) const {
    const uint64_t* at = write ? counts_.writesAt : counts_.syncsAt;
    for (int step = kFaultSteps - 1; step >= 0; --step) {
      if (n > at[step]) return step;
    }
    return 0;
  }

  void RunCase(Fault fault, uint64_t n) {
    const bool write = pst_test::IsWriteFault(fault);
    SCOPED_TRACE(std::string(pst_test::FaultName(fault)) + " at " + (write ? "write " : "sync ") +
                 std::to_string(n) + " (" + FaultStepName(StepOf(n, write)) +
                 (write ? ", offset " + std::to_string(counted_->writeOffsets[n - 1]) : std::string()) + ")");
    fs::copy_file(base_, path_, fs::copy_options::overwrite_existing);
    auto plan = std::make_shared<FaultPlan>();
    plan->fault = fault;
    plan->at = n;
    const FaultOutcome out = RunFaultSession(path_, plan);
    ASSERT_TRUE(plan->struck);
    // The failure reached the caller, in the step the counting run says it belongs to (a sync
    // fault at the last sync may come after the close's commit and fail the close only).
    ASSERT_EQ(out.failedStep, StepOf(n, write)) << out.error;
    const bool full = fault == Fault::kDiskFull || fault == Fault::kShortWrite || fault == Fault::kSyncNoSpace;
    EXPECT_EQ(out.failure.failure, full ? win::Failure::NoSpace : win::Failure::Io)
        << win::FailureName(out.failure.failure) << ": " << out.failure.text;
    if (full) {
      EXPECT_EQ(out.failure.systemError, ENOSPC);
      EXPECT_NE(out.error.find("There is not enough space on the disk"), std::string::npos) << out.error;
    }
    EXPECT_TRUE(out.laterAlike) << "a change after the failure did not fail as it did";

    // The file as the failure left it, before anything opens it again.
    const auto check = pstcheck::CheckPstFile(path_);
    EXPECT_TRUE(check.verdict == pstcheck::Verdict::kValid || check.verdict == pstcheck::Verdict::kMapsInvalid)
        << check.message;
    for (const std::string& warning : check.warnings) ADD_FAILURE() << "warning: " << warning;

    // At its last commit: what returned is there, what failed is not.
    const FaultFileContent left = ReadFaultFile(path_);
    EXPECT_EQ(left.subjects, ExpectedSubjects(out));
    EXPECT_EQ(left.newFolder, out.Returned(kCreateFolderStep));

    // The next writer (on the real file) goes on and closes a valid file.
    {
      std::string error;
      auto store = PstStore::Open(path_, true, error);
      ASSERT_TRUE(store) << error;
      NID folder = 0;
      ASSERT_TRUE(store->FindSubfolder(store->IpmSubtree(), kFaultFolder, folder, error)) << error;
      NID nid = 0;
      ASSERT_TRUE(store->AddMessage(folder, UnicodeMessage("Danach", "Text"), nid, error)) << error;
      ASSERT_TRUE(store->Close(error)) << error;
    }
    ExpectValidPst(path_);
    EXPECT_EQ(FileFormatOf(path_), GetParam());
  }

  // Every write of the session failed in turn, or every sync.
  void RunAll(Fault fault) {
    const bool write = pst_test::IsWriteFault(fault);
    const uint64_t calls = write ? counts_.writesAt[kFaultSteps] : counts_.syncsAt[kFaultSteps];
    for (uint64_t n = 1; n <= calls; ++n) {
      RunCase(fault, n);
      if (HasFatalFailure()) return;
    }
  }

  testing_support::TempDir dir_;
  std::string base_ = dir_ / "base.pst";
  std::string path_ = dir_ / "fault.pst";
  std::shared_ptr<FaultPlan> counted_;
  FaultOutcome counts_;
};

INSTANTIATE_TEST_SUITE_P(Formats, FaultInjection, ::testing::ValuesIn(BothFormats()), FormatTestName());

// One test a manner of failing, so that they run side by side.
TEST_P(FaultInjection, AWriteThatFailsAtAnyStepLeavesTheFileAtItsLastCommit) { RunAll(Fault::kWriteFails); }

TEST_P(FaultInjection, AFullDiskAtAnyWriteLeavesTheFileAtItsLastCommit) { RunAll(Fault::kDiskFull); }

TEST_P(FaultInjection, AShortWriteAtAnyStepLeavesTheFileAtItsLastCommit) { RunAll(Fault::kShortWrite); }

TEST_P(FaultInjection, ASyncThatFailsAtCloseLeavesTheFileAtItsLastCommit) {
  RunAll(Fault::kSyncFails);
  if (HasFatalFailure()) return;
  RunAll(Fault::kSyncNoSpace);
}

// Threads adding at once, whose adds the store commits together: a write that fails in the middle
// of them leaves exactly the messages whose adds returned, whichever commit it struck.
TEST_P(FaultInjection, AFailedWriteAmongAddsCommittedTogetherLosesNoneThatReturned) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 30;
  for (const Fault fault : {Fault::kWriteFails, Fault::kDiskFull}) {
    for (const uint64_t at : {uint64_t(20), uint64_t(70), uint64_t(150)}) {
      SCOPED_TRACE(std::string(pst_test::FaultName(fault)) + " at write " + std::to_string(at));
      fs::copy_file(base_, path_, fs::copy_options::overwrite_existing);
      auto plan = std::make_shared<FaultPlan>();
      plan->fault = fault;
      plan->at = at;
      NID folder = 0;
      auto store = OpenFaultStore(path_, plan, folder);
      ASSERT_TRUE(store);
      std::string error;
      std::vector<std::set<std::string>> returned(kThreads), failed(kThreads);
      auto add = [&](int thread) {
        for (int i = 0; i < kPerThread; ++i) {
          const std::string subject = "t" + std::to_string(thread) + " " + std::to_string(i);
          MessageData m = UnicodeMessage(subject, "Text " + subject);
          if (i % 7 == 3) m.attachments.push_back(MakeFileAttachment("a.bin", PatternBytes(12000, i)));
          NID nid = 0;
          std::string e;
          (store->AddMessage(folder, m, nid, e) ? returned : failed)[thread].insert(subject);
        }
      };
      std::vector<std::thread> threads;
      for (int t = 0; t < kThreads; ++t) threads.emplace_back(add, t);
      for (auto& t : threads) t.join();
      ASSERT_TRUE(plan->struck);
      const win::Status failure = store->ChangeFailure();
      EXPECT_EQ(failure.failure, fault == Fault::kDiskFull ? win::Failure::NoSpace : win::Failure::Io)
          << failure.text;
      std::string ignored;
      EXPECT_FALSE(store->Close(ignored));
      store.reset();

      std::set<std::string> expected = OldSubjects(), refused;
      for (int t = 0; t < kThreads; ++t) {
        expected.insert(returned[t].begin(), returned[t].end());
        refused.insert(failed[t].begin(), failed[t].end());
      }
      EXPECT_FALSE(refused.empty());
      const auto check = pstcheck::CheckPstFile(path_);
      EXPECT_TRUE(check.verdict == pstcheck::Verdict::kValid || check.verdict == pstcheck::Verdict::kMapsInvalid)
          << check.message;
      EXPECT_EQ(ReadFaultFile(path_).subjects, expected);
      // The next writer mends the tables and closes a valid file with the same messages.
      {
        auto again = PstStore::Open(path_, true, error);
        ASSERT_TRUE(again) << error;
        ASSERT_TRUE(again->Close(error)) << error;
      }
      ExpectValidPst(path_);
      EXPECT_EQ(ReadFaultFile(path_).subjects, expected);
    }
  }
}

}  // namespace
}  // namespace msg_test

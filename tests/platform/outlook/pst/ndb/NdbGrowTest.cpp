// Growing the file: each new interval is taken on disk before anything is written into it, and
// a file that cannot grow (here: the process's file size limit) fails the change with a text and
// keeps its last commit; an ANSI file stops below its largest size. Unicode and ANSI files alike.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>

#include "NdbTestUtil.h"
#include "tests/platform/outlook/pst/support/FileFormats.h"
#include "tests/support/TestSupport.h"

namespace ndb_test {
namespace {

using pst::FileFormat;
using pst::NdbFile;
using pst::NID;
using pst_test::AnsiFileLimit;

class NdbGrow : public ::testing::TestWithParam<FileFormat> {};

INSTANTIATE_TEST_SUITE_P(Formats, NdbGrow, ::testing::Values(FileFormat::kUnicode, FileFormat::kAnsi),
                         [](const auto& info) {
                           return std::string(info.param == FileFormat::kAnsi ? "Ansi" : "Unicode");
                         });

TEST_P(NdbGrow, NewIntervalsAreTakenOnDiskWholeAndTheMapsFollow) {
  testing_support::TempDir dir;
  const std::string path = dir / "grow.pst";
  std::string error;
  auto file = NdbFile::Create(path, error, {}, GetParam());
  ASSERT_TRUE(file) << error;
  // About 3 MB of data: a dozen intervals, the ninth with a PMap of its own.
  for (uint32_t i = 1; i <= 12; ++i) {
    ASSERT_TRUE(file->PutNode(pst::MakeNid(pst::kNidTypeInternal, 0x400 + i), 0,
                              Content(std::vector<std::size_t>(32, 8000), i), error))
        << error;
    ASSERT_TRUE(file->Commit(error)) << error;
  }
  const uint64_t eof = file->FileSize();
  EXPECT_GT(eof, pst::AllocationMap::IntervalStart(9));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(static_cast<uint64_t>(st.st_size), eof);
  // Where the file system reserves space, nothing of the data section is a hole.
  EXPECT_GE(static_cast<uint64_t>(st.st_blocks) * 512, eof - pst::kFirstAMapOffset);
  ASSERT_TRUE(file->Close(error)) << error;

  file = NdbFile::Open(path, false, error);
  ASSERT_TRUE(file) << error;
  pst_test::ConsistencyReport report;
  ASSERT_TRUE(pst_test::CheckConsistency(*file, report, error)) << error;
  EXPECT_TRUE(report.amapChecked);
  EXPECT_EQ(report.nodes, 12u);
}

TEST_P(NdbGrow, AFileGrownPastThirtyTwoMegabytesHasItsFirstFMap) {
  // rgbFM of the header maps the first 128 intervals; interval 128 begins with an FMap page of its
  // own, after its AMap and PMap, in both formats.
  testing_support::TempDir dir;
  const std::string path = dir / "fmap.pst";
  std::string error;
  auto file = NdbFile::Create(path, error, {}, GetParam());
  ASSERT_TRUE(file) << error;
  for (uint32_t i = 1; file->FileSize() <= pst::AllocationMap::IntervalStart(129); ++i) {
    ASSERT_TRUE(file->PutNode(pst::MakeNid(pst::kNidTypeInternal, 0x400 + i), 0,
                              Content(std::vector<std::size_t>(64, 8000), i), error))
        << error;
    ASSERT_TRUE(file->Commit(error)) << error;
  }
  ASSERT_TRUE(file->Close(error)) << error;
  const uint64_t fmap = pst::AllocationMap::IntervalStart(128) + 2 * pst::kPageSize;
  const std::vector<uint8_t> page = FileBytes(path, fmap, pst::kPageSize);
  ASSERT_EQ(page.size(), pst::kPageSize);
  EXPECT_TRUE(pst::CheckPageTrailer(page.data(), pst::PageType::kFMap, fmap, fmap, error, GetParam())) << error;
  file = NdbFile::Open(path, false, error);
  ASSERT_TRUE(file) << error;
  pst_test::ConsistencyReport report;
  EXPECT_TRUE(pst_test::CheckConsistency(*file, report, error)) << error;
  EXPECT_EQ(report.leakedBytes, 0u);
}

// The process's file size limit in force for the life of the object (SIGXFSZ ignored, so that a
// write beyond it fails instead of ending the process).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(uint64_t bytes) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previousAction_);
    getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limit = previous_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &previous_);
    sigaction(SIGXFSZ, &previousAction_, nullptr);
  }

 private:
  rlimit previous_{};
  struct sigaction previousAction_ {};
};

TEST_P(NdbGrow, AFileThatCannotGrowKeepsItsLastCommit) {
  testing_support::TempDir dir;
  const std::string path = dir / "full.pst";
  std::string error;
  auto file = NdbFile::Create(path, error, {}, GetParam());
  ASSERT_TRUE(file) << error;
  const NID kept = pst::MakeNid(pst::kNidTypeInternal, 0x401);
  ASSERT_TRUE(file->PutNode(kept, 0, Content({5000, 6000}, 1), error)) << error;
  ASSERT_TRUE(file->Commit(error)) << error;
  const uint64_t size = file->FileSize();
  {
    FileSizeLimit limit(size + 100000);  // less than one more interval
    const bool put = file->PutNode(pst::MakeNid(pst::kNidTypeInternal, 0x402), 0,
                                   Content(std::vector<std::size_t>(64, 8000), 2), error);
    EXPECT_FALSE(put);
    EXPECT_NE(error.find("cannot grow"), std::string::npos) << error;
    EXPECT_FALSE(file->Commit(error));
    // Nothing lies beyond the end the header records (readers take such bytes for damage).
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(static_cast<uint64_t>(st.st_size), size);
  }
  EXPECT_FALSE(file->Close(error));
  file.reset();

  // The next writer finds the last commit and rebuilds the maps the failed change left marked
  // invalid.
  file = NdbFile::Open(path, true, error);
  ASSERT_TRUE(file) << error;
  EXPECT_EQ(file->FileSize(), size);
  pst::NodeEntry entry;
  bool found = false;
  ASSERT_TRUE(file->FindNode(kept, entry, found, error)) << error;
  EXPECT_TRUE(found);
  ASSERT_TRUE(file->FindNode(pst::MakeNid(pst::kNidTypeInternal, 0x402), entry, found, error)) << error;
  EXPECT_FALSE(found);
  pst_test::ConsistencyReport report;
  EXPECT_TRUE(pst_test::CheckConsistency(*file, report, error)) << error;
  EXPECT_TRUE(file->Close(error)) << error;
}

TEST_P(NdbGrow, AnAnsiFileStopsBelowItsLargestSizeBeforeItWritesAndStaysWhole) {
  AnsiFileLimit limit(2u << 20);  // eight intervals
  testing_support::TempDir dir;
  const std::string path = dir / "limit.pst";
  std::string error;
  auto file = NdbFile::Create(path, error, {}, GetParam());
  ASSERT_TRUE(file) << error;
  const bool ansi = GetParam() == FileFormat::kAnsi;
  EXPECT_EQ(file->LargestFileSize(), ansi ? pst::kFirstAMapOffset + 8 * pst::kAMapCoverage : UINT64_MAX);
  // 256 KB a node: the limit comes after some seven of them.
  uint32_t committed = 0;
  std::string refusal;
  for (uint32_t i = 1; i <= 12; ++i) {
    const NID nid = pst::MakeNid(pst::kNidTypeInternal, 0x400 + i);
    if (!file->PutNode(nid, 0, Content(std::vector<std::size_t>(32, 8000), i), error)) {
      refusal = error;
      break;
    }
    ASSERT_TRUE(file->Commit(error)) << error;
    committed = i;
  }
  if (!ansi) {
    EXPECT_EQ(committed, 12u) << "a Unicode file has no such limit: " << refusal;
    return;
  }
  ASSERT_GE(committed, 4u);
  ASSERT_LT(committed, 12u);
  EXPECT_EQ(refusal, NdbFile::AnsiLimitText());
  EXPECT_NE(refusal.find("2 GB"), std::string::npos) << refusal;
  // Refused as a change that finds no room: every later one says the same, with the error number
  // of a file at its largest size (the next file of a split has room), and the file stays at its
  // last commit, never past the limit.
  EXPECT_EQ(file->ChangeFailure().failure, win::Failure::NoSpace);
  EXPECT_EQ(file->ChangeFailure().systemError, EFBIG);
  EXPECT_FALSE(file->PutNode(pst::MakeNid(pst::kNidTypeInternal, 0x500), 0, Content({10}, 99), error));
  EXPECT_EQ(error, NdbFile::AnsiLimitText());
  EXPECT_LE(file->FileSize(), file->LargestFileSize());
  EXPECT_TRUE(file->Close(error)) << error;

  file = NdbFile::Open(path, false, error);
  ASSERT_TRUE(file) << error;
  EXPECT_EQ(file->GetHeader().root.fAMapValid, 2) << "closed clean";
  for (uint32_t i = 1; i <= committed; ++i) {
    ExpectNode(*file, pst::MakeNid(pst::kNidTypeInternal, 0x400 + i), Content(std::vector<std::size_t>(32, 8000), i));
  }
  pst_test::ConsistencyReport report;
  ASSERT_TRUE(pst_test::CheckConsistency(*file, report, error)) << error;
  EXPECT_EQ(report.nodes, committed);
  file.reset();

  // Small changes still fit the room the file has inside.
  file = NdbFile::Open(path, true, error);
  ASSERT_TRUE(file) << error;
  ASSERT_TRUE(file->PutNode(pst::MakeNid(pst::kNidTypeInternal, 0x600), 0, Content({300}, 7), error)) << error;
  ASSERT_TRUE(file->Close(error)) << error;
}

}  // namespace
}  // namespace ndb_test

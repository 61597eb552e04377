// Growing the file: each new interval is taken on disk before anything is written into it, and
// a file that cannot grow (here: the process's file size limit) fails the change with a text and
// keeps its last commit.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include "NdbTestUtil.h"
#include "tests/support/TestSupport.h"

namespace ndb_test {
namespace {

using pst::NdbFile;
using pst::NID;

TEST(NdbGrow, NewIntervalsAreTakenOnDiskWholeAndTheMapsFollow) {
  testing_support::TempDir dir;
  const std::string path = dir / "grow.pst";
  std::string error;
  auto file = NdbFile::Create(path, error);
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

TEST(NdbGrow, AFileThatCannotGrowKeepsItsLastCommit) {
  testing_support::TempDir dir;
  const std::string path = dir / "full.pst";
  std::string error;
  auto file = NdbFile::Create(path, error);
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

}  // namespace
}  // namespace ndb_test

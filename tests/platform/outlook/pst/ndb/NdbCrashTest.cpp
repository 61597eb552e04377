// A writer killed with SIGKILL at a random moment leaves a file that opens with every node it
// committed, and nothing half-written: in a Unicode and in an ANSI file alike.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/outlook/pst/ndb/NdbFile.h"
#include "tests/platform/outlook/pst/ndb/NdbTestUtil.h"
#include "tests/support/TestSupport.h"

namespace {

using ndb_test::Content;
using ndb_test::FileBytes;
using pst::NdbFile;
using pst::NID;
using pst::NodeContent;
using pst::NodeEntry;

using Model = std::map<NID, NodeContent>;

NID Message(uint32_t index) { return pst::MakeNid(pst::kNidTypeNormalMessage, index); }

// Operation k of the writer, applied to the file (when given) and to a model. Each operation is
// one transaction: new nodes of varied shapes, replacements and deletions, so that commits both
// allocate and free.
bool Apply(uint32_t k, Model& model, NdbFile* file, std::string& error) {
  auto put = [&](NID nid, NodeContent content) {
    if (file != nullptr && !file->PutNode(nid, 0x8022, content, error)) return false;
    model[nid] = std::move(content);
    return true;
  };
  auto erase = [&](NID nid) {
    if (model.erase(nid) == 0) return true;
    return file == nullptr || file->DeleteNode(nid, error);
  };
  bool ok;
  if (k % 7 == 6) {
    ok = erase(Message(k - 5));
  } else if (k % 3 == 2) {
    ok = put(Message(k / 2 + 1), Content({pst::kMaxBlockData, 1 + k % 900}, k));
  } else {
    NodeContent content = Content({1 + (k * 37) % 3000}, k);
    if (k % 4 == 0) {
      for (uint32_t s = 0; s < 1 + k % 5; ++s) {
        content.subnodes[pst::MakeNid(pst::kNidTypeAttachment, 0x20 + s)] =
            Content({10 + s * 100}, k * 10 + s);
      }
    }
    ok = put(Message(k + 1), std::move(content));
  }
  return ok && (file == nullptr || file->Commit(error));
}

Model ModelAfter(uint32_t operations) {
  Model model;
  std::string error;
  for (uint32_t k = 0; k < operations; ++k) Apply(k, model, nullptr, error);
  return model;
}

// Runs operations from `first` on until killed; reports each completed commit on the pipe.
[[noreturn]] void Writer(const std::string& path, uint32_t first, int ackFd) {
  std::string error;
  auto file = NdbFile::Open(path, true, error);
  if (!file) ::_exit(2);
  Model model = ModelAfter(first);
  for (uint32_t k = first; k < first + 100000; ++k) {
    if (!Apply(k, model, file.get(), error)) ::_exit(3);
    if (::write(ackFd, &k, sizeof k) != sizeof k) ::_exit(4);
  }
  ::_exit(0);
}

// Whether a node reads back exactly as the content, sub-nodes included.
bool SameContent(pst::INodeSource& source, const NodeContent& content) {
  std::string error;
  std::vector<pst::Bytes> blocks;
  std::vector<NID> nids;
  if (!source.ReadBlocks(blocks, error) || blocks != content.blocks ||
      !source.ListSubnodes(nids, error) || nids.size() != content.subnodes.size()) {
    return false;
  }
  auto it = content.subnodes.begin();
  for (NID nid : nids) {
    auto sub = source.OpenSubnode(nid, error);
    if (nid != it->first || !sub || !SameContent(*sub, it->second)) return false;
    ++it;
  }
  return true;
}

// Whether the file holds exactly the model's nodes, read completely.
bool SameNodes(NdbFile& file, const Model& model) {
  std::string error;
  std::vector<NID> nids;
  if (!file.ForEachNode([&](const NodeEntry& e) { return nids.push_back(e.nid), true; }, error)) {
    ADD_FAILURE() << error;
    return false;
  }
  if (nids.size() != model.size()) return false;
  auto it = model.begin();
  for (NID nid : nids) {
    auto source = file.OpenNode(nid, error);
    if (nid != it->first || !source || !SameContent(*source, it->second)) return false;
    ++it;
  }
  return true;
}

class NdbCrash : public ::testing::TestWithParam<pst::FileFormat> {};

TEST_P(NdbCrash, KilledWritersLeaveEveryCommittedNodeAndAConsistentFile) {
  testing_support::TempDir dir;
  std::string path = dir / "crash.pst";
  std::string error;
  const bool ansi = GetParam() == pst::FileFormat::kAnsi;
  {
    auto file = NdbFile::Create(path, error, {}, GetParam());
    ASSERT_NE(file, nullptr) << error;
    ASSERT_TRUE(file->Close(error)) << error;
  }
  std::mt19937 random(std::random_device{}());
  uint32_t done = 0;  // operations the file holds
  int killedInSession = 0;
  for (int round = 0; round < 6; ++round) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(fds[0]);
      Writer(path, done, fds[1]);
    }
    ::close(fds[1]);
    // Let the writer get some commits done (however busy the machine is), then kill it a random
    // moment later: that moment lands anywhere in a commit, or between two. Every third round
    // kills it early instead, while it opens the file and rebuilds the maps.
    uint32_t acked = 0;
    bool any = false;
    uint32_t k = 0;
    for (uint32_t wanted = round % 3 == 2 ? 0 : 1 + random() % 30; wanted > 0; --wanted) {
      if (::read(fds[0], &k, sizeof k) != sizeof k) break;
      acked = k;
      any = true;
    }
    struct timespec pause = {0, static_cast<long>(random() % 3000) * 1000L};
    ::nanosleep(&pause, nullptr);
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the writer stopped by itself with status " << status;
    while (::read(fds[0], &k, sizeof k) == sizeof k) {
      acked = k;
      any = true;
    }
    ::close(fds[0]);
    if (FileBytes(path, ansi ? 164 + 36 : 180 + 68, 1).at(0) == 0) ++killedInSession;  // fAMapValid

    // Every acknowledged commit is there; the one under way when the kill came is either
    // entirely there or not at all.
    uint32_t committed = any ? acked + 1 : done;
    {
      auto reader = NdbFile::Open(path, false, error);  // no map rebuild needed to read
      ASSERT_NE(reader, nullptr) << error;
      // A kill while the file grows (its space taken, the header not yet written) may leave
      // bytes beyond the recorded end; never fewer bytes than the header records.
      EXPECT_GE(std::filesystem::file_size(path), reader->FileSize()) << "round " << round;
      Model before = ModelAfter(committed);
      Model after = ModelAfter(committed + 1);
      bool isBefore = SameNodes(*reader, before);
      bool isAfter = !isBefore && SameNodes(*reader, after);
      ASSERT_TRUE(isBefore || isAfter) << "round " << round << ": the file matches neither "
                                       << committed << " nor " << committed + 1 << " operations";
      done = isBefore ? committed : committed + 1;
    }
    auto file = NdbFile::Open(path, true, error);  // rebuilds the maps
    ASSERT_NE(file, nullptr) << error;
    // The next writer gives back whatever lay beyond the recorded end.
    EXPECT_EQ(std::filesystem::file_size(path), file->FileSize()) << "round " << round;
    Model model = ModelAfter(done);
    for (const auto& [nid, content] : model) ndb_test::ExpectNode(*file, nid, content);
    pst_test::ConsistencyReport report = ndb_test::ExpectConsistent(*file);
    EXPECT_TRUE(report.amapChecked);
    EXPECT_EQ(report.leakedBytes, 0u) << "round " << round;
    EXPECT_EQ(report.nodes, model.size());
    ASSERT_TRUE(file->Close(error)) << error;
  }
  EXPECT_GT(done, 6u) << "the writers hardly ran";
  EXPECT_GT(killedInSession, 0) << "no kill landed while a writer had changes on disk";
}

INSTANTIATE_TEST_SUITE_P(Formats, NdbCrash, ::testing::Values(pst::FileFormat::kUnicode, pst::FileFormat::kAnsi),
                         [](const auto& info) {
                           return std::string(info.param == pst::FileFormat::kAnsi ? "Ansi" : "Unicode");
                         });

}  // namespace

// A process killed while it adds messages leaves a file that opens with every message whose add
// returned, and the folders' contents tables (and counts) are rebuilt to list exactly the
// message nodes of each folder; in Unicode and ANSI files alike.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include "MessagingTestUtil.h"
#include "tests/support/TestSupport.h"

namespace msg_test {
namespace {

struct Folders {
  NID first = 0;
  NID second = 0;
};

// Message nodes of the file by parent folder, as the node tree holds them.
std::map<NID, std::set<NID>> MessageNodes(PstStore& store) {
  std::map<NID, std::set<NID>> out;
  std::string error;
  EXPECT_TRUE(store.Ndb().ForEachNode(
      [&](const NodeEntry& e) {
        if (NidTypeOf(e.nid) == kNidTypeNormalMessage) out[e.parentNid].insert(e.nid);
        return true;
      },
      error))
      << error;
  return out;
}

std::set<std::string> Subjects(PstStore& store, NID folder, std::set<NID>* ids = nullptr) {
  std::vector<TableRow> rows;
  std::string error;
  EXPECT_TRUE(store.ListContents(folder, rows, error)) << error;
  std::set<std::string> subjects;
  for (const auto& row : rows) {
    subjects.insert(GetText(row.values, TagId(PidTagSubject)));
    if (ids) ids->insert(row.rowId);
  }
  EXPECT_EQ(subjects.size(), rows.size()) << "a message is listed twice";
  return subjects;
}

class CrashRecovery : public ::testing::TestWithParam<FileFormat> {
 protected:
  void MakeStore() {
    std::string error;
    auto store = PstStore::Create(path_, "Crash", error, GetParam());
    ASSERT_TRUE(store) << error;
    ASSERT_TRUE(store->CreateFolder(store->IpmSubtree(), "Eins", "IPF.Note", folders_.first, error)) << error;
    ASSERT_TRUE(store->CreateFolder(store->IpmSubtree(), "Zwei", "IPF.Note", folders_.second, error)) << error;
    ASSERT_TRUE(store->Close(error)) << error;
  }

  // Adds messages in a child process (from `threads` threads at once) that reports each finished
  // add on a pipe, kills it once `killAfter` adds were reported, and returns the subjects of every
  // add that returned.
  std::set<std::string> KillWhileAdding(int flushEvery, int killAfter, int threads = 1) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(fds[0]);
      std::string error;
      auto store = PstStore::Open(path_, true, error);
      if (!store) ::_exit(2);
      auto add = [&](int first) {
        std::string e;
        for (int i = first;; i += threads) {
          const NID folder = i % 2 ? folders_.second : folders_.first;
          MessageData m = UnicodeMessage("Nachricht " + std::to_string(i), "Text " + std::to_string(i));
          if (i % 5 == 0) m.attachments.push_back(MakeFileAttachment("a.bin", PatternBytes(20000, i)));
          NID nid = 0;
          if (!store->AddMessage(folder, m, nid, e)) ::_exit(3);
          if (flushEvery > 0 && i % flushEvery == flushEvery - 1 && !store->Flush(e)) ::_exit(4);
          const int32_t done = i;
          if (::write(fds[1], &done, sizeof done) != sizeof done) ::_exit(5);
        }
      };
      std::vector<std::thread> others;
      for (int t = 1; t < threads; ++t) others.emplace_back(add, t);
      add(0);
    }
    ::close(fds[1]);
    std::set<std::string> returned;
    int32_t done = 0;
    while (static_cast<int>(returned.size()) < killAfter && ::read(fds[0], &done, sizeof done) == sizeof done) {
      returned.insert("Nachricht " + std::to_string(done));
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the child ended by itself with " << WEXITSTATUS(status);
    // Adds that returned between the last read and the kill.
    while (::read(fds[0], &done, sizeof done) == sizeof done) returned.insert("Nachricht " + std::to_string(done));
    ::close(fds[0]);
    return returned;
  }

  // `underWay`: the adds that may have been under way when the process died (one a thread).
  void ExpectRecovered(PstStore& store, const std::set<std::string>& returned, int underWay = 1) {
    const auto nodes = MessageNodes(store);
    std::set<std::string> all;
    for (NID folder : {folders_.first, folders_.second}) {
      std::set<NID> ids;
      const auto subjects = Subjects(store, folder, &ids);
      const auto it = nodes.find(folder);
      EXPECT_EQ(ids, it == nodes.end() ? std::set<NID>() : it->second);
      FolderInfo info;
      std::string error;
      ASSERT_TRUE(store.GetFolder(folder, info, error)) << error;
      EXPECT_EQ(info.contentCount, static_cast<int32_t>(ids.size()));
      all.insert(subjects.begin(), subjects.end());
    }
    for (const auto& subject : returned) EXPECT_TRUE(all.count(subject)) << subject << " is lost";
    // Besides those that returned, at most the adds under way when the process died are there.
    EXPECT_LE(all.size(), returned.size() + static_cast<std::size_t>(underWay));
  }

  testing_support::TempDir dir_;
  std::string path_ = dir_ / "crash.pst";
  Folders folders_;
};

INSTANTIATE_TEST_SUITE_P(Formats, CrashRecovery, ::testing::ValuesIn(BothFormats()), FormatTestName());

TEST_P(CrashRecovery, EveryReturnedAddSurvivesAndTablesAreRebuilt) {
  const struct {
    const char* what;
    int flushEvery;
    int killAfter;
    int threads;
  } cases[] = {
      {"never flushed", 0, 25, 1},
      {"flushed now and then", 7, 30, 1},
      // Threads adding at once have their messages committed together.
      {"four threads adding at once", 0, 80, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MakeStore();
    const auto returned = KillWhileAdding(c.flushEvery, c.killAfter, c.threads);
    ASSERT_GE(returned.size(), static_cast<std::size_t>(c.killAfter));
    std::string error;
    {
      // Read-only: the rows come from the message nodes, nothing is written.
      auto store = PstStore::Open(path_, false, error);
      ASSERT_TRUE(store) << error;
      ExpectRecovered(*store, returned, c.threads);
    }
    auto store = PstStore::Open(path_, true, error);
    ASSERT_TRUE(store) << error;
    EXPECT_GE(store->RebuiltFolders(), 1u);
    ExpectRecovered(*store, returned, c.threads);
    ASSERT_TRUE(store->Close(error)) << error;
    // The rebuilt tables were written: a clean open finds nothing to rebuild.
    store = PstStore::Open(path_, true, error);
    ASSERT_TRUE(store) << error;
    EXPECT_EQ(store->RebuiltFolders(), 0u);
    ExpectRecovered(*store, returned, c.threads);
    // The store goes on working.
    NID nid = 0;
    ASSERT_TRUE(store->AddMessage(folders_.first, UnicodeMessage("danach", "x"), nid, error)) << error;
    ASSERT_TRUE(store->Close(error)) << error;
    ExpectValidPst(path_);
    store = PstStore::Open(path_, false, error);
    ASSERT_TRUE(store) << error;
    EXPECT_TRUE(Subjects(*store, folders_.first).count("danach"));
    store.reset();
    std::filesystem::remove(path_);
  }
}

// A deterministic run of changes: adds, deletes, moves and updates over two folders. The child
// that makes them and the test that checks the file after the kill compute the same states.
struct Change {
  enum Kind { kAdd, kDelete, kMove, kUpdate } kind = kAdd;
  int folder = 0;         // where it happens (0 or 1)
  std::string subject;    // the message it concerns
};

using ChangeState = std::map<std::string, std::pair<int, bool>>;  // subject → folder, read

Change NextChange(const ChangeState& state, int index) {
  uint32_t x = static_cast<uint32_t>(index) * 2654435761u;
  x ^= x >> 15;
  Change c;
  c.folder = static_cast<int>(x & 1);
  std::vector<std::string> inFolder;
  for (const auto& [subject, where] : state) {
    if (where.first == c.folder) inFolder.push_back(subject);
  }
  const unsigned pick = (x >> 8) % 6;
  if (inFolder.empty() || pick < 3) {
    c.kind = Change::kAdd;
    c.subject = "Änderung " + std::to_string(index);
  } else {
    c.kind = pick == 3 ? Change::kDelete : pick == 4 ? Change::kMove : Change::kUpdate;
    c.subject = inFolder[(x >> 16) % inFolder.size()];
  }
  return c;
}

void ApplyChange(ChangeState& state, const Change& c) {
  switch (c.kind) {
    case Change::kAdd: state[c.subject] = {c.folder, false}; break;
    case Change::kDelete: state.erase(c.subject); break;
    case Change::kMove: state[c.subject].first = 1 - c.folder; break;
    case Change::kUpdate: state[c.subject].second = !state[c.subject].second; break;
  }
}

ChangeState StateAfter(int changes) {
  ChangeState state;
  for (int i = 0; i < changes; ++i) ApplyChange(state, NextChange(state, i));
  return state;
}

ChangeState StateOfFile(PstStore& store, const NID folders[2]) {
  ChangeState state;
  for (int f = 0; f < 2; ++f) {
    std::vector<TableRow> rows;
    std::string error;
    EXPECT_TRUE(store.ListContents(folders[f], rows, error)) << error;
    for (const auto& row : rows) {
      const bool read = (GetLong(row.values, PidTagMessageFlags) & MSGFLAG_READ) != 0;
      state[GetText(row.values, TagId(PidTagSubject))] = {f, read};
    }
  }
  return state;
}

// The child: makes changes from `first` on until it is killed, flushing now and then, and
// reports each one that returned.
[[noreturn]] void MakeChanges(const std::string& path, const NID folders[2], int first, int fd) {
  std::string error;
  auto store = PstStore::Open(path, true, error);
  if (!store) ::_exit(2);
  ChangeState state = StateAfter(first);
  for (int i = first;; ++i) {
    const Change c = NextChange(state, i);
    NID message = 0;
    if (c.kind != Change::kAdd) {
      std::vector<TableRow> rows;
      if (!store->ListContents(folders[c.folder], rows, error)) ::_exit(3);
      for (const auto& row : rows) {
        if (GetText(row.values, TagId(PidTagSubject)) == c.subject) message = row.rowId;
      }
      if (message == 0) ::_exit(4);
    }
    bool ok = true;
    switch (c.kind) {
      case Change::kAdd: {
        MessageData m = UnicodeMessage(c.subject, "Text");
        m.props[PidTagMessageFlags] = PropValue::Long(0);
        if (i % 4 == 0) m.attachments.push_back(MakeFileAttachment("a.bin", PatternBytes(30000, i)));
        ok = store->AddMessage(folders[c.folder], m, message, error);
        break;
      }
      case Change::kDelete: ok = store->DeleteMessage(message, error); break;
      case Change::kMove: ok = store->MoveMessage(message, folders[1 - c.folder], error); break;
      case Change::kUpdate: {
        MessageData m;
        ok = store->ReadMessage(message, m, error);
        m.props[PidTagMessageFlags] = PropValue::Long(state[c.subject].second ? 0 : MSGFLAG_READ);
        ok = ok && store->UpdateMessage(message, m, error);
        break;
      }
    }
    if (!ok) ::_exit(5);
    ApplyChange(state, c);
    if (i % 9 == 8 && !store->Flush(error)) ::_exit(6);
    const int32_t done = i + 1;
    if (::write(fd, &done, sizeof done) != sizeof done) ::_exit(7);
  }
}

TEST_P(CrashRecovery, ChangesKilledAtRandomMomentsLoseNothingThatReturned) {
  MakeStore();
  const NID folders[2] = {folders_.first, folders_.second};
  int applied = 0;  // changes the file holds
  uint32_t random = 12345;
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    random = random * 1103515245u + 12345u;
    const int killAfter = 3 + static_cast<int>((random >> 16) % 20);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(fds[0]);
      MakeChanges(path_, folders, applied, fds[1]);
    }
    ::close(fds[1]);
    int32_t done = applied;
    int reports = 0;
    while (reports < killAfter && ::read(fds[0], &done, sizeof done) == sizeof done) ++reports;
    // A moment inside the next change, not only between two.
    ::usleep((random >> 8) % 3000);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself with " << WEXITSTATUS(status);
    while (::read(fds[0], &done, sizeof done) == sizeof done) {
    }
    ::close(fds[0]);

    std::string error;
    auto store = PstStore::Open(path_, true, error);
    ASSERT_TRUE(store) << error;
    const ChangeState found = StateOfFile(*store, folders);
    // Every change that returned is there; the one under way may be too.
    if (found == StateAfter(done)) {
      applied = done;
    } else {
      ASSERT_EQ(found, StateAfter(done + 1)) << "after " << done << " changes";
      applied = done + 1;
    }
    for (int f = 0; f < 2; ++f) {
      FolderInfo info;
      ASSERT_TRUE(store->GetFolder(folders[f], info, error)) << error;
      int32_t count = 0, unread = 0;
      for (const auto& [subject, where] : found) {
        if (where.first != f) continue;
        ++count;
        if (!where.second) ++unread;
      }
      EXPECT_EQ(info.contentCount, count);
      EXPECT_EQ(info.unreadCount, unread);
    }
    ASSERT_TRUE(store->Close(error)) << error;
    ExpectValidPst(path_);
  }
  EXPECT_GT(applied, 40);
}

}  // namespace
}  // namespace msg_test

// Changing a store in place: folders renamed, moved and deleted; messages updated, moved,
// copied and deleted, before and after their folder's table was flushed; files reopened and
// extended many times; freed space reused; sessions and threads sharing one store.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include <filesystem>
#include <set>
#include <thread>

#include "MessagingTestUtil.h"
#include "tests/support/TestSupport.h"

namespace msg_test {
namespace {

// Runs a store through changes and compares it with a state the test works out for itself.
// StoreChanges creates a new file for each test and FileFormat; its helpers add folders and
// messages and read back subjects, counts and the folder tree. A message added since the last
// Flush is a waiting row, one flushed earlier a stored row, and several tests put both through the
// same changes. Reopen closes the file, validates it and opens it again, while node ids stay
// usable. The SharedStore tests do without the fixture and share a store among threads or a file
// between processes.
class StoreChanges : public ::testing::TestWithParam<FileFormat> {
 protected:
  void SetUp() override {
    std::string error;
    store_ = PstStore::Create(path_, "Changes", error, GetParam());
    ASSERT_TRUE(store_) << error;
  }
  // Close comes first so that the validation and the new store see the finished file. With
  // writable false, the store refuses later changes.
  void Reopen(bool writable) {
    std::string error;
    ASSERT_TRUE(store_->Close(error)) << error;
    ExpectValidPst(path_);
    store_ = PstStore::Open(path_, writable, error);
    ASSERT_TRUE(store_) << error;
  }
  // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns a
  // value; the same holds for the helpers below.
  NID Folder(NID parent, const std::string& name) {
    NID nid = 0;
    std::string error;
    EXPECT_TRUE(store_->CreateFolder(parent, name, "IPF.Note", nid, error)) << error;
    return nid;
  }
  // The body is derived from the subject, so a later check can tell which message a body came
  // from. The read flag decides whether the message counts as unread.
  NID Add(NID folder, const std::string& subject, bool read = true) {
    MessageData m = UnicodeMessage(subject, "Text of " + subject);
    m.props[PidTagMessageFlags] = PropValue::Long(read ? MSGFLAG_READ : 0);
    NID nid = 0;
    std::string error;
    EXPECT_TRUE(store_->AddMessage(folder, m, nid, error)) << error;
    return nid;
  }
  // Sorted, so tests do not depend on row order; duplicates stay, so a message listed twice makes
  // a comparison fail.
  std::vector<std::string> Subjects(NID folder) {
    std::vector<TableRow> rows;
    std::string error;
    EXPECT_TRUE(store_->ListContents(folder, rows, error)) << error;
    std::vector<std::string> out;
    for (const auto& row : rows) out.push_back(GetText(row.values, TagId(PidTagSubject)));
    std::sort(out.begin(), out.end());
    return out;
  }
  std::pair<int32_t, int32_t> Counts(NID folder) {
    FolderInfo info;
    std::string error;
    EXPECT_TRUE(store_->GetFolder(folder, info, error)) << error;
    return {info.contentCount, info.unreadCount};
  }
  // Keys are paths below the IPM subtree, such as Inbox/B/A1, so one comparison covers both where
  // folders hang and what they list.
  std::map<std::string, std::vector<std::string>> Tree() {
    std::map<std::string, std::vector<std::string>> out;
    for (const auto& [path, node] : FolderTree(*store_, store_->IpmSubtree())) out[path] = node.subjects;
    return out;
  }

  // The order of these members matters: path_ is built from dir_, and on destruction store_ goes
  // first, before the directory its file lies in.
  testing_support::TempDir dir_;
  std::string path_ = dir_ / "changes.pst";
  std::unique_ptr<PstStore> store_;
};

INSTANTIATE_TEST_SUITE_P(Formats, StoreChanges, ::testing::ValuesIn(BothFormats()), FormatTestName());

TEST_P(StoreChanges, FoldersAreRenamedMovedAndDeletedWithEverythingBelow) {
  const NID ipm = store_->IpmSubtree();
  const NID inbox = Folder(ipm, "Inbox");
  const NID a = Folder(inbox, "A");
  const NID a1 = Folder(a, "A1");
  const NID b = Folder(inbox, "B");
  Add(a, "in A");
  Add(a1, "in A1");
  Add(b, "in B");
  std::string error;
  ASSERT_TRUE(store_->Flush(error)) << error;
  // Added after the flush, so A1 has one stored and one waiting row when it is moved.
  Add(a1, "in A1, waiting");

  ASSERT_TRUE(store_->RenameFolder(a, "Ärger", error)) << error;
  // Names are compared without regard to case, so b clashes with B.
  EXPECT_FALSE(store_->RenameFolder(a, "b", error)) << "a sibling is named B";
  EXPECT_NE(error.find("already has"), std::string::npos) << error;
  // A1 has to leave A before A is deleted, or it would go with it.
  ASSERT_TRUE(store_->MoveFolder(a1, b, error)) << error;
  // A1 now lies below B, which lies below Inbox, so this move would close a loop.
  EXPECT_FALSE(store_->MoveFolder(inbox, a1, error)) << "below itself";
  EXPECT_TRUE(store_->HasFolder(a1, error)) << "moved, still there";
  EXPECT_TRUE(store_->HasFolder(a, error)) << error;
  ASSERT_TRUE(store_->DeleteFolder(a, error)) << error;
  // A folder found just before is not taken for there once it has gone.
  EXPECT_FALSE(store_->HasFolder(a, error));
  EXPECT_TRUE(store_->HasFolder(a1, error)) << error;

  const std::map<std::string, std::vector<std::string>> expected{
      {"Deleted Items", {}}, {"Inbox", {}}, {"Inbox/B", {"in B"}}, {"Inbox/B/A1", {"in A1", "in A1, waiting"}}};
  EXPECT_EQ(Tree(), expected);
  FolderInfo info;
  ASSERT_TRUE(store_->GetFolder(b, info, error)) << error;
  EXPECT_TRUE(info.hasSubfolders);
  Reopen(false);
  EXPECT_EQ(Tree(), expected);
  NID child = 0;
  // A name that is not found is no failure: the call returns true and child is 0.
  ASSERT_TRUE(store_->FindSubfolder(inbox, "ärger", child, error)) << error;
  EXPECT_EQ(child, 0u) << "the deleted folder is gone";
  ASSERT_TRUE(store_->GetFolder(inbox, info, error)) << error;
  EXPECT_TRUE(info.hasSubfolders);
  EXPECT_FALSE(store_->GetFolder(a, info, error));
}

// A flush writes the waiting rows into the folder's table: read back, they are the rows that were
// listed while they waited, every cell of them.
TEST_P(StoreChanges, WaitingRowsAreStoredAsTheyWereListed) {
  const NID folder = Folder(store_->IpmSubtree(), "Rows");
  // The rows vary in what they hold: a euro sign in subjects 0, 3, 6 and 9, the read flag, the
  // importance from 0 to 2, the time, and an empty sender name on odd rows.
  for (int i = 0; i < 12; ++i) {
    MessageData m = UnicodeMessage("Grüße " + std::to_string(i) + (i % 3 == 0 ? " \xE2\x82\xAC" : ""), "Text");
    m.props[PidTagMessageFlags] = PropValue::Long(i % 2 == 0 ? MSGFLAG_READ : 0);
    m.props[PidTagImportance] = PropValue::Long(i % 3);
    // The time counts units of 100 ns, so 10000000 puts the rows one second apart.
    m.props[PidTagClientSubmitTime] = PropValue::SysTime(133000000000000000ull + static_cast<uint64_t>(i) * 10000000);
    m.props[PidTagSentRepresentingName] = PropValue::Unicode(i % 2 == 0 ? "Zoë" : "");
    NID nid = 0;
    std::string error;
    ASSERT_TRUE(store_->AddMessage(folder, m, nid, error)) << error;
  }
  std::string error;
  std::vector<TableRow> waiting, stored;
  // Listed before the flush, while the rows still wait; both later listings are measured against
  // this one, order included.
  ASSERT_TRUE(store_->ListContents(folder, waiting, error)) << error;
  ASSERT_TRUE(store_->Flush(error)) << error;
  ASSERT_TRUE(store_->ListContents(folder, stored, error)) << error;
  ASSERT_EQ(waiting.size(), 12u);
  EXPECT_EQ(stored, waiting);
  // Rows 0, 2, 4, 6, 8 and 10 are read, which leaves six of the twelve unread.
  EXPECT_EQ(Counts(folder), std::make_pair(12, 6));
  Reopen(false);
  stored.clear();
  ASSERT_TRUE(store_->ListContents(folder, stored, error)) << error;
  EXPECT_EQ(stored, waiting);
}

TEST_P(StoreChanges, TheStoresOwnFoldersAndBadTargetsAreRefused) {
  const NID user = Folder(store_->IpmSubtree(), "User");
  const NID message = Add(user, "m");
  std::string error;
  for (NID special : {store_->RootFolder(), store_->IpmSubtree(), store_->DeletedItems(), store_->SearchRoot()}) {
    SCOPED_TRACE(TagText(special));
    EXPECT_FALSE(store_->DeleteFolder(special, error));
    EXPECT_FALSE(store_->RenameFolder(special, "x", error));
    EXPECT_FALSE(store_->MoveFolder(special, user, error));
  }
  EXPECT_FALSE(store_->MoveMessage(message, message, error)) << "a message is not a folder";
  EXPECT_FALSE(store_->DeleteMessage(user, error)) << "a folder is not a message";
  // The low five bits of a node id hold its type, so adding 32 gives the next id of the message
  // type, which no add has returned here.
  EXPECT_FALSE(store_->UpdateMessage(message + 32, MessageData(), error)) << "no such message";
  EXPECT_FALSE(store_->RenameFolder(user, "", error));
  // The content count follows from the folder's messages and cannot be set from outside.
  EXPECT_FALSE(store_->SetFolderProperties(user, {{PidTagContentCount, PropValue::Long(7)}}, {}, error));
  Reopen(false);
  EXPECT_FALSE(store_->DeleteMessage(message, error)) << "read only";
  EXPECT_EQ(Subjects(user), std::vector<std::string>{"m"});
}

TEST_P(StoreChanges, MessagesAreUpdatedMovedCopiedAndDeleted) {
  const NID one = Folder(store_->IpmSubtree(), "One");
  const NID two = Folder(store_->IpmSubtree(), "Two");
  const NID storedDeleted = Add(one, "stored, deleted");
  const NID storedMoved = Add(one, "stored, moved", false);
  const NID storedUpdated = Add(one, "stored, updated", false);
  Add(one, "stored, kept");
  std::string error;
  // Draws the line between the two groups: deleting, moving and updating are each done to a
  // message flushed here and to one that still waits.
  ASSERT_TRUE(store_->Flush(error)) << error;
  const NID waitingDeleted = Add(one, "waiting, deleted", false);
  const NID waitingMoved = Add(one, "waiting, moved");
  const NID waitingUpdated = Add(one, "waiting, updated");

  ASSERT_TRUE(store_->DeleteMessage(storedDeleted, error)) << error;
  ASSERT_TRUE(store_->DeleteMessage(waitingDeleted, error)) << error;
  ASSERT_TRUE(store_->MoveMessage(storedMoved, two, error)) << error;
  ASSERT_TRUE(store_->MoveMessage(waitingMoved, two, error)) << error;
  NID copy = 0;
  // Copied before the update below, so the copy keeps the old subject, which check looks for in
  // Two.
  ASSERT_TRUE(store_->CopyMessage(waitingUpdated, two, copy, error)) << error;

  // A recipient less, an attachment more, another subject, read now.
  MessageData changed;
  ASSERT_TRUE(store_->ReadMessage(storedUpdated, changed, error)) << error;
  // UnicodeMessage gives three recipients, so two are left.
  changed.recipients.pop_back();
  changed.attachments.push_back(MakeFileAttachment("neu.bin", PatternBytes(70000, 3)));
  changed.props[PidTagSubject] = PropValue::Unicode("stored, updated twice");
  changed.props[PidTagMessageFlags] = PropValue::Long(MSGFLAG_READ);
  ASSERT_TRUE(store_->UpdateMessage(storedUpdated, changed, error)) << error;
  MessageData waiting;
  ASSERT_TRUE(store_->ReadMessage(waitingUpdated, waiting, error)) << error;
  waiting.attachments.clear();
  waiting.props[PidTagSubject] = PropValue::Unicode("waiting, updated twice");
  ASSERT_TRUE(store_->UpdateMessage(waitingUpdated, waiting, error)) << error;

  // Run before and after the reopen, so the same state must come from the open store and from the
  // file.
  auto check = [&] {
    EXPECT_EQ(Subjects(one), (std::vector<std::string>{"stored, kept", "stored, updated twice", "waiting, updated twice"}));
    EXPECT_EQ(Subjects(two), (std::vector<std::string>{"stored, moved", "waiting, moved", "waiting, updated"}));
    // Seven were added; two were deleted and two moved away, which leaves three. The three unread
    // ones were deleted, moved and marked read, so none is left.
    EXPECT_EQ(Counts(one), std::make_pair(3, 0));
    // Two moved in and one copied; only the moved stored message is unread.
    EXPECT_EQ(Counts(two), std::make_pair(3, 1));
    NID folder = 0;
    std::string e;
    EXPECT_TRUE(store_->FolderOfMessage(storedMoved, folder, e) && folder == two) << e;
    EXPECT_FALSE(store_->FolderOfMessage(storedDeleted, folder, e));
    MessageData read;
    ASSERT_TRUE(store_->ReadMessage(storedUpdated, read, e)) << e;
    EXPECT_EQ(read.recipients.size(), 2u);
    ASSERT_EQ(read.attachments.size(), 1u);
    EXPECT_EQ(Sha(read.attachments[0].data), Sha(PatternBytes(70000, 3)));
    ASSERT_TRUE(store_->ReadMessage(copy, read, e)) << e;
    EXPECT_EQ(GetText(read.props, TagId(PidTagBody)), "Text of waiting, updated");
    EXPECT_EQ(read.recipients.size(), 3u);
  };
  check();
  Reopen(true);
  check();
  // Changes after a reopen go to stored rows only.
  ASSERT_TRUE(store_->MoveMessage(storedMoved, one, error)) << error;
  ASSERT_TRUE(store_->DeleteMessage(copy, error)) << error;
  Reopen(false);
  EXPECT_EQ(Subjects(two), (std::vector<std::string>{"waiting, moved"}));
  EXPECT_EQ(Counts(one), std::make_pair(4, 1));
}

TEST_P(StoreChanges, EightBitTextsKeepTheirCodePageThroughAnUpdate) {
  const NID folder = Folder(store_->IpmSubtree(), "Кириллица");
  MessageData m;
  m.props[PidTagMessageCodepage] = PropValue::Long(1251);
  // The tag is given the 8-bit string type; the code page above says how its characters are
  // stored.
  m.props[MakeTag(TagId(PidTagSubject), PT_STRING8)] = PropValue::String8("Привет, мир");
  m.props[MakeTag(TagId(PidTagBody), PT_STRING8)] = PropValue::String8("Съешь же ещё этих мягких булок");
  NID nid = 0;
  std::string error;
  ASSERT_TRUE(store_->AddMessage(folder, m, nid, error)) << error;
  MessageData read;
  ASSERT_TRUE(store_->ReadMessage(nid, read, error)) << error;
  read.props[PidTagImportance] = PropValue::Long(2);
  ASSERT_TRUE(store_->UpdateMessage(nid, read, error)) << error;
  Reopen(false);
  ASSERT_TRUE(store_->ReadMessage(nid, read, error)) << error;
  EXPECT_EQ(GetText(read.props, TagId(PidTagSubject)), "Привет, мир");
  EXPECT_EQ(GetText(read.props, TagId(PidTagBody)), "Съешь же ещё этих мягких булок");
}

TEST_P(StoreChanges, DeletedSpaceIsReused) {
  // Adds 24 messages with 120000 bytes attached to each, 2.88 MB in all. Seeds 1 to 24 and 100 to
  // 123 do not overlap, so no seed is used in both folders.
  auto fill = [&](NID folder, uint32_t seed) {
    for (uint32_t i = 0; i < 24; ++i) {
      MessageData m = UnicodeMessage("big " + std::to_string(i), "x");
      m.attachments.push_back(MakeFileAttachment("big.bin", PatternBytes(120000, seed + i)));
      NID nid = 0;
      std::string error;
      ASSERT_TRUE(store_->AddMessage(folder, m, nid, error)) << error;
    }
  };
  const NID first = Folder(store_->IpmSubtree(), "First");
  fill(first, 1);
  Reopen(true);
  const uint64_t before = std::filesystem::file_size(path_);
  std::string error;
  ASSERT_TRUE(store_->DeleteFolder(first, error)) << error;
  fill(Folder(store_->IpmSubtree(), "Second"), 100);
  Reopen(false);
  const uint64_t after = std::filesystem::file_size(path_);
  // The second folder's ~2.9 MB went where the first one's were; at most one map interval more.
  EXPECT_LE(after, before + 253952) << "before " << before << ", after " << after;
}

TEST_P(StoreChanges, AFileReopenedAndExtendedManyTimesHoldsExactlyItsMessages) {
  std::map<std::string, std::set<std::string>> expected;  // folder name → subjects
  std::map<std::string, NID> folders;
  for (const char* name : {"Alpha", "Beta", "Gamma"}) {
    folders[name] = Folder(store_->IpmSubtree(), name);
    expected[name];
  }
  std::map<std::string, NID> nids;  // subject → message
  int next = 0;
  // Each round adds three messages per folder, deletes one from Alpha and moves one from Beta to
  // Gamma. After eight rounds 64 of the 72 messages are left: 16, 16 and 32.
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::string error;
    for (int i = 0; i < 9; ++i, ++next) {
      const std::string name = i % 3 == 0 ? "Alpha" : i % 3 == 1 ? "Beta" : "Gamma";
      const std::string subject = "m" + std::to_string(next);
      nids[subject] = Add(folders[name], subject, next % 2 == 0);
      expected[name].insert(subject);
    }
    // The oldest message of Alpha goes, the oldest of Beta moves to Gamma.
    auto takeOldest = [&](const std::string& folder) {
      // The set cannot be empty here: three subjects went into each folder earlier in the round.
      std::string oldest = *expected[folder].begin();
      expected[folder].erase(oldest);
      return oldest;
    };
    const std::string gone = takeOldest("Alpha");
    ASSERT_TRUE(store_->DeleteMessage(nids[gone], error)) << error;
    const std::string moved = takeOldest("Beta");
    ASSERT_TRUE(store_->MoveMessage(nids[moved], folders["Gamma"], error)) << error;
    expected["Gamma"].insert(moved);
    // Even rounds go on in this store; odd ones are checked through a read-only store and reopened
    // for writing below.
    Reopen(round % 2 == 0);
    for (const auto& [name, subjects] : expected) {
      const auto listed = Subjects(folders[name]);
      EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), subjects) << name;
      // Comparing sets would not show a message listed twice, so the folder's own count is checked
      // as well.
      EXPECT_EQ(Counts(folders[name]).first, static_cast<int32_t>(subjects.size())) << name;
    }
    if (!store_->Writable()) Reopen(true);
  }
}

TEST(SharedStore, ThreadsAndSessionsOfOneProcessLoseNothing) {
  testing_support::TempDir dir;
  const std::string path = dir / "shared.pst";
  std::string error;
  NID folders[2] = {0, 0};
  {
    auto store = PstStore::Create(path, "Shared", error);
    ASSERT_TRUE(store) << error;
    ASSERT_TRUE(store->CreateFolder(store->IpmSubtree(), "Eins", "IPF.Note", folders[0], error)) << error;
    ASSERT_TRUE(store->CreateFolder(store->IpmSubtree(), "Zwei", "IPF.Note", folders[1], error)) << error;
    ASSERT_TRUE(store->Close(error)) << error;
  }
  OpenError why = OpenError::kNone;
  OpenOptions options;
  options.writable = true;
  auto first = PstStore::OpenShared(path, options, why, error);
  ASSERT_TRUE(first) << error;
  // A second session, through another spelling of the path, gets the same instance.
  auto second = PstStore::OpenShared(dir.path() + "/./shared.pst", options, why, error);
  ASSERT_EQ(first.get(), second.get()) << error;

  constexpr int kPerThread = 60;
  // Each thread gets its own shared_ptr by value, so the store lives as long as a thread uses it.
  auto work = [&](std::shared_ptr<PstStore> store, int thread) {
    for (int i = 0; i < kPerThread; ++i) {
      NID nid = 0;
      std::string e;
      const auto m = UnicodeMessage("t" + std::to_string(thread) + " " + std::to_string(i), "x");
      EXPECT_TRUE(store->AddMessage(folders[i % 2], m, nid, e)) << e;
      // Flushes after the 20th, 40th and 60th add, so they can fall between the adds of the other
      // threads.
      if (i % 20 == 19) {
        EXPECT_TRUE(store->Flush(e)) << e;
      }
    }
  };
  std::thread a(work, first, 0), b(work, second, 1), c(work, first, 2);
  a.join();
  b.join();
  c.join();
  // Both handles point at one store, so this only drops a reference, and the single Close below
  // ends it for both.
  second.reset();
  ASSERT_TRUE(first->Close(error)) << error;
  first.reset();
  ExpectValidPst(path);
  auto store = PstStore::Open(path, false, error);
  ASSERT_TRUE(store) << error;
  std::set<std::string> subjects;
  for (NID folder : folders) {
    std::vector<TableRow> rows;
    ASSERT_TRUE(store->ListContents(folder, rows, error)) << error;
    for (const auto& row : rows) subjects.insert(GetText(row.values, TagId(PidTagSubject)));
  }
  // Thread and number make every subject unique, so the set reaches 3 × 60 = 180 only if no add
  // was lost.
  EXPECT_EQ(subjects.size(), 3u * kPerThread);
}

// Adds that wait for one another are written and committed together; each still gets its own
// answer: an add that is refused fails alone, with its own reason.
TEST(SharedStore, AddsCommittedTogetherEachGetTheirOwnAnswer) {
  testing_support::TempDir dir;
  const std::string path = dir / "together.pst";
  std::string error;
  auto store = PstStore::Create(path, "Together", error);
  ASSERT_TRUE(store) << error;
  NID folder = 0;
  ASSERT_TRUE(store->CreateFolder(store->IpmSubtree(), "Eingang", "IPF.Note", folder, error)) << error;
  // Gives an id that was once valid but whose folder is gone.
  NID gone = 0;
  ASSERT_TRUE(store->CreateFolder(store->IpmSubtree(), "Weg", "IPF.Note", gone, error)) << error;
  ASSERT_TRUE(store->DeleteFolder(gone, error)) << error;
  std::string goneError;
  {
    NID nid = 0;
    // The error of an add made alone is the yardstick: the refused adds in the threads must report
    // the very same text.
    ASSERT_FALSE(store->AddMessage(gone, UnicodeMessage("vorher", "x"), nid, goneError));
    ASSERT_FALSE(goneError.empty());
  }
  constexpr int kThreads = 4;
  constexpr int kPerThread = 80;
  // Sized before the threads start; each one writes only to its own set, so no lock is needed.
  std::vector<std::set<NID>> added(kThreads);
  auto work = [&](int thread) {
    // Odd threads add to the folder that was deleted.
    const bool refused = thread % 2 == 1;
    for (int i = 0; i < kPerThread; ++i) {
      NID nid = 0;
      std::string e;
      const auto m = UnicodeMessage("t" + std::to_string(thread) + " " + std::to_string(i), "x");
      const bool ok = store->AddMessage(refused ? gone : folder, m, nid, e);
      if (refused) {
        EXPECT_FALSE(ok);
        EXPECT_EQ(nid, 0u);
        EXPECT_EQ(e, goneError);
      } else {
        EXPECT_TRUE(ok) << e;
        EXPECT_NE(nid, 0u);
        added[thread].insert(nid);
      }
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(work, t);
  for (auto& t : threads) t.join();
  ASSERT_TRUE(store->Close(error)) << error;
  store.reset();
  ExpectValidPst(path);
  store = PstStore::Open(path, false, error);
  ASSERT_TRUE(store) << error;
  std::vector<TableRow> rows;
  ASSERT_TRUE(store->ListContents(folder, rows, error)) << error;
  std::set<NID> listed;
  std::set<std::string> subjects;
  for (const auto& row : rows) {
    listed.insert(row.rowId);
    subjects.insert(GetText(row.values, TagId(PidTagSubject)));
  }
  std::set<NID> expected;
  for (const auto& nids : added) expected.insert(nids.begin(), nids.end());
  EXPECT_EQ(listed, expected);
  // Two of the four threads add to the existing folder: 2 × 80 = 160 subjects.
  EXPECT_EQ(subjects.size(), (kThreads / 2) * static_cast<std::size_t>(kPerThread));
  // Every message is where its add said: its subject names the thread that added it.
  for (int t = 0; t < kThreads; t += 2) {
    for (NID nid : added[t]) {
      MessageData m;
      ASSERT_TRUE(store->ReadMessage(nid, m, error)) << error;
      // rfind with position 0 tests for a prefix; the space after the number keeps t1 from
      // matching t10.
      EXPECT_EQ(GetText(m.props, TagId(PidTagSubject)).rfind("t" + std::to_string(t) + " ", 0), 0u);
    }
  }
}

TEST(SharedStore, ReadersInAnotherProcessSeeAWholeFileWhileItIsWritten) {
  testing_support::TempDir dir;
  const std::string path = dir / "busy.pst";
  std::string error;
  NID folder = 0;
  {
    // The store is closed again before the fork, so the child does not inherit an open one.
    auto store = PstStore::Create(path, "Busy", error);
    ASSERT_TRUE(store) << error;
    ASSERT_TRUE(store->CreateFolder(store->IpmSubtree(), "Eingang", "IPF.Note", folder, error)) << error;
    ASSERT_TRUE(store->Close(error)) << error;
  }
  int ready[2];
  // The pipe carries one byte, sent once the child has the store open; without it the check for a
  // second writer could run too early.
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t writer = ::fork();
  // The child leaves through _exit, which runs no destructors, so the TempDir it inherited is not
  // destroyed twice. The codes 2 to 5 say which step failed.
  if (writer == 0) {
    auto store = PstStore::Open(path, true, error);
    if (!store) ::_exit(2);
    const char go = 1;
    if (::write(ready[1], &go, 1) != 1) ::_exit(3);
    for (int i = 0;; ++i) {
      NID nid = 0;
      if (!store->AddMessage(folder, UnicodeMessage("busy " + std::to_string(i), "x"), nid, error)) ::_exit(4);
      // Bursts of five changes, then a pause: a reader that opens in a pause reads everything.
      if (i % 5 == 4) {
        if (!store->Flush(error)) ::_exit(5);
        ::usleep(50000);
      }
    }
  }
  // The writer never ends by itself: it is killed whichever way this test leaves, or it would
  // write on after the test and keep the test run waiting for it.
  struct KillWriter {
    pid_t pid;
    int status = 0;
    bool done = false;
    // Acts once, whether called by hand or from the destructor: after waitpid the pid may belong
    // to another process, and a second kill could hit that one.
    void operator()() {
      if (done) return;
      done = true;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
    ~KillWriter() { (*this)(); }
  } killWriter{writer};
  char go = 0;
  ASSERT_EQ(::read(ready[0], &go, 1), 1);
  // A second writer is refused while the first one writes.
  EXPECT_EQ(PstStore::Open(path, true, error), nullptr);
  EXPECT_NE(error.find("in use"), std::string::npos) << error;
  int opens = 0, wholeReads = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  while (std::chrono::steady_clock::now() < end) {
    auto store = PstStore::Open(path, false, error);
    ASSERT_TRUE(store) << "open " << opens << ": " << error;
    ++opens;
    std::vector<TableRow> rows;
    FolderInfo info;
    // The writer may change the file under an open reader. A failed read is accepted only if the
    // error asks to open it again.
    if (!store->ListContents(folder, rows, error) || !store->GetFolder(folder, info, error)) {
      EXPECT_NE(error.find("open it again"), std::string::npos) << error;
      continue;
    }
    // Both come from one open store, so they have to agree even while the writer goes on.
    EXPECT_EQ(info.contentCount, static_cast<int32_t>(rows.size()));
    bool whole = true;
    for (const auto& row : rows) {
      MessageData m;
      if (!store->ReadMessage(row.rowId, m, error)) {
        EXPECT_NE(error.find("open it again"), std::string::npos) << error;
        whole = false;
        break;
      }
      EXPECT_EQ(GetText(m.props, TagId(PidTagSubject)), GetText(row.values, TagId(PidTagSubject)));
    }
    if (whole) ++wholeReads;
  }
  // Called by hand here because status is filled only by waitpid.
  killWriter();
  const int status = killWriter.status;
  EXPECT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself with " << WEXITSTATUS(status);
  // At least one reader must get through everything; otherwise the loop would pass with nothing
  // but failed reads.
  EXPECT_GT(wholeReads, 0) << opens << " opens";
}

}  // namespace
}  // namespace msg_test

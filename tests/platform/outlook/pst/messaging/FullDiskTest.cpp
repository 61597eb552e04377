// A full disk: the add that finds no room fails with the system's text and the folder's name (and
// so does every later change, never "no message NID is left"), the file closes clean with every
// message whose add returned, and with room again the next writer goes on.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "MessagingTestUtil.h"
#include "tests/support/TestSupport.h"

namespace msg_test {
namespace {

std::set<std::string> SubjectsOf(PstStore& store, NID folder) {
  std::vector<TableRow> rows;
  std::string error;
  EXPECT_TRUE(store.ListContents(folder, rows, error)) << error;
  std::set<std::string> subjects;
  for (const auto& row : rows) subjects.insert(GetText(row.values, TagId(PidTagSubject)));
  return subjects;
}

MessageData BigMessage(int i) {
  MessageData m = UnicodeMessage("Voll " + std::to_string(i), "Text " + std::to_string(i));
  m.attachments.push_back(MakeFileAttachment("teil.bin", PatternBytes(90000, static_cast<uint32_t>(i))));
  return m;
}

// Big messages fill the file a few at a time; many small ones over several folders leave hundreds of
// rows waiting for their tables when the disk fills, which the close must still write.
struct FillCase {
  const char* name;
  int folders;
  bool big;
};

MessageData FillMessage(const FillCase& c, int i) {
  return c.big ? BigMessage(i) : UnicodeMessage("Voll " + std::to_string(i), std::string(3000, 'x'));
}

// The case's folders in a new store.
std::vector<NID> MakeFolders(PstStore& store, const FillCase& c) {
  std::vector<NID> folders;
  std::string error;
  for (int f = 0; f < c.folders; ++f) {
    NID folder = 0;
    EXPECT_TRUE(store.CreateFolder(store.IpmSubtree(), "Eingang " + std::to_string(f), "IPF.Note", folder, error))
        << error;
    folders.push_back(folder);
  }
  return folders;
}

// Adds the case's messages round the folders until an add fails: the subjects of those whose add
// returned go into `added`, and the failure's text is returned (empty when none failed).
std::string FillUntilRefused(PstStore& store, const FillCase& c, const std::vector<NID>& folders,
                             std::set<std::string>& added) {
  std::string error;
  for (int i = 0; i < 5000; ++i) {
    NID nid = 0;
    if (!store.AddMessage(folders[i % folders.size()], FillMessage(c, i), nid, error)) return error;
    added.insert("Voll " + std::to_string(i));
  }
  return {};
}

// The subjects the folders of a file list, as a reader opens it.
std::set<std::string> ListedSubjects(const std::string& path, const std::vector<NID>& folders) {
  std::set<std::string> listed;
  std::string error;
  auto store = PstStore::Open(path, false, error);
  EXPECT_TRUE(store) << error;
  if (!store) return listed;
  for (NID folder : folders) {
    const std::set<std::string> subjects = SubjectsOf(*store, folder);
    listed.insert(subjects.begin(), subjects.end());
  }
  return listed;
}

class FullDisk : public ::testing::TestWithParam<FileFormat> {};
INSTANTIATE_TEST_SUITE_P(Formats, FullDisk, ::testing::ValuesIn(BothFormats()), FormatTestName());

TEST_P(FullDisk, AnAddThatFindsNoRoomFailsWithTheSystemsTextAndTheFileClosesClean) {
  for (const FillCase& c : {FillCase{"big messages, one folder", 1, true}, FillCase{"small messages, three folders", 3, false}}) {
    SCOPED_TRACE(c.name);
    testing_support::SmallDisk disk(3u << 20);
    if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
    // Room that is given back later.
    testing_support::WriteFileBytes(disk / "platz.bin", std::vector<uint8_t>(1u << 20, 7));
    const std::string path = disk / "voll.pst";
    std::string error;
    auto store = PstStore::Create(path, "Voll", error, GetParam());
    ASSERT_TRUE(store) << error;
    const std::vector<NID> folders = MakeFolders(*store, c);
    std::set<std::string> added;
    const std::string failure = FillUntilRefused(*store, c, folders, added);
    ASSERT_FALSE(failure.empty()) << "the disk never filled up";
    ASSERT_GT(added.size(), 2u);
    EXPECT_EQ(failure.rfind("There is not enough space on the disk: No space left on device (" + disk.path() + ")", 0),
              0u)
        << failure;
    // Callers decide by the kind, not the words.
    EXPECT_EQ(store->ChangeFailure().failure, win::Failure::NoSpace) << store->ChangeFailure().text;
    EXPECT_EQ(store->ChangeFailure().systemError, ENOSPC);
    // Every later change says the same, however it fails.
    NID nid = 0;
    EXPECT_FALSE(store->AddMessage(folders[0], UnicodeMessage("klein", "x"), nid, error));
    EXPECT_NE(error.find("There is not enough space on the disk"), std::string::npos) << error;
    EXPECT_FALSE(store->CreateFolder(store->IpmSubtree(), "Neu", "IPF.Note", nid, error));
    EXPECT_NE(error.find("There is not enough space on the disk"), std::string::npos) << error;
    // The close writes the rows that waited for their tables into the room kept for it.
    EXPECT_TRUE(store->Close(error)) << error;
    store.reset();
    ExpectValidPst(path);
    EXPECT_EQ(ListedSubjects(path, folders), added);

    // With room again, the next writer goes on.
    ASSERT_EQ(::unlink((disk / "platz.bin").c_str()), 0);
    store = PstStore::Open(path, true, error);
    ASSERT_TRUE(store) << error;
    ASSERT_TRUE(store->AddMessage(folders[0], BigMessage(1000), nid, error)) << error;
    ASSERT_TRUE(store->Close(error)) << error;
    ExpectValidPst(path);
  }
}

// Threads adding at once commit their adds together: an add that would find no room beside those
// put before it in the same commit waits for their commit and is then refused on its own, so that
// the disk is met before anything of a change is written and the file closes clean with every
// message whose add returned. (Met in the middle of a commit, it stopped the file as a failed write
// does: the close could not write the waiting rows, and the file was left unclosed.)
TEST(FullDisk, AddsCommittedTogetherMeetTheFullDiskBeforeTheyWriteAndTheFileClosesClean) {
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    testing_support::SmallDisk disk(2u << 20);
    if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
    const std::string path = disk / "zusammen.pst";
    std::string error;
    auto store = PstStore::Create(path, "Zusammen", error, FileFormat::kUnicode);
    ASSERT_TRUE(store) << error;
    NID folder = 0;
    ASSERT_TRUE(store->CreateFolder(store->IpmSubtree(), "Eingang", "IPF.Note", folder, error)) << error;
    std::mutex lock;
    std::set<std::string> added;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&, t] {
        for (int i = t; i < 4000; i += 4) {
          // Big and small messages mixed, so that an add of either kind may be the one that meets it.
          MessageData m = i % 3 == 0 ? BigMessage(i) : UnicodeMessage("Voll " + std::to_string(i), std::string(2000, 'x'));
          NID nid = 0;
          std::string why;
          if (!store->AddMessage(folder, m, nid, why)) return;
          std::lock_guard guard(lock);
          added.insert("Voll " + std::to_string(i));
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    ASSERT_GT(added.size(), 4u);
    EXPECT_EQ(store->ChangeFailure().failure, win::Failure::NoSpace) << store->ChangeFailure().text;
    EXPECT_TRUE(store->Close(error)) << error;
    store.reset();
    ExpectValidPst(path);
    EXPECT_EQ(ListedSubjects(path, {folder}), added);
  }
}

// An ANSI file at its largest size: the add that would pass it fails with a text that names the
// limit, as a change that finds no room does (before it writes anything), and the file closes
// clean with every message whose add returned, never past the limit.
TEST(AnsiLimit, AnAddThatWouldPassTheLargestSizeFailsWithItsTextAndTheFileClosesClean) {
  for (const FillCase& c : {FillCase{"big messages, one folder", 1, true}, FillCase{"small messages, three folders", 3, false}}) {
    SCOPED_TRACE(c.name);
    AnsiFileLimit limit(3u << 20);
    testing_support::TempDir dir;
    const std::string path = dir / "ansi.pst";
    std::string error;
    auto store = PstStore::Create(path, "Voll", error, FileFormat::kAnsi);
    ASSERT_TRUE(store) << error;
    const uint64_t largest = store->LargestFileSize();
    EXPECT_LE(largest, 3u << 20);
    const std::vector<NID> folders = MakeFolders(*store, c);
    std::set<std::string> added;
    const std::string failure = FillUntilRefused(*store, c, folders, added);
    ASSERT_GT(added.size(), 2u);
    EXPECT_EQ(failure, PstStore::LargestFileSizeText());
    EXPECT_NE(failure.find("ANSI"), std::string::npos) << failure;
    EXPECT_EQ(store->ChangeFailure().failure, win::Failure::NoSpace) << store->ChangeFailure().text;
    EXPECT_EQ(store->ChangeFailure().systemError, EFBIG);
    NID nid = 0;
    EXPECT_FALSE(store->AddMessage(folders[0], UnicodeMessage("klein", "x"), nid, error));
    EXPECT_EQ(error, PstStore::LargestFileSizeText());
    EXPECT_TRUE(store->Close(error)) << error;
    store.reset();
    ExpectValidPst(path);
    EXPECT_LE(std::filesystem::file_size(path), largest);
    EXPECT_EQ(ListedSubjects(path, folders), added);
  }
}

TEST(FullDisk, ANewFileThatFindsNoRoomIsNotLeftBehind) {
  testing_support::SmallDisk disk(1u << 20);
  if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
  testing_support::WriteFileBytes(disk / "platz.bin", std::vector<uint8_t>(900u << 10, 7));
  std::string error;
  EXPECT_FALSE(PstStore::Create(disk / "neu.pst", "Neu", error));
  EXPECT_NE(error.find("There is not enough space on the disk: No space left on device"), std::string::npos) << error;
  EXPECT_EQ(testing_support::ListNames(disk.path()), std::vector<std::string>{"platz.bin"});
  win::Status status;
  EXPECT_FALSE(PstStore::Create(disk / "neu.pst", "Neu", status));
  EXPECT_EQ(status.failure, win::Failure::NoSpace) << status.text;
  EXPECT_EQ(status.text, error);
  EXPECT_EQ(testing_support::ListNames(disk.path()), std::vector<std::string>{"platz.bin"});
}

}  // namespace
}  // namespace msg_test

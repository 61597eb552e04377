// The parts of a mailbox backup on their own: the retry queue (each item queued at most the
// attempt count of times, worked off at a folder's end, what is left recorded as failed), the
// item log with the real library (lookups, the running marker, the catch-up with a real PST after
// a kill) and the PST rotation over real PST files (names and the split size).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>

#include "common/session/TargetCopy.h"
#include "runner/mailbox/MailboxItemLog.h"
#include "runner/mailbox/PstRotation.h"
#include "runner/mailbox/RetryQueue.h"
#include "tests/runner/mailbox/MailboxTestUtil.h"

namespace {

using namespace mailbox_test;

std::vector<std::string> Ids(const std::deque<QueuedItem>& items) {
  std::vector<std::string> ids;
  for (const QueuedItem& item : items) ids.push_back(item.entryId);
  return ids;
}

TEST(RetryQueue, AnItemGoesInAtMostTheAttemptCountUntilTheQueueIsWorkedOff) {
  for (const auto& [attempts, allowed] : std::vector<std::pair<int, int>>{{0, 1}, {1, 1}, {3, 3}}) {
    SCOPED_TRACE(attempts);
    CRetryQueue queue;
    int went = 0;
    while (queue.Add({"A", "Angebot", "0x8004060C"}, attempts)) ++went;
    EXPECT_EQ(went, allowed);
    EXPECT_FALSE(queue.Add({"", "ohne Schlüssel", "x"}, attempts)) << "an item without a key cannot be had again";
    EXPECT_TRUE(queue.Add({"B", "Budget", "y"}, attempts));
    std::vector<std::string> expected(static_cast<std::size_t>(allowed), "A");
    expected.push_back("B");
    EXPECT_EQ(Ids(queue.TakeAll()), expected);
    EXPECT_TRUE(queue.Empty());
    EXPECT_FALSE(queue.Add({"A", "Angebot", "again"}, attempts)) << "taken out is not worked off";

    // Worked off at the folder's end, the counts start over.
    CRetryQueue::DrainSteps steps;
    steps.waitForItemThreads = [] {};
    steps.walkEnds = [] { return false; };
    steps.keepTarget = [] { return true; };
    steps.retryAll = [] {};
    steps.recordFailed = [](const QueuedItem&) {};
    EXPECT_TRUE(queue.Drain(steps));
    EXPECT_TRUE(queue.Add({"A", "Angebot", "next folder"}, attempts));
  }
}

// A folder's end: the queue goes round until it is empty, an item queued again by its item thread
// as long as it may be; when the walk ends or the PST cannot go on, what is left is recorded as
// failed with its last text, in order.
TEST(RetryQueue, DrainingWorksTheQueueOffOrRecordsWhatIsLeft) {
  const struct {
    const char* name;
    bool bMeetsTheStoreAgain;  // each round copies A; B goes back into the queue
    int endsAfterRounds;       // the walk ends after this many rounds (-1: never)
    int lostAfterRounds;       // the PST cannot go on after this many rounds (-1: never)
    bool kept;
    std::vector<std::string> recorded;  // by the drain, in order
    int rounds;
    std::vector<std::string> failedByThreads;  // not queued again: the attempts are used up
  } cases[] = {
      {"every item copied in the first round", false, -1, -1, true, {}, 1, {}},
      {"queued again until the attempts are used up", true, -1, -1, true, {}, 3, {"B"}},
      {"the walk ends", false, 0, -1, true, {"A", "B"}, 0, {}},
      {"the walk ends after a round", true, 1, -1, true, {"B"}, 1, {}},
      {"no next file", false, -1, 0, false, {"A", "B"}, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    constexpr int kAttempts = 3;
    CRetryQueue queue;
    ASSERT_TRUE(queue.Add({"A", "Angebot", "MAPI_E_NETWORK_ERROR"}, kAttempts));
    ASSERT_TRUE(queue.Add({"B", "Budget", "0x8004060C"}, kAttempts));
    int rounds = 0;
    int waits = 0;
    std::vector<std::string> failedByThreads;
    std::vector<std::string> recorded;
    std::vector<std::string> texts;
    CRetryQueue::DrainSteps steps;
    steps.waitForItemThreads = [&] { ++waits; };
    steps.walkEnds = [&] { return c.endsAfterRounds >= 0 && rounds >= c.endsAfterRounds; };
    steps.keepTarget = [&] { return c.lostAfterRounds < 0 || rounds < c.lostAfterRounds; };
    steps.retryAll = [&] {
      ++rounds;
      for (QueuedItem& item : queue.TakeAll()) {
        if (!c.bMeetsTheStoreAgain || item.entryId != "B") continue;
        if (!queue.Add(item, kAttempts)) failedByThreads.push_back(item.entryId);
      }
    };
    steps.recordFailed = [&](const QueuedItem& item) {
      recorded.push_back(item.entryId);
      texts.push_back(item.error);
    };
    EXPECT_EQ(queue.Drain(steps), c.kept);
    EXPECT_TRUE(queue.Empty()) << "nothing is dropped and nothing stays";
    EXPECT_EQ(recorded, c.recorded);
    if (!recorded.empty()) {
      EXPECT_EQ(texts.back(), "0x8004060C") << "recorded with its last text";
    }
    EXPECT_EQ(rounds, c.rounds);
    EXPECT_EQ(failedByThreads, c.failedByThreads);
    EXPECT_EQ(waits, rounds + 1) << "the item threads are waited for before every look at the queue";
  }
}

class MailboxParts : public MailboxWorld {};

TEST_F(MailboxParts, TheItemLogFindsWhatItLoggedAndNothingDuringAStop) {
  bool stop = false;
  CMailboxItemLog log(jobId_, mailbox_->strMailboxKey, [&] { return stop; });
  ASSERT_TRUE(log.Open());
  EXPECT_FALSE(log.Contains("0001"));
  log.Add("O'Brien's Angebot", "0001");
  const std::string longId(600, 'E');
  log.Add("lang", longId);
  // Texts of every UTF-8 length go through the library's conversion: two, three and four bytes.
  const std::string wide = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x80\x94 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80";
  log.Add(wide, "0002");
  for (const std::string& id : {std::string("0001"), std::string("  0001 "), longId, std::string(511, 'E')}) {
    EXPECT_TRUE(log.Contains(id)) << id.size();
  }
  EXPECT_FALSE(log.Contains("   ")) << "a blank identifier is never found";
  EXPECT_FALSE(log.Contains("0001'--")) << "a quote cannot change the question";
  stop = true;
  EXPECT_FALSE(log.Contains("0001")) << "during a stop nothing is looked up";

  EXPECT_EQ(log.MarkerPath(), ItemLogPath() + ".running");
  EXPECT_FALSE(log.MarkerFound());
  log.AddToMarker("/b/ignored.pst");
  EXPECT_FALSE(log.MarkerFound()) << "no file is named while no marker is set";
  log.SetMarker("/b/X.pst");
  log.AddToMarker("/b/X1.pst");
  log.AddToMarker("/b/X.pst");
  EXPECT_TRUE(log.MarkerFound());
  EXPECT_EQ(log.MarkedFiles(), (std::vector<std::string>{"/b/X.pst", "/b/X1.pst"}));
  const mode_t mask = ::umask(022);  // a usual umask: the marker names the user's files, and is the user's alone
  log.AddToMarker("/b/X2.pst");
  ::umask(mask);
  struct stat marker {};
  ASSERT_EQ(::stat(log.MarkerPath().c_str(), &marker), 0);
  EXPECT_EQ(marker.st_mode & 0777, 0600u);
  EXPECT_EQ(log.MarkedFiles(), (std::vector<std::string>{"/b/X.pst", "/b/X1.pst", "/b/X2.pst"}));
  log.RemoveMarker();
  EXPECT_FALSE(log.MarkerFound());
  EXPECT_TRUE(log.MarkedFiles().empty());
  log.Disconnect();
  EXPECT_EQ(ItemLogRows(), (std::vector<std::pair<std::string, std::string>>{{"0001", "O'Brien's Angebot"},
                                                                             {std::string(511, 'E'), "lang"},
                                                                             {"0002", wide}}));
}

// What a killed run left: copies in the PST whose rows are missing from the log. Every one of
// every folder is entered once (the item-log library's open group can hold thousands of rows),
// and one logged before is not entered again.
TEST_F(MailboxParts, TheItemLogCatchesUpWithTheCopiesOfEveryFolder) {
  CPSTTarget target;
  std::string error;
  std::string profile;
  const std::string path = program_ / "kopie.pst";
  ASSERT_TRUE(target.OpenPSTTarget(path, "Kopie", error, 0, true, "", profile)) << error;
  auto fill = [&](const std::string& folders, const std::string& classes, const std::string& prefix, int count) {
    ASSERT_TRUE(target.CreatePSTTargetFolderPath(folders, classes, error)) << error;
    ASSERT_TRUE(target.FolderHelper.GetCurrentFolderItems());
    COleDispatchDriver& items = target.FolderHelper.m_currentItems;
    for (int i = 1; i <= count; ++i) {
      LPDISPATCH raw = nullptr;
      items.InvokeHelper(rdo::Items::Add, DISPATCH_METHOD, VT_DISPATCH, &raw, {com::Variant("IPM.Note")});
      COleDispatchDriver item(raw);
      const std::string id = prefix + std::to_string(i);
      item.InvokeHelper(rdo::Item::Field, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr,
                        {com::Variant(SourceEntryIdDaslName()), com::Variant(id)});
      fake_mailbox::Put(item, 0x0037001F, "Betreff " + id);
      item.InvokeHelper(rdo::Item::Save, DISPATCH_METHOD, VT_EMPTY, nullptr);
    }
  };
  const std::string sep = "<<VSFOLDERTag>>";
  fill("Posteingang" + sep, "IPF.Note" + sep, "P", 65);
  fill("Posteingang" + sep + "Projekte" + sep, "IPF.Note" + sep + "IPF.Note" + sep, "U", 2);

  CMailboxItemLog log(jobId_, mailbox_->strMailboxKey, [] { return false; });
  ASSERT_TRUE(log.Open());
  log.Add("Betreff P64", "P64");  // logged before the kill
  log.CatchUpWithPst(target.RootFolder);
  std::set<std::string> logged;
  log.Disconnect();
  for (const auto& [id, subject] : ItemLogRows()) {
    EXPECT_EQ(subject, "Betreff " + id);
    EXPECT_TRUE(logged.insert(id).second) << id << " logged twice";
  }
  std::set<std::string> expected{"U1", "U2"};
  for (int i = 1; i <= 65; ++i) expected.insert("P" + std::to_string(i));
  EXPECT_EQ(logged, expected);
}

class PstRotation : public MailboxWorld {
 protected:
  std::string PathOf(const std::string& name) const { return PstFolder() + "/" + name; }
  CPSTTarget target_;
};

TEST_F(PstRotation, FilesFollowTheBaseNameAndTheSplitSize) {
  CPstRotation rotation(target_, Job());
  std::string error;
  ASSERT_EQ(rotation.OpenFirst(*mailbox_, error), CPstRotation::Opened::Yes) << error;
  EXPECT_EQ(rotation.CurrentPath(), PathOf("Mailbox(anna_berg_corp).pst"));
  EXPECT_TRUE(win::PathExists(rotation.CurrentPath()));
  EXPECT_TRUE(rotation.HasRoom());
  ASSERT_TRUE(rotation.OpenNext(error)) << error;
  EXPECT_EQ(rotation.CurrentPath(), PathOf("Mailbox(anna_berg_corp)1.pst"));
  ASSERT_TRUE(rotation.OpenNext(error)) << error;
  EXPECT_EQ(rotation.CurrentPath(), PathOf("Mailbox(anna_berg_corp)2.pst"));
  EXPECT_EQ(rotation.StartPath(), PathOf("Mailbox(anna_berg_corp).pst"));
  EXPECT_FALSE(rotation.MetFullDisk());

  // A run goes on in the file its entry names, and after it in "<that name><n>".
  mailbox_->strBackupPstName = "Mailbox(anna_berg_corp)1.pst";
  CPstRotation later(target_, Job());
  ASSERT_EQ(later.OpenFirst(*mailbox_, error), CPstRotation::Opened::Yes) << error;
  EXPECT_EQ(later.BaseName(), "Mailbox(anna_berg_corp)1");
  EXPECT_EQ(later.CurrentPath(), PathOf("Mailbox(anna_berg_corp)1.pst"));
  ASSERT_TRUE(later.OpenNext(error)) << error;
  EXPECT_EQ(later.CurrentPath(), PathOf("Mailbox(anna_berg_corp)11.pst"));

  // A file at the split size is not opened: the next item goes into the next file.
  target_.ClosePSTTarget();
  Job().settings.nSplitUnit = kSplitUnitMegabytes;
  Job().settings.nSplitSize = 0;
  CPstRotation full(target_, Job());
  EXPECT_EQ(full.OpenFirst(*mailbox_, error), CPstRotation::Opened::Full);
  EXPECT_FALSE(target_.IsOpen());
  EXPECT_FALSE(full.HasRoom());
  EXPECT_EQ(full.StartPath(), PathOf("Mailbox(anna_berg_corp)1.pst"));

  // A backup directory that is not a full path is refused.
  Job().backupDirectory.strPath = "relativ/Sicherung";
  CPstRotation nowhere(target_, Job());
  EXPECT_EQ(nowhere.OpenFirst(*mailbox_, error), CPstRotation::Opened::No);
  EXPECT_EQ(error, "The job names no backup directory for its PST files.");
  EXPECT_FALSE(nowhere.OpenNext(error));
}

// A backup directory the job's folder cannot be made in: the reason is the system's, about that
// folder, and not what opening a PST file in a missing folder would say.
TEST_F(PstRotation, AJobFolderThatCannotBeMadeSaysWhy) {
  testing_support::ReadOnlyFolder readOnly;
  if (!readOnly.Usable()) GTEST_SKIP() << readOnly.Why();
  Job().backupDirectory.strPath = readOnly.path();
  CPstRotation rotation(target_, Job());
  std::string error;
  EXPECT_EQ(rotation.OpenFirst(*mailbox_, error), CPstRotation::Opened::No);
  const std::string folder = readOnly / Job().header.strJobName;
  EXPECT_EQ(error.rfind("The folder \"" + folder + "\" could not be made: ", 0), 0u) << error;
  EXPECT_TRUE(error.find("Read-only file system") != std::string::npos ||
              error.find("Permission denied") != std::string::npos)
      << error;
  error.clear();
  EXPECT_FALSE(rotation.OpenNext(error));
  EXPECT_EQ(error.rfind("The folder \"" + folder + "\" could not be made: ", 0), 0u) << error;
}

}  // namespace


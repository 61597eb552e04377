// Whole mailbox backups through the job run's starter: a mailbox played by fake objects, copied
// into real PST files with the real item log. The folder walk and its records, PST rotation with
// the job re-saved, later runs, stop and pause, folder and class filters, failed items, a full
// store, and the item log catching up after a killed run.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

#include "platform/outlook/rdo/PstFiles.h"
#include "platform/win/messaging/MessageLoop.h"
#include "tests/runner/mailbox/MailboxTestUtil.h"
#include "tools/pstcheck/PstCheck.h"

namespace {

using namespace mailbox_test;
using fake_mailbox::FolderSetup;
using fake_mailbox::ItemSetup;

const std::string kSep = "<<VSFOLDERTag>>";

ItemSetup Item(const std::string& id, const std::string& subject, const std::string& body = "Text") {
  ItemSetup item;
  item.entryId = id;
  item.subject = subject;
  item.body = body;
  return item;
}

std::vector<std::string> Subjects(const std::vector<ItemSetup>& items) {
  std::vector<std::string> subjects;
  for (const ItemSetup& item : items) subjects.push_back(item.subject);
  return subjects;
}

std::vector<std::string> Sorted(std::vector<std::string> texts) {
  std::sort(texts.begin(), texts.end());
  return texts;
}

class MailboxBackup : public MailboxWorld {
 protected:
  void SetUp() override {
    MailboxWorld::SetUp();
    FolderSetup inbox{"Posteingang"};
    inbox.items = {Item("A1", "Angebot"), Item("A2", "O'Brien's <<EID>> Rückfrage"), Item("A3", "Rechnung")};
    FolderSetup projects{"Projekte Ü"};
    projects.items = {Item("B1", "Plan"), Item("B2", "Budget")};
    inbox.folders = {projects};
    FolderSetup calendar{"Kalender", "IPF.Appointment"};
    calendar.items = {Item("C1", "Termin")};
    calendar.items[0].messageClass = "IPM.Appointment";
    world_.top.folders = {inbox, calendar};
  }
  std::string PstPath(const std::string& name) const { return PstFolder() + "/" + name; }
};

TEST_F(MailboxBackup, EveryFolderIsCopiedIntoThePstAndASecondRunCopiesNothing) {
  const RunResult first = Run();
  EXPECT_EQ(first.mailbox.status, kMailboxStatusCompleted);
  EXPECT_EQ(first.mailbox.failureText.GetText(), "");
  EXPECT_EQ(first.mailbox.exported, 6);
  EXPECT_NE(first.mailbox.startTime, 0.0);
  EXPECT_GE(first.mailbox.endTime, first.mailbox.startTime);
  const std::string pst = PstPath("Mailbox(anna_berg_corp).pst");
  EXPECT_EQ(first.mailbox.pstFiles.GetText(), pst);
  EXPECT_EQ(PstFiles(), std::vector<std::string>{"Mailbox(anna_berg_corp).pst"});

  // One record per folder part: written when it starts (2) and when it ends (3).
  std::vector<std::string> completed;
  for (const auto& folder : first.folders) {
    if (folder.status == kFolderStatusCompleted) completed.push_back(folder.FolderPath().GetText());
    EXPECT_EQ(folder.PstFile().GetText(), pst);
  }
  EXPECT_EQ(completed, (std::vector<std::string>{"Posteingang", "Posteingang" + kSep + "Projekte Ü", "Kalender"}));
  EXPECT_EQ(first.CountItems(kItemResultExported), 6);

  auto contents = PstContents(pst);
  EXPECT_EQ(Sorted(contents["Posteingang"]), Sorted(Subjects(world_.top.folders[0].items)));
  EXPECT_EQ(Sorted(contents["Posteingang/Projekte Ü"]), Sorted({"Plan", "Budget"}));
  EXPECT_EQ(contents["Kalender"], std::vector<std::string>{"Termin"});
  EXPECT_EQ(contents.count("Darunter"), 0u);
  const auto check = pstcheck::CheckPstFile(pst);
  EXPECT_EQ(check.verdict, pstcheck::Verdict::kValid) << check.message;

  auto rows = ItemLogRows();
  std::set<std::pair<std::string, std::string>> logged(rows.begin(), rows.end());
  EXPECT_TRUE(logged.contains({"A2", "O'Brien's <<EID>> Rückfrage"})) << "subjects are stored exactly as they are";
  EXPECT_EQ(rows.size(), 6u);
  EXPECT_FALSE(win::PathExists(ItemLogPath() + ".running")) << "a run that ended leaves no marker";
  EXPECT_NE(ItemLogQueryPlan(BuildItemLogLookupStatement("x")).find("USING"), std::string::npos)
      << "every item's question to the log is answered by an index, not by reading the whole table";

  const RunResult second = Run();
  EXPECT_EQ(second.mailbox.status, kMailboxStatusCompleted);
  EXPECT_EQ(second.mailbox.exported, 0);
  EXPECT_EQ(second.mailbox.alreadyExported, 6);
  EXPECT_EQ(second.CountItems(kItemResultAlreadyExported), 6);
  EXPECT_EQ(second.items.size(), 6u);
  EXPECT_EQ(PstContents(pst), contents);
  EXPECT_EQ(ItemLogRows().size(), 6u);
}

TEST_F(MailboxBackup, PstFilesRotateAtTheSplitSizeAndALaterRunGoesOnInTheNewestFile) {
  Job().settings.nSplitUnit = kSplitUnitMegabytes;
  Job().settings.nSplitSize = 1;
  std::string body(180 * 1024, 'x');
  for (std::size_t i = 0; i < body.size(); i += 7) body[i] = static_cast<char>('a' + i % 26);
  FolderSetup big{"Groß"};
  for (int i = 1; i <= 12; ++i) big.items.push_back(Item("G" + std::to_string(i), "Anhang " + std::to_string(i), body));
  FolderSetup small{"Klein"};
  small.items = {Item("K1", "kurz")};
  big.folders = {small};
  world_.top.folders = {big};

  const RunResult first = Run();
  EXPECT_EQ(first.mailbox.status, kMailboxStatusCompleted) << first.mailbox.failureText.GetText();
  const std::vector<std::string> files = PstFiles();
  ASSERT_GE(files.size(), 3u);
  EXPECT_EQ(files[0], "Mailbox(anna_berg_corp).pst");
  EXPECT_EQ(files[1], "Mailbox(anna_berg_corp)1.pst");

  // Every item is in exactly one file, in its own folder path; every file is valid.
  std::multiset<std::string> all;
  std::string listed;
  for (const std::string& file : files) {
    const auto check = pstcheck::CheckPstFile(PstPath(file));
    EXPECT_EQ(check.verdict, pstcheck::Verdict::kValid) << file << ": " << check.message;
    for (const auto& [folder, subjects] : PstContents(PstPath(file))) {
      for (const std::string& subject : subjects) {
        all.insert(subject);
        EXPECT_EQ(folder, subject == "kurz" ? "Groß/Klein" : "Groß") << subject;
      }
    }
    listed += (listed.empty() ? "" : " , ") + PstPath(file);
  }
  EXPECT_EQ(all.size(), 13u);
  EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), 13u);
  EXPECT_EQ(first.mailbox.pstFiles.GetText(), listed) << "the files in the order they were opened";

  // A split inside the folder ends its part as completed and starts a new part from 0 (the last
  // file may have been started for the sub-folder's item).
  int parts = 0;
  int exported = 0;
  for (const auto& folder : first.folders) {
    if (folder.FolderPath().GetText() != "Groß" || folder.status != kFolderStatusCompleted) continue;
    ++parts;
    exported += folder.exported;
    EXPECT_LT(folder.exported, 12);
  }
  EXPECT_GE(parts, 2);
  EXPECT_EQ(exported, 12);

  // The job file names the newest file for this mailbox.
  JobDefinition saved;
  std::string error;
  ASSERT_TRUE(LoadJobFile(jobId_, saved, error)) << error;
  ASSERT_EQ(saved.mailboxes.size(), 1u);
  EXPECT_EQ(saved.mailboxes.front()->strBackupPstName, files.back());
  EXPECT_EQ(mailbox_->strBackupPstName, files.back());

  // The next run starts in that file (or the next one when it is full) with what is new.
  world_.top.folders[0].folders[0].items.push_back(Item("K2", "neu"));
  const RunResult second = Run();
  EXPECT_EQ(second.mailbox.exported, 1);
  EXPECT_EQ(second.mailbox.alreadyExported, 13);
  EXPECT_EQ(second.mailbox.pstFiles.GetText().rfind(PstPath(files.back()), 0), 0u) << second.mailbox.pstFiles.GetText();
}

TEST_F(MailboxBackup, TheJobNameAndTheStoredPstNameNeverLeadOutOfTheBackupDirectory) {
  Job().header.strJobName = "../../Ausbruch";
  mailbox_->strBackupPstName = "../../../tmp/fremd.pst";
  const RunResult result = Run();
  EXPECT_EQ(result.mailbox.status, kMailboxStatusCompleted);
  const std::string folder = program_ / "Sicherung/....Ausbruch";
  EXPECT_EQ(result.mailbox.pstFiles.GetText(), folder + "/fremd.pst");
  EXPECT_TRUE(win::PathExists(folder + "/fremd.pst"));
  EXPECT_EQ(mailbox_->strBackupPstName, "fremd.pst");
}

TEST_F(MailboxBackup, AFileDeletedDuringTheRunIsFollowedByANewOne) {
  Job().settings.nItemThreads = 1;
  world_.afterCopy = [this](const std::string& id) {
    if (id == "A1") fs::remove(PstFolder() + "/Mailbox(anna_berg_corp).pst");
  };
  const RunResult result = Run();
  EXPECT_EQ(result.mailbox.status, kMailboxStatusCompleted);
  // The name is free again, so the new file takes it.
  const std::string path = PstFolder() + "/Mailbox(anna_berg_corp).pst";
  EXPECT_EQ(PstFiles(), std::vector<std::string>{"Mailbox(anna_berg_corp).pst"});
  EXPECT_EQ(result.mailbox.pstFiles.GetText(), path + " , " + path);
  const auto contents = PstContents(path);
  EXPECT_EQ(contents.at("Posteingang" "/Projekte Ü").size(), 2u);
  EXPECT_EQ(contents.at("Kalender").size(), 1u);
}

TEST_F(MailboxBackup, AStopBeforeTheStartEndsTheMailboxStoppedWithoutADatabase) {
  RunState = kRunStateStop;
  const RunResult result = Run();
  EXPECT_EQ(result.mailbox.status, kMailboxStatusStopped);
  EXPECT_FALSE(win::PathExists(ItemLogPath()));
  EXPECT_TRUE(PstFiles().empty());
  EXPECT_TRUE(result.items.empty());
}

TEST_F(MailboxBackup, AStopDuringTheWalkEndsEveryThreadAndTheMailboxStopped) {
  world_.afterCopy = [this](const std::string&) {
    if (world_.copies.load() == 2) RunState = kRunStateStop;
  };
  const RunResult result = Run();
  EXPECT_EQ(result.mailbox.status, kMailboxStatusStopped);
  EXPECT_LT(result.mailbox.exported, 6);
  EXPECT_EQ(result.mailbox.exported, world_.copies.load()) << "every copy that was made is recorded";
  EXPECT_EQ(result.mailbox.failed, 0);
  EXPECT_EQ(ItemLogRows().size(), static_cast<std::size_t>(world_.copies.load()));
  ASSERT_FALSE(result.folders.empty());
  EXPECT_EQ(result.folders.back().status, kFolderStatusStopped);
  EXPECT_TRUE(win::PathExists(ItemLogPath() + ".running") == false);

  // The next run copies the rest.
  RunState = kRunStateRunning;
  world_.afterCopy = nullptr;
  const RunResult next = Run();
  EXPECT_EQ(next.mailbox.status, kMailboxStatusCompleted);
  EXPECT_EQ(next.mailbox.exported + result.mailbox.exported, 6);
}

// Copies slower than the walk's reads: the walk hands items on while every item slot is busy, and
// the item threads take them from there one after the other. Each is still copied once, into its
// own folder (the walk waits for the items handed on before the next folder), and recorded once.
TEST_F(MailboxBackup, ItemsReadWhileEverySlotIsBusyAreEachCopiedOnceIntoTheirFolder) {
  Job().settings.nItemThreads = 2;
  FolderSetup first{"Eingang"};
  for (int i = 1; i <= 90; ++i) first.items.push_back(Item("E" + std::to_string(i), "Eingang " + std::to_string(i)));
  FolderSetup second{"Ablage"};
  for (int i = 1; i <= 40; ++i) second.items.push_back(Item("F" + std::to_string(i), "Ablage " + std::to_string(i)));
  world_.top.folders = {first, second};
  world_.afterCopy = [](const std::string&) { std::this_thread::sleep_for(std::chrono::milliseconds(2)); };

  const RunResult result = Run();
  EXPECT_EQ(result.mailbox.status, kMailboxStatusCompleted) << result.mailbox.failureText.GetText();
  EXPECT_EQ(result.mailbox.exported, 130);
  EXPECT_EQ(result.CountItems(kItemResultExported), 130);
  EXPECT_EQ(result.items.size(), 130u);
  EXPECT_EQ(ItemLogRows().size(), 130u);
  const auto contents = PstContents(PstPath("Mailbox(anna_berg_corp).pst"));
  ASSERT_EQ(contents.count("Eingang"), 1u);
  ASSERT_EQ(contents.count("Ablage"), 1u);
  EXPECT_EQ(Sorted(contents.at("Eingang")), Sorted(Subjects(first.items)));
  EXPECT_EQ(Sorted(contents.at("Ablage")), Sorted(Subjects(second.items)));
  std::map<std::string, int> exportedByFolder;
  for (const auto& folder : result.folders) {
    if (folder.status == kFolderStatusCompleted) exportedByFolder[folder.FolderPath().GetText()] += folder.exported;
  }
  EXPECT_EQ(exportedByFolder["Eingang"], 90);
  EXPECT_EQ(exportedByFolder["Ablage"], 40);
  // Every item record of a folder was written before the next folder began: the records name
  // the folders in the walk's order.
  bool secondBegun = false;
  for (const auto& item : result.items) {
    const bool inSecond = item.subject.rfind("Ablage", 0) == 0;
    EXPECT_FALSE(secondBegun && !inSecond) << item.subject << " recorded after the next folder's items";
    secondBegun = secondBegun || inSecond;
  }

}

// A stop among items that wait for a thread records every copy made and nothing else, and the next
// run copies the rest.
TEST_F(MailboxBackup, AStopWhileItemsWaitForAThreadRecordsEveryCopyMadeAndNothingElse) {
  Job().settings.nItemThreads = 2;
  FolderSetup first{"Eingang"};
  for (int i = 1; i <= 90; ++i) first.items.push_back(Item("E" + std::to_string(i), "Eingang " + std::to_string(i)));
  world_.top.folders = {first};
  world_.afterCopy = [this](const std::string&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (world_.copies.load() >= 30) RunState = kRunStateStop;
  };
  const RunResult stopped = Run();
  EXPECT_EQ(stopped.mailbox.status, kMailboxStatusStopped);
  EXPECT_EQ(stopped.mailbox.exported, world_.copies.load()) << "every copy that was made is recorded";
  EXPECT_LT(stopped.mailbox.exported, 90);
  EXPECT_EQ(stopped.mailbox.failed, 0);
  EXPECT_EQ(stopped.items.size(), static_cast<std::size_t>(stopped.mailbox.exported));
  EXPECT_EQ(ItemLogRows().size(), static_cast<std::size_t>(world_.copies.load()));
  RunState = kRunStateRunning;
  world_.afterCopy = nullptr;
  const RunResult next = Run();
  EXPECT_EQ(next.mailbox.status, kMailboxStatusCompleted);
  EXPECT_EQ(next.mailbox.exported + stopped.mailbox.exported, 90);
}

TEST_F(MailboxBackup, APauseHoldsEveryThreadUntilTheRunGoesOn) {
  std::atomic<bool> paused{false};
  world_.afterCopy = [&](const std::string&) {
    if (world_.copies.load() == 2) {
      RunState = kRunStatePaused;
      paused = true;
    }
  };
  RunResult result;
  std::thread run([&] { result = Run(); });
  while (!paused) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  const int held = world_.copies.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(world_.copies.load(), held) << "no copy is made while the run is paused";
  EXPECT_LT(held, 6);
  RunState = kRunStateRunning;
  run.join();
  EXPECT_EQ(result.mailbox.status, kMailboxStatusCompleted);
  EXPECT_EQ(result.mailbox.exported, 6);
}

TEST_F(MailboxBackup, FolderAndClassFilters) {
  JobItemFilter& filter = Job().itemFilter;
  filter.bFoldersOn = true;
  filter.bFoldersInclude = false;
  filter.folderNames = {"posteingang"};
  filter.bClassesOn = true;
  filter.bClassesInclude = false;
  filter.messageClasses = {"IPM.Appointment"};
  const RunResult result = Run();
  EXPECT_EQ(result.mailbox.status, kMailboxStatusCompleted);
  ASSERT_GE(result.folders.size(), 2u);
  EXPECT_EQ(result.folders[1].FolderPath().GetText(), "Posteingang");
  EXPECT_EQ(result.folders[1].status, kFolderStatusExcluded);
  EXPECT_EQ(result.folders[1].statusText.GetText(), "Excluded Folder");
  // Its sub-folder is walked on its own path and copied; the filtered appointment is recorded.
  EXPECT_EQ(result.mailbox.exported, 2);
  EXPECT_EQ(result.mailbox.filtered, 1);
  EXPECT_EQ(result.CountItems(kItemResultFiltered), 1);
  const auto contents = PstContents(PstPath("Mailbox(anna_berg_corp).pst"));
  EXPECT_EQ(contents.count("Posteingang"), 1u) << "the path of the sub-folder is made";
  EXPECT_TRUE(contents.at("Posteingang").empty());
  EXPECT_EQ(contents.at("Posteingang/Projekte Ü").size(), 2u);
}

TEST_F(MailboxBackup, AMailboxWithItemsThatFailedDoesNotEndAsCompleted) {
  world_.top.folders[0].items[0].copyFailures = {"refused 1", "refused 2", "refused 3"};
  world_.top.folders[0].items[2].unreadable = true;
  const RunResult result = Run();
  EXPECT_EQ(result.mailbox.status, kMailboxStatusFailed);
  EXPECT_EQ(result.mailbox.failureText.GetText(), "2 items could not be exported");
  EXPECT_EQ(result.mailbox.failed, 2);
  EXPECT_EQ(result.mailbox.exported, 4);
  EXPECT_EQ(world_.copyAttempts["A1"], 3);
  std::set<std::string> errors;
  for (const auto& item : result.items) {
    if (item.result == kItemResultFailed) errors.insert(item.errorText);
  }
  EXPECT_EQ(errors, (std::set<std::string>{"refused 3", "The item cannot be read [MAPI_E_CORRUPT_DATA]"}));
  EXPECT_EQ(ItemLogRows().size(), 4u);

  // Once the items can be had, the next run copies them and the mailbox completes.
  world_.top.folders[0].items[2].unreadable = false;
  const RunResult next = Run();
  EXPECT_EQ(next.mailbox.status, kMailboxStatusCompleted);
  EXPECT_EQ(next.mailbox.exported, 2);
}

TEST_F(MailboxBackup, AFolderThatCannotBeReadFailsTheMailbox) {
  // A folder without a name (a server's path with an empty level, as "a//b") and one whose name
  // cannot be read: neither can be made in the PST, and each counts, with what is below it.
  FolderSetup unnamed{""};
  unnamed.items = {Item("X1", "nie")};
  unnamed.folders = {FolderSetup{"Darunter", "IPF.Note", {Item("X2", "auch nie")}}};
  FolderSetup unreadable{"Geheim"};
  unreadable.nameUnreadable = true;
  unreadable.items = {Item("X3", "auch das nicht")};
  world_.top.folders.insert(world_.top.folders.begin() + 1, unnamed);
  world_.top.folders.push_back(unreadable);
  const RunResult result = Run();
  EXPECT_EQ(result.mailbox.status, kMailboxStatusFailed);
  EXPECT_EQ(result.mailbox.failureText.GetText(), "2 folders could not be read or made in the PST file");
  EXPECT_EQ(result.mailbox.exported, 6) << "every other folder is copied";
  const auto contents = PstContents(PstPath("Mailbox(anna_berg_corp).pst"));
  EXPECT_EQ(contents.count("Darunter"), 0u);
  EXPECT_EQ(contents.at("Kalender"), std::vector<std::string>{"Termin"});
}

TEST_F(MailboxBackup, AServerThatStaysAwayEndsTheMailboxAndTheNextRunCopiesTheRest) {
  // The server goes after the tenth copy and does not come back: the mailbox does not try item
  // after item for hours, but ends once reading has failed for the time limit; what was not
  // copied counts as failed and is not logged, so the next run copies it. Items the walk had read
  // before the server went are copied (they wait for the item thread in memory).
  g_mailboxTimings.readRetryMs = 20;
  g_mailboxTimings.serverAwayLimitMs = 150;
  FolderSetup& inbox = world_.top.folders[0];
  // More items than may wait for the item thread, so that the server goes while the walk is in
  // the folder.
  for (int i = 0; i < 300; ++i) inbox.items.push_back(Item("M" + std::to_string(i), "Nachricht " + std::to_string(i)));
  const int inboxItems = static_cast<int>(inbox.items.size());
  Job().settings.nItemThreads = 1;
  world_.afterCopy = [this](const std::string&) {
    if (world_.copies.load() == 10) world_.serverAway = true;
  };
  const RunResult away = Run();
  world_.afterCopy = nullptr;
  EXPECT_EQ(away.mailbox.status, kMailboxStatusFailed);
  const std::string text = away.mailbox.failureText.GetText();
  EXPECT_EQ(text.rfind("The mail server could not be reached for ", 0), 0u) << text;
  EXPECT_NE(text.find("0x80040115"), std::string::npos) << text;
  EXPECT_NE(text.find("; " + std::to_string(away.mailbox.failed) + " items could not be exported"), std::string::npos)
      << text;
  const int copied = world_.copies.load();
  EXPECT_GE(copied, 10);
  EXPECT_LT(copied, inboxItems);
  EXPECT_EQ(away.mailbox.exported, copied) << "every copy made is recorded";
  EXPECT_EQ(away.mailbox.exported + away.mailbox.failed, inboxItems) << "every item of the folder is counted";
  EXPECT_EQ(away.CountItems(kItemResultFailed), away.mailbox.failed) << "each failed item has its record";
  EXPECT_LT(world_.readsWhileAway.load(), 3 * 10) << "reading stopped at the time limit";
  EXPECT_EQ(ItemLogRows().size(), static_cast<std::size_t>(copied));
  const auto contents = PstContents(PstPath("Mailbox(anna_berg_corp).pst"));
  EXPECT_EQ(contents.count("Kalender"), 0u) << "the walk went no further";

  world_.serverAway = false;
  const RunResult back = Run();
  EXPECT_EQ(back.mailbox.status, kMailboxStatusCompleted) << back.mailbox.failureText.GetText();
  EXPECT_EQ(back.mailbox.alreadyExported, copied);
  EXPECT_EQ(back.mailbox.exported, inboxItems - copied + 3);
  const auto all = PstContents(PstPath("Mailbox(anna_berg_corp).pst"));
  EXPECT_EQ(Sorted(all.at("Posteingang")), Sorted(Subjects(world_.top.folders[0].items))) << "every item once";
}

TEST_F(MailboxBackup, ItemsThatMeetAFullStoreAreRetriedAtTheEndOfTheFolderThenFailed) {
  const uint64_t limit = rdo::PstSizeLimit();
  rdo::SetPstSizeLimit(3 * 1048576);
  world_.top.folders[0].items[1].body = std::string(4 * 1048576, 'z');
  const RunResult result = Run();
  rdo::SetPstSizeLimit(limit);
  EXPECT_EQ(result.mailbox.status, kMailboxStatusFailed);
  EXPECT_EQ(result.mailbox.exported, 5);
  EXPECT_EQ(result.mailbox.failed, 1);
  EXPECT_EQ(world_.copyAttempts["A2"], 1 + Job().settings.nMapiAttempts) << "queued as often as the attempts allow";
  ST_ITEM_RUN_RECORD failed;
  for (const auto& item : result.items) {
    if (item.result == kItemResultFailed) failed = item;
  }
  EXPECT_EQ(failed.entryId, "A2");
  EXPECT_NE(failed.errorText.find("0x8004060C"), std::string::npos) << failed.errorText;
  EXPECT_EQ(ItemLogRows().size(), 5u);
}

TEST_F(MailboxBackup, AfterAKilledRunTheItemLogCatchesUpWithThePst) {
  const std::string first = "Mailbox(anna_berg_corp).pst";
  const std::string second = "Mailbox(anna_berg_corp)1.pst";
  struct Case {
    const char* what;
    int bigFolder, bigItem;  // the item that fills the file (-1: none)
    bool rotated;  // the run went on in further files
    const char* missingRows;  // rows a kill took: copies saved but not logged, or not committed
    bool marked;  // the killed run's marker names the files it copied into (an older one names none)
  };
  const std::vector<Case> cases = {
      {"file below the split size", -1, -1, false, "'B2', 'C1'", false},
      // The next run starts a new file; the killed run's last copies are in the one the entry names.
      {"file at the split size", 1, 0, false, "'B2', 'C1'", true},
      // The killed run went on in further files, and rows still missing are of copies in the
      // first: the marker names every file.
      {"run went on in the next file", 0, 1, true, "'A1', 'A2'", true},
  };
  const auto mailbox = world_.top;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    world_.top = mailbox;
    fs::remove_all(PstFolder());
    Job().settings.nSplitUnit = kSplitUnitMegabytes;
    Job().settings.nSplitSize = 1;
    if (c.bigFolder >= 0) world_.top.folders[c.bigFolder].items[c.bigItem].body = std::string(1100 * 1024, 'v');
    ASSERT_EQ(Run().mailbox.exported, 6);
    const std::vector<std::string> files = PstFiles();
    ASSERT_EQ(files.front(), first);
    ASSERT_EQ(files.size() > 1, c.rotated);
    if (c.rotated) {
      ASSERT_EQ(files[1], second);
      const std::vector<std::string> inbox = Sorted(PstContents(PstPath(first))["Posteingang"]);
      for (const std::string subject : {"Angebot", "O'Brien's <<EID>> Rückfrage"}) {
        ASSERT_TRUE(std::binary_search(inbox.begin(), inbox.end(), subject)) << "A1 and A2 are in the first file";
      }
    }
    std::vector<std::map<std::string, std::vector<std::string>>> contents;
    for (const std::string& file : files) contents.push_back(PstContents(PstPath(file)));
    // The kill: the rows of the last copies are missing and the marker of the running mailbox is
    // still there.
    {
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open(ItemLogPath().c_str(), &db), SQLITE_OK);
      const std::string remove = std::string("DELETE FROM ItemLog WHERE EID IN (") + c.missingRows + ")";
      ASSERT_EQ(sqlite3_exec(db, remove.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
      sqlite3_close(db);
    }
    std::string marker;
    for (const std::string& file : files) marker += c.marked ? PstPath(file) + "\n" : std::string();
    testing_support::WriteFileText(ItemLogPath() + ".running", marker);
    const int copies = world_.copies.load();
    const RunResult next = Run();
    EXPECT_EQ(next.mailbox.status, kMailboxStatusCompleted);
    EXPECT_EQ(next.mailbox.exported, 0);
    EXPECT_EQ(next.mailbox.alreadyExported, 6);
    EXPECT_EQ(world_.copies.load(), copies) << "nothing is copied twice";
    for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(PstContents(PstPath(files[i])), contents[i]);
    EXPECT_EQ(ItemLogRows().size(), 6u);
  }
}

// Two mailboxes at once on the one job session, as the job run starts them: each with its own
// item log, PST file, records and job entry, while both re-save the job file.
TEST_F(MailboxBackup, TwoMailboxesShareTheJobSession) {
  auto other = std::make_unique<ST_MAILBOX_DETAIL>();
  other->strDisplayName = "Bert Sommer";
  other->strEmailAddress = "bert.sommer@corp.lan";
  other->strMailboxKey = CreateGUIDText();
  ST_MAILBOX_DETAIL* bert = other.get();
  Job().mailboxes.push_back(std::move(other));
  world_.otherStoreName = bert->strEmailAddress;
  const std::string runFolder = program_ / "parallel";
  fs::create_directory(runFolder);
  SetRunnerRunFolder(runFolder);
  {
    CJobOutlookSession session;
    session.Session().AttachDispatch(com::MakeObject<fake_mailbox::FakeSession>(world_).Detach());
    CWorkerSlotPool pool(2);
    CWorkerSlot& first = pool.AcquireFreeSlot();
    first.m_event.ResetEvent();
    CWorkerSlot& second = pool.AcquireFreeSlot();
    second.m_event.ResetEvent();
    CMailboxBackupThreads threads;
    ASSERT_TRUE(threads.Start(win::HWND{}, first, Job(), *mailbox_, session));
    ASSERT_TRUE(threads.Start(win::HWND{}, second, Job(), *bert, session));
    pool.WaitUntilAllFree();
  }
  const RunResult anna = ReadRun(runFolder);
  EXPECT_EQ(anna.mailbox.status, kMailboxStatusCompleted);
  EXPECT_EQ(anna.mailbox.exported, 6);
  EXPECT_EQ(PstFiles(), (std::vector<std::string>{"Mailbox(anna_berg_corp).pst", "Mailbox(bert_sommer_corp).pst"}));
  auto sorted = [](std::map<std::string, std::vector<std::string>> contents) {
    for (auto& [folder, subjects] : contents) std::sort(subjects.begin(), subjects.end());
    return contents;
  };
  EXPECT_EQ(sorted(PstContents(PstFolder() + "/Mailbox(bert_sommer_corp).pst")),
            sorted(PstContents(PstFolder() + "/Mailbox(anna_berg_corp).pst")));
  JobDefinition saved;
  std::string error;
  ASSERT_TRUE(LoadJobFile(jobId_, saved, error)) << error;
  ASSERT_EQ(saved.mailboxes.size(), 2u);
  EXPECT_EQ(saved.mailboxes.front()->strBackupPstName, "Mailbox(anna_berg_corp).pst");
  EXPECT_EQ(saved.mailboxes.back()->strBackupPstName, "Mailbox(bert_sommer_corp).pst");
  ST_MAILBOX_RUN_RECORD bertRecord;
  ASSERT_TRUE(LoadRunRecordFile(runFolder + "/ItemLog/" + bert->strMailboxKey + ".mb", bertRecord, error)) << error;
  EXPECT_EQ(bertRecord.status, kMailboxStatusCompleted);
  EXPECT_EQ(bertRecord.exported, 6);
}

// A window the test owns under the mailbox's title: another runner backs the mailbox up.
class OtherRunner : public win::CMessageWindow {
 public:
  win::LRESULT WindowProc(win::UINT, win::WPARAM, win::LPARAM) override { return 0; }
};

TEST_F(MailboxBackup, AMailboxThatIsNotOursIsLeftAlone) {
  OtherRunner other;
  ASSERT_TRUE(other.Create(GetMailboxWindowTitle(mailbox_->strMailboxKey)));
  RunResult result = Run();
  EXPECT_EQ(result.mailboxFiles, 0);
  EXPECT_FALSE(win::PathExists(ItemLogPath()));
  EXPECT_TRUE(PstFiles().empty());
  other.DestroyWindow();

  for (const char* key : {"", "../../evil", "{not-a-guid}"}) {
    mailbox_->strMailboxKey = key;
    result = Run();
    EXPECT_EQ(result.mailboxFiles, 0) << key;
    EXPECT_TRUE(PstFiles().empty());
  }
}

// A backup directory nothing can be written into: the mailbox fails with the reason the system
// gave for the job's folder, which is what its report shows.
TEST_F(MailboxBackup, ABackupDirectoryThatTakesNoFilesFailsTheMailboxWithTheSystemsWords) {
  testing_support::ReadOnlyFolder readOnly;
  if (!readOnly.Usable()) GTEST_SKIP() << readOnly.Why();
  Job().backupDirectory.strPath = readOnly.path();
  const RunResult result = Run();
  EXPECT_EQ(result.mailbox.status, kMailboxStatusFailed);
  const std::string text = result.mailbox.failureText.GetText();
  EXPECT_NE(text.find("could not be made: "), std::string::npos) << text;
  EXPECT_TRUE(text.find("Read-only file system") != std::string::npos || text.find("Permission denied") != std::string::npos)
      << text;
  EXPECT_EQ(text.find("does not exist"), std::string::npos) << text;
}

TEST_F(MailboxBackup, AMailboxThatCannotBeOpenedFailsWithTheReason) {
  world_.storeName = "someone.else@corp.lan";
  const RunResult result = Run();
  EXPECT_EQ(result.mailbox.status, kMailboxStatusFailed);
  EXPECT_NE(result.mailbox.failureText.GetText(), "");
  EXPECT_TRUE(PstFiles().empty());

  norvick::UnloadItemLogLibrary();
  world_.storeName = mailbox_->strEmailAddress;
  const RunResult noLog = Run();
  EXPECT_EQ(noLog.mailbox.status, kMailboxStatusFailed);
  EXPECT_EQ(noLog.mailbox.failureText.GetText(), "Connection failed to mailbox database to check already exported items");
  EXPECT_TRUE(PstFiles().empty());
}

}  // namespace

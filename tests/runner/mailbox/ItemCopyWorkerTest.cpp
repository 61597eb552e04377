// One item thread at a time, run on the test's thread against a copy target whose items do what
// each case asks: the result codes and counters, the item log, the attempts and their spacing, the
// retry queue, and what a stop does before and after a copy. The item log is the real library.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <set>

#include "common/session/TargetCopy.h"
#include "tests/runner/mailbox/MailboxTestUtil.h"

namespace {

using namespace mailbox_test;
using com::Args;
using com::Variant;

// The backup PST's items as the copy sees them: new items whose saves fail as the case says.
struct TargetScript {
  std::vector<std::string> saveFailures;  // one per save, in turn; then saves work
  int saves = 0;
  int saved = 0;
  std::vector<std::map<std::string, std::string>> savedFields;
  std::function<void()> onSave;
};

class TargetItem : public com::DispatchObject<TargetItem> {
 public:
  static constexpr std::string_view kTypeName = "TargetItem";
  explicit TargetItem(TargetScript& s) : script_(s) {}
  static std::span<const com::Member<TargetItem>> Members() {
    using M = com::Member<TargetItem>;
    static const M table[] = {
        {rdo::Item::Field, DISPATCH_PROPERTYPUT, "Fields", 2, 2,
         [](TargetItem& self, const Args& args, Variant&) {
           const std::string key = args[0].vt() == VT_BSTR ? args.Text(0) : std::to_string(args.Int(0));
           self.fields_[key] = args.Text(1);
         }},
        {rdo::Item::Save, DISPATCH_METHOD, "Save", 0, 0,
         [](TargetItem& self, const Args&, Variant&) {
           const std::size_t at = static_cast<std::size_t>(self.script_.saves++);
           if (self.script_.onSave) self.script_.onSave();
           if (at < self.script_.saveFailures.size() && !self.script_.saveFailures[at].empty()) {
             com::ThrowDispatchException(E_FAIL, self.script_.saveFailures[at]);
           }
           ++self.script_.saved;
           self.script_.savedFields.push_back(self.fields_);
         }},
        {rdo::Item::ImportFile, DISPATCH_METHOD, "Import", 2, 2,
         [](TargetItem&, const Args&, Variant&) { com::ThrowDispatchException(E_FAIL, "no import here"); }},
    };
    return table;
  }

 private:
  TargetScript& script_;
  std::map<std::string, std::string> fields_;
};

class TargetItems : public com::DispatchObject<TargetItems> {
 public:
  static constexpr std::string_view kTypeName = "TargetItems";
  explicit TargetItems(TargetScript& s) : script_(s) {}
  static std::span<const com::Member<TargetItems>> Members() {
    using M = com::Member<TargetItems>;
    static const M table[] = {{rdo::Items::Add, DISPATCH_METHOD, "Add", 1, 1,
                               [](TargetItems& self, const Args&, Variant& result) {
                                 result = com::MakeObject<TargetItem>(self.script_);
                               }}};
    return table;
  }

 private:
  TargetScript& script_;
};

class ItemCopyWorker : public MailboxWorld {
 protected:
  void SetUp() override {
    MailboxWorld::SetUp();
    runFolder_ = program_ / ("run" + mailbox_->strMailboxKey);
    fs::create_directory(runFolder_);
    SetRunnerRunFolder(runFolder_);
    const std::string key = mailbox_->strMailboxKey;
    norvick::CreateDataBase(ItemLogPath(), "", "", key);
    norvick::CreateTable(BuildItemLogCreateStatement(), key);
    ASSERT_TRUE(norvick::CheckDatabaseConnection(key));
    dialog_ = std::make_unique<CDlgThreadExportMailbox>(win::HWND{}, nullptr, mailbox_, nullptr, &Job());
    CRunReport& report = dialog_->Report();
    report.SetRunFolder(runFolder_);
    report.m_itemRecord.jobId = jobId_;
    report.m_itemRecord.mailboxKey = key;
    report.m_mailboxRecord.jobId.CopyTextToField(jobId_);
    report.m_mailboxRecord.mailboxKey.CopyTextToField(key);
    target_.FolderHelper.m_currentItems.AttachDispatch(com::MakeObject<TargetItems>(target_script_).Detach());
    world_.top.items = {{"0001", "Angebot"}};
  }
  void TearDown() override {
    dialog_.reset();
    norvick::DisconnectDataBase(mailbox_->strMailboxKey);
    MailboxWorld::TearDown();
  }

  // Runs the item thread's work for the item with that entry id (or none) and returns its slot.
  CWorkerSlot& Handle(const std::string& entryId) {
    slot_.Reset();
    slot_.m_event.ResetEvent();
    slot_.m_pOwnerDialog = dialog_.get();
    slot_.m_pCopyTarget = &target_;
    slot_.m_pReport = &dialog_->Report();
    if (fake_mailbox::ItemSetup* item = world_.FindItem(world_.top, entryId)) {
      slot_.m_item.AttachDispatch(com::MakeObject<fake_mailbox::FakeItem>(world_, *item).Detach());
    } else {
      slot_.m_strError = entryId;  // the read's failure text
    }
    ItemCopyThreadProc(&slot_);
    EXPECT_TRUE(slot_.m_event.IsSet()) << "every exit frees the slot";
    return slot_;
  }
  std::vector<ST_ITEM_RUN_RECORD> Items() { return ReadRun(runFolder_).items; }

  std::string runFolder_;
  std::unique_ptr<CDlgThreadExportMailbox> dialog_;
  CPSTTarget target_;
  TargetScript target_script_;
  CWorkerSlot slot_;
};

TEST_F(ItemCopyWorker, ACopiedItemIsLoggedAndCarriesItsSourceKey) {
  world_.top.items = {{"0001", "Angebot 'Q3' <<EID>>"}};
  Handle("0001");
  const auto items = Items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].result, kItemResultExported);
  EXPECT_EQ(items[0].entryId, "0001");
  EXPECT_EQ(items[0].subject, "Angebot 'Q3' <<EID>>");
  EXPECT_EQ(items[0].errorText, "");
  EXPECT_EQ(ItemLogRows(), (std::vector<std::pair<std::string, std::string>>{{"0001", "Angebot 'Q3' <<EID>>"}}));
  ASSERT_EQ(target_script_.savedFields.size(), 1u);
  EXPECT_EQ(target_script_.savedFields[0][SourceEntryIdDaslName()], "0001");
  EXPECT_EQ(dialog_->Report().m_mailboxRecord.exported, 1);
  EXPECT_EQ(dialog_->Report().m_folderRecord.exported, 1);

  // Handled again, it is found in the log and not copied.
  Handle("0001");
  EXPECT_EQ(Items().back().result, kItemResultAlreadyExported);
  EXPECT_EQ(target_script_.saves, 1);
  EXPECT_EQ(ItemLogRows().size(), 1u);
  EXPECT_EQ(dialog_->Report().m_mailboxRecord.alreadyExported, 1);
}

TEST_F(ItemCopyWorker, LongAndBlankEntryIdentifiers) {
  const std::string longId(600, 'E');
  world_.top.items = {{longId, "lang"}, {"   ", "leer"}};
  Handle(longId);
  ASSERT_EQ(ItemLogRows().size(), 1u);
  EXPECT_EQ(ItemLogRows()[0].first, std::string(511, 'E'));
  Handle(longId);
  EXPECT_EQ(Items().back().result, kItemResultAlreadyExported) << "looked up by its first 511 characters";
  // An identifier of blanks is never found, so such an item is copied every time.
  Handle("   ");
  Handle("   ");
  EXPECT_EQ(Items().back().result, kItemResultExported);
  EXPECT_EQ(world_.copyAttempts["   "], 2);
}

TEST_F(ItemCopyWorker, AFilteredItemIsNeitherLookedUpNorCopied) {
  Job().itemFilter.bClassesOn = true;
  Job().itemFilter.bClassesInclude = true;
  Job().itemFilter.messageClasses = {"IPM.Contact"};
  Handle("0001");
  EXPECT_EQ(Items().back().result, kItemResultFiltered);
  EXPECT_EQ(world_.copyAttempts["0001"], 0);
  EXPECT_EQ(dialog_->Report().m_mailboxRecord.filtered, 1);
  EXPECT_TRUE(ItemLogRows().empty());
}

TEST_F(ItemCopyWorker, CopyAttemptsAndTheirOutcome) {
  const struct {
    const char* name;
    int attempts;
    std::vector<std::string> copyFailures;
    std::vector<std::string> saveFailures;
    int32_t result;  // 0: nothing recorded
    std::string error;
    int copies;
    bool queued;
  } cases[] = {
      {"fails every time", 5, {"a", "b", "c", "d", "e", "f"}, {}, kItemResultFailed, "e", 5, false},
      {"one attempt with count 1", 1, {"a", "b"}, {}, kItemResultFailed, "a", 1, false},
      {"one attempt with count 0", 0, {"a", "b"}, {}, kItemResultFailed, "a", 1, false},
      {"works at the third attempt", 3, {"a", "b"}, {}, kItemResultExported, "", 3, false},
      // A copy whose save failed is not in the PST: it is tried again, and never logged as copied.
      {"save fails each time", 2, {}, {"disk says no", "disk says no"}, kItemResultFailed, "disk says no", 2, false},
      {"save fails once", 2, {}, {"disk says no"}, kItemResultExported, "", 2, false},
      // A lost connection or a full store at the save: the item waits in the retry queue.
      {"connection lost at the save", 3, {}, {"MAPI_E_NETWORK_ERROR"}, 0, "", 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    Job().settings.nMapiAttempts = c.attempts;
    g_mailboxTimings.copyRetryMs = 20;
    world_.copyAttempts.clear();
    target_script_.saves = 0;
    target_script_.saved = 0;
    target_script_.savedFields.clear();
    world_.top.items = {{"0001", "Angebot"}};
    world_.top.items[0].copyFailures = c.copyFailures;
    target_script_.saveFailures = c.saveFailures;
    const auto start = std::chrono::steady_clock::now();
    Handle("0001");
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(world_.copyAttempts["0001"], c.copies);
    EXPECT_GE(took, std::chrono::milliseconds(20 * (c.copies - 1))) << "attempts are spaced";
    const auto items = Items();
    if (c.result == 0) {
      EXPECT_TRUE(items.empty());
    } else {
      ASSERT_EQ(items.size(), 1u);
      EXPECT_EQ(items[0].result, c.result);
      EXPECT_EQ(items[0].errorText, c.error);
    }
    EXPECT_EQ(ItemLogRows().size(), c.result == kItemResultExported ? 1u : 0u);
    EXPECT_EQ(dialog_->RetryQueueLength(), c.queued ? 1u : 0u);
  }
}

TEST_F(ItemCopyWorker, AnItemIsQueuedAsOftenAsTheAttemptCountAllowsThenFailed) {
  Job().settings.nMapiAttempts = 2;
  target_script_.saveFailures = {"0x8004060C", "0x8004060C", "0x8004060C"};
  Handle("0001");
  Handle("0001");
  EXPECT_EQ(dialog_->RetryQueueLength(), 2u);
  EXPECT_TRUE(Items().empty()) << "nothing is recorded while the item waits";
  Handle("0001");
  EXPECT_EQ(dialog_->RetryQueueLength(), 2u);
  const auto items = Items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].result, kItemResultFailed);
  EXPECT_EQ(items[0].errorText, "0x8004060C");
  EXPECT_TRUE(ItemLogRows().empty());
}

TEST_F(ItemCopyWorker, ACopyThatNeverWorkedIsAFailureEvenWithALostConnection) {
  // Nothing was copied, so there is nothing to keep for a retry: the attempts decide.
  world_.top.items[0].copyFailures = {"MAPI_E_NETWORK_ERROR", "MAPI_E_NETWORK_ERROR", "MAPI_E_NETWORK_ERROR"};
  Handle("0001");
  EXPECT_EQ(Items().back().result, kItemResultFailed);
  EXPECT_EQ(Items().back().errorText, "MAPI_E_NETWORK_ERROR");
  EXPECT_TRUE(ItemLogRows().empty());
}

TEST_F(ItemCopyWorker, AnItemThatCouldNotBeReadIsRecordedAsFailed) {
  Handle("The item cannot be read [MAPI_E_CORRUPT_DATA]");
  auto items = Items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].result, kItemResultFailed);
  EXPECT_EQ(items[0].errorText, "The item cannot be read [MAPI_E_CORRUPT_DATA]");
  EXPECT_EQ(items[0].entryId, "");
  Handle("");
  EXPECT_EQ(Items().back().errorText, "Network Error");
  // A copied item after a failed one carries no error text.
  Handle("0001");
  EXPECT_EQ(Items().back().result, kItemResultExported);
  EXPECT_EQ(Items().back().errorText, "");
  EXPECT_EQ(dialog_->Report().m_mailboxRecord.failed, 2);
}

// The walk asks for the retry queue before every item: with nothing queued it hands nothing on and
// does not queue for the report lock behind the item threads.
TEST_F(ItemCopyWorker, AnEmptyRetryQueueIsPassedWithoutWaitingForTheReportLock) {
  CReportLock& lock = dialog_->Report().ReportLock();
  lock.Lock();
  auto walk = std::async(std::launch::async, [this] { dialog_->RetryQueuedItems(); });
  const bool passed = walk.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  lock.Unlock();
  walk.wait();
  EXPECT_TRUE(passed);
}

TEST_F(ItemCopyWorker, AStopBeforeTheCopyRecordsNothingAndAfterItTheCopyStillCounts) {
  RunState = kRunStateStop;
  Handle("0001");
  EXPECT_EQ(world_.copyAttempts["0001"], 0);
  RunState = kRunStateRunning;
  // The item-log lookup answers "not found" during a stop: no query runs then.
  EXPECT_TRUE(Items().empty());

  target_script_.onSave = [] { RunState = kRunStateStop; };
  Handle("0001");
  const auto items = Items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].result, kItemResultExported);
  EXPECT_EQ(ItemLogRows().size(), 1u);

  // A copy that fails while a stop is asked for is not tried again and not recorded.
  RunState = kRunStateRunning;
  world_.top.items[0].entryId = "0002";
  target_script_.saveFailures = {"", "x", "x", "x"};
  Handle("0002");
  EXPECT_EQ(world_.copyAttempts["0002"], 1);
  EXPECT_EQ(Items().size(), 1u);
}

}  // namespace


// The search dialog's run over a backup PST written by our engine: for each set of criteria the
// rows found are exactly what a plain scan of the file through the engine keeps; the refusals
// before a run; the stop question answered either way; the counters, labels and control states.
#include "restore_console/search/SearchDialog.h"

#include <gtest/gtest.h>

#include "tests/restore_console/search/SearchWorld.h"

namespace {

using search_test::Hits;
using search_test::ScannedItem;
using search_test::TextOf;

// Turns a FILETIME property into an OLE date. 864000000000 is the number of 100 ns ticks in a day,
// and 109205 is the number of days from 1601-01-01 to 1899-12-30, the two zero points. So 109206
// days of ticks give 1.0, which is 1899-12-31. A missing property, or one of another type, gives
// 0.0, which DayOf takes as no date.
double OleOf(const mapi::MessageData& m, mapi::PropTag tag) {
  auto it = m.props.find(tag);
  if (it == m.props.end()) return 0.0;
  const auto* time = it->second.Get<uint64_t>();
  return time ? static_cast<double>(*time) / 864000000000.0 - 109205.0 : 0.0;
}

// The item's day (received, else sent, else created); invalid for none.
COleDateTime DayOf(const mapi::MessageData& m) {
  // The order is the priority: the first tag with a nonzero time decides, and the later ones are
  // not looked at.
  for (mapi::PropTag tag : {mapi::PidTagMessageDeliveryTime, mapi::PidTagClientSubmitTime, mapi::PidTagCreationTime}) {
    if (const double ole = OleOf(m, tag); ole != 0.0) return SearchDayOf(COleDateTime(ole));
  }
  COleDateTime none;
  none.SetStatus(COleDateTime::invalid);
  return none;
}

// Ignores case on both sides. An empty part is contained in every text, so it matches everything.
bool Contains(const std::string& text, const std::string& part) {
  return win::ToLower(text).find(win::ToLower(part)) != std::string::npos;
}

// Wraps a bare property map in a message without recipients or attachments, so that recipient and
// attachment properties are read by the same TextOf as message properties.
std::string PropText(const mapi::PropertyMap& props, mapi::PropTag tag) {
  return search_test::TextOf(mapi::MessageData{props, {}, {}}, tag);
}

// True if one recipient of the given type has the part in its display name or its email address. A
// recipient whose type is missing or not an int32_t is passed over, so it counts neither as To nor
// as Cc.
bool AnyRecipient(const mapi::MessageData& m, int32_t type, const std::string& part) {
  for (const mapi::PropertyMap& r : m.recipients) {
    auto t = r.find(mapi::PidTagRecipientType);
    if (t == r.end() || t->second.Get<int32_t>() == nullptr || *t->second.Get<int32_t>() != type) continue;
    if (Contains(PropText(r, mapi::PidTagDisplayName), part) || Contains(PropText(r, mapi::PidTagEmailAddress), part)) {
      return true;
    }
  }
  return false;
}

bool AnyAttachmentEndingIn(const mapi::MessageData& m, const std::string& extension) {
  for (const mapi::AttachmentData& a : m.attachments) {
    // For "scan1.pdf" the text after the last dot is "pdf". For a name without a dot, rfind gives
    // npos, and adding 1 wraps to 0, so the whole name is compared.
    const std::string name = PropText(a.props, mapi::PidTagAttachLongFilename);
    if (name.size() > extension.size() && Contains(name.substr(name.rfind('.') + 1), extension)) return true;
  }
  return false;
}

// Both ends belong to the range. The comparison is between days as DayOf gives them, so callers
// pass bounds at midnight.
bool DayWithin(const mapi::MessageData& m, const COleDateTime& first, const COleDateTime& last) {
  const COleDateTime day = DayOf(m);
  if (day.GetStatus() != COleDateTime::valid) return true;  // no date passes every condition
  return first <= day && day <= last;
}

// Sets up one backup file that is read in two ways: by the dialog through the opened world, and by
// a plain scan whose items give the expected rows. The dialog's messages and questions end up in
// told_ and asked_, and answer_ is read at the moment a question is asked, so a test can change it
// between steps.
class SearchRunTest : public rdo_test::RdoTest {
 protected:
  void SetUp() override {
    // A fatal failure in a helper only leaves that helper; the macro is what makes SetUp stop as
    // well.
    ASSERT_NO_FATAL_FAILURE(search_test::WriteBackup(Path("Backup.pst")));
    world_ = std::make_unique<search_test::SearchWorld>(Path("Backup.pst"));
    ASSERT_NO_FATAL_FAILURE(world_->Open());
    scan_ = search_test::PlainScan(Path("Backup.pst"));
    // With an empty scan the expected rows would be empty too, and the comparisons would prove
    // nothing.
    ASSERT_FALSE(scan_.empty());
  }

  // A dialog over the store, opened on the selected main-tree node, with its tree filled.
  std::unique_ptr<CDlgSearch> OpenDialog(ui::TreeItem selected) {
    // The selection is made before the dialog fills its tree, because it decides which branch is
    // searched: the store root for the whole store, or a single folder with its sub-folders.
    world_->world.tree.SelectItem(selected);
    auto dialog = std::make_unique<CDlgSearch>(&world_->frame, checkTree_, &world_->world.tree);
    dialog->m_nSourceKind = 17;
    dialog->m_hooks.showInfo = [this](const std::string& text) { told_.push_back(text); };
    dialog->m_hooks.askYesNo = [this](const std::string& text) {
      asked_.push_back(text);
      return answer_;
    };
    // A fixed clock keeps the "last 30 days" case stable: 10 April 2024 less 30 days is 11 March,
    // the first day that case expects.
    dialog->now = [] { return COleDateTime(2024, 4, 10, 15, 0, 0); };
    dialog->OnInitDialog();
    dialog->OnFillFolderTree();
    return dialog;
  }

  // Runs one search to its end. It must be called through ASSERT_NO_FATAL_FAILURE, since the
  // assertion inside leaves only this method. If the search is refused, the last message told to
  // the user is printed as the reason.
  void Run(CDlgSearch& dialog) {
    dialog.OnSearch();
    ASSERT_TRUE(dialog.IsRunning()) << (told_.empty() ? "" : told_.back());
    // The run ends while this thread waits, so the hooks a test has set are called from inside
    // this wait.
    EXPECT_EQ(win::WaitForEvent(dialog.EndedEvent(), 60000, true), win::WAIT_OBJECT_0);
    EXPECT_FALSE(dialog.IsRunning());
  }

  ui::TreeItem StoreRoot() const { return world_->world.tree.GetChildItem(world_->world.file); }

  std::unique_ptr<search_test::SearchWorld> world_;
  std::vector<ScannedItem> scan_;
  ui::TreeModel checkTree_;
  std::vector<std::string> told_;
  std::vector<std::string> asked_;
  bool answer_ = true;
};

// Each case sets criteria on the dialog's pages and pairs them with a predicate that states the
// same condition on the scanned items. The two are written independently, so a mistake in the
// search shows up as a difference in rows.
TEST_F(SearchRunTest, FindsWhatAPlainScanKeeps) {
  using Page = std::function<void(CDlgSearch&)>;
  const struct {
    const char* name;
    Page set;
    std::function<bool(const ScannedItem&)> keep;
  } cases[] = {
      {"no criteria", [](CDlgSearch&) {}, [](const ScannedItem&) { return true; }},
      {"subject include, two values",
       [](CDlgSearch& d) { d.GeneralPage().texts[CDlgSearchGen::kSubject] = ";;invoice;;Report;"; },
       [](const ScannedItem& i) {
         // One matching value is enough. The empty pieces between the semicolons must not count as
         // values, because an empty text is contained in every subject.
         const std::string s = TextOf(i.message, mapi::PidTagSubject);
         return Contains(s, "invoice") || Contains(s, "report");
       }},
      {"subject exclude",
       [](CDlgSearch& d) {
         d.GeneralPage().texts[CDlgSearchGen::kSubject] = "INVOICE";
         // Choice 1 turns the field from include to exclude; the capitals in the value check that
         // case is ignored here too.
         d.GeneralPage().choices[CDlgSearchGen::kSubject] = 1;
       },
       [](const ScannedItem& i) { return !Contains(TextOf(i.message, mapi::PidTagSubject), "invoice"); }},
      {"sender address", [](CDlgSearch& d) { d.GeneralPage().texts[CDlgSearchGen::kFrom] = "ben@"; },
       [](const ScannedItem& i) { return Contains(TextOf(i.message, mapi::PidTagSenderEmailAddress), "ben@"); }},
      {"cc recipient", [](CDlgSearch& d) { d.GeneralPage().texts[CDlgSearchGen::kCc] = "boss"; },
       [](const ScannedItem& i) { return AnyRecipient(i.message, mapi::MAPI_CC, "boss"); }},
      {"to recipient and subject",
       [](CDlgSearch& d) {
         // Criteria in different fields must all hold: an item to team1@ without "note" in its
         // subject is not expected.
         d.GeneralPage().texts[CDlgSearchGen::kTo] = "team1@";
         d.GeneralPage().texts[CDlgSearchGen::kSubject] = "note";
       },
       [](const ScannedItem& i) {
         return AnyRecipient(i.message, mapi::MAPI_TO, "team1@") && Contains(TextOf(i.message, mapi::PidTagSubject), "note");
       }},
      {"attachment type",
       [](CDlgSearch& d) {
         d.AttachmentPage().kind = kSearchWithAttachments;
         // The blanks around the type are there on purpose: the expected rows are those for plain
         // "pdf".
         d.AttachmentPage().types = " pdf ";
       },
       [](const ScannedItem& i) { return AnyAttachmentEndingIn(i.message, "pdf"); }},
      {"attachment name and type",
       [](CDlgSearch& d) {
         d.AttachmentPage().kind = kSearchWithAttachments;
         d.AttachmentPage().names = "scan1";
         d.AttachmentPage().types = "docx";
       },
       [](const ScannedItem& i) {
         // Name and type must hold for the same attachment. An item with "scan1.pdf" and
         // "other.docx" is not expected, although each condition is met by one of the two.
         for (const mapi::AttachmentData& a : i.message.attachments) {
           const std::string name = PropText(a.props, mapi::PidTagAttachLongFilename);
           if (Contains(name, "scan1") && name.ends_with(".docx")) return true;
         }
         return false;
       }},
      {"no attachment, names ignored",
       [](CDlgSearch& d) {
         d.AttachmentPage().kind = kSearchWithoutAttachments;
         // The name is filled in although it must have no effect: the predicate asks only whether
         // the item has no attachments.
         d.AttachmentPage().names = "scan";
       },
       [](const ScannedItem& i) { return i.message.attachments.empty(); }},
      {"between two days, with the subject",
       [](CDlgSearch& d) {
         d.ItemPropertyPage().dateCondition = CDlgSearchAddvanced::kBetween;
         // The hours are chosen so that comparing full times would fail. An item of 5 March at
         // 09:00 lies before 18:00 and one of 12 March at 20:00 lies after 06:00, yet both days
         // are expected in full.
         d.ItemPropertyPage().fromDate = COleDateTime(2024, 3, 5, 18, 0, 0);
         d.ItemPropertyPage().toDate = COleDateTime(2024, 3, 12, 6, 0, 0);
         d.GeneralPage().texts[CDlgSearchGen::kSubject] = "note";
       },
       [](const ScannedItem& i) {
         return DayWithin(i.message, COleDateTime(2024, 3, 5, 0, 0, 0), COleDateTime(2024, 3, 12, 0, 0, 0)) &&
                Contains(TextOf(i.message, mapi::PidTagSubject), "note");
       }},
      {"greater then", [](CDlgSearch& d) {
         d.ItemPropertyPage().dateCondition = CDlgSearchAddvanced::kGreaterThen;
         // The chosen day itself counts despite the 23:00, so an item from the morning of 30 March
         // is expected. The year 9999 in the predicate simply means no upper end.
         d.ItemPropertyPage().fromDate = COleDateTime(2024, 3, 30, 23, 0, 0);
       },
       [](const ScannedItem& i) { return DayWithin(i.message, COleDateTime(2024, 3, 30, 0, 0, 0), COleDateTime(9999, 1, 1, 0, 0, 0)); }},
      {"last 30 days", [](CDlgSearch& d) { d.ItemPropertyPage().dateCondition = CDlgSearchAddvanced::kLast30Days; },
       [](const ScannedItem& i) { return DayWithin(i.message, COleDateTime(2024, 3, 11, 0, 0, 0), COleDateTime(2024, 4, 10, 0, 0, 0)); }},
      {"message class excluded, sender name",
       [](CDlgSearch& d) {
         d.ItemPropertyPage().messageClasses = "IPM.Contact";
         d.ItemPropertyPage().excludeClasses = true;
         // The From field is compared with the sender's name here and with the address in the
         // "ben@" case above, so both have to be searched.
         d.GeneralPage().texts[CDlgSearchGen::kFrom] = "cleo";
       },
       [](const ScannedItem& i) {
         return TextOf(i.message, mapi::PidTagMessageClass) != "IPM.Contact" &&
                Contains(TextOf(i.message, mapi::PidTagSenderName), "cleo");
       }},
      {"unread items: table rows are read", [](CDlgSearch& d) { d.ItemPropertyPage().readStatus = kSearchUnreadItems; },
       [](const ScannedItem&) { return false; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The check tree and the messages belong to the fixture and outlive each dialog, so what the
    // previous case left must go before the next dialog fills them.
    checkTree_.DeleteAllItems();
    told_.clear();
    auto dialog = OpenDialog(StoreRoot());
    c.set(*dialog);
    ASSERT_NO_FATAL_FAILURE(Run(*dialog));
    const Hits expected = search_test::ScanHits(scan_, c.keep);
    EXPECT_EQ(search_test::RowsOf(dialog->Results()), expected);
    EXPECT_EQ(dialog->CounterLabel(), std::to_string(expected.size()) + " Item(s) Found");
    EXPECT_EQ(dialog->LastExamined(), scan_.size()) << "every item is counted, also the rejected";
    EXPECT_EQ(dialog->LastFound(), expected.size());
    EXPECT_EQ(told_, std::vector<std::string>{kSearchCompletedText});
    // The result buttons follow the rows. In the unread case the predicate keeps nothing, so the
    // label reads "0 Item(s) Found" and the buttons stay off.
    EXPECT_EQ(dialog->GetControlStates().resultButtons, !expected.empty());
  }
}

TEST_F(SearchRunTest, SearchesTheCheckedBranchAndFillsTheFolderColumns) {
  auto dialog = OpenDialog(world_->world.Folder("Inbox"));
  ASSERT_NO_FATAL_FAILURE(Run(*dialog));
  const Hits expected = search_test::ScanHits(
      scan_, [](const ScannedItem& i) { return i.folder == "Inbox" || i.folder == "Invoices"; });
  EXPECT_EQ(search_test::RowsOf(dialog->Results()), expected) << "the selected folder and its sub-folder";
  ui::GridModel& grid = dialog->Results().Model();
  const ui::TreeItem invoices = world_->world.tree.GetChildItem(world_->world.Folder("Inbox"));
  const std::string storeName = world_->world.tree.GetItemText(StoreRoot());
  // The loop skips rows of other folders; without this flag it would also pass if no row of
  // Invoices were there.
  bool sawInvoices = false;
  for (ui::RowId row : grid.GetRows()) {
    if (grid.GetText(row, kColFolderName) != storeName + "\\Inbox\\Invoices") continue;
    sawInvoices = true;
    // The same path is held in two forms: with backslashes in the folder name column, and with a
    // tag between the parts in this one.
    EXPECT_EQ(grid.GetText(row, kColCreateFolderName), storeName + "<<VSFOLDERTag>>Inbox<<VSFOLDERTag>>Invoices");
    // The main tree's item is kept twice, as the row's data and as text in a column, and the two
    // must agree.
    EXPECT_EQ(grid.GetRowData(row), invoices);
    EXPECT_EQ(grid.GetText(row, kColTreeFolder), std::to_string(invoices));
    EXPECT_FALSE(grid.GetText(row, kColEntryId).empty());
    // What the contents table lacks is read for the hits from their items.
    EXPECT_TRUE(grid.GetText(row, kColFrom).find(' ') != std::string::npos) << grid.GetText(row, kColFrom);
  }
  EXPECT_TRUE(sawInvoices);
}

TEST_F(SearchRunTest, RefusesToStartWithoutAFolderAndAsksBeforeDroppingResults) {
  auto dialog = OpenDialog(StoreRoot());
  ui::TreeModel& tree = dialog->Tree().Tree();
  const ui::TreeItem root = tree.GetRootItem();
  // With propagation on, checking the store node could check its folders too, and the refusal for
  // a store without folders could not be reached.
  tree.SetPropagateChecks(false);
  const ui::TreeItem storeNode = tree.GetChildItem(root);
  for (ui::TreeItem item : {root, storeNode}) tree.SetCheckRecursive(item, false);
  dialog->OnSearch();
  tree.SetCheck(storeNode, true);
  dialog->OnSearch();
  // The dates stay as the dialog has them; with a folder now checked, the refusal expected next is
  // the one about the date range.
  dialog->ItemPropertyPage().dateCondition = CDlgSearchAddvanced::kBetween;
  for (ui::TreeItem folder : tree.GetChildren(storeNode))
    if (tree.GetItemText(folder) == "Sent Items") tree.SetCheck(folder, true);
  dialog->OnSearch();
  // One text for each of the three calls, in order: nothing checked, only the store checked, then
  // the date range.
  EXPECT_EQ(told_, (std::vector<std::string>{kSearchNoFolderChecked, kSearchStoreOnlyChecked, kSearchFromAfterTo}));
  EXPECT_FALSE(dialog->IsRunning());

  // Takes the date condition away again, so the same checked folder can now be searched.
  dialog->ItemPropertyPage().dateCondition = CDlgSearchAddvanced::kAll;
  ASSERT_NO_FATAL_FAILURE(Run(*dialog));
  // Kept to show later that answering No leaves the earlier rows in place.
  const std::size_t rows = dialog->Results().Model().GetRowCount();
  EXPECT_EQ(search_test::RowsOf(dialog->Results()),
            search_test::ScanHits(scan_, [](const ScannedItem& i) { return i.folder == "Sent Items"; }));
  answer_ = false;
  dialog->OnOK();  // Enter while idle: a search, which first asks
  EXPECT_FALSE(dialog->IsRunning());
  EXPECT_EQ(asked_, std::vector<std::string>{kSearchRemoveResults});
  EXPECT_EQ(dialog->Results().Model().GetRowCount(), rows) << "No keeps the rows";
  answer_ = true;
  dialog->OnClear();
  EXPECT_EQ(dialog->Results().Model().GetRowCount(), 0u);
  EXPECT_FALSE(dialog->GetControlStates().resultButtons);
  EXPECT_EQ(dialog->CounterLabel(), "");
}

// Runs the same search twice, answering the stop question with No and then with Yes. No must let
// the run go on to all rows; Yes must end it early and keep the rows already found.
TEST_F(SearchRunTest, TheStopQuestionPausesAndEitherAnswerIsKept) {
  const struct {
    bool stop;
    const char* closing;
  } cases[] = {{false, kSearchCompletedText}, {true, kSearchStoppedText}};
  const std::size_t all = scan_.size();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.closing);
    checkTree_.DeleteAllItems();
    told_.clear();
    asked_.clear();
    auto dialog = OpenDialog(StoreRoot());
    std::vector<std::string> labels;
    CDlgSearch::ControlStates whileAsked;
    int layouts = 0;
    // On the third row the user presses Stop (Escape while running asks the same).
    dialog->m_hooks.adjustGridLayout = [&] {
      // Acts on one call only; later rows pass through without asking again.
      if (++layouts != 3) return;
      labels.push_back(dialog->CounterLabel());
      answer_ = c.stop;
      dialog->OnCancel();
      // Taken after OnCancel has returned, so these are the states once the answer is in: after No
      // the Stop button is usable again, after Yes it is off while the run winds down.
      whileAsked = dialog->GetControlStates();
    };
    dialog->m_hooks.askYesNo = [&](const std::string& text) {
      asked_.push_back(text);
      EXPECT_EQ(dialog->GetRunState(), kSearchPaused);
      EXPECT_EQ(world_->session.GetStoreSessionState(), kSearchPaused) << "the session waits before its next item";
      dialog->OnOK();  // Enter while the question is open does nothing
      return answer_;
    };
    ASSERT_NO_FATAL_FAILURE(Run(*dialog));
    // Exactly one question: had the Enter pressed inside the hook led to another one, it would be
    // listed here too.
    EXPECT_EQ(asked_, std::vector<std::string>{kSearchStopQuestion});
    EXPECT_EQ(told_, std::vector<std::string>{c.closing});
    const std::size_t rows = dialog->Results().Model().GetRowCount();
    if (c.stop) {
      // Holds only because the backup has more items than the three rows reached before the stop.
      EXPECT_LT(rows, all);
      EXPECT_GE(rows, 3u) << "the rows found so far stay";
      EXPECT_FALSE(whileAsked.stop);
      EXPECT_FALSE(whileAsked.searchControls);
      EXPECT_FALSE(whileAsked.closeBox);
    } else {
      EXPECT_EQ(rows, all);
      EXPECT_TRUE(whileAsked.stop);
    }
    EXPECT_EQ(dialog->CounterLabel(), std::to_string(rows) + " Item(s) Found");
    EXPECT_EQ(dialog->GetRunState(), kSearchIdle);
    EXPECT_EQ(world_->session.GetStoreSessionState(), kSearchIdle);
    EXPECT_TRUE(dialog->GetControlStates().searchControls);
    EXPECT_TRUE(dialog->Results().ActionsAllowed());
  }
}

// Tries the row actions from inside a run, where they must have no effect, and then again when
// idle, where the same calls must reach the frame.
TEST_F(SearchRunTest, WhileRunningTheActionsAreBlockedAndCloseAsksToStop) {
  auto dialog = OpenDialog(StoreRoot());
  bool closed = false;
  dialog->m_hooks.closeDialog = [&] { closed = true; };
  CDlgSearch::ControlStates running;
  bool actionsWhileRunning = true;
  int layouts = 0;
  dialog->m_hooks.adjustGridLayout = [&] {
    if (++layouts != 1) return;
    running = dialog->GetControlStates();
    actionsWhileRunning = dialog->Results().ActionsAllowed();
    // Selects rows first, so that a blocked action cannot be confused with one that had nothing
    // selected to work on.
    dialog->Results().Model().SelectAll();
    dialog->Results().OnDoubleClick();
    dialog->Results().OnListCommand(ID_ITEMLIST_EXPORT_IN_PST);
  };
  answer_ = false;
  ASSERT_NO_FATAL_FAILURE(Run(*dialog));
  EXPECT_TRUE(running.stop);
  EXPECT_FALSE(running.searchControls);
  EXPECT_FALSE(running.resultButtons);
  EXPECT_FALSE(actionsWhileRunning);
  // Checked before the idle calls below, which fill the same lists.
  EXPECT_TRUE(world_->frame.openedFromSearch.empty());
  EXPECT_TRUE(world_->frame.notAvailable.empty());
  EXPECT_FALSE(closed);

  // Idle again: the same row actions reach the frame, and Escape closes.
  dialog->Results().OnDoubleClick();
  dialog->Results().OnListCommand(ID_ITEMLIST_EXPORT_IN_PST);
  // A hit opens through the search results' own entry point, which makes sure of the log-on.
  EXPECT_EQ(world_->frame.openedFromSearch.size(), 1u);
  EXPECT_TRUE(world_->frame.opened.empty());
  EXPECT_EQ(world_->frame.notAvailable, std::vector<std::string>{"List Item Export in PST"});
  // When idle, cancelling closes the dialog; during a run the same call asks the stop question
  // instead.
  dialog->OnCancel();
  EXPECT_TRUE(closed);
}

}  // namespace

namespace {

TEST_F(SearchRunTest, AnEndThatArrivesWhileTheStopQuestionIsOpenWaitsForTheAnswer) {
  const struct {
    bool stop;
    const char* closing;
  } cases[] = {{false, kSearchCompletedText}, {true, kSearchStoppedText}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.closing);
    checkTree_.DeleteAllItems();
    told_.clear();
    auto dialog = OpenDialog(StoreRoot());
    int layouts = 0;
    // On the first row the search thread is let finish; the question then opens, and its own loop
    // meets the run's end.
    dialog->m_hooks.adjustGridLayout = [&] {
      if (++layouts != 1) return;
      // Fetched during the run, since the event belongs to the search thread of that run.
      win::CEvent* threadEnd = dialog->SearchThreadEndedEvent();
      ASSERT_NE(threadEnd, nullptr);
      // Waits only for the search thread. The dialog must not handle the end yet: that is left to
      // the message pump inside the question.
      ASSERT_EQ(win::WaitForEvent(*threadEnd, 30000, false), win::WAIT_OBJECT_0);
      dialog->OnStop();
    };
    dialog->m_hooks.askYesNo = [&](const std::string&) {
      // Delivers the end of the run while the question is still open. The dialog has to hold it
      // back, so no closing message has been told and it still counts as running.
      win::PumpWaitingMessages();
      EXPECT_TRUE(told_.empty()) << "the end waits for the answer";
      EXPECT_TRUE(dialog->IsRunning());
      return c.stop;
    };
    ASSERT_NO_FATAL_FAILURE(Run(*dialog));
    // The answer decides the closing text: after Yes it is the stopped text, even though the
    // search thread had finished before the question opened.
    EXPECT_EQ(told_, std::vector<std::string>{c.closing});
    EXPECT_TRUE(dialog->GetControlStates().searchControls) << "the controls come back after the held end";
    EXPECT_EQ(dialog->GetRunState(), kSearchIdle);
  }
}

}  // namespace

// The mailbox mapping page and the map-mailboxes dialog without a display: finding a mailbox in a
// list, pairing source stores by name ("Mailbox - X" pairs with X), the server choice, the refill
// rule, what Next counts as usable and says, the validation's state, controls and colours over a
// target that opens nothing, and the dialog's list, additions and CSV files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/win/messaging/MessageLoop.h"
#include "restore_console/mapping/CsvMailboxList.h"
#include "tests/restore_console/mapping/MappingTestUtil.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace restore;
using namespace mapping_test;
using testing::ElementsAre;

constexpr ui::Rgb kFailedColour = ui::RGB(172, 25, 61);
constexpr ui::Rgb kCompletedColour = ui::RGB(25, 150, 27);

ui::OptionalRgb ValidationColour(ui::GridModel& model, ui::RowId row) {
  ui::Cell cell;
  model.GetCell(row, kColMapValidation, cell);
  return cell.background;
}

TEST(MailboxMappingPage, FindMailboxInListByNameOrAddressAndTheSecondKey) {
  auto entry = Entry("EXCH01", {Mailbox(" Sales Desk ", "sales@qv.test", "Berlin"), Mailbox("Sales Desk", "desk2@qv.test", "Paris"),
                                Mailbox("Ärger Büro", "AERGER@qv.test")});
  const struct {
    const char* key;
    const char* second;
    const char* address;  // of the record found; empty: none
  } cases[] = {
      {"sales desk", "", "sales@qv.test"},        // trimmed, any case; the first of equal names
      {"  SALES@QV.TEST ", "", "sales@qv.test"},  // by the address
      {"sales desk", "paris", "desk2@qv.test"},   // the second key picks among equal names
      {"desk2@qv.test", "Paris", "desk2@qv.test"},
      {"sales desk", "Rome", ""},
      {"ärger büro", "", "AERGER@qv.test"},  // letter case folds beyond ASCII
      {"sales", "", ""},                      // exact, no part of a name
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "/" + c.second);
    auto found = FindMailboxInList(entry.get(), c.key, c.second);
    EXPECT_EQ(found ? found->strEmailAddress : "", c.address);
  }
  EXPECT_EQ(FindMailboxInList(nullptr, "sales desk", ""), nullptr);

  // An Office 365 list puts a mailbox's archive row, which carries the owner's address, before the
  // mailbox: the address finds the mailbox, the archive's own name the archive.
  auto archive = Mailbox("(Archive) - Ann", "ann@qv.test");
  archive->strMailboxKind = "ann@qv.test";  // its owner
  auto office365 = Entry("Office 365", {archive, Mailbox("Ann", "ann@qv.test"), Mailbox("(Archive) - Bo", "bo@qv.test")});
  const struct {
    const char* key;
    const char* name;  // of the record found; empty: none
  } archiveCases[] = {
      {"ann@qv.test", "Ann"},
      {" ANN@qv.test", "Ann"},
      {"(archive) - ann", "(Archive) - Ann"},
      {"ann", "Ann"},
      {"bo@qv.test", "(Archive) - Bo"},  // no owner: an ordinary mailbox of that name
  };
  for (const auto& c : archiveCases) {
    SCOPED_TRACE(c.key);
    auto found = FindMailboxInList(office365.get(), c.key, "");
    EXPECT_EQ(found ? found->strDisplayName : "", c.name);
  }
}

// The page filled from a target page without a server list: one checked row per PST file with
// checked folders, paired by its name.
TEST(MailboxMappingPage, FillingPairsEachCheckedStoreByItsName) {
  PageRig rig({"Mailbox - Sales Desk", "mailbox - bernd", "Archive 2019", "Unchecked", "MAILBOX -  Anna "},
              {"Mailbox - Sales Desk", "mailbox - bernd", "Archive 2019", "MAILBOX -  Anna "});
  rig.target.list->push_back(Entry("EXCH01", {Mailbox("Sales Desk", "sales@qv.test"), Mailbox("Bernd Ott", "bernd"),
                                              Mailbox("anna", "anna@qv.test")}));
  rig.target.current = rig.target.list->front().get();
  // A name in both lists pairs with the server's record.
  rig.page.OwnTargetEntry().mailboxes.push_back(Mailbox("Sales Desk", "other-sales@qv.test"));
  rig.page.OnSetActive();

  ui::GridModel& model = rig.Model();
  EXPECT_EQ(model.GetColumn(kColMapSource).caption, "PST File");
  EXPECT_EQ(model.GetColumn(kColMapTargetPointer).width, 0);
  EXPECT_EQ(rig.Row("Unchecked"), 0u);
  const struct {
    const char* source;
    const char* target;
    const char* address;
  } rows[] = {
      {"Mailbox - Sales Desk", "Sales Desk", "sales@qv.test"},
      {"mailbox - bernd", "Bernd Ott", "bernd"},  // by the address of the record
      {"Archive 2019", "", ""},
      {"MAILBOX -  Anna ", "anna", "anna@qv.test"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.source);
    const ui::RowId row = rig.Row(r.source);
    ASSERT_NE(row, 0u);
    EXPECT_EQ(model.GetCheck(row), 1);
    EXPECT_EQ(rig.Target(r.source), r.target);
    auto target = rig.page.Grid().GetTarget(row);
    EXPECT_EQ(target ? target->strEmailAddress : "", r.address);
    EXPECT_EQ(model.GetText(row, kColMapTargetPointer), r.address);
    const ui::TreeItem item = rig.page.Grid().GetSourceItem(row);
    EXPECT_EQ(rig.source.tree.GetItemText(item), r.source);
    EXPECT_EQ(rig.page.Grid().GetMainItem(row), static_cast<ui::TreeItem>(rig.source.tree.GetItemData(item)));
  }
  EXPECT_FALSE(rig.page.serverChoiceShown);
  EXPECT_EQ(rig.page.GetCurrentTargetName(), "EXCH01");
}

TEST(MailboxMappingPage, TheServerChoiceRepairsEveryRowAndAddedMailboxesStay) {
  PageRig rig({"Mailbox - anna", "Mailbox - bernd"}, {"Mailbox - anna", "Mailbox - bernd"});
  rig.target.kind = kTargetListFromDirectory;
  rig.target.serverList = true;
  rig.target.list->push_back(Entry("EXCH01", {Mailbox("anna", "anna@one.test")}));
  rig.target.list->push_back(Entry("EXCH02", {Mailbox("Anna", "anna@two.test")}));
  rig.page.OwnTargetEntry().mailboxes.push_back(Mailbox("bernd", "bernd@own.test"));
  rig.page.OnSetActive();
  EXPECT_TRUE(rig.page.serverChoiceShown);
  EXPECT_THAT(rig.page.serverNames, ElementsAre("EXCH01", "EXCH02"));
  EXPECT_EQ(rig.page.serverSelection, 0);  // no logged-on target: the first
  EXPECT_EQ(rig.page.Grid().GetTarget(rig.Row("Mailbox - anna"))->strEmailAddress, "anna@one.test");

  // A row paired by hand with the own entry's mailbox is paired again after the change.
  rig.page.OnTargetServerChanged(1);
  EXPECT_EQ(rig.page.GetCurrentTargetName(), "EXCH02");
  EXPECT_EQ(rig.Target("Mailbox - anna"), "Anna");
  EXPECT_EQ(rig.page.Grid().GetTarget(rig.Row("Mailbox - anna"))->strEmailAddress, "anna@two.test");
  EXPECT_EQ(rig.page.Grid().GetTarget(rig.Row("Mailbox - bernd"))->strEmailAddress, "bernd@own.test");

  // Back: the profile page for a directory list, the target page otherwise, the recorded page first.
  EXPECT_EQ(rig.page.OnWizardBack().page, kMultiWizardProfilePage);
  rig.target.kind = kTargetListFromAddressList;
  EXPECT_EQ(rig.page.OnWizardBack().page, kMultiWizardTargetPage);
  rig.page.SetBackPage(kMultiWizardTargetPage);
  rig.target.kind = kTargetListFromDirectory;
  EXPECT_EQ(rig.page.OnWizardBack().page, kMultiWizardTargetPage);
}

TEST(MailboxMappingPage, PairingByHandAndTheRefillRule) {
  PageRig rig({"backup-1.pst", "backup-2.pst"}, {"backup-1.pst", "backup-2.pst"});
  rig.target.list->push_back(Entry("EXCH01", {Mailbox("Carla", "carla@qv.test")}));
  rig.target.current = rig.target.list->front().get();
  rig.page.OnSetActive();
  const ui::RowId row = rig.Row("backup-2.pst");

  rig.page.OnMapMailbox();  // nothing selected
  EXPECT_THAT(rig.view.messages, ElementsAre(kMappingCheckOne));
  std::string shownSource;
  rig.view.mapMailboxes = [&](CDlgMapMailboxes& dialog) {
    shownSource = dialog.m_strSourceName;
    dialog.m_strChosenTarget = "carla@qv.test";
    return true;
  };
  rig.page.OnGridRowDoubleClick(row);
  EXPECT_EQ(shownSource, "backup-2.pst");
  EXPECT_EQ(rig.Target("backup-2.pst"), "Carla");
  // A name typed over a paired one is the row's target from then on, not the record before it.
  rig.target.list->front()->mailboxes.push_back(Mailbox("Dirk", "dirk@qv.test"));
  rig.Model().SetValue(row, kColMapTarget, std::string("dirk@qv.test"));
  rig.page.OnTargetCellEdited(row);
  EXPECT_FALSE(rig.page.Grid().HasTarget(row));
  int checked = 0;
  EXPECT_EQ(rig.page.CountUsableRows(checked), 1);
  EXPECT_EQ(rig.page.Grid().GetTarget(row)->strEmailAddress, "dirk@qv.test");
  EXPECT_EQ(rig.Target("backup-2.pst"), "Dirk");
  // Two mailboxes of one name: the row gets the one chosen, not the first of that name.
  rig.target.list->front()->mailboxes.push_back(Mailbox("Carla", "carla.two@qv.test"));
  rig.view.mapMailboxes = [&](CDlgMapMailboxes& dialog) {
    dialog.OnInitDialog(400);
    return dialog.OnGridRowDoubleClick(dialog.Grid().FindRow({{kColMapListAddress, "carla.two@qv.test"}}), rig.view);
  };
  rig.page.OnGridRowDoubleClick(row);
  EXPECT_EQ(rig.page.Grid().GetTarget(row)->strEmailAddress, "carla.two@qv.test");

  // Back from the filter page and forward again keeps the pairing; a new fetch rebuilds.
  EXPECT_EQ(rig.page.OnWizardNext().kind, ui::WizardMove::Stay);  // No to the question
  EXPECT_THAT(rig.view.questions, ElementsAre(kMappingNotValidated));  // backup-1 has no target
  EXPECT_TRUE(rig.page.GetRefillFlag());
  rig.view.answers = {true};
  ASSERT_EQ(rig.page.OnWizardNext().kind, ui::WizardMove::Default);
  EXPECT_FALSE(rig.page.GetRefillFlag());
  rig.page.OnSetActive();
  EXPECT_EQ(rig.Target("backup-2.pst"), "Carla");
  rig.page.SetRefillFlag(true);
  rig.page.OnSetActive();
  EXPECT_EQ(rig.Target("backup-2.pst"), "");
}

// What Next makes of each kind of checked row: usable only when it holds a target once its shown
// name was looked up again.
TEST(MailboxMappingPage, NextCountsOnlyRowsThatHoldATarget) {
  const struct {
    const char* name;
    const char* typed;       // "Target Mailbox" before Next
    const char* validation;  // "Target Validation" before Next
    const char* afterText;   // "Target Validation" after Next
    bool usable;
    bool failedColour;
  } rows[] = {
      {"typed, found", "dora@qv.test", "", "", true, false},
      {"typed, never resolved", "nobody", "", kMappingNotFoundInList, false, true},
      {"invalid, found again", "Dora", kMappingInvalidMailbox, kMappingFoundInList, true, false},
      {"invalid, not found", "ghost", kMappingInvalidMailbox, kMappingNotFoundInList, false, true},
      {"invalid, no name", "", kMappingInvalidMailbox, "", false, false},
      {"failed with a text, found", "dora", "0x8004011D", "0x8004011D", true, false},
      {"empty", "", "", "", false, false},
  };
  std::vector<std::string> names;
  for (const auto& r : rows) names.push_back(r.name);
  PageRig rig(names, names);
  rig.target.list->push_back(Entry("EXCH01", {Mailbox("Dora", "dora@qv.test")}));
  rig.target.current = rig.target.list->front().get();
  rig.page.OnSetActive();
  ui::GridModel& model = rig.Model();
  for (const auto& r : rows) {
    model.SetValue(rig.Row(r.name), kColMapTarget, std::string(r.typed));
    model.SetValue(rig.Row(r.name), kColMapValidation, std::string(r.validation));
  }
  int checked = 0;
  EXPECT_EQ(rig.page.CountUsableRows(checked), 3);
  EXPECT_EQ(checked, static_cast<int>(std::size(rows)));
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const ui::RowId row = rig.Row(r.name);
    EXPECT_EQ(rig.page.Grid().HasTarget(row), r.usable);
    EXPECT_EQ(rig.Validation(r.name), r.afterText);
    EXPECT_EQ(ValidationColour(model, row) == kFailedColour, r.failedColour);
  }
}

TEST(MailboxMappingPage, TheNextDecisionAndItsTexts) {
  const struct {
    const char* name;
    std::vector<const char*> typed;  // one per row, all rows checked unless "-" (unchecked)
    std::vector<bool> answers;
    std::vector<std::string> messages;
    std::vector<std::string> questions;
    bool goesOn;
  } cases[] = {
      {"nothing checked", {"-", "-"}, {}, {kMappingCheckOne}, {}, false},
      {"nothing pairable", {"", "ghost"}, {}, {kMappingMapOne}, {}, false},
      {"all usable", {"Eve", "eve@qv.test"}, {}, {}, {}, true},
      {"unchecked rows do not count", {"Eve", "-"}, {}, {}, {}, true},
      {"one not usable, No", {"Eve", "ghost"}, {false}, {}, {kMappingNotValidated}, false},
      {"one not usable, Yes", {"Eve", ""}, {true}, {}, {kMappingNotValidated}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PageRig rig({"one.pst", "two.pst"}, {"one.pst", "two.pst"});
    rig.target.list->push_back(Entry("EXCH01", {Mailbox("Eve", "eve@qv.test")}));
    rig.target.current = rig.target.list->front().get();
    rig.page.OnSetActive();
    for (std::size_t i = 0; i < c.typed.size(); ++i) {
      const ui::RowId row = rig.Model().GetRowAt(i);
      if (std::string(c.typed[i]) == "-") {
        rig.Model().SetCheck(row, 0);
      } else {
        rig.Model().SetValue(row, kColMapTarget, std::string(c.typed[i]));
      }
    }
    rig.view.answers = c.answers;
    const ui::WizardMove move = rig.page.OnWizardNext();
    EXPECT_EQ(move.kind == ui::WizardMove::Default, c.goesOn);
    EXPECT_EQ(rig.view.messages, c.messages);
    EXPECT_EQ(rig.view.questions, c.questions);
    EXPECT_EQ(rig.page.GetRefillFlag(), !c.goesOn);
  }
  // Without a current target entry nothing can be paired.
  PageRig rig({"one.pst"}, {"one.pst"});
  rig.page.OnSetActive();
  rig.Model().SetValue(rig.Model().GetRowAt(0), kColMapTarget, std::string("Eve"));
  EXPECT_EQ(rig.page.OnWizardNext().kind, ui::WizardMove::Stay);
  EXPECT_THAT(rig.view.messages, ElementsAre(kMappingMapOne));
}

TEST(MailboxMappingPage, ValidationWithoutALoggedOnTargetStopsSilently) {
  PageRig rig({"Mailbox - Eve"}, {"Mailbox - Eve"});
  rig.target.list->push_back(Entry("EXCH01", {Mailbox("Eve", "eve@qv.test")}));
  rig.target.current = rig.target.list->front().get();
  rig.page.OnSetActive();
  rig.view.answers = {false};
  rig.page.OnValidateTarget();  // the question answered No
  rig.view.answers = {true};
  rig.page.OnValidateTarget();
  EXPECT_THAT(rig.view.questions, ElementsAre(kMappingValidateQuestion, kMappingValidateQuestion));
  EXPECT_TRUE(rig.view.messages.empty());
  EXPECT_TRUE(rig.view.controls.empty());
  EXPECT_EQ(rig.page.GetValidationState(), kValidationIdle);
  EXPECT_EQ(rig.Validation("Mailbox - Eve"), "");
  EXPECT_TRUE(rig.page.Grid().HasTarget(rig.Row("Mailbox - Eve")));
}

// A validation over a target whose session opens nothing: while it runs (held in the paused state
// the wizard's stop question sets) the controls, Back and Next are off and the handlers do nothing;
// Yes stops it before its next row, No lets it run to its end, which colours each row.
TEST(MailboxMappingPage, ValidationStateControlsAndColours) {
  for (const bool stop : {true, false}) {
    SCOPED_TRACE(stop ? "stopped" : "run to the end");
    PageRig rig({"Mailbox - Eve", "Mailbox - Finn", "untyped.pst"}, {"Mailbox - Eve", "Mailbox - Finn", "untyped.pst"});
    rig.target.list->push_back(Entry("EXCH01", {Mailbox("Eve", "eve@qv.test")}));
    rig.target.current = rig.target.list->front().get();
    CLiveMailboxTarget nothingOpens;
    rig.target.live = &nothingOpens;
    rig.page.OnSetActive();
    rig.Model().SetValue(rig.Row("Mailbox - Finn"), kColMapTarget, std::string("finn"));  // in no list
    // The user presses Cancel as soon as the validation starts: the wizard pauses it and asks.
    rig.view.onValidationStart = [&] { rig.page.SetValidationState(kValidationPaused); };
    rig.view.answers = {true};
    rig.page.OnValidateTarget();
    ASSERT_TRUE(rig.page.IsValidating());
    EXPECT_THAT(rig.view.controls, ElementsAre(false));
    EXPECT_THAT(rig.view.buttons, ElementsAre(ui::PSWIZB_DISABLEDFINISH));
    EXPECT_EQ(rig.view.cancels.back(), std::make_pair(true, std::string("Stop")));
    // Checked rows start over: no target, no text.
    EXPECT_FALSE(rig.page.Grid().HasTarget(rig.Row("Mailbox - Eve")));
    rig.page.OnTargetServerChanged(0);
    rig.page.OnMapMailbox();
    rig.page.OnValidateTarget();
    EXPECT_EQ(rig.page.OnWizardNext().kind, ui::WizardMove::Stay);
    EXPECT_EQ(rig.Target("Mailbox - Eve"), "Eve");
    EXPECT_EQ(rig.view.questions.size(), 1u);
    EXPECT_TRUE(rig.view.messages.empty());

    // The wizard's Cancel: the question, then Yes stops, No goes on; the wizard stays open.
    rig.view.answers = {stop};
    EXPECT_FALSE(rig.page.QueryCancel());
    EXPECT_EQ(rig.view.questions.back(), kMappingStopQuestion);
    if (stop) {
      EXPECT_EQ(rig.page.GetValidationState(), kValidationIdle);
      EXPECT_EQ(rig.view.cancels.back(), std::make_pair(false, std::string("Cancel")));
      EXPECT_THAT(rig.view.closes, ElementsAre(false));
    }
    ASSERT_EQ(win::WaitForEvent(rig.page.ValidationEndedEvent(), 20000, true), win::WAIT_OBJECT_0);
    EXPECT_FALSE(rig.page.IsValidating());
    EXPECT_EQ(rig.page.GetValidationState(), kValidationIdle);
    EXPECT_THAT(rig.view.messages, ElementsAre(stop ? kMappingValidationStopped : kMappingValidationDone));
    EXPECT_THAT(rig.view.buttons, ElementsAre(ui::PSWIZB_DISABLEDFINISH, ui::PSWIZB_BACK | ui::PSWIZB_NEXT));
    EXPECT_THAT(rig.view.controls, ElementsAre(false, true));
    EXPECT_EQ(rig.view.cancels.back(), std::make_pair(true, std::string("Cancel")));
    EXPECT_EQ(rig.view.closes.back(), true);
    EXPECT_EQ(rig.page.statusText->Get(), "");
    ui::GridModel& model = rig.Model();
    if (stop) {
      // Not visited: no text; the row paired before keeps its target, the typed one has none.
      for (const char* name : {"Mailbox - Eve", "Mailbox - Finn"}) EXPECT_EQ(rig.Validation(name), "");
      EXPECT_EQ(rig.Target("Mailbox - Eve"), "Eve");
      ASSERT_TRUE(rig.page.Grid().HasTarget(rig.Row("Mailbox - Eve")));
      EXPECT_EQ(rig.page.Grid().GetTarget(rig.Row("Mailbox - Eve"))->strEmailAddress, "eve@qv.test");
      EXPECT_FALSE(rig.page.Grid().HasTarget(rig.Row("Mailbox - Finn")));
    } else {
      for (const char* name : {"Mailbox - Eve", "Mailbox - Finn"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(rig.Validation(name), kMappingInvalidMailbox);
        EXPECT_EQ(ValidationColour(model, rig.Row(name)), kFailedColour);
        EXPECT_FALSE(rig.page.Grid().HasTarget(rig.Row(name)));
      }
      EXPECT_EQ(rig.Validation("untyped.pst"), "");
      // At Next the name found again in the list pairs the row; the one in no list does not.
      rig.view.answers = {true};
      EXPECT_EQ(rig.page.OnWizardNext().kind, ui::WizardMove::Default);
      EXPECT_EQ(rig.Validation("Mailbox - Eve"), kMappingFoundInList);
      EXPECT_EQ(ValidationColour(model, rig.Row("Mailbox - Eve")), kCompletedColour);
      EXPECT_EQ(rig.Validation("Mailbox - Finn"), kMappingNotFoundInList);
    }
  }
}

// The validation ends while the wizard's stop question is open (after its last row it no longer
// waits): the answer leaves the page at rest, so the wizard can close again.
TEST(MailboxMappingPage, AValidationThatEndsWhileTheStopQuestionIsOpenStaysEnded) {
  for (const bool stop : {true, false}) {
    PageRig rig({"Mailbox - Eve"}, {"Mailbox - Eve"});
    rig.target.list->push_back(Entry("EXCH01", {Mailbox("Eve", "eve@qv.test")}));
    rig.target.current = rig.target.list->front().get();
    CLiveMailboxTarget nothingOpens;
    rig.target.live = &nothingOpens;
    rig.page.OnSetActive();
    rig.view.onValidationStart = [&] { rig.page.SetValidationState(kValidationPaused); };
    rig.view.answers = {true};
    rig.page.OnValidateTarget();
    rig.view.onAsk = [&](const std::string& text) {
      if (text != kMappingStopQuestion) return;
      // The thread runs on past the last row and ends while the question is open.
      rig.page.SetValidationState(kValidationRunning);
      ASSERT_EQ(win::WaitForEvent(rig.page.ValidationEndedEvent(), 20000, true), win::WAIT_OBJECT_0);
    };
    rig.view.answers = {stop};
    EXPECT_FALSE(rig.page.QueryCancel());
    EXPECT_EQ(rig.page.GetValidationState(), kValidationIdle);
    EXPECT_TRUE(rig.page.QueryCancel()) << "the wizard closes as usual";
    EXPECT_EQ(rig.view.cancels.back(), std::make_pair(true, std::string("Cancel")));
  }
}

// ------------------------------------------------------------------ the map-mailboxes dialog

struct Messages : IRestorePageView {
  std::vector<std::string> texts;
  void ShowMessage(const std::string& text) override { texts.push_back(text); }
};

class FileHost : public ICsvFileHost {
 public:
  std::string path;
  std::vector<std::string> messages;
  void ShowCsvMessage(const std::string& text) override { messages.push_back(text); }
  bool ChooseCsvFile(bool, std::string& chosen) override {
    chosen = path;
    return !path.empty();
  }
  bool ConfirmCsvReplace(const std::string&) override { return true; }
};

std::vector<std::pair<std::string, std::string>> ListedRows(CDlgMapMailboxes& dialog) {
  std::vector<std::pair<std::string, std::string>> rows;
  for (ui::RowId row : dialog.Grid().GetRows())
    rows.emplace_back(dialog.Grid().GetText(row, kColMapListName), dialog.Grid().GetText(row, kColMapListAddress));
  return rows;
}

TEST(MapMailboxesDialog, ListsBothEntriesAndAddsMailboxesWithTheirArchives) {
  auto server = Entry("EXCH01", {Mailbox("Anna", "anna@qv.test")});
  ST_EXCHANGE own;
  own.mailboxes.push_back(Mailbox("Bernd", "bernd@qv.test"));
  CDlgMapMailboxes dialog;
  dialog.m_strSourceName = "backup.pst";
  dialog.m_pTargetEntry = server.get();
  dialog.m_pOwnTargetEntry = &own;
  dialog.OnInitDialog(400);
  EXPECT_EQ(dialog.GetPromptText(), "Please Double Click on Target Mailbox to map with source \"backup.pst\".");
  EXPECT_EQ(dialog.Grid().GetColumn(kColMapListName).width, 185);
  EXPECT_EQ(dialog.Grid().GetColumn(kColMapListAddress).width, 210);

  Messages view;
  const struct {
    const char* typed;
    const char* message;  // empty: added
  } adds[] = {
      {"  ", kMapMailboxesEnterEmail},
      {"carla", kMapMailboxesNotAnAddress},
      {" ANNA@qv.test ", kMapMailboxesAlreadyListed},  // the address of a listed row, any case
      {"bernd", kMapMailboxesNotAnAddress},
      {" carla@qv.test ", ""},
      {"Carla@QV.test", kMapMailboxesAlreadyListed},
  };
  for (const auto& a : adds) {
    SCOPED_TRACE(a.typed);
    view.texts.clear();
    dialog.m_strTypedAddress = a.typed;
    dialog.OnAddMailbox(view);
    EXPECT_EQ(view.texts, std::vector<std::string>(a.message[0] ? 1 : 0, a.message));
  }
  EXPECT_EQ(dialog.m_strTypedAddress, "Carla@QV.test");
  using Row = std::pair<std::string, std::string>;
  EXPECT_THAT(ListedRows(dialog), ElementsAre(Row{"Anna", "anna@qv.test"}, Row{"Bernd", "bernd@qv.test"},
                                              Row{"(Archive) - carla@qv.test", "carla@qv.test"},
                                              Row{"carla@qv.test", "carla@qv.test"}));
  // The mailbox record first, then its archive, which names its owner.
  ASSERT_EQ(own.mailboxes.size(), 3u);
  auto it = std::next(own.mailboxes.begin());
  EXPECT_EQ((*it)->strDisplayName, "carla@qv.test");
  EXPECT_EQ(GetArchiveOwner(**it), "");
  ++it;
  EXPECT_EQ((*it)->strDisplayName, "(Archive) - carla@qv.test");
  EXPECT_EQ(GetArchiveOwner(**it), "carla@qv.test");

  // Choosing: OK needs a selection; a double-click chooses its row whatever was selected.
  view.texts.clear();
  EXPECT_FALSE(dialog.OnOK(view));
  EXPECT_THAT(view.texts, ElementsAre(kMapMailboxesCheckOne));
  dialog.Grid().SetSelected(dialog.Grid().GetRowAt(0), true);
  EXPECT_TRUE(dialog.OnGridRowDoubleClick(dialog.Grid().GetRowAt(2), view));
  EXPECT_EQ(dialog.m_strChosenTarget, "(Archive) - carla@qv.test");
}

TEST(MapMailboxesDialog, CsvRowsBecomeOwnMailboxesAndLinesWithoutAnAddressAreNamed) {
  testing_support::TempDir dir;
  testing_support::WriteFileText(dir / "list.csv",
                                 "\xEF\xBB\xBF"
                                 "Anna,anna@qv.test\r\n"
                                 "Nobody\r\n"
                                 "\"Ott, Bernd\",bernd@qv.test\r\n"
                                 "Carla,carla\r\n"
                                 "Anna again,anna@qv.test\r\n");
  ST_EXCHANGE own;
  CDlgMapMailboxes dialog;
  dialog.m_pOwnTargetEntry = &own;
  dialog.OnInitDialog(400);
  Messages view;
  FileHost host;
  dialog.OnExportListToCsv(host, view);
  EXPECT_THAT(view.texts, ElementsAre(kMapMailboxesEmptyList));

  host.path = dir / "list.csv";
  dialog.OnAddFromCsv(host);
  EXPECT_THAT(host.messages, ElementsAre(std::string(kCsvImportDoneText) +
                                         "\n3 mailboxes were imported."
                                         "\n2 lines hold no e-mail address and were not imported: 2 and 4."));
  using Row = std::pair<std::string, std::string>;
  EXPECT_THAT(ListedRows(dialog), ElementsAre(Row{"Anna", "anna@qv.test"}, Row{"Ott, Bernd", "bernd@qv.test"},
                                              Row{"Anna again", "anna@qv.test"}));
  std::vector<std::string> names;
  for (const auto& record : own.mailboxes) names.push_back(record->strDisplayName);
  EXPECT_THAT(names, ElementsAre("Anna", "Ott, Bernd", "Anna again"));

  // Saved and read back by a second dialog without an own entry: the rows show, nothing is kept.
  host.path = dir / "saved.csv";
  host.messages.clear();
  dialog.OnExportListToCsv(host, view);
  EXPECT_THAT(host.messages, ElementsAre(kCsvExportDoneText));
  CDlgMapMailboxes second;
  second.OnInitDialog(400);
  host.messages.clear();
  second.OnAddFromCsv(host);
  EXPECT_EQ(ListedRows(second), ListedRows(dialog));
  EXPECT_EQ(second.m_pOwnTargetEntry, nullptr);
  EXPECT_THAT(host.messages, ElementsAre(std::string(kCsvImportDoneText) + "\n3 mailboxes were imported."));
}

}  // namespace

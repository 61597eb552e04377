// "Public Folder Mapping" on the screen (a screenshot), chosen through its drop-down and confirmed,
// or closed without a mapping; a CSV list saved and read through the kit's choosers and boxes, as
// the map-mailboxes dialog's buttons do it; "Map Mailboxes" with a mailbox added and one chosen by
// a double-click; and the mailbox mapping page in a wizard, paired, then validated with its
// controls, Back and Next off until the validation is stopped (screenshots of each).
#include <gtest/gtest.h>
#include <wx/combobox.h>
#include <wx/grid.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include <string>
#include <vector>

#include "common/csv/CsvFileHost.h"
#include "platform/ui/wx/CheckBoxGrid.h"
#include "platform/ui/wx/Dialogs.h"
#include "platform/ui/wx/ReportGrid.h"
#include "platform/ui/wx/Sheets.h"
#include "restore_console/mapping/CsvMailboxList.h"
#include "restore_console/mapping/wx/MappingDialogs.h"
#include "restore_console/tree/FoldersTreeLogic.h"
#include "tests/platform/ui/gui/GuiTest.h"
#include "tests/restore_console/mapping/MappingTestUtil.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace restore;

// The test types a path with a backslash, as the user would see it, and expects this separator in
// the paths that go into and come out of the dialog.
const std::string kSep = kFolderPathSeparator;

// Shows the dialog modelessly, so the test keeps control and can work the grid itself. The
// returned owner destroys the window at the end of the caller's scope.
gui_test::Owned<CExportInLiveExchangePubMappingWnd> ShownMapping(wxWindow* parent) {
  gui_test::Owned<CExportInLiveExchangePubMappingWnd> dialog(new CExportInLiveExchangePubMappingWnd(
      parent, {"All Folders"}, {"Projects", "All Public Folders", "Top" + kSep + "Restored"}));
  dialog->Show();
  gui_test::Settle();
  return dialog;
}

TEST(MappingDialogsGuiTest, PublicFolderMappingChosenInTheGridOrClosedWithout) {
  QV_SKIP_WITHOUT_DISPLAY();
  wxFrame* frame = gui_test::TestFrame("Mapping", 300, 200);
  {
    auto dialog = ShownMapping(frame);
    EXPECT_EQ(dialog->GetTitle(), kPubMappingTitle);
    EXPECT_FALSE(gui_test::Screenshot(dialog.get(), "restore-public-folder-mapping").empty());

    // The user opens the target's drop-down and picks the folder path, then OK.
    wxGrid* grid = dialog->Grid()->GetGrid();
    // The model's row id is not a line number of the wxGrid, so it is translated before the cursor
    // can be placed. A negative result would name no cell.
    const int line = dialog->Grid()->LineOfRow(dialog->Grid()->Model().GetRows().front());
    ASSERT_GE(line, 0);
    grid->SetGridCursor(line, kColPubTargetFolder);
    // The editor's control has to exist before it can be fetched below, and opening the edit is
    // what creates it.
    grid->EnableCellEditControl();
    ASSERT_TRUE(grid->IsCellEditControlShown());
    auto* editor = dynamic_cast<wxGridCellChoiceEditor*>(grid->GetCellEditor(line, kColPubTargetFolder));
    ASSERT_NE(editor, nullptr);
    auto* choice = dynamic_cast<wxComboBox*>(editor->GetControl());
    // GetCellEditor hands out a counted reference. It is given back here, and the control stays
    // usable because the grid keeps its own reference.
    editor->DecRef();
    ASSERT_NE(choice, nullptr);
    // Setting the text leaves the cell edit open and uncommitted, so the model learns of the
    // choice only if OnOK commits it.
    choice->SetValue("Top\\Restored");
    dialog->OnOK();  // takes the edit still open
    std::vector<std::string> sources, targets;
    // The two lists run in parallel: the source at an index is mapped to the target at the same
    // index.
    dialog->CopyPublicFolderMapping(sources, targets);
    EXPECT_EQ(sources, std::vector<std::string>{"All Folders"});
    EXPECT_EQ(targets, std::vector<std::string>{"Top" + kSep + "Restored"});
    EXPECT_EQ(dialog->GetReturnCode(), wxID_OK);
  }
  // Shown modally as the target page shows it: Esc, and the title bar's close, end it with Cancel.
  for (const bool escape : {true, false}) {
    gui_test::Owned<CExportInLiveExchangePubMappingWnd> dialog(
        new CExportInLiveExchangePubMappingWnd(frame, {"All Folders"}, {"Projects", "All Public Folders"}));
    CExportInLiveExchangePubMappingWnd* shown = dialog.get();
    // ShowModal blocks, so the closing action is queued beforehand and runs once the modal loop
    // handles pending events.
    dialog->CallAfter([shown, escape] {
      if (escape) {
        // wxDialog handles Esc in the char hook event. Sending it straight to the handler makes
        // the test independent of which window has the keyboard focus.
        wxKeyEvent key(wxEVT_CHAR_HOOK);
        key.m_keyCode = WXK_ESCAPE;
        shown->GetEventHandler()->ProcessEvent(key);
      } else {
        shown->Close();
      }
    });
    // Should neither end the dialog, the test still ends rather than waiting for ever.
    wxTimer guard;
    // wxID_ABORT differs from the expected wxID_CANCEL, so a dialog that had to be ended by the
    // guard fails the test. EndModal is valid only while the dialog is modal, hence the check. The
    // timer is declared after the dialog and so is destroyed first, which keeps its handler from
    // running on a dead window.
    guard.Bind(wxEVT_TIMER, [shown](wxTimerEvent&) {
      if (shown->IsModal()) shown->EndModal(wxID_ABORT);
    });
    guard.StartOnce(10000);
    EXPECT_EQ(dialog->ShowModal(), wxID_CANCEL) << (escape ? "Esc" : "Close");
    std::vector<std::string> sources, targets;
    dialog->CopyPublicFolderMapping(sources, targets);
    EXPECT_TRUE(sources.empty());
    EXPECT_TRUE(targets.empty());
  }
}

TEST(MappingDialogsGuiTest, CsvListThroughTheKitsChoosersAndBoxes) {
  QV_SKIP_WITHOUT_DISPLAY();
  wxFrame* frame = gui_test::TestFrame("CSV", 300, 200);
  testing_support::TempDir dir;
  // The known content shows later whether the file was left alone or overwritten.
  testing_support::WriteFileText(dir / "list.csv", "old");

  std::vector<ui::ChooserRequest> requests;
  // The save answer has no extension, so the code under test must add ".csv" itself; the open
  // answer names the finished file. The hook refers to locals of this test and must be removed
  // before they go out of scope.
  ui::SetChooserHook([&](const ui::ChooserRequest& request, std::string& path) {
    requests.push_back(request);
    path = request.kind == ui::ChooserRequest::SaveFile ? dir / "list" : dir / "list.csv";
    return true;
  });
  std::vector<ui::MessageBoxRequest> boxes;
  // Captured by reference, so changing it between two saves changes what the next Yes/No box
  // returns.
  int answer = ui::IDNO;
  ui::SetMessageBoxHook([&](const ui::MessageBoxRequest& request) {
    boxes.push_back(request);
    return request.buttons == ui::MsgButtons::YesNo ? answer : static_cast<int>(ui::IDOK);
  });

  ui::GridModel grid;
  grid.InsertColumn({"Mailbox Name", 200});
  grid.InsertColumn({"E-Mail Address", 200});
  // The comma in the name is deliberate: written without quotes, "Doe, John" would come back as
  // two fields and push the address out of its column.
  grid.AddRow({ui::Cell(std::string("Doe, John")), ui::Cell(std::string("john@example.com"))});
  CKitCsvFileHost host(frame);
  ST_CSV_MAILBOX_FILE writer;
  InitCsvReader(writer);
  AddCsvColumn(writer, 0);
  AddCsvColumn(writer, 1);

  // "list" becomes list.csv, which exists: the question comes, and No keeps the old file.
  BrowseAndWriteCsvFile(writer, host, &grid);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].filter, "CSV File(*.csv)|*.csv");
  EXPECT_TRUE(requests[0].overwritePrompt);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Confirmation");
  EXPECT_EQ(boxes[0].text, CsvReplaceQuestion(dir / "list.csv"));
  EXPECT_EQ(testing_support::ReadTextFile(dir / "list.csv"), "old");

  // The second save adds two boxes to the one from the first: the replace question again, then the
  // done message. That makes three, with the done text at index 2. After No there was no done
  // message.
  answer = ui::IDYES;
  BrowseAndWriteCsvFile(writer, host, &grid);
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[2].text, kCsvExportDoneText);
  FreeCsvReader(writer);

  ST_CSV_MAILBOX_FILE reader;
  InitCsvReader(reader);
  AddCsvColumn(reader, 0);
  AddCsvColumn(reader, 1);
  BrowseAndReadCsvFile(reader, host, &grid);
  FreeCsvReader(reader);
  // Two saves and one open make three chooser requests, so the open is at index 2.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2].kind, ui::ChooserRequest::OpenFile);
  EXPECT_TRUE(requests[2].mustExist);
  EXPECT_EQ(boxes.back().text, std::string(kCsvImportDoneText) + "\n1 mailbox was imported.");
  // Reading appends to the grid and does not drop duplicates: the original row plus the one read
  // back gives two, and the new one is at index 1.
  ASSERT_EQ(grid.GetRowCount(), 2u);
  EXPECT_EQ(grid.GetText(grid.GetRowAt(1), 0), "Doe, John");
  EXPECT_EQ(grid.GetText(grid.GetRowAt(1), 1), "john@example.com");

  ui::SetChooserHook(nullptr);
  ui::SetMessageBoxHook(nullptr);
}

TEST(MappingDialogsGuiTest, MapMailboxesAddsAMailboxAndADoubleClickChoosesARow) {
  QV_SKIP_WITHOUT_DISPLAY();
  wxFrame* frame = gui_test::TestFrame("Map", 300, 200);
  std::vector<std::string> boxes;
  ui::SetMessageBoxHook([&](const ui::MessageBoxRequest& request) {
    boxes.push_back(request.text);
    return static_cast<int>(ui::IDOK);
  });
  auto server = mapping_test::Entry("EXCH01", {mapping_test::Mailbox("Anna Berg", "anna@qv.test"),
                                               mapping_test::Mailbox("Bernd Ott", "bernd@qv.test")});
  ST_EXCHANGE own;
  // Declared before the window and read after it is gone: the window works on this object, and the
  // choice is left in m_strChosenTarget.
  CDlgMapMailboxes logic;
  logic.m_strSourceName = "Mailbox - Anna";
  logic.m_pTargetEntry = server.get();
  logic.m_pOwnTargetEntry = &own;
  {
    gui_test::Owned<CDlgMapMailboxesWnd> dialog(new CDlgMapMailboxesWnd(frame, logic));
    dialog->Show();
    gui_test::Settle();
    EXPECT_EQ(dialog->GetTitle(), kMapMailboxesTitle);
    EXPECT_EQ(dialog->Prompt()->GetLabel(), "Please Double Click on Target Mailbox to map with source \"Mailbox - Anna\".");
    // The blanks around the address check the trimming; the trimmed text is also written back to
    // the edit field.
    dialog->AddressEdit()->SetValue("  carla@qv.test ");
    dialog->OnAddMailbox();
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    EXPECT_EQ(dialog->AddressEdit()->GetValue(), "carla@qv.test");
    gui_test::Settle();
    // The four rows are Anna and Bernd from the server entry, then the added mailbox and its
    // archive.
    EXPECT_EQ(dialog->Grid()->GetGrid()->GetNumberRows(), 4 + 1);  // the filter bar's line first
    EXPECT_FALSE(gui_test::Screenshot(dialog.get(), "restore-map-mailboxes").empty());
    // The address is still in the edit field, so adding once more meets the row just listed.
    dialog->OnAddMailbox();
    EXPECT_EQ(boxes, std::vector<std::string>{kMapMailboxesAlreadyListed});
    // No row is selected yet, so OK only shows its message and the dialog stays open for the
    // double-click.
    dialog->OnOK();
    EXPECT_EQ(boxes.back(), kMapMailboxesCheckOne);
    // A double-click on the second line of rows ends the dialog with that row.
    const ui::RowId bernd = dialog->Grid()->Model().GetRowAt(1);
    dialog->OnGridRowDoubleClick(bernd);
    EXPECT_EQ(dialog->GetReturnCode(), wxID_OK);
  }
  EXPECT_EQ(logic.m_strChosenTarget, "Bernd Ott");
  // One typed address yields two records, the mailbox in front and its archive behind it.
  ASSERT_EQ(own.mailboxes.size(), 2u);
  EXPECT_EQ(own.mailboxes.front()->strEmailAddress, "carla@qv.test");
  ui::SetMessageBoxHook(nullptr);
}

// The page as the multi-mailbox wizard shows it; when a validation starts, the user presses
// Cancel at once, so the wizard holds it paused while its question is open.
class PausingMappingPage : public CExportMultipleMailboxInLiveMappingPageWnd {
 public:
  // Switching the controls off marks the start of a validation. The base class runs first so the
  // real controls are disabled; the paused state then holds the validation, which could otherwise
  // end before the test has looked at them.
  void EnableMappingControls(bool enable) override {
    CExportMultipleMailboxInLiveMappingPageWnd::EnableMappingControls(enable);
    if (!enable) Logic().SetValidationState(kValidationPaused);
  }
};

TEST(MappingDialogsGuiTest, MappingPagePairsByNameAndValidatesWithItsControlsOff) {
  QV_SKIP_WITHOUT_DISPLAY();
  wxFrame* frame = gui_test::TestFrame("Mapping page", 300, 200);
  std::vector<std::string> boxes;
  ui::SetMessageBoxHook([&](const ui::MessageBoxRequest& request) {
    boxes.push_back(request.text);
    return static_cast<int>(request.buttons == ui::MsgButtons::YesNo ? ui::IDYES : ui::IDOK);
  });
  mapping_test::FakeSourcePage source({"Mailbox - Anna Berg", "Mailbox - Bernd Ott", "Archive 2019.pst"},
                                      {"Mailbox - Anna Berg", "Mailbox - Bernd Ott", "Archive 2019.pst"});
  // A directory list of two servers; the session names neither, so the first is chosen.
  mapping_test::FakeTargetPage target;
  target.kind = kTargetListFromDirectory;
  target.serverList = true;
  target.list->push_back(mapping_test::Entry("EXCH01", {mapping_test::Mailbox("Anna Berg", "anna@qv.test"),
                                                        mapping_test::Mailbox("Bernd Ott", "bernd@qv.test")}));
  // EXCH02 lacks Anna and has Bernd under another address, so a change of server shows in both
  // rows.
  target.list->push_back(mapping_test::Entry("EXCH02", {mapping_test::Mailbox("Bernd Ott", "bernd@two.test")}));
  // Without a live target the validation would stop silently before switching anything off.
  CLiveMailboxTarget nothingOpens;
  target.live = &nothingOpens;

  gui_test::Owned<ui::WizardSheet> sheet(new ui::WizardSheet(frame, "Export to Multiple Mailboxes"));
  auto* page = new PausingMappingPage;
  // Both callbacks are set before the sheet starts, because the page fills its rows from these two
  // pages when it becomes active.
  page->Logic().sourcePage = [&] { return &source.page; };
  page->Logic().targetPage = [&] { return &target; };
  sheet->AddPage(page, "Mailbox Mapping");
  sheet->StartModeless();
  sheet->SetSize(720, 480);
  gui_test::Settle();
  ui::GridModel& model = page->Logic().Grid().Model();
  ASSERT_EQ(model.GetRowCount(), 3u);
  EXPECT_EQ(model.GetText(model.GetRowAt(0), kColMapTarget), "Anna Berg");
  EXPECT_EQ(model.GetText(model.GetRowAt(1), kColMapTarget), "Bernd Ott");
  ASSERT_TRUE(page->ServerChoice()->IsShown());
  EXPECT_TRUE(page->ServerLabel()->IsShown());
  EXPECT_EQ(page->ServerChoice()->GetCount(), 2u);
  EXPECT_EQ(page->ServerChoice()->GetStringSelection(), "EXCH01");
  EXPECT_FALSE(gui_test::Screenshot(sheet.get(), "restore-mailbox-mapping-page").empty());

  page->Logic().OnValidateTarget();
  ASSERT_TRUE(page->Logic().IsValidating());
  gui_test::Settle();
  // The list type is spelled out because the controls have different classes and need their common
  // base pointer.
  for (wxWindow* control : std::initializer_list<wxWindow*>{page->MapButton(), page->ValidateButton(), page->Grid(),
                                                            page->ServerChoice()})
    EXPECT_FALSE(control->IsEnabled()) << control->GetLabel();
  EXPECT_FALSE(sheet->BackButton()->IsEnabled());
  // Passes when Next is disabled or hidden.
  EXPECT_FALSE(sheet->NextButton()->IsEnabled() && sheet->NextButton()->IsShown());
  EXPECT_EQ(sheet->CancelButton()->GetLabel(), "Stop");
  EXPECT_FALSE(gui_test::Screenshot(sheet.get(), "restore-mailbox-mapping-validating").empty());

  // Yes to the wizard's stop question.
  page->Logic().SetValidationState(kValidationIdle);
  // The state must leave "paused" first, so that the held validation sees the stop. The wizard's
  // own question is bypassed here, which is why it is absent from the boxes checked below.
  page->Logic().OnValidationStopConfirmed();
  ASSERT_TRUE(gui_test::RunUntil([&] { return page->Logic().ValidationEndedEvent().IsSet(); }, 20000));
  gui_test::Settle();
  EXPECT_EQ(boxes, (std::vector<std::string>{kMappingValidateQuestion, kMappingValidationStopped}));
  EXPECT_TRUE(page->MapButton()->IsEnabled());
  EXPECT_TRUE(page->Grid()->IsEnabled());
  EXPECT_TRUE(page->ServerChoice()->IsEnabled());
  // The other server, chosen as the user chooses it: every row is paired again against it.
  page->ServerChoice()->SetSelection(1);
  // In wxWidgets SetSelection sends no event, so the choice event is built by hand with the new
  // index.
  wxCommandEvent choice(wxEVT_CHOICE, page->ServerChoice()->GetId());
  choice.SetEventObject(page->ServerChoice());
  choice.SetInt(1);
  page->ServerChoice()->GetEventHandler()->ProcessEvent(choice);
  EXPECT_EQ(page->Logic().GetCurrentTargetName(), "EXCH02");
  EXPECT_EQ(model.GetText(model.GetRowAt(0), kColMapTarget), "");
  // Both servers list a "Bernd Ott", so only the address proves that the row was paired again.
  EXPECT_EQ(page->Logic().Grid().GetTarget(model.GetRowAt(1))->strEmailAddress, "bernd@two.test");
  EXPECT_EQ(sheet->CancelButton()->GetLabel(), "Cancel");
  EXPECT_TRUE(sheet->CancelButton()->IsEnabled());
  ui::SetMessageBoxHook(nullptr);
}

}  // namespace

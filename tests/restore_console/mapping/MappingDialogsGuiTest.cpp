// "Public Folder Mapping" on the screen (a screenshot), chosen through its drop-down and confirmed,
// or closed without a mapping; and a CSV list saved and read through the kit's choosers and
// boxes, as the map-mailboxes dialog's buttons do it.
#include <gtest/gtest.h>
#include <wx/combobox.h>
#include <wx/grid.h>
#include <wx/timer.h>

#include <string>
#include <vector>

#include "common/csv/CsvFileHost.h"
#include "platform/ui/wx/Dialogs.h"
#include "platform/ui/wx/ReportGrid.h"
#include "restore_console/mapping/CsvMailboxList.h"
#include "restore_console/mapping/MappingDialogs.h"
#include "restore_console/tree/FoldersTreeLogic.h"
#include "tests/platform/ui/gui/GuiTest.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace restore;

const std::string kSep = kFolderPathSeparator;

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
    const int line = dialog->Grid()->LineOfRow(dialog->Grid()->Model().GetRows().front());
    ASSERT_GE(line, 0);
    grid->SetGridCursor(line, kColPubTargetFolder);
    grid->EnableCellEditControl();
    ASSERT_TRUE(grid->IsCellEditControlShown());
    auto* editor = dynamic_cast<wxGridCellChoiceEditor*>(grid->GetCellEditor(line, kColPubTargetFolder));
    ASSERT_NE(editor, nullptr);
    auto* choice = dynamic_cast<wxComboBox*>(editor->GetControl());
    editor->DecRef();
    ASSERT_NE(choice, nullptr);
    choice->SetValue("Top\\Restored");
    dialog->OnOK();  // takes the edit still open
    std::vector<std::string> sources, targets;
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
    dialog->CallAfter([shown, escape] {
      if (escape) {
        wxKeyEvent key(wxEVT_CHAR_HOOK);
        key.m_keyCode = WXK_ESCAPE;
        shown->GetEventHandler()->ProcessEvent(key);
      } else {
        shown->Close();
      }
    });
    // Should neither end the dialog, the test still ends rather than waiting for ever.
    wxTimer guard;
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
  testing_support::WriteFileText(dir / "list.csv", "old");

  std::vector<ui::ChooserRequest> requests;
  ui::SetChooserHook([&](const ui::ChooserRequest& request, std::string& path) {
    requests.push_back(request);
    path = request.kind == ui::ChooserRequest::SaveFile ? dir / "list" : dir / "list.csv";
    return true;
  });
  std::vector<ui::MessageBoxRequest> boxes;
  int answer = ui::IDNO;
  ui::SetMessageBoxHook([&](const ui::MessageBoxRequest& request) {
    boxes.push_back(request);
    return request.buttons == ui::MsgButtons::YesNo ? answer : static_cast<int>(ui::IDOK);
  });

  ui::GridModel grid;
  grid.InsertColumn({"Mailbox Name", 200});
  grid.InsertColumn({"E-Mail Address", 200});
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
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2].kind, ui::ChooserRequest::OpenFile);
  EXPECT_TRUE(requests[2].mustExist);
  EXPECT_EQ(boxes.back().text, kCsvImportDoneText);
  ASSERT_EQ(grid.GetRowCount(), 2u);
  EXPECT_EQ(grid.GetText(grid.GetRowAt(1), 0), "Doe, John");
  EXPECT_EQ(grid.GetText(grid.GetRowAt(1), 1), "john@example.com");

  ui::SetChooserHook(nullptr);
  ui::SetMessageBoxHook(nullptr);
}

}  // namespace

#pragma once
// What the tests that start the restore console's frame as the program wires it share: the
// catalog of backup directories it reads at start, its message boxes recorded and answered, and
// the Backup List pane its factories make kept for the test.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/records/BackupDirectory.h"
#include "platform/ui/logic/Looks.h"
#include "platform/ui/wx/Dialogs.h"
#include "restore_console/app/wx/ConsoleWiring.h"
#include "restore_console/wizards/wx/ExportWizards.h"
#include "tests/platform/ui/gui/GuiTest.h"

namespace console_test {

// The catalog with the one backup directory `path` under `name` (wrap in ASSERT_NO_FATAL_FAILURE).
inline void SaveBackupDirectoryCatalog(const std::string& name, const std::string& path) {
  std::string error;
  CBackupDirectoryCatalog catalog;
  auto entry = std::make_unique<ST_BACKUP_DIRECTORY_NAME>();
  entry->strName = name;
  entry->strPath = path;
  catalog.AddEntry(std::move(entry));
  ASSERT_TRUE(catalog.Save(error)) << error;
}

// Every message box's text goes into `boxes`; a question is answered No, anything else OK. The
// application carries the console's name. Returns the hook before, for the test to put back.
inline ui::MessageBoxHook RecordMessageBoxes(std::vector<std::string>& boxes) {
  const ui::MessageBoxHook previous = ui::SetMessageBoxHook([&boxes](const ui::MessageBoxRequest& request) {
    boxes.push_back(request.text);
    return request.buttons == ui::MsgButtons::YesNo ? ui::IDNO : ui::IDOK;
  });
  ui::SetApplicationName(kVexmoorTitle);
  return previous;
}

// The Backup List pane the factories make is kept in `backupList`.
inline void KeepBackupList(RestorePaneFactories& factories, restore::IBackupListPane*& backupList) {
  auto makeList = factories.backupList;
  factories.backupList = [makeList, &backupList](wxWindow* parent, restore::IRestoreFrame& frame) {
    auto pane = makeList(parent, frame);
    backupList = pane.pane;
    return pane;
  };
}

// The Item List pane the factories make is kept in `itemList`.
inline void KeepItemList(RestorePaneFactories& factories, restore::IItemListPane*& itemList) {
  auto makeItems = factories.itemList;
  factories.itemList = [makeItems, &itemList](wxWindow* parent, restore::IRestoreFrame& frame) {
    auto pane = makeItems(parent, frame);
    itemList = pane.pane;
    return pane;
  };
}

// From the page before the status page of a wizard whose run is a CRunStatusPageWnd: Next is
// clicked, the run awaited to its end text (in `endText`), the status page shot as `screenshot`.
// Returns the status page, or nullptr (a failure is recorded) where the sheet has none.
template <class Sheet>
restore::CRunStatusPageWnd* ClickThroughTheRun(Sheet& sheet, const std::string& screenshot, std::string& endText,
                                               const std::vector<std::string>& boxes) {
  auto* status = dynamic_cast<restore::CRunStatusPageWnd*>(sheet.StatusPage());
  EXPECT_NE(status, nullptr);
  if (!status) return nullptr;
  status->onRunEnded = [&endText](const std::string& text) { endText = text; };
  EXPECT_TRUE(gui_test::Click(sheet.NextButton()));
  EXPECT_TRUE(gui_test::RunUntil([&] { return !endText.empty(); }, 120000)) << testing::PrintToString(boxes);
  gui_test::Settle();
  EXPECT_FALSE(gui_test::Screenshot(&sheet, screenshot).empty());
  return status;
}

// The frame wired as the program wires it, shown at 1200 x 800 with the Backup List and Item List
// panes kept (wrap Open in ASSERT_NO_FATAL_FAILURE). Close() closes it without asking.
struct WiredConsole {
  void Open() {
    RestorePaneFactories factories;
    RestoreFrameHooks hooks;
    WireRestoreConsole(factories, hooks);
    KeepBackupList(factories, backupList);
    KeepItemList(factories, itemList);
    services.lookSettings = &looks;
    services.openPstSession = [](std::string&) { return true; };
    frame = new CMainFrame(factories, std::move(hooks), services);
    frame->SetSize(0, 0, 1200, 800);
    frame->Show();
    gui_test::Settle();
    ASSERT_TRUE(backupList && itemList);
  }
  void Close() {
    frame->CloseWithoutAsking();
    gui_test::Settle();
  }
  CRestoreFrameLogic& Logic() { return frame->Logic(); }

  restore::IBackupListPane* backupList = nullptr;
  restore::IItemListPane* itemList = nullptr;
  CMainFrame* frame = nullptr;
  VexmoorLookSettings looks;
  VexmoorAppServices services;
};

}  // namespace console_test

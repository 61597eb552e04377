#include "restore_console/app/wx/ConsoleWiring.h"

#include <memory>
#include <utility>
#include <vector>

#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/window.h>

#include "common/session/TempProfile.h"
#include "platform/ui/logic/LayoutStore.h"
#include "platform/win/Settings.h"
#include "restore_console/app/wx/BackupListDialogs.h"
#include "restore_console/app/wx/RestoreWizardLaunch.h"
#include "restore_console/directories/wx/RestoreDirectoryDialogs.h"
#include "restore_console/fetch/LoadStoreFolders.h"
#include "restore_console/fetch/wx/FetchDialogs.h"
#include "restore_console/folders/wx/SelectionDialogs.h"
#include "restore_console/itemlist/ItemListFiller.h"
#include "restore_console/itemlist/wx/ItemListView.h"
#include "restore_console/listactions/wx/ListActionWindows.h"
#include "restore_console/listactions/wx/ListExportWindows.h"
#include "restore_console/merge/wizard/wx/MergeWizardWnd.h"
#include "restore_console/preview/ItemPreviewLoader.h"
#include "restore_console/preview/PreviewView.h"
#include "restore_console/preview/WorkingFolder.h"
#include "restore_console/preview/wx/PreviewPanel.h"
#include "restore_console/search/wx/SearchDialog.h"
#include "restore_console/sources/SourceManager.h"
#include "restore_console/tree/wx/FolderViewWindow.h"

namespace {

// Keeps an object alive as long as a window: the window's handlers hold it and go with the window.
template <class T>
void TieToWindow(wxWindow* window, std::shared_ptr<T> object) {
  window->Bind(wxEVT_DESTROY, [object](wxWindowDestroyEvent& event) { event.Skip(); });
}

// What the panes' factories made and the frame's hooks reach.
struct ConsoleParts {
  std::unique_ptr<restore::CSourceManager> sources;  // made with the Backup List, handed to the frame
  restore::CQZFolderViewWindow* backupList = nullptr;
  CQZItemViewWindow* itemList = nullptr;
  wxWindow* previewWindow = nullptr;
  // The preview pane and its loader live as long as the pane's window.
  std::weak_ptr<CItemPreviewLoader> previewLoader;
};

}  // namespace

// A pane left out shows that it is not part of this build, and an operation left out does nothing.
void WireRestoreConsole(RestorePaneFactories& factories, RestoreFrameHooks& hooks) {
  auto parts = std::make_shared<ConsoleParts>();
  // A profile made on a page of the multi-mailbox export gets its mail account through these.
  restore::RegisterMailAccountDialogs();

  // The Backup List pane with its folder tree; the source manager is made with it, since the
  // pane's dialogs load PST files into the manager's session.
  factories.backupList = [parts](wxWindow* parent, restore::IRestoreFrame& frame) {
    parts->sources = std::make_unique<restore::CSourceManager>();
    parts->backupList = new restore::CQZFolderViewWindow(parent, &frame, parts->sources.get());
    restore::CQZFolderViewWindow* window = parts->backupList;
    restore::IRestoreFrame* console = &frame;
    restore::ConnectBackupListDialogs(*window);
    window->runRestoreWizard = [window, console](int command) {
      restore::RunRestoreWizardOfCommand(window, *console, window->Pane().Tree(), command);
    };
    // The search's result actions open the item-list action dialogs over the search dialog.
    window->runSearch = [window, console] {
      RunSearchDialog(window, *console, window->Pane().Tree(),
                      [window, console](wxWindow* owner, const restore::ListActionRequest& request) {
                        if (!RunListExportDialog(owner, *console, &window->Pane().Logic(), request)) {
                          RunListActionDialog(owner, *console, request);
                        }
                      });
    };
    window->Bind(wxEVT_DESTROY, [window, parts](wxWindowDestroyEvent& event) {
      if (event.GetEventObject() == window) parts->backupList = nullptr;
      event.Skip();
    });
    return RestorePane<restore::IBackupListPane>{parts->backupList, &parts->backupList->Pane()};
  };
  factories.sourceManager = [parts](restore::IRestoreFrame&) -> std::unique_ptr<restore::ISourceManager> {
    if (!parts->sources) parts->sources = std::make_unique<restore::CSourceManager>();
    return std::move(parts->sources);
  };
  hooks.chooseSourcesToClose = [parts](restore::IRestoreFrame&, std::vector<std::pair<ui::TreeItem, int>>& chosen) {
    if (!parts->backupList) return false;
    std::vector<restore::CloseSourcePick> picked;
    if (!restore::RunCloseSourceDialog(parts->backupList, &parts->backupList->Pane().Tree(), picked)) return false;
    for (const restore::CloseSourcePick& pick : picked) chosen.emplace_back(pick.node, pick.kind);
    return true;
  };

  // The item list: the view fills the frame's centre; its columns keep their state between runs.
  factories.itemList = [parts](wxWindow* parent, restore::IRestoreFrame& frame) {
    auto* window = new CQZItemViewWindow(parent, frame);
    parts->itemList = window;
    // The save and export commands of the list open their dialogs over the view.
    // The exports copy into the folder paths of the tree's selection, so they are given the tree.
    window->View().List().openListAction = [window, &frame, parts](const restore::ListActionRequest& request) {
      restore::CFoldersTreeLogic* tree = parts->backupList ? &parts->backupList->Pane().Logic() : nullptr;
      if (!RunListExportDialog(window, frame, tree, request)) RunListActionDialog(window, frame, request);
    };
    {
      win::SettingsFile settings(kVexmoorRegistryKey);
      window->LoadState(ui::LayoutStore(settings, kVexmoorSettingsBase));
    }
    // The grid is a child of the view: it is still whole when the view's destruction is told.
    ui::ReportGrid* grid = &window->GridWindow();
    window->Bind(wxEVT_DESTROY, [window, grid, parts](wxWindowDestroyEvent& event) {
      if (event.GetEventObject() == window) {
        win::SettingsFile settings(kVexmoorRegistryKey);
        ui::LayoutStore layout(settings, kVexmoorSettingsBase);
        grid->SaveState(layout, "ItemList");
        parts->itemList = nullptr;
      }
      event.Skip();
    });
    return RestorePane<restore::IItemListPane>{window, &window->View()};
  };
  // Filling the list for a folder, and loading a backup PST file's folders, each under its
  // progress dialog.
  hooks.fillItemList = [parts](restore::IRestoreFrame& frame, ui::TreeItem item) {
    if (!parts->itemList || !parts->backupList) return;
    CWxFetchDialogRunner dialogs(parts->itemList);
    CItemListFiller(frame, parts->itemList->View(), parts->backupList->Pane().Tree(), dialogs).FillItemList(item);
  };
  hooks.loadBackupStoreFolders = [parts](restore::IRestoreFrame& frame, ui::TreeItem item, const std::string& text,
                                         bool reportErrors) {
    if (!parts->backupList) return;
    CWxFetchDialogRunner dialogs(parts->backupList);
    LoadBackupStoreFolders(frame, parts->backupList->Pane().Tree(), dialogs, item, text, reportErrors);
  };

  // The Item Preview pane, the loading of the selected item and the opening of items.
  factories.preview = [parts](wxWindow* parent, restore::IRestoreFrame& frame) {
    auto* holder = new wxPanel(parent, wxID_ANY);
    auto view = std::make_shared<CQZPreviewView>(frame, MakeKitPreviewDesktop(holder));
    auto* panel = new CQZPreviewPanel(holder, *view);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(panel, 1, wxEXPAND);
    holder->SetSizer(sizer);
    auto loader = std::make_shared<CItemPreviewLoader>(frame, *view);
    TieToWindow(holder, view);
    TieToWindow(holder, loader);
    parts->previewWindow = holder;
    parts->previewLoader = loader;
    holder->Bind(wxEVT_DESTROY, [holder, parts](wxWindowDestroyEvent& event) {
      if (event.GetEventObject() == holder) parts->previewWindow = nullptr;
      event.Skip();
    });
    return RestorePane<restore::IPreviewPane>{holder, view.get()};
  };
  hooks.previewItem = [parts](restore::IRestoreFrame&, restore::ListRowRef row) {
    if (auto loader = parts->previewLoader.lock()) loader->PreviewItem(row);
  };
  hooks.openMergeWizard = [](restore::IRestoreFrame&) { restore::RunMergeWizard(); };
  hooks.removeWorkingFiles = [] {
    RemoveWorkingFolders();
    RemoveStaleTemporaryProfiles();
  };
  hooks.openListItem = [parts](restore::IRestoreFrame& frame, restore::ListRowRef row) {
    wxWindow* owner = parts->previewWindow ? parts->previewWindow->GetParent() : nullptr;
    OpenListItemInDefaultProgram(frame, row, MakeKitPreviewDesktop(owner));
  };
  hooks.openSearchItem = [parts](restore::IRestoreFrame& frame, restore::ListRowRef row) {
    wxWindow* owner = parts->previewWindow ? parts->previewWindow->GetParent() : nullptr;
    OpenItemInDefaultProgram(frame, row, MakeKitPreviewDesktop(owner));
  };
}


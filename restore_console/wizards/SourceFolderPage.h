#pragma once
// The source-folder page of the restore wizards without a display: the check tree of the source
// selected in the main folder tree, the "Check/Uncheck Sub Folders" box, the custom folder
// selection for mailbox sources, and what Next checks and records. The wizard's other pages and
// its worker read the results straight from the page.
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/logic/TreeModel.h"
#include "restore_console/tree/SourceFolderTree.h"
#include "restore_console/wizards/RestorePageView.h"

class CBackupStoreSession;
class CAddSourceExchMailboxManeger;

namespace restore {

class IRestoreFrame;

inline constexpr char kSourcePageHeading[] = "Please select the folder from the folder list ";
inline constexpr char kSourcePageSubFolders[] = "Check/Uncheck Sub Folders";
inline constexpr char kSourcePageCustom[] = "Custom Folder Selection";
inline constexpr char kSourcePageSelect[] = "Select";
inline constexpr char kSourcePageCustomNote[] = "Include/Exclude Mailboxes folders";
inline constexpr char kSourcePageNoFolder[] = "Please select at least one folder from folder list.";
inline constexpr char kSourcePageStoreOnly[] = "You are selecting Store name, Please select atleast one folder";

// The custom folder selection dialog as the page runs it: it offers `all` mailboxes with
// `selected` checked and, on OK, gives the include/exclude choice (0 include, 1 exclude), the
// checked folder names and the checked mailbox names. False when the user cancelled.
struct CustomFolderChoice {
  int mode = 1;
  std::vector<std::string> folders;
  std::vector<std::string> mailboxes;
};
using RunCustomFolderSelection = std::function<bool(const std::vector<std::string>& all,
                                                    const std::vector<std::string>& selected, CustomFolderChoice& out)>;

class CSourceFolderPage {
 public:
  explicit CSourceFolderPage(ui::TreeModel& treeModel);

  // Results.
  int customSelection = 0;
  std::vector<std::string> customFolders;
  int customMode = 1;
  bool subFolderChecking = true;
  bool initialised = false;
  CBackupStoreSession* directorySource = nullptr;
  CAddSourceExchMailboxManeger* mailboxSource = nullptr;
  ui::TreeItem selectedItem = 0;
  ui::TreeItem topFolderItem = 0;
  ui::TreeItem storeItem = 0;
  int sourceKind = 0;
  CSourceFolderTree tree;
  bool showCustomSelection = true;  // the wizards that export whole stores set it to false
  bool wholeSourceMode = false;     // ... and this to true
  bool MultipleSourcesChecked = false;  // more than one top-level source holds checked folders (set by Next)
  bool treeEnabled = true;

  // The page's start over the console's frame and main folder tree; the window then fills the
  // tree (FillTree) from a message it posts to itself.
  void OnInitDialog(IRestoreFrame* frame, ui::TreeModel* mainTree);
  void FillTree();
  // Next: kRestoreNextGoOn, or kRestoreNextStay with the message shown.
  int OnWizardNext(IRestorePageView& view);

  void OnSubFolderCheckClicked();
  // "Custom Folder Selection" and "Select".
  void OnCustomSelectionClicked(const RunCustomFolderSelection& dialog);
  void OnSelectClicked(const RunCustomFolderSelection& dialog);
  // Button "Select" is enabled exactly while the custom selection is in force.
  bool IsSelectEnabled() const { return customSelection == 1; }

 private:
  bool RunCustomSelection(const RunCustomFolderSelection& dialog);
};

}  // namespace restore

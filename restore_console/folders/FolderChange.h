#pragma once
// The folder create, rename and delete dialogs of the restore console without a display: what
// their OK buttons do to the selected folder of a backup PST file and to the folder tree.
//
// Backup PSTs are open in the session as readers; a change opens the file for writing for the
// change alone (CBackupStoreSession::BeginStoreChange), so a file a backup job is writing is
// refused through the job's lock and never changed. Folder names typed here are checked for the
// characters that the PST's folder paths and the disk names made from them cannot take, and only
// folders inside an opened store are acted on: a PST-file node is never taken for a folder.
#include <string>
#include <vector>

#include "platform/ui/logic/TreeModel.h"

class CBackupStoreSession;

namespace restore {

class CFoldersTreeLogic;

// The backup PST file of the session's current store opened for writing for as long as the object
// lives: Begin swaps the reader for a writer (refused while a backup job holds the file's writer's
// lock), the destructor puts the reader back. Every change the console makes to a backup PST goes
// through one.
class CBackupStoreChange {
 public:
  explicit CBackupStoreChange(CBackupStoreSession& session) : session_(session) {}
  ~CBackupStoreChange();
  CBackupStoreChange(const CBackupStoreChange&) = delete;
  CBackupStoreChange& operator=(const CBackupStoreChange&) = delete;
  // False with the refusal in `error` (kBackupFileBusy before the store's own text).
  bool Begin(std::string& error);

 private:
  CBackupStoreSession& session_;
  bool begun_ = false;
};
inline constexpr char kBackupFileBusy[] =
    "The backup file cannot be opened for changes now; a backup job may be writing it. ";

// The node lies inside the opened store of a backup PST file: the store node (code 12) or a folder
// below it. Everything else (the PST-file node itself, its placeholder, a node of another kind of
// store) is no folder of the session's store.
bool IsNodeInsideBackupStore(const CFoldersTreeLogic& tree, ui::TreeItem node);

// One entry of the "Folder Type" list: the container class a new folder gets and its node code.
// Journal and note folders get the classes every other folder creation of the suite gives them
// ("IPF.Journal", "IPF.StickyNote"), so the tree and the restores read them back as such.
struct FolderTypeEntry {
  const char* text;
  const char* containerClass;
  int nodeCode;
};
const std::vector<FolderTypeEntry>& FolderTypeEntries();
inline constexpr char kDefaultFolderType[] = "Mail and Post Items";
// The entry of a combo box text, compared exactly; any other text gives "IPF.Post" and code 10.
FolderTypeEntry FolderTypeOfText(const std::string& text);

// Empty when the (trimmed) name can be a folder's name; otherwise the message that says why.
std::string CheckFolderName(const std::string& name);

inline constexpr char kEnterNewFolderName[] = "Please Enter New Folder's Name";
inline constexpr char kEnterNewFolderNameRename[] = "Please enter new folder's name";
inline constexpr char kFolderAlreadyExists[] = "Folder Already Exists.";
inline constexpr char kDeleteFolderWarning[] =
    "Are you sure you want to delete the selected folder. If this folder will be deleted then Sub-Folder(s) or all "
    "Items of the folder will also be deleted.";

// What the folder pane gives each dialog before it runs.
struct FolderDialogContext {
  std::string sourceNodeText;     // the selected node's text, shown read-only
  ui::TreeItem selectedNode = 0;  // the node the command was given for
  int sourceKind = 0;             // 17 for a backup directory
  CBackupStoreSession* session = nullptr;  // not owned; its current store holds the folder
  CFoldersTreeLogic* tree = nullptr;       // not owned; the tree to update
};

// The end of an OK: close the dialog, or keep it open and show the message when there is one.
struct FolderDialogResult {
  bool close = true;
  std::string message;
};

// The rules of CDlgCreateFolder, CDlgRenameFolder and CDlgDeleteFolder. `newName` is trimmed in
// place, as the dialog shows it back.
FolderDialogResult CreateFolderOnOK(const FolderDialogContext& context, std::string& newName,
                                    const std::string& folderTypeText);
FolderDialogResult RenameFolderOnOK(const FolderDialogContext& context, std::string& newName);
FolderDialogResult DeleteFolderOnOK(const FolderDialogContext& context);

}  // namespace restore

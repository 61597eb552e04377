/*
 * Creates, renames and deletes folders of a backup PST file and repeats each success in the folder
 * tree. Each OK function checks its input, gets the selected node's path from the tree and hands a
 * lambda with the store calls to ChangeSelectedFolder, which keeps the file open for writing while
 * the lambda runs. The tree is changed only after the store has accepted the change, so a failure
 * leaves the tree as it was. Error texts travel back through a string, and Failed turns them into
 * a result that keeps the dialog open.
 */
#include "restore_console/folders/FolderChange.h"

#include <functional>

#include "common/session/CallAndCatch.h"
#include "common/session/ComErrorText.h"
#include "platform/outlook/rdo/Rdo.h"
#include "platform/win/Text.h"
#include "restore_console/store/BackupStoreSession.h"
#include "restore_console/tree/FoldersTreeLogic.h"

namespace restore {

namespace {

// A folder name ends up as a level of the console's folder paths and, when items are saved, as
// a folder name on the disk: what either would read as a separator or cannot hold is refused.
constexpr char kRefusedCharacters[] = "\\/:*?\"<>|";
// Counted in UTF-16 units: 255 plain letters fit, but 128 emoji outside the Basic Multilingual
// Plane make 256 units and are refused.
constexpr std::size_t kMaxFolderNameUnits = 255;

// Must come before any use of context.tree or context.session. When it fails, the OK functions
// return a default result: the dialog closes without a message and nothing is changed.
bool PreconditionHolds(const FolderDialogContext& context) {
  return context.sourceKind == kNodeBackupDirectory && context.session != nullptr && context.tree != nullptr;
}

bool IsInsideBackupStore(const FolderDialogContext& context) {
  return IsNodeInsideBackupStore(*context.tree, context.selectedNode);
}

// Runs `change` on the selected folder, opened by its path through a writer of its file. An
// empty path (the store node) opens the store's top folder. False with the error text of the
// first failure; an empty text means nothing was tried.
bool ChangeSelectedFolder(const FolderDialogContext& context, const std::string& folderPath,
                          const std::function<bool(COleDispatchDriver&, std::string&)>& change, std::string& error) {
  error.clear();
  if (!IsInsideBackupStore(context)) {
    error = kFailedToAccessFolder;
    return false;
  }
  // Declared before `folder`, so on each way out the folder object goes first and the writer's
  // destructor ends the change after it.
  CBackupStoreChange writer(*context.session);
  if (!writer.Begin(error)) return false;
  const std::string fullPath = context.session->StoreDisplayName() + kStoreFolderSeparator + folderPath;
  COleDispatchDriver folder;
  if (!context.session->OpenStoreFolderByFullPath(fullPath, folder, error)) {
    // The text must not stay empty here: Failed takes an empty text as nothing to report and would
    // let the dialog close.
    if (error.empty()) error = kFailedToAccessFolder;
    return false;
  }
  const bool done = change(folder, error);
  // Let go while the file is still open for writing, before `writer` leaves scope.
  ReleaseDispatchSafe(folder);
  return done;
}

// Runs one store call and turns a failure into text: the dispatch error's own text if there is
// one, else the outcome's text, else kFailedToAccessFolder. So `error` is never empty after a
// false return.
bool Guarded(const std::function<void()>& call, std::string& error) {
  const CallOutcome outcome = CallAndCatch(call);
  if (!outcome) {
    if (!outcome.KeepDispatchText(&error)) outcome.KeepText(&error);
    if (error.empty()) error = kFailedToAccessFolder;
  }
  return outcome.ok();
}

FolderDialogResult Failed(const std::string& error) { return error.empty() ? FolderDialogResult{} : FolderDialogResult{false, error}; }

}  // namespace

// Ends only a change that Begin really started; an object whose Begin was refused or never called
// leaves the session alone.
CBackupStoreChange::~CBackupStoreChange() {
  if (begun_) session_.EndStoreChange();
}

bool CBackupStoreChange::Begin(std::string& error) {
  begun_ = session_.BeginStoreChange(error);
  if (!begun_) error = kBackupFileBusy + error;
  return begun_;
}

bool IsNodeInsideBackupStore(const CFoldersTreeLogic& tree, ui::TreeItem node) {
  ui::TreeItem topFolder = 0, store = 0;
  const int storeCode = tree.FindStoreAndTopFolder(node, topFolder, store);
  // A top folder of 0 means none was found, so it is tested before NodeType is asked about it.
  return storeCode == kNodeBackupPstFile && topFolder != 0 && tree.NodeType(topFolder) == kNodeStoreRootFolder;
}

// Built once on first use. The order is the one the Create Folder dialog lists. Two entries share
// "IPF.Post" and code 10, so a node code does not lead back to a single text.
const std::vector<FolderTypeEntry>& FolderTypeEntries() {
  static const std::vector<FolderTypeEntry> entries = {
      {"Calendar Items", "IPF.Appointment", 1}, {"Contact Items", "IPF.Contact", 11},
      {"InfoPath Form Items", "IPF.Post", 10},  {"Journal Items", "IPF.Journal", 4},
      {"Mail and Post Items", "IPF.Post", 10},  {"Note Items", "IPF.StickyNote", 5},
      {"Task Items", "IPF.Task", 8},
  };
  return entries;
}

FolderTypeEntry FolderTypeOfText(const std::string& text) {
  for (const FolderTypeEntry& entry : FolderTypeEntries())
    if (text == entry.text) return entry;
  return {"", "IPF.Post", 10};
}

// Trims a copy, so the caller's text stays as typed. An empty name passes, which is why the
// callers test for that first.
std::string CheckFolderName(const std::string& name) {
  const std::string trimmed = win::Trim(name);
  if (trimmed == "." || trimmed == "..") return "\"" + trimmed + "\" cannot be a folder's name.";
  // The bytes are read as unsigned: those of non-ASCII UTF-8 letters are 0x80 and above, and as
  // negative signed values they would fall below 0x20 and be refused.
  for (unsigned char c : trimmed) {
    if (c < 0x20 || c == 0x7F) return "A folder's name cannot hold control characters.";
  }
  if (trimmed.find_first_of(kRefusedCharacters) != std::string::npos) {
    return "A folder's name cannot hold any of these characters: \\ / : * ? \" < > |";
  }
  if (win::Utf16Length(trimmed) > kMaxFolderNameUnits) return "A folder's name can have at most 255 characters.";
  return std::string();
}

FolderDialogResult CreateFolderOnOK(const FolderDialogContext& context, std::string& newName,
                                    const std::string& folderTypeText) {
  newName = win::Trim(newName);
  if (newName.empty()) return {false, kEnterNewFolderName};
  // The name is judged before the context, so a bad name gets its message even where no change
  // could follow.
  if (std::string why = CheckFolderName(newName); !why.empty()) return {false, why};
  const FolderTypeEntry type = FolderTypeOfText(folderTypeText);
  if (!PreconditionHolds(context)) return {};

  std::string classes;
  const std::string path = context.tree->GetFolderPath(context.selectedNode, classes);
  std::string error;
  const bool done = ChangeSelectedFolder(
      context, path,
      [&](COleDispatchDriver& folder, std::string& failure) {
        // Both live outside the guarded steps because later steps use them and because they are
        // released below even when a step failed.
        COleDispatchDriver folders, created;
        bool ok = Guarded([&] {
          LPDISPATCH result = nullptr;
          folder.InvokeHelper(rdo::Folder::Folders, DISPATCH_PROPERTYGET, VT_DISPATCH, &result);
          folders.AttachDispatch(result);
        }, failure);
        // Once `ok` is false the remaining steps are skipped, so `failure` keeps the text of the
        // first error.
        ok = ok && Guarded([&] {
          LPDISPATCH result = nullptr;
          folders.InvokeHelper(rdo::Folders::Add, DISPATCH_METHOD, VT_DISPATCH, &result,
                               {newName, com::Variant(std::string(type.containerClass))});
          created.AttachDispatch(result);
        }, failure);
        ok = ok && Guarded([&] { created.InvokeHelper(rdo::Folder::Save, DISPATCH_METHOD, VT_EMPTY, nullptr); }, failure);
        // Released from the inside out: the new folder, then the collection it came from;
        // ChangeSelectedFolder releases the parent afterwards.
        ReleaseDispatchSafe(created);
        ReleaseDispatchSafe(folders);
        return ok;
      },
      error);
  if (!done) return Failed(error);

  ui::TreeModel& tree = context.tree->Tree();
  // The node carries the chosen type's code, for example 8 for "Task Items", also as its item
  // data. The parent is then expanded so the new folder can be seen.
  const ui::TreeItem node = tree.InsertItem(newName, type.nodeCode, type.nodeCode, context.selectedNode);
  tree.SetItemData(node, type.nodeCode);
  tree.Expand(context.selectedNode, true);
  return {};
}

FolderDialogResult RenameFolderOnOK(const FolderDialogContext& context, std::string& newName) {
  newName = win::Trim(newName);
  if (newName.empty()) return {false, kEnterNewFolderNameRename};
  if (std::string why = CheckFolderName(newName); !why.empty()) return {false, why};
  if (!PreconditionHolds(context)) return {};
  std::string classes;
  const std::string path = context.tree->GetFolderPath(context.selectedNode, classes);
  if (path.empty() && IsInsideBackupStore(context)) return {};  // the store node: nothing to rename

  // A sibling of that name: the store would keep the old name, so say so before touching it.
  ui::TreeModel& tree = context.tree->Tree();
  const ui::TreeItem parent = tree.GetParentItem(context.selectedNode);
  for (ui::TreeItem sibling : tree.GetChildren(parent)) {
    // Letter case is ignored, so "SALES" is refused beside "Sales". The selected node itself is
    // skipped, which lets a rename change only the case of its own name.
    if (sibling != context.selectedNode && win::ToLower(tree.GetItemText(sibling)) == win::ToLower(newName)) {
      return {false, kFolderAlreadyExists};
    }
  }

  std::string error;
  const bool done = ChangeSelectedFolder(
      context, path,
      [&](COleDispatchDriver& folder, std::string& failure) {
        if (!Guarded([&] { folder.SetProperty(rdo::Folder::Name, VT_BSTR, com::Variant(newName)); }, failure)) return false;
        std::string readBack;
        // Setting the name can go through without an error while the store keeps the old one, so
        // the name is read back. A failed read or any difference, even in case, counts as a name
        // already taken.
        const CallOutcome read =
            CallAndCatch([&] { folder.InvokeHelper(rdo::Folder::Name, DISPATCH_PROPERTYGET, VT_BSTR, &readBack); });
        if (!read || readBack != newName) {
          failure = kFolderAlreadyExists;
          return false;
        }
        return true;
      },
      error);
  if (!done) return Failed(error);
  // Reached only once the store has confirmed the new name.
  tree.SetItemText(context.selectedNode, newName);
  return {};
}

FolderDialogResult DeleteFolderOnOK(const FolderDialogContext& context) {
  if (!PreconditionHolds(context)) return {};
  std::string classes;
  const std::string path = context.tree->GetFolderPath(context.selectedNode, classes);
  // An empty path from a node outside the store does not end here; it goes on to
  // ChangeSelectedFolder, which refuses it with kFailedToAccessFolder.
  if (path.empty() && IsInsideBackupStore(context)) return {};  // the store node: nothing to delete
  std::string error;
  const bool done = ChangeSelectedFolder(
      context, path,
      [&](COleDispatchDriver& folder, std::string& failure) {
        return Guarded([&] { folder.InvokeHelper(rdo::Folder::Delete, DISPATCH_METHOD, VT_EMPTY, nullptr); }, failure);
      },
      error);
  if (!done) return Failed(error);
  // Comes last: removed earlier, the node would be missing from the tree if the store then refused
  // the delete.
  context.tree->DeleteNode(context.selectedNode);
  return {};
}

}  // namespace restore

#pragma once
// The seams of the restore console's main window: what the panes ask of the main frame
// (IRestoreFrame) and what the frame asks of its three panes (the Backup List pane with the folder
// tree, the item list view, the item preview pane). The frame owns the panes and the source
// manager; every pane reaches the others only through the frame. Plain interfaces, so each pane's
// logic is tested with a fake frame and the frame's logic with fake panes.
#include <cstdint>
#include <string>

#include "platform/ui/logic/GridModel.h"
#include "platform/ui/logic/TreeModel.h"
#include "platform/win/messaging/Messages.h"

class CBackupStoreSession;
class CAddSourceExchMailboxManeger;

// The item view's caption while no folder is listed; the frame shows it in its caption bar.
inline constexpr const char kItemListCaption[] = "Item List";

namespace restore {

// The save type of a save command, as the save wizards and dialogs take it (0 MSG Unicode, 1 MSG,
// 2 EML, 3 RTF, 4 Cal, 5 VCal, 6 VCard, 7 HTML): the folder save sub-items 32894..32901 and the
// item-list ones 32902..32909, each in the order MSG Unicode, MSG, EML, HTML, RTF, Cal, VCal,
// VCard; the plain "Item" (32868) and "Save Item" (32861) buttons save MSG Unicode. -1 for a
// command that saves no items.
inline int SaveTypeOfCommand(int command) {
  static constexpr int kTypes[8] = {0, 1, 2, 7, 3, 4, 5, 6};
  if (command >= 32894 && command <= 32901) return kTypes[command - 32894];
  if (command >= 32902 && command <= 32909) return kTypes[command - 32902];
  if (command == 32861 || command == 32868) return 0;
  return -1;
}

// The prompt of a command that has one, as the resources write it: what the frame's status bar
// shows while the command is pointed at, "\n", its tooltip; "" for the others. The save-type
// commands of the item list and the search results (32902..32909), and Import EML and MSG.
inline const char* CommandPrompt(int command) {
  switch (command) {
    case 32902: return "Save Selected Item in MSG Unicode Format\nMSG Unicode";
    case 32903: return "Save Selected Item in MSG Format\nMSG";
    case 32904: return "Save Selected Item in EML Format\nEML";
    case 32905: return "Save Selected Item in HTML Format\nHTML";
    case 32906: return "Save Selected Item in RTF Format\nRTF";
    case 32907: return "Save Selected Item in CAL Format\nCAL";
    case 32908: return "Save Selected Item in VCal Format\nVCal";
    case 32909: return "Save Selected Item in VCard Format\nVCard";
    case 32943: return "Import EML Items in PST file\nImport EML Items";
    case 32944: return "Import MSG Items in PST file\nImport MSG Items";
    default: return "";
  }
}

// Panes of the frame, as the focused-pane value gives them.
enum FocusedPane : int { kPaneFolderTree = 0, kPaneItemList = 1, kPaneAttachmentGrid = 2 };

// One row of the item list (or of the search result list): its grid and the row's id there.
struct ListRowRef {
  const ui::GridModel* grid = nullptr;
  ui::RowId row = 0;
  explicit operator bool() const { return grid != nullptr && row != 0; }
};

// The main frame, as the panes, dialogs and wizards of the console see it. Operations return null,
// 0 or do nothing when what they need is absent (after Close, before start-up); none reports errors.
class IRestoreFrame {
 public:
  virtual ~IRestoreFrame() = default;

  // Focused pane and the ribbon category that follows it.
  virtual int GetFocusedPane() const = 0;
  virtual void SetFocusedPane(int pane) = 0;

  // Source lookups (tree node 0 means the selected node).
  virtual int GetSourceNodeType(ui::TreeItem item) = 0;
  virtual CBackupStoreSession* GetStoreSessionOfItem(ui::TreeItem item) = 0;
  virtual CAddSourceExchMailboxManeger* GetMailboxSourceOfItem(ui::TreeItem& item, ui::TreeItem& topFolder,
                                                              ui::TreeItem& storeNode, int& storeCode) = 0;
  virtual int GetSelectedStoreNode(ui::TreeItem& storeNode) = 0;
  virtual std::string GetSelectedFolderPath() = 0;

  // Panes.
  virtual void ResetPreview() = 0;
  virtual void ResetItemList() = 0;
  virtual void SetCaptionBarText(const std::string& text) = 0;
  virtual ListRowRef GetSelectedListRow() = 0;
  virtual void RefreshBackupList() = 0;
  virtual void RefreshBackupDirectory() = 0;

  // Folder loading, item list filling, preview and opening.
  virtual void LoadSubFolders(ui::TreeItem item, std::string text, bool reportErrors) = 0;
  virtual void FillItemList(ui::TreeItem item) = 0;
  virtual void PreviewItem(ListRowRef row) = 0;
  virtual void OpenListItemInDefaultProgram(ListRowRef row) = 0;
  // The search result list's: the same, once the session is logged on.
  virtual void OpenItemInDefaultProgram(ListRowRef row) = 0;
  virtual void OpenAttachment(const std::string& name, int rowIndex) = 0;

  // A window of a later part of the console that this build lacks: a message box
  // "<what> is not part of this build yet.".
  virtual void ShowNotAvailable(const std::string& what) = 0;

  // The merge wizard (command 32957): it works on PST files the user picks, whatever the tree shows.
  virtual void OpenMergeWizard() {}
};

// The "Backup List" pane with its folder tree.
class IBackupListPane {
 public:
  virtual ~IBackupListPane() = default;
  virtual ui::TreeModel& Tree() = 0;
  virtual int LoadBackupDirectories() = 0;
  virtual void RefreshBackupDirectories() = 0;
  virtual void AddBackupDirectory() = 0;
  virtual void InsertSelectedDirectoryFiles() = 0;
  virtual void InsertAllDirectoryFiles() = 0;
  // The tree's search-open flag: while set the frame leaves the item-list commands as they are.
  virtual bool IsSearchOpen() const = 0;
  // Runs a tree command (refresh, wizards, search, import, folder dialogs) for the selection.
  virtual void ExecuteTreeCommand(int command) = 0;
  // The selection queries behind the enable rules of the tree commands.
  virtual bool AnyDirectoryHasFiles() = 0;
  virtual bool IsNotSourceNode() = 0;     // the selection's type lies outside 16 to 23
  virtual bool IsFolderNode() = 0;        // the selection is a folder (0 to 15, not 12)
  virtual bool IsStoreRootFolder() = 0;   // the selection is the root folder of an opened store
  virtual bool GetRefreshText(std::string& text) = 0;  // the Refresh button's text and state
  virtual int CountSourceChildren() = 0;
  // A backup-directory node was closed and deleted from the tree: its record goes with it.
  virtual void DirectoryNodeClosed(ui::TreeItem /*node*/) {}
};

// The source manager (`CSourceManager`): the back ends behind the tree's sources and the lookups
// from a tree node to them. The frame owns it and forwards its own lookups to it.
class ISourceManager {
 public:
  virtual ~ISourceManager() = default;
  virtual void SetFolderView(IBackupListPane* pane) = 0;
  virtual CBackupStoreSession* GetStoreSession() = 0;
  virtual CBackupStoreSession* GetStoreSessionOfItem(ui::TreeItem item) = 0;
  virtual int GetSourceNodeType(ui::TreeItem item) = 0;
  virtual CAddSourceExchMailboxManeger* GetMailboxSourceOfItem(ui::TreeItem& item, ui::TreeItem& topFolder,
                                                              ui::TreeItem& storeNode, int& storeCode) = 0;
  virtual int GetSelectedStoreNode(ui::TreeItem& storeNode) = 0;
  virtual std::string GetSelectedFolderPath() = 0;
  virtual void ResetEDBStopFlag() = 0;
  // Closes one source: kind 17 removes the store of the node's backup PST file from the session.
  virtual void CloseSourceOfKind(ui::TreeItem item, int kind) = 0;
};

// The item list view (`CQZItemView` with its grid `CQZItemList`).
class IItemListPane {
 public:
  virtual ~IItemListPane() = default;
  virtual ui::GridModel& Grid() = 0;
  virtual std::string GetCaption() const = 0;
  virtual void SetCaption(const std::string& text) = 0;  // an empty text keeps the caption
  virtual void ResetCaption() = 0;
  virtual void SetSourceKind(int kind) = 0;
  virtual void SelectFirstRow() = 0;
  // Runs an item-list command (open, select all, the save and export launchers) for the selection.
  virtual void ExecuteListCommand(int command) = 0;
  // The window that receives WM_EXPORT_ITEM records while a folder is listed.
  virtual win::HWND NotifyWindow() = 0;
};

// The "Item Preview" pane.
class IPreviewPane {
 public:
  virtual ~IPreviewPane() = default;
  virtual void ShowDefaultPage() = 0;
  // Number of attachment rows; selected receives the selected rows while the attachment tab is active.
  virtual int CountCheckedAttachments(int& selected) = 0;
  virtual bool HasCheckedAttachment() = 0;
  // Attachment commands 32853 (open), 32854 (save), 32855 (select all).
  virtual void ExecuteAttachmentCommand(int command) = 0;
};

}  // namespace restore

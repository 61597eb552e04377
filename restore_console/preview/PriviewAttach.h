#pragma once
// The preview's attachment grid ("Priview" is the class name's own spelling of "preview").
//
// The attachment grid of the preview pane (`CQZPriviewAttach`) without its window: one row per
// attachment of the shown item (icon, name, type, size, and the attachment's 1-based position in
// a hidden column), the enabled state of the tab's "Open", "Save" and "Select All", and the three
// commands. Opening and saving read the attachment again from the item that heads the item list's
// selection, through the frame's store session, since the grid keeps no item of its own.
//
// Attachments come from mail of the backups, so they are treated as untrusted: an opened one is
// written to the private temporary folder without execute bits and handed to the desktop's opener
// as one argument; a type that can run code is opened only after the user has said yes to a
// warning. Save writes every selected row under a name of its own in the chosen folder, numbered
// where the name is taken, and never over an existing file.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/com/DispatchDriver.h"
#include "platform/ui/logic/CommandTable.h"
#include "platform/ui/logic/GridModel.h"
#include "restore_console/shell/RestoreShell.h"

// What the preview asks of the desktop: the window side answers with the kit's opener, folder
// chooser and message boxes; tests answer with fakes.
struct PreviewDesktop {
  // Hands a file to the desktop's opener, which says itself what it could not open (the kit's
  // opener: a message box at once, or when the opener gives up); false with a text when it could
  // not start.
  std::function<bool(const std::string& path, std::string& error)> openDocument;
  // A folder chooser with its title; false when cancelled.
  std::function<bool(const std::string& title, std::string& folder)> chooseFolder;
  // An OK message box with the application's caption.
  std::function<void(const std::string& text)> showMessage;
  // A Yes/No question; true for Yes.
  std::function<bool(const std::string& text)> confirm;
};

// Attachment grid columns.
enum PriviewAttachColumn : int {
  kAttachColumnIcon = 0,
  kAttachColumnName = 1,
  kAttachColumnType = 2,
  kAttachColumnSize = 3,
  kAttachColumnPosition = 4,  // hidden: the 1-based position in the item's attachment collection
};

// The attachment commands of the ribbon's "Attachment" category, the tab's buttons and the menu.
inline constexpr int ID_ATTACHMENTLIST_OPEN = 32853;
inline constexpr int ID_ATTACHMENTLIST_SAVE = 32854;
inline constexpr int ID_ATTACHMENTLIST_SELECTALL = 32855;

// The item list's cells that the preview, opening and the attachment commands read.
inline constexpr int kListColumnFrom = 3;
inline constexpr int kListColumnSubject = 4;
inline constexpr int kListColumnDateTime = 5;
inline constexpr int kListColumnEntryId = 7;  // hidden: the item's entry id in its backup PST

// The source kind of items read from a backup directory's store, and of an emptied grid.
inline constexpr int kSourceKindBackupDirectory = 17;
inline constexpr int kSourceKindCleared = 18;

inline constexpr const char kChooseTargetFolderTitle[] = "Please select the target folder";

// The number of rows; `selected` receives the number of selected rows (the grid's "checked" rows
// are its selected ones).
int CountCheckedGridRows(const ui::GridModel& grid, int& selected);

// Whether a name's type can run code when opened (programs, scripts, installers, shortcuts).
bool IsRiskyAttachmentName(const std::string& name);
// The warning shown before such an attachment is opened.
std::string RiskyAttachmentWarning(const std::string& name);

// Reserves a free name for `fileName` in the folder (cleaned and numbered as MakeUniqueAttachmentPath
// does it) by creating it empty and exclusively, so that nothing can take the name between the
// choice and the write and no existing file or link is ever written over. The path, or an empty
// text when none could be made.
std::string ReserveAttachmentPath(const std::string& folder, std::string fileName);

class CQZPriviewAttach {
 public:
  CQZPriviewAttach(restore::IRestoreFrame& frame, const PreviewDesktop& desktop);

  ui::GridModel& Grid() { return *grid_; }
  std::shared_ptr<ui::GridModel> SharedGrid() { return grid_; }

  void SetSourceKind(int kind) { sourceKind_ = kind; }
  int GetSourceKind() const { return sourceKind_; }

  // Refills the rows from the item's attachments and keeps the source kind; an empty item leaves
  // the grid empty. An attachment that cannot be read has no row (its position is skipped).
  void ShowItemAttachments(COleDispatchDriver& item, int sourceKind);
  // Empties the grid; the source kind becomes 18.
  void ClearItemAttachments();

  struct ButtonStates {
    bool open = false;       // "Open" and "Save": a row is selected
    bool save = false;
    bool selectAll = false;  // not every row is selected
  };
  ButtonStates UpdateAttachmentButtons() const;

  // The grid has no check boxes: "checked" in the names of the three commands below means the
  // rows the user selected.
  // "Select All": every row becomes selected.
  void CheckAllRows();
  // A click in the grid: the attachment grid becomes the focused pane.
  void OnClick();
  // Opens the attachment of the first selected row; returns the path written (for the tests).
  // Nothing happens without a selected row.
  std::string OpenCheckedAttachment();
  // Saves the attachment of every selected row; returns the paths written (for the tests).
  // Nothing happens without a selected row.
  std::vector<std::string> SaveCheckedAttachments();

 private:
  // The item that heads the item list's selection, from the store of the selected tree folder.
  bool OpenListItem(COleDispatchDriver& item);
  int32_t PositionOfRow(ui::RowId row) const;

  restore::IRestoreFrame& frame_;
  const PreviewDesktop& desktop_;
  std::shared_ptr<ui::GridModel> grid_;
  int sourceKind_ = 0;
};

// The attachment grid's context menu ("Open", "Save", "Salect All") and the command table it is
// shown with: every command has a handler and the state of its button.
std::vector<ui::MenuItemSpec> AttachmentMenu();
ui::CommandTable AttachmentMenuCommands(const CQZPriviewAttach::ButtonStates& states);

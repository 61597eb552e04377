#pragma once
// "Custom Folder Selection" without a display: the folder list (seven built-in names and the ones
// the user adds, each with a check box), the include/exclude choice and the mailbox list of the
// source-folder page, kept between runs in `Setting/EDBFolders.dat`
// (restore_console/wizards/CustomFolderFile.h). The two grids are the kit's check-box grid models;
// the wx dialog shows them.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/logic/GridModel.h"
#include "restore_console/wizards/CustomFolderFile.h"

namespace restore {

inline constexpr int32_t kFolderRowBuiltIn = kCustomFolderBuiltIn;
inline constexpr int32_t kFolderRowAdded = kCustomFolderAdded;
inline constexpr int32_t kIncludeFolders = 0;
inline constexpr int32_t kExcludeFolders = 1;
inline constexpr char kFolderAlreadyExist[] = "Folder already exist.";
inline constexpr char kSelectOneFolder[] = "Please select at least one folder from the list.";
inline constexpr char kSelectOneMailbox[] = "Please select at least one mailbox from the list.";
inline constexpr char kFolderListNotSaved[] = "The folder list could not be saved: ";


class CCustomFolderSelection {
 public:
  // Column 0 of the folder grid is the name, column 1 ("Default") the row kind.
  CCustomFolderSelection(ui::GridModel& folders, ui::GridModel& mailboxes);

  // Given by the caller before the dialog runs; OK replaces selectedMailboxes with the checked ones.
  std::vector<std::string> allMailboxes;
  std::vector<std::string> selectedMailboxes;
  int32_t choice = kExcludeFolders;

  // Fills both grids: the folder rows from the file (else the built-in ones), the mailbox rows.
  void OnInitDialog(const std::string& filePath);
  // Why OnInitDialog could not read the file that is there ("" when it did, or there was none).
  std::string fileProblem;
  // The edit's text as the dialog keeps it (no white space at its start), and whether Add is on.
  static std::string CleanEditText(const std::string& text);
  static bool IsAddEnabled(const std::string& editText) { return !editText.empty(); }
  // Add: the message to show (empty when a row was added or nothing was typed); clears the edit
  // after adding.
  std::string OnAdd(std::string& editText);
  // Remove is on only while the first selected folder row was added by the user.
  bool IsRemoveEnabled() const;
  void OnRemove();
  // OK (the choice already taken from the radio buttons): the message to show, with `close`
  // false; a file that cannot be written keeps the dialog open with kFolderListNotSaved and the
  // failure's text.
  std::string OnOK(const std::string& filePath, bool& close);
  void GetSelection(std::vector<std::string>& folders, std::vector<std::string>& mailboxes) const;

  std::vector<CustomFolderRow> FolderRows() const;
  const std::vector<std::string>& CheckedFolders() const { return checkedFolders_; }

 private:
  void AddFolderRow(const std::string& name, int32_t kind, bool checked);

  ui::GridModel& folders_;
  ui::GridModel& mailboxes_;
  std::vector<std::string> checkedFolders_;
};

}  // namespace restore

#pragma once
// "List Item Export in PST" (CDlgListItemExportInPST) without a display: its options, the checks
// of Start, the name of a new PST file, the refusal of a target that is a backup file the console
// reads, and the per-item step that copies a listed item into the same folder path of the target
// PST (levels created where missing).
//
// The target is a PST file of its own session (CPSTTarget), open only from a successful Start
// until the run has ended. It can never be one of the backup PST files the console has open:
// those are read while the run copies from them, and a backup must not change under its reader.
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "common/targets/PSTTarget.h"
#include "platform/com/DispatchDriver.h"
#include "platform/ui/logic/TreeModel.h"
#include "restore_console/listactions/ListActionDialog.h"

class CBackupStoreSession;

namespace restore {

class CFoldersTreeLogic;

// The search result grid's column that holds the tree node of the folder an item was found in.
inline constexpr int kListColTreeFolder = 20;

// The display name and the new file's name by where the dialog was opened.
inline constexpr char kListExportStoreName[] = "Ridado_List_Item";
inline constexpr char kSearchExportStoreName[] = "Ridado_Search_Item";
inline constexpr char kListExportFileName[] = "Ridado_List_Item_Export.PST";
inline constexpr char kSearchExportFileName[] = "Ridado_Search_Item_Export.PST";

inline constexpr char kSelectFolderToSave[] = "Please select the folder path to save file.";
inline constexpr char kEnterPstFileName[] = "Please enter PST file name";
inline constexpr char kEnterPstPassword[] = "Please enter a password to protect the PST file.";
inline constexpr char kSelectPstFile[] = "Please select a PST file.";

inline constexpr int32_t kPstExportExisting = 0;
inline constexpr int32_t kPstExportNew = 1;

// The dialog's fields (the controls' values as Start reads them).
struct ListExportPstFields {
  int32_t mode = kPstExportNew;  // 1 a new PST file, 0 an existing one
  std::string existingFile;      // 1068
  std::string newFolder;         // 1061
  std::string newFileName;       // 1070
  int32_t unicodeOption = 1;     // 1129
  int32_t passwordOption = 0;    // 1110
  std::string password;          // 1111; only in the dialog's memory
};

// The first failing check of Start, or an empty text.
std::string CheckPstExportFields(const ListExportPstFields& fields);
// The name without a trailing ".pst" (any letter case); a dot that begins the name cuts nothing.
std::string PstExportBaseName(const std::string& name);
// The path of the new file: the base name cleaned, "pst" as its extension, numbered until no file
// of that name exists.
std::string MakeNewPstExportPath(const std::string& folder, const std::string& name);
// The target path of the fields (mode 1: a new free name; mode 0: the picked file).
std::string PstExportTargetPath(const ListExportPstFields& fields);
// The password a new file gets, or an existing one is opened with: the typed one only while its
// box is checked.
std::string PstExportPassword(const ListExportPstFields& fields);

// The refusal of a target that is a backup PST file of the console: the current store of the
// session (the source of the listed items) or any backup PST file node of the tree; empty when
// the target may be written.
std::string RefuseBackupPstTarget(const std::string& targetPath, const ui::TreeModel* tree,
                                  const CBackupStoreSession* session);

// The target of one run.
class CListPstExportTarget {
 public:
  // Refuses a backup file, then opens (or creates) the file with the fields' format and password.
  // False with the text to show.
  bool Open(const ListExportPstFields& fields, const std::string& targetPath, const std::string& displayName,
            const ui::TreeModel* tree, const CBackupStoreSession* session, std::string& error);
  // Makes the folder path current (names and classes joined by "<<VSFOLDERTag>>", as the folder
  // tree gives them; each level created with its class where missing) and copies the item into it.
  // True when the copy was saved; else `error` says why, and `diskFull` (when given) whether the
  // disk had no room, or the file is at its largest size (an ANSI file's 2 GB): no later item fits
  // either (the error is then the system's words for it, or the limit's).
  bool WriteItem(COleDispatchDriver& item, const std::string& folderPath, const std::string& classPath,
                 std::string& error, bool* diskFull = nullptr);
  void Close() { m_target.ClosePSTTarget(); }
  bool IsOpen() const { return m_target.IsOpen(); }
  CPSTTarget& Target() { return m_target; }

 private:
  CPSTTarget m_target;
};

// The folder path (and classes) below the store of each row of a run, taken on the dialog's thread
// before the worker starts: in list mode the folder the tree had selected when the dialog opened,
// in search mode each row's own folder node (the row's data, else the number in column 20). A row
// without one has an empty path.
class CListExportFolders {
 public:
  void Take(CFoldersTreeLogic* tree, ui::TreeItem selectedNode, bool fromSearchResults, const ui::GridModel* grid,
            const std::vector<ui::RowId>& rows);
  // False for a row that has no folder path.
  bool Of(ui::RowId row, std::string& path, std::string& classes) const;

 private:
  std::map<ui::RowId, std::pair<std::string, std::string>> m_paths;
};

}  // namespace restore

// "List Item Export in PST" (template 336) over the common frame.
class CListItemExportInPSTLogic : public CListActionDialog {
 public:
  // What the view asks the user for, on the user-interface thread.
  struct Pickers {
    std::function<bool(std::string& path)> chooseExistingFile;  // "*.PST", file and path must exist
    std::function<bool(std::string& folder)> chooseFolder;      // "Please select the target folder"
  };
  // Which controls are enabled (ids of the template).
  struct Controls {
    bool start = true, existingRadio = true, newRadio = true;  // 1, 1074, 1075
    bool existingGroup = false;  // 1161, 1175, 1068, 1094
    bool newGroup = true;        // 1162, 1176, 1061, 1295, 1070, 1129, 1110, 1060
    bool passwordEdit = false;   // 1111
  };

  CListItemExportInPSTLogic(const restore::ListActionRequest& request, restore::IRestoreFrame* frame,
                            restore::CFoldersTreeLogic* tree);
  ~CListItemExportInPSTLogic() override;

  Pickers m_pickers;
  // The controls' values; the view writes them before "Start" (the password stays in memory only).
  restore::ListExportPstFields m_fields;

  void SetMode(int32_t mode);
  void TogglePasswordOption();
  void OnBrowseExistingFile();
  void OnBrowseFolder();
  Controls GetControls() const;
  const std::string& DisplayName() const { return m_strDisplayName; }
  // The file of the last Start.
  const std::string& TargetPath() const { return m_strTargetPath; }

 protected:
  void FillControls() override;
  bool CheckOptions() override;
  void PrepareRun() override;
  bool WriteItem(COleDispatchDriver& item, const ST_RDO_ITEM_INFORMATION& header, ui::RowId row) override;
  void OnRunEnded() override;

 private:
  restore::CFoldersTreeLogic* m_pTree;
  ui::TreeItem m_hSelectedNode = 0;
  std::string m_strDisplayName;
  std::string m_strTargetPath;
  restore::CListPstExportTarget m_target;
  restore::CListExportFolders m_folders;
};

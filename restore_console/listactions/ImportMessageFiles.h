#pragma once
// "Import EML Items" and "Import MSG Items" (CDlgImportEMLMSGItems) without a display: message
// files from the disk become new items of the folder selected in the folder tree, in the backup
// PST file whose store the backup store session has current. One grid row per file shows its
// status.
//
// A backup PST is open in the session as a reader; a run opens the file for writing for the run
// alone (CBackupStoreChange), so a file that a backup job is writing is refused through the job's
// lock and never changed: the first row then says so and the run ends.
//
// One worker per run does every call into the store session and writes the status cells of its
// rows (the grid model takes changes from any thread); its end reaches the dialog's thread as
// WM_PAGE_TASK_DONE. The stop question does not pause the worker: it ends after the file under way.
// The wx dialog (wx/ImportMessageFilesDialog.h) binds controls to this class and answers its hooks.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/DispatchDriver.h"
#include "platform/ui/logic/GridModel.h"
#include "platform/ui/logic/TreeModel.h"
#include "platform/win/messaging/MessageLoop.h"
#include "platform/win/messaging/Threads.h"
#include "restore_console/workers/GridRowStatusColor.h"

class CBackupStoreSession;

namespace restore {

class CFoldersTreeLogic;

// The two kinds of the dialog: 0 EML (command 32943), 1 MSG (32944).
inline constexpr int32_t kImportKindEml = 0;
inline constexpr int32_t kImportKindMsg = 1;

struct ImportModeTexts {
  const char* caption;
  const char* folderRadio;  // 1198
  const char* filesRadio;   // 1199
  const char* button;       // 1
  const char* filter;       // the Add dialog's one pattern
  const char* kindName;     // "EML" or "MSG"
  int32_t formatCode;       // the import format of every file of the run
};
// Any kind but 1 is the EML kind.
const ImportModeTexts& ImportModeOf(int32_t kind);

// The file grid's columns.
inline constexpr int kImportColFileName = 0;
inline constexpr int kImportColStatus = 1;

inline constexpr char kImportingItem[] = "Importing Item";
inline constexpr char kImportCompleted[] = "Completed";
inline constexpr char kSelectFolderUsingBrowse[] = "Please select a folder using Browse Button";
inline constexpr char kAddOneFileToImport[] = "Please Add at least one file to Import";
inline constexpr char kSelectOneFile[] = "Please select at least one file";
inline constexpr char kRemoveSelectedFiles[] = "Are you sure you want to remove selected files?";
inline constexpr char kRemoveAllFiles[] = "Are you sure you want to remove all files?";
inline constexpr char kItemCannotBeFound[] = "Item cannot be found";
inline constexpr char kBrowseFolderTitle[] = "Please select the target folder";

// The files of one disk folder that the folder choice imports: one level only, every regular file
// whose extension (after the last dot, letter case ignored) is "eml", "emlx" or "msg", whatever the
// kind; sorted by name, so that runs are repeatable.
std::vector<std::string> ListImportableFiles(const std::string& folder);

// The end text of an import run. Completed runs say "successfully" only when no file failed.
std::string ImportEndText(bool stopped, bool gridEmpty, int32_t failed, int32_t attempted);

class CImportEMLMSGItemsLogic {
 public:
  // What the dialog's window does for it on the user-interface thread.
  struct Hooks {
    std::function<bool(const std::string&)> confirm;       // Yes/No under "Confirmation": Yes
    std::function<void(const std::string&)> showMessage;   // a message box with the application's caption
    std::function<bool(std::string& folder)> chooseFolder;  // the folder picker, kBrowseFolderTitle
    // The file-open dialog, several files at once, with the kind's filter; full paths.
    std::function<bool(const std::string& filter, std::vector<std::string>& paths)> chooseFiles;
    std::function<void()> changed;  // the controls' state or texts changed
  };

  // Which controls are enabled (ids of the template).
  struct Controls {
    bool folderRadio = true, filesRadio = true, start = true;  // 1198, 1199, 1
    bool folderEdit = false, browse = false;                   // 1200, 1201
    bool add = false, remove = false, removeAll = false;       // 1095, 1096, 1097
    bool cancel = true;                                        // 2
    std::string cancelText = "Cancel";                         // "Stop" while running
  };

  CImportEMLMSGItemsLogic();
  // Waits for a worker that is still running: the dialog closes only when none is.
  ~CImportEMLMSGItemsLogic();
  CImportEMLMSGItemsLogic(const CImportEMLMSGItemsLogic&) = delete;
  CImportEMLMSGItemsLogic& operator=(const CImportEMLMSGItemsLogic&) = delete;

  // Set by the opener before the dialog opens.
  int32_t m_nMessageKind = kImportKindEml;
  std::string m_strFolderName;     // the tree item's text, shown in 1197
  ui::TreeItem m_hTreeItem = 0;    // the target folder's node
  int32_t m_nSourceNodeType = 0;   // 17
  CBackupStoreSession* m_pSession = nullptr;  // not owned
  CFoldersTreeLogic* m_pTree = nullptr;       // not owned
  Hooks m_hooks;

  // The dialog's opening: the row colouring and the controls.
  void OnInitDialog();
  const ImportModeTexts& Mode() const { return ImportModeOf(m_nMessageKind); }

  // The two radios (true: the folder choice, 1198).
  void SetFolderChoice(bool folderChoice);
  bool IsFolderChoice() const { return m_bFolderChoice; }
  void SetDiskFolder(const std::string& folder) { m_strDiskFolder = folder; }
  const std::string& DiskFolder() const { return m_strDiskFolder; }

  void OnBrowse();
  void OnAdd();
  // A row for the path unless one holds it already (compared trimmed, letter case ignored).
  bool AddFile(const std::string& path);
  void OnRemove();
  void OnRemoveAll();

  // "Import": checks, then one worker for the choice.
  void OnStart();
  // "Cancel"/"Stop" and the close box. True when the dialog is to end (not running); the result
  // is then Result().
  bool OnCancel();
  // 1 (OK) once a file was imported during the dialog's life, else 2 (Cancel).
  int Result() const { return m_bImported.load() ? 1 : 2; }

  bool IsRunning() const { return m_bRunning; }
  bool StopRequested() const { return m_bStopRequest.load(); }
  Controls GetControls() const;
  ui::GridModel& Grid() { return *m_grid; }
  std::shared_ptr<ui::GridModel> SharedGrid() { return m_grid; }
  // Set each time a run has ended on the dialog's thread (the end text shown); for waits.
  win::CEvent& RunEndedEvent() { return m_runEnded; }
  const std::string& LastEndText() const { return m_strLastEndText; }

 private:
  class Window : public win::CMessageWindow {
   public:
    explicit Window(CImportEMLMSGItemsLogic& owner) : m_owner(owner) {}
    ~Window() override { DestroyWindow(); }
    win::LRESULT WindowProc(win::UINT message, win::WPARAM wParam, win::LPARAM lParam) override;

   private:
    CImportEMLMSGItemsLogic& m_owner;
  };

  void Work(bool folderChoice);
  // One file into the items collection; false (with the status cell set) when it failed.
  bool ImportOneFile(COleDispatchDriver& items, const std::string& path, ui::RowId row);
  void FinishRow(ui::RowId row);
  void OnTaskDone();
  void Changed();
  void Message(const std::string& text);
  bool Confirm(const std::string& text);

  std::shared_ptr<ui::GridModel> m_grid;
  CGridRowStatusColor m_colours;
  std::atomic<bool> m_bStopRequest{false};
  bool m_bRunning = false;
  bool m_bFolderChoice = true;
  std::atomic<bool> m_bImported{false};  // set by the worker once a file was imported
  bool m_bAsking = false;
  std::string m_strDiskFolder;
  // The worker's counts, read on the dialog's thread after its end.
  int32_t m_nAttempted = 0;
  int32_t m_nFailed = 0;
  std::string m_strLastEndText;
  std::unique_ptr<win::CWinThread> m_worker;
  win::CEvent m_runEnded{false};
  Window m_window{*this};
};

}  // namespace restore

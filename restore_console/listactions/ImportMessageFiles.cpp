/*
 * Takes message files from disk through a grid and writes them, one item each, into a folder of a
 * backup store. The grid is both the work list and the record of results: the worker marks a row
 * as importing, and what the status cell holds afterwards decides whether the row counts as
 * completed or failed. Handlers on the dialog's thread change the choice, the rows and the disk
 * folder only while no run is going, which leaves those members to the worker during a run. The
 * worker's last act is a posted message, and its handler joins the thread before it reads the
 * counts.
 */
#include "restore_console/listactions/ImportMessageFiles.h"

#include <algorithm>

#include "common/session/CallAndCatch.h"
#include "common/session/ComErrorText.h"
#include "platform/outlook/rdo/Rdo.h"
#include "platform/win/Files.h"
#include "platform/win/Text.h"
#include "restore_console/fetch/FetchProgress.h"
#include "restore_console/folders/FolderChange.h"
#include "restore_console/store/BackupStoreSession.h"
#include "restore_console/tree/FoldersTreeLogic.h"

namespace restore {

namespace {

const ImportModeTexts kEmlMode{"Import EML Items", "Import Selected Folder's EML Items", "Import Selected EML Files",
                               "Import EML", "*.EML", "EML", rdo::kFormatEml};
const ImportModeTexts kMsgMode{"Import MSG Items", "Import Selected Folder's MSG Items", "Import Selected MSG Files",
                               "Import MSG", "*.MSG", "MSG", rdo::kFormatMsgUnicode};

std::string ExtensionOf(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  const std::size_t slash = path.rfind('/');
  // A dot before the last slash belongs to a directory name: in "/mail.old/note" the dot is at 5
  // and the slash at 9, so the result is empty. "Note.EML" gives "eml".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
  return win::ToLower(path.substr(dot + 1));
}

}  // namespace

const ImportModeTexts& ImportModeOf(int32_t kind) { return kind == kImportKindMsg ? kMsgMode : kEmlMode; }

std::vector<std::string> ListImportableFiles(const std::string& folder) {
  std::vector<win::FolderEntry> entries;
  std::vector<std::string> files;
  if (folder.empty() || !win::ListFolder(folder, entries)) return files;
  for (const win::FolderEntry& entry : entries) {
    if (entry.isDirectory) continue;
    const std::string path = win::JoinPath(folder, entry.name);
    const std::string extension = ExtensionOf(path);
    if (extension != "emlx" && extension != "eml" && extension != "msg") continue;
    win::FileAttributes attributes;  // a link to a folder is a folder here too
    if (!win::GetFileAttributes(path, attributes) || attributes.isDirectory) continue;
    files.push_back(path);
  }
  // Plain string order compares letter case too, so "B.eml" comes before "a.eml".
  std::sort(files.begin(), files.end());
  return files;
}

// The order of the tests sets the priority: a stop outranks an empty grid, which outranks
// failures. With 2 failed of 5 attempted and no stop, the text is "Process completed with errors.
// 2 of 5 files could not be imported."
std::string ImportEndText(bool stopped, bool gridEmpty, int32_t failed, int32_t attempted) {
  const std::string failures =
      std::to_string(failed) + " of " + std::to_string(attempted) + (attempted == 1 ? " file" : " files") +
      " could not be imported.";
  if (stopped) return failed > 0 ? "Process has been stopped by the user. " + failures : "Process has been stopped by the user";
  if (gridEmpty) return kItemCannotBeFound;
  if (failed > 0) return "Process completed with errors. " + failures;
  return "Process completed successfully";
}

// m_colours keeps working on the grid made here, so m_grid must stay declared before m_colours in
// the class.
CImportEMLMSGItemsLogic::CImportEMLMSGItemsLogic()
    : m_grid(std::make_shared<ui::GridModel>()), m_colours(*m_grid) {
  // The order of insertion must match kImportColFileName (0) and kImportColStatus (1).
  m_grid->InsertColumn({"File Name", 400});
  m_grid->InsertColumn({"Status", 110});
}

// The worker uses this object's members, so they may not be destroyed before it returns. No stop
// is requested here: the wait lasts for the whole rest of a run.
CImportEMLMSGItemsLogic::~CImportEMLMSGItemsLogic() {
  if (m_worker) m_worker->Wait(UINT32_MAX);
}

void CImportEMLMSGItemsLogic::OnInitDialog() {
  if (!m_window.m_hWnd) m_window.Create();
  m_colours.Reset();
  m_colours.AddColumn(kImportColFileName);
  m_colours.SetStatusColumn(kImportColStatus);
  Changed();
}

void CImportEMLMSGItemsLogic::SetFolderChoice(bool folderChoice) {
  if (m_bRunning) return;
  // The rows stay when the choice changes; OnStart clears them, after a question, if the folder
  // choice is then run.
  m_bFolderChoice = folderChoice;
  Changed();
}

CImportEMLMSGItemsLogic::Controls CImportEMLMSGItemsLogic::GetControls() const {
  Controls controls;
  const bool rows = m_grid->GetRowCount() > 0;
  if (m_bRunning) {
    controls.folderRadio = controls.filesRadio = controls.start = false;
    controls.folderEdit = controls.browse = controls.add = controls.remove = controls.removeAll = false;
    controls.cancelText = "Stop";
    // While the stop question is open the button is off, in step with OnCancel, which ignores a
    // second call then.
    controls.cancel = !m_bAsking;
    return controls;
  }
  controls.folderEdit = controls.browse = m_bFolderChoice;
  controls.add = !m_bFolderChoice;
  controls.remove = controls.removeAll = rows;
  return controls;
}

void CImportEMLMSGItemsLogic::OnBrowse() {
  if (m_bRunning || !m_bFolderChoice || !m_hooks.chooseFolder) return;
  // The picker works on a copy, so a cancelled choice leaves the earlier folder in place.
  std::string folder = m_strDiskFolder;
  if (m_hooks.chooseFolder(folder)) {
    m_strDiskFolder = folder;
    Changed();
  }
}

bool CImportEMLMSGItemsLogic::AddFile(const std::string& path) {
  const std::string wanted = win::ToLower(win::Trim(path));
  if (wanted.empty()) return false;
  for (ui::RowId row : m_grid->GetRows()) {
    // With "/mail/A.eml" in the grid, " /mail/a.EML " is refused as the same file.
    if (win::ToLower(win::Trim(m_grid->GetText(row, kImportColFileName))) == wanted) return false;
  }
  m_grid->AddRow({ui::Cell(win::Trim(path)), ui::Cell(std::string())});
  return true;
}

void CImportEMLMSGItemsLogic::OnAdd() {
  if (m_bRunning || m_bFolderChoice || !m_hooks.chooseFiles) return;
  std::vector<std::string> paths;
  if (!m_hooks.chooseFiles(Mode().filter, paths)) return;
  for (const std::string& path : paths) AddFile(path);
  Changed();
}

void CImportEMLMSGItemsLogic::OnRemove() {
  if (m_bRunning) return;
  const std::vector<ui::RowId> selected = m_grid->GetSelectedRows();
  if (selected.empty()) {
    Message(kSelectOneFile);
    return;
  }
  if (!Confirm(kRemoveSelectedFiles)) return;
  for (ui::RowId row : selected) m_grid->RemoveRow(row);
  Changed();
}

void CImportEMLMSGItemsLogic::OnRemoveAll() {
  if (m_bRunning || m_grid->GetRowCount() == 0) return;
  if (!Confirm(kRemoveAllFiles)) return;
  m_grid->RemoveAllRows();
  Changed();
}

void CImportEMLMSGItemsLogic::OnStart() {
  if (m_bRunning) return;
  if (m_bFolderChoice) {
    if (m_strDiskFolder.empty()) {
      Message(kSelectFolderUsingBrowse);
      return;
    }
    // A folder run adds its own rows, so the old ones must go first; an empty grid at the end then
    // means that no file was reached.
    if (m_grid->GetRowCount() > 0) {
      const std::string question = win::ReplaceAll(
          win::ReplaceAll("If you select \"<<>>\" option then all selected \"<<FT>>\" will be removed from the list. "
                          "\n\rAre you sure you want to Import?",
                          "<<>>", Mode().folderRadio),
          "<<FT>>", Mode().kindName);
      if (!Confirm(question)) return;
      m_grid->RemoveAllRows();
    }
  } else if (m_grid->GetRowCount() == 0) {
    Message(kAddOneFileToImport);
    return;
  }
  if (!m_window.m_hWnd) m_window.Create();
  // Flags and counts are reset before the thread exists, since the worker changes the counts
  // without a lock. m_bRunning also goes up here, so the handlers refuse changes from the first
  // moment of the run.
  m_bStopRequest = false;
  m_bRunning = true;
  m_nAttempted = 0;
  m_nFailed = 0;
  Changed();
  if (m_worker) m_worker->Wait(UINT32_MAX);  // the last run's thread has posted its end already
  const bool folderChoice = m_bFolderChoice;
  const win::HWND window = m_window.m_hWnd;
  m_worker = win::BeginWorkerThread([this, folderChoice, window] {
    Work(folderChoice);
    // Posted outside Work so that its early returns end the run too; without this message
    // m_bRunning would stay true and the dialog could not close.
    win::PostMessage(window, WM_PAGE_TASK_DONE, 0, 0);
    return 0;
  });
}

bool CImportEMLMSGItemsLogic::OnCancel() {
  if (!m_bRunning) return true;
  if (m_bAsking) return false;
  // The worker goes on while the question is open and ends after the file under way.
  m_bAsking = true;
  Changed();
  const bool stop = Confirm(kStopQuestion);
  m_bAsking = false;
  // If the run ended while the question was open, this flag comes too late to matter, and OnStart
  // clears it before the next run.
  if (stop) m_bStopRequest = true;
  Changed();
  return false;
}

win::LRESULT CImportEMLMSGItemsLogic::Window::WindowProc(win::UINT message, win::WPARAM, win::LPARAM) {
  if (message == WM_PAGE_TASK_DONE) m_owner.OnTaskDone();
  return 0;
}

void CImportEMLMSGItemsLogic::OnTaskDone() {
  if (!m_bRunning) return;
  // The join also makes the worker's plain integer counts readable here.
  if (m_worker) m_worker->Wait(UINT32_MAX);  // it has posted its end: only its return is left
  m_bRunning = false;
  m_strLastEndText = ImportEndText(m_bStopRequest.load(), m_grid->GetRowCount() == 0, m_nFailed, m_nAttempted);
  Changed();
  Message(m_strLastEndText);
  // Set only after the message hook has returned, so a waiter wakes with the end text already
  // shown.
  m_runEnded.SetEvent();
}

// ------------------------------------------------------------------ the worker

void CImportEMLMSGItemsLogic::Work(bool folderChoice) {
  if (m_pSession == nullptr || m_pTree == nullptr) return;
  std::string classes;
  const std::string folderPath = m_pTree->GetFolderPath(m_hTreeItem, classes);
  if (folderPath.empty() || !IsNodeInsideBackupStore(*m_pTree, m_hTreeItem)) return;

  // The rows of the run: the folder choice lists the disk folder now, the file choice takes every
  // row that no earlier run handled.
  std::vector<std::string> folderFiles;
  std::vector<ui::RowId> rows;
  if (folderChoice) {
    folderFiles = ListImportableFiles(m_strDiskFolder);
  } else {
    for (ui::RowId row : m_grid->GetRows()) {
      // An empty status marks a row as not yet handled. If a run of 3 rows is stopped after the
      // first, the next run takes the other 2. A failed row keeps its error text and is not tried
      // again unless it is removed and added anew.
      if (!win::Trim(m_grid->GetText(row, kImportColFileName)).empty() && m_grid->GetText(row, kImportColStatus).empty())
        rows.push_back(row);
    }
  }
  const std::size_t count = folderChoice ? folderFiles.size() : rows.size();
  // Leaves before the writer begins, so a run without files never opens the backup file for
  // writing.
  if (count == 0) return;

  CBackupStoreChange writer(*m_pSession);
  bool opened = false;
  std::string openError;
  COleDispatchDriver folder, items;
  // The stop flag is read only between files, so an item is never abandoned halfway.
  for (std::size_t i = 0; i < count && !m_bStopRequest.load(); ++i) {
    bool ok = true;
    std::string error;
    if (!opened) {
      // The file is opened for writing, and the folder found, once, at the first file.
      opened = true;
      ok = writer.Begin(openError);
      if (ok) {
        const std::string fullPath = m_pSession->StoreDisplayName() + kStoreFolderSeparator + folderPath;
        ok = m_pSession->OpenStoreFolderByFullPath(fullPath, folder, openError);
        if (ok) {
          const CallOutcome outcome = CallForObject(folder, rdo::Folder::Items, DISPATCH_PROPERTYGET, items);
          if (!outcome) {
            ok = false;
            if (!outcome.KeepText(&openError)) openError = kFailedToAccessFolder;
          }
        }
      }
      // A blank error would leave the status cell empty, and the row would look as if no run had
      // handled it.
      if (!ok && openError.empty()) openError = kFailedToAccessFolder;
    }
    error = openError;

    ui::RowId row = 0;
    std::string path;
    if (folderChoice) {
      path = folderFiles[i];
      // Rows of a folder run appear one by one as their files are reached; after a stop, the files
      // not reached have no row.
      row = m_grid->AddRow({ui::Cell(path), ui::Cell(std::string(kImportingItem))});
    } else {
      row = rows[i];
      path = win::Trim(m_grid->GetText(row, kImportColFileName));
      m_grid->SetValue(row, kImportColStatus, std::string(kImportingItem));
    }
    m_colours.SetRowRunning(row);
    ++m_nAttempted;

    if (items.m_lpDispatch == nullptr) {
      // Replacing the importing text is what makes FinishRow treat the row as failed.
      m_grid->SetValue(row, kImportColStatus, error);
      ok = false;
    } else if (!ImportOneFile(items, path, row)) {
      ++m_nFailed;
      FinishRow(row);
      // One bad file does not end the run; only a folder that could not be opened does.
      continue;
    }
    FinishRow(row);
    // Opening is tried only at the first file, so i is 0 here. With 5 files, failed becomes 5 and
    // attempted goes from 1 to 5, giving "5 of 5 files". Only the first row gets the error; in a
    // file run the others keep an empty status and can be run again.
    if (!ok) {
      // Without the folder no file of the run can be imported: the end text counts them all.
      m_nFailed += static_cast<int32_t>(count - i);
      m_nAttempted = static_cast<int32_t>(count);
      break;
    }
  }
  // Both objects are let go before the writer is destroyed at the end of this method.
  ReleaseDispatchSafe(items);
  ReleaseDispatchSafe(folder);
}

// Works in three steps, each needing the one before: add an empty item, import the file into it,
// save it. The first failure puts its text in the status cell; on success the cell is left for
// FinishRow to complete.
bool CImportEMLMSGItemsLogic::ImportOneFile(COleDispatchDriver& items, const std::string& path, ui::RowId row) {
  std::string error;
  COleDispatchDriver message;
  // An empty class lets the store's default message class apply.
  CallOutcome outcome = CallForObject(items, rdo::Items::Add, DISPATCH_METHOD, message, {std::string()});
  if (!outcome || message.m_lpDispatch == nullptr) {
    outcome.KeepText(&error);
    m_grid->SetValue(row, kImportColStatus, error.empty() ? std::string("The item cannot be created.") : error);
    return false;
  }
  // The format follows the dialog's kind, not the file's extension, so a .msg file listed by an
  // EML folder run is passed with the EML format.
  const int32_t format = Mode().formatCode;
  outcome = CallAndCatch([&] {
    message.InvokeHelper(rdo::Item::ImportFile, DISPATCH_METHOD, VT_EMPTY, nullptr, {path, com::Variant(format)});
  });
  if (outcome) outcome = CallAndCatch([&] { message.InvokeHelper(rdo::Item::Save, DISPATCH_METHOD, VT_EMPTY, nullptr); });
  if (!outcome) {
    if (!outcome.KeepText(&error)) error = "The file cannot be imported.";
    m_grid->SetValue(row, kImportColStatus, error);
  } else {
    // Set only after the save and never cleared, so one imported file makes Result() 1 even if
    // later runs fail.
    m_bImported = true;
  }
  // A message that was added but not saved is dropped with its object: nothing half-made stays.
  ReleaseDispatchSafe(message);
  return outcome.ok();
}

void CImportEMLMSGItemsLogic::FinishRow(ui::RowId row) {
  // The status text is the signal between the steps: still kImportingItem means that nobody wrote
  // an error. The text must therefore be set before the import and left alone on success.
  if (m_grid->GetText(row, kImportColStatus) == kImportingItem) {
    m_grid->SetValue(row, kImportColStatus, std::string(kImportCompleted));
    m_colours.SetRowCompleted(row);
  } else {
    m_colours.SetRowFailed(row);
  }
  m_colours.RestoreRowColumns(row);
}

// ------------------------------------------------------------------ hooks

void CImportEMLMSGItemsLogic::Changed() {
  if (m_hooks.changed) m_hooks.changed();
}

void CImportEMLMSGItemsLogic::Message(const std::string& text) {
  if (m_hooks.showMessage) m_hooks.showMessage(text);
}

// Without a confirm hook the answer is No, so rows are not removed and a running import is not
// stopped.
bool CImportEMLMSGItemsLogic::Confirm(const std::string& text) { return m_hooks.confirm ? m_hooks.confirm(text) : false; }

}  // namespace restore

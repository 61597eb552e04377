#include "restore_console/merge/MergeWorker.h"

#include <algorithm>
#include <utility>

#include "common/paths/PathFunctions.h"
#include "common/session/CallAndCatch.h"
#include "common/session/ComErrorText.h"
#include "platform/outlook/rdo/Rdo.h"
#include "platform/win/Text.h"
#include "restore_console/workers/GridRowStatusColor.h"

namespace {

constexpr char kMessageIdUnicode[] = "http://schemas.microsoft.com/mapi/proptag/0x1035001F";
constexpr char kMessageIdEightBit[] = "http://schemas.microsoft.com/mapi/proptag/0x1035001E";
constexpr char kUnreadableClass[] = "IPM.NOTE";
constexpr int32_t kFolderProgressStep = 5;

std::string Shown(const std::string& path) { return win::ReplaceAll(path, kMergeFolderTag, "\\"); }

std::string ReadText(COleDispatchDriver& on, DISPID dispid, const std::string& unreadable) {
  std::string text;
  if (!CallAndCatch([&] { on.InvokeHelper(dispid, DISPATCH_PROPERTYGET, VT_BSTR, &text); })) return unreadable;
  return text;
}

// The item's text value under a DASL name; empty when it is missing or no text.
std::string ReadTextField(COleDispatchDriver& item, const char* dasl) {
  com::Variant value;
  if (!CallAndCatch([&] {
        item.InvokeHelper(rdo::Item::Field, DISPATCH_PROPERTYGET, VT_VARIANT, &value, {com::Variant(dasl)});
      })) {
    return std::string();
  }
  return value.vt() == VT_BSTR ? value.ToText() : std::string();
}

std::string Joined(const std::string& parent, const std::string& name) {
  return parent.empty() ? name : parent + kMergeFolderTag + name;
}

bool NamesContacts(std::string folderClass) {
  folderClass = win::ToUpper(folderClass);
  folderClass = win::ReplaceAll(win::ReplaceAll(folderClass, "IPM.", ""), "IPF.", "");
  return folderClass.find("CONTACT") != std::string::npos;
}

}  // namespace

void CMergeRunOutcome::SetTargetError(const std::string& text) {
  std::lock_guard guard(lock_);
  targetError_ = text;
}

std::string CMergeRunOutcome::TargetError() const {
  std::lock_guard guard(lock_);
  return targetError_;
}

void SetUpMergeStatusGrid(ui::GridModel& grid) {
  static const std::pair<const char*, int> kColumns[] = {
      {"PST Name", 0},     {"Source Folder", 95}, {"Target Folder", 95}, {"Item Count", 68},
      {"Processed Items", 90}, {"Filtered Items", 76}, {"Failed Items", 73}, {"Status", 68}};
  for (const auto& [caption, width] : kColumns) {
    ui::GridColumn column;
    column.caption = caption;
    column.width = width;
    column.path = caption == std::string("Source Folder");  // the source's path, then the folder
    grid.InsertColumn(column);
  }
  grid.SetGroupColumn(kMergeColPstName);
}

std::string MergeLogonFailureText(const std::string& path, const std::string& engineError) {
  if (engineError.empty()) return "Can not open PST File: \"" + path + "\"";
  return "Logon PST File \"" + path + "\" Error : " + engineError;
}

std::string MergeTargetFileName(const std::string& fileName) {
  std::string name = fileName;
  const std::size_t slash = name.find_last_of("\\/");
  if (slash != std::string::npos && slash > 0) name = win::Trim(name.substr(slash + 1));
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || win::Trim(win::ToLower(name.substr(dot + 1))) != "pst") name += ".pst";
  return name;
}

CDlgMargeThread::CDlgMargeThread() = default;

CDlgMargeThread::~CDlgMargeThread() {
  // Both sessions end on the thread that used them (ExportWorkerProc); this only makes sure.
  m_sourceEngine.Close();
  m_targetEngine.Close();
}

void CDlgMargeThread::PrepareRowColours() {
  if (StatusGrid == nullptr) return;
  if (!RowColor) RowColor = std::make_unique<CGridRowStatusColor>(*StatusGrid);
  RowColor->Reset();
  for (int col = kMergeColPstName; col <= kMergeColFailed; ++col) RowColor->AddColumn(col);
  RowColor->SetStatusColumn(kMergeColStatus);
}

bool CDlgMargeThread::OnInitDialog() {
  if (!CExportWorkerDialog::OnInitDialog()) return false;
  PrepareRowColours();
  return Options != nullptr;
}

void CDlgMargeThread::ExportWorkerProc() { RunMerge(); }

int32_t CDlgMargeThread::WaitWhilePaused() {
  const int32_t state = WaitWhileWorkerPaused();
  return IsStopRequested() ? kRunStateStop : state;
}

// ------------------------------------------------------------------ rows

ui::RowId CDlgMargeThread::BeginRow(const std::string& pstName, const std::string& sourceFolder,
                                    const std::string& targetFolder, const std::string& status) {
  FinishCurrentRow();
  if (StatusGrid == nullptr) return 0;
  std::vector<ui::Cell> cells(kMergeColStatus + 1);
  cells[kMergeColPstName] = ui::CellValue(pstName);
  cells[kMergeColSourceFolder] = ui::CellValue(sourceFolder);
  cells[kMergeColTargetFolder] = ui::CellValue(targetFolder);
  for (int col = kMergeColItemCount; col <= kMergeColFailed; ++col) cells[col] = ui::CellValue(int32_t{0});
  cells[kMergeColStatus] = ui::CellValue(status);
  m_currentRow = StatusGrid->AddRow(std::move(cells));
  StatusGrid->SetCaretRow(m_currentRow);
  if (RowColor) RowColor->SetRowRunning(m_currentRow);
  return m_currentRow;
}

void CDlgMargeThread::AddClosedRow(const std::string& pstName, const std::string& sourceFolder,
                                   const std::string& status, bool failed) {
  const ui::RowId row = BeginRow(pstName, sourceFolder, sourceFolder, status);
  if (row != 0 && RowColor) {
    if (failed) RowColor->SetRowFailed(row); else RowColor->SetRowSkipped(row);
    RowColor->RestoreRowColumns(row);
  }
  m_currentRow = 0;
}

void CDlgMargeThread::FinishCurrentRow() {
  if (m_currentRow == 0) return;
  // A row that names why its folder stopped (a full disk) keeps the reason.
  const bool running = StatusGrid == nullptr || StatusGrid->GetText(m_currentRow, kMergeColStatus) == kMergeRowRunning;
  if (running && StatusGrid != nullptr) StatusGrid->SetValue(m_currentRow, kMergeColStatus, std::string(kMergeRowCompleted));
  if (RowColor) {
    if (running) {
      RowColor->SetRowCompleted(m_currentRow);
    } else {
      RowColor->SetRowFailed(m_currentRow);
    }
    RowColor->RestoreRowColumns(m_currentRow);
  }
  m_currentRow = 0;
}

std::string CDlgMargeThread::RunEndReason() const {
  return RunControl->EndReason.IsEnded() ? RunControl->EndReason.Reason() : std::string();
}

void CDlgMargeThread::CountItemsNotWritten(int32_t items) {
  if (items > 0) {
    if (StatusGrid != nullptr && m_currentRow != 0) StatusGrid->AddToNumber(m_currentRow, kMergeColFailed, items);
    if (Outcome) Outcome->failedItems.fetch_add(items);
  }
  SetCell(kMergeColStatus, RunEndReason());
}

void CDlgMargeThread::SetCell(int col, const std::string& text) {
  if (StatusGrid != nullptr && m_currentRow != 0) StatusGrid->SetValue(m_currentRow, col, text);
}

void CDlgMargeThread::SetFolderProgress(int32_t value) {
  m_nFolderProgress = std::clamp(value, int32_t{0}, int32_t{100});
  if (Progress) Progress->folders.store(m_nFolderProgress);
}

// ------------------------------------------------------------------ the run

void CDlgMargeThread::RunMerge() {
  if (Progress) Progress->files.store(0);
  if (RowColor == nullptr) PrepareRowColours();
  if (Options != nullptr && OpenTargetPST()) {
    const int32_t files = static_cast<int32_t>(SourceFiles.size());
    int32_t total = 0;
    for (const std::string& path : SourceFiles) {
      if (WaitWhilePaused() == kRunStateStop) break;
      if (CurrentFileLabel != nullptr) CurrentFileLabel->Set(path);
      m_strCurrentSource = path;
      MergeSourceFile(path);
      total += 100;
      if (Progress && files > 0) Progress->files.store(total / files);
    }
  }
  FinishCurrentRow();
  // The sessions end here, on the thread that used them.
  m_sourceEngine.Close();
  m_targetEngine.Close();
}

bool CDlgMargeThread::OpenTargetPST() {
  std::string name = MergeTargetFileName(Options->strFileName);
  m_strTargetPSTPath = MakeUniqueAttachmentPath(Options->strTargetFolder, name);
  m_targetEngine.Close();
  std::string error;
  const bool opened =
      m_targetEngine.LogonPSTFile(m_strTargetPSTPath, Options->strStoreName, Options->strPassword, error, 0);
  if (TargetLabel != nullptr) TargetLabel->Set(m_strTargetPSTPath);
  if (!opened) {
    const std::string text = MergeLogonFailureText(m_strTargetPSTPath, error);
    AddClosedRow(std::string(), std::string(), text, true);
    if (Outcome) {
      Outcome->targetFailed.store(true);
      Outcome->SetTargetError(text);
    }
  }
  return opened;
}

void CDlgMargeThread::MergeSourceFile(const std::string& path) {
  m_nFolderTaken = 0;
  SetFolderProgress(0);
  m_sourceEngine.Close();
  std::string error;
  // A source is only read: a file that has gone since it was listed fails here and is not made.
  if (!m_sourceEngine.LogonPSTFileReadOnly(path, error, static_cast<int32_t>(GetSafeHwnd().id), AskPassword)) {
    AddClosedRow(path, std::string(), MergeLogonFailureText(path, error), true);
    if (Outcome) Outcome->failedSources.fetch_add(1);
    return;
  }
  m_strTopFolderName.clear();
  if (Options->nMergeMode == kMergeModeJoin) m_strTopFolderName = MakeUniqueTopFolderName(m_sourceEngine.GetStoreName());

  // Every folder of the source once: a damaged tree that lists a folder again does not send the
  // walk round making folders and copying items for good.
  m_folderWalk.Start(m_sourceEngine.GetStore(), m_sourceEngine.GetTopFolder());
  COleDispatchDriver folders;
  const int32_t count = ReadSubfolders(m_sourceEngine.GetTopFolder(), std::string(), folders);
  for (int32_t index = 1; index <= count; ++index) {
    if (WaitWhilePaused() == kRunStateStop) break;
    COleDispatchDriver folder;
    CallForObject(folders, rdo::Folders::Item, DISPATCH_METHOD, folder, {com::Variant(index)});
    const std::string name = ReadText(folder, rdo::Folder::Name, std::string());
    const std::string folderClass = ReadText(folder, rdo::Folder::FolderClass, kUnreadableClass);
    if (!m_folderWalk.Enter(folder, std::string(), name)) continue;
    if (Options->nExcludeDeleted == 1 && name == kDeletedItemsName) {
      AddClosedRow(kMergeSourcePrefix + path, name, kMergeRowFolderFilter, false);
      continue;
    }
    MergeFolderTree(folder, name, folderClass);
  }
  ReleaseDispatchSafe(folders);
  if (m_folderWalk.Damaged()) {
    AddClosedRow(kMergeSourcePrefix + path, std::string(), m_folderWalk.DamageText(), true);
    if (Outcome) Outcome->damagedSources.fetch_add(1);
  }
  if (Options->nMergeMode == kMergeModeContacts && m_nFolderTaken == 0) {
    AddClosedRow(kMergeSourcePrefix + path, std::string(), kMergeRowNoContacts, true);
    if (Outcome) Outcome->sourcesWithoutContacts.fetch_add(1);
  }
}

int32_t CDlgMargeThread::ReadSubfolders(COleDispatchDriver& folder, const std::string& path,
                                        COleDispatchDriver& subfolders) {
  CallOutcome read = CallForObject(folder, rdo::Folder::Folders, DISPATCH_PROPERTYGET, subfolders);
  int32_t count = 0;
  if (read) read = CallAndCatch([&] { subfolders.InvokeHelper(rdo::Folders::Count, DISPATCH_PROPERTYGET, VT_I4, &count); });
  if (!read || subfolders.m_lpDispatch == nullptr) {
    // Folders that cannot be listed are missing from the target: the source's row says so.
    m_folderWalk.NoteUnreadable(Shown(path), read.text);
    return 0;
  }
  return std::max(count, int32_t{0});
}

bool CDlgMargeThread::IsFolderNameUsed(const std::string& name) const {
  const std::string wanted = win::ToLower(win::Trim(name));
  return std::any_of(m_usedTopFolderNames.begin(), m_usedTopFolderNames.end(),
                     [&](const std::string& used) { return win::ToLower(win::Trim(used)) == wanted; });
}

std::string CDlgMargeThread::MakeUniqueTopFolderName(const std::string& name) {
  const std::string base = win::Trim(name);
  std::string candidate = base;
  for (int number = 1; IsFolderNameUsed(candidate); ++number) candidate = base + "(" + std::to_string(number) + ")";
  m_strTopFolderName = candidate;
  m_usedTopFolderNames.push_back(candidate);
  return candidate;
}

void CDlgMargeThread::MergeFolderTree(COleDispatchDriver& folder, const std::string& path, const std::string& classes) {
  bool take = true;
  if (Options->nMergeMode == kMergeModeContacts) {
    take = NamesContacts(ReadText(folder, rdo::Folder::FolderClass, kUnreadableClass));
  }
  if (take) {
    BeginRow(kMergeSourcePrefix + m_strCurrentSource, Shown(path), std::string(), kMergeRowRunning);
    CopyFolderItems(folder, path, classes);
    SetFolderProgress(m_nFolderProgress + kFolderProgressStep);
  }

  COleDispatchDriver subfolders;
  const int32_t count = ReadSubfolders(folder, path, subfolders);
  for (int32_t index = 1; index <= count; ++index) {
    if (WaitWhilePaused() == kRunStateStop) break;
    COleDispatchDriver subfolder;
    CallForObject(subfolders, rdo::Folders::Item, DISPATCH_METHOD, subfolder, {com::Variant(index)});
    const std::string subClass = ReadText(subfolder, rdo::Folder::FolderClass, kUnreadableClass);
    const std::string name = ReadText(subfolder, rdo::Folder::Name, std::string());
    if (!m_folderWalk.Enter(subfolder, Shown(path), name)) continue;
    MergeFolderTree(subfolder, Joined(path, name), Joined(classes, subClass));
  }
  ReleaseDispatchSafe(subfolders);
}

void CDlgMargeThread::CopyFolderItems(COleDispatchDriver& folder, std::string path, std::string classes) {
  m_nFolderTaken = 1;
  m_duplicateKeys.clear();
  SetCell(kMergeColSourceFolder, Shown(path));
  if (Options->nMergeMode == kMergeModeJoin && !m_strTopFolderName.empty()) {
    path = m_strTopFolderName + kMergeFolderTag + path;
    classes = std::string(kUnreadableClass) + kMergeFolderTag + classes;
  }
  // After a full disk nothing is made in the target: the walk only counts what is not written.
  if (RunEndReason().empty() && !m_targetEngine.OpenOrCreateFolderPath(path + kMergeFolderTag, classes + kMergeFolderTag) &&
      IsNotEnoughDiskCode(m_targetEngine.FolderFailureCode())) {
    RunControl->EndReason.End(DiskFullReason(m_targetEngine.FolderFailureText()));
  }
  SetCell(kMergeColTargetFolder, Shown(path));

  COleDispatchDriver items;
  CallOutcome read = CallForObject(folder, rdo::Folder::Items, DISPATCH_PROPERTYGET, items);
  int32_t count = 0;
  if (read) read = CallAndCatch([&] { items.InvokeHelper(rdo::Items::Count, DISPATCH_PROPERTYGET, VT_I4, &count); });
  if (!read || items.m_lpDispatch == nullptr) {
    m_folderWalk.NoteDamage("the items of \"" + Shown(path) + "\" cannot be read" +
                            (read.text.empty() ? std::string() : " (" + read.text + ")"));
    count = 0;
  }
  count = std::max(count, int32_t{0});
  if (StatusGrid != nullptr && m_currentRow != 0) StatusGrid->SetValue(m_currentRow, kMergeColItemCount, count);
  for (int32_t index = 1; index <= count; ++index) {
    if (WaitWhilePaused() == kRunStateStop) break;
    if (!RunEndReason().empty()) {
      // A full disk: the rest of the folder is not written.
      CountItemsNotWritten(count - index + 1);
      break;
    }
    COleDispatchDriver item;
    CallForObject(items, rdo::Items::Item, DISPATCH_METHOD, item, {com::Variant(index)});
    int col = kMergeColFiltered;
    std::string key;
    if (item.m_lpDispatch == nullptr) {
      // An item the source lists but that cannot be read is lost to the target: a failed item.
      col = kMergeColFailed;
      if (Outcome) Outcome->unreadableItems.fetch_add(1);
    } else if (IsNewItem(item, key)) {
      std::string error;
      SCODE failure = S_OK;
      const bool copied = m_targetEngine.CopyItemToCurrentFolder(item, &error, &failure);
      // A copy the disk had no room for: no later one has room either, and the run ends.
      if (!copied && IsNotEnoughDiskCode(failure)) RunControl->EndReason.End(DiskFullReason(error));
      col = copied ? kMergeColProcessed : kMergeColFailed;
      if (Outcome) (copied ? Outcome->copiedItems : Outcome->failedItems).fetch_add(1);
      // Only a copy that arrived makes a later item with the same message id a duplicate.
      if (copied && !key.empty()) m_duplicateKeys.insert(key);
    }
    if (StatusGrid != nullptr && m_currentRow != 0) StatusGrid->AddToNumber(m_currentRow, col, 1);
    ReleaseDispatchSafe(item);
  }
  ReleaseDispatchSafe(items);
  if (!RunEndReason().empty()) SetCell(kMergeColStatus, RunEndReason());
}

bool CDlgMargeThread::IsNewItem(COleDispatchDriver& item, std::string& key) {
  key.clear();
  if (item.m_lpDispatch == nullptr) return false;
  if (Options->nExcludeDuplicates == 0) return true;
  key = ReadTextField(item, kMessageIdUnicode);
  if (key.empty()) key = ReadTextField(item, kMessageIdEightBit);
  key = win::ToLower(win::Trim(key));
  return key.empty() || m_duplicateKeys.count(key) == 0;
}

void AddMergeWorkerKind(CExportWorkerKinds& kinds) {
  kinds.Add({kProcessPstMerge, "CDlgMargeThread", CDlgMargeThread::kTemplateId,
             [] { return std::make_unique<CDlgMargeThread>(); }});
}

#pragma once
// The PST merge run: the worker that joins, merges or merges the contact folders of two or more
// source PST files into one new target PST, on the restore console's run host (ExportRun.h): the
// status page makes the host thread, whose hidden dialog is this worker, and the worker procedure
// runs the whole merge on its own thread.
//
// Modes: Join puts each source below a top-level folder of its own, named after the source store
// and made unique within the run ("Name", "Name(1)", ...); Merge lays the folder trees of all
// sources over one another (a folder of the same path, names compared without regard to case, is
// reused); Merge Contacts does the same with the items of contact folders alone. Duplicates (by the
// internet message id) are only looked for within one source folder; a top-level "Deleted Items"
// folder is left out when asked.
//
// The worker touches no window: the status grid and the two labels are the page's thread-safe
// models, the two progress values atomics the page reads, and the stop state lives in the run's
// CExportRunControl. What the run met (target refused, sources that failed, failed items) is kept
// in a CMergeRunOutcome the page reads once the run has ended, for its end text.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/session/FolderWalkGuard.h"
#include "platform/com/DispatchDriver.h"
#include "platform/ui/logic/GridModel.h"
#include "platform/ui/logic/SharedText.h"
#include "restore_console/export/run/ExportRun.h"
#include "restore_console/merge/MergeEngine.h"

// The options of one merge run, filled by the wizard's options page and read by the worker.
struct ST_PST_MERGE_OPTIONS {
  std::string strTargetFolder;
  std::string strFileName;
  std::string strStoreName;
  std::string strPassword;  // always empty: the wizard offers none
  int32_t nExcludeDuplicates = 0;
  int32_t nExcludeDeleted = 0;
  int32_t nMergeMode = 0;
};

inline constexpr int32_t kMergeModeJoin = 0;
inline constexpr int32_t kMergeModeMerge = 1;
inline constexpr int32_t kMergeModeContacts = 2;

// The run kind of the merge on the run host.
inline constexpr int kProcessPstMerge = 6;

// The status grid's columns.
enum MergeStatusColumn : int {
  kMergeColPstName = 0,
  kMergeColSourceFolder = 1,
  kMergeColTargetFolder = 2,
  kMergeColItemCount = 3,
  kMergeColProcessed = 4,
  kMergeColFiltered = 5,
  kMergeColFailed = 6,
  kMergeColStatus = 7,
};

// The status grid's columns with their widths; rows grouped by the PST name, so each source heads
// the group of its folder rows.
void SetUpMergeStatusGrid(ui::GridModel& grid);

inline constexpr char kMergeRowRunning[] = "Running";
inline constexpr char kMergeRowCompleted[] = "Completed";
inline constexpr char kMergeRowFolderFilter[] = "Folder Filter";
inline constexpr char kMergeRowNoContacts[] = "Can not found Contact Folder";
inline constexpr char kMergeSourcePrefix[] = "Source PST: ";
inline constexpr char kDeletedItemsName[] = "Deleted Items";

// The progress bars' values, 0 to 100: written by the worker, shown by the page.
struct CMergeProgress {
  std::atomic<int32_t> files{0};
  std::atomic<int32_t> folders{0};
};

// What a run met, for the page's end text; written by the worker, read after the run has ended.
struct CMergeRunOutcome {
  std::atomic<bool> targetFailed{false};
  std::atomic<int32_t> failedSources{0};
  std::atomic<int32_t> sourcesWithoutContacts{0};
  std::atomic<int32_t> damagedSources{0};    // sources whose folder tree is damaged
  std::atomic<int64_t> failedItems{0};       // items whose copy failed
  std::atomic<int64_t> unreadableItems{0};   // items a source lists but that cannot be read
  std::atomic<int64_t> copiedItems{0};
  void SetTargetError(const std::string& text);
  std::string TargetError() const;

 private:
  mutable std::mutex lock_;
  std::string targetError_;
};

// The logon failure text of a PST file: the engine's text behind it, or the plain refusal.
std::string MergeLogonFailureText(const std::string& path, const std::string& engineError);
// The target file name of the options: its last path part, ".pst" behind it unless it ends so.
std::string MergeTargetFileName(const std::string& fileName);

class CDlgMargeThread : public CExportWorkerDialog {
 public:
  static constexpr int kTemplateId = 322;

  CDlgMargeThread();
  ~CDlgMargeThread() override;

  // Set by the status page before the thread runs; none of them is owned.
  std::vector<std::string> SourceFiles;
  const ST_PST_MERGE_OPTIONS* Options = nullptr;
  ui::SharedText* CurrentFileLabel = nullptr;  // the source being merged
  ui::SharedText* TargetLabel = nullptr;       // the target PST's path
  std::shared_ptr<CMergeProgress> Progress;
  std::shared_ptr<CMergeRunOutcome> Outcome;
  // Asks the user for the password of a source protected by one; without it such a source fails.
  restore::PstPasswordAsk AskPassword;

  // The run (the worker procedure's part); public for tests that drive it without the host.
  void RunMerge();
  bool OpenTargetPST();
  void MergeSourceFile(const std::string& path);
  std::string MakeUniqueTopFolderName(const std::string& name);
  void MergeFolderTree(COleDispatchDriver& folder, const std::string& path, const std::string& classes);
  void CopyFolderItems(COleDispatchDriver& folder, std::string path, std::string classes);
  bool IsNewItem(COleDispatchDriver& item, std::string& key);  // key: its duplicate key, empty when none
  bool IsFolderNameUsed(const std::string& name) const;
  void FinishCurrentRow();
  int32_t WaitWhilePaused();

  const std::string& TargetPSTPath() const { return m_strTargetPSTPath; }

 protected:
  bool OnInitDialog() override;
  void ExportWorkerProc() override;

 private:
  ui::RowId BeginRow(const std::string& pstName, const std::string& sourceFolder, const std::string& targetFolder,
                     const std::string& status);
  void AddClosedRow(const std::string& pstName, const std::string& sourceFolder, const std::string& status,
                    bool failed);
  void SetCell(int col, const std::string& text);
  // Why the run writes no more (a full disk met by a copy or a folder); empty while it writes.
  std::string RunEndReason() const;
  // Items of the current folder the run does not write: counted as failed, the row's status the
  // reason.
  void CountItemsNotWritten(int32_t items);
  void SetFolderProgress(int32_t value);
  // The folder's sub-folders and their count; 0, with the place kept as damage, when they cannot
  // be read.
  int32_t ReadSubfolders(COleDispatchDriver& folder, const std::string& path, COleDispatchDriver& subfolders);
  void PrepareRowColours();

  CMergeEngine m_targetEngine;
  CMergeEngine m_sourceEngine;
  std::string m_strCurrentSource;
  std::string m_strTargetPSTPath;
  std::string m_strTopFolderName;
  std::vector<std::string> m_usedTopFolderNames;
  std::unordered_set<std::string> m_duplicateKeys;  // of the source folder being copied
  int32_t m_nFolderTaken = 0;
  int32_t m_nFolderProgress = 0;
  ui::RowId m_currentRow = 0;
  CFolderWalkGuard m_folderWalk;  // the folders of the current source entered so far
};

// The worker kinds table with the merge in it, for the status page's host.
void AddMergeWorkerKind(CExportWorkerKinds& kinds);

/*
 * Prepares and starts the single run of the multi-mailbox export. StartRun checks that a source, a
 * logged-on target session and a mapping grid are there, turns the inputs of the earlier pages
 * into run options and hands them to the base class's StartWorker. The base class also keeps the
 * run state that StartRun tests first.
 */
#include "restore_console/multi/MultiStatusPage.h"

#include "common/targets/LiveMailboxTarget.h"
#include "platform/win/Text.h"

namespace restore {

std::string FormatProcessCounter(int64_t done, int64_t total) {
  return "Process " + std::to_string(done) + " of " + std::to_string(total) + " Item";
}

CExportMultipleMailboxInLiveStatusPage::CExportMultipleMailboxInLiveStatusPage(const CExportWorkerKinds& kinds,
                                                                               ApplyLiveRunOptionsFn apply)
    : CLiveRunStatusPage(MultiStatusPageShape(), kinds, std::move(apply)) {}

void CExportMultipleMailboxInLiveStatusPage::SetUpGrid(ui::GridModel& grid) const { logic_.SetUpGrid(grid); }

bool CExportMultipleMailboxInLiveStatusPage::StartRun(const MultiStatusInputs& inputs, ui::GridModel& grid,
                                                      ui::SharedText& statusText, win::HWND pageWindow,
                                                      WorkerPrompt prompt, std::string& reason) {
  // This return leaves reason as the caller set it; it is cleared only further down.
  if (GetState() != State::Created) return false;  // one run per wizard
  statusText.Set(FormatProcessCounter(0, 0));
  CLiveMailboxTarget* target = inputs.TargetOwner ? inputs.TargetOwner() : nullptr;
  reason.clear();
  // The checks form one chain, so the first thing missing, in the order source, target, mapping,
  // is the one reported.
  if (!HasBackupSource(inputs)) {
    reason = kMultiNoSourceText;
  } else if (target == nullptr || target->Session.m_lpDispatch == nullptr) {
    reason = kMultiNoTargetText;
  } else if (inputs.MappingGrid == nullptr) {
    reason = kMultiNoMappingText;
  }
  if (!reason.empty()) return RefuseRun(reason);

  // The common source options come first; the assignments after it set what this kind of run
  // needs.
  LiveRunOptions options = SourceRunOptions(inputs, target);
  options.ExportMode = kTargetOffice365Mailbox;
  options.FolderListMode = inputs.FolderListMode;
  options.FolderList = inputs.FolderList;
  options.FolderListSwitch = inputs.FolderListSwitch;
  options.MappingGrid = &inputs.MappingGrid->Model();
  // The lookup captures the grid pointer by value, not inputs, because inputs may be a temporary
  // of the caller's while the function lives on in the options.
  CMailboxMappingGrid* mapping = inputs.MappingGrid;
  options.MappingLookup = [mapping](ui::RowId row) {
    return LiveMappingPair{mapping->GetSourceItem(row), mapping->GetTarget(row)};
  };
  options.ServerName = inputs.ServerName;
  options.GrantFullAccess = inputs.GrantFullAccess;

  return StartWorker(kProcessLiveMultiMailbox, options, grid, statusText, pageWindow, std::move(prompt), reason);
}

std::vector<std::string> CExportMultipleMailboxInLiveStatusPage::ReportHeadings(const std::string& statusText) const {
  std::vector<std::string> headings;
  if (!statusText.empty()) headings.push_back(statusText);
  return headings;
}

}  // namespace restore

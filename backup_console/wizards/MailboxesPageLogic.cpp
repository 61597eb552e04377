/*
 * Lists a project's mailbox cache in a check-box grid, turns the checked rows into the job's
 * mailbox entries, and later writes the job's identifier into the cache. ReloadMailboxGrid does
 * the listing for page entry, the header commands and a CSV import, and it alone sets loaded_ and
 * cachePath_, which SaveMailboxes obeys. RebuildJobMailboxes serves both Next and the sheet's
 * apply, and gives the job its own copies of the entries. RecordJobAssociations works on the same
 * rows, since their checks and kinds decide which cached texts change. OnInitDialog must precede
 * the first listing, which reads jobs_.
 */
#include "backup_console/wizards/MailboxesPageLogic.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "backup_console/mailboxes/MailboxRows.h"
#include "platform/win/Guid.h"
#include "platform/win/Text.h"

namespace {

std::string NewEntryKey() { return win::GuidToText(win::NewGuid()); }

// The empty check matters: find("") succeeds at position 0 of every text, so a job without an
// identifier would match every mailbox.
bool Contains(const std::string& text, const std::string& jobId) {
  return !jobId.empty() && text.find(jobId) != std::string::npos;
}

}  // namespace

void AddJobIdToText(std::string& text, const std::string& jobId, bool once) {
  if (jobId.empty()) return;
  if (text.empty()) {
    text = jobId;
    return;
  }
  // Without `once` a repeated identifier is appended again: "A" plus "A" becomes "A , A", while
  // `once` leaves "A".
  if (once && Contains(text, jobId)) return;
  text += kJobIdSeparator;
  text += jobId;
}

void RemoveJobIdFromText(std::string& text, const std::string& jobId) {
  if (jobId.empty()) return;
  // The comma forms go first, so that "A,B,C" without B becomes "A,C"; removing the bare
  // identifier first would leave both commas. In "A , B" the blanks keep the comma forms from
  // matching A, so only the last pass removes it and ", B" remains.
  text = win::ReplaceAll(text, jobId + ",", "");
  text = win::ReplaceAll(text, "," + jobId, "");
  text = win::ReplaceAll(text, jobId, "");
  text = win::Trim(text);
}

CMailboxesPageLogic::CMailboxesPageLogic(Kind kind, std::shared_ptr<ui::GridModel> grid, IMailboxesPageHost& host)
    : kind_(kind), grid_(std::move(grid)), host_(host) {
  // The keys set here are the page's whole command set: SetCommandsEnabled walks only them, and
  // IsCommandEnabled answers false for any other number.
  for (int command : {kCmdPageAssignDelegate, kCmdPageAddMailbox, kCmdPageImportCsv}) enabled_[command] = false;
}

// The grid model is shared and may outlive this object, whereas mailboxes_ is destroyed with it.
CMailboxesPageLogic::~CMailboxesPageLogic() {
  // The rows refer into the cache: they go first.
  grid_->RemoveAllRows();
}

// Columns are addressed by their insertion position, so the order here must match the column enum:
// "Backup Mailbox/Archive" is inserted ninth and is kColBackupKind = 8. A width of 800 gives q =
// 200, a name column of 169 and 199 for the other shown ones; at 100 the minimum of 40 applies to
// all four.
void CMailboxesPageLogic::SetupMailboxesGrid(ui::GridModel& grid, int width) {
  const int q = width / 4;
  const int nameWidth = std::max(q - 31, 40);
  const int shownWidth = std::max(q - 1, 40);
  auto hidden = [](const char* caption) { return ui::GridColumn{caption, 0, true}; };
  grid.InsertColumn({"Mailbox Name", nameWidth});
  grid.InsertColumn({"Mailbox Email", shownWidth});
  grid.InsertColumn(hidden("Is Archive Mailbox"));
  grid.InsertColumn(hidden("Associated Job"));
  grid.InsertColumn(hidden("Associated Job (Archive Mailbox)"));
  grid.InsertColumn(hidden("Delegate Status"));
  grid.InsertColumn(hidden(""));
  grid.InsertColumn(hidden(""));
  grid.InsertColumn({"Backup Mailbox/Archive", shownWidth});
  // The summary names every job of the mailbox and its archive: the column is as wide as the longest.
  ui::GridColumn jobs{"Associated Job", shownWidth};
  jobs.fitsText = true;
  grid.InsertColumn(jobs);
  grid.InsertColumn(hidden(""));
  grid.InsertColumn(hidden(""));
  grid.SetCheckBoxes(true);
  grid.SetFilterBar(true, "<all>");
}

void CMailboxesPageLogic::OnInitDialog() {
  jobs_.ResetJobList();
  std::string ignored;  // an unreadable job list shows every job as "Not Selected"
  LoadJobListFile(GetJobListFilePath(), jobs_, ignored);
}

void CMailboxesPageLogic::InitEditPage(JobDefinition* source, JobDefinition* target) {
  // job_ must be set before the listing, because ReloadMailboxGrid loads no cache without it. The
  // project listed is the source's, while the identifier looked for in the cache is the target's.
  job_ = target;
  source_ = source;
  editedJobId_ = target ? target->header.strJobId : std::string();
  firstListing_ = true;
  std::string ignored;
  ReloadMailboxGrid(source ? &source->project : nullptr, ignored);
  // From here on a reload fills mailbox rows through FillMailboxRow, with new entry keys and
  // without matching them to the edited job.
  firstListing_ = false;
}

void CMailboxesPageLogic::OnSetActive(JobDefinition* job) {
  // Returning here is what preserves the user's checks when the page is entered again without a
  // Back in between.
  if (kind_ != Kind::Create || !reload_) return;
  reload_ = false;
  job_ = job;
  std::string ignored;
  ReloadMailboxGrid(Project(), ignored);
}

const ST_PROJECT_NAME* CMailboxesPageLogic::Project() const { return job_ ? &job_->project : nullptr; }

bool CMailboxesPageLogic::IsCommandEnabled(int command) const {
  auto it = enabled_.find(command);
  return it != enabled_.end() && it->second;
}

void CMailboxesPageLogic::SetCommandsEnabled(bool enabled) {
  for (auto& [command, state] : enabled_) state = enabled;
  // The host is told once, after all states have changed, so it never reads a half-updated set.
  host_.CommandStatesChanged();
}

bool CMailboxesPageLogic::ReloadMailboxGrid(const ST_PROJECT_NAME* project, std::string& errorText) {
  // Commands stay off while the grid is rebuilt, and come back only if at least one mailbox was
  // listed; the public-folder row does not count.
  SetCommandsEnabled(false);
  // The rows refer into the cache: the grid is emptied before the cache goes.
  grid_->RemoveAllRows();
  FreeExchangeList(mailboxes_);
  // Both are reset before loading, so a failed or skipped load leaves SaveMailboxes with nothing
  // it may write.
  loaded_ = false;
  cachePath_.clear();

  if (job_ && project && !project->strMailboxListPath.empty()) {
    if (LoadMailboxListFile(project->strMailboxListPath, mailboxes_, errorText)) {
      loaded_ = true;
      cachePath_ = project->strMailboxListPath;
    } else {
      // A cache read only in part lists no mailbox: what the page lists it may write back.
      FreeExchangeList(mailboxes_);
    }
  }
  // This row needs only the project, so it appears even when the cache could not be read.
  if (project) AddPublicFolderRow(*project);
  int listed = 0;
  if (!mailboxes_.empty()) {
    for (auto& entry : mailboxes_.front()->mailboxes) {
      if (entry->strDisplayName.empty() && entry->strEmailAddress.empty()) continue;
      // The row starts with all twelve cells blank, because the fill methods then set them by
      // column index.
      const ui::RowId row = grid_->AddRow(std::vector<ui::Cell>(kMailboxesPageColumnCount), false);
      if (kind_ == Kind::Edit && firstListing_)
        FillMailboxRowForJob(*entry, row);
      else
        FillMailboxRow(*entry, row);
      ++listed;
    }
  }
  grid_->NotifyChanged();
  host_.GridListed();
  if (listed > 0) SetCommandsEnabled(true);
  // The edit page reports true whatever became of the cache; only the create page's result depends
  // on loaded_.
  return kind_ == Kind::Edit || loaded_;
}

// Adds the row for the project's own account, whose user name serves as both name and address. No
// cache entry stands behind it, so AppendRowToJob later builds the job entry from the row's texts.
void CMailboxesPageLogic::AddPublicFolderRow(const ST_PROJECT_NAME& project) {
  const std::string& user = project.strUserName;
  if (user.empty()) return;
  std::vector<ui::Cell> cells(kMailboxesPageColumnCount);
  cells[kColMailboxName] = ui::Cell(user);
  cells[kColMailboxEmail] = ui::Cell(user);
  cells[kColBackupKind] = ui::Cell(std::string(kKindPublicFolder));
  cells[kColRecord] = ui::Cell(int32_t{0});
  std::string key;
  bool inJob = false;
  if (kind_ == Kind::Edit) {
    // An entry already in the source job lends its key to the row, so the rebuilt entry keeps its
    // identifier; finding one is also what checks the row.
    key = FindPublicFolderEntryId(user);
    inJob = !key.empty();
    if (inJob && source_)
      cells[kColJobSummary] = ui::Cell("Public Folder with job \"" + source_->header.strJobName + "\"");
  }
  cells[kColArchiveEntryKey] = ui::Cell(inJob ? key : NewEntryKey());
  // The range includes the backup kind, so "Public Folder" cannot be changed, unlike the kind on a
  // mailbox row.
  for (int col = 0; col <= kColJobSummary; ++col) cells[col].readOnly = true;
  const ui::RowId row = grid_->AddRow(std::move(cells), false);
  if (inJob) grid_->SetCheck(row, 1);
}

void CMailboxesPageLogic::FillMailboxRow(ST_MAILBOX_DETAIL& entry, ui::RowId row) {
  FillMailboxRowCommon(entry, row, NewEntryKey(), NewEntryKey());
}

// The cached association texts decide the check and the kind, while the source job only supplies
// the entry keys. If the identifier stands in strMailboxJobs alone, the row is checked as "User
// Mailbox" and its archive key is new. A key the source job does not hold is replaced by a new
// one.
void CMailboxesPageLogic::FillMailboxRowForJob(ST_MAILBOX_DETAIL& entry, ui::RowId row) {
  const bool mailboxInJob = Contains(entry.strMailboxJobs, editedJobId_);
  const bool archiveInJob = Contains(entry.strArchiveJobs, editedJobId_);
  std::string mailboxKey = mailboxInJob ? FindJobEntryId(&entry, false) : std::string();
  std::string archiveKey = archiveInJob ? FindJobEntryId(&entry, true) : std::string();
  if (mailboxKey.empty()) mailboxKey = NewEntryKey();
  if (archiveKey.empty()) archiveKey = NewEntryKey();
  FillMailboxRowCommon(entry, row, mailboxKey, archiveKey);
  if (!mailboxInJob && !archiveInJob) return;
  grid_->SetCheck(row, 1);
  // Set even where the list offers it not: the job backs up an archive the cache no longer knows.
  const char* kind = mailboxInJob && archiveInJob ? kKindBoth : mailboxInJob ? kKindUserMailbox : kKindArchiveMailbox;
  ui::Cell cell;
  // The cell is read back first so that its list of choices survives; only the value is replaced.
  grid_->GetCell(row, kColBackupKind, cell);
  cell.value = std::string(kind);
  grid_->SetCell(row, kColBackupKind, cell);
}

void CMailboxesPageLogic::FillMailboxRowCommon(ST_MAILBOX_DETAIL& entry, ui::RowId row, const std::string& mailboxKey,
                                               const std::string& archiveKey) {
  if (entry.strDisplayName.empty() && entry.strEmailAddress.empty()) return;
  // This must run first: the summary below is put together from the job columns it fills.
  FillMailboxRowCells(*grid_, row, entry, jobs_);
  grid_->SetValue(row, kColArchiveEntryKey, archiveKey);
  grid_->SetValue(row, kColMailboxEntryKey, mailboxKey);
  ui::Cell kind{std::string(kKindUserMailbox)};
  kind.choices = {kKindUserMailbox};
  // The archive kinds are offered only when nHasArchive is exactly 1; otherwise "User Mailbox" is
  // the sole choice.
  if (entry.nHasArchive == 1) kind.choices = {kKindUserMailbox, kKindArchiveMailbox, kKindBoth};
  grid_->SetCell(row, kColBackupKind, kind);
  const std::string jobs = grid_->GetText(row, kColMailboxJobs);
  const std::string archiveJobs = grid_->GetText(row, kColArchiveJobs);
  std::string summary = "Mailbox with job \"" + jobs + "\"";
  if (entry.nHasArchive == 1) summary += " and Archive Mailbox with job \"" + archiveJobs + "\"";
  grid_->SetValue(row, kColJobSummary, summary);
  // The drop-down stays open to the user's choice; every other cell only shows.
  for (int col = 0; col <= kColJobSummary; ++col)
    if (col != kColBackupKind) grid_->SetReadOnly(row, col, true);
}

// The address alone does not identify an entry, since a mailbox and its archive share it; the kind
// tells them apart. The first match wins, and addresses are compared exactly, including case.
std::string CMailboxesPageLogic::FindJobEntryId(const ST_MAILBOX_DETAIL* entry, bool archive) const {
  if (!source_ || !entry) return std::string();
  const std::string kind = archive ? kMailboxKindArchive : "";
  for (const auto& item : source_->mailboxes)
    if (item->strEmailAddress == entry->strEmailAddress && item->strMailboxKind == kind) return item->strMailboxKey;
  return std::string();
}

// The kind is compared too, because the account's own mailbox may be in the job under the same
// address.
std::string CMailboxesPageLogic::FindPublicFolderEntryId(const std::string& userName) const {
  if (!source_) return std::string();
  for (const auto& item : source_->mailboxes)
    if (item->strEmailAddress == userName && item->strMailboxKind == kMailboxKindPublicFolder)
      return item->strMailboxKey;
  return std::string();
}

void CMailboxesPageLogic::OnHeaderCommand(int command) {
  host_.EnsureSchedulerRunning();
  switch (command) {
    case kCmdPageAssignDelegate:
      OnAssignDelegateRights();
      break;
    case kCmdPageAddMailbox:
      OnAddMailbox();
      break;
    case kCmdPageImportCsv:
      OnImportMailboxes();
      break;
    default:
      break;
  }
}

void CMailboxesPageLogic::OnAssignDelegateRights() {
  if (!job_) {
    host_.ShowMessage(kNoProjectText);
    return;
  }
  // Cancel leaves the rows, checks and choices untouched. After OK the grid is listed anew from
  // the project's cache file, so changes the dialog made there show up.
  if (!host_.RunDelegateRightsDialog(job_->project, 0)) return;
  std::string ignored;
  ReloadMailboxGrid(Project(), ignored);
}

void CMailboxesPageLogic::OnAddMailbox() {
  if (!job_) {
    host_.ShowMessage(kNoProjectText);
    return;
  }
  if (!host_.RunAddMailboxDialog(job_->project)) return;
  std::string ignored;
  ReloadMailboxGrid(Project(), ignored);
}

void CMailboxesPageLogic::OnImportMailboxes() {
  if (!job_) {
    host_.ShowMessage(kNoProjectText);
    return;
  }
  // Imported mailboxes go into the first exchange of the cache, so without a fully read cache
  // there is nowhere to put them.
  if (!loaded_ || mailboxes_.empty()) return;
  const int taken =
      ImportMailboxCsvRows(*grid_, host_, *mailboxes_.front(),
                           [this](ST_MAILBOX_DETAIL& entry, ui::RowId row) { FillMailboxRow(entry, row); });
  if (taken == 0 || cachePath_.empty()) return;
  SaveMailboxes();
  // Listed from the file on disk, so that a failed save shows what is really kept.
  std::string ignored;
  ReloadMailboxGrid(Project(), ignored);
}

bool CMailboxesPageLogic::SaveMailboxes() {
  // A cache read only in part is never written back: the mailboxes not read would be lost.
  if (!loaded_ || cachePath_.empty()) return false;
  std::string error;
  if (SaveMailboxListFile(cachePath_, mailboxes_, error)) return true;
  // An empty error text gets a general message instead, so the user never sees a blank box. The
  // early return above shows no message.
  host_.ShowMessage(error.empty() ? kMailboxListMissingText : error);
  return false;
}

// Clearing first keeps a second Next or apply from doubling the entries; with nothing checked, the
// job's list stays empty. Rows are counted, not entries: two checked rows, one of them "Both",
// give three entries and the result 0.
int CMailboxesPageLogic::RebuildJobMailboxes() {
  if (job_) job_->mailboxes.clear();
  int checked = 0;
  for (ui::RowId row : grid_->GetRows()) {
    if (grid_->GetCheck(row) == 0) continue;
    AppendRowToJob(row);
    ++checked;
  }
  if (checked > 0) return 0;
  host_.ShowMessage(kSelectOneMailboxText);
  return -1;
}

int CMailboxesPageLogic::OnWizardNext() { return RebuildJobMailboxes(); }

int CMailboxesPageLogic::ApplyToJob(JobDefinition& job) {
  job_ = &job;
  // Translates the shared result for the sheet: 0 becomes 1, and -1 stays -1. job_ keeps pointing
  // at the given job afterwards, so later commands work on it.
  return RebuildJobMailboxes() == 0 ? 1 : -1;
}

// "Both" yields two entries, the user mailbox before the archive, each with its own key from a
// hidden column. The entries are copies owned by the job, so a later reload may free the cache.
void CMailboxesPageLogic::AppendRowToJob(ui::RowId row) {
  if (!job_) return;
  const ST_MAILBOX_DETAIL* cached = GetRowMailbox(*grid_, row);
  const std::string kind = grid_->GetText(row, kColBackupKind);
  const bool user = kind == kKindUserMailbox || kind == kKindBoth;
  const bool archive = kind == kKindArchiveMailbox || kind == kKindBoth;
  if (cached && user) {
    auto entry = std::make_unique<ST_MAILBOX_DETAIL>();
    CopyMailboxDetail(*entry, *cached);
    entry->strMailboxKey = grid_->GetText(row, kColMailboxEntryKey);
    job_->mailboxes.push_back(std::move(entry));
  }
  if (cached && archive) {
    auto entry = std::make_unique<ST_MAILBOX_DETAIL>();
    CopyMailboxDetail(*entry, *cached);
    // The kind must be set before the caption is built, because BuildMailboxCaption chooses its
    // title by it.
    entry->strMailboxKind = kMailboxKindArchive;
    entry->strDisplayName = BuildMailboxCaption(*entry);
    entry->strMailboxKey = grid_->GetText(row, kColArchiveEntryKey);
    job_->mailboxes.push_back(std::move(entry));
  }
  if (kind == kKindPublicFolder) {
    auto entry = std::make_unique<ST_MAILBOX_DETAIL>();
    InitMailboxDetail(*entry);
    entry->strDisplayName = grid_->GetText(row, kColMailboxName);
    entry->strEmailAddress = grid_->GetText(row, kColMailboxEmail);
    entry->strMailboxKind = kMailboxKindPublicFolder;
    entry->strDisplayName = BuildMailboxCaption(*entry);
    // AddPublicFolderRow keeps this entry's key in the archive column; the mailbox key column
    // stays blank on that row.
    entry->strMailboxKey = grid_->GetText(row, kColArchiveEntryKey);
    job_->mailboxes.push_back(std::move(entry));
  }
}

// An entry without a kind is captioned by its address alone; an archive with address X becomes
// "Archive Mailbox - X". Any kind other than public folder gets the archive title.
std::string CMailboxesPageLogic::BuildMailboxCaption(const ST_MAILBOX_DETAIL& entry) {
  if (entry.strMailboxKind.empty()) return entry.strEmailAddress;
  const char* title = entry.strMailboxKind == kMailboxKindPublicFolder ? kKindPublicFolder : kKindArchiveMailbox;
  return std::string(title) + " - " + entry.strEmailAddress;
}

// Appends without looking for an earlier copy, so it is meant to run once for each new job.
void CMailboxesPageLogic::AddRowAssociation(ui::RowId row, const std::string& jobId) {
  ST_MAILBOX_DETAIL* entry = GetRowMailbox(*grid_, row);
  if (!entry) return;
  const std::string kind = grid_->GetText(row, kColBackupKind);
  if (kind == kKindUserMailbox || kind == kKindBoth) AddJobIdToText(entry->strMailboxJobs, jobId, false);
  if (kind == kKindArchiveMailbox || kind == kKindBoth) AddJobIdToText(entry->strArchiveJobs, jobId, false);
}

void CMailboxesPageLogic::UpdateRowAssociation(ui::RowId row, const std::string& jobId, bool checked) {
  ST_MAILBOX_DETAIL* entry = GetRowMailbox(*grid_, row);
  if (!entry) return;
  // An unchecked row gets no kind, so both texts lose the identifier. A checked row changed from
  // "Both" to "Archive Mailbox" loses it only in strMailboxJobs.
  const std::string kind = checked ? grid_->GetText(row, kColBackupKind) : std::string();
  const bool user = kind == kKindUserMailbox || kind == kKindBoth;
  const bool archive = kind == kKindArchiveMailbox || kind == kKindBoth;
  if (user)
    AddJobIdToText(entry->strMailboxJobs, jobId, true);
  else
    RemoveJobIdFromText(entry->strMailboxJobs, jobId);
  if (archive)
    AddJobIdToText(entry->strArchiveJobs, jobId, true);
  else
    RemoveJobIdFromText(entry->strArchiveJobs, jobId);
}

bool CMailboxesPageLogic::RecordJobAssociations(const std::string& jobId) {
  // An empty identifier would be "found" in every text; a job always has one.
  if (jobId.empty()) return true;
  bool changed = false;
  for (ui::RowId row : grid_->GetRows()) {
    ST_MAILBOX_DETAIL* entry = GetRowMailbox(*grid_, row);
    if (!entry) continue;
    // These must be copies, not references: the calls below change the entry in place, and the
    // comparison needs the earlier texts.
    const std::string jobs = entry->strMailboxJobs;
    const std::string archiveJobs = entry->strArchiveJobs;
    const bool checked = grid_->GetCheck(row) != 0;
    if (kind_ == Kind::Create) {
      if (checked) AddRowAssociation(row, jobId);
    } else {
      UpdateRowAssociation(row, jobId, checked);
    }
    changed = changed || jobs != entry->strMailboxJobs || archiveJobs != entry->strArchiveJobs;
  }
  // The cache file is written once after all rows, and not at all when no text changed.
  if (!changed) return true;
  return SaveMailboxes();
}

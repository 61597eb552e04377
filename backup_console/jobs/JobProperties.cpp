/*
 * Turns a job definition into captioned groups of label and value rows in a property list model.
 * ShowJobProperties loads the job file and passes the result to FillJobProperties, which empties
 * the model and calls the section functions in display order. Each section adds its own group and
 * uses the returned index for its rows, so sections share no state beyond the model.
 */
#include "backup_console/jobs/JobProperties.h"

#include "common/HardDiskManager.h"
#include "common/jobs/JobDefinition.h"
#include "common/jobs/JobList.h"
#include "common/schedule/ScheduleRecord.h"
#include "common/schedule/ScheduleRule.h"
#include "platform/win/OleDateTime.h"

namespace {

// Twelve-hour clock with leading zeros: 14:05 is shown as 02:05 PM.
constexpr char kDateFormat[] = "%a %m/%d/%Y %I:%M %p";
constexpr char kAllItems[] = "Processed All Items";
constexpr char kAllFolders[] = "Processed All Folders";
constexpr char kUserMailbox[] = "User Mailbox";

// As the console's date cells: a date that was never set shows nothing rather than 1899.
std::string DateText(DATE value) {
  // Zero is tested apart from the status because COleDateTime accepts it as a valid date; the
  // status catches values outside the range it can represent.
  const COleDateTime date(value);
  if (value == 0.0 || date.GetStatus() != COleDateTime::valid) return std::string();
  return date.Format(kDateFormat);
}

void AddText(ui::PropertyListModel& model, std::size_t group, const std::string& label, const std::string& value) {
  model.AddProperty(group, ui::PropertyRow{label, value, false, {}, {}});
}

// Hands the row a number rather than text, unlike AddText.
void AddNumber(ui::PropertyListModel& model, std::size_t group, const std::string& label, int32_t value) {
  model.AddProperty(group, ui::PropertyRow{label, value, false, {}, {}});
}

// A filter that is off keeps everything, which reads as "Include".
const char* IncludeText(bool on, bool include) { return !on || include ? "Include" : "Exclude"; }

}  // namespace

void AddGeneralSection(ui::PropertyListModel& model, const JobDefinition& job) {
  const std::size_t group = model.AddGroup(job_property_groups::kGeneral);
  AddText(model, group, "Job Name", job.header.strJobName);
  AddText(model, group, "Outlook Profile", job.header.strOutlookProfile);
  AddText(model, group, "Creation Date", DateText(job.header.dtCreated));
  AddText(model, group, "Modify Date", DateText(job.header.dtModified));
}

void AddProjectSection(ui::PropertyListModel& model, const JobDefinition& job) {
  const std::size_t group = model.AddGroup(job_property_groups::kProject);
  AddText(model, group, "Project Name", job.project.strProjectName);
  AddText(model, group, "User Name", job.project.strUserName);
  // The row is left out for other account kinds instead of being shown empty.
  if (job.project.nAccountKind == 1) AddText(model, group, "Connection URL", job.project.strServer);
  AddText(model, group, "Creation Date", DateText(job.project.dtCreated));
  AddText(model, group, "Modify Date", DateText(job.project.dtModified));
}

// The sizes are measured on disk each time the section is built, so a large backup folder makes
// this slower than the other sections. The split size joins number and unit: nSplitSize 20 reads
// "20 GB" with kSplitUnitGigabytes and "20 MB" with any other unit.
void AddBackupDirectorySection(ui::PropertyListModel& model, const JobDefinition& job) {
  const std::size_t group = model.AddGroup(job_property_groups::kBackupDirectory);
  const std::string& path = job.backupDirectory.strPath;
  AddText(model, group, "Name", job.backupDirectory.strName);
  AddText(model, group, "Path", path);
  CHardDiskManager disk;
  AddText(model, group, "Directory Size", disk.GetFreeSpaceText(path));
  // Must come before FormatSizeText, which takes no path and reports what was gathered on this
  // same object. Only the pst extension is asked for, so other files in the folder are not meant
  // to count.
  disk.CollectFolderSizes(path, {"pst"});
  AddText(model, group, "Backup Size", disk.FormatSizeText());
  // The size at which the runner starts the next PST file of a mailbox, as the settings page set it.
  AddText(model, group, "PST Split Size",
          std::to_string(job.settings.nSplitSize) + (job.settings.nSplitUnit == kSplitUnitGigabytes ? " GB" : " MB"));
}

// Each of the three filters gives two rows: what it matches, and whether matches are kept. While a
// filter is off, its stored criteria and include flag are ignored: with bDatesOn false and
// bDatesInclude false the rows read "Processed All Items" and "Include".
void AddFilterSection(ui::PropertyListModel& model, const JobDefinition& job) {
  const JobItemFilter& filter = job.itemFilter;
  const std::size_t group = model.AddGroup(job_property_groups::kFilter);
  AddText(model, group, "Message Class", filter.bClassesOn ? filter.GetMessageClassFilterText() : kAllItems);
  AddText(model, group, "Message Class I/E", IncludeText(filter.bClassesOn, filter.bClassesInclude));
  AddText(model, group, "Date Filter", filter.bDatesOn ? filter.GetDateRangeFilterText() : kAllItems);
  AddText(model, group, "Date Filter I/E", IncludeText(filter.bDatesOn, filter.bDatesInclude));
  AddText(model, group, "Folder Filter", filter.bFoldersOn ? filter.GetFolderFilterText() : kAllFolders);
  AddText(model, group, "Folder Filter I/E", IncludeText(filter.bFoldersOn, filter.bFoldersInclude));
}

// The address serves as the label and the kind as the value. A job without mailboxes still gets
// the caption, with no rows under it.
void AddMailboxSection(ui::PropertyListModel& model, const JobDefinition& job) {
  const std::size_t group = model.AddGroup(job_property_groups::kMailboxes);
  for (const auto& mailbox : job.mailboxes) {
    const std::string& kind = mailbox->strMailboxKind;
    AddText(model, group, mailbox->strEmailAddress, kind.empty() ? std::string(kUserMailbox) : kind);
  }
}

// Everything that can fail is done before AddGroup, so an early return leaves no caption without
// rows.
void AddScheduleSection(ui::PropertyListModel& model, const JobDefinition& job) {
  const std::string& path = job.header.strScheduleFilePath;
  if (path.empty()) return;
  ScheduleRecord record;
  InitScheduleRecord(record);
  std::string error;
  if (!LoadScheduleFile(path, record, error)) return;
  ScheduleRule rule;
  // The rule is given the record's address, so record is declared first and outlives it.
  rule.SetRecord(&record);
  const std::string description = rule.GetScheduleDescription();
  if (description.empty()) return;
  const std::string lastRun = rule.GetLastRunText();
  const std::string nextRun = rule.GetNextRunTime();
  const std::size_t group = model.AddGroup(job_property_groups::kSchedule);
  AddText(model, group, "Scheduler Description", description);
  // A schedule that has not run yet gets no last-run row, while the next-run row is added
  // regardless.
  if (lastRun != kNoRunText) AddText(model, group, "Last Run Date", lastRun);
  AddText(model, group, "Next Run Date", nextRun);
}

// These rows come straight from the settings, with no range check or default applied here.
void AddThreadCountSection(ui::PropertyListModel& model, const JobDefinition& job) {
  const std::size_t group = model.AddGroup(job_property_groups::kThreadCount);
  AddNumber(model, group, "Mailbox Thread Count", job.settings.nMailboxThreads);
  AddNumber(model, group, "Item Thread Count", job.settings.nItemThreads);
  AddNumber(model, group, "Login Attempt Count", job.settings.nOffice365Attempts);
  AddNumber(model, group, "MAPI Object Attempt Count", job.settings.nMapiAttempts);
}

// The order of the calls is the order on screen, since each section is appended at the end.
// Clearing first lets the same model be filled again without doubled sections.
void FillJobProperties(ui::PropertyListModel& model, const JobDefinition& job) {
  model.RemoveAll();
  AddGeneralSection(model, job);
  AddProjectSection(model, job);
  AddBackupDirectorySection(model, job);
  AddFilterSection(model, job);
  AddMailboxSection(model, job);
  AddScheduleSection(model, job);
  AddThreadCountSection(model, job);
}

void ShowJobProperties(ui::PropertyListModel& model, const ST_JOB_NAME* entry) {
  // Comes before the null check, so having no entry clears the job shown earlier.
  model.RemoveAll();
  if (!entry) return;
  JobDefinition job;
  std::string error;
  LoadJobFile(entry->strJobId, job, error);  // not shown: an unreadable job shows empty values
  FillJobProperties(model, job);
}

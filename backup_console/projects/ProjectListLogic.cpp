/*
 * Keeps the project page in step with the project file and carries out its commands. LoadProjects
 * reads the file into holder_, drops unusable records and collects pointers to the rest in items_,
 * which selection_ indexes; those pointers die with the holder's records, so items_ is emptied
 * before each reload. Creating and editing change holder_ and write it back through SaveHolder,
 * while removal works on a fresh reading of the file and then reloads. ShowProject brings the
 * property list and the mailbox pane in line with the selection.
 */
#include "backup_console/projects/ProjectListLogic.h"

#include <memory>

#include "common/jobs/JobList.h"
#include "common/records/MailboxDetail.h"
#include "platform/win/Files.h"
#include "platform/win/OleDateTime.h"
#include "platform/win/Text.h"

namespace project_list_text {
std::string RemoveQuestion(const std::string& projectName) {
  return "Do you want to remove the project \"" + projectName + "\"?";
}
}  // namespace project_list_text

namespace {

// Twelve-hour clock: half past two in the afternoon appears as 02:30 PM.
constexpr char kDateFormat[] = "%a %m/%d/%Y %I:%M %p";
constexpr char kHelpTopic[] = "connect_to_office.htm";

std::string FailureText(const std::string& what, const std::string& reason) {
  return reason.empty() ? what + "." : what + ": " + reason;
}

// Loads the project file into a reset holder. True when the holder holds the whole file (also
// when there is no file yet: no projects); false with the failure's text otherwise.
bool LoadWholeProjectList(ProjectList& holder, std::string& errorText) {
  holder.Reset();
  errorText.clear();
  const std::string path = GetProjectListFilePath();
  // A missing file counts as a complete, empty list, so the first project can be saved; a file
  // that fails to load does not, and blocks saving.
  if (!win::PathExists(path)) return true;
  return LoadProjectListFile(path, holder, errorText);
}

// A job-identifier text that names a job of the list: the job names it turns into, commas and
// blanks taken off, are not empty.
bool NamesAJob(const std::string& names) {
  // For example " , ," leaves only blanks and gives false, while "Daily, " leaves "Daily" and
  // gives true.
  std::string rest;
  for (char c : names)
    if (c != ',') rest += c;
  return !win::Trim(rest).empty();
}

void AddText(ui::PropertyListModel& model, std::size_t group, const std::string& label, const std::string& value) {
  model.AddProperty(group, ui::PropertyRow{label, value, false, {}, {}});
}

}  // namespace

// LoadProjects erases the records that fail this test, and after a complete read they leave the
// file as well. Making the test stricter therefore removes existing projects.
bool IsUsableProject(const ST_PROJECT_NAME& project) {
  return !project.strProjectName.empty() && !project.strMailboxListPath.empty() &&
         win::PathExists(project.strMailboxListPath);
}

bool HasUsableProject() {
  ProjectList holder;
  std::string ignored;
  // The load's result is ignored: whatever records reached the holder are tested, and an empty
  // holder gives false.
  LoadProjectListFile(GetProjectListFilePath(), holder, ignored);
  for (const auto& project : holder.projects)
    if (IsUsableProject(*project)) return true;
  return false;
}

// Decides whether RemoveProject must refuse. Only the first entry of the mailbox list is looked
// at, and a project whose list is missing or empty counts as having no jobs.
bool ProjectHasJobMailboxes(const ST_PROJECT_NAME& project) {
  ExchangeList list;
  std::string error;
  if (!project.strMailboxListPath.empty() && win::PathExists(project.strMailboxListPath))
    LoadMailboxListFile(project.strMailboxListPath, list, error);
  if (list.empty()) return false;
  JobList jobs;
  bool jobsLoaded = false;
  for (const auto& mailbox : list.front()->mailboxes) {
    std::string mailboxJobs = win::Trim(mailbox->strMailboxJobs);
    std::string archiveJobs = win::Trim(mailbox->strArchiveJobs);
    if (mailboxJobs.empty() && archiveJobs.empty()) continue;
    // The job file is read once, at the first mailbox that carries a job identifier; with no such
    // mailbox it is not read at all.
    if (!jobsLoaded) {
      const std::string path = GetJobListFilePath();
      // A job file that exists but cannot be read counts as "has jobs", so the project is kept
      // when in doubt. A missing file just leaves the job list empty.
      if (win::PathExists(path) && !LoadJobListFile(path, jobs, error)) return true;
      jobsLoaded = true;
    }
    // Both texts are replaced in place by job names; they are local copies, so the mailbox records
    // keep their identifiers.
    jobs.GetJobNamesOfMailbox(mailboxJobs, archiveJobs);
    if (NamesAJob(mailboxJobs) || NamesAJob(archiveJobs)) return true;
  }
  return false;
}

// Appends to the model without clearing it, which ShowProject does beforehand.
bool ShowProjectProperties(ui::PropertyListModel& model, const ST_PROJECT_NAME& project, std::string& errorText) {
  errorText.clear();
  const std::size_t group = model.AddGroup("General");
  AddText(model, group, "Project Name", project.strProjectName);
  AddText(model, group, "Office 365 User Name", project.strUserName);
  // Every project connects to a server, an administrator's too: the detail names it.
  AddText(model, group, "Connection URL", project.strServer);
  AddText(model, group, "Creation Date", COleDateTime(project.dtCreated).Format(kDateFormat));
  AddText(model, group, "Modify Date", COleDateTime(project.dtModified).Format(kDateFormat));
  return true;
}

CProjectListLogic::CProjectListLogic(IProjectListHost& host, ui::PropertyListModel& properties,
                                     std::function<void()> ensureScheduler)
    : host_(host), ensureScheduler_(std::move(ensureScheduler)), properties_(properties) {}

// Gives null when nothing is selected (-1) or the index lies outside items_; callers test for it.
ST_PROJECT_NAME* CProjectListLogic::GetSelectedProject() const {
  return selection_ >= 0 && selection_ < static_cast<int>(items_.size()) ? items_[selection_] : nullptr;
}

// With no usable project in the file, opening the page leads straight to the create dialog.
void CProjectListLogic::OnPageActivated() {
  if (HasUsableProject())
    host_.RefreshMailboxes();
  else
    OnNewProject();
}

void CProjectListLogic::OnCommand(int command) {
  // Runs before every command, help included; an empty function is allowed and skipped.
  if (ensureScheduler_) ensureScheduler_();
  switch (command) {
    case kCmdProjectHelp:
      host_.ShowHelp(kHelpTopic);
      break;
    case kCmdConnectOffice365:
      OnNewProject();
      break;
    case kCmdEditProject:
      EditProject();
      break;
    case kCmdRemoveProject:
      RemoveProject();
      break;
    case kCmdRefreshProject:
      // Reloads from the file and keeps the same project selected; without a selection nothing
      // happens.
      if (ST_PROJECT_NAME* selected = GetSelectedProject()) LoadProjects(selected);
      break;
    default:
      break;
  }
}

void CProjectListLogic::SetRemoveEnabled(bool enabled) {
  removeEnabled_ = enabled;
  host_.SetRemoveEnabled(enabled);
}

bool CProjectListLogic::SaveHolder() {
  // After a partial read holder_ lacks some of the file's projects, and writing it back would
  // delete them.
  if (!holderComplete_) {
    host_.ShowMessage(FailureText("The project list could not be read completely, so it was not changed", loadError_));
    return false;
  }
  std::string error;
  if (SaveProjectListFile(GetProjectListFilePath(), holder_, error)) return true;
  host_.ShowMessage(FailureText("The project list could not be saved", error));
  return false;
}

void CProjectListLogic::LoadProjects(const ST_PROJECT_NAME* project) {
  // The id is copied first because the project may be one of holder_'s own records, which the
  // reload frees.
  const std::string remembered = project ? project->strProjectId : std::string();
  // The list box lets go of the records before they are freed.
  items_.clear();
  selection_ = -1;
  host_.ListChanged();
  holderComplete_ = LoadWholeProjectList(holder_, loadError_);

  bool removed = false;
  for (auto it = holder_.projects.begin(); it != holder_.projects.end();) {
    if (!IsUsableProject(**it)) {
      // The erase yields the next position, so the loop does not advance here. Pointers already in
      // items_ stay valid, since they point to the records and not to the container's elements.
      it = holder_.projects.erase(it);
      removed = true;
      continue;
    }
    items_.push_back(it->get());
    // The first usable project is selected by default, and a match with the remembered id replaces
    // it. With A, B, C and B remembered, A sets 0, B sets 1 and C changes nothing; if B is gone, 0
    // stays.
    if (selection_ < 0 || (!remembered.empty() && (*it)->strProjectId == remembered))
      selection_ = static_cast<int>(items_.size()) - 1;
    ++it;
  }
  // Projects without a name or without their mailbox list leave the file too; a list read only in
  // part is left as it is.
  if (removed && holderComplete_) SaveHolder();
  host_.ListChanged();
  if (ST_PROJECT_NAME* selected = GetSelectedProject()) {
    SetRemoveEnabled(true);
    ShowProject(selected);
  } else {
    SetRemoveEnabled(false);
    ShowProject(nullptr);
  }
}

void CProjectListLogic::OnSelectionChanged(int index) {
  selection_ = index >= 0 && index < static_cast<int>(items_.size()) ? index : -1;
  ShowProject(GetSelectedProject());
}

// A null project empties the property list, and the mailbox pane is still told, so that it can
// follow.
void CProjectListLogic::ShowProject(ST_PROJECT_NAME* project) {
  properties_.RemoveAll();
  if (project) {
    std::string error;
    if (!ShowProjectProperties(properties_, *project, error) && !error.empty()) host_.ShowMessage(error);
  }
  host_.RefreshProjectMailboxPane(project);
}

void CProjectListLogic::OnNewProject() {
  auto record = std::make_unique<ST_PROJECT_NAME>();
  InitProjectName(*record);
  // A cancelled dialog, or a record that the next load would drop, ends here and the record is
  // freed.
  if (!host_.RunCreateDialog(*record) || !IsUsableProject(*record)) return;
  // The address is taken before the move hands ownership to holder_; it stays valid because the
  // record itself does not move.
  ST_PROJECT_NAME* added = record.get();
  holder_.projects.push_back(std::move(record));
  SaveHolder();
  items_.push_back(added);
  selection_ = static_cast<int>(items_.size()) - 1;
  host_.ListChanged();
  ShowProject(added);
  SetRemoveEnabled(true);
}

void CProjectListLogic::EditProject() {
  ST_PROJECT_NAME* selected = GetSelectedProject();
  // The dialog changes the record inside holder_ directly, so saving the holder is enough to store
  // the edit.
  if (!selected || !host_.RunEditDialog(*selected)) return;
  host_.ListChanged();  // the item shows the new name
  SaveHolder();
  ShowProject(selected);
}

void CProjectListLogic::RemoveProject() {
  ST_PROJECT_NAME* selected = GetSelectedProject();
  if (!selected) return;
  // Checked before the question, so the user is not asked to confirm a removal that would be
  // refused.
  if (ProjectHasJobMailboxes(*selected)) {
    host_.ShowMessage(project_list_text::kRemoveRefused);
    return;
  }
  if (!host_.AskConfirmation(project_list_text::RemoveQuestion(selected->strProjectName))) return;

  // The file is read afresh: it may hold projects this list does not show.
  ProjectList fresh;
  std::string error;
  if (!LoadWholeProjectList(fresh, error)) {
    host_.ShowMessage(FailureText("The project list could not be read completely, so it was not changed", error));
    return;
  }
  for (auto it = fresh.projects.begin(); it != fresh.projects.end(); ++it) {
    const ST_PROJECT_NAME& candidate = **it;
    // Id, name and list path must all agree, and only the first match is erased. If the file no
    // longer holds the project, nothing is erased.
    if (candidate.strProjectId == selected->strProjectId && candidate.strProjectName == selected->strProjectName &&
        candidate.strMailboxListPath == selected->strMailboxListPath) {
      fresh.projects.erase(it);
      break;
    }
  }
  // The mailbox list goes before the project file is saved. Should that save fail, the reload
  // below finds the record without its list and drops it as unusable.
  if (!selected->strMailboxListPath.empty() && win::PathExists(selected->strMailboxListPath))
    win::DeleteFile(selected->strMailboxListPath);
  if (!SaveProjectListFile(GetProjectListFilePath(), fresh, error))
    host_.ShowMessage(FailureText("The project list could not be saved", error));
  // Frees the record behind selected, so this has to stay last. With null no id is remembered, and
  // the first remaining project becomes the selection.
  LoadProjects(nullptr);
}

/*
 * Checks what the user enters on the job name page and turns it into a job's header, project and
 * backup directory. The refresh methods load projects, directories and profiles and return the
 * index to preselect; those indices come back in JobNamePageInput. CheckCreate and ApplyToJob then
 * run the checks in turn, stop at the first refusal, which is shown through the view, and write
 * the results into the job once everything has passed. The logon goes through IJobLogon, whose
 * console implementation here keeps one mailbox session at a time.
 */
#include "backup_console/wizards/JobNamePageLogic.h"

#include "common/control/JobControl.h"
#include "common/jobs/JobList.h"
#include "common/paths/PathFunctions.h"
#include "common/targets/ConsoleOutlookSession.h"
#include "platform/win/Files.h"
#include "platform/win/Text.h"

// ---- the console's session as the page's logon ----

CConsoleJobLogon::CConsoleJobLogon() : m_session(std::make_unique<CLiveMailboxTarget>()) {}
// Defined here and not in the header, where CLiveMailboxTarget is only forward declared:
// unique_ptr needs the complete type to delete it.
CConsoleJobLogon::~CConsoleJobLogon() = default;

void CConsoleJobLogon::ListProfiles(std::list<std::string>& names, std::string& defaultProfile) {
  CLiveMailboxTarget session;  // a temporary one: the list leaves no session behind
  std::string error;
  FillOutlookProfileNames(session, names, defaultProfile, error);
}

bool CConsoleJobLogon::LogonProfile(const std::string& profile, std::string& error) {
  // A new session for every test, so nothing of an earlier logon carries over; the old one is
  // destroyed by this assignment.
  m_session = std::make_unique<CLiveMailboxTarget>();
  return LogonProfileAndFindStores(*m_session, profile, error, 0);
}

bool CConsoleJobLogon::LogonCredentials(const std::string& user, const std::string& password, std::string& error) {
  m_session = std::make_unique<CLiveMailboxTarget>();
  const bool ok = LogonOffice365AndFindStores(*m_session, user, password, error, 0);
  // A failed credential logon keeps nothing of what it reached.
  if (!ok) m_session = std::make_unique<CLiveMailboxTarget>();
  return ok;
}

// ---- the name ----

std::string CleanJobNameText(const std::string& typed) {
  // Trimmed again after the commas go, so that " a ," does not keep a blank the folder would lose.
  return win::Trim(win::RemoveChars(win::Trim(typed), ","));
}

// "." and ".." would name the backup directory itself or its parent, and a separator, as in "a/b",
// would make two folder steps. The last test refuses a name of which nothing is left once the
// invalid characters are stripped.
std::string CheckJobNameAsFolder(const std::string& name) {
  if (name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos ||
      StripInvalidNameChars(name).empty())
    return kJobNameNotAFolderText;
  return std::string();
}

std::string GetJobTargetFolder(const std::string& directoryPath, const std::string& jobName) {
  return BuildOutputSubFolderPath(directoryPath, jobName);
}

// Both sides are trimmed and compared without case, so "mail " matches a stored "Mail". A load
// error is dropped, and the entries that did load still count.
bool JobNameExists(const std::string& name) {
  JobList list;
  std::string error;
  LoadJobListFile(GetJobListFilePath(), list, error);  // what could be read counts
  const std::string wanted = win::Trim(name);
  for (const auto& entry : list.m_jobs)
    if (win::EqualsNoCase(win::Trim(entry->strJobName), wanted)) return true;
  return false;
}

// ---- the lists ----

int CJobNamePageLogic::RefreshProjects(const std::string& wanted) {
  // The offered entries point into m_projects, so they are cleared before the projects they refer
  // to are freed. Pointers taken from Projects() end here too.
  m_offered.clear();
  m_projects.Reset();
  m_projectsError.clear();
  const std::string path = GetProjectListFilePath();
  // A missing file counts as readable, since there is nothing in it to lose; only a file that
  // exists and fails to load blocks AddProject.
  m_projectsReadable = LoadProjectListFile(path, m_projects, m_projectsError) || !win::PathExists(path);
  int select = -1;
  for (const auto& project : m_projects.projects) {
    // A project whose mailbox list was never fetched has nothing to back up.
    if (project->strProjectName.empty() || project->strMailboxListPath.empty() ||
        !win::PathExists(project->strMailboxListPath))
      continue;
    m_offered.push_back(project.get());
    // The index counts offered projects, not those in the file: if the first of three is skipped,
    // the third gets index 1. With duplicate names the first one wins.
    if (select < 0 && !wanted.empty() && project->strProjectName == wanted)
      select = static_cast<int>(m_offered.size()) - 1;
  }
  if (select < 0 && !m_offered.empty()) select = 0;
  return select;
}

// Returns a position in the catalog's entries: the exact path match, else 0, or -1 when there are
// none. A load error is not shown; CheckDirectory reports an empty catalog when the page is left.
int CJobNamePageLogic::RefreshDirectories(const std::string& wantedPath) {
  m_catalog.Reset();
  std::string error;
  m_catalog.Load(error);
  int index = 0;
  for (const auto& entry : m_catalog.GetEntries()) {
    if (!wantedPath.empty() && entry->strPath == wantedPath) return index;
    ++index;
  }
  return m_catalog.GetEntries().empty() ? -1 : 0;
}

int CJobNamePageLogic::RefreshProfiles(IJobLogon& logon, const std::string& wanted, bool wantDefault) {
  m_profiles.clear();
  std::list<std::string> names;
  std::string defaultProfile;
  logon.ListProfiles(names, defaultProfile);
  // The flag alone decides: while wantDefault is true, `wanted` is ignored even when it is set.
  const std::string& pick = wantDefault ? defaultProfile : wanted;
  int select = -1;
  for (const auto& name : names) {
    if (name.empty()) continue;
    m_profiles.push_back(name);
    // Blank names take no index: from "", "A", "B" with "B" picked, the result is 1, its place in
    // m_profiles.
    if (select < 0 && name == pick) select = static_cast<int>(m_profiles.size()) - 1;
  }
  if (select < 0 && !m_profiles.empty()) select = 0;
  return select;
}

int CJobNamePageLogic::AddProject(const ST_PROJECT_NAME& project, IWizardPageView& view) {
  if (project.strProjectName.empty() || project.strMailboxListPath.empty() ||
      !win::PathExists(project.strMailboxListPath))
    return -1;
  // Saving a list that was read only in part would drop the projects that were not read.
  if (!m_projectsReadable) {
    view.ShowMessage(m_projectsError);
    return -1;
  }
  // The project is added before saving because the whole list is written. If the save fails it is
  // taken out again, so memory holds no project that the file lacks.
  m_projects.projects.push_back(std::make_unique<ST_PROJECT_NAME>(project));
  std::string error;
  if (!SaveProjectListFile(GetProjectListFilePath(), m_projects, error)) {
    m_projects.projects.pop_back();
    view.ShowMessage(error);
    return -1;
  }
  // The list holds unique_ptrs, so the pointers already in m_offered stay valid when it grows.
  // Appending also leaves the indices of the earlier projects as they were.
  m_offered.push_back(m_projects.projects.back().get());
  return static_cast<int>(m_offered.size()) - 1;
}

// ---- leaving the page ----

const ST_BACKUP_DIRECTORY_NAME* CJobNamePageLogic::Directory(int index) const {
  // Counts the index down while walking: with 2, the first two entries bring it to 0 and the third
  // is returned. An index past the end gives null, as a negative one does.
  if (index < 0) return nullptr;
  for (const auto& entry : m_catalog.GetEntries())
    if (index-- == 0) return entry.get();
  return nullptr;
}

bool CJobNamePageLogic::CheckName(std::string& name, IWizardPageView& view) const {
  // The caller's string is overwritten, so the later checks and the stored job use the cleaned
  // name: "Jan, Mail " becomes "Jan Mail".
  name = CleanJobNameText(name);
  if (name.empty()) {
    view.ShowMessage(kEnterJobNameText);
    return false;
  }
  const std::string refusal = CheckJobNameAsFolder(name);
  if (!refusal.empty()) {
    view.ShowMessage(refusal);
    return false;
  }
  return true;
}

bool CJobNamePageLogic::CheckDirectory(int index, IWizardPageView& view) const {
  // Tested before the index, so that a user without any directory is told to add one and not to
  // select one.
  if (m_catalog.GetEntries().empty()) {
    view.ShowMessage(kAddBackupDirectoryText);
    return false;
  }
  if (Directory(index) == nullptr) {
    view.ShowMessage(kSelectBackupDirectoryText);
    return false;
  }
  // The runner makes the job's folder there and writes its PST files into it: a directory that
  // takes no files (gone, read-only) would fail every mailbox of the job.
  const std::string problem = FolderProblem(Directory(index)->strPath, true);
  if (!problem.empty()) {
    view.ShowMessage(problem);
    return false;
  }
  return true;
}

bool CJobNamePageLogic::TestLogon(const JobNamePageInput& input, const ST_PROJECT_NAME& project, IJobLogon& logon,
                                  IWizardPageView& view) const {
  std::string error;
  if (input.useProfile) {
    if (input.profile.empty()) {
      view.ShowMessage(kSelectProfileText);
      return false;
    }
    // The wait text stays up after a successful logon; the caller clears it when its remaining
    // checks are done. On failure it is cleared before the message appears.
    view.SetStatus(kProfileWaitText);
    if (!logon.LogonProfile(input.profile, error)) {
      view.SetStatus(std::string());
      view.ShowMessage(error.empty() ? kProfileLogonFailedText : error);
      return false;
    }
    return true;
  }
  view.SetStatus(kCredentialWaitText);
  if (!logon.LogonCredentials(project.strUserName, project.strPassword, error)) {
    view.SetStatus(std::string());
    view.ShowMessage(error.empty() ? kCredentialLogonFailedText : error);
    return false;
  }
  return true;
}

namespace {

// Runs after the logon test, whose wait text may still be showing, so it clears the status before
// refusing.
bool TargetFree(const std::string& directoryPath, const std::string& name, IWizardPageView& view) {
  const std::string target = GetJobTargetFolder(directoryPath, name);
  if (!JobControl::FolderHasPstFiles(target)) return true;
  view.SetStatus(std::string());
  view.ShowMessage(win::ReplaceAll(kTargetHasPstFilesText, "<<TF>>", target));
  return false;
}

}  // namespace

int CJobNamePageLogic::CheckCreate(const JobNamePageInput& input, JobDefinition& job, IJobLogon& logon,
                                   IWizardPageView& view) {
  // Reset comes first, so a refused Next leaves an empty job and not the values of an earlier
  // pass.
  job.ResetJobDefinition();
  std::string name = input.jobName;
  if (!CheckName(name, view)) return kNextStay;
  if (m_offered.empty()) {
    view.ShowMessage(kConnectOffice365Text);
    return kNextStay;
  }
  if (input.project < 0 || input.project >= static_cast<int>(m_offered.size())) {
    view.ShowMessage(kSelectProjectText);
    return kNextStay;
  }
  if (!CheckDirectory(input.directory, view)) return kNextStay;
  if (JobNameExists(name)) {
    view.ShowMessage(kJobNameExistsText);
    return kNextStay;
  }
  // The range check and CheckDirectory above make both dereferences valid. The logon and the
  // folder test come last, after the checks that need no session.
  const ST_PROJECT_NAME& project = *m_offered[static_cast<std::size_t>(input.project)];
  const ST_BACKUP_DIRECTORY_NAME& directory = *Directory(input.directory);
  if (!TestLogon(input, project, logon, view)) return kNextStay;
  if (!TargetFree(directory.strPath, name, view)) return kNextStay;

  view.SetStatus(std::string());
  // The project and directory are copied into the job, so it does not depend on the page's lists,
  // which the next refresh rebuilds.
  job.header.strJobName = name;
  job.header.strJobId = CreateGUIDText();
  job.header.strProjectId = project.strProjectId;
  CopyProjectName(job.project, &project);
  CopyBackupDirectory(job.backupDirectory, directory);
  if (input.useProfile) job.header.strOutlookProfile = input.profile;
  return kNextGoOn;
}

// Unlike CheckCreate, this takes the project from the stored job and ignores input.project.
// `edited` is written only after the last check, so a refusal leaves it unchanged.
int CJobNamePageLogic::ApplyToJob(const JobNamePageInput& input, const JobDefinition& stored, JobDefinition& edited,
                                  IJobLogon& logon, IWizardPageView& view) {
  std::string name = input.jobName;
  if (!CheckName(name, view)) return kApplyRefused;
  if (m_offered.empty()) {
    view.ShowMessage(kConnectOffice365Text);
    return kApplyRefused;
  }
  if (!CheckDirectory(input.directory, view)) return kApplyRefused;
  // The job's own entry is in the list too, so the name is looked up only after a real change:
  // "Mail" typed as "MAIL" is no rename and is not refused as a duplicate.
  const bool renamed = !win::EqualsNoCase(name, stored.header.strJobName);
  if (renamed && JobNameExists(name)) {
    view.ShowMessage(kJobNameExistsText);
    return kApplyRefused;
  }
  std::string profile = stored.header.strOutlookProfile;
  // With the check off, no logon is tried and the stored profile is kept, whatever profile the
  // page shows.
  if (input.checkConnection) {
    if (!TestLogon(input, stored.project, logon, view)) return kApplyRefused;
    if (input.useProfile) profile = input.profile;
  }
  const ST_BACKUP_DIRECTORY_NAME& directory = *Directory(input.directory);
  // A job that has run may well have PST files in its own folder, so the folder is tested only
  // when a new name or directory path points the job elsewhere.
  if ((renamed || !win::EqualsNoCase(directory.strPath, stored.backupDirectory.strPath)) &&
      !TargetFree(directory.strPath, name, view))
    return kApplyRefused;

  view.SetStatus(std::string());
  edited.header.strJobName = name;
  edited.header.strOutlookProfile = profile;
  // The identifier, project and creation date come from the stored job, so the edited one remains
  // the same job under a possibly new name.
  edited.header.strJobId = stored.header.strJobId;
  edited.header.strProjectId = stored.header.strProjectId;
  CopyProjectName(edited.project, &stored.project);
  CopyBackupDirectory(edited.backupDirectory, directory);
  edited.header.dtCreated = stored.header.dtCreated;
  return kApplyWritten;
}

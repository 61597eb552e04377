#pragma once
// The job name page of the job wizards without a display: the job's name, its project and backup
// directory, the logon by mail profile or by the project's user and password, and what the page
// writes into the job when it is left (the create wizard's Next, the edit sheet's apply).
//
// The job's name becomes the runner's folder for the job's PST files below the backup directory,
// so the page cleans it the way the runner does (BuildOutputSubFolderPath) before it tests that
// folder for PST files, and refuses a name that cannot be one folder step.
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "backup_console/wizards/WizardPageView.h"
#include "common/jobs/JobDefinition.h"
#include "common/records/BackupDirectory.h"
#include "common/records/ProjectList.h"

class CLiveMailboxTarget;

inline constexpr char kEnterJobNameText[] = "Please Enter Job Name";
inline constexpr char kJobNameNotAFolderText[] =
    "The job name is also the name of the job's folder in the backup directory: it can not be \".\" or "
    "\"..\", hold \"/\" or \"\\\", or be made only of characters a folder name can not hold. Please enter "
    "another job name";
inline constexpr char kConnectOffice365Text[] = "Please connect Office 365";
inline constexpr char kSelectProjectText[] = "Please select Office 365 connection project";
inline constexpr char kAddBackupDirectoryText[] = "Please Add Backup Directory";
inline constexpr char kSelectBackupDirectoryText[] = "Please Select Backup Directory";
inline constexpr char kJobNameExistsText[] = "Job name already exists, Please enter new job name";
inline constexpr char kSelectProfileText[] = "Please Select outlook profile to backup mailboxes";
inline constexpr char kProfileWaitText[] =
    "Please wait, the software is initializing the session for the given Profile...";
inline constexpr char kProfileLogonFailedText[] =
    "Cannot login to the selected profile. Please verify the profile or login to Outlook";
inline constexpr char kCredentialWaitText[] = "Please wait, the software is initializing the session for given Credential...";
inline constexpr char kCredentialLogonFailedText[] = "Cannot login to the Office 365 mailbox";
inline constexpr char kTargetHasPstFilesText[] =
    "In the target Folder \"<<TF>>\" some backup files(PST) exists.\n\rPlease backup all PST files in another "
    "location or Change Job Name";

// The logon tests and the profile list of the page. Each logon replaces the session of the test
// before (the page keeps the last one open until the next test or its end).
class IJobLogon {
 public:
  virtual ~IJobLogon() = default;
  // Every non-empty profile name in the store's order, and the default profile's name.
  virtual void ListProfiles(std::list<std::string>& names, std::string& defaultProfile) = 0;
  virtual bool LogonProfile(const std::string& profile, std::string& error) = 0;
  virtual bool LogonCredentials(const std::string& user, const std::string& password, std::string& error) = 0;
};

// The console's Outlook session (common/targets) as the page's logon.
class CConsoleJobLogon : public IJobLogon {
 public:
  CConsoleJobLogon();
  ~CConsoleJobLogon() override;
  void ListProfiles(std::list<std::string>& names, std::string& defaultProfile) override;
  bool LogonProfile(const std::string& profile, std::string& error) override;
  bool LogonCredentials(const std::string& user, const std::string& password, std::string& error) override;

 private:
  std::unique_ptr<CLiveMailboxTarget> m_session;
};

// The typed name trimmed of white space, every "," removed (the runner's command line ends the
// name at the last ",").
std::string CleanJobNameText(const std::string& typed);
// Empty when the cleaned name can name the job's folder; else the refusal's text.
std::string CheckJobNameAsFolder(const std::string& name);
// The folder the runner writes the job's PST files into: "<directory>/<name cleaned as one step>".
std::string GetJobTargetFolder(const std::string& directoryPath, const std::string& jobName);

// What the page's controls hold when it is left.
struct JobNamePageInput {
  std::string jobName;
  int project = -1;    // index into the offered projects; -1 none selected
  int directory = -1;  // index into the directories
  bool useProfile = false;
  std::string profile;
  bool checkConnection = true;  // the edit page's "Check Office 365 Connection"
};

class CJobNamePageLogic {
 public:
  // Reloads the projects that have a name and a mailbox cache on disk; the index to select
  // (-1 for an empty list): the first, or the one named `wanted` exactly when it is offered.
  int RefreshProjects(const std::string& wanted = std::string());
  // Reloads the backup directories; the index of the one whose path is `wantedPath` exactly, else 0.
  int RefreshDirectories(const std::string& wantedPath = std::string());
  // Reloads the profiles; the index of `wanted` (the default profile when empty), else 0.
  int RefreshProfiles(IJobLogon& logon, const std::string& wanted = std::string(), bool wantDefault = true);

  // Appends a project made by the create-project dialog when it has a name and a mailbox cache,
  // and saves the project file; the index of the new entry, -1 when it was not kept. A project
  // file that exists but could not be read is not replaced (its error is shown).
  int AddProject(const ST_PROJECT_NAME& project, IWizardPageView& view);

  // The create page's Next: resets the job, checks, tests the logon and fills the job's head.
  int CheckCreate(const JobNamePageInput& input, JobDefinition& job, IJobLogon& logon, IWizardPageView& view);
  // The edit page's apply: `stored` is the job as it was loaded, `edited` the sheet's copy.
  int ApplyToJob(const JobNamePageInput& input, const JobDefinition& stored, JobDefinition& edited, IJobLogon& logon,
                 IWizardPageView& view);

  const std::vector<ST_PROJECT_NAME*>& Projects() const { return m_offered; }
  const BackupDirectoryList& Directories() const { return m_catalog.GetEntries(); }
  const std::vector<std::string>& Profiles() const { return m_profiles; }

 private:
  const ST_BACKUP_DIRECTORY_NAME* Directory(int index) const;
  bool CheckName(std::string& name, IWizardPageView& view) const;
  bool CheckDirectory(int index, IWizardPageView& view) const;
  bool TestLogon(const JobNamePageInput& input, const ST_PROJECT_NAME& project, IJobLogon& logon,
                 IWizardPageView& view) const;

  ProjectList m_projects;  // everything the project file held
  bool m_projectsReadable = true;
  std::string m_projectsError;
  std::vector<ST_PROJECT_NAME*> m_offered;
  CBackupDirectoryCatalog m_catalog;
  std::vector<std::string> m_profiles;
};

// True when the job list holds a job of this name (both trimmed, case ignored). A missing or
// unreadable list counts as empty.
bool JobNameExists(const std::string& name);

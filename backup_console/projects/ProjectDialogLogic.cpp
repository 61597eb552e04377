#include "backup_console/projects/ProjectDialogLogic.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include "common/paths/PathFunctions.h"
#include "platform/win/Files.h"
#include "platform/win/OleDateTime.h"
#include "platform/win/Text.h"

namespace project_dialog_text {

std::string UseOldListQuestion() {
  const char* const kBreak = "\n\r\n\r";
  return std::string("The credentials you entered, has been used earlier. ") + kBreak +
         "Using these credentials, software fetched the mailboxes list." + kBreak +
         "In case all mailboxes have full access rights (no changes has been made in your Exchange Server "
         "environment), please use the old list." +
         kBreak + "Do you want to use the old mailbox list to proceed further?";
}

std::string UserNameLikeText() { return std::string(kUserNameLike) + "\"" + kExampleSignInAddress + "\""; }

}  // namespace project_dialog_text

namespace {

namespace text = project_dialog_text;

// A failure the user must hear of: what failed, and the failure's own text when there is one.
std::string FailureText(const char* what, const std::string& reason) {
  return reason.empty() ? std::string(what) + "." : std::string(what) + ": " + reason;
}

// Whether another project of the file has this name (both trimmed, letter case ignored). The file
// is read afresh: another console may have added a project meanwhile.
bool ProjectNameTaken(const std::string& name) {
  ProjectList holder;
  std::string ignored;
  LoadProjectListFile(GetProjectListFilePath(), holder, ignored);
  const std::string wanted = win::Trim(name);
  for (const auto& project : holder.projects)
    if (win::EqualsNoCase(win::Trim(project->strProjectName), wanted)) return true;
  return false;
}

}  // namespace

CProjectDialogLogic::CProjectDialogLogic(int mode, ST_PROJECT_NAME& project, IProjectDialogView& view,
                                         std::unique_ptr<IProjectCredentialService> service)
    : mode_(mode), project_(project), view_(view), service_(std::move(service)) {}

CProjectDialogLogic::~CProjectDialogLogic() {
  alive_->store(false);
  JoinWorker();
}

void CProjectDialogLogic::JoinWorker() {
  if (worker_.joinable()) worker_.join();
}

ProjectDialogValues CProjectDialogLogic::InitialValues() const {
  ProjectDialogValues values;
  values.server = kProjectServerEndpoints[0];
  if (mode_ == kProjectDialogEdit) {
    values.server = project_.strServer;
    values.projectName = project_.strProjectName;
    values.userName = project_.strUserName;
    values.accountKind = project_.nAccountKind != 0 ? 1 : 0;
  }
  return values;
}

std::string CProjectDialogLogic::Caption() const {
  return mode_ == kProjectDialogEdit ? "Edit Project" : "Create Project";
}

bool CProjectDialogLogic::ValidateProjectInput(ProjectDialogValues& values) {
  values.server = win::Trim(values.server);
  values.userName = win::Trim(values.userName);
  values.projectName = win::Trim(values.projectName);
  // The password is kept as typed: blanks around it may be part of it. Only the emptiness test
  // looks at it trimmed.
  const char* refusal = nullptr;
  std::string userNameLike;
  if (values.projectName.empty()) {
    refusal = text::kEnterProjectName;
  } else if (values.userName.empty()) {
    refusal = text::kEnterUserName;
  } else if (values.userName.find('@') == std::string::npos) {
    userNameLike = text::UserNameLikeText();
    refusal = userNameLike.c_str();
  } else if (win::Trim(values.password).empty()) {
    refusal = text::kEnterPassword;
  } else if (values.server.empty()) {
    refusal = text::kEnterServer;
  } else if ((mode_ == kProjectDialogCreate ||
              !win::EqualsNoCase(values.projectName, win::Trim(project_.strProjectName))) &&
             ProjectNameTaken(values.projectName)) {
    refusal = text::kNameExists;
  }
  if (!refusal) return true;
  view_.ShowMessage(refusal);
  return false;
}

void CProjectDialogLogic::OnConnect(ProjectDialogValues values) {
  if (!idle_) return;
  if (!ValidateProjectInput(values)) return;
  values_ = std::move(values);
  if (mode_ == kProjectDialogCreate) {
    const std::string cache = GetCredentialMailboxListPath(values_.userName, values_.password);
    if (!cache.empty() && win::PathExists(cache) && view_.AskConfirmation(text::UseOldListQuestion())) {
      // The list fetched earlier with these credentials serves again: Office 365 is not asked.
      std::string path;
      if (!CopyCacheToNewProjectPath(cache, path)) return;
      FillProject(path);
      view_.EndDialog(true);
      return;
    }
  }
  StartCheck();
}

void CProjectDialogLogic::OnCancel() {
  if (idle_) {
    view_.EndDialog(false);
    return;
  }
  if (runState_.load() != kRunStateRunning) return;  // a stop was confirmed already
  // The worker holds its completion back while the question is open.
  runState_.store(kRunStatePaused);
  if (view_.AskConfirmation(text::kStopQuestion)) {
    service_->Stop();
    runState_.store(kRunStateIdle);
    view_.ShowStopping();
    stoppedByUser_ = true;
  } else {
    runState_.store(kRunStateRunning);
  }
}

void CProjectDialogLogic::StartCheck() {
  JoinWorker();  // a finished worker of an earlier try
  runState_.store(kRunStateRunning);
  stoppedByUser_ = false;
  idle_ = false;
  checkState_.store(0);
  view_.SetRunControls(false);
  worker_ = std::thread([this] { ProjectCredentialThread(); });
}

int CProjectDialogLogic::CheckProjectCredentials() {
  FreeExchangeList(fetched_);
  service_->ClearRecords();
  std::string error;
  if (mode_ == kProjectDialogCreate) {
    view_.SetStatus(text::kFetching);
    if (service_->FetchMailboxes(values_.userName, values_.password, error, fetched_, view_.Prompts(),
                                 values_.server))
      return 1;
    view_.ShowMessage(error);
    return 0;
  }
  view_.SetStatus(text::kValidating);
  // A program file that cannot be found has been reported by EnsureRunning already.
  if (service_->EnsureRunning() && service_->OpenSession(values_.userName, values_.password, error, values_.server))
    return 1;
  if (!error.empty()) view_.ShowMessage(error);
  return 0;
}

void CProjectDialogLogic::ProjectCredentialThread() {
  const int result = CheckProjectCredentials();
  checkState_.store(result);
  // While the stop question is open the result waits, so that the question and the completion
  // never meet.
  while (runState_.load() == kRunStatePaused) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  service_->EndCheck();
  std::shared_ptr<std::atomic<bool>> alive = alive_;
  view_.PostCompletion([this, alive, result] {
    if (alive->load()) OnCredentialCheckDone(result);
  });
}

void CProjectDialogLogic::OnCredentialCheckDone(int result) {
  JoinWorker();
  idle_ = true;
  runState_.store(kRunStateIdle);
  view_.SetRunControls(true);
  view_.SetStatus(std::string());
  if (stoppedByUser_ && result == 0) {
    view_.ShowMessage(text::kStoppedByUser);
    return;
  }
  stoppedByUser_ = true;
  if (result != 1) return;  // the worker showed the failure; the dialog stays for another try
  if (mode_ == kProjectDialogEdit) {
    project_.dtModified = COleDateTime::GetCurrentTime().m_dt;
    project_.strProjectName = values_.projectName;
    project_.nAccountKind = values_.accountKind != 0 ? kProjectAccountSingleUser : kProjectAccountMultipleUsers;
    project_.strUserName = values_.userName;
    project_.strPassword = values_.password;
    project_.strServer = values_.server;
    view_.EndDialog(true);
    return;
  }
  // The list is kept under the credentials (offered again at the next create with them) and
  // copied as the project's own. A project without its list would be dropped by the project list,
  // so a list that cannot be written is reported and the dialog stays open.
  std::string error;
  const std::string cache = GetCredentialMailboxListPath(values_.userName, values_.password);
  std::string path;
  if (cache.empty()) {
    path = NewProjectMailboxListPath();
    if (!SaveMailboxListFile(path, fetched_, error)) {
      view_.ShowMessage(FailureText("The mailbox list could not be saved", error));
      return;
    }
  } else {
    if (!SaveMailboxListFile(cache, fetched_, error)) {
      view_.ShowMessage(FailureText("The mailbox list could not be saved", error));
      return;
    }
    if (!CopyCacheToNewProjectPath(cache, path)) return;
  }
  FillProject(path);
  view_.EndDialog(true);
}

bool CProjectDialogLogic::CopyCacheToNewProjectPath(const std::string& from, std::string& newPath) {
  newPath = NewProjectMailboxListPath();
  if (win::CopyFile(from, newPath, false)) return true;
  const std::string reason = std::strerror(errno);
  view_.ShowMessage(FailureText("The mailbox list could not be copied for the project", reason));
  return false;
}

void CProjectDialogLogic::FillProject(const std::string& mailboxListPath) {
  const double now = COleDateTime::GetCurrentTime().m_dt;
  project_.dtCreated = now;
  project_.dtModified = now;
  project_.strProjectName = values_.projectName;
  project_.strProjectId = CreateGUIDText();
  project_.strMailboxListPath = mailboxListPath;
  project_.nAccountKind = values_.accountKind != 0 ? kProjectAccountSingleUser : kProjectAccountMultipleUsers;
  project_.strUserName = values_.userName;
  project_.strPassword = values_.password;
  project_.strServer = values_.server;
}

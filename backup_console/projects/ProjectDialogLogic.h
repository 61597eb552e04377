#pragma once
// The project dialogs ("Create Project" and "Edit Project") without a display: the checks of the
// typed values, the offer of a mailbox list fetched earlier with the same credentials, the check
// that runs on a worker thread through the delegate-rights program, the Stop of a running check,
// and what the end of a check does to the project record.
//
// One logic object serves one dialog. Its user-interface methods run on the user-interface thread;
// the worker reaches the window only through the view's ShowMessage, SetStatus and PostCompletion,
// which the window makes safe from any thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "common/records/MailboxDetail.h"
#include "common/records/ProjectList.h"

class IOstervalPrompts;

// Dialog modes.
inline constexpr int kProjectDialogCreate = 0;
inline constexpr int kProjectDialogEdit = 1;

// Run states.
inline constexpr int kRunStateRunning = 0;
inline constexpr int kRunStateIdle = 1;
inline constexpr int kRunStatePaused = 2;  // the stop question is open

// Control ids of the dialogs.
inline constexpr int kIdProjectNameEdit = 1076;
inline constexpr int kIdUserNameEdit = 1069;
inline constexpr int kIdPasswordEdit = 1070;
inline constexpr int kIdServerCombo = 1056;
inline constexpr int kIdMultipleUsersRadio = 1074;
inline constexpr int kIdSingleUserRadio = 1075;
inline constexpr int kIdStatusLine = 1087;

// The endpoints offered in the server combo, in their order; the first is the default.
inline constexpr const char* kProjectServerEndpoints[] = {
    "https://outlook.office365.com",  // the worldwide service
    "https://outlook.office.de",      // the German national cloud
    "https://partner.outlook.cn",     // the cloud operated in China
};
// The sign-in address the user-name refusal shows as an example.
inline constexpr char kExampleSignInAddress[] = "admin@contoso.onmicrosoft.com";

inline constexpr char kCueAdminEmail[] = "<Office 365 Global Admin Email>";
inline constexpr char kCueUserEmail[] = "<Office 365 User Email>";
inline constexpr char kCuePassword[] = "<Office 365 User Password>";

// The delegate-rights calls a check makes. The program's client implements it for the console;
// tests put a recording stand-in in its place.
class IProjectCredentialService {
 public:
  virtual ~IProjectCredentialService() = default;
  // Create: ensure the program runs, open a session, ask for the list (the question goes to
  // `prompts`), parse it into `list`. True when at least one mailbox was added.
  virtual bool FetchMailboxes(const std::string& user, const std::string& password, std::string& errorText,
                              ExchangeList& list, IOstervalPrompts* prompts, const std::string& server) = 0;
  // Edit: the program runs (a missing program file was shown already) ...
  virtual bool EnsureRunning() = 0;
  // ... and a session opens with these credentials.
  virtual bool OpenSession(const std::string& user, const std::string& password, std::string& errorText,
                           const std::string& server) = 0;
  // Forgets the parsed records of the last reply.
  virtual void ClearRecords() = 0;
  // Stop: the next steps of a running check are skipped and the program is told to stop.
  virtual void Stop() = 0;
  // The end of a check: the skip flag cleared, the program reset when its window exists.
  virtual void EndCheck() = 0;
};

// What the logic asks of its dialog.
class IProjectDialogView {
 public:
  virtual ~IProjectDialogView() = default;
  // Any thread: an OK box with the application's caption, shown on the user-interface thread.
  virtual void ShowMessage(const std::string& text) = 0;
  // User-interface thread: a Yes/No box captioned "Confirmation"; true for Yes.
  virtual bool AskConfirmation(const std::string& text) = 0;
  // Any thread: the status line.
  virtual void SetStatus(const std::string& text) = 0;
  // User-interface thread: OK enabled exactly when idle; Cancel reads "Cancel" when idle, "Stop"
  // otherwise; the edits, combo and radios enabled; the window's Close enabled.
  virtual void SetRunControls(bool idle) = 0;
  // User-interface thread, after a confirmed stop: Cancel disabled (it keeps the text "Cancel")
  // and the window's Close greyed until the check has ended.
  virtual void ShowStopping() = 0;
  // User-interface thread: ends the modal dialog, with OK or with Cancel.
  virtual void EndDialog(bool ok) = 0;
  // Worker thread: runs the call later on the user-interface thread (the completion message).
  virtual void PostCompletion(std::function<void()> call) = 0;
  // The owner of the client's questions while a list is fetched.
  virtual IOstervalPrompts* Prompts() = 0;
};

// The values the controls exchange with the dialog.
struct ProjectDialogValues {
  std::string projectName;
  std::string userName;
  std::string password;
  std::string server;
  int accountKind = 0;  // radio index: 0 "Office 365 Multiple Users", 1 "Office 365 Single Users"
};

class CProjectDialogLogic {
 public:
  CProjectDialogLogic(int mode, ST_PROJECT_NAME& project, IProjectDialogView& view,
                      std::unique_ptr<IProjectCredentialService> service);
  // Waits for a running check to end (its completion is then dropped).
  ~CProjectDialogLogic();
  CProjectDialogLogic(const CProjectDialogLogic&) = delete;
  CProjectDialogLogic& operator=(const CProjectDialogLogic&) = delete;

  // The values the dialog starts with: the default server, and in edit mode the project's server,
  // name and user name. The password is never filled in.
  ProjectDialogValues InitialValues() const;
  // "Create Project" or "Edit Project".
  std::string Caption() const;

  // Trims the values (only for its tests: the password keeps its blanks) and checks them in order;
  // the first failure is shown and gives false.
  bool ValidateProjectInput(ProjectDialogValues& values);
  // OK ("Connect"): validate; in create mode offer the list fetched earlier with the same
  // credentials; otherwise start the check.
  void OnConnect(ProjectDialogValues values);
  // Cancel, Escape and the window's Close.
  void OnCancel();

  int GetRunState() const { return runState_.load(); }
  bool IsIdle() const { return idle_; }
  int GetCredentialCheckState() const { return checkState_.load(); }
  const ExchangeList& FetchedList() const { return fetched_; }
  // Waits until a started worker has ended (tests; the destructor).
  void JoinWorker();

 private:
  void StartCheck();
  int CheckProjectCredentials();
  void ProjectCredentialThread();
  void OnCredentialCheckDone(int result);
  void FillProject(const std::string& mailboxListPath);
  // Copies a mailbox cache to a new project cache path; false (and the failure shown) when it
  // could not be copied.
  bool CopyCacheToNewProjectPath(const std::string& from, std::string& newPath);

  const int mode_;
  ST_PROJECT_NAME& project_;
  IProjectDialogView& view_;
  std::unique_ptr<IProjectCredentialService> service_;
  ProjectDialogValues values_;  // as checked at the last OK
  ExchangeList fetched_;        // written by the worker, read after its completion
  std::atomic<int> checkState_{0};
  std::atomic<int> runState_{kRunStateIdle};
  bool stoppedByUser_ = true;
  bool idle_ = true;
  std::thread worker_;
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};

// Texts of the dialogs.
namespace project_dialog_text {
inline constexpr char kEnterProjectName[] = "Please Enter the Project name";
inline constexpr char kEnterUserName[] = "Please Enter the office 365 user name.";
inline constexpr char kUserNameLike[] = "Please Enter office 365 User Name like ";
inline constexpr char kEnterPassword[] = "Please Enter Office 365 user password.";
inline constexpr char kEnterServer[] = "Please Enter Office 365 Server Name.";
inline constexpr char kNameExists[] = "Project Name already exists.";
inline constexpr char kFetching[] = "Please wait while fetching Mailboxes from the given Office 365 Credentials...";
inline constexpr char kValidating[] = "Please wait while validating the given Office 365 credentials...";
inline constexpr char kStopQuestion[] = "Would you like to stop the process?";
inline constexpr char kStoppedByUser[] = "Process stopped by the user.";
// The question that offers the list fetched earlier with the same credentials.
std::string UseOldListQuestion();
// The refusal of a user name without an at sign.
std::string UserNameLikeText();
}  // namespace project_dialog_text

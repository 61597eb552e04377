// The project dialogs' logic: the checks of the typed values and their texts, the offer of the list
// fetched earlier with the same credentials (Office 365 not asked), the check on its worker with
// Stop, the edit that proves the credentials without fetching again, and cache failures reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "backup_console/projects/OstervalCredentialService.h"
#include "backup_console/projects/ProjectDialogLogic.h"
#include "common/office365/Office365MailboxFetcher.h"
#include "tests/backup_console/projects/ProjectsTestWorld.h"

using namespace projects_test;

namespace {

// Runs the dialogs' logic without windows, between a view that records what it is told and a
// service that logs its calls. OnConnect checks the values and starts a worker; the worker calls
// the service and posts a completion, which the view only queues. The test then calls
// RunCompletion on its own thread, and that is where the result reaches the project and the dialog
// ends or stays. What the worker touches in the view and the log is locked, while questions,
// controls and the end code belong to the test's thread alone.
class FakeView : public IProjectDialogView, public IOstervalPrompts {
 public:
  // Locked because the worker can arrive here too, through ShowOstervalMessage.
  void ShowMessage(const std::string& text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    messages.push_back(text);
  }
  // The hook runs before the answer is returned, so a test can act while the question is still
  // open. No lock is held meanwhile, which leaves the worker free to post its completion.
  bool AskConfirmation(const std::string& text) override {
    questions.push_back(text);
    if (onQuestion) onQuestion();
    return answerYes;
  }
  void SetStatus(const std::string& text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    statuses.push_back(text);
  }
  void SetRunControls(bool idle) override { controls.push_back(idle ? "idle" : "running"); }
  void ShowStopping() override { controls.push_back("stopping"); }
  // Leaves 0 for a dialog that is still open, which a bool could not tell from Cancel.
  void EndDialog(bool ok) override { ended = ok ? 1 : 2; }
  // Runs on the worker, so it must only store the call; running it here would change the dialog's
  // state from the wrong thread.
  void PostCompletion(std::function<void()> call) override {
    std::lock_guard<std::mutex> lock(mutex_);
    posted_.push_back(std::move(call));
    posted_cv_.notify_all();
  }
  IOstervalPrompts* Prompts() override { return this; }
  void ShowOstervalMessage(const std::string& text) override { ShowMessage(text); }
  // Goes into the messages with a prefix, so that an unexpected question breaks the comparisons of
  // the message list.
  bool AskOstervalConfirmation(const std::string& text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    messages.push_back("ask " + text);
    return false;
  }

  // Plays the user-interface thread: waits for the worker's completion and runs it.
  void RunCompletion() {
    std::function<void()> call;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // The predicate also covers a completion posted before the wait began. After ten seconds the
      // test fails instead of hanging.
      ASSERT_TRUE(posted_cv_.wait_for(lock, std::chrono::seconds(10), [this] { return !posted_.empty(); }));
      call = std::move(posted_.front());
      posted_.pop_front();
    }
    // Called after the lock is released: the completion may come back into ShowMessage or
    // SetStatus, which take the same non-recursive mutex.
    call();
  }
  // Returns a copy made under the lock, so the caller can compare it while a worker still runs.
  std::vector<std::string> Messages() {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages;
  }

  std::vector<std::string> messages, questions, statuses, controls;
  bool answerYes = true;
  std::function<void()> onQuestion;
  int ended = 0;  // 1 OK, 2 Cancel

 private:
  std::mutex mutex_;
  std::condition_variable posted_cv_;
  std::deque<std::function<void()>> posted_;
};

// Records every call a check makes; a fetch can be held until the test lets it go.
struct ServiceLog {
  std::mutex mutex;
  std::vector<std::string> calls;
  // This and the error text are read by the worker without the lock, so a test must set them
  // before OnConnect.
  bool succeed = true;
  std::string errorText = "Cannot find Office 365 Mailboxes.";
  bool hold = false;
  // Set by the first fetch and not reset, so each held fetch needs a fresh log.
  bool entered = false;
  std::condition_variable cv;
  void Add(const std::string& call) {
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back(call);
  }
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> lock(mutex);
    return calls;
  }
  // Returns once the worker is inside the fetch. The condition variable also serves Release, so
  // each waiter checks its own predicate and both sides notify all.
  void WaitEntered() {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [this] { return entered; }));
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex);
    hold = false;
    cv.notify_all();
  }
};

class FakeService : public IProjectCredentialService {
 public:
  // Keeps a reference, so the log must outlive the logic that owns this service; tests read it
  // after the check.
  explicit FakeService(ServiceLog& log) : log_(log) {}
  bool FetchMailboxes(const std::string& user, const std::string& password, std::string& errorText,
                      ExchangeList& list, IOstervalPrompts*, const std::string& server) override {
    log_.Add("fetch " + user + "|" + password + "|" + server);
    {
      // Reports the entry and then waits under one lock. The wait gives the mutex up, so Calls and
      // Release work while the fetch is held; with hold false it returns at once.
      std::unique_lock<std::mutex> lock(log_.mutex);
      log_.entered = true;
      log_.cv.notify_all();
      log_.cv.wait(lock, [this] { return !log_.hold; });
    }
    // Looked at only after the hold, so a failing fetch can be held open as well as a successful
    // one.
    if (!log_.succeed) {
      errorText = log_.errorText;
      return false;
    }
    list = MakeMailboxList({"alice@contoso.example", "bob@contoso.example"});
    return true;
  }
  bool EnsureRunning() override {
    log_.Add("ensure");
    return true;
  }
  bool OpenSession(const std::string& user, const std::string& password, std::string& errorText,
                   const std::string& server) override {
    log_.Add("open " + user + "|" + password + "|" + server);
    if (!log_.succeed) errorText = log_.errorText;
    return log_.succeed;
  }
  void ClearRecords() override { log_.Add("clear"); }
  void Stop() override { log_.Add("stop"); }
  void EndCheck() override { log_.Add("end"); }

 private:
  ServiceLog& log_;
};

class ProjectDialogTest : public ProjectsWorld {
 protected:
  // Each call makes a new logic over the same project, view and log. Records add up across calls
  // unless the test clears them.
  std::unique_ptr<CProjectDialogLogic> Make(int mode) {
    return std::make_unique<CProjectDialogLogic>(mode, project_, view_, std::make_unique<FakeService>(service_));
  }
  static ProjectDialogValues Values(const std::string& name, const std::string& user, const std::string& password,
                                    const std::string& server = "https://outlook.office365.com") {
    return ProjectDialogValues{name, user, password, server, 0};
  }
  ST_PROJECT_NAME project_;
  FakeView view_;
  ServiceLog service_;
};

TEST_F(ProjectDialogTest, ChecksTheValuesInOrderAndShowsTheFirstFailure) {
  WriteProjects({MakeProject("Contoso", "{00000000-0000-0000-0000-000000000001}", true),
                 MakeProject("Fabrikam", "{00000000-0000-0000-0000-000000000002}", true)});
  const std::string userLike = "Please Enter office 365 User Name like \"admin@contoso.onmicrosoft.com\"";
  // Rows with several bad values prove the order of the checks. "server next" has a blank server
  // and also the taken name Contoso, yet the server's text is expected, so the name is compared
  // with the other projects last.
  const struct Case {
    const char* name;
    int mode;
    ProjectDialogValues values;
    std::string refusal;  // empty: valid
  } cases[] = {
      {"everything empty: the name first", 0, Values("", "", "", ""), "Please Enter the Project name"},
      {"a blank name is empty", 0, Values("  \t", "a@b", "pw"), "Please Enter the Project name"},
      {"user name next", 0, Values("New", " ", ""), "Please Enter the office 365 user name."},
      {"user name without at sign", 0, Values("New", "admin", ""), userLike},
      {"password next", 0, Values("New", "a@b", "", ""), "Please Enter Office 365 user password."},
      {"a blank password is empty", 0, Values("New", "a@b", "   "), "Please Enter Office 365 user password."},
      {"server next", 0, Values("Contoso", "a@b", "pw", " "), "Please Enter Office 365 Server Name."},
      {"a taken name last", 0, Values("Contoso", "a@b", "pw"), "Project Name already exists."},
      {"taken by case and blanks", 0, Values("  fabrikam ", "a@b", "pw"), "Project Name already exists."},
      {"a new name is valid", 0, Values("Northwind", "a@b", "pw"), ""},
      {"edit keeps its own name", 1, Values("Contoso", "a@b", "pw"), ""},
      {"edit changes only the case", 1, Values("CONTOSO", "a@b", "pw"), ""},
      {"edit takes another project's name", 1, Values("Fabrikam", "a@b", "pw"), "Project Name already exists."},
  };
  // Has the name and identifier of the first project on disk. An edit may therefore keep Contoso
  // or turn it into CONTOSO, while Fabrikam, which has another identifier, stays taken.
  project_ = MakeProject("Contoso", "{00000000-0000-0000-0000-000000000001}", false);
  for (const auto& c : cases) {
    view_.messages.clear();
    auto logic = Make(c.mode);
    ProjectDialogValues values = c.values;
    EXPECT_EQ(logic->ValidateProjectInput(values), c.refusal.empty()) << c.name;
    // Comparing the whole list also proves that checking stops at the first failure: a second
    // message would break the match.
    EXPECT_EQ(view_.messages, c.refusal.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.refusal})
        << c.name;
  }
}

TEST_F(ProjectDialogTest, CreateFetchesOnceThenOffersTheSameCredentialsListWithoutAskingAgain) {
  // The password's blanks are part of it: they reach the program and the project as typed.
  const std::string password = "  pass word ";
  auto first = Make(kProjectDialogCreate);
  // Name, user name and server are typed with blanks around them, and the expected calls and
  // project fields below have these trimmed; only the password keeps its own.
  first->OnConnect(Values(" Contoso ", " admin@contoso.example ", password, " https://outlook.office365.com "));
  // The completion is not run yet, so the controls can only show the start, even if the worker has
  // already finished.
  EXPECT_EQ(view_.controls, (std::vector<std::string>{"running"}));
  view_.RunCompletion();
  EXPECT_EQ(view_.ended, 1);
  // Comparing the whole list fixes the order: the records are cleared before the fetch, and the
  // check is ended after it.
  EXPECT_EQ(service_.Calls(), (std::vector<std::string>{
                                  "clear", "fetch admin@contoso.example|" + password + "|https://outlook.office365.com",
                                  "end"}));
  EXPECT_EQ(view_.statuses.front(), project_dialog_text::kFetching);
  EXPECT_EQ(project_.strProjectName, "Contoso");
  EXPECT_EQ(project_.strUserName, "admin@contoso.example");
  EXPECT_EQ(project_.strPassword, password);
  // A braced identifier: 32 hexadecimal digits, 4 hyphens and 2 braces make 38 characters.
  EXPECT_EQ(project_.strProjectId.size(), 38u);
  EXPECT_EQ(project_.nAccountKind, kProjectAccountMultipleUsers);
  EXPECT_GT(project_.dtCreated, 0.0);
  ExchangeList cached;
  std::string error;
  ASSERT_TRUE(LoadMailboxListFile(project_.strMailboxListPath, cached, error)) << error;
  // The file holds one outer entry, and the two mailboxes handed out by FakeService are inside it.
  ASSERT_EQ(cached.size(), 1u);
  EXPECT_EQ(cached.front()->mailboxes.size(), 2u);
  const std::string firstPath = project_.strMailboxListPath;

  // The same credentials again: Yes takes a copy of that list and asks Office 365 nothing. The
  // console's own client serves this dialog, and the program folder holds no delegate-rights
  // program: any attempt to reach it would be shown.
  testing_support::RuntimeFolderScope runtime;
  ST_PROJECT_NAME second;
  FakeView view;
  CProjectDialogLogic again(kProjectDialogCreate, second, view, MakeOstervalCredentialService(&view));
  again.OnConnect(Values("Contoso 2", "admin@contoso.example", password));
  ASSERT_EQ(view.questions, (std::vector<std::string>{project_dialog_text::UseOldListQuestion()}));
  // Already set when OnConnect returns. Taking the old list needs no worker, so there is no
  // completion to run.
  EXPECT_EQ(view.ended, 1);
  EXPECT_TRUE(view.Messages().empty());
  EXPECT_EQ(view.controls, std::vector<std::string>{});  // no check ran
  // The bytes are equal but the file is another one. Removing a project deletes its list file, so
  // a shared file would take the list away from the other project.
  EXPECT_NE(second.strMailboxListPath, firstPath);
  EXPECT_EQ(testing_support::ReadFileBytes(second.strMailboxListPath),
            testing_support::ReadFileBytes(firstPath));
  EXPECT_EQ(second.strProjectName, "Contoso 2");

  // Other credentials are not offered that list; No fetches afresh.
  FakeView other;
  ST_PROJECT_NAME third;
  ServiceLog fetched;
  {
    // The inner block destroys the logic and its service before the calls are counted, while the
    // view and the log they refer to still exist.
    CProjectDialogLogic logic(kProjectDialogCreate, third, other, std::make_unique<FakeService>(fetched));
    // Same user and server, with one more character in the password: enough for the earlier list
    // not to match.
    logic.OnConnect(Values("Other", "admin@contoso.example", password + "x"));
    // An offer would be made inside OnConnect, so its absence can be checked before the completion
    // runs.
    EXPECT_TRUE(other.questions.empty());
    other.RunCompletion();
  }
  FakeView no;
  no.answerYes = false;
  ST_PROJECT_NAME fourth;
  ServiceLog refetched;
  {
    CProjectDialogLogic logic(kProjectDialogCreate, fourth, no, std::make_unique<FakeService>(refetched));
    logic.OnConnect(Values("Fourth", "admin@contoso.example", password));
    EXPECT_EQ(no.questions.size(), 1u);
    no.RunCompletion();
  }
  // Three calls are clear, fetch and end, as in the first check, so both dialogs really fetched.
  EXPECT_EQ(fetched.Calls().size(), 3u);
  EXPECT_EQ(refetched.Calls().size(), 3u);
}

TEST_F(ProjectDialogTest, EditProvesTheCredentialsWithoutFetchingAndKeepsIdentity) {
  project_ = MakeProject("Contoso", "{00000000-0000-0000-0000-000000000001}", true);
  // Copied first, because the logic writes its result into project_ itself.
  const ST_PROJECT_NAME before = project_;
  auto logic = Make(kProjectDialogEdit);
  const ProjectDialogValues initial = logic->InitialValues();
  EXPECT_EQ(initial.projectName, "Contoso");
  EXPECT_EQ(initial.userName, before.strUserName);
  EXPECT_EQ(initial.password, "");  // never filled in
  EXPECT_EQ(logic->Caption(), "Edit Project");

  logic->OnConnect(Values("Contoso Renamed", before.strUserName, " new ", "https://outlook.office.de"));
  view_.RunCompletion();
  EXPECT_EQ(view_.ended, 1);
  // Ensure and open stand where a create has its fetch: the credentials are proved by a session,
  // and no mailbox is listed.
  EXPECT_EQ(service_.Calls(), (std::vector<std::string>{"clear", "ensure",
                                                        "open " + before.strUserName + "| new |https://outlook.office.de",
                                                        "end"}));
  EXPECT_EQ(view_.statuses.front(), project_dialog_text::kValidating);
  EXPECT_EQ(project_.strProjectName, "Contoso Renamed");
  EXPECT_EQ(project_.strPassword, " new ");
  EXPECT_EQ(project_.strServer, "https://outlook.office.de");
  EXPECT_EQ(project_.strProjectId, before.strProjectId);
  // The path is unchanged because an edit saves no new mailbox list; the project keeps the one it
  // had.
  EXPECT_EQ(project_.strMailboxListPath, before.strMailboxListPath);
  EXPECT_EQ(project_.dtCreated, before.dtCreated);
  EXPECT_GT(project_.dtModified, before.dtModified);
}

TEST_F(ProjectDialogTest, AFailedCheckShowsItsTextAndKeepsTheDialogAndTheProject) {
  service_.succeed = false;
  // Set on the log so that the view's message can be compared with exactly what the service
  // reported.
  service_.errorText = "Failed to open PowerShell run space, Please verify internet connection or User Name and Password";
  project_ = MakeProject("Contoso", "{00000000-0000-0000-0000-000000000001}", true);
  const ST_PROJECT_NAME before = project_;
  auto logic = Make(kProjectDialogEdit);
  logic->OnConnect(Values("Contoso", before.strUserName, "wrong"));
  view_.RunCompletion();
  EXPECT_EQ(view_.ended, 0);
  EXPECT_EQ(view_.Messages(), (std::vector<std::string>{service_.errorText}));
  EXPECT_EQ(project_.strPassword, before.strPassword);
  // The return to idle gives the user the controls back for another try in the same dialog.
  EXPECT_EQ(view_.controls, (std::vector<std::string>{"running", "idle"}));
  EXPECT_TRUE(logic->IsIdle());
}

TEST_F(ProjectDialogTest, StopIsAskedWhileTheResultWaitsAndEndsByTheResult) {
  const struct Case {
    const char* name;
    bool answerYes;
    bool succeed;
    int ended;
    std::vector<std::string> messages;
  } cases[] = {
      {"stopped, nothing found", true, false, 0,
       {"Cannot find Office 365 Mailboxes.", project_dialog_text::kStoppedByUser}},
      {"stopped, but the list came all the same", true, true, 1, {}},
      {"not stopped after all, nothing found", false, false, 0, {"Cannot find Office 365 Mailboxes."}},
  };
  for (const auto& c : cases) {
    ServiceLog service;
    // Must be set before OnConnect, or the fetch could be over before the question is opened.
    service.hold = true;
    service.succeed = c.succeed;
    FakeView view;
    view.answerYes = c.answerYes;
    ST_PROJECT_NAME project;
    CProjectDialogLogic logic(kProjectDialogCreate, project, view, std::make_unique<FakeService>(service));
    // The rows share one set of credentials, so the list saved by the second row is offered to the
    // third. Its No declines that offer as well, and the fetch runs. A row answering Yes after a
    // successful one would take the old list and never enter the fetch. The hook is set later, so
    // it does not see this offer.
    logic.OnConnect(Values("Stop " + std::string(c.name), "admin@contoso.example", "pw"));
    // Makes sure that Cancel meets a running fetch and not a worker that has yet to begin.
    service.WaitEntered();
    // The question is open while the fetch ends: the run state holds the completion back.
    view.onQuestion = [&] {
      // The logic pauses the run before it asks, and the fetch is released only under that state.
      EXPECT_EQ(logic.GetRunState(), kRunStatePaused);
      service.Release();
    };
    logic.OnCancel();
    // With No the last entry is still the "running" of the start, since the run simply goes on.
    EXPECT_EQ(view.controls.back(), c.answerYes ? "stopping" : "running") << c.name;
    // Once the stop is confirmed the worker may end its check at once ("end" after "stop").
    const std::vector<std::string> calls = service.Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "stop"), c.answerYes ? 1 : 0) << c.name;
    // Only here does the result count. In the second row the stop was confirmed, but the fetch
    // delivered a list, so the dialog ends with OK and shows no stop message.
    view.RunCompletion();
    EXPECT_EQ(view.ended, c.ended) << c.name;
    EXPECT_EQ(view.Messages(), c.messages) << c.name;
    EXPECT_TRUE(logic.IsIdle()) << c.name;
    // Cancel while idle closes at once.
    if (c.ended == 0) {
      // The successful row is left out, as its dialog has already ended with OK.
      logic.OnCancel();
      EXPECT_EQ(view.ended, 2) << c.name;
    }
  }
}

TEST_F(ProjectDialogTest, WithoutTheProgramTheRealClientSaysSoAndTheDialogStays) {
  // Gives the test a runtime folder of its own, so that no Osterval started elsewhere can answer
  // in place of the absent program.
  testing_support::RuntimeFolderScope runtime;
  const struct Case {
    int mode;
    std::vector<std::string> messages;
  } cases[] = {
      // The client shows the missing program itself; the fetch then ends with its own text.
      {kProjectDialogCreate,
       {"Cannot find \"Osterval\". (Please verify \"Osterval\" Exe in program file or reinstall the software)",
        "Cannot find Office 365 Mailboxes."}},
      // The edit's check reports nothing more once the missing program was shown.
      {kProjectDialogEdit,
       {"Cannot find \"Osterval\". (Please verify \"Osterval\" Exe in program file or reinstall the software)"}},
  };
  for (const auto& c : cases) {
    FakeView view;
    // The create row also starts from a filled project, so there are values that a failed check
    // could wrongly overwrite.
    ST_PROJECT_NAME project = MakeProject("Contoso", "{00000000-0000-0000-0000-000000000001}", true);
    const ST_PROJECT_NAME before = project;
    {
      // The same view serves the logic and, as prompts, the client, so the texts of both end up in
      // one list in the order they were shown.
      CProjectDialogLogic logic(c.mode, project, view, MakeOstervalCredentialService(&view));
      logic.OnConnect(Values(c.mode == kProjectDialogEdit ? "Contoso" : "New", "admin@contoso.example", "pw"));
      // Even without the program the check goes to its worker and posts a completion, which must
      // be run before the logic is idle again.
      view.RunCompletion();
      EXPECT_EQ(view.ended, 0) << c.mode;
      EXPECT_TRUE(logic.IsIdle()) << c.mode;
    }
    EXPECT_EQ(view.Messages(), c.messages) << c.mode;
    EXPECT_EQ(project.strProjectName, before.strProjectName) << c.mode;
    EXPECT_EQ(project.strPassword, before.strPassword) << c.mode;
  }
}

TEST_F(ProjectDialogTest, AMailboxListThatCannotBeWrittenIsReportedAndTheDialogStays) {
  // The cache folder's name is taken by a file: no list can be written under it.
  testing_support::WriteFileText(program_ / "MBList", "not a folder");
  auto logic = Make(kProjectDialogCreate);
  logic->OnConnect(Values("Contoso", "admin@contoso.example", "pw"));
  // The fetch itself succeeds here, since service_ keeps its default; the failure comes from
  // saving the list.
  view_.RunCompletion();
  EXPECT_EQ(view_.ended, 0);
  const auto messages = view_.Messages();
  ASSERT_EQ(messages.size(), 1u);
  // Only the start is compared, which leaves the rest of the text open.
  EXPECT_EQ(messages[0].rfind("The mailbox list could not be saved", 0), 0u) << messages[0];
  // The typed name has not reached the project: the values are taken over only once the list is
  // saved.
  EXPECT_TRUE(project_.strProjectName.empty());
}

}  // namespace

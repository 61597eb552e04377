// The delegate-rights dialog without a display: a run over the ticked rows against a client that
// plays the delegate-rights program, its stop, the row statuses and the saved delegate statuses.
#include <mutex>
#include <string>
#include <vector>

#include "backup_console/mailboxes/DelegateRightsLogic.h"
#include "backup_console/mailboxes/MailboxRows.h"
#include "backup_console/mailboxes/OstervalDelegateClient.h"
#include "common/office365/OstervalProtocol.h"
#include "platform/win/messaging/Threads.h"
#include "tests/backup_console/mailboxes/MailboxTestWorld.h"

namespace {

// Stands in for the program during a run: it answers from the fields a test sets beforehand and
// notes each rights request as one line of text. The rights requests come from the run's own
// thread while the test reads from another, so the call list is reached only under the mutex.
class FakeClient : public IDelegateRightsClient {
 public:
  bool EnsureOstervalRunning() override { return running; }
  bool OpenOstervalSession(const std::string& user, const std::string& password, std::string& error,
                           const std::string& server) override {
    // Joined unchanged, so blanks around a value stay visible: the project's password arrives as "
    // secret ", untrimmed.
    opened = user + "|" + password + "|" + server;
    error = openError;
    return openError.empty();
  }
  bool AddFullAccessRights(const std::string& delegate, const std::string& mailbox, std::string& error) override {
    return Call("add", delegate, mailbox, error);
  }
  bool RemoveFullAccessRights(const std::string& delegate, const std::string& mailbox, std::string& error) override {
    return Call("remove", delegate, mailbox, error);
  }
  bool Call(const std::string& what, const std::string& delegate, const std::string& mailbox, std::string& error) {
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back(what + " " + mailbox + " for " + delegate);
    // As the client does: an empty address fails with the operation's text, a refused one with
    // the program's.
    if (mailbox.empty()) error = "Failed to Add delegate Rights, Please verify internet connection or User Name";
    if (mailbox == refused) error = "The mailbox and delegate names do not fit the request";
    // Success is judged by the text alone and error is not cleared first, so the caller must pass
    // in an empty string.
    return error.empty();
  }
  // Returns a copy made under the lock, so a test can compare it while a run may still be adding
  // calls.
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> lock(mutex);
    return calls;
  }
  bool running = true;
  std::string openError;
  std::string opened;
  std::string refused;
  std::mutex mutex;
  std::vector<std::string> calls;
};

// Plays the user and the screen. Questions are answered from a field, messages and the closing
// result are kept, and ended stays 0 for as long as the dialog has not asked to close.
class DialogHost : public IDelegateRightsHost {
 public:
  void ShowMessage(const std::string& text) override {
    messages.push_back(text);
    // Set only after the text is stored, so a test woken by this event finds the new message at
    // the back of the list.
    shown.SetEvent();
  }
  bool AskConfirmation(const std::string& text) override {
    questions.push_back(text);
    return yes;
  }
  void EndDialog(int result) override { ended = result; }
  std::vector<std::string> messages;
  std::vector<std::string> questions;
  bool yes = true;
  int ended = 0;
  win::CEvent shown{false, false};
};

class DelegateRights : public ::testing::Test {
 protected:
  mailboxes_test::ProjectWorld world;
  FakeClient client;
  DialogHost host;
  std::shared_ptr<ui::GridModel> grid = std::make_shared<ui::GridModel>();
  // Declared last and therefore destroyed first, while the project, client, host and grid it was
  // built with still exist.
  std::unique_ptr<CDelegateRightsLogic> dialog;

  // The cache has to be on disk before OnInitDialog, which fills the grid from it. A removeMode of
  // 0 gives the assigning dialog and 1 the removing one.
  void Open(int32_t removeMode, const std::vector<mailboxes_test::MailboxSpec>& mailboxes) {
    mailboxes_test::WriteCache(world.project.strMailboxListPath, mailboxes);
    CDelegateRightsLogic::SetupDelegateGrid(*grid, 800);
    dialog = std::make_unique<CDelegateRightsLogic>(&world.project, removeMode, client, host, grid);
    dialog->OnInitDialog();
  }
  // The numbers are grid positions, not places in the cache: entries that are not listed shift
  // them. In the first test row 2 is the fourth cache entry.
  void Tick(std::initializer_list<std::size_t> rows) {
    for (std::size_t i : rows) dialog->Checks().HandleRowCheckClick(grid->GetRowAt(i));
  }
  std::vector<std::string> Statuses() {
    std::vector<std::string> s;
    for (ui::RowId row : grid->GetRows()) s.push_back(grid->GetText(row, kColDelegateRunStatus));
    return s;
  }
  // The Delegate Status column: the text, and whether the cell has the colour of that status.
  std::vector<std::string> DelegateStatuses() {
    std::vector<std::string> s;
    for (ui::RowId row : grid->GetRows()) {
      ui::Cell cell;
      grid->GetCell(row, kColDelegateStatus, cell);
      const std::string text = grid->GetText(row, kColDelegateStatus);
      // A cell with none of the three status colours gets a suffix, so one comparison of texts
      // also fails when the colouring was left out.
      const bool coloured = cell.background == kDelegateFullColour || cell.background == kDelegateRemovedColour ||
                            cell.background == kDelegateUnknownColour;
      s.push_back(text + (coloured ? "" : " (uncoloured)"));
    }
    return s;
  }
  // Reads the file back rather than the grid, so the result has one number per cache entry,
  // including entries that have no row.
  std::vector<int32_t> Saved() {
    std::vector<int32_t> s;
    ExchangeList list = mailboxes_test::ReadCache(world.project.strMailboxListPath);
    for (auto& r : list.front()->mailboxes) s.push_back(r->nDelegateStatus);
    return s;
  }
};

TEST_F(DelegateRights, AssignsTheTickedRowsAndSavesTheirStatuses) {
  Open(0, {{"A", "a@example.com"}, {"", "", 0}, {"B", "b@example.com"}, {"", "c@example.com"}});
  EXPECT_EQ(dialog->GetTitle(), "Assign Delegate Rights");
  ASSERT_EQ(grid->GetRowCount(), 3u);  // neither name nor address: not listed
  EXPECT_EQ(grid->GetText(grid->GetRowAt(2), kColMailboxName), "c@example.com");
  // Nothing is ticked yet, so this call only brings up the message asking for a tick and starts no
  // run.
  dialog->OnOK();
  EXPECT_EQ(host.messages.back(), kCheckOneText);
  // That message has already set the event. Left set, it would end the wait below at once, before
  // the run had done its work.
  host.shown.ResetEvent();

  Tick({0, 2});
  dialog->OnOK();
  EXPECT_EQ(client.opened, "admin@example.com| secret |https://mail.example.com");
  EXPECT_FALSE(dialog->IsOkEnabled());
  EXPECT_EQ(dialog->GetCancelText(), "Stop");
  // The run works on another thread, so the wait keeps handling this thread's messages until the
  // closing message is shown.
  ASSERT_TRUE(mailboxes_test::WaitPumping(host.shown));
  EXPECT_EQ(host.messages.back(), kCompletedText);
  EXPECT_EQ(client.Calls(), (std::vector<std::string>{"add a@example.com for admin@example.com",
                                                      "add c@example.com for admin@example.com"}));
  EXPECT_EQ(Statuses(), (std::vector<std::string>{kAddedText, "", kAddedText}));
  ui::Cell status, name;
  grid->GetCell(grid->GetRowAt(0), kColDelegateRunStatus, status);
  grid->GetCell(grid->GetRowAt(0), kColMailboxName, name);
  EXPECT_EQ(status.background, kSuccessColour);
  EXPECT_NE(name.background, kHighlightColour);  // the highlight is gone again
  EXPECT_EQ(Saved(), (std::vector<int32_t>{1, 0, 0, 1}));
  // The rows show the new statuses at once, in their colours; the row not ticked keeps its own.
  EXPECT_EQ(DelegateStatuses(), (std::vector<std::string>{kDelegateFullText, kDelegateUnknownText, kDelegateFullText}));
  // Nobody pressed a button: when every ticked row succeeds, the dialog closes itself after its
  // message.
  EXPECT_EQ(host.ended, 1);
}

TEST_F(DelegateRights, AFailedRowShowsItsTextAndKeepsTheDialogOpen) {
  client.refused = "b@example.com";
  // The last value of each entry is the delegate status it starts with, here 1, so a row that is
  // left alone can be told from one set to 2.
  Open(1, {{"A", "a@example.com", 0, "", "", 1}, {"B", "b@example.com", 0, "", "", 1}});
  EXPECT_EQ(dialog->GetTitle(), "Remove Delegate Rights");
  Tick({0, 1});
  dialog->OnOK();
  ASSERT_TRUE(mailboxes_test::WaitPumping(host.shown));
  EXPECT_EQ(host.messages.back(), kCompletedText);
  EXPECT_EQ(Statuses(), (std::vector<std::string>{kRemovedText, "The mailbox and delegate names do not fit the request"}));
  ui::Cell status;
  grid->GetCell(grid->GetRowAt(1), kColDelegateRunStatus, status);
  EXPECT_EQ(status.background, kFailureColour);
  // The removed entry goes from 1 to 2 and the refused one stays at 1: a failure on one row does
  // not hold back saving another.
  EXPECT_EQ(Saved(), (std::vector<int32_t>{2, 1}));
  // The dialog stays open: the removed row says so already, the refused one keeps its status.
  EXPECT_EQ(DelegateStatuses(), (std::vector<std::string>{kDelegateRemovedText, kDelegateFullText}));
  EXPECT_EQ(host.ended, 0);
  dialog->OnCancel();  // after a finished run: OK
  EXPECT_EQ(host.ended, 1);
}

TEST_F(DelegateRights, StopAfterTheFirstOfThreeRows) {
  Open(0, {{"A", "a@example.com"}, {"B", "b@example.com"}, {"C", "c@example.com"}});
  dialog->Checks().HandleHeaderCheckClick();  // all three
  // The user asks to stop while the first row is worked on; the row completes, no other starts.
  win::CEvent firstStarted{true, false};
  win::CEvent answered{true, false};
  // Called on the run's thread as a row begins. Holding it there fixes the moment of the stop
  // request inside the first row; without that, a quick run could finish all three rows before
  // OnCancel. The lambda refers to locals of this test, so the test must see the run end before it
  // returns.
  dialog->onRowStart = [&](ui::RowId row) {
    if (row == grid->GetRowAt(0)) {
      firstStarted.SetEvent();
      // The limit of 20 seconds keeps the run's thread from hanging for good if the test fails
      // before it answers.
      win::WaitForEvent(answered, 20000);
    }
  };
  dialog->OnOK();
  ASSERT_TRUE(mailboxes_test::WaitPumping(firstStarted));
  dialog->OnCancel();
  EXPECT_EQ(host.questions.back(), kStopQuestionText);
  // The dialog counts as idle as soon as the stop is confirmed, although the first row is still
  // being held, so IsIdle does not tell that the thread has finished.
  EXPECT_TRUE(dialog->IsIdle());
  // The button stays off until the run has wound down, so the stop cannot be asked for twice.
  EXPECT_FALSE(dialog->IsCancelEnabled());
  // Released only after the stop was confirmed, so the run finds the request before it could take
  // up the second row.
  answered.SetEvent();
  ASSERT_TRUE(mailboxes_test::WaitPumping(host.shown));
  EXPECT_EQ(host.messages.back(), kStoppedText);
  EXPECT_EQ(client.Calls(), std::vector<std::string>{"add a@example.com for admin@example.com"});
  EXPECT_EQ(Statuses(), (std::vector<std::string>{kAddedText, "", ""}));
  // The row finished before the stop is saved as 1 like in a full run; the two that never started
  // keep 0.
  EXPECT_EQ(Saved(), (std::vector<int32_t>{1, 0, 0}));
  EXPECT_EQ(host.ended, 0);
  // After a stopped run the dialog is back in its starting state, open and ready for another OK.
  EXPECT_EQ(dialog->GetCancelText(), "Cancel");
  EXPECT_TRUE(dialog->IsOkEnabled());
}

TEST_F(DelegateRights, ASessionThatDoesNotOpenChangesNothing) {
  client.openError = "Authentication failed";
  Open(0, {{"A", "a@example.com"}});
  Tick({0});
  dialog->OnOK();
  // No wait is needed: the session is opened within OnOK itself, and its failure is shown before
  // any run starts.
  EXPECT_EQ(host.messages.back(), "Authentication failed");
  EXPECT_TRUE(dialog->IsIdle());
  EXPECT_TRUE(client.Calls().empty());
  dialog->OnCancel();
  // With no finished run behind it, Cancel closes with 2, where the same button after a completed
  // run gives 1.
  EXPECT_EQ(host.ended, 2);
}

TEST_F(DelegateRights, APartlyReadListIsNeitherShownNorRewritten) {
  mailboxes_test::WriteCache(world.project.strMailboxListPath, {{"A", "a@example.com"}, {"B", "b@example.com"}});
  std::vector<uint8_t> bytes = testing_support::ReadFileBytes(world.project.strMailboxListPath);
  bytes.resize(bytes.size() - 10);
  testing_support::WriteFileBytes(world.project.strMailboxListPath, bytes);
  CDelegateRightsLogic::SetupDelegateGrid(*grid, 800);
  dialog = std::make_unique<CDelegateRightsLogic>(&world.project, 0, client, host, grid);
  dialog->OnInitDialog();
  // Not even the entries before the break are listed, so no run can start from half a list and
  // save it over the file.
  EXPECT_EQ(grid->GetRowCount(), 0u);
  EXPECT_EQ(testing_support::ReadFileBytes(world.project.strMailboxListPath), bytes);
}

// A window under the delegate-rights program's title that grants every pair it is sent.
class GrantingProgram {
 public:
  // The window must belong to a thread that runs a message loop, so it is created inside the
  // worker. The constructor returns once that thread has reported, so the window exists before a
  // client looks for its title.
  GrantingProgram() {
    win::CEvent created{true, false};
    bool ok = false;
    thread_ = win::BeginWorkerThread([&] {
      Window window(*this);
      // The constructor's locals are gone once it has seen the event: the thread keeps its own.
      const bool made = window.Create(kOstervalWindowTitle);
      ok = made;
      // Stored before the event is set, so the handle is in place once the constructor's wait ends
      // and the destructor can post to it.
      hwnd_ = window.m_hWnd;
      created.SetEvent();
      if (!made) return 1;
      const int code = win::RunMessageLoop();
      // Win32 lets only the thread that created a window destroy it, so this is done here and not
      // in the destructor.
      window.DestroyWindow();
      return code;
    });
    win::WaitForEvent(created, 10000);
    EXPECT_TRUE(ok);
  }
  // Posting the close message ends the loop from outside. The wait after it has no time limit,
  // because the thread uses this object's members until it returns.
  ~GrantingProgram() {
    win::PostMessage(hwnd_, win::WM_CLOSE, 0, 0);
    thread_->Wait(0xFFFFFFFF);
  }
  std::vector<std::string> Mailboxes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return mailboxes_;
  }

 private:
  class Window : public win::CMessageWindow {
   public:
    explicit Window(GrantingProgram& owner) : owner_(owner) {}
    win::LRESULT WindowProc(win::UINT message, win::WPARAM, win::LPARAM lParam) override {
      // Quitting the loop lets the worker fall through to its own clean-up; the message then
      // returns 0 on the next line.
      if (message == win::WM_CLOSE) win::PostQuitMessage(0);
      if (message != win::WM_COPYDATA) return 0;
      // The data belongs to the sender and is valid only while this message is handled, so the
      // names are decoded into strings of their own here.
      const auto* data = reinterpret_cast<const win::COPYDATASTRUCT*>(lParam);
      // Only requests to add rights are recorded. Other commands sent as WM_COPYDATA skip this
      // block but still get the same empty reply.
      if (data->dwData == kOstervalAddFullAccess) {
        std::string mailbox, delegate;
        EXPECT_TRUE(osterval::DecodeNamePair(data->lpData, data->cbData, mailbox, delegate));
        std::lock_guard<std::mutex> lock(owner_.mutex_);
        owner_.mailboxes_.push_back(mailbox);
      }
      // Written before returning, because the sender resumes as soon as this procedure returns and
      // may then look for its answer. An empty text reports no error.
      EXPECT_TRUE(osterval::WriteReplyFile(""));
      return 1;
    }

   private:
    GrantingProgram& owner_;
  };
  std::unique_ptr<win::CWinThread> thread_;
  win::HWND hwnd_{};
  std::mutex mutex_;
  std::vector<std::string> mailboxes_;
};

// The suite's client against a program window: a pair of names too long for the command's buffer
// is refused by the client, and the row shows why while the other rows are granted.
TEST(DelegateRightsWithClient, ANamePairThatDoesNotFitIsRefusedInItsRow) {
  testing_support::RuntimeFolderScope runtime;
  mailboxes_test::ProjectWorld world;
  testing_support::WriteFileText(world.folder / kOstervalProgramName, "");  // the program file is there
  // 1100 letters plus the 12 characters of "@example.com" make an address of 1112 characters.
  const std::string longAddress = std::string(1100, 'l') + "@example.com";
  mailboxes_test::WriteCache(world.project.strMailboxListPath,
                             {{"A", "a@example.com"}, {"Long", longAddress}, {"C", "c@example.com"}});
  // Started after the program file is in place and before OnOK, so the client finds both the file
  // and an open window.
  GrantingProgram program;
  COstervalDelegateClient client(nullptr);
  DialogHost host;
  auto grid = std::make_shared<ui::GridModel>();
  CDelegateRightsLogic::SetupDelegateGrid(*grid, 800);
  CDelegateRightsLogic dialog(&world.project, 0, client, host, grid);
  dialog.OnInitDialog();
  dialog.Checks().HandleHeaderCheckClick();
  dialog.OnOK();
  // If the wait runs out, the last message shown is printed, since it often tells why the run
  // never started.
  ASSERT_TRUE(mailboxes_test::WaitPumping(host.shown)) << (host.messages.empty() ? "" : host.messages.back());
  EXPECT_EQ(host.messages.back(), kCompletedText);
  // The long address is absent here, so the pair was turned down before reaching the window, and
  // the third row was still sent.
  EXPECT_EQ(program.Mailboxes(), (std::vector<std::string>{"a@example.com", "c@example.com"}));
  const std::string refusal = grid->GetText(grid->GetRowAt(1), kColDelegateRunStatus);
  EXPECT_FALSE(refusal.empty());
  EXPECT_NE(refusal, kAddedText);
  ExchangeList saved = mailboxes_test::ReadCache(world.project.strMailboxListPath);
  std::vector<int32_t> statuses;
  for (auto& r : saved.front()->mailboxes) statuses.push_back(r->nDelegateStatus);
  // The refused middle entry keeps its 0 between two granted ones, so each saved status follows
  // its own row's outcome.
  EXPECT_EQ(statuses, (std::vector<int32_t>{1, 0, 1}));
}

}  // namespace

#pragma once
// The target mailbox list page of the multi-mailbox export, without a display: where the list of
// target mailboxes comes from (the mailbox stores of an Outlook profile, its global address list,
// or an Office 365 administrator account through the delegate-rights program), the checks of what
// was typed, the fetch on a worker thread of its own with the offer of a cached list, the logon of
// the target session, and where the wizard goes afterwards.
//
// The page owns the target session and the list. The later pages reach both only through the page
// (GetTargetSession, GetTargetExchangeList), never through a pointer kept from before: the
// migration profile page may replace the session, a new fetch replaces the list.
//
// Threads: the page's thread (the wizard's) runs everything but the fetch. One worker thread per
// Next fetches, offers the cache, and logs the target on; the page, Back and Next are disabled
// meanwhile, so what the worker writes (list, session, results, status text) is not touched by the
// page's thread until the end message (WM_PAGE_TASK_DONE, posted to the page's task window). The
// run state and the stop flag are atomics written by the page's thread (the sheet's stop question)
// and polled by the worker. The worker's message boxes go through `prompt`, which shows them on the
// user-interface thread.
#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "common/office365/Office365MailboxFetcher.h"
#include "common/targets/LiveMailboxTarget.h"
#include "common/targets/Office365Credentials.h"
#include "platform/ui/logic/PropertySheet.h"
#include "platform/win/messaging/MessageLoop.h"
#include "restore_console/export/run/ExportRun.h"
#include "restore_console/fetch/FetchProgress.h"  // WM_PAGE_TASK_DONE, the end of a page's task
#include "restore_console/mapping/MappingTargetSource.h"
#include "restore_console/multi/MailboxListCache.h"
#include "restore_console/multi/ProfileChoices.h"
#include "restore_console/wizards/PageNoticeWindow.h"
#include "restore_console/wizards/RestorePageView.h"

namespace restore {

// The pages of the multi-mailbox export wizard, in their order.
enum MultiMailboxPage : int {
  kMultiPageSourceFolders = 0,
  kMultiPageTargetList = 1,
  kMultiPageMigrationProfile = 2,
  kMultiPageMapping = 3,
  kMultiPageFilter = 4,
  kMultiPageStatus = 5,
};

// Where the target mailbox list comes from (GetMailboxListSource).
inline constexpr int32_t kListSourceProfileStores = 2;
inline constexpr int32_t kListSourceProfileAddressList = 3;
inline constexpr int32_t kListSourceOffice365 = 4;


inline constexpr char kTextSelectProfile[] = "Please Select a profile";
inline constexpr char kTextNoProfileForList[] =
    "No mail profile is set up for this user. Make one with \"New\", or retrieve the mailboxes from Office 365 "
    "with the administrator's credentials.";
inline constexpr char kTextEnterOffice365Server[] = "Please Enter Office 365 Server Name.";
inline constexpr char kTextOffice365ServerForm[] =
    "The Office 365 Server Name must be a host name or an https address; the credentials are sent to no other "
    "kind of server.";
inline constexpr char kTextFetchingOffice365[] =
    "Please wait while fetching Mailboxes from given Office 365 Credentials...";
inline constexpr char kTextFetchingProfile[] = "Please wait while fetching Mailboxes from selected Outlook Profile...";
inline constexpr char kTextInitCredentialSession[] = "Please wait while initializing Session for given Credential...";
inline constexpr char kTextInitProfileSession[] = "Please wait while initializing Session for given Profile...";
inline constexpr char kTextProfileLogonFailed[] =
    "Failed to login to profile. Please verify the profile or login to Outlook.";
inline constexpr char kTextNoMailboxFound[] = "No Mailbox Found";
inline constexpr char kTextStoppedByUser[] = "Process has been stopped by the user";
// A grant of full access that failed without a reason of its own (the program could not be reached).
inline constexpr char kTextGrantFailed[] = "The delegate-rights program did not answer.";
inline constexpr char kTextNoteStores[] =
    "Please select Outlook profile (Microsoft Exchange Server/Office 365/Groupwise/IMAP/POP3 etc.). Retrieve all "
    "Mailboxes Store";
inline constexpr char kTextNoteAddressList[] =
    "Please select Outlook profile (Microsoft Exchange Server/Office 365/Groupwise/IMAP/POP3 etc.). Retrieve all "
    "Mailboxes from Globle Address List";
inline constexpr char kTextAdminCue[] = "<Office 365 Global Admin>";
// The endpoints the server combo offers: worldwide, Germany, China (operated by a partner).
inline constexpr const char* kOffice365Endpoints[] = {"outlook.office365.com", "outlook.office.de",
                                                      "partner.outlook.cn"};
inline constexpr char kMailboxAccessHelpAddress[] =
    "https://learn.microsoft.com/exchange/recipients-in-exchange-online/manage-permissions-for-recipients";

// Trims white space from both ends (the framework's Trim).
std::string TrimText(const std::string& text);
// Holds a page's worker thread while the sheet's stop question is open (kRunStatePaused), in 10 ms
// sleeps: the worker has no windows of its own. Returns the state the answer left.
int32_t WaitWhileRunPaused(const std::atomic<int32_t>& runState);

// What the sheet does for a page that works on Next, on the page's thread.
class IMultiMailboxPageView : public IRestorePageView {
 public:
  // The busy switch (SetWizardPageIdle): idle false disables the page, Back and Next and labels
  // Cancel "Stop"; true enables them and labels Cancel "Cancel". Cancel and Close stay enabled.
  virtual void SetWizardPageIdle(bool idle) = 0;
  // After a confirmed stop: Cancel reads "Cancel" and is disabled, Close is greyed.
  virtual void ShowStopRequested() = 0;
  // The status line; may be called from the worker (the kit's shared text).
  virtual void SetStatusText(const std::string& text) = 0;
  // Shows the wizard page of that index.
  virtual void ShowWizardPage(int index) = 0;
};

// The target list page's view adds the mapping page's two seams.
class ITargetListPageView : public virtual IMultiMailboxPageView {
 public:
  // The mapping page rebuilds its grid at its next activation.
  virtual void SetMappingRefresh() = 0;
  // The mapping page's Back comes to this page.
  virtual void SetMappingBackPage() = 0;
};

// What was typed and chosen on the page.
struct TargetListInput {
  int sourceChoice = 1;      // 0 Outlook profile, 1 Office 365 credentials
  int addressList = 0;       // "Retrieve all Mailboxes from Global Address List (GAL)"
  int latestOutlook = 0;     // "Select Profile for Outlook 2016 and Later"
  int grantFullAccess = 1;   // "Grant full access rights of all Mailboxes to given user"
  std::string profile;         // combo 1085
  std::string sessionProfile;  // combo 1164
  std::string office365User;
  std::string office365Password;
  std::string server = kOffice365Endpoints[0];
};

class CExportMultipleMailboxInLiveTargetPage : public IMailboxTargetListPage {
 public:
  // `prompt` shows the worker's message boxes on the user-interface thread and waits for them.
  CExportMultipleMailboxInLiveTargetPage(ITargetListPageView& view, WorkerPrompt prompt);
  // A fetch still going on is stopped and waited for; then the session and the list go.
  ~CExportMultipleMailboxInLiveTargetPage() override;
  CExportMultipleMailboxInLiveTargetPage(const CExportMultipleMailboxInLiveTargetPage&) = delete;
  CExportMultipleMailboxInLiveTargetPage& operator=(const CExportMultipleMailboxInLiveTargetPage&) = delete;

  TargetListInput input;

  // ---- the page's life, on its thread ----

  // Makes the task window on the calling thread, which is the page's thread from then on.
  void OnInitDialog();
  // Lists the profiles again while the refresh flag is set.
  void OnSetActive();
  ui::WizardMove OnWizardBack();
  // Checks the input; starts the fetch and stays (the end message moves on), or shows the first
  // failed check and stays.
  ui::WizardMove OnWizardNext();
  // The Refresh button: the profiles listed again.
  void RefreshProfiles() { profiles_.Refresh(); }
  // The profiles of both lists (1085, 1164), with the buttons New, Edit and Remove.
  CProfileChoices& Profiles() { return profiles_; }
  const std::list<std::string>& ProfileNames() const { return profiles_.Names(); }
  // The position of the default profile among ProfileNames (0 when it is not there).
  int DefaultProfileIndex() const { return profiles_.SelectedIndex(); }
  // What to do when the user has no mail profile; empty while there is one.
  std::string NoProfileHint() const;
  bool RefreshProfilesPending() const { return refreshProfiles_; }

  // The note under the profile choice, by the address-list flag.
  std::string NoteText() const;
  // The checks of Next, first failure's message or empty; the three texts are trimmed in place.
  std::string ValidateTargetListInput();

  // ---- for the other pages and the sheet ----

  int32_t GetMailboxListSource() const;
  bool IsDirectoryListSource() const { return false; }
  // The holder of the list: never null; the list in it may be null or replaced by a new fetch.
  std::unique_ptr<ExchangeList>* GetSourceMailboxList() { return &list_; }
  // The entry named like the target session's identity, else the last entry, else none.
  ST_EXCHANGE* GetSessionExchangeEntry();
  // Writes 4 (Office 365 mailboxes); true when the list came from an Outlook profile.
  bool GetTargetMailboxMode(int* mode) const;
  // The target session as it is now; the migration profile page renews it.
  CLiveMailboxTarget* GetTargetSession() { return target_.get(); }
  CLiveMailboxTarget* RenewTargetSession();
  const std::string& GetOffice365User() const { return input.office365User; }
  const std::string& GetOffice365Password() const { return input.office365Password; }

  // The seams the mapping page reads (IMailboxTargetListPage): the list kind, whether it is one
  // entry per server (never here: the Office 365 wizard has no directory source), the list, the
  // entry of the target session and the session itself, each asked again whenever needed.
  int32_t GetTargetListKind() override { return GetMailboxListSource(); }
  bool HasServerList() override { return false; }
  ExchangeList* GetTargetExchangeList() override { return list_.get(); }
  // As GetSessionExchangeEntry: an Office 365 list's one entry is named "Office 365", never like
  // the session, and is the entry its mailboxes are mapped from all the same.
  ST_EXCHANGE* GetCurrentTargetExchange() override { return GetSessionExchangeEntry(); }
  // The session once it is logged on; none before.
  CLiveMailboxTarget* GetLiveTarget() override {
    return target_ && target_->Session.m_lpDispatch ? target_.get() : nullptr;
  }
  // With the Office 365 credentials and "Grant full access rights of all Mailboxes to given user"
  // set: one session of the delegate-rights program grants the administrator full access to each
  // mailbox (an archive row: its owner's) that was not granted before. The administrator's own
  // mailbox needs none, and a fresh fetch with the box set granted every mailbox it listed.
  FullAccessRefusals GrantFullAccess(const std::vector<std::shared_ptr<const ST_MAILBOX_DETAIL>>& mailboxes) override;

  // The sheet's stop question: idle, the run state (1 first sends the delegate-rights program
  // its stop), and the steps after Yes.
  bool IsTargetListIdle() const { return idle_.load(); }
  int32_t GetTargetListRunState() const { return runState_.load(); }
  void SetTargetListRunState(int32_t state);
  void SetTargetListStopRequested();

  // The end message's work (also reached through the task window).
  void OnTargetListFetchDone();
  // What the last fetch gave: 1 when the list was obtained / the session is usable.
  int FetchResult() const { return fetchResult_; }
  int SessionResult() const { return sessionResult_; }
  win::HWND GetTaskWindow() const { return taskWindow_.m_hWnd; }

 private:
  class Prompts : public IOstervalPrompts {
   public:
    explicit Prompts(CExportMultipleMailboxInLiveTargetPage& page) : page_(page) {}
    void ShowOstervalMessage(const std::string& text) override;
    bool AskOstervalConfirmation(const std::string& text) override;

   private:
    CExportMultipleMailboxInLiveTargetPage& page_;
  };

  void TargetListThreadProc();
  int FetchTargetMailboxList();
  int FetchProfileMailboxList();
  int FetchOffice365MailboxList();
  void InitTargetSession();
  void ShowWorkerMessage(const std::string& text);
  bool AskWorkerQuestion(const std::string& text);
  void JoinWorker();

  ITargetListPageView& view_;
  WorkerPrompt prompt_;
  std::atomic<int32_t> runState_{kRunStateStop};
  std::atomic<bool> stopRequested_{true};
  std::atomic<bool> idle_{true};
  int fetchResult_ = 0;
  int sessionResult_ = 0;
  bool refreshProfiles_ = true;
  CProfileChoices profiles_;
  std::unique_ptr<CLiveMailboxTarget> target_;
  std::unique_ptr<ExchangeList> list_;
  // The mailboxes (addresses in lower case) whose full access this wizard has granted.
  std::mutex grantedLock_;
  std::set<std::string> granted_;
  Prompts prompts_{*this};
  COffice365MailboxFetcher fetcher_{OstervalClientKind::RestoreConsole, &prompts_};
  CPageNoticeWindow taskWindow_{WM_PAGE_TASK_DONE, [this] { OnTargetListFetchDone(); },
                                [this] { return runState_.load() == kRunStatePaused; }};
  std::thread worker_;
};

}  // namespace restore

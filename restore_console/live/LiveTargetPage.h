#pragma once
// The target page of the export into one live store, without a display: which store (primary
// mailbox, public folders, archive) of which kind of server (Live Exchange, Office 365), reached
// through an Outlook profile of this machine or a named mailbox with its credentials. Next checks
// the entries, works out the run's mode, logs on on a thread of its own and, once the logon is
// back, offers the public-folder mapping and moves on to the status page itself.
//
// The page owns the live target the run writes through: a fresh one on every Next, kept (logged
// on) until the next Next or the end of the page. Later pages reach it through the page, never
// through a pointer of their own.
//
// The task state and the flags are atomics: the user-interface thread writes them, the logon
// thread polls the task state while the wizard's stop question is open.
#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/targets/Office365Credentials.h"  // the refusals of the Office 365 way
#include "platform/ui/logic/SharedText.h"
#include "platform/win/messaging/MessageLoop.h"
#include "restore_console/fetch/FetchProgress.h"  // WM_PAGE_TASK_DONE, the end of a page's task
#include "restore_console/wizards/PageNoticeWindow.h"
#include "restore_console/wizards/RestorePageView.h"

class CLiveMailboxTarget;

namespace restore {

class CSourceFolderTree;

// Task states of a page that runs a background task.
inline constexpr int32_t kPageTaskRunning = 0;
inline constexpr int32_t kPageTaskAtRest = 1;
inline constexpr int32_t kPageTaskPaused = 2;  // the wizard's stop question is open

inline constexpr char kLiveNoProfile[] = "Please Select profile name";
// The page has no buttons to make a profile: the way without one is named instead.
inline constexpr char kLiveNoProfileHint[] =
    "No mail profile is set up for this user. Choose \"Migrate to selected mailbox\" and enter the mailbox and "
    "its credentials.";
inline constexpr char kLiveNoExchange[] = "Please Enter Exchange Name";
inline constexpr char kLiveNoMailbox[] =
    "Please Enter login name of the user whose mailbox is the target, for example john.smith@example.com";
inline constexpr char kLiveNoUserEmail[] = "Please Enter User Email Id";
inline constexpr char kLiveUserEmailNotAddress[] =
    "Please Enter User Email Id as an email address, for example john.smith@example.com";
inline constexpr char kLiveNoHostedPassword[] = "Please Enter Hosted Password";

inline constexpr char kLiveProgressProfile[] = "Please wait while initializing Session for given Profile...";
inline constexpr char kLiveProgressCredential[] = "Please wait while initializing Session for given Credential...";
inline constexpr char kLiveFailProfile[] = "Failed to login to profile. Please verify the profile or login to Outlook.";
inline constexpr char kLiveFailMailbox[] = "Cannot login selected mailbox.";
inline constexpr char kLiveFailHosted[] = "Unable to login to the Hosted mailbox.";
inline constexpr char kLiveStopped[] = "Process has been stopped by the user";

inline constexpr char kLiveMailboxLabel[] = "Mailbox Name";
inline constexpr char kLiveUserEmailLabel[] = "User Email";

// The way to the target (radio group 1083/1084) and the kind of server (hidden list 1092).
inline constexpr int32_t kLiveWayProfile = 0;
inline constexpr int32_t kLiveWayMailbox = 1;
inline constexpr int32_t kLiveKindExchange = 0;
inline constexpr int32_t kLiveKindOffice365 = 1;

// The store list (1096) of a kind, in store-kind order: primary mailbox, public folders, archive.
const std::vector<std::string>& LiveStoreNames(int32_t targetKind);
const std::vector<std::string>& LiveTargetKindNames();
// The run's mode from the way, the kind and the store kind (0..2); 1 for anything else.
int32_t ComputeLiveExportMode(int32_t way, int32_t targetKind, int storeKind);

// Which controls are enabled and shown, as the window applies them.
struct LiveTargetControls {
  bool profileEnabled = false;      // 1085, 1088, 1097
  bool targetKindEnabled = true;    // 1091, 1092 (never shown)
  bool exchangeShown = true;        // 1093, 1070, 1094, 1071, 1098, 1132, 1111
  bool exchangeEnabled = true;
  bool hostedPasswordEnabled = false;  // 1132, 1111 (within the Exchange fields)
  bool office365Shown = false;      // 1089, 1068, 1090, 1069
  bool office365Enabled = false;
  bool storeEnabled = true;         // 1096: another store kind than the command's may be chosen
  std::string mailboxLabel = kLiveMailboxLabel;  // 1094
};

// What the page asks of its window and its wizard. All on the user-interface thread.
class ILiveTargetPageView : public IRestorePageView {
 public:
  // The page, Back and Next on or off; Cancel reads "Cancel" when on and "Stop" when off; the
  // window's close stays enabled.
  virtual void EnablePageNavigation(bool on) = 0;
  // The check tree of the source folder page (the wizard's page 0); null when there is none.
  virtual CSourceFolderTree* SourceFolderTree() = 0;
  // "Public Folder Mapping" over the two lists; the pairs the user made are appended to the two
  // output lists (none when the dialog was closed without OK).
  virtual void RunPublicFolderMapping(const std::vector<std::string>& sources, const std::vector<std::string>& targets,
                                      std::vector<std::string>& mappedSources,
                                      std::vector<std::string>& mappedTargets) = 0;
  // Makes the wizard's status page (page 3) the active one.
  virtual void ActivateStatusPage() = 0;
};

class CExportInLiveExchangeTargetPage {
 public:
  // Makes the page's live target and the window the logon thread's end is posted to (on the
  // calling thread, which must be the one that handles the page's messages).
  explicit CExportInLiveExchangeTargetPage(ILiveTargetPageView& view);
  // Waits for a logon thread that still runs, then lets the live target go.
  ~CExportInLiveExchangeTargetPage();
  CExportInLiveExchangeTargetPage(const CExportInLiveExchangeTargetPage&) = delete;
  CExportInLiveExchangeTargetPage& operator=(const CExportInLiveExchangeTargetPage&) = delete;

  // ---- what the controls show ----
  std::vector<std::string> profileNames;  // 1085
  int profileIndex = -1;
  std::string profileText;                // the profile list's text (read on Next)
  int storeKind = 0;                      // 1096: 0 mailbox, 1 public folders, 2 archive
  int32_t targetKind = kLiveKindExchange; // 1092
  int32_t way = kLiveWayMailbox;          // 1083/1084
  std::string office365User;              // 1068
  std::string office365Password;          // 1069
  std::string exchangeName;               // 1070
  std::string mailboxName;                // 1071: the mailbox, or the user's address when hosted
  int32_t hosted = 0;                     // 1098
  std::string hostedPassword;             // 1111
  std::string profileRadioText;           // 1083
  std::string mailboxRadioText;           // 1084

  // The progress line (1114): the logon thread writes it, the window shows it.
  ui::SharedText& ProgressLine() const { return *progress_; }
  const std::shared_ptr<ui::SharedText>& SharedProgressLine() const { return progress_; }

  // ---- the page's life ----
  // The sheet's mode (1..6) chooses the store list, the kind and the radio texts.
  void OnInitDialog(int32_t sheetMode);
  // While the reload flag is set the profile list is read again.
  void OnSetActive();
  void OnWizardBack() { reload_ = true; }
  // Validates, then starts the logon thread; always stays (the move is made when the logon is
  // back). kRestoreNextStay either way.
  int OnWizardNext();
  void OnRefresh() { ReadProfileList(); }
  void OnProfileWayClicked() { way = kLiveWayProfile; }
  void OnMailboxWayClicked() { way = kLiveWayMailbox; }
  // 1098 clicked to `checked`: the mailbox field is emptied and its label follows the box.
  void OnHostedClicked(bool checked);
  void OnStoreKindChanged(int kind) { storeKind = kind; }
  LiveTargetControls Controls() const;
  // What to do when the user has no mail profile; empty while the list holds one.
  std::string NoProfileHint() const { return profileNames.empty() ? kLiveNoProfileHint : std::string(); }

  // Checks of Next without the logon: replaces the live target, sets its mode, shows the first
  // refusal. True when nothing was refused.
  bool ValidateEntries();

  // ---- for the wizard ----
  bool IsPageIdle() const { return idle_.load(); }
  // The stop question's state (kPageTaskPaused while it is open). An end of the logon that came in
  // while the question was open is handled after the answer, and after what the answer does.
  void SetPageTaskState(int32_t state);
  int32_t GetPageTaskState() const { return taskState_.load(); }
  // After a confirmed stop: the page's stopped flag is set; the view greys Cancel and Close.
  void DisableWizardCancel() { stopped_.store(1); }
  bool IsStopped() const { return stopped_.load() == 1; }
  int32_t GetLogonResult() const { return logonResult_.load(); }
  bool IsReloadPending() const { return reload_; }

  // ---- for the status page ----
  // The target of the run (logged on after a successful Next); never null.
  CLiveMailboxTarget* GetLiveTarget() const { return target_.get(); }
  // 0 for the selected-mailbox way; otherwise the profile name and 1.
  int GetExportProfileName(std::string& profileName) const;

  // The logon thread's end, as its posted message arrives (public for the window's handler).
  void OnPageTaskDone();

 private:

  void ReadProfileList();
  void JoinLogonThread();
  // The logon thread: one logon of the way and kind chosen, then the wait while the stop question
  // is open, then the end posted to the page.
  void LogonThread();
  void MoveOn();

  ILiveTargetPageView& view_;
  std::atomic<int32_t> taskState_{kPageTaskAtRest};
  std::atomic<uint8_t> stopped_{1};
  std::atomic<bool> idle_{true};
  std::atomic<int32_t> logonResult_{0};
  bool reload_ = true;
  std::unique_ptr<CLiveMailboxTarget> target_;
  std::shared_ptr<ui::SharedText> progress_ = std::make_shared<ui::SharedText>();
  std::string logonFailure_;  // written by the logon thread before it posts its end
  std::thread logonThread_;
  CPageNoticeWindow window_{WM_PAGE_TASK_DONE, [this] { OnPageTaskDone(); },
                            [this] { return taskState_.load() == kPageTaskPaused; }};
};

// Waits on a background thread while the page's task state is 2: four 10 ms sleeps with the state
// read after each, then the thread's messages, and again; returns when the state is no longer 2.
void WaitWhilePageTaskPaused(const std::atomic<int32_t>& taskState);

}  // namespace restore

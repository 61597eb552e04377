#pragma once
// The migration profile page of the multi-mailbox export, without a display. The target list page
// leads here when it fetched the list with credentials but could not open the target session with
// them: the user opens it another way, through an existing Outlook profile (proved by opening one
// listed user's mailbox with it) or with other Office 365 credentials. The page renews the target
// list page's session, logs it on on a worker thread, and on success moves to the mapping page.
//
// The session and the list belong to the target list page and are reached through it each time.
// Threads as on that page: one validation thread per Next, the page and Back and Next disabled
// meanwhile, the stop state an atomic, the end a WM_PAGE_TASK_DONE to the page's task window, the
// worker's boxes through `prompt` on the user-interface thread.
#include <atomic>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "restore_console/fetch/FetchProgress.h"  // WM_PAGE_TASK_DONE, the end of a page's task
#include "restore_console/multi/TargetListPage.h"
#include "restore_console/wizards/PageNoticeWindow.h"

namespace restore {

inline constexpr char kTextSelectValidateUser[] = "Please Select a Profile to validate Office 365 MB";
inline constexpr char kTextNoProfileForMigration[] =
    "No mail profile is set up for this user. Make one with \"New\", or choose \"Create New Profile For "
    "Migration\" and enter the Office 365 credentials.";
inline constexpr char kTextHostedLogonFailed[] = "Unable to login to the Hosted mailbox.";

// The message after an existing profile that logs on but cannot open the validate user's mailbox.
std::string MakeProfileNotOnlineText(const std::string& profile, const std::string& user);
// The note naming the user for whom no session was opened.
std::string MakeProfileNoteText(const std::string& user);

// The first primary mailbox record of the list's entries, in order, whose display name or e-mail
// address equals the user (trimmed, without regard to letter case), with its entry's name; none
// for no list. Archive rows are passed over.
struct ValidateUserMailbox {
  std::shared_ptr<const ST_MAILBOX_DETAIL> record;
  std::string serverName;
};
ValidateUserMailbox FindValidateUserMailbox(const ExchangeList* list, const std::string& user);

struct ProfilePageInput {
  int profileChoice = 1;  // 0 existing profile, 1 new credentials
  std::string profile;        // combo 1085
  std::string validateUser;   // combo 1101
  std::string office365User;  // combo 1099
  std::string office365Password;
};

class CExportMultipleMailboxInLiveProfilePage {
 public:
  CExportMultipleMailboxInLiveProfilePage(IMultiMailboxPageView& view, CExportMultipleMailboxInLiveTargetPage& owner,
                                          WorkerPrompt prompt);
  ~CExportMultipleMailboxInLiveProfilePage();
  CExportMultipleMailboxInLiveProfilePage(const CExportMultipleMailboxInLiveProfilePage&) = delete;
  CExportMultipleMailboxInLiveProfilePage& operator=(const CExportMultipleMailboxInLiveProfilePage&) = delete;

  ProfilePageInput input;

  void OnInitDialog();
  // While the refresh flag is set: the profiles, the users of the list's first entry (primary
  // mailboxes only), the target list page's user and password, the validate user and the note.
  void OnSetActive();
  ui::WizardMove OnWizardBack();
  ui::WizardMove OnWizardNext();
  void RefreshProfiles() { profiles_.Refresh(); }
  std::string CheckProfileInput() const;

  // The profiles of the list (1085), with the buttons New, Edit and Remove.
  CProfileChoices& Profiles() { return profiles_; }
  const std::list<std::string>& ProfileNames() const { return profiles_.Names(); }
  int DefaultProfileIndex() const { return profiles_.SelectedIndex(); }
  // What to do when the user has no mail profile; empty while there is one.
  std::string NoProfileHint() const;
  const std::vector<std::string>& UserAddresses() const { return userAddresses_; }
  int ValidateUserIndex() const { return validateUserIndex_; }  // -1: none
  const std::string& NoteText() const { return note_; }
  bool RefreshPending() const { return refresh_; }

  // The sheet's stop question.
  bool IsIdle() const { return idle_.load(); }
  int32_t GetStopState() const { return stopState_.load(); }
  // The stop question's state (kRunStatePaused while it is open). An end of the validation that
  // came in while the question was open is handled after the answer, and after what it does.
  void SetStopState(int32_t state);
  void StopSteps();

  void OnValidationDone();
  int ValidationResult() const { return validationResult_; }
  win::HWND GetTaskWindow() const { return taskWindow_.m_hWnd; }

 private:

  void ValidationThreadProc();
  int ValidateProfileChoice();
  int LogonWithExistingProfile(CLiveMailboxTarget& target);
  int LogonWithOffice365Credentials(CLiveMailboxTarget& target);
  void ShowWorkerMessage(const std::string& text);

  IMultiMailboxPageView& view_;
  CExportMultipleMailboxInLiveTargetPage& owner_;
  WorkerPrompt prompt_;
  std::atomic<int32_t> stopState_{kRunStateStop};
  std::atomic<bool> ended_{true};
  std::atomic<bool> idle_{true};
  int validationResult_ = 0;
  bool refresh_ = true;
  CProfileChoices profiles_;
  std::vector<std::string> userAddresses_;
  int validateUserIndex_ = -1;
  std::string note_ = "Note: ";
  CPageNoticeWindow taskWindow_{WM_PAGE_TASK_DONE, [this] { OnValidationDone(); },
                                [this] { return stopState_.load() == kRunStatePaused; }};
  std::thread worker_;
};

}  // namespace restore

/*
 * Proves on a worker thread that the chosen profile or credentials open a mailbox session, and
 * moves the wizard on when they do. OnSetActive fills the input from the owner page; OnWizardNext
 * checks it, has the owner make a new session and starts the worker; OnValidationDone joins the
 * worker and acts on the outcome. The atomics stopState_, ended_ and idle_ are shared between the
 * threads, while validationResult_ is plain: the worker writes it before it posts its end message,
 * and the page reads it after the join.
 */
#include "restore_console/multi/ProfilePage.h"

#include "platform/win/Text.h"
#include "restore_console/fetch/FetchProgress.h"

namespace restore {

namespace {

// Replaces each occurrence of the tag. The search resumes behind the inserted value, so a value
// that itself holds the tag is not expanded again and the loop ends.
std::string ReplaceTag(std::string text, const std::string& tag, const std::string& value) {
  for (std::size_t at = text.find(tag); at != std::string::npos; at = text.find(tag, at + value.size()))
    text.replace(at, tag.size(), value);
  return text;
}

std::string Folded(const std::string& text) { return win::ToLower(win::Trim(text)); }

}  // namespace

std::string MakeProfileNotOnlineText(const std::string& profile, const std::string& user) {
  return ReplaceTag(ReplaceTag("\"<<PN>>\" is not an online profile, or may be profile cannot validate given "
                               "\"<<PU>>\" user mailbox. Please select another Profile, or change the Validate User.",
                               "<<PN>>", profile),
                    "<<PU>>", user);
}

std::string MakeProfileNoteText(const std::string& user) {
  return ReplaceTag("Note: The software cannot create Profile for the Office 365 user \"<<OU>>\". Please Select "
                    "Different Office356 credentials or you can use Existing Office 365 Profile for extracting Office "
                    "365 Mailboxes.",
                    "<<OU>>", user);
}

ValidateUserMailbox FindValidateUserMailbox(const ExchangeList* list, const std::string& user) {
  if (!list) return {};
  const std::string wanted = Folded(user);
  for (const auto& entry : *list)
    for (const auto& record : entry->mailboxes)
      // An archive row carries its owner's address too and comes before the mailbox; the user
      // chosen to prove the profile is the mailbox itself.
      if (GetArchiveOwner(*record).empty() &&
          (Folded(record->strDisplayName) == wanted || Folded(record->strEmailAddress) == wanted))
        return {record, entry->strName};
  return {};
}

CExportMultipleMailboxInLiveProfilePage::CExportMultipleMailboxInLiveProfilePage(
    IMultiMailboxPageView& view, CExportMultipleMailboxInLiveTargetPage& owner, WorkerPrompt prompt)
    : view_(view), owner_(owner), prompt_(std::move(prompt)) {}

CExportMultipleMailboxInLiveProfilePage::~CExportMultipleMailboxInLiveProfilePage() {
  // A logon cannot be cut short: it is waited for.
  stopState_.store(kRunStateStop);
  // The worker uses members of this page and posts to its task window, so it must end before they
  // are destroyed. The stop state stored above also frees a worker held in WaitWhileRunPaused;
  // with the state left at paused this join would not return.
  if (worker_.joinable()) worker_.join();
}

void CExportMultipleMailboxInLiveProfilePage::OnInitDialog() {
  if (!taskWindow_.m_hWnd) taskWindow_.Create();
  view_.SetStatusText(std::string());
  input.profileChoice = 1;
}

std::string CExportMultipleMailboxInLiveProfilePage::NoProfileHint() const {
  return profiles_.IsEmpty() ? kTextNoProfileForMigration : std::string();
}

void CExportMultipleMailboxInLiveProfilePage::OnSetActive() {
  if (!refresh_) return;
  // Cleared first, so that without a list the index stays -1 and the validate user empty, which
  // CheckProfileInput refuses for an existing profile.
  userAddresses_.clear();
  validateUserIndex_ = -1;
  RefreshProfiles();
  const std::unique_ptr<ExchangeList>& list = *owner_.GetSourceMailboxList();
  if (list && !list->empty()) {
    for (const auto& record : list->front()->mailboxes)
      if (GetArchiveOwner(*record).empty()) userAddresses_.push_back(record->strEmailAddress);
  }
  input.office365Password = owner_.GetOffice365Password();
  input.office365User = owner_.GetOffice365User();
  const std::string prefix = win::ToLower(input.office365User);
  for (std::size_t i = 0; i < userAddresses_.size(); ++i) {
    if (win::ToLower(userAddresses_[i]).rfind(prefix, 0) == 0) {
      validateUserIndex_ = static_cast<int>(i);
      break;
    }
  }
  input.validateUser = validateUserIndex_ >= 0 ? userAddresses_[validateUserIndex_] : std::string();
  input.profile = profiles_.SelectedName();
  note_ = MakeProfileNoteText(input.office365User);
}

ui::WizardMove CExportMultipleMailboxInLiveProfilePage::OnWizardBack() {
  // The list and the credentials can change on that page, so the next OnSetActive has to read them
  // again.
  refresh_ = true;
  return ui::WizardMove::Page(kMultiPageTargetList);
}

std::string CExportMultipleMailboxInLiveProfilePage::CheckProfileInput() const {
  if (input.profileChoice == 0) {
    if (input.profile.empty()) return profiles_.IsEmpty() ? kTextNoProfileForMigration : kTextSelectProfile;
    if (input.validateUser.empty()) return kTextSelectValidateUser;
    return std::string();
  }
  return CheckOffice365Credentials(input.office365User, input.office365Password);
}

ui::WizardMove CExportMultipleMailboxInLiveProfilePage::OnWizardNext() {
  if (!idle_.load()) return ui::WizardMove::Refuse();
  const std::string failure = CheckProfileInput();
  if (!failure.empty()) {
    view_.ShowMessage(failure);
    return ui::WizardMove::Refuse();
  }
  // Assigning to a std::thread that is still joinable would terminate the program.
  if (worker_.joinable()) worker_.join();
  // This destroys the former session, so it comes before the start of the worker, which takes its
  // pointer from the owner.
  owner_.RenewTargetSession();
  stopState_.store(kRunStateRun);
  ended_.store(false);
  idle_.store(false);
  validationResult_ = 0;
  view_.SetWizardPageIdle(false);
  worker_ = std::thread([this] { ValidationThreadProc(); });
  // Refused although the input is good: OnValidationDone shows the next page once the worker has
  // ended.
  return ui::WizardMove::Refuse();
}

void CExportMultipleMailboxInLiveProfilePage::StopSteps() {
  view_.ShowStopRequested();
  // This does not interrupt a logon; it makes OnValidationDone report the stop even when the
  // validation succeeds.
  ended_.store(true);
}

void CExportMultipleMailboxInLiveProfilePage::ValidationThreadProc() {
  validationResult_ = ValidateProfileChoice();
  // Holds the end message back while the stop question is open, so that the answer is known before
  // the outcome is handled.
  WaitWhileRunPaused(stopState_);
  win::PostMessage(taskWindow_.m_hWnd, WM_PAGE_TASK_DONE, 0, 0);
}

void CExportMultipleMailboxInLiveProfilePage::ShowWorkerMessage(const std::string& text) {
  if (prompt_) prompt_(text, std::string(), ui::MsgButtons::Ok);
}

int CExportMultipleMailboxInLiveProfilePage::ValidateProfileChoice() {
  CLiveMailboxTarget* target = owner_.GetTargetSession();
  if (!target) return 0;
  if (input.profileChoice == 0) {
    view_.SetStatusText(kTextInitProfileSession);
    return LogonWithExistingProfile(*target);
  }
  view_.SetStatusText(kTextInitCredentialSession);
  return LogonWithOffice365Credentials(*target);
}

int CExportMultipleMailboxInLiveProfilePage::LogonWithExistingProfile(CLiveMailboxTarget& target) {
  if (input.profile.empty() || input.validateUser.empty()) return 0;
  std::string errorText;
  if (!target.LogonExistingProfile(input.profile, errorText, 0)) {
    ShowWorkerMessage(errorText.empty() ? kTextProfileLogonFailed : errorText);
    return 0;
  }
  target.SetLiveTargetOption(kMailboxListByNameAlt);
  const ValidateUserMailbox found = FindValidateUserMailbox(owner_.GetSourceMailboxList()->get(), input.validateUser);
  // Logging on is not enough: the result is 1 only when the user's mailbox opens too. A user
  // missing from the list ends in the same message as a mailbox that does not open.
  if (found.record && target.OpenTargetMailbox(errorText, 0, found.record, found.serverName) == 1) return 1;
  ShowWorkerMessage(MakeProfileNotOnlineText(input.profile, input.validateUser));
  return 0;
}

int CExportMultipleMailboxInLiveProfilePage::LogonWithOffice365Credentials(CLiveMailboxTarget& target) {
  if (input.office365User.empty() || input.office365Password.empty()) return 0;
  std::string errorText;
  if (target.LogonHostedMailbox(input.office365User, input.office365Password, errorText, 0)) return 1;
  ShowWorkerMessage(errorText.empty() ? kTextHostedLogonFailed : errorText);
  return 0;
}

void CExportMultipleMailboxInLiveProfilePage::SetStopState(int32_t state) {
  stopState_.store(state);
  // The new state is stored first because the task window's hold test reads it.
  if (state != kRunStatePaused) taskWindow_.ReleaseHeld();
}

void CExportMultipleMailboxInLiveProfilePage::OnValidationDone() {
  if (worker_.joinable()) worker_.join();
  idle_.store(true);
  stopState_.store(kRunStateStop);
  view_.SetWizardPageIdle(true);
  view_.SetStatusText(std::string());
  // A stop wins over a validation that succeeded meanwhile. After a failed logon the page just
  // becomes usable again, as the worker has already passed on the message.
  if (ended_.load()) {
    view_.ShowMessage(kTextStoppedByUser);
  } else if (validationResult_ == 1) {
    if (CLiveMailboxTarget* target = owner_.GetTargetSession()) target->SetLiveTargetOption(kMailboxListByNameAlt);
    // Coming back from the mapping page then keeps the user's choices, since OnSetActive returns
    // at once.
    refresh_ = false;
    view_.ShowWizardPage(kMultiPageMapping);
  }
  ended_.store(true);
}

}  // namespace restore

/*
 * Fetches the list of target mailboxes on a worker thread, from a mail profile or from Office 365,
 * and opens the session that the export writes through. OnWizardNext checks the input and starts
 * the worker; the worker fills list_, logs target_ on and posts its end; OnTargetListFetchDone
 * joins it and picks the next page. The list and the session outlive the fetch, because later
 * pages reach them through this one. GrantFullAccess can follow for chosen mailboxes and uses
 * granted_, under its lock, to leave out those already granted.
 */
#include "restore_console/multi/TargetListPage.h"

#include <chrono>
#include <map>
#include <utility>

#include "common/office365/OstervalProtocol.h"
#include "platform/win/Text.h"
#include "restore_console/fetch/FetchProgress.h"

namespace restore {

std::string TrimText(const std::string& text) { return win::Trim(text); }

CExportMultipleMailboxInLiveTargetPage::CExportMultipleMailboxInLiveTargetPage(ITargetListPageView& view,
                                                                               WorkerPrompt prompt)
    : view_(view), prompt_(std::move(prompt)), target_(std::make_unique<CLiveMailboxTarget>()) {}

CExportMultipleMailboxInLiveTargetPage::~CExportMultipleMailboxInLiveTargetPage() {
  if (worker_.joinable()) {
    // The stop state ends a pause, and the request to the fetcher asks a running fetch to end, so
    // that the join does not wait for the whole list. The session and the list are released after
    // the join because the worker uses both.
    runState_.store(kRunStateStop);
    stopRequested_.store(true);
    fetcher_.SendOstervalRequest2069();
    JoinWorker();
  }
  target_.reset();
  FreeExchangeList(list_);
}

void CExportMultipleMailboxInLiveTargetPage::Prompts::ShowOstervalMessage(const std::string& text) {
  page_.ShowWorkerMessage(text);
}

bool CExportMultipleMailboxInLiveTargetPage::Prompts::AskOstervalConfirmation(const std::string& text) {
  return page_.AskWorkerQuestion(text);
}

void CExportMultipleMailboxInLiveTargetPage::ShowWorkerMessage(const std::string& text) {
  if (prompt_) prompt_(text, std::string(), ui::MsgButtons::Ok);
}

bool CExportMultipleMailboxInLiveTargetPage::AskWorkerQuestion(const std::string& text) {
  // Without a prompt the answer counts as No, so nothing that needs consent goes ahead.
  return prompt_ && prompt_(text, "Confirmation", ui::MsgButtons::YesNo) == ui::IDYES;
}

void CExportMultipleMailboxInLiveTargetPage::OnInitDialog() {
  if (!taskWindow_.m_hWnd) taskWindow_.Create();
  view_.SetStatusText(std::string());
}

// Polls every 10 ms and hands back the first state that is not paused. It blocks its thread, so it
// belongs on a worker: the answer that ends the pause comes from the user interface.
int32_t WaitWhileRunPaused(const std::atomic<int32_t>& runState) {
  for (;;) {
    const int32_t state = runState.load();
    if (state != kRunStatePaused) return state;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::string CExportMultipleMailboxInLiveTargetPage::NoProfileHint() const {
  return profiles_.IsEmpty() ? kTextNoProfileForList : std::string();
}

void CExportMultipleMailboxInLiveTargetPage::OnSetActive() {
  if (refreshProfiles_) RefreshProfiles();
}

ui::WizardMove CExportMultipleMailboxInLiveTargetPage::OnWizardBack() {
  refreshProfiles_ = true;
  return ui::WizardMove::Next();
}

std::string CExportMultipleMailboxInLiveTargetPage::NoteText() const {
  return input.addressList ? kTextNoteAddressList : kTextNoteStores;
}

// The source choice decides first: with 1 the address list flag is ignored. Otherwise the flag
// selects between the profile's address list (1) and its stores.
int32_t CExportMultipleMailboxInLiveTargetPage::GetMailboxListSource() const {
  if (input.sourceChoice == 1) return kListSourceOffice365;
  return input.addressList == 1 ? kListSourceProfileAddressList : kListSourceProfileStores;
}

// Returns the first failure as the text to show, or an empty string when the input will do. The
// fields are trimmed in place, so the worker later logs on with the same text that was checked
// here. A profile source needs nothing but a profile; the credentials, server and session profile
// are checked for Office 365 alone.
std::string CExportMultipleMailboxInLiveTargetPage::ValidateTargetListInput() {
  input.office365User = TrimText(input.office365User);
  input.office365Password = TrimText(input.office365Password);
  input.server = TrimText(input.server);
  // With no profile at all, the page says what to do instead of asking for a choice it lacks.
  const std::string selectProfile = profiles_.IsEmpty() ? kTextNoProfileForList : kTextSelectProfile;
  if (GetMailboxListSource() != kListSourceOffice365) return input.profile.empty() ? selectProfile : "";
  const std::string credentials = CheckOffice365Credentials(input.office365User, input.office365Password);
  if (!credentials.empty()) return credentials;
  if (input.server.empty()) return kTextEnterOffice365Server;
  // The administrator's password goes to this server: only a name that the client sends over a
  // checked TLS connection (a host, or an https address) is taken.
  if (!osterval::IsValidServerText(input.server)) return kTextOffice365ServerForm;
  if (input.latestOutlook && input.sessionProfile.empty()) return selectProfile;
  return std::string();
}

ui::WizardMove CExportMultipleMailboxInLiveTargetPage::OnWizardNext() {
  if (!idle_.load()) return ui::WizardMove::Refuse();
  const std::string failure = ValidateTargetListInput();
  if (!failure.empty()) {
    view_.ShowMessage(failure);
    return ui::WizardMove::Refuse();
  }
  // Joined before the assignment below, since a joinable std::thread cannot be assigned to. The
  // flags and results are reset before the new worker starts because it reads and writes them.
  JoinWorker();
  runState_.store(kRunStateRun);
  stopRequested_.store(false);
  idle_.store(false);
  fetchResult_ = 0;
  sessionResult_ = 0;
  view_.SetWizardPageIdle(false);
  worker_ = std::thread([this] { TargetListThreadProc(); });
  return ui::WizardMove::Refuse();  // the end message moves the wizard on
}

void CExportMultipleMailboxInLiveTargetPage::SetTargetListRunState(int32_t state) {
  // A stop also has to reach the fetcher, which does its work inside one long call and is told by
  // this request.
  if (state == kRunStateStop) fetcher_.SendOstervalRequest2069();
  runState_.store(state);
  // Must follow the store: the held end message is let go once the state it was held for is over.
  if (state != kRunStatePaused) taskWindow_.ReleaseHeld();
}

void CExportMultipleMailboxInLiveTargetPage::SetTargetListStopRequested() {
  view_.ShowStopRequested();
  // Read by OnTargetListFetchDone, which then shows the stop message instead of moving on.
  stopRequested_.store(true);
}

void CExportMultipleMailboxInLiveTargetPage::TargetListThreadProc() {
  int result = FetchTargetMailboxList();
  // The session is opened only for a list that arrived and a run that was not stopped; an open
  // stop question is waited out first.
  if (result == 1 && WaitWhileRunPaused(runState_) == kRunStateRun) InitTargetSession();
  // A stop during the session's logon discards the result, even though the list is complete.
  if (WaitWhileRunPaused(runState_) == kRunStateStop) result = 0;
  WaitWhileRunPaused(runState_);
  // Stored before the post, as the page reads it when the message arrives.
  fetchResult_ = result;
  win::PostMessage(taskWindow_.m_hWnd, WM_PAGE_TASK_DONE, 0, 0);
}

int CExportMultipleMailboxInLiveTargetPage::FetchTargetMailboxList() {
  if (GetMailboxListSource() == kListSourceOffice365) {
    view_.SetStatusText(kTextFetchingOffice365);
    return FetchOffice365MailboxList();
  }
  view_.SetStatusText(kTextFetchingProfile);
  ResetExchangeList(list_);
  return FetchProfileMailboxList();
}

// Logs on even when a stored list is then taken, because target_ stays in use as the export's
// session. Address list and store listings need different logons, so the kind chosen here also
// decides which fill method runs.
int CExportMultipleMailboxInLiveTargetPage::FetchProfileMailboxList() {
  const std::string profile = input.profile;
  if (profile.empty()) return 0;
  const bool addressList = GetMailboxListSource() == kListSourceProfileAddressList;
  target_ = std::make_unique<CLiveMailboxTarget>();
  std::string errorText;
  const bool logged = addressList ? target_->LogonProfileMultiMailbox(profile, errorText, 0)
                                  : target_->LogonExistingProfile(profile, errorText, 0);
  if (!logged) {
    ShowWorkerMessage(errorText.empty() ? kTextProfileLogonFailed : errorText);
    return 0;
  }
  const MailboxListSourceKind kind =
      addressList ? MailboxListSourceKind::ProfileAddressList : MailboxListSourceKind::ProfileMailboxes;
  const std::string cachePath = GetMailboxListCachePath(MakeMailboxListCacheKey(kind, profile));
  if (OfferMailboxListCache(cachePath, kind, [this](const std::string& q) { return AskWorkerQuestion(q); }, list_)) {
    // The origin a listing of this kind would have set.
    target_->SetLiveTargetOption(kMailboxListFromProfile);
    if (addressList) target_->SetLiveTargetOption(kMailboxListFromAddressBook);
    return 1;
  }
  errorText.clear();
  const bool listed =
      addressList ? target_->FillGALMailboxList(errorText, list_) : target_->FillProfileMailboxList(errorText, list_);
  if (!listed) {
    ShowWorkerMessage(errorText.empty() ? kTextNoMailboxFound : errorText);
    return 0;
  }
  // Written after a successful listing only, so a failed one never replaces a stored list.
  WriteMailboxListCache(cachePath, list_.get());
  return 1;
}

int CExportMultipleMailboxInLiveTargetPage::FetchOffice365MailboxList() {
  ResetExchangeList(list_);
  {
    std::lock_guard<std::mutex> lock(grantedLock_);
    // Grants recorded for an earlier list or account must not carry over, or GrantFullAccess would
    // skip mailboxes that still need rights.
    granted_.clear();
  }
  fetcher_.ResetOffice365MailboxFetcher();
  const std::string cachePath =
      GetMailboxListCachePath(MakeMailboxListCacheKey(MailboxListSourceKind::Office365, input.office365User));
  // A list taken from the cache returns before any grant is recorded, so granted_ stays empty and
  // GrantFullAccess later asks for each chosen mailbox.
  if (OfferMailboxListCache(cachePath, MailboxListSourceKind::Office365,
                            [this](const std::string& q) { return AskWorkerQuestion(q); }, list_))
    return 1;
  std::string errorText;
  const bool fetched = fetcher_.FetchOffice365Mailboxes(input.office365User, input.office365Password, errorText,
                                                        *list_, &prompts_, input.grantFullAccess, input.server, true);
  fetcher_.ResetOffice365MailboxFetcher();
  if (!fetched) {
    ShowWorkerMessage(errorText);
    return 0;
  }
  if (input.grantFullAccess == 1) {
    // The list command granted full access to every mailbox it listed.
    std::lock_guard<std::mutex> lock(grantedLock_);
    for (const auto& entry : *list_)
      for (const auto& record : entry->mailboxes) granted_.insert(win::ToLower(win::Trim(record->strEmailAddress)));
  }
  // A list that arrived is used even when a stop was asked for meanwhile.
  runState_.store(kRunStateRun);
  // Without this, OnTargetListFetchDone would show the stop message and drop the list.
  stopRequested_.store(false);
  idle_.store(false);
  WriteMailboxListCache(cachePath, list_.get());
  return 1;
}

void CExportMultipleMailboxInLiveTargetPage::InitTargetSession() {
  if (GetMailboxListSource() != kListSourceOffice365) {
    // The profile fetch has already logged target_ on, so there is nothing left to open.
    sessionResult_ = 1;
    return;
  }
  view_.SetStatusText(kTextInitCredentialSession);
  target_->SetLiveTargetOption(kMailboxListByNameAlt);
  // Closes what an earlier run may have left open before the same target logs on again.
  target_->CloseLiveTarget();
  std::string errorText;
  bool logged = false;
  if (input.latestOutlook) {
    view_.SetStatusText(kTextInitProfileSession);
    logged = target_->LogonExistingProfile(input.sessionProfile, errorText, 0);
  } else {
    logged = target_->LogonHostedMailbox(input.office365User, input.office365Password, errorText, 0);
  }
  if (!logged) target_->CloseLiveTarget();  // the migration profile page opens it another way
  // A failure here leaves the fetch result at 1: the list is kept, and OnTargetListFetchDone leads
  // to the migration profile page instead of the mapping page.
  sessionResult_ = logged ? 1 : 0;
}

// Returns the rows whose rights could not be granted, each with its error text; an empty result
// means no refusal, or nothing to do. The keys point into the caller's records, so those must
// outlive the result.
FullAccessRefusals CExportMultipleMailboxInLiveTargetPage::GrantFullAccess(
    const std::vector<std::shared_ptr<const ST_MAILBOX_DETAIL>>& mailboxes) {
  FullAccessRefusals refused;
  if (GetMailboxListSource() != kListSourceOffice365 || input.grantFullAccess != 1) return refused;
  const std::string delegate = input.office365User;
  // The mailboxes to grant, by their address in lower case: the address as listed, and the rows
  // it stands for.
  std::map<std::string, std::pair<std::string, std::vector<const ST_MAILBOX_DETAIL*>>> wanted;
  {
    std::lock_guard<std::mutex> lock(grantedLock_);
    for (const auto& mailbox : mailboxes) {
      if (!mailbox) continue;
      // An archive's rights are its owner's.
      const std::string address =
          win::Trim(GetArchiveOwner(*mailbox).empty() ? mailbox->strEmailAddress : GetArchiveOwner(*mailbox));
      const std::string key = win::ToLower(address);
      // Skips rows without an address, the signed-in user's own mailbox and those granted before.
      if (key.empty() || key == win::ToLower(delegate) || granted_.count(key) != 0) continue;
      auto& [listed, rows] = wanted[key];
      if (listed.empty()) listed = address;
      rows.push_back(mailbox.get());
    }
  }
  if (wanted.empty()) return refused;
  std::string openError;
  // The lock is not held from here on, except to record a grant, so that slow requests do not
  // block other users of granted_.
  const bool open = fetcher_.EnsureOstervalRunning() &&
                    fetcher_.OpenOstervalSession(delegate, input.office365Password, openError, input.server, true);
  for (const auto& [key, mailbox] : wanted) {
    // When no session opened, each wanted mailbox is refused with the error of the opening.
    std::string error = openError;
    if (open && fetcher_.AddFullAccessRights(delegate, mailbox.first, error)) {
      std::lock_guard<std::mutex> lock(grantedLock_);
      granted_.insert(key);
      continue;
    }
    if (error.empty()) error = kTextGrantFailed;
    for (const ST_MAILBOX_DETAIL* row : mailbox.second) refused[row] = error;
  }
  fetcher_.ResetOffice365MailboxFetcher();
  return refused;
}

void CExportMultipleMailboxInLiveTargetPage::JoinWorker() {
  if (worker_.joinable()) worker_.join();
}

// Joins first, so that the worker's plain result fields can be read. A stop takes precedence over
// a list that arrived; a failed fetch stays on this page, its message already passed on by the
// worker.
void CExportMultipleMailboxInLiveTargetPage::OnTargetListFetchDone() {
  JoinWorker();
  idle_.store(true);
  runState_.store(kRunStateStop);
  view_.SetWizardPageIdle(true);
  view_.SetStatusText(std::string());
  if (stopRequested_.load()) {
    view_.ShowMessage(kTextStoppedByUser);
  } else if (fetchResult_ == 1) {
    // The profile list and its selection are kept when the user comes back from a later page.
    refreshProfiles_ = false;
    view_.SetMappingRefresh();
    if (sessionResult_ == 1) {
      view_.SetMappingBackPage();
      view_.ShowWizardPage(kMultiPageMapping);
    } else {
      view_.ShowWizardPage(kMultiPageMigrationProfile);
    }
  }
  // Back to the resting state; OnWizardNext clears it for the next run.
  stopRequested_.store(true);
}

ST_EXCHANGE* CExportMultipleMailboxInLiveTargetPage::GetSessionExchangeEntry() {
  // Without a target the search runs with an empty name.
  return FindExchangeEntryByName(list_.get(), target_ ? target_->GetLiveSessionIdentity() : std::string());
}

// The mode is written whatever the return value, which tells whether the source is a profile
// (choice 0). A null pointer is allowed.
bool CExportMultipleMailboxInLiveTargetPage::GetTargetMailboxMode(int* mode) const {
  if (mode) *mode = kTargetOffice365Mailbox;
  return input.sourceChoice == 0;
}

// The former session is destroyed, so pointers from earlier calls become invalid. No worker may be
// using the session at that time.
CLiveMailboxTarget* CExportMultipleMailboxInLiveTargetPage::RenewTargetSession() {
  target_ = std::make_unique<CLiveMailboxTarget>();
  return target_.get();
}

}  // namespace restore

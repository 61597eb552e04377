/*
 * Gathers the target of a live export and tries the logon on a thread of its own before the wizard
 * goes on. OnWizardNext checks the entries, disables the page and starts the thread, which stores
 * its result and posts a message. OnPageTaskDone then joins it, enables the page and either moves
 * on or shows why not. The entries need no lock because the page stays disabled meanwhile. The
 * task state is atomic, since a stop question changes it while the thread reads it.
 */
#include "restore_console/live/LiveTargetPage.h"

#include <chrono>

#include "common/targets/LiveMailboxTarget.h"
#include "restore_console/tree/SourceFolderTree.h"

namespace restore {

// The order is that of storeKind: 0 mailbox, 1 public folder, 2 archive. Any kind but Office 365
// gets the Exchange names.
const std::vector<std::string>& LiveStoreNames(int32_t targetKind) {
  static const std::vector<std::string> kExchange = {"Live Exchange Mailbox Store", "Live Exchange Public Folder Store",
                                                     "Live Exchange Archive Mailbox Store"};
  static const std::vector<std::string> kOffice365 = {"Office 365 Mailbox Store", "Office 365 Public Folder Store",
                                                      "Office 365 Archive mailbox Store"};
  return targetKind == kLiveKindOffice365 ? kOffice365 : kExchange;
}

const std::vector<std::string>& LiveTargetKindNames() {
  static const std::vector<std::string> kNames = {"Live Exchange", "Office 365"};
  return kNames;
}

// Adds the store kind to the first mode of its side, so the three modes of a side must stay
// consecutive and in store order. Store 2 on the mailbox way gives kTargetOffice365Mailbox + 2 for
// Office 365; on the profile way it gives kTargetMailbox + 2 whatever the kind.
int32_t ComputeLiveExportMode(int32_t way, int32_t targetKind, int storeKind) {
  if (storeKind < 0 || storeKind > 2) return kTargetMailbox;
  // A profile is always the Exchange side of the table: the profile's own account decides where
  // it logs on.
  if (way == kLiveWayMailbox && targetKind == kLiveKindOffice365) return kTargetOffice365Mailbox + storeKind;
  if (way == kLiveWayProfile || (way == kLiveWayMailbox && targetKind == kLiveKindExchange))
    return kTargetMailbox + storeKind;
  return kTargetMailbox;
}

void WaitWhilePageTaskPaused(const std::atomic<int32_t>& taskState) {
  while (taskState.load() == kPageTaskPaused) {
    // Looks at the state every 10 ms and lets waiting messages through after four looks, about
    // every 40 ms. Any state other than paused ends the wait.
    for (int i = 0; i < 4; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (taskState.load() != kPageTaskPaused) return;
    }
    win::PumpWaitingMessages();
  }
}

CExportInLiveExchangeTargetPage::CExportInLiveExchangeTargetPage(ILiveTargetPageView& view)
    : view_(view), target_(std::make_unique<CLiveMailboxTarget>()) {
  window_.Create();
}

// Destroying a std::thread that is still joinable ends the program, and the thread uses this
// object's members, so the destructor waits for it.
CExportInLiveExchangeTargetPage::~CExportInLiveExchangeTargetPage() { JoinLogonThread(); }

void CExportInLiveExchangeTargetPage::JoinLogonThread() {
  if (logonThread_.joinable()) logonThread_.join();
}

// The reverse of ComputeLiveExportMode: splits the sheet's mode into side and store. A mode
// outside both ranges falls back to the Exchange mailbox, store 0.
void CExportInLiveExchangeTargetPage::OnInitDialog(int32_t sheetMode) {
  progress_->Set(std::string());
  const bool office365 = sheetMode >= kTargetOffice365Mailbox && sheetMode <= kTargetOffice365Archive;
  targetKind = office365 ? kLiveKindOffice365 : kLiveKindExchange;
  if (office365) {
    storeKind = sheetMode - kTargetOffice365Mailbox;
    profileRadioText = "Migrate to default store (Office 365 online profile)";
    mailboxRadioText = "Migrate to selected mailbox (Office 365 Mailbox)";
  } else {
    storeKind = (sheetMode >= kTargetMailbox && sheetMode <= kTargetArchive) ? sheetMode - kTargetMailbox : 0;
    profileRadioText = "Migrate to default store (Microsoft Exchange online profile)";
    mailboxRadioText = "Migrate to selected mailbox (Live Exchange)";
  }
  way = kLiveWayMailbox;
}

void CExportInLiveExchangeTargetPage::OnSetActive() {
  // Read on each entry until a logon has succeeded; after that, coming back keeps the profile the
  // user chose.
  if (reload_) ReadProfileList();
}

void CExportInLiveExchangeTargetPage::ReadProfileList() {
  // A target of its own: listing the profiles must not touch the one a logon may have made.
  CLiveMailboxTarget lister;
  std::list<std::string> names;
  std::string defaultName, error;
  lister.ListMAPIProfiles(names, defaultName, error);
  profileNames.clear();
  for (const std::string& name : names)
    if (!name.empty()) profileNames.push_back(name);
  // The first profile is chosen unless the default is in the list: A, B, C with default B gives 1,
  // an unlisted default gives 0, and an empty list gives -1 with an empty text.
  profileIndex = profileNames.empty() ? -1 : 0;
  for (std::size_t i = 0; i < profileNames.size(); ++i) {
    if (profileNames[i] == defaultName) {
      profileIndex = static_cast<int>(i);
      break;
    }
  }
  profileText = profileIndex >= 0 ? profileNames[static_cast<std::size_t>(profileIndex)] : std::string();
}

void CExportInLiveExchangeTargetPage::OnHostedClicked(bool checked) {
  hosted = checked ? 1 : 0;
  // The same field holds a mailbox name or, when hosted, a user's e-mail address, so the old entry
  // does not fit the new meaning.
  mailboxName.clear();
}

// Shown follows the target kind alone, enabled also the way: on the profile way with Office 365
// its fields stay visible but greyed.
LiveTargetControls CExportInLiveExchangeTargetPage::Controls() const {
  LiveTargetControls c;
  const bool profileWay = way == kLiveWayProfile;
  c.profileEnabled = profileWay;
  c.targetKindEnabled = !profileWay;
  const bool office365 = targetKind == kLiveKindOffice365;
  c.office365Shown = office365;
  c.exchangeShown = !office365;
  c.office365Enabled = !profileWay && office365;
  c.exchangeEnabled = !profileWay && !office365;
  c.hostedPasswordEnabled = c.exchangeEnabled && hosted != 0;
  c.mailboxLabel = hosted ? kLiveUserEmailLabel : kLiveMailboxLabel;
  return c;
}

bool CExportInLiveExchangeTargetPage::ValidateEntries() {
  // A new target for each try, so nothing of an earlier logon is carried over. This must not
  // happen while the thread runs, as it works on the object replaced here; OnWizardNext checks
  // idle_ first.
  target_ = std::make_unique<CLiveMailboxTarget>();
  target_->TargetMode = ComputeLiveExportMode(way, targetKind, storeKind);
  // Declared out here because refusal may point into it until the message is shown.
  std::string credentials;
  const char* refusal = nullptr;
  if (way == kLiveWayProfile) {
    if (profileText.empty()) refusal = profileNames.empty() ? kLiveNoProfileHint : kLiveNoProfile;
  } else if (targetKind == kLiveKindOffice365) {
    credentials = CheckOffice365Credentials(office365User, office365Password);
    if (!credentials.empty()) refusal = credentials.c_str();
  } else {
    // The first failing test decides the message. When hosted, "user" is refused for lacking an @,
    // while "user@host" goes on to the password test.
    if (exchangeName.empty()) refusal = kLiveNoExchange;
    else if (!hosted && mailboxName.empty()) refusal = kLiveNoMailbox;
    else if (hosted && mailboxName.empty()) refusal = kLiveNoUserEmail;
    else if (hosted && mailboxName.find('@') == std::string::npos) refusal = kLiveUserEmailNotAddress;
    else if (hosted && hostedPassword.empty()) refusal = kLiveNoHostedPassword;
  }
  if (refusal) view_.ShowMessage(refusal);
  return refusal == nullptr;
}

int CExportInLiveExchangeTargetPage::OnWizardNext() {
  // Only one logon at a time: the page is disabled while one runs, and this holds it also for a
  // caller that presses Next regardless.
  if (!idle_.load()) return kRestoreNextStay;
  if (!ValidateEntries()) return kRestoreNextStay;
  // Assigning to a std::thread that is still joinable would end the program.
  JoinLogonThread();  // the previous one has posted its end already
  // All flags are reset before the thread starts; done later, this could wipe out a result already
  // stored.
  taskState_.store(kPageTaskRunning);
  stopped_.store(0);
  idle_.store(false);
  logonResult_.store(0);
  logonFailure_.clear();
  view_.EnablePageNavigation(false);
  logonThread_ = std::thread([this] { LogonThread(); });
  // Next always stays here; the page changes only in MoveOn, once the logon has succeeded.
  return kRestoreNextStay;
}

void CExportInLiveExchangeTargetPage::LogonThread() {
  // The entries cannot change meanwhile: the page is disabled until the end is handled.
  CLiveMailboxTarget& target = *target_;
  std::string error;
  bool ok = false;
  // Shown only if a failed logon gives no text of its own. Both Exchange branches keep this one.
  const char* fallback = kLiveFailMailbox;
  if (way == kLiveWayProfile) {
    progress_->Set(kLiveProgressProfile);
    ok = target.LogonExistingProfile(profileText, error, 0);
    fallback = kLiveFailProfile;
  } else {
    progress_->Set(kLiveProgressCredential);
    if (targetKind == kLiveKindOffice365) {
      ok = target.LogonHostedMailbox(office365User, office365Password, error, 0);
      fallback = kLiveFailHosted;
    } else if (hosted) {
      ok = target.LogonHostedMailboxSelected(exchangeName, mailboxName, hostedPassword, error, 0);
    } else {
      ok = target.LogonExchangeMailbox(exchangeName, mailboxName, error, 0);
    }
  }
  // Result and failure text are written before the end is posted. The text is a plain string and
  // is read only after the join.
  logonResult_.store(ok ? 1 : 0);
  if (!ok) logonFailure_ = error.empty() ? std::string(fallback) : error;
  // Holds the end back while the stop question is open, so that the answer is in before the result
  // is judged.
  WaitWhilePageTaskPaused(taskState_);
  win::PostMessage(window_.m_hWnd, WM_PAGE_TASK_DONE, 0, 0);
}

void CExportInLiveExchangeTargetPage::SetPageTaskState(int32_t state) {
  taskState_.store(state);
  if (state != kPageTaskPaused) window_.ReleaseHeld();
}

void CExportInLiveExchangeTargetPage::OnPageTaskDone() {
  // Joined first, so the thread has finished writing before its result is read and another logon
  // can start.
  JoinLogonThread();
  idle_.store(true);
  taskState_.store(kPageTaskAtRest);
  view_.EnablePageNavigation(true);
  progress_->Set(std::string());
  if (stopped_.load() == 0) {
    stopped_.store(1);
    if (logonResult_.load() == 1) {
      MoveOn();
    } else {
      view_.ShowMessage(logonFailure_);
    }
  } else {
    // The user stopped while the logon ran: its result, good or bad, is not used.
    view_.ShowMessage(kLiveStopped);
  }
}

void CExportInLiveExchangeTargetPage::MoveOn() {
  CSourceFolderTree* tree = view_.SourceFolderTree();
  // Drops the mapping of an earlier pass, which may belong to another target.
  if (tree) tree->ClearPublicFolderMapping();
  // Store 1 is the public folders, the only store with a mapping. It is offered only if the tree
  // has a folder and the target lists at least one.
  if (storeKind == 1 && tree) {
    std::vector<std::string> sources;
    const ui::TreeModel& model = tree->Tree();
    const ui::TreeItem top = model.GetRootItem();
    if (top && model.GetChildCount(top) > 0) sources.push_back(kAllFoldersMapping);
    std::list<std::string> names;
    std::string ignored;
    // The error text is not used: if no names come back, the mapping is skipped and the wizard
    // still moves on.
    target_->ListPublicFolderNames(ignored, names);
    const std::vector<std::string> targets(names.begin(), names.end());
    if (!sources.empty() && !targets.empty()) {
      view_.RunPublicFolderMapping(sources, targets, tree->mappingSources, tree->mappingTargets);
      // Switched on only if the mapping left targets behind.
      if (!tree->mappingTargets.empty()) tree->mappingOn = true;
    }
  }
  reload_ = false;
  view_.ActivateStatusPage();
}

int CExportInLiveExchangeTargetPage::GetExportProfileName(std::string& profileName) const {
  // On the mailbox way the caller's string is left untouched.
  if (way != kLiveWayProfile) return 0;
  profileName = profileText;
  return 1;
}

}  // namespace restore

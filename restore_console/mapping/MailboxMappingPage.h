#pragma once
// The mailbox mapping page of the multi-mailbox export wizard, without a display. It lists every
// store of the wizard's source that has checked folders (for a backup directory: every backup PST
// file), one row each, and pairs each row with one target mailbox of the list the target page
// fetched: by name when the page is filled, by hand through "Map Mailboxes", or by a name typed
// into the row. An optional validation opens every paired mailbox through the target page's live
// target on a thread of its own and labels the rows. The status page hands the grid and the
// current target entry's name to the mapped-mailbox export worker, which exports every checked
// row that holds a target.
//
// The page reaches the source folder page and the target page only through the functions the
// wizard sets (by page position); the wizard reaches it through the validation state, the stop
// confirmation, SetBackPage and the refill flag.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/records/MailboxDetail.h"
#include "platform/ui/logic/PropertySheet.h"
#include "platform/ui/logic/SharedText.h"
#include "platform/win/messaging/MessageLoop.h"
#include "platform/win/messaging/Threads.h"
#include "restore_console/fetch/FetchProgress.h"  // WM_PAGE_TASK_DONE, the end of a page's task
#include "restore_console/mapping/MappingGrid.h"
#include "restore_console/mapping/MappingTargetSource.h"
#include "restore_console/wizards/PageNoticeWindow.h"
#include "restore_console/wizards/RestorePageView.h"
#include "restore_console/workers/GridRowStatusColor.h"

class CLiveMailboxTarget;

namespace restore {

class CDlgMapMailboxes;
class CSourceFolderPage;

inline constexpr char kMappingHint[] =
    "Select a row then click on \"Map Mailbox\" Button or Double Click on the row to map source with target.";
inline constexpr char kMappingServerLabel[] = "Destination Exchange Server:";
inline constexpr char kMappingMapButton[] = "Map Mailbox";
inline constexpr char kMappingValidateButton[] = "Validate Target";
inline constexpr char kMappingCheckOne[] = "Please check at least one Mailbox.";
inline constexpr char kMappingMapOne[] = "Please map at least one Mailbox.";
inline constexpr char kMappingNotValidated[] = "One or more Mailboxes are not validated.";
inline constexpr char kMappingValidateQuestion[] =
    "Mailbox validation process is usually slow. Even, the validation process is not mandatory.\n\r\n\r"
    "During the validation process, you can stop the process using \"Stop\" button.\n\r\n\r"
    "Do you want to validate now?";
inline constexpr char kMappingValidating[] = "Please wait while validation process is completing";
inline constexpr char kMappingValidationStopped[] = "Validation Process has been Stopped by the User";
inline constexpr char kMappingValidationDone[] = "Validation process completed successfully";
// The wizard's question while a validation runs (Cancel or the close box).
inline constexpr char kMappingStopQuestion[] = "Would you like to stop validate process?";
// "Target Validation" texts.
inline constexpr char kMappingInProgress[] = "In Progress...";
inline constexpr char kMappingValidMailbox[] = "Valid Mailbox";
inline constexpr char kMappingInvalidMailbox[] = "Invalid Mailbox";
// A mailbox that opens but that the server will not let this logon write into, before its answer.
inline constexpr char kMappingRefusedMailbox[] = "No rights to restore into this mailbox: ";
inline constexpr char kMappingFoundInList[] = "Found in Target List";
inline constexpr char kMappingNotFoundInList[] = "Not Found in Target List";

// Validation states: at rest (or stop requested), running, paused while the stop question is open.
inline constexpr int32_t kValidationIdle = 1;
inline constexpr int32_t kValidationRunning = 0;
inline constexpr int32_t kValidationPaused = 2;

// The wizard's pages by position.
inline constexpr int kMultiWizardSourcePage = 0;
inline constexpr int kMultiWizardTargetPage = 1;
inline constexpr int kMultiWizardProfilePage = 2;
inline constexpr int kMultiWizardMappingPage = 3;

// The first record of the entry whose display name or primary address (with a second key: and
// whose fifth text) equals the key, all trimmed and compared in lower case; none without an entry
// or a match. An archive row (one that names its owner) is found by its display name only: its
// address is its owner's, and an address means the mailbox. The migration profile page uses it too.
std::shared_ptr<ST_MAILBOX_DETAIL> FindMailboxInList(const ST_EXCHANGE* entry, const std::string& key,
                                                     const std::string& secondKey);

// What the page asks of its window and the wizard around it.
class IMappingPageView : public IRestorePageView {
 public:
  // Yes and No under the caption "Confirmation"; true for Yes.
  virtual bool AskConfirmation(const std::string& text) = 0;
  // The wizard's set-buttons request, taking effect after the current event.
  virtual void PostWizardButtons(uint32_t flags) = 0;
  virtual void SetWizardCancel(bool enabled, const std::string& text) = 0;
  virtual void EnableWizardClose(bool enable) = 0;
  // Buttons "Map Mailbox" and "Validate Target", the grid and the server choice.
  virtual void EnableMappingControls(bool enable) = 0;
  // The server label and choice changed (shown, choices, selection): the page's fields say how.
  virtual void ServerChoiceChanged() = 0;
  // Runs the map-mailboxes dialog modally; true when it ended with OK.
  virtual bool RunMapMailboxes(CDlgMapMailboxes& dialog) = 0;
};

class CExportMultipleMailboxInLiveMappingPage {
 public:
  explicit CExportMultipleMailboxInLiveMappingPage(IMappingPageView& view);
  // A validation still running is stopped and waited for.
  ~CExportMultipleMailboxInLiveMappingPage();
  CExportMultipleMailboxInLiveMappingPage(const CExportMultipleMailboxInLiveMappingPage&) = delete;
  CExportMultipleMailboxInLiveMappingPage& operator=(const CExportMultipleMailboxInLiveMappingPage&) = delete;

  // ---- set by the wizard ----
  std::function<CSourceFolderPage*()> sourcePage;
  std::function<IMailboxTargetListPage*()> targetPage;
  int32_t parentWindow = 0;  // handed to the live target as the owner of its dialogs

  // ---- the wizard's seams ----
  void SetValidationState(int32_t state) { m_nValidationState.store(state); }
  int32_t GetValidationState() const { return m_nValidationState.load(); }
  // The user agreed to stop a running validation: Cancel reads "Cancel" and stays disabled, the
  // close box greyed, until the validation has ended.
  void OnValidationStopConfirmed();
  // Cancel or the close box while this page is active, for the wizard: true lets the wizard
  // close (no validation runs); otherwise the validation is paused while "Would you like to stop
  // validate process?" is open, then stopped (Yes) or resumed (No), and the wizard stays.
  bool QueryCancel();
  // The target page went straight here: Back returns to it.
  void SetBackPage(int pageIndex) { m_nBackPage = pageIndex; }
  int GetBackPage() const { return m_nBackPage; }
  // Set by the target page whenever it has fetched a list and leaves for the next page: the grid
  // is rebuilt on the next activation. Cleared by a successful Next.
  void SetRefillFlag(bool refill) { m_bRefill = refill; }
  bool GetRefillFlag() const { return m_bRefill; }

  // ---- what the status page reads after Next ----
  CMailboxMappingGrid& Grid() { return grid_; }
  ST_EXCHANGE* GetCurrentTargetEntry() const { return m_pCurrentTarget; }
  std::string GetCurrentTargetName() const { return m_pCurrentTarget ? m_pCurrentTarget->strName : std::string(); }
  ST_EXCHANGE& OwnTargetEntry() { return m_ownTarget; }

  // ---- the page ----
  std::string hintText;
  std::shared_ptr<ui::SharedText> statusText = std::make_shared<ui::SharedText>();
  // The server choice (label 1093 and combo 1164): shown only with a server list.
  bool serverChoiceShown = false;
  std::vector<std::string> serverNames;
  int serverSelection = -1;

  void OnInitDialog();
  void OnSetActive();
  ui::WizardMove OnWizardBack();
  ui::WizardMove OnWizardNext();

  void SetupMappingColumns(int sourceKind);
  // Pairs the row again with the target it held when the validation started, when it still shows
  // that target's name; else by its shown name (MapRowToTarget).
  bool MapRowAgain(const std::string& text, ui::RowId row);
  // Pairs one row by the text (a source name when fromSource: "mailbox -" is dropped from it)
  // against the current target entry, then the own entry. True when the row got a target.
  bool MapRowToTarget(const std::string& text, ui::RowId row, bool fromSource);
  void AutoMapAllRows();

  // Handlers; each does nothing while a validation runs.
  void OnTargetServerChanged(int selection);
  void OnMapMailbox();
  void OnGridRowDoubleClick(ui::RowId row);
  void OnValidateTarget();
  // The user typed into a row's "Target Mailbox": the row's target goes with the name it was
  // paired by, and the typed name is looked up when the row is validated or at Next.
  void OnTargetCellEdited(ui::RowId row);
  // On the user-interface thread when the validation thread has ended (WM_PAGE_TASK_DONE).
  void OnValidationFinished();

  // The checked rows go into checkedCount; the result counts those that hold a target, after a
  // row without one was looked up again by its "Target Mailbox" text.
  int CountUsableRows(int& checkedCount);

  bool IsValidating() const { return validating_.load(); }
  // Set when OnValidationFinished has run (for windows and tests that wait for it).
  win::CEvent& ValidationEndedEvent() { return validationEnded_; }

 private:

  IMailboxTargetListPage* TargetPage() const { return targetPage ? targetPage() : nullptr; }
  // Whether a checked row is paired or can be paired by its shown name (the test leaves the
  // row's pairing as it was).
  bool HasPairableCheckedRow();
  // The record a row's text pairs with (MapRowToTarget without pairing), or none.
  std::shared_ptr<ST_MAILBOX_DETAIL> FindRowTarget(const std::string& text, bool fromSource) const;
  // The target the row held when the validation started, while the row still shows its name.
  std::shared_ptr<const ST_MAILBOX_DETAIL> HeldTargetShown(const std::string& text, ui::RowId row) const;
  // On the validation thread: the target page's grant of full access to what the checked rows
  // are paired with, or will be by their shown names.
  FullAccessRefusals GrantFullAccessToCheckedRows();
  bool AnyRowChecked() const;
  void SetValidationText(ui::RowId row, const std::string& text);
  void PaintValidation(ui::RowId row, int outcome);  // 0 plain, 1 running, 2 good, 3 failed
  void ClearRowTarget(ui::RowId row);
  void ValidationThreadProc();
  void ValidateMappedRows();
  int32_t WaitWhileValidationPaused();
  void JoinValidationThread();

  IMappingPageView& view_;
  CMailboxMappingGrid grid_;
  CGridRowStatusColor colours_;
  CPageNoticeWindow window_{WM_PAGE_TASK_DONE, [this] { OnValidationFinished(); }};
  std::atomic<int32_t> m_nValidationState{kValidationIdle};
  std::atomic<bool> validating_{false};
  win::CEvent validationEnded_{true};
  std::unique_ptr<win::CWinThread> thread_;
  CLiveMailboxTarget* m_pLiveTarget = nullptr;  // the target page's, during a validation
  IMailboxTargetListPage* m_pTargetPage = nullptr;  // the target page, during a validation
  ST_EXCHANGE* m_pCurrentTarget = nullptr;      // an entry of the target page's list, or none
  std::string m_strCurrentTargetName;           // its name, read by the validation thread
  ST_EXCHANGE m_ownTarget;
  // The targets the checked rows held when the validation started: a row still showing its
  // target's name is validated with that very record (names need not be unique), and a row the
  // validation did not reach gets it back at the end.
  std::map<ui::RowId, std::shared_ptr<const ST_MAILBOX_DETAIL>> heldTargets_;
  bool m_bServerList = false;
  int m_nBackPage = -1;
  bool m_bRefill = true;
  bool columnsMade_ = false;
  bool closing_ = false;
};

}  // namespace restore

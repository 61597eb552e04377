#pragma once
// The logic of the delegate-rights dialog (CDlgAddRemoveDelegateRights) without a display: the
// grid of a project's cached mailboxes with check boxes, the run that grants or removes full
// access for the ticked rows one after the other on a worker thread, its stop protocol, the row
// highlight and status cells, and the save of the delegate statuses at the end.
//
// The dialog's methods run on the user-interface thread; the worker reaches it only through the
// grid model (which takes changes under its lock) and a posted completion message.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "common/jobs/JobList.h"
#include "common/records/MailboxDetail.h"
#include "common/records/ProjectList.h"
#include "platform/ui/logic/CheckHeader.h"
#include "platform/ui/logic/GridModel.h"
#include "platform/win/messaging/Threads.h"

// The delegate-rights program as the dialog drives it (COffice365MailboxFetcher).
class IDelegateRightsClient {
 public:
  virtual ~IDelegateRightsClient() = default;
  virtual bool EnsureOstervalRunning() = 0;
  virtual bool OpenOstervalSession(const std::string& userName, const std::string& password, std::string& errorText,
                                   const std::string& serverText) = 0;
  virtual bool AddFullAccessRights(const std::string& delegate, const std::string& mailbox, std::string& errorText) = 0;
  virtual bool RemoveFullAccessRights(const std::string& delegate, const std::string& mailbox,
                                      std::string& errorText) = 0;
};

// What the logic asks of the dialog window.
class IDelegateRightsHost {
 public:
  virtual ~IDelegateRightsHost() = default;
  virtual void ShowMessage(const std::string& text) = 0;
  // Yes/No under "Confirmation"; true for Yes.
  virtual bool AskConfirmation(const std::string& text) = 0;
  // Title, button texts and states changed.
  virtual void ControlsChanged() {}
  // Scrolls the row into view (called on the worker: the grid view does it on its own thread).
  virtual void ScrollRowIntoView(ui::RowId) {}
  // Ends the modal dialog with 1 (OK) or 2 (Cancel).
  virtual void EndDialog(int result) = 0;
};

inline constexpr unsigned kDelegateRightsDoneMessage = 0x0400 + 272;
inline constexpr int kColDelegateRunStatus = 7;

inline constexpr char kCheckOneText[] = "Please Check at least one user name";
inline constexpr char kAddingText[] = "Adding Full Access Rights";
inline constexpr char kAddedText[] = "Full Access Rights Added Successfully";
inline constexpr char kRemovingText[] = "Removing Full Access Rights";
inline constexpr char kRemovedText[] = "Full Access Rights Removed Successfully";
inline constexpr char kStoppedText[] = "Process stopped by the user.";
inline constexpr char kCompletedText[] = "Process completed successfully.";
inline constexpr char kStopQuestionText[] = "Would you like to stop the process?";

inline constexpr ui::Rgb kHighlightColour = ui::RGB(255, 255, 0);
inline constexpr ui::Rgb kSuccessColour = ui::RGB(25, 150, 27);
inline constexpr ui::Rgb kFailureColour = ui::RGB(172, 25, 61);

class CDelegateRightsLogic {
 public:
  // The project stays the opener's; removeMode 1 removes full access, 0 grants it.
  CDelegateRightsLogic(ST_PROJECT_NAME* project, int32_t removeMode, IDelegateRightsClient& client,
                       IDelegateRightsHost& host, std::shared_ptr<ui::GridModel> grid);
  // Stops a run that is still going and waits for its worker.
  ~CDelegateRightsLogic();
  CDelegateRightsLogic(const CDelegateRightsLogic&) = delete;
  CDelegateRightsLogic& operator=(const CDelegateRightsLogic&) = delete;

  // Grid columns for a grid of the given width, then the job list and the rows.
  static void SetupDelegateGrid(ui::GridModel& grid, int width);
  void OnInitDialog();
  void FillDelegateGrid();
  void OnOK();
  void OnCancel();
  // The worker's completion (posted to the user-interface thread).
  void OnDelegateRightsDone();

  std::string GetTitle() const;  // also the text of button 1
  bool IsOkEnabled() const { return okEnabled_; }
  bool IsCancelEnabled() const { return cancelEnabled_; }
  bool IsCloseEnabled() const { return closeEnabled_; }
  const std::string& GetCancelText() const { return cancelText_; }
  bool IsIdle() const { return idle_; }
  bool IsFinished() const { return finished_; }
  bool IsRunning() const { return worker_ && !finished_ && !idle_; }
  int32_t GetFailed() const { return failed_.load(); }
  ui::GridModel& Grid() { return *grid_; }
  ui::CheckHeader& Checks() { return checks_; }
  ExchangeList& Mailboxes() { return mailboxes_; }

  // Watchers for tests and the dialog: called on the worker before and after each row.
  std::function<void(ui::RowId)> onRowStart;
  std::function<void(ui::RowId)> onRowEnd;

 private:
  class Window;
  void DelegateRightsThread();
  void ProcessCheckedDelegateRows();
  void ProcessDelegateRow(ui::RowId row, ST_MAILBOX_DETAIL& record);
  int GetDelegateStopState();
  void SetStopState(int state);

  ST_PROJECT_NAME* project_;
  int32_t removeMode_;
  IDelegateRightsClient& client_;
  IDelegateRightsHost& host_;
  std::shared_ptr<ui::GridModel> grid_;
  ui::CheckHeader checks_;
  JobList jobs_;
  ExchangeList mailboxes_;
  bool loaded_ = false;  // the cache was read whole: only then may it be written back
  std::string delegate_;

  std::mutex stopLock_;
  std::condition_variable stopChanged_;
  int stopState_ = 0;  // 0 run, 1 stop, 2 paused while the stop question is open

  bool idle_ = true;
  bool finished_ = false;
  std::atomic<int32_t> failed_{0};
  bool okEnabled_ = true;
  bool cancelEnabled_ = true;
  bool closeEnabled_ = true;
  std::string cancelText_ = "Cancel";

  std::unique_ptr<Window> window_;
  std::unique_ptr<win::CWinThread> worker_;
};

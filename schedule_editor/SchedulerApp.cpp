/*
 * Runs the schedule editor as a program with a hidden window that other programs find by its title
 * and drive by messages. A copy-data message either switches the look or carries an edit request,
 * which is served with this window as its host; a close message ends the main loop after a short
 * delay. Environment variables can put the program under test, where message boxes and dialogs are
 * answered without a user, the dialog's clock can be shifted, and events are appended to a log.
 */
#include "schedule_editor/SchedulerApp.h"

#include <wx/app.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/paths/PathFunctions.h"
#include "platform/ui/logic/Looks.h"
#include "platform/ui/wx/Dialogs.h"
#include "platform/win/messaging/WindowsByTitle.h"
#include "schedule_editor/ScheduleDialog.h"

namespace {

constexpr win::UINT kCloseMessage = win::WM_USER + 408;
// Senders use the shared constant, so the build stops if the two numbers drift apart.
static_assert(kCloseMessage == kScheduleEditorCloseMessage);
constexpr uintptr_t kCloseTimer = 1;
constexpr uint32_t kCloseDelayMs = 300;
constexpr const char* kDefaultApplicationName = "Tandrel";

// An unset variable and an empty one both give an empty text, which means a normal run.
std::string TestAnswer() {
  const char* answer = std::getenv(kTestAnswerVariable);
  return answer ? std::string(answer) : std::string();
}

// The dialog's clock: the real one, or under a test answer the shifted one the test asked for.
ScheduleDialogLogic::Clock DialogClock() {
  const char* shift = std::getenv(kTestClockShiftVariable);
  // A shift without a test answer is ignored, so it cannot affect normal use.
  if (TestAnswer().empty() || !shift || !*shift) return COleDateTime::GetCurrentTime;
  char* end = nullptr;
  const long seconds = std::strtol(shift, &end, 10);
  // Takes whole seconds only, up to one day either way; "3600" passes, "12x" does not and leaves
  // the real clock.
  if (*end != '\0' || seconds < -86400 || seconds > 86400) return COleDateTime::GetCurrentTime;
  // Date values count in days, so 3600 seconds add 1/24. The real clock is read at each call, so
  // the shifted one keeps running.
  return [seconds] { return COleDateTime(COleDateTime::GetCurrentTime().m_dt + seconds / 86400.0); };
}

}  // namespace

// Does nothing unless the log variable is set. The file is opened and closed for each line, so a
// reader sees a line as soon as it is written.
void AppendTestLog(const std::string& line) {
  const char* log = std::getenv(kTestLogVariable);
  if (!log || !*log) return;
  if (std::FILE* out = std::fopen(log, "a")) {
    std::fprintf(out, "%s\n", line.c_str());
    std::fclose(out);
  }
}

win::LRESULT CRidadoSchedulerGUIDlg::WindowProc(win::UINT message, win::WPARAM, win::LPARAM lParam) {
  if (message == win::WM_COPYDATA) {
    const auto* cds = reinterpret_cast<const win::COPYDATASTRUCT*>(lParam);
    // A message without data is dropped before anything is logged.
    if (!cds || !cds->lpData) return 0;
    if (cds->dwData == kScheduleEditorLookCode) {
      // Stays 0 when the command cannot be read; a negative look means an unknown id. The log line
      // is written in these cases too, with the look then in force.
      int32_t id = 0;
      if (ReadScheduleLookCommand(cds->lpData, cds->cbData, id) && id > 0) {
        const int look = LookOfScheduleEditorCommand(id);
        if (look >= 0) ui::SetCurrentLook(look);
      }
      AppendTestLog("look|" + std::to_string(id) + "|" + std::to_string(ui::GetCurrentLook()));
    } else if (cds->dwData == kScheduleEditRequestCode) {
      const EditRequestOutcome outcome = ServeEditRequest(cds->lpData, cds->cbData, GetExeFolderPath(), *this);
      // Indexed by the outcome's numeric value, so the order must match the enumerators of
      // EditRequestOutcome.
      static const char* const kOutcomes[] = {"ignored", "no-edit", "path-refused", "edited"};
      AppendTestLog(std::string("request|") + kOutcomes[static_cast<int>(outcome)] + "|" + std::to_string(cds->cbData));
    }
    return 0;
  }
  if (message == kCloseMessage) {
    // Lets the console's send return before the program goes.
    win::SetTimer(m_hWnd, kCloseTimer, kCloseDelayMs);
    return 0;
  }
  // The close timer is the only one set here, so its id is not checked. Windows timers repeat
  // until they are killed, hence the kill before leaving the main loop.
  if (message == win::WM_TIMER) {
    win::KillTimer(m_hWnd, kCloseTimer);
    if (wxTheApp) wxTheApp->ExitMainLoop();
    return 0;
  }
  return 0;
}

void CRidadoSchedulerGUIDlg::SetWindowTitle(const std::string& title) { SetWindowText(title); }

void CRidadoSchedulerGUIDlg::SetApplicationName(const std::string& name) { ui::SetApplicationName(name); }

void CRidadoSchedulerGUIDlg::RunScheduleDialog(const std::string& path, const std::string& ownerTitle) {
  // The console's window lives in another program: the dialog cannot be its child on this desktop,
  // so it stays above the other windows while the console waits for it.
  const bool owner = !ownerTitle.empty() && static_cast<bool>(win::FindWindowByTitle(ownerTitle));
  CDlgSedulerMain dialog(nullptr, path, DialogClock());
  if (owner) dialog.SetWindowStyle(dialog.GetWindowStyle() | wxSTAY_ON_TOP);
  // Blocks until the dialog ends; a result other than OK is logged as a cancel.
  const int result = ui::ShowModalDialog(dialog);
  AppendTestLog(std::string("dialog|") + (result == wxID_OK ? "ok" : "cancel") + "|owner:" + (owner ? "1" : "0"));
}

// Posted rather than sent, so the caller finishes first and the closing takes the same delayed
// path as a request from outside.
void CRidadoSchedulerGUIDlg::PostClose() { win::PostMessage(m_hWnd, kCloseMessage, 0, 0); }

bool CRidadoSchedulerGUIApp::OnKitInit() {
  ui::SetApplicationName(kDefaultApplicationName);
  ui::SetCurrentLook(kScheduleEditorStartLook);
  const std::string answer = TestAnswer();
  if (!answer.empty()) {
    // Questions are answered Yes, so a test run gets past the confirmations of OK; the text is
    // logged for the test to check.
    ui::SetMessageBoxHook([](const ui::MessageBoxRequest& request) {
      AppendTestLog("box|" + request.caption + "|" + request.text);
      return request.buttons == ui::MsgButtons::YesNo ? ui::IDYES : ui::IDOK;
    });
    // The answer is captured by value because the hook outlives this method. TryOk runs only for
    // the answer "ok" on a schedule dialog, since it writes the file; a refusal, another answer or
    // another dialog ends as a cancel.
    ui::SetModalHook([answer](wxDialog& dialog) {
      auto* schedule = dynamic_cast<CDlgSedulerMain*>(&dialog);
      if (answer == "ok" && schedule && schedule->TryOk()) return static_cast<int>(wxID_OK);
      return static_cast<int>(wxID_CANCEL);
    });
  }
  // The hidden host window: never shown, found by its title.
  if (!host_.Create(kScheduleEditorWindowTitle)) return false;
  return true;
}

int CRidadoSchedulerGUIApp::OnKitExit() {
  host_.DestroyWindow();
  return 0;
}

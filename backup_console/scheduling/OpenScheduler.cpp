#include "backup_console/scheduling/OpenScheduler.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/utils.h>

#include "common/paths/PathFunctions.h"
#include "platform/ui/logic/UiThread.h"
#include "platform/ui/wx/Dialogs.h"
#include "platform/ui/wx/Kit.h"

CDlgOpenScheduler::CDlgOpenScheduler(int32_t lookId, std::string searchTitle, std::string schedulePath)
    : lookId_(lookId), searchTitle_(std::move(searchTitle)), schedulePath_(std::move(schedulePath)) {}

CDlgOpenScheduler::~CDlgOpenScheduler() {
  if (worker_.joinable()) worker_.join();
  window_.DestroyWindow();
}

int CDlgOpenScheduler::DoModal() {
  QV_UI_THREAD("the schedule editor launcher");
  if (title_.empty()) title_ = CreateGUIDText();
  window_.Create(title_);
  if (schedulePath_.empty()) return wxID_OK;

  ScheduleEditorLauncher::Services services;
  // The worker never touches a window: the title and the message box are the UI thread's work.
  services.setOwnTitle = [this](const std::string& title) {
    ui::SendToUiThread([this, title] {
      title_ = title;
      window_.SetWindowText(title);
    });
  };
  services.showError = [](const std::string& text) { ui::SendToUiThread([text] { ui::MessageBox(nullptr, text); }); };
  services.applicationName = [] {
    std::string name;
    ui::SendToUiThread([&name] { name = ui::GetApplicationName(); });
    return name;
  };
  auto launcher = std::make_shared<ScheduleEditorLauncher>(lookId_, searchTitle_, schedulePath_, std::move(services));
  launcher->SetOwnTitle(title_);

  // Modal as a dialog is, without a window to show: every other window is disabled until the
  // editor is done.
  wxWindowDisabler disabler;
  wxEventLoop loop;
  loop_ = &loop;
  worker_ = std::thread([this, launcher] {
    launcher->Run();
    ui::PostToUiThread([this] { OnLauncherDone(); });
  });
  if (!done_) loop.Run();
  loop_ = nullptr;
  return wxID_OK;
}

void CDlgOpenScheduler::OnLauncherDone() {
  // The worker has posted its last word; it ends now, so no wait is needed to outlive it.
  if (worker_.joinable()) worker_.join();
  done_ = true;
  if (loop_ && loop_->IsRunning()) loop_->Exit(0);
}

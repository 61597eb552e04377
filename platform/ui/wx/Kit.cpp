#include "platform/ui/wx/Kit.h"

#include <wx/cmdline.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/fs_arc.h>
#include <wx/fs_mem.h>
#include <wx/image.h>
#include <wx/log.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/ui/logic/UiThread.h"
#include "platform/ui/wx/Dialogs.h"

namespace ui {
namespace {

std::unique_ptr<MessageLoopBridge>& Bridge() {
  static std::unique_ptr<MessageLoopBridge> bridge;
  return bridge;
}

}  // namespace

MessageLoopBridge::MessageLoopBridge() : timer_(this) { Bind(wxEVT_TIMER, &MessageLoopBridge::OnTimer, this); }

MessageLoopBridge::~MessageLoopBridge() { timer_.Stop(); }

void MessageLoopBridge::Wake() {
  // Called under the messaging lock, possibly from a worker: only queue a call for the main loop.
  if (!pending_.exchange(true)) CallAfter([this] { Pump(); });
}

void MessageLoopBridge::Pump() {
  pending_ = false;
  const int delay = win::PumpWaitingMessages();
  if (delay < 0) {
    timer_.Stop();
  } else {
    timer_.StartOnce(std::max(delay, 1));
  }
}

void MessageLoopBridge::OnTimer(wxTimerEvent&) { Pump(); }

bool StartKit() {
  if (!BecomeUiThread()) return false;
  // The toolkit's own messages go to the standard error, never into a dialog that waits for an
  // answer: the consoles tell the user what matters in their own message boxes.
  delete wxLog::SetActiveTarget(new wxLogStderr);
  wxInitAllImageHandlers();
  static bool handlersAdded = false;
  if (!handlersAdded) {
    // Help books are ZIP archives of pages; the preview serves archive parts from memory.
    wxFileSystem::AddHandler(new wxArchiveFSHandler);
    handlersAdded = true;
  }
  if (!Bridge()) {
    Bridge() = std::make_unique<MessageLoopBridge>();
    win::SetThreadLoopHost(Bridge().get());
  }
  return true;
}

void StopKit() {
  if (Bridge()) {
    win::SetThreadLoopHost(nullptr);
    Bridge().reset();
  }
  LeaveUiThread();
}

namespace {

// A failed wx check is written to the standard error; debug builds stop there, so that tests and
// developers see it, instead of a dialog that waits for someone to answer.
void ReportFailedCheck(const wxString& file, int line, const wxString& function, const wxString& condition,
                       const wxString& message) {
  std::fprintf(stderr, "wx check failed at %s:%d in %s: %s %s\n", FromWx(file).c_str(), line, FromWx(function).c_str(),
               FromWx(condition).c_str(), FromWx(message).c_str());
#ifdef QV_UI_THREAD_CHECKS
  std::abort();
#endif
}

}  // namespace

bool KitApp::OnInit() {
  wxSetAssertHandler(ReportFailedCheck);
  if (!wxApp::OnInit()) return false;
  if (!StartKit()) return false;
  return OnKitInit();
}

void KitApp::OnInitCmdLine(wxCmdLineParser& parser) {
  wxApp::OnInitCmdLine(parser);
  parser.AddOption(wxEmptyString, wxT("screenshots"), wxT("save pictures of the windows into the folder and end"));
  parser.AddOption(wxEmptyString, wxT("test-log"), wxT("answer message boxes and log them into the file"));
}

bool KitApp::OnCmdLineParsed(wxCmdLineParser& parser) {
  if (!wxApp::OnCmdLineParsed(parser)) return false;
  wxString value;
  if (parser.Found(wxT("screenshots"), &value)) screenshots_ = FromWx(value);
  if (parser.Found(wxT("test-log"), &value)) testLog_ = FromWx(value);
  return true;
}

void KitApp::LogTestLine(const std::string& line) const {
  if (testLog_.empty()) return;
  if (std::FILE* out = std::fopen(testLog_.c_str(), "a")) {
    std::fprintf(out, "%s\n", line.c_str());
    std::fclose(out);
  }
}

void KitApp::InstallTestRunHooks() {
  const KitApp* app = this;
  SetMessageBoxHook([app](const MessageBoxRequest& request) {
    app->LogTestLine("box|" + request.caption + "|" + request.text);
    return request.buttons == MsgButtons::Ok ? IDOK : IDNO;
  });
  SetModalHook([app](wxDialog& dialog) {
    app->LogTestLine("dialog|" + FromWx(dialog.GetTitle()));
    return static_cast<int>(wxID_CANCEL);
  });
  SetOpenHook([app](const std::string& target, std::string&) {
    app->LogTestLine("open|" + target);
    return true;
  });
}

int KitApp::OnExit() {
  const int code = OnKitExit();
  StopKit();
  wxApp::OnExit();
  return code;
}

bool WaitPumping(win::CEvent& event, uint32_t timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (true) {
    if (win::WaitForEvent(event, 0, true) == win::WAIT_OBJECT_0) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (timeoutMs != win::INFINITE && left.count() <= 0) return false;
    // The event wakes nothing in the wx loop, so the wait looks again at least every 10 ms.
    const int slice = timeoutMs == win::INFINITE ? 10 : static_cast<int>(std::min<long long>(left.count(), 10));
    if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) {
      loop->DispatchTimeout(static_cast<unsigned long>(slice));
      if (wxTheApp) wxTheApp->ProcessPendingEvents();
    } else {
      win::WaitForEvent(event, static_cast<uint32_t>(slice), true);
    }
  }
}

bool RunEventsUntil(const std::function<bool()>& done, uint32_t timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) {
      loop->DispatchTimeout(10);
    } else if (wxTheApp) {
      wxTheApp->Yield(true);
    }
    if (wxTheApp) {
      wxTheApp->ProcessPendingEvents();
      wxTheApp->ProcessIdle();
    }
  }
  return true;
}

wxString ToWx(const std::string& text) { return wxString::FromUTF8(text.data(), text.size()); }

std::string FromWx(const wxString& text) {
  const wxScopedCharBuffer utf8 = text.utf8_str();
  return std::string(utf8.data(), utf8.length());
}

}  // namespace ui

// GTK, GLib, fontconfig and the X libraries keep caches and singletons for the life of the
// process and never free them; the leak checker of sanitizer builds is told so, so that it reports
// only our own leaks in programs that show windows.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libglib-2.0.so\n"
         "leak:libgobject-2.0.so\n"
         "leak:libgio-2.0.so\n"
         "leak:libgtk-3.so\n"
         "leak:libgdk-3.so\n"
         "leak:libpango\n"
         "leak:libcairo.so\n"
         "leak:libharfbuzz.so\n"
         "leak:libdbus-1.so\n"
         "leak:libatk\n"
         "leak:libX11.so\n"
         "leak:libgdk_pixbuf\n"
         "leak:libepoxy.so\n";
}

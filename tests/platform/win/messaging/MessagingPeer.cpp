// The other program in the messaging tests.
//   serve TITLE DELAY_MS  a window with that title; WM_COPYDATA answers wParam*1000000 + code*1000 +
//                         length after DELAY_MS; code 998 answers how many payload bytes handled so
//                         far held the pattern "abc...z" repeated; code 999 ends the program
//   send TITLE CODE TEXT  finds the window, sends TEXT with CODE, prints the result; exit 0 on success
//   hidden TITLE          a hidden program as the suite has them: a single-instance mutex (exit 5
//                         when another instance runs), a titled window, a timer and a worker thread;
//                         code 1 answers the number of timer ticks so far, 999 ends the program
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/win/messaging/MessageLoop.h"
#include "platform/win/messaging/Threads.h"
#include "platform/win/process/NamedMutex.h"
#include "platform/win/messaging/WindowsByTitle.h"

namespace {

class ServeWindow : public win::CMessageWindow {
 public:
  explicit ServeWindow(int delayMs) : delayMs_(delayMs) {}
  win::LRESULT WindowProc(win::UINT message, win::WPARAM wParam, win::LPARAM lParam) override {
    if (message != win::WM_COPYDATA) return 0;
    const auto* data = reinterpret_cast<const win::COPYDATASTRUCT*>(lParam);
    if (data->dwData == 999) {
      win::PostQuitMessage(0);
      return 1;
    }
    if (data->dwData == 998) return static_cast<win::LRESULT>(received_);
    if (delayMs_ > 0) ::usleep(static_cast<useconds_t>(delayMs_) * 1000);
    const auto* bytes = static_cast<const unsigned char*>(data->lpData);
    for (uint32_t i = 0; i < data->cbData; ++i) received_ += bytes[i] == static_cast<unsigned char>('a' + i % 26) ? 1 : 0;
    return static_cast<win::LRESULT>(wParam * 1000000 + data->dwData * 1000 + data->cbData);
  }

 private:
  int delayMs_;
  int64_t received_ = 0;  // payload bytes handled that held the pattern "abc...z" repeated
};

class HiddenWindow : public win::CMessageWindow {
 public:
  win::LRESULT WindowProc(win::UINT message, win::WPARAM, win::LPARAM lParam) override {
    if (message == win::WM_TIMER) ++ticks;
    if (message == win::WM_USER + 1) workerDone = true;
    if (message != win::WM_COPYDATA) return 0;
    const auto* data = reinterpret_cast<const win::COPYDATASTRUCT*>(lParam);
    if (data->dwData == 999) win::PostQuitMessage(0);
    return workerDone ? ticks : -1;
  }
  int ticks = 0;
  bool workerDone = false;
};

int RunHidden(const std::string& title) {
  win::NamedMutex instance;
  if (!instance.Create("peer instance", true)) return 6;
  if (instance.AlreadyExisted()) return 5;
  HiddenWindow window;
  if (!window.Create(title)) return 2;
  win::SetTimer(window.m_hWnd, 1, 20);
  auto worker = win::BeginWorkerThread([&] { return win::PostMessage(window.m_hWnd, win::WM_USER + 1, 0, 0) ? 0 : 1; });
  std::printf("ready\n");
  std::fflush(stdout);
  int code = win::RunMessageLoop();
  worker->Wait(win::INFINITE);
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "serve") == 0) {
    ServeWindow window(std::atoi(argv[3]));
    if (!window.Create(argv[2]) || !window.IsTitleRegistered()) return 2;
    std::printf("ready\n");
    std::fflush(stdout);
    return win::RunMessageLoop();
  }
  if (argc == 3 && std::strcmp(argv[1], "hidden") == 0) return RunHidden(argv[2]);
  if (argc == 5 && std::strcmp(argv[1], "send") == 0) {
    win::HWND hwnd = win::FindWindowByTitle(argv[2]);
    if (!hwnd) return 3;
    win::LRESULT result = 0;
    if (!win::SendCopyData(hwnd, std::strtoul(argv[3], nullptr, 10), argv[4], std::strlen(argv[4]), &result)) return 4;
    std::printf("%ld\n", static_cast<long>(result));
    return 0;
  }
  return 1;
}

// Osterval: the delegate-rights program. Hidden, found by its window title, driven by WM_COPYDATA
// (OstervalWindow.h); one instance per user, a second start ends quietly.
#include "outside/Osterval/OstervalWindow.h"
#include "platform/win/messaging/WindowsByTitle.h"
#include "platform/win/process/NamedMutex.h"

int main() {
  if (win::FindWindowByTitle(osterval::kOstervalWindowTitle)) return 0;
  win::NamedMutex instance;
  if (!instance.Create(osterval::kOstervalWindowTitle, false) || instance.AlreadyExisted()) return 0;
  osterval::COstervalWindow window;
  if (!window.Create(osterval::kOstervalWindowTitle) || !window.IsTitleRegistered()) return 1;
  int code = win::RunMessageLoop();
  window.DestroyWindow();
  return code;
}

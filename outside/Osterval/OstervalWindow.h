#pragma once
// The hidden window of the delegate-rights program: the commands of the protocol
// (common/office365/OstervalProtocol.h) and the session they work in.
//
// A list or a grant can take long, so it runs on a worker thread while the window's thread waits
// pumping its messages: a stop (2069) sent meanwhile, from another thread of the client, is handled
// at once. The command still returns only when its reply file is complete.
#include <memory>
#include <string>

#include "outside/Osterval/Provider.h"
#include "outside/Osterval/StopFlag.h"
#include "platform/win/messaging/MessageLoop.h"

namespace osterval {

inline constexpr char kOstervalWindowTitle[] = "Office365MBDelegateRights1234Ridado";

enum OstervalCode : uintptr_t {
  kFetchAllMailboxes = 2057,
  kAddFullAccess = 2064,
  kRemoveFullAccess = 2065,
  kRestoreConsoleReset = 2066,
  kEnd = 2067,
  kOpenSession = 2068,
  kStop = 2069,
  kReset = 2070,
  kFetchAndGrantAll = 2071,
};

class COstervalWindow : public win::CMessageWindow {
 public:
  COstervalWindow() = default;
  ~COstervalWindow() override;

  win::LRESULT WindowProc(win::UINT message, win::WPARAM wParam, win::LPARAM lParam) override;

 private:
  // The open session: the administrator's name and password (memory only) and the provider of the
  // session's server.
  struct Session {
    std::string user;
    std::string password;
    std::shared_ptr<IMailboxProvider> provider;
    ~Session();
  };

  void OpenSession();
  void FetchMailboxes(bool grantEach);
  void ChangeFullAccess(bool grant, const win::COPYDATASTRUCT& data);
  void DropSession();
  // Runs the work on a worker thread and pumps this thread's messages until it is done.
  void RunOnWorker(const std::function<void()>& work);
  void Reply(const std::string& bytes);

  std::shared_ptr<Session> session_;
  StopFlag stop_;
  bool busy_ = false;
};

}  // namespace osterval

#pragma once
// The hidden window of a restore wizard page or dialog, made on its user-interface thread: the
// page's background task or run posts its end there, and the window hands that one message to the
// page. Any other message is let go.
#include <functional>
#include <utility>

#include "platform/win/messaging/MessageLoop.h"

namespace restore {

class CPageNoticeWindow : public win::CMessageWindow {
 public:
  CPageNoticeWindow(win::UINT message, std::function<void()> onMessage)
      : message_(message), onMessage_(std::move(onMessage)) {}
  ~CPageNoticeWindow() override { DestroyWindow(); }

  win::LRESULT WindowProc(win::UINT message, win::WPARAM, win::LPARAM) override {
    if (message == message_ && onMessage_) onMessage_();
    return 0;
  }

 private:
  win::UINT message_;
  std::function<void()> onMessage_;
};

}  // namespace restore

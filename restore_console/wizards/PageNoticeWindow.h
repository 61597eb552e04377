#pragma once
// The hidden window of a restore wizard page or dialog, made on its user-interface thread: the
// page's background task or run posts its end there, and the window hands that one message to the
// page. Any other message is let go.
//
// While `holding` says so (the wizard's stop question is open), the end waits: a task holds its
// end while the question is open, but one posted just before the question opened would reach the
// question's own message loop. `ReleaseHeld`, once the question is answered, posts it again, to be
// handled after what the answer does.
#include <functional>
#include <utility>

#include "platform/win/messaging/MessageLoop.h"

namespace restore {

class CPageNoticeWindow : public win::CMessageWindow {
 public:
  CPageNoticeWindow(win::UINT message, std::function<void()> onMessage, std::function<bool()> holding = {})
      : message_(message), onMessage_(std::move(onMessage)), holding_(std::move(holding)) {}
  ~CPageNoticeWindow() override { DestroyWindow(); }

  win::LRESULT WindowProc(win::UINT message, win::WPARAM, win::LPARAM) override {
    if (message != message_ || !onMessage_) return 0;
    if (holding_ && holding_()) {
      held_ = true;
      return 0;
    }
    onMessage_();
    return 0;
  }

  // Called on the window's thread when the question is answered.
  void ReleaseHeld() {
    if (!held_) return;
    held_ = false;
    win::PostMessage(m_hWnd, message_, 0, 0);
  }

 private:
  win::UINT message_;
  std::function<void()> onMessage_;
  std::function<bool()> holding_;
  bool held_ = false;
};

}  // namespace restore

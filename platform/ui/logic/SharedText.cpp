/*
 * Guards a text and its listener with one mutex; setting an equal text tells nobody.
 */
#include "platform/ui/logic/SharedText.h"

namespace ui {

SharedText::SharedText(std::string text) : text_(std::move(text)) {}

void SharedText::Set(const std::string& text) {
  std::function<void()> listener;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (text_ == text) return;
    text_ = text;
    // Copied so that it runs unlocked: a listener calling Get would otherwise deadlock on the
    // mutex.
    listener = listener_;
  }
  if (listener) listener();
}

std::string SharedText::Get() const {
  std::lock_guard<std::mutex> guard(lock_);
  return text_;
}

void SharedText::SetListener(std::function<void()> listener) {
  std::lock_guard<std::mutex> guard(lock_);
  listener_ = std::move(listener);
}

}  // namespace ui

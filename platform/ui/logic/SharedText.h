#pragma once
// A text that any thread may set and the user-interface thread shows: the status lines the export
// workers write while the wizard page that lent them paints. The label that shows it repaints on
// the user-interface thread after every change.
#include <functional>
#include <mutex>
#include <string>

namespace ui {

class SharedText {
 public:
  explicit SharedText(std::string text = std::string());
  void Set(const std::string& text);
  std::string Get() const;
  // Runs after every change, outside the lock, on the thread that changed the text.
  void SetListener(std::function<void()> listener);

 private:
  mutable std::mutex lock_;
  std::string text_;
  std::function<void()> listener_;
};

}  // namespace ui

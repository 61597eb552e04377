#pragma once
// What the logic of a restore wizard page or dialog asks of its window: a message box with an OK
// button and the application's caption. The wx windows implement it; tests record it.
#include <string>

namespace restore {

class IRestorePageView {
 public:
  virtual ~IRestorePageView() = default;
  virtual void ShowMessage(const std::string& text) = 0;
};

// Results of a wizard page's Next: go on, stay.
inline constexpr int kRestoreNextGoOn = 0;
inline constexpr int kRestoreNextStay = -1;

}  // namespace restore

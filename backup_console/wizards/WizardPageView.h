#pragma once
// What the logic of a job wizard page asks of its window: a message box with an OK button and the
// application's caption, and the page's status line. The wx pages implement it; tests record it.
#include <functional>
#include <string>

class IWizardPageView {
 public:
  virtual ~IWizardPageView() = default;
  virtual void ShowMessage(const std::string& text) = 0;
  // Pages without a status line ignore it.
  virtual void SetStatus(const std::string& text) { (void)text; }
};

// Results of an edit tab's apply: written, show this tab and stay, refused with its own message.
inline constexpr int kApplyWritten = 1;
inline constexpr int kApplyShowTab = 0;
inline constexpr int kApplyRefused = -1;

// Results of a wizard page's Next: go on, stay.
inline constexpr int kNextGoOn = 0;
inline constexpr int kNextStay = -1;

struct JobDefinition;

// How a page other than the first reaches the job the wizard builds (the first page owns it), or
// an edit tab the job it shows.
using JobSource = std::function<JobDefinition*()>;

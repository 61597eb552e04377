/*
 * Runs the page flow of wizards and tabbed sheets by asking the active page before leaving it and
 * creating pages on their first showing. Wizard actions run inside a Step, which holds back view
 * updates and posted button requests until the outermost one ends. Both controllers start with no
 * active page and need Start after the pages are added; once a result is set, further closing
 * actions are refused.
 */
#include "platform/ui/logic/PropertySheet.h"

namespace ui {

// Each request replaces the whole Back, Next and Finish state: PSWIZB_BACK | PSWIZB_FINISH (5)
// enables Back and shows an enabled Finish instead of Next, while 0 leaves Next shown but
// disabled. With both finish flags set, Finish is enabled.
WizardButtonStates ApplyWizardButtons(WizardButtonStates states, uint32_t flags) {
  states.backEnabled = (flags & PSWIZB_BACK) != 0;
  if (flags & (PSWIZB_FINISH | PSWIZB_DISABLEDFINISH)) {
    states.finishShown = true;
    states.finishEnabled = (flags & PSWIZB_FINISH) != 0;
    states.nextShown = false;
    states.nextEnabled = false;
  } else {
    states.finishShown = false;
    states.finishEnabled = false;
    states.nextShown = true;
    states.nextEnabled = (flags & PSWIZB_NEXT) != 0;
  }
  return states;
}

// Marks a step: posted button requests wait until the outermost step ends.
struct WizardController::Step {
  WizardController& w;
  explicit Step(WizardController& wizard) : w(wizard) { ++w.depth_; }
  // Runs on every way out of a step, refusals included. The depth drops to 0 first because Tell is
  // silent above that; the result is set by then, so the listener sees the final state.
  ~Step() {
    if (--w.depth_ == 0) {
      w.FlushPosted();
      w.Tell();
    }
  }
};

// The controller keeps the bare pointer and does not delete it, so the page must outlive its use
// here. `created_` grows in step with `pages_`.
void WizardController::AddPage(IPropertyPage* page) {
  pages_.push_back(page);
  created_.push_back(false);
}

IPropertyPage* WizardController::GetPage(std::size_t index) const {
  return index < pages_.size() ? pages_[index] : nullptr;
}

bool WizardController::IsPageCreated(std::size_t index) const { return index < created_.size() && created_[index]; }

void WizardController::Tell() {
  if (listener_ && depth_ == 0) listener_();
}

void WizardController::Activate(int index) {
  // Set before the page is called, so GetActiveIndex already gives the new page inside OnCreate
  // and OnSetActive.
  active_ = index;
  if (!created_[index]) {
    created_[index] = true;
    pages_[index]->OnCreate();
  }
  pages_[index]->OnSetActive();
}

void WizardController::Start() {
  if (pages_.empty() || active_ >= 0) return;
  Step step(*this);
  // Comes before Activate so that buttons the first page asks for are not overwritten.
  buttons_ = ApplyWizardButtons(buttons_, PSWIZB_NEXT);
  Activate(0);
}

// Callers ensure that a page is active. The range check comes before OnKillActive, so Next on the
// last page or Back on the first returns false without asking the page to be left.
bool WizardController::MoveTo(int index) {
  if (index < 0 || index >= static_cast<int>(pages_.size()) || index == active_) return false;
  if (!pages_[active_]->OnKillActive()) return false;
  Activate(index);
  return true;
}

bool WizardController::Next() {
  if (result_ != SheetResult::Running || active_ < 0 || !buttons_.nextShown || !buttons_.nextEnabled) return false;
  Step step(*this);
  const WizardMove move = pages_[active_]->OnWizardNext();
  if (move.kind == WizardMove::Stay) return false;
  return MoveTo(move.kind == WizardMove::To ? move.page : active_ + 1);
}

bool WizardController::Back() {
  if (result_ != SheetResult::Running || active_ < 0 || !buttons_.backEnabled) return false;
  Step step(*this);
  const WizardMove move = pages_[active_]->OnWizardBack();
  if (move.kind == WizardMove::Stay) return false;
  return MoveTo(move.kind == WizardMove::To ? move.page : active_ - 1);
}

bool WizardController::SetActivePage(int index) {
  if (result_ != SheetResult::Running || active_ < 0) return false;
  Step step(*this);
  return MoveTo(index);
}

bool WizardController::Finish() {
  if (result_ != SheetResult::Running || active_ < 0 || !buttons_.finishShown || !buttons_.finishEnabled) return false;
  Step step(*this);
  // OnKillActive is not asked on this path; only OnWizardFinish can hold the wizard open.
  if (!pages_[active_]->OnWizardFinish()) return false;
  result_ = SheetResult::Finished;
  return true;
}

bool WizardController::Cancel() {
  if (result_ != SheetResult::Running || !buttons_.cancelEnabled) return false;
  Step step(*this);
  if (cancelHandler_ && !cancelHandler_()) return false;
  // Only the active page hears of the cancel, whereas SheetController tells every page that was
  // made.
  if (active_ >= 0) pages_[active_]->OnCancel();
  result_ = SheetResult::Cancelled;
  return true;
}

bool WizardController::Close() {
  if (result_ != SheetResult::Running || !buttons_.closeEnabled) return false;
  Step step(*this);
  const auto& handler = closeHandler_ ? closeHandler_ : cancelHandler_;
  if (handler && !handler()) return false;
  if (active_ >= 0) pages_[active_]->OnCancel();
  result_ = SheetResult::Cancelled;
  return true;
}

void WizardController::SetWizardButtons(uint32_t flags) {
  buttons_ = ApplyWizardButtons(buttons_, flags);
  Tell();
}

void WizardController::PostWizardButtons(uint32_t flags) {
  posted_.push_back(flags);
  // Within a step the end of that step applies the request; outside one, the hook lets the owner
  // arrange a FlushPosted call.
  if (depth_ == 0 && postHook_) postHook_();
}

void WizardController::FlushPosted() {
  if (posted_.empty()) return;
  // Applied in posting order, so the last request decides: PSWIZB_NEXT followed by PSWIZB_FINISH
  // ends with Finish shown.
  for (uint32_t flags : posted_) buttons_ = ApplyWizardButtons(buttons_, flags);
  posted_.clear();
  Tell();
}

void WizardController::SetCancelText(const std::string& text) {
  buttons_.cancelText = text;
  Tell();
}

void WizardController::EnableCancel(bool enable) {
  buttons_.cancelEnabled = enable;
  Tell();
}

void WizardController::EnableClose(bool enable) {
  buttons_.closeEnabled = enable;
  Tell();
}

void WizardController::ShowHelp(bool show) {
  buttons_.helpShown = show;
  Tell();
}

void SheetController::AddPage(IPropertyPage* page) {
  pages_.push_back(page);
  created_.push_back(false);
}

bool SheetController::IsPageCreated(std::size_t index) const { return index < created_.size() && created_[index]; }

void SheetController::Start(int first) {
  if (pages_.empty() || active_ >= 0) return;
  if (first < 0 || first >= static_cast<int>(pages_.size())) first = 0;
  active_ = first;
  created_[first] = true;
  pages_[first]->OnCreate();
  pages_[first]->OnSetActive();
  if (listener_) listener_();
}

bool SheetController::SetActivePage(int index) {
  if (index < 0 || index >= static_cast<int>(pages_.size())) return false;
  // Choosing the active page again counts as success without calling it, unlike the wizard's
  // MoveTo.
  if (index == active_) return true;
  if (active_ >= 0 && !pages_[active_]->OnKillActive()) return false;
  active_ = index;
  if (!created_[index]) {
    created_[index] = true;
    pages_[index]->OnCreate();
  }
  pages_[index]->OnSetActive();
  if (listener_) listener_();
  return true;
}

bool SheetController::Ok() {
  if (result_ != SheetResult::Running) return false;
  bool accepted;
  if (okHandler_) {
    accepted = okHandler_();
  } else {
    accepted = active_ < 0 || pages_[active_]->OnKillActive();
    // Pages never shown are skipped. If pages 0 and 2 were made and 2 refuses, 0 has already
    // applied and will be asked again at the next OK, so OnApply must bear repeating.
    for (std::size_t i = 0; accepted && i < pages_.size(); ++i) {
      if (!created_[i] || pages_[i]->OnApply()) continue;
      // Goes through OnKillActive again, so the active page can still refuse to give way.
      SetActivePage(static_cast<int>(i));
      accepted = false;
    }
  }
  if (accepted) result_ = SheetResult::Ok;
  return accepted;
}

bool SheetController::Cancel() {
  if (result_ != SheetResult::Running) return false;
  for (std::size_t i = 0; i < pages_.size(); ++i)
    if (created_[i]) pages_[i]->OnCancel();
  result_ = SheetResult::Cancelled;
  return true;
}

}  // namespace ui

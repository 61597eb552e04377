#pragma once
// Property sheets: wizards (Back, Next, Finish, Cancel) and tabbed sheets (OK, Cancel), as page
// flow and button states without widgets. The wx sheets show what these controllers decide.
//
// Wizard buttons follow the pages' requests: Back and Next are enabled by their flags; Finish
// takes Next's place when asked for, enabled or shown disabled. A page asks for a change now
// (SetWizardButtons) or after the current step (PostWizardButtons), as a posted request does.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ui {

enum WizardButtonFlags : uint32_t {
  PSWIZB_BACK = 0x1,
  PSWIZB_NEXT = 0x2,
  PSWIZB_FINISH = 0x4,
  PSWIZB_DISABLEDFINISH = 0x8,
};

struct WizardButtonStates {
  bool backEnabled = false;
  bool nextShown = true;
  bool nextEnabled = true;
  bool finishShown = false;
  bool finishEnabled = false;
  bool cancelEnabled = true;
  std::string cancelText = "Cancel";
  bool helpShown = false;
  bool closeEnabled = true;  // the window's close command (title-bar button, Alt+F4)
};

// The states after a set-buttons request: only Back, Next and Finish change.
WizardButtonStates ApplyWizardButtons(WizardButtonStates states, uint32_t flags);

// Where Next or Back goes: the neighbour page, nowhere (the page refused) or a named page.
struct WizardMove {
  enum Kind { Default, Stay, To };
  Kind kind = Default;
  int page = -1;
  static WizardMove Next() { return WizardMove{}; }
  static WizardMove Refuse() { return WizardMove{Stay, -1}; }
  static WizardMove Page(int index) { return WizardMove{To, index}; }
};

// The logic of one page.
class IPropertyPage {
 public:
  virtual ~IPropertyPage() = default;
  // Once, when the page is first shown (its controls exist from then on).
  virtual void OnCreate() {}
  virtual void OnSetActive() {}
  // False keeps the page (its entries are refused).
  virtual bool OnKillActive() { return true; }
  virtual WizardMove OnWizardNext() { return WizardMove::Next(); }
  virtual WizardMove OnWizardBack() { return WizardMove::Next(); }
  // False keeps the wizard open.
  virtual bool OnWizardFinish() { return true; }
  // Tabbed sheets: false keeps the sheet open on this page.
  virtual bool OnApply() { return true; }
  virtual void OnCancel() {}
};

enum class SheetResult { Running, Finished, Ok, Cancelled };

class WizardController {
 public:
  void AddPage(IPropertyPage* page);
  std::size_t GetPageCount() const { return pages_.size(); }
  IPropertyPage* GetPage(std::size_t index) const;

  // Makes and activates the first page; the buttons start as Next only.
  void Start();
  int GetActiveIndex() const { return active_; }
  bool IsPageCreated(std::size_t index) const;

  // Each returns true when it changed the page or ended the wizard.
  bool Next();
  bool Back();
  // Goes to the page of that index as a page's own work asks (a page that moves the wizard on
  // when its background task has ended); the active page may refuse to be left.
  bool SetActivePage(int index);
  bool Finish();
  // Cancel asks the cancel handler (by default yes); Close (the window's close command) asks the
  // close handler, else the cancel handler, and is refused while the close command is disabled.
  bool Cancel();
  bool Close();
  SheetResult GetResult() const { return result_; }

  void SetWizardButtons(uint32_t flags);
  void PostWizardButtons(uint32_t flags);
  // Applies posted requests; the wx sheet calls it after the current event, a plain run after each
  // step. Steps (Start, Next, Back) apply their pages' posted requests when they end.
  void FlushPosted();
  void SetPostHook(std::function<void()> hook) { postHook_ = std::move(hook); }

  void SetCancelText(const std::string& text);
  void EnableCancel(bool enable);
  void EnableClose(bool enable);
  void ShowHelp(bool show);
  const WizardButtonStates& GetButtons() const { return buttons_; }

  void SetCancelHandler(std::function<bool()> handler) { cancelHandler_ = std::move(handler); }
  void SetCloseHandler(std::function<bool()> handler) { closeHandler_ = std::move(handler); }
  // Told after every change of page or buttons, for the view.
  void SetListener(std::function<void()> listener) { listener_ = std::move(listener); }

 private:
  void Activate(int index);
  bool MoveTo(int index);
  void Tell();
  struct Step;

  std::vector<IPropertyPage*> pages_;
  std::vector<bool> created_;
  int active_ = -1;
  int depth_ = 0;  // > 0 while a step runs
  WizardButtonStates buttons_;
  std::vector<uint32_t> posted_;
  SheetResult result_ = SheetResult::Running;
  std::function<bool()> cancelHandler_;
  std::function<bool()> closeHandler_;
  std::function<void()> postHook_;
  std::function<void()> listener_;
};

// A tabbed sheet: pages made when first shown; OK asks every page that was made.
class SheetController {
 public:
  void AddPage(IPropertyPage* page);
  std::size_t GetPageCount() const { return pages_.size(); }
  void Start(int first = 0);
  int GetActiveIndex() const { return active_; }
  bool IsPageCreated(std::size_t index) const;
  // False when the active page refuses to be left.
  bool SetActivePage(int index);
  // The OK handler replaces the default, which asks the made pages in order and shows the first
  // that refuses. True when the sheet ends with OK.
  bool Ok();
  bool Cancel();
  SheetResult GetResult() const { return result_; }
  void SetOkHandler(std::function<bool()> handler) { okHandler_ = std::move(handler); }
  void SetListener(std::function<void()> listener) { listener_ = std::move(listener); }

 private:
  std::vector<IPropertyPage*> pages_;
  std::vector<bool> created_;
  int active_ = -1;
  SheetResult result_ = SheetResult::Running;
  std::function<bool()> okHandler_;
  std::function<void()> listener_;
};

}  // namespace ui

#pragma once
// Property sheets on wx: the wizard (Back, Next, Finish, Cancel, Help, and a caption panel down the
// left side that lists the steps) and the tabbed sheet (OK, Cancel). The page flow and the button
// states are the plain controllers' (PropertySheet.h); these dialogs show them.
//
// A page is a KitPage: its window is made when the page is first shown, and its OnCreate builds
// its controls then.
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/simplebook.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/logic/Colour.h"
#include "platform/ui/logic/PropertySheet.h"

namespace ui {

class WizardSheet;
class TabbedSheet;

class KitPage : public wxPanel, public IPropertyPage {
 public:
  KitPage() = default;  // the sheet makes the window when the page is first shown
  WizardSheet* GetWizard() const { return wizard_; }
  TabbedSheet* GetSheet() const { return sheet_; }

 private:
  friend class WizardSheet;
  friend class TabbedSheet;
  WizardSheet* wizard_ = nullptr;
  TabbedSheet* sheet_ = nullptr;
};

// The steps of a wizard down its left side, the current one in bold on its own background. The
// panel is as wide as asked, or wider where a step's caption needs it.
class CaptionPanel : public wxPanel {
 public:
  CaptionPanel(wxWindow* parent, int width);
  void SetCaptions(std::vector<std::string> captions);
  void SetWidth(int width);
  // n counts from 1; a number outside the captions highlights nothing.
  void Highlight(int n);
  int GetHighlighted() const { return highlighted_; }
  void SetColours(Rgb background, Rgb text, Rgb highlightBackground, Rgb highlightText);

 private:
  void OnPaint(wxPaintEvent& event);
  void FitCaptions();
  static constexpr int kTextLeft = 12, kTextRight = 14;
  std::vector<std::string> captions_;
  int width_ = 0;
  int highlighted_ = 0;
  Rgb background_, text_, highlightBackground_, highlightText_;
};

class WizardSheet : public wxDialog {
 public:
  WizardSheet(wxWindow* parent, const std::string& title);
  ~WizardSheet() override;

  // Pages in wizard order; the caption is the step's name on the caption panel.
  void AddPage(KitPage* page, const std::string& caption = std::string());
  // The caption panel down the left side (160 pixels by default); its colours are the current
  // look's until SetColours is called on it.
  void EnableCaptionPanel(bool enable, int width = 160);
  CaptionPanel* GetCaptionPanel() { return captions_; }

  WizardController& Controller() { return controller_; }
  KitPage* GetPage(std::size_t index) const;
  KitPage* GetActivePage() const;

  void SetWizardButtons(uint32_t flags) { controller_.SetWizardButtons(flags); }
  // Takes effect after the current event, as a posted request does.
  void PostWizardButtons(uint32_t flags) { controller_.PostWizardButtons(flags); }

  // Runs the wizard modally: Finished or Cancelled.
  SheetResult RunModal();
  // Shows it without a modal loop (the gallery and the tests drive it through the buttons).
  void StartModeless();

  wxButton* BackButton() { return back_; }
  wxButton* NextButton() { return next_; }
  wxButton* FinishButton() { return finish_; }
  wxButton* CancelButton() { return cancel_; }
  wxButton* HelpButton() { return help_; }
  // The window's close command (title-bar button, Alt+F4); false when it was refused.
  bool CloseWindow();

  std::function<void()> onHelp;

 private:
  struct Slot;
  void Apply();
  void FocusPage(Slot& slot);
  void End();
  WizardController controller_;
  std::vector<std::unique_ptr<Slot>> slots_;
  CaptionPanel* captions_ = nullptr;
  wxSimplebook* book_ = nullptr;
  wxButton* back_ = nullptr;
  wxButton* next_ = nullptr;
  wxButton* finish_ = nullptr;
  wxButton* cancel_ = nullptr;
  wxButton* help_ = nullptr;
  bool modal_ = false;
};

class TabbedSheet : public wxDialog {
 public:
  TabbedSheet(wxWindow* parent, const std::string& title);
  ~TabbedSheet() override;
  void AddPage(KitPage* page, const std::string& label);
  SheetController& Controller() { return controller_; }
  KitPage* GetPage(std::size_t index) const;
  // The sheet's OK: its OK handler (or every made page) decides; true when the sheet ended.
  bool PressOk();
  bool PressCancel();
  bool SelectTab(int index);
  SheetResult RunModal();
  void StartModeless();
  wxNotebook* GetNotebook() { return notebook_; }

 private:
  struct Slot;
  void End();
  SheetController controller_;
  std::vector<std::unique_ptr<Slot>> slots_;
  wxNotebook* notebook_ = nullptr;
  bool modal_ = false;
  bool switching_ = false;
};

}  // namespace ui

#pragma once
// The base of the console's wizards (the create-job wizard derives from it): the kit's wizard
// with the caption panel down its left side that lists the steps by name and shows the current
// one highlighted, in the colours of the look that was current when the wizard was made.
//
// A derived wizard adds its pages in its constructor (and clears the Help button there if it has
// none), then in OnInitSheet gives the step names with AddPageCaption, in page order, and ends
// with LayoutCaptionPanel. From then on the panel follows the page changes by itself.
#include <wx/timer.h>

#include <string>
#include <vector>

#include "backup_console/shell/SheetLable.h"
#include "platform/ui/wx/Sheets.h"

class CRidadoPropertySheet : public ui::WizardSheet {
 public:
  static constexpr int kCaptionPanelWidth = 160;  // before the display's scale factor

  explicit CRidadoPropertySheet(wxWindow* parent = nullptr, const std::string& title = std::string());
  ~CRidadoPropertySheet() override;

  // One step name; called once per page, in page order, before LayoutCaptionPanel.
  void AddPageCaption(const std::string& caption);
  // Shows the caption panel with the step names, highlights the first step shortly after, and
  // places the buttons: each 6 pixels up, Finish/Next and Back lined up left of Cancel with
  // 10-pixel gaps, Help (when shown) at the right with Cancel 10 pixels left of it.
  void LayoutCaptionPanel();
  // n counts from 1; a number outside the steps highlights none.
  void HighlightCaption(int n);
  int GetHighlightedCaption();
  // The step names as the panel shows them.
  std::vector<std::string> GetShownCaptions();

  // Cleared by a derived wizard in its constructor to hide the Help button; Cancel then takes its
  // place.
  void SetHelpButtonShown(bool shown) { helpShown_ = shown; }
  bool IsHelpButtonShown() const { return helpShown_; }

  const CRidadoSheetLable& Lable() const { return lable_; }

 protected:
  // The derived wizard's initialisation: once, when the wizard is first shown, after the kit's.
  virtual void OnInitSheet() {}

 private:
  void PlaceButtons();
  CRidadoSheetLable lable_;
  bool helpShown_ = true;
  bool initialised_ = false;
  bool buttonsPlaced_ = false;
  wxTimer firstCaption_;
};

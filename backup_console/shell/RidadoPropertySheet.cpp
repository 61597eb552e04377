#include "backup_console/shell/RidadoPropertySheet.h"

#include <wx/sizer.h>
#include <wx/weakref.h>

#include <cmath>
#include <initializer_list>

#include "backup_console/shell/ConsoleImages.h"
#include "platform/ui/logic/Looks.h"
#include "platform/ui/logic/UiThread.h"

CRidadoPropertySheet::CRidadoPropertySheet(wxWindow* parent, const std::string& title)
    : ui::WizardSheet(parent, title), lable_(ui::GetCurrentLook()), firstCaption_(this) {
  // The wizard repaints its panel and pages without flicker over each other.
  SetWindowStyleFlag(GetWindowStyleFlag() | wxCLIP_CHILDREN);
  Bind(wxEVT_INIT_DIALOG, [this](wxInitDialogEvent& event) {
    event.Skip();
    if (initialised_) return;
    initialised_ = true;
    OnInitSheet();
  });
  // The first step's caption once the panel has painted; should the user already have moved on,
  // the step that is shown then.
  firstCaption_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { HighlightCaption(Controller().GetActiveIndex() + 1); });
}

CRidadoPropertySheet::~CRidadoPropertySheet() { firstCaption_.Stop(); }

void CRidadoPropertySheet::AddPageCaption(const std::string& caption) { lable_.AddCaption(caption); }

std::vector<std::string> CRidadoPropertySheet::GetShownCaptions() {
  const auto lines = lable_.LayoutCaptions();
  std::vector<std::string> shown(lines.begin(), lines.end());
  // Lines after the last step take no place.
  while (!shown.empty() && shown.back().empty()) shown.pop_back();
  return shown;
}

void CRidadoPropertySheet::LayoutCaptionPanel() {
  QV_UI_THREAD("a wizard");
  const int width = static_cast<int>(std::lround(kCaptionPanelWidth * ConsoleImageScale()));
  ui::CaptionPanel* panel = GetCaptionPanel();
  const SheetLableColours& colours = lable_.GetColours();
  panel->SetColours(colours.background, colours.text, colours.highlightBackground, colours.highlightText);
  panel->SetCaptions(GetShownCaptions());
  EnableCaptionPanel(true, width);
  lable_.SetInitialised();
  PlaceButtons();
  wxWeakRef<CRidadoPropertySheet> weak(this);
  CallAfter([weak] {
    if (weak) weak->firstCaption_.StartOnce(50);
  });
}

void CRidadoPropertySheet::HighlightCaption(int n) {
  if (!lable_.IsInitialised()) return;
  GetCaptionPanel()->Highlight(lable_.HighlightCaption(n));
}

int CRidadoPropertySheet::GetHighlightedCaption() {
  // The kit's wizard moves the highlight with every page change.
  return GetCaptionPanel()->GetHighlighted();
}

void CRidadoPropertySheet::PlaceButtons() {
  if (!buttonsPlaced_) {
    buttonsPlaced_ = true;
    wxSizer* row = CancelButton()->GetContainingSizer();
    const auto item = [row](wxWindow* button) { return row ? row->GetItem(button) : nullptr; };
    // Back, Next and Finish stand 10 pixels apart and 10 pixels left of Cancel.
    for (wxWindow* button : std::initializer_list<wxWindow*>{BackButton(), NextButton(), FinishButton()}) {
      if (wxSizerItem* it = item(button)) it->SetBorder(10);
    }
    if (helpShown_) {
      // Help 5 pixels further left, Cancel 10 pixels left of it.
      if (wxSizerItem* it = item(HelpButton())) it->SetBorder(it->GetBorder() + 5);
      if (wxSizerItem* it = item(CancelButton())) it->SetBorder(10);
    } else {
      if (wxSizerItem* it = item(CancelButton())) it->SetBorder(it->GetBorder() + 5);
    }
    // The whole row 6 pixels up.
    if (wxSizerItem* rowItem = row && GetSizer() ? GetSizer()->GetItem(row) : nullptr) {
      const int border = rowItem->GetBorder();
      rowItem->SetFlag((rowItem->GetFlag() & ~wxBOTTOM) | wxLEFT | wxRIGHT | wxTOP);
      GetSizer()->AddSpacer(border + 6);
    }
  }
  Controller().ShowHelp(helpShown_);
  Layout();
}

/*
 * Builds the public folder mapping dialog around an editable grid and leaves the pairing itself to
 * logic_, which works on the grid's model. The constructor lays out the controls and routes every
 * way of closing to OnOK or OnCancel. Only OnOK lets logic_ take the pairs, which the caller
 * copies out afterwards.
 */
#include "restore_console/mapping/MappingDialogs.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "platform/ui/wx/ReportGrid.h"

namespace restore {

namespace {
constexpr int kIdHeader = 1131;
constexpr int kIdGrid = 1;
// The grid's placeholder in the dialog's layout (316 x 163 dialog units).
constexpr int kPlaceholderWidth = 460;
constexpr int kPlaceholderHeight = 180;
}  // namespace

CExportInLiveExchangePubMappingWnd::CExportInLiveExchangePubMappingWnd(wxWindow* parent,
                                                                       std::vector<std::string> sourceNames,
                                                                       std::vector<std::string> targetNames)
    : wxDialog(parent, 298, kPubMappingTitle) {
  header_ = new wxStaticText(this, kIdHeader, kPubMappingHeader);
  header_->SetFont(header_->GetFont().Bold());
  grid_ = new ui::ReportGrid(this, kIdGrid);
  grid_->SetMinSize(wxSize(kPlaceholderWidth, kPlaceholderHeight));
  grid_->SetRowHeaderWidth(0);
  grid_->SetEditable(true);
  // logic_ is given the grid's own model; as a member it is destroyed before the base class
  // deletes the child windows, so the grid outlives it.
  logic_ = std::make_unique<CExportInLiveExchangePubMapping>(grid_->Model());
  logic_->m_sourceNames = std::move(sourceNames);
  logic_->m_targetNames = std::move(targetNames);
  logic_->OnInitDialog(kPlaceholderWidth);
  grid_->AdjustLayout();

  auto* body = new wxBoxSizer(wxVERTICAL);
  body->Add(header_, 0, wxALL, 8);
  body->Add(grid_, 1, wxEXPAND | wxLEFT | wxRIGHT, 8);
  auto* ok = new wxButton(this, wxID_OK, "OK");
  ok->SetDefault();
  body->Add(ok, 0, wxALIGN_RIGHT | wxALL, 8);
  SetSizerAndFit(body);

  // The dialog has no Cancel button to press: Esc and the close box end it without pairs rather
  // than falling back on OK.
  SetEscapeId(wxID_NONE);
  // The event is not skipped, so wxDialog's own OK handling does not run and OnOK alone ends the
  // dialog.
  ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); });
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
    // While a cell editor is showing, Esc is passed on to it, so the key ends the edit and not the
    // dialog.
    if (event.GetKeyCode() == WXK_ESCAPE && !grid_->GetGrid()->IsCellEditControlShown()) {
      OnCancel();
      return;
    }
    event.Skip();
  });
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { OnCancel(); });
}

CExportInLiveExchangePubMappingWnd::~CExportInLiveExchangePubMappingWnd() = default;

void CExportInLiveExchangePubMappingWnd::OnOK() {
  wxGrid* grid = grid_->GetGrid();
  // An open editor's text is not in the model yet, so it is stored before logic_ reads the pairs.
  if (grid->IsCellEditControlEnabled()) {
    grid->SaveEditControlValue();
    grid->DisableCellEditControl();
  }
  logic_->OnOK();
  if (IsModal()) {
    EndModal(wxID_OK);
  } else {
    // EndModal is valid only in a modal loop; otherwise the window is just hidden and its result
    // stays readable.
    SetReturnCode(wxID_OK);
    Hide();
  }
}

void CExportInLiveExchangePubMappingWnd::OnCancel() {
  if (IsModal()) {
    EndModal(wxID_CANCEL);
  } else {
    SetReturnCode(wxID_CANCEL);
    Hide();
  }
}

}  // namespace restore

/*
 * Puts wx windows over three plain logic classes: the windows own the controls and pass events
 * down, while the logic keeps the data and decides. Each grid shows the model its logic works on,
 * so rows need no copying between the two. Text still in an edit control is the exception and has
 * to be handed over before the logic reads it. The two dialogs end with a return code, and the
 * wizard page also serves as the view its logic calls back for messages, buttons and the server
 * choice.
 */
#include "restore_console/mapping/wx/MappingDialogs.h"

#include <wx/button.h>
#include <wx/grid.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <initializer_list>

#include "platform/ui/wx/CheckBoxGrid.h"
#include "platform/ui/wx/Dialogs.h"
#include "platform/ui/wx/Kit.h"
#include "platform/ui/wx/ReportGrid.h"
#include "platform/ui/wx/SmallControls.h"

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
  // The logic borrows the grid's model, so the grid has to exist first. The names go in before
  // OnInitDialog because that call builds the rows from them.
  logic_ = std::make_unique<CExportInLiveExchangePubMapping>(grid_->Model());
  logic_->m_sourceNames = std::move(sourceNames);
  logic_->m_targetNames = std::move(targetNames);
  // A width of 460 gives each visible column 460 / 2 - 5 = 225 pixels.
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
  // The event is not skipped, so wxDialog's own OK handling does not run as well and OnOK alone
  // ends the dialog.
  ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); });
  // The hook sees a key before the focused control does. While a cell editor is shown, Esc is
  // passed on to it, so that it ends the edit and not the whole dialog; other keys are passed on
  // too.
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
    if (event.GetKeyCode() == WXK_ESCAPE && !grid_->GetGrid()->IsCellEditControlShown()) {
      OnCancel();
      return;
    }
    event.Skip();
  });
  // Closing ends or hides the window without destroying it, so the caller can still ask it for the
  // pairs afterwards.
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { OnCancel(); });
}

CExportInLiveExchangePubMappingWnd::~CExportInLiveExchangePubMappingWnd() = default;

void CExportInLiveExchangePubMappingWnd::OnOK() {
  wxGrid* grid = grid_->GetGrid();
  // The logic reads the grid's model, and text in an open editor is not there until it is saved.
  // This has to come before logic_->OnOK, or the last change would be lost.
  if (grid->IsCellEditControlEnabled()) {
    grid->SaveEditControlValue();
    grid->DisableCellEditControl();
  }
  logic_->OnOK();
  // EndModal is valid only for a dialog run by ShowModal. One shown in another way gets the same
  // return code and is hidden.
  if (IsModal()) {
    EndModal(wxID_OK);
  } else {
    SetReturnCode(wxID_OK);
    Hide();
  }
}

// The logic is not called, so its mapped lists stay as they were, which is empty when OK was never
// taken.
void CExportInLiveExchangePubMappingWnd::OnCancel() {
  if (IsModal()) {
    EndModal(wxID_CANCEL);
  } else {
    SetReturnCode(wxID_CANCEL);
    Hide();
  }
}

}  // namespace restore

// ------------------------------------------------------------------ "Map Mailboxes"

namespace restore {

namespace {
constexpr int kIdMapPrompt = 1130;
constexpr int kIdMapAddress = 1348;
constexpr int kIdMapAdd = 1096;
constexpr int kIdMapAddCsv = 1095;
constexpr int kIdMapExportCsv = 1349;
// The list's placeholder in the dialog's layout (the grid takes its rectangle).
constexpr int kMapListWidth = 480;
constexpr int kMapListHeight = 220;
}  // namespace

// The logic outlives this window and keeps the result. The prompt and the typed address are read
// from it here, so the caller has to set it up first.
CDlgMapMailboxesWnd::CDlgMapMailboxesWnd(wxWindow* parent, CDlgMapMailboxes& logic)
    : wxDialog(parent, 196, kMapMailboxesTitle), logic_(logic), csvHost_(this) {
  prompt_ = new wxStaticText(this, kIdMapPrompt, ui::ToWx(logic_.GetPromptText()));
  auto* addRow = new wxBoxSizer(wxHORIZONTAL);
  address_ = new wxTextCtrl(this, kIdMapAddress, ui::ToWx(logic_.m_strTypedAddress));
  auto* add = new wxButton(this, kIdMapAdd, "Add");
  auto* addCsv = new wxButton(this, kIdMapAddCsv, "Add from CSV");
  addRow->Add(new wxStaticText(this, wxID_ANY, "User Email"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  addRow->Add(address_, 1, wxRIGHT, 6);
  addRow->Add(add, 0, wxRIGHT, 4);
  addRow->Add(addCsv, 0);

  // The grid is made on the logic's own model. What OnInitDialog and the later handlers add to
  // that model is therefore what this window shows.
  grid_ = new ui::ReportGrid(this, 1, logic_.SharedGrid());
  grid_->SetMinSize(wxSize(kMapListWidth, kMapListHeight));
  grid_->SetRowHeaderWidth(0);
  logic_.OnInitDialog(kMapListWidth);
  grid_->AdjustLayout();

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  auto* exportCsv = new wxButton(this, kIdMapExportCsv, "Export list to CSV");
  auto* ok = new wxButton(this, wxID_OK, "OK");
  auto* cancel = new wxButton(this, wxID_CANCEL, "Cancel");
  ok->SetDefault();
  buttons->Add(exportCsv, 0);
  buttons->AddStretchSpacer();
  buttons->Add(ok, 0, wxRIGHT, 4);
  buttons->Add(cancel, 0);

  auto* body = new wxBoxSizer(wxVERTICAL);
  body->Add(prompt_, 0, wxALL, 8);
  body->Add(addRow, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);
  body->Add(grid_, 1, wxEXPAND | wxALL, 8);
  body->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);
  SetSizerAndFit(body);

  add->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnAddMailbox(); });
  addCsv->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnAddFromCsv(); });
  exportCsv->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnExportListToCsv(); });
  // Cancel has no handler of its own: wxDialog ends the dialog with wxID_CANCEL for a button of
  // that id.
  ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); });
  grid_->onDoubleClick = [this](ui::RowId row) { OnGridRowDoubleClick(row); };
}

CDlgMapMailboxesWnd::~CDlgMapMailboxesWnd() = default;

void CDlgMapMailboxesWnd::ShowMessage(const std::string& text) { ui::MessageBox(this, text); }

// Shared by OK and the double click; the modeless branch lets the dialog be driven without
// ShowModal.
void CDlgMapMailboxesWnd::End(int code) {
  if (IsModal()) {
    EndModal(code);
  } else {
    SetReturnCode(code);
    Hide();
  }
}

// The logic has the last word: when it returns false the dialog stays open. It gets this window as
// its view, so its messages appear over the dialog.
void CDlgMapMailboxesWnd::OnOK() {
  if (logic_.OnOK(*this)) End(wxID_OK);
}

// A double click can end the dialog just as OK does, if the logic accepts the row.
void CDlgMapMailboxesWnd::OnGridRowDoubleClick(ui::RowId row) {
  if (logic_.OnGridRowDoubleClick(row, *this)) End(wxID_OK);
}

// The address makes a round trip: the logic reads the typed text and may change it, and the field
// then shows what the logic left. ChangeValue is used because, unlike SetValue, it sends no text
// event.
void CDlgMapMailboxesWnd::OnAddMailbox() {
  logic_.m_strTypedAddress = ui::FromWx(address_->GetValue());
  logic_.OnAddMailbox(*this);
  address_->ChangeValue(ui::ToWx(logic_.m_strTypedAddress));
  grid_->AdjustLayout();
}

void CDlgMapMailboxesWnd::OnAddFromCsv() {
  logic_.OnAddFromCsv(csvHost_);
  grid_->AdjustLayout();
}

void CDlgMapMailboxesWnd::OnExportListToCsv() { logic_.OnExportListToCsv(csvHost_, *this); }

// ------------------------------------------------------------------ the mailbox mapping page

namespace {
constexpr int kIdPageHint = 1131;
constexpr int kIdPageServerLabel = 1093;
constexpr int kIdPageServers = 1164;
constexpr int kIdPageMap = 1095;
constexpr int kIdPageValidate = 1094;
constexpr int kIdPageStatus = 1138;
}  // namespace

// The logic receives this page as its view before any control exists. Callbacks that touch
// controls therefore test for null until OnCreate has run.
CExportMultipleMailboxInLiveMappingPageWnd::CExportMultipleMailboxInLiveMappingPageWnd()
    : logic_(std::make_unique<CExportMultipleMailboxInLiveMappingPage>(*this)) {}

CExportMultipleMailboxInLiveMappingPageWnd::~CExportMultipleMailboxInLiveMappingPageWnd() = default;

void CExportMultipleMailboxInLiveMappingPageWnd::OnCreate() {
  // Comes first because the hint text, the grid's model and the status text used below are taken
  // from the logic.
  logic_->OnInitDialog();
  hint_ = new wxStaticText(this, kIdPageHint, ui::ToWx(logic_->hintText));
  auto* serverRow = new wxBoxSizer(wxHORIZONTAL);
  serverLabel_ = new wxStaticText(this, kIdPageServerLabel, kMappingServerLabel);
  servers_ = new wxChoice(this, kIdPageServers);
  serverRow->Add(serverLabel_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  serverRow->Add(servers_, 1);
  grid_ = new ui::CCheckBoxBCGPGridCtrl(this, logic_->Grid().SharedModel());
  grid_->SetMinSize(wxSize(520, 240));
  grid_->SetEditable(true);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  map_ = new wxButton(this, kIdPageMap, kMappingMapButton);
  validate_ = new wxButton(this, kIdPageValidate, kMappingValidateButton);
  buttons->Add(map_, 0, wxRIGHT, 6);
  buttons->Add(validate_, 0);
  status_ = new ui::SharedLabel(this, kIdPageStatus, logic_->statusText);

  auto* body = new wxBoxSizer(wxVERTICAL);
  body->Add(hint_, 0, wxALL, 8);
  body->Add(serverRow, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);
  body->Add(grid_, 1, wxEXPAND | wxALL, 8);
  body->Add(buttons, 0, wxLEFT | wxRIGHT, 8);
  body->Add(status_, 0, wxEXPAND | wxALL, 8);
  SetSizer(body);
  // A server list the logic announced before the choice control existed was passed over, so it is
  // fetched here once the controls are there.
  ServerChoiceChanged();

  servers_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { logic_->OnTargetServerChanged(servers_->GetSelection()); });
  map_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { logic_->OnMapMailbox(); });
  validate_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { logic_->OnValidateTarget(); });
  grid_->onDoubleClick = [this](ui::RowId row) { logic_->OnGridRowDoubleClick(row); };
  // Edits in columns other than the target column are not reported to the logic.
  grid_->onCellEdited = [this](ui::RowId row, int col) {
    if (col == kColMapTarget) logic_->OnTargetCellEdited(row);
  };
}

void CExportMultipleMailboxInLiveMappingPageWnd::OnSetActive() {
  logic_->OnSetActive();
  // The grid is null until OnCreate has run.
  if (grid_) grid_->AdjustLayout();
}

ui::WizardMove CExportMultipleMailboxInLiveMappingPageWnd::OnWizardNext() {
  // A name still being typed into a row counts.
  if (grid_) {
    // Saved before the logic looks at the rows, as it would otherwise judge the old cell text.
    wxGrid* grid = grid_->GetGrid();
    if (grid->IsCellEditControlEnabled()) {
      grid->SaveEditControlValue();
      grid->DisableCellEditControl();
    }
  }
  return logic_->OnWizardNext();
}

ui::WizardMove CExportMultipleMailboxInLiveMappingPageWnd::OnWizardBack() { return logic_->OnWizardBack(); }

void CExportMultipleMailboxInLiveMappingPageWnd::ShowMessage(const std::string& text) { ui::MessageBox(this, text); }

bool CExportMultipleMailboxInLiveMappingPageWnd::AskConfirmation(const std::string& text) {
  return ui::AskConfirmation(this, text);
}

// The wizard calls on this page do nothing while the page belongs to no wizard.
void CExportMultipleMailboxInLiveMappingPageWnd::PostWizardButtons(uint32_t flags) {
  if (GetWizard()) GetWizard()->PostWizardButtons(flags);
}

void CExportMultipleMailboxInLiveMappingPageWnd::SetWizardCancel(bool enabled, const std::string& text) {
  if (!GetWizard()) return;
  GetWizard()->Controller().SetCancelText(text);
  GetWizard()->Controller().EnableCancel(enabled);
}

void CExportMultipleMailboxInLiveMappingPageWnd::EnableWizardClose(bool enable) {
  if (GetWizard()) GetWizard()->Controller().EnableClose(enable);
}

// The list is typed as wxWindow* because the controls are of different classes. Null entries are
// skipped, so a call before OnCreate has no effect.
void CExportMultipleMailboxInLiveMappingPageWnd::EnableMappingControls(bool enable) {
  for (wxWindow* control : std::initializer_list<wxWindow*>{map_, validate_, grid_, servers_})
    if (control) control->Enable(enable);
}

// Rebuilds the whole choice from the logic's names. SetSelection sends no choice event, so this
// does not lead back into OnTargetServerChanged.
void CExportMultipleMailboxInLiveMappingPageWnd::ServerChoiceChanged() {
  if (!servers_) return;
  servers_->Clear();
  for (const std::string& name : logic_->serverNames) servers_->Append(ui::ToWx(name));
  // After Clear nothing is selected, and an index outside the list leaves it so: with two names, 0
  // and 1 are taken, while -1 and 2 are not.
  if (logic_->serverSelection >= 0 && logic_->serverSelection < static_cast<int>(servers_->GetCount()))
    servers_->SetSelection(logic_->serverSelection);
  serverLabel_->Show(logic_->serverChoiceShown);
  servers_->Show(logic_->serverChoiceShown);
  // Laid out again because showing or hiding the server row changes the room left for the grid.
  Layout();
}

// The window lives only for this call; what the user mapped stays in the caller's dialog object.
// True means the dialog ended with OK.
bool CExportMultipleMailboxInLiveMappingPageWnd::RunMapMailboxes(CDlgMapMailboxes& dialog) {
  if (runMapMailboxes) return runMapMailboxes(dialog);
  CDlgMapMailboxesWnd window(this, dialog);
  return window.ShowModal() == wxID_OK;
}

}  // namespace restore

/*
 * Shows the picker's rows in a check-box grid and passes the user's actions to logic_, which holds
 * the class list and the rules. While the dialog is up, ticks live in the grid model only. Each
 * handler therefore calls PullChecks before it changes or saves the list, and ShowRows afterwards
 * rebuilds the grid from logic_. Rows are matched by position, so both sides must keep the same
 * order.
 */
#include "common/filter/MessageClassDialog.h"

#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "platform/ui/wx/Dialogs.h"
#include "platform/ui/wx/Kit.h"

namespace {

constexpr int kGridWidth = 300;
constexpr ui::Rgb kBuiltInColour = ui::RGB(28, 16, 248);

}  // namespace

CDlgMessageClass::CDlgMessageClass(wxWindow* parent, int dialogId, const std::string& classExistsText)
    : wxDialog(parent, dialogId, "Message Class"), logic_(classExistsText), model_(std::make_shared<ui::GridModel>()) {
  model_->InsertColumn(ui::GridColumn{"Message Class", kGridWidth - 10, false, -1});
  model_->InsertColumn(ui::GridColumn{"Default", 0, true, -1});  // the row's kind, out of sight

  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(new wxStaticText(this, wxID_ANY, "Please check the message class using check box "), 0, wxALL, 8);
  grid_ = new ui::CCheckBoxBCGPGridCtrl(this, model_);
  grid_->SetMinSize(wxSize(kGridWidth + 30, 260));
  sizer->Add(grid_, 1, wxEXPAND | wxLEFT | wxRIGHT, 8);
  auto* own = new wxStaticBoxSizer(wxHORIZONTAL, this, "Add and Remove user define message class");
  text_ = new wxTextCtrl(own->GetStaticBox(), 1122, "");
  add_ = new wxButton(own->GetStaticBox(), 1133, "Add");
  remove_ = new wxButton(own->GetStaticBox(), 1134, "Remove");
  own->Add(text_, 1, wxALL, 4);
  own->Add(add_, 0, wxALL, 4);
  own->Add(remove_, 0, wxALL, 4);
  sizer->Add(own, 0, wxEXPAND | wxALL, 8);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  auto* ok = new wxButton(this, wxID_OK, "OK");
  auto* cancel = new wxButton(this, wxID_CANCEL, "Cancel");
  ok->SetDefault();
  buttons->AddStretchSpacer();
  buttons->Add(ok, 0, wxRIGHT, 8);
  buttons->Add(cancel);
  sizer->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);
  SetSizerAndFit(sizer);

  // The box starts empty and no class is selected yet, so neither button has anything to act on.
  add_->Disable();
  remove_->Disable();
  // The grid enables "Remove" while the selected row is an own class (kind 11 in its second cell).
  grid_->SetDependentControl(this, 1134);
  grid_->onSelectionChanged = [this] { grid_->UpdateDependentControl(); };
  text_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { OnClassTextChange(); });
  add_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnAddClass(); });
  remove_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnRemoveClass(); });
  ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); });
}

void CDlgMessageClass::FillRows() {
  logic_.Init();
  ShowRows();
  // A file of own classes that could not be read is said, once the dialog is up.
  if (!logic_.FileProblem().empty()) CallAfter([this, text = logic_.FileProblem()] { ShowMessage(text); });
}

int CDlgMessageClass::RunModal() {
  FillRows();
  return ShowModal();
}

void CDlgMessageClass::ShowMessage(const std::string& text) { ui::MessageBox(this, text); }

void CDlgMessageClass::ShowRows() {
  model_->RemoveAllRows();
  for (const auto& row : logic_.Rows()) {
    ui::Cell name(row.name);
    name.readOnly = true;
    if (row.kind == kClassKindBuiltIn) name.foreground = kBuiltInColour;
    const ui::RowId id = model_->AddRow({name, ui::Cell(static_cast<int32_t>(row.kind))}, false);
    model_->SetCheck(id, row.checked ? 1 : 0);
  }
  grid_->UpdateHeaderCheck();
  grid_->AdjustLayout();
}

// Row i of the grid is taken as row i of the logic, which holds because ShowRows adds them in that
// order.
void CDlgMessageClass::PullChecks() {
  const std::vector<ui::RowId> rows = model_->GetRows();
  for (std::size_t i = 0; i < rows.size(); ++i) logic_.SetChecked(i, model_->GetCheck(rows[i]) == 1);
}

void CDlgMessageClass::OnClassTextChange() {
  const std::string text = ui::FromWx(text_->GetValue());
  const std::string clean = CMessageClassPickerLogic::CleanClassText(text);
  // ChangeValue sends no text event, so this handler is not entered again.
  if (clean != text) text_->ChangeValue(ui::ToWx(clean));
  add_->Enable(!clean.empty());
}

void CDlgMessageClass::OnAddClass() {
  // ShowRows below redraws from logic_, so ticks not pulled first would be lost.
  PullChecks();
  // On a refusal the typed text stays in the box to be corrected.
  if (!logic_.AddClass(ui::FromWx(text_->GetValue()), [this](const std::string& t) { ShowMessage(t); })) return;
  ShowRows();
  text_->ChangeValue("");
  // Clearing the box by ChangeValue raised no event, so OnClassTextChange does not do this.
  add_->Disable();
}

void CDlgMessageClass::OnRemoveClass() {
  const std::vector<ui::RowId> rows = model_->GetRows();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!model_->IsSelected(rows[i])) continue;
    if (!logic_.CanRemove(static_cast<int>(i))) return;
    // Must come before the removal: afterwards the grid has one row more than the logic and ticks
    // would land on the wrong classes.
    PullChecks();
    logic_.RemoveClass(static_cast<int>(i));
    ShowRows();
    remove_->Disable();
    return;
  }
}

// The button's handler does not skip the event, so wxDialog's own OK handling does not run and a
// refusal leaves the dialog open.
bool CDlgMessageClass::OnOK() {
  PullChecks();
  if (!logic_.Ok([this](const std::string& t) { ShowMessage(t); })) return false;
  // EndModal may only be called inside a modal loop; a dialog shown without one just records the
  // result.
  if (IsModal())
    EndModal(wxID_OK);
  else
    SetReturnCode(wxID_OK);
  return true;
}

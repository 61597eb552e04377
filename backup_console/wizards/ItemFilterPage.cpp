/*
 * Builds the controls for three filters and passes values between them and `logic_`, which holds
 * the switches, choices and rows. OnCreate makes the controls and binds them, so the other methods
 * need it to have run first. A click changes the logic, then ShowRows or EnableControls redraws
 * from it. The message class text and the three choices go the other way: they are read back in
 * WriteToJob when the job is written. The page passes itself to the logic as the view, so refusals
 * come back through ShowMessage.
 */
#include "backup_console/wizards/ItemFilterPage.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "common/filter/MessageClassDialog.h"
#include "common/jobs/JobDefinition.h"
#include "platform/ui/wx/Dialogs.h"
#include "platform/ui/wx/Kit.h"

namespace {

// Column widths derive from this: the two shown date columns get 300 / 2 - 10 = 140 each, and the
// single folder column 300 - 10 = 290.
constexpr int kListWidth = 300;

// Include is appended first and selected, so position 0 means "include". ShowLogic and WriteToJob
// both rely on this order when they turn the position into a bool and back.
wxChoice* IncludeChoice(wxWindow* parent, int id) {
  auto* choice = new wxChoice(parent, id);
  choice->Append(kIncludeText);
  choice->Append(kExcludeText);
  choice->SetSelection(0);
  return choice;
}

// Gives positions within GetRows, not row ids. The logic uses them as positions in dateRows or
// folderRows, so the grid must list its rows in the same order as those vectors. With rows 0 and 2
// selected the result is {0, 2}; with no selection it is empty, and the logic answers that with a
// message.
std::vector<int> SelectedIndexes(ui::ReportGrid* grid) {
  std::vector<int> indexes;
  const std::vector<ui::RowId> rows = grid->Model().GetRows();
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (grid->Model().IsSelected(rows[i])) indexes.push_back(static_cast<int>(i));
  return indexes;
}

// The raw day number is copied whatever the status; the second field tells the grid whether it is
// a usable date.
ui::GridDate ToGridDate(const COleDateTime& value) {
  return ui::GridDate{value.m_dt, value.GetStatus() == COleDateTime::valid};
}

}  // namespace

void CItemFilterPageBase::ShowMessage(const std::string& text) { ui::MessageBox(this, text); }

void CItemFilterPageBase::OnCreate() {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  // The controls are made as children of the static box, not of the page, which is the parent
  // wxWidgets recommends for controls inside a wxStaticBoxSizer.
  auto* itemBox = new wxStaticBoxSizer(wxVERTICAL, this, "Item Filter");
  wxWindow* box = itemBox->GetStaticBox();

  auto* classRow = new wxBoxSizer(wxHORIZONTAL);
  classBox_ = new wxCheckBox(box, 1121, "Message Class");
  classText_ = new wxTextCtrl(box, 1122, "");
  addClass_ = new wxButton(box, 1123, "Add");
  classChoice_ = IncludeChoice(box, 1056);
  classRow->Add(classBox_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
  classRow->Add(classText_, 1, wxRIGHT, 4);
  classRow->Add(addClass_, 0, wxRIGHT, 4);
  classRow->Add(classChoice_);
  itemBox->Add(classRow, 0, wxEXPAND | wxALL, 4);

  auto* dateRow = new wxBoxSizer(wxHORIZONTAL);
  dateBox_ = new wxCheckBox(box, 1124, "Date Range");
  from_ = new ui::DatePicker(box, 1126);
  to_ = new ui::DatePicker(box, 1128);
  // Both pickers start from the same moment, taken when the page object was made, so adding a
  // range without touching them gives a one-day range that passes the order check.
  from_->SetDateTime(pickerStart_);
  to_->SetDateTime(pickerStart_);
  addDate_ = new wxButton(box, 1078, "Add");
  dateChoice_ = IncludeChoice(box, 1057);
  dateRow->Add(dateBox_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
  dateRow->Add(new wxStaticText(box, 1125, "From:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
  dateRow->Add(from_, 0, wxRIGHT, 8);
  dateRow->Add(new wxStaticText(box, 1127, "To:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
  dateRow->Add(to_, 0, wxRIGHT, 4);
  dateRow->Add(addDate_, 0, wxRIGHT, 4);
  dateRow->Add(dateChoice_);
  itemBox->Add(dateRow, 0, wxEXPAND | wxALL, 4);
  dateList_ = new ui::ReportGrid(box, 1129);
  // The column order must match the cells in ShowRows: two texts first, then the two exact dates.
  for (const char* caption : {"From", "To"})
    dateList_->Model().InsertColumn(ui::GridColumn{caption, kListWidth / 2 - 10, false, -1});
  for (const char* caption : {"From", "To"})  // the exact bounds, out of sight
    dateList_->Model().InsertColumn(ui::GridColumn{caption, 0, true, -1});
  dateList_->SetMinSize(wxSize(kListWidth, 90));
  removeDate_ = new wxButton(box, 1130, "Remove");
  auto* dateListRow = new wxBoxSizer(wxHORIZONTAL);
  dateListRow->Add(dateList_, 1, wxEXPAND | wxRIGHT, 4);
  dateListRow->Add(removeDate_);
  itemBox->Add(dateListRow, 1, wxEXPAND | wxALL, 4);
  sizer->Add(itemBox, 1, wxEXPAND | wxALL, 8);

  auto* folderSizer = new wxStaticBoxSizer(wxVERTICAL, this, "Folder Filter");
  wxWindow* fbox = folderSizer->GetStaticBox();
  auto* folderRow = new wxBoxSizer(wxHORIZONTAL);
  folderBox_ = new wxCheckBox(fbox, 1131, "Skip Folder");
  folderText_ = new wxTextCtrl(fbox, 1134, "");
  addFolder_ = new wxButton(fbox, 1079, "Add");
  folderChoice_ = IncludeChoice(fbox, 1058);
  folderRow->Add(folderBox_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
  folderRow->Add(folderText_, 1, wxRIGHT, 4);
  folderRow->Add(addFolder_, 0, wxRIGHT, 4);
  folderRow->Add(folderChoice_);
  folderSizer->Add(folderRow, 0, wxEXPAND | wxALL, 4);
  folderList_ = new ui::ReportGrid(fbox, 1132);
  folderList_->Model().InsertColumn(ui::GridColumn{"Process folder", kListWidth - 10, false, -1});
  folderList_->SetMinSize(wxSize(kListWidth, 90));
  removeFolder_ = new wxButton(fbox, 1133, "Remove");
  auto* folderListRow = new wxBoxSizer(wxHORIZONTAL);
  folderListRow->Add(folderList_, 1, wxEXPAND | wxRIGHT, 4);
  folderListRow->Add(removeFolder_);
  folderSizer->Add(folderListRow, 1, wxEXPAND | wxALL, 4);
  sizer->Add(folderSizer, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);
  SetSizer(sizer);

  // The handlers flip the flag in the logic instead of reading the box, so each click must reach
  // its handler exactly once.
  classBox_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnMessageClassCheck(); });
  dateBox_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnDateRangeCheck(); });
  folderBox_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnSkipFolderCheck(); });
  addClass_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnAddMessageClass(); });
  addDate_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnAddDateRange(); });
  removeDate_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnRemoveDateRange(); });
  addFolder_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnAddFolder(); });
  removeFolder_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnRemoveFolder(); });
  EnableControls();  // every filter starts off
}

// Brings both the enabled state and the check marks in line with the logic. Setting a wxCheckBox
// from code sends no checkbox event, so this cannot start the toggling handlers again.
void CItemFilterPageBase::EnableControls() {
  for (wxWindow* w : std::initializer_list<wxWindow*>{classText_, addClass_, classChoice_})
    w->Enable(logic_.classesOn);
  for (wxWindow* w : std::initializer_list<wxWindow*>{from_, to_, addDate_, removeDate_, dateList_, dateChoice_})
    w->Enable(logic_.datesOn);
  for (wxWindow* w : std::initializer_list<wxWindow*>{folderText_, addFolder_, removeFolder_, folderList_, folderChoice_})
    w->Enable(logic_.foldersOn);
  classBox_->SetValue(logic_.classesOn);
  dateBox_->SetValue(logic_.datesOn);
  folderBox_->SetValue(logic_.foldersOn);
}

// Overwrites the typed class text and the choices, so it suits a freshly loaded filter; after a
// list button ShowRows alone is enough. ChangeValue sets the text without sending a text event.
void CItemFilterPageBase::ShowLogic() {
  classText_->ChangeValue(ui::ToWx(logic_.messageClassText));
  classChoice_->SetSelection(logic_.classesInclude ? 0 : 1);
  dateChoice_->SetSelection(logic_.datesInclude ? 0 : 1);
  folderChoice_->SetSelection(logic_.foldersInclude ? 0 : 1);
  ShowRows();
  EnableControls();
}

// Rebuilds both lists from scratch, in vector order, which keeps the positions from
// SelectedIndexes valid for the next removal.
void CItemFilterPageBase::ShowRows() {
  dateList_->Model().RemoveAllRows();
  for (const auto& row : logic_.dateRows)
    dateList_->Model().AddRow({ui::Cell(row.fromText), ui::Cell(row.toText), ui::Cell(ToGridDate(row.from)),
                               ui::Cell(ToGridDate(row.to))});
  folderList_->Model().RemoveAllRows();
  for (const auto& name : logic_.folderRows) folderList_->Model().AddRow({ui::Cell(name)});
}

void CItemFilterPageBase::OnMessageClassCheck() {
  logic_.classesOn = !logic_.classesOn;
  EnableControls();
}

void CItemFilterPageBase::OnDateRangeCheck() {
  logic_.datesOn = !logic_.datesOn;
  EnableControls();
}

void CItemFilterPageBase::OnSkipFolderCheck() {
  logic_.foldersOn = !logic_.foldersOn;
  EnableControls();
}

void CItemFilterPageBase::OnAddMessageClass() {
  CDlgMessageClass picker(this);
  // The picker starts from the text in the field, which may hold typing that `logic_` has not seen
  // yet. Cancelling leaves both the field and the logic as they were.
  picker.Logic().m_strSelectedClasses = ui::FromWx(classText_->GetValue());
  if (picker.RunModal() != wxID_OK) return;
  logic_.messageClassText = picker.Logic().m_strSelectedClasses;
  classText_->ChangeValue(ui::ToWx(logic_.messageClassText));
}

void CItemFilterPageBase::OnAddDateRange() {
  // A refused range has already been reported by the logic and changed no row, so the grid needs
  // no redraw.
  if (logic_.AddDateRange(from_->GetDateTime(), to_->GetDateTime(), *this)) ShowRows();
}

void CItemFilterPageBase::OnRemoveDateRange() {
  if (logic_.RemoveDateRows(SelectedIndexes(dateList_), *this)) ShowRows();
}

void CItemFilterPageBase::OnAddFolder() {
  if (logic_.AddFolder(ui::FromWx(folderText_->GetValue()), *this)) ShowRows();
}

void CItemFilterPageBase::OnRemoveFolder() {
  if (logic_.RemoveFolderRows(SelectedIndexes(folderList_), *this)) ShowRows();
}

// Rows need no reading here because the list buttons keep them current in the logic. The text and
// choices are taken even for a filter that is off.
int CItemFilterPageBase::WriteToJob(JobDefinition& job) {
  logic_.messageClassText = ui::FromWx(classText_->GetValue());
  logic_.classesInclude = classChoice_->GetSelection() == 0;
  logic_.datesInclude = dateChoice_->GetSelection() == 0;
  logic_.foldersInclude = folderChoice_->GetSelection() == 0;
  const int result = logic_.WriteFilter(job.itemFilter, *this);
  // WriteFilter trims the class text when that filter is on, so the field is set again to show
  // what was really used, also after a refusal.
  classText_->ChangeValue(ui::ToWx(logic_.messageClassText));
  return result;
}

ui::WizardMove CPageCreateJobItemFilter::OnWizardNext() {
  // The job is looked up at the moment of leaving. An empty source or a null job keeps the wizard
  // on this page without a message.
  JobDefinition* job = job_ ? job_() : nullptr;
  if (job == nullptr || WriteToJob(*job) != kNextGoOn) return ui::WizardMove::Refuse();
  return ui::WizardMove::Next();
}

void CPageEditJobItemFilter::OnCreate() {
  CItemFilterPageBase::OnCreate();
  // The base call must come first, since ShowLogic writes to the controls it makes. Without a
  // stored job the page keeps its initial state with all three filters off.
  if (const JobDefinition* shown = job_ ? job_() : nullptr) {
    logic_.LoadFilter(shown->itemFilter);
    ShowLogic();
  }
}

int CPageEditJobItemFilter::ApplyToJob(JobDefinition& edited) {
  // A null class box means OnCreate has not run, so there are no controls for WriteToJob to read.
  if (classBox_ == nullptr) return kApplyWritten;
  return WriteToJob(edited) == kNextGoOn ? kApplyWritten : kApplyRefused;
}

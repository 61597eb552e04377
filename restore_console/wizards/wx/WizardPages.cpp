/*
 * Connects two wizard pages, source folders and filter, and the PST search dialog to the plain
 * logic objects that hold their state and make their decisions. On the pages, control values are
 * copied into the logic before it acts, the logic is called with the window as its view for
 * messages, and the widgets are then set again from what the logic holds. The search dialog works
 * across threads: its callbacks are posted to the UI thread, and a shared alive token lets posts
 * that outlive the dialog do nothing. Closing is held back while a search runs, and the destructor
 * waits for the search to end.
 */
#include "restore_console/wizards/wx/WizardPages.h"

#include <wx/dcclient.h>
#include <wx/hyperlink.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

#include "common/filter/MessageClassDialog.h"
#include "platform/ui/logic/UiThread.h"
#include "platform/ui/wx/Dialogs.h"
#include "platform/ui/wx/Kit.h"
#include "restore_console/tree/wx/FolderViewWindow.h"

namespace restore {

namespace {

// Carries the raw day number over together with a flag that is true only for the status valid, so
// a null or invalid date keeps its number but is marked as no date.
ui::GridDate ToGridDate(const COleDateTime& value) {
  return ui::GridDate{value.m_dt, value.GetStatus() == COleDateTime::valid};
}

}  // namespace

// ---- Source-folder page ----

CSourceFolderPageWnd::CSourceFolderPageWnd(IRestoreFrame* frame, ui::TreeModel* mainTree,
                                           RunCustomFolderSelection customDialog)
    : frame_(frame), mainTree_(mainTree), customDialog_(std::move(customDialog)) {}

void CSourceFolderPageWnd::ShowMessage(const std::string& text) { ui::MessageBox(this, text); }

// Builds the widgets first, then the logic on the tree's model, and binds the events last, because
// the handlers use logic_ without a null check.
void CSourceFolderPageWnd::OnCreate() {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* top = new wxBoxSizer(wxHORIZONTAL);
  auto* left = new wxBoxSizer(wxVERTICAL);
  left->Add(new wxStaticText(this, wxID_ANY, kSourcePageHeading), 0, wxBOTTOM, 4);
  subFolders_ = new wxCheckBox(this, 1098, kSourcePageSubFolders);
  left->Add(subFolders_);
  top->Add(left, 1, wxALL, 8);
  auto* right = new wxBoxSizer(wxVERTICAL);
  custom_ = new wxCheckBox(this, 1129, kSourcePageCustom);
  select_ = new wxButton(this, 1094, kSourcePageSelect);
  customNote_ = new wxStaticText(this, 1184, kSourcePageCustomNote);
  auto* customRow = new wxBoxSizer(wxHORIZONTAL);
  customRow->Add(custom_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
  customRow->Add(select_);
  right->Add(customRow);
  right->Add(customNote_, 0, wxTOP, 4);
  top->Add(right, 1, wxALL, 8);
  sizer->Add(top, 0, wxEXPAND);
  tree_ = new ui::TreeView(this, 1070, true);
  tree_->SetImages(FolderTreeImages());  // the images carry meaning: they must be the main tree's
  tree_->SetPathItems([this](ui::TreeItem item) { return ShowsFilePath(tree_->Model(), item); });
  sizer->Add(tree_, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);
  SetSizer(sizer);

  // The logic needs the tree's model, so it cannot exist before tree_. The two mode flags are
  // copied here once, ahead of OnInitDialog; setting them on the page after creation no longer
  // reaches the logic.
  logic_ = std::make_unique<CSourceFolderPage>(tree_->Model());
  logic_->wholeSourceMode = wholeSourceMode;
  logic_->showCustomSelection = showCustomSelection;
  logic_->OnInitDialog(frame_, mainTree_);
  // Read back after OnInitDialog, so the box starts from the logic's state and not from a default
  // of its own.
  subFolders_->SetValue(logic_->subFolderChecking);
  if (logic_->showCustomSelection) {
    ShowCustomControls();
  } else {
    custom_->Hide();
    select_->Hide();
    customNote_->Hide();
  }

  // Expanding does nothing until the logic's tree reports ready, since the fill is only posted at
  // the end of this method. A double click takes the same path.
  tree_->onExpanding = [this](ui::TreeItem item) {
    if (logic_->tree.IsReady()) logic_->tree.ExpandSourceItem(item, true);
  };
  tree_->onDoubleClick = tree_->onExpanding;
  subFolders_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnSubFolderBox(); });
  custom_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnCustomBox(); });
  select_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnSelect(); });
  Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
    // The paint DC has to be created before the early return: a wxEVT_PAINT handler that makes
    // none leaves the area invalid on some platforms, and paint events keep coming.
    wxPaintDC dc(this);
    if (!logic_ || !logic_->showCustomSelection) return;
    // Ten pixels left of the middle: a client width of 600 puts the line at x = 290.
    const int x = GetClientSize().GetWidth() / 2 - 10;
    dc.DrawLine(x, 0, x, 50);  // between the left and the right group of controls
  });
  // The tree is filled once the page is up, as a message the page posts to itself.
  CallAfter([this] { logic_->FillTree(); });
}

// Copies the custom-selection state from the logic to the widgets. It runs after each step that
// may change that state; only the value 1 counts as checked.
void CSourceFolderPageWnd::ShowCustomControls() {
  custom_->SetValue(logic_->customSelection == 1);
  select_->Enable(logic_->IsSelectEnabled());
  tree_->Enable(logic_->treeEnabled);
}

// Offers Next without Back while this page is active. The wizard pointer is tested because the
// page may have no wizard around it.
void CSourceFolderPageWnd::OnSetActive() {
  if (GetWizard()) GetWizard()->PostWizardButtons(ui::PSWIZB_NEXT);
}

// Refuses to move on when the page was never created or when the logic returns anything but
// kRestoreNextGoOn; the logic gets the page as its view for messages. Back is switched on only
// once the move is certain.
ui::WizardMove CSourceFolderPageWnd::OnWizardNext() {
  if (!logic_ || logic_->OnWizardNext(*this) != kRestoreNextGoOn) return ui::WizardMove::Refuse();
  if (GetWizard()) GetWizard()->PostWizardButtons(ui::PSWIZB_BACK | ui::PSWIZB_NEXT);
  return ui::WizardMove::Next();
}

// The click has already toggled the box, but the logic has the last word, so its value is written
// back. SetValue sends no checkbox event, so this does not call itself again.
void CSourceFolderPageWnd::OnSubFolderBox() {
  logic_->OnSubFolderCheckClicked();
  subFolders_->SetValue(logic_->subFolderChecking);
}

// The logic may change the check state while handling the click, for which it is handed the dialog
// runner, so box, button and tree are refreshed afterwards whatever the outcome.
void CSourceFolderPageWnd::OnCustomBox() {
  logic_->OnCustomSelectionClicked(customDialog_);
  ShowCustomControls();
}

void CSourceFolderPageWnd::OnSelect() {
  logic_->OnSelectClicked(customDialog_);
  ShowCustomControls();
}

// ---- Filter page ----

CSourceFilterPageWnd::CSourceFilterPageWnd(bool showDuplicateOption, std::string helpAddress,
                                           std::function<bool(std::string&)> pickMessageClasses)
    : logic_(showDuplicateOption), helpAddress_(std::move(helpAddress)), pickMessageClasses_(std::move(pickMessageClasses)) {
  // An injected picker takes precedence; without one, the modal dialog is used with this page as
  // its parent.
  if (!pickMessageClasses_) {
    pickMessageClasses_ = [this](std::string& classes) { return RunMessageClassPicker(this, classes); };
  }
}

// Seeds the dialog with the classes passed in and overwrites them only on OK. On any other result
// it returns false and leaves the caller's string untouched.
bool RunMessageClassPicker(wxWindow* parent, std::string& classes) {
  CDlgMessageClass picker(parent, kRestoreMessageClassDialogId, kRestoreMessageClassExistsText);
  picker.Logic().m_strSelectedClasses = classes;
  if (picker.RunModal() != wxID_OK) return false;
  classes = picker.Logic().m_strSelectedClasses;
  return true;
}

void CSourceFilterPageWnd::ShowMessage(const std::string& text) { ui::MessageBox(this, text); }

void CSourceFilterPageWnd::OnCreate() {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* classes = new wxStaticBoxSizer(wxVERTICAL, this, "Process Message Class");
  wxWindow* cbox = classes->GetStaticBox();
  auto* classRow = new wxBoxSizer(wxHORIZONTAL);
  classText_ = new wxTextCtrl(cbox, 1079, ui::ToWx(logic_.messageClassText));
  auto* addClass = new wxButton(cbox, 1062, "Add");
  // wxRB_GROUP starts a new radio group that Exclude then joins, which makes the two mutually
  // exclusive.
  include_ = new wxRadioButton(cbox, 1171, "Include", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  exclude_ = new wxRadioButton(cbox, 1172, "Exclude");
  include_->SetValue(logic_.classMode == 0);
  exclude_->SetValue(logic_.classMode == 1);
  classRow->Add(classText_, 1, wxRIGHT, 4);
  classRow->Add(addClass, 0, wxRIGHT, 8);
  classRow->Add(include_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
  classRow->Add(exclude_, 0, wxALIGN_CENTER_VERTICAL);
  classes->Add(classRow, 0, wxEXPAND | wxALL, 4);
  sizer->Add(classes, 0, wxEXPAND | wxALL, 8);

  auto* datesBox = new wxStaticBoxSizer(wxVERTICAL, this, "Process Item Date");
  wxWindow* dbox = datesBox->GetStaticBox();
  auto* dateRow = new wxBoxSizer(wxHORIZONTAL);
  from_ = new ui::DatePicker(dbox, 1081);
  to_ = new ui::DatePicker(dbox, 1082);
  from_->SetDateTime(logic_.fromDate);
  to_->SetDateTime(logic_.toDate);
  auto* addDate = new wxButton(dbox, 1178, "Add");
  auto* removeDate = new wxButton(dbox, 1179, "Remove");
  dateRow->Add(new wxStaticText(dbox, 1050, "From"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
  dateRow->Add(from_, 0, wxRIGHT, 8);
  dateRow->Add(new wxStaticText(dbox, 1051, "To"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
  dateRow->Add(to_, 0, wxRIGHT, 8);
  dateRow->Add(addDate, 0, wxRIGHT, 4);
  dateRow->Add(removeDate);
  datesBox->Add(dateRow, 0, wxALL, 4);
  dates_ = new ui::ReportGrid(dbox, 1180);
  constexpr int kGridWidth = 360;
  // The two visible columns get 360 / 2 - 10 = 170 each, 340 together, which leaves 20 of the
  // grid's minimum width free.
  for (const char* caption : {"From", "To"})
    dates_->Model().InsertColumn(ui::GridColumn{caption, kGridWidth / 2 - 10, false, -1});
  // These become columns 2 and 3. ShowRows fills its cells in this same order, so a change to the
  // columns has to be made there too.
  for (const char* caption : {"From", "To"})  // the same bounds as dates, out of sight
    dates_->Model().InsertColumn(ui::GridColumn{caption, 0, true, -1});
  dates_->SetMinSize(wxSize(kGridWidth, 90));
  datesBox->Add(dates_, 1, wxEXPAND | wxALL, 4);
  sizer->Add(datesBox, 1, wxEXPAND | wxLEFT | wxRIGHT, 8);

  auto* duplicateRow = new wxBoxSizer(wxHORIZONTAL);
  duplicates_ = new wxCheckBox(this, 1098, kFilterDuplicateText);
  duplicates_->SetValue(logic_.exportDuplicates != 0);
  readMore_ = new wxHyperlinkCtrl(this, wxID_ANY, "Read More...", ui::ToWx(helpAddress_));
  duplicateRow->Add(duplicates_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
  duplicateRow->Add(readMore_, 0, wxALIGN_CENTER_VERTICAL);
  sizer->Add(duplicateRow, 0, wxALL, 8);
  inaccurate_ = new wxCheckBox(this, 1129, kFilterInaccurateText);
  inaccurate_->SetValue(logic_.excludeInaccurate != 0);
  inaccurateNote_ = new wxStaticText(this, 1156, kFilterInaccurateNote);
  sizer->Add(inaccurate_, 0, wxLEFT | wxRIGHT, 8);
  sizer->Add(inaccurateNote_, 0, wxALL, 8);
  // Hiding does not take the box out of play: ReadControls still reads it, and it then hands back
  // the state it was given from the logic above.
  if (!logic_.ShowDuplicateOption()) {
    duplicates_->Hide();
    readMore_->Hide();
  }
  SetSizer(sizer);
  // Shows the date ranges the logic already holds when the page is built.
  ShowRows();

  addClass->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnAddClasses(); });
  addDate->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnAddDateRange(); });
  removeDate->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnRemoveDateRanges(); });
  // The help page opens through the kit's desktop handler, as every other address does.
  readMore_->Bind(wxEVT_HYPERLINK, [this](wxHyperlinkEvent&) {
    // The event is not skipped, so the hyperlink control does not launch the browser by itself as
    // well.
    std::string error;
    ui::OpenDocument(helpAddress_, error);  // the opener says what it could not open
  });
}

void CSourceFilterPageWnd::OnSetActive() {
  if (logic_.ShowInaccurateOption()) {
    inaccurate_->Hide();
    inaccurateNote_->Hide();
    Layout();
  }
  logic_.OnSetActive();
}

// Copies the controls into the logic and must run before a logic call that depends on them. The
// date ranges are not read here, because their master copy is logic_.dateRows and the grid only
// displays it. With Exclude unchecked the mode is 0, which is Include.
void CSourceFilterPageWnd::ReadControls() {
  logic_.messageClassText = ui::FromWx(classText_->GetValue());
  logic_.classMode = exclude_->GetValue() ? 1 : 0;
  logic_.fromDate = from_->GetDateTime();
  logic_.toDate = to_->GetDateTime();
  logic_.exportDuplicates = duplicates_->GetValue() ? 1 : 0;
  logic_.excludeInaccurate = inaccurate_->GetValue() ? 1 : 0;
}

// Rebuilds the grid from scratch in the order of logic_.dateRows. The texts go into the visible
// columns and the same bounds as dates into the hidden ones.
void CSourceFilterPageWnd::ShowRows() {
  ui::GridModel& model = dates_->Model();
  model.RemoveAllRows();
  for (const SourceFilterDateRow& row : logic_.dateRows)
    model.AddRow({ui::Cell(row.fromText), ui::Cell(row.toText), ui::Cell(ToGridDate(row.from)), ui::Cell(ToGridDate(row.to))});
}

// Starts the picker from what is typed in the field at this moment, not from an older logic value.
// If the picker is cancelled, field and logic keep that text. ChangeValue, unlike SetValue, sends
// no text event.
void CSourceFilterPageWnd::OnAddClasses() {
  ReadControls();
  std::string text = logic_.messageClassText;
  if (!pickMessageClasses_ || !pickMessageClasses_(text)) return;
  logic_.messageClassText = text;
  classText_->ChangeValue(ui::ToWx(text));
}

// The pickers' dates must reach the logic before it can judge the range; the grid is rebuilt only
// if the range was taken.
void CSourceFilterPageWnd::OnAddDateRange() {
  ReadControls();
  if (logic_.AddDateRange(*this)) ShowRows();
}

// Hands the logic row positions, not row ids, in ascending order: with the first and third of
// three rows selected it passes 0 and 2. An empty selection is passed on too, so the logic decides
// how to answer it.
void CSourceFilterPageWnd::OnRemoveDateRanges() {
  std::vector<int> selected;
  const std::vector<ui::RowId> rows = dates_->Model().GetRows();
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (dates_->Model().IsSelected(rows[i])) selected.push_back(static_cast<int>(i));
  if (logic_.RemoveDateRows(selected, *this)) ShowRows();
}

// Stores the controls first, so the logic finishes with current values. Unlike the source page,
// this one never refuses to go on.
ui::WizardMove CSourceFilterPageWnd::OnWizardNext() {
  ReadControls();
  logic_.OnWizardNext();
  return ui::WizardMove::Next();
}

// ---- PST file search ----

CDlgPstFileSearchWnd::CDlgPstFileSearchWnd(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, kPstSearchCaption, wxDefaultPosition, wxSize(640, 420),
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      model_(std::make_shared<ui::GridModel>()) {
  // The logic and the grid below work on the same model, so the logic can reach the rows without
  // knowing the widget. The width given here is also the grid's minimum width.
  constexpr int kGridWidth = 600;
  logic_ = std::make_unique<CDlgPstFileSearch>(*model_, kGridWidth);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* statusRow = new wxBoxSizer(wxHORIZONTAL);
  animation_ = new wxActivityIndicator(this, 1146);
  animation_->Hide();
  status_ = new wxStaticText(this, 1159, "");
  statusRow->Add(animation_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
  statusRow->Add(status_, 1, wxALIGN_CENTER_VERTICAL);
  sizer->Add(statusRow, 0, wxEXPAND | wxALL, 8);
  grid_ = new ui::CCheckBoxBCGPReportCtrl(this, model_);
  grid_->SetMinSize(wxSize(kGridWidth, 260));
  sizer->Add(grid_, 1, wxEXPAND | wxLEFT | wxRIGHT, 8);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  search_ = new wxButton(this, 1095, "Search");
  stop_ = new wxButton(this, 1096, "Stop");
  ok_ = new wxButton(this, wxID_OK, "OK");
  cancel_ = new wxButton(this, wxID_CANCEL, "Cancel");
  for (wxButton* button : {search_, stop_}) buttons->Add(button, 0, wxRIGHT, 4);
  buttons->AddStretchSpacer();
  for (wxButton* button : {ok_, cancel_}) buttons->Add(button, 0, wxLEFT, 4);
  sizer->Add(buttons, 0, wxEXPAND | wxALL, 8);
  SetSizer(sizer);
  SetTitle(kPstSearchTitle);
  stop_->Disable();
  EnableSearchControls(true);

  // The callbacks hold only a weak reference, so they do not keep the token alive past the dialog.
  // They test it on the UI thread, where the dialog is also destroyed, so it cannot vanish between
  // the test and the use.
  std::weak_ptr<bool> alive = alive_;
  // The label is set by a posted call because widgets may be touched only on the UI thread. The
  // text is fetched when that call runs, so a late one shows the newest status and not an outdated
  // one.
  logic_->statusText.SetListener([this, alive] {
    ui::PostToUiThread([this, alive] {
      if (alive.lock()) status_->SetLabel(ui::ToWx(logic_->statusText.Get()));
    });
  });
  search_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnSearch(); });
  stop_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnStop(); });
  ok_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); });
  // Cancel, Esc and the close box wait while a search runs.
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
    // A close that cannot be vetoed goes through even during a search; the destructor then does
    // the waiting.
    if (!logic_->CanClose() && event.CanVeto()) {
      event.Veto();
      return;
    }
    event.Skip();
  });
  // Skip() passes the click on to wxDialog's own Cancel handling, which closes the dialog. Without
  // it the click ends here.
  cancel_->Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) {
    if (logic_->CanClose()) event.Skip();
  });
}

// The order matters. Dropping the token first turns calls already posted into no-ops, and clearing
// the listener stops further status updates. Only then is the logic destroyed, and a finish
// callback posted during that wait finds the token gone.
CDlgPstFileSearchWnd::~CDlgPstFileSearchWnd() {
  *alive_ = false;
  alive_.reset();
  logic_->statusText.SetListener(nullptr);
  logic_.reset();  // stops and waits for a running search
}

void CDlgPstFileSearchWnd::ShowMessage(const std::string& text) { ui::MessageBox(this, text); }

// Switches the buttons that must rest during a search. Stop is left out because it follows its own
// rule: it is enabled only between a successful start and the stop request or the end.
void CDlgPstFileSearchWnd::EnableSearchControls(bool enable) {
  for (wxButton* button : {search_, ok_, cancel_}) button->Enable(enable);
}

// A cancelled folder choice does not return here but goes on as an empty path, and StartSearch
// decides whether that starts anything. If nothing starts, the controls stay as they were.
void CDlgPstFileSearchWnd::OnSearch() {
  std::string chosen;
  if (!ui::ChooseFolder(this, kPstSearchBrowseTitle, chosen)) chosen.clear();
  std::weak_ptr<bool> alive = alive_;
  const bool started = logic_->StartSearch(chosen, [this, alive] {
    ui::PostToUiThread([this, alive] {
      if (alive.lock()) SearchFinished();
    });
  });
  if (!started) return;
  EnableSearchControls(false);
  stop_->Enable();
  animation_->Show();
  animation_->Start();
  Layout();
}

// Only asks for the stop. Stop is disabled at once against a second click, and the other buttons
// stay disabled until SearchFinished runs, so for a while none of the four can be used.
void CDlgPstFileSearchWnd::OnStop() {
  stop_->Disable();
  logic_->Stop();
}

// Runs on the UI thread after a search. The logic is settled first, then the controls return to
// idle, and onSearchFinished is called last, so its receiver finds the dialog ready for another
// search.
void CDlgPstFileSearchWnd::SearchFinished() {
  logic_->SearchFinished();
  animation_->Stop();
  animation_->Hide();
  status_->SetLabel(wxString());
  EnableSearchControls(true);
  stop_->Disable();
  if (onSearchFinished) onSearchFinished();
}

// Returns false and leaves the dialog open when the logic refuses. EndModal is valid only inside a
// modal loop, so a dialog shown modelessly stores the return code and hides instead; it is not
// destroyed, and its owner can still read the result.
bool CDlgPstFileSearchWnd::OnOK() {
  if (!logic_->OnOK(*this)) return false;
  if (IsModal()) {
    EndModal(wxID_OK);
  } else {
    SetReturnCode(wxID_OK);
    Hide();
  }
  return true;
}

}  // namespace restore

/*
 * Builds the search window and ties its controls to a CDlgSearch object, which holds the state and
 * carries out the commands. Values travel from the controls to that object through ReadPages,
 * before Search, Enter or the class picker acts on them; state travels back through ShowState,
 * which the object's changed hook calls. The constructor depends on its order: tree, logic object,
 * pages, result grid, hooks, and then the logic's own initialisation. Filling the folder tree is
 * posted to run later. RunSearchDialog keeps the window on the stack for the length of one modal
 * run.
 */
#include "restore_console/search/wx/SearchDialog.h"

#include <wx/sizer.h>
#include <wx/utils.h>

#include "platform/ui/logic/CommandTable.h"
#include "platform/ui/wx/Dialogs.h"
#include "platform/ui/wx/Kit.h"
#include "platform/ui/wx/Menus.h"
#include "restore_console/itemlist/wx/ItemListView.h"
#include "restore_console/tree/wx/FolderViewWindow.h"
#include "restore_console/wizards/wx/WizardPages.h"

namespace {

wxArrayString Entries(const std::vector<std::string>& texts) {
  wxArrayString out;
  for (const std::string& text : texts) out.Add(wxString::FromUTF8(text));
  return out;
}

// The logic's texts are UTF-8. Converting by these two, not by wxString's plain std::string
// conversion, keeps letters outside ASCII whole whatever the locale is.
wxString Wx(const std::string& text) { return wxString::FromUTF8(text); }
std::string Text(const wxTextCtrl* edit) { return edit->GetValue().utf8_string(); }

// The "Save Item" entries of menu 172.
std::vector<ui::MenuItemSpec> SaveItemMenu() {
  // Takes the children of the first entry that has some, so a submenu placed ahead of the save
  // entries in ItemListMenu would appear under the arrow button instead.
  for (const ui::MenuItemSpec& entry : ItemListMenu())
    if (!entry.children.empty()) return entry.children;
  return {};
}

}  // namespace

CDlgSearchWnd::CDlgSearchWnd(wxWindow* parent, restore::IRestoreFrame& frame, ui::TreeModel& mainTree,
                             int32_t sourceKind)
    : wxDialog(parent, wxID_ANY, kSearchDialogTitle, wxDefaultPosition, wxSize(1100, 700),
               wxDEFAULT_DIALOG_STYLE | wxMAXIMIZE_BOX | wxRESIZE_BORDER) {
  // The controls made with new belong to their parent window, which deletes them; the member
  // pointers merely refer to them.
  tree_ = new ui::TreeView(this, 1070, true);
  tree_->SetImages(restore::FolderTreeImages());
  tree_->SetPathItems([this](ui::TreeItem item) { return restore::ShowsFilePath(tree_->Model(), item); });
  // The logic is built over the tree control's own model, so the tree has to exist before it. The
  // pages made further down read their start values from the logic, so it has to exist before
  // them.
  logic_ = std::make_unique<CDlgSearch>(&frame, tree_->Model(), &mainTree);
  logic_->m_nSourceKind = sourceKind;

  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* top = new wxBoxSizer(wxHORIZONTAL);
  auto* left = new wxBoxSizer(wxVERTICAL);
  subFolders_ = new wxCheckBox(this, 1098, "Check/Uncheck Sub Folders");
  left->Add(subFolders_, 0, wxBOTTOM, 4);
  tree_->SetMinSize(wxSize(260, 230));
  left->Add(tree_, 1, wxEXPAND);
  top->Add(left, 0, wxEXPAND | wxRIGHT, 7);
  tabs_ = new ui::TabView(this);
  // Each page is created as a child of the book that shows it, not of the dialog.
  tabs_->AddPage(MakeGeneralPage(tabs_->GetBook()), "General");
  tabs_->AddPage(MakeItemPropertyPage(tabs_->GetBook()), "Item Property");
  tabs_->AddPage(MakeAttachmentPage(tabs_->GetBook()), "Attachment");
  // tabs_->onChanged is still unset here. Were it set earlier, a change of tab could run ShowState
  // while the labels, buttons and grid are null pointers.
  tabs_->SetActive(0);
  top->Add(tabs_, 1, wxEXPAND | wxRIGHT, 7);
  auto* column = new wxBoxSizer(wxVERTICAL);
  search_ = new wxButton(this, 1094, "Search");
  stop_ = new wxButton(this, 1096, "Stop");
  clear_ = new wxButton(this, 1095, "Clear");
  for (wxButton* button : {search_, stop_, clear_}) column->Add(button, 0, wxEXPAND | wxBOTTOM, 10);
  animation_ = new wxActivityIndicator(this, 1146);
  // Hidden from the start; ShowState takes IsShown as the sign of whether the animation is
  // running.
  animation_->Hide();
  column->Add(animation_, 0, wxALIGN_CENTER_HORIZONTAL | wxTOP, 20);
  top->Add(column, 0, wxEXPAND);
  sizer->Add(top, 0, wxEXPAND | wxALL, 7);

  folderLabel_ = new wxStaticText(this, 1145, "", wxDefaultPosition, wxDefaultSize, wxST_ELLIPSIZE_MIDDLE);
  sizer->Add(folderLabel_, 0, wxEXPAND | wxLEFT | wxRIGHT, 7);
  auto* countRow = new wxBoxSizer(wxHORIZONTAL);
  counterLabel_ = new wxStaticText(this, 1128, "");
  countRow->Add(counterLabel_, 1, wxALIGN_CENTER_VERTICAL);
  exportOffice365_ = new wxButton(this, 1151, "Export in Office 365");
  exportPst_ = new wxButton(this, 1150, "Export in PST");
  saveItem_ = new wxButton(this, 1113, " Save Item");
  saveItemMenu_ = new wxButton(this, wxID_ANY, wxString::FromUTF8("\u25BE"), wxDefaultPosition, wxSize(24, -1),
                               wxBU_EXACTFIT);
  saveAttachment_ = new wxButton(this, 1114, "Save Attchment");
  for (wxButton* button : {exportOffice365_, exportPst_}) countRow->Add(button, 0, wxLEFT, 7);
  countRow->Add(saveItem_, 0, wxLEFT, 7);
  // No gap on the left, so the arrow sits against "Save Item" and the two look like one split
  // button.
  countRow->Add(saveItemMenu_, 0);
  countRow->Add(saveAttachment_, 0, wxLEFT, 7);
  sizer->Add(countRow, 0, wxEXPAND | wxALL, 7);

  // The grid displays the same model the result list fills, so found rows need no copying.
  // Handlers below capture this reference, so logic_ must not be replaced while they are set.
  CQZSearchItemList& results = logic_->Results();
  grid_ = new ui::ReportGrid(this, wxID_ANY, results.SharedModel());
  // The filter bar comes with the kit's button that empties every field of it.
  grid_->ShowClearFiltersButton(true);
  grid_->SetRowHeaderWidth(0);
  grid_->SetHeaderImages(ItemHeaderPictures());
  grid_->SetRowImages(ItemRowPictures());
  grid_->FitColumnsToWidth(true);  // the fixed columns keep their widths
  sizer->Add(grid_, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 7);
  SetSizer(sizer);

  // The plain dialog's parts.
  CDlgSearch::Hooks& hooks = logic_->m_hooks;
  hooks.showInfo = [this](const std::string& text) {
    ui::MessageBox(this, text, std::string(), ui::MsgButtons::Ok, ui::MsgIcon::Information);
  };
  hooks.askYesNo = [this](const std::string& text) { return ui::AskConfirmation(this, text); };
  // The logic reports only that something changed, not what; ShowState therefore reads the whole
  // state again.
  hooks.changed = [this] { ShowState(); };
  hooks.adjustGridLayout = [this] { grid_->AdjustLayout(); };
  hooks.closeDialog = [this] {
    // EndModal is valid only while a modal loop runs. A window shown without one is hidden and
    // stays alive for its owner.
    if (IsModal()) {
      EndModal(wxID_CANCEL);
    } else {
      Hide();
    }
  };
  logic_->pickMessageClasses = [this](std::string& classes) { return restore::RunMessageClassPicker(this, classes); };
  results.showMessage = [this](const std::string& text) {
    ui::MessageBox(this, text, std::string(), ui::MsgButtons::Ok, ui::MsgIcon::Information);
  };
  results.showListMenu = [this] {
    // The table is built anew for each opening, so the enabled entries follow the list as it is at
    // that moment.
    ui::CommandTable menu;
    EnableListMenuEntries(logic_->Results().Model(), menu);
    return ui::ShowPopupMenu(this, ItemListMenu(), &menu, wxGetMousePosition());
  };
  grid_->onDoubleClick = [&results](ui::RowId) { results.OnDoubleClick(); };
  grid_->onSelectionChanged = [&results] { results.OnSelectionChanged(); };
  // The menu comes after the click's own handling, as a message the grid posts to itself.
  grid_->onContextMenu = [this](ui::RowId, const wxPoint&) { CallAfter([this] { logic_->Results().OnRButtonUp(); }); };

  tree_->onExpanding = [this](ui::TreeItem item) {
    // Expanding is passed on only once the logic's tree is ready; before that the event has no
    // effect here.
    if (logic_->Tree().IsReady()) logic_->Tree().ExpandSourceItem(item, true);
  };
  tabs_->onChanged = [this](int) { ShowState(); };
  subFolders_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { logic_->OnCheckSubFolders(); });
  search_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    // The logic searches by its page objects, not by the controls, so without this copy it would
    // run with older values.
    ReadPages();
    logic_->OnSearch();
  });
  stop_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { logic_->OnStop(); });
  clear_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { logic_->OnClear(); });
  // The button itself uses one fixed save command; the arrow beside it lets the user choose
  // another.
  saveItem_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { logic_->Results().SaveSelectedItems(ID_ITEMLIST_SAVE_ITEM); });
  saveItemMenu_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnSaveItemMenu(); });
  saveAttachment_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { logic_->Results().SaveSelectedAttachments(); });
  exportPst_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { logic_->Results().ExportSelectedToPst(); });
  exportOffice365_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { logic_->Results().ExportSelectedToOffice365(); });
  // The char hook sees a key before the focused control does, so Enter and Escape work from inside
  // the text fields as well.
  Bind(wxEVT_CHAR_HOOK, &CDlgSearchWnd::OnKey, this);
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
    // The close box: idle closes, running asks the stop question, otherwise nothing happens.
    if (event.CanVeto()) event.Veto();
    logic_->OnCancel();
  });

  // Comes after the hooks and the controls are in place, so that a change reported during
  // initialisation finds everything ShowState touches.
  logic_->OnInitDialog();
  subFolders_->SetValue(logic_->CheckSubFolders());
  ShowState();
  // The check tree is filled once the dialog is up, as a message it posts to itself.
  CallAfter([this] {
    logic_->OnFillFolderTree();
    ShowState();
  });
}

// logic_ is destroyed after this body, but the child windows only later, in the base class
// destructor. An event from the tree or grid in between would run a handler on a logic object that
// is gone, so the handlers are cleared first.
CDlgSearchWnd::~CDlgSearchWnd() {
  tree_->onExpanding = nullptr;
  grid_->onDoubleClick = nullptr;
  grid_->onSelectionChanged = nullptr;
  grid_->onContextMenu = nullptr;
}

wxWindow* CDlgSearchWnd::MakeGeneralPage(wxWindow* book) {
  auto* page = new wxPanel(book, 221);
  auto* grid = new wxFlexGridSizer(3, 6, 7);
  // Spare width goes to the text field; the label and the choice keep their own.
  grid->AddGrowableCol(1, 1);
  for (int row = 0; row < CDlgSearchGen::kRowCount; ++row) {
    grid->Add(new wxStaticText(page, wxID_ANY, CDlgSearchGen::RowLabel(row)), 0, wxALIGN_CENTER_VERTICAL);
    // The ids follow the row: row 0 has 1139 for the text and 1164 for the choice, and each
    // further row adds one to both.
    generalEdits_[row] = new wxTextCtrl(page, 1139 + row);
    grid->Add(generalEdits_[row], 1, wxEXPAND);
    generalChoices_[row] = new wxChoice(page, 1164 + row, wxDefaultPosition, wxDefaultSize,
                                        Entries(CDlgSearchGen::ChoiceEntries()));
    // A new choice has nothing selected; entry 0 is set so that the page shows a value from the
    // start.
    generalChoices_[row]->SetSelection(0);
    grid->Add(generalChoices_[row], 0);
  }
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(grid, 0, wxEXPAND | wxALL, 7);
  // The hint has the same id on all three pages, so a lookup by id from the dialog finds just one
  // of them.
  sizer->Add(new wxStaticText(page, 1149, kSearchValuesHint), 0, wxLEFT | wxBOTTOM, 7);
  page->SetSizer(sizer);
  return page;
}

wxWindow* CDlgSearchWnd::MakeItemPropertyPage(wxWindow* book) {
  auto* page = new wxPanel(book, 222);
  // Kept because ShowDateControls lays this page out again; it must be set before the call at the
  // end of this method.
  itemPropertyPage_ = page;
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* classRow = new wxBoxSizer(wxHORIZONTAL);
  classRow->Add(new wxStaticText(page, wxID_ANY, "Message Class"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 7);
  classes_ = new wxTextCtrl(page, 1142);
  classRow->Add(classes_, 1, wxRIGHT, 7);
  auto* add = new wxButton(page, 1062, "Add");
  classRow->Add(add, 0);
  sizer->Add(classRow, 0, wxEXPAND | wxALL, 7);
  excludeClasses_ = new wxCheckBox(page, 1099, "Message Class Exclude");
  sizer->Add(excludeClasses_, 0, wxLEFT | wxRIGHT | wxBOTTOM, 7);
  auto* dateRow = new wxBoxSizer(wxHORIZONTAL);
  dateRow->Add(new wxStaticText(page, wxID_ANY, "Message Date"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 7);
  dateCondition_ = new wxChoice(page, 1080, wxDefaultPosition, wxDefaultSize, Entries(CDlgSearchAddvanced::DateEntries()));
  dateCondition_->SetSelection(0);
  dateRow->Add(dateCondition_, 0, wxRIGHT, 7);
  fromLabel_ = new wxStaticText(page, 1050, "");
  fromDate_ = new ui::DatePicker(page, 1081);
  toLabel_ = new wxStaticText(page, 1051, "To");
  toDate_ = new ui::DatePicker(page, 1082);
  // The start dates come from the logic's page object, so the pickers and that object agree before
  // anything is read back.
  fromDate_->SetDateTime(logic_->ItemPropertyPage().fromDate);
  toDate_->SetDateTime(logic_->ItemPropertyPage().toDate);
  // The element type is spelled out because pointers to different control classes do not deduce to
  // a common one.
  for (wxWindow* control : std::initializer_list<wxWindow*>{fromLabel_, fromDate_, toLabel_, toDate_})
    dateRow->Add(control, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 7);
  sizer->Add(dateRow, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 7);
  auto* readRow = new wxBoxSizer(wxHORIZONTAL);
  readRow->Add(new wxStaticText(page, wxID_ANY, "Read Status"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 7);
  readStatus_ = new wxChoice(page, 1147, wxDefaultPosition, wxDefaultSize, Entries(CDlgSearchAddvanced::ReadEntries()));
  readStatus_->SetSelection(0);
  readRow->Add(readStatus_, 0);
  sizer->Add(readRow, 0, wxLEFT | wxRIGHT | wxBOTTOM, 7);
  sizer->Add(new wxStaticText(page, 1149, kSearchValuesHint), 0, wxLEFT | wxBOTTOM, 7);
  page->SetSizer(sizer);
  dateCondition_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { ShowDateControls(); });
  add->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    // Classes typed by hand reach the page object first; otherwise the picker would work on the
    // older text and writing the result back would wipe them out. ChangeValue then sets the field
    // without raising a text event.
    ReadPages();
    logic_->ItemPropertyPage().AddMessageClass(logic_->pickMessageClasses);
    classes_->ChangeValue(Wx(logic_->ItemPropertyPage().messageClasses));
  });
  // Setting a selection in code raises no choice event, so the first state of the date controls
  // has to be asked for here, once all of them exist.
  ShowDateControls();
  return page;
}

wxWindow* CDlgSearchWnd::MakeAttachmentPage(wxWindow* book) {
  auto* page = new wxPanel(book, 243);
  auto* grid = new wxFlexGridSizer(2, 6, 7);
  grid->AddGrowableCol(1, 1);
  grid->Add(new wxStaticText(page, wxID_ANY, "Attachment"), 0, wxALIGN_CENTER_VERTICAL);
  attachmentKind_ = new wxChoice(page, 1148, wxDefaultPosition, wxDefaultSize,
                                 Entries(CDlgSearchAttachment::KindEntries()));
  attachmentKind_->SetSelection(0);
  grid->Add(attachmentKind_, 0);
  namesLabel_ = new wxStaticText(page, 1143, "Attachment Name");
  names_ = new wxTextCtrl(page, 1141);
  typesLabel_ = new wxStaticText(page, 1144, "Attachment Type");
  types_ = new wxTextCtrl(page, 1140);
  grid->Add(namesLabel_, 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(names_, 1, wxEXPAND);
  grid->Add(typesLabel_, 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(types_, 1, wxEXPAND);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(grid, 0, wxEXPAND | wxALL, 7);
  sizer->Add(new wxStaticText(page, 1149, kSearchValuesHint), 0, wxLEFT | wxBOTTOM, 7);
  page->SetSizer(sizer);
  attachmentKind_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { ShowAttachmentControls(); });
  // Called once by hand, since SetSelection above raises no event; the four controls must exist by
  // now.
  ShowAttachmentControls();
  return page;
}

// Reads controls of all three pages, whichever tab is open, so it can run only after every page
// has been built.
void CDlgSearchWnd::ReadPages() {
  CDlgSearchGen& general = logic_->GeneralPage();
  for (int row = 0; row < CDlgSearchGen::kRowCount; ++row) {
    general.texts[row] = Text(generalEdits_[row]);
    // Only index 1 counts as 1; index 0 and "nothing selected" (-1) both give 0.
    general.choices[row] = generalChoices_[row]->GetSelection() == 1 ? 1 : 0;
  }
  CDlgSearchAddvanced& property = logic_->ItemPropertyPage();
  property.messageClasses = Text(classes_);
  property.excludeClasses = excludeClasses_->GetValue();
  // GetSelection gives -1 when nothing is selected; the maximum turns that into entry 0, so no
  // negative condition reaches the logic. The other two choices below are treated alike.
  property.dateCondition = std::max(0, dateCondition_->GetSelection());
  property.fromDate = fromDate_->GetDateTime();
  property.toDate = toDate_->GetDateTime();
  property.readStatus = std::max(0, readStatus_->GetSelection());
  CDlgSearchAttachment& attachment = logic_->AttachmentPage();
  attachment.kind = std::max(0, attachmentKind_->GetSelection());
  attachment.names = Text(names_);
  attachment.types = Text(types_);
}

void CDlgSearchWnd::ShowDateControls() {
  // The condition is stored first because GetDateControls is asked on the page object, not on the
  // choice control.
  logic_->ItemPropertyPage().dateCondition = std::max(0, dateCondition_->GetSelection());
  const CDlgSearchAddvanced::DateControls shown = logic_->ItemPropertyPage().GetDateControls();
  fromLabel_->SetLabel(Wx(shown.fromLabel));
  fromLabel_->Show(shown.fromLabelShown);
  fromDate_->Show(shown.fromShown);
  toLabel_->Show(shown.toLabelShown);
  toDate_->Show(shown.toShown);
  // Showing or hiding a control does not move its neighbours; the row closes up only when the page
  // is laid out again.
  itemPropertyPage_->Layout();
}

void CDlgSearchWnd::ShowAttachmentControls() {
  logic_->AttachmentPage().kind = std::max(0, attachmentKind_->GetSelection());
  const bool on = logic_->AttachmentPage().FiltersEnabled();
  // Greyed fields keep their text, and ReadPages still copies it. It is the kind, stored above,
  // that tells whether it counts.
  for (wxWindow* control : std::initializer_list<wxWindow*>{namesLabel_, names_, typesLabel_, types_}) control->Enable(on);
}

// Takes everything afresh from the logic and touches nearly every control, so it can be repeated
// at will but not called before the constructor has made them all.
void CDlgSearchWnd::ShowState() {
  const CDlgSearch::ControlStates states = logic_->GetControlStates();
  stop_->Enable(states.stop);
  // Disabling the tab view and the tree makes the controls inside them unusable too, so the pages
  // need no calls of their own.
  for (wxWindow* control : std::initializer_list<wxWindow*>{subFolders_, search_, tree_, tabs_})
    control->Enable(states.searchControls);
  for (wxWindow* control :
       std::initializer_list<wxWindow*>{clear_, saveItem_, saveItemMenu_, saveAttachment_, exportPst_, exportOffice365_})
    control->Enable(states.resultButtons);
  // SetValue raises no checkbox event, so showing the state does not run OnCheckSubFolders again.
  subFolders_->SetValue(logic_->CheckSubFolders());
  folderLabel_->SetLabel(Wx(logic_->FolderLabel()));
  counterLabel_->SetLabel(Wx(logic_->CounterLabel()));
  // Started and stopped only when the state differs from what is shown, so repeated reports during
  // one search do not restart the animation.
  if (logic_->IsAnimating() && !animation_->IsShown()) {
    animation_->Show();
    animation_->Start();
  } else if (!logic_->IsAnimating() && animation_->IsShown()) {
    animation_->Stop();
    animation_->Hide();
  }
  Layout();
  // "Search" and the pages grey while a search runs, mostly with the focus on one of them: the
  // keys (Escape among them) must still reach the dialog.
  ui::KeepFocusInWindow(*this);
}

void CDlgSearchWnd::OnSaveItemMenu() {
  const int command = ui::ShowPopupMenu(this, SaveItemMenu(), nullptr, wxGetMousePosition());
  // 0 means the menu was closed without a choice, and nothing is saved.
  if (command != 0) logic_->Results().SaveSelectedItems(command);
}

void CDlgSearchWnd::OnKey(wxKeyEvent& event) {
  const int key = event.GetKeyCode();
  wxWindow* focus = wxWindow::FindFocus();
  // FindFocus can give null. The grid's inner windows count as the grid, since the focus may lie
  // on one of them.
  const bool inGrid = focus && (focus == grid_ || grid_->IsDescendant(focus));
  // Enter acts like the Search button wherever else the focus is, a button included. Inside the
  // grid it is left to the grid, so working through the results starts no new search. Returning
  // without Skip consumes the key.
  if ((key == WXK_RETURN || key == WXK_NUMPAD_ENTER) && !inGrid) {
    ReadPages();
    logic_->OnOK();
    return;
  }
  if (key == WXK_ESCAPE) {
    // The same path as the close box, so both follow the same rules while a search runs.
    logic_->OnCancel();
    return;
  }
  event.Skip();
}

void RunSearchDialog(wxWindow* parent, restore::IRestoreFrame& frame, ui::TreeModel& mainTree,
                     const SearchActionRunner& runAction) {
  CDlgSearchWnd dialog(parent, frame, mainTree, frame.GetSourceNodeType(0));
  if (runAction) {
    // The runner is captured by value, the dialog by reference; that holds because the handler
    // belongs to the result list inside this same dialog. With no runner, openListAction stays as
    // it was.
    dialog.Logic().Results().openListAction = [&dialog, runAction](const restore::ListActionRequest& request) {
      runAction(&dialog, request);
    };
  }
  // Returns once the modal run has ended; the dialog and its results are destroyed right after.
  ui::ShowModalDialog(dialog);
}

/*
 * Puts wxWidgets controls around the display-free logic of the live-export wizard and joins its
 * four pages into one sheet. On the target page, Next and the way and hosted handlers first copy
 * the controls into the logic object, let it decide, and all but Next then set the controls from
 * its answer. The wizard's own Next is refused there; the logic asks for the status page later
 * through ActivateStatusPage. The status page collects source, filter and target from the other
 * pages and starts one run with them. A run's end arrives through OnExportComplete, or, if the
 * stop question was open at that moment, as a deferred text collected after the answer. The pages
 * reach each other through GetWizard, so they depend on sitting in a CExportInLiveExchangeSheet.
 */
#include "restore_console/live/wx/LiveExportWizard.h"

#include <wx/sizer.h>

#include <algorithm>

#include "common/html/HtmlReportWriter.h"
#include "platform/ui/wx/Dialogs.h"
#include "platform/ui/wx/Kit.h"
#include "platform/ui/wx/SmallControls.h"
#include "restore_console/controls/wx/RidadoControls.h"
#include "restore_console/mapping/wx/MappingDialogs.h"
#include "restore_console/wizards/wx/WizardSheetParts.h"

namespace restore {

namespace {

// A cell of the entry grid that holds the Exchange control and the Office 365 control of the same
// row; only one of them is ever shown.
wxSizer* Overlaid(wxWindow* a, wxWindow* b, int flags = 0) {
  // A box sizer gives hidden windows no room, so the one shown window takes the whole cell. That
  // holds only after a new Layout. With b null the cell simply holds a.
  auto* cell = new wxBoxSizer(wxHORIZONTAL);
  cell->Add(a, 1, flags);
  if (b) cell->Add(b, 1, flags);
  return cell;
}

// Shown and enabled are set independently, so a field can be visible but greyed. No layout is done
// here; the caller must call Layout once after its last change, or cells keep the room of the
// windows just hidden.
void ShowAll(std::initializer_list<wxWindow*> windows, bool shown, bool enabled) {
  for (wxWindow* window : windows) {
    window->Show(shown);
    window->Enable(enabled);
  }
}

}  // namespace

// Looks the controls up by id, which also finds them inside the group box because FindWindow
// searches nested children. The password fields come on only if enable is true and box 1098 is
// ticked; a missing box counts as unticked. The box's value is read at this moment, so it must be
// set before the call.
void UpdateHostedPasswordFields(wxWindow* page, bool enable) {
  auto* box = dynamic_cast<wxCheckBox*>(page->FindWindow(1098));
  const bool on = enable && box && box->GetValue();
  for (int id : {1132, 1111})
    if (wxWindow* window = page->FindWindow(id)) window->Enable(on);
}

// ---- The target page ----

CExportInLiveExchangeTargetPageWnd::CExportInLiveExchangeTargetPageWnd() : logic_(*this) {}

void CExportInLiveExchangeTargetPageWnd::ShowMessage(const std::string& text) { ui::MessageBox(this, text); }

void CExportInLiveExchangeTargetPageWnd::OnCreate() {
  // The logic is initialised before any control is made, because the radio texts, the server kind
  // and the store kind it chooses are used to build them. Outside the export sheet the mode falls
  // back to 1.
  auto* sheet = dynamic_cast<CExportInLiveExchangeSheet*>(GetWizard());
  logic_.OnInitDialog(sheet ? sheet->GetExportMode() : 1);

  auto* sizer = new wxBoxSizer(wxVERTICAL);
  // Each way's radio stands on its group box's caption line; the way's controls are the box's.
  const CaptionRadioPair ways = MakeCaptionRadios(this, 1083, ui::ToWx(logic_.profileRadioText), 1174, 1084,
                                                  ui::ToWx(logic_.mailboxRadioText), 1173);
  profileRadio_ = ways.first;
  mailboxRadio_ = ways.second;
  profileGroup_ = ways.firstBox;
  mailboxGroup_ = ways.secondBox;
  auto* profileBox = new wxStaticBoxSizer(profileGroup_, wxVERTICAL);
  profileLabel_ = new wxStaticText(profileGroup_, 1088, "Select Profile");
  profiles_ = new wxChoice(profileGroup_, 1085, wxDefaultPosition, wxSize(260, -1));
  refresh_ = new wxButton(profileGroup_, 1097, "Refresh");
  auto* profileRow = new wxBoxSizer(wxHORIZONTAL);
  profileRow->Add(profileLabel_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  profileRow->Add(profiles_, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  profileRow->Add(refresh_, 0, wxALIGN_CENTER_VERTICAL);
  noProfile_ = new wxStaticText(profileGroup_, wxID_ANY, wxEmptyString);
  // Stays hidden until ShowProfiles has a hint to show, which is when the profile list is empty.
  noProfile_->Hide();
  profileBox->Add(profileRow, 0, wxEXPAND | wxALL, 4);
  profileBox->Add(noProfile_, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 4);
  sizer->Add(profileBox, 0, wxEXPAND | wxALL, 8);

  auto* mailboxBox = new wxStaticBoxSizer(mailboxGroup_, wxVERTICAL);
  exchangeLabel_ = new wxStaticText(mailboxGroup_, 1093, "Exchnage Name");
  exchange_ = new wxTextCtrl(mailboxGroup_, 1070, wxEmptyString, wxDefaultPosition, wxSize(260, -1));
  mailboxLabel_ = new wxStaticText(mailboxGroup_, 1094, kLiveMailboxLabel);
  mailbox_ = new wxTextCtrl(mailboxGroup_, 1071, wxEmptyString, wxDefaultPosition, wxSize(260, -1));
  userLabel_ = new wxStaticText(mailboxGroup_, 1089, "User Name");
  user_ = new wxTextCtrl(mailboxGroup_, 1068, wxEmptyString, wxDefaultPosition, wxSize(260, -1));
  hostedPasswordLabel_ = new wxStaticText(mailboxGroup_, 1132, "Password");
  hostedPassword_ = new wxTextCtrl(mailboxGroup_, 1111, wxEmptyString, wxDefaultPosition, wxSize(260, -1), wxTE_PASSWORD);
  passwordLabel_ = new wxStaticText(mailboxGroup_, 1090, "Password");
  password_ = new wxTextCtrl(mailboxGroup_, 1069, wxEmptyString, wxDefaultPosition, wxSize(260, -1), wxTE_PASSWORD);
  hosted_ = new wxCheckBox(mailboxGroup_, 1098, "For Exchange 2013/2016 and above (Hosted Exchange)");
  kindLabel_ = new wxStaticText(mailboxGroup_, 1091, "Exchange Type");
  kinds_ = new wxChoice(mailboxGroup_, 1092);
  for (const std::string& name : LiveTargetKindNames()) kinds_->Append(ui::ToWx(name));
  // The kind list is never shown, yet ReadControls takes the kind back from its selection. Without
  // this line the first read would replace the logic's kind with -1.
  kinds_->SetSelection(logic_.targetKind);
  kindLabel_->Hide();
  kinds_->Hide();

  // The Office 365 user name and password take the rows of the mailbox and its password.
  auto* grid = new wxFlexGridSizer(2, 4, 8);
  grid->AddGrowableCol(1);
  grid->Add(exchangeLabel_, 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(exchange_, 1, wxEXPAND);
  grid->Add(Overlaid(mailboxLabel_, userLabel_), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(Overlaid(mailbox_, user_, wxEXPAND), 1, wxEXPAND);
  grid->Add(Overlaid(hostedPasswordLabel_, passwordLabel_), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(Overlaid(hostedPassword_, password_, wxEXPAND), 1, wxEXPAND);
  mailboxBox->Add(grid, 0, wxEXPAND | wxALL, 4);
  mailboxBox->Add(hosted_, 0, wxALL, 4);
  mailboxBox->Add(Overlaid(kindLabel_, kinds_), 0, wxALL, 0);
  sizer->Add(mailboxBox, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);

  auto* storeRow = new wxBoxSizer(wxHORIZONTAL);
  stores_ = new wxChoice(this, 1096, wxDefaultPosition, wxSize(260, -1));
  // Filled once, for the kind chosen at start. The names are in store-kind order, so the selected
  // index is the store kind itself: choosing the third entry gives 2, the archive.
  for (const std::string& name : LiveStoreNames(logic_.targetKind)) stores_->Append(ui::ToWx(name));
  stores_->SetSelection(logic_.storeKind);
  storeRow->Add(new wxStaticText(this, wxID_ANY, "Export In"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  storeRow->Add(stores_, 0, wxALIGN_CENTER_VERTICAL);
  sizer->Add(storeRow, 0, wxALL, 8);
  // The label is handed the same shared text that the logon thread writes, so progress needs no
  // call from that thread into a control.
  auto* progress = new CStaticDescreption(this, 1114, logic_.SharedProgressLine());
  progress->SetDescriptionFont(progress->GetFont().Bold());
  sizer->Add(progress, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);
  SetSizer(sizer);

  // Needs every control above to exist. The profile list is still empty here; it is filled when
  // the page is first activated with the reload flag set.
  ShowControls();
  profileRadio_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnProfileWay(); });
  mailboxRadio_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnMailboxWay(); });
  hosted_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnHostedBox(); });
  refresh_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnRefresh(); });
  stores_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnStoreKind(); });
}

// Must run before the logic handles a click or Next, since the logic sees only these copies. With
// nothing selected the profile text is empty and the store kind is -1. The profile goes over as
// text; profileIndex is not changed here.
void CExportInLiveExchangeTargetPageWnd::ReadControls() {
  logic_.profileText = ui::FromWx(profiles_->GetStringSelection());
  logic_.storeKind = stores_->GetSelection();
  logic_.targetKind = kinds_->GetSelection();
  logic_.way = profileRadio_->GetValue() ? kLiveWayProfile : kLiveWayMailbox;
  logic_.office365User = ui::FromWx(user_->GetValue());
  logic_.office365Password = ui::FromWx(password_->GetValue());
  logic_.exchangeName = ui::FromWx(exchange_->GetValue());
  logic_.mailboxName = ui::FromWx(mailbox_->GetValue());
  logic_.hosted = hosted_->GetValue() ? 1 : 0;
  logic_.hostedPassword = ui::FromWx(hostedPassword_->GetValue());
}

void CExportInLiveExchangeTargetPageWnd::ShowProfiles() {
  profiles_->Clear();
  for (const std::string& name : logic_.profileNames) profiles_->Append(ui::ToWx(name));
  // An index of -1 leaves the list without a selection.
  if (logic_.profileIndex >= 0) profiles_->SetSelection(logic_.profileIndex);
  const std::string hint = logic_.NoProfileHint();
  noProfile_->SetLabel(ui::ToWx(hint));
  // Wrap breaks the label already set, so it follows SetLabel. The width is the group's client
  // width less 40, but at least 200: 600 gives 560, while 220 would give 180 and is raised to 200.
  noProfile_->Wrap(std::max(200, profiles_->GetParent()->GetClientSize().x - 40));
  noProfile_->Show(!hint.empty());
  Layout();
}

// Carries state one way, from the logic to the controls. Way, hosted box and mailbox label are
// written back, but the text entries are not, so a handler that changes an entry must update its
// field itself.
void CExportInLiveExchangeTargetPageWnd::ShowControls() {
  const LiveTargetControls c = logic_.Controls();
  profileRadio_->SetValue(logic_.way == kLiveWayProfile);
  mailboxRadio_->SetValue(logic_.way == kLiveWayMailbox);
  for (wxWindow* window : std::initializer_list<wxWindow*>{profileLabel_, profiles_, refresh_})
    window->Enable(c.profileEnabled);
  kindLabel_->Enable(c.targetKindEnabled);
  kinds_->Enable(c.targetKindEnabled);
  ShowAll({exchangeLabel_, exchange_, mailboxLabel_, mailbox_, hosted_}, c.exchangeShown, c.exchangeEnabled);
  ShowAll({hostedPasswordLabel_, hostedPassword_}, c.exchangeShown, c.hostedPasswordEnabled);
  ShowAll({userLabel_, user_, passwordLabel_, password_}, c.office365Shown, c.office365Enabled);
  mailboxLabel_->SetLabel(ui::ToWx(c.mailboxLabel));
  hosted_->SetValue(logic_.hosted != 0);
  // Reads the hosted box, so it comes after the box has been set, and it has the last word on
  // whether the hosted password fields are enabled.
  UpdateHostedPasswordFields(this, c.exchangeEnabled);
  stores_->Enable(c.storeEnabled);
  Layout();
}

void CExportInLiveExchangeTargetPageWnd::OnSetActive() {
  // Read before the logic's own activation, so the decision rests on the flag as it stood when the
  // page was entered. Without a pending reload the list and the user's selection are left alone.
  const bool reload = logic_.IsReloadPending();
  logic_.OnSetActive();
  if (reload) ShowProfiles();
}

ui::WizardMove CExportInLiveExchangeTargetPageWnd::OnWizardNext() {
  ReadControls();
  // The return value is not needed: whether the entries were refused or the logon was started, the
  // wizard stays on this page for now.
  logic_.OnWizardNext();  // the move to the status page is made when the logon is back
  return ui::WizardMove::Refuse();
}

ui::WizardMove CExportInLiveExchangeTargetPageWnd::OnWizardBack() {
  // Sets the reload flag, so the profile list is read and rebuilt on the next visit.
  logic_.OnWizardBack();
  return ui::WizardMove::Next();
}

void CExportInLiveExchangeTargetPageWnd::OnProfileWay() {
  // The hosted box is copied first because ShowControls writes it back from the logic; a stale
  // copy would undo the user's tick.
  ReadControls();
  logic_.OnProfileWayClicked();
  ShowControls();
}

void CExportInLiveExchangeTargetPageWnd::OnMailboxWay() {
  ReadControls();
  logic_.OnMailboxWayClicked();
  ShowControls();
}

void CExportInLiveExchangeTargetPageWnd::OnHostedBox() {
  ReadControls();
  logic_.OnHostedClicked(hosted_->GetValue());
  // The logic empties the mailbox name when the box is clicked, and ShowControls does not write
  // text entries, so the field is updated here. ChangeValue, unlike SetValue, sends no text event.
  mailbox_->ChangeValue(ui::ToWx(logic_.mailboxName));
  ShowControls();
}

void CExportInLiveExchangeTargetPageWnd::OnRefresh() {
  // The rebuilt list takes its selection from the logic's profileIndex, not from what was selected
  // before the refresh.
  logic_.OnRefresh();
  ShowProfiles();
}

void CExportInLiveExchangeTargetPageWnd::OnStoreKind() { logic_.OnStoreKindChanged(stores_->GetSelection()); }

void CExportInLiveExchangeTargetPageWnd::EnablePageNavigation(bool on) { SetTaskPageIdle(*this, on); }

// The pointer leads into the source page's logic and is only borrowed. Null comes back when the
// page is not in the export sheet or the source page has no logic.
CSourceFolderTree* CExportInLiveExchangeTargetPageWnd::SourceFolderTree() {
  auto* sheet = dynamic_cast<CExportInLiveExchangeSheet*>(GetWizard());
  CSourceFolderPage* source = sheet ? sheet->SourcePage()->Logic() : nullptr;
  return source ? &source->tree : nullptr;
}

void CExportInLiveExchangeTargetPageWnd::RunPublicFolderMapping(const std::vector<std::string>& sources,
                                                                const std::vector<std::string>& targets,
                                                                std::vector<std::string>& mappedSources,
                                                                std::vector<std::string>& mappedTargets) {
  CExportInLiveExchangePubMappingWnd dialog(this, sources, targets);
  ui::ShowModalDialog(dialog);
  // Copied while the dialog object still exists. The modal result is not looked at: closing
  // without OK shows itself as no pairs appended.
  dialog.CopyPublicFolderMapping(mappedSources, mappedTargets);
}

void CExportInLiveExchangeTargetPageWnd::ActivateStatusPage() {
  // Goes by page index through the controller, as the way forward that Next itself refuses.
  if (ui::WizardSheet* sheet = GetWizard()) sheet->Controller().SetActivePage(kLivePageStatus);
}

// ---- The status page ----

CExportInLiveExchangeStatusPageWnd::CExportInLiveExchangeStatusPageWnd(const CExportWorkerKinds& kinds,
                                                                       ApplyLiveRunOptionsFn apply)
    : logic_(kinds, std::move(apply)),
      statusText_(std::make_shared<ui::SharedText>(CExportInLiveExchangeStatusPage::InitialStatusText())) {}

void CExportInLiveExchangeStatusPageWnd::OnCreate() {
  const RunStatusControls controls = MakeRunStatusControls(
      this, 1, [this](ui::GridModel& grid) { logic_.SetUpGrid(grid); }, statusText_, nullptr, false,
      [this] { OnSaveReport(); });
  grid_ = controls.grid;
  saveReport_ = controls.saveReport;
  // The window must exist before the page is activated, because StartRun passes its handle on for
  // the run's end.
  endWindow_.Create();
}

void CExportInLiveExchangeStatusPageWnd::OnSetActive() {
  // Going back and forward again finds another state than Created and leaves the earlier run and
  // its grid as they are.
  if (logic_.GetState() != CExportInLiveExchangeStatusPage::State::Created) return;  // one run per wizard
  std::string reason;
  if (!StartRun(reason)) {
    // StartRun can fail without giving a reason, for example when there is no export sheet, so a
    // general text stands in.
    EndRun(reason.empty() ? std::string("The process could not be started.") : reason);
    return;
  }
  ShowButtons();
}

// Gathers the inputs from the other pages and starts the run. Tree and filter settings are passed
// as pointers into those pages, not as copies, so the pages must outlive their use by the run. If
// the source page has no logic, the source inputs keep their defaults.
bool CExportInLiveExchangeStatusPageWnd::StartRun(std::string& reason) {
  auto* sheet = dynamic_cast<CExportInLiveExchangeSheet*>(GetWizard());
  if (!sheet) return false;
  LiveStatusInputs inputs;
  if (CSourceFolderPage* source = sheet->SourcePage()->Logic()) {
    inputs.SourceKind = source->sourceKind;
    inputs.StoreSession = source->directorySource;
    inputs.SourceTree = &source->tree;
  }
  inputs.FilterSettings = &sheet->FilterPage()->Logic().filterSetting;
  inputs.ExcludeInaccurateItem = sheet->FilterPage()->Logic().excludeInaccurate;
  // The target stays the target page's: the run asks for it once, when it starts.
  CExportInLiveExchangeTargetPageWnd* target = sheet->TargetPage();
  // Each Next on the target page replaces the live target, so a pointer fetched early could go
  // stale. The lambda keeps the page and asks for the target when called.
  inputs.TargetOwner = [target] { return target->Logic().GetLiveTarget(); };
  // One call fills two inputs: it writes the profile name and returns 1 for the profile way, or
  // returns 0 for a selected mailbox, which makes ProfileWay false.
  inputs.ProfileWay = target->Logic().GetExportProfileName(inputs.ProfileName) == 1;
  return logic_.StartRun(inputs, grid_->Model(), *statusText_, endWindow_.m_hWnd, MakePagePrompt(this), reason);
}

void CExportInLiveExchangeStatusPageWnd::SetStopProcessFlag(int state) {
  // The new state is set before asking for a deferred end, so an end that came in while the
  // question was open is shown once it has been answered.
  logic_.SetStopProcessFlag(state);
  const std::string deferred = logic_.TakeDeferredEndText();
  if (!deferred.empty()) EndRun(deferred);
}

void CExportInLiveExchangeStatusPageWnd::StopProcess() {
  // The stop goes first so that the buttons reflect it. If the run had already ended behind the
  // question, EndRun follows and refreshes them again.
  logic_.StopRun();
  ShowButtons();
  const std::string deferred = logic_.TakeDeferredEndText();
  if (!deferred.empty()) EndRun(deferred);
}

void CExportInLiveExchangeStatusPageWnd::OnExportComplete() {
  const std::string text = logic_.OnExportComplete(grid_->Model());
  if (!text.empty()) EndRun(text);  // else the open stop question's answer ends the run
}

// A failed start, a normal completion and an end held back by the stop question all finish here.
// The buttons are refreshed first, so they already match the logic's state when the text and the
// onRunEnded callback are handed over.
void CExportInLiveExchangeStatusPageWnd::EndRun(const std::string& text) {
  ShowButtons();
  ShowRunEnd(this, text, onRunEnded);
}

// Sheet buttons and the report button come from one answer of the logic, so they cannot disagree.
// Call it after each change of the run's state.
void CExportInLiveExchangeStatusPageWnd::ShowButtons() {
  const StatusPageButtons buttons = logic_.Buttons();
  ShowRunSheetButtons(*this, buttons);
  saveReport_->Enable(buttons.saveReportEnabled);
}

// The root's text goes into the report headings; it is empty when there is no sheet or no source
// logic.
std::string CExportInLiveExchangeStatusPageWnd::TopNodeText() {
  auto* sheet = dynamic_cast<CExportInLiveExchangeSheet*>(GetWizard());
  CSourceFolderPage* source = sheet ? sheet->SourcePage()->Logic() : nullptr;
  if (!source) return std::string();
  const ui::TreeModel& tree = source->tree.Tree();
  return tree.GetItemText(tree.GetRootItem());
}

void CExportInLiveExchangeStatusPageWnd::OnSaveReport() {
  CHtmlReportWriter writer;
  // Columns and headings are handed to the writer before the grid is saved. The status text is
  // read at the click, so the report carries the line as it stands then.
  for (int column : logic_.ReportColumns()) writer.AddReportColumn(column);
  for (const std::string& heading : logic_.ReportHeadings(TopNodeText(), statusText_->Get()))
    writer.AddSubHeading(heading);
  writer.SaveGridReport(this, grid_->Model(), logic_.ReportTitle(COleDateTime::GetCurrentTime()), -1);
}

// ---- The sheet ----

CExportInLiveExchangeSheet::CExportInLiveExchangeSheet(IRestoreFrame* frame, ui::TreeModel* mainTree,
                                                       CRestoreStatusPageWnd* status, const std::string& caption,
                                                       const std::string& filterHelpAddress)
    : ui::WizardSheet(nullptr, caption),
      caption_(caption),
      source_(new CSourceFolderPageWnd(frame, mainTree, nullptr)),
      filter_(new CSourceFilterPageWnd(true, filterHelpAddress)),
      target_(new CExportInLiveExchangeTargetPageWnd),
      status_(status) {
  // The whole source of the selection, without the custom folder selection.
  source_->wholeSourceMode = true;
  source_->showCustomSelection = false;
  // The order fixes the page indexes: source 0, filter 1, target 2, status 3. Moving a page would
  // break the code that goes by index, such as ActivateStatusPage.
  AddPage(source_);
  AddPage(filter_);
  AddPage(target_);
  AddPage(status_);
  Controller().SetCancelHandler([this] { return CanCloseWizard(); });
}

// The decision is made in CanCloseLiveWizard from the active page index, the target logic and the
// status page. The sheet lends two callbacks: one to show that a stop was requested, one to put
// the question to the user.
bool CExportInLiveExchangeSheet::CanCloseWizard() {
  return CanCloseLiveWizard(
      Controller().GetActiveIndex(), &target_->Logic(), [this] { ShowSheetStopRequested(*this); }, status_, [this](const std::string& question) { return ui::AskConfirmation(this, question); });
}

ui::SheetResult CExportInLiveExchangeSheet::RunModal() {
  // The title depends on the export mode, which the constructor does not take, so it is set at the
  // start. The mode must therefore be in place before RunModal or StartModeless.
  SetTitle(ui::ToWx(LiveExportSheetTitle(exportMode_, caption_)));
  return ui::WizardSheet::RunModal();
}

void CExportInLiveExchangeSheet::StartModeless() {
  SetTitle(ui::ToWx(LiveExportSheetTitle(exportMode_, caption_)));
  ui::WizardSheet::StartModeless();
}

}  // namespace restore

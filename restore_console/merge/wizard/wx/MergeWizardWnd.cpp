/*
 * Puts the three wizard pages on widgets and runs the merge. The source and options pages pass
 * user actions to their plain logic objects and then refresh the controls from them. The status
 * page starts the worker when it is first shown, polls its progress with a timer, and learns of
 * the end through a notice sent to its hidden window, which calls OnMergeEnd. Page and worker
 * share the progress, outcome and label objects. The sheet joins the pages: it gives the status
 * page a pointer to the options and a function that reads the source list.
 */
#include "restore_console/merge/wizard/wx/MergeWizardWnd.h"

#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "common/html/HtmlReportWriter.h"
#include "platform/ui/wx/Dialogs.h"
#include "platform/ui/wx/Kit.h"
#include "restore_console/store/wx/PstPasswordDialog.h"
#include "restore_console/wizards/wx/WizardPages.h"
#include "restore_console/wizards/wx/WizardSheetParts.h"

namespace restore {

namespace {

// Used both as the grids' minimum width and as the width the source columns are worked out from.
constexpr int kPlaceholderWidth = 560;
// In milliseconds, so the gauges are refreshed about five times a second.
constexpr int kProgressPollMs = 200;

}  // namespace

// ---- Source page ----

void CPSTFilesSourceSelectionPageWnd::ShowMessage(const std::string& text) { ui::MessageBox(this, text); }

void CPSTFilesSourceSelectionPageWnd::OnCreate() {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(new wxStaticText(this, wxID_ANY, "Add the PST files to join or merge:"), 0, wxALL, 8);
  // Child windows belong to their wx parent, so the raw pointers kept here are not deleted by the
  // page.
  grid_ = new ui::ReportGrid(this, 1172);
  grid_->SetMinSize(wxSize(kPlaceholderWidth, 260));
  sizer->Add(grid_, 1, wxEXPAND | wxLEFT | wxRIGHT, 8);
  // Made after the grid because it keeps a reference to the grid's model. Until this has run
  // Logic() returns null, which the sheet's sourceFiles function allows for.
  logic_ = std::make_unique<CPSTFilesSourceSelectionPage>(*this, grid_->Model());
  logic_->SetUpGrid(kPlaceholderWidth);
  auto* add = new wxButton(this, 1307, "Add");
  auto* search = new wxButton(this, 1095, "Search");
  remove_ = new wxButton(this, 1113, "Remove");
  removeAll_ = new wxButton(this, 1097, "Remove All");
  sizer->Add(ControlRow({{add, 0}, {search, 0}, {remove_, 0}, {removeAll_, 0}}), 0, wxALL, 8);
  SetSizer(sizer);
  add->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnAdd(); });
  search->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnSearch(); });
  remove_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnRemove(); });
  removeAll_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnRemoveAll(); });
  UpdateButtons();
}

void CPSTFilesSourceSelectionPageWnd::OnSetActive() {
  // This is the first page, so Next is offered without Back.
  if (ui::WizardSheet* sheet = GetWizard()) sheet->PostWizardButtons(ui::PSWIZB_NEXT);
}

ui::WizardMove CPSTFilesSourceSelectionPageWnd::OnWizardNext() {
  return logic_->OnWizardNext() == kRestoreNextGoOn ? ui::WizardMove::Next() : ui::WizardMove::Refuse();
}

// Both buttons depend on the list having rows, not on a selection; Remove with nothing selected is
// answered by the logic's message. Nothing calls this by itself, so each handler that changes the
// list must.
void CPSTFilesSourceSelectionPageWnd::UpdateButtons() {
  remove_->Enable(logic_->RemoveEnabled());
  removeAll_->Enable(logic_->RemoveEnabled());
}

void CPSTFilesSourceSelectionPageWnd::OnAdd() {
  ui::ChooserRequest request;
  request.kind = ui::ChooserRequest::OpenFile;
  request.filter = kMergeFileFilter;
  std::vector<std::string> chosen;
  if (!ui::ChooseFiles(this, request, chosen)) return;
  logic_->AddChosenFiles(chosen);
  UpdateButtons();
}

void CPSTFilesSourceSelectionPageWnd::OnSearch() {
  CDlgPstFileSearchWnd dialog(nullptr);
  // The selection is read while the dialog still exists, and goes to AddFiles rather than
  // AddChosenFiles, so the open-file dialog's buffer limit does not apply to search results.
  if (ui::ShowModalDialog(dialog) == wxID_OK) logic_->AddFiles(dialog.Logic().selectedFiles);
  UpdateButtons();
}

void CPSTFilesSourceSelectionPageWnd::OnRemove() {
  logic_->OnRemove();
  UpdateButtons();
}

void CPSTFilesSourceSelectionPageWnd::OnRemoveAll() {
  logic_->OnRemoveAll([this](const std::string& question) { return ui::AskConfirmation(this, question); });
  UpdateButtons();
}

// ---- Options page ----

void CPSTFilesMergeOptionsPageWnd::ShowMessage(const std::string& text) { ui::MessageBox(this, text); }

void CPSTFilesMergeOptionsPageWnd::OnCreate() {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* modeBox = new wxStaticBoxSizer(wxVERTICAL, this, "Merge Option");
  // wxRB_GROUP on the first button starts the group, so that the three exclude one another. The
  // array is indexed by the mode value, which must therefore stay within 0 to 2.
  modes_[kMergeModeJoin] = new wxRadioButton(this, 1300, "Join PST Files", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  modes_[kMergeModeMerge] = new wxRadioButton(this, 1301, "Merge PST Files");
  modes_[kMergeModeContacts] = new wxRadioButton(this, 1302, "Merge Contacts");
  for (wxRadioButton* radio : modes_) modeBox->Add(radio, 0, wxALL, 4);
  sizer->Add(modeBox, 0, wxEXPAND | wxALL, 8);

  auto* filters = new wxStaticBoxSizer(wxVERTICAL, this, "Filter Option");
  duplicates_ = new wxCheckBox(this, 1098, "Exclude Duplicate Items");
  deleted_ = new wxCheckBox(this, 1099, "Exclude Deleted Items");
  filters->Add(duplicates_, 0, wxALL, 4);
  filters->Add(deleted_, 0, wxALL, 4);
  sizer->Add(filters, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);

  auto* target = new wxStaticBoxSizer(wxVERTICAL, this, "Target PST");
  // Chosen with "Browse..." or typed; Next holds a typed folder to what a chosen one is.
  folder_ = new wxTextCtrl(this, 1298, wxEmptyString, wxDefaultPosition, wxSize(320, -1));
  auto* browse = new wxButton(this, 1060, "Browse...");
  fileName_ = new wxTextCtrl(this, 1299, wxEmptyString, wxDefaultPosition, wxSize(240, -1));
  storeName_ = new wxTextCtrl(this, 1136, wxEmptyString, wxDefaultPosition, wxSize(240, -1));
  target->Add(ControlRow({{new wxStaticText(this, wxID_ANY, "Target Folder"), 0}, {folder_, 1}, {browse, 0}}), 0,
              wxEXPAND | wxALL, 4);
  target->Add(ControlRow({{new wxStaticText(this, wxID_ANY, "PST File Name"), 0}, {fileName_, 0}}), 0, wxALL, 4);
  target->Add(ControlRow({{new wxStaticText(this, wxID_ANY, "PST Store Name"), 0}, {storeName_, 0}}), 0, wxALL, 4);
  sizer->Add(target, 0, wxEXPAND | wxALL, 8);
  SetSizer(sizer);

  for (int mode = kMergeModeJoin; mode <= kMergeModeContacts; ++mode) {
    // `mode` is captured by value: each button keeps its own number after the loop has moved on.
    modes_[mode]->Bind(wxEVT_RADIOBUTTON, [this, mode](wxCommandEvent&) { OnMode(mode); });
  }
  browse->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnBrowse(); });
  // Comes last because it writes to the widgets made above; it fills them with the logic's default
  // values.
  ShowControls();
}

// The mode is not read here, since the radio buttons report it through OnMode as they are clicked.
void CPSTFilesMergeOptionsPageWnd::ReadControls() {
  logic_.targetFolder = ui::FromWx(folder_->GetValue());
  logic_.fileName = ui::FromWx(fileName_->GetValue());
  logic_.storeName = ui::FromWx(storeName_->GetValue());
  logic_.excludeDuplicates = duplicates_->GetValue() ? 1 : 0;
  logic_.excludeDeleted = deleted_->GetValue() ? 1 : 0;
}

void CPSTFilesMergeOptionsPageWnd::ShowControls() {
  modes_[logic_.mergeMode]->SetValue(true);
  // ChangeValue sets the text without sending a text event, which SetValue would do.
  folder_->ChangeValue(ui::ToWx(logic_.targetFolder));
  fileName_->ChangeValue(ui::ToWx(logic_.fileName));
  storeName_->ChangeValue(ui::ToWx(logic_.storeName));
  duplicates_->SetValue(logic_.excludeDuplicates != 0);
  deleted_->SetValue(logic_.excludeDeleted != 0);
  duplicates_->Enable(logic_.duplicatesEnabled);
  deleted_->Enable(logic_.deletedEnabled);
}

void CPSTFilesMergeOptionsPageWnd::OnMode(int mode) {
  // Without this, ShowControls would put back the old folder over one just typed. The names and
  // filters read here are replaced by the new mode's defaults.
  ReadControls();
  logic_.OnMode(mode);
  ShowControls();
}

void CPSTFilesMergeOptionsPageWnd::OnBrowse() {
  // Keeps the typed names and ticks, which ShowControls would otherwise overwrite with the logic's
  // older values, even after a cancelled choice.
  ReadControls();
  logic_.OnBrowse([this](std::string& folder) { return ui::ChooseFolder(this, kMergeBrowseTitle, folder); });
  ShowControls();
}

ui::WizardMove CPSTFilesMergeOptionsPageWnd::OnWizardNext() {
  ReadControls();
  return logic_.OnWizardNext() == kRestoreNextGoOn ? ui::WizardMove::Next() : ui::WizardMove::Refuse();
}

// ---- Status page ----

CPSTFilesMergeStatusPageWnd::CPSTFilesMergeStatusPageWnd()
    : currentFile_(std::make_shared<ui::SharedText>()),
      target_(std::make_shared<ui::SharedText>()),
      progress_(std::make_shared<CMergeProgress>()),
      outcome_(std::make_shared<CMergeRunOutcome>()) {
  // Must be registered before StartRun, where the host is given `kinds_` and asked for a worker by
  // process type.
  AddMergeWorkerKind(kinds_);
}

// The run has to be released here, while the grid and labels still exist, because the worker was
// given plain pointers to them. The timer stops first so that no tick comes during the teardown.
CPSTFilesMergeStatusPageWnd::~CPSTFilesMergeStatusPageWnd() {
  progressTimer_.Stop();
  StopAndReleaseRunHost(host_, control_);
}

void CPSTFilesMergeStatusPageWnd::OnCreate() {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* targetLine = new wxBoxSizer(wxHORIZONTAL);
  targetLine->Add(new wxStaticText(this, 1293, kMergeTargetCaption), 0, wxRIGHT, 6);
  targetLine->Add(new ui::SharedLabel(this, 1294, target_), 1);
  sizer->Add(targetLine, 0, wxEXPAND | wxALL, 8);
  grid_ = new ui::ReportGrid(this, 1172);
  SetUpMergeStatusGrid(grid_->Model());
  grid_->FitColumnsToWidth(true);
  grid_->SetMinSize(wxSize(kPlaceholderWidth, 240));
  sizer->Add(grid_, 1, wxEXPAND | wxLEFT | wxRIGHT, 8);
  sizer->Add(new ui::SharedLabel(this, 1295, currentFile_), 0, wxEXPAND | wxALL, 8);
  // The range of 100 matches the clamp in ShowProgress and the final value set in OnMergeEnd.
  fileProgress_ = new wxGauge(this, 1298, 100);
  folderProgress_ = new wxGauge(this, 1297, 100);
  sizer->Add(folderProgress_, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);
  sizer->Add(fileProgress_, 0, wxEXPAND | wxALL, 8);
  exportReport_ = new wxButton(this, 1296, kMergeExportReport);
  sizer->Add(exportReport_, 0, wxALIGN_RIGHT | wxRIGHT | wxBOTTOM, 8);
  SetSizer(sizer);
  exportReport_->Enable(false);
  exportReport_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnExportReport(); });
  // With the page as owner, the timer's events reach the handler bound on the next line.
  progressTimer_.SetOwner(this);
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) { ShowProgress(); });
  // Must exist before StartRun, which gives this window's handle to the worker for the end notice.
  endWindow_.Create();
}

// Runs on each showing of the page, but past the first the state is no longer Idle, so coming back
// keeps the finished list and starts nothing.
void CPSTFilesMergeStatusPageWnd::OnSetActive() {
  if (logic_.GetState() != CPSTFilesMergeStatusPage::State::Idle) return;  // one run per wizard
  // Grid, labels and counters are cleared before the start, as the worker writes to them once it
  // runs.
  grid_->Model().RemoveAllRows();
  currentFile_->Set(std::string());
  target_->Set(std::string());
  progress_->files = 0;
  progress_->folders = 0;
  if (!StartRun()) {
    // Nothing could run: the page ends as a run that could not open its target.
    outcome_->targetFailed = true;
    outcome_->SetTargetError("The merge could not be started.");
    // No run exists, so there are no callbacks to give. The call still matters: it clears
    // stoppedByUser_, which would take precedence over the error text in the end message.
    logic_.OnRunStarted(nullptr, nullptr);
    OnMergeEnd();
    return;
  }
  progressTimer_.Start(kProgressPollMs);
  ShowButtons();
}

// Builds the host in a local and stores it once the worker is known to be usable, so a failed step
// returns false with host_ and control_ still empty. The worker's fields are all filled in before
// the thread is resumed.
bool CPSTFilesMergeStatusPageWnd::StartRun() {
  if (options == nullptr) return false;
  auto host = std::make_unique<CThreadExportPSTMultiple>(kinds_);
  if (!host->CreateThread(true) || !host->SetProcessType(kProcessPstMerge)) return false;
  // The host hands out its worker as a general type; a null result means it is not the merge
  // worker, and the run is refused.
  auto* worker = dynamic_cast<CDlgMargeThread*>(host->GetWorker());
  if (worker == nullptr) return false;
  // The list is fetched now, at the start, so it holds the rows as they stand after the last edit
  // on the source page.
  worker->SourceFiles = sourceFiles ? sourceFiles() : std::vector<std::string>();
  worker->Options = options;
  worker->StatusGrid = &grid_->Model();
  // Plain pointers, unlike Progress and Outcome below, so the label objects must outlive the
  // worker.
  worker->CurrentFileLabel = currentFile_.get();
  worker->TargetLabel = target_.get();
  worker->Progress = progress_;
  worker->Outcome = outcome_;
  worker->AskPassword = PstPasswordAskOver(this);
  worker->PageWindow = endWindow_.m_hWnd;
  control_ = worker->RunControl;
  // The callbacks capture this copy rather than the page, so the control object lives as long as
  // they do, even if control_ is reset first.
  std::shared_ptr<CExportRunControl> control = control_;
  logic_.OnRunStarted([control](int32_t state) { control->SetStopProcessFlag(state); },
                      [control] { control->RequestWorkerStop(); },
                      [control] { return control->EndReason.Reason(); });
  // Stored before the thread resumes, so that OnMergeEnd finds the host to release however soon
  // the end notice comes.
  host_ = std::move(host);
  host_->ResumeThread();
  return true;
}

// Asks for the stop and greys the buttons; the end text waits for the worker's own end notice.
void CPSTFilesMergeStatusPageWnd::StopProcess() {
  logic_.DisableWizardCancel();
  ShowButtons();
}

void CPSTFilesMergeStatusPageWnd::OnMergeEnd() {
  ReleaseEndedRunHost(host_, control_);
  // Stopped before the gauges are set to 100, or a late tick would put the worker's last value
  // back.
  progressTimer_.Stop();
  currentFile_->Set(std::string());
  fileProgress_->SetValue(100);
  folderProgress_->SetValue(100);
  // options is null when the sheet did not set it, one of the cases in which StartRun refuses;
  // Join then stands in for the mode.
  const std::string text = logic_.OnMergeEnd(options ? options->nMergeMode : kMergeModeJoin, *outcome_);
  // Done before the end message is shown, so Finish and the report button already match the ended
  // state behind it.
  ShowButtons();
  ShowRunEnd(this, text, onRunEnded);
}

void CPSTFilesMergeStatusPageWnd::ShowProgress() {
  // The counters come from the worker, so they are held to the gauge's range: 105 is shown as 100.
  fileProgress_->SetValue(std::clamp(progress_->files.load(), 0, 100));
  folderProgress_->SetValue(std::clamp(progress_->folders.load(), 0, 100));
}

// The buttons do not follow the state by themselves; call this after each change that alters what
// Buttons() returns. Pausing does not, so SetStopProcessFlag leaves it out.
void CPSTFilesMergeStatusPageWnd::ShowButtons() {
  const MergeStatusButtons buttons = logic_.Buttons();
  ShowRunSheetButtons(*this, buttons.finishEnabled, buttons.cancelText, buttons.cancelEnabled, buttons.closeEnabled);
  exportReport_->Enable(buttons.exportReportEnabled);
}

void CPSTFilesMergeStatusPageWnd::OnExportReport() {
  CHtmlReportWriter writer;
  // Walks the column constants from first to last inclusive, so they must stay consecutive and in
  // the order the report should show. The time in the title is that of the export, not of the
  // merge's end.
  for (int column = kMergeColSourceFolder; column <= kMergeColStatus; ++column) writer.AddReportColumn(column);
  writer.AddSubHeading(MergeReportSubTitle(target_->Get()));
  writer.SaveGridReport(this, grid_->Model(),
                        MergeReportTitle(options ? options->nMergeMode : kMergeModeJoin, COleDateTime::GetCurrentTime()),
                        kMergeColPstName);
}

// ---- The sheet ----

CPSTFilesMergeSheet::CPSTFilesMergeSheet(wxWindow* parent, const std::string& caption)
    : ui::WizardSheet(parent, caption),
      source_(new CPSTFilesSourceSelectionPageWnd),
      options_(new CPSTFilesMergeOptionsPageWnd),
      status_(new CPSTFilesMergeStatusPageWnd) {
  // The order of these calls is the order of the wizard's pages.
  AddPage(source_);
  AddPage(options_);
  AddPage(status_);
  SetTitle(kMergeSheetCaption);
  // Points into the options page's own logic, so the status page sees the values that page's
  // accepted Next has just written.
  status_->options = &options_->Logic().options;
  status_->sourceFiles = [this] {
    return source_->Logic() ? source_->Logic()->GetSourceFiles() : std::vector<std::string>();
  };
  // Covers Cancel and the window's close. The first argument tells whether the status page is
  // showing; that page then answers whether a run is active and takes the pause or stop.
  Controller().SetCancelHandler([this] {
    return ConfirmStopOnClose(GetActivePage() == status_, status_,
                              [this](const std::string& question) { return ui::AskConfirmation(this, question); });
  });
}

void RunMergeWizard() {
  // The sheet lives on the stack for the length of the modal loop; leaving this function destroys
  // it and its pages, which releases a run still held by the status page.
  CPSTFilesMergeSheet sheet(nullptr, kMergeSheetCaption);
  sheet.RunModal();
}

}  // namespace restore

/*
 * Builds the wx pages and sheets of the three folder-based restore wizards and starts their run.
 * The target pages copy values between their controls and a display-free logic object, which
 * decides what is enabled and whether Next may go on. When the status page becomes active it asks
 * the sheet for the options gathered from the earlier pages, prepares a suspended worker, hands it
 * the grid and texts to fill, and resumes it. The end of the run comes back to the status page,
 * which releases the worker and shows the end text, at once or after an open stop question is
 * answered.
 */
#include "restore_console/wizards/wx/ExportWizards.h"

#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/valtext.h>

#include "common/html/HtmlReportWriter.h"
#include "platform/ui/wx/Dialogs.h"
#include "platform/ui/wx/Kit.h"
#include "restore_console/controls/wx/RidadoControls.h"
#include "restore_console/preview/SaveTypeHelpers.h"
#include "restore_console/wizards/wx/WizardSheetParts.h"

namespace restore {

namespace {

wxTextCtrl* ReadOnlyPath(wxWindow* parent, int id) {
  // Paths come only from the Browse buttons.
  return new wxTextCtrl(parent, id, wxEmptyString, wxDefaultPosition, wxSize(320, -1), wxTE_READONLY);
}

}  // namespace

// Finds the controls by number, so the ids must match those given in MakeHierarchyGroup. When
// either is absent nothing changes.
void UpdateDateFormatCombo(wxWindow* dialog) {
  auto* box = dynamic_cast<wxCheckBox*>(dialog->FindWindow(1066));
  wxWindow* list = dialog->FindWindow(1067);
  if (box && list) list->Enable(box->GetValue());
}

// ---- Export into PST files ----

void CExportTargetPageWnd::ShowMessage(const std::string& text) { ui::MessageBox(this, text); }

void CExportTargetPageWnd::OnCreate() {
  auto* sizer = new wxBoxSizer(wxVERTICAL);

  // Each mode's radio stands on its group box's caption line; the mode's controls are the box's.
  const CaptionRadioPair modes =
      MakeCaptionRadios(this, 1074, "Export in Existing PST", 1161, 1075, "Export and Create New  PST Files", 1162);
  existingRadio_ = modes.first;
  newRadio_ = modes.second;
  existingGroup_ = modes.firstBox;
  newGroup_ = modes.secondBox;
  auto* existing = new wxStaticBoxSizer(existingGroup_, wxVERTICAL);
  existingPath_ = ReadOnlyPath(existingGroup_, 1068);
  existingBrowse_ = new wxButton(existingGroup_, 1094, "Browse...");
  existing->Add(ControlRow({{new wxStaticText(existingGroup_, 1175, "Select File"), 0},
                            {existingPath_, 1},
                            {existingBrowse_, 0}}),
                0, wxEXPAND | wxALL, 4);
  sizer->Add(existing, 0, wxEXPAND | wxALL, 8);

  auto* created = new wxStaticBoxSizer(newGroup_, wxVERTICAL);
  folder_ = ReadOnlyPath(newGroup_, 1061);
  folderBrowse_ = new wxButton(newGroup_, 1060, "Browse...");
  unicode_ = new wxCheckBox(newGroup_, 1129, "Create Unicode PST");
  passwordBox_ = new wxCheckBox(newGroup_, 1110, "PST File Password");
  password_ = new wxTextCtrl(newGroup_, 1111, wxEmptyString, wxDefaultPosition, wxSize(200, -1), wxTE_PASSWORD);
  created->Add(
      ControlRow({{new wxStaticText(newGroup_, 1176, "Select Folder"), 0}, {folder_, 1}, {folderBrowse_, 0}}), 0,
      wxEXPAND | wxALL, 4);
  created->Add(unicode_, 0, wxALL, 4);
  created->Add(ControlRow({{passwordBox_, 0}, {password_, 0}}), 0, wxALL, 4);
  sizer->Add(created, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);

  splitBox_ = new wxCheckBox(this, 1098, "Split PST File Size After");
  // The validator lets only digits be typed, so neither a sign nor a fraction such as 1.5 can be
  // entered.
  splitSize_ = new wxTextCtrl(this, 1106, wxEmptyString, wxDefaultPosition, wxSize(70, -1), 0,
                              wxTextValidator(wxFILTER_DIGITS));
  splitUnit_ = new wxChoice(this, 1107);
  // The position in this list is used directly as the split unit in ReadControls and ShowFields,
  // so the order must agree with kSplitUnitMb and kSplitUnitGb.
  splitUnit_->Append("MB");
  splitUnit_->Append("GB");
  sizer->Add(ControlRow({{splitBox_, 0}, {splitSize_, 0}, {splitUnit_, 0}}), 0, wxALL, 8);
  SetSizer(sizer);

  // The logic's starting values go into the controls before the first display; from then on each
  // click handler changes the logic and calls ShowControls again.
  ShowFields();
  ShowControls();
  existingRadio_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnExistingMode(); });
  newRadio_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnNewMode(); });
  passwordBox_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnPasswordBox(); });
  splitBox_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnSplitBox(); });
  existingBrowse_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnBrowseExisting(); });
  folderBrowse_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnBrowseFolder(); });
}

// Reads only what the user types or picks without a handler. The mode, the password and split
// boxes and both paths reach the logic through their own click and browse handlers, so they are
// not read here.
void CExportTargetPageWnd::ReadControls() {
  logic_.PSTPassword = ui::FromWx(password_->GetValue());
  logic_.SplitSizeText = ui::FromWx(splitSize_->GetValue());
  logic_.CreateUnicodePST = unicode_->GetValue() ? 1 : 0;
  // Anything but the GB entry, including no selection at all, counts as MB.
  logic_.SplitSizeUnit = splitUnit_->GetSelection() == kSplitUnitGb ? kSplitUnitGb : kSplitUnitMb;
}

// Overwrites every text field from the logic, so a caller must have run ReadControls first if the
// user may have typed since. ChangeValue sets a text without sending a text event.
void CExportTargetPageWnd::ShowFields() {
  existingPath_->ChangeValue(ui::ToWx(logic_.ExistingPSTPath));
  folder_->ChangeValue(ui::ToWx(logic_.TargetFolderPath));
  password_->ChangeValue(ui::ToWx(logic_.PSTPassword));
  splitSize_->ChangeValue(ui::ToWx(logic_.SplitSizeText));
  unicode_->SetValue(logic_.CreateUnicodePST != 0);
  splitUnit_->SetSelection(logic_.SplitSizeUnit);
}

// Makes the controls follow the logic and not the click: the two radios and the password and split
// boxes are set again from its state, so a change the logic did not accept is also undone on
// screen.
void CExportTargetPageWnd::ShowControls() {
  const ExportTargetControls c = logic_.Controls();
  existingRadio_->Enable(c.existingRadioEnabled);
  existingRadio_->SetValue(c.existingRadioChecked);
  newRadio_->SetValue(c.newRadioChecked);
  // The group boxes themselves stay enabled: each carries its mode's radio on its caption line,
  // which a disabled box would grey with it, and the other mode could not be chosen again.
  for (wxWindow* window : std::initializer_list<wxWindow*>{existingPath_, existingBrowse_})
    window->Enable(c.existingControlsEnabled);
  for (wxWindow* window : std::initializer_list<wxWindow*>{folder_, folderBrowse_, unicode_, passwordBox_})
    window->Enable(c.newControlsEnabled);
  password_->Enable(c.passwordEditEnabled);
  passwordBox_->SetValue(logic_.PasswordEnabled == 1);
  splitBox_->SetValue(logic_.SplitPSTEnabled == 1);
  splitSize_->Enable(c.splitControlsEnabled);
  splitUnit_->Enable(c.splitControlsEnabled);
}

void CExportTargetPageWnd::OnSetActive() {
  // Asked at every activation, because the user can go back and check other folders. Without a
  // callback the answer is false.
  logic_.OnSetActive(multipleSourcesChecked && multipleSourcesChecked());
  ShowControls();
}

ui::WizardMove CExportTargetPageWnd::OnWizardNext() {
  ReadControls();
  // The page passes itself as the view, so the logic has already shown its message by the time the
  // move is refused.
  const int result = logic_.OnWizardNext(*this);
  splitSize_->ChangeValue(ui::ToWx(logic_.SplitSizeText));  // an empty box now reads "0"
  return result == kRestoreNextGoOn ? ui::WizardMove::Next() : ui::WizardMove::Refuse();
}

void CExportTargetPageWnd::OnExistingMode() {
  logic_.OnExistingModeClicked();
  ShowControls();
}

void CExportTargetPageWnd::OnNewMode() {
  logic_.OnNewModeClicked();
  ShowControls();
}

void CExportTargetPageWnd::OnPasswordBox() {
  logic_.OnPasswordCheckClicked();
  ShowControls();
}

void CExportTargetPageWnd::OnSplitBox() {
  logic_.OnSplitCheckClicked();
  ShowControls();
}

void CExportTargetPageWnd::OnBrowseExisting() {
  ui::ChooserRequest request;
  request.kind = ui::ChooserRequest::OpenFile;
  request.filter = kTargetPstFilter;
  request.mustExist = true;
  // Only the one path is shown again, so unlike the folder browse this needs no ReadControls: text
  // typed elsewhere on the page stays as it is.
  if (logic_.OnBrowseExistingPST([&](std::string& path) { return ui::ChooseFile(this, request, path); }))
    existingPath_->ChangeValue(ui::ToWx(logic_.ExistingPSTPath));
}

void CExportTargetPageWnd::OnBrowseFolder() {
  // ShowFields below rewrites all fields; without this read, a password or split size typed before
  // browsing would be replaced by the older values.
  ReadControls();
  if (logic_.OnBrowseTargetFolder([&](std::string& path) { return ui::ChooseFolder(this, kTargetFolderTitle, path); }))
    ShowFields();
}

// ---- The save pages' folder hierarchy group ----

void CHierarchyTargetPageWnd::ShowMessage(const std::string& text) { ui::MessageBox(this, text); }

wxSizer* CHierarchyTargetPageWnd::MakeTargetGroup() {
  auto* target = new wxStaticBoxSizer(wxVERTICAL, this, "Select Target");
  folder_ = ReadOnlyPath(this, 1061);
  auto* browse = new wxButton(this, 1060, "Browse...");
  target->Add(ControlRow({{folder_, 1}, {browse, 0}}), 0, wxEXPAND | wxALL, 6);
  browse->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnBrowseFolder(); });
  return target;
}

// Builds the group that both save pages share. A null `subjectBox` leaves the subject choice out;
// otherwise the new check box is stored through it, and the calling page reads and sets that box
// itself.
wxSizer* CHierarchyTargetPageWnd::MakeHierarchyGroup(wxCheckBox** subjectBox) {
  auto* hierarchy = new wxStaticBoxSizer(wxVERTICAL, this, "Create Folder Hierarchy by");
  folderName_ = new wxCheckBox(this, 1065, "Folder Name");
  hierarchy->Add(folderName_, 0, wxALL, 4);
  if (subjectBox) {
    *subjectBox = new wxCheckBox(this, 1069, "Subject Name");
    hierarchy->Add(*subjectBox, 0, wxALL, 4);
  }
  messageDate_ = new wxCheckBox(this, 1066, "Message Date");
  dateFormats_ = new wxChoice(this, 1067);
  for (const std::string& format : HierarchyDateFormats()) dateFormats_->Append(ui::ToWx(format));
  preview_ = new wxTextCtrl(this, 1068, wxEmptyString, wxDefaultPosition, wxSize(200, -1), wxTE_READONLY);
  hierarchy->Add(ControlRow({{messageDate_, 0}, {dateFormats_, 0}, {preview_, 0}}), 0, wxALL, 4);
  messageDate_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnMessageDateBox(); });
  dateFormats_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { UpdateDatePreview(); });
  return hierarchy;
}

void CHierarchyTargetPageWnd::ReadHierarchy() {
  group_.HierarchyByFolderName = folderName_->GetValue() ? 1 : 0;
  group_.HierarchyByMessageDate = messageDate_->GetValue() ? 1 : 0;
  // With nothing chosen this is wxNOT_FOUND (-1), which is handed on unchanged.
  group_.dateFormatIndex = dateFormats_->GetSelection();
}

void CHierarchyTargetPageWnd::ShowHierarchy() {
  folder_->ChangeValue(ui::ToWx(group_.TargetFolderPath));
  folderName_->SetValue(group_.HierarchyByFolderName == 1);
  messageDate_->SetValue(group_.HierarchyByMessageDate == 1);
  dateFormats_->SetSelection(group_.dateFormatIndex);
}

void CHierarchyTargetPageWnd::OnBrowseFolder() {
  // Boxes ticked since the last read are stored first, because ShowHierarchy writes all of them
  // back once a folder is chosen.
  ReadHierarchy();
  if (group_.OnBrowseTargetFolder([&](std::string& path) { return ui::ChooseFolder(this, kTargetFolderTitle, path); }))
    ShowHierarchy();
}

// Keeps the stored choice in step with the box and enables the list of date formats only while the
// box is ticked.
void CHierarchyTargetPageWnd::OnMessageDateBox() {
  group_.HierarchyByMessageDate = messageDate_->GetValue() ? 1 : 0;
  UpdateDateFormatCombo(this);
}

// Takes the format from the list itself, so the list must already show the right entry when this
// is called.
void CHierarchyTargetPageWnd::UpdateDatePreview() {
  group_.dateFormatIndex = dateFormats_->GetSelection();
  preview_->ChangeValue(ui::ToWx(group_.DatePreview()));
}

// ---- Save items as files ----

void CSaveTargetPageWnd::OnCreate() {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(MakeTargetGroup(), 0, wxEXPAND | wxALL, 8);
  sizer->Add(MakeHierarchyGroup(nullptr), 0, wxEXPAND | wxLEFT | wxRIGHT, 8);
  auto* types = new wxStaticBoxSizer(wxVERTICAL, this, "Save Type");
  saveTypes_ = new wxChoice(this, 1064);
  for (const std::string& name : CSaveTargetPage::SaveTypeNames()) saveTypes_->Append(ui::ToWx(name));
  types->Add(saveTypes_, 0, wxEXPAND | wxALL, 6);
  sizer->Add(types, 0, wxEXPAND | wxALL, 8);
  SetSizer(sizer);

  // The controls exist by now, and the logic sets its defaults before they are shown. The last two
  // calls read the check box and the list back, so they must come after ShowHierarchy: earlier,
  // the format list would be enabled and the preview built from controls not yet filled.
  logic_.OnInitDialog(COleDateTime::GetCurrentTime());
  saveTypes_->SetSelection(logic_.saveTypeIndex);
  ShowHierarchy();
  UpdateDateFormatCombo(this);
  UpdateDatePreview();
}

ui::WizardMove CSaveTargetPageWnd::OnWizardNext() {
  // The controls are read only now, so the logic judges what the page shows at the moment of Next.
  ReadHierarchy();
  logic_.saveTypeIndex = saveTypes_->GetSelection();
  return logic_.OnWizardNext(*this) == kRestoreNextGoOn ? ui::WizardMove::Next() : ui::WizardMove::Refuse();
}

// ---- Save attachments as files ----

void CSaveAttachTargetPageWnd::OnCreate() {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(MakeTargetGroup(), 0, wxEXPAND | wxALL, 8);
  sizer->Add(MakeHierarchyGroup(&subject_), 0, wxEXPAND | wxLEFT | wxRIGHT, 8);
  SetSizer(sizer);

  // Same order as on the save-items page; only the subject box is extra, and it is filled here
  // because ShowHierarchy does not know it.
  logic_.OnInitDialog(COleDateTime::GetCurrentTime());
  subject_->SetValue(logic_.HierarchyBySubject == 1);
  ShowHierarchy();
  UpdateDateFormatCombo(this);
  UpdateDatePreview();
}

ui::WizardMove CSaveAttachTargetPageWnd::OnWizardNext() {
  ReadHierarchy();
  logic_.HierarchyBySubject = subject_->GetValue() ? 1 : 0;
  return logic_.OnWizardNext(*this) == kRestoreNextGoOn ? ui::WizardMove::Next() : ui::WizardMove::Refuse();
}

// ---- The status pages ----

CRunStatusPageWnd::CRunStatusPageWnd(RestoreSheetKind kind, const CExportWorkerKinds& kinds, ApplyRunOptions apply)
    : logic_(kind),
      kinds_(kinds),
      apply_(std::move(apply)),
      statusText_(std::make_shared<ui::SharedText>(CRestoreStatusPage::InitialStatusText())),
      attachText_(std::make_shared<ui::SharedText>(CRestoreStatusPage::InitialAttachmentText())) {}

// The worker was given plain pointers to this page's status text and grid model, so the run is
// stopped here, before the members are destroyed.
CRunStatusPageWnd::~CRunStatusPageWnd() { StopAndReleaseRunHost(host_, control_); }

void CRunStatusPageWnd::OnCreate() {
  // A kind without an attachment line passes null for that text, and StartRun leaves the worker's
  // pointer null by the same test.
  const RunStatusControls controls = MakeRunStatusControls(
      this, 1, [this](ui::GridModel& grid) { logic_.SetUpGrid(grid); }, statusText_,
      logic_.Shape().attachmentText ? attachText_ : nullptr, true, [this] { OnSaveReport(); });
  grid_ = controls.grid;
  saveReport_ = controls.saveReport;
  // The window must exist before StartRun, which gives its handle to the worker.
  endWindow_.Create();
}

void CRunStatusPageWnd::OnSetActive() {
  if (logic_.GetState() != CRestoreStatusPage::State::Created) return;  // one run per wizard
  if (!StartRun()) {
    // A failed start ends like a finished run, through EndRun, which sets the buttons itself;
    // hence the return before ShowButtons.
    EndRun(logic_.OnRunNotStarted("The process could not be started."));
    return;
  }
  ShowButtons();
}

// Returns false at the first step that fails. Until the thread is ready to go, the host is held by
// a local pointer, so an early return destroys it and leaves host_ and control_ as they were.
bool CRunStatusPageWnd::StartRun() {
  auto* sheet = dynamic_cast<CRestoreWizardSheet*>(GetWizard());
  if (!sheet || !apply_) return false;
  // Gathered at the start of the run and not when the sheet is built, so the options carry what
  // the user finally chose on the earlier pages.
  RestoreRunOptions options = sheet->RunOptions();
  options.AttachmentTextWnd = logic_.Shape().attachmentText ? attachText_.get() : nullptr;
  std::string targetFolder;
  std::string saveFormat;
  // The visitor compiles only if each target type in the variant has a TargetFolderPath; a new
  // type needs that field too.
  std::visit([&](const auto& target) { targetFolder = target.TargetFolderPath; }, options.Target);
  // The extension is looked up for the save-items target alone; for the other targets the format
  // stays empty.
  if (const auto* save = std::get_if<SaveItemsTargetOptions>(&options.Target))
    GetSaveTypeExtension(save->SaveType, saveFormat);

  auto host = std::make_unique<CThreadExportPSTMultiple>(kinds_);
  // The thread is created suspended, so the worker's fields below can be filled before any of its
  // code runs.
  if (!host->CreateThread(true) || !host->SetProcessType(logic_.Shape().processType)) return false;
  CExportWorkerDialog* worker = host->GetWorker();
  worker->StatusTextWnd = statusText_.get();
  worker->StatusGrid = &grid_->Model();
  worker->PageWindow = endWindow_.m_hWnd;
  worker->Prompt = MakePagePrompt(this);
  if (!apply_(*worker, options)) return false;  // never resumed: the host goes without a run
  control_ = worker->RunControl;
  // The callbacks below each hold a shared reference to the control, so they stay usable after the
  // host has been released.
  std::shared_ptr<CExportRunControl> control = control_;
  // The logic receives three ways into the run: set its stop state, ask the worker to stop, and
  // read why it ended. It is told of the run, and host_ is stored, before the thread resumes, so
  // the page is fully set up however short the run is.
  logic_.OnRunStarted({[control](int32_t state) { control->SetStopProcessFlag(state); },
                       [control] { control->RequestWorkerStop(); },
                       [control] { return control->EndReason.Reason(); }},
                      targetFolder, saveFormat);
  host_ = std::move(host);
  host_->ResumeThread();
  return true;
}

void CRunStatusPageWnd::SetStopProcessFlag(int state) {
  logic_.SetStopProcessFlag(state);
  // A run that ends while the stop question is open shows nothing at that time. State 2 is set,
  // the end arrives and OnExportComplete gets an empty text; the answer then sets 0 or 1, and the
  // waiting text is picked up here. An empty text means no end is waiting.
  const std::string deferred = logic_.TakeDeferredEndText();
  if (!deferred.empty()) EndRun(deferred);
}

void CRunStatusPageWnd::StopProcess() {
  logic_.StopProcess();
  // Refreshed at once, since the run may need some time to wind down after the request.
  ShowButtons();
  const std::string deferred = logic_.TakeDeferredEndText();
  if (!deferred.empty()) EndRun(deferred);
}

void CRunStatusPageWnd::OnExportComplete() {
  // Done first and in either case: the worker has ended even when its end text has to wait for the
  // answer to the question.
  ReleaseEndedRunHost(host_, control_);
  const std::string text = logic_.OnExportComplete(grid_->Model());
  if (!text.empty()) EndRun(text);  // else the open stop question's answer ends the run
}

void CRunStatusPageWnd::EndRun(const std::string& text) {
  // The buttons change before the end's message box opens, so the page behind it already shows the
  // finished state.
  ShowButtons();
  ShowRunEnd(this, text, onRunEnded);
}

void CRunStatusPageWnd::ShowButtons() {
  const StatusPageButtons buttons = logic_.Buttons();
  ShowRunSheetButtons(*this, buttons);
  saveReport_->Enable(buttons.saveReportEnabled);
}

// Builds the report from the page as it stands. Both texts are read at this moment; for a kind
// without an attachment line the worker never got that text, so it still holds its initial value.
// Columns and headings are given to the writer before the grid is saved.
void CRunStatusPageWnd::OnSaveReport() {
  CHtmlReportWriter writer;
  for (int column : logic_.ReportColumns()) writer.AddReportColumn(column);
  for (const std::string& heading : logic_.ReportHeadings(statusText_->Get(), attachText_->Get()))
    writer.AddSubHeading(heading);
  writer.SaveGridReport(this, grid_->Model(), logic_.ReportTitle(COleDateTime::GetCurrentTime()), 0);
}

// ---- The sheets ----

RestoreRunOptions CRestoreWizardSheet::RunOptions() {
  // The options borrow from the pages: the session, the source tree and the filter record are
  // pointers and not copies. The sheet's pages must therefore stay alive, and their values
  // unchanged, while a worker uses them.
  RestoreRunOptions options;
  // Without source logic the session and the tree keep their default values.
  if (CSourceFolderPage* source = source_->Logic()) {
    options.StoreSession = source->directorySource;
    options.SourceTree = &source->tree;
  }
  options.FilterSettings = &filter_->Logic().filterSetting;
  // The one step that differs between the sheets: each fills in the options of its own target
  // page.
  FillTargetOptions(options);
  return options;
}

void CExportSheet::FillTargetOptions(RestoreRunOptions& options) { options.Target = target_->Logic().Options(); }
void CSaveSheet::FillTargetOptions(RestoreRunOptions& options) { options.Target = target_->Logic().Options(); }
void CSaveAttachSheet::FillTargetOptions(RestoreRunOptions& options) { options.Target = target_->Logic().Options(); }

// Assembles the four steps that the wizards share. The caller supplies the target and status
// pages; the source and filter pages are made here.
CRestoreWizardSheet::CRestoreWizardSheet(RestoreSheetKind kind, IRestoreFrame* frame, ui::TreeModel* mainTree,
                                         ui::KitPage* target, CRestoreStatusPageWnd* status,
                                         RunCustomFolderSelection customDialog, const std::string& caption)
    : ui::WizardSheet(nullptr, caption),
      source_(new CSourceFolderPageWnd(frame, mainTree, std::move(customDialog))),
      filter_(new CSourceFilterPageWnd(false, std::string())),
      target_(target),
      status_(status) {
  const RestoreSheetShape& shape = GetRestoreSheetShape(kind);
  // True only in the PST export's row, which is also the one sheet here whose constructor accepts
  // a custom folder dialog.
  source_->showCustomSelection = shape.showCustomFolderSelection;
  // The order of these calls is the order of the wizard's steps: source, filter, target, status.
  AddPage(source_);
  AddPage(filter_);
  AddPage(target_);
  AddPage(status_);
  SetTitle(shape.title);
  Controller().SetCancelHandler([this] {
    // Looked up at each cancel. On the first three pages this is false, so the sheet closes
    // without a question; on the status page a run that is not complete brings up the question.
    const bool statusActive = GetActivePage() == status_;
    return ConfirmStopOnClose(statusActive, status_,
                              [this](const std::string& question) { return ui::AskConfirmation(this, question); });
  });
}

CExportSheet::CExportSheet(IRestoreFrame* frame, ui::TreeModel* mainTree, CRestoreStatusPageWnd* status,
                           RunCustomFolderSelection customDialog, const std::string& caption)
    : CRestoreWizardSheet(RestoreSheetKind::ExportPst, frame, mainTree, new CExportTargetPageWnd, status,
                          std::move(customDialog), caption),
      target_(static_cast<CExportTargetPageWnd*>(TargetBase())) {
  // Asked later, when the target page becomes active, because the source page works the value out
  // in its Next. Before that it is still false.
  target_->multipleSourcesChecked = [this] {
    CSourceFolderPage* source = SourcePage()->Logic();
    return source && source->MultipleSourcesChecked;
  };
}

// Passes no custom folder dialog; the source page treats a missing one as cancelled.
CSaveSheet::CSaveSheet(IRestoreFrame* frame, ui::TreeModel* mainTree, CRestoreStatusPageWnd* status,
                       int initialSaveType, const std::string& caption)
    : CRestoreWizardSheet(RestoreSheetKind::SaveItems, frame, mainTree, new CSaveTargetPageWnd, status, nullptr,
                          caption),
      target_(static_cast<CSaveTargetPageWnd*>(TargetBase())) {
  target_->Logic().InitialSaveType = initialSaveType;
}

// The cast is sound because this constructor itself creates the target page handed to the base;
// changing the type in one place means changing it in the other.
CSaveAttachSheet::CSaveAttachSheet(IRestoreFrame* frame, ui::TreeModel* mainTree, CRestoreStatusPageWnd* status,
                                   const std::string& caption)
    : CRestoreWizardSheet(RestoreSheetKind::SaveAttachments, frame, mainTree, new CSaveAttachTargetPageWnd, status,
                          nullptr, caption),
      target_(static_cast<CSaveAttachTargetPageWnd*>(TargetBase())) {}

}  // namespace restore

/*
 * Builds the page that lists the Office 365 projects beside the mailboxes of the selected one, and
 * connects its windows to CProjectListLogic. Strip buttons and list selections go to the logic,
 * which calls back through IProjectListHost to show boxes, run dialogs, refill the list and
 * refresh the mailbox pane. The page itself decides little beyond layout. The constructor's order
 * matters: the windows come first, then the logic that needs their property model, and the first
 * load of projects last.
 */
#include "backup_console/projects/ConnectO365Page.h"

#include <wx/sizer.h>
#include <wx/splitter.h>
#include <wx/stattext.h>

#include "backup_console/shell/InfoBoxPanel.h"
#include "common/control/SchedulerLink.h"
#include "platform/ui/wx/Dialogs.h"
#include "platform/ui/wx/Frame.h"
#include "platform/ui/wx/Kit.h"

namespace {

constexpr ui::Rgb kStripFrame = ui::RGB(243, 172, 148);
constexpr int kPageHeaderHeight = 70;
constexpr int kPaneHeaderHeight = 35;

const char kPageHeading[] = "Connect Office 365 to Create Project";
const char kPageSubHeading[] =
    "Here, the user can connect Office 365 and fetch User/Archive Mailboxes to create Connection Project as well as "
    "user can Check Connection and Delete Office 365 Connection Project.\n\r"
    "User can Assign/Remove Delegate Rights and Add Office 365 User/Archive Mailboxes manually or using CSV file.";

// Handed to the logic as its way to start the scheduler. The result and the error text are
// dropped, so a failed start shows no message from here.
void EnsureSchedulerQuietly() {
  SchedulerLink link;
  std::string ignored;
  link.EnsureSchedulerRunning(ignored);
}

// The right column of a build without the mailbox list pane.
class CMailboxPanePlaceholder : public wxPanel {
 public:
  explicit CMailboxPanePlaceholder(wxWindow* parent) : wxPanel(parent, wxID_ANY) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(this, wxID_ANY, "Mailbox List"), 0, wxALL, 10);
    SetSizer(sizer);
  }
};

}  // namespace

// ---- property list ----

CRidadoProjectPropList::CRidadoProjectPropList(wxWindow* parent) : ui::PropertyList(parent) {}

bool CRidadoProjectPropList::ShowProject(const ST_PROJECT_NAME& project, std::string& errorText) {
  return ShowProjectProperties(Model(), project, errorText);
}

// ---- project list pane ----

CDlgLeftTopConnectO365Deshboard::CDlgLeftTopConnectO365Deshboard(wxWindow* parent, InfoBoxCommandSink toPage)
    : wxPanel(parent, wxID_ANY) {
  CDlgRidadoInfoBox listBox;
  listBox.SetPaneStyle(toPage, kStripFrame, "Project List");
  listBox.AddButton(kCmdConnectOffice365, 224, 225, "Connect Office 365", "Connect Office 365 to Create Project");
  listBox.AddButton(kCmdEditProject, 281, 282, "Edit Project", "Check and Update Selected Office 365 Connection");
  listBox.AddButton(kCmdRemoveProject, 226, 227, "Remove Project", "Click to Remove Selected Office 365 Connection");
  listStrip_ = new InfoBoxPanel(this, std::move(listBox), wxDefaultPosition, wxSize(-1, kPaneHeaderHeight));
  list_ = new wxListBox(this, 1088, wxDefaultPosition, wxDefaultSize, 0, nullptr, wxLB_SINGLE);
  properties_ = new CRidadoProjectPropList(this);
  CDlgRidadoInfoBox detailBox;
  // The empty sink is enough here because this strip gets no buttons and serves only as a heading.
  detailBox.SetPaneStyle(InfoBoxCommandSink(), kStripFrame, "Project Detail");
  detailStrip_ = new InfoBoxPanel(this, std::move(detailBox), wxDefaultPosition, wxSize(-1, kPaneHeaderHeight));
  // Remove starts disabled and changes only when the logic calls SetRemoveEnabled.
  if (CRidadoImageButton* remove = listStrip_->GetButton(kCmdRemoveProject)) remove->Disable();
  Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
    const wxSize size = GetClientSize();
    LayoutPane(size.x, size.y);
    event.Skip(false);
  });
}

void CDlgLeftTopConnectO365Deshboard::LayoutPane(int cx, int cy) {
  // The list takes the upper half, the property list what is left under its strip.
  const int h = cy / 2;
  // With cy = 600, h is 300: the list covers 35 to 370, the detail strip 371 to 406, and the
  // property list starts at 406 with a height of 193. The fixed offsets build on kPaneHeaderHeight
  // being 35, so a change there means changing them too.
  listStrip_->SetSize(0, 0, cx, kPaneHeaderHeight);
  list_->SetSize(0, kPaneHeaderHeight, cx, h + 35);
  detailStrip_->SetSize(0, h + 71, cx, kPaneHeaderHeight);
  // In a low window the rest turns negative, for example 200 - 100 - 107 = -7, and is held at 0.
  // wxWidgets reads a size of -1 as "default", not as empty.
  properties_->SetSize(0, h + 106, cx, std::max(0, cy - h - 107));
}

// ---- page ----

CDlgConnectO365Deshboard::CDlgConnectO365Deshboard(wxWindow* parent, IConsoleFrame& frame,
                                                   const ProjectPaneFactories& panes, CredentialServiceFactory services)
    : wxPanel(parent, wxID_ANY), frame_(frame), services_(std::move(services)) {
  // The page strip and the "Project List" strip share this sink, so a command takes the same path
  // from either.
  const InfoBoxCommandSink toPage =
      PostToOwner(this, [this](std::intptr_t command, std::intptr_t) { OnInfoBoxCommand(static_cast<int>(command)); });
  CDlgRidadoInfoBox box;
  box.SetPageStyle(toPage, kStripFrame, kPageHeading, kPageSubHeading);
  box.AddButton(kCmdConnectOffice365, 284, 285, "Connect Office 365", "Connect Office 365 to Create Project");
  box.AddButton(kCmdEditProject, 286, 287, "Edit Project", "Check and Update Selected Office 365 Connection");
  box.AddButton(kCmdRemoveProject, 288, 289, "Remove Project", "Click to Remove Selected Office 365 Connection");
  box.AddButton(kCmdRefreshProject, 290, 291, "Refresh Project", "Click to Refresh Project list");
  strip_ = new InfoBoxPanel(this, std::move(box), wxDefaultPosition, wxSize(-1, kPageHeaderHeight));

  columns_ = new wxSplitterWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSP_LIVE_UPDATE | wxSP_3DSASH);
  columns_->SetMinimumPaneSize(40);
  columns_->SetSashGravity(0.5);
  projectPane_ = new CDlgLeftTopConnectO365Deshboard(columns_, toPage);
  if (panes.mailboxList) mailboxPane_ = panes.mailboxList(columns_, frame_);
  // The placeholder is used both when there is no factory and when the factory returns null,
  // because the splitter needs a window for its right side.
  wxWindow* right = mailboxPane_ ? mailboxPane_->Window() : new CMailboxPanePlaceholder(columns_);
  columns_->SplitVertically(projectPane_, right);
  ui::KeepSashPosition(columns_, "ConnectOffice365.Columns");

  // The cast has to be made here: IProjectListHost is a private base, so the conversion is allowed
  // inside this class but not inside make_unique.
  logic_ = std::make_unique<CProjectListLogic>(static_cast<IProjectListHost&>(*this),
                                               projectPane_->Properties()->Model(), EnsureSchedulerQuietly);
  projectPane_->List()->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) {
    logic_->OnSelectionChanged(projectPane_->List()->GetSelection());
  });
  Bind(wxEVT_SIZE, &CDlgConnectO365Deshboard::OnSize, this);
  // OnSize uses strip_ and columns_, so layout is let through only once both exist.
  initialised_ = true;
  // OnInitialUpdate of the project list pane.
  logic_->LoadProjects(nullptr);
}

// This body runs before the wxPanel base destroys the child windows. The logic goes first because
// it refers to this page as its host and to the property list's model.
CDlgConnectO365Deshboard::~CDlgConnectO365Deshboard() {
  // The mailbox pane goes before the windows it lives in; the logic's relays end with it.
  logic_.reset();
  mailboxPane_.reset();
}

void CDlgConnectO365Deshboard::OnSize(wxSizeEvent& event) {
  if (initialised_ && layoutEnabled_) {
    const wxSize size = GetClientSize();
    // The strip may need more than 70 pixels at a given width. If it asks for 95, the columns
    // start at 95 and lose that much height.
    const int stripHeight = std::max(kPageHeaderHeight, strip_->GetStripHeight(size.x));
    strip_->SetSize(0, 0, size.x, stripHeight);
    columns_->SetSize(0, stripHeight, size.x, std::max(0, size.y - stripHeight));
  }
  event.Skip(false);
}

void CDlgConnectO365Deshboard::SetLayoutEnabled(bool enabled) {
  layoutEnabled_ = enabled;
  // Size events that came while layout was off were ignored, so one pass is run by hand to catch
  // up. OnSize reads the client size itself, so the size in this event doesn't matter.
  if (enabled) {
    wxSizeEvent event(GetSize());
    OnSize(event);
  }
}

void CDlgConnectO365Deshboard::OnPageActivated() { logic_->OnPageActivated(); }

void CDlgConnectO365Deshboard::OnInfoBoxCommand(int command) { logic_->OnCommand(command); }

void CDlgConnectO365Deshboard::ShowMessage(const std::string& text) { ui::MessageBox(this, text); }

bool CDlgConnectO365Deshboard::AskConfirmation(const std::string& text) { return ui::AskConfirmation(this, text); }

bool CDlgConnectO365Deshboard::RunCreateDialog(ST_PROJECT_NAME& project) {
  CDlgConnectOffice365 dialog(this, project, services_);
  return ui::ShowModalDialog(dialog) == wxID_OK;
}

bool CDlgConnectO365Deshboard::RunEditDialog(ST_PROJECT_NAME& project) {
  CDlgEditOffice365Connection dialog(this, project, services_);
  return ui::ShowModalDialog(dialog) == wxID_OK;
}

// The list box must keep the order of Items(), since a selection goes back to the logic as a plain
// index. It is created without a sort style for that to hold. A negative selection leaves no entry
// selected.
void CDlgConnectO365Deshboard::ListChanged() {
  wxListBox* list = projectPane_->List();
  list->Clear();
  for (const ST_PROJECT_NAME* project : logic_->Items()) list->Append(ui::ToWx(project->strProjectName));
  const int selection = logic_->GetSelection();
  if (selection >= 0) list->SetSelection(selection);
}

// This reaches only the button on the "Project List" strip; the page strip's Remove Project button
// is not changed.
void CDlgConnectO365Deshboard::SetRemoveEnabled(bool enabled) {
  if (CRidadoImageButton* button = projectPane_->ListStrip()->GetButton(kCmdRemoveProject)) button->Enable(enabled);
}

void CDlgConnectO365Deshboard::RefreshProjectMailboxPane(ST_PROJECT_NAME* project) {
  // The relay does nothing when the build has no mailbox pane.
  if (!mailboxPane_) return;
  std::string error;
  mailboxPane_->FillMailboxGrid(project, error);
}

void CDlgConnectO365Deshboard::RefreshMailboxes() {
  if (mailboxPane_) mailboxPane_->RefreshMailboxes();
}

void CDlgConnectO365Deshboard::ShowHelp(const std::string& topic) { frame_.ShowHelpFile(topic); }

std::function<std::unique_ptr<IConnectOffice365Page>(wxWindow*, IConsoleFrame&)> MakeConnectOffice365PageFactory(
    ProjectPaneFactories panes) {
  // The closure owns its panes, so it can be called after the maker's argument is gone, and more
  // than once. Pages made here use the default credential services.
  return [panes = std::move(panes)](wxWindow* parent, IConsoleFrame& frame) -> std::unique_ptr<IConnectOffice365Page> {
    return std::make_unique<CDlgConnectO365Deshboard>(parent, frame, panes);
  };
}

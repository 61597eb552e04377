/*
 * Builds the console's main window and supplies its about box texts and support dialog. The
 * constructor makes the frame's logic first, giving it callbacks into the window, and then the
 * ribbon and panes, which are handed that logic. Control key releases go to the logic through an
 * event filter, and the logic answers through the callbacks. Closing saves the docking layout and
 * window placement before the frame is destroyed, and the destructor takes the parts down while
 * the logic still exists.
 */
#include "restore_console/app/wx/VexmoorWindows.h"

#include <wx/aui/framemanager.h>
#include <wx/button.h>
#include <wx/eventfilter.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>

#include "platform/ui/logic/LayoutStore.h"
#include "platform/ui/logic/Looks.h"
#include "platform/ui/wx/Dialogs.h"
#include "platform/ui/wx/Frame.h"
#include "platform/ui/wx/HtmlPreview.h"
#include "platform/ui/wx/Kit.h"
#include "platform/ui/wx/Ribbon.h"
#include "platform/ui/wx/SmallControls.h"
#include "platform/ui/wx/Theme.h"
#include "platform/win/Settings.h"

// ---- About box and support dialog ----------------------------------------------------------

AboutBoxTexts VexmoorAboutBox() {
  AboutBoxTexts about;
  about.caption = SetApplicationTitle();
  about.banner = "Pellorin";
  about.product = SetApplicationTitle();
  about.version = kVexmoorVersionText;
  about.copyright = kVexmoorCopyright;
  about.webSite = GetVexmoorWebSiteAddress();
  about.supportMail = kVexmoorSupportMail;
  about.salesMail = kVexmoorSalesMail;
  about.dialogId = 205;
  const int ids[6] = {1112, 1113, 1114, 1094, 1095, 1096};
  std::copy(ids, ids + 6, about.ids);
  about.boldTexts = true;
  about.dividerLines = true;
  return about;
}

CDebugEDBDataAutentication::CDebugEDBDataAutentication(wxWindow* parent)
    : wxDialog(parent, 227, ui::ToWx(kSupportDialogCaption)) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* note = new wxStaticText(this, 1157, ui::ToWx(kSupportDialogNote));
  note->SetFont(note->GetFont().Bold());
  sizer->Add(note, 0, wxALL, 10);
  auto* grid = new wxFlexGridSizer(2, 6, 8);
  grid->AddGrowableCol(1);
  grid->Add(new wxStaticText(this, wxID_ANY, wxT("User ID:")), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(new wxTextCtrl(this, 1068), 1, wxEXPAND);
  grid->Add(new wxStaticText(this, wxID_ANY, wxT("Password:")), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(new wxTextCtrl(this, 1069, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD), 1, wxEXPAND);
  sizer->Add(grid, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);
  sizer->Add(CreateButtonSizer(wxOK | wxCANCEL), 0, wxALIGN_RIGHT | wxALL, 8);
  SetSizerAndFit(sizer);
  // OnOk does not skip the event, so the default handling of wxDialog, which would end the modal
  // loop, never runs for this button.
  Bind(wxEVT_BUTTON, &CDebugEDBDataAutentication::OnOk, this, wxID_OK);
  ui::ApplyLook(this);
}

void CDebugEDBDataAutentication::OnOk(wxCommandEvent&) {
  // The values are read only to be checked for emptiness: never kept, compared or logged.
  const auto* user = static_cast<wxTextCtrl*>(FindWindow(1068));
  const auto* password = static_cast<wxTextCtrl*>(FindWindow(1069));
  // A null refusal means that there is nothing to show.
  if (const char* refusal = SupportDialogRefusal(ui::FromWx(user->GetValue()), ui::FromWx(password->GetValue())))
    ui::MessageBox(this, refusal);
  // The dialog stays open: only Cancel closes it.
}

// ---- Main frame ----------------------------------------------------------------------------

namespace {

// A pane that this build lacks: a plain window that says so.
wxWindow* MakePlaceholderPane(wxWindow* parent, const std::string& what) {
  auto* panel = new wxPanel(parent, wxID_ANY);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  // The equal stretch above and below the text keeps it in the vertical middle of the pane.
  sizer->AddStretchSpacer();
  auto* text = new wxStaticText(panel, wxID_ANY, ui::ToWx(what + kNotInThisBuild), wxDefaultPosition, wxDefaultSize,
                                wxALIGN_CENTRE_HORIZONTAL);
  text->Wrap(200);  // the Backup List pane is narrow
  sizer->Add(text, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 6);
  sizer->AddStretchSpacer();
  panel->SetSizer(sizer);
  return panel;
}

ui::RibbonButton ToRibbonButton(const RibbonCommandLayout& command) {
  ui::RibbonButton button;
  button.id = command.id;
  button.label = command.label;
  // A command without a tooltip of its own shows its label instead.
  button.tooltip = command.tooltip.empty() ? command.label : command.tooltip;
  button.description = command.description;
  button.dropdown = command.dropdown;
  return button;
}

}  // namespace

// Key releases with Control down, seen before the focused window handles them (Ctrl+D, Ctrl+T).
class CMainFrame::KeyFilter : public wxEventFilter {
 public:
  // A wxWidgets event filter sees the events of the whole application, not just this frame's, so
  // FilterEvent has to sort them out itself. It must be removed before it is destroyed, or wx
  // would call a dead object.
  explicit KeyFilter(CMainFrame& frame) : frame_(frame) { wxEvtHandler::AddFilter(this); }
  ~KeyFilter() override { wxEvtHandler::RemoveFilter(this); }
  int FilterEvent(wxEvent& event) override {
    if (event.GetEventType() != wxEVT_KEY_UP) return Event_Skip;
    auto& key = static_cast<wxKeyEvent&>(event);
    auto* window = dynamic_cast<wxWindow*>(event.GetEventObject());
    // A dialog is its own top-level parent, so keys released in a dialog over the frame pass
    // through untouched. The window is null when the event came from an object that is not a
    // window.
    if (!key.ControlDown() || !window || wxGetTopLevelParent(window) != &frame_) return Event_Skip;
    const int code = key.GetKeyCode();
    // Letters are passed on in upper case: 'd' is 100, and 100 - 97 + 65 gives 68, which is 'D'.
    // Other codes go through unchanged.
    const int virtualKey = code >= 'a' && code <= 'z' ? code - 'a' + 'A' : code;
    // Event_Processed stops the event here, so the focused control does not see a key that the
    // logic has used.
    return frame_.Logic().OnControlKeyUp(virtualKey) ? Event_Processed : Event_Skip;
  }

 private:
  CMainFrame& frame_;
};

// The constructor calls this before the ribbon and the caption bar are made, and the destructor
// clears both pointers early, so the callbacks that use them test for null at each call.
RestoreFrameDesktop CMainFrame::Desktop() {
  RestoreFrameDesktop desktop;
  desktop.message = [this](const std::string& text) { ui::MessageBox(this, text); };
  desktop.confirm = [this](const std::string& text) { return ui::AskConfirmation(this, text); };
  desktop.showHelp = [this](const std::string& book, const std::string& topic, std::string& error) {
    return ui::ShowHelpTopic(this, book, topic, error);
  };
  desktop.openDocument = [](const std::string& target, std::string& error) { return ui::OpenDocument(target, error); };
  desktop.setCaptionBar = [this](const std::string& text, bool redraw) {
    if (!caption_) return;
    caption_->SetText(text);
    if (redraw) {
      // Refresh only marks the bar as needing paint; Update paints it at once, so the new text
      // shows even if the caller stays busy and does not return to the event loop.
      caption_->Refresh();
      caption_->Update();
    }
  };
  desktop.activateCategory = [this](int category) {
    if (ribbon_) ribbon_->ActivateCategory(category);
  };
  desktop.setTitle = [this](const std::string& title) { SetTitle(ui::ToWx(title)); };
  desktop.showAbout = [this] {
    CDlgAboutVexmoor about(this, VexmoorAboutBox());
    ui::ShowModalDialog(about);
  };
  desktop.showSupportDialog = [this] {
    CDebugEDBDataAutentication dialog(this);
    ui::ShowModalDialog(dialog);
  };
  // Close sends the close event, so leaving through the logic passes the same question in OnClose
  // as the window's own close button.
  desktop.exit = [this] { Close(); };
  // Copied from the services, which therefore must be stored before this function runs; the
  // constructor's initializer list sees to that.
  desktop.openPstSession = services_.openPstSession;
  return desktop;
}

CMainFrame::CMainFrame(const RestorePaneFactories& factories, RestoreFrameHooks hooks, VexmoorAppServices services)
    : wxFrame(nullptr, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(1200, 800)), services_(std::move(services)) {
  logic_ = std::make_unique<CRestoreFrameLogic>(Desktop(), std::move(hooks));
  dark_ = ui::GetCurrentLook() == ui::kLookOffice2016Black;
  if (services_.lookSettings) {
    win::SettingsFile settings(kVexmoorRegistryKey);
    // Read before the ApplyLook call at the end of the constructor, which passes these settings to
    // PlanLook. The value is -1 when none is stored.
    services_.lookSettings->appButtonColour = settings.GetInt(kVexmoorSettingsBase, "AppButtonColor", -1);
  }

  // The ribbon.
  ribbon_ = new ui::Ribbon(this, logic_->Commands());
  const RibbonLayout& ribbonLayout = VexmoorRibbon();
  // The index of a category places its panels and the key of a panel places its buttons, so each
  // level is added before the one below it. Realize follows once everything is in.
  for (const auto& category : ribbonLayout.categories) {
    const int index = ribbon_->AddCategory(category.name);
    for (const auto& panel : category.panels) {
      const int key = ribbon_->AddPanel(index, panel.name);
      for (const auto& command : panel.commands) ribbon_->AddButton(key, ToRibbonButton(command));
    }
  }
  for (const auto& command : ribbonLayout.tabRow) ribbon_->AddTabRowButton(ToRibbonButton(command));
  ribbon_->SetApplicationMenu(ribbonLayout.applicationMenu);
  ribbon_->Realize();

  // The status bar: the product's name and the maker's web site.
  status_ = new ui::StatusBar(this, {-1, 260});
  SetStatusBar(status_);
  status_->SetPaneText(0, SetApplicationTitle());
  const std::string web = GetVexmoorWebSiteAddress();
  status_->SetLink(1, web, web);

  // The panes: the Backup List at the left, the Item Preview at the bottom, the item view with the
  // caption bar in the middle.
  auto* centre = new wxPanel(this, wxID_ANY);
  caption_ = new ui::CaptionBar(centre, 10);
  RestorePane<restore::IItemListPane> itemList;
  if (factories.itemList) itemList = factories.itemList(centre, *logic_);
  // A pane has two halves, the window for the layout and the interface for the logic. Only a
  // missing window is replaced, since the layout needs something to show.
  if (!itemList.window) itemList.window = MakePlaceholderPane(centre, "The item list");
  auto* centreSizer = new wxBoxSizer(wxVERTICAL);
  centreSizer->Add(caption_, 0, wxEXPAND);
  centreSizer->Add(itemList.window, 1, wxEXPAND);
  centre->SetSizer(centreSizer);

  RestorePane<restore::IBackupListPane> backupList;
  if (factories.backupList) backupList = factories.backupList(this, *logic_);
  if (!backupList.window) backupList.window = MakePlaceholderPane(this, "The Backup List");
  RestorePane<restore::IPreviewPane> preview;
  if (factories.preview) preview = factories.preview(this, *logic_);
  if (!preview.window) preview.window = MakePlaceholderPane(this, "The Item Preview");

  docking_ = std::make_unique<ui::DockManager>(this);
  // The ribbon goes straight to the wxAUI manager because it is fixed: no caption, no floating,
  // moving or closing. In wxAUI a higher layer lies further from the centre, so the ribbon runs
  // outside panes on lower layers. The minimum height keeps it from being squeezed.
  docking_->Manager().AddPane(ribbon_, wxAuiPaneInfo().Name("ribbon").Top().CaptionVisible(false).PaneBorder(false)
                                           .Floatable(false).Movable(false).CloseButton(false).Layer(2)
                                           .MinSize(wxSize(-1, ribbon_->GetMinSize().GetHeight())));
  docking_->SetCentre(centre);
  docking_->AddPane(backupList.window, ui::DockPane{"backup-list", "Backup List", ui::DockSide::Left, wxSize(260, 200)});
  docking_->AddPane(preview.window, ui::DockPane{"item-preview", "Item Preview", ui::DockSide::Bottom, wxSize(300, 300)});

  logic_->SetPanes(backupList.pane, itemList.pane, preview.pane);
  // This follows the Backup List factory on purpose: in the console's wiring that factory has
  // already made the source manager, and this call only hands over its ownership.
  if (factories.sourceManager) logic_->SetSourceManager(factories.sourceManager(*logic_));

  // The caption bar shows the item view's caption.
  logic_->SetCaptionBarText(itemList.pane ? itemList.pane->GetCaption() : std::string(kItemListCaption));

  win::SettingsFile settings(kVexmoorRegistryKey);
  ui::LayoutStore layout(settings, kVexmoorSettingsBase);
  // Loaded once the panes have been added, from the same section and key that OnClose writes.
  docking_->LoadLayout(layout.LoadText("MainFrame", "Docking"));
  docking_->Update();
  ui::PlaceMainWindow(this, layout, "MainFrame", wxSize(1200, 800));

  keys_ = std::make_unique<KeyFilter>(*this);
  Bind(wxEVT_CLOSE_WINDOW, &CMainFrame::OnClose, this);
  // The listener captures the frame, so the destructor has to remove it by this handle.
  lookListener_ = ui::AddLookListener([this](int look) { ApplyLook(look); });
  ui::ApplyLook(this);
  ApplyLook(ui::GetCurrentLook());
}

CMainFrame::~CMainFrame() {
  // The listener and the key filter call into the frame from outside, so both are cut off before
  // anything they use is taken down.
  ui::RemoveLookListener(lookListener_);
  keys_.reset();
  // The source manager goes first (it knows the Backup List pane), then the docking manager lets
  // go of the panes before wx destroys them.
  logic_->DestroySourceManager();
  // The logic forgets the panes before they are destroyed with the other children below.
  logic_->SetPanes(nullptr, nullptr, nullptr);
  docking_.reset();
  ui::CloseHelpWindow();
  // The panes and the ribbon hold the frame's logic: they go while it is still there.
  caption_ = nullptr;
  status_ = nullptr;
  ribbon_ = nullptr;
  // Left to the base class, the children would be destroyed only after the frame's members, the
  // logic among them, were gone.
  DestroyChildren();
}

void CMainFrame::OnStartup() { logic_->OnStartup(); }

void CMainFrame::ApplyLook(int look) {
  // The conditional yields a copy of the settings, or default ones if the application gave none,
  // so PlanLook cannot alter the stored object.
  const LookPlan plan = PlanLook(look, services_.lookSettings ? *services_.lookSettings : VexmoorLookSettings{}, dark_);
  if (plan.customLook) ui::SetCustomLookColour(plan.customBase);
  // The look's face colours first, then the caption bar's own on top of them.
  ui::ApplyLook(this);
  if (caption_) {
    // The two colours are used only as a pair; if either is absent, the bar falls back to the
    // look's colours.
    if (plan.captionBackground && plan.captionText)
      caption_->SetColours(*plan.captionBackground, *plan.captionText);
    else
      caption_->UseLookColours();
    caption_->Refresh();
  }
  // An empty name means that this look has nothing to remember in the registry.
  if (!plan.settingName.empty()) {
    win::SettingsFile settings(kVexmoorRegistryKey);
    settings.WriteInt(kVexmoorSettingsBase, plan.settingName, plan.settingValue);
  }
  // The ribbon's style values and picture factor have no counterpart in the kit's ribbon, which
  // takes the look's colours itself.
  Refresh();
}

void CMainFrame::CloseWithoutAsking() {
  // Set before Close so that OnClose skips the question, while the forced close cannot be vetoed.
  asked_ = true;
  Close(true);
}

void CMainFrame::OnClose(wxCloseEvent& event) {
  if (!asked_ && event.CanVeto()) {
    // No leaves everything as it was, the stores open.
    if (!logic_->ConfirmClose()) {
      event.Veto();
      return;
    }
  } else {
    // Nobody is asked on this path, either because the question was waived or because the event
    // cannot be vetoed, so the sources are let go here directly.
    logic_->DestroySourceManager();
  }
  // Keeps a second close event from asking again, since the frame lives on for a while after
  // Destroy.
  asked_ = true;
  win::SettingsFile settings(kVexmoorRegistryKey);
  ui::LayoutStore layout(settings, kVexmoorSettingsBase);
  // The layout is saved here because the docking manager and its panes are still whole; the
  // destructor lets go of them.
  layout.SaveText("MainFrame", "Docking", docking_->SaveLayout());
  ui::SaveWindowPlacement(this, layout, "MainFrame");
  // For a top-level window wx postpones the deletion until pending events are handled, so the
  // destructor runs after this handler has returned.
  Destroy();
}

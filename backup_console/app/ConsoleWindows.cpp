/*
 * Builds the console's main window and joins its widgets to the logic classes. CMainFrame stacks
 * the tool box above the view, whose tab view holds the dashboard and three pages that come from
 * factories or are replaced by placeholders. Clicks reach the frame through IMainFrameCommands,
 * and it answers with a dialog, a program start or a tab switch. The tab view then calls the
 * view's logic before and after the change. Closing goes through one handler, which stops
 * background work, stores the window's placement and destroys the frame.
 */
#include "backup_console/app/ConsoleWindows.h"

#include "backup_console/shell/InfoBox.h"
#include "backup_console/shell/InfoBoxPanel.h"

#include <wx/dcbuffer.h>
#include <wx/control.h>
#include <wx/settings.h>
#include <wx/simplebook.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include <algorithm>
#include <utility>

#include "platform/ui/logic/LayoutStore.h"
#include "platform/ui/wx/Dialogs.h"
#include "platform/ui/wx/Frame.h"
#include "platform/ui/wx/HtmlPreview.h"
#include "platform/ui/wx/Kit.h"
#include "platform/ui/wx/SmallControls.h"
#include "platform/ui/wx/TabView.h"
#include "platform/ui/wx/Theme.h"
#include "platform/win/Settings.h"
#include "platform/win/process/Process.h"

// ---- Tool box ------------------------------------------------------------------------------

CDlgToolBox::CDlgToolBox(wxWindow* parent, IMainFrameCommands& frame)
    : wxPanel(parent, 167, wxDefaultPosition, wxSize(-1, kToolBoxHeight)), frame_(frame) {
  // wxAutoBufferedPaintDC requires this style. It also stops the system from erasing the
  // background, so OnPaint must fill the whole strip itself.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  title_ = ToolBoxTitle();
  const auto& table = ToolBoxButtons();
  for (std::size_t i = 0; i < table.size(); ++i) {
    const auto& entry = table[i];
    auto* button = new CRidadoImageButton(this, entry.control);
    button->SetImageButtonLook(entry.normalPicture, entry.hotPicture);
    // The maker's entry has an empty description, so its tooltip shows the product page's address.
    // That text is read once here, while a click reads the setting again.
    button->SetTooltip(entry.tooltip, entry.control == kToolMaker ? GetProductPageAddress() : entry.description);
    // Copied so that the handler, which outlives this loop, holds its own value.
    const int control = entry.control;
    button->Bind(wxEVT_BUTTON, [this, control](wxCommandEvent&) { RunToolBoxCommand(control, frame_); });
    // buttons_ follows the order of the table; GetButton relies on this to turn an id into an
    // index.
    buttons_[i] = button;
  }
  // The maker button sits at the left edge and is placed once. The other four depend on the
  // strip's width and are placed in OnSize.
  GetButton(kToolMaker)->Move(10, (kToolBoxHeight - GetButton(kToolMaker)->GetSize().GetHeight()) / 2);
  // The size is in pixels; a width of 0 leaves the character width to the font.
  titleFont_ = wxFont(wxFontInfo(wxSize(0, 35)).FaceName("Tahoma").Bold());
  Bind(wxEVT_PAINT, &CDlgToolBox::OnPaint, this);
  Bind(wxEVT_SIZE, &CDlgToolBox::OnSize, this);
  // Set last, because OnSize uses the buttons without testing for null and must leave an
  // unfinished strip alone.
  laidOut_ = true;
}

// Gives null for an id outside the table. The callers in this class pass ids from the table and
// use the result untested.
CRidadoImageButton* CDlgToolBox::GetButton(int control) const {
  const auto& table = ToolBoxButtons();
  for (std::size_t i = 0; i < table.size(); ++i)
    if (table[i].control == control) return buttons_[i];
  return nullptr;
}

void CDlgToolBox::OnSize(wxSizeEvent& event) {
  event.Skip();
  if (!laidOut_) return;
  const CRidadoImageButton* help = GetButton(kToolHelp);
  // Centres the buttons in the strip: a button 40 high gets (62 - 40) / 2 = 11. The Help button's
  // size serves for all four.
  const int top = (kToolBoxHeight - help->GetSize().GetHeight()) / 2;
  const auto places = LayoutToolBoxButtons(event.GetSize().GetWidth(), help->GetSize().GetWidth(),
                                           help->GetSize().GetHeight(), top);
  // Must list the buttons from right to left, as LayoutToolBoxButtons hands out its places.
  const int order[] = {kToolHelp, kToolAbout, kToolSupport, kToolContactUs};
  for (int k = 0; k < 4; ++k) GetButton(order[k])->SetSize(places[k].x, places[k].y, places[k].width, places[k].height);
  // The title's room depends on where the buttons now stand, so the whole strip is painted again,
  // not just the newly uncovered part.
  Refresh();
}

void CDlgToolBox::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  dc.SetBackground(wxBrush(GetBackgroundColour()));
  dc.Clear();
  // The title's place: between the maker button and the right-hand buttons.
  const CRidadoImageButton* maker = GetButton(kToolMaker);
  const CRidadoImageButton* contact = GetButton(kToolContactUs);
  const int left = maker->GetRect().GetRight() + 20;
  const int right = contact->GetRect().GetLeft() - 10;
  // In a narrow window the right-hand buttons reach the maker button; the title is then left out.
  if (right <= left) return;
  // Set before the text is shortened and measured, since both use the font of the DC.
  dc.SetFont(titleFont_);
  dc.SetTextForeground(ui::ToColour(kHeadingColour));
  dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  const wxString shown = wxControl::Ellipsize(ui::ToWx(title_), dc, wxELLIPSIZE_END, right - left);
  const wxSize extent = dc.GetTextExtent(shown);
  dc.DrawText(shown, left, (GetClientSize().GetHeight() - extent.GetHeight()) / 2);
}

// ---- Main dashboard ------------------------------------------------------------------------

CDlgMainDeshboard::CDlgMainDeshboard(wxWindow* parent, IMainFrameCommands& frame)
    : wxPanel(parent, 168), logic_(frame, EnsureSchedulerQuietly) {
  // The rows must stay in display order: LayoutPage gives place i to button i, and the last row is
  // the button that moves below when four do not fit.
  const struct {
    int control;
    int picture;
    int hotPicture;
  } pictures[] = {{kDashboardConnectButton, 190, 191},
                  {kDashboardDirectoryButton, 192, 193},
                  {kDashboardJobsButton, 194, 195},
                  {kDashboardRestoreButton, 196, 197}};
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    auto* button = new CRidadoImageButton(this, pictures[i].control);
    button->SetImageButtonLook(pictures[i].picture, pictures[i].hotPicture);
    const int control = pictures[i].control;
    button->Bind(wxEVT_BUTTON, [this, control](wxCommandEvent&) { logic_.OnPictureButton(control); });
    buttons_[i] = button;
  }
  CDlgRidadoInfoBox box;
  box.SetHeader(PostToOwner(this, [this](std::intptr_t command, std::intptr_t) { logic_.OnInfoBoxCommand(command); }),
                kDashboardFrameColour, kDashboardHeading, kDashboardSubHeading, kHeadingColour, false);
  // Adds the table's entries in order and passes over the help command.
  for (const auto& command : DashboardHeaderCommands())
    if (command.command != CDlgRidadoInfoBox::kHelpCommand)
      box.AddButton(command.command, command.normalPicture, command.hotPicture, command.tooltip, command.description);
  // The box is handed over by move, so it must be complete by now and is not to be used
  // afterwards.
  header_ = new InfoBoxPanel(this, std::move(box));
  Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
    event.Skip();
    LayoutPage();
  });
  // From here on LayoutPage may run; it needs the header and the four buttons to exist.
  layoutEnabled_ = true;
}

// Size changes are ignored while layout is off, so switching it on lays the page out at once for
// the size it has by then.
void CDlgMainDeshboard::SetLayoutEnabled(bool enabled) {
  layoutEnabled_ = enabled;
  if (enabled) LayoutPage();
}

CRidadoImageButton* CDlgMainDeshboard::GetPictureButton(int control) const {
  for (CRidadoImageButton* button : buttons_)
    if (button->GetCommandId() == control) return button;
  return nullptr;
}

void CDlgMainDeshboard::LayoutPage() {
  if (!layoutEnabled_) return;
  const wxSize client = GetClientSize();
  // The strip's height depends on its width, so it is asked for anew at each layout.
  header_->SetSize(0, 0, client.GetWidth(), header_->GetStripHeight(client.GetWidth()));
  const wxSize first = buttons_[0]->GetSize();
  const wxSize last = buttons_[3]->GetSize();
  // The full client height goes in, header included, so the buttons are centred on the page and
  // not on the space below the header.
  const auto places = LayoutDashboardButtons(client.GetWidth(), client.GetHeight(), first.GetWidth(),
                                             first.GetHeight(), last.GetWidth(), last.GetHeight());
  for (std::size_t i = 0; i < buttons_.size(); ++i)
    buttons_[i]->SetSize(places[i].x, places[i].y, places[i].width, places[i].height);
}

CPlaceholderPage::CPlaceholderPage(wxWindow* parent, const std::string& text) : wxPanel(parent, wxID_ANY) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  // The stretch spacers above and below share the free height equally, which keeps the text in the
  // middle.
  sizer->AddStretchSpacer();
  sizer->Add(new wxStaticText(this, wxID_ANY, ui::ToWx(text)), 0, wxALIGN_CENTER_HORIZONTAL);
  sizer->AddStretchSpacer();
  SetSizer(sizer);
}

// ---- Main view -----------------------------------------------------------------------------

CRidadoWendrakeView::CRidadoWendrakeView(wxWindow* parent, CMainFrame& frame, const ConsolePageFactories& factories)
    : wxPanel(parent, 202), logic_(EnsureSchedulerQuietly) {
  tabs_ = new ui::TabView(this, 1);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(tabs_, 1, wxEXPAND);
  SetSizer(sizer);
  CreatePages(frame, factories);
}

CRidadoWendrakeView::~CRidadoWendrakeView() {
  // The pages made by other parts of the console are owned here: they leave the book and the view's
  // steps first, then go in table order, before wx destroys the windows still left.
  logic_.SetPages({});
  // RemovePage detaches a page without deleting it, so the resets below are where the factory
  // pages end. The dashboard and the placeholders are children of the book and go with it. Index 0
  // is right each time, because the rest move up.
  if (auto* book = dynamic_cast<wxSimplebook*>(tabs_->GetBook()))
    while (book->GetPageCount() > 0) book->RemovePage(0);
  connectPage_.reset();
  directoryPage_.reset();
  jobsPage_.reset();
}

// Fills windows_ by tab number, then adds the pages in that order, so that a tab's index in the
// tab view equals its kTab constant. The logic depends on this when it chooses an activation step.
void CRidadoWendrakeView::CreatePages(CMainFrame& frame, const ConsolePageFactories& factories) {
  tabs_->RemoveAllPages();
  wxWindow* book = tabs_->GetBook();
  const auto& tabs = ConsoleTabs();
  auto missing = [&](int tab) {
    return new CPlaceholderPage(book, std::string(tabs[tab].label) + kNotAvailableSuffix);
  };
  dashboard_ = new CDlgMainDeshboard(book, frame);
  windows_[kTabDashboard] = dashboard_;
  // A missing factory and one that returns null have the same outcome: the pointer stays null, a
  // placeholder fills the tab, and the logic leaves out the steps for that page.
  if (factories.connectOffice365) connectPage_ = factories.connectOffice365(book, frame);
  windows_[kTabConnectOffice365] = connectPage_ ? connectPage_->Window() : missing(kTabConnectOffice365);
  if (factories.backupDirectory) directoryPage_ = factories.backupDirectory(book, frame);
  windows_[kTabBackupDirectory] = directoryPage_ ? directoryPage_->Window() : missing(kTabBackupDirectory);
  if (factories.backupJobs) jobsPage_ = factories.backupJobs(book, frame);
  windows_[kTabBackupJobs] = jobsPage_ ? jobsPage_->Window() : missing(kTabBackupJobs);

  for (int tab = 0; tab < 4; ++tab) {
    windows_[tab]->SetLabel(ui::ToWx(tabs[tab].label));
    tabs_->AddPage(windows_[tab], tabs[tab].label, tabs[tab].colour);
  }
  // The handlers are attached further down, so they do not run for this first activation and the
  // scheduler is not started by it.
  tabs_->SetActive(kTabDashboard);
  // The values go in by position and must follow the member order of Pages. The logic borrows the
  // pointers; the view keeps the ownership and clears them in its destructor.
  logic_.SetPages({dashboard_, connectPage_.get(), directoryPage_.get(), jobsPage_.get()});
  // Returning true lets the switch go on. The page layouts are off from here until onChanged.
  tabs_->onChanging = [this](int, int) {
    logic_.OnChangingActiveTab();
    return true;
  };
  tabs_->onChanged = [this](int index) { logic_.OnChangeActiveTab(index); };

  tabFont_ = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
  tabFont_.SetStyle(wxFONTSTYLE_NORMAL);
  tabFont_.SetWeight(wxFONTWEIGHT_EXTRABOLD);
  tabFont_.SetPixelSize(wxSize(0, 22));
  tabs_->SetTabFont(tabFont_);
}

wxWindow* CRidadoWendrakeView::GetPageWindow(int tab) const {
  return tab >= 0 && tab < 4 ? windows_[tab] : nullptr;
}

// ---- About box -----------------------------------------------------------------------------

AboutBoxTexts QuorvastAboutBox() {
  AboutBoxTexts about;
  about.caption = std::string("About - ") + kApplicationName;
  about.banner = ToolBoxTitle();
  about.product = kApplicationName;
  about.version = kAboutVersionText;
  about.copyright = "Copyright \u00a9 Ridado Software. All rights reserved.";
  // Follows the setting in the console's key, unlike the two mail addresses, which are fixed.
  about.webSite = GetProductPageAddress();
  about.supportMail = "support@ridado.example";
  about.salesMail = "sales@ridado.example";
  about.dialogId = 302;
  // Position counts: the ids are copied slot by slot and are not in rising order.
  const int ids[6] = {1151, 1152, 1153, 1148, 1149, 1150};
  std::copy(ids, ids + 6, about.ids);
  return about;
}

// ---- Main frame ----------------------------------------------------------------------------

namespace {

// The callbacks keep the bare owner pointer, so the result must not outlive that window. The frame
// meets this by holding it in its own logic_.
FrameDesktop KitDesktop(wxWindow* owner) {
  FrameDesktop desktop;
  desktop.message = [owner](const std::string& text) { ui::MessageBox(owner, text); };
  desktop.confirm = [owner](const std::string& text) { return ui::AskConfirmation(owner, text); };
  desktop.showHelp = [owner](const std::string& book, const std::string& topic, std::string& error) {
    return ui::ShowHelpTopic(owner, book, topic, error);
  };
  desktop.openDocument = [](const std::string& target, std::string& error) {
    return ui::OpenDocument(target, error);
  };
  desktop.startProgram = [](const std::string& program, std::string& error) {
    return win::StartSuiteProgram(program, {}, nullptr, error);
  };
  return desktop;
}

}  // namespace

// KitDesktop receives this while the frame is still being built. That works because it stores the
// pointer and uses it when a service is called.
CMainFrame::CMainFrame(const ConsolePageFactories& factories)
    : wxFrame(nullptr, wxID_ANY, ui::ToWx(kMainFrameTitle), wxDefaultPosition, wxSize(1200, 800)),
      logic_(KitDesktop(this)) {
  // The pages' splitters keep their sashes in the console's settings.
  ui::SetLayoutSettings(kRegistryKey);
  // The frame's messages go to the kit's dialogs, which find it as their owner.
  auto* client = new wxPanel(this, wxID_ANY);
  toolBox_ = new CDlgToolBox(client, *this);
  // Made after the layout settings are set, so that splitters created by the page factories can
  // already find them.
  view_ = new CRidadoWendrakeView(client, *this, factories);
  // Bound once both children exist, because OnSize uses them untested.
  client->Bind(wxEVT_SIZE, &CMainFrame::OnSize, this);
  // A message pane and the Caps Lock, Num Lock and Scroll Lock indicators.
  status_ = new ui::StatusBar(this, {-1, 60, 60, 60});
  SetStatusBar(status_);
  // Polling twice a second also notices a lock key pressed while another program has the keyboard.
  // The direct call below fills the panes without waiting for the first tick.
  indicators_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { UpdateIndicators(); });
  indicators_.Start(500);
  UpdateIndicators();
  Bind(wxEVT_CLOSE_WINDOW, &CMainFrame::OnClose, this);
  ui::ApplyLook(this);

  win::SettingsFile settings(kRegistryKey);
  ui::LayoutStore layout(settings);
  // Done last, when the children can follow the new size. The name must match the one in OnClose,
  // or the stored placement would not be found again.
  ui::PlaceMainWindow(this, layout, "MainFrame", wxSize(1200, 800));
}

CMainFrame::~CMainFrame() = default;

void CMainFrame::OnSize(wxSizeEvent& event) {
  event.Skip();
  const wxSize size = event.GetSize();
  // A client area of 1200 x 740 gives a tool box from 3 to 65, so the view starts at 65 and is 675
  // high. In a window lower than the band the view's height is held at 0.
  const ButtonPlace box = PlaceToolBox(size.GetWidth());
  toolBox_->SetSize(box.x, box.y, box.width, box.height);
  toolBox_->Refresh();
  // The view's tabs start below the tool box band.
  const int top = box.y + box.height;
  view_->SetSize(0, top, size.GetWidth(), std::max(0, size.GetHeight() - top));
}

void CMainFrame::UpdateIndicators() {
  const struct {
    int pane;
    wxKeyCode key;
    const char* text;
  } indicators[] = {{1, WXK_CAPITAL, "CAP"}, {2, WXK_NUMLOCK, "NUM"}, {3, WXK_SCROLL, "SCRL"}};
  for (const auto& indicator : indicators) {
    const std::string text = wxGetKeyState(indicator.key) ? indicator.text : "";
    // Pane 0 belongs to messages. The text is set only when it differs, which spares the status
    // bar needless updates on each tick.
    if (status_->GetPaneText(indicator.pane) != text) status_->SetPaneText(indicator.pane, text);
  }
}

void CMainFrame::OnStartupDone() {
  ui::SetApplicationName(kApplicationName);
  SetTitle(ui::ToWx(kMainFrameTitle));
  Update();
  // The tool strip is made first and the toolkit gives it the focus; the tabs' keys (Ctrl+PageDown
  // and the others) work inside the view only: the console starts with the focus on its page.
  if (view_) {
    ui::TabView* tabs = view_->GetTabs();
    wxWindow* page = tabs->GetPage(tabs->GetActive());
    // A page may have no control that takes the focus, as with a placeholder's plain text. The tab
    // strip gets it then, which still lies inside the view.
    wxWindow* first = page ? ui::FirstControlTakingFocus(page) : nullptr;
    (first ? first : tabs->GetStrip())->SetFocus();
  }
}

void CMainFrame::ShowMailboxFolders(const MailboxFoldersRequest& request) {
  if (view_) view_->Logic().ShowMailboxFolders(request);
}

void CMainFrame::SetListedDirectory(const std::string& path) {
  // Called from the directory refresh worker: the relay only hands the text on.
  if (view_) view_->Logic().SetListedDirectory(path);
}

void CMainFrame::ActivateTab(int index) {
  // Goes through the tab view, not straight to the logic, so a switch made by a command runs the
  // same steps before and after as a click on the tab.
  if (view_) view_->GetTabs()->SetActive(index);
}

void CMainFrame::ShowNotAvailable(const std::string& what) { ui::MessageBox(this, what + kNotAvailableSuffix); }

void CMainFrame::ShowAboutBox() {
  CDlgAboutVexmoor about(this, QuorvastAboutBox());
  about.ShowModal();
}

void CMainFrame::StartRestoreConsole() {
  // The logic decides whether the program can be started; this callback shows its refusal with the
  // same suffix as the placeholder pages.
  logic_.StartRestoreConsole([this](const std::string& what) { ShowNotAvailable(what); });
}

void CMainFrame::CloseWithoutAsking() {
  // Must come before Close, which calls OnClose before it returns.
  asked_ = true;
  Close(true);
}

void CMainFrame::OnClose(wxCloseEvent& event) {
  // The question is put when the close can still be refused and has not been settled before. A
  // forced close skips it but still stops the background work in the other branch.
  if (!asked_ && event.CanVeto()) {
    // Answering No leaves every page's timers and workers running.
    if (!logic_.ConfirmClose(view_ ? &view_->Logic() : nullptr)) {
      event.Veto();
      return;
    }
  } else if (view_) {
    view_->Logic().StopBackgroundWork();
  }
  // Destroy does not delete the frame at once, so a further close event may still arrive; it must
  // not ask again.
  asked_ = true;
  // Stopped before the window goes, so that no tick reaches a status bar that is being destroyed.
  indicators_.Stop();
  win::SettingsFile settings(kRegistryKey);
  ui::LayoutStore layout(settings);
  // Needs the living window to read its position and size from, so it comes before Destroy.
  ui::SaveWindowPlacement(this, layout, "MainFrame");
  Destroy();
}

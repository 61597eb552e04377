/*
 * Builds a demonstration window that shows a set of user-interface controls filled with made-up
 * data. The frame's constructor builds ribbon, folder tree, preview, tab pages and status bar in
 * turn, and callbacks between them look up their targets when they fire, since some are created
 * later. Ribbon commands, tree expansion and buttons lead to a few shared methods that load
 * folders, open the wizard or sheet, switch the look or start a worker. Workers write to models
 * and texts held by shared pointers, and use posted or sent calls for the rest. SaveScreenshots
 * drives the same window through its pages and dialogs and saves pictures.
 */
#include "tools/ui-gallery/Gallery.h"

#include <wx/button.h>
#include <wx/dcmemory.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "platform/ui/logic/Looks.h"
#include "platform/ui/logic/UiThread.h"
#include "platform/ui/wx/Dialogs.h"
#include "platform/ui/wx/Kit.h"
#include "platform/ui/wx/Screenshot.h"
#include "platform/ui/wx/Theme.h"
#include "platform/win/Files.h"

namespace gallery {
namespace {

// Node kinds of the sample folder tree, as image numbers.
enum Image { kFolderImage = 10, kInboxImage = 3, kSentImage = 7, kCalendarImage = 1, kStoreRootImage = 12,
             kRootImage = 16, kDirectoryImage = 17, kPstImage = 25 };

// The border is derived from the fill: ChangeLightness(70) gives a darker shade, as 100 would
// leave the colour unchanged. An empty mark gives a plain square.
wxBitmap Swatch(int size, const wxColour& colour, const wxString& mark = wxString()) {
  ui::MarkPictureStyle style;
  style.fill = colour;
  style.border = colour.ChangeLightness(70);
  return ui::MarkPicture(size, style, mark);
}

// 32 pictures whose index is the node kind that uses it.
std::vector<wxBitmap> TreeImages() {
  // The list must reach past the highest value in Image, now 25, because tree nodes pass those
  // values as picture positions. The formulas stay within 0 to 255 for these 32 entries: i = 25
  // gives red 40 + 150 = 190, green 90 + 925 % 140 = 175 and blue 200 - 125 = 75. A longer list
  // needs new factors, since blue falls below zero from i = 41.
  std::vector<wxBitmap> images;
  for (int i = 0; i < 32; ++i)
    images.push_back(Swatch(16, wxColour(static_cast<unsigned char>(40 + i * 6), static_cast<unsigned char>(90 + (i * 37) % 140),
                                         static_cast<unsigned char>(200 - i * 5))));
  return images;
}

// m_dt counts days since 30 December 1899, with the time of day as the fraction. 5 March 2024 at
// 14:07 becomes about 45356.588, of which .588 is 847 minutes out of 1440.
ui::GridDate DateOf(int y, int m, int d, int h, int min) { return ui::GridDate{COleDateTime(y, m, d, h, min, 0).m_dt, true}; }

}  // namespace

// Returns a two-part MIME message, an HTML body and a PNG picture, which both previews read
// through ui::ReadWebArchive. The body's cid:logo@gallery address and the picture's Content-ID
// must stay equal, or the image has nothing to refer to. The remote image, the script and the link
// are there as further kinds of content for a reader to deal with.
std::string SampleArchive() {
  // The blank line made by the double \r\n ends each header block, and the boundary value b1 has
  // to match the --b1 separators and the closing --b1-- line.
  return "MIME-Version: 1.0\r\n"
         "Content-Type: multipart/related; boundary=\"b1\"; type=\"text/html\"\r\n\r\n"
         "--b1\r\nContent-Type: text/html; charset=utf-8\r\nContent-Location: http://local/body.htm\r\n\r\n"
         "<html><body><h3>Quarterly report</h3><p>Hello team,</p><p>the figures are attached.</p>"
         "<p><img src=\"cid:logo@gallery\"> <img src=\"http://tracker.example/pixel.gif\"></p>"
         "<script>document.write('never')</script><p><a href=\"http://example.com/\">a link</a></p>"
         "</body></html>\r\n"
         "--b1\r\nContent-Type: image/png\r\nContent-Transfer-Encoding: base64\r\nContent-ID: <logo@gallery>\r\n\r\n"
         "iVBORw0KGgoAAAANSUhEUgAAABAAAAAQCAIAAACQkWg2AAAAJUlEQVR4nGPQDp8FR/+ve8ERLnGGQaiBGEXI4oNRwyAM1pEYDwA7Np4Qj/2rVQAAAABJRU5ErkJggg==\r\n"
         "--b1--\r\n";
}

// ---- Wizard pages ------------------------------------------------------------------------------

void NamePage::OnCreate() {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(new wxStaticText(this, wxID_ANY, wxT("Job Name")), 0, wxBOTTOM, 4);
  name = new wxTextCtrl(this, wxID_ANY);
  sizer->Add(name, 0, wxEXPAND);
  SetSizer(sizer);
}

// Offers Next without Back, as this is the first page. It applies again when the user returns
// here, undoing the Back button that OnWizardNext turned on.
void NamePage::OnSetActive() { GetWizard()->PostWizardButtons(ui::PSWIZB_NEXT); }

ui::WizardMove NamePage::OnWizardNext() {
  // GetValue returns a copy, so Trim strips trailing blanks from that copy and leaves the field as
  // typed. A name of three spaces becomes empty and is refused, while "Nightly " passes and keeps
  // its space.
  if (name->GetValue().Trim().empty()) {
    ui::MessageBox(this, "Please enter the job name.");
    return ui::WizardMove::Refuse();
  }
  // Back is enabled on the way out, for the options page that follows; the status page later sets
  // its own buttons.
  GetWizard()->PostWizardButtons(ui::PSWIZB_BACK | ui::PSWIZB_NEXT);
  return ui::WizardMove::Next();
}

void OptionsPage::OnCreate() {
  auto* sizer = new wxFlexGridSizer(2, 6, 8);
  sizer->Add(new wxStaticText(this, wxID_ANY, wxT("Month")), 0, wxALIGN_CENTRE_VERTICAL);
  months = new ui::CheckCombo(this);
  for (const char* m : {"January", "February", "March", "April"}) months->AddItem(m);
  // Position 0 is January, so the item has to be added before it can be checked.
  months->SetCheck(0, true);
  sizer->Add(months, 1, wxEXPAND);
  sizer->Add(new wxStaticText(this, wxID_ANY, wxT("Item Thread Count")), 0, wxALIGN_CENTRE_VERTICAL);
  threads = new ui::NumSpin(this);
  // The range is set before the value, so that 4 is judged against 1 to 12 and not against
  // whatever limits the control starts with.
  threads->SetRange(1, 12);
  threads->SetValue(4);
  sizer->Add(threads, 0);
  // Column 1 holds the controls; it takes the spare width while the label column keeps its natural
  // size.
  sizer->AddGrowableCol(1);
  SetSizer(sizer);
}

StatusPage::~StatusPage() {
  // The token goes first: a Finish call that is already queued, or that the worker queues while
  // being joined, then finds it expired and leaves the destroyed page alone. The join must also
  // end before the members go, because destroying a joinable std::thread terminates the program.
  alive_.reset();
  if (worker_ && worker_->joinable()) worker_->join();
}

void StatusPage::OnCreate() {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  grid = new ui::ReportGrid(this);
  // The column order here is the cell order that RunWorker uses in AddRow, and Status is the
  // column 3 it colours. Grouping is by column 0, where the worker writes the same "a.pst" for
  // each row, so its rows fall into one group.
  auto& m = grid->Model();
  m.InsertColumn(ui::GridColumn{"Export", 0, true, -1});
  m.InsertColumn(ui::GridColumn{"Folder Name", 160, false, -1});
  m.InsertColumn(ui::GridColumn{"Item Count", 80, false, -1});
  m.InsertColumn(ui::GridColumn{"Status", 120, false, -1});
  m.SetGroupColumn(0);
  sizer->Add(grid, 1, wxEXPAND);
  // The label is built on the shared text, so the worker can change what it shows by writing to
  // that text without touching the window.
  label = new ui::SharedLabel(this, wxID_ANY, status);
  sizer->Add(label, 0, wxTOP, 6);
  SetSizer(sizer);
}

void StatusPage::OnSetActive() {
  ui::WizardSheet* wizard = GetWizard();
  // Finish is shown but disabled until the worker ends and Finish() swaps in the enabled button.
  wizard->PostWizardButtons(ui::PSWIZB_DISABLEDFINISH);
  wizard->Controller().SetCancelText("Stop");
  // The answer says whether cancelling may go ahead: true without a question once the rows are
  // done, otherwise whatever the user chooses in the confirmation.
  wizard->Controller().SetCancelHandler([this] {
    if (finished_) return true;
    if (!ui::AskConfirmation(this, "Would you like to stop the process?")) return false;
    return true;
  });
  RunWorker(40);
}

void StatusPage::RunWorker(int rows) {
  // worker_ stays set after the thread ends, so a page runs its worker once, even if it is
  // activated again.
  if (worker_) return;
  // The thread gets its own shared references to the model and the text, so both outlive the last
  // write whatever happens to the windows showing them.
  std::shared_ptr<ui::GridModel> model = grid->SharedModel();
  std::shared_ptr<ui::SharedText> text = status;
  // The worker writes the lent grid and label itself; the end reaches the page as a posted call.
  std::weak_ptr<int> alive = alive_;
  worker_ = std::make_unique<std::thread>([this, model, text, rows, alive] {
    for (int i = 1; i <= rows; ++i) {
      // Cells follow the column order set in OnCreate. For i = 3 the row reads "a.pst", "Folder
      // 3", 9, "Completed". The returned row id is what the colour call below needs.
      ui::RowId row = model->AddRow({ui::Cell(std::string("a.pst")), ui::Cell("Folder " + std::to_string(i)),
                                     ui::Cell(int32_t{i * 3}), ui::Cell(std::string("Completed"))});
      model->SetCellColours(row, 3, ui::RGB(25, 150, 27), ui::RGB(255, 255, 255));
      text->Set("Process " + std::to_string(i) + " of " + std::to_string(rows) + " Item");
    }
    // Finish touches wizard buttons, so it has to run on the user-interface thread. The weak token
    // is tested there too, the thread on which the page is destroyed, so the page cannot vanish
    // between the test and the call.
    ui::PostToUiThread([this, alive] {
      if (!alive.expired()) Finish();
    });
  });
}

void StatusPage::Finish() {
  // Set before the buttons change, so the cancel handler no longer asks for confirmation and
  // IsFinished can end the wait in SaveScreenshots.
  finished_ = true;
  ui::WizardSheet* wizard = GetWizard();
  wizard->Controller().SetCancelText("Cancel");
  wizard->Controller().EnableCancel(false);
  wizard->SetWizardButtons(ui::PSWIZB_FINISH);
}

void PlainTab::OnCreate() {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(new wxStaticText(this, wxID_ANY, ui::ToWx(text_)), 0, wxALL, 8);
  SetSizer(sizer);
}

void NumberTab::OnCreate() {
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticText(this, wxID_ANY, wxT("Mailbox Thread Count")), 0, wxALIGN_CENTRE_VERTICAL | wxALL, 8);
  number = new ui::NumSpin(this);
  // Zero is allowed in the control although OnApply refuses it, so the refusal can be seen by
  // applying the sheet as it opens.
  number->SetRange(0, 10);
  number->SetValue(0);
  row->Add(number, 0, wxALL, 8);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(row, 0);
  SetSizer(sizer);
}

// Returning false rejects the apply: the starting value 0 brings up the message, while 1 to 10
// pass.
bool NumberTab::OnApply() {
  if (number->GetValue() >= 1) return true;
  ui::MessageBox(this, "Please enter a thread count of at least 1.");
  return false;
}

// Counts two kinds of message, timer ticks and WM_USER + 1, and answers 0 to all messages, counted
// or not. The tick is counted before onTick runs, so a callback that reads ticks sees 1 on the
// first call.
win::LRESULT ClockWindow::WindowProc(win::UINT message, win::WPARAM, win::LPARAM) {
  if (message == win::WM_TIMER) {
    ++ticks;
    if (onTick) onTick();
  } else if (message == win::WM_USER + 1) {
    ++posted;
  }
  return 0;
}

// ---- The frame ---------------------------------------------------------------------------------

GalleryFrame::GalleryFrame() : wxFrame(nullptr, wxID_ANY, wxT("UI Gallery"), wxPoint(0, 0), wxSize(1200, 820)) {
  ui::SetApplicationName("UI Gallery");
  // The ribbon comes first, while the folder tree and the grid do not exist yet. That is why the
  // update handlers in BuildRibbon test those pointers before using them.
  BuildRibbon();

  folders = new ui::TreeView(this, wxID_ANY);
  folders->SetImages(TreeImages());
  // Expanding and double-clicking share LoadFolder. If one gesture raises both, the first call
  // removes the placeholder and the second returns at once.
  folders->onExpanding = [this](ui::TreeItem item) { LoadFolder(item); };
  folders->onDoubleClick = [this](ui::TreeItem item) { LoadFolder(item); };
  FillFolders();

  preview = new ui::HtmlPreview(this);
  {
    ui::BodyDocument document;
    std::string error;
    // The document is moved into the preview and must not be used afterwards. When the archive
    // cannot be read, the preview is given no document.
    if (ui::ReadWebArchive(SampleArchive(), document, error)) preview->ShowDocument(std::move(document));
  }

  auto* centre = new wxPanel(this);
  caption = new ui::CaptionBar(centre);
  caption->SetText("Item List");
  tabs = new ui::TabView(centre);
  // The order of these calls fixes the tab positions that kGridPage and the names array in
  // SaveScreenshots rely on.
  tabs->AddPage(BuildGridPage(tabs->GetBook()), "Grid", ui::RGB(2, 112, 210));
  tabs->AddPage(BuildPropertiesPage(tabs->GetBook()), "Properties", ui::RGB(243, 172, 148));
  tabs->AddPage(BuildControlsPage(tabs->GetBook()), "Controls", ui::RGB(255, 215, 74));
  tabs->AddPage(BuildTreePage(tabs->GetBook()), "Check Tree", ui::RGB(73, 220, 117));
  tabs->AddPage(BuildPreviewPage(tabs->GetBook()), "Preview");
  // Set after the pages are added, so tab changes during the build do not replace the "Item List"
  // caption. Later, choosing position 1 shows "Properties".
  tabs->onChanged = [this](int index) { caption->SetText(tabs->GetLabel(index)); };
  auto* centreSizer = new wxBoxSizer(wxVERTICAL);
  centreSizer->Add(caption, 0, wxEXPAND);
  centreSizer->Add(tabs, 1, wxEXPAND);
  centre->SetSizer(centreSizer);

  docking = std::make_unique<ui::DockManager>(this);
  // Layer 2 places the ribbon outside panes on lower layers. Its minimum height is read from the
  // ribbon here, so BuildRibbon must already have finished; the width of -1 sets no limit.
  docking->Manager().AddPane(ribbon, wxAuiPaneInfo().Name("ribbon").Top().CaptionVisible(false).PaneBorder(false)
                                         .Floatable(false).Movable(false).CloseButton(false).Layer(2)
                                         .MinSize(wxSize(-1, ribbon->GetMinSize().GetHeight())));
  docking->SetCentre(centre);
  docking->AddPane(folders, ui::DockPane{"backup-list", "Backup List", ui::DockSide::Left, wxSize(240, 300)});
  docking->AddPane(preview, ui::DockPane{"item-preview", "Item Preview", ui::DockSide::Bottom, wxSize(300, 200)});
  docking->Update();

  // The negative width makes pane 0 take the remaining space, next to 220 pixels for the link and
  // 120 for the tick count.
  status = new ui::StatusBar(this, {-1, 220, 120});
  SetStatusBar(status);
  status->SetPaneText(0, "Ready");
  status->SetLink(1, "www.example.com", "https://www.example.com/");

  clock.Create();
  // The callback is in place before the timer starts, and it needs the status bar created above.
  // Timer id 1 must match the KillTimer call in the destructor.
  clock.onTick = [this] { status->SetPaneText(2, "Ticks: " + std::to_string(clock.ticks)); };
  win::SetTimer(clock.m_hWnd, 1, 1000);
}

GalleryFrame::~GalleryFrame() {
  // The worker uses this frame and, near its end, waits for the user-interface thread to insert a
  // tree node. The destructor runs on that same thread, so it must keep serving such calls while
  // it waits; a wait that did not would never end.
  if (filler_) filler_->Wait(win::INFINITE, true);
  // The timer is tied to the window handle, so it is stopped while the handle still exists.
  win::KillTimer(clock.m_hWnd, 1);
  clock.DestroyWindow();
  if (wizard) wizard->Destroy();
  if (sheet) sheet->Destroy();
  ui::CloseHelpWindow();
}

// Fills the command table first and then builds the ribbon from it. Buttons and menu entries carry
// just an id, so one handler serves several places: kOpenWizard is in both the Sheets panel and
// the application menu.
void GalleryFrame::BuildRibbon() {
  commands.SetHandler(kRefresh, [this] {
    const ui::TreeItem item = folders->Model().GetSelectedItem();
    // Only a node that still has its placeholder is loaded; on others the command changes nothing
    // but the status text.
    if (folders->Model().HasPlaceholder(item)) LoadFolder(item);
    status->SetPaneText(0, "Refreshed " + folders->Model().GetItemText(item));
  });
  commands.SetUpdateHandler(kRefresh, [this](ui::CommandUi& ui) {
    if (!folders) {
      ui.enabled = false;
      return;
    }
    // The picture number doubles as the node kind. A directory (17) gives "Refresh Directory
    // files" and an inbox (3) gives "Refresh Items". A .pst node (25) or no selection gives a
    // disabled "Refresh".
    const ui::TreeItem item = folders->Model().GetSelectedItem();
    const int image = item ? folders->Model().GetItemImage(item) : -1;
    ui.enabled = item != 0 && image != kPstImage;
    ui.text = image == kRootImage ? "Refresh Backup Directories"
              : image == kDirectoryImage ? "Refresh Directory files"
              : image == kStoreRootImage ? "Refresh Folders"
              : (item && image != kPstImage) ? "Refresh Items" : "Refresh";
  });
  commands.SetHandler(kSelectAll, [this] { grid->Model().SelectAll(); });
  commands.SetUpdateHandler(kSelectAll, [this](ui::CommandUi& ui) {
    // Disabled when nothing is left to select: 2 of 5 rows selected keeps it enabled, 5 of 5 turns
    // it off, and so does an empty grid, where 0 equals 0.
    ui.enabled = grid && grid->Model().GetSelectedCount() != grid->Model().GetOrderedRows().size();
  });
  // Makes one handler per format. The inner lambda keeps a copy of the pointer, which stays valid
  // because the callers pass string literals. The handlers report the selected count and write no
  // file.
  auto save = [this](const char* format) {
    return [this, format] {
      ui::MessageBox(this, "Saved " + std::to_string(grid->Model().GetSelectedCount()) + " item(s) as " + format + ".");
    };
  };
  auto needsSelection = [this](ui::CommandUi& ui) { ui.enabled = grid && grid->Model().GetSelectedCount() > 0; };
  commands.SetHandler(kSaveItem, save("MSG Unicode"));
  commands.SetHandler(kSaveMsgUnicode, save("MSG Unicode"));
  commands.SetHandler(kSaveEml, save("EML"));
  for (int id : {kSaveItem, kSaveMsgUnicode, kSaveEml}) commands.SetUpdateHandler(id, needsSelection);
  commands.SetHandler(kOpenWizard, [this] { OpenWizard(); });
  commands.SetHandler(kOpenSheet, [this] { OpenSheet(); });
  commands.SetHandler(kFillFromWorker, [this] { FillFromWorker(100); });
  commands.SetHandler(kAbout, [this] { ui::MessageBox(this, "UI Gallery: every control of the user-interface kit."); });
  commands.SetHandler(kHelp, [this] {
    std::string error;
    if (!ui::ShowHelpTopic(this, win::GetProgramFolder() + "/UIGallery.chm", "Index.html", error))
      ui::MessageBox(this, "Help file not found, please reinstall the software.");
  });
  commands.SetHandler(kExit, [this] { Close(); });
  std::vector<ui::MenuItemSpec> looks;
  for (int look : {ui::kLookOffice2016White, ui::kLookOffice2016Colorful, ui::kLookOffice2016DarkGray,
                   ui::kLookOffice2016Black, ui::kLookOffice2007Blue, ui::kLookOffice2007Silver, ui::kLookOffice2007Aqua,
                   ui::kLookVS2017Dark}) {
    // Each look has its own id, kLookFirst plus the look's number, so other commands must stay out
    // of that range. The look is captured by value because the loop variable changes, and the
    // check mark goes to the entry equal to the current look.
    commands.SetHandler(kLookFirst + look, [this, look] { SwitchLook(look); });
    commands.SetUpdateHandler(kLookFirst + look, [look](ui::CommandUi& ui) { ui.checked = ui::GetCurrentLook() == look; });
    looks.push_back(ui::MenuItemSpec{kLookFirst + look, ui::LookName(look), {}, false});
  }

  ribbon = new ui::Ribbon(this, commands);
  const int home = ribbon->AddCategory("Folder");
  const int actions = ribbon->AddPanel(home, "Actions");
  ribbon->AddButton(actions, ui::RibbonButton{kRefresh, "Refresh", "Refresh", "Refresh the selected folder", {}, {}});
  ribbon->AddButton(actions, ui::RibbonButton{kFillFromWorker, "Fill", "Fill", "Add rows from a worker thread", {}, {}});
  const int saves = ribbon->AddPanel(home, "Save Folders");
  ribbon->AddButton(saves, ui::RibbonButton{kSaveItem, "Item", "Save Item", "Save the selected items", {},
                                            {ui::MenuItemSpec{kSaveMsgUnicode, "MSG Unicode", {}, false},
                                             ui::MenuItemSpec{kSaveEml, "EML", {}, false}}});
  const int view = ribbon->AddCategory("View");
  const int select = ribbon->AddPanel(view, "Select Items");
  ribbon->AddButton(select, ui::RibbonButton{kSelectAll, "Select All", "Select All", "Select every row", {}, {}});
  const int sheets = ribbon->AddPanel(view, "Sheets");
  ribbon->AddButton(sheets, ui::RibbonButton{kOpenWizard, "Wizard", "Wizard", "Open the wizard", {}, {}});
  ribbon->AddButton(sheets, ui::RibbonButton{kOpenSheet, "Sheet", "Sheet", "Open the tabbed sheet", {}, {}});
  const int help = ribbon->AddCategory("Help");
  const int about = ribbon->AddPanel(help, "Help");
  ribbon->AddButton(about, ui::RibbonButton{kHelp, "Help", "Help", "Open the help", {}, {}});
  ribbon->AddButton(about, ui::RibbonButton{kAbout, "About", "About", "About the gallery", {}, {}});
  ribbon->AddTabRowButton(ui::RibbonButton{kLookMenu, "Style", "Modify Visual Style",
                                           "Choose one of the following looks", {}, looks});
  ribbon->AddTabRowButton(ui::RibbonButton{kAbout, "About", "About", {}, {}, {}});
  ribbon->SetApplicationMenu({ui::MenuItemSpec{kOpenWizard, "Wizard...", {}, false},
                              ui::MenuItemSpec{kOpenSheet, "Sheet...", {}, false}, ui::MenuItemSpec::Separator(),
                              ui::MenuItemSpec{kExit, "Exit", {}, false}});
  ribbon->Realize();
}

wxWindow* GalleryFrame::BuildGridPage(wxWindow* parent) {
  // Builds the two grids of the first tab. In the upper one the column order is a contract: cells
  // are filled by position here and in FillFromWorker, and the button handler reads column 6, so a
  // new column means changing all of these.
  auto* page = new wxPanel(parent);
  grid = new ui::ReportGrid(page);
  auto& m = grid->Model();
  m.InsertColumn(ui::GridColumn{"Folder", 0, true, -1});
  m.InsertColumn(ui::GridColumn{"Importance", 20, true, 0});
  m.InsertColumn(ui::GridColumn{"Attachment", 20, true, 1});
  m.InsertColumn(ui::GridColumn{"From", 160, false, -1});
  m.InsertColumn(ui::GridColumn{"Subject", 220, false, -1});
  m.InsertColumn(ui::GridColumn{"Date/Time", 180, false, -1});
  m.InsertColumn(ui::GridColumn{"Failed Items", 90, false, -1});
  m.InsertColumn(ui::GridColumn{"Status", 130, false, -1});
  m.InsertColumn(ui::GridColumn{"Entry", 0, true, -1});
  m.SetGroupColumn(0);
  m.SetFilterBar(true, "<all>");
  grid->SetHeaderImages({Swatch(12, *wxRED, "!"), Swatch(12, wxColour(90, 90, 90), "@")});
  // Cell images are positions in this list: 0 is the "!" for importance and 1 is the "@" for
  // attachments, with -1 for no picture.
  grid->SetRowImages({Swatch(16, *wxRED, "!"), Swatch(16, wxColour(90, 90, 90), "@")});
  grid->FitColumnsToWidth(true);
  struct Sample {
    const char* folder;
    bool important;
    bool attachment;
    const char* from;
    const char* subject;
    ui::GridDate date;
    int failed;
    int status;
  } samples[] = {
      {"Inbox", true, true, "Anna Smith", "Quarterly report", DateOf(2024, 3, 5, 14, 7), 0, 3},
      {"Inbox", false, false, "Bob Jones", "Lunch on Friday?", DateOf(2024, 3, 6, 9, 30), 2, 5},
      {"Inbox", false, true, "Carla Diaz", "Slides for the review", DateOf(2023, 12, 1, 17, 45), 0, 2},
      {"Sent Items", false, false, "Me", "Re: Quarterly report", DateOf(2024, 3, 5, 15, 0), 0, 3},
      {"Sent Items", false, false, "Me", "Holiday plans", ui::GridDate{}, 1, 1},
  };
  // Sample.status indexes both this table and statusText, so they must keep the same length and
  // order. Bob's 5 gives "Error" on the last colour; status 2 gets black text on its yellow
  // background where the others get white.
  const ui::Rgb statusBack[] = {ui::RGB(25, 150, 27), ui::RGB(255, 0, 128), ui::RGB(255, 255, 0), ui::RGB(25, 150, 27),
                                ui::RGB(0, 0, 0), ui::RGB(172, 25, 61)};
  const char* statusText[] = {"Job is not Running", "Waiting", "Running", "Completed", "", "Error"};
  int entry = 0;
  for (const auto& s : samples) {
    std::vector<ui::Cell> cells(9);
    cells[0].value = std::string(s.folder);
    cells[1].image = s.important ? 0 : -1;
    cells[2].image = s.attachment ? 1 : -1;
    cells[3].value = std::string(s.from);
    cells[4].value = std::string(s.subject);
    cells[5].value = s.date;
    cells[6].value = int32_t{s.failed};
    cells[6].button = true;
    cells[7].value = std::string(statusText[s.status]);
    cells[7].background = statusBack[s.status];
    cells[7].foreground = s.status == 2 ? ui::RGB(0, 0, 0) : ui::RGB(255, 255, 255);
    // The counter is raised before use, so the five samples are numbered entry-1 to entry-5.
    cells[8].value = "entry-" + std::to_string(++entry);
    m.AddRow(std::move(cells), false);
  }
  // The column argument is ignored because only cells of column 6 are made buttons. The text is
  // compared, not the number: "0" gives the not-found message, and Bob's row shows "2 failed
  // item(s)".
  grid->onButton = [this](ui::RowId row, int) {
    const std::string failed = grid->Model().GetText(row, 6);
    ui::MessageBox(this, failed == "0" ? "Failed Items not found" : failed + " failed item(s)");
  };
  // Save and Select All depend on the selection, so the ribbon is told to recompute its states
  // when that changes.
  grid->onSelectionChanged = [this] { ribbon->UpdateStates(); };
  grid->AdjustLayout();

  checkGrid = new ui::ReportGrid(page);
  auto& c = checkGrid->Model();
  c.InsertColumn(ui::GridColumn{"Mailbox Name", 180, false, -1});
  c.InsertColumn(ui::GridColumn{"Mailbox Email", 220, false, -1});
  c.InsertColumn(ui::GridColumn{"Backup Mailbox/Archive", 240, false, -1});
  c.SetFilterBar(true, "<all>");
  for (const char* name : {"Anna Smith", "Bob Jones", "Carla Diaz"}) {
    std::vector<ui::Cell> cells(3);
    cells[0].value = std::string(name);
    // The grid as a whole is made editable below; marking the name and mail cells read-only leaves
    // the choice list in column 2 as the part the user can change.
    cells[0].readOnly = true;
    std::string mail = name;
    // Turns "Anna Smith" into "Anna.Smith", since the address may not contain the space.
    std::replace(mail.begin(), mail.end(), ' ', '.');
    cells[1].value = mail + "@example.com";
    cells[1].readOnly = true;
    cells[2].value = std::string("User Mailbox");
    cells[2].choices = {"User Mailbox", "Archive Mailbox", "Both (User Mailbox,Archive Mailbox)"};
    c.AddRow(std::move(cells), false);
  }
  checkGrid->EnableCheckBoxes(true);
  checkGrid->SetEditable(true);
  checkGrid->SetRowHeaderWidth(30);
  // Comes after the rows are added and check boxes are on, so the header check is worked out from
  // the rows really there.
  checkGrid->Checks().UpdateHeaderCheck();
  checkGrid->AdjustLayout();

  auto* sizer = new wxBoxSizer(wxVERTICAL);
  // The factors 3 and 2 share the height: of 500 spare pixels the upper grid gets 300 and the
  // lower 200.
  sizer->Add(grid, 3, wxEXPAND | wxALL, 4);
  sizer->Add(checkGrid, 2, wxEXPAND | wxALL, 4);
  page->SetSizer(sizer);
  return page;
}

wxWindow* GalleryFrame::BuildPropertiesPage(wxWindow* parent) {
  properties = new ui::PropertyList(parent);
  auto& m = properties->Model();
  const auto general = m.AddGroup("General");
  m.AddProperty(general, ui::PropertyRow{"Job Name", std::string("Nightly"), false, {}, {}});
  // The date is turned into text before it is stored, so this row holds a string and not a date
  // value.
  m.AddProperty(general, ui::PropertyRow{"Creation Date", ui::CellText(DateOf(2024, 3, 5, 14, 7)), false, {}, {}});
  const auto counts = m.AddGroup("Backup Thread Count");
  m.AddProperty(counts, ui::PropertyRow{"Mailbox Thread Count", int32_t{2}, true, {}, "Mailboxes copied at once"});
  m.AddProperty(counts, ui::PropertyRow{"Item Thread Count", int32_t{4}, true, {}, {}});
  const auto options = m.AddGroup("Options");
  m.AddProperty(options, ui::PropertyRow{"Backup Type", std::string("User Mailbox"), true,
                                         {"User Mailbox", "Archive Mailbox", "Both (User Mailbox,Archive Mailbox)"}, {}});
  m.AddProperty(options, ui::PropertyRow{"Run Manually", false, true, {}, {}});
  return properties;
}

wxWindow* GalleryFrame::BuildControlsPage(wxWindow* parent) {
  auto* page = new wxPanel(parent);
  auto* sizer = new wxBoxSizer(wxVERTICAL);

  wxStaticBox* schedule = ui::MakeGroupBox(page, "Occurs");
  auto* scheduleSizer = new wxStaticBoxSizer(schedule, wxVERTICAL);
  // This local sizer hides the member named grid for the rest of the method; code added here that
  // needs the report grid must write this->grid.
  auto* grid = new wxFlexGridSizer(2, 6, 10);
  grid->Add(new wxStaticText(schedule, wxID_ANY, wxT("Month")), 0, wxALIGN_CENTRE_VERTICAL);
  combo = new ui::CheckCombo(schedule);
  for (const char* m : {"January", "February", "March", "April", "May", "June", "July", "August", "September",
                        "October", "November", "December"})
    combo->AddItem(m);
  combo->SetCheck(0, true);
  combo->SetCheck(1, true);
  grid->Add(combo, 1, wxEXPAND);
  grid->Add(new wxStaticText(schedule, wxID_ANY, wxT("Every:  ")), 0, wxALIGN_CENTRE_VERTICAL);
  spin = new ui::NumSpin(schedule);
  spin->SetRange(1, 100);
  spin->SetValue(1);
  grid->Add(spin, 0);
  grid->Add(new wxStaticText(schedule, wxID_ANY, wxT("Start Date:   ")), 0, wxALIGN_CENTRE_VERTICAL);
  date = new ui::DatePicker(schedule);
  grid->Add(date, 0);
  grid->Add(new wxStaticText(schedule, wxID_ANY, wxT("Occurs once at  ")), 0, wxALIGN_CENTRE_VERTICAL);
  time = new ui::TimePicker(schedule);
  grid->Add(time, 0);
  grid->AddGrowableCol(1);
  scheduleSizer->Add(grid, 0, wxEXPAND | wxALL, 6);
  sizer->Add(scheduleSizer, 0, wxEXPAND | wxALL, 8);

  // The call hands back the check box through groupCheck, so it has to come before the line that
  // adds groupCheck to the sizer.
  wxStaticBox* hierarchy = ui::MakeCheckGroupBox(page, "Hierarchy by folder name", &groupCheck);
  auto* hierarchySizer = new wxStaticBoxSizer(hierarchy, wxVERTICAL);
  hierarchySizer->Add(groupCheck, 0, wxLEFT | wxRIGHT, 6);
  hierarchySizer->Add(new wxStaticText(hierarchy, wxID_ANY, wxT("Folders are made below the target folder.")), 0, wxALL, 6);
  sizer->Add(hierarchySizer, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);

  auto* links = new wxBoxSizer(wxHORIZONTAL);
  link = new ui::LinkButton(page, wxID_ANY, "www.example.com", "https://www.example.com/");
  mail = new ui::LinkButton(page, wxID_ANY, "support@example.com", "mailto:support@example.com");
  links->Add(link, 0, wxRIGHT, 16);
  links->Add(mail, 0);
  sizer->Add(links, 0, wxALL, 8);

  auto* worker = new wxBoxSizer(wxHORIZONTAL);
  auto* fill = new wxButton(page, wxID_ANY, wxT("Fill from a worker thread"));
  fill->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { FillFromWorker(100); });
  worker->Add(fill, 0, wxRIGHT, 10);
  // The label shows workerText, the same shared text that FillFromWorker hands to its thread, so
  // progress appears here even when the fill was started from the ribbon.
  workerLabel = new ui::SharedLabel(page, wxID_ANY, workerText);
  worker->Add(workerLabel, 0, wxALIGN_CENTRE_VERTICAL);
  sizer->Add(worker, 0, wxALL, 8);
  page->SetSizer(sizer);
  return page;
}

wxWindow* GalleryFrame::BuildTreePage(wxWindow* parent) {
  checkTree = new ui::TreeView(parent, wxID_ANY, true);
  checkTree->SetImages(TreeImages());
  auto& m = checkTree->Model();
  m.SetPropagateChecks(true);
  const ui::TreeItem root = m.InsertItem("Backups - (/data/backups)", kDirectoryImage, kDirectoryImage);
  const ui::TreeItem store = m.InsertItem("Root - Mailbox", kStoreRootImage, kStoreRootImage, root);
  for (const char* name : {"Sent Items", "Inbox", "Calendar"}) {
    // Sorted insertion puts the folders in name order, Calendar, Inbox, Sent Items, whatever their
    // order in the list.
    const ui::TreeItem folder = m.InsertItem(name, kFolderImage, kFolderImage, store, ui::TreeInsert::Sorted);
    // A placeholder child makes an unloaded folder expandable and marks it as not yet filled; the
    // handler below tests for it.
    m.AddPlaceholder(folder);
  }
  checkTree->onExpanding = [this](ui::TreeItem item) {
    auto& model = checkTree->Model();
    // A folder without a placeholder is already filled, so expanding it again must not add the
    // years a second time.
    if (!model.HasPlaceholder(item)) return;
    // The new folders take the check state of the placeholder they replace.
    const ui::TreeItem placeholder = model.GetChildItem(item);
    // The check has to be read before the placeholder is deleted. As the store is checked
    // recursively below, expanding Inbox normally adds "2023" and "2024" already checked, unless
    // the user cleared it first.
    const bool checked = model.GetCheck(placeholder);
    model.DeleteItem(placeholder);
    for (const char* name : {"2023", "2024"}) model.InsertItem(name, kFolderImage, kFolderImage, item, ui::TreeInsert::Sorted);
    model.SetCheckRecursive(item, checked);
  };
  m.Expand(root, true);
  m.Expand(store, true);
  m.SetCheck(store, true);
  m.SetCheckRecursive(store, true);
  return checkTree;
}

wxWindow* GalleryFrame::BuildPreviewPage(wxWindow* parent) {
  pagePreview = new ui::HtmlPreview(parent);
  ui::BodyDocument document;
  std::string error;
  if (ui::ReadWebArchive(SampleArchive(), document, error)) pagePreview->ShowDocument(std::move(document));
  // The status bar does not exist yet when this page is built; the handler looks it up through
  // this when a link is clicked, by which time the constructor is done.
  pagePreview->onLinkClicked = [this](const std::string& href) { status->SetPaneText(0, "Link: " + href); };
  return pagePreview;
}

void GalleryFrame::FillFolders() {
  auto& m = folders->Model();
  // Clearing first lets the method run again without doubling the tree.
  m.DeleteAllItems();
  const ui::TreeItem root = m.InsertItem("Backup Directory", kRootImage, kRootImage);
  m.SetBold(root, true);
  for (const char* dir : {"Nightly - (/data/nightly)", "Weekly - (/data/weekly)"}) {
    const ui::TreeItem node = m.InsertItem(dir, kDirectoryImage, kDirectoryImage, root);
    m.SetBold(node, true);
    for (const char* file : {"/mailbox-1.pst", "/mailbox-2.pst"}) {
      // The part before the first space becomes the path prefix, so "Nightly - (/data/nightly)"
      // gives "Nightly/mailbox-1.pst".
      const ui::TreeItem pst = m.InsertItem(std::string(dir).substr(0, std::string(dir).find(' ')) + file, kPstImage,
                                            kPstImage, node);
      m.SetItemData(pst, 25);
      // Without this child LoadFolder would return at once for the node and its folders would
      // never appear.
      m.AddPlaceholder(pst);
    }
  }
  m.Expand(root, true);
}

void GalleryFrame::LoadFolder(ui::TreeItem item) {
  auto& m = folders->Model();
  // The placeholder is the sign that a node is unloaded, so repeated calls are harmless and
  // folderLoads counts real loads only.
  if (!m.HasPlaceholder(item)) return;
  ++folderLoads;
  // The placeholder is removed before the real folders go in, while it is still the child that
  // GetChildItem returns.
  m.DeleteItem(m.GetChildItem(item));
  const ui::TreeItem store = m.InsertItem("Root - Mailbox", kStoreRootImage, kStoreRootImage, item);
  m.InsertItem("Inbox", kInboxImage, kInboxImage, store);
  m.InsertItem("Sent Items", kSentImage, kSentImage, store);
  m.InsertItem("Calendar", kCalendarImage, kCalendarImage, store);
  m.Expand(store, true);
}

ui::WizardSheet* GalleryFrame::OpenWizard() {
  // An earlier wizard is destroyed before the pointer is replaced, so the frame keeps track of one
  // at a time.
  if (wizard) wizard->Destroy();
  wizard = new ui::WizardSheet(this, "Create New Backup Job");
  wizard->EnableCaptionPanel(true);
  // SaveScreenshots casts page 0 to NamePage and page 2 to StatusPage without a check, so this
  // order must be kept in step with it.
  wizard->AddPage(new NamePage, "Job Name");
  wizard->AddPage(new OptionsPage, "Options");
  wizard->AddPage(new StatusPage, "Status");
  wizard->StartModeless();
  return wizard;
}

ui::TabbedSheet* GalleryFrame::OpenSheet() {
  if (sheet) sheet->Destroy();
  sheet = new ui::TabbedSheet(this, "Edit Job");
  sheet->AddPage(new PlainTab("The job's name and profile."), "Job Name");
  // This tab must stay at position 1, which SaveScreenshots selects.
  sheet->AddPage(new NumberTab, "Setting");
  sheet->AddPage(new PlainTab("The schedule."), "Scheduler");
  sheet->StartModeless();
  return sheet;
}

void GalleryFrame::FillFromWorker(int rows) {
  if (filler_) {
    // Waiting with 0 merely polls. While a fill is running the request is dropped; once the thread
    // has ended its object is released and a new one starts, adding further rows to those present.
    if (filler_->Wait(0) != win::WAIT_OBJECT_0) return;  // still filling
    filler_.reset();
  }
  std::shared_ptr<ui::GridModel> model = grid->SharedModel();
  std::shared_ptr<ui::SharedText> text = workerText;
  // The raw this is needed for the folder tree, and it stays valid because the frame's destructor
  // waits for this thread.
  filler_ = win::BeginWorkerThread([this, model, text, rows] {
    for (int i = 1; i <= rows; ++i) {
      // Nine cells match the nine columns of the grid; positions left out, such as the date, stay
      // as default cells.
      std::vector<ui::Cell> cells(9);
      cells[0].value = std::string("Worker");
      cells[3].value = std::string("Worker");
      cells[4].value = "Row " + std::to_string(i);
      cells[6].value = int32_t{0};
      model->AddRow(std::move(cells));
      text->Set("Added " + std::to_string(i) + " of " + std::to_string(rows));
    }
    // A tree node is inserted the way the fetch workers do it: sent to the user-interface thread,
    // which inserts it while the worker waits.
    ui::SendToUiThread([this] {
      auto& m = folders->Model();
      const ui::TreeItem node = m.InsertItem("Worker - (/data/worker)", kDirectoryImage, kDirectoryImage, m.GetRootItem());
      m.SetBold(node, true);
    });
    // Written after the sent call has returned, so "Done" also means the tree node is in place.
    text->Set("Done");
    return 0;
  });
}

void GalleryFrame::SwitchLook(int look) {
  // The look is stored before ApplyLook, which is given the window but not the look. The remaining
  // calls refresh the parts of the frame one by one.
  ui::SetCurrentLook(look);
  ui::ApplyLook(this);
  caption->UseLookColours();
  grid->AdjustLayout();
  checkGrid->AdjustLayout();
  tabs->Refresh();
  Refresh();
}

// Returns the paths of the pictures that were really saved, so the list is shorter when a save
// fails. It must run on the user-interface thread, as it switches tabs, opens windows and
// processes events itself.
std::vector<std::string> GalleryFrame::SaveScreenshots(const std::string& folder) {
  std::filesystem::create_directories(folder);
  std::vector<std::string> saved;
  auto shot = [&](wxWindow* window, const std::string& name) {
    const std::string path = folder + "/" + name + ".png";
    if (ui::SaveWindowImage(window, path)) saved.push_back(path);
  };
  // Indexed by tab position: the order follows the AddPage calls in the constructor, and there
  // must be a name for each page below kPageCount.
  const char* names[] = {"grid", "properties", "controls", "check-tree", "preview"};
  for (int page = 0; page < kPageCount; ++page) {
    tabs->SetActive(page);
    shot(this, std::string("gallery-") + names[page]);
  }
  tabs->SetActive(kGridPage);

  OpenWizard();
  shot(wizard, "wizard-name");
  // The name must be filled in before Next, because NamePage refuses an empty one with a message
  // box and the run would stop there.
  static_cast<NamePage*>(wizard->GetPage(0))->name->SetValue(wxT("Nightly"));
  wizard->Controller().Next();
  ui::RunEventsUntil([this] { return wizard->GetActivePage() == wizard->GetPage(1); }, 2000);
  shot(wizard, "wizard-options");
  // Moving to the status page activates it, which starts its worker with 40 rows.
  wizard->Controller().Next();
  auto* statusPage = static_cast<StatusPage*>(wizard->GetPage(2));
  // Finish reaches the page as a posted call, so events have to be processed here; simply sleeping
  // would never see it finish.
  ui::RunEventsUntil([statusPage] { return statusPage->IsFinished(); }, 10000);
  // The condition is never true, so events run for the full limit of 50, giving pending repaints a
  // chance before the picture is taken.
  ui::RunEventsUntil([] { return false; }, 50);
  shot(wizard, "wizard-status");
  wizard->Controller().Finish();
  wizard->Hide();

  OpenSheet();
  sheet->SelectTab(1);
  shot(sheet, "sheet");
  // Cancelling closes the sheet without applying it; applying would meet the number tab's starting
  // value 0 and its message box.
  sheet->PressCancel();
  return saved;
}

}  // namespace gallery

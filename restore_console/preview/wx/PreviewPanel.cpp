#include "restore_console/preview/wx/PreviewPanel.h"

#include <wx/imaglist.h>

#include <algorithm>
#include <wx/sizer.h>

#include "platform/ui/wx/Dialogs.h"
#include "platform/ui/wx/HtmlPreview.h"
#include "platform/ui/wx/Menus.h"
#include "platform/ui/wx/ReportGrid.h"
#include "platform/ui/wx/TabView.h"
#include "restore_console/preview/wx/FileTypeIcons.h"

const char* const kPreviewStartPageMaker = "Ridado Software";
const char* const kPreviewStartPageProduct = "Ridado Pellorin";
const char* const kPreviewStartPageSummary =
    "Add Backup Directory:\tAdd Backup Directory also add from Quorvast. \n\r\n\rExport Backup Directory "
    "Files:\tExport Backup Files into Office 365 Mailboxes , Public Folder and Archive Mailboxes.\n\rSave Backup "
    "Directory Files:\tSave Backup Directory PST File Items into various Email formats such as MSG, EML, HTML, RTF "
    "etc.\n\rSearch Items:\tSearch PST File Items using various criteria.";

namespace {

wxString Wx(const std::string& text) { return wxString::FromUTF8(text); }

// The captions of the body tab's header are blue.
const wxColour kCaptionBlue(0, 0, 255);

}  // namespace

PreviewDesktop MakeKitPreviewDesktop(wxWindow* owner) {
  PreviewDesktop desktop;
  desktop.openDocument = [](const std::string& path, std::string& error) { return ui::OpenDocument(path, error); };
  desktop.chooseFolder = [owner](const std::string& title, std::string& folder) {
    return ui::ChooseFolder(owner, title, folder);
  };
  desktop.showMessage = [owner](const std::string& text) { ui::MessageBox(owner, text); };
  desktop.confirm = [owner](const std::string& text) {
    return ui::MessageBox(owner, text, std::string(), ui::MsgButtons::YesNo, ui::MsgIcon::Warning) == ui::IDYES;
  };
  return desktop;
}

CQZPreviewPanel::CQZPreviewPanel(wxWindow* parent, CQZPreviewView& view) : wxPanel(parent, wxID_ANY), view_(view) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);

  // Start page.
  auto* start = new wxPanel(this, wxID_ANY);
  auto* startSizer = new wxBoxSizer(wxVERTICAL);
  auto* maker = new wxStaticText(start, wxID_ANY, Wx(kPreviewStartPageMaker));
  maker->SetFont(wxFont(wxFontInfo(26).Bold().FaceName("Tahoma")));
  auto* product = new wxStaticText(start, wxID_ANY, Wx(kPreviewStartPageProduct));
  product->SetFont(wxFont(wxFontInfo(19).Bold().Italic().FaceName("Tahoma")));
  std::string summary = kPreviewStartPageSummary;
  summary.erase(std::remove(summary.begin(), summary.end(), '\r'), summary.end());
  auto* features = new wxStaticText(start, wxID_ANY, Wx(summary));
  startSizer->Add(maker, 0, wxALL, 10);
  startSizer->Add(product, 0, wxLEFT | wxRIGHT, 10);
  startSizer->Add(features, 1, wxALL | wxEXPAND, 10);
  start->SetSizer(startSizer);
  startPage_ = start;

  // Tabs.
  tabs_ = new ui::TabView(this, 1);
  wxWindow* body = MakeBodyTab(tabs_->GetBook());
  propertyGrid_ = new ui::ReportGrid(tabs_->GetBook(), wxID_ANY, view_.SharedPropertyGrid());
  recipientGrid_ = new ui::ReportGrid(tabs_->GetBook(), wxID_ANY, view_.Recipients().SharedGrid());
  wxWindow* attachments = MakeAttachmentTab(tabs_->GetBook());
  tabs_->AddPage(body, kPreviewTabLabels[kTabItemBody]);
  tabs_->AddPage(propertyGrid_, kPreviewTabLabels[kTabItemProperty]);
  tabs_->AddPage(recipientGrid_, kPreviewTabLabels[kTabRecipient]);
  tabs_->AddPage(attachments, kPreviewTabLabels[kTabAttachment]);
  tabs_->onChanged = [this](int index) {
    view_.OnChangeActiveTab(index);
    UpdateButtons();
  };

  sizer->Add(startPage_, 1, wxEXPAND);
  sizer->Add(tabs_, 1, wxEXPAND);
  SetSizer(sizer);

  view_.SetChangeListener([this] { ShowState(); });
  ShowState();
}

CQZPreviewPanel::~CQZPreviewPanel() { view_.SetChangeListener(nullptr); }

wxWindow* CQZPreviewPanel::MakeBodyTab(wxWindow* parent) {
  auto* page = new wxPanel(parent, wxID_ANY);
  subject_ = new wxStaticText(page, 1049, wxEmptyString);
  subject_->SetFont(wxFont(wxFontInfo(15).Bold().FaceName("Arial")));
  sentCaption_ = new wxStaticText(page, 1053, "Sent:");
  sender_ = new wxStaticText(page, 1050, wxEmptyString);
  dateCaption_ = new wxStaticText(page, 1055, "Date:");
  date_ = new wxStaticText(page, 1052, wxEmptyString);
  sentCaption_->SetForegroundColour(kCaptionBlue);
  dateCaption_->SetForegroundColour(kCaptionBlue);
  bodyView_ = new ui::HtmlPreview(page, 1);

  auto* top = new wxBoxSizer(wxHORIZONTAL);
  top->Add(subject_, 1, wxALIGN_CENTER_VERTICAL);
  top->Add(dateCaption_, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 10);
  top->Add(date_, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 5);
  auto* sent = new wxBoxSizer(wxHORIZONTAL);
  sent->Add(sentCaption_, 0, wxALIGN_CENTER_VERTICAL);
  sent->Add(sender_, 1, wxALIGN_CENTER_VERTICAL | wxLEFT, 5);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(top, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 10);
  sizer->Add(sent, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 5);
  sizer->Add(bodyView_, 1, wxEXPAND | wxALL, 10);
  page->SetSizer(sizer);
  return page;
}

wxWindow* CQZPreviewPanel::MakeAttachmentTab(wxWindow* parent) {
  auto* page = new wxPanel(parent, wxID_ANY);
  attachGrid_ = new ui::ReportGrid(page, 1, view_.Attachments().SharedGrid());
  wxImageList* list = nullptr;
  GetSystemSmallImageList(list);
  std::vector<wxBitmap> icons;
  for (int i = 0; list != nullptr && i < list->GetImageCount(); ++i) icons.push_back(list->GetBitmap(i));
  attachGrid_->SetRowImages(std::move(icons));
  open_ = new wxButton(page, 1160, "Open");
  save_ = new wxButton(page, 1095, "Save");
  selectAll_ = new wxButton(page, 1094, "Select All");
  open_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { view_.ExecuteAttachmentCommand(ID_ATTACHMENTLIST_OPEN); });
  save_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { view_.ExecuteAttachmentCommand(ID_ATTACHMENTLIST_SAVE); });
  selectAll_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    view_.Attachments().SelectAllRows();
    UpdateButtons();
  });
  attachGrid_->onSelectionChanged = [this] { UpdateButtons(); };
  attachGrid_->onClick = [this](ui::RowId) {
    view_.Attachments().OnClick();
    UpdateButtons();
  };
  attachGrid_->onDoubleClick = [this](ui::RowId) { view_.Attachments().OpenSelectedAttachment(); };
  attachGrid_->onContextMenu = [this](ui::RowId, const wxPoint& screen) { ShowAttachmentMenu(screen); };

  auto* buttons = new wxBoxSizer(wxVERTICAL);
  buttons->Add(open_, 0, wxBOTTOM | wxEXPAND, 10);
  buttons->Add(save_, 0, wxBOTTOM | wxEXPAND, 10);
  buttons->Add(selectAll_, 0, wxEXPAND);
  auto* sizer = new wxBoxSizer(wxHORIZONTAL);
  sizer->Add(attachGrid_, 1, wxEXPAND | wxALL, 10);
  sizer->Add(buttons, 0, wxTOP | wxRIGHT, 10);
  page->SetSizer(sizer);
  return page;
}

void CQZPreviewPanel::UpdateButtons() {
  const CQZPriviewAttach::ButtonStates states = view_.Attachments().UpdateAttachmentButtons();
  open_->Enable(states.open);
  save_->Enable(states.save);
  selectAll_->Enable(states.selectAll);
}

void CQZPreviewPanel::ShowAttachmentMenu(const wxPoint& screen) {
  CQZPriviewAttach& grid = view_.Attachments();
  const CQZPriviewAttach::ButtonStates states = grid.UpdateAttachmentButtons();
  ui::CommandTable commands;
  commands.SetHandler(ID_ATTACHMENTLIST_OPEN, [] {});
  commands.SetHandler(ID_ATTACHMENTLIST_SAVE, [] {});
  commands.SetHandler(ID_ATTACHMENTLIST_SELECTALL, [] {});
  commands.SetUpdateHandler(ID_ATTACHMENTLIST_OPEN, [&](ui::CommandUi& ui) { ui.enabled = states.open; });
  commands.SetUpdateHandler(ID_ATTACHMENTLIST_SAVE, [&](ui::CommandUi& ui) { ui.enabled = states.save; });
  commands.SetUpdateHandler(ID_ATTACHMENTLIST_SELECTALL, [&](ui::CommandUi& ui) { ui.enabled = states.selectAll; });
  const std::vector<ui::MenuItemSpec> items = {
      {ID_ATTACHMENTLIST_OPEN, "Open", {}},
      {ID_ATTACHMENTLIST_SAVE, "Save", {}},
      {ID_ATTACHMENTLIST_SELECTALL, "Salect All", {}},
  };
  const int chosen = ui::ShowPopupMenu(attachGrid_, items, &commands, screen);
  if (chosen != 0) view_.ExecuteAttachmentCommand(chosen);
  UpdateButtons();
}

void CQZPreviewPanel::ShowState() {
  const bool start = view_.IsStartPageShown();
  startPage_->Show(start);
  tabs_->Show(!start);
  const CDlgItemPriviewLogic& body = view_.Body();
  subject_->SetLabel(Wx(body.ShownSubject()));
  sender_->SetLabel(Wx(body.ShownSender()));
  date_->SetLabel(Wx(body.ShownDate()));
  sentCaption_->Show(body.CaptionsShown());
  dateCaption_->Show(body.CaptionsShown());
  if (body.BodyFile() != shownBody_) {
    shownBody_ = body.BodyFile();
    std::string error;
    // A body file that was not written (the item could not be read) shows an empty page.
    if (!bodyView_->ShowBodyFile(shownBody_, error)) bodyView_->Clear();
  }
  UpdateButtons();
  Layout();
}

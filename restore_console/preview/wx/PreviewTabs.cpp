/*
 * Makes the controls of the start page and the tab pages and places them again on each size event,
 * with rectangles computed by the PreviewTabLayout functions. Each page's constructor ends by
 * setting its ready flag and sending itself a size event, which does the first placing. Mail texts
 * come in through CDlgItemPriview::ShowState, while the grids draw from shared data handed over at
 * construction. Actions on the attachment page go to the view or its attachment logic, and
 * UpdateButtons then reads the button states back from there.
 */
#include "restore_console/preview/wx/PreviewTabs.h"

#include <wx/artprov.h>
#include <wx/imaglist.h>
#include <wx/statbmp.h>

#include <algorithm>

#include "platform/ui/wx/Menus.h"
#include "platform/ui/wx/ReportGrid.h"
#include "platform/win/Files.h"
#include "restore_console/preview/PreviewTabLayout.h"
#include "restore_console/preview/wx/FileTypeIcons.h"

const char* const kPreviewStartPageMaker = "Ridado Software";
const char* const kPreviewStartPageProduct = "Ridado Pellorin";
const char* const kPreviewStartPageSummary =
    "Add Backup Directory:\tAdd Backup Directory also add from Quorvast. \n\r\n\rExport Backup Directory "
    "Files:\tExport Backup Files into Office 365 Mailboxes , Public Folder and Archive Mailboxes.\n\rSave Backup "
    "Directory Files:\tSave Backup Directory PST File Items into various Email formats such as MSG, EML, HTML, RTF "
    "etc.\n\rSearch Items:\tSearch PST File Items using various criteria.";

namespace {

// The logic's strings are taken as UTF-8; FromUTF8 gives an empty string when the bytes are not
// valid UTF-8.
wxString Wx(const std::string& text) { return wxString::FromUTF8(text); }

// The captions of the body tab's header are blue.
const wxColour kCaptionBlue(0, 0, 255);

void Place(wxWindow* window, const PreviewRect& r) { window->SetSize(r.x, r.y, r.width, r.height); }

// Dialog units scale with the window's font: a quarter of the average character width across, an
// eighth of the character height down. With characters 8 pixels wide and 16 high, (10, 7) becomes
// (20, 14).
wxPoint Du(wxWindow* window, int x, int y) { return window->ConvertDialogToPixels(wxPoint(x, y)); }
wxSize DuSize(wxWindow* window, int w, int h) { return window->ConvertDialogToPixels(wxSize(w, h)); }

}  // namespace

// --- body view

CWebBrowser2::CWebBrowser2(wxWindow* parent, wxWindowID id) : ui::HtmlPreview(parent, id) {
  // A wx handler that does not call Skip ends the event's processing, so these empty bodies are
  // what keeps the clicks from the base class.
  const auto swallow = [](wxMouseEvent&) {};
  Bind(wxEVT_RIGHT_DOWN, swallow);
  Bind(wxEVT_RIGHT_DCLICK, swallow);
  Bind(wxEVT_CONTEXT_MENU, [](wxContextMenuEvent&) {});
}

// --- Item Body

CDlgItemPriview::CDlgItemPriview(wxWindow* parent) : wxPanel(parent, wxID_ANY) {
  // Made empty and filled later by ShowState; without wxST_NO_AUTORESIZE each new text would
  // resize the label and lose its fixed width.
  subject_ = new wxStaticText(this, 1049, wxEmptyString, Du(this, 10, 7), DuSize(this, 346, 11), wxST_NO_AUTORESIZE);
  // A width of 0 leaves the character width to the font; only the pixel height is fixed.
  subject_->SetFont(wxFont(wxFontInfo(wxSize(0, 20)).Bold().FaceName("Arial")));
  sentCaption_ = new wxStaticText(this, 1053, "Sent:", Du(this, 10, 21), DuSize(this, 32, 8));
  sender_ = new wxStaticText(this, 1050, wxEmptyString, Du(this, 47, 21), DuSize(this, 258, 8), wxST_NO_AUTORESIZE);
  dateCaption_ = new wxStaticText(this, 1055, "Date:", Du(this, 371, 7), DuSize(this, 19, 8));
  date_ = new wxStaticText(this, 1052, wxEmptyString, Du(this, 408, 7), DuSize(this, 109, 8), wxST_NO_AUTORESIZE);
  sentCaption_->SetForegroundColour(kCaptionBlue);
  dateCaption_->SetForegroundColour(kCaptionBlue);
  sentCaption_->Hide();
  dateCaption_->Hide();
  bodyView_ = new CWebBrowser2(this, 1);
  // The header keeps its places; only the body view follows the tab's size.
  Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
    // Skip lets the panel's own size handling run as well.
    event.Skip();
    if (!ready_) return;
    const wxSize client = GetClientSize();
    Place(bodyView_, ItemBodyViewRect(client.GetWidth(), client.GetHeight()));
  });
  ready_ = true;
  SendSizeEvent();
}

void CDlgItemPriview::ShowState(const CDlgItemPriviewLogic& body) {
  // The texts are the mail's: an "&" in them is a character, never a mnemonic.
  subject_->SetLabelText(Wx(body.ShownSubject()));
  sender_->SetLabelText(Wx(body.ShownSender()));
  date_->SetLabelText(Wx(body.ShownDate()));
  sentCaption_->Show(body.CaptionsShown());
  dateCaption_->Show(body.CaptionsShown());
  // Reloads only when the file path or the note differs from what was last shown, so ShowState can
  // run on every change without resetting the reader's page. The comparison looks at the path, not
  // at the file's content. Both start empty, so a first state with neither loads nothing.
  if (body.BodyFile() != shownBody_ || body.BodyNote() != shownNote_) {
    // Remembered before loading, so a file that fails is not tried again on each later refresh.
    shownBody_ = body.BodyFile();
    shownNote_ = body.BodyNote();
    std::string error;
    // A note takes precedence over the file: while there is one, the body file is not opened.
    if (!shownNote_.empty()) {
      bodyView_->ShowText(shownNote_);
    } else if (!bodyView_->ShowBodyFile(shownBody_, error)) {
      // A body file that was not written (the item could not be read) shows an empty page; one
      // that cannot be shown (too large) says why.
      if (win::PathExists(shownBody_)) bodyView_->ShowText(error);
      else bodyView_->Clear();
    }
  }
}

// --- start page

CDlgDefultPriview::CDlgDefultPriview(wxWindow* parent) : wxPanel(parent, wxID_ANY) {
  // The program has no icon of its own here: the kit's disk stands for it.
  new wxStaticBitmap(this, wxID_ANY, wxArtProvider::GetBitmap(wxART_HARDDISK, wxART_OTHER, wxSize(32, 32)),
                     Du(this, 24, 8));
  auto* maker = new wxStaticText(this, 1113, Wx(kPreviewStartPageMaker), Du(this, 57, 8), DuSize(this, 368, 19));
  maker->SetFont(wxFont(wxFontInfo(wxSize(0, 35)).Bold().FaceName("Tahoma")));
  auto* product = new wxStaticText(this, 1112, Wx(kPreviewStartPageProduct), Du(this, 24, 41), DuSize(this, 533, 20));
  product->SetFont(wxFont(wxFontInfo(wxSize(0, 25)).Bold().Italic().FaceName("Tahoma")));
  // The summary's CR characters belong to the other platform's line ends; LF alone breaks here.
  std::string summary = kPreviewStartPageSummary;
  // std::remove only moves the kept characters forward; erase then cuts off the leftover tail. A
  // "\n\r\n\r" in the text becomes "\n\n", one blank line.
  summary.erase(std::remove(summary.begin(), summary.end(), '\r'), summary.end());
  // Kept unwrapped, because Wrap writes its line breaks into the label itself.
  summaryText_ = Wx(summary);
  summary_ = new wxStaticText(this, 1114, summaryText_, Du(this, 24, 67), DuSize(this, 533, 53), wxST_NO_AUTORESIZE);
  Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
    event.Skip();
    if (!ready_) return;
    const wxPoint at = summary_->GetPosition();
    const wxSize page = GetClientSize();
    const PreviewRect r = StartPageSummaryRect(at.x, at.y, page.GetWidth(), page.GetHeight());
    // Wrapped again for the new width: a static text keeps the breaks of its last wrap.
    summary_->SetLabel(summaryText_);
    if (r.width > 0) summary_->Wrap(r.width);
    // Placed after the wrap, so that the layout's rectangle decides the final size.
    Place(summary_, r);
    summary_->Refresh();
  });
  ready_ = true;
  SendSizeEvent();
}

// --- Recipient

CDlgPriviewRecipient::CDlgPriviewRecipient(wxWindow* parent, CDlgPriviewRecipientLogic& recipients)
    : wxPanel(parent, wxID_ANY) {
  grid_ = new ui::ReportGrid(this, 1, recipients.SharedGrid());
  Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
    event.Skip();
    if (!ready_) return;
    const wxSize client = GetClientSize();
    Place(grid_, RecipientGridRect(client.GetWidth(), client.GetHeight()));
  });
  ready_ = true;
  SendSizeEvent();
}

// --- Attachment

CDlgPriviewAttachment::CDlgPriviewAttachment(wxWindow* parent, CQZPreviewView& view)
    : wxPanel(parent, wxID_ANY), view_(view) {
  grid_ = new ui::ReportGrid(this, 1, view_.Attachments().SharedGrid());
  wxImageList* list = nullptr;
  GetSystemSmallImageList(list);
  std::vector<wxBitmap> icons;
  // The bitmaps are taken out in list order, so a row's image number means the same icon here as
  // in the shared list. The list itself stays untouched, and without a list the grid gets no
  // icons.
  for (int i = 0; list != nullptr && i < list->GetImageCount(); ++i) icons.push_back(list->GetBitmap(i));
  grid_->SetRowImages(std::move(icons));
  const wxSize buttonSize = DuSize(this, 50, 14);
  open_ = new wxButton(this, 1160, "Open", wxDefaultPosition, buttonSize);
  save_ = new wxButton(this, 1095, "Save", wxDefaultPosition, buttonSize);
  selectAll_ = new wxButton(this, 1094, "Select All", wxDefaultPosition, buttonSize);
  open_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { view_.ExecuteAttachmentCommand(ID_ATTACHMENTLIST_OPEN); });
  save_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { view_.ExecuteAttachmentCommand(ID_ATTACHMENTLIST_SAVE); });
  selectAll_->Bind(wxEVT_BUTTON,
                   [this](wxCommandEvent&) { view_.ExecuteAttachmentCommand(ID_ATTACHMENTLIST_SELECTALL); });
  grid_->onSelectionChanged = [this] { UpdateButtons(); };
  // The logic handles the click first, so the button states read afterwards include its effect.
  grid_->onClick = [this](ui::RowId) {
    view_.Attachments().OnClick();
    UpdateButtons();
  };
  // A double click asks the attachment logic directly instead of going through
  // ExecuteAttachmentCommand.
  grid_->onDoubleClick = [this](ui::RowId) { view_.Attachments().OpenCheckedAttachment(); };
  grid_->onContextMenu = [this](ui::RowId, const wxPoint& screen) { ShowMenu(screen); };
  Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
    event.Skip();
    if (!ready_) return;
    const wxSize client = GetClientSize();
    // The three buttons were made with one size, so measuring "Open" serves for all.
    const wxSize button = open_->GetSize();
    const AttachmentTabLayout layout =
        LayoutAttachmentTab(client.GetWidth(), client.GetHeight(), button.GetWidth(), button.GetHeight());
    Place(open_, layout.open);
    Place(save_, layout.save);
    Place(selectAll_, layout.selectAll);
    Place(grid_, layout.grid);
  });
  // Needs all three buttons to exist, so it comes after their making.
  UpdateButtons();
  ready_ = true;
  SendSizeEvent();
}

void CDlgPriviewAttachment::UpdateButtons() {
  // The states are worked out afresh by the logic on each call; nothing is cached here, so it can
  // be called after any change.
  const CQZPriviewAttach::ButtonStates states = view_.Attachments().UpdateAttachmentButtons();
  open_->Enable(states.open);
  save_->Enable(states.save);
  selectAll_->Enable(states.selectAll);
}

void CDlgPriviewAttachment::ShowMenu(const wxPoint& screen) {
  // The menu takes its command states from the same source as the buttons, read at the moment it
  // opens, so both offer the same commands.
  const ui::CommandTable commands = AttachmentMenuCommands(view_.Attachments().UpdateAttachmentButtons());
  const int chosen = ui::ShowPopupMenu(grid_, AttachmentMenu(), &commands, screen);
  // 0 means that no command was chosen.
  if (chosen != 0) view_.ExecuteAttachmentCommand(chosen);
  // A command such as "Select All" can change what the buttons should allow.
  UpdateButtons();
}

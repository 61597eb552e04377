#pragma once
// The window of the "Item Preview" pane: the start page or the tab window with "Item Body" (header
// labels over the kit's HTML preview, which runs no scripts and loads nothing from the network),
// "Item Property", "Recipient" and "Attachment" (the attachment grid with "Open", "Save" and
// "Select All"). It only draws the pane's logic (CQZPreviewView) and reports tab changes, clicks
// and buttons to it; the frame docks it at the bottom under the caption "Item Preview".
#include <wx/button.h>
#include <wx/panel.h>
#include <wx/stattext.h>

#include <string>

#include "restore_console/preview/PreviewView.h"

namespace ui {
class HtmlPreview;
class ReportGrid;
class TabView;
}  // namespace ui

// The desktop as the kit offers it: its opener, folder chooser and message boxes, owned by `owner`.
PreviewDesktop MakeKitPreviewDesktop(wxWindow* owner);

// The start page's texts.
extern const char* const kPreviewStartPageMaker;
extern const char* const kPreviewStartPageProduct;
extern const char* const kPreviewStartPageSummary;

class CQZPreviewPanel : public wxPanel {
 public:
  CQZPreviewPanel(wxWindow* parent, CQZPreviewView& view);
  ~CQZPreviewPanel() override;

  // Shows what the logic holds now (the logic asks for it after every change).
  void ShowState();

  ui::TabView* Tabs() { return tabs_; }
  wxWindow* StartPage() { return startPage_; }
  ui::HtmlPreview* BodyView() { return bodyView_; }
  ui::ReportGrid* AttachmentGrid() { return attachGrid_; }
  wxStaticText* SubjectLabel() { return subject_; }
  wxStaticText* SenderLabel() { return sender_; }
  wxStaticText* DateLabel() { return date_; }
  wxButton* OpenButton() { return open_; }
  wxButton* SaveButton() { return save_; }
  wxButton* SelectAllButton() { return selectAll_; }

 private:
  wxWindow* MakeBodyTab(wxWindow* parent);
  wxWindow* MakeAttachmentTab(wxWindow* parent);
  void UpdateButtons();
  void ShowAttachmentMenu(const wxPoint& screen);

  CQZPreviewView& view_;
  wxWindow* startPage_ = nullptr;
  ui::TabView* tabs_ = nullptr;
  wxStaticText* subject_ = nullptr;
  wxStaticText* sentCaption_ = nullptr;
  wxStaticText* sender_ = nullptr;
  wxStaticText* dateCaption_ = nullptr;
  wxStaticText* date_ = nullptr;
  ui::HtmlPreview* bodyView_ = nullptr;
  ui::ReportGrid* propertyGrid_ = nullptr;
  ui::ReportGrid* recipientGrid_ = nullptr;
  ui::ReportGrid* attachGrid_ = nullptr;
  wxButton* open_ = nullptr;
  wxButton* save_ = nullptr;
  wxButton* selectAll_ = nullptr;
  std::string shownBody_;
};

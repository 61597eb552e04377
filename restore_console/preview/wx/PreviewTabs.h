#pragma once
// The windows of the preview pane's start page and tabs. Each only draws its part of the pane's
// logic (CQZPreviewView) and places its children by PreviewTabLayout.h once it is fully made (its
// ready flag), so a size event during its making moves nothing.
#include <wx/button.h>
#include <wx/panel.h>
#include <wx/stattext.h>

#include <string>

#include "platform/ui/wx/HtmlPreview.h"
#include "restore_console/preview/PreviewView.h"

namespace ui {
class ReportGrid;
}

// The start page's texts.
extern const char* const kPreviewStartPageMaker;
extern const char* const kPreviewStartPageProduct;
extern const char* const kPreviewStartPageSummary;

// The body view of the "Item Body" tab: the kit's HTML preview (no scripts, nothing from the
// network). It has no menu: right clicks and right double clicks stop here.
class CWebBrowser2 : public ui::HtmlPreview {
 public:
  CWebBrowser2(wxWindow* parent, wxWindowID id);
};

// "Item Body": subject, "Sent:" and sender, "Date:" and date at their dialog-unit places; the body
// view fills the rest.
class CDlgItemPriview : public wxPanel {
 public:
  explicit CDlgItemPriview(wxWindow* parent);
  // Shows the header texts the logic shows now and, when it names another file, that body.
  void ShowState(const CDlgItemPriviewLogic& body);

  CWebBrowser2* BodyView() { return bodyView_; }
  wxStaticText* SubjectLabel() { return subject_; }
  wxStaticText* SenderLabel() { return sender_; }
  wxStaticText* DateLabel() { return date_; }

 private:
  wxStaticText* subject_ = nullptr;
  wxStaticText* sentCaption_ = nullptr;
  wxStaticText* sender_ = nullptr;
  wxStaticText* dateCaption_ = nullptr;
  wxStaticText* date_ = nullptr;
  CWebBrowser2* bodyView_ = nullptr;
  std::string shownBody_;
  std::string shownNote_;
  bool ready_ = false;
};

// The start page: icon, maker, product and the feature summary, wrapped to the page's width.
class CDlgDefultPriview : public wxPanel {
 public:
  explicit CDlgDefultPriview(wxWindow* parent);
  wxStaticText* SummaryLabel() { return summary_; }

 private:
  wxStaticText* summary_ = nullptr;
  wxString summaryText_;
  bool ready_ = false;
};

// "Recipient": the recipient grid with a margin all round.
class CDlgPriviewRecipient : public wxPanel {
 public:
  CDlgPriviewRecipient(wxWindow* parent, CDlgPriviewRecipientLogic& recipients);
  ui::ReportGrid* Grid() { return grid_; }

 private:
  ui::ReportGrid* grid_ = nullptr;
  bool ready_ = false;
};

// "Attachment": the attachment grid with "Open", "Save" and "Select All" at its right and the
// grid's context menu. The commands go through the pane, as the ribbon's do.
class CDlgPriviewAttachment : public wxPanel {
 public:
  CDlgPriviewAttachment(wxWindow* parent, CQZPreviewView& view);
  // "Open" and "Save" while a row is selected, "Select All" while not every row is.
  void UpdateButtons();

  ui::ReportGrid* Grid() { return grid_; }
  wxButton* OpenButton() { return open_; }
  wxButton* SaveButton() { return save_; }
  wxButton* SelectAllButton() { return selectAll_; }

 private:
  void ShowMenu(const wxPoint& screen);

  CQZPreviewView& view_;
  ui::ReportGrid* grid_ = nullptr;
  wxButton* open_ = nullptr;
  wxButton* save_ = nullptr;
  wxButton* selectAll_ = nullptr;
  bool ready_ = false;
};

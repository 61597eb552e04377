#pragma once
// The window of the "Item Preview" pane: the start page (CDlgDefultPriview) or the tab window with
// "Item Body" (CDlgItemPriview), "Item Property", "Recipient" (CDlgPriviewRecipient) and
// "Attachment" (CDlgPriviewAttachment); wx/PreviewTabs.h. It only draws the pane's logic
// (CQZPreviewView) and reports tab changes to it; the frame docks it at the bottom under the
// caption "Item Preview".
#include <wx/button.h>
#include <wx/panel.h>
#include <wx/stattext.h>

#include "restore_console/preview/PreviewView.h"
#include "restore_console/preview/wx/PreviewTabs.h"

namespace ui {
class ReportGrid;
class TabView;
}  // namespace ui

// The desktop as the kit offers it: its opener, folder chooser and message boxes, owned by `owner`.
PreviewDesktop MakeKitPreviewDesktop(wxWindow* owner);

class CQZPreviewPanel : public wxPanel {
 public:
  CQZPreviewPanel(wxWindow* parent, CQZPreviewView& view);
  ~CQZPreviewPanel() override;

  // Shows what the logic holds now (the logic asks for it after every change).
  void ShowState();

  ui::TabView* Tabs() { return tabs_; }
  wxWindow* StartPage() { return startPage_; }
  CWebBrowser2* BodyView() { return body_->BodyView(); }
  ui::ReportGrid* AttachmentGrid() { return attachments_->Grid(); }
  ui::ReportGrid* RecipientGrid() { return recipients_->Grid(); }
  wxStaticText* SubjectLabel() { return body_->SubjectLabel(); }
  wxStaticText* SenderLabel() { return body_->SenderLabel(); }
  wxStaticText* DateLabel() { return body_->DateLabel(); }
  wxStaticText* SummaryLabel() { return startPage_->SummaryLabel(); }
  wxButton* OpenButton() { return attachments_->OpenButton(); }
  wxButton* SaveButton() { return attachments_->SaveButton(); }
  wxButton* SelectAllButton() { return attachments_->SelectAllButton(); }

 private:
  CQZPreviewView& view_;
  CDlgDefultPriview* startPage_ = nullptr;
  ui::TabView* tabs_ = nullptr;
  CDlgItemPriview* body_ = nullptr;
  ui::ReportGrid* propertyGrid_ = nullptr;
  CDlgPriviewRecipient* recipients_ = nullptr;
  CDlgPriviewAttachment* attachments_ = nullptr;
};

/*
 * Builds the pane's child windows around one CQZPreviewView and keeps the two in step. A tab
 * change travels to the view through onChanged; a change in the view comes back through its
 * listener to ShowState, which picks the start page or the tabs and refreshes the body and the
 * attachment buttons. The grids are handed their shared data once, at construction, so ShowState
 * does not fill them.
 */
#include "restore_console/preview/wx/PreviewPanel.h"

#include <wx/sizer.h>

#include "platform/ui/wx/Dialogs.h"
#include "platform/ui/wx/ReportGrid.h"
#include "platform/ui/wx/TabView.h"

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
  startPage_ = new CDlgDefultPriview(this);
  tabs_ = new ui::TabView(this, 1);
  body_ = new CDlgItemPriview(tabs_->GetBook());
  propertyGrid_ = new ui::ReportGrid(tabs_->GetBook(), wxID_ANY, view_.SharedPropertyGrid());
  recipients_ = new CDlgPriviewRecipient(tabs_->GetBook(), view_.Recipients());
  attachments_ = new CDlgPriviewAttachment(tabs_->GetBook(), view_);
  tabs_->AddPage(body_, kPreviewTabLabels[kTabItemBody]);
  tabs_->AddPage(propertyGrid_, kPreviewTabLabels[kTabItemProperty]);
  tabs_->AddPage(recipients_, kPreviewTabLabels[kTabRecipient]);
  tabs_->AddPage(attachments_, kPreviewTabLabels[kTabAttachment]);
  tabs_->onChanged = [this](int index) {
    view_.OnChangeActiveTab(index);
    attachments_->UpdateButtons();
  };

  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(startPage_, 1, wxEXPAND);
  sizer->Add(tabs_, 1, wxEXPAND);
  SetSizer(sizer);

  // Set only now because ShowState uses the child windows made above; the direct call then shows
  // what the view already held.
  view_.SetChangeListener([this] { ShowState(); });
  ShowState();
}

// The listener captures this panel, so the view must outlive it and must forget it here.
CQZPreviewPanel::~CQZPreviewPanel() { view_.SetChangeListener(nullptr); }

void CQZPreviewPanel::ShowState() {
  const bool start = view_.IsStartPageShown();
  startPage_->Show(start);
  tabs_->Show(!start);
  body_->ShowState(view_.Body());
  attachments_->UpdateButtons();
  // Show alone does not run the sizer again, and the sizer gives hidden windows no space.
  Layout();
}

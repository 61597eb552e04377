#pragma once
// The search dialog on the kit: the folder check tree, the three criteria pages in a tab view,
// Search, Stop and Clear with the busy animation, the two labels, the result grid and its four
// action buttons. Everything it shows comes from the plain dialog (SearchDialog.h one folder up);
// the window copies the pages' controls into it when a search starts and mirrors its state after
// every change it reports.
#include <wx/activityindicator.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/wx/ReportGrid.h"
#include "platform/ui/wx/SmallControls.h"
#include "platform/ui/wx/TabView.h"
#include "platform/ui/wx/TreeView.h"
#include "restore_console/search/SearchDialog.h"

class CDlgSearchWnd : public wxDialog {
 public:
  // The dialog searches the store of the main tree's selection.
  CDlgSearchWnd(wxWindow* parent, restore::IRestoreFrame& frame, ui::TreeModel& mainTree, int32_t sourceKind);
  ~CDlgSearchWnd() override;

  CDlgSearch& Logic() { return *logic_; }
  ui::TreeView& TreeControl() { return *tree_; }
  ui::TabView& Tabs() { return *tabs_; }
  ui::ReportGrid& Grid() { return *grid_; }
  wxButton* SearchButton() { return search_; }
  wxButton* StopButton() { return stop_; }
  wxTextCtrl* GeneralEdit(int row) { return generalEdits_[row]; }

  // The controls' values into the pages' classes (done by Search itself).
  void ReadPages();
  // The plain dialog's state onto the controls (after each change it reports).
  void ShowState();

 private:
  wxWindow* MakeGeneralPage(wxWindow* book);
  wxWindow* MakeItemPropertyPage(wxWindow* book);
  wxWindow* MakeAttachmentPage(wxWindow* book);
  void ShowDateControls();
  void ShowAttachmentControls();
  void OnSaveItemMenu();
  void OnKey(wxKeyEvent& event);

  std::unique_ptr<CDlgSearch> logic_;
  ui::TreeView* tree_ = nullptr;
  wxCheckBox* subFolders_ = nullptr;
  ui::TabView* tabs_ = nullptr;
  wxButton* search_ = nullptr;
  wxButton* stop_ = nullptr;
  wxButton* clear_ = nullptr;
  wxActivityIndicator* animation_ = nullptr;
  wxStaticText* folderLabel_ = nullptr;
  wxStaticText* counterLabel_ = nullptr;
  ui::ReportGrid* grid_ = nullptr;
  wxButton* saveItem_ = nullptr;
  wxButton* saveItemMenu_ = nullptr;
  wxButton* saveAttachment_ = nullptr;
  wxButton* exportPst_ = nullptr;
  wxButton* exportOffice365_ = nullptr;
  // General.
  wxTextCtrl* generalEdits_[CDlgSearchGen::kRowCount] = {};
  wxChoice* generalChoices_[CDlgSearchGen::kRowCount] = {};
  // Item Property.
  wxTextCtrl* classes_ = nullptr;
  wxCheckBox* excludeClasses_ = nullptr;
  wxChoice* dateCondition_ = nullptr;
  wxStaticText* fromLabel_ = nullptr;
  ui::DatePicker* fromDate_ = nullptr;
  wxStaticText* toLabel_ = nullptr;
  ui::DatePicker* toDate_ = nullptr;
  wxChoice* readStatus_ = nullptr;
  wxPanel* itemPropertyPage_ = nullptr;
  // Attachment.
  wxChoice* attachmentKind_ = nullptr;
  wxStaticText* namesLabel_ = nullptr;
  wxTextCtrl* names_ = nullptr;
  wxStaticText* typesLabel_ = nullptr;
  wxTextCtrl* types_ = nullptr;
};

// Opens the item-list action dialog a request of the result grid names, over the search dialog.
using SearchActionRunner = std::function<void(wxWindow* owner, const restore::ListActionRequest& request)>;

// The tree's "Search Item" command: the dialog over the selection's store, modal. Without an
// action runner the result actions tell that their windows are not part of the build.
void RunSearchDialog(wxWindow* parent, restore::IRestoreFrame& frame, ui::TreeModel& mainTree,
                     const SearchActionRunner& runAction = nullptr);

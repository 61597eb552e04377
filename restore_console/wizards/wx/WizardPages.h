#pragma once
// The restore wizards' building blocks on the kit: the source-folder page and the filter page, as
// pages any wizard sheet of the kit hosts, and the "PST File Search" dialog. The rules are the
// plain classes' (SourceFolderPage.h, SourceFilterPage.h, PstFileSearch.h); these windows only
// bind them to widgets.
#include <wx/activityindicator.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/wx/CheckBoxGrid.h"
#include "platform/ui/wx/ReportGrid.h"
#include "platform/ui/wx/Sheets.h"
#include "platform/ui/wx/SmallControls.h"
#include "platform/ui/wx/TreeView.h"
#include "restore_console/wizards/PstFileSearch.h"
#include "restore_console/wizards/SourceFilterPage.h"
#include "restore_console/wizards/SourceFolderPage.h"

namespace restore {

class CSourceFolderPageWnd : public ui::KitPage, public IRestorePageView {
 public:
  // The frame and its main folder tree give the source; the custom folder selection dialog is
  // run through `customDialog`.
  CSourceFolderPageWnd(IRestoreFrame* frame, ui::TreeModel* mainTree, RunCustomFolderSelection customDialog);
  // Set before the sheet shows the page: the wizards that export whole stores.
  bool wholeSourceMode = false;
  bool showCustomSelection = true;

  void ShowMessage(const std::string& text) override;
  void OnCreate() override;
  void OnSetActive() override;
  ui::WizardMove OnWizardNext() override;

  // The page's results; null until the sheet has shown the page.
  CSourceFolderPage* Logic() { return logic_.get(); }
  ui::TreeView* TreeCtrl() { return tree_; }
  wxCheckBox* SubFolderBox() { return subFolders_; }
  wxCheckBox* CustomBox() { return custom_; }
  wxButton* SelectButton() { return select_; }
  void OnSubFolderBox();
  void OnCustomBox();
  void OnSelect();

 private:
  void ShowCustomControls();
  IRestoreFrame* frame_;
  ui::TreeModel* mainTree_;
  RunCustomFolderSelection customDialog_;
  std::unique_ptr<CSourceFolderPage> logic_;
  ui::TreeView* tree_ = nullptr;
  wxCheckBox* subFolders_ = nullptr;
  wxCheckBox* custom_ = nullptr;
  wxButton* select_ = nullptr;
  wxStaticText* customNote_ = nullptr;
};

// The restore console's message class picker over the page's text: the checked classes replace
// the text on OK (true); Cancel leaves it.
bool RunMessageClassPicker(wxWindow* parent, std::string& classes);

class CSourceFilterPageWnd : public ui::KitPage, public IRestorePageView {
 public:
  // `pickMessageClasses` runs a message-class picker over the text (true on OK); without one the
  // class "Add" button opens the consoles' shared picker (RunMessageClassPicker).
  // `helpAddress` is what "Read More..." opens.
  CSourceFilterPageWnd(bool showDuplicateOption, std::string helpAddress,
                       std::function<bool(std::string& classes)> pickMessageClasses = nullptr);

  void ShowMessage(const std::string& text) override;
  void OnCreate() override;
  void OnSetActive() override;
  ui::WizardMove OnWizardNext() override;

  CSourceFilterPage& Logic() { return logic_; }
  const std::string& HelpAddress() const { return helpAddress_; }
  wxTextCtrl* ClassText() { return classText_; }
  wxRadioButton* ExcludeRadio() { return exclude_; }
  ui::DatePicker* FromPicker() { return from_; }
  ui::DatePicker* ToPicker() { return to_; }
  ui::ReportGrid* DateGrid() { return dates_; }
  wxCheckBox* DuplicateBox() { return duplicates_; }
  wxCheckBox* InaccurateBox() { return inaccurate_; }
  void OnAddClasses();
  void OnAddDateRange();
  void OnRemoveDateRanges();

 private:
  void ReadControls();
  void ShowRows();
  CSourceFilterPage logic_;
  std::string helpAddress_;
  std::function<bool(std::string&)> pickMessageClasses_;
  wxTextCtrl* classText_ = nullptr;
  wxRadioButton* include_ = nullptr;
  wxRadioButton* exclude_ = nullptr;
  ui::DatePicker* from_ = nullptr;
  ui::DatePicker* to_ = nullptr;
  ui::ReportGrid* dates_ = nullptr;
  wxCheckBox* duplicates_ = nullptr;
  wxWindow* readMore_ = nullptr;
  wxCheckBox* inaccurate_ = nullptr;
  wxStaticText* inaccurateNote_ = nullptr;
};

class CDlgPstFileSearchWnd : public wxDialog, public IRestorePageView {
 public:
  explicit CDlgPstFileSearchWnd(wxWindow* parent);
  ~CDlgPstFileSearchWnd() override;

  void ShowMessage(const std::string& text) override;
  CDlgPstFileSearch& Logic() { return *logic_; }
  ui::CCheckBoxBCGPReportCtrl* Grid() { return grid_; }
  wxButton* SearchButton() { return search_; }
  wxButton* StopButton() { return stop_; }
  wxActivityIndicator* Animation() { return animation_; }
  // The handlers, as the buttons run them. Search asks for a folder first (the kit's chooser).
  void OnSearch();
  void OnStop();
  bool OnOK();  // true when the dialog ended with OK
  // Told on the user-interface thread when a search has ended (for the window and the tests).
  std::function<void()> onSearchFinished;

 private:
  void EnableSearchControls(bool enable);
  void SearchFinished();
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // posted calls check it
  std::shared_ptr<ui::GridModel> model_;
  std::unique_ptr<CDlgPstFileSearch> logic_;
  ui::CCheckBoxBCGPReportCtrl* grid_ = nullptr;
  wxStaticText* status_ = nullptr;
  wxActivityIndicator* animation_ = nullptr;  // turns while a search runs
  wxButton* search_ = nullptr;
  wxButton* stop_ = nullptr;
  wxButton* ok_ = nullptr;
  wxButton* cancel_ = nullptr;
};

}  // namespace restore

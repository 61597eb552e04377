#pragma once
// The mapping windows on the kit, each a thin window over its plain class:
// - "Public Folder Mapping" over CExportInLiveExchangePubMapping (PubFolderMapping.h). OK takes
//   the grid's pairs; Esc and the title bar's close end the dialog with no pairs.
// - "Map Mailboxes" over CDlgMapMailboxes (MapMailboxes.h).
// - the mailbox mapping page of the multi-mailbox export wizard over
//   CExportMultipleMailboxInLiveMappingPage (MailboxMappingPage.h).
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>

#include <memory>
#include <string>
#include <vector>

#include "common/csv/CsvFileHost.h"
#include "platform/ui/wx/Sheets.h"
#include "restore_console/mapping/MailboxMappingPage.h"
#include "restore_console/mapping/MapMailboxes.h"
#include "restore_console/mapping/PubFolderMapping.h"

class wxStaticText;

namespace ui {
class ReportGrid;
class CCheckBoxBCGPGridCtrl;
class SharedLabel;
}

namespace restore {

class CExportInLiveExchangePubMappingWnd : public wxDialog {
 public:
  // The source entries and the target's top public folder names, as the caller fills them.
  CExportInLiveExchangePubMappingWnd(wxWindow* parent, std::vector<std::string> sourceNames,
                                     std::vector<std::string> targetNames);
  ~CExportInLiveExchangePubMappingWnd() override;

  CExportInLiveExchangePubMapping& Logic() { return *logic_; }
  ui::ReportGrid* Grid() const { return grid_; }
  // After the dialog: the pairs OK took (none after Esc or Close).
  void CopyPublicFolderMapping(std::vector<std::string>& sources, std::vector<std::string>& targets) const {
    logic_->CopyPublicFolderMapping(sources, targets);
  }
  // OK: an edit still open in the grid is taken first.
  void OnOK();
  // Esc and the title bar's close: no mapping.
  void OnCancel();

 private:
  ui::ReportGrid* grid_ = nullptr;
  wxStaticText* header_ = nullptr;
  std::unique_ptr<CExportInLiveExchangePubMapping> logic_;
};

// "Map Mailboxes": the dialog's list, the address to add and its four buttons.
class CDlgMapMailboxesWnd : public wxDialog, public IRestorePageView {
 public:
  // The logic is the caller's, set up (source name, entries) before the dialog is made.
  CDlgMapMailboxesWnd(wxWindow* parent, CDlgMapMailboxes& logic);
  ~CDlgMapMailboxesWnd() override;

  void ShowMessage(const std::string& text) override;
  CDlgMapMailboxes& Logic() { return logic_; }
  ui::ReportGrid* Grid() const { return grid_; }
  wxStaticText* Prompt() const { return prompt_; }
  wxTextCtrl* AddressEdit() const { return address_; }
  // The handlers, as the buttons run them.
  void OnOK();
  void OnAddMailbox();
  void OnAddFromCsv();
  void OnExportListToCsv();
  void OnGridRowDoubleClick(ui::RowId row);

 private:
  void End(int code);
  CDlgMapMailboxes& logic_;
  CKitCsvFileHost csvHost_;
  ui::ReportGrid* grid_ = nullptr;
  wxStaticText* prompt_ = nullptr;
  wxTextCtrl* address_ = nullptr;
};

// The mapping page: hint, server choice, the grid of source rows, "Map Mailbox", "Validate
// Target" and the status line. The logic is made with the page, so the wizard and the target
// page can reach it before the page was first shown.
class CExportMultipleMailboxInLiveMappingPageWnd : public ui::KitPage, public IMappingPageView {
 public:
  CExportMultipleMailboxInLiveMappingPageWnd();
  ~CExportMultipleMailboxInLiveMappingPageWnd() override;

  CExportMultipleMailboxInLiveMappingPage& Logic() { return *logic_; }

  void OnCreate() override;
  void OnSetActive() override;
  ui::WizardMove OnWizardNext() override;
  ui::WizardMove OnWizardBack() override;

  // IMappingPageView
  void ShowMessage(const std::string& text) override;
  bool AskConfirmation(const std::string& text) override;
  void PostWizardButtons(uint32_t flags) override;
  void SetWizardCancel(bool enabled, const std::string& text) override;
  void EnableWizardClose(bool enable) override;
  void EnableMappingControls(bool enable) override;
  void ServerChoiceChanged() override;
  bool RunMapMailboxes(CDlgMapMailboxes& dialog) override;

  // Runs the map-mailboxes dialog; the tests replace it to drive the dialog themselves.
  std::function<bool(CDlgMapMailboxes&)> runMapMailboxes;

  ui::CCheckBoxBCGPGridCtrl* Grid() const { return grid_; }
  wxButton* MapButton() const { return map_; }
  wxButton* ValidateButton() const { return validate_; }
  wxChoice* ServerChoice() const { return servers_; }
  wxStaticText* ServerLabel() const { return serverLabel_; }
  ui::SharedLabel* StatusLine() const { return status_; }

 private:
  std::unique_ptr<CExportMultipleMailboxInLiveMappingPage> logic_;
  wxStaticText* hint_ = nullptr;
  wxStaticText* serverLabel_ = nullptr;
  wxChoice* servers_ = nullptr;
  ui::CCheckBoxBCGPGridCtrl* grid_ = nullptr;
  wxButton* map_ = nullptr;
  wxButton* validate_ = nullptr;
  ui::SharedLabel* status_ = nullptr;
};

}  // namespace restore

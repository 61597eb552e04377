#pragma once
// The mailbox dialogs on the kit: the delegate-rights dialog (CDlgAddRemoveDelegateRights) and the
// add-mailbox dialog (CDlgAddMailboxManualy); the CSV files' choosers are CKitCsvFileHost
// (common/csv/CsvFileHost.h). The project mailbox pane opens them, and so do the job wizards'
// mailbox pages.
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>

#include <memory>
#include <string>

#include "backup_console/mailboxes/CsvMailboxFile.h"
#include "backup_console/mailboxes/DelegateRightsLogic.h"
#include "common/csv/CsvFileHost.h"
#include "common/records/ProjectList.h"
#include "platform/ui/wx/CheckBoxGrid.h"

// The client of the delegate-rights program for the dialog (COffice365MailboxFetcher, whose
// messages appear over the given window); null in a build without that client.
std::unique_ptr<IDelegateRightsClient> MakeDelegateRightsClient(wxWindow* owner);

class CDlgAddRemoveDelegateRights : public wxDialog, private IDelegateRightsHost {
 public:
  // The project stays the opener's; removeMode 1 removes full access, 0 assigns it. The client is
  // the program's (MakeDelegateRightsClient) unless one is given.
  CDlgAddRemoveDelegateRights(wxWindow* parent, ST_PROJECT_NAME* project, int32_t removeMode,
                              std::unique_ptr<IDelegateRightsClient> client = nullptr);
  ~CDlgAddRemoveDelegateRights() override;

  CDelegateRightsLogic& Logic() { return *logic_; }
  ui::CCheckBoxBCGPGridCtrl& Grid() { return *grid_; }

 private:
  void ShowMessage(const std::string& text) override;
  bool AskConfirmation(const std::string& text) override;
  void ControlsChanged() override;
  void ScrollRowIntoView(ui::RowId row) override;
  void EndDialog(int result) override;

  std::unique_ptr<IDelegateRightsClient> client_;
  std::shared_ptr<ui::GridModel> model_;
  std::unique_ptr<CDelegateRightsLogic> logic_;
  ui::CCheckBoxBCGPGridCtrl* grid_ = nullptr;
  wxButton* ok_ = nullptr;
  wxButton* cancel_ = nullptr;
  bool closeEnabled_ = true;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class CDlgAddMailboxManualy : public wxDialog {
 public:
  CDlgAddMailboxManualy(wxWindow* parent, ST_PROJECT_NAME* project);

  // OK: the checks, then the mailbox is added to the project's cache; false (the text shown)
  // when the dialog stays open.
  bool Accept();
  wxTextCtrl* NameControl() { return name_; }
  wxTextCtrl* AddressControl() { return address_; }
  wxCheckBox* ArchiveControl() { return archive_; }

 private:
  ST_PROJECT_NAME* project_;
  wxTextCtrl* name_ = nullptr;
  wxTextCtrl* address_ = nullptr;
  wxCheckBox* archive_ = nullptr;
};

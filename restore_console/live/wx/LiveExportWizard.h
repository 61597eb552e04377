#pragma once
// The export into one live store on the kit: its target page and the sheet that puts source
// folders, filter, target and status in a row. The rules are the plain classes'
// (LiveTargetPage.h, LiveExportSheet.h); these windows only bind them to widgets.
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstdint>
#include <string>

#include "platform/ui/wx/Sheets.h"
#include "restore_console/live/LiveExportSheet.h"
#include "restore_console/live/LiveTargetPage.h"
#include "restore_console/wizards/LiveStatusPage.h"
#include "restore_console/wizards/PageNoticeWindow.h"
#include "restore_console/wizards/wx/ExportWizards.h"
#include "restore_console/wizards/wx/WizardPages.h"

class CRidadoGroupStatic;

namespace restore {

class CExportInLiveExchangeSheet;

// Enables a page's hosted-password label (1132) and field (1111) exactly while its hosted box
// (1098) is checked and `enable` is on.
void UpdateHostedPasswordFields(wxWindow* page, bool enable);

class CExportInLiveExchangeTargetPageWnd : public ui::KitPage, public ILiveTargetPageView {
 public:
  CExportInLiveExchangeTargetPageWnd();

  void OnCreate() override;
  void OnSetActive() override;
  ui::WizardMove OnWizardNext() override;
  ui::WizardMove OnWizardBack() override;

  // ILiveTargetPageView
  void ShowMessage(const std::string& text) override;
  void EnablePageNavigation(bool on) override;
  CSourceFolderTree* SourceFolderTree() override;
  void RunPublicFolderMapping(const std::vector<std::string>& sources, const std::vector<std::string>& targets,
                              std::vector<std::string>& mappedSources,
                              std::vector<std::string>& mappedTargets) override;
  void ActivateStatusPage() override;

  CExportInLiveExchangeTargetPage& Logic() { return logic_; }
  wxRadioButton* ProfileRadio() { return profileRadio_; }
  wxRadioButton* MailboxRadio() { return mailboxRadio_; }
  wxChoice* ProfileList() { return profiles_; }
  wxStaticText* NoProfileLabel() { return noProfile_; }
  wxChoice* StoreList() { return stores_; }
  wxTextCtrl* ExchangeEdit() { return exchange_; }
  wxTextCtrl* MailboxEdit() { return mailbox_; }
  wxStaticText* MailboxLabel() { return mailboxLabel_; }
  wxCheckBox* HostedBox() { return hosted_; }
  wxTextCtrl* HostedPasswordEdit() { return hostedPassword_; }
  wxTextCtrl* UserEdit() { return user_; }
  wxTextCtrl* PasswordEdit() { return password_; }
  std::string ProgressText() const { return logic_.ProgressLine().Get(); }
  void OnProfileWay();
  void OnMailboxWay();
  void OnHostedBox();
  void OnRefresh();
  void OnStoreKind();

 private:
  void ReadControls();
  void ShowProfiles();
  void ShowControls();
  CExportInLiveExchangeTargetPage logic_;
  wxRadioButton* profileRadio_ = nullptr;
  wxRadioButton* mailboxRadio_ = nullptr;
  CRidadoGroupStatic* profileGroup_ = nullptr;  // 1174, radio 1083 on its caption line
  CRidadoGroupStatic* mailboxGroup_ = nullptr;  // 1173, radio 1084 on its caption line
  wxStaticText* profileLabel_ = nullptr;
  wxChoice* profiles_ = nullptr;
  wxButton* refresh_ = nullptr;
  wxStaticText* noProfile_ = nullptr;  // what to do when there is no profile
  wxStaticText* exchangeLabel_ = nullptr;
  wxTextCtrl* exchange_ = nullptr;
  wxStaticText* mailboxLabel_ = nullptr;
  wxTextCtrl* mailbox_ = nullptr;
  wxStaticText* hostedPasswordLabel_ = nullptr;
  wxTextCtrl* hostedPassword_ = nullptr;
  wxCheckBox* hosted_ = nullptr;
  wxStaticText* userLabel_ = nullptr;
  wxTextCtrl* user_ = nullptr;
  wxStaticText* passwordLabel_ = nullptr;
  wxTextCtrl* password_ = nullptr;
  wxStaticText* kindLabel_ = nullptr;
  wxChoice* kinds_ = nullptr;
  wxChoice* stores_ = nullptr;
};

// The last page: the moment it becomes active it starts the run into the target page's store
// through the run host, lends the worker its grid, progress line and its window for the end
// notice, turns Cancel into "Stop", and at the end says how the run went, offers Finish and
// "Save Report".
class CExportInLiveExchangeStatusPageWnd : public CRestoreStatusPageWnd {
 public:
  CExportInLiveExchangeStatusPageWnd(const CExportWorkerKinds& kinds, ApplyLiveRunOptionsFn apply);

  void OnCreate() override;
  void OnSetActive() override;
  int IsProcessComplete() const override { return logic_.IsRunFinished(); }
  void SetStopProcessFlag(int state) override;
  void StopProcess() override;
  void OnSaveReport();

  CExportInLiveExchangeStatusPage& Logic() { return logic_; }
  ui::ReportGrid* Grid() { return grid_; }
  wxButton* SaveReportButton() { return saveReport_; }
  std::string StatusText() const { return statusText_->Get(); }
  // Told, after the end's message box, with the end text (the tests wait for it).
  std::function<void(const std::string&)> onRunEnded;

 private:
  bool StartRun(std::string& reason);
  void OnExportComplete();
  void EndRun(const std::string& text);
  void ShowButtons();
  std::string TopNodeText();

  CExportInLiveExchangeStatusPage logic_;
  std::shared_ptr<ui::SharedText> statusText_;
  CPageNoticeWindow endWindow_{WM_EXPORT_COMPLETE, [this] { OnExportComplete(); }};
  ui::ReportGrid* grid_ = nullptr;
  wxButton* saveReport_ = nullptr;
};

// The wizard: source folders (the whole source of the selection, no custom selection), the filter
// with its duplicate option (its "Read More..." opens `filterHelpAddress`), the target page and
// the given status page, in this order; the sheet owns them. Cancel and the window's close ask
// before a logon or a run is left.
class CExportInLiveExchangeSheet : public ui::WizardSheet {
 public:
  CExportInLiveExchangeSheet(IRestoreFrame* frame, ui::TreeModel* mainTree, CRestoreStatusPageWnd* status,
                             const std::string& caption, const std::string& filterHelpAddress = std::string());

  // The opener's mode (1..6), before the sheet is shown; the target page starts from it.
  void SetExportMode(int32_t mode) { exportMode_ = mode; }
  int32_t GetExportMode() const { return exportMode_; }

  // The sheet's own start: the title of its mode first.
  ui::SheetResult RunModal();
  void StartModeless();

  CSourceFolderPageWnd* SourcePage() { return source_; }
  CSourceFilterPageWnd* FilterPage() { return filter_; }
  CExportInLiveExchangeTargetPageWnd* TargetPage() { return target_; }
  CRestoreStatusPageWnd* StatusPage() { return status_; }

 private:
  bool CanCloseWizard();
  std::string caption_;
  int32_t exportMode_ = 1;
  CSourceFolderPageWnd* source_;
  CSourceFilterPageWnd* filter_;
  CExportInLiveExchangeTargetPageWnd* target_;
  CRestoreStatusPageWnd* status_;
};

}  // namespace restore

#pragma once
// The multi-mailbox export wizard on the kit: the target mailbox list page, the migration profile
// page, the status page and the sheet that puts them in a row with the source folder, mapping and
// filter pages. The rules are the plain classes' (TargetListPage.h, ProfilePage.h,
// MultiStatusPage.h); these windows only bind them to widgets.
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/wx/ReportGrid.h"
#include "platform/ui/wx/Sheets.h"
#include "platform/ui/wx/SmallControls.h"
#include "restore_console/mapping/wx/MappingDialogs.h"
#include "restore_console/multi/MultiStatusPage.h"
#include "restore_console/multi/ProfilePage.h"
#include "restore_console/multi/TargetListPage.h"
#include "restore_console/wizards/PageNoticeWindow.h"
#include "restore_console/wizards/wx/WizardPages.h"

namespace restore {

class CExportMultipleMailboxInLiveSheet;

// The buttons beside a page's profile list and the line under it that says what to do while the
// user has no profile. New makes a profile (its name asked by "Profile Name", its account by the
// profile's add-account dialog) and selects it; Edit shows the selected profile's account settings;
// Remove deletes the selected profile after asking.
enum class ProfileButton { New, Edit, Remove };
struct ProfileButtons {
  wxButton* newButton = nullptr;
  wxButton* editButton = nullptr;
  wxButton* removeButton = nullptr;
  wxStaticText* noProfile = nullptr;
  // Makes the three buttons (appended to `row`) and the line (for the caller to place).
  void Create(wxWindow* page, wxSizer* row);
  // Edit and Remove need a profile, and the whole row its way chosen; the line shows the hint.
  void Show(bool wayChosen, const std::string& noProfileHint);
  // Runs the button over the profiles; the selected profile is the list's text. True when the
  // list changed (the page fills its combos again).
  static bool Run(ProfileButton which, wxWindow* page, CProfileChoices& profiles, const std::string& selected);
};

// What the two pages that work on Next share: the busy switch and the stop steps on the sheet, and
// the status line.
class CMultiMailboxTaskPageWnd : public ui::KitPage, public virtual IMultiMailboxPageView {
 public:
  void ShowMessage(const std::string& text) override;
  void SetWizardPageIdle(bool idle) override;
  void ShowStopRequested() override;
  void SetStatusText(const std::string& text) override { status_->Set(text); }
  void ShowWizardPage(int index) override;
  std::string StatusText() const { return status_->Get(); }

 protected:
  CExportMultipleMailboxInLiveSheet* Sheet() const;
  // The worker's message boxes, shown on the user-interface thread over the page.
  WorkerPrompt MakePrompt();
  std::shared_ptr<ui::SharedText> status_ = std::make_shared<ui::SharedText>();
};

class CExportMultipleMailboxInLiveTargetPageWnd : public CMultiMailboxTaskPageWnd, public ITargetListPageView {
 public:
  CExportMultipleMailboxInLiveTargetPageWnd();
  // The logic is made with the page, so the other pages reach it before it is first shown.
  CExportMultipleMailboxInLiveTargetPage& Logic() { return logic_; }

  void OnCreate() override;
  void OnSetActive() override;
  ui::WizardMove OnWizardNext() override;
  ui::WizardMove OnWizardBack() override;
  void SetMappingRefresh() override;
  void SetMappingBackPage() override;

  wxRadioButton* ProfileRadio() { return profileRadio_; }
  wxRadioButton* Office365Radio() { return office365Radio_; }
  wxChoice* ProfileChoice() { return profiles_; }
  wxCheckBox* AddressListBox() { return addressList_; }
  wxTextCtrl* UserEdit() { return user_; }
  wxTextCtrl* PasswordEdit() { return password_; }
  wxComboBox* ServerCombo() { return server_; }
  wxCheckBox* GrantBox() { return grant_; }
  wxCheckBox* LatestOutlookBox() { return latest_; }
  wxChoice* SessionProfileChoice() { return sessionProfiles_; }
  ProfileButtons& Buttons() { return buttons_; }
  void OnSourceRadio();
  void OnAddressListBox();
  void OnLatestOutlookBox();
  void OnRefresh();
  void OnProfileButton(ProfileButton which);

 private:
  void EnableSourceControls();
  void FillProfileCombos();
  void ReadControls();

  CExportMultipleMailboxInLiveTargetPage logic_;
  wxRadioButton* profileRadio_ = nullptr;
  wxRadioButton* office365Radio_ = nullptr;
  wxChoice* profiles_ = nullptr;
  wxButton* refresh_ = nullptr;
  ProfileButtons buttons_;
  wxCheckBox* addressList_ = nullptr;
  wxStaticText* note_ = nullptr;
  wxTextCtrl* user_ = nullptr;
  wxTextCtrl* password_ = nullptr;
  wxComboBox* server_ = nullptr;
  wxCheckBox* grant_ = nullptr;
  wxWindow* readMore_ = nullptr;
  wxCheckBox* latest_ = nullptr;
  wxChoice* sessionProfiles_ = nullptr;
  std::vector<wxWindow*> profileGroup_;
  std::vector<wxWindow*> credentialGroup_;
};

class CExportMultipleMailboxInLiveProfilePageWnd : public CMultiMailboxTaskPageWnd {
 public:
  explicit CExportMultipleMailboxInLiveProfilePageWnd(CExportMultipleMailboxInLiveTargetPage& owner);
  CExportMultipleMailboxInLiveProfilePage& Logic() { return logic_; }

  void OnCreate() override;
  void OnSetActive() override;
  ui::WizardMove OnWizardNext() override;
  ui::WizardMove OnWizardBack() override;

  wxRadioButton* ExistingRadio() { return existingRadio_; }
  wxRadioButton* NewRadio() { return newRadio_; }
  wxChoice* ProfileChoice() { return profiles_; }
  wxChoice* ValidateUserChoice() { return validateUsers_; }
  wxComboBox* UserCombo() { return user_; }
  wxTextCtrl* PasswordEdit() { return password_; }
  ProfileButtons& Buttons() { return buttons_; }
  void OnChoiceRadio();
  void OnRefresh();
  void OnProfileButton(ProfileButton which);

 private:
  void EnableProfileChoice();
  void FillProfiles();
  void ReadControls();

  CExportMultipleMailboxInLiveProfilePage logic_;
  wxRadioButton* existingRadio_ = nullptr;
  wxRadioButton* newRadio_ = nullptr;
  wxChoice* profiles_ = nullptr;
  wxButton* refresh_ = nullptr;
  ProfileButtons buttons_;
  wxChoice* validateUsers_ = nullptr;
  wxComboBox* user_ = nullptr;
  wxTextCtrl* password_ = nullptr;
  wxStaticText* note_ = nullptr;
  std::vector<wxWindow*> existingGroup_;
  std::vector<wxWindow*> newGroup_;
};

class CExportMultipleMailboxInLiveStatusPageWnd : public ui::KitPage {
 public:
  CExportMultipleMailboxInLiveStatusPageWnd(const CExportWorkerKinds& kinds, ApplyLiveRunOptionsFn apply);
  CExportMultipleMailboxInLiveStatusPage& Logic() { return logic_; }

  void OnCreate() override;
  void OnSetActive() override;
  ui::WizardMove OnWizardBack() override { return ui::WizardMove::Refuse(); }
  bool ConfirmStopBeforeClose();
  void OnSaveReport();

  ui::ReportGrid* Grid() { return grid_; }
  wxButton* SaveReportButton() { return saveReport_; }
  std::string StatusText() const { return statusText_->Get(); }
  // Told, after the end's message box, with the end text (the tests wait for it).
  std::function<void(const std::string&)> onRunEnded;

 private:
  void OnExportComplete();
  void EndRun(const std::string& text);
  void ShowButtons();

  // The logic goes after the end window: a run still going is stopped and waited for while the
  // window can still take its notice.
  CPageNoticeWindow endWindow_{WM_EXPORT_COMPLETE, [this] { OnExportComplete(); }};
  CExportMultipleMailboxInLiveStatusPage logic_;
  std::shared_ptr<ui::SharedText> statusText_ = std::make_shared<ui::SharedText>(kMultiStatusInitialText);
  ui::ReportGrid* grid_ = nullptr;
  wxButton* saveReport_ = nullptr;
};

// The six pages in their order; the sheet owns them. Cancel and the window's close ask the active
// page's stop question while its work goes on.
class CExportMultipleMailboxInLiveSheet : public ui::WizardSheet {
 public:
  // `filterHelpAddress` is what the filter page's "Read More..." opens: the product-page setting,
  // as in the live-store wizard.
  CExportMultipleMailboxInLiveSheet(IRestoreFrame* frame, ui::TreeModel* mainTree, const CExportWorkerKinds& kinds,
                                    ApplyLiveRunOptionsFn apply, const std::string& filterHelpAddress,
                                    RunCustomFolderSelection customDialog = nullptr,
                                    const std::string& caption = kMultiSheetCaption);
  // A run that is still going (the program ends) is stopped and waited for while the target list
  // page, whose session it writes through, is still there.
  ~CExportMultipleMailboxInLiveSheet() override;

  CSourceFolderPageWnd* SourcePage() { return source_; }
  CExportMultipleMailboxInLiveTargetPageWnd* TargetPage() { return target_; }
  CExportMultipleMailboxInLiveProfilePageWnd* ProfilePage() { return profile_; }
  CExportMultipleMailboxInLiveMappingPageWnd* MappingPage() { return mapping_; }
  CSourceFilterPageWnd* FilterPage() { return filter_; }
  CExportMultipleMailboxInLiveStatusPageWnd* StatusPage() { return status_; }

  // What the status page hands its worker, read when it becomes active.
  MultiStatusInputs StatusInputs();
  bool ConfirmStopBeforeClose();
  // The stop question; the tests answer it.
  std::function<bool(const std::string& question)> askStop;

 private:
  CSourceFolderPageWnd* source_;
  CExportMultipleMailboxInLiveTargetPageWnd* target_;
  CExportMultipleMailboxInLiveProfilePageWnd* profile_;
  CExportMultipleMailboxInLiveMappingPageWnd* mapping_;
  CSourceFilterPageWnd* filter_;
  CExportMultipleMailboxInLiveStatusPageWnd* status_;
};

}  // namespace restore

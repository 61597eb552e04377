// The export into one live store on the screen: the sheet over the console's fixture folder tree,
// driven through the source and filter pages to its target page as a user drives it; the form of
// an Office 365 command, the hosted box, a refusal, and Cancel and the window's close while a
// logon runs, with a screenshot of the target page; with the test mail server, a logon to a
// public-folder store that shows the mapping dialog and then the status page.
#include <gtest/gtest.h>
#include <wx/stattext.h>

#include <algorithm>
#include <fstream>

#include "common/targets/LiveMailboxTarget.h"

#include "platform/outlook/rdo/Rdo.h"
#include "platform/ui/wx/Dialogs.h"
#include "platform/ui/wx/Kit.h"
#include "restore_console/controls/wx/RidadoControls.h"
#include "restore_console/live/wx/LiveExportWizard.h"
#include "restore_console/mapping/wx/MappingDialogs.h"
#include "tests/platform/ui/gui/GuiTest.h"
#include "tests/restore_console/tree/TreeFixture.h"
#include "tests/restore_console/wizards/WizardSourceFrame.h"
#include "tests/support/OstervalSettings.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace restore;
using gui_test::Owned;
using wizard_test::SourceFrame;

// Stands in for the run: the wizard is tested here up to the moment it would start.
class RecordingStatusPage : public CRestoreStatusPageWnd {
 public:
  void OnCreate() override { new wxStaticText(this, wxID_ANY, "status", wxPoint(10, 10)); }
  // Zero on each call means this page never reports a finished run, and the two stop calls below
  // do nothing. A test can therefore check that the sheet reaches the status page without any
  // export starting.
  int IsProcessComplete() const override { return 0; }
  void SetStopProcessFlag(int) override {}
  void StopProcess() override {}
};

// Each test gets its own source tree, a frame built over it and a message box hook. The hook shows
// nothing: it records the text and answers at once, with yesNoAnswer_ for a Yes/No question and OK
// for the rest, so a refusal or a stop question cannot block the run and can be checked afterwards
// in messages_.
class LiveExportWizardGui : public ::testing::Test {
 protected:
  void SetUp() override {
    QV_SKIP_WITHOUT_DISPLAY();
    rdo::RegisterOutlookObjects();
    nodes_ = tree_test::BuildFixtureTree(main_);
    main_.SelectItem(nodes_.inbox);
    // The lambda captures the fixture, so it must not outlive it. The earlier hook is kept in
    // oldBox_ for TearDown to put back.
    oldBox_ = ui::SetMessageBoxHook([this](const ui::MessageBoxRequest& request) {
      messages_.push_back(request.text);
      return static_cast<int>(request.buttons == ui::MsgButtons::YesNo ? yesNoAnswer_ : ui::IDOK);
    });
  }
  void TearDown() override { ui::SetMessageBoxHook(oldBox_); }

  // Opens the wizard as the given menu command would: the command number selects the caption and
  // the export mode, and the sheet is then moved on to its target page. The sheet runs modeless so
  // that the test keeps control, and the caller owns the returned pointer, here through Owned.
  CExportInLiveExchangeSheet* Open(int command) {
    const LiveWizardOpener opener = FindLiveWizardOpener(command);
    auto* sheet = new CExportInLiveExchangeSheet(&frame_, &main_, new RecordingStatusPage, opener.caption);
    sheet->SetExportMode(opener.mode);
    sheet->StartModeless();
    sheet->SetSize(760, 560);
    // The source page fills while events are handled, so the test pumps them until the tree is
    // ready. Logic() is tested first, since the polling may begin before the page has it.
    EXPECT_TRUE(gui_test::RunUntil(
        [&] { return sheet->SourcePage()->Logic() && sheet->SourcePage()->Logic()->tree.IsReady(); }));
    // The first Next leaves the source page, the second the filter page. If either is refused, the
    // recorded box texts are printed as the reason.
    EXPECT_TRUE(sheet->Controller().Next()) << testing::PrintToString(messages_);
    EXPECT_TRUE(sheet->Controller().Next()) << testing::PrintToString(messages_);
    gui_test::Settle();
    EXPECT_EQ(sheet->Controller().GetActiveIndex(), kLivePageTarget);
    return sheet;
  }

  // Declared first, so it is in place before the other members are built and is destroyed after
  // them.
  testing_support::FolderVariableScope config_{"XDG_CONFIG_HOME"};
  ui::TreeModel main_;
  tree_test::FixtureNodes nodes_{};
  // Built from main_, which therefore has to stay declared above it.
  SourceFrame frame_{main_};
  ui::MessageBoxHook oldBox_;
  std::vector<std::string> messages_;
  // No is the preset, so a test that expects a question to be accepted has to set Yes itself.
  ui::MsgResult yesNoAnswer_ = ui::IDNO;
};

TEST_F(LiveExportWizardGui, AnOffice365CommandShowsItsFormAndTheHostedBoxRenamesTheMailbox) {
  Owned<CExportInLiveExchangeSheet> sheet(Open(32911));
  EXPECT_EQ(sheet->GetTitle(), "Export Items to Office 365 Public Folder");
  EXPECT_TRUE(sheet->FilterPage()->DuplicateBox()->IsShown());
  EXPECT_FALSE(sheet->SourcePage()->CustomBox()->IsShown());
  CExportInLiveExchangeTargetPageWnd* page = sheet->TargetPage();
  EXPECT_EQ(page->StoreList()->GetStringSelection(), "Office 365 Public Folder Store");
  EXPECT_EQ(page->MailboxRadio()->GetLabel(), "Migrate to selected mailbox (Office 365 Mailbox)");
  // Each way's radio is the caption of its group box, the progress line a description line.
  EXPECT_EQ(page->ProfileRadio()->GetParent(), page->FindWindow(1174));
  EXPECT_EQ(page->MailboxRadio()->GetParent(), page->FindWindow(1173));
  EXPECT_NE(dynamic_cast<CRidadoGroupStatic*>(page->FindWindow(1174)), nullptr);
  EXPECT_NE(dynamic_cast<CStaticDescreption*>(page->FindWindow(1114)), nullptr);
  EXPECT_TRUE(page->MailboxRadio()->GetValue());
  EXPECT_TRUE(page->UserEdit()->IsShown() && page->UserEdit()->IsEnabled());
  EXPECT_FALSE(page->ExchangeEdit()->IsShown());
  EXPECT_FALSE(page->HostedBox()->IsShown());
  EXPECT_FALSE(page->ProfileList()->IsEnabled());
  page->UserEdit()->SetValue("admin");
  // A user name without a domain keeps the sheet on the page. Comparing with a list of exactly one
  // text also shows that opening the sheet raised no box.
  EXPECT_FALSE(sheet->Controller().Next());
  EXPECT_EQ(messages_, std::vector<std::string>{kEnterOffice365UserLike});
  gui_test::Settle();
  gui_test::Screenshot(sheet.get(), "restore-live-target-page-office365");
  // The profile way: its controls on, the credentials off; the title keeps the command's mode.
  page->ProfileRadio()->SetValue(true);
  // Setting a wx radio button from code sends no event, so the handler is called by hand.
  page->OnProfileWay();
  EXPECT_TRUE(page->ProfileList()->IsEnabled());
  EXPECT_FALSE(page->UserEdit()->IsEnabled());
  // The user has no profile: the page says which way is left.
  EXPECT_EQ(page->ProfileList()->GetCount(), 0u);
  EXPECT_TRUE(page->NoProfileLabel()->IsShown());
  std::string hint = ui::FromWx(page->NoProfileLabel()->GetLabel());
  std::replace(hint.begin(), hint.end(), '\n', ' ');  // wrapped to the page
  EXPECT_EQ(hint, kLiveNoProfileHint);
  EXPECT_EQ(sheet->GetTitle(), "Export Items to Office 365 Public Folder");

  // A second sheet is opened while the first still exists; from here on page points into the new
  // one.
  Owned<CExportInLiveExchangeSheet> exchange(Open(32886));
  EXPECT_EQ(exchange->GetTitle(), "Export Items to Live Exchange Mailbox");
  page = exchange->TargetPage();
  EXPECT_TRUE(page->ExchangeEdit()->IsShown());
  EXPECT_FALSE(page->UserEdit()->IsShown());
  EXPECT_FALSE(page->HostedPasswordEdit()->IsEnabled());
  // The mailbox is filled in again before each change, so the test sees it emptied both when the
  // box is ticked and when it is cleared.
  for (bool checked : {true, false}) {
    page->MailboxEdit()->SetValue("anna");
    page->HostedBox()->SetValue(checked);
    page->OnHostedBox();
    EXPECT_EQ(page->MailboxEdit()->GetValue(), "");
    EXPECT_EQ(page->MailboxLabel()->GetLabel(), checked ? kLiveUserEmailLabel : kLiveMailboxLabel);
    EXPECT_EQ(page->HostedPasswordEdit()->IsEnabled(), checked);
  }
  gui_test::Settle();
  gui_test::Screenshot(exchange.get(), "restore-live-target-page-exchange");
}

// Four logons are run: Cancel and the window's close, each answered with Yes and with No. Neither
// way ends the sheet while the logon runs; the answer only decides which message follows when the
// logon ends.
TEST_F(LiveExportWizardGui, CancelAndCloseDuringALogonOnlyAskAndTheLogonsEndDecides) {
  Owned<CExportInLiveExchangeSheet> sheet(Open(32887));
  CExportInLiveExchangeTargetPageWnd* page = sheet->TargetPage();
  // No sign-in program is set for this mailbox: the logon fails on its thread.
  page->ExchangeEdit()->SetValue("EXCH01");
  page->MailboxEdit()->SetValue("anna@x.test");
  for (bool viaClose : {false, true}) {
    SCOPED_TRACE(viaClose ? "close" : "cancel");
    for (ui::MsgResult answer : {ui::IDYES, ui::IDNO}) {
      messages_.clear();
      // False is no refusal here: Next has started the logon, and the sheet stays on the target
      // page until that ends.
      EXPECT_FALSE(sheet->Controller().Next());
      const ui::WizardButtonStates& running = sheet->Controller().GetButtons();
      EXPECT_EQ(running.cancelText, kStatusStopText);
      EXPECT_FALSE(running.backEnabled || running.nextEnabled);
      EXPECT_FALSE(page->IsEnabled());
      // Set before the next line, because the hook answers while Cancel or CloseWindow is still
      // being called.
      yesNoAnswer_ = answer;
      EXPECT_FALSE(viaClose ? sheet->CloseWindow() : sheet->Controller().Cancel());
      EXPECT_EQ(sheet->Controller().GetResult(), ui::SheetResult::Running);
      // After Yes both ways out are disabled until the logon ends, so the question cannot be
      // raised a second time.
      if (answer == ui::IDYES) {
        EXPECT_FALSE(sheet->Controller().GetButtons().cancelEnabled);
        EXPECT_FALSE(sheet->Controller().GetButtons().closeEnabled);
        EXPECT_EQ(sheet->Controller().GetButtons().cancelText, kStatusCancelText);
      }
      // A timeout ends the test here, since the next round must not press Next while this logon is
      // still running.
      ASSERT_TRUE(gui_test::RunUntil([&] { return page->Logic().IsPageIdle(); }));
      gui_test::Settle();
      // Two boxes exactly: the stop question, then the outcome. Yes gives the stopped text; No
      // lets the logon go on to its own error.
      ASSERT_EQ(messages_.size(), 2u) << testing::PrintToString(messages_);
      EXPECT_EQ(messages_[0], kRestoreStopQuestion);
      if (answer == ui::IDYES) {
        EXPECT_EQ(messages_[1], kLiveStopped);
      } else {
        EXPECT_NE(messages_[1].find("No sign-in program"), std::string::npos) << messages_[1];
      }
      // Everything locked during the logon has to be back, or the next round could not press Next.
      const ui::WizardButtonStates& idle = sheet->Controller().GetButtons();
      EXPECT_TRUE(idle.cancelEnabled && idle.closeEnabled && idle.backEnabled && idle.nextEnabled);
      EXPECT_EQ(idle.cancelText, kStatusCancelText);
      EXPECT_TRUE(page->IsEnabled());
      EXPECT_EQ(page->ProgressText(), "");
      EXPECT_EQ(sheet->Controller().GetActiveIndex(), kLivePageTarget);
    }
  }
  // Idle again, Cancel closes at once.
  messages_.clear();
  EXPECT_TRUE(sheet->Controller().Cancel());
  EXPECT_TRUE(messages_.empty());
}

TEST_F(LiveExportWizardGui, APublicFolderLogonShowsTheMappingDialogAndMovesOnToTheStatusPage) {
  if (testing_support::Env("QV_IMAP_PORT").empty()) GTEST_SKIP() << "no IMAP server (QV_IMAP_PORT is not set)";
  const std::string user = "anna@qv.test";
  std::string password;
  {
    // The file is read as pairs of address and password separated by white space. If the user is
    // not in it, password stays empty and the check below ends the test.
    std::ifstream users(testing_support::Env("QV_IMAP_USERS_FILE"));
    std::string address, secret;
    while (users >> address >> secret)
      if (address == user) password = secret;
  }
  ASSERT_FALSE(password.empty());
  testing_support::WriteMailAccountSettingsForTestServer();

  Owned<CExportInLiveExchangeSheet> sheet(Open(32911));
  CExportInLiveExchangeTargetPageWnd* page = sheet->TargetPage();
  page->UserEdit()->SetValue(user);
  page->PasswordEdit()->SetValue(password);
  std::vector<std::string> offered;
  // The hook stands in for the modal loop and its return value is the dialog's result. A dialog
  // other than the mapping one is cancelled. It writes to the local variable offered, so it must
  // be removed before this function returns.
  const ui::ModalHook previousModal = ui::SetModalHook([&](wxDialog& dialog) {
    auto* mapping = dynamic_cast<CExportInLiveExchangePubMappingWnd*>(&dialog);
    if (!mapping) return static_cast<int>(wxID_CANCEL);
    offered = mapping->Logic().m_targetNames;
    mapping->Show();
    gui_test::Settle();
    gui_test::Screenshot(mapping, "restore-live-public-folder-mapping");
    mapping->OnOK();  // the preset target of every row
    return static_cast<int>(wxID_OK);
  });
  EXPECT_FALSE(sheet->Controller().Next());
  const bool movedOn = gui_test::RunUntil([&] { return sheet->Controller().GetActiveIndex() == kLivePageStatus; }, 30000);
  // Put back before the ASSERT below, which returns from the test on failure and would otherwise
  // leave a hook that refers to dead locals.
  ui::SetModalHook(previousModal);
  ASSERT_TRUE(movedOn) << testing::PrintToString(messages_);
  EXPECT_TRUE(messages_.empty()) << testing::PrintToString(messages_);
  EXPECT_NE(std::find(offered.begin(), offered.end(), "Team"), offered.end()) << testing::PrintToString(offered);
  CSourceFolderTree& tree = sheet->SourcePage()->Logic()->tree;
  EXPECT_TRUE(tree.mappingOn);
  // One source entry stands for all folders, so exactly one target belongs to it. The size is
  // asserted before element 0 is read.
  EXPECT_EQ(tree.mappingSources, std::vector<std::string>{kAllFoldersMapping});
  ASSERT_EQ(tree.mappingTargets.size(), 1u);
  EXPECT_NE(std::find(offered.begin(), offered.end(), tree.mappingTargets[0]), offered.end());
  EXPECT_EQ(page->Logic().GetLiveTarget()->TargetMode, kTargetOffice365PublicFolders);
  EXPECT_NE(page->Logic().GetLiveTarget()->TargetRootFolder.m_lpDispatch, nullptr);
}

}  // namespace

// The job wizard pages on the screen, each in a small sheet of its own, driven as a user drives
// them: the controls are filled, the boxes and buttons clicked, Next or the sheet's apply pressed,
// and the job read back. A screenshot of each page is kept.
#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/stattext.h>

#include <fstream>
#include <iterator>
#include <memory>

#include "backup_console/wizards/ItemFilterPage.h"
#include "backup_console/wizards/JobNamePage.h"
#include "common/filter/MessageClassDialog.h"
#include "backup_console/wizards/SettingsPage.h"
#include "common/jobs/JobDefinition.h"
#include "platform/ui/wx/Dialogs.h"
#include "platform/win/Files.h"
#include "tests/backup_console/wizards/WizardsTestWorld.h"
#include "tests/platform/ui/gui/GuiTest.h"

namespace {

using gui_test::Owned;

// The page under test, then a last page to move to.
class EndPage : public ui::KitPage {
 public:
  void OnCreate() override { new wxStaticText(this, wxID_ANY, "next page", wxPoint(10, 10)); }
};

class WizardPagesGui : public wizards_test::WizardsWorld {
 protected:
  void SetUp() override {
    old_ = ui::SetMessageBoxHook([this](const ui::MessageBoxRequest& request) {
      messages_.push_back(request.text);
      return static_cast<int>(ui::IDOK);
    });
  }
  void TearDown() override { ui::SetMessageBoxHook(old_); }

  Owned<ui::WizardSheet> Wizard(ui::KitPage* page, const std::string& caption) {
    Owned<ui::WizardSheet> sheet(new ui::WizardSheet(nullptr, "Create New Backup Job"));
    sheet->AddPage(page, caption);
    sheet->AddPage(new EndPage, "Status");
    sheet->EnableCaptionPanel(true);
    sheet->StartModeless();
    sheet->SetSize(820, 560);
    gui_test::Settle();
    return sheet;
  }
  static void Click(wxCheckBox* box) {
    box->SetValue(!box->GetValue());
    wxCommandEvent event(wxEVT_CHECKBOX, box->GetId());
    event.SetEventObject(box);
    event.SetInt(box->GetValue());
    box->ProcessWindowEvent(event);
  }

  ui::MessageBoxHook old_;
  std::vector<std::string> messages_;
};

TEST_F(WizardPagesGui, JobNamePageRefusesAFolderlessNameAndFillsTheJob) {
  wizards_test::WriteProjects({wizards_test::MakeProject("Contoso", "{AAAAAAAA-0000-0000-0000-000000000001}", true)});
  const std::string directory = program_ / "Backups";
  ASSERT_TRUE(win::CreateDirectory(directory));
  wizards_test::WriteDirectories({directory});
  auto logon = std::make_unique<wizards_test::FakeLogon>();
  logon->profiles = {"Outlook", "Work"};
  logon->defaultName = "Work";
  auto* page = new CPageCreateJobName(std::move(logon));
  auto sheet = Wizard(page, "Job Name");

  EXPECT_EQ(page->ProjectList()->GetStringSelection(), "Contoso");
  EXPECT_EQ(page->DirectoryList()->GetStringSelection(), directory);
  EXPECT_EQ(page->ProfileList()->GetStringSelection(), "Work");
  EXPECT_FALSE(page->ProfileList()->IsEnabled());
  EXPECT_FALSE(sheet->BackButton()->IsEnabled());

  page->NameField()->SetValue("..");
  EXPECT_FALSE(sheet->Controller().Next());
  EXPECT_EQ(messages_, std::vector<std::string>{kJobNameNotAFolderText});
  page->NameField()->SetValue("Nightly, Sales");
  gui_test::Screenshot(sheet.get(), "wizard-job-name");
  ASSERT_TRUE(sheet->Controller().Next());
  gui_test::Settle();
  EXPECT_EQ(sheet->Controller().GetActiveIndex(), 1);
  EXPECT_TRUE(sheet->BackButton()->IsEnabled());
  EXPECT_EQ(page->Job().header.strJobName, "Nightly Sales");
  EXPECT_EQ(page->Job().backupDirectory.strPath, directory);
  EXPECT_EQ(page->StatusLine()->GetLabel(), "");
}

TEST_F(WizardPagesGui, EditNameTabKeepsTheProjectAndTriesNoLogonUnlessAsked) {
  wizards_test::WriteProjects({wizards_test::MakeProject("Contoso", "{AAAAAAAA-0000-0000-0000-000000000001}", true)});
  const std::string directory = program_ / "Backups";
  ASSERT_TRUE(win::CreateDirectory(directory));
  wizards_test::WriteDirectories({program_ / "Other", directory});
  auto logon = std::make_unique<wizards_test::FakeLogon>();
  logon->profiles = {"Outlook", "Stored"};
  wizards_test::FakeLogon* tries = logon.get();
  auto* tab = new CPageEditJobName(std::move(logon));
  tab->StoredJob().header.strJobName = "Nightly";
  tab->StoredJob().header.strJobId = "{BBBBBBBB-0000-0000-0000-000000000001}";
  tab->StoredJob().header.strOutlookProfile = "Stored";
  tab->StoredJob().project.strProjectName = "Contoso";
  tab->StoredJob().backupDirectory.strPath = directory;
  Owned<ui::TabbedSheet> sheet(new ui::TabbedSheet(nullptr, "Edit Job"));
  sheet->AddPage(tab, "Job Name");
  sheet->StartModeless();
  sheet->SetSize(820, 560);
  gui_test::Settle();

  EXPECT_EQ(tab->NameField()->GetValue(), "Nightly");
  EXPECT_FALSE(tab->ProjectList()->IsShown());
  EXPECT_EQ(tab->DirectoryList()->GetStringSelection(), directory);
  EXPECT_TRUE(tab->UseProfileBox()->GetValue());
  EXPECT_FALSE(tab->ProfileList()->IsShown());
  EXPECT_EQ(tab->ProfileList()->GetStringSelection(), "Stored");
  gui_test::Screenshot(sheet.get(), "edit-job-name");

  tab->ProfileList()->SetSelection(0);
  JobDefinition edited;
  EXPECT_EQ(tab->ApplyToJob(edited), kApplyWritten) << testing::PrintToString(messages_);
  EXPECT_TRUE(tries->tries.empty());
  EXPECT_EQ(edited.header.strOutlookProfile, "Stored");
  EXPECT_EQ(edited.header.strJobId, "{BBBBBBBB-0000-0000-0000-000000000001}");

  tab->OnCheckConnection();
  EXPECT_TRUE(tab->ProfileList()->IsShown());
  EXPECT_EQ(tab->ApplyToJob(edited), kApplyWritten);
  EXPECT_EQ(tries->tries, std::vector<std::string>{"profile:Outlook"});
  EXPECT_EQ(edited.header.strOutlookProfile, "Outlook");
}

TEST_F(WizardPagesGui, ItemFilterPageWritesItsFiltersAndTheEditTabShowsThem) {
  JobDefinition job;
  auto* page = new CPageCreateJobItemFilter([&job] { return &job; });
  auto sheet = Wizard(page, "Item Filter");
  EXPECT_FALSE(page->ClassText()->IsEnabled());

  Click(page->ClassBox());
  Click(page->DateBox());
  Click(page->FolderBox());
  EXPECT_TRUE(page->FolderText()->IsEnabled());
  page->ClassText()->SetValue(";IPM.Note;;IPM.Task;");
  page->FromPicker()->SetDateTime(COleDateTime(2024, 1, 1, 0, 0, 0));
  page->ToPicker()->SetDateTime(COleDateTime(2024, 1, 31, 0, 0, 0));
  page->OnAddDateRange();
  page->OnAddDateRange();
  EXPECT_EQ(messages_, std::vector<std::string>{kDateRangeListedText});
  page->FolderText()->SetValue("Junk E-mail");
  page->OnAddFolder();
  page->FolderChoice()->SetSelection(1);
  gui_test::Settle();
  EXPECT_EQ(page->DateList()->Model().GetText(page->DateList()->Model().GetRowAt(0), 0), "01/01/2024");
  gui_test::Screenshot(sheet.get(), "wizard-item-filter");
  ASSERT_TRUE(sheet->Controller().Next()) << testing::PrintToString(messages_);
  EXPECT_EQ(job.itemFilter.messageClasses, (std::vector<std::string>{"IPM.Note", "IPM.Task"}));
  ASSERT_EQ(job.itemFilter.dateRanges.size(), 1u);
  EXPECT_EQ(job.itemFilter.dateRanges.front()->dtTo.GetDay(), 31);
  EXPECT_TRUE(job.itemFilter.bFoldersOn);
  EXPECT_FALSE(job.itemFilter.bFoldersInclude);

  // The edit tab of the same job: boxes checked, "Exclude" shown, the rows listed.
  Owned<ui::TabbedSheet> edit(new ui::TabbedSheet(nullptr, "Edit Job"));
  auto* tab = new CPageEditJobItemFilter([&job] { return &job; });
  edit->AddPage(tab, "Filter");
  edit->StartModeless();
  edit->SetSize(820, 560);
  gui_test::Settle();
  EXPECT_TRUE(tab->ClassBox()->GetValue() && tab->DateBox()->GetValue() && tab->FolderBox()->GetValue());
  EXPECT_TRUE(tab->FolderText()->IsEnabled());
  EXPECT_EQ(tab->FolderChoice()->GetStringSelection(), kExcludeText);
  EXPECT_EQ(tab->FolderList()->Model().GetRowCount(), 1u);
  gui_test::Screenshot(edit.get(), "edit-item-filter");
  JobDefinition edited;
  EXPECT_EQ(tab->ApplyToJob(edited), kApplyWritten);
  EXPECT_EQ(edited.itemFilter.GetDateRangeFilterText(), job.itemFilter.GetDateRangeFilterText());
}

TEST_F(WizardPagesGui, MessageClassPickerAddsAnOwnClassAndSavesIt) {
  Owned<CDlgMessageClass> dialog(new CDlgMessageClass(nullptr));
  dialog->Logic().m_strSelectedClasses = "ipm.note";
  dialog->FillRows();
  dialog->Show();
  gui_test::Settle();
  ASSERT_EQ(dialog->Grid()->Model().GetRowCount(), 11u);
  EXPECT_EQ(dialog->Grid()->Model().GetCheck(dialog->Grid()->Model().GetRowAt(4)), 1);
  EXPECT_FALSE(dialog->AddButton()->IsEnabled());
  dialog->ClassText()->SetValue("   IPM.Note.Custom");
  gui_test::Settle();
  EXPECT_EQ(dialog->ClassText()->GetValue(), "IPM.Note.Custom");
  EXPECT_TRUE(dialog->AddButton()->IsEnabled());
  dialog->OnAddClass();
  EXPECT_EQ(dialog->Grid()->Model().GetRowCount(), 12u);
  EXPECT_FALSE(dialog->AddButton()->IsEnabled());
  dialog->Grid()->ClickLine(11);
  gui_test::Settle();
  EXPECT_TRUE(dialog->RemoveButton()->IsEnabled());
  dialog->Grid()->ClickLine(0);
  gui_test::Settle();
  EXPECT_FALSE(dialog->RemoveButton()->IsEnabled());
  gui_test::Screenshot(dialog.get(), "message-class-picker");
  ASSERT_TRUE(dialog->OnOK());
  EXPECT_EQ(dialog->Logic().m_strSelectedClasses, "IPM.Note;IPM.Note.Custom");
  std::ifstream in(GetMessageClassFilePath(), std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "IPM.Note.Custom");
}

TEST_F(WizardPagesGui, SettingsPageListsFollowTheMailboxesAndNextWritesTheSettings) {
  JobDefinition job;
  for (int i = 0; i < 3; ++i) job.mailboxes.push_back(std::make_unique<ST_MAILBOX_DETAIL>());
  auto* page = new CPageCreateJobSettings([&job] { return &job; });
  auto sheet = Wizard(page, "Setting");
  EXPECT_EQ(page->MailboxThreads()->GetCount(), 3u);
  EXPECT_EQ(page->MailboxThreads()->GetStringSelection(), "3");
  EXPECT_EQ(page->ItemThreads()->GetStringSelection(), "30");
  EXPECT_EQ(page->Office365Attempts()->GetStringSelection(), "5");
  EXPECT_EQ(page->MapiAttempts()->GetStringSelection(), "10");
  EXPECT_EQ(page->SplitUnit()->GetStringSelection(), "GB");
  gui_test::Screenshot(sheet.get(), "wizard-settings");

  page->ItemThreads()->SetSelection(30 - 1);
  page->MailboxThreads()->SetSelection(3 - 1);
  page->SplitSize()->SetValue("51");
  EXPECT_FALSE(sheet->Controller().Next());
  EXPECT_EQ(messages_, std::vector<std::string>{kSplitGbText});
  page->SplitSize()->SetValue("700");
  page->SplitUnit()->SetSelection(0);
  ASSERT_TRUE(sheet->Controller().Next());
  EXPECT_EQ(job.settings.nMailboxThreads, 3);
  EXPECT_EQ(job.settings.nItemThreads, 30);
  EXPECT_EQ(job.settings.nSplitSize, 700);
  EXPECT_EQ(job.settings.nSplitUnit, kSplitUnitMegabytes);
  EXPECT_EQ(job.settings.nOffice365Attempts, 5);
  EXPECT_EQ(job.settings.nMapiAttempts, 10);
}

}  // namespace

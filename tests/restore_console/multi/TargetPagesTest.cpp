// The target mailbox list page and the migration profile page of the multi-mailbox export, driven
// without a display: the checks of what was typed, and (label imap) the fetches against the real
// delegate-rights program Osterval and the private Dovecot that ./test.sh starts, with the cache
// offer, the target logon, where the wizard goes, and the stop. The page's thread is the test's:
// its end message arrives through the thread's message loop as in the console.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "common/office365/Office365MailboxFetcher.h"
#include "common/office365/OstervalProtocol.h"
#include "common/session/TempProfile.h"
#include "platform/outlook/profiles/ProfileStore.h"
#include "platform/outlook/rdo/Rdo.h"
#include "platform/win/Files.h"
#include "platform/win/process/Process.h"
#include "platform/win/messaging/WindowsByTitle.h"
#include "restore_console/mapping/MailboxMappingPage.h"
#include "restore_console/mapping/MapMailboxes.h"
#include "restore_console/multi/ProfileChoices.h"
#include "restore_console/multi/ProfilePage.h"
#include "restore_console/multi/TargetListPage.h"
#include "tests/platform/outlook/rdo/RdoTestUtil.h"
#include "tests/restore_console/mapping/MappingTestUtil.h"
#include "tests/support/MailUsers.h"
#include "tests/support/OstervalSettings.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace restore;
using com::Variant;
using testing::ElementsAre;
using testing_support::Env;
namespace fs = std::filesystem;

constexpr char kManualQuestion[] = "Please be informed that fetching all mailbox list from Office 365";

// The page's window as the tests see it: every call recorded.
class RecordingView : public ITargetListPageView {
 public:
  std::vector<std::string> messages;
  std::vector<bool> idleSwitches;
  int shownPage = -1;
  bool mappingRefresh = false, mappingBack = false, stopShown = false;
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  void SetWizardPageIdle(bool idle) override { idleSwitches.push_back(idle); }
  void ShowStopRequested() override { stopShown = true; }
  void SetStatusText(const std::string& text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    statusTexts_.push_back(text);
  }
  void SetMappingRefresh() override { mappingRefresh = true; }
  void SetMappingBackPage() override { mappingBack = true; }
  void ShowWizardPage(int index) override { shownPage = index; }
  std::vector<std::string> StatusTexts() {
    std::lock_guard<std::mutex> lock(mutex_);
    return statusTexts_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> statusTexts_;
};

// The worker's boxes: recorded, questions answered Yes when their text begins with one of `yes`.
class RecordingPrompt {
 public:
  std::vector<std::string> yes;
  WorkerPrompt Prompt() {
    return [this](const std::string& text, const std::string& caption, ui::MsgButtons buttons) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (buttons == ui::MsgButtons::Ok) {
        messages_.push_back(text);
        return int(ui::IDOK);
      }
      EXPECT_EQ(caption, "Confirmation");
      questions_.push_back(text);
      for (const std::string& prefix : yes)
        if (text.rfind(prefix, 0) == 0) return int(ui::IDYES);
      return int(ui::IDNO);
    };
  }
  std::vector<std::string> Messages() {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
  }
  std::vector<std::string> Questions() {
    std::lock_guard<std::mutex> lock(mutex_);
    return questions_;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.clear();
    questions_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> messages_, questions_;
};

// Handles the thread's messages until the page is idle again (its end message has been handled).
// `tick` runs between messages; a timer on the page's window wakes the loop for it.
template <typename Page>
void RunUntilIdle(Page& page, bool (Page::*idle)() const, const std::function<void()>& tick = nullptr) {
  if (tick) win::SetTimer(page.GetTaskWindow(), 1, 50);
  win::MSG msg;
  while (!(page.*idle)() && win::GetMessage(msg)) {
    win::DispatchMessage(msg);
    if (tick) tick();
  }
  if (tick) win::KillTimer(page.GetTaskWindow(), 1);
}

TEST(TargetListPageChecks, FirstFailedCheckIsShownAndNothingStarts) {
  struct Case {
    const char* what;
    TargetListInput input;
    std::string message;
  };
  auto office = [](std::string user, std::string password, std::string server = "outlook.office365.com") {
    TargetListInput input;
    input.office365User = std::move(user);
    input.office365Password = std::move(password);
    input.server = std::move(server);
    return input;
  };
  TargetListInput profileNone;
  profileNone.sourceChoice = 0;
  TargetListInput galNone = profileNone;
  galNone.addressList = 1;
  TargetListInput latestNone = office("a@b.c", "pw");
  latestNone.latestOutlook = 1;
  const Case cases[] = {
      // No profile is listed at all: the page says what to do instead of asking for a choice.
      {"profile source without a profile", profileNone, kTextNoProfileForList},
      {"address list without a profile", galNone, kTextNoProfileForList},
      {"no user", office("  ", "pw"), kEnterOffice365User},
      {"user without @", office("admin", "pw"), kEnterOffice365UserLike},
      {"blank password", office("x@y", "   "), kEnterOffice365Password},
      {"no server", office("@anywhere", "pw", " "), kTextEnterOffice365Server},
      {"plain http server", office("a@b.c", "pw", "http://mail.example.com"), kTextOffice365ServerForm},
      {"server with a path outside https", office("a@b.c", "pw", "mail.example.com/x"), kTextOffice365ServerForm},
      {"latest Outlook without its profile", latestNone, kTextNoProfileForList},
  };
  for (const Case& c : cases) {
    RecordingView view;
    CExportMultipleMailboxInLiveTargetPage page(view, nullptr);
    page.input = c.input;
    EXPECT_EQ(page.OnWizardNext().kind, ui::WizardMove::Stay) << c.what;
    EXPECT_EQ(view.messages, std::vector<std::string>{c.message}) << c.what;
    EXPECT_TRUE(view.idleSwitches.empty()) << c.what << ": a fetch was started";
    EXPECT_TRUE(page.IsTargetListIdle()) << c.what;
  }
  EXPECT_TRUE(std::string(kEnterOffice365UserLike).rfind("Please Enter the Office 365 username like", 0) == 0);

  // What passes: the texts trimmed, an https address as the server.
  RecordingView view;
  CExportMultipleMailboxInLiveTargetPage page(view, nullptr);
  page.input = office("  admin@qv.test ", " secret ", " https://outlook.office365.com/PowerShell ");
  EXPECT_EQ(page.ValidateTargetListInput(), "");
  EXPECT_EQ(page.input.office365User, "admin@qv.test");
  EXPECT_EQ(page.input.office365Password, "secret");
  EXPECT_EQ(page.input.server, "https://outlook.office365.com/PowerShell");

  struct Source {
    int choice, addressList;
    int32_t source;
    bool fromProfile;
    const char* note;
  };
  for (const Source& s : {Source{1, 0, kListSourceOffice365, false, kTextNoteStores},
                          Source{0, 0, kListSourceProfileStores, true, kTextNoteStores},
                          Source{0, 1, kListSourceProfileAddressList, true, kTextNoteAddressList}}) {
    page.input.sourceChoice = s.choice;
    page.input.addressList = s.addressList;
    EXPECT_EQ(page.GetMailboxListSource(), s.source);
    EXPECT_EQ(page.GetTargetListKind(), s.source);
    int mode = 0;
    EXPECT_EQ(page.GetTargetMailboxMode(&mode), s.fromProfile);
    EXPECT_EQ(mode, kTargetOffice365Mailbox);
    EXPECT_FALSE(page.HasServerList());
    if (s.choice == 0) {
      EXPECT_EQ(page.NoteText(), s.note);
    }
  }
}

// The profile lists of both pages with their New, Edit and Remove buttons, over the real profile
// objects with a private profile store and account dialogs that answer as a user would: a new
// profile gets its account and is selected, Edit shows the selected profile's account, Remove asks
// first; a page without any profile says what to do.
class ProfileChoicesTest : public rdo_test::RdoTest {
 protected:
  void SetUp() override {
    rdo::SetAccountDialogs(
        [this](const std::string& profile, int32_t, rdo::MailAccount& account) {
          dialogs.push_back("add " + profile);
          account.mailbox = "dmitri@qv.test";
          account.password = "Geheim";
          return true;
        },
        [this](const std::string& profile, int32_t, rdo::MailAccount& account) {
          dialogs.push_back("settings " + profile + " " + account.mailbox);
          return false;
        });
  }
  void TearDown() override { rdo::SetAccountDialogs(nullptr, nullptr); }

  static void AddProfile(const std::string& name) {
    COleDispatchDriver profiles = rdo_test::Create(rdo::kProfilesProgId);
    rdo_test::Call(profiles, rdo::Profiles::Add, {Variant(name), Variant(false), Variant(false), Variant(0)});
  }
  static const profiles::Profile* Stored(profiles::ProfileList& list, const std::string& name) {
    std::string error;
    EXPECT_TRUE(profiles::ProfileStore().Load(list, error)) << error;
    return list.FindByName(name);
  }

  std::vector<std::string> dialogs;
};

TEST_F(ProfileChoicesTest, NewEditAndRemoveChangeTheProfilesTheListOffers) {
  AddProfile("Work");  // the default
  AddProfile("Archive");
  CProfileChoices choices;
  choices.Refresh();
  EXPECT_THAT(choices.Names(), ElementsAre("Work", "Archive"));
  EXPECT_EQ(choices.SelectedName(), "Work");

  // New: a cancelled name makes nothing; a name makes the profile, its account by the dialog, and
  // selects it.
  EXPECT_FALSE(choices.New([](std::string&) { return false; }, 0));
  EXPECT_TRUE(dialogs.empty());
  EXPECT_TRUE(choices.New(
      [](std::string& name) {
        name = "Migration";
        return true;
      },
      0));
  EXPECT_THAT(choices.Names(), ElementsAre("Work", "Archive", "Migration"));
  EXPECT_EQ(choices.SelectedName(), "Migration");
  profiles::ProfileList list;
  const profiles::Profile* made = Stored(list, "Migration");
  ASSERT_NE(made, nullptr);
  ASSERT_EQ(made->services.size(), 1u);
  EXPECT_EQ(made->services[0].kind, profiles::kLiveMailboxService);
  EXPECT_EQ(made->services[0].mailbox, "dmitri@qv.test");

  // Edit: the account settings of the profile named, with its account.
  choices.Edit("Migration", 0);
  EXPECT_THAT(dialogs, ElementsAre("add Migration", "settings Migration dmitri@qv.test"));

  // Remove: asked first; No keeps the profile, Yes removes it and selects the first entry.
  std::vector<std::string> questions;
  EXPECT_FALSE(choices.Remove("Migration", [&](const std::string& question) {
    questions.push_back(question);
    return false;
  }));
  EXPECT_NE(Stored(list, "Migration"), nullptr);
  EXPECT_TRUE(choices.Remove("Migration", [&](const std::string& question) {
    questions.push_back(question);
    return true;
  }));
  EXPECT_THAT(questions, ElementsAre("Are you sure you want to remove \"Migration\" Profile?",
                                     "Are you sure you want to remove \"Migration\" Profile?"));
  EXPECT_EQ(Stored(list, "Migration"), nullptr);
  EXPECT_THAT(choices.Names(), ElementsAre("Work", "Archive"));
  EXPECT_EQ(choices.SelectedIndex(), 0);
}

// Without a profile the pages say what to do, on the page and on Next; with one, Next asks for a
// choice only while none is made. A temporary profile of the suite counts as none.
TEST_F(ProfileChoicesTest, PagesWithoutAProfileSayWhatToDo) {
  CRDOFolderHelper helper;
  std::string temporary, pst, error;
  ASSERT_TRUE(CreateTempPSTProfile(helper, temporary, pst, std::string(), error)) << error;
  RecordingView view;
  CExportMultipleMailboxInLiveTargetPage target(view, nullptr);
  CExportMultipleMailboxInLiveProfilePage profile(view, target, nullptr);
  target.input.sourceChoice = 0;
  profile.input.profileChoice = 0;
  profile.input.validateUser = "u@x";
  const struct {
    std::function<void()> refresh;
    std::function<std::string()> hint, check;
    const char* noProfile;
  } pages[] = {
      {[&] { target.RefreshProfiles(); }, [&] { return target.NoProfileHint(); },
       [&] { return target.ValidateTargetListInput(); }, kTextNoProfileForList},
      {[&] { profile.RefreshProfiles(); }, [&] { return profile.NoProfileHint(); },
       [&] { return profile.CheckProfileInput(); }, kTextNoProfileForMigration},
  };
  for (const auto& page : pages) {
    page.refresh();
    EXPECT_EQ(page.hint(), page.noProfile);
    EXPECT_EQ(page.check(), page.noProfile);
  }
  AddProfile("Work");
  for (const auto& page : pages) {
    page.refresh();
    EXPECT_EQ(page.hint(), "");
    EXPECT_EQ(page.check(), kTextSelectProfile) << "a profile is listed, none chosen";
  }
  RemovePSTProfileByName(helper, temporary);
}

TEST(ProfilePageChecks, InputChecksAndTheValidateUsersMailbox) {
  struct Case {
    ProfilePageInput input;
    std::string message;
  };
  const Case cases[] = {
      {{0, "", "u@x", "", ""}, kTextNoProfileForMigration},  // none is listed
      {{0, "Work", "", "", ""}, kTextSelectValidateUser},
      {{0, "Work", "u@x", "", ""}, ""},
      {{1, "", "", "", "pw"}, kEnterOffice365User},
      {{1, "", "", "user", "pw"}, kEnterOffice365UserLike},
      {{1, "", "", "us@er", ""}, kEnterOffice365Password},
      {{1, "", "", "@", "pw"}, ""},
  };
  RecordingView view;
  CExportMultipleMailboxInLiveTargetPage owner(view, nullptr);
  CExportMultipleMailboxInLiveProfilePage page(view, owner, nullptr);
  for (const Case& c : cases) {
    page.input = c.input;
    EXPECT_EQ(page.CheckProfileInput(), c.message) << c.input.profile << "/" << c.input.office365User;
  }

  // Two server entries; the user of the second is found there, with that entry's name; an
  // archive row carrying the same address is passed over.
  ExchangeList list;
  for (const char* name : {"EX1", "EX2"}) {
    auto entry = std::make_unique<ST_EXCHANGE>();
    entry->strName = name;
    list.push_back(std::move(entry));
  }
  auto add = [](ST_EXCHANGE& entry, const std::string& display, const std::string& address, const std::string& owner) {
    auto record = std::make_shared<ST_MAILBOX_DETAIL>();
    record->strDisplayName = display;
    record->strEmailAddress = address;
    record->strMailboxKind = owner;
    entry.mailboxes.push_back(record);
  };
  add(*list.front(), "Anna", "anna@qv.test", "");
  add(*list.back(), "(Archive) - Bert", "bert@qv.test", "bert@qv.test");
  add(*list.back(), "Bert", "bert@qv.test", "");
  const ValidateUserMailbox bert = FindValidateUserMailbox(&list, "  BERT@qv.test ");
  ASSERT_TRUE(bert.record);
  EXPECT_EQ(bert.serverName, "EX2");
  EXPECT_EQ(bert.record->strDisplayName, "Bert");
  EXPECT_EQ(FindValidateUserMailbox(&list, "anna").serverName, "EX1");
  EXPECT_FALSE(FindValidateUserMailbox(&list, "carl").record);
  EXPECT_FALSE(FindValidateUserMailbox(nullptr, "anna").record);

  EXPECT_EQ(MakeProfileNotOnlineText("Work", "u@x"),
            "\"Work\" is not an online profile, or may be profile cannot validate given \"u@x\" user mailbox. Please "
            "select another Profile, or change the Validate User.");
}

// ---- against Osterval and the private Dovecot ----

class TargetPagesLive : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = testing_support::WriteOstervalSettingsForTestServer(config_.path());
    admin_ = Env("QV_IMAP_ADMIN");
    adminPassword_ = Env("QV_IMAP_ADMIN_PASSWORD");
    if (server_.empty() || Env("QV_IMAP_PORT").empty() || admin_.empty())
      GTEST_SKIP() << "no IMAP server (QV_DOVEADM_URL is not set)";
    ASSERT_TRUE(win::CopyFile(QV_OSTERVAL_PROGRAM, program_ / kOstervalProgramName, false));
    ASSERT_EQ(::chmod((program_ / kOstervalProgramName).c_str(), 0755), 0);
    ::setenv("QV_OSTERVAL_COMMAND_LOG", commandLog().c_str(), 1);
    rdo::RegisterOutlookObjects();
    testing_support::WriteMailAccountSettingsForTestServer();
  }
  void TearDown() override {
    StopOsterval();
    ::unsetenv("QV_OSTERVAL_COMMAND_LOG");
    ::unsetenv("QV_OSTERVAL_STEP_DELAY_MS");
  }

  // Ends the program the page started (it keeps its settings, the step delay among them, for as
  // long as it runs) and waits until it is gone.
  void StopOsterval() {
    if (win::HWND window = win::FindWindowByTitle(kOstervalWindowTitle)) {
      if (const int pid = win::GetWindowProcessId(window); pid > 0) {
        ::kill(pid, SIGTERM);
        win::WaitForProcess(pid, 10000);
      }
    }
  }
  std::string commandLog() const { return scratch_ / "commands.log"; }
  std::vector<uint32_t> Commands() {
    std::vector<uint32_t> codes;
    std::istringstream lines(testing_support::ReadTextFile(commandLog()));
    for (unsigned long long code, wParam, bytes; lines >> code >> wParam >> bytes;) codes.push_back(uint32_t(code));
    return codes;
  }
  bool Sent(uint32_t code) {
    const std::vector<uint32_t> codes = Commands();
    return std::find(codes.begin(), codes.end(), code) != codes.end();
  }
  void ExpectPasswordNowhere(const std::string& secret) {
    for (const std::string& root : {program_.path(), config_.path()})
      for (auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file() && entry.path().filename() != kOstervalProgramName) {
          EXPECT_EQ(testing_support::ReadTextFile(entry.path()).find(secret), std::string::npos)
              << entry.path() << " holds the password";
          EXPECT_EQ(entry.path().string().find(secret), std::string::npos);
        }
  }
  // A profile whose mailbox service logs `user` on with that user's password.
  static void MakeProfile(const std::string& name, const std::string& user, const std::string& password) {
    COleDispatchDriver profiles = rdo_test::Create(rdo::kProfilesProgId);
    COleDispatchDriver profile =
        rdo_test::Call(profiles, rdo::Profiles::Add, {Variant(name), Variant(false), Variant(false), Variant(0)});
    COleDispatchDriver service =
        rdo_test::Call(rdo_test::Get(profile, rdo::Profile::Services), rdo::Services::Add,
                       {Variant(std::string(profiles::kLiveMailboxService)), Variant(user), Variant(false), Variant(0)});
    COleDispatchDriver bag = rdo_test::Create(rdo::kPropertyBagProgId);
    rdo_test::Do(bag, rdo::PropertyBag::SetProperty, {Variant(int32_t(profiles::kTagProfileUser)), Variant(user)});
    rdo_test::Do(bag, rdo::PropertyBag::SetProperty, {Variant(int32_t(profiles::kTagLogonPassword)), Variant(password)});
    rdo_test::Do(service, rdo::Service::Configure,
                 {Variant(0), Variant(0), Variant(static_cast<com::Dispatch*>(bag.m_lpDispatch))});
  }
  void Office365Input(CExportMultipleMailboxInLiveTargetPage& page, const std::string& password) {
    page.input.sourceChoice = 1;
    page.input.office365User = admin_;
    page.input.office365Password = password;
    page.input.server = server_;
    page.input.grantFullAccess = 0;
  }
  static std::vector<std::string> Addresses(const ExchangeList* list) {
    std::vector<std::string> addresses;
    if (list)
      for (const auto& entry : *list)
        for (const auto& record : entry->mailboxes) addresses.push_back(record->strDisplayName + "|" + record->strEmailAddress);
    return addresses;
  }

  testing_support::RuntimeFolderScope runtime_;
  testing_support::FolderVariableScope config_{"XDG_CONFIG_HOME"};
  testing_support::FolderVariableScope temp_{"TMPDIR"};
  testing_support::ProgramFolderScope program_;
  testing_support::TempDir scratch_;
  std::string server_, admin_, adminPassword_;
  RecordingView view_;
  RecordingPrompt prompt_;
};

TEST_F(TargetPagesLive, Office365ListThroughOstervalThenTheCachedListOnTheNextFetch) {
  CExportMultipleMailboxInLiveTargetPage page(view_, prompt_.Prompt());
  page.OnInitDialog();
  Office365Input(page, "  " + adminPassword_ + " ");  // trimmed before it goes anywhere
  ASSERT_EQ(page.OnWizardNext().kind, ui::WizardMove::Stay);
  RunUntilIdle(page, &CExportMultipleMailboxInLiveTargetPage::IsTargetListIdle);

  EXPECT_TRUE(prompt_.Messages().empty()) << prompt_.Messages().front();
  ASSERT_EQ(prompt_.Questions().size(), 1u);
  EXPECT_EQ(prompt_.Questions()[0].rfind(kManualQuestion, 0), 0u) << "no cache yet: only the fetch's question";
  EXPECT_EQ(page.FetchResult(), 1);
  EXPECT_EQ(page.SessionResult(), 1);
  EXPECT_EQ(view_.shownPage, kMultiPageMapping);
  EXPECT_TRUE(view_.mappingRefresh);
  EXPECT_TRUE(view_.mappingBack);
  EXPECT_EQ(view_.idleSwitches, (std::vector<bool>{false, true}));
  const std::vector<std::string> status = view_.StatusTexts();
  EXPECT_NE(std::find(status.begin(), status.end(), kTextFetchingOffice365), status.end());
  EXPECT_NE(std::find(status.begin(), status.end(), kTextInitCredentialSession), status.end());
  EXPECT_EQ(status.back(), "");
  EXPECT_TRUE(Sent(kOstervalFetchAllMailboxes));

  const ExchangeList* list = page.GetTargetExchangeList();
  ASSERT_TRUE(list && list->size() == 1u);
  EXPECT_EQ(list->front()->strName, "Office 365");
  const std::vector<std::string> fetched = Addresses(list);
  EXPECT_NE(std::find_if(fetched.begin(), fetched.end(), [&](const std::string& a) { return a.find("|" + admin_) != std::string::npos; }),
            fetched.end());
  // The Office 365 entry is named otherwise than the session: the session's entry is the last one.
  EXPECT_EQ(page.GetCurrentTargetExchange(), list->front().get());
  ASSERT_NE(page.GetTargetSession(), nullptr);
  EXPECT_TRUE(page.GetTargetSession()->TargetRootFolder.m_lpDispatch);
  EXPECT_EQ(page.GetLiveTarget(), page.GetTargetSession());
  const std::string cache = GetMailboxListCachePath(MakeMailboxListCacheKey(MailboxListSourceKind::Office365, admin_));
  EXPECT_TRUE(win::PathExists(cache));
  ExpectPasswordNowhere(adminPassword_);

  // The next fetch with the same administrator offers the old list; Yes takes it, and the
  // delegate-rights program is not asked for the list again.
  prompt_.Clear();
  prompt_.yes = {"The credentials you have entered has been used earlier."};
  std::ofstream(commandLog(), std::ios::trunc).close();
  view_.shownPage = -1;
  ASSERT_EQ(page.OnWizardNext().kind, ui::WizardMove::Stay);
  RunUntilIdle(page, &CExportMultipleMailboxInLiveTargetPage::IsTargetListIdle);
  EXPECT_EQ(prompt_.Questions(), std::vector<std::string>{MailboxListCacheQuestion(MailboxListSourceKind::Office365)});
  EXPECT_EQ(Addresses(page.GetTargetExchangeList()), fetched);
  EXPECT_FALSE(Sent(kOstervalFetchAllMailboxes));
  EXPECT_FALSE(Sent(kOstervalOpenSession));
  EXPECT_EQ(view_.shownPage, kMultiPageMapping);
}

TEST_F(TargetPagesLive, TargetLogonThatFailsLeadsToTheProfilePageWhichOpensTheSessionEitherWay) {
  CExportMultipleMailboxInLiveTargetPage page(view_, prompt_.Prompt());
  page.OnInitDialog();
  // The list comes through Osterval; the target logon goes to a port where nothing listens.
  testing_support::WriteMailAccountSettingsForTestServer("1");
  Office365Input(page, adminPassword_);
  ASSERT_EQ(page.OnWizardNext().kind, ui::WizardMove::Stay);
  RunUntilIdle(page, &CExportMultipleMailboxInLiveTargetPage::IsTargetListIdle);
  EXPECT_EQ(page.FetchResult(), 1);
  EXPECT_EQ(page.SessionResult(), 0);
  EXPECT_EQ(view_.shownPage, kMultiPageMigrationProfile);
  EXPECT_FALSE(view_.mappingBack);
  EXPECT_TRUE(prompt_.Messages().empty()) << "the failed target logon shows nothing";
  EXPECT_EQ(page.GetLiveTarget(), nullptr) << "no session is handed on";

  testing_support::WriteMailAccountSettingsForTestServer();
  MakeProfile("Administrator", admin_, adminPassword_);
  RecordingView profileView;
  CExportMultipleMailboxInLiveProfilePage profile(profileView, page, prompt_.Prompt());
  profile.OnInitDialog();
  profile.OnSetActive();
  EXPECT_EQ(profile.input.office365User, admin_);
  EXPECT_EQ(profile.NoteText(), MakeProfileNoteText(admin_));
  ASSERT_GE(profile.ValidateUserIndex(), 0);
  EXPECT_EQ(profile.UserAddresses()[profile.ValidateUserIndex()], admin_);
  EXPECT_NE(std::find(profile.ProfileNames().begin(), profile.ProfileNames().end(), "Administrator"),
            profile.ProfileNames().end());

  struct Case {
    const char* what;
    ProfilePageInput input;
    int page;             // where the wizard goes; -1 stays
    std::string message;  // the worker's box
  };
  const Case cases[] = {
      {"a wrong password", {1, "", "", admin_, "wrong-" + adminPassword_}, -1, ""},
      {"a profile whose user is not listed", {0, "Administrator", "nobody@qv.test", "", ""}, -1,
       MakeProfileNotOnlineText("Administrator", "nobody@qv.test")},
      {"the administrator's credentials", {1, "", "", admin_, adminPassword_}, kMultiPageMapping, ""},
      {"the existing profile, proved by the administrator's mailbox", {0, "Administrator", admin_, "", ""},
       kMultiPageMapping, ""},
  };
  for (const Case& c : cases) {
    prompt_.Clear();
    profileView.shownPage = -1;
    profile.input = c.input;
    CLiveMailboxTarget* before = page.GetTargetSession();
    ASSERT_EQ(profile.OnWizardNext().kind, ui::WizardMove::Stay) << c.what;
    RunUntilIdle(profile, &CExportMultipleMailboxInLiveProfilePage::IsIdle);
    EXPECT_EQ(profileView.shownPage, c.page) << c.what;
    EXPECT_NE(page.GetTargetSession(), before) << c.what << ": the session is renewed on every Next";
    const std::vector<std::string> messages = prompt_.Messages();
    if (c.page == kMultiPageMapping) {
      EXPECT_TRUE(messages.empty()) << c.what;
      EXPECT_EQ(page.GetTargetSession()->MailboxListSource, kMailboxListByNameAlt);
      EXPECT_TRUE(page.GetTargetSession()->TargetRootFolder.m_lpDispatch) << c.what;
      EXPECT_FALSE(profile.RefreshPending());
    } else {
      ASSERT_EQ(messages.size(), 1u) << c.what;
      if (!c.message.empty()) {
        EXPECT_EQ(messages[0], c.message);
      }
      EXPECT_EQ(messages[0].find(adminPassword_), std::string::npos);
    }
  }
  EXPECT_EQ(profile.OnWizardBack().page, kMultiPageTargetList);
  EXPECT_TRUE(profile.RefreshPending());
}

// The mailboxes added by hand (the fetch's question answered Yes): the administrator's mailbox and
// its archive row, which names him as its owner; so the migration profile page offers him once.
TEST_F(TargetPagesLive, TheManualWayListsTheAdministratorOnceWithHisArchive) {
  CExportMultipleMailboxInLiveTargetPage page(view_, prompt_.Prompt());
  page.OnInitDialog();
  testing_support::WriteMailAccountSettingsForTestServer("1");  // the target logon fails
  Office365Input(page, adminPassword_);
  prompt_.yes = {kManualQuestion};
  ASSERT_EQ(page.OnWizardNext().kind, ui::WizardMove::Stay);
  RunUntilIdle(page, &CExportMultipleMailboxInLiveTargetPage::IsTargetListIdle);
  ASSERT_EQ(page.FetchResult(), 1);
  EXPECT_FALSE(Sent(kOstervalFetchAllMailboxes));
  const ExchangeList* list = page.GetTargetExchangeList();
  ASSERT_TRUE(list && list->size() == 1u);
  std::vector<std::string> rows;
  for (const auto& record : list->front()->mailboxes)
    rows.push_back(record->strDisplayName + "|" + record->strEmailAddress + "|" + GetArchiveOwner(*record));
  EXPECT_EQ(rows, (std::vector<std::string>{admin_ + "|" + admin_ + "|", "(Archive) - " + admin_ + "|" + admin_ + "|" + admin_}));

  ASSERT_EQ(view_.shownPage, kMultiPageMigrationProfile);
  RecordingView profileView;
  CExportMultipleMailboxInLiveProfilePage profile(profileView, page, prompt_.Prompt());
  profile.OnInitDialog();
  profile.OnSetActive();
  EXPECT_EQ(profile.UserAddresses(), std::vector<std::string>{admin_});
}

// "Grant full access rights of all Mailboxes to given user" covers every row the user checks on
// the mapping page, mailboxes added by hand too: before the validation opens them, the target
// list page has the delegate-rights program grant the administrator each one (once in the
// wizard), and a grant that failed is named in its row. Without the box nothing is granted, and
// the mailbox says it takes nothing.
TEST_F(TargetPagesLive, TheGrantBoxCoversTheMailboxesAddedByHand) {
  for (const int grantBox : {0, 1}) {
    SCOPED_TRACE(grantBox);
    // No other test grants the administrator full access to every mailbox meanwhile, this user
    // included (MailUsers.h).
    const testing_support::ServerRightsLock rightsStayAsGranted;
    const testing_support::TestMailUser user = testing_support::AddTestMailUser("grant-by-hand");
    const std::string missing = "missing-" + user.address;
    RecordingView view;
    CExportMultipleMailboxInLiveTargetPage page(view, prompt_.Prompt());
    page.OnInitDialog();
    Office365Input(page, adminPassword_);
    page.input.grantFullAccess = grantBox;
    prompt_.yes = {kManualQuestion};
    ASSERT_EQ(page.OnWizardNext().kind, ui::WizardMove::Stay);
    RunUntilIdle(page, &CExportMultipleMailboxInLiveTargetPage::IsTargetListIdle);
    ASSERT_EQ(page.SessionResult(), 1) << testing::PrintToString(prompt_.Messages());

    // Two backup files, each mapped to a mailbox added in "Map Mailboxes".
    mapping_test::FakeSourcePage source({"first", "second"}, {"first", "second"});
    mapping_test::RecordingView mappingView;
    CExportMultipleMailboxInLiveMappingPage mapping(mappingView);
    mapping.sourcePage = [&] { return &source.page; };
    mapping.targetPage = [&]() -> IMailboxTargetListPage* { return &page; };
    mapping.OnInitDialog();
    mapping.OnSetActive();
    CDlgMapMailboxes dialog;
    dialog.m_pTargetEntry = mapping.GetCurrentTargetEntry();
    dialog.m_pOwnTargetEntry = &mapping.OwnTargetEntry();
    dialog.OnInitDialog(400);
    ui::GridModel& grid = mapping.Grid().Model();
    for (const auto& [file, address] : {std::pair{std::string("first"), user.address}, std::pair{std::string("second"), missing}}) {
      dialog.m_strTypedAddress = address;
      dialog.OnAddMailbox(mappingView);
      grid.SetValue(grid.FindRow({{kColMapSource, file}}), kColMapTarget, address);
    }
    const auto validate = [&] {
      std::ofstream(commandLog(), std::ios::trunc).close();
      mappingView.answers = {true};
      mapping.OnValidateTarget();
      ASSERT_TRUE(mapping.IsValidating());
      ASSERT_EQ(win::WaitForEvent(mapping.ValidationEndedEvent(), 60000, true), win::WAIT_OBJECT_0);
    };
    const auto validation = [&](const std::string& file) {
      return grid.GetText(grid.FindRow({{kColMapSource, file}}), kColMapValidation);
    };
    ASSERT_NO_FATAL_FAILURE(validate());
    if (grantBox == 1) {
      EXPECT_TRUE(Sent(kOstervalAddFullAccess));
      EXPECT_EQ(validation("first"), kMappingValidMailbox);
      EXPECT_EQ(validation("second").rfind(kFullAccessNotGranted, 0), 0u) << validation("second");
      EXPECT_NE(validation("second").find(missing), std::string::npos) << validation("second");
      // A mailbox granted once is not granted again.
      grid.SetCheck(grid.FindRow({{kColMapSource, "second"}}), 0);
      ASSERT_NO_FATAL_FAILURE(validate());
      EXPECT_EQ(validation("first"), kMappingValidMailbox);
      EXPECT_FALSE(Sent(kOstervalOpenSession));
    } else {
      EXPECT_FALSE(Sent(kOstervalAddFullAccess));
      EXPECT_EQ(validation("first").rfind(kMappingRefusedMailbox, 0), 0u) << validation("first");
    }
  }
}

TEST_F(TargetPagesLive, ProfileSourcesListTheProfileAndTheirCachesSetTheListOrigin) {
  MakeProfile("Administrator", admin_, adminPassword_);
  CExportMultipleMailboxInLiveTargetPage page(view_, prompt_.Prompt());
  page.OnInitDialog();
  page.OnSetActive();
  EXPECT_NE(std::find(page.ProfileNames().begin(), page.ProfileNames().end(), "Administrator"),
            page.ProfileNames().end());
  page.input.sourceChoice = 0;
  page.input.profile = "Administrator";
  ASSERT_EQ(page.OnWizardNext().kind, ui::WizardMove::Stay);
  RunUntilIdle(page, &CExportMultipleMailboxInLiveTargetPage::IsTargetListIdle);
  EXPECT_TRUE(prompt_.Messages().empty()) << prompt_.Messages().front();
  EXPECT_TRUE(prompt_.Questions().empty());
  EXPECT_EQ(view_.shownPage, kMultiPageMapping);
  const std::vector<std::string> stores = Addresses(page.GetTargetExchangeList());
  ASSERT_FALSE(stores.empty());
  EXPECT_EQ(page.GetTargetSession()->MailboxListSource, kMailboxListFromProfile);
  EXPECT_EQ(page.GetCurrentTargetExchange()->strName, page.GetTargetSession()->GetLiveSessionIdentity());
  EXPECT_FALSE(page.RefreshProfilesPending()) << "coming back from the mapping page keeps the combos";
  EXPECT_EQ(page.OnWizardBack().kind, ui::WizardMove::Default);
  EXPECT_TRUE(page.RefreshProfilesPending()) << "Back lists them anew at the next visit";

  // The cached lists of both profile sources: Yes takes each, with the origin a listing sets.
  // The address list's cache is one written before (the server's address book has no entries).
  auto gal = NewExchangeList();
  gal->push_back(std::make_unique<ST_EXCHANGE>());
  gal->back()->strName = "cached";
  ASSERT_TRUE(WriteMailboxListCache(
      GetMailboxListCachePath(MakeMailboxListCacheKey(MailboxListSourceKind::ProfileAddressList, "Administrator")),
      gal.get()));
  struct Case {
    int addressList;
    MailboxListSourceKind kind;
    int32_t origin;
  };
  for (const Case& c : {Case{0, MailboxListSourceKind::ProfileMailboxes, kMailboxListFromProfile},
                        Case{1, MailboxListSourceKind::ProfileAddressList, kMailboxListFromAddressBook}}) {
    prompt_.Clear();
    prompt_.yes = {"The profile you have selected"};
    view_.shownPage = -1;
    page.input.addressList = c.addressList;
    ASSERT_EQ(page.OnWizardNext().kind, ui::WizardMove::Stay);
    RunUntilIdle(page, &CExportMultipleMailboxInLiveTargetPage::IsTargetListIdle);
    EXPECT_EQ(prompt_.Questions(), std::vector<std::string>{MailboxListCacheQuestion(c.kind)});
    EXPECT_EQ(page.GetTargetSession()->MailboxListSource, c.origin);
    EXPECT_EQ(view_.shownPage, kMultiPageMapping);
  }
  EXPECT_EQ(page.GetTargetExchangeList()->front()->strName, "cached");

  // A profile that cannot log on says so and stays.
  prompt_.Clear();
  view_.shownPage = -1;
  page.input.addressList = 0;
  page.input.profile = "No Such Profile";
  ASSERT_EQ(page.OnWizardNext().kind, ui::WizardMove::Stay);
  RunUntilIdle(page, &CExportMultipleMailboxInLiveTargetPage::IsTargetListIdle);
  EXPECT_EQ(prompt_.Messages().size(), 1u);
  EXPECT_EQ(view_.shownPage, -1);
  EXPECT_EQ(page.FetchResult(), 0);
}

// A stop confirmed while a listing or a logon runs takes effect when it returns: the page says so
// and stays, whatever the work gave; No lets it move on.
TEST_F(TargetPagesLive, StopConfirmedDuringAProfileListingOrALogonKeepsThePage) {
  MakeProfile("Administrator", admin_, adminPassword_);
  for (const bool yes : {true, false}) {
    RecordingView view;
    CExportMultipleMailboxInLiveTargetPage page(view, prompt_.Prompt());
    page.OnInitDialog();
    page.input.sourceChoice = 0;
    page.input.profile = "Administrator";
    ASSERT_EQ(page.OnWizardNext().kind, ui::WizardMove::Stay);
    // The sheet's question, answered before the end message is handled on this thread.
    page.SetTargetListRunState(kRunStatePaused);
    if (yes) {
      page.SetTargetListRunState(kRunStateStop);
      page.SetTargetListStopRequested();
    } else {
      page.SetTargetListRunState(kRunStateRun);
    }
    RunUntilIdle(page, &CExportMultipleMailboxInLiveTargetPage::IsTargetListIdle);
    EXPECT_EQ(view.messages, yes ? std::vector<std::string>{kTextStoppedByUser} : std::vector<std::string>{});
    EXPECT_EQ(view.shownPage, yes ? -1 : int(kMultiPageMapping));
    EXPECT_EQ(view.idleSwitches.back(), true);

    // The same on the migration profile page, over the list just fetched.
    RecordingView profileView;
    CExportMultipleMailboxInLiveProfilePage profile(profileView, page, prompt_.Prompt());
    profile.OnInitDialog();
    profile.input = {1, "", "", admin_, adminPassword_};
    ASSERT_EQ(profile.OnWizardNext().kind, ui::WizardMove::Stay);
    EXPECT_FALSE(profile.IsIdle());
    profile.SetStopState(kRunStatePaused);
    if (yes) {
      profile.SetStopState(kRunStateStop);
      profile.StopSteps();
    } else {
      profile.SetStopState(kRunStateRun);
    }
    RunUntilIdle(profile, &CExportMultipleMailboxInLiveProfilePage::IsIdle);
    EXPECT_EQ(profile.ValidationResult(), 1) << "the logon itself went through";
    EXPECT_EQ(profileView.messages, yes ? std::vector<std::string>{kTextStoppedByUser} : std::vector<std::string>{});
    EXPECT_EQ(profileView.shownPage, yes ? -1 : int(kMultiPageMapping));
    EXPECT_EQ(profileView.stopShown, yes);
  }
}

TEST_F(TargetPagesLive, StopQuestionDuringTheFetchYesStopsAndNoGoesOn) {
  struct Case {
    bool yes;
    const char* stepDelay;
  };
  for (const Case& c : {Case{true, "3000"}, Case{false, "100"}}) {
    // A program still running from the case before would keep its own step delay.
    StopOsterval();
    ::setenv("QV_OSTERVAL_STEP_DELAY_MS", c.stepDelay, 1);
    std::ofstream(commandLog(), std::ios::trunc).close();
    RecordingView view;
    RecordingPrompt prompt;
    CExportMultipleMailboxInLiveTargetPage page(view, prompt.Prompt());
    page.OnInitDialog();
    Office365Input(page, adminPassword_);
    ASSERT_EQ(page.OnWizardNext().kind, ui::WizardMove::Stay);
    bool asked = false;
    // The sheet's stop question, once the program has the list command.
    RunUntilIdle(page, &CExportMultipleMailboxInLiveTargetPage::IsTargetListIdle, [&] {
      if (asked || !Sent(kOstervalFetchAllMailboxes)) return;
      asked = true;
      EXPECT_FALSE(page.IsTargetListIdle());
      page.SetTargetListRunState(kRunStatePaused);
      if (c.yes) {
        page.SetTargetListRunState(kRunStateStop);
        page.SetTargetListStopRequested();
      } else {
        page.SetTargetListRunState(kRunStateRun);
      }
    });
    EXPECT_TRUE(asked);
    EXPECT_EQ(view.idleSwitches.back(), true) << "the page is enabled again";
    EXPECT_TRUE(page.IsTargetListIdle());
    if (c.yes) {
      EXPECT_TRUE(view.stopShown);
      EXPECT_EQ(view.messages, std::vector<std::string>{kTextStoppedByUser});
      EXPECT_EQ(view.shownPage, -1);
      EXPECT_TRUE(Sent(kOstervalStop));
    } else {
      EXPECT_TRUE(view.messages.empty());
      EXPECT_EQ(view.shownPage, kMultiPageMapping);
      EXPECT_FALSE(Sent(kOstervalStop));
    }
  }
}

}  // namespace

// The session, its stores, profiles and the failures of the object layer, on PST files.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "platform/com/ProgIds.h"
#include "platform/outlook/profiles/ProfileStore.h"
#include "platform/outlook/pst/messaging/PstStore.h"
#include "platform/outlook/pst/ndb/NdbFile.h"
#include "platform/outlook/rdo/Dasl.h"
#include "platform/outlook/rdo/MapiErrors.h"
#include "platform/outlook/rdo/PstFiles.h"
#include "platform/win/Files.h"
#include "platform/win/Protect.h"
#include "tests/platform/outlook/pst/support/FileFormats.h"
#include "tests/platform/outlook/rdo/RdoTestUtil.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace rdo_test;
namespace r = rdo;

// Drives the session objects through their dispatch interface, by program id and member number as
// a client program does, and checks the texts, numbers and error codes that come back. A typical
// test creates a session, opens a PST or logs on to a profile, then walks from stores to folders
// to items. Failures are read with DispatchError, which gives the text of a raised exception, or
// "(no exception)" when the call went through. Some tests go past the objects to PstStore or
// ProfileStore to see what was really written. A file stays held while a session has it, so
// sessions log off or leave their scope before the test opens the file directly.
class SessionTest : public RdoTest {};

// Makes a profile with one PST service through the profile manager, as the programs do.
void MakePstProfile(const std::string& name, const std::string& pstPath, const std::string& displayName) {
  // The service is added to the profile first and only then told its file: a property bag carries
  // the path under 0x6700001E and the display name under 0x3001001E, and Configure receives the
  // bag's dispatch pointer. The low half of both tags, 001E, is MAPI's 8-bit string type, so both
  // values are plain strings.
  COleDispatchDriver profiles = Create(r::kProfilesProgId);
  COleDispatchDriver profile = Call(profiles, r::Profiles::Add, {name, false, false, int32_t{0}});
  COleDispatchDriver services = Get(profile, r::Profile::Services);
  COleDispatchDriver service = Call(services, r::Services::Add, {"MSPST MS", displayName, false, int32_t{0}});
  COleDispatchDriver bag = Create(r::kPropertyBagProgId);
  Do(bag, r::PropertyBag::SetProperty, {int32_t(0x6700001E), pstPath});
  Do(bag, r::PropertyBag::SetProperty, {int32_t(0x3001001E), displayName});
  Do(service, r::Service::Configure, {int32_t{0}, int32_t{0}, Variant(bag.m_lpDispatch)});
}

TEST_F(SessionTest, VersionWithoutLogonHasAMajorAboveTen) {
  COleDispatchDriver session = Create(r::kSessionProgId);
  const std::string version = Text(session, r::Session::VersionText);
  // A text without a dot must stop the test here, since the next line takes the part before the
  // first dot as the major number: "15.0.1" would give 15.
  ASSERT_NE(version.find('.'), std::string::npos);
  EXPECT_GT(std::stoi(version.substr(0, version.find('.'))), 10);
  EXPECT_EQ(Text(session, r::Session::ServerName), "");
}

TEST_F(SessionTest, OpenPstFileCreatesTheFileAndMakesItTheDefaultStore) {
  const std::string path = Path("backup.pst");
  COleDispatchDriver session = Create(r::kSessionProgId);
  // The settings the programs put before and after opening are taken silently.
  Put(session, r::Session::Setting30, {true});
  // Format 2 on a path that does not exist yet creates a Unicode file, and the third argument
  // becomes the store's name, as the checks below read back.
  COleDispatchDriver store = Call(session, r::Session::OpenPSTFile, {path, int32_t{2}, "Mailbox A", "", int32_t{0}});
  Put(session, r::Session::Setting2D, {true});
  Put(session, r::Session::Setting29, {true});
  Put(session, r::Session::ParentWindow, {int32_t{0}});
  EXPECT_TRUE(win::PathExists(path));
  EXPECT_EQ(Text(store, r::Store::Name), "Mailbox A");
  EXPECT_EQ(Int(store, r::Store::Kind), r::kStorePstUnicode);
  EXPECT_EQ(Text(store, r::Store::FilePath), path);

  COleDispatchDriver stores = Get(session, r::Session::Stores);
  EXPECT_EQ(Int(stores, r::Stores::Count), 1);
  COleDispatchDriver byDefault = Get(stores, r::Stores::DefaultStore);
  EXPECT_EQ(Text(byDefault, r::Store::Name), "Mailbox A");
  // Lookup by name ignores letter case, so "MAILBOX a" finds "Mailbox A". An unknown name gives a
  // null object and no exception, unlike a position out of range, which raises (see
  // BadCallsRaiseDispatchExceptions).
  COleDispatchDriver byName = Get(stores, r::Stores::Item, {"MAILBOX a"});
  ASSERT_NE(byName.m_lpDispatch, nullptr);
  EXPECT_EQ(Text(byName, r::Store::Name), "Mailbox A");
  EXPECT_EQ(Get(stores, r::Stores::Item, {"nobody"}).m_lpDispatch, nullptr);

  // The root-folder rule: the top of the personal folders first, the store's root second.
  COleDispatchDriver top = Get(store, r::Store::TopFolder);
  EXPECT_EQ(Text(top, r::Folder::Name), "Top of Outlook data file");
  COleDispatchDriver root = Get(store, r::Store::RootFolder);
  // The root's name may be anything; the read only has to go through without raising, so its
  // result is dropped.
  Text(root, r::Folder::Name);
  COleDispatchDriver deleted = Call(store, r::Store::GetDefaultFolder, {int32_t{r::kFolderDeletedItems}});
  EXPECT_EQ(Text(deleted, r::Folder::Name), "Deleted Items");
  // A fresh PST has a Deleted Items folder but no Inbox. Asking for the Inbox must raise MAPI's
  // not-found code, 0x8004010F, and must not create the folder or hand back a null object.
  EXPECT_NE(DispatchError([&] { Call(store, r::Store::GetDefaultFolder, {int32_t{r::kFolderInbox}}); })
                .find("0x8004010F"),
            std::string::npos);
  Do(store, r::Store::Prepare);
  Do(session, r::Session::Logoff);

  // Opened again (format 1) the file keeps its name and is not made anew.
  COleDispatchDriver again = Create(r::kSessionProgId);
  // The name argument is empty here, so "Mailbox A" can only come from the file itself.
  COleDispatchDriver reopened = Call(again, r::Session::OpenPSTFile, {path, int32_t{1}, "", "", int32_t{0}});
  EXPECT_EQ(Text(reopened, r::Store::Name), "Mailbox A");
}

TEST_F(SessionTest, FormatThreeMakesAnAnsiFileWhichIsAddedToInItsOwnFormatUpToItsLargestSize) {
  const std::string path = Path("ansi.pst");
  COleDispatchDriver session = Create(r::kSessionProgId);
  // The format chosen at creation decides the store's kind. The two stores added below show that
  // the choice is made per file: one session holds ANSI and Unicode stores side by side.
  COleDispatchDriver store = Call(session, r::Session::OpenPSTFile, {path, int32_t{r::kPstAnsi}, "Alt", "", int32_t{0}});
  EXPECT_EQ(Int(store, r::Store::Kind), r::kStorePstAnsi);
  COleDispatchDriver stores = Get(session, r::Session::Stores);
  COleDispatchDriver unicode = Call(stores, r::Stores::AddPSTStore, {Path("unicode.pst"), int32_t{r::kPstUnicode}, "Neu"});
  EXPECT_EQ(Int(unicode, r::Store::Kind), r::kStorePstUnicode);
  COleDispatchDriver added = Call(stores, r::Stores::AddPSTStore, {Path("added.pst"), int32_t{r::kPstAnsi}, "Auch alt"});
  EXPECT_EQ(Int(added, r::Store::Kind), r::kStorePstAnsi);
  Do(session, r::Session::Logoff);
  {
    std::string error;
    // After the logoff the file is opened through the engine itself, so the format and name are
    // read from what is on disk and not from the state of a session object.
    auto engine = pst::PstStore::Open(path, false, error);
    ASSERT_TRUE(engine) << error;
    EXPECT_TRUE(engine->IsAnsi());
    EXPECT_EQ(engine->DisplayName(), "Alt");
  }

  // Opened as it is (format 1), it stays ANSI and takes folders and items until its largest size
  // (lowered here), where a save fails as on a full store, with a text that names the limit.
  const pst_test::AnsiFileLimit limit(1u << 20);
  COleDispatchDriver again = Create(r::kSessionProgId);
  COleDispatchDriver reopened = Call(again, r::Session::OpenPSTFile, {path, int32_t{1}, "", "", int32_t{0}});
  EXPECT_EQ(Int(reopened, r::Store::Kind), r::kStorePstAnsi);
  COleDispatchDriver folder = Call(Get(Get(reopened, r::Store::TopFolder), r::Folder::Folders), r::Folders::Add, {"Eingang", "IPF.Note"});
  COleDispatchDriver items = Get(folder, r::Folder::Items);
  // The size makes the loop below sure to reach the limit: 1048576 bytes hold at most 52 bodies of
  // 20000 characters, even at one byte each, so 200 rounds are more than enough, while well over
  // 10 items still fit.
  const std::string body(20000, 'x');
  std::string failure;
  int saved = 0;
  for (int i = 0; i < 200 && failure.empty(); ++i) {
    failure = DispatchError([&] {
      COleDispatchDriver item = Call(items, r::Items::Add, {"IPM.Note"});
      // Fields are addressed here by the DASL name that PropTagDasl builds from a tag; other tests
      // pass the bare tag as a number. Item::Field takes both forms.
      Put(item, r::Item::Field, {rdo::PropTagDasl(0x0037001F), "Nummer " + std::to_string(i)});
      Put(item, r::Item::Field, {rdo::PropTagDasl(0x1000001F), body + std::to_string(i)});
      Do(item, r::Item::Save);
    });
    // DispatchError reports success as a text too, so it is cleared before the loop condition sees
    // it. The loop therefore ends at the first real failure and keeps that failure's text. Had no
    // save failed, the text would be empty and the checks for the code below would fail.
    if (failure == "(no exception)") {
      failure.clear();
      ++saved;
    }
  }
  EXPECT_GT(saved, 10);
  EXPECT_NE(failure.find("0x8004060C"), std::string::npos) << failure;
  EXPECT_NE(failure.find(pst::PstStore::LargestFileSizeText()), std::string::npos) << failure;
  // The item whose save failed must leave nothing behind: the folder counts exactly the saves that
  // went through.
  EXPECT_EQ(Int(items, r::Items::Count), saved);
  Do(again, r::Session::Logoff);
  // Measured after the logoff, when the session has let go of the file. The limit is a hard bound
  // on the file's size, so the failed save must not have pushed it over.
  EXPECT_LE(std::filesystem::file_size(path), 1u << 20);
}

TEST_F(SessionTest, AProfileLogonOpensItsPstAndAddedStoresJoinTheSession) {
  MakePstProfile("Backup Profile", Path("profile.pst"), "Personal Folders");
  COleDispatchDriver session = Create(r::kSessionProgId);
  Put(session, r::Session::Setting30, {true});
  // The profile was made as "Backup Profile". Logging on with outer spaces and small letters shows
  // that the name is trimmed and compared without letter case.
  Do(session, r::Session::LogonProfile, {" backup profile ", "", int32_t{1}, int32_t{1}, int32_t{0}, int32_t{1}});
  COleDispatchDriver stores = Get(session, r::Session::Stores);
  ASSERT_EQ(Int(stores, r::Stores::Count), 1);
  EXPECT_EQ(Text(Get(stores, r::Stores::DefaultStore), r::Store::Name), "Personal Folders");

  COleDispatchDriver added = Call(stores, r::Stores::AddPSTStore, {Path("added.pst"), int32_t{1}, "Added"});
  EXPECT_EQ(Text(added, r::Store::Name), "Added");
  EXPECT_EQ(Int(stores, r::Stores::Count), 2);
  // The same file added twice is the same store.
  Call(stores, r::Stores::AddPSTStore, {Path("added.pst"), int32_t{3}, ""});
  // The repeated call differed in format (3 instead of 1) and in name (empty), yet the count stays
  // at 2: a store is recognised by its file, not by the other arguments.
  EXPECT_EQ(Int(stores, r::Stores::Count), 2);
  // Positions count from 1, so 2 is the store added after the profile's own. The default store
  // checked below is still the profile's, as adding a store does not change it.
  COleDispatchDriver second = Call(stores, r::Stores::ItemWithFlags, {int32_t{2}, int32_t{16}});
  EXPECT_EQ(Text(second, r::Store::FilePath), Path("added.pst"));
  EXPECT_EQ(Text(Get(stores, r::Stores::DefaultStore), r::Store::Name), "Personal Folders");

  // Removing the store drops it from the collection at once, but the caller still holds the
  // object. Using that object afterwards must raise an exception that says so.
  Do(added, r::Store::RemoveFromSession);
  EXPECT_EQ(Int(stores, r::Stores::Count), 1);
  EXPECT_NE(DispatchError([&] { Text(added, r::Store::Name); }).find("no longer open"), std::string::npos);

  COleDispatchDriver accounts = Get(session, r::Session::Accounts);
  EXPECT_EQ(Int(accounts, r::Accounts::Count), 0);
  // No account dialogs are set in this test, so the call answers with MAPI's no-support code,
  // 0x80040102. The dialogs themselves are covered in
  // TheAccountDialogsMakeAndChangeTheProfilesMailboxAccount.
  EXPECT_NE(DispatchError([&] { Do(accounts, r::Accounts::ShowAddAccount, {int32_t{0}}); }).find("0x80040102"),
            std::string::npos);

  COleDispatchDriver list = Get(session, r::Session::ProfileList);
  EXPECT_EQ(Int(list, r::ProfileList::Count), 1);
  std::string name;
  // NameAt is invoked as a method that takes a position, counted from 1, and writes its string
  // result straight into name.
  list.InvokeHelper(r::ProfileList::NameAt, DISPATCH_METHOD, VT_BSTR, &name, {int32_t{1}});
  EXPECT_EQ(name, "Backup Profile");
  // The profile was never marked as the default; as the only one in the list it is reported as
  // such.
  EXPECT_EQ(Text(list, r::ProfileList::DefaultName), "Backup Profile");
}

TEST_F(SessionTest, LogonFailuresSayWhy) {
  COleDispatchDriver session = Create(r::kSessionProgId);
  // A profile that does not exist is a failed logon, 0x80040111, and not a not-found error. The
  // same session object is used for the next attempt below, so a failed logon must leave it
  // usable.
  EXPECT_NE(DispatchError([&] {
              Do(session, r::Session::LogonProfile, {"missing", "", int32_t{1}, int32_t{1}, int32_t{0}, int32_t{1}});
            }).find("0x80040111"),
            std::string::npos);

  // A mailbox service that was never configured names no mailbox to log on to.
  COleDispatchDriver profiles = Create(r::kProfilesProgId);
  COleDispatchDriver profile = Call(profiles, r::Profiles::Add, {"Live", false, false, int32_t{0}});
  COleDispatchDriver services = Get(profile, r::Profile::Services);
  Call(services, r::Services::Add, {"MSEMS", "Mailbox", false, int32_t{0}});
  const std::string live = DispatchError([&] {
    Do(session, r::Session::LogonProfile, {"Live", "", int32_t{1}, int32_t{1}, int32_t{0}, int32_t{1}});
  });
  // Both parts count: the words tell the user what to mend, and the code lets a calling program
  // tell this case from the missing profile above, which gives 0x80040111.
  EXPECT_NE(live.find("not configured"), std::string::npos) << live;
  EXPECT_NE(live.find("0x80040605"), std::string::npos) << live;
  // A service of another kind does not exist.
  EXPECT_NE(DispatchError([&] { Call(services, r::Services::Add, {"OTHER", "x", false, int32_t{0}}); }).find("0x8004010F"),
            std::string::npos);
}

// Without a mailbox logon the mailbox members say so, and logons that cannot work fail before
// anything goes on the network (the server tests are in LiveMailboxTest.cpp).
TEST_F(SessionTest, LiveMailboxMembersFailClearly) {
  COleDispatchDriver session = Create(r::kSessionProgId);
  // The cases fall into two groups. Logon calls that lack something they need give 0x80040111, the
  // failed-logon code; members that need a mailbox logon give 0x80040605. They all run on one
  // session, so no failed call may leave it looking logged on for the next.
  struct Case {
    const char* name;
    std::function<void()> call;
    const char* code;
  } cases[] = {
      {"credentials without password", [&] { Do(session, r::Session::LogonCredentials, {"u@x", "u@x", ""}); }, "0x80040111"},
      {"server without sign-in program", [&] { Do(session, r::Session::LogonExchangeMailbox, {"u@x", "server"}); }, "0x80040111"},
      {"address book", [&] { Get(session, r::Session::AddressBook); }, "0x80040605"},
      {"current user", [&] { Get(session, r::Session::CurrentUser); }, "0x80040605"},
      {"archive", [&] { Call(session, r::Session::OpenArchiveStore, {"u@x", int32_t{12}, int32_t{177}}); }, "0x80040605"},
      {"public", [&] { Call(session, r::Session::OpenPublicFolderStore, {Variant(), int32_t{14}, int32_t{177}}); }, "0x80040605"},
  };
  for (const Case& c : cases) {
    const std::string text = DispatchError(c.call);
    EXPECT_NE(text.find(c.code), std::string::npos) << c.name << ": " << text;
  }
  COleDispatchDriver stores = Get(session, r::Session::Stores);
  // Asking the stores for a public folder store without a mailbox gives a null object, while
  // opening one through the session, as in the table above, raises. Callers of this member have to
  // test for null.
  EXPECT_EQ(Call(stores, r::Stores::PublicFolderStore).m_lpDispatch, nullptr);
  EXPECT_NE(DispatchError([&] { Call(stores, r::Stores::OpenUserMailboxStore, {"u@x", int32_t{12}, int32_t{177}}); })
                .find("0x80040605"),
            std::string::npos);
}

TEST_F(SessionTest, BadCallsRaiseDispatchExceptions) {
  COleDispatchDriver session = Create(r::kSessionProgId);
  // An unknown member number, missing arguments and a text where a number belongs must each raise.
  // Which error it is does not matter here, only that the call does not pass silently.
  EXPECT_NE(DispatchError([&] { Do(session, 0x7777); }), "(no exception)");
  EXPECT_NE(DispatchError([&] { Do(session, r::Session::OpenPSTFile); }), "(no exception)");
  EXPECT_NE(DispatchError([&] { Call(session, r::Session::OpenPSTFile, {Path("x.pst"), "two"}); }), "(no exception)");
  // The path is fine and only the format, 7, is out of range, so the failure must be the
  // invalid-argument code, 0x80070057.
  EXPECT_NE(DispatchError([&] { Call(session, r::Session::OpenPSTFile, {Path("x.pst"), int32_t{7}}); }).find("0x80070057"),
            std::string::npos);
  // Format 2 creates a file but not the folders above it; a missing folder is reported as not
  // found.
  EXPECT_NE(DispatchError([&] { Call(session, r::Session::OpenPSTFile, {Path("no/such/folder/x.pst"), int32_t{2}}); })
                .find("0x8004010F"),
            std::string::npos);
  COleDispatchDriver stores = Get(session, r::Session::Stores);
  // Each open above failed, so the session still has no store. Asking for the default one must
  // raise, where a lookup by an unknown name would give null.
  EXPECT_NE(DispatchError([&] { Get(stores, r::Stores::DefaultStore); }).find("0x8004010F"), std::string::npos);
  EXPECT_NE(DispatchError([&] { Get(stores, r::Stores::Item, {int32_t{3}}); }), "(no exception)");
  // A file that exists but is no PST must be refused at opening, before a store object exists for
  // it.
  testing_support::WriteFileText(Path("junk.pst"), "not a PST at all, just some text");
  EXPECT_NE(DispatchError([&] { Call(session, r::Session::OpenPSTFile, {Path("junk.pst"), int32_t{1}}); }),
            "(no exception)");
}

TEST_F(SessionTest, SessionsShareOneEngineAndTheLastOneClosesTheFile) {
  const std::string path = Path("shared.pst");
  {
    // The inner scope sets the lifetime of both sessions. Neither logs off; leaving the scope
    // releases them, and that release alone must close the file.
    COleDispatchDriver first = Create(r::kSessionProgId);
    COleDispatchDriver a = Call(first, r::Session::OpenPSTFile, {path, int32_t{2}, "Shared", "", int32_t{0}});
    COleDispatchDriver second = Create(r::kSessionProgId);
    COleDispatchDriver b = Call(second, r::Session::OpenPSTFile, {path, int32_t{1}, "", "", int32_t{0}});
    COleDispatchDriver folders = Get(Get(a, r::Store::TopFolder), r::Folder::Folders);
    Call(folders, r::Folders::Add, {"Made in A", "IPF.Note"});
    COleDispatchDriver bTop = Get(b, r::Store::TopFolder);
    COleDispatchDriver bFolders = Get(bTop, r::Folder::Folders);
    // The folder was made through the first session and is found through the second with no save
    // or reopening between, which works only if both look at the same engine. The lookup ignores
    // letter case.
    EXPECT_EQ(Text(Call(bFolders, r::Folders::Item, {"made in a"}), r::Folder::Name), "Made in A");
    // Another process would be kept out, so the file is still held while a session has it.
    std::string error;
    EXPECT_EQ(pst::PstStore::Open(path, true, error), nullptr);
  }
  std::string error;
  // This open succeeds only if the last session really let go of the file. Finding the folder
  // afterwards shows that it was written out and did not just live in the shared engine.
  auto store = pst::PstStore::Open(path, false, error);
  ASSERT_TRUE(store) << error;
  pst::NID folder = 0;
  ASSERT_TRUE(store->FindSubfolder(store->IpmSubtree(), "Made in A", folder, error));
  EXPECT_NE(folder, 0u);
}

TEST_F(SessionTest, ProfileManagerAddsListsAndRemovesProfiles) {
  COleDispatchDriver profiles = Create(r::kProfilesProgId);
  Call(profiles, r::Profiles::Add, {"One", false, false, int32_t{0}});
  Call(profiles, r::Profiles::Add, {"Two", false, false, int32_t{0}});
  // Profile names are unique without regard to letter case, so "ONE" collides with "One" and gives
  // MAPI's collision code, 0x80040604. A name of nothing but spaces is refused as well.
  EXPECT_NE(DispatchError([&] { Call(profiles, r::Profiles::Add, {"ONE", false, false, int32_t{0}}); }).find("0x80040604"),
            std::string::npos);
  EXPECT_NE(DispatchError([&] { Call(profiles, r::Profiles::Add, {"  ", false, false, int32_t{0}}); }), "(no exception)");
  ASSERT_EQ(Int(profiles, r::Profiles::Count), 2);
  // This object is taken while "Two" stands at position 2. Removing position 1 moves the profile
  // to position 1, and the object must still name "Two".
  COleDispatchDriver second = Get(profiles, r::Profiles::Item, {int32_t{2}});
  EXPECT_EQ(Text(second, r::Profile::Name), "Two");
  Do(profiles, r::Profiles::RemoveAt, {int32_t{1}});
  EXPECT_EQ(Int(profiles, r::Profiles::Count), 1);
  // Objects follow their profile, not its position.
  EXPECT_EQ(Text(second, r::Profile::Name), "Two");
  Do(second, r::Profile::Delete);
  EXPECT_EQ(Int(profiles, r::Profiles::Count), 0);
  // Once its profile is deleted the object must raise and not fall back to some other profile that
  // may have taken the place.
  EXPECT_NE(DispatchError([&] { Text(second, r::Profile::Name); }).find("no longer exists"), std::string::npos);
  EXPECT_NE(DispatchError([&] { Get(profiles, r::Profiles::Item, {int32_t{1}}); }), "(no exception)");
}

// The account dialogs of a program with windows: the add-account dialog makes the profile's
// mailbox account (its password sealed), the account settings show it without its password and
// change it, an empty password keeps the stored one, and a cancelled dialog changes nothing.
TEST_F(SessionTest, TheAccountDialogsMakeAndChangeTheProfilesMailboxAccount) {
  COleDispatchDriver profiles = Create(r::kProfilesProgId);
  Call(profiles, r::Profiles::Add, {"Mailbox", false, false, int32_t{0}});
  COleDispatchDriver session = Create(r::kSessionProgId);
  // A profile without any service can be logged on to. The session then has no store, but it knows
  // its profile, and that is what the account calls below work on.
  Do(session, r::Session::LogonProfile, {"Mailbox", "", int32_t{1}, int32_t{1}, int32_t{0}, int32_t{1}});
  COleDispatchDriver accounts = Get(session, r::Session::Accounts);

  // The dialog callbacks below write down what they were handed, and the whole list is compared at
  // the end. They also read confirm and typed by reference, so changing those two between calls
  // changes what the pretend user does next.
  std::vector<std::string> shown;
  bool confirm = true;
  // The fields are server, mailbox, logon user and password. The spaces around the first two are
  // there on purpose: the stored service must hold them trimmed.
  r::MailAccount typed{" 127.0.0.1:1 ", " dmitri@qv.test ", "", "Geheim"};
  // The callbacks refer to locals of this test, so they must not outlive it; they are cleared
  // again at its end.
  r::SetAccountDialogs(
      [&](const std::string& profile, int32_t window, r::MailAccount& account) {
        shown.push_back("add " + profile + " " + std::to_string(window) + " [" + account.mailbox + "]");
        account = typed;
        return confirm;
      },
      [&](const std::string& profile, int32_t window, r::MailAccount& account) {
        shown.push_back("settings " + profile + " " + std::to_string(window) + " [" + account.server + "|" +
                        account.mailbox + "|" + account.logonUser + "|" + account.password + "]");
        account.logonUser = "admin@qv.test";
        account.password.clear();
        return confirm;
      });
  // Loads the profile list anew on each call, so the checks see what was stored and not what a
  // session remembers. A missing profile or service gives an empty Service, which makes the
  // comparisons fail without reading past the end of the list.
  auto service = [] {
    profiles::ProfileList list;
    std::string error;
    EXPECT_TRUE(profiles::ProfileStore().Load(list, error)) << error;
    const profiles::Profile* profile = list.FindByName("Mailbox");
    return profile && !profile->services.empty() ? profile->services[0] : profiles::Service{};
  };

  Do(accounts, r::Accounts::ShowAddAccount, {int32_t{77}});
  EXPECT_EQ(Int(accounts, r::Accounts::Count), 1);
  const profiles::Service added = service();
  EXPECT_EQ(added.kind, profiles::kLiveMailboxService);
  EXPECT_EQ(added.server, "127.0.0.1:1");
  EXPECT_EQ(added.mailbox, "dmitri@qv.test");
  EXPECT_TRUE(added.configured);
  // Two checks belong together: the stored text must not contain the password, and unsealing it
  // must give the password back exactly.
  EXPECT_EQ(added.protectedPassword.find("Geheim"), std::string::npos) << "sealed, never in the clear";
  std::string plain;
  ASSERT_TRUE(win::UnprotectText(added.protectedPassword, plain));
  EXPECT_EQ(plain, "Geheim");

  Do(accounts, r::Accounts::ShowAccountSettings, {int32_t{77}, int32_t{1}});
  const profiles::Service changed = service();
  EXPECT_EQ(changed.logonUser, "admin@qv.test");
  // The sealed text is compared and not just the password inside it: the stored value is left as
  // it is, not unsealed and sealed again.
  EXPECT_EQ(changed.protectedPassword, added.protectedPassword) << "an empty password keeps the stored one";
  EXPECT_EQ(Int(accounts, r::Accounts::Count), 1) << "the settings change the account, they add none";

  confirm = false;
  // The callback still copies this new mailbox into the account before it returns false. The
  // stored mailbox must stay the old one, so the edits count only when the dialog is confirmed.
  typed.mailbox = "other@qv.test";
  Do(accounts, r::Accounts::ShowAddAccount, {int32_t{77}});
  EXPECT_EQ(Int(accounts, r::Accounts::Count), 1);
  EXPECT_EQ(service().mailbox, "dmitri@qv.test");
  // A logon that the account keeps from working still reaches the account's settings, where the
  // user can mend it.
  COleDispatchDriver failed = Create(r::kSessionProgId);
  EXPECT_NE(DispatchError([&] {
              Do(failed, r::Session::LogonProfile, {"Mailbox", "", int32_t{1}, int32_t{1}, int32_t{0}, int32_t{1}});
            }),
            "(no exception)");
  // The failed logon still leaves the session knowing which profile was meant, so its accounts can
  // be reached and the settings opened.
  Do(Get(failed, r::Session::Accounts), r::Accounts::ShowAccountSettings, {int32_t{77}, int32_t{1}});
  // The order and the contents both matter. The add dialog starts with an empty mailbox each time,
  // even though an account exists by the second call. The settings show the stored values with an
  // empty password, and the last entry carries the logon user that the first settings call saved.
  EXPECT_EQ(shown, (std::vector<std::string>{"add Mailbox 77 []", "settings Mailbox 77 [127.0.0.1:1|dmitri@qv.test||]",
                                             "add Mailbox 77 []",
                                             "settings Mailbox 77 [127.0.0.1:1|dmitri@qv.test|admin@qv.test|]"}));

  // Without dialogs (a program without windows) both calls say they are not available.
  r::SetAccountDialogs(nullptr, nullptr);
  for (DISPID dialog : {r::Accounts::ShowAddAccount, r::Accounts::ShowAccountSettings}) {
    EXPECT_NE(DispatchError([&] { Do(accounts, dialog, {int32_t{0}}); }).find("0x80040102"), std::string::npos);
  }
}

TEST_F(SessionTest, AFullStoreCarriesTheStoreFullCodeAndAFullDiskTheNotEnoughDiskCode) {
  COleDispatchDriver session = Create(r::kSessionProgId);
  COleDispatchDriver store = Call(session, r::Session::OpenPSTFile, {Path("full.pst"), int32_t{2}, "Full", "", int32_t{0}});
  COleDispatchDriver top = Get(store, r::Store::TopFolder);
  COleDispatchDriver items = Get(top, r::Folder::Items);
  COleDispatchDriver item = Call(items, r::Items::Add, {"IPM.Note"});
  Put(item, r::Item::Field, {int32_t(0x0037001F), "subject"});
  // The limit applies beyond this session, so it is kept and put back straight after the one save,
  // before any check. DispatchError catches the save's exception, so the line that restores it is
  // reached.
  const uint64_t limit = rdo::PstSizeLimit();
  rdo::SetPstSizeLimit(1);
  const std::string text = DispatchError([&] { Do(item, r::Item::Save); });
  rdo::SetPstSizeLimit(limit);
  EXPECT_NE(text.find("0x8004060C"), std::string::npos) << text;
  // The item was added to the collection and given a subject, but its save failed, so the folder
  // must not count it.
  EXPECT_EQ(Int(items, r::Items::Count), 0);
  // A full disk or quota: no next file helps. A file at the file system's largest size: the next
  // file of a split has room. The code goes by the engine's kind, whatever its text says.
  const struct {
    int systemError;
    SCODE code;
  } cases[] = {
      {ENOSPC, r::MAPI_E_NOT_ENOUGH_DISK},
      {EDQUOT, r::MAPI_E_NOT_ENOUGH_DISK},
      {EFBIG, r::MAPI_E_STORE_FULL},
      {EACCES, r::MAPI_E_DISK_ERROR},
      {EIO, r::MAPI_E_DISK_ERROR},
  };
  // Each system error is turned into a Status, and the Status into a code. The second argument of
  // EngineFailureCode is the fallback, which is what EACCES and EIO end up with; the disk-full,
  // quota and file-size errors have codes of their own.
  for (const auto& c : cases) {
    const win::Status failure = win::ErrnoStatus(c.systemError, "cannot write /b/x.pst");
    EXPECT_EQ(rdo::EngineFailureCode(failure, r::MAPI_E_DISK_ERROR), c.code) << failure.text;
  }
  // The reverse check: the text speaks of a full disk but the kind is Corruption, so the fallback
  // must come back.
  EXPECT_EQ(rdo::EngineFailureCode(win::Status::Fail(win::Failure::Corruption, "No space left on device"),
                                   r::MAPI_E_DISK_ERROR),
            r::MAPI_E_DISK_ERROR);
}

// A save on a full disk fails as a dispatch exception whose description carries the system's text,
// the folder's name and MAPI_E_NOT_ENOUGH_DISK, as callers look for it.
TEST_F(SessionTest, ASaveOnAFullDiskCarriesTheNotEnoughDiskCodeAndTheSystemsText) {
  // The disk holds 2 MiB. Where such a disk cannot be mounted the test is skipped with the reason
  // and does not fail.
  testing_support::SmallDisk disk(2u << 20);
  if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
  COleDispatchDriver session = Create(r::kSessionProgId);
  COleDispatchDriver store = Call(session, r::Session::OpenPSTFile, {disk / "voll.pst", int32_t{2}, "Voll", "", int32_t{0}});
  COleDispatchDriver top = Get(store, r::Store::TopFolder);
  COleDispatchDriver items = Get(top, r::Folder::Items);
  std::string text;
  // A hundred bodies of 100000 characters come to 10000000 bytes against 2097152 on the disk, so
  // the disk fills up after some twenty items and the bound only keeps a faulty run from going on
  // for ever.
  for (int i = 0; i < 100 && text.empty(); ++i) {
    COleDispatchDriver item = Call(items, r::Items::Add, {"IPM.Note"});
    Put(item, r::Item::Field, {int32_t(0x0037001F), "subject " + std::to_string(i)});
    std::string body(100000, 'a');
    uint32_t x = 2463534242u + static_cast<uint32_t>(i);
    // Fills the body with letters from a small number generator. The unsigned product wraps at 32
    // bits, the shift keeps the top byte (0 to 255), and the remainder picks the letter: 200 % 26
    // is 18, which gives 's'. The seed includes i, so bodies differ between items but are the same
    // in each run.
    for (char& c : body) c = static_cast<char>('a' + ((x = x * 1664525u + 1013904223u) >> 24) % 26);
    Put(item, r::Item::Field, {int32_t(0x1000001F), body});
    text = DispatchError([&] { Do(item, r::Item::Save); });
    if (text == "(no exception)") text.clear();
  }
  ASSERT_FALSE(text.empty()) << "the disk never filled up";
  EXPECT_NE(text.find("There is not enough space on the disk: No space left on device (" + disk.path() + ")"),
            std::string::npos)
      << text;
  // The two codes must not be mixed up: a full store can be helped by starting a next file, a full
  // disk cannot.
  EXPECT_NE(text.find("0x8004010D"), std::string::npos) << text;
  EXPECT_EQ(text.find("0x8004060C"), std::string::npos) << text;
}

TEST_F(SessionTest, ItemThreadsOfManySessionsSaveIntoOneFile) {
  const std::string path = Path("threads.pst");
  {
    // The file is created in a scope of its own, so the threads find a finished file and open it
    // with format 1; none of them has to create it.
    COleDispatchDriver session = Create(r::kSessionProgId);
    Call(session, r::Session::OpenPSTFile, {path, int32_t{2}, "Threads", "", int32_t{0}});
  }
  constexpr int kThreads = 4;
  constexpr int kItems = 5;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value, since the loop goes on changing t while the thread
    // runs; the rest is shared by reference and outlives the threads because they are joined
    // below.
    threads.emplace_back([&, t] {
      try {
        COleDispatchDriver session = Create(r::kSessionProgId);
        COleDispatchDriver store = Call(session, r::Session::OpenPSTFile, {path, int32_t{1}, "", "", int32_t{0}});
        COleDispatchDriver top = Get(store, r::Store::TopFolder);
        COleDispatchDriver items = Get(top, r::Folder::Items);
        for (int i = 0; i < kItems; ++i) {
          COleDispatchDriver item = Call(items, r::Items::Add, {"IPM.Note"});
          Put(item, r::Item::Field, {int32_t(0x0037001F), "t" + std::to_string(t) + "-" + std::to_string(i)});
          Do(item, r::Item::Save);
        }
      } catch (...) {
        // An exception that left the thread's function would end the whole test program, so it is
        // counted here and checked after the join.
        ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  // A new session counts the items after the threads' sessions are gone: 4 threads with 5 items
  // each must give 20, so no save may have overwritten another.
  COleDispatchDriver session = Create(r::kSessionProgId);
  COleDispatchDriver store = Call(session, r::Session::OpenPSTFile, {path, int32_t{1}, "", "", int32_t{0}});
  COleDispatchDriver top = Get(store, r::Store::TopFolder);
  COleDispatchDriver items = Get(top, r::Folder::Items);
  EXPECT_EQ(Int(items, r::Items::Count), kThreads * kItems);
}

}  // namespace

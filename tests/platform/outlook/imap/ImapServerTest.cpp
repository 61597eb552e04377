// The back end against the private Dovecot that ./test.sh starts and fills with the small corpus
// (scripts/mailserver/start.sh): logons, another user's mailbox through the administrator, TLS,
// every item of the corpus read as a MAPI item, entry ids across sessions, folders and items made,
// lost connections and many threads. Skipped when QV_IMAP_PORT is not set.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>

#include "platform/outlook/imap/Connection.h"
#include "platform/outlook/imap/ConnectionPool.h"
#include "platform/outlook/imap/Imap.h"
#include "platform/outlook/imap/Status.h"
#include "platform/outlook/mapi/PropTags.h"
#include "platform/outlook/mime/Mime.h"
#include "tools/corpus/Corpus.h"
#include "tools/corpus/ImapClient.h"
#include "tools/corpus/Mime.h"
#include "tests/support/MailUsers.h"
#include "tests/support/TestSupport.h"

namespace {

using mapi::GetText;
using mapi::TagId;

using testing_support::Env;

// The comparison is exact and case-sensitive, and a system flag must be passed with its backslash,
// as in "\\Seen"; "seen" would not match it.
bool HasFlag(const std::vector<std::string>& flags, const std::string& flag) {
  return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

// GoogleTest builds a new fixture object for each test, so the members below are filled afresh by
// SetUp and nothing in them carries over. The mail server is what the tests share: a test that
// changes a mailbox must therefore work under names of its own.
class ImapServer : public ::testing::Test {
 protected:
  void SetUp() override {
    // This check comes first because GTEST_SKIP leaves SetUp at once and the test body is then not
    // run. Were the files below read before it, a machine without the server would report failed
    // assertions instead of skipped tests.
    if (Env("QV_IMAP_PORT").empty()) GTEST_SKIP() << "no IMAP server (QV_IMAP_PORT is not set)";
    std::ifstream users(Env("QV_IMAP_USERS_FILE"));
    // The file is read as pairs parted by white space, so neither an address nor a password may
    // contain any. A last address without a password is dropped, and an address listed twice keeps
    // its later password.
    std::string address, password;
    while (users >> address >> password) passwords_[address] = password;
    ASSERT_FALSE(passwords_.empty()) << "QV_IMAP_USERS_FILE lists no users";
    std::ifstream in(Env("QV_CORPUS_MANIFEST"), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    // Testing the stream first keeps the parser from being run on the empty text of a file that
    // could not be opened; in that case the message ends after the variable's name, with no parser
    // error behind it.
    ASSERT_TRUE(in && corpus::ParseManifest(text.str(), manifest_, error)) << "QV_CORPUS_MANIFEST: " << error;
    // The manifest names its recipe and holds the seed. Together they let CheckItem generate each
    // expected message again, so the full texts need not be stored beside the manifest.
    ASSERT_TRUE(corpus::PresetRecipe(manifest_.recipe, recipe_)) << manifest_.recipe;
  }

  // Builds the plain logon of a user to the user's own mailbox; tests change single fields of the
  // copy they get to try other ways in. A user missing from the users file gets an empty password
  // rather than an exception from at(), so the mistake shows up as a refused logon.
  imap::Account AccountOf(const std::string& user) {
    imap::Account a;
    a.host = Env("QV_IMAP_HOST").empty() ? "127.0.0.1" : Env("QV_IMAP_HOST");
    a.port = uint16_t(std::atoi(Env("QV_IMAP_PORT").c_str()));
    a.security = imap::Security::None;  // loopback
    a.user = user;
    a.password = passwords_.count(user) ? passwords_.at(user) : "";
    a.readTimeoutSeconds = 60;
    return a;
  }
  // The credentials are the administrator's while the mailbox field names the user whose mail is
  // wanted. Host, port and timeout stay those of AccountOf; the user's own password is overwritten
  // and plays no part in this logon.
  imap::Account AdminFor(const std::string& user) {
    imap::Account a = AccountOf(user);
    a.user = Env("QV_IMAP_ADMIN");
    a.password = Env("QV_IMAP_ADMIN_PASSWORD");
    a.mailbox = user;
    return a;
  }
  // EXPECT is used because an ASSERT macro can't stand in a function that returns a value. The
  // result may therefore be null and callers assert it before use. Tests that want a refusal call
  // imap::Mailbox::Open directly, since a refusal here counts as a test failure.
  std::shared_ptr<imap::Mailbox> Open(const imap::Account& account) {
    std::string error;
    auto m = imap::Mailbox::Open(account, error);
    EXPECT_TRUE(m) << error;
    return m;
  }
  // A user the small corpus leaves empty, for the tests that change a mailbox; each test works in
  // folders of its own name, so parallel runs do not meet.
  std::string ScratchUser() {
    // The map is ordered by address, so each call in a test finds the same user. An address
    // starting with "bulk@" is passed over although the manifest does not list it. With no user
    // left the result is empty, which callers must check before they log on.
    for (const auto& [address, password] : passwords_) {
      if (std::find(manifest_.users.begin(), manifest_.users.end(), address) == manifest_.users.end() &&
          address.rfind("bulk@", 0) != 0)
        return address;
    }
    return {};
  }
  // The process id keeps parallel test processes apart and the random part keeps calls within one
  // process apart, as in "qv-crowd-4711-52013". A folder left behind by a test that stopped early
  // is thus unlikely to meet a later run.
  static std::string UniqueName(const char* what) {
    std::random_device random;
    return std::string("qv-") + what + "-" + std::to_string(::getpid()) + "-" + std::to_string(random() % 100000);
  }

  // Owner and name are both compared because different owners can have folders of the same name,
  // such as INBOX. The pointer leads into recipe_.folders and holds only while that vector is
  // unchanged; it is null for a folder the recipe lacks.
  const corpus::FolderRecipe* RecipeFolder(const corpus::ManifestFolder& mf) {
    for (auto& f : recipe_.folders)
      if (f.owner == mf.owner && f.name == mf.name) return &f;
    return nullptr;
  }

  // What an item must carry, compared with the message the generator made; empty when it does.
  std::string CheckItem(const imap::Item& item, const corpus::ManifestFolder& mf, const corpus::ManifestMessage& mm,
                        const std::string& address) {
    const corpus::FolderRecipe* fr = RecipeFolder(mf);
    if (!fr) return "no recipe folder";
    // The same recipe, seed, folder and index give the message that was put on the server, so this
    // copy is the yardstick for all that follows. Differences are gathered in one text instead of
    // ending the check at the first, which lets a single failing run name everything wrong with
    // the item.
    corpus::Message m = corpus::GenerateMessage(recipe_, manifest_.seed, *fr, mm.index);
    const mapi::PropertyMap& p = item.message.data.props;
    std::ostringstream out;
    // The corpus index doubles as the UID: a folder is filled in index order from 1, so message 3
    // must have UID 3. A folder filled in another order, or one from which something was deleted
    // and appended again, would fail here for each message that moved.
    if (item.uid != uint32_t(mm.index)) out << "uid " << item.uid << "; ";
    if (item.summary.size != mm.size) out << "size " << item.summary.size << "; ";
    imap::EntryId id;
    std::string error;
    // Decoding comes first in the chain, so the fields of an id that failed to decode are not
    // looked at. The encoded mailbox is in lower case, hence the address passed in has to be so
    // too. For a public folder it is the address of the user who reads, not the folder's owner.
    if (!imap::DecodeEntryId(item.entryId, id, error) || id.mailbox != address || id.folder != mf.name ||
        id.uid != item.uid || id.uidValidity != item.uidValidity)
      out << "entry id; ";
    const mapi::PropValue* entryProp = mapi::FindProp(p, mapi::PidTagEntryId);
    // The id exists twice, as a field of the item and as a MAPI property, and both must hold the
    // same bytes. Otherwise an item saved through its properties could not be opened again by the
    // id the session gave out.
    if (!entryProp || *entryProp->Get<mapi::Bytes>() != mapi::Bytes(item.entryId.begin(), item.entryId.end()))
      out << "PidTagEntryId; ";
    bool read = (mapi::GetLong(p, mapi::PidTagMessageFlags) & mapi::MSGFLAG_READ) != 0;
    if (read != HasFlag(m.flags, "\\Seen")) out << "read state; ";
    // A flag status of 2 stands for the IMAP flag \Flagged, and the comparison runs both ways: a
    // message without the flag must not have the status, just as a flagged one must have it.
    if ((mapi::GetLong(p, mapi::PidTagFlagStatus) == 2) != HasFlag(m.flags, "\\Flagged")) out << "follow-up flag; ";
    const mapi::PropValue* created = mapi::FindProp(p, mapi::PidTagCreationTime);
    // A zero internal date counts as missing. The creation time is compared with the date the
    // server keeps for the message, not with the Date header, which a malformed message may lack.
    if (!item.summary.internalDate || !created || *created->Get<uint64_t>() != item.summary.internalDate)
      out << "creation time; ";
    if (!mapi::FindProp(p, mapi::PidTagMessageDeliveryTime)) out << "delivery time; ";
    if (GetText(p, TagId(mapi::PidTagMessageClass)).empty()) out << "message class; ";
    std::string raw;
    // For a malformed message the checks end here. Its subject, sender and body can't be held
    // against the generator's values, so what counts is that the item is marked damaged and still
    // holds the original bytes unchanged. Everything tested above this line applies to damaged
    // items as well.
    if (!m.wellFormed) {
      if (!item.damaged || !mime::FindRawMessage(item.message, raw) || raw != m.bytes) out << "raw bytes not kept; ";
      return out.str();
    }
    // The reverse must hold too: a well-formed message marked as damaged is an error, and the
    // reader's first problem text is added to say why it was marked.
    if (item.damaged) out << "damaged: " << (item.problems.empty() ? "" : item.problems[0]) << "; ";
    if (GetText(p, TagId(mapi::PidTagSubject)) != m.subject) out << "subject; ";
    if (GetText(p, TagId(mapi::PidTagInternetMessageId)) != m.messageId) out << "message id; ";
    if (!mapi::FindProp(p, mapi::PidTagClientSubmitTime)) out << "sent time; ";
    if (GetText(p, TagId(mapi::PidTagSenderEmailAddress)).empty()) out << "sender; ";
    if (item.message.data.recipients.empty()) out << "recipients; ";
    // A contact card alone is an attachment of a note without text.
    if (m.kind != corpus::Kind::Contact && !mapi::FindProp(p, mapi::PidTagBody) && !mapi::FindProp(p, mapi::PidTagHtml))
      out << "body; ";
    // Only kinds that leave a mark of their own on the item are tested further. An invitation, for
    // example, must come out as "IPM.Schedule.Meeting.Request"; for the kinds under default the
    // checks above are all there is.
    switch (m.kind) {
      case corpus::Kind::Attachments:
      case corpus::Kind::BigAttachment:
      case corpus::Kind::Embedded:
      case corpus::Kind::Contact:
        if (item.message.data.attachments.empty()) out << "attachments; ";
        break;
      case corpus::Kind::Invitation:
        if (GetText(p, TagId(mapi::PidTagMessageClass)) != "IPM.Schedule.Meeting.Request") out << "meeting class; ";
        break;
      default:
        break;
    }
    return out.str();
  }

  // Maps an address to its password. ScratchUser relies on the map's fixed order to choose the
  // same address again within a test.
  std::map<std::string, std::string> passwords_;
  corpus::Manifest manifest_;
  corpus::Recipe recipe_;
};

TEST_F(ImapServer, LogonsOwnMailboxAndAnotherWithTheAdministratorsRights) {
  // The owner is the last user and the other one, further down, the first. The refusal below means
  // something only while the manifest lists at least two users, since with one user both would be
  // the same mailbox.
  const std::string owner = manifest_.users.back();
  auto own = Open(AccountOf(owner));
  ASSERT_TRUE(own);
  EXPECT_EQ(own->address(), owner);
  std::vector<imap::FolderInfo> ownFolders, adminFolders;
  std::string error;
  ASSERT_TRUE(own->ListFolders(imap::StoreKind::Primary, ownFolders, error)) << error;

  auto admin = Open(AdminFor(owner));
  ASSERT_TRUE(admin);
  EXPECT_EQ(admin->address(), owner);
  ASSERT_TRUE(admin->ListFolders(imap::StoreKind::Primary, adminFolders, error)) << error;
  // The sizes are asserted, not merely expected, because the loop indexes both vectors with one
  // counter. Names are compared by position, so both logons must list the folders in the same
  // order as well.
  ASSERT_EQ(adminFolders.size(), ownFolders.size());
  for (size_t i = 0; i < ownFolders.size(); ++i) EXPECT_EQ(adminFolders[i].name, ownFolders[i].name);

  // Without the rights: another user's password does not open this mailbox, nor does a wrong one.
  const std::string other = manifest_.users.front();
  // The credentials themselves are valid here; only the mailbox asked for belongs to someone else.
  // This shows that the refusal comes from the missing rights and not from a bad password.
  imap::Account intruder = AccountOf(other);
  intruder.mailbox = owner;
  EXPECT_FALSE(imap::Mailbox::Open(intruder, error));
  // 0x80040111 is MAPI_E_LOGON_FAILED. Error texts may end up in logs and dialogs, so the password
  // that was sent must not occur in them.
  EXPECT_NE(error.find("0x80040111"), std::string::npos) << error;
  EXPECT_EQ(error.find(passwords_.at(other)), std::string::npos) << "the error text shows the password";
  imap::Account wrong = AdminFor(owner);
  wrong.password += "x";
  EXPECT_FALSE(imap::Mailbox::Open(wrong, error));
  EXPECT_EQ(error.find(wrong.password), std::string::npos) << "the error text shows the password";
  imap::Account nobody = AdminFor("nobody@qv.test");
  EXPECT_FALSE(imap::Mailbox::Open(nobody, error));

  // The LOGIN command serves the own mailbox only.
  imap::Account login = AccountOf(owner);
  // LOGIN carries just a user and a password, while SASL PLAIN also has a field for the identity
  // to act as. The owner's logon therefore works with either, but the administrator's logon for
  // another mailbox can't be expressed with LOGIN and has to be refused with a text that names the
  // mechanism to use.
  login.mechanism = imap::AuthMechanism::Login;
  EXPECT_TRUE(Open(login));
  login = AdminFor(owner);
  login.mechanism = imap::AuthMechanism::Login;
  EXPECT_FALSE(imap::Mailbox::Open(login, error));
  EXPECT_NE(error.find("use SASL PLAIN"), std::string::npos) << error;
}

// A mailbox the logon may not use is told apart from a lost connection or a bad password: the
// failure carries MAPI_E_NO_ACCESS and the server's own answer, whether the server refuses the
// mailbox at the logon (no such mailbox) or hides it behind its rights (its INBOX "does not
// exist", a new folder is not permitted). With the rights granted the same calls go through.
TEST_F(ImapServer, AMailboxWithoutRightsIsRefusedWithTheServersAnswer) {
  std::string error;
  EXPECT_FALSE(imap::Mailbox::Open(AdminFor("nobody-" + std::to_string(::getpid()) + "@qv.test"), error));
  // Searching backwards from position 0 can match only at the start, so this demands that the
  // error begins with the code. A code somewhere later in the text would not do.
  EXPECT_EQ(error.rfind(imap::kNoAccessCode, 0), 0u) << error;
  EXPECT_NE(error.find("Authorization failed"), std::string::npos) << error;

  // No other test grants the administrator full access to every mailbox meanwhile, this user
  // included (MailUsers.h).
  const testing_support::ServerRightsLock rightsStayAsGranted;
  const testing_support::TestMailUser user = testing_support::AddTestMailUser("imap-norights");
  // This logon must succeed although no rights have been granted: the mailbox exists, and the
  // server refuses only what is then done in it. The tested calls depend on getting this far,
  // unlike the unknown address above, which is turned away at the logon.
  auto mailbox = Open(AdminFor(user.address));
  ASSERT_TRUE(mailbox);
  mapi::ItemMessage message;
  message.data.props[mapi::PidTagSubject] = mapi::PropValue::Unicode("Refused");
  message.data.props[mapi::PidTagBody] = mapi::PropValue::Unicode("Body");
  imap::FolderCounts counts;
  imap::FolderItems items;
  imap::FolderInfo created;
  // Two calls read and two write, so both kinds of refusal are met. The lambdas hold references
  // and share one error string; the loop clears it before each call, as otherwise the text of an
  // earlier refusal could satisfy the checks for a call that set none.
  const std::function<bool()> calls[] = {
      [&] { return mailbox->GetFolderCounts("INBOX", counts, error); },
      [&] { return mailbox->ListItems("INBOX", items, error); },
      [&] { return mailbox->AppendItem("INBOX", message, imap::AppendOptions{}, nullptr, error); },
      [&] { return mailbox->CreateFolder(imap::StoreKind::Primary, "", "Neu", imap::kClassNote, created, error); },
  };
  for (const auto& call : calls) {
    error.clear();
    EXPECT_FALSE(call());
    EXPECT_EQ(error.rfind(imap::kNoAccessCode, 0), 0u) << error;
    EXPECT_TRUE(error.find("doesn't exist") != std::string::npos || error.find("Permission denied") != std::string::npos)
        << "the server's answer is not named: " << error;
  }
  // A refusal must leave the connection in use. Had the pool dropped it and tried again on a new
  // one, the calls would still have failed with the right text, and only this counter would tell.
  EXPECT_EQ(mailbox->pool().reconnects(), 0u) << "a refusal was taken for a lost connection";

  testing_support::GrantAdministratorFullAccess(user.address);
  // The rights are tried through a session opened after the grant, so the result does not depend
  // on what the older session may have remembered about the mailbox.
  auto granted = Open(AdminFor(user.address));
  ASSERT_TRUE(granted);
  // Each lambda has a type of its own, and a braced list in a range-for needs one common type;
  // hence both are wrapped in std::function explicitly. Reading and appending are repeated here,
  // with the same arguments that were refused before.
  for (const auto& call : {std::function<bool()>([&] { return granted->GetFolderCounts("INBOX", counts, error); }),
                           std::function<bool()>([&] {
                             return granted->AppendItem("INBOX", message, imap::AppendOptions{}, nullptr, error);
                           })}) {
    EXPECT_TRUE(call()) << error;
  }
}

TEST_F(ImapServer, TlsIsUsedAndTheCertificateChecked) {
  const std::string user = manifest_.users.front();
  imap::Account implicit = AccountOf(user);
  implicit.security = imap::Security::ImplicitTls;
  // TLS from the first byte has a port of its own. The STARTTLS account further down keeps the
  // plain port of AccountOf, because that connection begins unencrypted and is upgraded.
  implicit.port = uint16_t(std::atoi(Env("QV_IMAPS_PORT").c_str()));
  implicit.caFile = Env("QV_IMAPS_CERT");
  EXPECT_TRUE(Open(implicit));
  // The certificate has to match the name connected to, so the logon is repeated under a second
  // name for the same server. The account keeps this host for the rest of the test.
  implicit.host = "localhost";
  EXPECT_TRUE(Open(implicit));

  imap::Account starttls = AccountOf(user);
  starttls.security = imap::Security::StartTls;
  starttls.caFile = Env("QV_IMAPS_CERT");
  EXPECT_TRUE(Open(starttls));

  // The server's self-signed certificate is not among the system's trust anchors.
  std::string error;
  // Only the CA file is taken away; host, port and password remain those of the logon that has
  // just worked. The refusal can therefore come only from the missing trust anchor.
  implicit.caFile.clear();
  EXPECT_FALSE(imap::Mailbox::Open(implicit, error));
  EXPECT_NE(error.find("not trusted"), std::string::npos) << error;
  EXPECT_EQ(error.find(implicit.password), std::string::npos);

  // The connections of a process share what a CA file gave them, as long as the file stays as it
  // was: a file that has gone, or that now holds other anchors, trusts nothing of what it held.
  testing_support::TempDir dir;
  // A copy is used because the steps below delete and overwrite the file, while other tests still
  // need the server's own certificate.
  const std::string copy = dir / "ca.pem";
  {
    // The block closes the input and the temporary output stream closes at the end of its
    // statement, so the copy is complete on disk before the first connection reads it.
    std::ifstream in(Env("QV_IMAPS_CERT"), std::ios::binary);
    std::ofstream(copy, std::ios::binary) << in.rdbuf();
  }
  implicit.caFile = copy;
  EXPECT_TRUE(Open(implicit));
  // The second logon is where anchors already loaded for this path can be reused. It has to come
  // before the file is removed, so that the refusal below is tested with something remembered.
  EXPECT_TRUE(Open(implicit));
  ASSERT_EQ(::unlink(copy.c_str()), 0);
  EXPECT_FALSE(imap::Mailbox::Open(implicit, error));
  EXPECT_NE(error.find("certificate file " + copy + " cannot be read"), std::string::npos) << error;
  // The path exists again but holds no certificate. The refusal must follow from the new content:
  // neither the anchors read earlier nor the mere presence of the file may let the connection
  // through.
  std::ofstream(copy) << "no certificate here\n";
  EXPECT_FALSE(imap::Mailbox::Open(implicit, error));
  EXPECT_NE(error.find("cannot be read"), std::string::npos) << error;
}

TEST_F(ImapServer, StoresAndFoldersWithNamesClassesAndSpecialUse) {
  const std::string user = manifest_.users.front();
  auto m = Open(AccountOf(user));
  ASSERT_TRUE(m);
  ASSERT_NE(m->FindStore(imap::StoreKind::Archive), nullptr);
  ASSERT_NE(m->FindStore(imap::StoreKind::PublicFolders), nullptr);
  EXPECT_EQ(m->FindStore(imap::StoreKind::Primary)->displayName, user);
  EXPECT_EQ(m->FindStore(imap::StoreKind::Archive)->prefix, "Archive/");
  EXPECT_EQ(m->FindStore(imap::StoreKind::PublicFolders)->prefix, "Public Folders/");
  // Folders of all three stores go into one map keyed by full name. The names can't meet, because
  // those of the archive and the public folders begin with their store's prefix.
  std::map<std::string, imap::FolderInfo> all;
  for (imap::StoreKind kind : {imap::StoreKind::Primary, imap::StoreKind::Archive, imap::StoreKind::PublicFolders}) {
    std::vector<imap::FolderInfo> folders;
    std::string error;
    ASSERT_TRUE(m->ListFolders(kind, folders, error)) << error;
    std::set<std::string> seen;
    for (const imap::FolderInfo& f : folders) {
      EXPECT_EQ(f.store, kind) << f.name;
      // A folder is added to the set only after its own parent was looked up, so the listing must
      // give parents before children. Code that builds a tree in a single pass can rely on that
      // order; an empty parent marks the top level.
      EXPECT_TRUE(f.parent.empty() || seen.count(f.parent)) << f.name << " comes before its parent";
      seen.insert(f.name);
      all[f.name] = f;
    }
  }
  for (const corpus::ManifestFolder& mf : manifest_.folders) {
    if (mf.owner != user && mf.owner != corpus::kPublicOwner) continue;
    ASSERT_TRUE(all.count(mf.name)) << mf.name;
    // The expected store follows from the name alone. "Archive/2019" starts with "Archive/" and
    // belongs to the archive, while a folder that has neither prefix at its start belongs to the
    // primary store.
    EXPECT_EQ(all[mf.name].store, mf.name.rfind("Archive/", 0) == 0          ? imap::StoreKind::Archive
                                  : mf.name.rfind("Public Folders/", 0) == 0 ? imap::StoreKind::PublicFolders
                                                                             : imap::StoreKind::Primary)
        << mf.name;
  }
  // The name is what the server is asked for and the display name is what a person sees, so they
  // differ for INBOX. Indexing the map with a name that was not listed creates an empty entry,
  // which then fails the comparison instead of ending the test.
  EXPECT_EQ(all["INBOX"].displayName, "Inbox");
  EXPECT_EQ(all["INBOX"].specialUse, imap::SpecialUse::Inbox);
  EXPECT_EQ(all["Sent Items"].specialUse, imap::SpecialUse::Sent);
  EXPECT_EQ(all["Projekte/Übersicht 2024/Entwürfe"].displayName, "Entwürfe");
  EXPECT_EQ(all["Projekte/Übersicht 2024/Entwürfe"].parent, "Projekte/Übersicht 2024");
  EXPECT_EQ(all["R&D"].containerClass, imap::kClassNote);
  EXPECT_EQ(all["Public Folders/Team/Kalender"].containerClass, imap::kClassAppointment);
  EXPECT_EQ(all["Archive/2019/Q1 Berichte"].parent, "Archive/2019");
  imap::FolderInfo sent;
  std::string error;
  ASSERT_TRUE(m->DefaultFolder(imap::SpecialUse::Trash, sent, error)) << error;
  EXPECT_EQ(sent.name, "Deleted Items");
  imap::FolderCounts counts;
  ASSERT_TRUE(m->GetFolderCounts("INBOX", counts, error)) << error;
  EXPECT_GT(counts.messages, 0u);
  EXPECT_FALSE(m->GetFolderCounts("No such folder", counts, error));
  // 0x8004010F is MAPI_E_NOT_FOUND. A folder that does not exist must be told apart from a lost
  // connection or missing rights, which have codes of their own.
  EXPECT_NE(error.find("0x8004010F"), std::string::npos) << error;
}

// Every message of the corpus, in every store of every user, read as a MAPI item.
TEST_F(ImapServer, EveryItemOfTheCorpusIsReadWithItsProperties) {
  size_t checked = 0, expected = 0;
  // The total is counted from the manifest without regard to owners. A folder whose owner is not
  // among the users would be skipped by the loops below, and the comparison at the end would then
  // fall short instead of passing unnoticed.
  for (const corpus::ManifestFolder& mf : manifest_.folders) expected += mf.messages.size();
  for (const std::string& user : manifest_.users) {
    auto m = Open(AccountOf(user));
    ASSERT_TRUE(m);
    for (const corpus::ManifestFolder& mf : manifest_.folders) {
      bool publicFolder = mf.owner == corpus::kPublicOwner;
      // Public folders are seen by more than one user but are read through the first user only.
      // Reading them once per user would count their messages several times and push the checked
      // count past the expected one.
      if (publicFolder ? user != manifest_.users.front() : mf.owner != user) continue;
      SCOPED_TRACE(user + " " + mf.name);
      imap::FolderItems items;
      std::string error;
      ASSERT_TRUE(m->ListItems(mf.name, items, error)) << error;
      ASSERT_EQ(items.items.size(), mf.messages.size());
      std::vector<uint32_t> uids;
      for (const imap::ItemSummary& s : items.items) uids.push_back(s.uid);
      std::map<uint32_t, imap::Item> read;
      // The callback owns the item it is given and moves it into the map. Nothing is assumed about
      // the order in which items arrive. Two with the same UID would fall into one entry, so the
      // size check that follows finds a missing item even when another came twice.
      ASSERT_TRUE(m->ReadItems(mf.name, items.uidValidity, uids, [&](imap::Item&& item) { read[item.uid] = std::move(item); },
                               error))
          << error;
      ASSERT_EQ(read.size(), mf.messages.size());
      // The listing's sizes are the items' own: the read-ahead sizes its windows by them.
      for (const imap::ItemSummary& s : items.items) EXPECT_EQ(s.size, read[s.uid].summary.size) << s.uid;
      for (const corpus::ManifestMessage& mm : mf.messages) {
        EXPECT_EQ(CheckItem(read[uint32_t(mm.index)], mf, mm, user), "") << mm.index << " (" << mm.kind << ")";
        ++checked;
      }
    }
  }
  EXPECT_EQ(checked, expected);
}

TEST_F(ImapServer, AnItemOpensByItsEntryIdInANewSession) {
  const std::string user = manifest_.users.front();
  // These strings are all that outlives the first session. It is closed at the end of the block,
  // so the second one can't find the item through anything kept in memory.
  std::string entryId, subject, error;
  {
    auto first = Open(AccountOf(user));
    ASSERT_TRUE(first);
    imap::FolderItems items;
    ASSERT_TRUE(first->ListItems("Archive/2019", items, error)) << error;
    ASSERT_FALSE(items.items.empty());
    imap::Item item;
    ASSERT_TRUE(first->ReadItem("Archive/2019", items.uidValidity, items.items.back().uid, item, error)) << error;
    entryId = item.entryId;
    subject = GetText(item.message.data.props, TagId(mapi::PidTagSubject));
  }
  // The second logon is the administrator's on purpose: an entry id names the mailbox and not who
  // logged on, so an id given out under one logon must open under another.
  auto second = Open(AdminFor(user));
  ASSERT_TRUE(second);
  imap::Item again;
  ASSERT_TRUE(second->OpenItemByEntryId(entryId, again, error)) << error;
  EXPECT_EQ(GetText(again.message.data.props, TagId(mapi::PidTagSubject)), subject);
  EXPECT_EQ(again.entryId, entryId);
  // Its folder, by the parent id the item carries.
  const mapi::PropValue* parent = mapi::FindProp(again.message.data.props, mapi::PidTagParentEntryId);
  ASSERT_NE(parent, nullptr);
  imap::FolderInfo folder;
  ASSERT_TRUE(second->OpenFolderByEntryId(std::string(parent->Get<mapi::Bytes>()->begin(), parent->Get<mapi::Bytes>()->end()),
                                          folder, error))
      << error;
  EXPECT_EQ(folder.name, "Archive/2019");
  EXPECT_EQ(folder.store, imap::StoreKind::Archive);
  // The id of an item is passed where a folder's is wanted. It decodes properly and names an
  // existing folder, yet has to be refused because its type is wrong.
  EXPECT_FALSE(second->OpenFolderByEntryId(entryId, folder, error));
  // The id of another mailbox opens nothing here.
  auto other = Open(AccountOf(manifest_.users.back()));
  ASSERT_TRUE(other);
  EXPECT_FALSE(other->OpenItemByEntryId(entryId, again, error));
  EXPECT_NE(error.find("0x8004010F"), std::string::npos) << error;
}

TEST_F(ImapServer, FoldersAreMadeAndItemsAppendedAndAFolderMadeAnewVoidsOldIds) {
  const std::string user = ScratchUser();
  ASSERT_FALSE(user.empty()) << "no user outside the corpus";
  auto m = Open(AccountOf(user));
  ASSERT_TRUE(m);
  // The space and the letter outside ASCII make sure that the name passes through quoting and
  // modified UTF-7 on its way to the server and back.
  const std::string name = UniqueName("restore") + " Kalender ä";
  imap::FolderInfo folder, child, again;
  std::string error;
  ASSERT_TRUE(m->CreateFolder(imap::StoreKind::Primary, "", name, imap::kClassAppointment, folder, error)) << error;
  EXPECT_EQ(folder.name, name);
  EXPECT_EQ(folder.containerClass, imap::kClassAppointment);
  // Making a folder that already exists counts as success and gives back the existing one. A
  // restore that is started again can therefore repeat its calls without first looking up what is
  // there.
  ASSERT_TRUE(m->CreateFolder(imap::StoreKind::Primary, "", name, imap::kClassAppointment, again, error)) << error;
  EXPECT_EQ(again.name, name);
  // A name with the delimiter is one level, shown as given.
  imap::FolderInfo slashed;
  ASSERT_TRUE(m->CreateFolder(imap::StoreKind::Primary, name, "Unter/ordner", "", slashed, error)) << error;
  EXPECT_EQ(slashed.parent, name);
  EXPECT_EQ(slashed.displayName, "Unter/ordner");
  // The server would take a plain "/" for a new level, so the stored name has U+2215 in its place.
  // Parent and display name above show that callers still see one level called "Unter/ordner" and
  // need not know of the exchange.
  EXPECT_EQ(slashed.name, name + "/Unter\u2215ordner");
  ASSERT_TRUE(m->CreateFolder(imap::StoreKind::Primary, name, "Unterordner", "", child, error)) << error;
  EXPECT_EQ(child.parent, name);

  // A message of the corpus, converted and written back with other flags and date.
  corpus::Message source = corpus::GenerateMessage(recipe_, 9, recipe_.folders.front(), 3);
  mapi::ItemMessage message;
  ASSERT_TRUE(mime::MimeToMessage(source.bytes, message, error)) << error;
  imap::AppendOptions options;
  options.read = false;
  options.flagged = true;
  // The value counts units of 100 nanoseconds and comes to exactly 13,350,000,000 seconds. IMAP
  // keeps this date in whole seconds, so a value with a fraction would not come back equal in the
  // comparison below.
  options.internalDate = 133500000000000000ULL;  // 2024-01-16, whole seconds
  imap::Item appended;
  // With a target given, the call also reports the stored item. Its UID must not be zero, since
  // IMAP assigns none below 1, and its entry id is the one used again after the folder is
  // replaced.
  ASSERT_TRUE(m->AppendItem(child.name, message, options, &appended, error)) << error;
  ASSERT_NE(appended.uid, 0u);
  imap::Item read;
  ASSERT_TRUE(m->OpenItemByEntryId(appended.entryId, read, error)) << error;
  EXPECT_EQ(GetText(read.message.data.props, TagId(mapi::PidTagSubject)), source.subject);
  EXPECT_EQ(read.summary.internalDate, options.internalDate);
  EXPECT_EQ(mapi::GetLong(read.message.data.props, mapi::PidTagMessageFlags) & mapi::MSGFLAG_READ, 0);
  EXPECT_EQ(mapi::GetLong(read.message.data.props, mapi::PidTagFlagStatus), 2);

  // The folder deleted and made again under its name: the old id finds nothing, not another item.
  // (Our session is closed first: this server's index goes astray when a folder is deleted and made
  // again under a session that has it open.)
  m.reset();
  // A separate, simple client does the deleting and creating, so the folder changes behind the
  // back end's back, as it would through another mail program.
  corpus::ImapClient raw;
  ASSERT_TRUE(raw.Connect("127.0.0.1", uint16_t(std::atoi(Env("QV_IMAP_PORT").c_str())), 30));
  ASSERT_TRUE(raw.Login(user, passwords_.at(user))) << raw.Error();
  corpus::ImapResponse r;
  std::string wire = corpus::ImapClient::Quote(corpus::EncodeModifiedUtf7(child.name));
  ASSERT_TRUE(raw.Command("DELETE " + wire, r)) << raw.Error();
  ASSERT_TRUE(raw.Command("CREATE " + wire, r)) << raw.Error();
  m = Open(AccountOf(user));
  ASSERT_TRUE(m);
  // The new folder needs an item of its own, which may well get the UID that the old id holds. A
  // lookup by UID alone would then return this message; only the changed UIDVALIDITY shows that
  // the id belongs to the folder that is gone.
  ASSERT_TRUE(m->AppendItem(child.name, message, options, nullptr, error)) << error;
  EXPECT_FALSE(m->OpenItemByEntryId(appended.entryId, read, error));
  EXPECT_NE(error.find("0x8004010F"), std::string::npos) << error;
  EXPECT_NE(error.find("UIDVALIDITY"), std::string::npos) << error;
  // Subfolders are deleted before their parent. The results are not checked, because this is only
  // tidying up, and the unique name keeps leftovers out of the way of other runs.
  raw.Command("DELETE " + wire, r);
  raw.Command("DELETE " + corpus::ImapClient::Quote(corpus::EncodeModifiedUtf7(slashed.name)), r);
  raw.Command("DELETE " + corpus::ImapClient::Quote(corpus::EncodeModifiedUtf7(name)), r);
}

// A message on the server past what the reader takes in (more recipients than a message holds) is
// no empty item: it is read as its raw bytes, marked damaged with the reason.
TEST_F(ImapServer, AMessagePastTheReadersBoundsIsKeptWholeAsItsBytes) {
  const std::string user = ScratchUser();
  ASSERT_FALSE(user.empty()) << "no user outside the corpus";
  auto m = Open(AccountOf(user));
  ASSERT_TRUE(m);
  imap::FolderInfo folder;
  std::string error;
  ASSERT_TRUE(m->CreateFolder(imap::StoreKind::Primary, "", UniqueName("crowd"), "", folder, error)) << error;
  std::string bytes = "From: a@example.test\r\nDate: Tue, 16 Jan 2024 10:00:00 +0000\r\nSubject: crowd\r\nTo: ";
  for (int i = 0; i <= 2048; ++i) bytes += (i ? ", r" : "r") + std::to_string(i) + "@example.test";
  bytes += "\r\n\r\nEveryone.\r\n";
  corpus::ImapClient raw;
  ASSERT_TRUE(raw.Connect("127.0.0.1", uint16_t(std::atoi(Env("QV_IMAP_PORT").c_str())), 30));
  ASSERT_TRUE(raw.Login(user, passwords_.at(user))) << raw.Error();
  corpus::ImapResponse r;
  const std::string wire = corpus::EncodeModifiedUtf7(folder.name);
  // The message is sent as raw bytes by the simple client. Through AppendItem it would first have
  // to be turned into a MAPI item, and the bytes on the server would no longer be the ones
  // compared at the end. Append takes the encoded name unquoted, unlike the DELETE command below.
  ASSERT_TRUE(raw.Append(wire, {}, "", bytes, r)) << raw.Error();

  imap::FolderItems items;
  ASSERT_TRUE(m->ListItems(folder.name, items, error)) << error;
  ASSERT_EQ(items.items.size(), 1u);
  imap::Item item;
  ASSERT_TRUE(m->ReadItem(folder.name, items.uidValidity, items.items[0].uid, item, error)) << error;
  EXPECT_TRUE(item.damaged);
  ASSERT_FALSE(item.problems.empty());
  EXPECT_NE(item.problems[0].find("2049 recipients"), std::string::npos) << item.problems[0];
  std::string kept;
  ASSERT_TRUE(mime::FindRawMessage(item.message, kept));
  EXPECT_EQ(kept, bytes);
  m.reset();
  raw.Command("DELETE " + corpus::ImapClient::Quote(wire), r);
}

// Listing rows (header fields, size, flags, date and structure) give what the whole items give for
// every property they hold, without fetching any message: over the corpus, and over structures the
// corpus lacks, whose attachments and class the structure alone must tell as the MIME reader does.
TEST_F(ImapServer, ListingRowsGiveWhatTheWholeItemsGiveWithoutFetchingThem) {
  // Compares over the union of two sets of tags: everything the row has, and everything of the
  // whole item that HeaderItemHolds claims for rows. A wrong value and a value missing from the
  // row are both found that way, while properties a row does not promise, such as the body, are
  // left alone.
  auto compare = [](const imap::Item& row, const imap::Item& whole, bool wellFormed) {
    std::ostringstream out;
    std::set<uint32_t> tags;
    for (const auto& [tag, value] : row.message.data.props) tags.insert(tag);
    for (const auto& [tag, value] : whole.message.data.props) {
      if (imap::Mailbox::HeaderItemHolds(tag) && TagId(tag) < mapi::kFirstNamedPropId) tags.insert(tag);
    }
    // The raw bytes of a damaged message are kept as an attachment, which its structure cannot show.
    const std::set<uint16_t> structural = {TagId(mapi::PidTagHasAttachments), TagId(mapi::PidTagMessageFlags)};
    for (uint32_t tag : tags) {
      // Named properties are left out because their ids come from a mapping and are not fixed
      // numbers. For a malformed message the two structural properties are left out as well.
      if (TagId(tag) >= mapi::kFirstNamedPropId || (!wellFormed && structural.count(TagId(tag)))) continue;
      const mapi::PropValue* a = mapi::FindProp(row.message.data.props, tag);
      const mapi::PropValue* b = mapi::FindProp(whole.message.data.props, tag);
      // The row states whether there are attachments even where the whole item lacks that
      // property. Its value is then held against the attachments the item really has, so a row
      // saying true for an item with an empty list is reported.
      const bool computedHere = TagId(tag) == TagId(mapi::PidTagHasAttachments);
      if (computedHere && a && b == nullptr) {
        if (*a->Get<bool>() != !whole.message.data.attachments.empty()) out << "has attachments; ";
        continue;
      }
      // Both sides must have the property, and with equal values. A tag includes the property's
      // type, so the same id with another type counts as a different property and is reported too.
      // Tags are printed in hexadecimal, the way MAPI writes them.
      if (!a || !b || !(*a == *b)) out << std::hex << "0x" << tag << "; ";
    }
    if (row.entryId != whole.entryId) out << "entry id; ";
    return out.str();
  };

  const std::string user = manifest_.users.front();
  auto m = Open(AccountOf(user));
  ASSERT_TRUE(m);
  size_t compared = 0;
  for (const corpus::ManifestFolder& mf : manifest_.folders) {
    if (mf.owner != user || mf.messages.empty()) continue;
    SCOPED_TRACE(mf.name);
    imap::FolderItems items;
    std::string error;
    ASSERT_TRUE(m->ListItems(mf.name, items, error)) << error;
    std::vector<uint32_t> uids;
    for (const imap::ItemSummary& s : items.items) uids.push_back(s.uid);
    // The counter is read right before the rows are fetched and compared right after. ReadItems
    // further down does fetch messages, so a comparison made later would prove nothing about the
    // rows.
    const uint64_t before = m->messagesFetched();
    std::vector<imap::HeaderItem> rows;
    ASSERT_TRUE(m->FetchItemHeaders(mf.name, items.uidValidity, uids, rows, error)) << error;
    EXPECT_EQ(m->messagesFetched(), before);
    ASSERT_EQ(rows.size(), uids.size());
    std::map<uint32_t, imap::Item> whole;
    ASSERT_TRUE(m->ReadItems(mf.name, items.uidValidity, uids, [&](imap::Item&& item) { whole[item.uid] = std::move(item); },
                             error))
        << error;
    for (imap::HeaderItem& headerRow : rows) {
      // UIDs start at 1 and the manifest's vector at 0, so the row with UID 1 belongs to
      // messages[0]. This holds only for folders nobody has changed since they were filled, which
      // is why tests that write use a scratch user.
      const corpus::ManifestMessage& mm = mf.messages[headerRow.summary.uid - 1];
      const bool wellFormed = corpus::GenerateMessage(recipe_, manifest_.seed, *RecipeFolder(mf), mm.index).wellFormed;
      imap::Item row;
      // This has to be read before the conversion, which takes the row by move and may leave its
      // fields empty.
      EXPECT_TRUE(headerRow.structureKnown);
      m->ConvertHeaderItem(mf.name, items.uidValidity, std::move(headerRow), row);
      EXPECT_EQ(compare(row, whole[row.uid], wellFormed), "") << mm.index << " (" << mm.kind << ")";
      ++compared;
    }
  }
  // Without this the test would pass if the user had no folder with messages, since the loop would
  // then have compared nothing.
  EXPECT_GT(compared, 0u);

  // Structures the corpus does not make, in a folder of a scratch user.
  const std::string scratch = ScratchUser();
  ASSERT_FALSE(scratch.empty());
  const std::string folder = UniqueName("outline");
  corpus::ImapClient raw;
  ASSERT_TRUE(raw.Connect("127.0.0.1", uint16_t(std::atoi(Env("QV_IMAP_PORT").c_str())), 30));
  ASSERT_TRUE(raw.Login(scratch, passwords_.at(scratch))) << raw.Error();
  corpus::ImapResponse r;
  const std::string wire = corpus::ImapClient::Quote(corpus::EncodeModifiedUtf7(folder));
  ASSERT_TRUE(raw.Command("CREATE " + wire, r)) << raw.Error();
  // The common header lines end without the blank line that closes a header. Each shape adds its
  // subject and content type and then closes the header itself; the forwarded message uses the
  // block twice, for the outer and the inner message.
  const std::string head = "From: Ann <ann@example.org>\r\nTo: bob@example.org\r\nDate: Tue, 2 Jan 2024 10:00:00 +0000\r\n"
                           "MIME-Version: 1.0\r\n";
  const std::string declined = "BEGIN:VCALENDAR\r\nMETHOD:REPLY\r\nBEGIN:VEVENT\r\n"
                               "ATTENDEE;PARTSTAT=DECLINED:mailto:bob@example.org\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
  // In several shapes the answer shows only after decoding. In the quoted-printable one
  // "PARTSTAT=3DACCEPTED" reads "PARTSTAT=ACCEPTED", and a soft line break splits the address
  // "bob". The others turn on how parts are arranged or named, such as a related message whose
  // start parameter makes the second part the root.
  const struct {
    const char* what;
    std::string message;
  } shapes[] = {
      {"a reply whose answer is in its base64 calendar",
       head + "Subject: Declined\r\nContent-Type: multipart/alternative; boundary=\"b\"\r\n\r\n--b\r\n"
              "Content-Type: text/plain\r\n\r\nNo.\r\n--b\r\nContent-Type: text/calendar; charset=utf-8\r\n"
              "Content-Transfer-Encoding: base64\r\n\r\n" + corpus::EncodeBase64(declined) + "\r\n--b--\r\n"},
      {"a reply by its method parameter, answered in quoted-printable",
       head + "Subject: Accepted\r\nContent-Type: text/calendar; method=REPLY; charset=utf-8\r\n"
              "Content-Transfer-Encoding: quoted-printable\r\n\r\nBEGIN:VCALENDAR\r\nATTENDEE;PARTSTAT=3DACCEPTED:mailto:b=\r\n"
              "ob@example.org\r\nEND:VCALENDAR\r\n"},
      {"a cancellation", head + "Subject: Off\r\nContent-Type: text/calendar; method=CANCEL\r\n\r\nBEGIN:VCALENDAR\r\n"
                                "END:VCALENDAR\r\n"},
      {"a signed message", head + "Subject: Signed\r\nContent-Type: multipart/signed; protocol=\"application/pgp-signature\"; "
                                  "boundary=\"s\"\r\n\r\n--s\r\nContent-Type: text/plain\r\n\r\nHello\r\n--s\r\n"
                                  "Content-Type: application/pgp-signature\r\n\r\nxyz\r\n--s--\r\n"},
      {"related whose root is its second part",
       head + "Subject: Related\r\nContent-Type: multipart/related; boundary=\"r\"; start=\"<root@x>\"\r\n\r\n--r\r\n"
              "Content-Type: text/plain\r\nContent-ID: <other@x>\r\n\r\nnot the root\r\n--r\r\n"
              "Content-Type: text/html\r\nContent-ID: <root@x>\r\n\r\n<p>root</p>\r\n--r--\r\n"},
      {"a text part with a file name", head + "Subject: Named\r\nContent-Type: text/plain; name=\"notes.txt\"\r\n\r\nnotes\r\n"},
      {"an inline text with an RFC 2231 file name",
       head + "Subject: 2231\r\nContent-Type: multipart/mixed; boundary=\"m\"\r\n\r\n--m\r\nContent-Type: text/plain\r\n\r\n"
              "Body\r\n--m\r\nContent-Type: text/plain\r\nContent-Disposition: inline; filename*=utf-8''%C3%BC.txt\r\n\r\n"
              "second\r\n--m--\r\n"},
      {"a forwarded message alone", head + "Subject: Fwd\r\nContent-Type: message/rfc822\r\n\r\n" + head +
                                        "Subject: Inner\r\n\r\ninner\r\n"},
      {"text and HTML only",
       head + "Subject: Plain\r\nContent-Type: multipart/alternative; boundary=\"a\"\r\n\r\n--a\r\nContent-Type: text/plain\r\n"
              "\r\nHi\r\n--a\r\nContent-Type: text/html\r\n\r\n<p>Hi</p>\r\n--a--\r\n"},
  };
  for (const auto& shape : shapes) {
    // The order of appending matters: the server numbers the messages as they arrive, and the loop
    // below takes row i for shapes[i].
    ASSERT_TRUE(raw.Append(corpus::EncodeModifiedUtf7(folder), {}, "", shape.message, r)) << shape.what << ": " << raw.Error();
  }
  // This session is opened only after all shapes are stored and has read nothing yet. Its counter
  // of fetched messages therefore starts at zero and can be compared with zero directly.
  auto s = Open(AccountOf(scratch));
  ASSERT_TRUE(s);
  imap::FolderItems items;
  std::string error;
  ASSERT_TRUE(s->ListItems(folder, items, error)) << error;
  ASSERT_EQ(items.items.size(), std::size(shapes));
  std::vector<uint32_t> uids;
  for (const imap::ItemSummary& item : items.items) uids.push_back(item.uid);
  std::vector<imap::HeaderItem> rows;
  ASSERT_TRUE(s->FetchItemHeaders(folder, items.uidValidity, uids, rows, error)) << error;
  EXPECT_EQ(s->messagesFetched(), 0u);
  ASSERT_EQ(rows.size(), std::size(shapes));
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(shapes[i].what);
    imap::Item whole;
    ASSERT_TRUE(s->ReadItem(folder, items.uidValidity, rows[i].summary.uid, whole, error)) << error;
    // Here the row's own fields are compared, without converting it first. The whole item, built
    // by the MIME reader from the full message, is the standard for both the class and the
    // attachments.
    EXPECT_EQ(rows[i].messageClass, GetText(whole.message.data.props, TagId(mapi::PidTagMessageClass)));
    EXPECT_EQ(rows[i].hasAttachments, !whole.message.data.attachments.empty());
  }
  raw.Command("DELETE " + wire, r);
}

// A connection that drops in the middle of a walk over a whole mailbox is reopened and the walk
// goes on; nothing is lost or read twice.
// A folder listed a few items a FETCH gives what one UID FETCH of the whole folder gives: every
// item once, in UID order, with its size, date and flags, whatever the runs' boundaries.
TEST_F(ImapServer, AFolderListedInRunsGivesWhatOneListingGives) {
  const std::string user = manifest_.users.front();
  auto m = Open(AccountOf(user));
  ASSERT_TRUE(m);
  // Reduces each summary to the four values a listing must agree on. Comparing the resulting
  // vectors also compares their order, so the same items in another sequence would fail.
  auto key = [](const std::vector<imap::ItemSummary>& items) {
    std::vector<std::tuple<uint32_t, uint32_t, uint64_t, std::vector<std::string>>> rows;
    for (const imap::ItemSummary& i : items) rows.emplace_back(i.uid, i.size, i.internalDate, i.flags);
    return rows;
  };
  size_t listed = 0;
  for (const corpus::ManifestFolder& mf : manifest_.folders) {
    // Four messages are the least that give the run lengths below some meaning: with four, runs of
    // 3 leave a last run of one item. Smaller folders are passed over, and the count at the end
    // makes sure that at least one was large enough.
    if (mf.owner != user || mf.messages.size() < 4) continue;
    SCOPED_TRACE(mf.name);
    const uint32_t n = uint32_t(mf.messages.size());
    imap::Status status = m->pool().Run(
        [&](imap::Connection& c) {
          uint32_t uidValidity = 0, exists = 0;
          imap::Status s = c.Examine(mf.name, true, uidValidity, exists);
          std::vector<imap::ItemSummary> whole, runs;
          if (s.ok()) s = c.ListItems(whole);
          EXPECT_EQ(whole.size(), n);
          // With ten items the lengths are 1, 3, 9 and 10: single items, a last run that is not
          // full, one item left over, and everything in one run. The same vector is passed each
          // time, so a listing that added to it instead of replacing its content would show
          // doubled items from the second length on.
          for (uint32_t run : {1u, 3u, n - 1, n}) {
            if (s.ok()) s = c.ListItems(runs, run);
            EXPECT_EQ(key(runs), key(whole)) << "runs of " << run;
          }
          return s;
        },
        false);
    ASSERT_TRUE(status.ok()) << status.text;
    ++listed;
  }
  EXPECT_GT(listed, 0u) << "no folder of " << user << " holds four items";
}

TEST_F(ImapServer, ADroppedConnectionDuringAWalkIsRecovered) {
  const std::string user = manifest_.users.front();
  auto m = Open(AccountOf(user));
  ASSERT_TRUE(m);
  std::set<std::string> ids;
  // The set and the counter catch different errors. Too few distinct ids mean that an item was
  // lost, and a counter above the expected number means that one was delivered again after a
  // reconnect.
  size_t expected = 0, items = 0;
  for (const corpus::ManifestFolder& mf : manifest_.folders) {
    if (mf.owner != user) continue;
    expected += mf.messages.size();
    imap::FolderItems list;
    std::string error;
    ASSERT_TRUE(m->ListItems(mf.name, list, error)) << error;
    std::vector<uint32_t> uids;
    for (auto& s : list.items) uids.push_back(s.uid);
    // The callback itself cuts the connections, so the break falls while ReadItems is still
    // handing out items. The counter runs on across folders, and the cuts therefore come at
    // different places in each: after items 3, 6, 9 of the whole walk, not of the folder.
    ASSERT_TRUE(m->ReadItems(mf.name, list.uidValidity, uids, [&](imap::Item&& item) {
      ids.insert(item.entryId);
      // Every third item, the connections are cut under the walk.
      if (++items % 3 == 0) m->pool().AbortAll();
    }, error)) << error;
  }
  EXPECT_EQ(ids.size(), expected);
  EXPECT_EQ(items, expected);
  // At least three reconnects are demanded. Otherwise the test could pass because the cuts had no
  // effect, and would say nothing about recovery.
  EXPECT_GT(m->pool().reconnects(), 2u);
}

TEST_F(ImapServer, EightThreadsReadingOneMailboxGetEveryItemOnce) {
  const std::string user = manifest_.users.front();
  imap::Account account = AccountOf(user);
  // One connection is allowed for each of the eight threads. The checks at the end hold the pool
  // to this limit.
  account.maxConnections = 8;
  auto m = Open(account);
  ASSERT_TRUE(m);
  struct Work {
    std::string folder;
    uint32_t validity;
    std::vector<uint32_t> uids;
  };
  std::vector<Work> work;
  size_t expected = 0;
  for (const corpus::ManifestFolder& mf : manifest_.folders) {
    if (mf.owner != user) continue;
    imap::FolderItems list;
    std::string error;
    ASSERT_TRUE(m->ListItems(mf.name, list, error)) << error;
    expected += list.items.size();
    // Each piece of work holds at most two items; a folder with five gives pieces of 2, 2 and 1.
    // Small pieces make the threads change folders often, so a connection is handed on with
    // another folder selected than the next reader wants.
    for (size_t i = 0; i < list.items.size(); i += 2) {
      Work w{mf.name, list.uidValidity, {}};
      for (size_t j = i; j < std::min(list.items.size(), i + 2); ++j) w.uids.push_back(list.items[j].uid);
      work.push_back(w);
    }
  }
  std::atomic<size_t> next{0};
  std::mutex lock;
  std::map<std::string, int> seen;
  std::vector<std::string> failures;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      // The atomic counter gives each index to exactly one thread, so no piece is read twice by
      // design of the test. A thread stops at its first index past the end, and the vector itself
      // is not changed while the threads run.
      for (size_t i; (i = next++) < work.size();) {
        std::string error;
        std::vector<std::string> got;
        bool ok = m->ReadItems(work[i].folder, work[i].validity, work[i].uids,
                               [&](imap::Item&& item) { got.push_back(item.entryId); }, error);
        // The lock is taken after the read has finished and covers only the shared results. Taken
        // earlier it would make the threads read one after another, and the pool would have no
        // parallel use to show.
        std::lock_guard<std::mutex> guard(lock);
        if (!ok) failures.push_back(error);
        for (auto& id : got) ++seen[id];
      }
    });
  }
  for (auto& t : threads) t.join();
  // The text behind << is evaluated only when the check fails, so front() is not called on an
  // empty vector. The results can be read without the lock here because all threads have been
  // joined.
  EXPECT_TRUE(failures.empty()) << failures.front();
  EXPECT_EQ(seen.size(), expected);
  // The number of distinct ids shows that nothing is missing, and a count of 1 for each shows that
  // no item was delivered to two readers.
  for (auto& [id, count] : seen) EXPECT_EQ(count, 1);
  EXPECT_LE(m->pool().opened(), 8u);
  // More than one connection must have been opened, or the eight threads would merely have taken
  // turns on a single one.
  EXPECT_GT(m->pool().opened(), 1u);
}

}  // namespace

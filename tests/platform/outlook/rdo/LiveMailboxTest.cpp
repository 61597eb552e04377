// The objects over live mailboxes, called late-bound as the programs call them, against the private
// Dovecot that ./test.sh starts and fills with the small corpus. The server is found the way the
// programs find it: through the per-user account settings, written into this test's private
// configuration folder. Skipped when QV_IMAP_PORT is not set.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <random>
#include <span>
#include <sstream>
#include <vector>

#include "platform/outlook/imap/ConnectionPool.h"
#include "platform/outlook/imap/Discovery.h"
#include "platform/outlook/profiles/ProfileStore.h"
#include "platform/outlook/rdo/Live.h"
#include "platform/win/Codec.h"
#include "platform/win/Protect.h"
#include "platform/win/Settings.h"
#include "tests/platform/outlook/rdo/LiveMailboxFixture.h"
#include "tests/support/ExternalTools.h"
#include "tools/corpus/Corpus.h"
#include "tools/pstcheck/PstCheck.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace rdo_test;

// Logs on to mailboxes through late-bound objects and holds what they return against a manifest,
// against a second session, or against a copy in a PST file. The tests take one path: a session
// gives its stores, a store its top folder, a folder its items, and an item its fields, recipients
// and attachments. Expected failures pass through DispatchError, which turns the raised exception
// into a text that can be searched for its code. Tests that append to the server do so in a folder
// under a new name in a scratch user's mailbox, so the exact counts taken from the manifest keep
// holding for the other folders.
TEST_F(LiveMailbox, CredentialLogonWalksEveryFolderAndReadsEveryItemAsTheCorpusMadeIt) {
  const std::string user = manifest_.users.front();
  COleDispatchDriver session = LogonUser(user);
  COleDispatchDriver stores = Get(session, rdo::Session::Stores);
  EXPECT_GE(Int(stores, rdo::Stores::Count), 3);
  COleDispatchDriver store = Get(stores, rdo::Stores::DefaultStore);
  ASSERT_TRUE(store);
  EXPECT_EQ(Text(store, rdo::Store::Name), user);
  EXPECT_EQ(Int(store, rdo::Store::Kind), rdo::kStoreMailbox);
  COleDispatchDriver top = Get(store, rdo::Store::TopFolder);
  EXPECT_FALSE(Text(top, rdo::Folder::Name).empty());
  EXPECT_FALSE(Text(Get(store, rdo::Store::RootFolder), rdo::Folder::Name).empty());

  int checked = 0;
  bool savedAttachment = false;
  for (const corpus::ManifestFolder& mf : manifest_.folders) {
    // The rfind call with position 0 is a prefix test. Folders under "Archive/" belong to a store
    // of their own and would not be found below this top folder.
    if (mf.owner != user || mf.name.rfind("Archive/", 0) == 0) continue;
    SCOPED_TRACE(mf.name);
    COleDispatchDriver folder = FolderAt(top, mf.name);
    ASSERT_TRUE(folder);
    COleDispatchDriver items = Get(folder, rdo::Folder::Items);
    // The count is asserted, not just expected, because the loop below uses the manifest's indexes
    // as positions in this collection.
    ASSERT_EQ(Int(items, rdo::Items::Count), static_cast<int32_t>(mf.messages.size()));
    for (const corpus::ManifestMessage& mm : mf.messages) {
      SCOPED_TRACE(mm.index);
      // The manifest does not supply the expected texts; the message is generated again from the
      // recipe, the seed, the folder and the index. The same index is the 1-based position on the
      // server, so an item in the wrong place shows up as a wrong subject or message id.
      const corpus::Message m = corpus::GenerateMessage(recipe_, manifest_.seed, *RecipeFolder(mf), mm.index);
      COleDispatchDriver item = Call(items, rdo::Items::Item, {Variant(int32_t(mm.index))});
      EXPECT_FALSE(Text(item, rdo::Item::EntryId).empty());
      EXPECT_EQ(Text(item, rdo::Item::Field, {Variant("DAV:id")}), Text(item, rdo::Item::EntryId));
      EXPECT_FALSE(Text(item, rdo::Item::MessageClass).empty());
      // An OLE date of 0.0 is 30 December 1899, so any other value shows that a time was really
      // filled in. The two times are checked before the well-formedness test and so must exist for
      // broken messages too.
      EXPECT_NE(DateOf(item, rdo::Item::ReceivedTime), 0.0);
      EXPECT_NE(DateOf(item, rdo::Item::CreationTime), 0.0);
      // A message that is not well-formed must still open and have an id, a class and dates, but
      // its headers need not match what was generated. It is also left out of the checked count.
      if (!m.wellFormed) continue;
      // The low 16 bits of a property tag give the type: 001F is a Unicode string and 001E an
      // 8-bit one. Both spellings of the subject, 0x0037, must give the same text.
      EXPECT_EQ(Text(item, rdo::Item::Field, {Variant(kTag + "0x0037001F")}), m.subject);
      EXPECT_EQ(Text(item, rdo::Item::Field, {Variant(kTag + "0x0037001E")}), m.subject);
      EXPECT_EQ(Text(item, rdo::Item::Field, {Variant(kTag + "0x1035001F")}), m.messageId);
      EXPECT_NE(DateOf(item, rdo::Item::SentTime), 0.0);
      EXPECT_FALSE(Text(item, rdo::Item::SenderAddress).empty());
      COleDispatchDriver recipients = Get(item, rdo::Item::Recipients);
      // Recipient 1 is read on the next line, so an empty collection has to end the test here.
      ASSERT_GT(Int(recipients, rdo::Recipients::Count), 0);
      EXPECT_FALSE(Text(Get(recipients, rdo::Recipients::Item, {Variant(int32_t(1))}), rdo::Recipient::Address).empty());
      const int32_t attachments = Int(Get(item, rdo::Item::Attachments), rdo::Attachments::Count);
      if (m.kind == corpus::Kind::Attachments) {
        EXPECT_GT(attachments, 0);
        // The flag limits the saving to the first item with attachments. The check after the loops
        // then requires that such an item was met at all.
        if (attachments > 0 && !savedAttachment) {
          // An attachment of a live item is saved with its bytes.
          const std::string saved = Path("live-attachment.bin");
          Do(Get(Get(item, rdo::Item::Attachments), rdo::Attachments::Item, {Variant(int32_t(1))}),
             rdo::Attachment::SaveToFile, {Variant(saved)});
          EXPECT_GT(testing_support::ReadFileBytes(saved).size(), 0u);
          savedAttachment = true;
        }
      }
      // The flag must agree with the count both ways: true with one attachment or more, false with
      // none. The type 000B in the tag is the boolean one.
      EXPECT_EQ(Value(item, rdo::Item::Field, {Variant(int32_t(0x0E1B000B))}).ToBool(), attachments > 0);
      if (m.kind != corpus::Kind::Contact) {
        // Either form of body will do: the plain text must come back as a string, or the HTML
        // property, which is binary (type 0102), must come back as something other than empty.
        // Contacts are excluded because they need not have a body.
        const bool body = Value(item, rdo::Item::Field, {Variant(int32_t(0x1000001F))}).vt() == VT_BSTR ||
                          Value(item, rdo::Item::Field, {Variant(int32_t(0x10130102))}).vt() != VT_EMPTY;
        EXPECT_TRUE(body);
      }
      ++checked;
    }
  }
  // Without this the test would pass if no folder matched the user or if no message was
  // well-formed.
  EXPECT_GT(checked, 0);
  EXPECT_TRUE(savedAttachment);
}

// One store is asked for by two sessions that differ only in their rights: the administrator's
// must open it and then find it by name, the plain user's must fail at both.
TEST_F(LiveMailbox, AnotherUsersMailboxOpensWithTheAdministratorsRightsOnly) {
  ASSERT_GE(manifest_.users.size(), 2u);
  const std::string first = manifest_.users[0];
  const std::string second = manifest_.users[1];
  // The administrator acts for the first user; the second user's mailbox opens with the same rights.
  COleDispatchDriver admin = LogonAdmin(first);
  COleDispatchDriver stores = Get(admin, rdo::Session::Stores);
  EXPECT_EQ(Text(Get(stores, rdo::Stores::DefaultStore), rdo::Store::Name), first);
  COleDispatchDriver other = Call(stores, rdo::Stores::OpenUserMailboxStore, {Variant(second), Variant(12), Variant(177)});
  ASSERT_TRUE(other);
  EXPECT_EQ(Text(other, rdo::Store::Name), second);
  EXPECT_GT(Int(Get(Get(other, rdo::Store::TopFolder), rdo::Folder::Folders), rdo::Folders::Count), 0);
  // Once opened, the second mailbox can be looked up in the collection under its user's name. The
  // same lookup at the end of the test gives an empty object, because the plain session never
  // managed to open it.
  COleDispatchDriver byName = Get(stores, rdo::Stores::Item, {Variant(second)});
  ASSERT_TRUE(byName);
  EXPECT_EQ(Text(byName, rdo::Store::Name), second);

  // A user without those rights is refused, and the collection shows no such store.
  COleDispatchDriver plain = LogonUser(first);
  COleDispatchDriver plainStores = Get(plain, rdo::Session::Stores);
  // If the call raised nothing, DispatchError would return a text without an error code, and the
  // search for "0x8004" would fail. Only the start of the code is compared, so any error of that
  // family counts as a refusal.
  const std::string refused = DispatchError([&] {
    Call(plainStores, rdo::Stores::OpenUserMailboxStore, {Variant(second), Variant(12), Variant(177)});
  });
  EXPECT_NE(refused.find("0x8004"), std::string::npos) << refused;
  // The text of an error can end up in a caller's log, so the password used for the logon must not
  // appear in it.
  EXPECT_EQ(refused.find(passwords_.at(first)), std::string::npos);
  EXPECT_FALSE(Get(plainStores, rdo::Stores::Item, {Variant(second)}));
}

TEST_F(LiveMailbox, ArchiveAndPublicFolderStoresAreFoundAsTheCallersLookForThem) {
  const std::string user = manifest_.users.front();
  COleDispatchDriver session = LogonUser(user);
  COleDispatchDriver archive = Call(session, rdo::Session::OpenArchiveStore, {Variant(user), Variant(12), Variant(177)});
  ASSERT_TRUE(archive);
  EXPECT_EQ(Text(archive, rdo::Store::Name), "Archive Mailbox - " + user);
  COleDispatchDriver me = Get(session, rdo::Session::CurrentUser);
  ASSERT_TRUE(me);
  // The owner may be given as a name, as above, or as the object of the current user. Both forms
  // have to lead to the same archive.
  COleDispatchDriver again = Call(session, rdo::Session::OpenArchiveStore,
                                  {Variant(static_cast<com::Dispatch*>(me.m_lpDispatch)), Variant(12), Variant(433)});
  EXPECT_EQ(Text(again, rdo::Store::Name), Text(archive, rdo::Store::Name));

  COleDispatchDriver pub = Call(session, rdo::Session::OpenPublicFolderStore,
                                {Variant(static_cast<com::Dispatch*>(me.m_lpDispatch)), Variant(14), Variant(177)});
  ASSERT_TRUE(pub);
  EXPECT_EQ(Int(pub, rdo::Store::Kind), rdo::kStorePublicFolders);
  COleDispatchDriver stores = Get(session, rdo::Session::Stores);
  COleDispatchDriver viaCollection = Call(stores, rdo::Stores::PublicFolderStore);
  ASSERT_TRUE(viaCollection);
  EXPECT_EQ(Text(viaCollection, rdo::Store::Name), Text(pub, rdo::Store::Name));
  // Callers also find the public folders by going through the positions, which start at 1, and
  // looking at each store's kind. The store must therefore be counted in the collection as well as
  // reachable by its own member.
  bool foundByPosition = false;
  for (int32_t i = 1; i <= Int(stores, rdo::Stores::Count); ++i) {
    COleDispatchDriver s = Call(stores, rdo::Stores::ItemWithFlags, {Variant(i), Variant(272)});
    if (Int(s, rdo::Store::Kind) == rdo::kStorePublicFolders) foundByPosition = true;
  }
  EXPECT_TRUE(foundByPosition);

  // Their folders are the corpus's archive and public folders.
  for (const corpus::ManifestFolder& mf : manifest_.folders) {
    const bool inArchive = mf.owner == user && mf.name.rfind("Archive/", 0) == 0;
    const bool inPublic = mf.owner == corpus::kPublicOwner;
    if (!inArchive && !inPublic) continue;
    // Cuts off the first part of the path, since the store's top folder stands for it:
    // "Archive/A/B" becomes "A/B". For a name without a slash, npos + 1 wraps round to 0 and the
    // whole name is kept.
    const std::string rest = mf.name.substr(mf.name.find('/') + 1);
    // A folder of the public owner that lies outside "Public Folders/" has no place below this
    // store's top folder and is skipped.
    if (inPublic && mf.name.rfind("Public Folders/", 0) != 0) continue;
    COleDispatchDriver folder = FolderAt(Get(inArchive ? archive : pub, rdo::Store::TopFolder), rest);
    ASSERT_TRUE(folder) << mf.name;
    EXPECT_EQ(Int(Get(folder, rdo::Folder::Items), rdo::Items::Count), static_cast<int32_t>(mf.messages.size())) << mf.name;
  }
}

TEST_F(LiveMailbox, AnItemReopensByEntryIdInANewSessionAndCopiesOntoAValidPstItem) {
  const std::string user = manifest_.users.front();
  std::string entryId, subject;
  {
    // The objects of this first session go away at the end of the block and only two strings
    // outlive it. The lookup below thus has nothing to go on but the entry id.
    COleDispatchDriver session = LogonUser(user);
    COleDispatchDriver store = Get(Get(session, rdo::Session::Stores), rdo::Stores::DefaultStore);
    COleDispatchDriver inbox = Call(store, rdo::Store::GetDefaultFolder, {Variant(int32_t(rdo::kFolderInbox))});
    COleDispatchDriver item = Call(Get(inbox, rdo::Folder::Items), rdo::Items::Item, {Variant(int32_t(1))});
    entryId = Text(item, rdo::Item::EntryId);
    subject = Text(item, rdo::Item::Subject);
  }
  COleDispatchDriver session = LogonUser(user);
  COleDispatchDriver store = Get(Get(session, rdo::Session::Stores), rdo::Stores::DefaultStore);
  COleDispatchDriver item = Call(store, rdo::Store::GetItemByEntryId, {Variant(entryId), Variant(16)});
  ASSERT_TRUE(item);
  // The subject shows that the id led to the same message, and the id read back shows that it is
  // stable from one session to the next.
  EXPECT_EQ(Text(item, rdo::Item::Subject), subject);
  EXPECT_EQ(Text(item, rdo::Item::EntryId), entryId);

  // The backup path: the live item onto a new item of a PST folder, saved.
  const std::string pstPath = Path("backup.pst");
  {
    COleDispatchDriver pst = Create(rdo::kSessionProgId);
    COleDispatchDriver pstStore = Call(pst, rdo::Session::OpenPSTFile,
                                       {Variant(pstPath), Variant(int32_t(rdo::kPstUnicode)), Variant("Backup"), Variant(""), Variant(0)});
    COleDispatchDriver folder = Call(Get(Get(pstStore, rdo::Store::TopFolder), rdo::Folder::Folders), rdo::Folders::Add,
                                     {Variant("Inbox"), Variant("IPF.Note")});
    COleDispatchDriver copy = Call(Get(folder, rdo::Folder::Items), rdo::Items::Add, {Variant("IPM.NOTE")});
    // The call goes from source to target: the live item writes its contents into the new PST
    // item, which is passed as a raw dispatch pointer. Nothing is kept in the PST until the copy
    // itself is saved.
    Do(item, rdo::Item::CopyTo, {Variant(static_cast<com::Dispatch*>(copy.m_lpDispatch))});
    Put(copy, rdo::Item::Sent, {Variant(true)});
    Do(copy, rdo::Item::Save);
    EXPECT_EQ(Text(copy, rdo::Item::Subject), subject);
    EXPECT_EQ(Int(Get(item, rdo::Item::Recipients), rdo::Recipients::Count),
              Int(Get(copy, rdo::Item::Recipients), rdo::Recipients::Count));
    // The session logs off and the block ends before the checker opens the file, so the checker
    // reads what was finally written and not a file still in use.
    Do(pst, rdo::Session::Logoff);
  }
  const auto check = pstcheck::CheckPstFile(pstPath);
  EXPECT_EQ(check.verdict, pstcheck::Verdict::kValid) << check.message;
}

// Three ways of filling a folder each append one message to the server, and a second session then
// reads the folder back to see what was stored.
TEST_F(LiveMailbox, FoldersAreCreatedWithTheirClassAndItemsAppendedFromFilesAndCopies) {
  const std::string user = ScratchUser();
  ASSERT_FALSE(user.empty());
  COleDispatchDriver session = LogonUser(user);
  COleDispatchDriver store = Get(Get(session, rdo::Session::Stores), rdo::Stores::DefaultStore);
  COleDispatchDriver top = Get(store, rdo::Store::TopFolder);
  // The count of 3 at the end is exact, so the folder has to start out empty; a name not used
  // before makes sure of that.
  const std::string name = UniqueName("restore");
  COleDispatchDriver folder = Call(Get(top, rdo::Folder::Folders), rdo::Folders::Add, {Variant(name), Variant("IPF.Note")});
  ASSERT_TRUE(folder);
  EXPECT_EQ(Text(folder, rdo::Folder::Name), name);
  // The class is one other than the parent's "IPF.Note", so a folder that merely took over its
  // parent's class would fail the next check.
  COleDispatchDriver calendar =
      Call(Get(folder, rdo::Folder::Folders), rdo::Folders::Add, {Variant("Termine"), Variant("IPF.Appointment")});
  EXPECT_EQ(Text(calendar, rdo::Folder::FolderClass), "IPF.Appointment");

  // An item made by fields, one imported from a file and one copied from a PST item.
  COleDispatchDriver items = Get(folder, rdo::Folder::Items);
  COleDispatchDriver made = Call(items, rdo::Items::Add, {Variant("IPM.NOTE")});
  // The umlaut and the sharp s make the subject cross the server's message format and the MSG file
  // outside plain ASCII. A wrong character set on either path would change the text read back
  // below.
  Put(made, rdo::Item::Field, {Variant(int32_t(0x0037001F)), Variant("Grüße aus dem Test")});
  Put(made, rdo::Item::Sent, {Variant(true)});
  Do(made, rdo::Item::Save);
  EXPECT_FALSE(Text(made, rdo::Item::EntryId).empty());
  const std::string file = Path("made.msg");
  // The file written here is the source of the next item, so export and import are tested as a
  // pair: the imported item must end up with the same subject.
  Do(made, rdo::Item::SaveToFile, {Variant(file), Variant(int32_t(rdo::kFormatMsgUnicode))});
  COleDispatchDriver imported = Call(items, rdo::Items::Add, {Variant("IPM.NOTE")});
  Do(imported, rdo::Item::ImportFile, {Variant(file), Variant(int32_t(rdo::kFormatMsgUnicode))});
  Put(imported, rdo::Item::Sent, {Variant(true)});
  Do(imported, rdo::Item::Save);

  COleDispatchDriver pst = Create(rdo::kSessionProgId);
  COleDispatchDriver pstStore = Call(pst, rdo::Session::OpenPSTFile,
                                     {Variant(Path("source.pst")), Variant(int32_t(rdo::kPstUnicode)), Variant(""), Variant(""), Variant(0)});
  COleDispatchDriver pstFolder = Call(Get(Get(pstStore, rdo::Store::TopFolder), rdo::Folder::Folders), rdo::Folders::Add,
                                      {Variant("Source"), Variant("IPF.Note")});
  COleDispatchDriver source = Call(Get(pstFolder, rdo::Folder::Items), rdo::Items::Add, {Variant("IPM.Note")});
  Put(source, rdo::Item::Field, {Variant(int32_t(0x0037001F)), Variant("From the backup")});
  Do(source, rdo::Item::Save);
  COleDispatchDriver copied = Call(items, rdo::Items::Add, {Variant("IPM.NOTE")});
  Do(source, rdo::Item::CopyTo, {Variant(static_cast<com::Dispatch*>(copied.m_lpDispatch))});
  Do(copied, rdo::Item::Save);

  // Reading through a new logon shows what the server holds, not what the objects that wrote the
  // items still remember.
  COleDispatchDriver later = LogonUser(user);
  COleDispatchDriver again = Get(
      FolderAt(Get(Get(Get(later, rdo::Session::Stores), rdo::Stores::DefaultStore), rdo::Store::TopFolder), name),
      rdo::Folder::Items);
  ASSERT_EQ(Int(again, rdo::Items::Count), 3);
  // Positions follow the order of the saves: 1 was made by fields, 2 was imported from the file, 3
  // was copied from the PST.
  EXPECT_EQ(Text(Call(again, rdo::Items::Item, {Variant(int32_t(1))}), rdo::Item::Subject), "Grüße aus dem Test");
  EXPECT_EQ(Text(Call(again, rdo::Items::Item, {Variant(int32_t(2))}), rdo::Item::Subject), "Grüße aus dem Test");
  EXPECT_EQ(Text(Call(again, rdo::Items::Item, {Variant(int32_t(3))}), rdo::Item::Subject), "From the backup");
}

// A walk asks for the items one by one; they are fetched ahead in windows over several
// connections. Whatever the order of the asks, each position gives its own item, and an item the
// server lost after the listing fails alone.
TEST_F(LiveMailbox, ItemsReadAheadKeepTheirPositionsThroughJumpsAndAnItemLostOnTheServer) {
  const std::string user = ScratchUser();
  ASSERT_FALSE(user.empty());
  const std::string name = UniqueName("ahead");
  const int kCount = 200;  // more windows than are read ahead at once
  // The callback's index starts at 0 and positions start at 1, hence the + 1: the note at position
  // 70 is titled "Ahead 70". Each title thus names the position it must be found at.
  MakeFolderOfNotes(user, name, kCount, [](const COleDispatchDriver& note, size_t i) {
    Put(note, rdo::Item::Field, {Variant(int32_t(0x0037001F)), Variant("Ahead " + std::to_string(i + 1))});
  });
  COleDispatchDriver later = LogonUser(user);
  COleDispatchDriver items = ItemsOfFolder(later, name);
  // The count is asked before the message is removed on the server, so the collection already has
  // its list of 200 positions when one of them stops being there.
  ASSERT_EQ(Int(items, rdo::Items::Count), kCount);
  std::string log;
  // The message is removed from outside, behind the session's back. In a new folder filled one
  // note after the other, the uids run along with the positions, so uid 40 is the note at position
  // 40.
  ASSERT_EQ(testing_support::RunTool({"doveadm", "-c", Env("QV_IMAP_CONF"), "expunge", "-u", user, "mailbox", name, "uid", "40"}, log), 0)
      << log;
  auto subjectAt = [&](int position) {
    return Text(Call(items, rdo::Items::Item, {Variant(int32_t(position))}), rdo::Item::Subject);
  };
  for (int i = 1; i <= kCount; ++i) {
    // 0x8004010F is MAPI_E_NOT_FOUND. Only this position may fail: 41 must still give "Ahead 41",
    // so the list does not close up over the gap, and the loss must not take down the neighbours
    // fetched along with it.
    if (i == 40) {
      EXPECT_NE(DispatchError([&] { Call(items, rdo::Items::Item, {Variant(int32_t(40))}); }).find("0x8004010F"),
                std::string::npos);
      continue;
    }
    ASSERT_EQ(subjectAt(i), "Ahead " + std::to_string(i));
  }
  // After the walk in order come jumps far forward and back, to both ends and to 41, right behind
  // the lost item. Each must give the item of its own position, whatever was fetched before it.
  for (int position : {3, 70, 2, 41, 200, 75, 1}) EXPECT_EQ(subjectAt(position), "Ahead " + std::to_string(position));
}

// Items larger than a read-ahead window are fetched one at a time, while no other window is, and
// windows of middle-sized items only up to a bound of bytes in flight: a folder of big, middle-sized
// and small items in turn still gives every item whole and in its place.
TEST_F(LiveMailbox, BigAndMiddleSizedItemsAmongSmallOnesAreReadAheadWholeAndInOrder) {
  const std::string user = ScratchUser();
  ASSERT_FALSE(user.empty());
  const std::string name = UniqueName("big");
  // 3 << 19 is 1,572,864 bytes, or 1.5 MiB.
  const size_t middle = size_t(3) << 19;  // two to a window
  // Two items of 5 MiB stand next to each other and a third big one follows after a single small
  // item, so the change between big and small is met in both directions. The ten middle-sized ones
  // in a row come to 15 MiB, and with the last small one there are 18 items.
  std::vector<size_t> bodies = {100, size_t(5) << 20, size_t(5) << 20, 200, size_t(6) << 20, 300, 400};
  bodies.insert(bodies.end(), 10, middle);
  bodies.push_back(500);
  // Each body is one letter repeated: 'a' for the first item, 'r' for the eighteenth. Items 2 and
  // 3 are equally long but hold 'b' and 'c', so bodies swapped between them are noticed although
  // their sizes match.
  auto bodyOf = [](size_t i, size_t size) { return std::string(size, char('a' + i)); };
  MakeFolderOfNotes(user, name, bodies.size(), [&](const COleDispatchDriver& note, size_t i) {
    Put(note, rdo::Item::Field, {Variant(int32_t(0x0037001F)), Variant("Big " + std::to_string(i + 1))});
    Put(note, rdo::Item::Field, {Variant(int32_t(0x1000001F)), Variant(bodyOf(i, bodies[i]))});
  });
  COleDispatchDriver later = LogonUser(user);
  COleDispatchDriver items = ItemsOfFolder(later, name);
  ASSERT_EQ(Int(items, rdo::Items::Count), int32_t(bodies.size()));
  for (size_t i = 0; i < bodies.size(); ++i) {
    COleDispatchDriver item = Call(items, rdo::Items::Item, {Variant(int32_t(i + 1))});
    EXPECT_EQ(Text(item, rdo::Item::Subject), "Big " + std::to_string(i + 1));
    const std::string body = Text(item, rdo::Item::Field, {Variant(int32_t(0x1000001F))});
    EXPECT_EQ(body.size(), bodies[i]) << "item " << i + 1;
    // The bodies are compared inside EXPECT_TRUE because EXPECT_EQ would print both of them on a
    // failure, and they can be megabytes long.
    EXPECT_TRUE(body == bodyOf(i, bodies[i])) << "item " << i + 1 << " came back changed";
  }
}

// The password goes from a property bag into the service's configuration, from there into the
// profile store, and is used again when a session logs on by the profile's name.
TEST_F(LiveMailbox, AProfileWithTheMailboxServiceLogsOnWithItsSealedPassword) {
  const std::string user = manifest_.users.front();
  const std::string password = passwords_.at(user);
  COleDispatchDriver profiles = Create(rdo::kProfilesProgId);
  COleDispatchDriver profile = Call(profiles, rdo::Profiles::Add, {Variant("Live"), Variant(false), Variant(false), Variant(0)});
  COleDispatchDriver service = Call(Get(profile, rdo::Profile::Services), rdo::Services::Add,
                                    {Variant(std::string(profiles::kLiveMailboxService)), Variant(user), Variant(false), Variant(0)});
  // Configure takes its settings as a bag of tagged properties, so the user and the password are
  // gathered here first and handed over together.
  COleDispatchDriver bag = Create(rdo::kPropertyBagProgId);
  Do(bag, rdo::PropertyBag::SetProperty, {Variant(int32_t(profiles::kTagProfileUser)), Variant(user)});
  Do(bag, rdo::PropertyBag::SetProperty, {Variant(int32_t(profiles::kTagLogonPassword)), Variant(password)});
  Do(service, rdo::Service::Configure, {Variant(0), Variant(0), Variant(static_cast<com::Dispatch*>(bag.m_lpDispatch))});

  // The store's file is read as raw text and not through the profile objects, so the password
  // would be found wherever in the file it stood.
  std::ifstream file(profiles::ProfileStore::DefaultPath());
  std::stringstream stored;
  stored << file.rdbuf();
  EXPECT_EQ(stored.str().find(password), std::string::npos) << "the password is stored in the clear";

  COleDispatchDriver session = Create(rdo::kSessionProgId);
  Put(session, rdo::Session::Setting30, {Variant(true)});
  // Neither the user nor the password is handed to this call. That the default store bears the
  // user's name shows that both were found through the profile.
  Do(session, rdo::Session::LogonProfile, {Variant("Live"), Variant(""), Variant(1), Variant(1), Variant(0), Variant(1)});
  EXPECT_EQ(Text(Get(Get(session, rdo::Session::Stores), rdo::Stores::DefaultStore), rdo::Store::Name), user);
}

// Failures give the texts the callers search for, at once, and never the password.
TEST_F(LiveMailbox, WrongPasswordUnreachableServerAndLostConnectionGiveTheirCodes) {
  const std::string user = manifest_.users.front();
  const std::string wrong = "Wrong-" + passwords_.at(user);
  // The clock runs over the refused logon and the unreachable server together; both must be over
  // within the ten seconds allowed below, with no long wait or string of retries.
  auto started = std::chrono::steady_clock::now();
  std::string text = DispatchError([&] { Logon(user, user, wrong); });
  // 0x80040111 is MAPI_E_LOGON_FAILED. It has to differ from the network error 0x80040115 expected
  // below, so that a caller can tell a wrong password from a server it cannot reach.
  EXPECT_NE(text.find("0x80040111"), std::string::npos) << text;
  EXPECT_EQ(text.find(wrong), std::string::npos);

  {
    // A closed port of this machine, as the account settings name it.
    PointSettingsAt(std::to_string(ClosedPort()));
    text = DispatchError([&] { LogonUser(user); });
    EXPECT_NE(text.find("0x80040115"), std::string::npos) << text;
    EXPECT_NE(text.find("NETWORK_ERROR"), std::string::npos) << text;
    // The right port is put back before anything else logs on. The checks above are EXPECTs for
    // this reason: an ASSERT would leave the test while the settings still named the closed port.
    PointSettingsAt(Env("QV_IMAP_PORT"));
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));

  // The connections of a logged-on mailbox are cut; an append is not repeated (the server may
  // have stored it), so the save reports the lost connection.
  const std::string scratch = ScratchUser();
  COleDispatchDriver session = LogonUser(scratch);
  COleDispatchDriver top = Get(Get(Get(session, rdo::Session::Stores), rdo::Stores::DefaultStore), rdo::Store::TopFolder);
  COleDispatchDriver folder = Call(Get(top, rdo::Folder::Folders), rdo::Folders::Add, {Variant(UniqueName("lost")), Variant("IPF.Note")});
  // The folder and the new item are made while the connections still stand, so the save is the
  // first call to meet the cut.
  COleDispatchDriver item = Call(Get(folder, rdo::Folder::Items), rdo::Items::Add, {Variant("IPM.NOTE")});
  imap::Account account;
  rdo::detail::LiveLogon logon;
  logon.user = scratch;
  logon.password = passwords_.at(scratch);
  // Asking for the mailbox with the same user and password gives the one the session already uses,
  // so cutting its pool hits the session's connections and not a fresh set.
  rdo::detail::OpenSharedMailbox(logon, account)->pool().AbortAll();  // the session's own mailbox
  text = DispatchError([&] { Do(item, rdo::Item::Save); });
  EXPECT_NE(text.find("NETWORK_ERROR"), std::string::npos) << text;
  EXPECT_NE(text.find("0x80040115"), std::string::npos) << text;
  EXPECT_EQ(text.find(logon.password), std::string::npos);
}

// A live item gives its message whole to a copy when nothing else holds it, and reads it again
// from the server when used afterwards: a second copy (a copy tried again) and the item itself
// still show the whole message; an item whose attachments are looked at keeps its own.
TEST_F(LiveMailbox, ALiveItemCopiedAgainOrReadAfterItsCopyStillGivesTheWholeMessage) {
  CopyScene scene = OpenCopyScene("again.pst", "Again");
  // Position 0 means that no suitable item was found, since real positions start at 1.
  ASSERT_NE(scene.position, 0) << "the corpus has no well-formed item with attachments";
  COleDispatchDriver& pstItems = scene.pstItems;
  // Makes a new PST item, copies onto it and saves it. The stored item is returned still open, so
  // its shape can be read after the save, and one live item can be passed in again to be copied
  // twice.
  const auto copyOnto = [&](COleDispatchDriver& live) {
    COleDispatchDriver stored = Call(pstItems, rdo::Items::Add, {Variant("IPM.Note")});
    Do(live, rdo::Item::CopyTo, {Variant(static_cast<com::Dispatch*>(stored.m_lpDispatch))});
    Do(stored, rdo::Item::Save);
    return stored;
  };
  // What a copy must show: the texts, the recipients and every attachment (with its size for a
  // stored one: a live item gives the size of the attachment's part).
  const auto shape = [](const COleDispatchDriver& item, bool sizes = true) {
    std::string text = Text(item, rdo::Item::Subject) + "|" + Text(item, rdo::Item::Field, {Variant(int32_t(0x1000001F))}) +
                       "|" + std::to_string(Int(Get(item, rdo::Item::Recipients), rdo::Recipients::Count));
    const COleDispatchDriver attachments = Get(item, rdo::Item::Attachments);
    for (int32_t i = 1; i <= Int(attachments, rdo::Attachments::Count); ++i) {
      const COleDispatchDriver attachment = Get(attachments, rdo::Attachments::Item, {Variant(i)});
      text += "|" + Text(attachment, rdo::Attachment::FileName);
      if (sizes) text += ":" + std::to_string(Int(attachment, rdo::Attachment::Size));
    }
    return text;
  };

  // Read as a backup reads it: its fields first, then the copy.
  COleDispatchDriver live = Call(scene.liveItems, rdo::Items::Item, {Variant(scene.position)});
  const std::string subject = Text(live, rdo::Item::Subject);
  ASSERT_FALSE(subject.empty());
  const COleDispatchDriver first = copyOnto(live);
  const COleDispatchDriver second = copyOnto(live);
  const std::string expected = shape(first);
  // Makes sure that the item has attachments in its copy; otherwise the equal shapes would say
  // nothing about them.
  EXPECT_GT(Int(Get(first, rdo::Item::Attachments), rdo::Attachments::Count), 0);
  EXPECT_EQ(shape(second), expected);
  // The live item is read here after it has been copied twice, so it must have its whole message
  // at hand again.
  EXPECT_EQ(shape(live, false), shape(first, false));

  // An item whose attachments are held while it is copied keeps its message and copies it.
  COleDispatchDriver held = Call(scene.liveItems, rdo::Items::Item, {Variant(scene.position)});
  // This object has to stay alive across the copy: it is what holds the message, and it is asked
  // for its count again afterwards.
  const COleDispatchDriver heldAttachments = Get(held, rdo::Item::Attachments);
  const COleDispatchDriver third = copyOnto(held);
  EXPECT_EQ(shape(third), expected);
  EXPECT_EQ(Int(heldAttachments, rdo::Attachments::Count), Int(Get(third, rdo::Item::Attachments), rdo::Attachments::Count));
  EXPECT_EQ(shape(held, false), shape(first, false));
  // The PST session is closed last because the shapes above read from its stored items, which need
  // their store.
  Do(scene.pst, rdo::Session::Logoff);
}

// Stored and live items answer from one member table: a live item and its copy in a PST give the
// same results, and differ only where the stores do (a message on the server is not changed,
// moved or deleted through the layer).
TEST_F(LiveMailbox, ALiveItemAndItsStoredCopyAnswerTheSameMembersAlike) {
  CopyScene scene = OpenCopyScene("alike.pst", "Alike");
  ASSERT_NE(scene.position, 0) << "the corpus has no well-formed item with attachments";
  COleDispatchDriver& session = scene.session;
  COleDispatchDriver& liveItems = scene.liveItems;
  COleDispatchDriver& pst = scene.pst;
  COleDispatchDriver& pstStore = scene.pstStore;
  COleDispatchDriver& pstItems = scene.pstItems;
  COleDispatchDriver live = Call(liveItems, rdo::Items::Item, {Variant(scene.position)});
  const COleDispatchDriver& top = scene.top;
  COleDispatchDriver stored = Call(pstItems, rdo::Items::Add, {Variant("IPM.Note")});
  Do(live, rdo::Item::CopyTo, {Variant(static_cast<com::Dispatch*>(stored.m_lpDispatch))});
  Do(stored, rdo::Item::Save);

  // Reads a member as a bare VARIANT, with no wanted type, so the comparison sees the type a
  // member really returns and not one it was converted to. The kind can be switched from property
  // read to method call for the members that need it.
  auto value = [](const COleDispatchDriver& on, DISPID dispid, const std::vector<Variant>& args,
                  uint16_t kind = DISPATCH_PROPERTYGET) {
    Variant result;
    Guard([&] { Mutable(on).InvokeHelper(dispid, kind, VT_VARIANT, &result, std::span<const Variant>(args)); });
    return result;
  };
  // Besides ordinary members the table asks for a property the item lacks and a name nobody has
  // set, so the answer for something absent must also be the same on both sides.
  const struct {
    const char* what;
    DISPID dispid;
    std::vector<Variant> args;
  } gets[] = {
      {"Subject", rdo::Item::Subject, {}},
      {"MessageClass", rdo::Item::MessageClass, {}},
      {"SenderName", rdo::Item::SenderName, {}},
      {"SenderEmailAddress", rdo::Item::SenderAddress, {}},
      {"SenderSmtpAddress", rdo::Item::SenderSmtpAddress, {}},
      {"SentOnBehalfOfEmailAddress", rdo::Item::SentOnBehalfOfAddress, {}},
      {"To", rdo::Item::ToText, {}},
      {"Importance", rdo::Item::Importance, {}},
      {"UnRead", rdo::Item::Unread, {}},
      {"ReceivedTime", rdo::Item::ReceivedTime, {}},
      {"SentOn", rdo::Item::SentTime, {}},
      {"Field: subject by tag", rdo::Item::Field, {Variant(int32_t(0x0037001F))}},
      {"Field: 8-bit subject by name", rdo::Item::Field, {Variant(kTag + "0x0037001E")}},
      {"Field: message id", rdo::Item::Field, {Variant(kTag + "0x1035001F")}},
      {"Field: has attachments", rdo::Item::Field, {Variant(int32_t(0x0E1B000B))}},
      {"Field: a property the item lacks", rdo::Item::Field, {Variant(kTag + "0x6FF0001F")}},
      {"Field: a named property nobody set",
       rdo::Item::Field,
       {Variant("http://schemas.microsoft.com/mapi/string/{00020329-0000-0000-C000-000000000046}/qv-never-set")}},
      {"Field: DAV:hassubs", rdo::Item::Field, {Variant("DAV:hassubs")}},
  };
  for (const auto& get : gets) {
    const Variant a = value(live, get.dispid, get.args);
    const Variant b = value(stored, get.dispid, get.args);
    EXPECT_EQ(a, b) << get.what << ": live " << a.DebugText() << ", stored " << b.DebugText();
  }

  // Failures the members raise before they reach the store read the same on both.
  const struct {
    const char* what;
    DISPID dispid;
    std::vector<Variant> args;
  } failures[] = {
      {"SaveAs in a format no item file has", rdo::Item::SaveToFile, {Variant(Path("never.bin")), Variant(int32_t(2))}},
      {"Import of a format not read yet", rdo::Item::ImportFile, {Variant(Path("never.rtf")), Variant(int32_t(rdo::kFormatRtf))}},
      {"Import of a file that is not there", rdo::Item::ImportFile, {Variant(Path("never.msg")), Variant(int32_t(9))}},
      {"a member no item has", 0x7777, {}},
  };
  for (const auto& failure : failures) {
    const std::string a = DispatchError([&] { value(live, failure.dispid, failure.args, DISPATCH_METHOD); });
    const std::string b = DispatchError([&] { value(stored, failure.dispid, failure.args, DISPATCH_METHOD); });
    // Two calls that both succeed would give equal texts, so it is checked first that a failure
    // was raised at all.
    EXPECT_NE(a, "(no exception)") << failure.what;
    EXPECT_EQ(a, b) << failure.what;
  }

  // The parts, one by one; and each item's entry id, by member, by DASL name and as bytes.
  for (const COleDispatchDriver* item : {&live, &stored}) {
    const std::string id = Text(*item, rdo::Item::EntryId);
    EXPECT_FALSE(id.empty());
    EXPECT_EQ(Text(*item, rdo::Item::Field, {Variant("DAV:id")}), id);
    const std::vector<uint8_t> bytes = Value(*item, rdo::Item::Field, {Variant(int32_t(0x0FFF0102))}).ToBinary();
    // The entry id as text is the hexadecimal form of the binary property 0x0FFF0102. The ids of
    // the two items are not compared with each other, as each belongs to its own store.
    EXPECT_EQ(win::ToHex(bytes, true), id);
  }
  const COleDispatchDriver recipients[] = {Get(live, rdo::Item::Recipients), Get(stored, rdo::Item::Recipients)};
  // The loop below is bounded by the live item's count and indexes both collections, so the counts
  // must be equal before it starts.
  ASSERT_EQ(Int(recipients[0], rdo::Recipients::Count), Int(recipients[1], rdo::Recipients::Count));
  for (int32_t i = 1; i <= Int(recipients[0], rdo::Recipients::Count); ++i) {
    for (DISPID member : {rdo::Recipient::Name, rdo::Recipient::Address, rdo::Recipient::Type, rdo::Recipient::SmtpAddress}) {
      EXPECT_EQ(Value(Get(recipients[0], rdo::Recipients::Item, {Variant(i)}), member),
                Value(Get(recipients[1], rdo::Recipients::Item, {Variant(i)}), member))
          << "recipient " << i << ", member " << member;
    }
  }
  const COleDispatchDriver attachments[] = {Get(live, rdo::Item::Attachments), Get(stored, rdo::Item::Attachments)};
  ASSERT_EQ(Int(attachments[0], rdo::Attachments::Count), Int(attachments[1], rdo::Attachments::Count));
  for (int32_t i = 1; i <= Int(attachments[0], rdo::Attachments::Count); ++i) {
    // Size is left out, since a live attachment reports the size of its part in the message and
    // not that of the stored data.
    for (DISPID member : {rdo::Attachment::FileName, rdo::Attachment::DisplayName}) {
      EXPECT_EQ(Text(Get(attachments[0], rdo::Attachments::Item, {Variant(i)}), member),
                Text(Get(attachments[1], rdo::Attachments::Item, {Variant(i)}), member))
          << "attachment " << i << ", member " << member;
    }
  }

  // A named property put with a value of each kind keeps the value's type on both: a live item
  // kept single-precision and currency values as 32-bit integers.
  const std::string kPublicStrings = "{00020329-0000-0000-C000-000000000046}";
  // The last column is the type expected on reading back, which need not be the type put: a
  // single-precision value returns as a double. 2.5 is exact in both, so widening it does not
  // change the value.
  const struct {
    const char* name;
    Variant value;
    VARTYPE back;
  } puts[] = {
      {"qv-text", Variant("Grüße"), VT_BSTR},          {"qv-count", Variant(int32_t(7)), VT_I4},
      {"qv-flag", Variant(true), VT_BOOL},              {"qv-double", Variant(2.5), VT_R8},
      {"qv-single", Variant(2.5).ChangeType(VT_R4), VT_R8}, {"qv-amount", Variant::Currency(125000), VT_CY},
  };
  // Index 0 is the live side and index 1 the stored side, here and in the arrays filled below. The
  // live item is never saved, so nothing is added to the mailbox.
  COleDispatchDriver made[] = {Call(liveItems, rdo::Items::Add, {Variant("IPM.Note")}),
                               Call(pstItems, rdo::Items::Add, {Variant("IPM.Note")})};
  for (const auto& put : puts) {
    Variant back[2], guid[2], name[2];
    for (int side = 0; side < 2; ++side) {
      const int32_t tag =
          value(made[side], rdo::Item::NamedPropertyTag, {Variant(kPublicStrings), Variant(put.name)}, DISPATCH_METHOD).ToInt();
      // The tag made for a name carries no type: its low 16 bits are zero. The type can then only
      // come from the value put under it, which is what this table tests.
      EXPECT_EQ(tag & 0xFFFF, 0);
      Put(made[side], rdo::Item::Field, {Variant(tag), put.value});
      back[side] = Value(made[side], rdo::Item::Field, {Variant(tag)});
      // The way back, from the tag to the property set and name it was made from; both sides must
      // return what was asked for, not merely agree.
      COleDispatchDriver info = Call(made[side], rdo::Item::NamedPropertyInfo, {Variant(), Variant(tag)});
      guid[side] = Value(info, rdo::NamedProperty::Guid);
      name[side] = Value(info, rdo::NamedProperty::Id);
    }
    // The expected type is checked on the live side only; the comparison on the next line carries
    // it over to the stored side.
    EXPECT_EQ(back[0].vt(), put.back) << put.name << ": live " << back[0].DebugText();
    EXPECT_EQ(back[0], back[1]) << put.name << ": live " << back[0].DebugText() << ", stored " << back[1].DebugText();
    EXPECT_EQ(guid[0], guid[1]) << put.name;
    EXPECT_EQ(name[0], Variant(put.name));
    EXPECT_EQ(name[1], Variant(put.name));
  }

  // Where the stores differ, live items and folders say so with MAPI_E_NO_SUPPORT (a move was an
  // unknown member of both).
  Put(live, rdo::Item::Field, {Variant(int32_t(0x0037001F)), Variant("Changed")});
  EXPECT_NE(DispatchError([&] { Do(live, rdo::Item::Save); }).find("0x80040102"), std::string::npos);
  COleDispatchDriver pstFolder = Get(pstStore, rdo::Store::TopFolder);
  EXPECT_NE(DispatchError([&] { Do(live, rdo::Item::Move, {Variant(static_cast<com::Dispatch*>(pstFolder.m_lpDispatch))}); })
                .find("0x80040102"),
            std::string::npos);
  EXPECT_NE(DispatchError([&] { Do(live, rdo::Item::Delete); }).find("0x80040102"), std::string::npos);
  EXPECT_NE(DispatchError([&] { Do(top, rdo::Folder::MoveTo, {Variant(static_cast<com::Dispatch*>(pstFolder.m_lpDispatch))}); })
                .find("0x80040102"),
            std::string::npos);

  // Once the sessions let their stores go, every member that reaches an item fails alike (a live
  // item answered its named-property members still).
  Do(session, rdo::Session::Logoff);
  Do(pst, rdo::Session::Logoff);
  // On each side one item that was filled by the copy and one that was newly added and never saved
  // are asked, so the failure cannot depend on whether the item had been stored. 0x80040108 is
  // MAPI_E_INVALID_OBJECT.
  for (const COleDispatchDriver* item : {&live, &made[0], &stored, &made[1]}) {
    EXPECT_NE(DispatchError([&] {
                value(*item, rdo::Item::NamedPropertyTag, {Variant(kPublicStrings), Variant("qv-late")}, DISPATCH_METHOD);
              }).find("0x80040108"),
              std::string::npos);
    // Named properties have ids from 0x8000 upwards, and this tag is the lowest of them with no
    // type. It need not belong to a known name, because the call has to fail on the closed store
    // before the tag is looked up.
    EXPECT_NE(DispatchError([&] { Call(*item, rdo::Item::NamedPropertyInfo, {Variant(), Variant(int32_t(0x80000000))}); })
                  .find("0x80040108"),
              std::string::npos);
    EXPECT_NE(DispatchError([&] { Text(*item, rdo::Item::Field, {Variant("DAV:id")}); }).find("0x80040108"),
              std::string::npos);
  }
}

}  // namespace

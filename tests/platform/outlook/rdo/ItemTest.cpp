// Folders, items, attachments, recipients and item files through the objects, on PST files.
#include <gtest/gtest.h>

#include <functional>

#include "platform/outlook/pst/messaging/PropTags.h"
#include "platform/outlook/pst/messaging/PstStore.h"
#include "platform/outlook/rdo/Dasl.h"
#include "platform/outlook/rdo/Values.h"
#include "platform/win/Files.h"
#include "tests/platform/outlook/rdo/RdoTestUtil.h"

namespace {

using namespace rdo_test;
namespace r = rdo;

// Drives the automation objects by dispatch calls, as a script would, over PST files the tests
// make themselves. Before each test the fixture writes a PST with the engine, closes it and opens
// it again through a session, so what is read comes from the file and not from the writer's
// memory. The tests then go from the store's top folder to folders, items, attachments and
// recipients. Failures are checked by the result code or the words in the text that DispatchError
// returns, and "(no exception)" there means the call succeeded.
const std::string kSubjectW = rdo::PropTagDasl(0x0037001F);
// The high half of a tag is the property id and the low half its type: 0x0037 is the subject,
// 0x001F Unicode text and 0x001E ANSI text. Both constants name the same property.
const std::string kSubjectA = rdo::PropTagDasl(0x0037001E);
const win::Guid kPsetidCommon = mapi::PSETID_Common;
// FILETIME counts 100 ns ticks from 1601, so this is 13,350,000,000 whole seconds and loses no
// fraction when stored.
constexpr uint64_t kReceived = 133500000000000000ULL;

// A PST written by the engine itself: one folder "Mail" with one message holding recipients of
// each kind, a file attachment and an attached message.
void WriteFixture(const std::string& path) {
  std::string error;
  auto store = pst::PstStore::Create(path, "Fixture", error);
  // ASSERT_TRUE leaves the function with a plain return, so this helper has to return void.
  ASSERT_TRUE(store) << error;
  pst::NID folder = 0;
  // The IPM subtree is what the objects show as the store's top folder, which is where Mail()
  // looks for this name.
  ASSERT_TRUE(store->CreateFolder(store->IpmSubtree(), "Mail", "IPF.Note", folder, error)) << error;
  mapi::MessageData m;
  m.props[mapi::PidTagSubject] = mapi::PropValue::Unicode("Quarterly figures");
  m.props[mapi::PidTagMessageClass] = mapi::PropValue::Unicode("IPM.Note");
  m.props[mapi::PidTagBody] = mapi::PropValue::Unicode("See attached.");
  m.props[mapi::PidTagSenderName] = mapi::PropValue::Unicode("Zoë Sender");
  m.props[mapi::PidTagSenderEmailAddress] = mapi::PropValue::Unicode("zoe@example.org");
  m.props[mapi::PidTagSenderAddressType] = mapi::PropValue::Unicode("SMTP");
  // Only the delivery time is set. The item test relies on there being no sent time, no message
  // flags and no display-to text.
  m.props[mapi::PidTagMessageDeliveryTime] = mapi::PropValue::SysTime(kReceived);
  m.props[mapi::PidTagImportance] = mapi::PropValue::Long(2);
  m.props[mapi::PidTagInternetMessageId] = mapi::PropValue::Unicode("<q1@example.org>");
  // The order of adding matters: the recipient test expects these three at positions 1, 2 and 3.
  m.recipients.push_back(mapi::MakeSmtpRecipient("Ana To", "ana@example.org", mapi::MAPI_TO));
  m.recipients.push_back(mapi::MakeSmtpRecipient("Ben Cc", "ben@example.org", mapi::MAPI_CC));
  m.recipients.push_back(mapi::MakeSmtpRecipient("Cy Bcc", "cy@example.org", mapi::MAPI_BCC));
  m.attachments.push_back(mapi::MakeFileAttachment("figures.csv", mapi::Bytes{'a', ',', 'b', '\n', '1', ',', '2'}));
  // The inner message has a subject but no file name anywhere, so the name of its attachment must
  // be derived from the subject.
  mapi::MessageData inner;
  inner.props[mapi::PidTagSubject] = mapi::PropValue::Unicode("Forwarded");
  inner.props[mapi::PidTagMessageClass] = mapi::PropValue::Unicode("IPM.Note");
  m.attachments.push_back(mapi::MakeEmbeddedAttachment(inner));
  pst::NID nid = 0;
  ASSERT_TRUE(store->AddMessage(folder, m, nid, error)) << error;
  // Closed before SetUp opens the same path through a session.
  ASSERT_TRUE(store->Close(error)) << error;
}

// Holds the session, the store and its top folder for one test. The objects depend on each other:
// once the session logs off, items of its store fail, so a test that logs off must fetch what it
// needs beforehand.
class ItemTest : public RdoTest {
 protected:
  void SetUp() override {
    WriteFixture(Path("fixture.pst"));
    session_ = Create(r::kSessionProgId);
    store_ = Call(session_, r::Session::OpenPSTFile, {Path("fixture.pst"), int32_t{1}, "", "", int32_t{0}});
    top_ = Get(store_, r::Store::TopFolder);
  }

  // Looks the folder up by name on each call and returns a new object, so it stops working once a
  // test has renamed "Mail".
  COleDispatchDriver Mail() { return Call(Get(top_, r::Folder::Folders), r::Folders::Item, {"Mail"}); }
  // Positions count from 1. The fixture's message is the only one at first, but a test that adds
  // to or empties the folder cannot count on that later.
  COleDispatchDriver FirstMail() { return Call(Get(Mail(), r::Folder::Items), r::Items::Item, {int32_t{1}}); }

  COleDispatchDriver session_, store_, top_;
};

// Checks one new folder by every route: the collection's count, the walk, the position and the
// entry id.
TEST_F(ItemTest, FoldersAreAddedWalkedAndFoundByEntryId) {
  COleDispatchDriver folders = Get(top_, r::Folder::Folders);
  // The top folder is not empty, since "Mail" at least is there, so later counts are compared with
  // this one.
  const int32_t before = Int(folders, r::Folders::Count);
  COleDispatchDriver added = Call(folders, r::Folders::Add, {"Calendar 2024", "IPF.Appointment"});
  Do(added, r::Folder::Save);
  EXPECT_EQ(Text(added, r::Folder::FolderClass), "IPF.Appointment");
  EXPECT_EQ(Int(folders, r::Folders::Count), before + 1);
  // Names are compared without regard to case, so "calendar 2024" clashes with "Calendar 2024"
  // even though the class differs. 0x80040604 is MAPI_E_COLLISION.
  EXPECT_NE(DispatchError([&] { Call(folders, r::Folders::Add, {"calendar 2024", "IPF.Note"}); }).find("0x80040604"),
            std::string::npos);

  // GetFirst / GetNext walk every sub-folder once and end on none.
  std::vector<std::string> names;
  // The walk's place is kept in the collection object, so GetNext must be called on the same
  // `folders` that GetFirst was. An object without a dispatch pointer marks the end.
  for (COleDispatchDriver f = Call(folders, r::Folders::GetFirst); f.m_lpDispatch != nullptr;
       f = Call(folders, r::Folders::GetNext)) {
    names.push_back(Text(f, r::Folder::Name));
  }
  // An exact count shows that no folder came twice and that the refused duplicate left nothing
  // behind.
  EXPECT_EQ(static_cast<int32_t>(names.size()), before + 1);
  EXPECT_NE(std::find(names.begin(), names.end(), "Calendar 2024"), names.end());
  // Asking again past the end still gives none; the walk does not start over.
  EXPECT_EQ(Call(folders, r::Folders::GetNext).m_lpDispatch, nullptr);
  // Positions follow the order of the walk, so with positions from 1 the last folder is at before
  // + 1.
  EXPECT_EQ(Text(Call(folders, r::Folders::Item, {before + 1}), r::Folder::Name), names.back());

  const std::string id = Text(added, r::Folder::EntryId);
  // A PST entry id is 24 bytes, 4 of flags, 16 of the store's record key and 4 of node id, which
  // makes 48 hex digits.
  EXPECT_EQ(id.size(), 48u);
  COleDispatchDriver found = Call(store_, r::Store::GetFolderByEntryId, {id, int32_t{16}});
  EXPECT_EQ(Text(found, r::Folder::Name), "Calendar 2024");
  // One byte is too short to be an entry id; it is answered as not found (MAPI_E_NOT_FOUND), not
  // as a bad argument.
  EXPECT_NE(DispatchError([&] { Call(store_, r::Store::GetFolderByEntryId, {"00", int32_t{16}}); }).find("0x8004010F"),
            std::string::npos);
  // A sub-folder of the new folder.
  COleDispatchDriver sub = Call(Get(added, r::Folder::Folders), r::Folders::Add, {"Deeper", Variant()});
  // With the class left empty the folder gets IPF.Note, not its parent's IPF.Appointment.
  EXPECT_EQ(Text(sub, r::Folder::FolderClass), "IPF.Note");
}

TEST_F(ItemTest, AnItemShowsItsPropertiesByMemberByTagAndByDaslName) {
  COleDispatchDriver item = FirstMail();
  // The subject is stored as Unicode, yet asking with the ANSI type finds it too.
  EXPECT_EQ(Value(item, r::Item::Field, {kSubjectA}).ToText(), "Quarterly figures");
  EXPECT_EQ(Value(item, r::Item::Field, {kSubjectW}).vt(), VT_BSTR);
  EXPECT_EQ(Value(item, r::Item::Field, {int32_t(0x0037001F)}).ToText(), "Quarterly figures");
  EXPECT_EQ(Value(item, r::Item::Field, {rdo::PropTagDasl(0x1035001F)}).ToText(), "<q1@example.org>");
  // The fixture never sets this property, PidTagHasAttachments; it is true because the message has
  // attachments.
  EXPECT_EQ(Value(item, r::Item::Field, {rdo::PropTagDasl(0x0E1B000B)}), Variant(true));
  // A property the item lacks gives an empty value, whereas a name that cannot be understood, as
  // on the next line, raises E_INVALIDARG.
  EXPECT_TRUE(Value(item, r::Item::Field, {rdo::PropTagDasl(0x7FF00003)}).IsEmpty());
  EXPECT_NE(DispatchError([&] { Value(item, r::Item::Field, {"urn:unknown"}); }).find("0x80070057"), std::string::npos);

  EXPECT_EQ(Text(item, r::Item::MessageClass), "IPM.Note");
  EXPECT_EQ(Text(item, r::Item::SenderName), "Zoë Sender");
  EXPECT_EQ(Text(item, r::Item::SenderSmtpAddress), "zoe@example.org");
  EXPECT_EQ(Int(item, r::Item::Importance), 2);
  EXPECT_EQ(Value(item, r::Item::ReceivedTime).vt(), VT_DATE);
  // The expected value uses the same FILETIME conversion, so this checks which property is read
  // and not the conversion itself.
  EXPECT_DOUBLE_EQ(Value(item, r::Item::ReceivedTime).ToDouble(), rdo::FileTimeToOleDate(kReceived));
  // A missing time reads as zero and raises nothing.
  EXPECT_DOUBLE_EQ(Value(item, r::Item::SentTime).ToDouble(), 0.0);
  EXPECT_EQ(Value(item, r::Item::Unread), Variant(true));
  // No display-to text was stored, so this one comes from the recipients.
  EXPECT_NE(Text(item, r::Item::ToText).find("Ana To"), std::string::npos);

  const std::string id = Text(item, r::Item::EntryId);
  COleDispatchDriver again = Call(store_, r::Store::GetItemByEntryId, {id, int32_t{16}});
  EXPECT_EQ(Text(again, r::Item::EntryId), id);
  std::string bad = id;
  // Hex digits 0 to 7 are the flags, 8 to 39 the record key and 40 to 47 the node id, so index 10
  // lies in the key. The choice between '0' and '1' guarantees that the digit really changes.
  bad[10] = bad[10] == '0' ? '1' : '0';  // another store's record key
  EXPECT_NE(DispatchError([&] { Call(store_, r::Store::GetItemByEntryId, {bad, int32_t{16}}); }).find("0x8004010F"),
            std::string::npos);

  COleDispatchDriver list = Call(item, r::Item::PropertyList, {int32_t{0}, int32_t{0}});
  const int32_t count = Int(list, r::PropertyList::Count);
  // A loose bound: the fixture sets nine properties and the store may keep more of its own.
  EXPECT_GT(count, 5);
  bool sawSubject = false;
  for (int32_t i = 1; i <= count; ++i) sawSubject |= Int(list, r::PropertyList::TagAt, {i}) == 0x0037001F;
  EXPECT_TRUE(sawSubject);
}

TEST_F(ItemTest, AttachmentsAndRecipientsOfAnItem) {
  COleDispatchDriver item = FirstMail();
  COleDispatchDriver attachments = Get(item, r::Item::Attachments);
  // A fatal check, because the lines below fetch both attachments by position.
  ASSERT_EQ(Int(attachments, r::Attachments::Count), 2);
  COleDispatchDriver file = Get(attachments, r::Attachments::Item, {int32_t{1}});
  EXPECT_EQ(Text(file, r::Attachment::FileName), "figures.csv");
  EXPECT_GT(Int(file, r::Attachment::Size), 0);
  Do(file, r::Attachment::SaveToFile, {Path("out.csv")});
  const auto bytes = testing_support::ReadFileBytes(Path("out.csv"));
  // The whole content is compared, so a newline turned into CR LF on the way out would show.
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "a,b\n1,2");

  COleDispatchDriver embedded = Get(attachments, r::Attachments::Item, {int32_t{2}});
  EXPECT_EQ(Text(embedded, r::Attachment::DisplayName), "Forwarded");
  EXPECT_EQ(Text(embedded, r::Attachment::FileName), "Forwarded.msg") << "it is saved as a message file";
  Do(embedded, r::Attachment::SaveToFile, {Path("forwarded.msg")});
  EXPECT_TRUE(win::PathExists(Path("forwarded.msg")));
  // A position past the end raises an error, unlike GetNext, which returns none.
  EXPECT_NE(DispatchError([&] { Get(attachments, r::Attachments::Item, {int32_t{3}}); }), "(no exception)");

  COleDispatchDriver recipients = Get(item, r::Item::Recipients);
  ASSERT_EQ(Int(recipients, r::Recipients::Count), 3);
  // The types are MAPI's own numbers: 1 for To, 2 for Cc and 3 for Bcc.
  const struct {
    int32_t position;
    const char* name;
    int32_t type;
  } expected[] = {{1, "Ana To", 1}, {2, "Ben Cc", 2}, {3, "Cy Bcc", 3}};
  for (const auto& e : expected) {
    COleDispatchDriver recipient = Get(recipients, r::Recipients::Item, {e.position});
    EXPECT_EQ(Text(recipient, r::Recipient::Name), e.name);
    EXPECT_EQ(Int(recipient, r::Recipient::Type), e.type);
    EXPECT_NE(Text(recipient, r::Recipient::SmtpAddress).find("@example.org"), std::string::npos);
  }
}

// Copies into an unsaved item of a second store, adds a named property there, saves, and then
// reads everything back through a freshly fetched item.
TEST_F(ItemTest, CopyToAnotherStoreKeepsContentAndNamedProperties) {
  COleDispatchDriver target = Call(session_, r::Session::OpenPSTFile, {Path("target.pst"), int32_t{2}, "Target", "", int32_t{0}});
  COleDispatchDriver targetItems = Get(Get(target, r::Store::TopFolder), r::Folder::Items);
  // The class differs from the source's on purpose: reading IPM.Note after the save shows that
  // CopyTo replaced it.
  COleDispatchDriver copy = Call(targetItems, r::Items::Add, {"IPM.Post"});
  COleDispatchDriver source = FirstMail();
  Do(source, r::Item::CopyTo, {Variant(copy.m_lpDispatch)});

  // The restore's duplicate marker: a string-named property of the common set.
  int32_t tag = 0;
  copy.InvokeHelper(r::Item::NamedPropertyTag, DISPATCH_METHOD, VT_I4, &tag,
                    {"{00062008-0000-0000-C000-000000000046}", "RidadoID"});
  // Named properties have ids from 0x8000 up, so the tag is negative as an int32_t. Without the
  // cast to unsigned the shift would carry the sign along and the comparison would mean nothing.
  EXPECT_GE(static_cast<uint32_t>(tag) >> 16, 0x8000u);
  // The tag comes back without a type and the caller adds one: 0x80010000 with 0x001F gives
  // 0x8001001F, a Unicode string.
  EXPECT_EQ(tag & 0xFFFF, 0);
  Put(copy, r::Item::Field, {tag | 0x001F, "marker-1"});
  Put(copy, r::Item::Sent, {true});
  // An item has no entry id until it is saved.
  EXPECT_EQ(Text(copy, r::Item::EntryId), "");
  Do(copy, r::Item::Save);
  // The collection was fetched before the save and still counts the new item.
  EXPECT_EQ(Int(targetItems, r::Items::Count), 1);

  COleDispatchDriver saved = Call(targetItems, r::Items::Item, {int32_t{1}});
  EXPECT_EQ(Value(saved, r::Item::Field, {kSubjectW}).ToText(), "Quarterly figures");
  EXPECT_EQ(Text(saved, r::Item::MessageClass), "IPM.Note");
  // Read by set and name, because the number behind a named property is assigned by each store and
  // can differ between them.
  EXPECT_EQ(Value(saved, r::Item::Field, {rdo::StringDasl(kPsetidCommon, "RidadoID")}).ToText(), "marker-1");
  EXPECT_EQ(Int(Get(saved, r::Item::Attachments), r::Attachments::Count), 2);
  EXPECT_EQ(Int(Get(saved, r::Item::Recipients), r::Recipients::Count), 3);
  EXPECT_NE(Text(saved, r::Item::EntryId), Text(source, r::Item::EntryId));

  COleDispatchDriver info = Call(saved, r::Item::NamedPropertyInfo, {Variant(), tag | 0x001F});
  EXPECT_EQ(Text(info, r::NamedProperty::Guid), "{00062008-0000-0000-C000-000000000046}");
  EXPECT_EQ(Value(info, r::NamedProperty::Id).ToText(), "RidadoID");
  // An ordinary tag has no name behind it, which is shown by an empty set and not by an error.
  COleDispatchDriver plain = Call(saved, r::Item::NamedPropertyInfo, {Variant(), int32_t(0x0037001F)});
  EXPECT_EQ(Text(plain, r::NamedProperty::Guid), "");

  // Only an item can receive a copy; a folder object is refused as an invalid argument.
  EXPECT_NE(DispatchError([&] { Do(source, r::Item::CopyTo, {Variant(top_.m_lpDispatch)}); }).find("0x80070057"),
            std::string::npos);
}

TEST_F(ItemTest, ItemsGoThroughMessageAndInternetFiles) {
  COleDispatchDriver source = FirstMail();
  // The imports go into the folder that already holds the source, which matters for the count at
  // the end.
  COleDispatchDriver items = Get(Mail(), r::Folder::Items);
  const struct {
    int32_t format;
    const char* file;
  } formats[] = {{r::kFormatMsgUnicode, "a.msg"}, {r::kFormatMsgAnsi, "b.msg"}, {r::kFormatEml, "c.eml"},
                 {r::kFormatFts, "d.fts"}};
  for (const auto& f : formats) {
    Do(source, r::Item::SaveToFile, {Path(f.file), f.format});
    COleDispatchDriver imported = Call(items, r::Items::Add, {"IPM.NOTE"});
    Do(imported, r::Item::ImportFile, {Path(f.file), f.format});
    Put(imported, r::Item::Sent, {true});
    Do(imported, r::Item::Save);
    EXPECT_EQ(Value(imported, r::Item::Field, {kSubjectW}).ToText(), "Quarterly figures") << f.file;
    // Two attachments means that the attached message survived each format as well as the plain
    // file.
    EXPECT_EQ(Int(Get(imported, r::Item::Attachments), r::Attachments::Count), 2) << f.file;
  }
  // A message file handed in as an Internet message is read as what it is.
  COleDispatchDriver asEml = Call(items, r::Items::Add, {""});
  Do(asEml, r::Item::ImportFile, {Path("a.msg"), int32_t{r::kFormatEml}});
  EXPECT_EQ(Value(asEml, r::Item::Field, {kSubjectW}).ToText(), "Quarterly figures");
  // The source and the four saved imports make 5; `asEml` was never saved and does not count.
  EXPECT_EQ(Int(items, r::Items::Count), 5);

  // The other save formats write their files; an unknown code writes nothing.
  for (int32_t format : {r::kFormatRtf, r::kFormatMhtml}) Do(source, r::Item::SaveToFile, {Path("x.out"), format});
  const std::string unknown = DispatchError([&] { Do(source, r::Item::SaveToFile, {Path("y.out"), int32_t{99}}); });
  EXPECT_NE(unknown.find("not available"), std::string::npos) << unknown;
  EXPECT_FALSE(win::PathExists(Path("y.out")));
  EXPECT_NE(DispatchError([&] { Do(asEml, r::Item::ImportFile, {Path("missing.msg"), int32_t{9}}); }), "(no exception)");
  testing_support::WriteFileText(Path("text.msg"), "plain text");
  // This file exists but is not a message file, so the failure is MAPI_E_CORRUPT_DATA.
  EXPECT_NE(DispatchError([&] { Do(asEml, r::Item::ImportFile, {Path("text.msg"), int32_t{9}}); }).find("0x8004011B"),
            std::string::npos);
}

// A file an item or an attachment is saved to on a full disk fails with the disk's own code and
// the system's words, as a PST on a full disk does, so that a run stops there; nothing is left.
TEST_F(ItemTest, ItemAndAttachmentFilesOnAFullDiskCarryTheNotEnoughDiskCode) {
  // 64 shifted left by 10 is 65,536 bytes, small enough to fill at once.
  testing_support::SmallDisk disk(64u << 10);
  if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
  ASSERT_TRUE(disk.Fill());
  COleDispatchDriver item = FirstMail();
  COleDispatchDriver attachments = Get(item, r::Item::Attachments);
  const std::string noSpace = "There is not enough space on the disk: No space left on device (" + disk.path() + ")";
  // The lambdas hold references to `item`, `attachments` and `disk` and run only in the loop
  // below, so those must live until it ends.
  const struct {
    const char* name;
    std::function<void()> save;
  } saves[] = {
      {"message file", [&] { Do(item, r::Item::SaveToFile, {disk / "a.msg", int32_t{r::kFormatMsgUnicode}}); }},
      {"Internet message", [&] { Do(item, r::Item::SaveToFile, {disk / "a.eml", int32_t{r::kFormatEml}}); }},
      {"file attachment",
       [&] { Do(Get(attachments, r::Attachments::Item, {int32_t{1}}), r::Attachment::SaveToFile, {disk / "a.csv"}); }},
      {"attached message",
       [&] { Do(Get(attachments, r::Attachments::Item, {int32_t{2}}), r::Attachment::SaveToFile, {disk / "b.msg"}); }},
  };
  for (const auto& save : saves) {
    const std::string text = DispatchError(save.save);
    EXPECT_NE(text.find(noSpace), std::string::npos) << save.name << ": " << text;
    // 0x8004010D is MAPI_E_NOT_ENOUGH_DISK.
    EXPECT_NE(text.find("0x8004010D"), std::string::npos) << save.name << ": " << text;
  }
  // The list must match exactly, so a partly written or temporary file would fail the test;
  // fill.bin is what Fill() left.
  EXPECT_EQ(testing_support::ListNames(disk.path()), std::vector<std::string>{"fill.bin"});
}

// The steps build on each other: the folder is renamed, its item changed, moved and deleted, then
// the emptied second folder is moved and deleted. Reordering them changes the counts expected
// later.
TEST_F(ItemTest, ChangesOfStoredItemsAndFoldersGoThroughTheEngine) {
  COleDispatchDriver mail = Mail();
  // The new name applies at once; no Save follows.
  Put(mail, r::Folder::Name, {"Renamed"});
  EXPECT_EQ(Text(mail, r::Folder::Name), "Renamed");
  // Renaming, like adding, refuses a taken name in whatever case it is written.
  EXPECT_NE(DispatchError([&] { Put(mail, r::Folder::Name, {"deleted items"}); }), "(no exception)");

  // Goes through `mail` because Mail() would look for the old name.
  COleDispatchDriver item = Call(Get(mail, r::Folder::Items), r::Items::Item, {int32_t{1}});
  const std::string id = Text(item, r::Item::EntryId);
  Put(item, r::Item::Field, {int32_t(0x0037001F), "Changed"});
  Do(item, r::Item::Save);
  // Fetched again by the id taken before the change, which shows both that the change was stored
  // and that saving kept the id.
  EXPECT_EQ(Value(Call(store_, r::Store::GetItemByEntryId, {id, int32_t{16}}), r::Item::Field, {kSubjectW}).ToText(),
            "Changed");

  COleDispatchDriver other = Call(Get(top_, r::Folder::Folders), r::Folders::Add, {"Other", "IPF.Note"});
  Do(item, r::Item::Move, {Variant(other.m_lpDispatch)});
  EXPECT_EQ(Int(Get(other, r::Folder::Items), r::Items::Count), 1);
  EXPECT_EQ(Int(Get(mail, r::Folder::Items), r::Items::Count), 0);
  // After the move the same object stands for the item in its new folder, so deleting through it
  // empties "Other".
  Do(item, r::Item::Delete);
  EXPECT_EQ(Int(Get(other, r::Folder::Items), r::Items::Count), 0);
  EXPECT_NE(DispatchError([&] { Text(item, r::Item::Subject); }).find("deleted"), std::string::npos);

  Do(other, r::Folder::MoveTo, {Variant(mail.m_lpDispatch)});
  EXPECT_EQ(Int(Get(mail, r::Folder::Folders), r::Folders::Count), 1);
  // Fetched while the folder still exists, so that the checks after its deletion have a collection
  // and an unsaved item to use.
  COleDispatchDriver otherItems = Get(other, r::Folder::Items);
  COleDispatchDriver unsaved = Call(otherItems, r::Items::Add, {"IPM.Note"});
  Do(other, r::Folder::Delete);
  EXPECT_EQ(Int(Get(mail, r::Folder::Folders), r::Folders::Count), 0);
  EXPECT_NE(DispatchError([&] { Text(other, r::Folder::Name); }).find("0x8004010F"), std::string::npos);
  // A deleted folder takes no new item, and an item made before it went cannot be saved into it.
  EXPECT_NE(DispatchError([&] { Call(otherItems, r::Items::Add, {"IPM.Note"}); }).find("0x8004010F"),
            std::string::npos);
  EXPECT_NE(DispatchError([&] { Do(unsaved, r::Item::Save); }), "(no exception)");
  // The store's top folder cannot be deleted.
  EXPECT_NE(DispatchError([&] { Do(top_, r::Folder::Delete); }), "(no exception)");
}

// Every member that reaches an item checks first that the item can still be used: its store still
// open in the session, the item not deleted. The entry id by its DASL name is no exception.
TEST_F(ItemTest, AnItemOfAStoreLetGoOrDeletedFailsEveryMemberThatReachesIt) {
  const std::string kNamedSet = "{00020329-0000-0000-C000-000000000046}";
  // Each entry reaches the item by a different route, and the same calls serve for the deleted,
  // the stored and the unsaved item. Add a new member here to have it checked in all three states.
  const struct {
    const char* what;
    std::function<void(const COleDispatchDriver&)> call;
  } calls[] = {
      {"EntryID", [](const COleDispatchDriver& item) { Text(item, r::Item::EntryId); }},
      {"Field DAV:id", [](const COleDispatchDriver& item) { Text(item, r::Item::Field, {"DAV:id"}); }},
      {"Subject", [](const COleDispatchDriver& item) { Text(item, r::Item::Subject); }},
      {"GetIDsFromNames", [&](const COleDispatchDriver& item) { Value(item, r::Item::NamedPropertyTag, {kNamedSet, "qv"}, DISPATCH_METHOD); }},
  };
  // Saved first so that the deletion acts on a stored item. The calls on it run before the logoff,
  // so it is the deletion that makes them fail.
  COleDispatchDriver deleted = Call(Get(Mail(), r::Folder::Items), r::Items::Add, {"IPM.Note"});
  Do(deleted, r::Item::Save);
  Do(deleted, r::Item::Delete);
  for (const auto& c : calls) {
    EXPECT_NE(DispatchError([&] { c.call(deleted); }).find("0x8004010F"), std::string::npos) << c.what;
  }
  // Both must be fetched before Logoff, as nothing can be reached through the session afterwards.
  COleDispatchDriver orphan = FirstMail();
  COleDispatchDriver unsaved = Call(Get(Mail(), r::Folder::Items), r::Items::Add, {"IPM.Note"});
  Do(session_, r::Session::Logoff);
  for (const auto& c : calls) {
    // 0x80040108 is MAPI_E_INVALID_OBJECT, a different code from the deleted item's, so callers
    // can tell a closed store from a missing item.
    EXPECT_NE(DispatchError([&] { c.call(orphan); }).find("0x80040108"), std::string::npos) << c.what;
    // An item that was never stored is tied to its store just the same.
    EXPECT_NE(DispatchError([&] { c.call(unsaved); }).find("0x80040108"), std::string::npos) << c.what;
  }
}

}  // namespace

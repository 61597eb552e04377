// What the store writes comes back after close and reopen: folders, messages with recipients
// and attachments (embedded messages too), named properties, contents-table rows and counts; in
// a Unicode and in an ANSI file alike.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "MessagingTestUtil.h"
#include "platform/outlook/pst/ltp/Ltp.h"
#include "tests/support/TestSupport.h"

namespace msg_test {
namespace {

// Each test starts with a new, empty store of the format under test. Reopen closes the store and
// opens the file again, so what is read afterwards comes from the file and not from the writer's
// memory. TearDown then validates the file whatever the test did, so a test that writes needs no
// validity check of its own.
class StoreRoundTrip : public ::testing::TestWithParam<FileFormat> {
 protected:
  void SetUp() override {
    std::string error;
    store_ = PstStore::Create(path_, "Round trip", error, GetParam());
    ASSERT_TRUE(store_) << error;
    EXPECT_EQ(store_->IsAnsi(), GetParam() == FileFormat::kAnsi);
  }
  // Every store a test wrote passes the strict validator.
  void TearDown() override {
    std::string error;
    // A store that Reopen left read-only has nothing to write and is only released. The pointer is
    // null when a create or open failed, and googletest runs TearDown in that case too.
    if (store_ && store_->Writable()) {
      ASSERT_TRUE(store_->Close(error)) << error;
    }
    // The store is destroyed before the validator reads the file, so the check sees the file as a
    // finished writer leaves it.
    store_.reset();
    // A create that failed in SetUp may have left no file to check.
    if (std::filesystem::exists(path_)) {
      ExpectValidPst(path_);
      EXPECT_EQ(FileFormatOf(path_), GetParam());
    }
  }
  // Close has to come before Open: the old store object lives until the assignment replaces it, so
  // both would otherwise have the file open at once. Rows waiting for their contents table must
  // also be in the file before it is read again.
  void Reopen(bool writable = false) {
    std::string error;
    ASSERT_TRUE(store_->Close(error)) << error;
    store_ = PstStore::Open(path_, writable, error);
    ASSERT_TRUE(store_) << error;
  }
  // A failure is recorded but does not end the test. The returned id stays valid across Reopen,
  // and the tests use it to find the folder again.
  NID Folder(NID parent, const std::string& name, const std::string& cls = "IPF.Note") {
    NID nid = 0;
    std::string error;
    EXPECT_TRUE(store_->CreateFolder(parent, name, cls, nid, error)) << error;
    return nid;
  }
  // Returns the id the store gave the message, which is also its row id in the folder's contents
  // table. That row may still be waiting for a flush when this returns.
  NID Add(NID folder, const MessageData& m) {
    NID nid = 0;
    std::string error;
    EXPECT_TRUE(store_->AddMessage(folder, m, nid, error)) << error;
    return nid;
  }

  // The order of these members matters: path_ is built from dir_, and store_, declared last, is
  // destroyed first, before the directory it writes into.
  testing_support::TempDir dir_;
  std::string path_ = dir_ / "store.pst";
  std::unique_ptr<PstStore> store_;
};

INSTANTIATE_TEST_SUITE_P(Formats, StoreRoundTrip, ::testing::ValuesIn(BothFormats()), FormatTestName());

// The data bytes of a node and its sub-nodes as the file holds them.
uint64_t SizeOnDisk(INodeSource& node) {
  // Adds up the blocks of the node and, by recursion, those of its sub-nodes: a node of 200 bytes
  // with sub-nodes of 50 and 30 gives 280. A child that does not open is reported and then
  // skipped, as EXPECT does not stop the function.
  std::vector<Bytes> blocks;
  std::vector<NID> subs;
  std::string error;
  EXPECT_TRUE(node.ReadBlocks(blocks, error) && node.ListSubnodes(subs, error)) << error;
  uint64_t size = 0;
  for (const auto& b : blocks) size += b.size();
  for (NID sub : subs) {
    auto child = node.OpenSubnode(sub, error);
    EXPECT_TRUE(child) << error;
    if (child) size += SizeOnDisk(*child);
  }
  return size;
}

TEST_P(StoreRoundTrip, NestedFoldersWithNonAsciiNames) {
  const NID ipm = store_->IpmSubtree();
  const NID inbox = Folder(ipm, "Posteingang Ü");
  const NID projects = Folder(inbox, "Проекты", "IPF.Note");
  Folder(projects, "日本語のフォルダ", "IPF.Appointment");
  Folder(projects, "Kontakte ß", "IPF.Contact");
  Reopen();

  // Keys are paths below the IPM subtree with "/" between the names. "Deleted Items" is expected
  // although the test never made it: a new store already has it, with an empty container class.
  const auto tree = FolderTree(*store_, ipm);
  const std::map<std::string, std::string> expected = {
      {"Deleted Items", ""},
      {"Posteingang Ü", "IPF.Note"},
      {"Posteingang Ü/Проекты", "IPF.Note"},
      {"Posteingang Ü/Проекты/日本語のフォルダ", "IPF.Appointment"},
      {"Posteingang Ü/Проекты/Kontakte ß", "IPF.Contact"},
  };
  std::map<std::string, std::string> actual;
  for (const auto& [path, node] : tree) actual[path] = node.containerClass;
  // Comparing whole maps catches a folder too many as well as one that is missing or has the wrong
  // class.
  EXPECT_EQ(actual, expected);

  std::string error;
  // Names match without regard to case, and beyond ASCII too: "ü" finds "Ü" and Cyrillic capitals
  // find small letters. The last two rows expect 0, one for a grandchild and one for a name that
  // is only the beginning of "Posteingang Ü".
  const struct {
    NID parent;
    std::string name;
    NID expected;
  } lookups[] = {
      {ipm, "posteingang ü", inbox},
      {ipm, "POSTEINGANG Ü", inbox},
      {inbox, "ПРОЕКТЫ", projects},
      {inbox, "проекты", projects},
      {ipm, "Проекты", 0},  // only direct children
      {ipm, "Posteingang", 0},
  };
  for (const auto& l : lookups) {
    // Starting from 1 shows that a lookup without a match writes 0 itself and does not just leave
    // the variable alone.
    NID found = 1;
    ASSERT_TRUE(store_->FindSubfolder(l.parent, l.name, found, error)) << error;
    EXPECT_EQ(found, l.expected) << l.name;
  }

  FolderInfo info;
  ASSERT_TRUE(store_->GetFolder(inbox, info, error)) << error;
  EXPECT_TRUE(info.hasSubfolders);
  EXPECT_EQ(info.parent, ipm);
  ASSERT_TRUE(store_->GetFolder(projects, info, error)) << error;
  EXPECT_TRUE(info.hasSubfolders);
  // The parent's hierarchy-table row carries the child's own values.
  auto file = &store_->Ndb();
  // The table is read straight from its node, past the store's folder calls, so this checks the
  // stored row itself.
  auto node = file->OpenNode(HierarchyTableOf(ipm), error);
  ASSERT_TRUE(node) << error;
  TableData table;
  ASSERT_TRUE(ReadTableContext(*node, table, error)) << error;
  // Without this flag the loop would pass when the table has no row for the inbox at all.
  bool sawInbox = false;
  for (const auto& row : table.rows) {
    if (row.rowId != inbox) continue;
    sawInbox = true;
    EXPECT_EQ(GetText(row.values, TagId(PidTagDisplayName)), "Posteingang Ü");
    ASSERT_TRUE(FindProp(row.values, PidTagSubfolders));
    EXPECT_EQ(*FindProp(row.values, PidTagSubfolders), PropValue::Boolean(true));
  }
  EXPECT_TRUE(sawInbox);
}

TEST_P(StoreRoundTrip, RefusesASecondFolderOfTheSameName) {
  const NID a = Folder(store_->IpmSubtree(), "Archiv Ä");
  ASSERT_NE(a, 0u);
  NID nid = 0;
  std::string error;
  // The two names differ in the case of both their ASCII and their non-ASCII letters, so the
  // refusal has to rest on the same case-blind comparison that lookups use.
  EXPECT_FALSE(store_->CreateFolder(store_->IpmSubtree(), "ARCHIV ä", "IPF.Note", nid, error));
  EXPECT_NE(error.find("already"), std::string::npos) << error;
  // An empty name is refused as well.
  EXPECT_FALSE(store_->CreateFolder(store_->IpmSubtree(), "", "IPF.Note", nid, error));
}

// A recipient table holds one type for a property id: a recipient property of an id that is a
// column already, or of an id another recipient property has in another type, refuses the message.
TEST_P(StoreRoundTrip, RefusesRecipientPropertiesOfOneIdInTwoTypes) {
  const NID folder = Folder(store_->IpmSubtree(), "Zwei Typen");
  // A tag holds the property id in its upper 16 bits and the type in its lower 16. So 0x66660003
  // and 0x66660102 are both id 0x6666, once as a long and once as binary. A second tag of 0 means
  // the first one clashes with a fixed column by itself.
  const std::pair<PropTag, PropTag> clashes[] = {
      {0x0C150102, 0},           // PidTagRecipientType's id, a column of every recipient table, as binary
      {0x66660003, 0x66660102},  // one id in two types among the recipients' own properties
  };
  for (const auto& [first, second] : clashes) {
    MessageData m = UnicodeMessage("Zwei Typen", "Body\r\n");
    m.recipients[0][first] = first == 0x66660003 ? PropValue::Long(1) : PropValue::Binary({1, 2});
    // The two types sit on different recipients, so the check has to look across the whole table
    // and not at one row.
    if (second != 0) m.recipients[1][second] = PropValue::Binary({3});
    NID nid = 0;
    std::string error;
    EXPECT_FALSE(store_->AddMessage(folder, m, nid, error)) << PropTagName(first);
    EXPECT_NE(error.find("has two types"), std::string::npos) << error;
  }
  // The same id in one type with different values is accepted, so it is the mix of types that is
  // refused and not the id. The message goes into the folder that has just refused two, which
  // shows that the store still takes messages afterwards.
  MessageData fine = UnicodeMessage("Ein Typ", "Body\r\n");
  fine.recipients[0][0x66660003] = PropValue::Long(7);
  fine.recipients[1][0x66660003] = PropValue::Long(8);
  const NID nid = Add(folder, fine);
  MessageData back;
  std::string error;
  ASSERT_TRUE(store_->ReadMessage(nid, back, error)) << error;
  ASSERT_EQ(back.recipients.size(), fine.recipients.size());
  EXPECT_EQ(GetLong(back.recipients[0], 0x66660003), 7);
  EXPECT_EQ(GetLong(back.recipients[1], 0x66660003), 8);
}

TEST_P(StoreRoundTrip, MessagesWithRecipientsAndAttachments) {
  const NID folder = Folder(store_->IpmSubtree(), "Übersicht");
  struct Case {
    std::string subject;
    std::vector<std::size_t> attachmentSizes;
  };
  // The sizes run from no attachment, through an empty one that must still come back as an
  // attachment, to 5 MiB (5,242,880 bytes).
  const Case cases[] = {
      {"Ohne Anhang — ÄÖÜ", {}},
      {"Leerer Anhang 📎", {0}},
      {"Kleine Anhänge", {1024, 100 * 1024}},
      {"Großer Anhang", {5 * 1024 * 1024}},
  };
  std::vector<std::pair<NID, MessageData>> written;
  // The seed goes up with each attachment, so no two are made from the same seed and mixed-up
  // contents would show in the hashes.
  uint32_t seed = 1;
  for (const auto& c : cases) {
    MessageData m = UnicodeMessage(c.subject, "Body of «" + c.subject + "»\r\nСтрока два\r\n");
    for (std::size_t size : c.attachmentSizes) {
      m.attachments.push_back(MakeFileAttachment("Datei " + std::to_string(size) + " €.bin", PatternBytes(size, seed++),
                                                 "application/octet-stream", "cid" + std::to_string(size)));
    }
    written.emplace_back(Add(folder, m), m);
  }
  Reopen();

  std::string error;
  for (const auto& [nid, expected] : written) {
    const std::string subject = GetText(expected.props, TagId(PidTagSubject));
    SCOPED_TRACE(subject);
    MessageData actual;
    ASSERT_TRUE(store_->ReadMessage(nid, actual, error)) << error;
    // What was written must come back unchanged, but the message read may hold more, as the writer
    // adds values of its own such as the sizes.
    for (const auto& [tag, value] : expected.props) {
      if (tag == PidTagMessageFlags) continue;  // the writer sets MSGFLAG_HASATTACH
      ASSERT_TRUE(FindProp(actual.props, tag)) << PropTagName(tag);
      EXPECT_EQ(*FindProp(actual.props, tag), value) << PropTagName(tag);
    }
    ASSERT_EQ(actual.recipients.size(), expected.recipients.size());
    for (std::size_t i = 0; i < expected.recipients.size(); ++i) {
      for (const auto& [tag, value] : expected.recipients[i]) {
        ASSERT_TRUE(FindProp(actual.recipients[i], tag)) << PropTagName(tag);
        EXPECT_EQ(*FindProp(actual.recipients[i], tag), value) << PropTagName(tag);
      }
    }
    EXPECT_EQ(GetText(actual.props, TagId(PidTagDisplayTo)), "Ана Иванова");
    EXPECT_EQ(GetText(actual.props, TagId(PidTagDisplayCc)), "Bob 山田");
    EXPECT_EQ(GetText(actual.props, TagId(PidTagDisplayBcc)), "Carol");
    const int32_t flags = GetLong(actual.props, PidTagMessageFlags);
    // The flag has to agree both ways: clear for the message without attachments and set even when
    // the only attachment has 0 bytes.
    EXPECT_EQ((flags & MSGFLAG_HASATTACH) != 0, !expected.attachments.empty());
    ASSERT_EQ(actual.attachments.size(), expected.attachments.size());
    for (std::size_t i = 0; i < expected.attachments.size(); ++i) {
      const auto& a = actual.attachments[i];
      const auto& e = expected.attachments[i];
      // Comparing hashes keeps a mismatch from printing megabytes of data.
      EXPECT_EQ(Sha(a.data), Sha(e.data));
      // Tags listed here must be ones that MakeFileAttachment sets, because the expected side is
      // dereferenced without a check.
      for (PropTag tag : {PidTagAttachLongFilename, PidTagAttachFilename, PidTagAttachExtension, PidTagAttachMimeTag,
                          PidTagAttachContentId, PidTagRenderingPosition, PidTagAttachMethod}) {
        ASSERT_TRUE(FindProp(a.props, tag)) << PropTagName(tag);
        EXPECT_EQ(*FindProp(a.props, tag), *FindProp(e.props, tag)) << PropTagName(tag);
      }
      EXPECT_EQ(GetText(a.props, TagId(PidTagAttachExtension)), ".bin");
      // PidTagAttachSize: the attachment's property values, its own four bytes included.
      uint64_t size = 0;
      for (const auto& [tag, value] : a.props) size += ValueSize(value);
      size += a.data.size();
      EXPECT_EQ(static_cast<uint64_t>(GetLong(a.props, PidTagAttachSize)), size);
      // The size is strictly greater than the data even for the empty attachment, since the
      // property values count too.
      EXPECT_GT(static_cast<uint64_t>(GetLong(a.props, PidTagAttachSize)), e.data.size());
    }
    // PidTagMessageSize: the data of the message's node and all its sub-nodes on disk.
    auto node = store_->Ndb().OpenNode(nid, error);
    ASSERT_TRUE(node) << error;
    // The expected size is summed from the blocks in the file, so a size worked out before the
    // message was complete would not match.
    EXPECT_EQ(static_cast<uint64_t>(GetLong(actual.props, PidTagMessageSize)), SizeOnDisk(*node));
  }
}

TEST_P(StoreRoundTrip, EmbeddedMessageWithItsOwnAttachment) {
  const NID folder = Folder(store_->IpmSubtree(), "Weitergeleitet");
  // The messages are built from the inside out, each with its attachments in place before it is
  // wrapped: outer holds inner, inner holds a text file and innermost, and innermost holds a data
  // file.
  MessageData inner = UnicodeMessage("Innere Nachricht ✉", "Innerer Text");
  inner.attachments.push_back(MakeFileAttachment("innen.txt", PatternBytes(3000, 7), "text/plain"));
  MessageData innermost = UnicodeMessage("Ganz innen", "tief");
  innermost.attachments.push_back(MakeFileAttachment("tief.dat", PatternBytes(20000, 9)));
  inner.attachments.push_back(MakeEmbeddedAttachment(innermost));
  MessageData outer = UnicodeMessage("Äußere Nachricht", "Siehe Anhang");
  outer.attachments.push_back(MakeEmbeddedAttachment(inner));
  const NID nid = Add(folder, outer);
  Reopen();

  std::string error;
  MessageData actual;
  ASSERT_TRUE(store_->ReadMessage(nid, actual, error)) << error;
  ASSERT_EQ(actual.attachments.size(), 1u);
  const auto& attachment = actual.attachments[0];
  EXPECT_EQ(GetLong(attachment.props, PidTagAttachMethod), ATTACH_EMBEDDED_MSG);
  ASSERT_TRUE(attachment.embedded);
  const MessageData& readInner = *attachment.embedded;
  EXPECT_EQ(GetText(readInner.props, TagId(PidTagSubject)), "Innere Nachricht ✉");
  EXPECT_EQ(readInner.recipients.size(), 3u);
  // Attachments come back in the order they were added, so the text file is at 0 and the embedded
  // message at 1.
  ASSERT_EQ(readInner.attachments.size(), 2u);
  EXPECT_EQ(Sha(readInner.attachments[0].data), Sha(PatternBytes(3000, 7)));
  ASSERT_TRUE(readInner.attachments[1].embedded);
  const MessageData& readInnermost = *readInner.attachments[1].embedded;
  EXPECT_EQ(GetText(readInnermost.props, TagId(PidTagSubject)), "Ganz innen");
  ASSERT_EQ(readInnermost.attachments.size(), 1u);
  // PatternBytes gives the same bytes for the same size and seed, so the expected data is made
  // again here and not kept.
  EXPECT_EQ(Sha(readInnermost.attachments[0].data), Sha(PatternBytes(20000, 9)));
  // The PT_OBJECT's size is the embedded message's size, and the embedding attachment's size
  // counts it.
  const ObjectRef* ref = FindProp(attachment.props, PidTagAttachDataObject)->Get<ObjectRef>();
  ASSERT_TRUE(ref);
  EXPECT_EQ(static_cast<int32_t>(ref->size), GetLong(readInner.props, PidTagMessageSize));
  EXPECT_GT(GetLong(attachment.props, PidTagAttachSize), GetLong(readInner.props, PidTagMessageSize));
  // Sizes grow outwards: the outer message's nodes contain the attachment and, below it, the whole
  // inner message.
  EXPECT_GT(GetLong(actual.props, PidTagMessageSize), GetLong(readInner.props, PidTagMessageSize));
}

TEST_P(StoreRoundTrip, ContentsRowsHoldTheMessagesOwnValuesAndCountsAreRight) {
  const NID folder = Folder(store_->IpmSubtree(), "Zähler");
  std::map<NID, PropertyMap> written;
  int unread = 0;
  for (int i = 0; i < 6; ++i) {
    MessageData m = UnicodeMessage("Nachricht " + std::to_string(i), "Text");
    // Messages 0 and 3 have no read flag and the other four have it, so the unread count ends at 2
    // of 6.
    m.props[PidTagMessageFlags] = PropValue::Long(i % 3 == 0 ? 0 : MSGFLAG_READ);
    m.props[PidTagImportance] = PropValue::Long(i % 3);
    if (i % 3 == 0) ++unread;
    // One message has an attachment, so one row must show the flag the writer adds for it.
    if (i == 4) m.attachments.push_back(MakeFileAttachment("a.txt", PatternBytes(10, 1)));
    // Only the ids are used later. Two messages given the same id would share an entry and make
    // the map smaller than the table.
    written[Add(folder, m)] = {};
  }
  Reopen();

  std::string error;
  FolderInfo info;
  ASSERT_TRUE(store_->GetFolder(folder, info, error)) << error;
  EXPECT_EQ(info.contentCount, 6);
  EXPECT_EQ(info.unreadCount, unread);
  // The parent's hierarchy row shows the same counts.
  std::vector<FolderInfo> children;
  ASSERT_TRUE(store_->ListSubfolders(store_->IpmSubtree(), children, error)) << error;
  auto node = store_->Ndb().OpenNode(HierarchyTableOf(store_->IpmSubtree()), error);
  TableData hierarchy;
  // The node is tested first, so a table that did not open fails the assertion and is not
  // dereferenced.
  ASSERT_TRUE(node && ReadTableContext(*node, hierarchy, error)) << error;
  for (const auto& row : hierarchy.rows) {
    if (row.rowId != folder) continue;
    EXPECT_EQ(GetLong(row.values, PidTagContentCount), 6);
    EXPECT_EQ(GetLong(row.values, PidTagContentUnreadCount), unread);
  }

  std::vector<TableRow> rows;
  ASSERT_TRUE(store_->ListContents(folder, rows, error)) << error;
  ASSERT_EQ(rows.size(), written.size());
  for (const auto& row : rows) {
    ASSERT_TRUE(written.count(row.rowId));
    MessageData m;
    ASSERT_TRUE(store_->ReadMessage(row.rowId, m, error)) << error;
    // Every template column the message has a value for, with that value, and nothing else.
    for (PropTag column : ContentsTemplateColumns()) {
      const PropValue* own = FindProp(m.props, column);
      const PropValue* cell = FindProp(row.values, column);
      // Both must have the column or neither: a cell for a value the message lacks is as wrong as
      // a missing cell.
      ASSERT_EQ(own != nullptr, cell != nullptr) << PropTagName(column);
      if (own) {
        EXPECT_EQ(*cell, *own) << PropTagName(column);
      }
    }
    // The check above also passes when message and row both lack a column, so these columns are
    // required outright.
    for (PropTag column : {PidTagSubject, PidTagMessageSize, PidTagMessageFlags, PidTagDisplayTo,
                           PidTagMessageDeliveryTime, PidTagSentRepresentingName}) {
      EXPECT_TRUE(FindProp(row.values, column)) << PropTagName(column);
    }
  }
}

TEST_P(StoreRoundTrip, ContentsTableIsWrittenAtFlushNotPerMessage) {
  const NID folder = Folder(store_->IpmSubtree(), "Später");
  std::string error;
  // Counts the rows in the stored table itself, past the store's own listing. The node is opened
  // anew on each call, so it sees what the last flush wrote.
  auto storedRows = [&] {
    auto node = store_->Ndb().OpenNode(ContentsTableOf(folder), error);
    TableData table;
    EXPECT_TRUE(node && ReadTableContext(*node, table, error)) << error;
    return table.rows.size();
  };
  Add(folder, UnicodeMessage("eins", "1"));
  Add(folder, UnicodeMessage("zwei", "2"));
  // Both messages are added but the stored table is still empty. The listing and the folder's
  // count below already give 2, so they take in rows that are still waiting.
  EXPECT_EQ(storedRows(), 0u);
  std::vector<TableRow> rows;
  ASSERT_TRUE(store_->ListContents(folder, rows, error)) << error;
  EXPECT_EQ(rows.size(), 2u);
  FolderInfo info;
  ASSERT_TRUE(store_->GetFolder(folder, info, error)) << error;
  EXPECT_EQ(info.contentCount, 2);
  ASSERT_TRUE(store_->Flush(error)) << error;
  EXPECT_EQ(storedRows(), 2u);
  Add(folder, UnicodeMessage("drei", "3"));
  ASSERT_TRUE(store_->Flush(error)) << error;
  // The second flush has to add to the stored rows: 3 here, where writing only the waiting row
  // would give 1.
  EXPECT_EQ(storedRows(), 3u);
}

TEST_P(StoreRoundTrip, AListingOfSomeColumnsHoldsTheirValuesOnly) {
  const NID folder = Folder(store_->IpmSubtree(), "Auswahl");
  for (int i = 0; i < 3; ++i) Add(folder, UnicodeMessage("Stored " + std::to_string(i), "Text"));
  // Opened writable so that the listing has to join three rows from the file with one that is
  // still waiting.
  Reopen(true);
  Add(folder, UnicodeMessage("Waiting", "Text"));  // a row not yet in the stored table
  // Columns are chosen by 16-bit property id, without the type part of the tag.
  const std::vector<uint16_t> ids{TagId(PidTagSubject), TagId(PidTagMessageFlags)};
  std::string error;
  std::vector<TableRow> all, some;
  ASSERT_TRUE(store_->ListContents(folder, all, error)) << error;
  ASSERT_TRUE(store_->ListContents(folder, some, error, ids)) << error;
  ASSERT_EQ(some.size(), all.size());
  ASSERT_EQ(some.size(), 4u);
  for (std::size_t i = 0; i < some.size(); ++i) {
    // Both listings must give the rows in the same order, as the values are compared by index.
    EXPECT_EQ(some[i].rowId, all[i].rowId);
    std::set<uint16_t> kept;
    for (const auto& [tag, value] : some[i].values) {
      kept.insert(TagId(tag));
      EXPECT_EQ(value, all[i].values.at(tag)) << PropTagName(tag);
    }
    // Comparing the sets requires both chosen columns in each row, the waiting one included, and
    // no others.
    EXPECT_EQ(kept, (std::set<uint16_t>{TagId(PidTagSubject), TagId(PidTagMessageFlags)}));
  }
}

TEST_P(StoreRoundTrip, NamedPropertiesByNumberAndByString) {
  const NID folder = Folder(store_->IpmSubtree(), "Benannt");
  // Names of both kinds, by number and by string, in several property sets; the last set is a new
  // GUID that the store cannot know beforehand.
  const struct {
    PropertyName name;
    PropValue value;
  } named[] = {
      {PropertyName::Id(PSETID_Common, 0x8514), PropValue::Boolean(true)},
      {PropertyName::Id(PSETID_Address, 0x8083), PropValue::Unicode("zoe@example.org")},
      {PropertyName::String(PS_PUBLIC_STRINGS, "Keywords"), PropValue::MvUnicode({"rot", "grün"})},
      {PropertyName::String(PS_INTERNET_HEADERS, "x-ärger-stufe"), PropValue::Unicode("hoch")},
      {PropertyName::String(win::NewGuid(), "Eigenes Feld"), PropValue::Long(42)},
  };
  std::string error;
  MessageData m = UnicodeMessage("Mit benannten Eigenschaften", "x");
  std::set<uint16_t> ids;
  for (const auto& n : named) {
    uint16_t id = 0;
    ASSERT_TRUE(store_->AddNamedProperty(n.name, id, error)) << error;
    EXPECT_GE(id, kFirstNamedPropId);
    ids.insert(id);
    uint16_t again = 0;
    ASSERT_TRUE(store_->AddNamedProperty(n.name, again, error)) << error;
    // Adding a name that exists gives back its id, so a caller may add without looking first.
    EXPECT_EQ(again, id);
    // The tag can only be put together now, because the store chooses the id when the name is
    // added.
    m.props[MakeTag(id, n.value.type())] = n.value;
  }
  // A set drops duplicates, so a full count proves that each name got an id of its own.
  EXPECT_EQ(ids.size(), std::size(named));
  const NID nid = Add(folder, m);
  // Writable, because the end of the test adds one more name to the reopened store.
  Reopen(true);

  MessageData read;
  ASSERT_TRUE(store_->ReadMessage(nid, read, error)) << error;
  for (const auto& n : named) {
    // Looked up by name and type, so the caller need not know which id the file uses for it.
    const PropValue* v = store_->FindNamedValue(read.props, n.name, n.value.type());
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, n.value);
    uint16_t id = 0;
    ASSERT_TRUE(store_->FindNamedProperty(n.name, id));
    PropertyName back;
    ASSERT_TRUE(store_->NameOfProperty(id, back));
    // The mapping has to hold in both directions after the reopen, from name to id and from id to
    // name.
    EXPECT_EQ(back, n.name);
  }
  // A name the store does not know resolves to nothing; a new one gets the next id.
  uint16_t id = 0;
  // This property set already has a name in the store, 0x8514, so the number has to be compared
  // and not just the set.
  EXPECT_FALSE(store_->FindNamedProperty(PropertyName::Id(PSETID_Common, 0x1234), id));
  ASSERT_TRUE(store_->AddNamedProperty(PropertyName::Id(PSETID_Common, 0x1234), id, error)) << error;
  // The set is sorted, so its last element is the highest id given before the reopen. Numbering
  // goes on from there: if the five names had 0x8000 to 0x8004, the new one would get 0x8005.
  EXPECT_EQ(id, *ids.rbegin() + 1);
}

}  // namespace
}  // namespace msg_test

// Finding messages by a property value: through the contents table's columns (rows not yet
// flushed included) without opening the messages, through the messages' own properties where a
// table lacks the column, and from an index that stays right across adds and any other change.
#include <gtest/gtest.h>

#include "MessagingTestUtil.h"
#include "platform/outlook/pst/ltp/Ltp.h"
#include "tests/support/TestSupport.h"

namespace msg_test {
namespace {

MessageData Mail(const std::string& subject, const std::string& messageId, const std::string& identity,
                 uint16_t identityId) {
  MessageData m;
  m.props[PidTagSubject] = PropValue::Unicode(subject);
  if (!messageId.empty()) m.props[PidTagInternetMessageId] = PropValue::Unicode(messageId);
  if (!identity.empty()) m.props[MakeTag(identityId, PT_UNICODE)] = PropValue::Unicode(identity);
  return m;
}

class Search : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    store_ = PstStore::Create(path_, "Suche", error);
    ASSERT_TRUE(store_) << error;
    ASSERT_TRUE(store_->CreateFolder(store_->IpmSubtree(), "Inbox", "IPF.Note", inbox_, error)) << error;
    // Creating a folder made the store know the identity property.
    ASSERT_TRUE(store_->FindNamedProperty(RidadoIdName(), identityId_));
    identity_ = MakeTag(identityId_, PT_UNICODE);
  }
  NID Add(NID folder, const std::string& subject, const std::string& messageId, const std::string& identity = {}) {
    NID nid = 0;
    std::string error;
    EXPECT_TRUE(store_->AddMessage(folder, Mail(subject, messageId, identity, identityId_), nid, error)) << error;
    return nid;
  }
  std::vector<NID> Find(NID folder, PropTag tag, const PropValue& value) {
    std::vector<NID> found;
    std::string error;
    EXPECT_TRUE(store_->FindMessages(folder, tag, value, found, error)) << error;
    return found;
  }
  std::vector<NID> FindId(NID folder, const std::string& id) {
    return Find(folder, PidTagInternetMessageId, PropValue::Unicode(id));
  }
  // Makes a message's node unreadable: a lookup that still finds it did not open it.
  void Break(NID message) {
    std::string error;
    NodeEntry entry;
    ASSERT_TRUE(store_->Ndb().FindNode(message, entry, error)) << error;
    NodeContent junk;
    junk.blocks.push_back(Bytes(100, 0xEE));
    ASSERT_TRUE(store_->Ndb().PutNode(message, entry.parentNid, junk, error)) << error;
    ASSERT_TRUE(store_->Ndb().Commit(error)) << error;
  }
  // Replaces the folder's contents table with one of the template's columns only, as a file
  // written elsewhere has it (the store sees it after a reopen).
  void TemplateTable(NID folder) {
    std::string error;
    std::vector<TableRow> rows;
    ASSERT_TRUE(store_->ListContents(folder, rows, error)) << error;
    for (auto& row : rows) {
      PropertyMap kept;
      for (PropTag tag : ContentsTemplateColumns()) {
        if (auto it = row.values.find(tag); it != row.values.end()) kept.insert(*it);
      }
      row.values = kept;
    }
    NodeContent table;
    ASSERT_TRUE(WriteTableContext(ContentsTemplateColumns(), rows, table, error)) << error;
    ASSERT_TRUE(store_->Ndb().PutNode(ContentsTableOf(folder), 0, table, error)) << error;
    ASSERT_TRUE(store_->Ndb().Commit(error)) << error;
  }
  void Reopen(bool writable) {
    std::string error;
    ASSERT_TRUE(store_->Close(error)) << error;
    store_ = PstStore::Open(path_, writable, error);
    ASSERT_TRUE(store_) << error;
  }

  testing_support::TempDir dir_;
  std::string path_ = dir_ / "search.pst";
  std::unique_ptr<PstStore> store_;
  NID inbox_ = 0;
  uint16_t identityId_ = 0;
  PropTag identity_ = 0;
};

TEST_F(Search, NewFoldersCarryTheLookupColumns) {
  std::vector<TableRow> rows;
  std::string error;
  auto node = store_->Ndb().OpenNode(ContentsTableOf(inbox_), error);
  ASSERT_TRUE(node) << error;
  TableReader table;
  ASSERT_TRUE(table.Open(*node, error)) << error;
  const auto columns = table.Columns();
  for (PropTag tag : {PidTagInternetMessageId, identity_, PidTagSubject}) {
    EXPECT_NE(std::find(columns.begin(), columns.end(), tag), columns.end()) << TagText(tag);
  }
}

TEST_F(Search, FindsFlushedAndPendingMessagesByEitherKeyWithoutOpeningThem) {
  const NID a = Add(inbox_, "A", "<a@example.org>", "id-a");
  const NID b = Add(inbox_, "B", "<b@example.org>");
  std::string error;
  ASSERT_TRUE(store_->Flush(error)) << error;
  const NID c = Add(inbox_, "C", "<c@example.org>", "id-c");  // pending
  const NID a2 = Add(inbox_, "A again", "<a@example.org>");
  Break(a);
  Break(c);

  struct Case {
    PropTag tag;
    std::string value;
    std::vector<NID> expected;
  };
  const Case cases[] = {
      {PidTagInternetMessageId, "<a@example.org>", {a, a2}},  // table order, flushed first
      {PidTagInternetMessageId, "<b@example.org>", {b}},
      {PidTagInternetMessageId, "<c@example.org>", {c}},
      {PidTagInternetMessageId, "<A@example.org>", {}},  // letter case counts
      {PidTagInternetMessageId, "<a@example.org> ", {}},
      {PidTagInternetMessageId, "", {}},
      {identity_, "id-a", {a}},
      {identity_, "id-c", {c}},
      {identity_, "id-b", {}},
      {MakeTag(TagId(PidTagInternetMessageId), PT_STRING8), "<b@example.org>", {b}},  // either text type
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(TagText(c.tag) + " " + c.value);
    const PropValue value = TagType(c.tag) == PT_STRING8 ? PropValue::String8(c.value) : PropValue::Unicode(c.value);
    EXPECT_EQ(Find(inbox_, c.tag, value), c.expected);
  }
  // Other types compare by value; a value of another type than the tag's is refused.
  EXPECT_EQ(Find(inbox_, PidTagImportance, PropValue::Long(1)).size(), 4u);
  std::vector<NID> found;
  EXPECT_FALSE(store_->FindMessages(inbox_, PidTagInternetMessageId, PropValue::Long(1), found, error));
  EXPECT_FALSE(store_->FindMessages(0x12345, PidTagInternetMessageId, PropValue::Unicode("x"), found, error));
}

TEST_F(Search, ATableWithoutTheColumnIsAnsweredFromTheMessages) {
  const NID a = Add(inbox_, "A", "<a@example.org>", "id-a");
  const NID b = Add(inbox_, "B", "<b@example.org>", "id-b");
  const NID c = Add(inbox_, "C", "<c@example.org>");
  std::string error;
  ASSERT_TRUE(store_->Flush(error)) << error;
  TemplateTable(inbox_);
  Reopen(true);
  Break(c);  // an unreadable message is passed over
  EXPECT_EQ(FindId(inbox_, "<b@example.org>"), std::vector<NID>{b});
  EXPECT_EQ(Find(inbox_, identity_, PropValue::Unicode("id-a")), std::vector<NID>{a});
  EXPECT_TRUE(FindId(inbox_, "<c@example.org>").empty());

  // Reopened read-only, the same.
  Reopen(false);
  EXPECT_EQ(FindId(inbox_, "<a@example.org>"), std::vector<NID>{a});
  std::vector<TableRow> rows;
  ASSERT_TRUE(store_->ReadFolderValues(inbox_, {PidTagInternetMessageId, identity_}, rows, error)) << error;
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1].rowId, b);
  EXPECT_EQ(GetText(rows[1].values, TagId(PidTagInternetMessageId)), "<b@example.org>");
  EXPECT_EQ(GetText(rows[1].values, identityId_), "id-b");
  EXPECT_TRUE(rows[2].values.empty());
}

TEST_F(Search, RepeatedLookupsStayRightAcrossAddsFlushesAndOtherChanges) {
  NID other = 0;
  std::string error;
  ASSERT_TRUE(store_->CreateFolder(store_->IpmSubtree(), "Other", "IPF.Note", other, error)) << error;
  const NID a = Add(inbox_, "A", "<a@example.org>");
  EXPECT_EQ(FindId(inbox_, "<a@example.org>"), std::vector<NID>{a});  // builds the index
  EXPECT_TRUE(FindId(inbox_, "<n@example.org>").empty());

  // Adds, here and in another folder, keep it in step.
  const NID n1 = Add(inbox_, "N", "<n@example.org>");
  const NID elsewhere = Add(other, "N elsewhere", "<n@example.org>");
  EXPECT_EQ(FindId(inbox_, "<n@example.org>"), std::vector<NID>{n1});
  EXPECT_EQ(FindId(other, "<n@example.org>"), std::vector<NID>{elsewhere});
  const NID n2 = Add(inbox_, "N2", "<n@example.org>");
  EXPECT_EQ(FindId(inbox_, "<n@example.org>"), (std::vector<NID>{n1, n2}));

  // A flush, and a change the store did not make itself (the contents table rewritten without
  // the first message's row), are seen.
  ASSERT_TRUE(store_->Flush(error)) << error;
  EXPECT_EQ(FindId(inbox_, "<n@example.org>"), (std::vector<NID>{n1, n2}));
  std::vector<TableRow> rows;
  ASSERT_TRUE(store_->ListContents(inbox_, rows, error)) << error;
  ASSERT_EQ(rows.size(), 3u);
  rows.erase(rows.begin() + 1);  // n1
  std::vector<PropTag> columns;
  {
    auto node = store_->Ndb().OpenNode(ContentsTableOf(inbox_), error);
    TableReader table;
    ASSERT_TRUE(node && table.Open(*node, error)) << error;
    columns = table.Columns();
  }
  NodeContent table;
  ASSERT_TRUE(WriteTableContext(columns, rows, table, error)) << error;
  ASSERT_TRUE(store_->Ndb().PutNode(ContentsTableOf(inbox_), 0, table, error)) << error;
  ASSERT_TRUE(store_->Ndb().Commit(error)) << error;
  EXPECT_EQ(FindId(inbox_, "<n@example.org>"), std::vector<NID>{n2});
  EXPECT_EQ(FindId(inbox_, "<a@example.org>"), std::vector<NID>{a});
}

TEST_F(Search, FoldersWithoutMessagesAndSearchFoldersFindNothing) {
  EXPECT_TRUE(FindId(inbox_, "<a@example.org>").empty());
  std::vector<NID> found;
  std::string error;
  ASSERT_TRUE(store_->FindMessages(kNidSpamSearchFolder, PidTagInternetMessageId, PropValue::Unicode("x"), found,
                                   error))
      << error;
  EXPECT_TRUE(found.empty());
}

}  // namespace
}  // namespace msg_test

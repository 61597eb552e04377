// The LTP readers on PSTs that Outlook and another writer made (the shared reference files), through
// the test-only node reader of ReferencePst.h.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/outlook/pst/ltp/Ltp.h"
#include "tests/platform/outlook/pst/ltp/LtpTestUtil.h"
#include "tests/platform/outlook/pst/ltp/ReferencePst.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace pst;
using ltp_test::ReferenceNode;
using ltp_test::ReferencePst;

constexpr PropTag kDisplayName = 0x3001001F;
constexpr PropTag kSubject = 0x0037001F;
constexpr PropTag kMessageClass = 0x001A001F;
constexpr PropTag kAttachDataObject = 0x3701000D;

class ReferenceFiles : public testing::Test {
 protected:
  // Opens a reference file; a missing one fails the test, naming it.
  void OpenFile(const std::string& name) {
    const std::string path = testing_support::ReferenceFile("pst/" + name);
    std::string error;
    EXPECT_TRUE(file_.Open(path, error)) << error;
  }

  std::unique_ptr<INodeSource> Node(NID nid) {
    auto it = file_.Nodes().find(nid);
    if (it == file_.Nodes().end()) {
      ADD_FAILURE() << "no node " << std::hex << nid;
      return nullptr;
    }
    return std::make_unique<ReferenceNode>(file_, nid, it->second);
  }

  PropertyMap Properties(INodeSource& node) {
    PropertyMap props;
    std::string error;
    EXPECT_TRUE(ReadPropertyContext(node, props, error)) << error;
    return props;
  }

  PropertyMap Properties(NID nid) {
    auto node = Node(nid);
    return node ? Properties(*node) : PropertyMap{};
  }

  TableData Table(NID nid) {
    TableData table;
    std::string error;
    auto node = Node(nid);
    EXPECT_TRUE(node && ReadTableContext(*node, table, error)) << error;
    return table;
  }

  static std::string Text(const PropertyMap& props, PropTag tag) {
    auto it = props.find(tag);
    const std::string* text = it == props.end() ? nullptr : it->second.Get<std::string>();
    return text ? *text : "(none)";
  }

  ReferencePst file_;
};


TEST_F(ReferenceFiles, EmptyStoreAndItsFolders) {
  OpenFile("outlook-empty.pst");
  EXPECT_EQ(Text(Properties(0x21), kDisplayName), "Empty");  // the message store
  EXPECT_EQ(Text(Properties(0x8022), kDisplayName), "Top of Outlook data file");
  EXPECT_EQ(Text(Properties(0x8042), kDisplayName), "Search Root");
  const PropertyMap deleted = Properties(0x8062);
  EXPECT_EQ(Text(deleted, kDisplayName), "Deleted Items");
  EXPECT_EQ(deleted.at(0x36020003), PropValue::Long(0));  // PR_CONTENT_COUNT
  // The IPM subtree's hierarchy table lists Deleted Items under its NID.
  const TableData hierarchy = Table(0x802D);
  auto row = std::find_if(hierarchy.rows.begin(), hierarchy.rows.end(),
                          [](const TableRow& r) { return r.rowId == 0x8062; });
  ASSERT_NE(row, hierarchy.rows.end());
  EXPECT_EQ(Text(row->values, kDisplayName), "Deleted Items");
}

TEST_F(ReferenceFiles, SampleFolderAndMessage) {
  OpenFile("sample1.pst");
  EXPECT_EQ(Text(Properties(0x21), kDisplayName), "sample1");
  EXPECT_EQ(Text(Properties(0x8082), kDisplayName), "Sample1");
  const TableData hierarchy = Table(0x802D);
  EXPECT_TRUE(std::any_of(hierarchy.rows.begin(), hierarchy.rows.end(), [](const TableRow& r) {
    return r.rowId == 0x8082 && Text(r.values, kDisplayName) == "Sample1";
  }));
  // The folder's contents table: one row, the message, with its subject (after the prefix marker
  // that the messaging layer strips).
  const TableData contents = Table(0x808E);
  ASSERT_EQ(contents.rows.size(), 1u);
  EXPECT_EQ(contents.rows[0].rowId, 0x200024u);
  EXPECT_TRUE(Text(contents.rows[0].values, kSubject).ends_with("Here is a sample message"));
  EXPECT_EQ(contents.columns.size(), 53u);  // 55 TCOLDESCs less the row id and version
  const PropertyMap message = Properties(0x200024);
  EXPECT_TRUE(Text(message, kSubject).ends_with("Here is a sample message"));
  EXPECT_EQ(Text(message, kMessageClass), "IPM.Note");
  // The message's multi-valued categories, held in the heap.
  EXPECT_EQ(*message.at(0x8012101F).Get<std::vector<std::string>>(),
            (std::vector<std::string>{"Green Category", "Blue Category"}));
}

TEST_F(ReferenceFiles, EmbeddedMessageThroughItsObjectReference) {
  OpenFile("submessage.pst");
  auto message = Node(0x200024);
  ASSERT_TRUE(message);
  std::string error;
  auto attachment = message->OpenSubnode(0x8025, error);
  ASSERT_TRUE(attachment) << error;
  const PropertyMap props = Properties(*attachment);
  EXPECT_EQ(Text(props, kDisplayName), "This is an embedded message");
  const ObjectRef* object = props.at(kAttachDataObject).Get<ObjectRef>();
  ASSERT_TRUE(object);
  EXPECT_EQ(object->nid, 0x200044u);
  EXPECT_EQ(object->size, 7816u);
  auto embedded = attachment->OpenSubnode(object->nid, error);
  ASSERT_TRUE(embedded) << error;
  EXPECT_EQ(Text(Properties(*embedded), kSubject), "\x01\x01This is an embedded message");
}

// Every property and table context of the files reads, and comes back the same after our writer
// stored it again: the readers take what Outlook writes and the writers can hold all of it.
TEST_F(ReferenceFiles, EveryContextReadsAndRewrites) {
  for (const char* name : {"outlook-empty.pst", "sample1.pst", "submessage.pst", "test_unicode.pst"}) {
    SCOPED_TRACE(name);
    OpenFile(name);
    std::size_t contexts = 0, tables = 0;
    std::function<void(INodeSource&, int)> visit = [&](INodeSource& node, int depth) {
      SCOPED_TRACE(testing::Message() << "node 0x" << std::hex << node.Nid());
      std::vector<Bytes> blocks;
      std::string error;
      ASSERT_TRUE(node.ReadBlocks(blocks, error)) << error;
      const uint8_t client = !blocks.empty() && blocks[0].size() > 3 && blocks[0][2] == kHnSignature ? blocks[0][3] : 0;
      if (client == bTypePC) {
        PropertyMap props, again;
        ASSERT_TRUE(ReadPropertyContext(node, props, error)) << error;
        NodeContent rewritten;
        ASSERT_TRUE(WritePropertyContext(props, rewritten, error)) << error;
        MemoryNodeSource copy(node.Nid(), rewritten);
        ASSERT_TRUE(ReadPropertyContext(copy, again, error)) << error;
        EXPECT_EQ(again, props);
        ++contexts;
      } else if (client == bTypeTC) {
        TableData table, again;
        ASSERT_TRUE(ReadTableContext(node, table, error)) << error;
        NodeContent rewritten;
        ASSERT_TRUE(WriteTableContext(table.columns, table.rows, rewritten, error)) << error;
        MemoryNodeSource copy(node.Nid(), rewritten);
        ASSERT_TRUE(ReadTableContext(copy, again, error)) << error;
        EXPECT_EQ(again, table);
        ++tables;
      }
      std::vector<NID> subnodes;
      ASSERT_TRUE(node.ListSubnodes(subnodes, error)) << error;
      for (NID nid : subnodes) {
        auto sub = node.OpenSubnode(nid, error);
        ASSERT_TRUE(sub) << error;
        if (depth < 3) visit(*sub, depth + 1);
      }
    };
    for (const auto& [nid, entry] : file_.Nodes()) {
      ReferenceNode node(file_, nid, entry);
      visit(node, 0);
    }
    EXPECT_GT(contexts, 5u);
    EXPECT_GT(tables, 5u);
  }
}

}  // namespace

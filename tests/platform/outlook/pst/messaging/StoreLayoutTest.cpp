// A new store holds what Outlook writes into a blank file: the same special nodes under the
// same NIDs, the same folders, and the same kinds of property contexts and tables, read by our
// own reader from both files.
#include <gtest/gtest.h>

#include <set>

#include "MessagingTestUtil.h"
#include "platform/outlook/pst/ltp/Ltp.h"
#include "tests/platform/outlook/pst/support/NdbConsistency.h"
#include "tests/support/TestSupport.h"

namespace msg_test {
namespace {

// Reduces every node of a PST file to a NodeShape and compares a freshly created store with the
// reference file outlook-empty.pst. Shapes walks a file, KindOf classifies each node, and the
// result is keyed by NID so that both files can be matched node by node. The NewStore fixture
// creates, closes and validates a store before each test; the tests then open path_ again, so they
// judge what reached the file and not what the creating object still held in memory. Further tests
// compare folder paths and named properties through PstStore, run the node database check, and
// compare record keys of two stores.
enum class Kind { kEmpty, kPropertyContext, kTable, kOtherHeap, kRaw, kUnreadable };

// Holds structure only, no property values, so a store name or record key that differs between two
// files does not count as a difference. For kinds other than property context and table, tags
// stays empty.
struct NodeShape {
  NID parent = 0;
  Kind kind = Kind::kEmpty;
  std::vector<PropTag> tags;  // property tags of a property context, columns of a table
  std::set<NID> subnodes;
};

// The order of the checks matters: a node without blocks is kEmpty before any heap parsing is
// tried, and the client signature is read only from a heap that parsed. A failure becomes a kind
// of its own instead of a test failure here, so it shows up in the caller's comparison.
Kind KindOf(INodeSource& node) {
  std::vector<Bytes> blocks;
  std::string error;
  if (!node.ReadBlocks(blocks, error)) return Kind::kUnreadable;
  if (blocks.empty()) return Kind::kEmpty;
  Heap heap;
  if (!heap.Parse(blocks, error)) return Kind::kRaw;
  if (heap.ClientSig() == bTypePC) return Kind::kPropertyContext;
  if (heap.ClientSig() == bTypeTC) return Kind::kTable;
  return Kind::kOtherHeap;
}

// Uses EXPECT throughout, because ASSERT cannot be used in a function that returns a value. A file
// that does not open gives an empty map, which callers have to check for.
std::map<NID, NodeShape> Shapes(const std::string& path) {
  std::map<NID, NodeShape> shapes;
  std::string error;
  auto file = NdbFile::Open(path, false, error);
  EXPECT_TRUE(file) << error;
  if (!file) return shapes;
  std::vector<NodeEntry> entries;
  // The entries are copied out first and the nodes opened once the walk is over, so no node is
  // read from inside the callback.
  EXPECT_TRUE(file->ForEachNode([&](const NodeEntry& e) { entries.push_back(e); return true; }, error)) << error;
  for (const auto& e : entries) {
    NodeShape shape;
    shape.parent = e.parentNid;
    auto node = file->OpenNode(e.nid, error);
    EXPECT_TRUE(node) << error;
    // A node that cannot be opened gets no entry, so the comparison of NID sets reports it too.
    if (!node) continue;
    shape.kind = KindOf(*node);
    if (shape.kind == Kind::kPropertyContext) {
      PropertyMap props;
      EXPECT_TRUE(ReadPropertyContext(*node, props, error)) << error;
      for (const auto& [tag, value] : props) shape.tags.push_back(tag);
    } else if (shape.kind == Kind::kTable) {
      TableData table;
      EXPECT_TRUE(ReadTableContext(*node, table, error)) << error;
      shape.tags = table.columns;
      // Sorted so that two tables with the same columns in a different order compare equal.
      std::sort(shape.tags.begin(), shape.tags.end());
    }
    std::vector<NID> subs;
    EXPECT_TRUE(node->ListSubnodes(subs, error)) << error;
    shape.subnodes.insert(subs.begin(), subs.end());
    shapes[e.nid] = shape;
  }
  std::string ignored;
  file->Close(ignored);
  return shapes;
}

class NewStore : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    auto store = PstStore::Create(path_, "Sicherung 2024 — Ærø", error);
    ASSERT_TRUE(store) << error;
    ASSERT_TRUE(store->Close(error)) << error;
    ExpectValidPst(path_);
  }
  testing_support::TempDir dir_;
  // Must stay below dir_: members are initialised in declaration order, and this initialiser uses
  // dir_.
  std::string path_ = dir_ / "new.pst";
};

TEST_F(NewStore, HasTheNodesOfABlankOutlookStore) {
  const auto ours = Shapes(path_);
  const auto outlook = Shapes(ReferenceFile("outlook-empty.pst"));
  ASSERT_FALSE(outlook.empty());
  std::set<NID> ourNids, outlookNids;
  for (const auto& [nid, shape] : ours) ourNids.insert(nid);
  for (const auto& [nid, shape] : outlook) outlookNids.insert(nid);
  // Compares whole sets, so an extra node fails just as a missing one does.
  EXPECT_EQ(ourNids, outlookNids);
  for (const auto& [nid, theirs] : outlook) {
    auto it = ours.find(nid);
    // Already reported by the set comparison above; skipping it lets the remaining nodes still be
    // compared.
    if (it == ours.end()) continue;
    const NodeShape& mine = it->second;
    SCOPED_TRACE("node " + TagText(nid));
    EXPECT_EQ(mine.parent, theirs.parent);
    EXPECT_EQ(mine.kind, theirs.kind);
    EXPECT_EQ(mine.subnodes, theirs.subnodes);
    // Table columns must match exactly, while a property context may hold more tags than the
    // reference and fails only for those it lacks.
    if (theirs.kind == Kind::kTable) {
      EXPECT_EQ(mine.tags, theirs.tags);
    } else if (theirs.kind == Kind::kPropertyContext) {
      std::set<PropTag> mineTags(mine.tags.begin(), mine.tags.end());
      for (PropTag tag : theirs.tags) {
        // 0x66FC is a value Outlook writes into some new files only (sample1.pst has none).
        if (tag != 0x66FC0003) {
          EXPECT_TRUE(mineTags.count(tag)) << "missing " << PropTagName(tag);
        }
      }
    }
  }
}

TEST_F(NewStore, HasTheFoldersOfABlankOutlookStore) {
  std::string error;
  auto ours = PstStore::Open(path_, false, error);
  ASSERT_TRUE(ours) << error;
  auto outlook = PstStore::Open(ReferenceFile("outlook-empty.pst"), false, error);
  ASSERT_TRUE(outlook) << error;
  const auto ourTree = FolderTree(*ours, ours->RootFolder());
  const auto outlookTree = FolderTree(*outlook, outlook->RootFolder());
  std::vector<std::string> ourPaths, outlookPaths;
  for (const auto& [path, node] : ourTree) ourPaths.push_back(path);
  for (const auto& [path, node] : outlookTree) outlookPaths.push_back(path);
  EXPECT_EQ(ourPaths, outlookPaths);
  EXPECT_EQ(ours->IpmSubtree(), outlook->IpmSubtree());
  EXPECT_EQ(ours->DeletedItems(), outlook->DeletedItems());
  EXPECT_EQ(ours->SearchRoot(), outlook->SearchRoot());
  EXPECT_EQ(ours->DisplayName(), "Sicherung 2024 — Ærø");
  // The same named properties under the same ids (some are columns of Outlook's tables).
  for (uint16_t id = kFirstNamedPropId; id < kFirstNamedPropId + 0x40; ++id) {
    PropertyName mine, theirs;
    const bool inMine = ours->NameOfProperty(id, mine);
    // Both stores must know the id or both must not. After this ASSERT, inMine also tells that
    // theirs was filled in.
    ASSERT_EQ(inMine, outlook->NameOfProperty(id, theirs)) << std::hex << id;
    if (inMine) {
      EXPECT_EQ(mine, theirs) << std::hex << id;
    }
  }
}

TEST_F(NewStore, PassesTheNodeDatabaseConsistencyCheck) {
  std::string error;
  auto file = NdbFile::Open(path_, false, error);
  ASSERT_TRUE(file) << error;
  pst_test::ConsistencyReport report;
  EXPECT_TRUE(pst_test::CheckConsistency(*file, report, error)) << error;
  // Pins the total, so a change that adds or drops a node in a new store has to update this number
  // as well as satisfy the comparison with the reference.
  EXPECT_EQ(report.nodes, 47u);
}

TEST_F(NewStore, GetsItsOwnRecordKey) {
  testing_support::TempDir other;
  std::string error;
  auto second = PstStore::Create(other / "second.pst", "x", error);
  ASSERT_TRUE(second) << error;
  auto first = PstStore::Open(path_, false, error);
  ASSERT_TRUE(first) << error;
  PropertyMap a, b;
  ASSERT_TRUE(first->ReadStoreProperties(a, error)) << error;
  ASSERT_TRUE(second->ReadStoreProperties(b, error)) << error;
  // Both lookups are checked here because the lines below dereference their results.
  ASSERT_TRUE(FindProp(a, PidTagRecordKey) && FindProp(b, PidTagRecordKey));
  EXPECT_NE(*FindProp(a, PidTagRecordKey), *FindProp(b, PidTagRecordKey));
  // The special folders' entry ids carry the store's own record key.
  const Bytes key = *FindProp(a, PidTagRecordKey)->Get<Bytes>();
  EXPECT_EQ(*FindProp(a, PidTagIpmSubtreeEntryId)->Get<Bytes>(), StoreEntryId(key, kNidIpmSubtree));
}

}  // namespace
}  // namespace msg_test

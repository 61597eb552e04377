// A damaged store is a clear error, never a crash, a hang or an unbounded allocation: nodes of
// the wrong kind, missing sub-nodes, references that lead nowhere, loops in the folder tree,
// embedded messages nested without end, and random damage behind the checksums of Outlook's
// ANSI and Unicode files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>

#include "MessagingTestUtil.h"
#include "platform/outlook/pst/ltp/Ltp.h"
#include "tests/platform/outlook/pst/support/NdbConsistency.h"
#include "tests/support/TestSupport.h"

// Under AddressSanitizer an allocation beyond this is a failure: no store here justifies one.
extern "C" const char* __asan_default_options() {
  // The runtime asks this function for its options at start. With allocator_may_return_null=0 an
  // oversized request ends the process with a report, where a null pointer could be handled
  // quietly and let the test pass.
  return "max_allocation_size_mb=256:allocator_may_return_null=0";
}

namespace msg_test {
namespace {

// EXPECT and not ASSERT, here and in Table: a fatal assertion needs a function that returns void.
// If writing fails, the test is marked failed but goes on with whatever content there is.
NodeContent Pc(const PropertyMap& props) {
  NodeContent out;
  std::string error;
  EXPECT_TRUE(WritePropertyContext(props, out, error)) << error;
  return out;
}

NodeContent Table(const std::vector<PropTag>& columns, const std::vector<TableRow>& rows) {
  NodeContent out;
  std::string error;
  EXPECT_TRUE(WriteTableContext(columns, rows, out, error)) << error;
  return out;
}

// With nothing but a subject, the same properties also serve as a context that lacks what its
// place requires, such as a store without its record key.
PropertyMap Subject(const std::string& text) {
  PropertyMap p;
  p[PidTagSubject] = PropValue::Unicode(text);
  return p;
}

// A message whose only attachment embeds the next one, `depth` times.
NodeContent NestedMessage(int depth) {
  // Recursion builds the chain from the outside in: depth 2 gives "level 2" holding "level 1"
  // holding "level 0", so `depth` counts the embedded messages, not the outermost one.
  NodeContent message = Pc(Subject("level " + std::to_string(depth)));
  message.subnodes[NID_RECIPIENT_TABLE] = Table(RecipientTemplateColumns(), {});
  if (depth == 0) return message;
  // Both NIDs are the same at every level. That causes no clash, because each message and each
  // attachment has its own map of sub-nodes.
  const NID attachNid = MakeNid(kNidTypeAttachment, 0x401);
  const NID innerNid = MakeNid(kNidTypeNormalMessage, 0x401);
  PropertyMap attach;
  attach[PidTagAttachMethod] = PropValue::Long(ATTACH_EMBEDDED_MSG);
  // The object names the sub-node that holds the embedded message, so innerNid must also be the
  // key under which that message is stored in the attachment. The size is given as 1 whatever the
  // message holds.
  attach[PidTagAttachDataObject] = PropValue::Object(innerNid, 1);
  NodeContent attachment;
  // Placed before the properties are written into the same content, so this counts on
  // WritePropertyContext keeping sub-nodes that are already there.
  attachment.subnodes[innerNid] = NestedMessage(depth - 1);
  std::string error;
  EXPECT_TRUE(WritePropertyContext(attach, attachment, error)) << error;
  TableRow row;
  // The row id is the NID of the attachment's sub-node; this is what ties a row of the attachment
  // table to its attachment.
  row.rowId = attachNid;
  row.values[PidTagAttachMethod] = PropValue::Long(ATTACH_EMBEDDED_MSG);
  message.subnodes[NID_ATTACHMENT_TABLE] = Table(AttachmentTemplateColumns(), {row});
  message.subnodes[attachNid] = std::move(attachment);
  return message;
}

// Gives each test a closed, sound store with one folder and one message. A test then changes nodes
// through Damage and opens the file again through PstStore; the two layers take turns, each
// closing the file before the other opens it.
class DamagedStore : public ::testing::Test {
 protected:
  // Also called directly by a test that needs a sound file again, so it must set up everything
  // from path_ alone and assign folder_ and message_ anew.
  void SetUp() override {
    std::string error;
    auto store = PstStore::Create(path_, "Damaged", error);
    ASSERT_TRUE(store) << error;
    ASSERT_TRUE(store->CreateFolder(store->IpmSubtree(), "F", "IPF.Note", folder_, error)) << error;
    MessageData m = UnicodeMessage("ok", "ok");
    // The attachment gives the message an attachment table and an attachment sub-node, which
    // DamagedMessagesAreErrors takes apart.
    m.attachments.push_back(MakeFileAttachment("a.txt", PatternBytes(100, 1)));
    ASSERT_TRUE(store->AddMessage(folder_, m, message_, error)) << error;
    ASSERT_TRUE(store->Close(error)) << error;
  }

  // Changes the file below the messaging layer.
  void Damage(const std::function<void(NdbFile&)>& change) {
    std::string error;
    auto file = NdbFile::Open(path_, true, error);
    ASSERT_TRUE(file) << error;
    // A fatal assertion inside the change returns only from the change itself: the file is still
    // closed here, and the calling test runs on, marked as failed.
    change(*file);
    ASSERT_TRUE(file->Close(error)) << error;
  }
  void Put(NdbFile& file, NID nid, NID parent, const NodeContent& content) {
    std::string error;
    ASSERT_TRUE(file.PutNode(nid, parent, content, error)) << error;
  }

  // Must stay declared before path_, which is initialised from it; members are initialised in the
  // order of their declaration.
  testing_support::TempDir dir_;
  std::string path_ = dir_ / "damaged.pst";
  NID folder_ = 0;
  NID message_ = 0;
};

// Copies the sound message into memory once, then derives variants with one thing wrong in each.
// The damage is confined to one message, so the store must still open and only ReadMessage may
// fail.
TEST_F(DamagedStore, DamagedMessagesAreErrors) {
  NodeContent message;
  {
    std::string error;
    auto store = PstStore::Open(path_, false, error);
    ASSERT_TRUE(store) << error;
    auto node = store->Ndb().OpenNode(message_, error);
    ASSERT_TRUE(node) << error;
    // The message as written, to take apart below.
    std::function<NodeContent(INodeSource&)> copy = [&](INodeSource& n) {
      // Takes the node's data blocks and then, by calling itself, the same of each sub-node at any
      // depth. A lambda cannot name itself, hence the std::function captured by reference.
      NodeContent c;
      std::vector<NID> subs;
      EXPECT_TRUE(n.ReadBlocks(c.blocks, error) && n.ListSubnodes(subs, error)) << error;
      for (NID sub : subs) {
        auto child = n.OpenSubnode(sub, error);
        if (child) c.subnodes[sub] = copy(*child);
      }
      return c;
    };
    message = copy(*node);
  }
  // Works on a copy, as does `replacing`, so the message as written stays whole for the next case.
  auto without = [&](NID sub) {
    NodeContent c = message;
    c.subnodes.erase(sub);
    return c;
  };
  auto replacing = [&](NID sub, NodeContent content) {
    NodeContent c = message;
    c.subnodes[sub] = std::move(content);
    return c;
  };
  // The writer chose this NID, so it is found by its type. The store's message has a single
  // attachment; 0 means none was found, and the assertion below then stops the test before the
  // cases are built on it.
  NID attachmentNid = 0;
  for (const auto& [nid, sub] : message.subnodes) {
    if (NidTypeOf(nid) == kNidTypeAttachment) attachmentNid = nid;
  }
  ASSERT_NE(attachmentNid, 0u);
  NodeContent garbage;
  garbage.blocks.push_back(PatternBytes(500, 3));
  // The property context itself is well formed; only the object leads nowhere, as no sub-node is
  // stored with it.
  NodeContent danglingObject = Pc([] {
    PropertyMap p;
    p[PidTagAttachMethod] = PropValue::Long(ATTACH_EMBEDDED_MSG);
    p[PidTagAttachDataObject] = PropValue::Object(MakeNid(kNidTypeNormalMessage, 0x777), 10);
    return p;
  }());

  // The last case goes one level past kMaxEmbeddingDepth, the depth that the writer is shown to
  // accept in WriterTakesTheDeepestEmbeddingAndRefusesDeeper.
  const struct {
    const char* what;
    NodeContent content;
  } cases[] = {
      {"data that is no heap", garbage},
      {"a table where the properties belong", Table({PidTagSubject}, {})},
      {"an attachment row without its attachment", without(attachmentNid)},
      {"a recipient table that is a property context", replacing(NID_RECIPIENT_TABLE, Pc(Subject("x")))},
      {"an attachment table of garbage", replacing(NID_ATTACHMENT_TABLE, garbage)},
      {"an embedded message that is not there", replacing(attachmentNid, danglingObject)},
      {"embedded messages nested without end", NestedMessage(kMaxEmbeddingDepth + 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The message's node is given its whole content again for each case, so no case depends on the
    // damage of the one before.
    Damage([&](NdbFile& file) { Put(file, message_, folder_, c.content); });
    std::string error;
    auto store = PstStore::Open(path_, false, error);
    ASSERT_TRUE(store) << error;
    MessageData m;
    EXPECT_FALSE(store->ReadMessage(message_, m, error));
    EXPECT_FALSE(error.empty());
  }
}

TEST_F(DamagedStore, DamagedFoldersAreErrorsAndLoopsEnd) {
  std::string error;
  {
    // A folder that lists its own parent as a sub-folder: the walk still ends, and says why it
    // failed.
    Damage([&](NdbFile& file) {
      // A row id in a hierarchy table is the NID of a sub-folder. The IPM subtree is the parent of
      // folder_, so this row closes the circle: subtree, folder_, subtree again.
      TableRow row;
      row.rowId = kNidIpmSubtree;
      row.values[PidTagDisplayName] = PropValue::Unicode("loop");
      Put(file, HierarchyTableOf(folder_), 0, Table(HierarchyTemplateColumns(), {row}));
    });
    auto store = PstStore::Open(path_, false, error);
    ASSERT_TRUE(store) << error;
    // The visitor gives up at 1000 folders, so a walk that goes round in circles fails the limit
    // of 20 below and does not hang the test. As giving up could also make the walk return false,
    // the error text is checked too.
    int visited = 0;
    EXPECT_FALSE(store->WalkFolders(store->RootFolder(), [&](const FolderInfo&, int) { return ++visited < 1000; }, error));
    EXPECT_LT(visited, 20);
    EXPECT_NE(error.find("folder tree is damaged: folder " + TagText(kNidIpmSubtree) + " is listed again under folder " +
                         TagText(folder_)),
              std::string::npos)
        << error;
  }
  {
    // A hierarchy table and a contents table that are not tables.
    NodeContent garbage;
    garbage.blocks.push_back(PatternBytes(300, 5));
    Damage([&](NdbFile& file) {
      // Replaces the looping table from the block above, so what fails now is the garbage and not
      // the loop.
      Put(file, HierarchyTableOf(folder_), 0, garbage);
      Put(file, ContentsTableOf(folder_), 0, garbage);
    });
    // Opening still succeeds: the tables of an ordinary folder are not needed for it, and their
    // damage shows when they are asked for.
    auto store = PstStore::Open(path_, false, error);
    ASSERT_TRUE(store) << error;
    std::vector<FolderInfo> children;
    EXPECT_FALSE(store->ListSubfolders(folder_, children, error));
    std::vector<TableRow> rows;
    EXPECT_FALSE(store->ListContents(folder_, rows, error));
    EXPECT_FALSE(error.empty());
    // Messages, folders and NIDs that are not what they are asked as.
    MessageData m;
    EXPECT_FALSE(store->ReadMessage(folder_, m, error));
    EXPECT_FALSE(store->ReadMessage(MakeNid(kNidTypeNormalMessage, 0x7777), m, error));
    FolderInfo info;
    EXPECT_FALSE(store->GetFolder(message_, info, error));
    EXPECT_FALSE(store->GetFolder(MakeNid(kNidTypeNormalFolder, 0x7777), info, error));
  }
}

// Here the damaged nodes are ones that opening itself depends on, so Open must refuse, with an
// error that names the part. `reason` is a piece of that text, not the whole.
TEST_F(DamagedStore, DamagedStoreNodesRefuseTheOpen) {
  const struct {
    const char* what;
    NID nid;
    NodeContent content;
    const char* reason;
  } cases[] = {
      {"a store without record key", NID_MESSAGE_STORE, Pc(Subject("x")), "record key"},
      {"a name-to-id map of garbage", NID_NAME_TO_ID_MAP, Table({PidTagSubject}, {}), "name-to-id"},
      {"a damaged name-to-id map", NID_NAME_TO_ID_MAP,
       Pc([] {
         // This node is a readable property context, unlike the table in the case before, so the
         // refusal has to come from what the map holds and not from the kind of node.
         PropertyMap p;
         p[PidTagNameidStreamEntry] = PropValue::Binary(Bytes(12, 0));
         return p;
       }()),
       "name-to-id"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a new, sound store; otherwise the damage of an earlier case could be
    // what refuses the open.
    std::filesystem::remove(path_);
    SetUp();
    Damage([&](NdbFile& file) { Put(file, c.nid, 0, c.content); });
    std::string error;
    EXPECT_FALSE(PstStore::Open(path_, false, error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
  std::filesystem::remove(path_);
  SetUp();
  // The root folder's node is taken away altogether, where the cases above replace a node's
  // content.
  Damage([&](NdbFile& file) {
    std::string error;
    ASSERT_TRUE(file.DeleteNode(NID_ROOT_FOLDER, error)) << error;
  });
  std::string error;
  EXPECT_FALSE(PstStore::Open(path_, false, error));
  EXPECT_NE(error.find("root folder"), std::string::npos) << error;
}

// A folder's table rewrite that meets a damaged row of the old table half-way fails with the
// table named and hands back what it had written of the new table: the next commit leaves no block
// in the file that no node references. The other folders' tables are rewritten all the same.
TEST(DamagedTable, ARewriteStoppedHalfWayLeavesNothingOfTheNewTableBehind) {
  testing_support::TempDir dir;
  const std::string path = dir / "table.pst";
  std::string error;
  // `folder` gets the damaged table, `good` keeps a sound one, and `nid` only receives the NIDs of
  // added messages.
  NID folder = 0;
  NID good = 0;
  NID nid = 0;
  {
    auto store = PstStore::Create(path, "Tabelle", error);
    ASSERT_TRUE(store) << error;
    // A folder before the damaged one, whose table is rewritten first.
    ASSERT_TRUE(store->CreateFolder(store->IpmSubtree(), "Gut", "IPF.Note", good, error)) << error;
    ASSERT_TRUE(store->AddMessage(good, UnicodeMessage("Alt", "x"), nid, error)) << error;
    ASSERT_TRUE(store->CreateFolder(store->IpmSubtree(), "Eingang", "IPF.Note", folder, error)) << error;
    // So many rows spread the table over many blocks, which lets the damaged row lie far behind
    // the first ones. The assertion on damagedRow below checks that they do.
    for (int i = 0; i < 1200; ++i) {
      ASSERT_TRUE(store->AddMessage(folder, UnicodeMessage("Nachricht mit einem langen Betreff " + std::to_string(i), "x"),
                                    nid, error))
          << error;
    }
    ASSERT_TRUE(store->Close(error)) << error;
  }
  std::size_t damagedRow = 0;
  {
    auto file = NdbFile::Open(path, true, error);
    ASSERT_TRUE(file) << error;
    // The entry supplies the root of the sub-node tree and the parent NID; the latter is needed to
    // put the table back under the same parent.
    NodeEntry entry;
    ASSERT_TRUE(file->FindNode(ContentsTableOf(folder), entry, error)) << error;
    auto node = file->OpenNode(ContentsTableOf(folder), error);
    ASSERT_TRUE(node) << error;
    NodeContent table;
    ASSERT_TRUE(node->ReadBlocks(table.blocks, error)) << error;
    std::vector<SubnodeEntry> subs;
    ASSERT_TRUE(file->ReadSubnodeTree(entry.subBid, subs, error)) << error;
    for (const SubnodeEntry& sub : subs) {
      auto source = node->OpenSubnode(sub.nid, error);
      ASSERT_TRUE(source && source->ReadBlocks(table.subnodes[sub.nid].blocks, error)) << error;
    }
    // The subject of a row two thirds down names a heap item that is not there: the table opens,
    // and that row cannot be read.
    MemoryNodeSource source(ContentsTableOf(folder), table);
    TableReader reader;
    ASSERT_TRUE(reader.Open(source, error)) << error;
    const auto& descs = reader.ColumnDescs();
    auto subject = std::find_if(descs.begin(), descs.end(), [](const TcColumnDesc& d) { return d.tag == PidTagSubject; });
    ASSERT_NE(subject, descs.end());
    // The single sub-node is taken to be the row matrix, which is why begin() is enough on the
    // next line.
    ASSERT_EQ(table.subnodes.size(), 1u);
    std::vector<Bytes>& matrix = table.subnodes.begin()->second.blocks;
    // Rows do not cross blocks, so a row's block is its index divided by perBlock, and its place
    // there is the remainder times the row size. With 60 rows to a block, row 800 would be row 20
    // of block 13.
    const std::size_t perBlock = TcRowsPerBlock(reader.RowSize());
    // Of 1200 rows this picks row 800. The check that it lies beyond block index 10 then holds as
    // long as at most 72 rows fit a block.
    damagedRow = reader.RowCount() * 2 / 3;
    ASSERT_GT(damagedRow / perBlock, 10u);
    // Only the four bytes of the subject cell change. They refer to the text in the heap and do
    // not hold it, so the row keeps its size and the rest of the table stays readable.
    Put32(matrix[damagedRow / perBlock].data() + (damagedRow % perBlock) * reader.RowSize() + subject->ibData,
          MakeHid(0x7FFF, 1));
    ASSERT_TRUE(file->PutNode(ContentsTableOf(folder), entry.parentNid, table, error)) << error;
    ASSERT_TRUE(file->Close(error)) << error;
  }
  {
    auto store = PstStore::Open(path, true, error);
    ASSERT_TRUE(store) << error;
    // Both adds succeed although one folder's table is damaged: the tables are rewritten by the
    // Flush below, and that is where the damaged row is met.
    ASSERT_TRUE(store->AddMessage(good, UnicodeMessage("Neu", "x"), nid, error)) << error;
    ASSERT_TRUE(store->AddMessage(folder, UnicodeMessage("Neu", "x"), nid, error)) << error;
    EXPECT_FALSE(store->Flush(error));
    EXPECT_NE(error.find("the contents table of folder " + TagText(folder)), std::string::npos) << error;
    // The next change commits what the transaction holds; the other folder's table takes its
    // next rows as well, each once.
    ASSERT_TRUE(store->AddMessage(good, UnicodeMessage("Danach", "x"), nid, error)) << error;
    // Fails again, because the damaged row is still in the old table.
    EXPECT_FALSE(store->Flush(error));
    std::vector<TableRow> rows;
    ASSERT_TRUE(store->ListContents(good, rows, error)) << error;
    // A multiset and not a set, so that a row written twice, once by each Flush, would show.
    std::multiset<std::string> subjects;
    for (const TableRow& row : rows) subjects.insert(GetText(row.values, TagId(PidTagSubject)));
    EXPECT_EQ(subjects, (std::multiset<std::string>{"Alt", "Danach", "Neu"}));
  }
  auto file = NdbFile::Open(path, false, error);
  ASSERT_TRUE(file) << error;
  pst_test::ConsistencyReport report;
  EXPECT_TRUE(pst_test::CheckConsistency(*file, report, error)) << error;
}

// The depth limit is tested from both sides on one open store: the message that is too deep is
// refused first, and the same writer must then still take one at the limit.
TEST_F(DamagedStore, WriterTakesTheDeepestEmbeddingAndRefusesDeeper) {
  std::string error;
  auto store = PstStore::Open(path_, true, error);
  ASSERT_TRUE(store) << error;
  // Builds from the inside out: nested(2) puts "innen" into "außen 0" and that into "außen 1",
  // which is returned. Each round moves the message so far into its new outer one.
  auto nested = [](int depth) {
    MessageData m = UnicodeMessage("innen", "x");
    m.attachments.push_back(MakeFileAttachment("groß.bin", PatternBytes(10000, 1)));  // a sub-node at the bottom
    for (int i = 0; i < depth; ++i) {
      MessageData outer = UnicodeMessage("außen " + std::to_string(i), "x");
      outer.attachments.push_back(MakeEmbeddedAttachment(std::move(m)));
      m = std::move(outer);
    }
    return m;
  };
  NID nid = 0;
  EXPECT_FALSE(store->AddMessage(folder_, nested(kMaxEmbeddingDepth + 1), nid, error));
  EXPECT_NE(error.find("nested"), std::string::npos) << error;
  ASSERT_TRUE(store->AddMessage(folder_, nested(kMaxEmbeddingDepth), nid, error)) << error;
  MessageData read;
  ASSERT_TRUE(store->ReadMessage(nid, read, error)) << error;
  const MessageData* m = &read;
  // Goes down one embedded message a round. After the last round `m` is the innermost message,
  // whose only attachment is the file again.
  for (int i = 0; i < kMaxEmbeddingDepth; ++i) {
    ASSERT_EQ(m->attachments.size(), 1u);
    ASSERT_TRUE(m->attachments[0].embedded);
    m = m->attachments[0].embedded.get();
  }
  ASSERT_EQ(m->attachments.size(), 1u);
  EXPECT_EQ(Sha(m->attachments[0].data), Sha(PatternBytes(10000, 1)));
}

// Reads whatever a store lets be read; a call that fails says why.
void ReadWhatever(PstStore& store) {
  // Success is not checked further, since random damage may miss what is read or change only a
  // value. The rule is that a refusal comes with a text.
  std::string error;
  PropertyMap props;
  if (!store.ReadStoreProperties(props, error)) {
    EXPECT_FALSE(error.empty());
  }
  // Bounds the work on one store, as damage can make tables list far too much. A message costs one
  // and so does a folder whose contents cannot be listed; the walk goes on past such a folder
  // while budget is left.
  int budget = 200;
  const bool walked = store.WalkFolders(
      store.RootFolder(),
      [&](const FolderInfo& folder, int) {
        std::vector<TableRow> rows;
        if (!store.ListContents(folder.nid, rows, error)) {
          EXPECT_FALSE(error.empty());
          return --budget > 0;
        }
        for (const auto& row : rows) {
          MessageData m;
          if (!store.ReadMessage(row.rowId, m, error)) {
            EXPECT_FALSE(error.empty());
          }
          if (--budget <= 0) return false;
        }
        return true;
      },
      error);
  if (!walked) {
    EXPECT_FALSE(error.empty());
  }
}

// Bytes of the blocks of Outlook's files changed at random, each block's checksum made right
// again so that the heaps, trees, tables and messages behind it are reached, ANSI layouts
// included; for a bounded time (QV_PST_DAMAGE_MS, default 1500; QV_PST_DAMAGE_SEED repeats a
// run).
TEST(DamagedReferenceStores, ReadingEverythingGivesTextsNeverCrashes) {
  // The offset in the file and the number of data bytes, without the padding and trailer that
  // follow them.
  struct Block {
    uint64_t ib;
    uint16_t cb;
  };
  // The whole file is kept in memory, with its blocks listed while it was still intact, so that
  // each round can damage a fresh copy.
  struct Target {
    std::string name;
    std::string password;
    Bytes bytes;
    FileFormat format = FileFormat::kUnicode;
    std::vector<Block> blocks;
  };
  std::vector<Target> targets;
  for (const auto& [name, password] : std::vector<std::pair<std::string, std::string>>{
           {"sample2.pst", ""}, {"test_ansi.pst", "test"}, {"sample1.pst", ""}, {"submessage.pst", ""}}) {
    Target t{name, password, testing_support::ReadFileBytes(ReferenceFile(name)), FileFormat::kUnicode, {}};
    std::string error;
    auto file = NdbFile::Open(ReferenceFile(name), false, error);
    ASSERT_TRUE(file) << error;
    t.format = file->Format();
    ASSERT_TRUE(file->ForEachBlock(
        [&](const BlockEntry& e) {
          // Empty blocks are left out: the choice of a byte below takes a remainder by cb, which
          // must not be zero.
          if (e.cb > 0) t.blocks.push_back({e.ib, e.cb});
          return true;
        },
        error))
        << error;
    targets.push_back(std::move(t));
  }
  uint64_t seed = std::random_device{}();
  // Base 0 lets the seed be given in decimal or, with 0x, in hexadecimal.
  if (const char* fixed = std::getenv("QV_PST_DAMAGE_SEED")) seed = std::strtoull(fixed, nullptr, 0);
  std::printf("damage seed %llu (set QV_PST_DAMAGE_SEED to repeat)\n", static_cast<unsigned long long>(seed));
  // Flushed before any damage is done, so that the seed is already out if a round ends the
  // process.
  std::fflush(stdout);
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937_64 random(seed);
  // The loop looks at the clock only between rounds, so a read that hangs is ended by the alarm
  // instead: 120 seconds plus one for each 500 ms, 123 with the default.
  long milliseconds = 1500;
  if (const char* ms = std::getenv("QV_PST_DAMAGE_MS")) milliseconds = std::strtol(ms, nullptr, 10);
  ::alarm(static_cast<unsigned>(120 + milliseconds / 500));
  testing_support::TempDir dir;
  const std::string path = dir / "damaged.pst";
  const auto start = std::chrono::steady_clock::now();
  int mutations = 0;
  while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(milliseconds)) {
    // The files take turns by round number: of the four, round 5 takes index 1, the ANSI file.
    const Target& t = targets[static_cast<std::size_t>(mutations) % targets.size()];
    const FormatLayout& l = LayoutOf(t.format);
    Bytes bytes = t.bytes;
    // One or two blocks a round, with one to four bytes in each. The same block or byte may be
    // drawn twice.
    for (int n = 1 + static_cast<int>(random() % 2); n > 0; --n) {
      const Block& b = t.blocks[random() % t.blocks.size()];
      uint8_t* data = bytes.data() + b.ib;
      for (int k = 1 + static_cast<int>(random() % 4); k > 0; --k) {
        const std::size_t at = random() % b.cb;
        // One time in three the byte becomes 0xFF or 0x00, the extremes for sizes and counts;
        // otherwise a single bit flips, as 0x10 becomes 0x18 with bit 3.
        data[at] = random() % 3 == 0 ? static_cast<uint8_t>(random() % 2 ? 0xFF : 0x00)
                                     : static_cast<uint8_t>(data[at] ^ (1u << (random() % 8)));
      }
      // The trailer ends the block's space on disk, behind the padding, so it is found from the
      // end. The checksum covers only the cb data bytes and must be computed after the last change
      // to them.
      uint8_t* trailer = data + BlockSizeOnDisk(b.cb, t.format) - l.blockTrailerSize;
      Put32(trailer + l.trailerCrcAt, ComputeCrc(data, b.cb));
    }
    testing_support::WriteFileBytes(path, bytes);
    OpenOptions options;
    // Without the right password, a protected file could be refused before its damage is reached.
    options.password = t.password;
    OpenError why = OpenError::kNone;
    std::string error;
    auto store = PstStore::Open(path, options, why, error);
    if (store) {
      ReadWhatever(*store);
    } else {
      EXPECT_FALSE(error.empty());
      EXPECT_NE(why, OpenError::kNone);
    }
    ++mutations;
    if (HasFailure()) break;
  }
  ::alarm(0);
  // Guards against a run that passes having tried almost nothing; a very small QV_PST_DAMAGE_MS
  // will not reach this count.
  EXPECT_GT(mutations, 10);
  std::printf("%d damaged stores read\n", mutations);
}

}  // namespace
}  // namespace msg_test

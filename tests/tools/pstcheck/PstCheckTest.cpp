// pstcheck against Outlook's files, a store the engine writes, and that store damaged one way at a
// time: each damage must be caught with a message naming it, and nothing may crash.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/outlook/pst/ltp/Ltp.h"
#include "platform/outlook/pst/ndb/NdbFile.h"
#include "tests/support/TestSupport.h"
#include "tools/pstcheck/PstCheck.h"

namespace {

using pst::Bytes;
using pst::NID;
using pst::PropValue;
using pstcheck::CheckPstFile;
using pstcheck::Verdict;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

constexpr pst::PropTag kDisplayName = 0x3001001F;
constexpr pst::PropTag kSubject = 0x0037001F;
constexpr pst::PropTag kMessageFlags = 0x0E070003;
constexpr pst::PropTag kBody = 0x1000001F;
constexpr pst::PropTag kContentCount = 0x36020003;
constexpr pst::PropTag kContentUnreadCount = 0x36030003;
constexpr pst::PropTag kSubfolders = 0x360A000B;
constexpr pst::PropTag kAssocContentCount = 0x36170003;
constexpr NID kRootFolder = 0x122;

std::string Reference(const std::string& name) {
  return std::string(QV_PST_REFERENCE_DIR) + "/" + name;
}

void Must(bool ok, const std::string& error) { ASSERT_TRUE(ok) << error; }

pst::NodeContent Pc(const pst::PropertyMap& props) {
  pst::NodeContent content;
  std::string error;
  EXPECT_TRUE(pst::WritePropertyContext(props, content, error)) << error;
  return content;
}

pst::NodeContent Table(const std::vector<pst::PropTag>& columns,
                       const std::vector<pst::TableRow>& rows) {
  pst::NodeContent content;
  std::string error;
  EXPECT_TRUE(pst::WriteTableContext(columns, rows, content, error)) << error;
  return content;
}

pst::PropertyMap FolderProps(const std::string& name, int32_t messages, bool subfolders) {
  return {{kDisplayName, PropValue::Unicode(name)},
          {kContentCount, PropValue::Long(messages)},
          {kContentUnreadCount, PropValue::Long(0)},
          {kSubfolders, PropValue::Boolean(subfolders)},
          {kAssocContentCount, PropValue::Long(0)}};
}

std::vector<pst::TableRow> ContentsRows(NID message, const std::string& subject) {
  return {{message, 0,
           {{kSubject, PropValue::Unicode(subject)}, {kMessageFlags, PropValue::Long(1)}}}};
}

// A small store as the engine writes it: message store, name-to-id map, the root folder with a
// subfolder, each with its three tables, and one message whose heap spans several blocks (an
// XBLOCK) and whose body is a sub-node of two blocks.
struct Store {
  std::string path;
  NID message = 0;
  NID subfolder = 0;
};

void BuildStore(const std::string& path, Store& store) {
  std::string error;
  std::unique_ptr<pst::NdbFile> file = pst::NdbFile::Create(path, error);
  ASSERT_TRUE(file) << error;
  store.path = path;
  store.message = file->NewNid(pst::kNidTypeNormalMessage);
  store.subfolder = file->NewNid(pst::kNidTypeNormalFolder);
  // A folder's tables share its NID index; their types' counters move on with it.
  for (unsigned type : {pst::kNidTypeHierarchyTable, pst::kNidTypeContentsTable,
                        pst::kNidTypeAssocContentsTable}) {
    ASSERT_EQ(file->NewNid(type), pst::MakeNid(type, store.subfolder >> 5));
  }
  auto put = [&](NID nid, NID parent, const pst::NodeContent& content) {
    Must(file->PutNode(nid, parent, content, error), error);
  };
  put(0x21, 0, Pc({{kDisplayName, PropValue::Unicode("Engine store")}}));
  put(0x61, 0,
      Pc({{0x00010003, PropValue::Long(251)},
          {0x00020102, PropValue::Binary({})},
          {0x00030102, PropValue::Binary({})},
          {0x00040102, PropValue::Binary({})}}));

  const uint32_t root = kRootFolder >> 5;
  put(kRootFolder, kRootFolder, Pc(FolderProps("Root", 1, true)));
  put(pst::MakeNid(pst::kNidTypeHierarchyTable, root), 0,
      Table({kDisplayName}, {{store.subfolder, 0, {{kDisplayName, PropValue::Unicode("Inbox")}}}}));
  put(pst::MakeNid(pst::kNidTypeContentsTable, root), 0,
      Table({kSubject, kMessageFlags}, ContentsRows(store.message, "Hello")));
  put(pst::MakeNid(pst::kNidTypeAssocContentsTable, root), 0, Table({kSubject}, {}));

  const uint32_t sub = store.subfolder >> 5;
  put(store.subfolder, kRootFolder, Pc(FolderProps("Inbox", 0, false)));
  put(pst::MakeNid(pst::kNidTypeHierarchyTable, sub), 0, Table({kDisplayName}, {}));
  put(pst::MakeNid(pst::kNidTypeContentsTable, sub), 0, Table({kSubject, kMessageFlags}, {}));
  put(pst::MakeNid(pst::kNidTypeAssocContentsTable, sub), 0, Table({kSubject}, {}));

  put(store.message, kRootFolder,
      Pc({{kSubject, PropValue::Unicode("Hello")},
          {kMessageFlags, PropValue::Long(1)},
          {kBody, PropValue::Unicode(std::string(6000, 'b'))},
          {0x0FF90102, PropValue::Binary(Bytes(3000, 1))},
          {0x10090102, PropValue::Binary(Bytes(3000, 2))},
          {0x300B0102, PropValue::Binary(Bytes(3000, 3))}}));
  Must(file->Close(error), error);
}

class PstCheckTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    BuildStore(*dir_ / "engine.pst", store_);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  // A private copy of the engine's store.
  std::string Copy(const std::string& name) {
    const std::string path = *dir_ / name;
    std::filesystem::copy_file(store_.path, path,
                               std::filesystem::copy_options::overwrite_existing);
    return path;
  }
  static TempDir* dir_;
  static Store store_;
};
TempDir* PstCheckTest::dir_ = nullptr;
Store PstCheckTest::store_;

TEST(PstCheckReferenceTest, AcceptsOutlooksUnicodeAndAnsiFiles) {
  for (const char* name : {"outlook-empty.pst", "sample1.pst", "submessage.pst",
                           "test_unicode.pst", "sample2.pst", "test_ansi.pst"}) {
    if (!std::filesystem::exists(Reference(name))) GTEST_SKIP() << "no reference files";
    const auto result = CheckPstFile(Reference(name));
    EXPECT_EQ(result.verdict, Verdict::kValid) << name << ": " << result.message;
  }
}

TEST(PstCheckReferenceTest, SummaryCountsWhatTheFileHolds) {
  if (!std::filesystem::exists(Reference("submessage.pst"))) GTEST_SKIP() << "no reference files";
  const auto result = CheckPstFile(Reference("submessage.pst"));
  ASSERT_EQ(result.verdict, Verdict::kValid) << result.message;
  EXPECT_EQ(result.summary.nodes, 47u);
  EXPECT_EQ(result.summary.messages, 1u);
  EXPECT_EQ(result.summary.attachments, 1u);
  EXPECT_EQ(result.summary.fileSize, 271360u);
}

TEST_F(PstCheckTest, AcceptsTheEngineStore) {
  const auto result = CheckPstFile(store_.path);
  ASSERT_EQ(result.verdict, Verdict::kValid) << result.message;
  EXPECT_EQ(result.summary.folders, 2u);
  EXPECT_EQ(result.summary.messages, 1u);
  EXPECT_GE(result.summary.subnodes, 1u);
}

// A store that takes the structures the small files lack: B-trees of several levels, an XXBLOCK
// (a value of over 1,021 blocks), an SIBLOCK (over 340 sub-nodes), several AMap intervals and a
// second PMap; then changed in place (messages deleted, tables and counts rewritten).
TEST(PstCheckLargeStoreTest, AcceptsLargerStoresBeforeAndAfterChanges) {
  TempDir dir;
  const std::string path = dir / "large.pst";
  const uint32_t root = kRootFolder >> 5;
  const NID contentsNid = pst::MakeNid(pst::kNidTypeContentsTable, root);
  std::vector<NID> messages;
  auto rows = [&](const std::vector<NID>& nids) {
    std::vector<pst::TableRow> out;
    for (NID nid : nids) out.push_back(ContentsRows(nid, "Message " + std::to_string(nid))[0]);
    return out;
  };
  {
    std::string error;
    auto file = pst::NdbFile::Create(path, error);
    ASSERT_TRUE(file) << error;
    auto put = [&](NID nid, NID parent, const pst::NodeContent& content) {
      Must(file->PutNode(nid, parent, content, error), error);
    };
    put(0x21, 0, Pc({{kDisplayName, PropValue::Unicode("Large store")}}));
    put(0x61, 0,
        Pc({{0x00010003, PropValue::Long(251)},
            {0x00020102, PropValue::Binary({})},
            {0x00030102, PropValue::Binary({})},
            {0x00040102, PropValue::Binary({})}}));
    put(pst::MakeNid(pst::kNidTypeHierarchyTable, root), 0, Table({kDisplayName}, {}));
    put(pst::MakeNid(pst::kNidTypeAssocContentsTable, root), 0, Table({kSubject}, {}));
    for (int i = 0; i < 600; ++i) {
      const NID nid = file->NewNid(pst::kNidTypeNormalMessage);
      messages.push_back(nid);
      pst::PropertyMap props = {{kSubject, PropValue::Unicode("Message " + std::to_string(nid))},
                                {kMessageFlags, PropValue::Long(1)}};
      if (i == 1) props[0x37010102] = PropValue::Binary(Bytes(1100 * pst::kMaxBlockData, 7));
      if (i == 2) {
        for (uint16_t id = 0; id < 400; ++id) {
          props[pst::MakeTag(static_cast<uint16_t>(0x6000 + id), pst::PT_BINARY)] =
              PropValue::Binary(Bytes(3600 + id, static_cast<uint8_t>(id)));
        }
      }
      put(nid, kRootFolder, Pc(props));
    }
    put(contentsNid, 0, Table({kSubject, kMessageFlags}, rows(messages)));
    put(kRootFolder, kRootFolder, Pc(FolderProps("Root", 600, false)));
    Must(file->Close(error), error);
  }
  auto result = CheckPstFile(path);
  ASSERT_EQ(result.verdict, Verdict::kValid) << result.message;
  EXPECT_GT(result.summary.fileSize, 8 * pst::kAMapCoverage);

  {
    std::string error;
    auto file = pst::NdbFile::Open(path, true, error);
    ASSERT_TRUE(file) << error;
    std::vector<NID> kept;
    for (std::size_t i = 0; i < messages.size(); ++i) {
      if (i % 3 == 0 || i == 1) {
        Must(file->DeleteNode(messages[i], error), error);
      } else {
        kept.push_back(messages[i]);
      }
    }
    Must(file->PutNode(contentsNid, 0, Table({kSubject, kMessageFlags}, rows(kept)), error), error);
    Must(file->PutNode(kRootFolder, kRootFolder,
                       Pc(FolderProps("Root", static_cast<int32_t>(kept.size()), false)), error),
         error);
    Must(file->Close(error), error);
  }
  result = CheckPstFile(path);
  EXPECT_EQ(result.verdict, Verdict::kValid) << result.message;
}

// --- Damage, one kind at a time ------------------------------------------------------------

struct Located {
  uint64_t ib = 0;
  pst::BID bid = 0;
};

std::unique_ptr<pst::NdbFile> OpenRead(const std::string& path) {
  std::string error;
  auto file = pst::NdbFile::Open(path, false, error);
  EXPECT_TRUE(file) << error;
  return file;
}

// The first leaf page of a tree holding at least two entries.
Located LeafPage(const std::string& path, bool nodeTree) {
  auto file = OpenRead(path);
  Located found;
  std::string error;
  auto visit = [&](const pst::BtPageInfo& info) {
    if (info.level == 0 && info.entryCount >= 2 && found.ib == 0) {
      found = {info.bref.ib, info.bref.bid};
    }
    return true;
  };
  EXPECT_TRUE(nodeTree ? file->WalkNodeTreePages(visit, error)
                       : file->WalkBlockTreePages(visit, error))
      << error;
  return found;
}

pst::BlockEntry BlockOf(const std::string& path, pst::BID bid) {
  auto file = OpenRead(path);
  pst::BlockEntry entry;
  bool found = false;
  std::string error;
  EXPECT_TRUE(file->FindBlock(bid, entry, found, error) && found) << error;
  return entry;
}

pst::NodeEntry NodeOf(const std::string& path, NID nid) {
  auto file = OpenRead(path);
  pst::NodeEntry entry;
  std::string error;
  EXPECT_TRUE(file->FindNode(nid, entry, error)) << error;
  return entry;
}

void RewritePage(Bytes& bytes, const Located& page, pst::PageType type,
                 const std::function<void(uint8_t*)>& edit) {
  uint8_t* p = bytes.data() + page.ib;
  edit(p);
  pst::SealPage(p, type, page.ib, page.bid);
}

void RewriteHeader(Bytes& bytes, const std::function<void(pst::Header&)>& edit) {
  pst::Header header;
  std::string error;
  ASSERT_TRUE(pst::ParseHeader(bytes.data(), bytes.size(), header, error)) << error;
  edit(header);
  std::vector<uint8_t> image = pst::SerializeHeader(header);
  std::copy(image.begin(), image.end(), bytes.begin());
}

// Replaces a node through the engine, as a writer that got one structure wrong would leave it.
void ReplaceNode(const std::string& path, NID nid, NID parent, const pst::NodeContent& content) {
  std::string error;
  auto file = pst::NdbFile::Open(path, true, error);
  ASSERT_TRUE(file) << error;
  Must(file->PutNode(nid, parent, content, error), error);
  Must(file->Close(error), error);
}

// A contents table of two rows whose row index sends both ids to the first row.
pst::NodeContent CollidingRowIndex(NID first, NID second) {
  std::vector<pst::TableRow> rows = ContentsRows(first, "Hello");
  rows.push_back(ContentsRows(second, "Hello")[0]);
  pst::NodeContent content = Table({kSubject, kMessageFlags}, rows);
  uint8_t records[16];
  pst::Put32(records, first);
  pst::Put32(records + 4, 0);
  pst::Put32(records + 8, second);
  pst::Put32(records + 12, 1);
  Bytes& page = content.blocks[0];
  auto at = std::search(page.begin(), page.end(), records, records + sizeof records);
  EXPECT_NE(at, page.end());
  if (at != page.end()) pst::Put32(&*(at + 12), 0);
  return content;
}

struct Damage {
  const char* name;
  // Edits the bytes of the file, or (bytes empty) the file itself through the engine.
  std::function<void(const std::string& path, const Store& store, Bytes& bytes)> apply;
  Verdict verdict;
  std::vector<std::string> expected;  // parts of the message
};

void PrintTo(const Damage& damage, std::ostream* os) { *os << damage.name; }

const std::vector<Damage>& Damages() {
  static const std::vector<Damage> damages = {
      {"PageByteFlipped",
       [](const std::string& path, const Store&, Bytes& bytes) {
         bytes[LeafPage(path, true).ib + 40] ^= 0x10;
       },
       Verdict::kInvalid, {"node tree page", "page checksum is"}},
      {"BlockByteFlipped",
       [](const std::string& path, const Store&, Bytes& bytes) {
         const pst::NodeEntry root = NodeOf(path, kRootFolder);
         bytes[BlockOf(path, root.dataBid).ib + 5] ^= 0x01;
       },
       Verdict::kInvalid, {"block checksum is"}},
      {"LeafKeysSwapped",
       [](const std::string& path, const Store&, Bytes& bytes) {
         RewritePage(bytes, LeafPage(path, true), pst::PageType::kNbt, [](uint8_t* p) {
           std::swap_ranges(p, p + pst::kNbtLeafEntrySize, p + pst::kNbtLeafEntrySize);
         });
       },
       Verdict::kInvalid, {"node tree page", "keys out of order"}},
      {"ReferenceCountOffByOne",
       [](const std::string& path, const Store&, Bytes& bytes) {
         RewritePage(bytes, LeafPage(path, false), pst::PageType::kBbt,
                     [](uint8_t* p) { pst::Put16(p + 18, pst::Get16(p + 18) + 1); });
       },
       Verdict::kInvalid, {"cRef 3 where 1 referrer(s) make it 2"}},
      {"AMapBitClearedUnderBlock",
       [](const std::string& path, const Store& store, Bytes& bytes) {
         const pst::BlockEntry block = BlockOf(path, NodeOf(path, store.message).dataBid);
         const uint64_t unit = (block.ib - pst::kFirstAMapOffset) / pst::kBlockUnit;
         RewritePage(bytes, {pst::kFirstAMapOffset, pst::kFirstAMapOffset}, pst::PageType::kAMap,
                     [unit](uint8_t* p) { p[unit / 8] &= static_cast<uint8_t>(~(0x80 >> unit % 8)); });
       },
       Verdict::kInvalid, {"AMap page at 0x4400 marks free"}},
      {"AMapBitSetOverFreeSpace",
       [](const std::string&, const Store&, Bytes& bytes) {
         // The store fills a fraction of its one interval: the interval's last 64 bytes are free.
         const uint64_t unit = pst::kAMapCoverage / pst::kBlockUnit - 1;
         RewritePage(bytes, {pst::kFirstAMapOffset, pst::kFirstAMapOffset}, pst::PageType::kAMap,
                     [unit](uint8_t* p) {
                       ASSERT_EQ(p[unit / 8] & (0x80 >> unit % 8), 0);
                       p[unit / 8] |= static_cast<uint8_t>(0x80 >> unit % 8);
                     });
         RewriteHeader(bytes, [](pst::Header& h) { h.root.cbAMapFree -= 64; });
       },
       Verdict::kInvalid, {"leaked space", "64 bytes at 0x423c0"}},
      {"CbAMapFreeOffBy64",
       [](const std::string&, const Store&, Bytes& bytes) {
         RewriteHeader(bytes, [](pst::Header& h) { h.root.cbAMapFree += 64; });
       },
       Verdict::kInvalid, {"cbAMapFree is", "but the AMaps show"}},
      {"HeaderByteFlipped",
       [](const std::string&, const Store&, Bytes& bytes) { bytes[300] ^= 0x01; },
       Verdict::kInvalid, {"header: dwCRCPartial"}},
      {"LcbTotalLies",
       [](const std::string& path, const Store& store, Bytes& bytes) {
         // The message's heap spans blocks: its data tree is an XBLOCK.
         const pst::NodeEntry node = NodeOf(path, store.message);
         ASSERT_TRUE(pst::IsInternalBid(node.dataBid));
         const pst::BlockEntry block = BlockOf(path, node.dataBid);
         Bytes data(bytes.begin() + static_cast<std::ptrdiff_t>(block.ib),
                    bytes.begin() + static_cast<std::ptrdiff_t>(block.ib + block.cb));
         ASSERT_EQ(data[0], 0x01);
         pst::Put32(data.data() + 4, pst::Get32(data.data() + 4) + 7);
         auto image = pst::BuildBlockImage(data.data(), data.size(), block.bid, block.ib,
                                           pst::CryptMethod::kPermute);
         std::copy(image.begin(), image.end(), bytes.begin() + static_cast<std::ptrdiff_t>(block.ib));
       },
       Verdict::kInvalid, {"(XBLOCK) lcbTotal is"}},
      {"ContentsRowSubjectDiffers",
       [](const std::string& path, const Store& store, Bytes&) {
         ReplaceNode(path, pst::MakeNid(pst::kNidTypeContentsTable, kRootFolder >> 5), 0,
                     Table({kSubject, kMessageFlags}, ContentsRows(store.message, "Other")));
       },
       Verdict::kInvalid,
       {"contents table", "column 0x0037001F holds \"Other\" but the item holds \"Hello\""}},
      {"RowIndexPositionsCollide",
       [](const std::string& path, const Store& store, Bytes&) {
         ReplaceNode(path, pst::MakeNid(pst::kNidTypeContentsTable, kRootFolder >> 5), 0,
                     CollidingRowIndex(store.message, store.message + 0x20));
       },
       Verdict::kInvalid, {"node 0x12e: the row index maps row", "which another row has"}},
      {"ContentsRowMissing",
       [](const std::string& path, const Store&, Bytes&) {
         ReplaceNode(path, pst::MakeNid(pst::kNidTypeContentsTable, kRootFolder >> 5), 0,
                     Table({kSubject, kMessageFlags}, {}));
       },
       Verdict::kInvalid, {"contents table", "has no row for"}},
      {"ContentCountWrong",
       [](const std::string& path, const Store&, Bytes&) {
         ReplaceNode(path, kRootFolder, kRootFolder, Pc(FolderProps("Root", 2, true)));
       },
       Verdict::kInvalid, {"PidTagContentCount is 2 but 1"}},
      {"ContentsRowNotYetWrittenByAKilledWriter",
       [](const std::string& path, const Store&, Bytes&) {
         // What a writer killed between a message's commit and its table's leaves: tables and
         // counts of the last table commit, a message node more, the maps marked invalid.
         ReplaceNode(path, pst::MakeNid(pst::kNidTypeContentsTable, kRootFolder >> 5), 0,
                     Table({kSubject, kMessageFlags}, {}));
         ReplaceNode(path, kRootFolder, kRootFolder, Pc(FolderProps("Root", 0, true)));
         Bytes bytes = ReadFileBytes(path);
         RewriteHeader(bytes, [](pst::Header& h) { h.root.fAMapValid = 0; });
         WriteFileBytes(path, bytes);
       },
       Verdict::kMapsInvalid, {"not closed cleanly", "1 message is not in its folder's contents table yet"}},
      {"MapsMarkedInvalid",
       [](const std::string&, const Store&, Bytes& bytes) {
         RewriteHeader(bytes, [](pst::Header& h) { h.root.fAMapValid = 0; });
       },
       Verdict::kMapsInvalid, {"allocation maps not valid (the file was not closed cleanly)"}},
  };
  return damages;
}

class PstCheckDamageTest : public PstCheckTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(PstCheckDamageTest, IsCaughtAndNamed) {
  const Damage& damage = GetParam();
  const std::string path = Copy(std::string(damage.name) + ".pst");
  Bytes bytes = ReadFileBytes(path);
  const Bytes before = bytes;
  damage.apply(path, store_, bytes);
  if (bytes != before) WriteFileBytes(path, bytes);
  const auto result = CheckPstFile(path);
  EXPECT_EQ(result.verdict, damage.verdict) << result.message;
  for (const std::string& part : damage.expected) {
    EXPECT_NE(result.message.find(part), std::string::npos)
        << "message: " << result.message << "\nexpected: " << part;
  }
}

INSTANTIATE_TEST_SUITE_P(Damages, PstCheckDamageTest, ::testing::ValuesIn(Damages()),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Files that cannot be checked ----------------------------------------------------------

struct Unreadable {
  const char* name;
  std::function<void(const std::string& path, const std::string& store)> make;
  const char* expected;
};

TEST_F(PstCheckTest, FilesThatCannotBeCheckedAreSaidSo) {
  const std::vector<Unreadable> cases = {
      {"missing", [](const std::string&, const std::string&) {}, "cannot open"},
      {"empty", [](const std::string& p, const std::string&) { WriteFileBytes(p, {}); },
       "too short for a PST header"},
      {"text",
       [](const std::string& p, const std::string&) {
         testing_support::WriteFileText(p, std::string(4096, 'x'));
       },
       "not a PST file"},
      {"truncated header",
       [](const std::string& p, const std::string& s) {
         Bytes b = ReadFileBytes(s);
         b.resize(100);
         WriteFileBytes(p, b);
       },
       "too short for a PST header"},
      {"truncated data",
       [](const std::string& p, const std::string& s) {
         Bytes b = ReadFileBytes(s);
         b.resize(b.size() / 2);
         WriteFileBytes(p, b);
       },
       "the file is truncated"},
  };
  for (const Unreadable& c : cases) {
    const std::string path = *dir_ / (std::string("unreadable-") + c.name + ".pst");
    c.make(path, store_.path);
    const auto result = CheckPstFile(path);
    EXPECT_EQ(result.verdict, Verdict::kUnreadable) << c.name << ": " << result.message;
    EXPECT_NE(result.message.find(c.expected), std::string::npos) << c.name << ": "
                                                                  << result.message;
  }
}

// The ANSI layout's own places: its header ROOT, page and block trailers, 32-bit tree entries.
TEST(PstCheckReferenceTest, AnsiDamageIsCaughtAndNamed) {
  if (!std::filesystem::exists(Reference("sample2.pst"))) GTEST_SKIP() << "no reference files";
  TempDir dir;
  const std::string path = dir / "ansi.pst";
  const Bytes original = ReadFileBytes(Reference("sample2.pst"));
  // sample2.pst: node tree root page at 0x8800 (BID 0x3e7), block tree leaf at 0x5e00 (BID
  // 0x1e0) whose first entry is block 4 at 0x4c00 of 156 bytes.
  const struct {
    const char* name;
    std::function<void(Bytes&)> damage;
    const char* expected;
  } cases[] = {
      {"ROOT byte", [](Bytes& b) { b[0xB0] ^= 1; }, "dwCRCPartial"},
      {"node tree page byte", [](Bytes& b) { b[0x8800 + 20] ^= 1; }, "page checksum"},
      {"data block byte", [](Bytes& b) { b[0x4c00 + 20] ^= 1; }, "block checksum"},
      {"block size in the block tree, page sealed again",
       [](Bytes& b) {
         pst::Put16(&b[0x5e00 + 8], 150);
         pst::SealPage(&b[0x5e00], pst::PageType::kBbt, 0x5e00, 0x1e0, pst::FileFormat::kAnsi);
       },
       "the trailer says 156 bytes, the block tree 150"},
  };
  for (const auto& c : cases) {
    Bytes bytes = original;
    c.damage(bytes);
    WriteFileBytes(path, bytes);
    const auto result = CheckPstFile(path);
    EXPECT_EQ(result.verdict, Verdict::kInvalid) << c.name << ": " << result.message;
    EXPECT_NE(result.message.find(c.expected), std::string::npos) << c.name << ": "
                                                                  << result.message;
  }
}

// Damage anywhere ends in a verdict, never a crash, a hang or a sanitizer report.
TEST_F(PstCheckTest, ByteDamageAnywhereEndsInAVerdict) {
  const Bytes original = ReadFileBytes(store_.path);
  const std::string path = *dir_ / "sweep.pst";
  std::size_t caught = 0;
  std::size_t runs = 0;
  for (std::size_t at = 0; at < original.size(); at += 509, ++runs) {
    Bytes bytes = original;
    bytes[at] ^= static_cast<uint8_t>(0x5A);
    WriteFileBytes(path, bytes);
    const auto result = CheckPstFile(path);
    if (result.verdict != Verdict::kValid) {
      ++caught;
      EXPECT_FALSE(result.message.empty()) << "offset " << at;
    }
  }
  // Most of a small file is free space, which no check covers; what is used must be caught.
  EXPECT_GT(caught, runs / 20);
}

// --- The program -----------------------------------------------------------------------------

struct ProgramRun {
  int status = -1;
  std::string output;
};

ProgramRun RunProgram(const std::string& path) {
  ProgramRun run;
  const std::string command = std::string("'") + QV_PSTCHECK_PROGRAM + "' '" + path + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) run.output += buffer;
  const int raw = ::pclose(pipe);
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return run;
}

TEST_F(PstCheckTest, ProgramExitCodes) {
  const ProgramRun ok = RunProgram(store_.path);
  EXPECT_EQ(ok.status, 0) << ok.output;
  EXPECT_EQ(ok.output.rfind("OK ", 0), 0u) << ok.output;

  const std::string damaged = Copy("program-damaged.pst");
  Bytes bytes = ReadFileBytes(damaged);
  bytes[LeafPage(damaged, false).ib + 3] ^= 0x01;
  WriteFileBytes(damaged, bytes);
  const ProgramRun invalid = RunProgram(damaged);
  EXPECT_EQ(invalid.status, 1) << invalid.output;
  EXPECT_NE(invalid.output.find("block tree page"), std::string::npos) << invalid.output;

  const std::string unclean = Copy("program-unclean.pst");
  bytes = ReadFileBytes(unclean);
  RewriteHeader(bytes, [](pst::Header& h) { h.root.fAMapValid = 0; });
  WriteFileBytes(unclean, bytes);
  const ProgramRun maps = RunProgram(unclean);
  EXPECT_EQ(maps.status, 3) << maps.output;
  EXPECT_NE(maps.output.find("allocation maps not valid"), std::string::npos) << maps.output;

  const ProgramRun missing = RunProgram(*dir_ / "no-such.pst");
  EXPECT_EQ(missing.status, 2) << missing.output;
  EXPECT_NE(missing.output.find("cannot open"), std::string::npos) << missing.output;
}

}  // namespace

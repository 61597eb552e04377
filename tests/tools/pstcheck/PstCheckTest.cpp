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

// A tag carries the property's id in its upper 16 bits and its value type in the lower 16.
// 0x3001001F is id 0x3001 of type 0x001F, a Unicode string. The type half has to agree with the
// PropValue stored under the tag: 0x0003 goes with Long, 0x000B with Boolean, 0x0102 with Binary.
constexpr pst::PropTag kDisplayName = 0x3001001F;
constexpr pst::PropTag kSubject = 0x0037001F;
constexpr pst::PropTag kMessageFlags = 0x0E070003;
constexpr pst::PropTag kBody = 0x1000001F;
constexpr pst::PropTag kContentCount = 0x36020003;
constexpr pst::PropTag kContentUnreadCount = 0x36030003;
constexpr pst::PropTag kSubfolders = 0x360A000B;
constexpr pst::PropTag kAssocContentCount = 0x36170003;
// The low five bits of a NID are its type, the rest its index. 0x122 is index 9 of type 2, so the
// root's contents table, type 0x0E at the same index, is 0x12E.
constexpr NID kRootFolder = 0x122;

std::string Reference(const std::string& name) { return testing_support::ReferenceFile("pst/" + name); }

// ASSERT_TRUE returns from the function it stands in, here Must itself, so the caller carries on
// after a failure. The error is taken by reference because callers fill it in the call that makes
// the first argument: the text is read only after that call is done.
void Must(bool ok, const std::string& error) { ASSERT_TRUE(ok) << error; }

// EXPECT rather than ASSERT, since gtest's fatal assertions need a function returning void. After
// a failed write the content is returned as far as it got and the test is already marked failed.
pst::NodeContent Pc(const pst::PropertyMap& props) {
  pst::NodeContent content;
  std::string error;
  EXPECT_TRUE(pst::WritePropertyContext(props, content, error)) << error;
  return content;
}

// Rows may be empty, which gives a valid table without rows. Each row's properties should keep to
// the listed columns.
pst::NodeContent Table(const std::vector<pst::PropTag>& columns,
                       const std::vector<pst::TableRow>& rows) {
  pst::NodeContent content;
  std::string error;
  EXPECT_TRUE(pst::WriteTableContext(columns, rows, content, error)) << error;
  return content;
}

// The checker compares these figures with the folder's tables, so the message count must equal the
// rows of its contents table. The unread and associated counts are fixed at 0; a test that wants
// another value overwrites it in the returned map.
pst::PropertyMap FolderProps(const std::string& name, int32_t messages, bool subfolders) {
  return {{kDisplayName, PropValue::Unicode(name)},
          {kContentCount, PropValue::Long(messages)},
          {kContentUnreadCount, PropValue::Long(0)},
          {kSubfolders, PropValue::Boolean(subfolders)},
          {kAssocContentCount, PropValue::Long(0)}};
}

// A list of one row, so that it can be passed to Table as it is; callers with more messages take
// element 0 and collect. Subject and flags must repeat what the message node holds, as the checker
// compares the two.
std::vector<pst::TableRow> ContentsRows(NID message, const std::string& subject) {
  return {{message, 0,
           {{kSubject, PropValue::Unicode(subject)}, {kMessageFlags, PropValue::Long(1)}}}};
}

// A small store as the engine writes it: message store, name-to-id map, the root folder with a
// subfolder, each with its three tables, and one message whose heap spans several blocks (an
// XBLOCK) and whose body is a sub-node of two blocks.
struct Store {
  // BuildStore fills all three. The damage cases need the NIDs to find the nodes again, since the
  // engine hands them out while the store is built.
  std::string path;
  NID message = 0;
  NID subfolder = 0;
};

// Both NIDs are drawn before any node is written, because the root's tables name the subfolder and
// the message ahead of their own nodes. The ASSERTs leave the function early, so a failed build
// can leave the store half filled.
void BuildStore(const std::string& path, Store& store, pst::FileFormat format = pst::FileFormat::kUnicode) {
  std::string error;
  std::unique_ptr<pst::NdbFile> file = pst::NdbFile::Create(path, error, {}, format);
  ASSERT_TRUE(file) << error;
  store.path = path;
  store.message = file->NewNid(pst::kNidTypeNormalMessage);
  store.subfolder = file->NewNid(pst::kNidTypeNormalFolder);
  // A folder's tables share its NID index; their types' counters move on with it.
  for (unsigned type : {pst::kNidTypeHierarchyTable, pst::kNidTypeContentsTable,
                        pst::kNidTypeAssocContentsTable}) {
    // Drawing one NID of each table type brings these counters up to the folder's. The assertion
    // proves they were in step: a folder of index n must get tables of index n, or its tables
    // would belong to another folder.
    ASSERT_EQ(file->NewNid(type), pst::MakeNid(type, store.subfolder >> 5));
  }
  // Captures the file and the error by reference, so it may be used only while both live. A
  // refused node is reported, and building goes on with the next.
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
  // The root names itself as its parent. Its count of 1 and its subfolder flag answer to the
  // single rows written to its contents and hierarchy tables next.
  put(kRootFolder, kRootFolder, Pc(FolderProps("Root", 1, true)));
  // The row's name has to equal the display name of the subfolder's own node, written further down
  // as Inbox.
  put(pst::MakeNid(pst::kNidTypeHierarchyTable, root), 0,
      Table({kDisplayName}, {{store.subfolder, 0, {{kDisplayName, PropValue::Unicode("Inbox")}}}}));
  put(pst::MakeNid(pst::kNidTypeContentsTable, root), 0,
      Table({kSubject, kMessageFlags}, ContentsRows(store.message, "Hello")));
  // A table without rows is still written: each folder gets all three tables, and this one agrees
  // with the associated count of 0.
  put(pst::MakeNid(pst::kNidTypeAssocContentsTable, root), 0, Table({kSubject}, {}));

  const uint32_t sub = store.subfolder >> 5;
  put(store.subfolder, kRootFolder, Pc(FolderProps("Inbox", 0, false)));
  put(pst::MakeNid(pst::kNidTypeHierarchyTable, sub), 0, Table({kDisplayName}, {}));
  put(pst::MakeNid(pst::kNidTypeContentsTable, sub), 0, Table({kSubject, kMessageFlags}, {}));
  put(pst::MakeNid(pst::kNidTypeAssocContentsTable, sub), 0, Table({kSubject}, {}));

  // As UTF-16 the 6,000-character body is 12,000 bytes, too much for one block and for a heap
  // item, so it goes to a sub-node. The three 3,000-byte values each fit a heap item but make
  // 9,000 bytes together, more than one block holds. Changing these sizes can lose the XBLOCK that
  // LcbTotalLies relies on.
  put(store.message, kRootFolder,
      Pc({{kSubject, PropValue::Unicode("Hello")},
          {kMessageFlags, PropValue::Long(1)},
          {kBody, PropValue::Unicode(std::string(6000, 'b'))},
          {0x0FF90102, PropValue::Binary(Bytes(3000, 1))},
          {0x10090102, PropValue::Binary(Bytes(3000, 2))},
          {0x300B0102, PropValue::Binary(Bytes(3000, 3))}}));
  // Closing has to come before any check: a file not closed cleanly gets a verdict of its own,
  // kMapsInvalid.
  Must(file->Close(error), error);
}

class PstCheckTest : public ::testing::Test {
 protected:
  // Runs once per test suite, not per test. PstCheckDamageTest inherits it and so builds a
  // directory and store of its own after this suite's have been torn down. Tests share the store,
  // so they must change copies and leave store_.path as it is.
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
    // The copy lands in the suite's directory and goes away with it. Overwriting lets a loop use
    // one name again and start each round from the intact store.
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

// A test whose reference file is missing fails naming it, not with what reading nothing gives.
TEST(ReferenceData, AMissingFileFailsTheTestNamingIt) {
  try {
    testing_support::ReferenceFile("pst/no-such-file.pst");
    // Reached only when the call did not throw. Without this line the test would pass if a missing
    // file were quietly accepted.
    ADD_FAILURE() << "a missing reference file was handed out";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("/shared/reference/pst/no-such-file.pst is missing"),
              std::string::npos)
        << e.what();
  }
  // The counterpart: a file that is there must be handed out, so a helper that threw every time
  // would fail here.
  EXPECT_NO_THROW(testing_support::ReferenceFile("pst/sample1.pst"));
}

TEST(PstCheckReferenceTest, AcceptsOutlooksUnicodeAndAnsiFiles) {
  for (const char* name : {"outlook-empty.pst", "sample1.pst", "submessage.pst",
                           "test_unicode.pst", "sample2.pst", "test_ansi.pst", "dist-list.pst",
                           "passworded.pst", "support.pst"}) {
    const auto result = CheckPstFile(Reference(name));
    EXPECT_EQ(result.verdict, Verdict::kValid) << name << ": " << result.message;
  }
  // What harms nothing in Outlook's everyday files is said, not failed.
  auto warnings = [](const char* name) {
    // Joined into one string, so that the searches below don't depend on the order or the number
    // of the warnings.
    std::string all;
    for (const std::string& w : CheckPstFile(Reference(name)).warnings) all += w + "\n";
    return all;
  };
  EXPECT_NE(warnings("dist-list.pst").find("an orphan in the block tree"), std::string::npos);
  EXPECT_NE(warnings("support.pst").find("cbAMapFree is 1002752 but the AMaps show 96448"),
            std::string::npos);
}

TEST(PstCheckReferenceTest, SummaryCountsWhatTheFileHolds) {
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
  // The two folders are the root and Inbox. Sub-nodes are given a lower bound only: the message
  // body makes one, and how many more the engine uses is its own choice.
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
  // The subject is worked out from the NID, in the same form as the one given to each message. The
  // table can thus be rebuilt for any subset of the messages without keeping their subjects, and
  // still match them.
  auto rows = [&](const std::vector<NID>& nids) {
    std::vector<pst::TableRow> out;
    for (NID nid : nids) out.push_back(ContentsRows(nid, "Message " + std::to_string(nid))[0]);
    return out;
  };
  {
    std::string error;
    // The inner block ends the writer's life before the checker opens the same path.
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
    // These two tables stay empty: the root has no subfolders here, and FolderProps below says so
    // too.
    put(pst::MakeNid(pst::kNidTypeHierarchyTable, root), 0, Table({kDisplayName}, {}));
    put(pst::MakeNid(pst::kNidTypeAssocContentsTable, root), 0, Table({kSubject}, {}));
    for (int i = 0; i < 600; ++i) {
      const NID nid = file->NewNid(pst::kNidTypeNormalMessage);
      messages.push_back(nid);
      pst::PropertyMap props = {{kSubject, PropValue::Unicode("Message " + std::to_string(nid))},
                                {kMessageFlags, PropValue::Long(1)}};
      // 1,100 full blocks are more than the 1,021 that one XBLOCK can list, so the value needs an
      // XXBLOCK above several XBLOCKs. At about 9 MB it also carries the file over some 35 AMap
      // intervals.
      if (i == 1) props[0x37010102] = PropValue::Binary(Bytes(1100 * pst::kMaxBlockData, 7));
      // Values of 3,600 to 3,999 bytes are just above the 3,580 a heap item may have, so each
      // becomes a sub-node. 400 of them exceed the 340 or so entries of one sub-node leaf block,
      // which forces an SIBLOCK. Smaller values would stay in the heap and the case would be lost.
      if (i == 2) {
        for (uint16_t id = 0; id < 400; ++id) {
          props[pst::MakeTag(static_cast<uint16_t>(0x6000 + id), pst::PT_BINARY)] =
              PropValue::Binary(Bytes(3600 + id, static_cast<uint8_t>(id)));
        }
      }
      put(nid, kRootFolder, Pc(props));
    }
    // Written after the messages because its rows need their NIDs. The count of 600 in the root's
    // properties must match these rows.
    put(contentsNid, 0, Table({kSubject, kMessageFlags}, rows(messages)));
    put(kRootFolder, kRootFolder, Pc(FolderProps("Root", 600, false)));
    Must(file->Close(error), error);
  }
  auto result = CheckPstFile(path);
  ASSERT_EQ(result.verdict, Verdict::kValid) << result.message;
  // Proves the store is large enough for its purpose: a PMap comes with every eighth AMap, so a
  // file of more than eight intervals has reached the second one.
  EXPECT_GT(result.summary.fileSize, 8 * pst::kAMapCoverage);

  {
    std::string error;
    // The second argument opens the file for writing; OpenRead passes false there.
    auto file = pst::NdbFile::Open(path, true, error);
    ASSERT_TRUE(file) << error;
    std::vector<NID> kept;
    for (std::size_t i = 0; i < messages.size(); ++i) {
      // Deletes the 200 messages whose index is a multiple of 3, and message 1 with its XXBLOCK
      // value, leaving 399. Message 2 with its 400 sub-nodes is kept, so the second check meets
      // freed blocks and an SIBLOCK in one file.
      if (i % 3 == 0 || i == 1) {
        Must(file->DeleteNode(messages[i], error), error);
      } else {
        kept.push_back(messages[i]);
      }
    }
    // Table and count must both follow the deletions. Rows for deleted messages or a count still
    // at 600 would make the file invalid for a reason this test isn't about.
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
  // File offset and BID of a page. Offset 0 means that none was found, which is unambiguous
  // because the header stands there.
  uint64_t ib = 0;
  pst::BID bid = 0;
};

// Callers use the result without testing it, so the path must be that of a store that opens. In
// the damage cases that holds, as the edits go to bytes in memory while the file on disk is still
// whole.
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
  // The walk is told to go on each time, and the offset still being 0 is what keeps the first
  // match. Two entries are required because LeafKeysSwapped exchanges the first two.
  auto visit = [&](const pst::BtPageInfo& info) {
    if (info.level == 0 && info.entryCount >= 2 && found.ib == 0) {
      found = {info.bref.ib, info.bref.bid};
    }
    return true;
  };
  // Both walks give the same kind of page information, so one visitor serves either tree.
  EXPECT_TRUE(nodeTree ? file->WalkNodeTreePages(visit, error)
                       : file->WalkBlockTreePages(visit, error))
      << error;
  return found;
}

// Gives a block's place and size from the block tree. The lookup can succeed without finding the
// BID, so both results are tested; if either fails, a default entry comes back.
pst::BlockEntry BlockOf(const std::string& path, pst::BID bid) {
  auto file = OpenRead(path);
  pst::BlockEntry entry;
  bool found = false;
  std::string error;
  EXPECT_TRUE(file->FindBlock(bid, entry, found, error) && found) << error;
  return entry;
}

// Used mostly for the data BID, which BlockOf then turns into a file offset.
pst::NodeEntry NodeOf(const std::string& path, NID nid) {
  auto file = OpenRead(path);
  pst::NodeEntry entry;
  std::string error;
  EXPECT_TRUE(file->FindNode(nid, entry, error)) << error;
  return entry;
}

// The edit comes first and the seal after it, so the page's checksum fits the damaged content. The
// checker then has to find the wrong value itself and can't stop at a checksum mismatch. Offset
// and BID go into the seal and must be those the page already has.
void RewritePage(Bytes& bytes, const Located& page, pst::PageType type,
                 const std::function<void(uint8_t*)>& edit) {
  uint8_t* p = bytes.data() + page.ib;
  edit(p);
  pst::SealPage(p, type, page.ib, page.bid);
}

// The header is parsed, changed and written out afresh instead of being patched in place. Its
// checksums thus belong to the changed fields, and the checker gets past them to the field that
// was edited.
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

// Sets a node's data BID to 0 in its node tree leaf (the page sealed again): its block becomes
// an orphan.
void ForgetDataBlock(Bytes& bytes, const pst::NodeEntry& node) {
  uint8_t entry[16];
  pst::Put64(entry, node.nid);
  pst::Put64(entry + 8, node.dataBid);
  auto at = std::search(bytes.begin(), bytes.end(), entry, entry + sizeof entry);
  ASSERT_NE(at, bytes.end());
  // Rounds the match down to the start of its page: with 512-byte pages a match at 0x4A30 belongs
  // to the page at 0x4A00. The data BID is the entry's second eight bytes, hence offset + 8. The
  // page's own BID is read from the last eight bytes of its trailer, so that the seal keeps it.
  const std::size_t offset = static_cast<std::size_t>(at - bytes.begin());
  const std::size_t page = offset / pst::kPageSize * pst::kPageSize;
  pst::Put64(&bytes[offset + 8], 0);
  pst::SealPage(&bytes[page], pst::PageType::kNbt, page, pst::Get64(&bytes[page + 504]));
}

// A contents table of two rows whose row index sends both ids to the first row.
pst::NodeContent CollidingRowIndex(NID first, NID second) {
  std::vector<pst::TableRow> rows = ContentsRows(first, "Hello");
  rows.push_back(ContentsRows(second, "Hello")[0]);
  pst::NodeContent content = Table({kSubject, kMessageFlags}, rows);
  // The index records as the writer lays them out, a 4-byte row id and a 4-byte row position each:
  // (first, 0) and (second, 1). Looking for all 16 bytes at once avoids hitting a row id elsewhere
  // in the heap.
  uint8_t records[16];
  pst::Put32(records, first);
  pst::Put32(records + 4, 0);
  pst::Put32(records + 8, second);
  pst::Put32(records + 12, 1);
  Bytes& page = content.blocks[0];
  auto at = std::search(page.begin(), page.end(), records, records + sizeof records);
  EXPECT_NE(at, page.end());
  // Byte 12 of the match is the second record's position. Turning its 1 into 0 sends both ids to
  // row 0 while keys and sizes stay right. The content is still plain here; the engine encodes and
  // checksums it when the node is written.
  if (at != page.end()) pst::Put32(&*(at + 12), 0);
  return content;
}

struct Damage {
  // Names the gtest case and the copy of the store as well, so it must be unique and hold only
  // letters and digits.
  const char* name;
  // Edits the bytes of the file, or (bytes empty) the file itself through the engine.
  std::function<void(const std::string& path, const Store& store, Bytes& bytes)> apply;
  Verdict verdict;
  // Parts of the message, or of a warning when the damage harms nothing (verdict kValid).
  std::vector<std::string> expected;
};

// gtest finds this by argument-dependent lookup and uses it to print the parameter. Without it a
// failure would show the struct as raw bytes.
void PrintTo(const Damage& damage, std::ostream* os) { *os << damage.name; }

// A static inside the function is built at the first call, so the list is ready whenever gtest
// asks for the parameters, whatever the order in which globals are set up.
const std::vector<Damage>& Damages() {
  static const std::vector<Damage> damages = {
      {"PageByteFlipped",
       [](const std::string& path, const Store&, Bytes& bytes) {
         // Byte 40 lies in the second 32-byte entry of the leaf, in the part the checksum covers.
         // The page isn't sealed again, so the checksum is what gives it away.
         bytes[LeafPage(path, true).ib + 40] ^= 0x10;
       },
       Verdict::kInvalid, {"node tree page", "page checksum is"}},
      {"BlockByteFlipped",
       [](const std::string& path, const Store&, Bytes& bytes) {
         const pst::NodeEntry root = NodeOf(path, kRootFolder);
         // A byte inside the stored data of the root folder's block. The trailer is left alone, so
         // the checksum there no longer fits.
         bytes[BlockOf(path, root.dataBid).ib + 5] ^= 0x01;
       },
       Verdict::kInvalid, {"block checksum is"}},
      {"LeafKeysSwapped",
       [](const std::string& path, const Store&, Bytes& bytes) {
         RewritePage(bytes, LeafPage(path, true), pst::PageType::kNbt, [](uint8_t* p) {
           // Exchanges the first two entries whole. Both stay well formed, and only the ascending
           // order of the keys is broken.
           std::swap_ranges(p, p + pst::kNbtLeafEntrySize, p + pst::kNbtLeafEntrySize);
         });
       },
       Verdict::kInvalid, {"node tree page", "keys out of order"}},
      {"ReferenceCountOffByOne",
       [](const std::string& path, const Store&, Bytes& bytes) {
         // A block tree entry starts with BID and offset, eight bytes each, then the size at 16
         // and the reference count at 18. The count is one more than the number of referrers, so a
         // block with one referrer has 2, and this makes it 3.
         RewritePage(bytes, LeafPage(path, false), pst::PageType::kBbt,
                     [](uint8_t* p) { pst::Put16(p + 18, pst::Get16(p + 18) + 1); });
       },
       Verdict::kInvalid, {"cRef 3 where 1 referrer(s) make it 2"}},
      {"AMapBitClearedUnderBlock",
       [](const std::string& path, const Store& store, Bytes& bytes) {
         const pst::BlockEntry block = BlockOf(path, NodeOf(path, store.message).dataBid);
         // One map bit stands for 64 bytes, counted from the AMap page itself at 0x4400. A block
         // at 0x4840 is unit 17: byte 2 of the map, mask 0x40, as the highest bit comes first.
         const uint64_t unit = (block.ib - pst::kFirstAMapOffset) / pst::kBlockUnit;
         // An AMap page's BID is its own file offset, so the same number is given twice. Only the
         // block's first unit is cleared; one bit under a used block is enough to be caught.
         RewritePage(bytes, {pst::kFirstAMapOffset, pst::kFirstAMapOffset}, pst::PageType::kAMap,
                     [unit](uint8_t* p) { p[unit / 8] &= static_cast<uint8_t>(~(0x80 >> unit % 8)); });
       },
       Verdict::kInvalid, {"AMap page at 0x4400 marks free"}},
      {"AMapBitSetOverFreeSpace",
       [](const std::string&, const Store&, Bytes& bytes) {
         // The store fills a fraction of its one interval: the interval's last 64 bytes are free.
         const uint64_t unit = pst::kAMapCoverage / pst::kBlockUnit - 1;
         // The last unit is 253952 / 64 - 1 = 3967, which is byte 495 of the map, mask 0x01. It
         // covers 0x4400 + 3967 * 64 = 0x423C0, the address in the expected message.
         RewritePage(bytes, {pst::kFirstAMapOffset, pst::kFirstAMapOffset}, pst::PageType::kAMap,
                     [unit](uint8_t* p) {
                       // If the store ever grew to fill its interval, the bit would be set already
                       // and the case would damage nothing. The assertion reports that instead.
                       ASSERT_EQ(p[unit / 8] & (0x80 >> unit % 8), 0);
                       p[unit / 8] |= static_cast<uint8_t>(0x80 >> unit % 8);
                     });
         // Keeps the header's free total in step with the map, so that the leaked space is the one
         // inconsistency.
         RewriteHeader(bytes, [](pst::Header& h) { h.root.cbAMapFree -= 64; });
       },
       Verdict::kInvalid, {"leaked space", "64 bytes at 0x423c0"}},
      // A wrong free-space figure misleads no writer (they take space from the maps).
      {"CbAMapFreeOffBy64",
       [](const std::string&, const Store&, Bytes& bytes) {
         RewriteHeader(bytes, [](pst::Header& h) { h.root.cbAMapFree += 64; });
       },
       Verdict::kValid, {"cbAMapFree is", "but the AMaps show"}},
      {"OrphanBlock",
       [](const std::string& path, const Store&, Bytes& bytes) {
         // An internal node forgets its data block; the block stays in the block tree.
         const NID nid = pst::MakeNid(pst::kNidTypeInternal, 0x400);
         // A node of the internal type belongs to no folder, so losing its data upsets no folder,
         // message or table check.
         pst::NodeContent content;
         content.blocks.push_back(Bytes(100, 0x33));
         ReplaceNode(path, nid, 0, content);
         // Must be read again: ReplaceNode has changed the file since the test loaded the bytes,
         // and the new node isn't in the old ones.
         bytes = ReadFileBytes(path);
         ForgetDataBlock(bytes, NodeOf(path, nid));
       },
       Verdict::kValid, {"is reached from no node: an orphan in the block tree"}},
      {"AssocContentCountStale",
       [](const std::string& path, const Store&, Bytes&) {
         pst::PropertyMap props = FolderProps("Root", 1, true);
         // The root's associated contents table has no rows, so the 3 is wrong. The checker
         // answers a stale count here with a warning, unlike a wrong content count, which makes
         // the file invalid.
         props[kAssocContentCount] = PropValue::Long(3);
         ReplaceNode(path, kRootFolder, kRootFolder, Pc(props));
       },
       Verdict::kValid, {"PidTagAssocContentCount is 3 but 0 are there"}},
      {"FillLevelTwoStepsOff",
       [](const std::string& path, const Store& store, Bytes&) {
         pst::NodeContent content = Pc(FolderProps("Inbox", 0, false));
         // The lower four bits of byte 8 in the heap's first block are the fill level of page 0.
         // The upper four belong to page 1 and are kept.
         content.blocks[0][8] = static_cast<uint8_t>((content.blocks[0][8] & 0xF0) | 2);
         ReplaceNode(path, store.subfolder, kRootFolder, content);
       },
       Verdict::kInvalid, {"heap page 0 gives page 0 fill level 2 where its"}},
      {"HierarchyLoopsBackToTheRoot",
       [](const std::string& path, const Store& store, Bytes&) {
         // The subfolder's table gets a row for the root, its own parent. A checker that went down
         // without remembering the folders above would not come to an end.
         ReplaceNode(path, pst::MakeNid(pst::kNidTypeHierarchyTable, store.subfolder >> 5), 0,
                     Table({kDisplayName},
                           {{kRootFolder, 0, {{kDisplayName, PropValue::Unicode("Root")}}}}));
       },
       Verdict::kInvalid, {"lists 0x122, a folder above it: the folder tree loops"}},
      {"HierarchyRowNameEmpty",
       [](const std::string& path, const Store& store, Bytes&) {
         // Only a search folder's row in the root's hierarchy may lack its name.
         ReplaceNode(path, pst::MakeNid(pst::kNidTypeHierarchyTable, kRootFolder >> 5), 0,
                     Table({kDisplayName},
                           {{store.subfolder, 0, {{kDisplayName, PropValue::Unicode("")}}}}));
       },
       Verdict::kInvalid, {"column 0x3001001F holds \"\" but the item holds \"Inbox\""}},
      {"HeaderByteFlipped",
       [](const std::string&, const Store&, Bytes& bytes) { bytes[300] ^= 0x01; },
       Verdict::kInvalid, {"header: dwCRCPartial"}},
      {"LcbTotalLies",
       [](const std::string& path, const Store& store, Bytes& bytes) {
         // The message's heap spans blocks: its data tree is an XBLOCK.
         const pst::NodeEntry node = NodeOf(path, store.message);
         // Guards the premise: were the message's heap to fit one block, this would be a data
         // block, and the bytes edited below would mean something else.
         ASSERT_TRUE(pst::IsInternalBid(node.dataBid));
         const pst::BlockEntry block = BlockOf(path, node.dataBid);
         Bytes data(bytes.begin() + static_cast<std::ptrdiff_t>(block.ib),
                    bytes.begin() + static_cast<std::ptrdiff_t>(block.ib + block.cb));
         // Internal blocks are stored without encoding even in a file whose data blocks are
         // encoded, so type and total can be read straight from the file. 0x01 is the block type
         // that XBLOCK and XXBLOCK share.
         ASSERT_EQ(data[0], 0x01);
         // The total length stands at byte 4, after type, level and entry count. It now claims 7
         // bytes more than the listed blocks add up to.
         pst::Put32(data.data() + 4, pst::Get32(data.data() + 4) + 7);
         // Builds data and trailer anew for the same BID and offset, so checksum and signature fit
         // the false total. The data keeps its length, so the image fits exactly over the old one.
         auto image = pst::BuildBlockImage(data.data(), data.size(), block.bid, block.ib,
                                           pst::CryptMethod::kPermute);
         std::copy(image.begin(), image.end(), bytes.begin() + static_cast<std::ptrdiff_t>(block.ib));
       },
       Verdict::kInvalid, {"(XBLOCK) lcbTotal is"}},
      {"ContentsRowSubjectDiffers",
       [](const std::string& path, const Store& store, Bytes&) {
         // The row names an existing message and the table itself is sound. Only the comparison
         // with the message's own subject can find this.
         ReplaceNode(path, pst::MakeNid(pst::kNidTypeContentsTable, kRootFolder >> 5), 0,
                     Table({kSubject, kMessageFlags}, ContentsRows(store.message, "Other")));
       },
       Verdict::kInvalid,
       {"contents table", "column 0x0037001F holds \"Other\" but the item holds \"Hello\""}},
      {"RowIndexPositionsCollide",
       [](const std::string& path, const Store& store, Bytes&) {
         // Adding 0x20 raises the index by one and leaves the type bits alone: a second message id
         // that sorts after the first. No node has it, but the expected complaint is about the
         // colliding positions.
         ReplaceNode(path, pst::MakeNid(pst::kNidTypeContentsTable, kRootFolder >> 5), 0,
                     CollidingRowIndex(store.message, store.message + 0x20));
       },
       Verdict::kInvalid, {"node 0x12e: the row index maps row", "which another row has"}},
      {"ContentsRowMissing",
       [](const std::string& path, const Store&, Bytes&) {
         // The root's count and the message node stay, so the message is listed nowhere. In a file
         // closed cleanly that is damage; the killed-writer case further down has the same gap and
         // is judged more mildly.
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
         // The count goes down to 0 with the table, as both come from the same earlier commit. The
         // message node is then the only thing ahead of them.
         ReplaceNode(path, kRootFolder, kRootFolder, Pc(FolderProps("Root", 0, true)));
         // A local copy, because the engine has just rewritten the file. It is written back here,
         // and the caller's bytes stay untouched, which tells the test not to write its own older
         // ones over this.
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
      {"GrowthTheHeaderHadNotRecordedYet",
       [](const std::string&, const Store&, Bytes& bytes) {
         // A writer killed between taking an interval more and writing the header's new end.
         RewriteHeader(bytes, [](pst::Header& h) { h.root.fAMapValid = 0; });
         // The new bytes are zeros and make exactly one AMap interval. The exact size matters:
         // with the maps marked invalid a whole interval is taken for unrecorded growth, while the
         // 4,096 bytes of the last case are not.
         bytes.resize(bytes.size() + pst::kAMapCoverage);
       },
       Verdict::kMapsInvalid, {"not closed cleanly", "253952 bytes beyond the end the header records"}},
      {"BytesBeyondTheEndOfAFileClosedCleanly",
       [](const std::string&, const Store&, Bytes& bytes) { bytes.resize(bytes.size() + pst::kAMapCoverage); },
       Verdict::kInvalid, {"the file holds 253952 bytes beyond ibFileEof"}},
      {"BytesBeyondTheEndThatAreNoInterval",
       [](const std::string&, const Store&, Bytes& bytes) {
         RewriteHeader(bytes, [](pst::Header& h) { h.root.fAMapValid = 0; });
         // 4,096 bytes are no whole interval, so even the invalid-maps mark doesn't excuse them
         // and the file is judged invalid.
         bytes.resize(bytes.size() + 4096);
       },
       Verdict::kInvalid, {"the file holds 4096 bytes beyond ibFileEof"}},
  };
  return damages;
}

// Takes the shared store and Copy from the fixture and adds the parameter.
class PstCheckDamageTest : public PstCheckTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(PstCheckDamageTest, IsCaughtAndNamed) {
  const Damage& damage = GetParam();
  const std::string path = Copy(std::string(damage.name) + ".pst");
  Bytes bytes = ReadFileBytes(path);
  // Kept to tell the two kinds of damage apart once apply has run.
  const Bytes before = bytes;
  damage.apply(path, store_, bytes);
  // Unchanged bytes mean that the damage was done to the file itself through the engine. Writing
  // them back would restore the intact store and undo it.
  if (bytes != before) WriteFileBytes(path, bytes);
  const auto result = CheckPstFile(path);
  EXPECT_EQ(result.verdict, damage.verdict) << result.message;
  // For a harmless damage the message is left out, so the expected words must come from the
  // warnings. For the other verdicts either place will do.
  std::string said = damage.verdict == Verdict::kValid ? std::string() : result.message;
  for (const std::string& warning : result.warnings) said += "\n" + warning;
  for (const std::string& part : damage.expected) {
    EXPECT_NE(said.find(part), std::string::npos) << "said: " << said << "\nexpected: " << part;
  }
}

// The name function replaces gtest's running numbers, so a failure can be told and filtered by the
// damage's name.
INSTANTIATE_TEST_SUITE_P(Damages, PstCheckDamageTest, ::testing::ValuesIn(Damages()),
                         [](const auto& info) { return std::string(info.param.name); });

// --- What Outlook writes, which is no damage ----------------------------------------------

// A search folder under the root as Outlook leaves it: its row in the root's hierarchy without a
// name, and its contents table a heap of Outlook's own (client signature 0xAC: a header item that
// starts as a TCINFO, a row index BTH) with an internal sub-node, listing the store's message.
void AddOutlookSearchFolder(const std::string& path, const Store& store) {
  std::string error;
  auto file = pst::NdbFile::Open(path, true, error);
  ASSERT_TRUE(file) << error;
  // The folder and its table share a NID index: both counters move on to the same one.
  NID folder = file->NewNid(pst::kNidTypeSearchFolder);
  NID table = file->NewNid(pst::kNidTypeSearchContentsTable);
  // Whichever counter is behind draws again until both have the same index. With folder index 5
  // and table index 3 the table draws twice more. Both only move upwards, so they meet; the NIDs
  // passed over stay unused.
  while ((folder >> 5) != (table >> 5)) {
    if ((folder >> 5) < (table >> 5)) {
      folder = file->NewNid(pst::kNidTypeSearchFolder);
    } else {
      table = file->NewNid(pst::kNidTypeSearchContentsTable);
    }
  }
  // The count is 0 although the result table below lists a message. The test expects no complaint
  // about it, unlike for an ordinary folder.
  Must(file->PutNode(folder, kRootFolder, Pc(FolderProps("SPAM Search Folder 2", 0, false)), error),
       error);

  // The order from here on follows the references. The row index is added first because the header
  // item holds its HID, the header next because the user root points to it, and the blocks are
  // taken last, when the heap is complete.
  pst::HeapWriter heap(0xAC);
  uint8_t record[8];
  // One index record: the message's NID as the 4-byte key and row position 0 as the 4-byte value,
  // the two sizes passed to WriteBth.
  pst::Put32(record, store.message);
  pst::Put32(record + 4, 0);
  pst::HID rowIndex = 0, header = 0;
  Must(pst::WriteBth(heap, 4, 4, record, rowIndex, error), error);
  // The remaining 21 bytes are zero: no columns and no row data. In a TCINFO the HID of the row
  // index is at byte 10, after the type, the column count and four 16-bit offsets.
  uint8_t info[22] = {0xAC};
  pst::Put32(info + 10, rowIndex);
  Must(heap.Add(info, header, error), error);
  heap.SetUserRoot(header);
  pst::NodeContent content;
  content.blocks = heap.Finish();
  content.subnodes[pst::MakeNid(pst::kNidTypeInternal, 0x401)].blocks.push_back(Bytes(784, 0x17));
  Must(file->PutNode(table, 0, content, error), error);

  // Replaces the whole table, so the Inbox row has to be given again. The empty name differs from
  // the folder's own display name, which is accepted only because the folder's NID is of the
  // search type.
  Must(file->PutNode(pst::MakeNid(pst::kNidTypeHierarchyTable, kRootFolder >> 5), 0,
                     Table({kDisplayName},
                           {{store.subfolder, 0, {{kDisplayName, PropValue::Unicode("Inbox")}}},
                            {folder, 0, {{kDisplayName, PropValue::Unicode("")}}}}),
                     error),
       error);
  Must(file->Close(error), error);
}

TEST_F(PstCheckTest, OutlooksOwnHabitsAreAccepted) {
  const struct {
    const char* name;
    std::function<void(const std::string& path)> apply;
  } habits[] = {
      {"slack after a heap's page map, the page rated with it as free space",
       [](const std::string& path) {
         // 5,000 bytes of slack: without them the page would rate fill level 1, with them 0.
         pst::NodeContent content = Pc(FolderProps("Inbox", 0, false));
         // Zeros are appended behind all that the heap writer placed, so the offsets inside the
         // heap still hold.
         content.blocks[0].resize(content.blocks[0].size() + 5000, 0);
         ReplaceNode(path, store_.subfolder, kRootFolder, content);
       }},
      {"a search folder with an 0xAC result table and an unnamed row in the root's hierarchy",
       [](const std::string& path) { AddOutlookSearchFolder(path, store_); }},
      {"a message with a sub-node of type 0x0A",
       [](const std::string& path) {
         // What the undocumented type holds is Outlook's affair: here a heap that MS-PST's
         // rules would refuse (a BTH with 12-byte keys).
         pst::HeapWriter heap(pst::bTypeBTH);
         // A BTH header: type, key size 12, value size 4, no index levels, and a root of 0 for an
         // empty tree.
         const uint8_t bth[8] = {pst::bTypeBTH, 12, 4, 0, 0, 0, 0, 0};
         pst::HID root = 0;
         std::string error;
         Must(heap.Add(bth, root, error), error);
         heap.SetUserRoot(root);
         // The message loses its body and binary values but keeps subject and flags, so its row in
         // the contents table still matches.
         pst::NodeContent content =
             Pc({{kSubject, PropValue::Unicode("Hello")}, {kMessageFlags, PropValue::Long(1)}});
         content.subnodes[pst::MakeNid(0x0A, 1)].blocks = heap.Finish();
         ReplaceNode(path, store_.message, kRootFolder, content);
       }},
  };
  for (const auto& habit : habits) {
    SCOPED_TRACE(habit.name);
    // Copied anew for each habit, so that one habit's changes don't carry over to the next.
    const std::string path = Copy("habit.pst");
    habit.apply(path);
    const auto result = CheckPstFile(path);
    EXPECT_EQ(result.verdict, Verdict::kValid) << result.message;
    // Valid isn't enough here, as harmless damage gives that verdict too; these files must bring
    // no warning either. The front() call is evaluated only when the expectation fails, so it
    // isn't reached on an empty list.
    EXPECT_TRUE(result.warnings.empty()) << result.warnings.front();
  }
}

// --- Files that cannot be checked ----------------------------------------------------------

struct Unreadable {
  // Becomes part of the file name too. The case that makes no file relies on nothing else in the
  // directory using that name.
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
         // Cuts the file inside its header, so the signature at the start is there but the fields
         // can't be read.
         b.resize(100);
         WriteFileBytes(p, b);
       },
       "too short for a PST header"},
      {"truncated data",
       [](const std::string& p, const std::string& s) {
         Bytes b = ReadFileBytes(s);
         // The header survives whole and still records the full length. The gap between that and
         // the real size is what gives the file away.
         b.resize(b.size() / 2);
         WriteFileBytes(p, b);
       },
       "the file is truncated"},
  };
  for (const Unreadable& c : cases) {
    const std::string path = *dir_ / (std::string("unreadable-") + c.name + ".pst");
    c.make(path, store_.path);
    const auto result = CheckPstFile(path);
    // These files get kUnreadable rather than kInvalid: nothing could be said about their
    // structures. The program reports the difference as another exit code.
    EXPECT_EQ(result.verdict, Verdict::kUnreadable) << c.name << ": " << result.message;
    EXPECT_NE(result.message.find(c.expected), std::string::npos) << c.name << ": "
                                                                  << result.message;
  }
}

// The ANSI layout's own places: its header ROOT, page and block trailers, 32-bit tree entries.
TEST(PstCheckReferenceTest, AnsiDamageIsCaughtAndNamed) {
  TempDir dir;
  const std::string path = dir / "ansi.pst";
  // Read once and copied for each case, so the reference file itself is left alone and damages
  // don't add up.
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
         // An ANSI block tree entry has a 4-byte BID and a 4-byte offset, so its size is at byte
         // 8, not 16 as in Unicode files. The page is sealed in the ANSI layout with its own BID,
         // which leaves the block's trailer to contradict it with 156.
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

// An ANSI file the engine writes gets the checks of its own structures: map pages with their
// padding, an FMap once the file passes 32 MB, 32-bit trees and trailers.
TEST(PstCheckAnsiTest, TheEnginesAnsiFilesPassAndTheirMapPagesAreChecked) {
  TempDir dir;
  Store store;
  const std::string path = dir / "ansi.pst";
  BuildStore(path, store, pst::FileFormat::kAnsi);
  {
    std::string error;
    auto file = pst::NdbFile::Open(path, true, error);
    ASSERT_TRUE(file) << error;
    pst::NodeContent filler;
    // An FMap first appears in interval 128, and 128 intervals are about 32.5 MB. 4,200 blocks of
    // nearly 8 KB make about 34 MB, enough to take the file past it. The cast wraps at 256, which
    // just repeats the fill bytes.
    for (int i = 0; i < 4200; ++i) filler.blocks.push_back(Bytes(pst::kAnsiLayout.maxBlockData, static_cast<uint8_t>(i)));
    Must(file->PutNode(file->NewNid(pst::kNidTypeInternal), 0, filler, error), error);
    Must(file->Close(error), error);
  }
  auto result = CheckPstFile(path);
  ASSERT_EQ(result.verdict, Verdict::kValid) << result.message;
  // Warnings would leave the verdict at valid, so each is turned into a failure: the engine's own
  // files should give none.
  for (const std::string& warning : result.warnings) ADD_FAILURE() << "warning: " << warning;
  // The cases below write at fixed places up to interval 128. This makes sure they are inside the
  // file before bytes are indexed there.
  ASSERT_GT(result.summary.fileSize, pst::AllocationMap::IntervalStart(129));

  const Bytes original = ReadFileBytes(path);
  // Interval 128 starts with its AMap page, then a PMap page, as 128 is a multiple of 8, and then
  // the FMap: two pages in.
  const uint64_t fmap = pst::AllocationMap::IntervalStart(128) + 2 * pst::kPageSize;
  const struct {
    const char* name;
    // Each offset picks a page by its place in an interval: the PMap is the second page of
    // interval 8, and byte 1 of interval 3's AMap page is padding in the ANSI layout, which
    // Unicode pages don't have.
    uint64_t at;
    const char* expected;
  } cases[] = {
      {"FMap page", fmap + 100, "FMap page at"},
      {"PMap page", pst::AllocationMap::IntervalStart(8) + pst::kPageSize + 7, "PMap page at"},
      {"AMap page padding", pst::AllocationMap::IntervalStart(3) + 1, "AMap page at"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = original;
    // The page isn't sealed again, and each case starts from the original, so exactly one byte
    // differs from a file that has just passed.
    bytes[c.at] ^= 0x01;
    WriteFileBytes(path, bytes);
    result = CheckPstFile(path);
    EXPECT_EQ(result.verdict, Verdict::kInvalid) << result.message;
    EXPECT_NE(result.message.find(c.expected), std::string::npos) << result.message;
  }
}

// Outlook grows ANSI files by less than an AMap interval: their end may lie inside one.
TEST(PstCheckReferenceTest, AnsiFileMayEndInsideAnAMapInterval) {
  TempDir dir;
  const std::string path = dir / "ansi-end.pst";
  const Bytes original = ReadFileBytes(Reference("sample2.pst"));
  // ANSI ROOT at 0xA4: dwReserved, ibFileEof, ibAMapLast, cbAMapFree, ...; dwCRCPartial at 4
  // over the 471 bytes from 8.
  auto withEnd = [&](uint32_t eof) {
    Bytes bytes = original;
    // Only ever shortens: if the wanted end lies beyond the data, the size stays and the header
    // alone changes.
    bytes.resize(std::min<std::size_t>(bytes.size(), eof));
    // The recorded end is the second 4-byte field of the ROOT, so 0xA4 + 4. The checksum has to be
    // computed after it is written, since the range from byte 8 includes this field; otherwise the
    // header would be refused before the end is looked at.
    pst::Put32(&bytes[0xA8], eof);
    pst::Put32(&bytes[4], pst::ComputeCrc(&bytes[8], 471));
    WriteFileBytes(path, bytes);
    return CheckPstFile(path);
  };
  // sample2.pst uses nothing beyond 0x24000 of its one interval (0x4400 to 0x42400).
  auto result = withEnd(0x30000);
  // 0x30000 is past the last used byte and short of the interval's end at 0x42400, so nothing in
  // use is cut off.
  EXPECT_EQ(result.verdict, Verdict::kValid) << result.message;
  // Ends that leave no room for the interval's AMap page are damage, named as such (the check
  // of the last AMap's place once subtracted below zero here).
  for (uint32_t eof : {0x4400u, 0x4500u}) {
    // 0x4400 leaves no byte for the AMap page and 0x4500 leaves 256, half a page. Which verdict
    // comes out is left open; the message must name the recorded end.
    result = withEnd(eof);
    EXPECT_NE(result.verdict, Verdict::kValid) << std::hex << eof;
    EXPECT_NE(result.message.find("ibFileEof"), std::string::npos) << result.message;
  }
}

// Damage anywhere ends in a verdict, never a crash, a hang or a sanitizer report.
TEST_F(PstCheckTest, ByteDamageAnywhereEndsInAVerdict) {
  const Bytes original = ReadFileBytes(store_.path);
  const std::string path = *dir_ / "sweep.pst";
  std::size_t caught = 0;
  std::size_t runs = 0;
  // 509 is three less than a page, so the place within the page moves back by three bytes each
  // step: 0, 509, 506, 503. The sweep thus reaches entries, counts and trailers in turn instead of
  // one field over and over.
  for (std::size_t at = 0; at < original.size(); at += 509, ++runs) {
    Bytes bytes = original;
    // An XOR with a value other than zero changes the byte whatever it was, so no run checks an
    // intact file.
    bytes[at] ^= static_cast<uint8_t>(0x5A);
    WriteFileBytes(path, bytes);
    const auto result = CheckPstFile(path);
    if (result.verdict != Verdict::kValid) {
      ++caught;
      // A verdict without a reason would be of no use, so each failed check must come with a text.
      EXPECT_FALSE(result.message.empty()) << "offset " << at;
    }
  }
  // Most of a small file is free space, which no check covers; what is used must be caught.
  EXPECT_GT(caught, runs / 20);
}

// --- The program -----------------------------------------------------------------------------

struct ProgramRun {
  // Stays at -1 when the program could not be started, and is set to it when a signal ended the
  // program. No exit code expected below is negative, so either case fails the test.
  int status = -1;
  std::string output;
};

ProgramRun RunProgram(const std::string& path) {
  ProgramRun run;
  // Quotes keep spaces in the paths together; the paths must not contain a single quote
  // themselves. Standard error is merged in, because popen passes on standard output only and the
  // messages may go to either.
  const std::string command = std::string("'") + QV_PSTCHECK_PROGRAM + "' '" + path + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) run.output += buffer;
  // The output has been read to its end before this. pclose waits for the program and returns a
  // wait status, which has to be unpacked to get the exit code.
  const int raw = ::pclose(pipe);
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return run;
}

TEST_F(PstCheckTest, ProgramExitCodes) {
  const ProgramRun ok = RunProgram(store_.path);
  EXPECT_EQ(ok.status, 0) << ok.output;
  // Searching backwards from position 0 can match only at the very start, so this tests for a
  // prefix.
  EXPECT_EQ(ok.output.rfind("OK ", 0), 0u) << ok.output;

  const std::string damaged = Copy("program-damaged.pst");
  Bytes bytes = ReadFileBytes(damaged);
  // The position is looked up in the copy on disk, still intact at this point; the changed bytes
  // are written after it.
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
  // Files not closed cleanly have an exit code of their own, so a script can tell them from
  // damaged ones, which give 1.
  EXPECT_EQ(maps.status, 3) << maps.output;
  EXPECT_NE(maps.output.find("allocation maps not valid"), std::string::npos) << maps.output;

  // A warning is printed and leaves the file valid.
  const std::string stale = Copy("program-stale.pst");
  bytes = ReadFileBytes(stale);
  RewriteHeader(bytes, [](pst::Header& h) { h.root.cbAMapFree += 64; });
  WriteFileBytes(stale, bytes);
  const ProgramRun warned = RunProgram(stale);
  // The exit code is that of a valid file, so a caller that wants to know of warnings has to read
  // the output.
  EXPECT_EQ(warned.status, 0) << warned.output;
  EXPECT_NE(warned.output.find("WARNING " + stale + ": header: cbAMapFree is"), std::string::npos)
      << warned.output;
  EXPECT_NE(warned.output.find("OK " + stale), std::string::npos) << warned.output;

  const ProgramRun missing = RunProgram(*dir_ / "no-such.pst");
  // Exit code 2 is for a file that couldn't be checked at all, apart from 1 for one that was
  // checked and found damaged.
  EXPECT_EQ(missing.status, 2) << missing.output;
  EXPECT_NE(missing.output.find("cannot open"), std::string::npos) << missing.output;
}

}  // namespace

// Files Outlook wrote: our reader walks their folders and reads their messages, attachments and
// embedded messages; the size rules we write by are the ones Outlook's values follow; files we
// cannot open are refused with a clear reason.
#include <gtest/gtest.h>

#include "MessagingTestUtil.h"

namespace msg_test {
namespace {

// The second argument of Open asks for read-only, so a test cannot change a reference file. A
// failed open is recorded here without ending the test and comes back as null; the caller has to
// assert the pointer before it uses it.
std::unique_ptr<PstStore> OpenReference(const std::string& name) {
  std::string error;
  auto store = PstStore::Open(ReferenceFile(name), false, error);
  EXPECT_TRUE(store) << name << ": " << error;
  return store;
}

// Every message of a store, read in full.
std::vector<std::pair<NID, MessageData>> AllMessages(PstStore& store) {
  std::vector<std::pair<NID, MessageData>> out;
  std::string error;
  // Messages are reached through each folder's contents table, so an embedded message gets no
  // entry of its own. A row that fails to read is recorded as a failure and still appended, which
  // keeps one entry for each listed row.
  EXPECT_TRUE(store.WalkFolders(
      store.RootFolder(),
      [&](const FolderInfo& folder, int) {
        std::vector<TableRow> rows;
        EXPECT_TRUE(store.ListContents(folder.nid, rows, error)) << error;
        for (const auto& row : rows) {
          MessageData m;
          EXPECT_TRUE(store.ReadMessage(row.rowId, m, error)) << error;
          out.emplace_back(row.rowId, std::move(m));
        }
        return true;
      },
      error))
      << error;
  return out;
}

TEST(MessagingReferenceFiles, ReadsAMessageWithAnAttachment) {
  auto store = OpenReference("sample1.pst");
  ASSERT_TRUE(store);
  std::string error;
  NID folder = 0;
  // FindSubfolder also succeeds when no child has the name and then gives 0, so success and a
  // non-zero id are checked apart.
  ASSERT_TRUE(store->FindSubfolder(store->IpmSubtree(), "SAMPLE1", folder, error)) << error;
  ASSERT_NE(folder, 0u);
  FolderInfo info;
  ASSERT_TRUE(store->GetFolder(folder, info, error)) << error;
  EXPECT_EQ(info.containerClass, "IPF.Note");
  EXPECT_EQ(info.contentCount, 1);
  std::vector<TableRow> rows;
  ASSERT_TRUE(store->ListContents(folder, rows, error)) << error;
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(SubjectText(GetText(rows[0].values, TagId(PidTagSubject))), "Here is a sample message");
  MessageData m;
  ASSERT_TRUE(store->ReadMessage(rows[0].rowId, m, error)) << error;
  EXPECT_NE(GetText(m.props, TagId(PidTagBody)).find("It’s my daughter"), std::string::npos);
  ASSERT_EQ(m.recipients.size(), 1u);
  EXPECT_EQ(GetText(m.recipients[0], TagId(PidTagDisplayName)), "Terry Mahaffey");
  EXPECT_EQ(GetLong(m.recipients[0], PidTagRecipientType), MAPI_TO);
  ASSERT_EQ(m.attachments.size(), 1u);
  const auto& a = m.attachments[0];
  EXPECT_EQ(GetText(a.props, TagId(PidTagAttachLongFilename)), "leah_thumper.jpg");
  // The exact size is asserted first because the next two lines index into the data.
  ASSERT_EQ(a.data.size(), 93142u);
  EXPECT_EQ(a.data[0], 0xFF);  // a JPEG
  EXPECT_EQ(a.data[1], 0xD8);
  // Outlook's named properties resolve by name: PidLidCategories is the string "Keywords" of
  // PS_PUBLIC_STRINGS.
  const PropValue* keywords = store->FindNamedValue(m.props, PropertyName::String(PS_PUBLIC_STRINGS, "Keywords"),
                                                    PT_MV_UNICODE);
  ASSERT_TRUE(keywords);
  EXPECT_EQ(*keywords, PropValue::MvUnicode({"Green Category", "Blue Category"}));
}

TEST(MessagingReferenceFiles, ReadsAnEmbeddedMessage) {
  auto store = OpenReference("submessage.pst");
  ASSERT_TRUE(store);
  const auto messages = AllMessages(*store);
  // One entry means the embedded message was not listed as a message of the folder; the rest of
  // the test reaches it through the attachment.
  ASSERT_EQ(messages.size(), 1u);
  const MessageData& m = messages[0].second;
  ASSERT_EQ(m.attachments.size(), 1u);
  EXPECT_EQ(GetLong(m.attachments[0].props, PidTagAttachMethod), ATTACH_EMBEDDED_MSG);
  ASSERT_TRUE(m.attachments[0].embedded);
  const MessageData& inner = *m.attachments[0].embedded;
  EXPECT_EQ(SubjectText(GetText(inner.props, TagId(PidTagSubject))), "This is an embedded message");
  EXPECT_NE(GetText(inner.props, TagId(PidTagBody)).find("body of an embedded message"), std::string::npos);
  ASSERT_EQ(inner.recipients.size(), 1u);
}

// The rules MessageNode.h gives for PidTagMessageSize and PidTagAttachSize reproduce the values
// Outlook stored.
void ExpectSizesFollowTheRules(const MessageData& m, INodeSource& node) {
  // The message's size is the sum of the data blocks of its node and of each sub-node below it, at
  // any depth. Blocks of 100 and 50 bytes and one sub-node of 30 give 180. The inner function is a
  // std::function because it has to name itself to recurse.
  const uint64_t size = [&] {
    std::function<uint64_t(INodeSource&)> total = [&](INodeSource& n) {
      std::vector<Bytes> blocks;
      std::vector<NID> subs;
      std::string error;
      EXPECT_TRUE(n.ReadBlocks(blocks, error) && n.ListSubnodes(subs, error)) << error;
      uint64_t sum = 0;
      for (const auto& b : blocks) sum += b.size();
      for (NID sub : subs) {
        auto child = n.OpenSubnode(sub, error);
        if (child) sum += total(*child);
      }
      return sum;
    };
    return total(node);
  }();
  EXPECT_EQ(static_cast<uint64_t>(GetLong(m.props, PidTagMessageSize)), size);
  for (const auto& a : m.attachments) {
    // An attachment's size is its data plus the value sizes of its properties, and
    // PidTagAttachSize is one of them, so it counts its own four bytes. Data of 1000 bytes and
    // properties of 60, those four included, give 1060.
    uint64_t attachSize = a.data.size();
    for (const auto& [tag, value] : a.props) attachSize += ValueSize(value);
    EXPECT_EQ(static_cast<uint64_t>(GetLong(a.props, PidTagAttachSize)), attachSize);
  }
}

TEST(MessagingReferenceFiles, OutlooksSizesFollowOurRules) {
  for (const char* name : {"sample1.pst", "submessage.pst"}) {
    SCOPED_TRACE(name);
    auto store = OpenReference(name);
    ASSERT_TRUE(store);
    for (const auto& [nid, m] : AllMessages(*store)) {
      std::string error;
      // The node is opened by the message's id and its blocks are summed directly, so the expected
      // size does not come from ReadMessage.
      auto node = store->Ndb().OpenNode(nid, error);
      ASSERT_TRUE(node) << error;
      ExpectSizesFollowTheRules(m, *node);
      // The embedded message's own size, and the PT_OBJECT's, follow the same rule.
      for (const auto& a : m.attachments) {
        // Only an attachment with an embedded message goes on, since the data object looked up
        // next is dereferenced at once.
        if (!a.embedded) continue;
        const ObjectRef* ref = FindProp(a.props, PidTagAttachDataObject)->Get<ObjectRef>();
        ASSERT_TRUE(ref);
        EXPECT_EQ(static_cast<int32_t>(ref->size), GetLong(a.embedded->props, PidTagMessageSize));
      }
    }
  }
}

// Each file gets its own error string, so the reason given for the first cannot satisfy the check
// of the second. Only a word of the reason is compared, which leaves the rest of the message free
// to change.
TEST(MessagingReferenceFiles, RefusesWhatItCannotOpenWithAReason) {
  const struct {
    const char* file;
    const char* reason;
  } cases[] = {
      {"test_unicode.pst", "password"},
      {"test_ansi.pst", "password"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(PstStore::Open(ReferenceFile(c.file), false, error)) << c.file;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.file << ": " << error;
  }
}

}  // namespace
}  // namespace msg_test

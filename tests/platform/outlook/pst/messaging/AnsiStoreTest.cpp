// ANSI stores read through the same API as Unicode ones, and 8-bit texts come out as UTF-8 in the
// code page their message names.
#include <gtest/gtest.h>

#include "MessagingTestUtil.h"
#include "platform/outlook/pst/ltp/Ltp.h"

namespace msg_test {
namespace {

// A failed open is recorded as a test failure but does not stop the test: the caller gets a null
// store and must assert on it before use. The helper does not check the format, so it opens
// Unicode files as well.
std::unique_ptr<PstStore> OpenAnsi(const std::string& name, const std::string& password = {}) {
  OpenOptions options;
  options.password = password;
  OpenError why = OpenError::kNone;
  std::string error;
  auto store = PstStore::Open(ReferenceFile(name), options, why, error);
  EXPECT_TRUE(store) << name << ": " << error;
  // This pins the reason to kNone after a successful open. When the open fails, the value is
  // compared with itself, so only the check above reports the failure.
  EXPECT_EQ(why, store ? OpenError::kNone : why);
  return store;
}

// The one message of the folder of that name below the IPM subtree.
MessageData OnlyMessage(PstStore& store, const std::string& folderName, NID* nid = nullptr) {
  std::string error;
  NID folder = 0;
  EXPECT_TRUE(store.FindSubfolder(store.IpmSubtree(), folderName, folder, error)) << error;
  std::vector<TableRow> rows;
  EXPECT_TRUE(store.ListContents(folder, rows, error)) << error;
  MessageData m;
  // With any other count there is no single message to pick, so the caller gets an empty
  // MessageData and its nid keeps the value it had. The return also keeps rows[0] from being read
  // on an empty list.
  if (rows.size() != 1) {
    ADD_FAILURE() << folderName << " holds " << rows.size() << " messages";
    return m;
  }
  EXPECT_TRUE(store.ReadMessage(rows[0].rowId, m, error)) << error;
  if (nid) *nid = rows[0].rowId;
  return m;
}

TEST(AnsiStore, ReadsTheSampleMessageAsItsUnicodeTwinReadsIt) {
  // sample2.pst is the ANSI twin of sample1.pst: the same message, saved by Outlook in each
  // format.
  auto ansi = OpenAnsi("sample2.pst");
  auto unicode = OpenAnsi("sample1.pst");
  ASSERT_TRUE(ansi && unicode);
  EXPECT_TRUE(ansi->IsAnsi());
  EXPECT_FALSE(unicode->IsAnsi());
  EXPECT_FALSE(ansi->HasPassword());
  EXPECT_EQ(ansi->DisplayName(), "sample2");
  std::string error;
  NID folder = 0;
  ASSERT_TRUE(ansi->FindSubfolder(ansi->IpmSubtree(), "Sample2", folder, error)) << error;
  FolderInfo info;
  ASSERT_TRUE(ansi->GetFolder(folder, info, error)) << error;
  EXPECT_EQ(info.containerClass, "IPF.Note");
  EXPECT_EQ(info.contentCount, 1);
  std::vector<TableRow> rows;
  ASSERT_TRUE(ansi->ListContents(folder, rows, error)) << error;
  ASSERT_EQ(rows.size(), 1u);
  // The contents table's 8-bit subject comes out as text, as the Unicode one does.
  EXPECT_EQ(SubjectText(GetText(rows[0].values, TagId(PidTagSubject))), "Here is a sample message");

  NID nid = 0;
  const MessageData a = OnlyMessage(*ansi, "Sample2", &nid);
  const MessageData u = OnlyMessage(*unicode, "Sample1");
  // The lookup goes by property id, without the type, because the two stores hold the same text
  // under different types: the ANSI message keeps its subject under PT_STRING8.
  for (uint16_t id : {TagId(PidTagSubject), TagId(PidTagSenderName), TagId(PidTagMessageClass)}) {
    EXPECT_EQ(GetText(a.props, id), GetText(u.props, id)) << std::hex << id;
  }
  // Reading turns the text into UTF-8 but leaves the tag's type as stored, so code that looks for
  // the Unicode tag alone would miss this subject.
  EXPECT_EQ(a.props.count(MakeTag(TagId(PidTagSubject), PT_STRING8)), 1u);
  EXPECT_NE(GetText(a.props, TagId(PidTagBody)).find("It's my daughter and our puppy."), std::string::npos);
  ASSERT_EQ(a.recipients.size(), 1u);
  ASSERT_EQ(u.recipients.size(), 1u);
  EXPECT_EQ(GetText(a.recipients[0], TagId(PidTagDisplayName)), "Terry Mahaffey");
  EXPECT_EQ(GetText(a.recipients[0], TagId(PidTagEmailAddress)),
            GetText(u.recipients[0], TagId(PidTagEmailAddress)));
  EXPECT_EQ(GetLong(a.recipients[0], PidTagRecipientType), MAPI_TO);
  ASSERT_EQ(a.attachments.size(), 1u);
  ASSERT_EQ(u.attachments.size(), 1u);
  EXPECT_EQ(GetText(a.attachments[0].props, TagId(PidTagAttachLongFilename)), "leah_thumper.jpg");
  EXPECT_EQ(Sha(a.attachments[0].data), Sha(u.attachments[0].data));
  // Equal hashes would also come from two empty attachments; the exact size rules that out.
  EXPECT_EQ(a.attachments[0].data.size(), 93142u);
  // Named properties resolve by name in an ANSI store too: its keywords are 8-bit texts.
  const PropValue* keywords =
      ansi->FindNamedValue(a.props, PropertyName::String(PS_PUBLIC_STRINGS, "Keywords"), PT_MV_STRING8);
  ASSERT_TRUE(keywords);
  EXPECT_EQ(*keywords, PropValue::MvString8({"Green Category", "Red Category"}));
  EXPECT_EQ(GetLong(a.props, PidTagMessageSize), 103861);
  // The low five bits of a node id are its type and the rest its index: 0x200024 is type 4, a
  // normal message, with index 0x10001.
  EXPECT_EQ(nid, 0x200024u);
}

TEST(AnsiStore, WalksEveryFolderOfBothAnsiFiles) {
  const struct {
    const char* file;
    const char* password;
    std::vector<std::string> folders;  // below the IPM subtree
  } cases[] = {
      {"sample2.pst", "", {"Deleted Items", "Sample2"}},
      {"test_ansi.pst", "test", {"Deleted Items", "Folder"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto store = OpenAnsi(c.file, c.password);
    ASSERT_TRUE(store);
    std::vector<std::string> names;
    // The vectors are compared whole, so a missing folder, an extra one or a different order
    // fails.
    for (const auto& [path, node] : FolderTree(*store, store->IpmSubtree())) names.push_back(path);
    EXPECT_EQ(names, c.folders);
  }
  auto store = OpenAnsi("test_ansi.pst", "test");
  ASSERT_TRUE(store);
  const MessageData post = OnlyMessage(*store, "Folder");
  EXPECT_EQ(GetText(post.props, TagId(PidTagMessageClass)), "IPM.Post");
  EXPECT_EQ(SubjectText(GetText(post.props, TagId(PidTagSubject))), "Post");
}

// A message node whose 8-bit texts are stored in the code pages it names: the message's own, its
// recipients' and attachments' (which follow the message), and an embedded message's own.
NodeContent MessageIn(uint32_t codePage, const std::string& subject, NodeContent* embedded,
                      bool namesItsCodePage = true) {
  std::string error;
  LtpWriteOptions write;
  // The same options go into each write below, so the message, its recipients and its attachment
  // share one code page. The embedded node was built by its own call and keeps the page it was
  // given there.
  write.codePage = codePage;
  PropertyMap props;
  // The subject is passed in as UTF-8; the writer encodes it in write.codePage.
  props[MakeTag(TagId(PidTagSubject), PT_STRING8)] = PropValue::String8(subject);
  if (namesItsCodePage) props[PidTagMessageCodepage] = PropValue::Long(static_cast<int32_t>(codePage));
  NodeContent message;
  EXPECT_TRUE(WritePropertyContext(props, message, error, write)) << error;
  TableRow recipient{0, 1, {{MakeTag(TagId(PidTagDisplayName), PT_STRING8), PropValue::String8(subject)}}};
  EXPECT_TRUE(WriteTableContext({MakeTag(TagId(PidTagDisplayName), PT_STRING8)}, {recipient},
                                message.subnodes[NID_RECIPIENT_TABLE], error, write))
      << error;
  // Without an embedded message the node gets no attachment table at all, so the reader must
  // accept a message that lacks one.
  if (!embedded) return message;
  // Both ids use index 0x401 and differ only in their type bits, so they stay distinct.
  const NID attachNid = MakeNid(kNidTypeAttachment, 0x401);
  const NID innerNid = MakeNid(kNidTypeNormalMessage, 0x401);
  PropertyMap attach;
  attach[PidTagAttachMethod] = PropValue::Long(ATTACH_EMBEDDED_MSG);
  // The object value refers to the embedded message by node id, so the attachment's subnodes must
  // hold a node under that same innerNid.
  attach[PidTagAttachDataObject] = PropValue::Object(innerNid, 1);
  attach[MakeTag(TagId(PidTagAttachLongFilename), PT_STRING8)] = PropValue::String8(subject + ".msg");
  NodeContent attachment;
  // The embedded node is copied, so the caller's own stays intact. The property context is then
  // written into this same attachment and must leave its subnodes in place.
  attachment.subnodes[innerNid] = *embedded;
  EXPECT_TRUE(WritePropertyContext(attach, attachment, error, write)) << error;
  // The row id is what ties the table row to the attachment's node: it must equal the key under
  // which the attachment is stored in the message's subnodes below.
  TableRow row{attachNid, 1, {{PidTagAttachMethod, PropValue::Long(ATTACH_EMBEDDED_MSG)}}};
  EXPECT_TRUE(WriteTableContext(AttachmentTemplateColumns(), {row}, message.subnodes[NID_ATTACHMENT_TABLE],
                                error, write))
      << error;
  message.subnodes[attachNid] = std::move(attachment);
  return message;
}

TEST(CodePages, AMessageAndItsPartsAreReadInTheCodePagesTheyName) {
  // The inner message is built first because the outer one copies it.
  NodeContent greek = MessageIn(1253, "Γειά σου", nullptr);
  const NodeContent russian = MessageIn(1251, "Привет", &greek);
  MemoryNodeSource node(MakeNid(kNidTypeNormalMessage, 0x400), russian);
  MessageData m;
  std::string error;
  // The fallback of 1252 matches neither message and has no Cyrillic or Greek letters, so the
  // texts come out right only if the named pages win over it.
  ASSERT_TRUE(ReadMessageNode(node, m, error, 1252)) << error;
  EXPECT_EQ(GetText(m.props, TagId(PidTagSubject)), "Привет");
  ASSERT_EQ(m.recipients.size(), 1u);
  // The recipient row names no code page itself; it is read in 1251 because its message says so.
  EXPECT_EQ(GetText(m.recipients[0], TagId(PidTagDisplayName)), "Привет");
  ASSERT_EQ(m.attachments.size(), 1u);
  EXPECT_EQ(GetText(m.attachments[0].props, TagId(PidTagAttachLongFilename)), "Привет.msg");
  ASSERT_TRUE(m.attachments[0].embedded);
  EXPECT_EQ(GetText(m.attachments[0].embedded->props, TagId(PidTagSubject)), "Γειά σου");
  // The inner recipient follows the inner message's 1253, not the 1251 of the message around it.
  EXPECT_EQ(GetText(m.attachments[0].embedded->recipients[0], TagId(PidTagDisplayName)), "Γειά σου");

  // A message that names no code page is read in the store's.
  const NodeContent polish = MessageIn(1250, "Zażółć", nullptr, false);
  MemoryNodeSource plain(MakeNid(kNidTypeNormalMessage, 0x420), polish);
  MessageData p;
  ASSERT_TRUE(ReadMessageNode(plain, p, error, 1250)) << error;
  EXPECT_EQ(GetText(p.props, TagId(PidTagSubject)), "Zażółć");
  EXPECT_EQ(GetText(p.recipients[0], TagId(PidTagDisplayName)), "Zażółć");
  // The same bytes read in the wrong page show that the fallback is really used: 0xBF is "ż" in
  // 1250 but "¿" in 1252, so the subject becomes "Za¿ó³æ".
  ASSERT_TRUE(ReadMessageNode(plain, p, error, 1252)) << error;
  EXPECT_NE(GetText(p.props, TagId(PidTagSubject)), "Zażółć");
}

}  // namespace
}  // namespace msg_test

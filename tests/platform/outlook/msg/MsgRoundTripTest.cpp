// A message written as an MSG file and read back is the same message, in both file forms.
#include <gtest/gtest.h>

#include "tests/platform/outlook/msg/MsgTestUtil.h"
#include "tests/support/TestSupport.h"

namespace msgfile_test {
namespace {

// Writes messages with the MSG writer, reads them back with the MSG reader and compares the
// results, going through files as well as memory. The expected side is usually not the input
// itself but AsStored's prediction of it, since a trip through a file changes text types and adds
// properties. Two tests feed the reader compound files built by hand, to reach input that the
// writer would not produce. The last ones cover refusals: nesting that is too deep, too many
// recipients or attachments, and writes that fail midway or have no folder to go to.
struct Form {
  const char* name;
  bool unicode;
};
// The name serves both as the trace label and as the file name, so it must stay unique and valid
// in a path.
constexpr Form kForms[] = {{"Unicode", true}, {"8-bit", false}};

TEST(MsgRoundTrip, KeepsTheWholeMessage) {
  testing_support::TempDir dir;
  const mapi::ItemMessage sample = SampleMessage();
  for (const Form& form : kForms) {
    SCOPED_TRACE(form.name);
    const std::string path = dir / (std::string(form.name) + ".msg");
    std::string error;
    ASSERT_TRUE(msgfile::WriteMsgFile(sample, path, form.unicode, error)) << error;
    mapi::ItemMessage back;
    ASSERT_TRUE(msgfile::ReadMsgFile(path, back, error)) << error;
    // A comparison with the sample itself would fail: the 8-bit form turns texts into PT_STRING8
    // and adds code page 1252 to each message, and the Unicode form adds property 0x340D at the
    // top.
    ExpectSameMessage(AsStored(sample.data, form.unicode), back.data, "message");
    EXPECT_EQ(back.names.size(), 3u);
    // Looking names up by their old ids works only because the sample uses 0x8000 to 0x8002
    // without gaps, so the writer's renumbering gives the same ids again. A sample with gaps would
    // need a lookup by name.
    for (const auto& [id, name] : sample.names) {
      SCOPED_TRACE(id);
      // Must stop here when the id is missing, because the operator[] below would quietly insert
      // an empty name.
      ASSERT_TRUE(back.names.count(id));
      EXPECT_EQ(back.names[id].guid, name.guid);
      EXPECT_EQ(back.names[id].isString, name.isString);
      EXPECT_EQ(back.names[id].lid, name.lid);
      EXPECT_EQ(back.names[id].name, name.name);
    }
  }
}

TEST(MsgRoundTrip, InMemoryFormIsTheFileForm) {
  testing_support::TempDir dir;
  const mapi::ItemMessage sample = SampleMessage(5000);
  std::string error;
  Bytes bytes;
  ASSERT_TRUE(msgfile::WriteMsgBytes(sample, true, bytes, error)) << error;
  ASSERT_TRUE(msgfile::WriteMsgFile(sample, dir / "a.msg", true, error)) << error;
  // Byte equality also requires that two writes of the same message give identical output, so the
  // writer may not put anything into the file that varies from run to run.
  EXPECT_TRUE(bytes == testing_support::ReadFileBytes(dir / "a.msg"));
  mapi::ItemMessage back;
  ASSERT_TRUE(msgfile::ReadMsgBytes(bytes, back, error)) << error;
  ExpectSameMessage(AsStored(sample.data, true), back.data, "message");
}

// Texts of an 8-bit file: what Windows-1252 holds survives, the rest becomes "?".
TEST(MsgRoundTrip, EightBitTextsKeepWhatWindows1252Holds) {
  // Each character outside the code page becomes one "?", however many UTF-8 bytes it has: the
  // third text turns into three, one and two of them, with its spaces kept.
  const struct {
    const char* text;
    const char* back;
  } cases[] = {
      {"plain ASCII", "plain ASCII"},
      {"Grüße, œuvre, € 5 – „quoted“", "Grüße, œuvre, € 5 – „quoted“"},
      {"Ана ✓ 日本", "??? ? ??"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    mapi::ItemMessage m;
    m.data.props[PidTagSubject] = PropValue::Unicode(c.text);
    m.data.props[MakeTag(0x6610, PT_MV_UNICODE)] = PropValue::MvUnicode({c.text, "x"});
    Bytes bytes;
    std::string error;
    ASSERT_TRUE(msgfile::WriteMsgBytes(m, false, bytes, error)) << error;
    mapi::ItemMessage back;
    ASSERT_TRUE(msgfile::ReadMsgBytes(bytes, back, error)) << error;
    // GetText takes an id without a type, so it says nothing about how the text was stored. The
    // next check pins the type to PT_STRING8.
    EXPECT_EQ(GetText(back.data.props, TagId(PidTagSubject)), c.back);
    EXPECT_TRUE(FindProp(back.data.props, MakeTag(TagId(PidTagSubject), PT_STRING8)));
    const PropValue* mv = FindProp(back.data.props, MakeTag(0x6610, PT_MV_STRING8));
    ASSERT_TRUE(mv);
    EXPECT_EQ(*mv->Get<std::vector<std::string>>(), (std::vector<std::string>{c.back, "x"}));
  }
}

// Named ids are numbered anew from 0x8000 in the file; the names stay with their values, and a
// property without a name (or one that only points into a store) is left out.
TEST(MsgRoundTrip, NamedPropertiesTravelByName) {
  mapi::ItemMessage m;
  m.data.props[MakeTag(0x8123, PT_LONG)] = PropValue::Long(7);
  m.data.props[MakeTag(0x8005, PT_UNICODE)] = PropValue::Unicode("by string");
  m.data.props[MakeTag(0x8200, PT_LONG)] = PropValue::Long(9);  // no name
  m.data.props[MakeTag(0x0E20, PT_OBJECT)] = PropValue::Object(0x1234, 10);
  m.data.recipients.push_back(MakeSmtpRecipient("R", "r@example.org", MAPI_TO));
  // The recipient uses the same named id as the message, so both must be renumbered through one
  // shared mapping.
  m.data.recipients[0][MakeTag(0x8123, PT_LONG)] = PropValue::Long(8);
  m.names[0x8123] = NumericName(kPsetidCommon, 0x8580);
  m.names[0x8005] = StringName(kPsPublicStrings, "Zuständig");
  m.names[0x8300] = NumericName(kPsetidCommon, 0x1);  // a name nobody uses
  Bytes bytes;
  std::string error;
  ASSERT_TRUE(msgfile::WriteMsgBytes(m, true, bytes, error)) << error;
  mapi::ItemMessage back;
  ASSERT_TRUE(msgfile::ReadMsgBytes(bytes, back, error)) << error;

  // Three names went in, but 0x8300 belongs to no property and is dropped.
  ASSERT_EQ(back.names.size(), 2u);
  std::map<std::string, uint16_t> idOf;
  // New ids are looked up by name, with numeric names keyed by their decimal text: 0x8580 becomes
  // "34176".
  for (const auto& [id, name] : back.names) idOf[name.isString ? name.name : std::to_string(name.lid)] = id;
  ASSERT_TRUE(idOf.count("Zuständig") && idOf.count(std::to_string(0x8580)));
  // 0x8005 is lower than 0x8123, so the string name comes first although its property was added
  // second.
  EXPECT_EQ(idOf["Zuständig"], 0x8000);  // in the order of the old ids
  EXPECT_EQ(idOf[std::to_string(0x8580)], 0x8001);
  EXPECT_EQ(GetText(back.data.props, idOf["Zuständig"]), "by string");
  EXPECT_EQ(GetLong(back.data.props, MakeTag(idOf[std::to_string(0x8580)], PT_LONG)), 7);
  EXPECT_EQ(GetLong(back.data.recipients.at(0), MakeTag(idOf[std::to_string(0x8580)], PT_LONG)), 8);
  // Sweeps what is left: the object property must be gone, and so must 0x8200, which would show up
  // as an id from 0x8000 on without a name.
  for (const auto& [tag, value] : back.data.props) {
    EXPECT_NE(TagType(tag), PT_OBJECT) << TagText(tag);
    EXPECT_TRUE(TagId(tag) < 0x8000 || back.names.count(TagId(tag))) << TagText(tag);
  }
}

// PT_STRING8 texts are read in the message's code page: PidTagMessageCodepage before
// PidTagInternetCodepage, the embedding message's before Windows-1252.
TEST(MsgRoundTrip, EightBitTextsFollowTheMessageCodePage) {
  const PropTag subject8 = MakeTag(0x0037, PT_STRING8);
  const PropTag messageCp = MakeTag(0x3FFD, PT_LONG);
  const PropTag internetCp = MakeTag(0x3FDE, PT_LONG);
  const Bytes cyrillic1251 = {0xCF, 0xF0, 0xE8};            // "При" in Windows-1251
  const Bytes utf8 = {0xD0, 0x9F, 0xD1, 0x80, 0xD0, 0xB8};  // "При" in UTF-8
  // The "MessageCodepageWins" case lists the Internet code page first, so a reader that simply
  // took the first one in the file would fail.
  const struct {
    const char* name;
    std::vector<std::pair<PropTag, uint64_t>> codePages;
    Bytes text;
    const char* expected;
  } cases[] = {
      {"MessageCodepage", {{messageCp, 1251}}, cyrillic1251, "При"},
      {"InternetCodepage", {{internetCp, 65001}}, utf8, "При"},
      {"MessageCodepageWins", {{internetCp, 65001}, {messageCp, 1251}}, cyrillic1251, "При"},
      {"Default1252", {}, cyrillic1251, "Ïðè"},
      {"UnknownCodePageReadAs1252", {{messageCp, 4242}}, cyrillic1251, "Ïðè"},
      {"TerminatorIgnored", {{messageCp, 1251}}, Bytes{0xCF, 0xF0, 0xE8, 0x00}, "При"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto entries = c.codePages;
    // The entry's size counts a terminator that the stream itself does not hold: three bytes of
    // text are announced as 4.
    entries.emplace_back(subject8, c.text.size() + 1);
    // The same entries once more in an embedded message without code page of its own: it reads
    // its texts in the code page of the message that embeds it.
    auto innerEntries = std::vector<std::pair<PropTag, uint64_t>>{{subject8, c.text.size() + 1}};
    const std::string att = "__attach_version1.0_#00000000/";
    const std::string inner = att + "__substg1.0_3701000D/";
    // Header sizes depend on the place: 32 bytes for the top message, 8 for an attachment, 24 for
    // an embedded message. The top header announces one attachment, and the 0x3701000D entry leads
    // to the storage that holds the inner message.
    const Bytes file = BuildCompoundFile({
        {"__properties_version1.0", PropertyStream(32, 0, 1, entries)},
        {"__substg1.0_0037001E", c.text},
        {att + "__properties_version1.0", PropertyStream(8, 0, 0, {{0x37050003, 5}, {0x3701000D, 0xFFFFFFFF}})},
        {inner + "__properties_version1.0", PropertyStream(24, 0, 0, innerEntries)},
        {inner + "__substg1.0_0037001E", c.text},
    });
    mapi::ItemMessage back;
    std::string error;
    ASSERT_TRUE(msgfile::ReadMsgBytes(file, back, error)) << error;
    EXPECT_EQ(GetText(back.data.props, 0x0037), c.expected);
    ASSERT_EQ(back.data.attachments.size(), 1u);
    ASSERT_TRUE(back.data.attachments[0].embedded);
    // The inner message carries no code page entry, so this passes for "При" only if the reader
    // hands the outer code page down.
    EXPECT_EQ(GetText(back.data.attachments[0].embedded->props, 0x0037), c.expected);
  }
}

// What the message model cannot hold is passed over: types it does not know, objects other than
// embedded messages, and named properties the file gives no name for.
TEST(MsgRoundTrip, ReaderPassesOverWhatTheModelCannotHold) {
  // The file has no name mapping storage at all, so both ids from 0x8000 on are nameless, whether
  // their value sits in a stream or inline.
  const Bytes file = BuildCompoundFile({
      {"__properties_version1.0", PropertyStream(32, 0, 0,
                                                 {{0x00170003, 2},           // kept
                                                  {0x66000001, 0},           // PT_NULL
                                                  {0x660100FF, 0},           // no such type
                                                  {0x6602000D, 0xFFFFFFFF},  // an object
                                                  {0x8005001F, 4},           // no name in the file
                                                  {0x80060003, 1}})},        // no name either
      {"__substg1.0_8005001F", Utf16Le("ab")},
  });
  mapi::ItemMessage back;
  std::string error;
  ASSERT_TRUE(msgfile::ReadMsgBytes(file, back, error)) << error;
  // Comparing the whole map, not just the kept value, makes each property that slips through a
  // failure.
  EXPECT_EQ(back.data.props, (PropertyMap{{PidTagImportance, PropValue::Long(2)}}));
  EXPECT_TRUE(back.names.empty());
}

TEST(MsgRoundTrip, EmbeddingDepthIsLimited) {
  // Builds from the inside out: the innermost message is labelled with `levels`, and each pass
  // wraps it in an outer one. For 2, "level 2" goes into "level 1", and that into "level 0", which
  // ends up on top.
  auto nested = [](int levels) {
    mapi::ItemMessage m;
    MessageData inner;
    inner.props[PidTagSubject] = PropValue::Unicode("level " + std::to_string(levels));
    for (int i = levels - 1; i >= 0; --i) {
      MessageData outer;
      outer.props[PidTagSubject] = PropValue::Unicode("level " + std::to_string(i));
      outer.attachments.push_back(MakeEmbeddedAttachment(std::move(inner)));
      // Gives `inner` a value again after the move above emptied it, so the next pass can wrap it.
      inner = std::move(outer);
    }
    m.data = std::move(inner);
    return m;
  };
  std::string error;
  Bytes bytes;
  ASSERT_TRUE(msgfile::WriteMsgBytes(nested(msgfile::kMaxEmbeddingDepth), true, bytes, error)) << error;
  mapi::ItemMessage back;
  ASSERT_TRUE(msgfile::ReadMsgBytes(bytes, back, error)) << error;
  // A plain pointer is enough for the walk down, as `back` owns the whole chain and outlives it.
  const MessageData* at = &back.data;
  for (int i = 0; i < msgfile::kMaxEmbeddingDepth; ++i) {
    ASSERT_EQ(at->attachments.size(), 1u) << i;
    at = at->attachments[0].embedded.get();
    ASSERT_TRUE(at) << i;
  }
  EXPECT_EQ(GetText(at->props, 0x0037), "level " + std::to_string(msgfile::kMaxEmbeddingDepth));

  // One level more must be refused, which puts the limit exactly at kMaxEmbeddingDepth, with that
  // depth itself still allowed.
  EXPECT_FALSE(msgfile::WriteMsgBytes(nested(msgfile::kMaxEmbeddingDepth + 1), true, bytes, error));
  EXPECT_NE(error.find("deeper"), std::string::npos) << error;
}

TEST(MsgRoundTrip, RefusesMoreRecipientsOrAttachmentsThanTheFormatHolds) {
  mapi::ItemMessage m;
  // Empty recipients are enough, since only their number is tested.
  m.data.recipients.resize(msgfile::kMaxRecipients + 1);
  Bytes bytes;
  std::string error;
  EXPECT_FALSE(msgfile::WriteMsgBytes(m, true, bytes, error));
  EXPECT_NE(error.find("2048"), std::string::npos) << error;
  // Without this the second write would fail because of the recipients again and prove nothing
  // about attachments.
  m.data.recipients.clear();
  m.data.attachments.resize(msgfile::kMaxAttachments + 1);
  EXPECT_FALSE(msgfile::WriteMsgBytes(m, true, bytes, error));
}

// A failed write leaves the folder as it was: the old file whole, no temporary file.
TEST(MsgRoundTrip, FailedWriteLeavesNoTrace) {
  testing_support::TempDir dir;
  const std::string path = dir / "kept.msg";
  std::string error;
  mapi::ItemMessage good;
  good.data.props[PidTagSubject] = PropValue::Unicode("old");
  ASSERT_TRUE(msgfile::WriteMsgFile(good, path, true, error)) << error;
  const Bytes before = testing_support::ReadFileBytes(path);

  mapi::ItemMessage bad;
  // The message is refused for its content while the path is good, so a writer that opened or
  // emptied the target first would destroy the old file.
  bad.data.recipients.resize(msgfile::kMaxRecipients + 1);
  EXPECT_FALSE(msgfile::WriteMsgFile(bad, path, true, error));
  EXPECT_NE(error.find(path), std::string::npos) << error;
  EXPECT_TRUE(testing_support::ReadFileBytes(path) == before);
  // Listing the whole folder also catches a temporary file left under some other name.
  EXPECT_EQ(testing_support::ListNames(dir.path()), std::vector<std::string>{"kept.msg"});

  // Here the message is good and the path is not, so the failure comes from the file system. The
  // listing below also shows that the missing folder was not created.
  EXPECT_FALSE(msgfile::WriteMsgFile(good, dir / "no-such-folder/x.msg", true, error));
  EXPECT_NE(error.find("no-such-folder"), std::string::npos) << error;
  EXPECT_EQ(testing_support::ListNames(dir.path()), std::vector<std::string>{"kept.msg"});
}

}  // namespace
}  // namespace msgfile_test

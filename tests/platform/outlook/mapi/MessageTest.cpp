#include "platform/outlook/mapi/Message.h"

#include <gtest/gtest.h>

#include "platform/outlook/mapi/OneOffEntryId.h"
#include "platform/outlook/mapi/PropTags.h"
#include "platform/outlook/mapi/ValueBytes.h"

namespace {

using namespace mapi;

TEST(MessageAccessors, FindTextsAndNumbersWhateverTheirStoredForm) {
  PropertyMap props;
  props[PidTagSubject] = PropValue::Unicode("wide");
  props[MakeTag(TagId(PidTagBody), PT_STRING8)] = PropValue::String8("narrow");
  props[PidTagImportance] = PropValue::Long(2);
  props[MakeTag(TagId(PidTagSensitivity), PT_I8)] = PropValue::I8(3);  // not a PT_LONG

  EXPECT_EQ(GetText(props, TagId(PidTagSubject)), "wide");
  EXPECT_EQ(GetText(props, TagId(PidTagBody)), "narrow");
  EXPECT_EQ(GetText(props, TagId(PidTagDisplayName)), "");
  EXPECT_EQ(GetLong(props, PidTagImportance), 2);
  EXPECT_EQ(GetLong(props, PidTagSensitivity, -1), -1);
  EXPECT_EQ(FindProp(props, PidTagMessageClass), nullptr);
  ASSERT_NE(FindProp(props, PidTagImportance), nullptr);
}

TEST(MessageAccessors, SubjectTextDropsThePrefixMarker) {
  struct Case {
    const char* stored;
    const char* shown;
  };
  const Case cases[] = {
      {"\x01\x05RE: Hello", "RE: Hello"},
      {"\x01\xE2\x80\x83" "AW: Hallo", "AW: Hallo"},  // the counting character takes three UTF-8 bytes
      {"Plain", "Plain"},
      {"\x01", "\x01"},  // too short to carry a marker
  };
  for (const Case& c : cases) EXPECT_EQ(SubjectText(c.stored), c.shown) << c.stored;
}

TEST(MessageParts, SmtpRecipientCarriesItsAddressInItsEntryId) {
  const PropertyMap r = MakeSmtpRecipient("", "nobody@example.org", MAPI_CC);
  EXPECT_EQ(GetText(r, TagId(PidTagDisplayName)), "nobody@example.org");  // no name: the address
  EXPECT_EQ(GetLong(r, PidTagRecipientType), MAPI_CC);
  OneOffAddress back;
  ASSERT_TRUE(ReadOneOffEntryId(*FindProp(r, PidTagEntryId)->Get<Bytes>(), back));
  EXPECT_EQ(back.displayName, "nobody@example.org");
  EXPECT_EQ(back.addressType, "SMTP");
  EXPECT_EQ(back.address, "nobody@example.org");
}

TEST(MessageParts, AttachmentsAreNamedAfterTheirFileOrSubject) {
  const AttachmentData file = MakeFileAttachment("Quarterly report.xlsx", {1, 2}, "application/x", "cid1");
  EXPECT_EQ(GetText(file.props, TagId(PidTagAttachFilename)), "Quarte~1.xls");
  EXPECT_EQ(GetText(file.props, TagId(PidTagAttachExtension)), ".xlsx");
  EXPECT_EQ(GetLong(file.props, PidTagAttachMethod), ATTACH_BY_VALUE);

  MessageData inner;
  inner.props[PidTagSubject] = PropValue::Unicode("\x01\x04" "FW: news");
  const AttachmentData embedded = MakeEmbeddedAttachment(inner);
  EXPECT_EQ(GetText(embedded.props, TagId(PidTagDisplayName)), "FW: news");
  EXPECT_EQ(GetLong(embedded.props, PidTagAttachMethod), ATTACH_EMBEDDED_MSG);
  ASSERT_TRUE(embedded.embedded);
}

// A copied message takes its attachments' bytes along without copying them; a change to either
// copy's bytes leaves the other as it was.
TEST(MessageParts, CopiesShareAttachmentBytesUntilOneIsChanged) {
  MessageData original;
  original.attachments.push_back(MakeFileAttachment("big.bin", Bytes(1 << 20, 0x5A)));
  MessageData copy = original;
  ASSERT_EQ(copy.attachments[0].data.data(), original.attachments[0].data.data());

  copy.attachments[0].data.Mutable()[0] = 0x01;
  EXPECT_EQ(copy.attachments[0].data[0], 0x01);
  EXPECT_EQ(original.attachments[0].data[0], 0x5A);
  EXPECT_EQ(original.attachments[0].data.size(), std::size_t(1) << 20);

  MessageData second = original;
  second.attachments[0].data.clear();
  EXPECT_TRUE(second.attachments[0].data.empty());
  EXPECT_EQ(original.attachments[0].data.size(), std::size_t(1) << 20);
}

// A Unicode text's stored form is its UTF-16LE units: ASCII, other scripts, a code point beyond
// the basic plane (a surrogate pair) and bytes that are no UTF-8 (each made U+FFFD).
TEST(ValueBytes, UnicodeTextsAreStoredAsTheirUtf16Units) {
  struct Case {
    std::string text;
    Bytes stored;
  };
  const Case cases[] = {
      {"", {}},
      {"Ab", {'A', 0, 'b', 0}},
      {"a\xC3\xA9", {'a', 0, 0xE9, 0}},
      {"\xE2\x9C\x89z", {0x09, 0x27, 'z', 0}},
      {"x\xF0\x9F\x98\x80", {'x', 0, 0x3D, 0xD8, 0x00, 0xDE}},
      {"q\xFF\xC3", {'q', 0, 0xFD, 0xFF, 0xFD, 0xFF}},
  };
  for (const Case& c : cases) {
    Bytes bytes;
    std::string error;
    ASSERT_TRUE(ValueToBytes(PropValue::Unicode(c.text), 1252, bytes, error)) << error;
    EXPECT_EQ(bytes, c.stored) << c.text;
  }
}

// Objects and multi-valued texts and binaries are laid out by each container its own way; the
// shared byte form refuses them rather than guess one.
TEST(ValueBytes, TypesEachContainerLaysOutAreRefused) {
  const PropValue refused[] = {PropValue::Object(0x21, 8), PropValue::MvUnicode({"a"}),
                               PropValue::MvString8({"a"}), PropValue::MvBinary({{1}})};
  for (const PropValue& v : refused) {
    Bytes bytes;
    PropValue back;
    std::string error;
    EXPECT_FALSE(HasValueBytes(v.type()));
    EXPECT_FALSE(ValueToBytes(v, 1252, bytes, error)) << TypeText(v.type());
    EXPECT_FALSE(ValueFromBytes(v.type(), Bytes(8, 0), 1252, back, error)) << TypeText(v.type());
    EXPECT_NE(error.find(TypeText(v.type())), std::string::npos) << error;
  }
  Bytes bytes;
  std::string error;
  ASSERT_TRUE(ValueToBytes(PropValue::MvLong({1, -1}), 1252, bytes, error)) << error;
  PropValue back;
  ASSERT_TRUE(ValueFromBytes(PT_MV_LONG, bytes, 1252, back, error)) << error;
  EXPECT_EQ(back, PropValue::MvLong({1, -1}));
}

}  // namespace

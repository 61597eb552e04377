// Message bodies: RTF stored compressed and read back through a store, the body to show chosen
// among HTML, text and RTF, and the rule for which RTF a stored message keeps.
#include <gtest/gtest.h>

#include "MessagingTestUtil.h"
#include "platform/outlook/pst/messaging/Body.h"
#include "platform/outlook/rtf/CompressedRtf.h"
#include "platform/outlook/rtf/RtfBody.h"
#include "tests/support/TestSupport.h"

namespace msg_test {
namespace {

// Follows a message body through three steps: SetRtfBody and GetRtfBody put RTF into a property
// map and take it out again, GetBestBody picks what to show, and PrepareBodiesForStore decides
// what a message keeps. The first test goes through a real PST file; the others work on property
// maps in memory. The last two are tables of cases built with Html and Compressed, and the last
// one calls GetBestBody again to prove that preparing a message leaves the shown body alone.
const std::string kRichRtf =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0 Calibri;}}{\\colortbl;\\red255\\green0\\blue0;}"
    "\\pard\\f0\\fs22 Gr\\u252?\\'dfe aus {\\b K\\u246?ln}\\par {\\cf1 rot} \\u8364? 5\\par}";
const std::string kRichText = "Grüße aus Köln\r\nrot € 5\r\n";

Bytes Html(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Makes the property value without SetRtfBody, so the text, the native body and the in-sync flag
// stay unset unless a case gives them.
PropValue Compressed(const std::string& rtf) {
  const rtf::Bytes c = rtf::CompressRtf(rtf::Bytes(rtf.begin(), rtf.end()));
  return PropValue::Binary(Bytes(c.begin(), c.end()));
}

TEST(Body, RtfIsStoredCompressedAndComesBackThroughTheStore) {
  testing_support::TempDir dir;
  const std::string path = dir / "rtf.pst";
  std::string error;
  auto store = PstStore::Create(path, "RTF", error);
  ASSERT_TRUE(store) << error;
  NID folder = 0, nid = 0;
  ASSERT_TRUE(store->CreateFolder(store->IpmSubtree(), "Rich", "IPF.Note", folder, error)) << error;
  MessageData m;
  m.props[PidTagSubject] = PropValue::Unicode("Rich text");
  ASSERT_TRUE(SetRtfBody(m.props, kRichRtf, error)) << error;
  EXPECT_EQ(GetText(m.props, TagId(PidTagBody)), kRichText);  // the RTF's text, in step
  EXPECT_EQ(GetLong(m.props, PidTagNativeBody), static_cast<int32_t>(NativeBody::kRtf));
  ASSERT_TRUE(store->AddMessage(folder, m, nid, error)) << error;
  ASSERT_TRUE(store->Close(error)) << error;

  store = PstStore::Open(path, false, error);
  ASSERT_TRUE(store) << error;
  MessageData back;
  ASSERT_TRUE(store->ReadMessage(nid, back, error)) << error;
  const PropValue* stored = FindProp(back.props, PidTagRtfCompressed);
  ASSERT_TRUE(stored && stored->Get<Bytes>());
  // The compressed form, not the uncompressed one ("LZFu" at offset 8).
  ASSERT_GE(stored->Get<Bytes>()->size(), 16u);
  // Two four-byte sizes come before this mark; the size check above keeps the iterators inside the
  // data.
  EXPECT_EQ(std::string(stored->Get<Bytes>()->begin() + 8, stored->Get<Bytes>()->begin() + 12), "LZFu");
  std::string rtf;
  bool found = false;
  ASSERT_TRUE(GetRtfBody(back.props, rtf, found, error)) << error;
  ASSERT_TRUE(found);
  EXPECT_EQ(rtf, kRichRtf);
  // The test itself never set this flag; setting the RTF or storing the message must have.
  const PropValue* inSync = FindProp(back.props, PidTagRtfInSync);
  ASSERT_TRUE(inSync && inSync->Get<bool>());
  EXPECT_TRUE(*inSync->Get<bool>());
}

TEST(Body, SettingRtfKeepsATextBodyAndNamesWhatTheRtfWraps) {
  std::string error;
  PropertyMap props;
  props[PidTagBody] = PropValue::Unicode("own text");
  // The existing text is not overwritten, unlike in the test above, where there was none and the
  // RTF's own text was filled in.
  ASSERT_TRUE(SetRtfBody(props, rtf::EncapsulateHtmlInRtf("<p>hi</p>"), error)) << error;
  EXPECT_EQ(GetText(props, TagId(PidTagBody)), "own text");
  EXPECT_EQ(GetLong(props, PidTagNativeBody), static_cast<int32_t>(NativeBody::kHtml));
  ASSERT_TRUE(SetRtfBody(props, rtf::EncapsulateTextInRtf("t"), error)) << error;
  EXPECT_EQ(GetLong(props, PidTagNativeBody), static_cast<int32_t>(NativeBody::kText));

  PropertyMap none;
  // Both start with wrong values, so the checks show that a missing property resets them. Missing
  // RTF is no failure: the call returns true with found false.
  std::string rtf = "x";
  bool found = true;
  ASSERT_TRUE(GetRtfBody(none, rtf, found, error));
  EXPECT_FALSE(found);
  EXPECT_TRUE(rtf.empty());
  // Twenty bytes of 0x41 are longer than the header but carry no valid mark at offset 8, so the
  // call fails, and the error has to name RTF.
  none[PidTagRtfCompressed] = PropValue::Binary(Bytes(20, 0x41));
  EXPECT_FALSE(GetRtfBody(none, rtf, found, error));
  EXPECT_NE(error.find("RTF"), std::string::npos);
}

TEST(Body, BestBodyPrefersHtmlThenTextThenWhatTheRtfHolds) {
  const std::string html = "<html><body><p>Grüße</p></body></html>";
  using Kind = BestBody::Kind;
  struct Case {
    const char* name;
    PropertyMap props;
    Kind kind;
    std::string content;
    bool fromRtf;
  };
  // With no PidTagNativeBody set, HTML wins over text and text over RTF. A native body of 1 puts
  // the text before the HTML; 2, here with the in-sync flag false, puts the RTF before a stale
  // text. HTML comes out as UTF-8: \xfc with code page 1252 becomes ü, and \xe9 with no code page,
  // not being valid UTF-8, still becomes é.
  const Case cases[] = {
      {"nothing", {}, Kind::kNone, "", false},
      {"html and text", {{PidTagHtml, PropValue::Binary(Html(html))}, {PidTagBody, PropValue::Unicode("Grüße")}},
       Kind::kHtml, html, false},
      {"written as text",
       {{PidTagHtml, PropValue::Binary(Html(html))},
        {PidTagBody, PropValue::Unicode("plain")},
        {PidTagNativeBody, PropValue::Long(1)}},
       Kind::kText, "plain", false},
      {"html in its code page",
       {{PidTagHtml, PropValue::Binary(Html("<p>\xfc</p>"))}, {PidTagInternetCodepage, PropValue::Long(1252)}},
       Kind::kHtml, "<p>ü</p>", false},
      {"html without code page, not UTF-8", {{PidTagHtml, PropValue::Binary(Html("<p>\xe9</p>"))}}, Kind::kHtml,
       "<p>é</p>", false},
      {"text before rtf",
       {{PidTagBody, PropValue::Unicode("text")}, {PidTagRtfCompressed, Compressed(kRichRtf)}}, Kind::kText, "text",
       false},
      {"rtf wrapping html", {{PidTagRtfCompressed, Compressed(rtf::EncapsulateHtmlInRtf(html))}}, Kind::kHtml, html,
       true},
      {"rtf wrapping text", {{PidTagRtfCompressed, Compressed(rtf::EncapsulateTextInRtf("a\r\nb"))}}, Kind::kText,
       "a\r\nb", true},
      {"rtf of its own", {{PidTagRtfCompressed, Compressed(kRichRtf)}}, Kind::kText, kRichText, true},
      {"rtf ahead of its text",
       {{PidTagBody, PropValue::Unicode("stale")},
        {PidTagRtfCompressed, Compressed(kRichRtf)},
        {PidTagNativeBody, PropValue::Long(2)},
        {PidTagRtfInSync, PropValue::Boolean(false)}},
       Kind::kText, kRichText, true},
      {"damaged rtf", {{PidTagRtfCompressed, PropValue::Binary(Bytes(40, 0x5A))}}, Kind::kNone, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BestBody body = GetBestBody(c.props);
    EXPECT_EQ(body.kind, c.kind);
    EXPECT_EQ(body.content, c.content);
    EXPECT_EQ(body.fromRtf, c.fromRtf);
  }
}

TEST(Body, StoredMessagesKeepRtfOnlyWhenItIsRichTextOfItsOwn) {
  const std::string html = "<p>hallo \xe2\x82\xac</p>";
  struct Case {
    const char* name;
    PropertyMap props;
    bool keepsRtf;
    std::string body;  // PidTagBody afterwards
    std::string html;  // PidTagHtml afterwards
  };
  // RTF that only wraps HTML or text is dropped, and what it wraps goes into its own property if
  // the message lacks it. Real rich text stays; its text fills PidTagBody when it stands alone,
  // but not when there is HTML beside it. Damaged RTF stays too, with nothing derived from it.
  const Case cases[] = {
      {"rtf wrapping the html it has",
       {{PidTagHtml, PropValue::Binary(Html(html))},
        {PidTagRtfCompressed, Compressed(rtf::EncapsulateHtmlInRtf(html))},
        {PidTagRtfInSync, PropValue::Boolean(true)}},
       false, "", html},
      {"rtf wrapping html it lacks", {{PidTagRtfCompressed, Compressed(rtf::EncapsulateHtmlInRtf(html))}}, false, "",
       html},
      {"rtf wrapping the text it has",
       {{PidTagBody, PropValue::Unicode("t")}, {PidTagRtfCompressed, Compressed(rtf::EncapsulateTextInRtf("t"))}},
       false, "t", ""},
      {"rtf wrapping text it lacks", {{PidTagRtfCompressed, Compressed(rtf::EncapsulateTextInRtf("a\r\nb"))}}, false,
       "a\r\nb", ""},
      {"rich text beside html",
       {{PidTagHtml, PropValue::Binary(Html(html))}, {PidTagRtfCompressed, Compressed(kRichRtf)}}, true, "", html},
      {"rich text alone", {{PidTagRtfCompressed, Compressed(kRichRtf)}}, true, kRichText, ""},
      {"damaged rtf", {{PidTagRtfCompressed, PropValue::Binary(Bytes(40, 0x5A))}}, true, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // PrepareBodiesForStore changes the map in place; c.props stays as it was for the comparison
    // at the end.
    PropertyMap props = c.props;
    PrepareBodiesForStore(props);
    EXPECT_EQ(FindProp(props, PidTagRtfCompressed) != nullptr, c.keepsRtf);
    if (!c.keepsRtf) {
      // A flag about RTF that is gone would mean nothing; the first case sets it to see it
      // removed.
      EXPECT_EQ(FindProp(props, PidTagRtfInSync), nullptr);
    }
    EXPECT_EQ(GetText(props, TagId(PidTagBody)), c.body);
    const PropValue* storedHtml = FindProp(props, PidTagHtml);
    EXPECT_EQ(storedHtml ? std::string(storedHtml->Get<Bytes>()->begin(), storedHtml->Get<Bytes>()->end()) : "",
              c.html);
    // The body shown is the same before and after.
    const BestBody before = GetBestBody(c.props), after = GetBestBody(props);
    // fromRtf may differ, so it is not compared: HTML unpacked from RTF shows the same content but
    // is no longer read from the RTF.
    EXPECT_EQ(before.kind, after.kind);
    EXPECT_EQ(before.content, after.content);
  }
}

}  // namespace
}  // namespace msg_test

// The body formats: RTF (the stored RTF, else the HTML or text in RTF) and the web page with its
// header block.
#include <gtest/gtest.h>

#include "platform/outlook/items/ItemFiles.h"
#include "platform/outlook/mime/Mime.h"
#include "platform/outlook/rtf/CompressedRtf.h"
#include "platform/outlook/rtf/RtfBody.h"
#include "tests/platform/outlook/msg/MsgTestUtil.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace msgfile_test;

// Returns the bytes SaveItemBytes wrote. EXPECT_TRUE only records a failure, and a fatal ASSERT is
// not possible in a function that returns a value, so after a failed save the caller goes on with
// whatever the bytes hold.
std::string Saved(const mapi::ItemMessage& item, int code) {
  std::string bytes, error;
  EXPECT_TRUE(items::SaveItemBytes(item, code, bytes, error)) << error;
  return bytes;
}

// The least item the tests start from: a class and a subject but no body, so each test decides
// which body property the writer finds.
mapi::ItemMessage Note(const std::string& subject) {
  mapi::ItemMessage item;
  item.data.props[PidTagMessageClass] = PropValue::Unicode("IPM.Note");
  item.data.props[PidTagSubject] = PropValue::Unicode(subject);
  return item;
}

TEST(RtfFormat, EachBodyKindGivesItsRtf) {
  const std::string stored = "{\\rtf1\\ansi\\deff0 {\\fonttbl{\\f0 Arial;}}\\f0 Stored \\b rich\\b0  text.\\par}";
  mapi::ItemMessage rich = Note("rtf");
  // The property holds compressed RTF, so the text is packed here and the save has to unpack it to
  // give the same bytes again.
  rich.data.props[PidTagRtfCompressed] = PropValue::Binary(rtf::CompressRtf(Bytes(stored.begin(), stored.end())));
  // A plain body stands beside the RTF. The equality below holds only if the stored RTF wins over
  // it.
  rich.data.props[PidTagBody] = PropValue::Unicode("ignored when there is RTF");
  EXPECT_EQ(Saved(rich, items::kFormatRtf), stored);

  mapi::ItemMessage html = Note("html");
  const std::string page = "<html><body><p>Hallo <b>Zoë</b></p></body></html>";
  html.data.props[PidTagHtml] = PropValue::Binary(Bytes(page.begin(), page.end()));
  // 65001 is UTF-8, the encoding of the two bytes of ë in the page. The page is compared after a
  // trip through RTF and back, so both its markup and its letters have to survive.
  html.data.props[PidTagInternetCodepage] = PropValue::Long(65001);
  std::string back;
  ASSERT_TRUE(rtf::ExtractHtmlFromRtf(Saved(html, items::kFormatRtf), back));
  EXPECT_EQ(back, page);

  mapi::ItemMessage text = Note("text");
  // The line break and the en dash are what RTF cannot hold as plain bytes in text, so they show
  // that the writer's escapes are undone exactly.
  text.data.props[PidTagBody] = PropValue::Unicode("Zeile 1\r\nZeile 2 – Ende");
  ASSERT_TRUE(rtf::ExtractTextFromRtf(Saved(text, items::kFormatRtf), back));
  EXPECT_EQ(back, "Zeile 1\r\nZeile 2 – Ende");

  mapi::ItemMessage damaged = Note("damaged");
  // Forty equal bytes are no compressed RTF. SaveItemBytes is called directly here because Saved
  // would count the expected failure as a failed test.
  damaged.data.props[PidTagRtfCompressed] = PropValue::Binary(Bytes(40, 0x41));
  std::string bytes, error;
  EXPECT_FALSE(items::SaveItemBytes(damaged, items::kFormatRtf, bytes, error));
  EXPECT_NE(error.find("RTF body is damaged"), std::string::npos) << error;
}

TEST(HtmlFormat, HeaderTextsAreEscapedAndTheBodyFollows) {
  mapi::ItemMessage item = Note("<script>alert(1)</script> & \"more\"");
  // The display name itself looks like an address that differs from the real one. The From cell
  // has to show both, the name escaped and the real address after it.
  item.data.props[PidTagSentRepresentingName] = PropValue::Unicode("Eve <evil@example.org>");
  item.data.props[PidTagSentRepresentingEmailAddress] = PropValue::Unicode("eve@example.org");
  item.data.props[PidTagSentRepresentingAddressType] = PropValue::Unicode("SMTP");
  // A count of 100 ns steps since 1601, here 2024-01-17 21:20 UTC. The expected text stops at the
  // opening of the Sent cell, so the test does not depend on the format or zone of the time.
  item.data.props[PidTagClientSubmitTime] = PropValue::SysTime(133500000000000000ULL);
  // The line break has to become a br element, and the blank before "indented" a fixed one, since
  // a browser would otherwise drop the indent.
  item.data.props[PidTagBody] = PropValue::Unicode("Line <1>\r\n  indented & done");
  item.data.recipients.push_back(MakeSmtpRecipient("Bob <b>", "bob@example.org", MAPI_TO));
  item.data.recipients.push_back(MakeSmtpRecipient("Carol", "carol@example.org", MAPI_CC));
  item.data.attachments.push_back(MakeFileAttachment("<img src=x>.txt", TextBytes("x")));
  const std::string page = Saved(item, items::kFormatHtml);
  EXPECT_EQ(page.find("<script>"), std::string::npos) << page;
  EXPECT_EQ(page.find("<img"), std::string::npos) << page;
  // Label and value are searched as one piece, so a right value in the wrong row fails too. EXPECT
  // in the loop lets one run report each missing piece.
  for (const char* expected :
       {"<title>&lt;script&gt;alert(1)&lt;/script&gt; &amp; &quot;more&quot;</title>",
        "<b>From:</b></td><td>Eve &lt;evil@example.org&gt; &lt;eve@example.org&gt;</td>",
        "<b>Sent:</b></td><td>", "<b>To:</b></td><td>Bob &lt;b&gt; &lt;bob@example.org&gt;</td>",
        "<b>Cc:</b></td><td>Carol &lt;carol@example.org&gt;</td>",
        "<b>Attachments:</b></td><td>&lt;img src=x&gt;.txt</td>", "Line &lt;1&gt;<br>", "&nbsp;indented &amp; done",
        "charset=utf-8"}) {
    EXPECT_NE(page.find(expected), std::string::npos) << expected << "\n" << page;
  }
  // The header block comes before the body.
  EXPECT_LT(page.find("<b>From:</b>"), page.find("Line &lt;1&gt;"));
}

TEST(HtmlFormat, AnHtmlBodyKeepsItsPageAndShowsItsInlineImages) {
  mapi::ItemMessage item = Note("picture");
  // The é is the single byte E9, as in windows-1252, and the meta element says so. The saved page
  // is UTF-8, so both the byte and the declared charset have to change together; otherwise a
  // browser would show wrong letters.
  const std::string body =
      "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\"></head>"
      "<body bgcolor=\"white\"><p>Caf\xE9</p><img src=\"cid:logo@x\"><img src=\"cid:logo@xy\"></body></html>";
  item.data.props[PidTagHtml] = PropValue::Binary(Bytes(body.begin(), body.end()));
  item.data.props[PidTagInternetCodepage] = PropValue::Long(1252);
  // The content id is what ties the attachment to the first img. Its four bytes 89 50 4E 47 give
  // the base64 text iVBORw== expected below.
  mapi::AttachmentData image = MakeFileAttachment("logo.png", Bytes{0x89, 'P', 'N', 'G'}, "image/png", "logo@x");
  item.data.attachments.push_back(image);
  const std::string page = Saved(item, items::kFormatHtml);
  // The header table goes right behind the opening body tag, whose attributes stay, rather than in
  // front of the page.
  EXPECT_NE(page.find("<body bgcolor=\"white\">\r\n<table"), std::string::npos) << page;
  EXPECT_NE(page.find("<p>Café</p>"), std::string::npos) << page;
  EXPECT_NE(page.find("charset=utf-8"), std::string::npos);
  EXPECT_EQ(page.find("windows-1252"), std::string::npos);
  EXPECT_NE(page.find("<img src=\"data:image/png;base64,iVBORw==\">"), std::string::npos) << page;
  // Another id that merely starts with the same text is not this image.
  EXPECT_NE(page.find("<img src=\"cid:logo@xy\">"), std::string::npos) << page;
  // An inline image is no attachment the reader has to be told about.
  EXPECT_EQ(page.find("Attachments:"), std::string::npos);
}

// Counts matches that do not overlap, as each search starts behind the last match. The searched
// text must not be empty, or the position would never advance and the loop would not end.
std::size_t Occurrences(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
  return count;
}

// One large picture named by many references, in every spelling a cid: URL may have: a web archive
// carries it once and names its part at every reference; a page on its own carries it at as many
// references as its bound allows and leaves the others as they were.
TEST(HtmlFormat, APictureNamedManyTimesIsCarriedOnceOrWithinTheBound) {
  mapi::ItemMessage item = Note("many references");
  constexpr int kReferences = 40;
  std::string body = "<html><body>";
  for (int i = 0; i < kReferences; ++i) body += "<img src=\"cid:pic@x\">";
  // Two more spellings of the same reference: scheme and id in other case, and the @ written as
  // %40 in single quotes. With the 40 above this makes 42 references.
  body += "<img src=\"CID:Pic@X\"><img src='cid:pic%40x'></body></html>";
  item.data.props[PidTagHtml] = PropValue::Binary(Bytes(body.begin(), body.end()));
  mapi::Bytes picture(3u << 20);
  // The term i / 4096 makes neighbouring blocks differ: byte 0 is 0 and byte 4096 is 1. Without it
  // the pattern would repeat every 256 bytes, and a lost or swapped block could go unnoticed.
  for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint8_t>(i * 7 + i / 4096);
  item.data.attachments.push_back(MakeFileAttachment("pic.png", picture, "image/png", "pic@x"));
  testing_support::TempDir dir;
  std::string error;

  // The format code is the same as for a single page; the file extension, here in upper case,
  // selects the web archive.
  ASSERT_TRUE(items::SaveItem(item, items::kFormatHtml, dir / "body.MHT", error)) << error;
  const std::string archive = testing_support::ReadTextFile(dir / "body.MHT");
  // Base64 turns the 3 MiB into about 4 MiB plus line breaks. One copy stays under the limit of 6
  // MiB, two would not.
  EXPECT_LT(archive.size(), 2 * picture.size()) << "the picture is carried once";
  EXPECT_EQ(Occurrences(archive, "Content-ID:"), 1u);
  // Read back by the MIME reader: the page with every reference naming the one part.
  mapi::ItemMessage back;
  ASSERT_TRUE(mime::MimeToMessage(archive, back, error)) << error;
  const mapi::PropValue* html = mapi::FindProp(back.data.props, PidTagHtml);
  ASSERT_NE(html, nullptr);
  const std::string page(html->Get<mapi::Bytes>()->begin(), html->Get<mapi::Bytes>()->end());
  // The writer gives the part an id of its own, so all 42 references, whatever their spelling,
  // have to be rewritten to it. The failure message is cut to 2000 characters.
  EXPECT_EQ(Occurrences(page, "cid:image1@item"), std::size_t{kReferences + 2}) << page.substr(0, 2000);
  EXPECT_NE(page.find("<b>Subject:</b>"), std::string::npos);
  // (An archive has no Date field, so the reader also keeps its bytes as an attachment.)
  std::vector<const mapi::AttachmentData*> parts;
  for (const mapi::AttachmentData& a : back.data.attachments)
    if (mapi::GetText(a.props, mapi::TagId(PidTagAttachContentId)) == "image1@item") parts.push_back(&a);
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0]->data, picture);

  const std::string single = Saved(item, items::kFormatHtml);
  // The bound covers the page with its pictures; the original body and 4096 bytes are allowed on
  // top as slack.
  EXPECT_LE(single.size(), items::kMaxWebPageBytes + body.size() + 4096);
  const std::size_t carried = Occurrences(single, "data:image/png;base64,");
  EXPECT_GE(carried, 1u);
  // Each reference is either replaced by the picture or left in its own spelling, so the counts
  // add up to 42. Both cases of the scheme are counted because the search is case-sensitive.
  EXPECT_EQ(carried + Occurrences(single, "cid:") + Occurrences(single, "CID:"), std::size_t{kReferences + 2});
  // A picture that is shown is no attachment the reader has to be told about.
  EXPECT_EQ(single.find("Attachments:"), std::string::npos);
}

TEST(HtmlFormat, AFragmentGetsAPageAroundIt) {
  mapi::ItemMessage item = Note("fragment");
  const std::string body = "<p>only a paragraph</p>";
  item.data.props[PidTagHtml] = PropValue::Binary(Bytes(body.begin(), body.end()));
  const std::string page = Saved(item, items::kFormatHtml);
  // rfind with position 0 can match only at the very start, so this tests a prefix.
  EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_NE(page.find("<hr>\r\n<p>only a paragraph</p>"), std::string::npos) << page;
  EXPECT_NE(page.find("</body>\r\n</html>"), std::string::npos);
}

}  // namespace

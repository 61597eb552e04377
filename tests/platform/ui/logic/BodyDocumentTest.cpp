/*
 * Follows a message body from its file to the page that is shown. ReadWebArchive and LoadBodyFile
 * fill a BodyDocument with UTF-8 HTML, and with either the archive's parts or the folder the page
 * came from. Picture references are then looked up in that document: FindBodyPart searches the
 * parts, LocalResourcePath the folder. TakeInlinePictures and StripActiveContent work on the HTML
 * itself and are tested here on their own.
 */
#include "platform/ui/logic/BodyDocument.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/TestSupport.h"

namespace {

// A web archive as mail programs save one: a related multipart whose page sits inside an
// alternative multipart, with pictures named by Content-ID and by a relative Content-Location.
const char* kArchive =
    "From: <Saved by a mail program>\r\n"
    "Subject: Caf\xC3\xA9\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/related;\r\n"
    "\tboundary=\"----=_outer\";\r\n"
    "\ttype=\"multipart/alternative\"\r\n"
    "\r\n"
    "This is a multi-part message in MIME format.\r\n"
    "\r\n"
    "------=_outer\r\n"
    "Content-Type: multipart/alternative; boundary=inner\r\n"
    "\r\n"
    "--inner\r\n"
    "Content-Type: text/plain; charset=us-ascii\r\n"
    "\r\n"
    "plain version\r\n"
    "--inner\r\n"
    "Content-Type: text/html; charset=\"iso-8859-1\"\r\n"
    "Content-Transfer-Encoding: quoted-printable\r\n"
    "Content-Location: http://mail.example/msg/body.htm\r\n"
    "\r\n"
    "<html><body><p>Caf=E9 =\r\n"
    "au lait</p><img src=3D\"cid:logo@x\"><img src=3D\"img/chart.png\"></body></html>\r\n"
    "--inner--\r\n"
    "\r\n"
    "------=_outer\r\n"
    "Content-Type: image/png\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "Content-ID: <logo@x>\r\n"
    "\r\n"
    "iVBORw0K\r\n"
    "GgoAAAAN\r\n"
    "------=_outer\r\n"
    "Content-Type: image/png\r\n"
    "Content-Location: img/chart.png\r\n"
    "\r\n"
    "chart-bytes\r\n"
    "------=_outer--\r\n";

TEST(WebArchive, PageIsDecodedAndPicturesAreFoundByIdAndLocation) {
  ui::BodyDocument doc;
  std::string error;
  ASSERT_TRUE(ui::ReadWebArchive(kArchive, doc, error)) << error;
  // Three decodings meet here: "=E9" is the iso-8859-1 byte for é and must come out as the UTF-8
  // pair C3 A9, while the "=" at the line's end is a soft break that joins "au lait" to the same
  // line.
  EXPECT_NE(doc.html.find("<p>Caf\xC3\xA9 au lait</p>"), std::string::npos) << doc.html;
  EXPECT_EQ(doc.html.find("plain version"), std::string::npos);  // the HTML alternative wins
  // The archive has four leaf bodies. The chosen page goes to html, which leaves the plain text,
  // the logo and the chart.
  ASSERT_EQ(doc.parts.size(), 3u);  // the plain alternative stays a part

  // The header holds the id in angle brackets and the page asks for it behind "cid:", so both
  // wrappings must be dropped before the two can match.
  const ui::BodyPart* logo = ui::FindBodyPart(doc, "cid:logo@x");
  ASSERT_NE(logo, nullptr);
  // The 16 base64 characters span two lines and give 12 bytes. The length is passed explicitly
  // because three of those bytes are zero and would end a C string early.
  EXPECT_EQ(logo->data, std::string("\x89PNG\r\n\x1a\n\0\0\0\r", 12));
  const ui::BodyPart* chart = ui::FindBodyPart(doc, "img/chart.png");
  ASSERT_NE(chart, nullptr);
  EXPECT_EQ(chart->data, "chart-bytes");
  // The page's own Content-Location ends in "msg/body.htm", so the relative "img/chart.png" also
  // answers to the full form under "msg/", with the "#top" fragment ignored. Comparing pointers
  // shows that both names reach the same part.
  EXPECT_EQ(ui::FindBodyPart(doc, "http://mail.example/msg/img/chart.png#top"), chart);
  for (const char* other : {"cid:nothing", "http://tracker.example/pixel.gif", "file:///etc/passwd", "", "img/other.png"})
    EXPECT_EQ(ui::FindBodyPart(doc, other), nullptr) << other;
}

// Without a start parameter the root of a related multipart is its first part, so the wanted page
// is placed second to show that the parameter decides.
TEST(WebArchive, TheStartParameterNamesTheRoot) {
  const std::string archive =
      "Content-Type: multipart/related; boundary=b; start=\"<second>\"\r\n\r\n"
      "--b\r\nContent-Type: text/html\r\nContent-ID: <first>\r\n\r\n<p>first</p>\r\n"
      "--b\r\nContent-Type: text/html\r\nContent-ID: <second>\r\n\r\n<p>second</p>\r\n--b--\r\n";
  ui::BodyDocument doc;
  std::string error;
  ASSERT_TRUE(ui::ReadWebArchive(archive, doc, error));
  EXPECT_EQ(doc.html, "<p>second</p>");
}

TEST(WebArchive, NotAMimeMessageIsRefused) {
  ui::BodyDocument doc;
  std::string error;
  EXPECT_FALSE(ui::ReadWebArchive("<html><body>x</body></html>", doc, error));
  EXPECT_FALSE(error.empty());
  // The header alone is not enough: with no boundary the parts cannot be told apart, so the
  // archive is refused.
  EXPECT_FALSE(ui::ReadWebArchive("Content-Type: multipart/related\r\n\r\nno boundary", doc, error));
}

TEST(BodyFiles, EachKindIsRecognisedByItsContent) {
  testing_support::TempDir dir;
  testing_support::WriteFileText(dir / "a.mht", kArchive);
  testing_support::WriteFileText(dir / "b.htm",
                                 "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
                                 "charset=windows-1252\"></head><body>\x93quoted\x94</body></html>");
  testing_support::WriteFileText(dir / "c.txt", "a < b & \"c\"\r\nline 2");
  ui::BodyDocument doc;
  std::string error;
  ASSERT_TRUE(ui::LoadBodyFile(dir / "a.mht", doc, error)) << error;
  EXPECT_EQ(doc.parts.size(), 3u);
  // An archive brings its pictures along as parts and gets no folder. A plain HTML file does get
  // one, since its pictures lie beside it on disk.
  EXPECT_TRUE(doc.folder.empty());
  ASSERT_TRUE(ui::LoadBodyFile(dir / "b.htm", doc, error));
  // The bytes 93 and 94 are curly quotes only in windows-1252, the charset named in the page's
  // meta tag. They must arrive as the UTF-8 for U+201C and U+201D.
  EXPECT_NE(doc.html.find("\xE2\x80\x9Cquoted\xE2\x80\x9D"), std::string::npos);
  EXPECT_FALSE(doc.folder.empty());
  ASSERT_TRUE(ui::LoadBodyFile(dir / "c.txt", doc, error));
  // Plain text is turned into HTML, so its markup characters are escaped and the CR LF becomes a
  // single LF.
  EXPECT_NE(doc.html.find("a &lt; b &amp; &quot;c&quot;\nline 2"), std::string::npos) << doc.html;

  EXPECT_FALSE(ui::LoadBodyFile(dir / "missing.mht", doc, error));
  {
    const std::string big = dir / "big.mht";
    testing_support::WriteFileText(big, "");
    // Growing the empty file by truncate puts it one byte over the limit without writing that much
    // data. The message is checked as well, because a file of zeros could also be refused for its
    // content.
    ASSERT_EQ(::truncate(big.c_str(), static_cast<off_t>(ui::kMaxBodyFileSize + 1)), 0);
    EXPECT_FALSE(ui::LoadBodyFile(big, doc, error));
    EXPECT_NE(error.find("too large"), std::string::npos);
  }
}

// Pictures a page carries itself are the item's own: they become parts; nothing else a data: URI
// may hold is taken, and what is not taken stays as it was (and is refused when asked for).
TEST(BodyFiles, PicturesThePageCarriesBecomeItsOwnParts) {
  ui::BodyDocument doc;
  doc.html =
      "<img src=\"data:image/png;base64,iVBORw0K\"><img src='DATA:Image/GIF;BASE64,R0lGODlh'>"
      "<div style=\"background:url(data:image/png;base64,iVBO)\"></div>"
      "<a href=\"data:text/html;base64,PHNjcmlwdD4=\">x</a><img src=\"data:image/png,raw\">"
      "<img src=\"data:image/png;base64,\"><p>data: as text</p>";
  ui::TakeInlinePictures(doc);
  // Three are taken: a double-quoted one, a single-quoted one in capitals, whose type is stored in
  // lower case, and one inside a CSS url(). The HTML link, the picture without base64 and the one
  // with no data stay.
  ASSERT_EQ(doc.parts.size(), 3u);
  EXPECT_EQ(doc.parts[0].contentType, "image/png");
  EXPECT_EQ(doc.parts[0].data, std::string("\x89PNG\r\n", 6));
  EXPECT_EQ(doc.parts[1].contentType, "image/gif");
  // Only the address is replaced; quotes and url() around it stay. The ids count from 1, so
  // "inline2" is parts[1].
  EXPECT_EQ(doc.html,
            "<img src=\"cid:inline1@preview\"><img src='cid:inline2@preview'>"
            "<div style=\"background:url(cid:inline3@preview)\"></div>"
            "<a href=\"data:text/html;base64,PHNjcmlwdD4=\">x</a><img src=\"data:image/png,raw\">"
            "<img src=\"data:image/png;base64,\"><p>data: as text</p>");
  EXPECT_EQ(ui::FindBodyPart(doc, "cid:inline2@preview"), &doc.parts[1]);
  EXPECT_EQ(ui::FindBodyPart(doc, "data:text/html;base64,PHNjcmlwdD4="), nullptr);
}

TEST(BodyFiles, AnHtmlFileReachesOnlyFilesInItsOwnFolder) {
  testing_support::TempDir dir;
  std::filesystem::create_directories(dir / "page/img");
  testing_support::WriteFileText(dir / "page/body.htm", "<html><body><img src=\"img/a.png\"></body></html>");
  testing_support::WriteFileText(dir / "page/img/a.png", "png");
  testing_support::WriteFileText(dir / "secret.txt", "secret");
  // The link's own path lies inside the page's folder and only its target lies outside, so
  // checking the name is not enough: the path must be resolved first.
  std::filesystem::create_symlink(dir / "secret.txt", dir / "page/img/link.png");
  ui::BodyDocument doc;
  std::string error;
  ASSERT_TRUE(ui::LoadBodyFile(dir / "page/body.htm", doc, error));
  EXPECT_FALSE(ui::LocalResourcePath(doc, "img/a.png").empty());
  // "%2E" is an escaped dot, so the reference is decoded before the file is looked up.
  EXPECT_FALSE(ui::LocalResourcePath(doc, "img/a%2Epng").empty());
  // The last two stay inside the folder but name no file: one is missing, the other is a
  // directory.
  for (const char* refused : {"../secret.txt", "img/../../secret.txt", "img/link.png", "/etc/passwd",
                              "file:///etc/passwd", "http://example.com/a.png", "img/missing.png", "img"})
    EXPECT_TRUE(ui::LocalResourcePath(doc, refused).empty()) << refused;
}

TEST(BodyFiles, ActiveContentIsRemovedWithEverythingInside) {
  struct Case {
    const char* html;
    const char* shown;
  } cases[] = {
      {"<p>a</p><script>alert(1)</script><p>b</p>", "<p>a</p><p>b</p>"},
      {"<P>a</P><SCRIPT type=x>if (a<b) x()</SCRIPT >b", "<P>a</P>b"},
      {"<style>p{color:red}</style><p>x</p>", "<p>x</p>"},
      {"x<embed src=a.swf>y", "xy"},
      {"x<iframe src=\"http://evil\"></iframe>y<object data=q><param></object>z", "xyz"},
      {"<scripted>kept</scripted>", "<scripted>kept</scripted>"},
      {"head<script>never closed", "head"},
      {"a < b and <b>bold</b>", "a < b and <b>bold</b>"},
  };
  // An element's whole name must match, in any letter case, so "scripted" is kept. A "<" inside a
  // script does not end it, and a script never closed takes the rest of the text along. An embed
  // has no end tag, so only the tag goes and the "y" after it stays.
  for (const auto& c : cases) EXPECT_EQ(ui::StripActiveContent(c.html), c.shown) << c.html;
}

}  // namespace

// Saving and importing items by the callers' format codes: the formats that hold a whole item give
// it back, imports go by content where the callers' codes do not fit the file, files are written
// whole or not at all, and names from outside never become paths.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "platform/outlook/items/ItemFiles.h"
#include "platform/outlook/mime/Mime.h"
#include "tests/platform/outlook/mime/MimeTestSupport.h"
#include "tests/platform/outlook/msg/MsgTestUtil.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace msgfile_test;
using testing_support::TempDir;

// Saves sample items under the callers' format codes, imports them again and compares the result
// with what each format can hold. Most tests work on files in a temporary folder of their own and
// import through this helper, which records a failure and still returns the item, so the
// comparisons after it run too. Tests that expect a refusal call the items functions directly and
// look for a fragment of the error text. The last tests check that attachment names, whether
// passed in directly or read from a file, are reduced to a single file name.
mapi::ItemMessage Import(const std::string& path, int code) {
  mapi::ItemMessage item;
  std::string error;
  EXPECT_TRUE(items::ImportItem(path, code, item, error)) << error;
  return item;
}

TEST(ItemFiles, FormatsThatHoldTheWholeItemGiveItBack) {
  TempDir dir;
  mapi::ItemMessage item = SampleMessage(200000);
  // The display lists a store computes from the recipients, as an item from a store has them.
  item.data.props[PidTagDisplayTo] = PropValue::Unicode("Ана Иванова");
  item.data.props[PidTagDisplayCc] = PropValue::Unicode("Bob Müller");
  item.data.props[PidTagDisplayBcc] = PropValue::Unicode("Carol");
  // The embedded message gets a display list too, so the comparison covers stored lists below the
  // top level.
  item.data.attachments[3].embedded->props[PidTagDisplayTo] = PropValue::Unicode("Inner Reader");
  std::string error;
  {
    SCOPED_TRACE("full transfer");
    ASSERT_TRUE(items::SaveItem(item, items::kFormatFullTransfer, dir / "item.fts", error)) << error;
    // This format is compared with the item itself, since it must keep everything exactly.
    ExpectSameMessage(item.data, Import(dir / "item.fts", items::kFormatFullTransfer).data, "fts");
  }
  // An MSG file does not keep every distinction the item has, such as 8-bit against Unicode text.
  // The expected side is therefore AsStored, which gives the item as a file with or without
  // Unicode strings holds it.
  for (const auto& [code, unicode] : {std::pair{items::kFormatMsgUnicode, true}, std::pair{items::kFormatMsgAnsi, false}}) {
    SCOPED_TRACE(code);
    // The code is part of the name, so the second save cannot overwrite the first file and each
    // import reads its own.
    const std::string path = dir / ("item" + std::to_string(code) + ".msg");
    ASSERT_TRUE(items::SaveItem(item, code, path, error)) << error;
    ExpectSameMessage(AsStored(item.data, unicode), Import(path, code).data, "msg");
  }
}

// Readers of MSG files take the To and Cc lines from the display lists; an item without them gets
// them from its recipients.
TEST(ItemFiles, MsgFilesGetTheDisplayListsOfTheirRecipients) {
  mapi::ItemMessage item;
  item.data.props[PidTagSubject] = PropValue::Unicode("lists");
  item.data.recipients.push_back(MakeSmtpRecipient("Ann", "ann@example.org", MAPI_TO));
  item.data.recipients.push_back(MakeSmtpRecipient("Ben", "ben@example.org", MAPI_TO));
  item.data.recipients.push_back(MakeSmtpRecipient("Cy", "cy@example.org", MAPI_CC));
  // The inner message has a recipient but no display list, which shows that the lists are also
  // worked out for nested messages.
  MessageData inner;
  inner.recipients.push_back(MakeSmtpRecipient("Dee", "dee@example.org", MAPI_BCC));
  item.data.attachments.push_back(MakeEmbeddedAttachment(inner));
  std::string bytes, error;
  ASSERT_TRUE(items::SaveItemBytes(item, items::kFormatMsgUnicode, bytes, error)) << error;
  mapi::ItemMessage back;
  ASSERT_TRUE(items::ImportItemBytes({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()},
                                     items::kFormatMsgUnicode, back, error))
      << error;
  // Names of one recipient type are joined with "; " in the order of the recipients: Ann and Ben
  // are both MAPI_TO and give "Ann; Ben".
  EXPECT_EQ(GetText(back.data.props, TagId(PidTagDisplayTo)), "Ann; Ben");
  EXPECT_EQ(GetText(back.data.props, TagId(PidTagDisplayCc)), "Cy");
  // A type without recipients gives no property at all, not an empty text.
  EXPECT_EQ(FindProp(back.data.props, PidTagDisplayBcc), nullptr);
  EXPECT_EQ(GetText(back.data.attachments.at(0).embedded->props, TagId(PidTagDisplayBcc)), "Dee");
}

// EML keeps what MIME can carry: envelope, bodies, recipients, attachment names and bytes, and
// embedded messages; the second trip through the file changes nothing.
TEST(ItemFiles, EmlKeepsWhatMimeCarries) {
  TempDir dir;
  const mapi::ItemMessage item = SampleMessage(50000);
  std::string error;
  ASSERT_TRUE(items::SaveItem(item, items::kFormatEml, dir / "a.eml", error)) << error;
  const mapi::ItemMessage once = Import(dir / "a.eml", items::kFormatEml);
  const mapi::PropertyMap& p = once.data.props;
  EXPECT_EQ(GetText(p, TagId(PidTagSubject)), GetText(item.data.props, TagId(PidTagSubject)));
  EXPECT_EQ(GetText(p, TagId(PidTagBody)), GetText(item.data.props, TagId(PidTagBody)));
  // The next line dereferences this property, so the test has to stop here if the import lost it.
  ASSERT_NE(FindProp(p, PidTagHtml), nullptr);
  EXPECT_EQ(*FindProp(p, PidTagHtml)->Get<Bytes>(), *FindProp(item.data.props, PidTagHtml)->Get<Bytes>());
  EXPECT_EQ(GetText(p, TagId(PidTagSentRepresentingEmailAddress)), "zoe@example.org");
  ASSERT_EQ(once.data.recipients.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(GetText(once.data.recipients[i], TagId(PidTagEmailAddress)),
              GetText(item.data.recipients[i], TagId(PidTagEmailAddress)));
    EXPECT_EQ(GetLong(once.data.recipients[i], PidTagRecipientType), GetLong(item.data.recipients[i], PidTagRecipientType));
  }
  ASSERT_EQ(once.data.attachments.size(), item.data.attachments.size());
  // The first three attachments are compared by name and bytes. The fourth holds a message and is
  // checked by its subject below.
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(GetText(once.data.attachments[i].props, TagId(PidTagAttachLongFilename)),
              GetText(item.data.attachments[i].props, TagId(PidTagAttachLongFilename)));
    EXPECT_TRUE(once.data.attachments[i].data == item.data.attachments[i].data) << i;
  }
  ASSERT_TRUE(once.data.attachments[3].embedded);
  EXPECT_EQ(GetText(once.data.attachments[3].embedded->props, TagId(PidTagSubject)), "Inner – café");

  // The first trip may drop what MIME cannot carry, so the second result is compared with the
  // first import and not with the sample. Any difference now would mean that repeated saving keeps
  // changing the item.
  ASSERT_TRUE(items::SaveItem(once, items::kFormatEml, dir / "b.eml", error)) << error;
  // DiffMessages describes the differences as text, so an empty string means there are none.
  EXPECT_EQ(mime_test::DiffMessages(once.data, Import(dir / "b.eml", items::kFormatEml).data), "");
}

// The callers import ".msg" and ".emlx" files with the EML code, and a copy imports with the code
// of the format its save used: the content decides what a file is.
TEST(ItemFiles, ImportGoesByContent) {
  TempDir dir;
  // A plain note with a subject and a body is enough here, as each of the formats can carry both.
  mapi::ItemMessage item;
  item.data.props[PidTagMessageClass] = PropValue::Unicode("IPM.Note");
  item.data.props[PidTagSubject] = PropValue::Unicode("by content");
  item.data.props[PidTagBody] = PropValue::Unicode("body text");
  std::string error;
  ASSERT_TRUE(items::SaveItem(item, items::kFormatMsgUnicode, dir / "m.msg", error)) << error;
  ASSERT_TRUE(items::SaveItem(item, items::kFormatFullTransfer, dir / "f.fts", error)) << error;
  ASSERT_TRUE(items::SaveItem(item, items::kFormatEml, dir / "e.eml", error)) << error;
  std::string eml;
  ASSERT_TRUE(mime::MessageToMime(item, eml, error));
  // An EMLX file is a line with the message's length in bytes, the message itself, and an XML
  // property list. The length must be the exact size of eml, because it tells the reader where the
  // message stops and the list begins.
  testing_support::WriteFileText(dir / "x.emlx", std::to_string(eml.size()) + "\n" + eml +
                                                       "<?xml version=\"1.0\"?><plist><dict><key>flags</key>"
                                                       "<integer>0</integer></dict></plist>");

  // Nearly every row pairs a file with a code for another format; x.emlx with the EML code is how
  // the callers really import it. If the code alone chose the reader, the mismatched rows would
  // fail or lose the text.
  const struct {
    const char* file;
    int code;
  } cases[] = {
      {"m.msg", items::kFormatEml},         {"m.msg", items::kFormatMsgAnsi},
      {"f.fts", items::kFormatMsgUnicode},  {"f.fts", items::kFormatEml},
      {"e.eml", items::kFormatMsgUnicode},  {"e.eml", items::kFormatFullTransfer},
      {"x.emlx", items::kFormatEml},        {"x.emlx", items::kFormatMsgUnicode},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " as " + std::to_string(c.code));
    const mapi::ItemMessage back = Import(dir / c.file, c.code);
    EXPECT_EQ(GetText(back.data.props, TagId(PidTagSubject)), "by content");
    EXPECT_EQ(GetText(back.data.props, TagId(PidTagBody)), "body text");
  }
  // The read flag of an EMLX file comes from its property list.
  EXPECT_EQ(GetLong(Import(dir / "x.emlx", items::kFormatEml).data.props, PidTagMessageFlags) & MSGFLAG_READ, 0);
}

TEST(ItemFiles, CodesAndFilesThatCannotBeTaken) {
  TempDir dir;
  // These bytes match none of the known formats, so the code decides what they are taken for: an
  // error under the MSG and full-transfer codes, a message under the EML code.
  testing_support::WriteFileBytes(dir / "noise.bin", PatternBytes(3000, 5));
  testing_support::WriteFileText(dir / "empty.eml", "");
  // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here. An
  // import that opened it without care would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo((dir / "fifo.eml").c_str(), 0600), 0);
  // More than one message may cost: refused before it is converted.
  testing_support::WriteFileText(dir / "long-header.eml", "Subject: s\r\nX-Long: " + std::string(1 << 20, 'x') + "\r\n\r\nb\r\n");
  std::string crowd = "Subject: s\r\nTo: ";
  // The loop includes both 0 and 2048, so the addresses run from r0 to r2048. That makes 2049
  // recipients, the number the expected error names.
  for (int i = 0; i <= 2048; ++i) crowd += (i ? ", r" : "r") + std::to_string(i) + "@example.test";
  testing_support::WriteFileText(dir / "crowd.eml", crowd + "\r\n\r\nb\r\n");
  mapi::ItemMessage item;
  item.data.props[PidTagSubject] = PropValue::Unicode("s");
  // Each lambda wraps one save or import so that a single loop can check them all. The expected
  // fragment names the cause, and for several imports the file as well, so a refusal for some
  // other reason does not pass. The crowd file is imported with code 9 and still reaches the
  // recipient limit, because its content marks it as mail.
  const struct {
    const char* name;
    std::function<bool(std::string&)> call;
    const char* error;
  } cases[] = {
      {"save code 0", [&](std::string& e) { return items::SaveItem(item, 0, dir / "a", e); }, "not a format"},
      {"save code 2", [&](std::string& e) { return items::SaveItem(item, 2, dir / "a", e); }, "not a format"},
      {"import code 1", [&](std::string& e) { mapi::ItemMessage m; return items::ImportItem(dir / "noise.bin", 1, m, e); }, "not a format"},
      {"import code 1028", [&](std::string& e) { mapi::ItemMessage m; return items::ImportItem(dir / "noise.bin", 1028, m, e); }, "not a format"},
      {"noise as MSG", [&](std::string& e) { mapi::ItemMessage m; return items::ImportItem(dir / "noise.bin", 9, m, e); }, "not an MSG file"},
      {"noise as full transfer", [&](std::string& e) { mapi::ItemMessage m; return items::ImportItem(dir / "noise.bin", 1034, m, e); }, "not a full-transfer file"},
      {"empty file as EML", [&](std::string& e) { mapi::ItemMessage m; return items::ImportItem(dir / "empty.eml", 1024, m, e); }, "empty.eml"},
      {"missing file", [&](std::string& e) { mapi::ItemMessage m; return items::ImportItem(dir / "none.eml", 1024, m, e); }, "none.eml"},
      {"a folder", [&](std::string& e) { mapi::ItemMessage m; return items::ImportItem(dir.path(), 1024, m, e); }, "not a file"},
      {"a FIFO (nothing to wait for)", [&](std::string& e) { mapi::ItemMessage m; return items::ImportItem(dir / "fifo.eml", 1024, m, e); }, "not a file"},
      {"a header past its bound", [&](std::string& e) { mapi::ItemMessage m; return items::ImportItem(dir / "long-header.eml", 1024, m, e); }, "long-header.eml: the message's header fields hold"},
      {"more recipients than a message holds", [&](std::string& e) { mapi::ItemMessage m; return items::ImportItem(dir / "crowd.eml", 9, m, e); }, "crowd.eml: the message has 2049 recipients"},
      {"vCard of a note", [&](std::string& e) { return items::SaveItem(item, 6, dir / "a.vcard", e); }, "holds a contact"},
      {"calendar of a note", [&](std::string& e) { return items::SaveItem(item, 8, dir / "a.cal", e); }, "appointment, meeting or task"},
      {"into a missing folder", [&](std::string& e) { return items::SaveItem(item, 1034, dir / "no/such/a.fts", e); }, "cannot create"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(c.call(error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
  // Nothing was left behind by the failed saves.
  EXPECT_EQ(testing_support::ListNames(dir.path()),
            (std::vector<std::string>{"crowd.eml", "empty.eml", "fifo.eml", "long-header.eml", "noise.bin"}));
}

// Noise with the EML code is a damaged Internet message: readable, its bytes kept whole.
TEST(ItemFiles, NoiseImportedAsEmlKeepsItsBytes) {
  TempDir dir;
  // The same pattern is refused elsewhere under the MSG and full-transfer codes. Only the EML code
  // takes it.
  const Bytes noise = PatternBytes(3000, 5);
  testing_support::WriteFileBytes(dir / "noise.eml", noise);
  const mapi::ItemMessage item = Import(dir / "noise.eml", items::kFormatEml);
  std::string raw;
  ASSERT_TRUE(mime::FindRawMessage(item, raw));
  // The expected string is built from a pair of iterators, so a zero byte in the noise does not
  // end it early.
  EXPECT_EQ(raw, std::string(noise.begin(), noise.end()));
}

TEST(ItemFiles, AFileIsReplacedWholeAndKeptPrivate) {
  TempDir dir;
  // The target already exists with other content, so the save has to replace a file and not just
  // create one.
  testing_support::WriteFileText(dir / "a.fts", "an older file");
  mapi::ItemMessage item = SampleMessage(1000);
  std::string error;
  ASSERT_TRUE(items::SaveItem(item, items::kFormatFullTransfer, dir / "a.fts", error)) << error;
  struct stat st {};
  ASSERT_EQ(::stat((dir / "a.fts").c_str(), &st), 0);
  // The mask leaves the permission bits: the owner may read and write, group and others get
  // nothing, whatever the mode of the file that was replaced.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ExpectSameMessage(item.data, Import(dir / "a.fts", items::kFormatFullTransfer).data, "replaced");
  // One name in the folder means that whatever the save wrote on the way to the final file is
  // gone.
  EXPECT_EQ(testing_support::ListNames(dir.path()), std::vector<std::string>{"a.fts"});
}

TEST(ItemFiles, FilesBeyondTheSizeLimitAreNotRead) {
  TempDir dir;
  const std::string path = dir / "huge.eml";
  // The file begins as a readable message, so its size is the one thing that can be held against
  // it.
  testing_support::WriteFileText(path, "Subject: big\r\n\r\n");
  // The new length is one byte over the limit, which tests the boundary itself.
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(items::kMaxItemFileBytes + 1)), 0);  // sparse: costs no disk
  mapi::ItemMessage item;
  std::string error;
  EXPECT_FALSE(items::ImportItem(path, items::kFormatEml, item, error));
  EXPECT_NE(error.find("more than an item file may have"), std::string::npos) << error;
}

TEST(ItemFiles, AttachmentNamesAreOnePathComponent) {
  // What follows the last slash or backslash is kept, control characters are removed, and spaces
  // and dots are trimmed from the end: " name . " becomes "name". If nothing is left, as with
  // "dir/" or "..", the name is "attachment". A long name is shortened before its extension: 250 x
  // and the 5 bytes of ".docx" make 255. The control-character literal is split because a hex
  // escape would otherwise swallow the letter after it.
  const struct {
    std::string name, clean;
  } cases[] = {
      {"report.pdf", "report.pdf"},
      {"../../etc/passwd", "passwd"},
      {"C:\\Users\\x\\evil.exe", "evil.exe"},
      {"..", "attachment"},
      {".", "attachment"},
      {"", "attachment"},
      {"dir/", "attachment"},
      {"a\x01" "b\x7F" "c\r\n.txt", "abc.txt"},
      {" name . ", "name"},
      {"Grüße.txt", "Grüße.txt"},
      {std::string(300, 'x') + ".docx", std::string(250, 'x') + ".docx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.substr(0, 40));
    const std::string clean = items::CleanAttachmentFileName(c.name);
    EXPECT_EQ(clean.find('/'), std::string::npos);
    EXPECT_EQ(clean.find('\\'), std::string::npos);
    EXPECT_NE(clean, "..");
    // The limit counts bytes, not characters, as file systems on Linux commonly allow 255 bytes
    // for one name.
    EXPECT_LE(clean.size(), 255u);
    // The rules above hold for any row; a row with an empty clean field would be checked against
    // those alone.
    if (!c.clean.empty()) {
      EXPECT_EQ(clean, c.clean);
    }
  }
  // In UTF-8 each ü takes two bytes, so this name has 400. A plain cut at 255 would split a
  // character and leave half of it at the end.
  std::string twoByte;
  for (int i = 0; i < 200; ++i) twoByte += "ü";
  const std::string cut = items::CleanAttachmentFileName(twoByte);
  // An even size means that no character was split, and the prefix check below shows that nothing
  // was altered or added while shortening.
  EXPECT_EQ(cut.size() % 2, 0u);
  EXPECT_EQ(cut, twoByte.substr(0, cut.size()));
}

// Names from outside are cleaned on every import path.
TEST(ItemFiles, ImportedAttachmentNamesAreCleaned) {
  TempDir dir;
  mapi::ItemMessage item;
  item.data.props[PidTagSubject] = PropValue::Unicode("names");
  // One name climbs out of its folder and one is nothing but a parent reference. The first must
  // come back as ".bashrc", where the leading dot stays, and the second as "attachment".
  item.data.attachments.push_back(MakeFileAttachment("../../../home/user/.bashrc", TextBytes("x")));
  item.data.attachments.push_back(MakeFileAttachment("..", TextBytes("y")));
  std::string error;
  // The message is written by hand to carry a Windows-style path. Four backslashes in the source
  // are two in the file, and MIME quoting turns those into one, so the name reads ..\..\win.ini
  // and must be cut to win.ini.
  const std::string eml = "From: a@example.org\r\nDate: Tue, 16 Jan 2024 10:00:00 +0000\r\nSubject: names\r\n"
                          "MIME-Version: 1.0\r\n"
                          "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\n"
                          "hi\r\n--b\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; "
                          "filename=\"..\\\\..\\\\win.ini\"\r\n\r\nabc\r\n--b--\r\n";
  testing_support::WriteFileText(dir / "n.eml", eml);
  ASSERT_TRUE(items::SaveItem(item, items::kFormatFullTransfer, dir / "n.fts", error)) << error;
  ASSERT_TRUE(items::SaveItem(item, items::kFormatMsgUnicode, dir / "n.msg", error)) << error;
  for (const std::string file : {"n.fts", "n.msg", "n.eml"}) {
    SCOPED_TRACE(file);
    // All three files are imported with the EML code. The content picks the reader, so this one
    // call goes through the full-transfer, MSG and EML paths in turn.
    const mapi::ItemMessage back = Import(dir / file, items::kFormatEml);
    // Without this check an import that lost its attachments would pass, because the loop below
    // would have nothing to look at.
    ASSERT_FALSE(back.data.attachments.empty());
    for (const auto& a : back.data.attachments) {
      const std::string name = GetText(a.props, TagId(PidTagAttachLongFilename));
      EXPECT_TRUE(name == ".bashrc" || name == "attachment" || name == "win.ini") << name;
    }
  }
}

}  // namespace

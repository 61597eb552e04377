// Every message of the corpus generator's "small" preset: the well-formed ones convert cleanly, keep
// what their kind is about and survive being written again; the malformed ones convert with what
// could be read and keep their raw bytes.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <thread>

#include "platform/outlook/items/ItemFiles.h"
#include "platform/outlook/mapi/PropTags.h"
#include "platform/outlook/mime/Mime.h"
#include "tests/platform/outlook/mime/MimeTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tools/corpus/Corpus.h"

namespace {

using namespace mapi;
using mime_test::PropText;

// Looks at the message's own attachments only, not at those inside embedded messages, and stops at
// the first match.
bool HasAttachment(const MessageData& m, const std::function<bool(const AttachmentData&)>& match) {
  for (const AttachmentData& a : m.attachments) {
    if (match(a)) return true;
  }
  return false;
}

std::string MimeTag(const AttachmentData& a) { return GetText(a.props, TagId(PidTagAttachMimeTag)); }

// What each kind must give; empty when it does.
std::string CheckKind(corpus::Kind kind, const MessageData& m, const corpus::Recipe& recipe) {
  // The bodies are judged by presence alone; their text is not looked at here.
  const bool text = FindProp(m.props, PidTagBody) != nullptr;
  const bool html = FindProp(m.props, PidTagHtml) != nullptr;
  const std::string messageClass = PropText(m.props, PidTagMessageClass);
  switch (kind) {
    case corpus::Kind::Plain:
      return text && !html ? "" : "a plain message gives PidTagBody alone";
    case corpus::Kind::Html:
      return html && !text ? "" : "an HTML message gives PidTagHtml alone";
    case corpus::Kind::Alternative:
      return text && html ? "" : "multipart/alternative gives both bodies";
    case corpus::Kind::InlineImage:
      // One and the same attachment must meet all three conditions: the type, the flag value and a
      // content id that is not empty.
      return html && HasAttachment(m, [](const AttachmentData& a) {
               return MimeTag(a) == "image/png" && GetLong(a.props, PidTagAttachFlags) == 4 &&
                      !GetText(a.props, TagId(PidTagAttachContentId)).empty();
             })
                 ? ""
                 : "the inline image is an attachment rendered in the HTML body";
    case corpus::Kind::Attachments:
      return HasAttachment(m, [](const AttachmentData& a) { return GetLong(a.props, PidTagAttachMethod) == ATTACH_BY_VALUE; })
                 ? ""
                 : "attachments are kept";
    case corpus::Kind::BigAttachment:
      // The expected size comes from the recipe, so the recipe passed in must be the one the
      // message was generated from.
      return HasAttachment(m, [&](const AttachmentData& a) { return a.data.size() == recipe.bigAttachmentBytes; })
                 ? ""
                 : "the big attachment keeps its size";
    case corpus::Kind::Embedded:
      return HasAttachment(m, [](const AttachmentData& a) {
               // The pointer is tested first because an ordinary attachment has no embedded
               // message to look into.
               return a.embedded && !GetText(a.embedded->props, TagId(PidTagSubject)).empty() &&
                      (FindProp(a.embedded->props, PidTagBody) || FindProp(a.embedded->props, PidTagHtml));
             })
                 ? ""
                 : "the forwarded message is an embedded message with subject and body";
    case corpus::Kind::Invitation:
      return messageClass == "IPM.Schedule.Meeting.Request" &&
                     HasAttachment(m, [](const AttachmentData& a) { return MimeTag(a) == "text/calendar"; })
                 ? ""
                 : "an invitation is a meeting request that keeps its calendar";
    case corpus::Kind::Contact:
      return messageClass == "IPM.Note" && HasAttachment(m, [](const AttachmentData& a) {
               const std::string name = GetText(a.props, TagId(PidTagAttachLongFilename));
               // The length test must come before substr: for a name shorter than four characters,
               // size() - 4 would wrap around and substr would throw. It also turns down a name
               // that is just ".vcf".
               return MimeTag(a) == "text/vcard" && name.size() > 4 && name.substr(name.size() - 4) == ".vcf";
             })
                 ? ""
                 : "a contact card stays a .vcf attachment of a note";
    case corpus::Kind::Short:
      return (text || html) && m.attachments.empty() ? "" : "short mail is a body without attachments";
    case corpus::Kind::ShortAttachment:
      // The count is tested before element 0 is read. Both size limits are inclusive: 10240 and
      // 204800 bytes pass.
      return (text || html) && m.attachments.size() == 1 &&
                     m.attachments[0].data.size() >= 10 * 1024 && m.attachments[0].data.size() <= 200 * 1024
                 ? ""
                 : "short mail with an attachment keeps its one attachment of 10 to 200 KB";
    // Nothing is asked of these two here. SmallPresetConverts compares the subject of a
    // well-formed message itself, and leaves before CheckKind for a malformed one.
    case corpus::Kind::International:
    case corpus::Kind::Malformed:
      break;
  }
  return {};
}

TEST(MimeCorpus, SmallPresetConverts) {
  corpus::Recipe recipe;
  ASSERT_TRUE(corpus::PresetRecipe("small", recipe));
  std::map<corpus::Kind, int> seen;
  // An ASSERT inside the callback leaves only the callback, so it ends the checks of this one
  // message and not the whole test function.
  corpus::ForEachMessage(recipe, 1, [&](const corpus::FolderRecipe& folder, int index, const corpus::Message& m) {
    SCOPED_TRACE(folder.owner + "/" + folder.name + "/" + std::to_string(index) + " (" +
                 std::string(corpus::KindName(m.kind)) + ")");
    // Counted before any check, so a kind whose messages fail to convert still counts as present
    // in the final loop.
    ++seen[m.kind];
    mime::MimeReadOptions options;
    // The read state comes from the mailbox flags and not from the message bytes, so it has to be
    // handed in as an option; the check of MSGFLAG_READ below shows that it arrived.
    options.read = std::find(m.flags.begin(), m.flags.end(), "\\Seen") != m.flags.end();
    mapi::ItemMessage message;
    mime::MimeReadReport report;
    std::string error;
    ASSERT_TRUE(mime::MimeToMessage(m.bytes, options, message, &report, error)) << error;
    EXPECT_EQ((GetLong(message.data.props, PidTagMessageFlags) & MSGFLAG_READ) != 0, options.read);
    EXPECT_FALSE(GetText(message.data.props, TagId(PidTagSubject)).empty());

    std::string raw, written;
    // Written before the two cases part, as both need the result: a malformed message must come
    // out byte for byte, a well-formed one is read again.
    ASSERT_TRUE(mime::MessageToMime(message, written, error)) << error;
    if (!m.wellFormed) {
      EXPECT_TRUE(report.damaged);
      EXPECT_TRUE(mime::FindRawMessage(message, raw));
      EXPECT_EQ(raw, m.bytes);
      EXPECT_EQ(written, m.bytes);
      // The comparisons below do not apply to a malformed message, whose subject or structure may
      // not have been readable.
      return;
    }
    EXPECT_FALSE(report.damaged) << (report.problems.empty() ? "" : report.problems.front());
    EXPECT_FALSE(mime::FindRawMessage(message, raw));
    EXPECT_EQ(GetText(message.data.props, TagId(PidTagSubject)), m.subject);
    EXPECT_EQ(GetText(message.data.props, TagId(PidTagInternetMessageId)), m.messageId);
    EXPECT_EQ(CheckKind(m.kind, message.data, recipe), "");

    mapi::ItemMessage again;
    // Uses the same options as the first reading, so that the read state cannot show up as a
    // difference. The report is reused and now describes the second reading.
    ASSERT_TRUE(mime::MimeToMessage(written, options, again, &report, error)) << error;
    EXPECT_FALSE(report.damaged) << (report.problems.empty() ? "" : report.problems.front());
    EXPECT_EQ(mime_test::DiffMessages(message.data, again.data), "");
  });
  // The preset must still hold every kind, or this test would silently check less.
  for (int k = 0; k <= static_cast<int>(corpus::Kind::Malformed); ++k) {
    // Indexing the map adds a zero for a kind that was never met, so a missing kind fails this
    // check by name.
    EXPECT_GT(seen[static_cast<corpus::Kind>(k)], 0) << corpus::KindName(static_cast<corpus::Kind>(k));
  }
}

// The benchmarks' short mail (not in the preset) converts as every other kind does: its body, its
// one attachment, and the same item again from the MIME written back.
TEST(MimeCorpus, ShortMailConverts) {
  corpus::Recipe recipe;
  std::string error;
  // The weights 4 and 1 make a cycle of five messages, so 60 messages hold 12 with an attachment.
  ASSERT_TRUE(corpus::ParseRecipe("user bulk\nfolder INBOX 60 short*4,short-attachment\n", recipe, error)) << error;
  int attachments = 0;
  corpus::ForEachMessage(recipe, 1, [&](const corpus::FolderRecipe&, int index, const corpus::Message& m) {
    SCOPED_TRACE(std::to_string(index) + " (" + std::string(corpus::KindName(m.kind)) + ")");
    // The attachment leads each cycle: indexes 0, 5, 10 and so on up to 55 have one, the four
    // after each do not.
    EXPECT_EQ(m.kind, index % 5 == 0 ? corpus::Kind::ShortAttachment : corpus::Kind::Short);
    mime::MimeReadOptions options;
    mapi::ItemMessage message;
    mime::MimeReadReport report;
    ASSERT_TRUE(mime::MimeToMessage(m.bytes, options, message, &report, error)) << error;
    EXPECT_FALSE(report.damaged) << (report.problems.empty() ? "" : report.problems.front());
    EXPECT_EQ(GetText(message.data.props, TagId(PidTagSubject)), m.subject);
    EXPECT_EQ(CheckKind(m.kind, message.data, recipe), "");
    attachments += static_cast<int>(message.data.attachments.size());
    std::string written;
    ASSERT_TRUE(mime::MessageToMime(message, written, error)) << error;
    mapi::ItemMessage again;
    ASSERT_TRUE(mime::MimeToMessage(written, options, again, &report, error)) << error;
    EXPECT_EQ(mime_test::DiffMessages(message.data, again.data), "");
  });
  // 60 / 5 = 12 messages with one attachment each; CheckKind has already made sure that the others
  // have none.
  EXPECT_EQ(attachments, 12);
}

// The IMAP back end converts on the threads of its connection pool at once.
TEST(MimeCorpus, ConvertsOnSeveralThreadsAtOnce) {
  corpus::Recipe recipe;
  ASSERT_TRUE(corpus::PresetRecipe("small", recipe));
  std::vector<std::string> inputs;
  std::vector<mapi::ItemMessage> expected;
  mime::MimeReadOptions options;  // a fixed delivery time: a message without Date must not take "now"
  options.deliveryTime = 133489255540000000ULL;
  corpus::ForEachMessage(recipe, 5, [&](const corpus::FolderRecipe&, int, const corpus::Message& m) {
    // Skipped before either vector grows. inputs and expected are filled together, and only after
    // a successful conversion, so that inputs[i] and expected[i] belong to the same message.
    if (m.kind == corpus::Kind::BigAttachment) return;
    mapi::ItemMessage message;
    std::string error;
    ASSERT_TRUE(mime::MimeToMessage(m.bytes, options, message, nullptr, error)) << error;
    inputs.push_back(m.bytes);
    expected.push_back(std::move(message));
  });
  // One slot for each thread. A thread writes only its own string and the vector does not change
  // size while they run, so no lock is needed; inputs and expected are only read.
  std::vector<std::string> failures(4);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < failures.size(); ++t) {
    // t is captured by value because the loop goes on changing it while the thread runs. The rest
    // is captured by reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      // The break statements below leave only the inner loop; the test for an empty failure is
      // what ends the rounds after the first one.
      for (std::size_t round = 0; round < 3 && failures[t].empty(); ++round) {
        // Each thread starts seven messages after the one before it, so that different messages
        // are converted at the same time. i wraps around while n counts: with 30 inputs, the
        // thread with t = 3 takes 21 to 29 and then 0 to 20.
        for (std::size_t i = (t * 7) % inputs.size(), n = 0; n < inputs.size(); ++n, i = (i + 1) % inputs.size()) {
          mapi::ItemMessage message, again;
          std::string error, written;
          // The chain stops at the first step that fails, so error holds that step's text. The
          // second reading only has to succeed; its result is not compared.
          if (!mime::MimeToMessage(inputs[i], options, message, nullptr, error) ||
              !mime::MessageToMime(message, written, error) || !mime::MimeToMessage(written, again, error)) {
            failures[t] = "message " + std::to_string(i) + ": " + error;
            break;
          }
          // Compares with the conversion made on one thread before these were started, so state
          // shared between conversions would show up as a difference.
          if (std::string diff = mime_test::DiffMessages(expected[i].data, message.data); !diff.empty()) {
            failures[t] = "message " + std::to_string(i) + ": " + diff;
            break;
          }
        }
      }
    });
  }
  // All threads must be joined before the failures are read, and before the vectors they refer to
  // go out of scope.
  for (std::thread& thread : threads) thread.join();
  for (const std::string& failure : failures) EXPECT_EQ(failure, "");
}

// Tricky messages the generator does not make, beside its malformed ones.
std::vector<std::pair<std::string, std::string>> TrickyMessages() {
  // Ends with a line break and has no Subject, so each case can append its own fields directly.
  const std::string head = "From: Ann <ann@example.org>\r\nTo: bob@example.org\r\nDate: Tue, 16 Jan 2024 10:00:00 +0000\r\n";
  std::string bigField = "X-Big: ";
  // A line break and a space after every twelfth word fold the field: "word11" is followed by a
  // new line that starts with " word12". The last word, 3999, is followed by a plain space, so the
  // case itself ends the field. This makes about 35 KB in one header field.
  for (int i = 0; i < 4000; ++i) bigField += "word" + std::to_string(i) + (i % 12 == 11 ? "\r\n " : " ");
  // Literals such as "\xFC" "fung" are split because a hex escape takes in every hex digit after
  // it, and the f would become part of it. The cut base64 has 21 characters, not a multiple of
  // four, and no closing delimiter follows. The forwarded message declares the boundary "i" but
  // its parts are delimited by "j".
  return {
      {"WrongCharsetLabel", head + "Subject: charset\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n"
                                   "Content-Transfer-Encoding: 8bit\r\n\r\nGr\xFC\xDF" "e aus K\xF6ln\r\n"},
      {"UnknownCharset", head + "Subject: =?x-klingon?Q?abc?=\r\nMIME-Version: 1.0\r\n"
                                "Content-Type: text/html; charset=x-klingon\r\n\r\n<p>qapla\xE9</p>\r\n"},
      {"HugeHeaderField", head + "Subject: huge\r\n" + bigField + "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain\r\n\r\nbody\r\n"},
      {"EightBitFileName", head + "Subject: =?ISO-8859-1?Q?Pr=FCfung?=\r\nMIME-Version: 1.0\r\n"
                                  "Content-Type: multipart/mixed; boundary=\"x\"\r\n\r\n--x\r\nContent-Type: text/plain\r\n\r\nsee file\r\n"
                                  "--x\r\nContent-Type: application/octet-stream; name=\"Pr\xFC" "fung.bin\"\r\n"
                                  "Content-Disposition: attachment; filename=\"../Pr\xFC" "fung.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                                  "AAECAwQFBgcICQ==\r\n--x--\r\n"},
      {"TruncatedBase64", head + "Subject: cut\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"y\"\r\n\r\n"
                                 "--y\r\nContent-Type: text/plain\r\n\r\ntext\r\n--y\r\nContent-Type: image/png; name=a.png\r\n"
                                 "Content-Transfer-Encoding: base64\r\n\r\niVBORw0KGgoAAAANSUhEU"},
      {"ForwardWithBadInnerBoundary",
       head + "Subject: fwd\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"o\"\r\n\r\n--o\r\n"
              "Content-Type: text/plain\r\n\r\nforwarded below\r\n--o\r\nContent-Type: message/rfc822\r\n\r\n" + head +
              "Subject: inner\r\nMIME-Version: 1.0\r\nContent-Type: multipart/alternative; boundary=\"i\"\r\n\r\n"
              "--j\r\nContent-Type: text/plain\r\n\r\ninner text\r\n--j--\r\n--o--\r\n"},
  };
}

// What an item file must keep of a message: its bodies and the bytes of every attachment, nested
// ones too; empty when `b` keeps all of `a`.
std::string DiffBodiesAndAttachments(const MessageData& a, const MessageData& b, const std::string& where = "") {
  for (PropTag tag : {PidTagBody, PidTagHtml}) {
    const PropValue* x = FindProp(a.props, tag);
    const PropValue* y = FindProp(b.props, tag);
    // A body present on one side only is a difference, as are two present bodies with different
    // values; a body absent from both is not.
    if (!x != !y || (x && !(*x == *y))) return where + PropTagName(tag) + " differs";
  }
  // Must come before the loop, which uses the indexes of a for b as well.
  if (a.attachments.size() != b.attachments.size()) return where + "attachment count differs";
  for (std::size_t i = 0; i < a.attachments.size(); ++i) {
    const std::string at = where + "attachment " + std::to_string(i) + ": ";
    if (a.attachments[i].data != b.attachments[i].data) return at + "bytes differ";
    // Once this has passed, both pointers are set or both are null, so the recursion may
    // dereference the two after testing one.
    if (!a.attachments[i].embedded != !b.attachments[i].embedded) return at + "embedded message lost";
    if (a.attachments[i].embedded) {
      // The place found so far is passed down as the prefix, so a nested difference reads like
      // "attachment 0: attachment 2: bytes differ".
      if (std::string d = DiffBodiesAndAttachments(*a.attachments[i].embedded, *b.attachments[i].embedded, at); !d.empty()) {
        return d;
      }
    }
  }
  return {};
}

// Every message of the corpus, and the tricky ones above, imported from an EML file and saved back
// as EML, MSG and full-transfer files: each file imports again with the same bodies and
// attachment bytes.
TEST(MimeCorpus, ItemFilesKeepBodiesAndAttachments) {
  corpus::Recipe recipe;
  ASSERT_TRUE(corpus::PresetRecipe("small", recipe));
  std::vector<std::pair<std::string, std::string>> messages = TrickyMessages();
  corpus::ForEachMessage(recipe, 2, [&](const corpus::FolderRecipe& folder, int index, const corpus::Message& m) {
    // Big attachments cost time under the sanitizers and add nothing here: the file tests have them.
    if (m.kind == corpus::Kind::BigAttachment) return;
    messages.emplace_back(folder.name + "/" + std::to_string(index) + " (" + std::string(corpus::KindName(m.kind)) + ")", m.bytes);
  });
  testing_support::TempDir dir;
  // The same two file names serve every message and format, so each round overwrites the files of
  // the one before.
  for (const auto& [name, bytes] : messages) {
    SCOPED_TRACE(name);
    testing_support::WriteFileText(dir / "in.eml", bytes);
    mapi::ItemMessage first;
    std::string error;
    ASSERT_TRUE(items::ImportItem(dir / "in.eml", items::kFormatEml, first, error)) << error;
    // Each format is saved from the first import and not from the previous format's result, so a
    // loss in one cannot hide or cause a failure in another.
    for (int code : {items::kFormatEml, items::kFormatMsgUnicode, items::kFormatFullTransfer}) {
      SCOPED_TRACE(code);
      mapi::ItemMessage again;
      ASSERT_TRUE(items::SaveItem(first, code, dir / "out", error)) << error;
      // The name "out" has no extension, so the format is given by the code alone.
      ASSERT_TRUE(items::ImportItem(dir / "out", code, again, error)) << error;
      EXPECT_EQ(DiffBodiesAndAttachments(first.data, again.data), "");
      if (code == items::kFormatEml) {
        std::string raw;
        // A damaged message is written back as the bytes it came in.
        if (mime::FindRawMessage(first, raw)) {
          // Compared with the bytes put into in.eml, not with raw, so the whole way through import
          // and save is covered.
          EXPECT_EQ(testing_support::ReadFileBytes(dir / "out"), Bytes(bytes.begin(), bytes.end()));
        }
      }
      for (const AttachmentData& a : again.data.attachments) {
        const std::string file = GetText(a.props, TagId(PidTagAttachLongFilename));
        // The tricky case with the file name "../Prüfung.bin" is the one that tests this: a path
        // in a name must not survive as a path.
        EXPECT_EQ(file.find('/'), std::string::npos) << file;
      }
    }
  }
}

}  // namespace

// The independent readers and the validator read what the lookups and the RTF bodies add to a
// store: contents tables with the message-id and identity columns filled, and messages whose body
// is compressed RTF. Each reader test is skipped (with a message) when its tool is not installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "../MessagingTestUtil.h"
#include "OracleTools.h"
#include "platform/outlook/pst/messaging/Body.h"
#include "platform/outlook/rtf/RtfBody.h"
#include "tests/support/TestSupport.h"

namespace msg_test {
namespace {

namespace fs = std::filesystem;
using oracle_tools::HaveTool;
using oracle_tools::ReadText;
using oracle_tools::RunTool;

const std::string kRichRtf =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}{\\colortbl;\\red200\\green0\\blue0;}"
    "\\pard\\f0\\fs20 Reiche {\\b Gr\\u252?\\'dfe} aus {\\cf1 K\\u246?ln}\\par Zweite Zeile \\u8364? 12\\par}";

// Subjects and message ids must each be unique among the entries: the readpst test finds a message
// by its id, the pffexport test by its subject.
struct Expected {
  std::string subject;
  std::string messageId;
  std::string rtf;   // empty: no RTF body
  std::string html;  // empty: no HTML body
};

class BodyAndSearchOracle : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    auto store = PstStore::Create(path_, "Orakel", error);
    ASSERT_TRUE(store) << error;
    NID inbox = 0;
    ASSERT_TRUE(store->CreateFolder(store->IpmSubtree(), "Posteingang", "IPF.Note", inbox, error)) << error;
    uint16_t identity = 0;
    ASSERT_TRUE(store->FindNamedProperty(RidadoIdName(), identity));

    // Takes the message by value because it adds properties to it. An ASSERT in here leaves only
    // the lambda, so SetUp goes on, but the fatal failure still keeps the test body from running.
    auto add = [&](MessageData m, const std::string& messageId, const std::string& id) {
      m.props[PidTagInternetMessageId] = PropValue::Unicode(messageId);
      // An empty id leaves the property out altogether instead of storing an empty string.
      if (!id.empty()) m.props[MakeTag(identity, PT_UNICODE)] = PropValue::Unicode(id);
      // Changes the properties in place, so it has to run before the expected bodies are read from
      // the same map and before the message is added.
      PrepareBodiesForStore(m.props);
      std::string rtf, ignored;
      bool hasRtf = false;
      ASSERT_TRUE(GetRtfBody(m.props, rtf, hasRtf, ignored));
      const PropValue* html = FindProp(m.props, PidTagHtml);
      expected_.push_back({GetText(m.props, TagId(PidTagSubject)), messageId, rtf,
                           html ? std::string(html->Get<Bytes>()->begin(), html->Get<Bytes>()->end()) : ""});
      NID nid = 0;
      ASSERT_TRUE(store->AddMessage(inbox, m, nid, error)) << error;
    };
    MessageData rich = UnicodeMessage("Reicher Text", "");
    // Removes the plain text body so that the RTF set next is the only body given for this
    // message.
    rich.props.erase(PidTagBody);
    ASSERT_TRUE(SetRtfBody(rich.props, kRichRtf, error)) << error;
    add(rich, "<rich.1@example.org>", "ident-1");
    add(UnicodeMessage("Einfacher Text", "Nur Text.\r\n"), "<plain.2@example.org>", "");
    MessageData wrapped = UnicodeMessage("HTML im RTF", "");
    wrapped.props.erase(PidTagBody);
    ASSERT_TRUE(SetRtfBody(wrapped.props, rtf::EncapsulateHtmlInRtf("<html><body><p>Hallo <b>Welt</b></p></body></html>"),
                           error))
        << error;
    add(wrapped, "<wrapped.3@example.org>", "ident-3");
    ASSERT_TRUE(store->Close(error)) << error;
    // Copies the store out of the temporary directory when the variable names a target. It runs
    // after Close, so the copy is complete; since SetUp runs for each test, a later test
    // overwrites the copy of an earlier one.
    if (const char* keep = std::getenv("QV_KEEP_ORACLE_PST")) fs::copy_file(path_, keep, fs::copy_options::overwrite_existing);
  }

  testing_support::TempDir dir_;
  std::string path_ = dir_ / "bodies.pst";
  std::vector<Expected> expected_;
};

TEST_F(BodyAndSearchOracle, TheValidatorAcceptsTheFileAndLookupsFindEachMessage) {
  oracle_tools::ExpectValid(path_);
  std::string error;
  auto store = PstStore::Open(path_, false, error);
  ASSERT_TRUE(store) << error;
  NID inbox = 0;
  ASSERT_TRUE(store->FindSubfolder(store->IpmSubtree(), "Posteingang", inbox, error)) << error;
  uint16_t identity = 0;
  ASSERT_TRUE(store->FindNamedProperty(RidadoIdName(), identity));
  for (const Expected& e : expected_) {
    SCOPED_TRACE(e.subject);
    std::vector<NID> found;
    ASSERT_TRUE(store->FindMessages(inbox, PidTagInternetMessageId, PropValue::Unicode(e.messageId), found, error))
        << error;
    // Fatal, because found[0] is read next; it also rules out that one id matches several
    // messages.
    ASSERT_EQ(found.size(), 1u);
    MessageData m;
    ASSERT_TRUE(store->ReadMessage(found[0], m, error)) << error;
    EXPECT_EQ(GetText(m.props, TagId(PidTagSubject)), e.subject);
  }
  std::vector<NID> found;
  ASSERT_TRUE(store->FindMessages(inbox, MakeTag(identity, PT_UNICODE), PropValue::Unicode("ident-3"), found, error));
  EXPECT_EQ(found.size(), 1u);
}

TEST_F(BodyAndSearchOracle, ReadpstGivesBackMessageIdsAndTheRtfBody) {
  if (!HaveTool("readpst")) GTEST_SKIP() << "readpst (pst-utils) is not installed";
  const std::string out = dir_ / "readpst";
  fs::create_directory(out);
  std::string log;
  // -S: one file per message, the RTF body beside it as "<n>-rtf-body.rtf".
  ASSERT_EQ(RunTool({"readpst", "-j", "0", "-S", "-D", "-8", "-o", out, path_}, log), 0) << log;
  // An exit status of 0 does not rule out complaints in the output. The first letter is left off
  // so that "Error" and "error" both match.
  for (const char* bad : {"rror", "RROR", "arning", "ailed", "nable"}) EXPECT_EQ(log.find(bad), std::string::npos) << log;
  const fs::path folder = fs::path(out) / "Orakel" / "Posteingang";
  ASSERT_TRUE(fs::is_directory(folder)) << log;
  for (const Expected& e : expected_) {
    SCOPED_TRACE(e.subject);
    fs::path message;
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      // A name with a dash, such as "2-rtf-body.rtf", belongs to a message and is not one itself.
      // Messages are recognised by their Message-Id header, so the numbering readpst chooses does
      // not matter.
      if (name.find('-') == std::string::npos && ReadText(entry.path()).find("Message-Id: " + e.messageId) != std::string::npos) {
        message = entry.path();
      }
    }
    ASSERT_FALSE(message.empty()) << "no message with " << e.messageId;
    const fs::path rtf = message.string() + "-rtf-body.rtf";
    // Checked both ways: a message without RTF must not gain a body file.
    if (e.rtf.empty()) {
      EXPECT_FALSE(fs::exists(rtf));
    } else {
      ASSERT_TRUE(fs::exists(rtf));
      EXPECT_EQ(ReadText(rtf), e.rtf);
    }
    if (!e.html.empty()) {
      // A substring search, since the message file holds the headers as well as the HTML.
      EXPECT_NE(ReadText(message).find(e.html), std::string::npos);
    }
  }
}

TEST_F(BodyAndSearchOracle, PffexportGivesBackTheRtfBody) {
  if (!HaveTool("pffexport")) GTEST_SKIP() << "pffexport (pff-tools) is not installed";
  // Only a base name: pffexport appends ".export", so the output lands in "pff.export".
  const std::string target = dir_ / "pff";
  std::string log;
  ASSERT_EQ(RunTool({"pffexport", "-m", "items", "-f", "all", "-t", target, path_}, log), 0) << log;
  for (const char* bad : {"rror", "nable"}) EXPECT_EQ(log.find(bad), std::string::npos) << log;
  const fs::path folder = fs::path(target + ".export") / "Top of Outlook data file" / "Posteingang";
  ASSERT_TRUE(fs::is_directory(folder)) << log;
  const auto messages = oracle_tools::PffMessages(folder);
  // The loop below only looks for expected messages, so this count is what catches an extra one.
  ASSERT_EQ(messages.size(), expected_.size());
  for (const Expected& e : expected_) {
    SCOPED_TRACE(e.subject);
    auto it = std::find_if(messages.begin(), messages.end(), [&](const fs::path& m) {
      // The closing newline makes the subject match to its end: "HTML im RTF" would not match a
      // line reading "HTML im RTF 2".
      return ReadText(m / "OutlookHeaders.txt").find("Subject:\t\t\t\t" + e.subject + "\n") != std::string::npos;
    });
    ASSERT_NE(it, messages.end());
    EXPECT_EQ(fs::exists(*it / "Message.rtf"), !e.rtf.empty());
    if (!e.rtf.empty()) {
      // pffexport writes the RTF with a terminating NUL.
      std::string rtf = ReadText(*it / "Message.rtf");
      // Drops a single NUL, so any further trailing bytes still fail the comparison. The empty
      // check comes first because back() on an empty string is undefined.
      if (!rtf.empty() && rtf.back() == '\0') rtf.pop_back();
      EXPECT_EQ(rtf, e.rtf);
    }
    if (!e.html.empty()) {
      // Here the HTML has a file of its own, so it must match in full.
      EXPECT_EQ(ReadText(*it / "Message.html"), e.html);
    }
  }
}

}  // namespace
}  // namespace msg_test

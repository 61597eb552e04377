// A PST file written through the objects, as the backup writes one (folders by path, items copied
// from another store and imported from item files), is valid for the strict validator and read
// back by readpst with its folders, subjects and attachments.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "platform/outlook/pst/messaging/PropTags.h"
#include "platform/outlook/pst/messaging/PstStore.h"
#include "tests/support/ExternalTools.h"
#include "tests/platform/outlook/rdo/RdoTestUtil.h"
#include "tools/pstcheck/PstCheck.h"

namespace {

using testing_support::HaveTool;
using testing_support::RunTool;

using namespace rdo_test;
namespace r = rdo;
namespace fs = std::filesystem;



// Builds a one-message source PST with the engine, then drives the dispatch objects to place that
// message twice in a nested folder of a second PST: once by a direct copy, once by way of an item
// file. Only the path of the finished backup passes on to the checks, which look at the bytes on
// disk rather than at live objects. The validator's verdict comes first; readpst then unpacks the
// file, and its output tree is searched for the folder names and message texts set earlier.
class RdoOracleTest : public RdoTest {};

TEST_F(RdoOracleTest, ABackupWrittenThroughTheObjectsReadsBack) {
  // The source: a message with an attachment, written by the engine.
  {
    std::string error;
    auto source = pst::PstStore::Create(Path("source.pst"), "Source", error);
    ASSERT_TRUE(source) << error;
    mapi::MessageData m;
    m.props[mapi::PidTagSubject] = mapi::PropValue::Unicode("Grüße vom Quellpostfach");
    m.props[mapi::PidTagBody] = mapi::PropValue::Unicode("Body text\r\n");
    m.recipients.push_back(mapi::MakeSmtpRecipient("Ana", "ana@example.org", mapi::MAPI_TO));
    m.attachments.push_back(mapi::MakeFileAttachment("report.txt", mapi::Bytes{'r', 'e', 'p', 'o', 'r', 't'}));
    pst::NID nid = 0;
    ASSERT_TRUE(source->AddMessage(source->IpmSubtree(), m, nid, error)) << error;
    // The source is closed here because the session below opens the same path again.
    ASSERT_TRUE(source->Close(error)) << error;
  }
  const std::string backup = Path("backup.pst");
  {
    COleDispatchDriver session = Create(r::kSessionProgId);
    COleDispatchDriver source = Call(session, r::Session::OpenPSTFile, {Path("source.pst"), int32_t{1}, "", "", int32_t{0}});
    COleDispatchDriver item = Call(Get(Get(source, r::Store::TopFolder), r::Folder::Items), r::Items::Item, {int32_t{1}});
    // The item file has to exist before the ImportFile call further down, which reads it back as
    // the second message.
    Do(item, r::Item::SaveToFile, {Path("item.msg"), int32_t{r::kFormatMsgUnicode}});

    COleDispatchDriver target = Call(session, r::Session::OpenPSTFile, {backup, int32_t{2}, "Sicherung", "", int32_t{0}});
    COleDispatchDriver inbox = Call(Get(Get(target, r::Store::TopFolder), r::Folder::Folders), r::Folders::Add, {"Inbox", "IPF.Note"});
    COleDispatchDriver sub = Call(Get(inbox, r::Folder::Folders), r::Folders::Add, {"Projekte Ü", "IPF.Note"});
    COleDispatchDriver items = Get(sub, r::Folder::Items);
    COleDispatchDriver copy = Call(items, r::Items::Add, {"IPM.Post"});
    Do(item, r::Item::CopyTo, {Variant(copy.m_lpDispatch)});
    Do(copy, r::Item::Save);
    COleDispatchDriver imported = Call(items, r::Items::Add, {"IPM.NOTE"});
    Do(imported, r::Item::ImportFile, {Path("item.msg"), int32_t{r::kFormatMsgUnicode}});
    // Set after the import, so this subject replaces the one from the item file and tells the two
    // messages apart in the output.
    Put(imported, r::Item::Field, {int32_t(0x0037001F), "Imported copy"});
    Put(imported, r::Item::Sent, {true});
    Do(imported, r::Item::Save);
    // The objects' work ends here and their drivers go with the scope, before the validator and
    // readpst open the file.
    Do(session, r::Session::Logoff);
  }
  const auto check = pstcheck::CheckPstFile(backup);
  EXPECT_EQ(check.verdict, pstcheck::Verdict::kValid) << check.message;

  // The verdict above is already recorded, so a machine without readpst still tests the validator
  // part.
  if (!HaveTool("readpst")) GTEST_SKIP() << "readpst (pst-utils) is not installed";
  const std::string out = Path("readpst");
  fs::create_directory(out);
  std::string log;
  // With -S each message and each attachment becomes a file of its own, which the count below
  // relies on; -8 asks for UTF-8 text.
  ASSERT_EQ(RunTool({"readpst", "-j", "0", "-S", "-D", "-b", "-8", "-o", out, backup}, log), 0) << log;
  const fs::path folder = fs::path(out) / "Sicherung" / "Inbox" / "Projekte Ü";
  ASSERT_TRUE(fs::is_directory(folder)) << log;
  std::string all;
  int messages = 0;
  bool attachment = false;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    // A message file is named by its number alone, an attachment by that number, a hyphen and its
    // own name: "1" counts as a message, "1-report.txt" does not.
    if (name.find('-') != std::string::npos) {
      attachment |= name.find("report.txt") != std::string::npos;
      continue;
    }
    ++messages;
    const auto bytes = testing_support::ReadFileBytes(entry.path().string());
    all += std::string(bytes.begin(), bytes.end());
  }
  // One direct copy plus one import; the attachment check needs just one of them to have kept its
  // file.
  EXPECT_EQ(messages, 2);
  EXPECT_TRUE(attachment);
  EXPECT_NE(all.find("Imported copy"), std::string::npos);
  EXPECT_NE(all.find("Body text"), std::string::npos);
}

}  // namespace

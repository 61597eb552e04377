// The real outside libraries of the restore console behind their bindings, each in a private
// program folder with a private temporary folder: Kelbrin's scratch PST and what may be in its way,
// Lomvard's mail item read back by the validator and readpst and its web archive by GMime.
#include <gmime/gmime.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "common/paths/PathFunctions.h"
#include "common/records/ItemInformation.h"
#include "platform/outlook/mapi/PropTags.h"
#include "platform/outlook/pst/messaging/PstStore.h"
#include "restore_console/bindings/KelbrinWrapper.h"
#include "restore_console/bindings/LomvardWrapper.h"
#include "tests/platform/outlook/pst/messaging/oracle/OracleTools.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using oracle_tools::ExpectValid;
using oracle_tools::ReadText;

// Runs the Kelbrin and Lomvard wrappers on their real libraries and checks the files they leave
// with other readers: the validator, readpst where it is installed, and GMime. The fixture gives
// each test its own temporary and program folder, and a test installs the library before it
// constructs the wrapper. The Kelbrin tests vary what occupies the scratch path. The Lomvard tests
// let the wrapper go out of scope before they read the PST, which is complete only then.
class OutsideLibraries : public ::testing::Test {
 protected:
  // Copies the library under the name its binding looks for. The copy throws if the file is
  // already there, so a test installs each library once.
  void Install(const char* library, const char* fileName) { fs::copy_file(library, folder_ / fileName); }

  testing_support::FolderVariableScope temp_{"TMPDIR"};
  testing_support::ProgramFolderScope folder_;
};

// Every file below a folder whose text holds `needle`.
std::vector<fs::path> FilesHolding(const fs::path& folder, const std::string& needle) {
  // A plain substring search: a needle that begins a longer line matches too, so a caller that
  // wants the whole line ends it with a newline.
  std::vector<fs::path> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file() && ReadText(entry.path()).find(needle) != std::string::npos)
      found.push_back(entry.path());
  }
  return found;
}

// Each case puts something at the scratch path and then opens a session. A free path or a regular
// file must open; a link or a folder must be refused and named in the error.
TEST_F(OutsideLibraries, KelbrinMakesItsScratchPstAnewAndLeavesWhatIsNotItsOwn) {
  Install(QV_KELBRIN_LIBRARY, kKelbrinFileName);
  const std::string scratch = GetTempFolderPath() + "/" + kScratchPstName;
  const std::string other = temp_.path() + "/other.txt";
  struct Case {
    const char* leftover;
    std::function<void()> make;
    bool opens;
  } cases[] = {
      {"nothing", [] {}, true},
      {"an earlier run's file", [&] { testing_support::WriteFileText(scratch, "old scratch"); }, true},
      {"a link",
       [&] {
         // The target is a real file with known text, so a write through the link would show in
         // the check further down.
         testing_support::WriteFileText(other, "someone's file");
         fs::create_symlink(other, scratch);
       },
       false},
      {"a folder", [&] { fs::create_directory(scratch); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.leftover);
    c.make();
    CKelbrinWrapper kelbrin;
    std::string error;
    EXPECT_EQ(kelbrin.OpenPSTSession(error), c.opens) << error;
    // Also runs after a refused open. After a successful one it must come before the checks, which
    // read the closed file.
    kelbrin.ClosePSTSession();
    if (c.opens) {
      EXPECT_EQ(error, "");
      struct stat st {};
      // lstat looks at the path itself; stat would follow a link and report its target as a
      // regular file.
      ASSERT_EQ(::lstat(scratch.c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode));
      // The mask drops the file type bits and leaves the permissions: read and write for the owner
      // alone.
      EXPECT_EQ(st.st_mode & 0777, 0600u);
      ExpectValid(scratch);
      std::string log;
      if (oracle_tools::HaveTool("readpst")) {
        EXPECT_EQ(oracle_tools::RunTool({"readpst", "-o", temp_.path(), scratch}, log), 0) << log;
      }
    } else {
      EXPECT_NE(error.find(scratch), std::string::npos) << error;
      // The file exists from the link case on and stays for the folder case, which therefore
      // checks it again.
      if (fs::exists(other)) {
        EXPECT_EQ(ReadText(other), "someone's file");
      }
    }
    // Frees the path for the next case, whose link or folder could not be made otherwise. A link
    // is removed without touching its target.
    fs::remove_all(scratch);
  }
}

TEST_F(OutsideLibraries, KelbrinLeavesAScratchPstThatAnotherSessionHolds) {
  Install(QV_KELBRIN_LIBRARY, kKelbrinFileName);
  CKelbrinWrapper kelbrin;
  std::string error;
  // The first session makes the file and lets go of it, so the store below has a finished PST to
  // hold.
  ASSERT_TRUE(kelbrin.OpenPSTSession(error)) << error;
  kelbrin.ClosePSTSession();
  // The same file held open by a store of its own, as a second console's session would hold it.
  std::string why;
  auto held = pst::PstStore::Open(CKelbrinWrapper::GetScratchPstPath(), true, why);
  ASSERT_TRUE(held) << why;
  // The same wrapper opened this path a moment ago, so the refusal comes from the store that holds
  // it.
  EXPECT_FALSE(kelbrin.OpenPSTSession(error));
  EXPECT_NE(error.find("in use"), std::string::npos) << error;
  std::string closeError;
  EXPECT_TRUE(held->Close(closeError)) << closeError;
  ExpectValid(CKelbrinWrapper::GetScratchPstPath());
}

// The item both Lomvard tests store. Its non-ASCII body, its recipient and its attachment are each
// looked for again in the readpst output of the first test.
ST_ITEM_INFORMATION MakeBag(const std::string& subject) {
  ST_ITEM_INFORMATION bag;
  mapi::PropertyMap& props = bag.item.data.props;
  props[mapi::PidTagMessageClass] = mapi::PropValue::Unicode("IPM.Note");
  props[mapi::PidTagSubject] = mapi::PropValue::Unicode(subject);
  props[mapi::PidTagBody] = mapi::PropValue::Unicode("Grüße from the backup.\r\nSecond line.");
  props[mapi::PidTagSenderName] = mapi::PropValue::Unicode("Frieda Example");
  props[mapi::PidTagSenderEmailAddress] = mapi::PropValue::Unicode("frieda@qv.test");
  bag.item.data.recipients.push_back(mapi::MakeSmtpRecipient("Otto", "otto@qv.test", mapi::MAPI_TO));
  bag.item.data.attachments.push_back(
      mapi::MakeFileAttachment("notes.txt", mapi::Bytes{'n', 'o', 't', 'e', 's'}, "text/plain"));
  return bag;
}

TEST_F(OutsideLibraries, LomvardMakesAMailItemThatReadsBackAndAWebArchiveThatParses) {
  Install(QV_LOMVARD_LIBRARY, kLomvardFileName);
  // The markup characters tell the two outputs apart: the mail header keeps "<numbers> & plans",
  // while the page must hold "&lt;numbers&gt; &amp; plans".
  const std::string subject = "Quarterly <numbers> & plans";
  const std::string mht = temp_.path() + "/preview.mht";
  {
    CLomvardWrapper lomvard;
    ASSERT_NE(lomvard.GetModule(), nullptr) << lomvard.GetLoadError();
    ST_ITEM_INFORMATION bag = MakeBag(subject);
    COleDispatchDriver mail;
    std::string error;
    ASSERT_TRUE(lomvard.CreateMailInPST(mail, &bag, error, 0)) << error;
    ASSERT_NE(mail.m_lpDispatch, nullptr);
    ASSERT_TRUE(lomvard.SaveRDOMailInMHTFormate(mail, mht)) << lomvard.GetPSTError();
    // The folder "missing" is never made, so this save has to fail and leave a text in
    // GetPSTError.
    EXPECT_FALSE(lomvard.SaveRDOMailInMHTFormate(mail, temp_.path() + "/missing/x.mht"));
    EXPECT_NE(lomvard.GetPSTError(), "");
  }  // destroyed: the session closed, the PST complete

  const std::string pst = GetTempFolderPath() + "/Lomvard.Pst";
  ExpectValid(pst);
  if (oracle_tools::HaveTool("readpst")) {
    const std::string out = temp_.path() + "/readpst";
    fs::create_directory(out);
    std::string log;
    // With -S each message and attachment becomes a file of its own, so messages can be counted
    // and the attachment found by name; -8 asks for UTF-8, which the body check compares with.
    ASSERT_EQ(oracle_tools::RunTool({"readpst", "-j", "0", "-S", "-D", "-b", "-8", "-o", out, pst}, log), 0) << log;
    const std::vector<fs::path> messages = FilesHolding(out, "Subject: " + subject);
    ASSERT_EQ(messages.size(), 1u) << log;
    const std::string text = ReadText(messages[0]);
    EXPECT_NE(text.find("Grüße from the backup."), std::string::npos) << text;
    EXPECT_NE(text.find("\nTo: Otto"), std::string::npos) << text;  // readpst shows recipients by name
    EXPECT_TRUE(fs::exists(messages[0].string() + "-notes.txt")) << "the attachment beside it";
  }

  struct stat st {};
  ASSERT_EQ(::stat(mht.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  g_mime_init();
  const std::string bytes = ReadText(mht);
  GMimeStream* stream = g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size());
  GMimeParser* parser = g_mime_parser_new_with_stream(stream);
  GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
  ASSERT_NE(message, nullptr);
  EXPECT_STREQ(g_mime_message_get_subject(message), subject.c_str());
  GMimeObject* root = g_mime_message_get_mime_part(message);
  ASSERT_TRUE(GMIME_IS_MULTIPART(root));
  // The caller owns this string and frees it. The root and page parts belong to the message and
  // are not released separately.
  char* type = g_mime_content_type_get_mime_type(g_mime_object_get_content_type(root));
  EXPECT_STREQ(type, "multipart/related");
  g_free(type);
  GMimeObject* page = g_mime_multipart_get_part(GMIME_MULTIPART(root), 0);
  ASSERT_TRUE(GMIME_IS_TEXT_PART(page));
  char* html = g_mime_text_part_get_text(GMIME_TEXT_PART(page));
  // The text may come back null, from which a std::string must not be built.
  const std::string text = html ? html : "";
  g_free(html);
  EXPECT_NE(text.find("Quarterly &lt;numbers&gt; &amp; plans"), std::string::npos) << text;
  EXPECT_NE(text.find("Grüße from the backup."), std::string::npos) << text;
  // Released last, because the parts read above go with the message.
  g_object_unref(message);
  g_object_unref(parser);
  g_object_unref(stream);
  // Nothing of the library's own working files is left in the temporary folder.
  for (const auto& entry : fs::directory_iterator(GetTempFolderPath())) {
    // Searching from position 0 matches only a prefix. "Lomvard.Pst" itself passes, as it has a
    // dot where the prefix has a hyphen.
    EXPECT_EQ(entry.path().filename().string().rfind("Lomvard-", 0), std::string::npos) << entry.path();
  }
}

// Three threads store two items each through one shared wrapper, so six must be made and each
// found once.
TEST_F(OutsideLibraries, LomvardTakesMailItemsFromSeveralThreadsAtOnce) {
  Install(QV_LOMVARD_LIBRARY, kLomvardFileName);
  constexpr int kThreads = 3, kEach = 2;
  {
    CLomvardWrapper lomvard;
    std::vector<std::thread> threads;
    std::atomic<int> made{0};
    for (int t = 0; t < kThreads; ++t) {
      // `t` is copied because the loop goes on changing it; the wrapper and counter can be
      // references, since the threads are joined before either is destroyed.
      threads.emplace_back([&, t] {
        for (int i = 0; i < kEach; ++i) {
          ST_ITEM_INFORMATION bag = MakeBag("Thread " + std::to_string(t) + " item " + std::to_string(i));
          COleDispatchDriver mail;
          std::string error;
          if (lomvard.CreateMailInPST(mail, &bag, error, 0))
            ++made;
          else
            ADD_FAILURE() << error;
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(made.load(), kThreads * kEach);
  }
  const std::string pst = GetTempFolderPath() + "/Lomvard.Pst";
  ExpectValid(pst);
  if (oracle_tools::HaveTool("readpst")) {
    const std::string out = temp_.path() + "/readpst";
    fs::create_directory(out);
    std::string log;
    ASSERT_EQ(oracle_tools::RunTool({"readpst", "-j", "0", "-S", "-D", "-o", out, pst}, log), 0) << log;
    for (int t = 0; t < kThreads; ++t) {
      for (int i = 0; i < kEach; ++i) {
        const std::string subject = "Thread " + std::to_string(t) + " item " + std::to_string(i);
        // The newline keeps "item 1" from matching a longer number. A count of exactly 1 rules out
        // both a lost and a doubled item.
        EXPECT_EQ(FilesHolding(out, "Subject: " + subject + "\n").size(), 1u) << subject;
      }
    }
  }
}

}  // namespace

// A whole backup through the real code path: a mailbox of a few dozen items (attachments,
// non-ASCII names, nested folders) played by session objects over a PST file, copied by the
// runner's mailbox backup into real PST files split small enough to rotate. Every PST passes the
// validator and readpst reads every item back; the records say what happened; a second run copies
// nothing. Brimsel against the private mail server is MailboxLiveTest.cpp.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <sstream>

#include "platform/outlook/pst/messaging/PropTags.h"
#include "platform/outlook/pst/messaging/PstStore.h"
#include "tests/support/ExternalTools.h"
#include "tests/runner/mailbox/MailboxTestUtil.h"
#include "tools/pstcheck/PstCheck.h"

namespace {

using testing_support::HaveTool;
using testing_support::RunTool;

using namespace mailbox_test;
using com::Args;
using com::Variant;

// The mailbox's store and its store list, over a store of a real session: folders and items are
// that session's own objects.
struct SourceMailbox {
  // Serves both as the name the store reports and as the only key under which the store list finds
  // it.
  std::string address;
  // The real session's store, to which ForwardStore passes its calls. It has to be released before
  // that session logs off.
  COleDispatchDriver store;
};

// Stands in for the mailbox's store: it answers the name itself and passes the top folder and the
// lookup by identifier on to the PST store. What comes back are the real session's objects, so
// later calls on folders and items no longer pass through here.
class ForwardStore : public com::DispatchObject<ForwardStore> {
 public:
  static constexpr std::string_view kTypeName = "ForwardStore";
  explicit ForwardStore(SourceMailbox& source) : source_(source) {}
  static std::span<const com::Member<ForwardStore>> Members() {
    using M = com::Member<ForwardStore>;
    // Static because the returned span only points at the table, which must outlive the call.
    static const M table[] = {
        {rdo::Store::Name, DISPATCH_PROPERTYGET, "Name", 0, 0,
         [](ForwardStore& self, const Args&, Variant& result) { result = self.source_.address; }},
        {rdo::Store::TopFolder, DISPATCH_PROPERTYGET, "IPMRootFolder", 0, 0,
         [](ForwardStore& self, const Args&, Variant& result) {
           LPDISPATCH top = nullptr;
           self.source_.store.InvokeHelper(rdo::Store::TopFolder, DISPATCH_PROPERTYGET, VT_DISPATCH, &top);
           // The holder takes over the reference the call returned and releases it when the
           // handler ends, so the result needs a reference of its own.
           COleDispatchDriver holder(top);
           result = Variant(holder.m_lpDispatch);
         }},
        {rdo::Store::GetItemByEntryId, DISPATCH_METHOD, "GetMessageFromID", 2, 2,
         [](ForwardStore& self, const Args& args, Variant& result) {
           LPDISPATCH item = nullptr;
           self.source_.store.InvokeHelper(rdo::Store::GetItemByEntryId, DISPATCH_METHOD, VT_DISPATCH, &item,
                                           {args[0], args[1]});
           COleDispatchDriver holder(item);
           result = Variant(holder.m_lpDispatch);
         }},
    };
    return table;
  }

 private:
  // A reference to the fixture's member: the fixture must outlive every object made from it. The
  // same holds for the two classes below.
  SourceMailbox& source_;
};

// A store list with exactly one entry, found by address and not by position.
class ForwardStores : public com::DispatchObject<ForwardStores> {
 public:
  static constexpr std::string_view kTypeName = "ForwardStores";
  explicit ForwardStores(SourceMailbox& source) : source_(source) {}
  static std::span<const com::Member<ForwardStores>> Members() {
    using M = com::Member<ForwardStores>;
    static const M table[] = {
        {rdo::Stores::Count, DISPATCH_PROPERTYGET, "Count", 0, 0,
         [](ForwardStores&, const Args&, Variant& result) { result = int32_t{1}; }},
        {rdo::Stores::Item, DISPATCH_PROPERTYGET, "Item", 1, 1,
         [](ForwardStores& self, const Args& args, Variant& result) {
           // The comparison is exact, so another spelling of the address is answered like a
           // mailbox that does not exist, with an exception that carries the MAPI text.
           if (args.Text(0) != self.source_.address) com::ThrowDispatchException(E_FAIL, "[MAPI_E_NOT_FOUND]");
           result = com::MakeObject<ForwardStore>(self.source_);
         }},
    };
    return table;
  }

 private:
  SourceMailbox& source_;
};

// The entry to the chain: the session gives the store list, the list gives the store, and all
// three share one SourceMailbox. The store list is the only member it answers.
class ForwardSession : public com::DispatchObject<ForwardSession> {
 public:
  static constexpr std::string_view kTypeName = "ForwardSession";
  explicit ForwardSession(SourceMailbox& source) : source_(source) {}
  static std::span<const com::Member<ForwardSession>> Members() {
    using M = com::Member<ForwardSession>;
    static const M table[] = {{rdo::Session::Stores, DISPATCH_PROPERTYGET, "Stores", 0, 0,
                               [](ForwardSession& self, const Args&, Variant& result) {
                                 result = com::MakeObject<ForwardStores>(self.source_);
                               }}};
    return table;
  }

 private:
  SourceMailbox& source_;
};



// A linear congruential generator: the same seed gives the same bytes in every run. Unsigned
// arithmetic wraps, which is defined, and the byte is taken from bits 16 to 23. With seed 1 the
// first state is 1103527590 and the first byte 198.
mapi::Bytes Noise(std::size_t size, unsigned seed) {
  mapi::Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) {
    seed = seed * 1103515245u + 12345u;
    bytes[i] = static_cast<uint8_t>(seed >> 16);
  }
  return bytes;
}

struct SourceItem {
  std::string token;        // in the body, to find the item again in readpst's output
  std::string attachment;   // file name, empty for none
};

// Builds source.pst, opens it through a real session and lets the runner see it as a mailbox
// through the forwarding objects. Each test thus reads from one PST and writes to others.
class MailboxOracle : public MailboxWorld {
 protected:
  void SetUp() override {
    MailboxWorld::SetUp();
    Job().settings.nSplitUnit = kSplitUnitMegabytes;
    // One megabyte is small enough to force a rotation: the twelve attachments of 90 KiB alone
    // make 1105920 bytes, against a limit of 1048576.
    Job().settings.nSplitSize = 1;
    // Has to come before OpenPSTFile, which opens the file written and closed here.
    BuildSource();
    ASSERT_TRUE(session_.CreateDispatch(rdo::kSessionProgId));
    LPDISPATCH store = nullptr;
    session_.InvokeHelper(rdo::Session::OpenPSTFile, DISPATCH_METHOD, VT_DISPATCH, &store,
                          {Variant(program_ / "source.pst"), Variant(int32_t{1}), Variant(""), Variant(""),
                           Variant(int32_t{0})});
    source_.address = mailbox_->strEmailAddress;
    // Attaching hands the raw pointer's reference to source_, which TearDown releases.
    source_.store.AttachDispatch(store);
    // Each call makes a new session object over the same source, and Detach leaves its reference
    // to the caller.
    makeSession_ = [this] { return com::MakeObject<ForwardSession>(source_).Detach(); };
  }
  // Takes SetUp back in reverse: first the store, then the session it came from, and the base
  // fixture last.
  void TearDown() override {
    source_.store.ReleaseDispatch();
    session_.InvokeHelper(rdo::Session::Logoff, DISPATCH_METHOD, VT_EMPTY, nullptr);
    session_.ReleaseDispatch();
    MailboxWorld::TearDown();
  }

  // A mailbox of 37 items in nested folders; every third mail has an attachment.
  void BuildSource() {
    std::string error;
    auto store = pst::PstStore::Create(program_ / "source.pst", "Quelle", error);
    ASSERT_TRUE(store) << error;
    pst::NID inbox = 0, customers = 0, archive = 0, sent = 0, contacts = 0;
    // A parent is created before its children, because CreateFolder takes the parent's NID, which
    // the earlier call filled in.
    ASSERT_TRUE(store->CreateFolder(store->IpmSubtree(), "Posteingang", "IPF.Note", inbox, error)) << error;
    ASSERT_TRUE(store->CreateFolder(inbox, "Kunden Ä", "IPF.Note", customers, error)) << error;
    ASSERT_TRUE(store->CreateFolder(customers, "Archiv 2023", "IPF.Note", archive, error)) << error;
    ASSERT_TRUE(store->CreateFolder(store->IpmSubtree(), "Gesendete Elemente", "IPF.Note", sent, error)) << error;
    ASSERT_TRUE(store->CreateFolder(store->IpmSubtree(), "Kontakte", "IPF.Contact", contacts, error)) << error;
    // 14 + 8 + 6 + 6 makes 34 mails; with the three contacts below that is the 37 the test counts.
    const std::vector<std::pair<pst::NID, int>> mailFolders = {{inbox, 14}, {customers, 8}, {archive, 6}, {sent, 6}};
    int n = 0;
    for (const auto& [folder, count] : mailFolders) {
      // n runs on across the folders while i starts over, so subjects, tokens and attachment names
      // are unique in the whole mailbox.
      for (int i = 0; i < count; ++i, ++n) {
        SourceItem item;
        // Starting at 100 keeps the tokens at three digits, Token-100 to Token-133. None is the
        // beginning of another, so a text search cannot find the wrong mail.
        item.token = "Token-" + std::to_string(100 + n);
        mapi::MessageData m;
        m.props[mapi::PidTagMessageClass] = mapi::PropValue::Unicode("IPM.Note");
        m.props[mapi::PidTagSubject] = mapi::PropValue::Unicode("Grüße Nr. " + std::to_string(n) + " – Übersicht");
        m.props[mapi::PidTagBody] = mapi::PropValue::Unicode("Hallo " + item.token + "\r\nSchöne Grüße\r\n");
        m.recipients.push_back(mapi::MakeSmtpRecipient("Jürgen Groß", "juergen@corp.lan", mapi::MAPI_TO));
        // True for n = 0, 3, up to 33, which makes twelve attachments.
        if (n % 3 == 0) {
          item.attachment = "Bericht-" + std::to_string(n) + " März.bin";
          m.attachments.push_back(mapi::MakeFileAttachment(item.attachment, Noise(90 * 1024, static_cast<unsigned>(n))));
        }
        pst::NID nid = 0;
        ASSERT_TRUE(store->AddMessage(folder, m, nid, error)) << error;
        // Only mails are remembered. The contacts below have no token and are checked by the
        // folder counts alone.
        mails_.push_back(item);
      }
    }
    for (int i = 0; i < 3; ++i) {
      mapi::MessageData m;
      m.props[mapi::PidTagMessageClass] = mapi::PropValue::Unicode("IPM.Contact");
      m.props[mapi::PidTagSubject] = mapi::PropValue::Unicode("Kontakt Ölmann " + std::to_string(i));
      pst::NID nid = 0;
      ASSERT_TRUE(store->AddMessage(contacts, m, nid, error)) << error;
    }
    // Closed here so that the session opens a finished file.
    ASSERT_TRUE(store->Close(error)) << error;
  }

  COleDispatchDriver session_;
  SourceMailbox source_;
  // In the order of creation; the test looks for each token and attachment name in readpst's
  // output.
  std::vector<SourceItem> mails_;
};

TEST_F(MailboxOracle, AMailboxIsBackedUpIntoValidSplitPstFilesThatReadBack) {
  const RunResult first = Run();
  EXPECT_EQ(first.mailbox.status, kMailboxStatusCompleted) << first.mailbox.failureText.GetText();
  EXPECT_EQ(first.mailbox.exported, 37);
  EXPECT_EQ(first.mailbox.failed, 0);
  EXPECT_EQ(first.CountItems(kItemResultExported), 37);
  const std::vector<std::string> files = PstFiles();
  ASSERT_GE(files.size(), 2u) << "the split size makes the backup rotate";

  // Our own reading: every item once, in its folder path.
  std::map<std::string, int> perFolder;
  for (const std::string& file : files) {
    const std::string path = PstFolder() + "/" + file;
    const auto check = pstcheck::CheckPstFile(path);
    EXPECT_EQ(check.verdict, pstcheck::Verdict::kValid) << file << ": " << check.message;
    // Summed over all files, because a rotation in the middle of a folder spreads its items over
    // several PSTs.
    for (const auto& [folder, subjects] : PstContents(path)) perFolder[folder] += static_cast<int>(subjects.size());
  }
  EXPECT_EQ(perFolder["Posteingang"], 14);
  EXPECT_EQ(perFolder["Posteingang/Kunden Ä"], 8);
  EXPECT_EQ(perFolder["Posteingang/Kunden Ä/Archiv 2023"], 6);
  EXPECT_EQ(perFolder["Gesendete Elemente"], 6);
  EXPECT_EQ(perFolder["Kontakte"], 3);

  // readpst's reading: every mail with its body and attachment. (-j 0 everywhere: readpst's
  // parallel jobs may still be writing files when the program itself has ended.)
  if (!HaveTool("readpst")) GTEST_SKIP() << "readpst (pst-utils) is not installed";
  std::string text;
  std::set<std::string> attachments;
  for (const std::string& file : files) {
    // One output folder for each PST, so that files of the same name from two PSTs do not
    // overwrite each other.
    const std::string out = program_ / ("readpst-" + file);
    fs::create_directory(out);
    std::string log;
    // -S writes each mail and each attachment to a file of its own, which the sorting by name
    // below relies on. -b leaves out the RTF bodies and -8 asks for bodies in UTF-8.
    ASSERT_EQ(RunTool({"readpst", "-j", "0", "-S", "-D", "-b", "-8", "-o", out, PstFolder() + "/" + file}, log), 0) << log;
    for (const auto& entry : fs::recursive_directory_iterator(out)) {
      if (!entry.is_regular_file()) continue;
      const std::string name = entry.path().filename();
      if (name.find('-') != std::string::npos) {
        // An attachment's file name is a prefix, a hyphen and the name itself. Only the first
        // hyphen is cut at, since the names have one of their own: "1-Bericht-3 März.bin" gives
        // "Bericht-3 März.bin". Files without a hyphen are read as mails.
        attachments.insert(name.substr(name.find('-') + 1));
        continue;
      }
      const auto bytes = testing_support::ReadFileBytes(entry.path());
      text.append(bytes.begin(), bytes.end());
    }
  }
  for (const SourceItem& mail : mails_) {
    EXPECT_NE(text.find(mail.token), std::string::npos) << mail.token;
    if (!mail.attachment.empty()) {
      EXPECT_TRUE(attachments.contains(mail.attachment)) << mail.attachment;
    }
  }

  // A second run finds everything in the item log.
  std::map<std::string, uintmax_t> sizes;
  for (const std::string& file : files) sizes[file] = fs::file_size(PstFolder() + "/" + file);
  // Runs in the same fixture, so it meets the item log and the PST files the first run left.
  const RunResult second = Run();
  EXPECT_EQ(second.mailbox.status, kMailboxStatusCompleted);
  EXPECT_EQ(second.mailbox.exported, 0);
  EXPECT_EQ(second.mailbox.alreadyExported, 37);
  EXPECT_EQ(second.CountItems(kItemResultAlreadyExported), 37);
  // Exactly one record for each item: together with the 37 above, nothing else was recorded.
  EXPECT_EQ(second.items.size(), 37u);
  // The same list of names shows that the second run started no further PST file.
  EXPECT_EQ(PstFiles(), files);
}

}  // namespace

// Items copied into a target folder with "RidadoID" stamped, the duplicate index read back from
// the target, and the copy through a temporary message file: on real PST stores, read back by the
// validator and readpst; stand-in items only where a store must refuse or fail a step.
#include "common/session/TargetCopy.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "common/paths/PathFunctions.h"
#include "common/session/ComErrorText.h"
#include "platform/com/Dispatch.h"
#include "platform/outlook/rdo/Rdo.h"
#include "tests/platform/outlook/rdo/RdoTestUtil.h"
#include "tests/support/ExternalTools.h"
#include "tools/pstcheck/PstCheck.h"

namespace {

using namespace rdo_test;
namespace fs = std::filesystem;

// The MAPI tag for the subject: property 0x0037 with type 001F, Unicode text. It is cast to
// int32_t where it is passed, to travel as an integer variant.
constexpr uint32_t kSubject = 0x0037001F;

// A real item that refuses the direct copy and fails the file formats it is told to; a failed
// write leaves part of a file behind, as a store can.
struct RefusingScript {
  // Formats listed here fail in SaveAs; an empty set lets the first format tried succeed.
  std::set<int32_t> failFormats;
  std::vector<std::pair<std::string, int32_t>> writes;
};

// Wraps a stored item and answers just the two calls a copy needs. The script is held by
// reference, so it must outlive the item.
class RefusingItem : public com::DispatchObject<RefusingItem> {
 public:
  static constexpr std::string_view kTypeName = "RefusingItem";
  RefusingItem(COleDispatchDriver real, RefusingScript& script) : real_(std::move(real)), script_(script) {}
  static std::span<const com::Member<RefusingItem>> Members() {
    using M = com::Member<RefusingItem>;
    static const M table[] = {
        {rdo::Item::CopyTo, DISPATCH_METHOD, "CopyTo", 1, 1,
         [](RefusingItem&, const com::Args&, com::Variant&) {
           // Refusing the direct copy is what drives CreateItemInTarget onto the way through a
           // temporary file.
           com::ThrowDispatchException(E_FAIL, "The store refuses the copy");
         }},
        {rdo::Item::SaveToFile, DISPATCH_METHOD, "SaveAs", 2, 2,
         [](RefusingItem& self, const com::Args& args, com::Variant&) {
           const std::string path = args.Text(0);
           const int32_t format = args.Int(1);
           // Recorded before the outcome is decided, so the last entry is the last attempt whether
           // it worked or not.
           self.script_.writes.emplace_back(path, format);
           if (self.script_.failFormats.contains(format)) {
             // Leaves a partial file in place before failing, so the test can check that files
             // from failed attempts are removed as well.
             testing_support::WriteFileText(path, "part of an item");
             com::ThrowDispatchException(E_FAIL, "cannot write that format");
           }
           // A format that may succeed is written by the wrapped item, so the import afterwards
           // reads a genuine message file.
           Do(self.real_, rdo::Item::SaveToFile, {path, format});
         }},
    };
    return table;
  }

 private:
  COleDispatchDriver real_;
  RefusingScript& script_;
};

// Holds two stores open in one session, a source and a target with one mail folder each. Tests
// copy from the first folder to the second and then close the target to check its file.
class TargetCopyTest : public RdoTest {
 protected:
  void SetUp() override {
    session_ = Create(rdo::kSessionProgId);
    source_ = Call(session_, rdo::Session::OpenPSTFile, {Path("source.pst"), int32_t{2}, "Source", "", int32_t{0}});
    target_ = Call(session_, rdo::Session::OpenPSTFile, {Path("target.pst"), int32_t{2}, "Target", "", int32_t{0}});
    sourceFolder_ = Call(Get(Get(source_, rdo::Store::TopFolder), rdo::Folder::Folders), rdo::Folders::Add,
                         {"Inbox", "IPF.Note"});
    targetFolder_ = Call(Get(Get(target_, rdo::Store::TopFolder), rdo::Folder::Folders), rdo::Folders::Add,
                         {"Restored", "IPF.Note"});
  }

  COleDispatchDriver SourceItem(const std::string& subject, const std::string& messageId) {
    COleDispatchDriver item = Call(Get(sourceFolder_, rdo::Folder::Items), rdo::Items::Add, {"IPM.Note"});
    Put(item, rdo::Item::Field, {int32_t(kSubject), subject});
    // An empty message id leaves the property unset instead of storing an empty text, which gives
    // the tests an item without that identity.
    if (!messageId.empty()) Put(item, rdo::Item::Field, {int32_t(kInternetMessageIdTag), messageId});
    Do(item, rdo::Item::Save);
    return item;
  }

  // "subject|RidadoID" of each item of the target folder.
  std::vector<std::string> TargetItems() {
    COleDispatchDriver items = Get(targetFolder_, rdo::Folder::Items);
    std::vector<std::string> out;
    // Items are numbered from 1. The list follows the collection's order, and the tests compare it
    // with the order in which they copied.
    for (int32_t i = 1, n = Int(items, rdo::Items::Count); i <= n; ++i) {
      COleDispatchDriver item = Call(items, rdo::Items::Item, {i});
      const Variant ridado = Value(item, rdo::Item::Field, {RidadoIdDaslName()});
      // A missing stamp does not come back as text, so any type other than VT_BSTR is shown as
      // "-". A stamped copy thus reads "First|R-1" and an unstamped one "Second|-".
      out.push_back(Text(item, rdo::Item::Field, {int32_t(kSubject)}) + "|" +
                    (ridado.vt() == VT_BSTR ? ridado.ToText() : std::string("-")));
    }
    return out;
  }

  // The files left in the private temporary folder.
  static std::vector<std::string> TempFiles() {
    std::vector<std::string> names;
    // Lists whatever lies in the folder, not just message files, so an empty result means that no
    // attempt left anything behind.
    for (const auto& entry : fs::directory_iterator(GetTempFolderPath())) names.push_back(entry.path().filename());
    return names;
  }

  // Lets the stores go and logs off, so that the target file is closed, then validates it.
  void CloseAndCheckTarget() {
    // Folders go before the stores they belong to, and both before the log-off. A test must first
    // release its own drivers and helpers that still hold objects of the target, or the file may
    // stay open while it is validated.
    for (COleDispatchDriver* held : {&sourceFolder_, &targetFolder_, &source_, &target_}) ReleaseDispatchSafe(*held);
    Do(session_, rdo::Session::Logoff);
    const auto check = pstcheck::CheckPstFile(Path("target.pst"));
    EXPECT_EQ(check.verdict, pstcheck::Verdict::kValid) << check.message;
  }

  COleDispatchDriver session_, source_, target_, sourceFolder_, targetFolder_;
};

TEST_F(TargetCopyTest, CopiesAreStampedAndTheIndexFindsThemNextTime) {
  COleDispatchDriver first = SourceItem("First", "<first@example.org>");
  COleDispatchDriver second = SourceItem("Second", "<second@example.org>");
  CRDOFolderHelper context;
  std::string error;
  ASSERT_TRUE(CreateItemInTarget(context, "R-1", first, targetFolder_, error)) << error;
  // With an empty RidadoID the copy still succeeds but carries no stamp, so later runs can know it
  // by its message id alone.
  ASSERT_TRUE(CreateItemInTarget(context, "", second, targetFolder_, error)) << error;
  EXPECT_EQ(error, "");
  EXPECT_EQ(TargetItems(), (std::vector<std::string>{"First|R-1", "Second|-"}));

  // The next run reads the target once and skips by either identity.
  CRDOFolderHelper helper;
  // The index is built from the helper's current folder, so the root must be set first. Setting it
  // afterwards would empty the index again.
  helper.SetHelperRootFolder(targetFolder_);
  BuildDuplicateIndex(helper);
  const struct {
    const char* messageId;
    const char* ridado;
    bool duplicate;
  } cases[] = {
      {"<new@example.org>", "R-1", true},      // by RidadoID, whatever the message id
      {"<second@example.org>", "R-2", false},  // a RidadoID is tested alone
      {"<second@example.org>", "", true},      // no RidadoID: by message id
      {"<first@example.org>", "", true},
      {"<other@example.org>", "", false},
      {"", "", false},
      {"<SECOND@example.org>", "", false},  // exact texts
  };
  for (const auto& c : cases) EXPECT_EQ(IsDuplicateItem(helper, c.messageId, c.ridado), c.duplicate) << c.messageId << c.ridado;

  // Testing registers nothing; only a copied item's identity joins the index.
  EXPECT_FALSE(IsDuplicateItem(helper, "", "R-3"));
  EXPECT_FALSE(IsDuplicateItem(helper, "", "R-3"));
  // Registration follows the same rule as the test: the RidadoID is stored and the message id
  // beside it is ignored. The second registration, with no RidadoID, is what adds the message id.
  RegisterCopiedItem(helper, "<x@example.org>", "R-3");
  EXPECT_TRUE(IsDuplicateItem(helper, "", "R-3"));
  EXPECT_FALSE(IsDuplicateItem(helper, "<x@example.org>", ""));  // registered by its RidadoID only
  RegisterCopiedItem(helper, "<x@example.org>", "");
  EXPECT_TRUE(IsDuplicateItem(helper, "<x@example.org>", ""));

  // A folder change empties the index.
  helper.SetHelperRootFolder(sourceFolder_);
  EXPECT_FALSE(IsDuplicateItem(helper, "", "R-1"));

  // The helper still holds the source folder and the two drivers hold source items, so they let go
  // before the session is logged off.
  helper.ResetRDOFolderHelper();
  ReleaseDispatchSafe(first);
  ReleaseDispatchSafe(second);
  CloseAndCheckTarget();
}

// The entry id the runner stamps on a backed-up item travels with every copy of it, directly and
// through a message file: a PST the console exports from a backup carries what a later restore
// knows the item by. An item without the stamp gives none.
TEST_F(TargetCopyTest, TheSourceEntryIdTravelsWithEveryCopy) {
  COleDispatchDriver stamped = SourceItem("Stamped", "");
  Put(stamped, rdo::Item::Field, {SourceEntryIdDaslName(), "0001ABCD"});
  // SourceItem has already saved the item once. The stamp is put on afterwards, so a second save
  // is needed to store it.
  Do(stamped, rdo::Item::Save);
  COleDispatchDriver plain = SourceItem("Plain", "");
  EXPECT_EQ(ReadSourceEntryId(stamped), "0001ABCD");
  EXPECT_EQ(ReadSourceEntryId(plain), "");

  RefusingScript script;  // the copy through a Unicode message file
  // The wrapper refuses the direct copy, so the same stamped item also goes through a message
  // file. Its script lists no failing format, so the first one tried is used.
  COleDispatchDriver refused(com::MakeObject<RefusingItem>(stamped, script).Detach());
  // Three routes in turn: a direct copy of the stamped item, its copy through a file, and a direct
  // copy of the item without a stamp. The order matters, since the results are compared by
  // position.
  for (COleDispatchDriver* item : {&stamped, &refused, &plain}) {
    CRDOFolderHelper context;
    std::string error;
    ASSERT_TRUE(CreateItemInTarget(context, "", *item, targetFolder_, error)) << error;
  }
  COleDispatchDriver items = Get(targetFolder_, rdo::Folder::Items);
  ASSERT_EQ(Int(items, rdo::Items::Count), 3);
  std::vector<std::string> carried;
  for (int32_t i = 1; i <= 3; ++i) {
    COleDispatchDriver copy = Call(items, rdo::Items::Item, {i});
    carried.push_back(ReadSourceEntryId(copy));
  }
  EXPECT_EQ(carried, (std::vector<std::string>{"0001ABCD", "0001ABCD", ""}));
  ReleaseDispatchSafe(items);
  // The wrapper holds its own reference to the stamped item, so releasing that driver alone would
  // not let the item go.
  ReleaseDispatchSafe(refused);
  ReleaseDispatchSafe(stamped);
  ReleaseDispatchSafe(plain);
  CloseAndCheckTarget();
}

TEST_F(TargetCopyTest, ARefusedCopyGoesThroughATemporaryFileThatIsRemovedAfter) {
  // The formats are tried in the order 9, 3, 1024, and each failure leads to the next. With {9, 3}
  // failing, the copy arrives by 1024, and that file has ".eml" added behind ".msg". When all
  // three fail, the copy fails.
  const struct {
    std::set<int32_t> fail;
    int32_t format;    // the format imported; 0 = none
    const char* ends;  // how the file's name ends
  } cases[] = {{{}, 9, ".msg"}, {{9}, 3, ".msg"}, {{9, 3}, 1024, ".msg.eml"}, {{9, 3, 1024}, 0, ".msg.eml"}};
  std::vector<std::string> expected;
  int n = 0;
  for (const auto& c : cases) {
    const std::string subject = "Item " + std::to_string(++n);
    RefusingScript script;
    script.failFormats = c.fail;
    // The wrapper takes over the saved source item, so nothing else in the loop needs to hold it.
    COleDispatchDriver item(com::MakeObject<RefusingItem>(SourceItem(subject, ""), script).Detach());
    CRDOFolderHelper context;
    std::string error;
    EXPECT_EQ(CreateItemInTarget(context, "R-" + std::to_string(n), item, targetFolder_, error), c.format != 0)
        << subject << ": " << error;
    // An item whose formats all failed is not expected in the target, so a half-made fourth item
    // left there would break the comparison after the loop.
    if (c.format != 0) expected.push_back(subject + "|R-" + std::to_string(n));
    ASSERT_FALSE(script.writes.empty());
    const auto& [path, format] = script.writes.back();
    // In the case where nothing could be imported, the last attempt must still have been 1024,
    // which proves that the helper did not give up earlier.
    EXPECT_EQ(format, c.format == 0 ? 1024 : c.format) << subject;
    EXPECT_TRUE(path.ends_with(c.ends)) << path;
    EXPECT_EQ(fs::path(path).parent_path(), fs::path(GetTempFolderPath())) << path;
    // Checked after each case, so a leftover is reported against the item that caused it. The
    // failed formats had written partial files, and these must be gone too.
    EXPECT_EQ(TempFiles(), std::vector<std::string>{}) << subject;
  }
  EXPECT_EQ(TargetItems(), expected);
  // The target has to be closed before the outside tools read the file.
  CloseAndCheckTarget();

  // readpst finds the imported items with their subjects.
  if (!testing_support::HaveTool("readpst")) GTEST_SKIP() << "readpst (pst-utils) is not installed";
  // A skip above ends the test here, and the checks on the copies and the temporary folder have
  // already been made by then.
  const std::string out = Path("readpst");
  fs::create_directory(out);
  std::string log;
  ASSERT_EQ(testing_support::RunTool({"readpst", "-j", "0", "-S", "-b", "-8", "-o", out, Path("target.pst")}, log), 0)
      << log;
  // The contents of the exported files are joined into one text, so the search does not depend on
  // how readpst names its files and folders.
  std::string all;
  for (const auto& entry : fs::recursive_directory_iterator(out)) {
    if (!entry.is_regular_file()) continue;
    const std::vector<uint8_t> bytes = testing_support::ReadFileBytes(entry.path());
    all.append(bytes.begin(), bytes.end());
  }
  for (int i = 1; i <= 3; ++i) EXPECT_NE(all.find("Subject: Item " + std::to_string(i)), std::string::npos) << i;
  EXPECT_EQ(all.find("Subject: Item 4"), std::string::npos);

  // pffexport, the second reader: the three imported items and nothing else.
  if (!testing_support::HaveTool("pffexport")) GTEST_SKIP() << "pffexport (pff-tools) is not installed";
  // pffexport adds ".export" to the name it is given, so the results are read from that folder
  // below.
  const std::string exported = Path("pff");
  ASSERT_EQ(testing_support::RunTool({"pffexport", "-m", "items", "-f", "all", "-t", exported, Path("target.pst")}, log),
            0)
      << log;
  // A multiset, so that an item imported twice shows up as a difference; a set would hide it.
  std::multiset<std::string> subjects;
  for (const auto& entry : fs::recursive_directory_iterator(exported + ".export")) {
    if (entry.path().filename() != "OutlookHeaders.txt") continue;
    const std::vector<uint8_t> bytes = testing_support::ReadFileBytes(entry.path());
    const std::string text(bytes.begin(), bytes.end());
    const std::size_t at = text.find("Subject:");
    if (at == std::string::npos) continue;
    // Takes what follows the 8 characters of "Subject:" up to the line's end. For "Subject:\tItem
    // 1" at position 0 the newline is at 15, so 7 characters are taken and the trimming leaves
    // "Item 1". Without a newline the length is very large and substr stops at the end of the
    // text.
    std::string subject = text.substr(at + 8, text.find('\n', at) - at - 8);
    subject.erase(0, subject.find_first_not_of(" \t"));
    subject.erase(subject.find_last_not_of(" \t\r") + 1);
    subjects.insert(subject);
  }
  EXPECT_EQ(subjects, (std::multiset<std::string>{"Item 1", "Item 2", "Item 3"}));
}

// A target whose new items fail the steps the test chooses.
struct TargetScript {
  // The description to fail with at each step; an empty text lets the step succeed.
  std::string stampFailure, saveFailure;
  int stampAttempts = 0;
  int saves = 0;
  std::vector<std::string> added;
};

// The new item that the scripted target hands out. It accepts a stamp and a save, and counts the
// attempts in the shared script because the item itself is out of the test's reach.
class ScriptedNewItem : public com::DispatchObject<ScriptedNewItem> {
 public:
  static constexpr std::string_view kTypeName = "ScriptedNewItem";
  explicit ScriptedNewItem(TargetScript& s) : script_(s) {}
  static std::span<const com::Member<ScriptedNewItem>> Members() {
    using M = com::Member<ScriptedNewItem>;
    static const M table[] = {
        {rdo::Item::NamedPropertyTag, DISPATCH_METHOD, "GetIDsFromNames", 2, 2,
         [](ScriptedNewItem& self, const com::Args&, com::Variant& result) {
           // Counted before the failure is raised, so failed attempts are included and the number
           // of retries can be read.
           ++self.script_.stampAttempts;
           if (!self.script_.stampFailure.empty()) com::ThrowDispatchException(E_FAIL, self.script_.stampFailure);
           // A property id in the range MAPI uses for named properties, 0x8000 and up, with the
           // type half left at zero.
           result = int32_t(0x80010000);
         }},
        {rdo::Item::Field, DISPATCH_PROPERTYPUT, "Fields", 2, 2, [](ScriptedNewItem&, const com::Args&, com::Variant&) {}},
        {rdo::Item::Save, DISPATCH_METHOD, "Save", 0, 0,
         [](ScriptedNewItem& self, const com::Args&, com::Variant&) {
           // Counts the failed saves too, which lets the test show that a save is not repeated.
           ++self.script_.saves;
           if (!self.script_.saveFailure.empty()) com::ThrowDispatchException(E_FAIL, self.script_.saveFailure);
         }},
    };
    return table;
  }

 private:
  TargetScript& script_;
};

class ScriptedItems : public com::DispatchObject<ScriptedItems> {
 public:
  static constexpr std::string_view kTypeName = "ScriptedItems";
  explicit ScriptedItems(TargetScript& s) : script_(s) {}
  static std::span<const com::Member<ScriptedItems>> Members() {
    using M = com::Member<ScriptedItems>;
    static const M table[] = {
        {rdo::Items::Add, DISPATCH_METHOD, "Add", 1, 1,
         [](ScriptedItems& self, const com::Args& args, com::Variant& result) {
           // Notes the message class of each item asked for. Its length is thus the number of
           // items started in the target, which would reveal a second try.
           self.script_.added.push_back(args.Text(0));
           result = com::MakeObject<ScriptedNewItem>(self.script_);
         }},
    };
    return table;
  }

 private:
  TargetScript& script_;
};

// Entry point of the scripted target. Folder, collection and new item are separate objects that
// share one TargetScript by reference, so it must outlive them.
class ScriptedFolder : public com::DispatchObject<ScriptedFolder> {
 public:
  static constexpr std::string_view kTypeName = "ScriptedFolder";
  explicit ScriptedFolder(TargetScript& s) : script_(s) {}
  static std::span<const com::Member<ScriptedFolder>> Members() {
    using M = com::Member<ScriptedFolder>;
    static const M table[] = {
        {rdo::Folder::Items, DISPATCH_PROPERTYGET, "Items", 0, 0,
         [](ScriptedFolder& self, const com::Args&, com::Variant& result) {
           result = com::MakeObject<ScriptedItems>(self.script_);
         }},
    };
    return table;
  }

 private:
  TargetScript& script_;
};

// A source item whose direct copy works.
class CopyingItem : public com::DispatchObject<CopyingItem> {
 public:
  static constexpr std::string_view kTypeName = "CopyingItem";
  static std::span<const com::Member<CopyingItem>> Members() {
    using M = com::Member<CopyingItem>;
    // CopyTo succeeds without doing anything, and there is no SaveAs, so this item could not be
    // copied through a file.
    static const M table[] = {
        {rdo::Item::CopyTo, DISPATCH_METHOD, "CopyTo", 1, 1, [](CopyingItem&, const com::Args&, com::Variant&) {}},
    };
    return table;
  }
};

// The save and the stamp weigh differently. A failed save fails the copy. A failed stamp is tried
// 5 times and then tolerated, unless its text points to a full store or a lost network; in that
// case the copy counts as failed although the save went through.
TEST(TargetCopyOutcomeTest, AFailedSaveOrAFullStoreIsAFailedCopy) {
  const struct {
    const char* name;
    std::string stampFailure, saveFailure, ridado;
    bool copied;
    int stampAttempts;
  } cases[] = {
      {"clean", "", "", "R", true, 1},
      {"no RidadoID asked", "", "", "", true, 0},
      {"save failed", "", "The item cannot be saved [MAPI_E_CALL_FAILED 0x80004005]", "R", false, 1},
      {"connection lost at save", "", "Connection dropped 0x80040115", "R", false, 1},
      {"stamp failed, saved", "no names here", "", "R", true, 5},
      {"store full at stamp, saved", "store is full 0x8004060c", "", "R", false, 5},
      {"network at stamp, saved", "NETWORK_ERROR", "", "R", false, 5},
  };
  for (const auto& c : cases) {
    // A new script for each case keeps the counters and the list of added items from running on
    // into the next.
    TargetScript script;
    script.stampFailure = c.stampFailure;
    script.saveFailure = c.saveFailure;
    COleDispatchDriver folder(com::MakeObject<ScriptedFolder>(script).Detach());
    COleDispatchDriver item(com::MakeObject<CopyingItem>().Detach());
    CRDOFolderHelper context;
    std::string error;
    EXPECT_EQ(CreateItemInTarget(context, c.ridado, item, folder, error), c.copied) << c.name;
    EXPECT_EQ(script.stampAttempts, c.stampAttempts) << c.name;
    // The save is tried once whatever happened to the stamp, even after five failed attempts.
    EXPECT_EQ(script.saves, 1) << c.name;
    // A copy that reached its save is not tried again through a file.
    EXPECT_EQ(script.added, std::vector<std::string>{"IPM.Post"}) << c.name;
    const std::string last = c.saveFailure.empty() ? c.stampFailure : c.saveFailure;
    // The text can be set although the copy succeeded: with "no names here" the result is true and
    // the error still holds the stamp's message. Callers must go by the result, not by an empty
    // text.
    EXPECT_EQ(error, last) << c.name;
  }
  // Nothing to copy, or nowhere to copy to.
  TargetScript script;
  COleDispatchDriver folder(com::MakeObject<ScriptedFolder>(script).Detach());
  COleDispatchDriver none;
  CRDOFolderHelper context;
  std::string error;
  EXPECT_FALSE(CreateItemInTarget(context, "R", none, folder, error));
  // The folder stands in as an item that is not empty; the empty target is what must stop the
  // call.
  EXPECT_FALSE(CreateItemInTarget(context, "R", folder, none, error));
  // Both calls are turned down before a new item is started, so nothing has to be undone in the
  // target.
  EXPECT_TRUE(script.added.empty());
}

}  // namespace

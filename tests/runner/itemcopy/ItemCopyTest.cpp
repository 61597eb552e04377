// The runner's item copy against small item objects that implement just the members it calls:
// the result by error code, the way through a temporary file (real item files: what the fallback
// copies is the whole item), and no temporary file left behind on any return.
#include "common/session/CallAndCatch.h"
#include "runner/itemcopy/ItemCopy.h"
#include "common/paths/PathFunctions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>

#include "platform/com/Dispatch.h"
#include "platform/outlook/items/ItemFiles.h"
#include "platform/outlook/pst/messaging/Message.h"
#include "platform/outlook/pst/messaging/PropTags.h"
#include "tests/support/TestSupport.h"

namespace {

using com::Args;
using com::Variant;
using itemcopy::ItemDispid;

// What the fakes do and what they saw, shared by every object of one test.
struct World {
  // Handed to the copy by reference. A fake can change it in the middle of a call, which plays a
  // stop arriving from outside while a step is running.
  std::atomic<int32_t> runState{0};
  // Member id (72 per format: 72000 + format) -> the description of the failure it raises.
  std::map<int, std::string> failures;
  // Calls that set the run state to "stop" when they are made.
  std::set<int> stopOn;
  // Message classes whose Add gives no object.
  std::set<std::string> addGivesNothing;
  // Saves that write a part of the file and then fail (by format).
  std::set<int32_t> partialSaves;
  // One text per call in the order made, failed calls included, so a test can compare the whole
  // sequence of steps.
  std::vector<std::string> calls;
  // Raised by the constructors of the fakes and lowered by their destructors. It must be back at
  // zero once the drivers have let go.
  int alive = 0;
  // Kept apart from the COM object and shared with it, so a test can still look at an item after
  // the copy has released it.
  struct Created {
    std::string messageClass;
    mapi::ItemMessage content;
    bool saved = false;
    bool flagged = false;
  };
  // In the order of the Add calls, including items the copy later drops. The source item is not
  // among them.
  std::vector<std::shared_ptr<Created>> created;

  // The order matters: the call is logged first, then the stop is set, and the failure is raised
  // last. One call can therefore both stop the run and fail, and it still appears in the log.
  void Call(int id, const std::string& text) {
    calls.push_back(text);
    if (stopOn.contains(id)) runState = itemcopy::kRunStateStop;
    if (auto it = failures.find(id); it != failures.end()) com::ThrowDispatchException(E_FAIL, it->second);
  }
};

// Plays the source as well as the new items. Every member goes through World::Call before it acts,
// so a scripted failure leaves the state of the item unchanged.
class FakeItem : public com::DispatchObject<FakeItem> {
 public:
  static constexpr std::string_view kTypeName = "FakeItem";

  FakeItem(World& world, std::shared_ptr<World::Created> state) : world_(world), state_(std::move(state)) {
    ++world_.alive;
  }

  static std::span<const com::Member<FakeItem>> Members() {
    using M = com::Member<FakeItem>;
    // Static because the returned span points into it after this function has ended.
    static const M table[] = {
        {ItemDispid::CopyTo, DISPATCH_METHOD, "CopyTo", 1, 1, &FakeItem::CopyTo},
        {ItemDispid::Save, DISPATCH_METHOD, "Save", 0, 0,
         [](FakeItem& self, const Args&, Variant&) {
           self.world_.Call(ItemDispid::Save, "Save " + self.state_->messageClass);
           // Reached only when Call did not throw, so saved means a save that succeeded and not
           // one that was tried.
           self.state_->saved = true;
         }},
        {ItemDispid::ImportedFlag, DISPATCH_PROPERTYPUT, "ImportedFlag", 1, 1,
         [](FakeItem& self, const Args& args, Variant&) {
           self.world_.Call(ItemDispid::ImportedFlag, "Flag");
           // Stores the value passed in, so a test sees true only if the copy set the flag to
           // true.
           self.state_->flagged = args.Bool(0);
         }},
        {ItemDispid::ImportFile, DISPATCH_METHOD, "ImportFile", 2, 2, &FakeItem::ImportFile},
        {ItemDispid::SaveToFile, DISPATCH_METHOD, "SaveToFile", 2, 2, &FakeItem::SaveToFile},
    };
    return table;
  }

 protected:
  ~FakeItem() override { --world_.alive; }

 private:
  // Copies the content but not the class or the saved state, so the target keeps the class it was
  // added with and still has to be saved.
  void CopyTo(const Args& args, Variant&) {
    world_.Call(ItemDispid::CopyTo, "CopyTo");
    com::Ref<com::Dispatch> target = args.Object(0);
    // The argument arrives as a plain dispatch object. The cast finds the fake behind it and turns
    // anything else into an error instead of a bad access.
    auto* item = dynamic_cast<FakeItem*>(target.get());
    if (!item) com::ThrowDispatchException(E_INVALIDARG, "not an item");
    item->state_->content = state_->content;
  }
  // Reads the real file, so the temporary file must still be there at this step, and the format
  // must be the one it was written in. The format goes into the log because the tests check which
  // one was chosen.
  void ImportFile(const Args& args, Variant&) {
    world_.Call(ItemDispid::ImportFile, "ImportFile " + std::to_string(args.Int(1)));
    std::string error;
    if (!items::ImportItem(args.Text(0), args.Int(1), state_->content, error)) com::ThrowDispatchException(E_FAIL, error);
  }
  void SaveToFile(const Args& args, Variant&) {
    const std::string path = args.Text(0);
    const int32_t format = args.Int(1);
    // Written before Call can throw; otherwise a failing save would leave no fragment for the copy
    // to clear away.
    if (world_.partialSaves.contains(format)) testing_support::WriteFileText(path, "part of an item");
    // SaveToFile has one member id for all formats. Adding the format gives each its own failure
    // key: 1034 becomes 73034 and 9 becomes 72009.
    world_.Call(72000 + format, "SaveToFile " + std::to_string(format));
    std::string error;
    if (!items::SaveItem(state_->content, format, path, error)) com::ThrowDispatchException(E_FAIL, error);
  }

  World& world_;
  std::shared_ptr<World::Created> state_;
};

class FakeItems : public com::DispatchObject<FakeItems> {
 public:
  static constexpr std::string_view kTypeName = "FakeItems";
  explicit FakeItems(World& world) : world_(world) { ++world_.alive; }

  static std::span<const com::Member<FakeItems>> Members() {
    using M = com::Member<FakeItems>;
    static const M table[] = {{ItemDispid::ItemsAdd, DISPATCH_METHOD, "Add", 1, 1, &FakeItems::Add}};
    return table;
  }

 protected:
  ~FakeItems() override { --world_.alive; }

 private:
  void Add(const Args& args, Variant& result) {
    const std::string messageClass = args.Text(0);
    // The two numbers must agree with kAddPost and kAddNote below. They let a test fail or stop
    // the item for the direct copy and the one for the import separately, though both come from
    // the same Add.
    world_.Call(messageClass == "IPM.Post" ? 4001 : 4002, "Add " + messageClass);
    if (world_.addGivesNothing.contains(messageClass)) return;
    auto state = std::make_shared<World::Created>();
    state->messageClass = messageClass;
    // Recorded before the object is handed out, so the item stays visible to the test even if the
    // copy drops it at once.
    world_.created.push_back(state);
    result = com::MakeObject<FakeItem>(world_, state);
  }

  World& world_;
};

// Failure ids of the fakes.
constexpr int kAddPost = 4001;
constexpr int kAddNote = 4002;
constexpr int kSaveFts = 72000 + itemcopy::kTempFormatFullTransfer;
constexpr int kSaveMsg = 72000 + itemcopy::kTempFormatUnicodeMsg;
constexpr int kSaveEml = 72000 + itemcopy::kTempFormatEml;

// Holds a bit of everything a lossy way could drop: text outside ASCII, a multi-valued number, a
// recipient and an attachment of 5000 bytes. Each call builds an equal item, so tests use a fresh
// one as the expected value.
mapi::ItemMessage SourceContent() {
  mapi::ItemMessage item;
  item.data.props[mapi::PidTagMessageClass] = mapi::PropValue::Unicode("IPM.Note");
  item.data.props[mapi::PidTagSubject] = mapi::PropValue::Unicode("Quartalszahlen – vertraulich");
  item.data.props[mapi::PidTagBody] = mapi::PropValue::Unicode("Anbei.");
  item.data.props[mapi::MakeTag(0x6601, mapi::PT_MV_LONG)] = mapi::PropValue::MvLong({1, 2, 3});
  item.data.recipients.push_back(mapi::MakeSmtpRecipient("Bob", "bob@example.org", mapi::MAPI_TO));
  item.data.attachments.push_back(mapi::MakeFileAttachment("zahlen.xlsx", mapi::Bytes(5000, 0x5A)));
  return item;
}

class ItemCopy : public ::testing::Test {
 protected:
  // TMPDIR is pointed at a folder of this test, so the private temporary folder is made inside it
  // and TempFiles sees no files of other programs.
  void SetUp() override {
    const char* old = std::getenv("TMPDIR");
    // Copied now because setenv may make the pointer from getenv invalid. hadTmp_ keeps an unset
    // variable apart from an empty one, so that TearDown can restore either.
    if (old) oldTmp_ = old;
    hadTmp_ = old != nullptr;
    ::setenv("TMPDIR", temp_.path().c_str(), 1);
    auto state = std::make_shared<World::Created>();
    state->messageClass = "source";
    state->content = SourceContent();
    source_.AttachDispatch(com::MakeObject<FakeItem>(world_, state).Detach());
    target_.AttachDispatch(com::MakeObject<FakeItems>(world_).Detach());
  }
  void TearDown() override {
    // The drivers are members and would release their objects only after TearDown. Without these
    // two lines the count below would be 2 for a copy that leaks nothing.
    source_.ReleaseDispatch();
    target_.ReleaseDispatch();
    EXPECT_EQ(world_.alive, 0) << "objects leaked or released twice";
    if (hadTmp_) ::setenv("TMPDIR", oldTmp_.c_str(), 1);
    else ::unsetenv("TMPDIR");
  }

  // The error text goes in as well as out: what the caller puts there can change the result, as
  // the first test shows.
  int32_t Copy(std::string& error) {
    return itemcopy::CopyItemToFolder(world_.runState, "entry-id", source_, &target_, error);
  }
  // What the private temporary folder holds (nothing, where it was never made).
  std::vector<std::string> TempFiles() const { return testing_support::ListNames(GetTempFolderPath()); }

  testing_support::TempDir temp_;
  // Declared before the drivers and so destroyed after them. The fakes hold a reference to it and
  // lower its count when they go.
  World world_;
  COleDispatchDriver source_, target_;
  std::string oldTmp_;
  bool hadTmp_ = false;
};

// Two things decide the result: whether the item was copied, and whether the text at the end holds
// a store-full or network code. A failed save with another text still gives kCopied, and a code
// left by the caller gives kCopiedWithStoreError though no step failed. Without a copy the result
// is kNotCopied, whatever the text says. A later success does not clear the text of an earlier
// failure, and failures of the temporary saves do not enter it: with a, b and c raised there, the
// copy's x remains.
TEST_F(ItemCopy, ResultByStepsAndErrorCodes) {
  const struct {
    const char* name;
    std::map<int, std::string> failures;
    std::string callerText;
    int32_t result;
    std::string finalText;
  } cases[] = {
      {"copied and saved", {}, "", itemcopy::kCopied, ""},
      {"the caller's text names a full store", {}, "earlier: 0x8004060C", itemcopy::kCopiedWithStoreError, "earlier: 0x8004060C"},
      {"save lost the connection", {{ItemDispid::Save, "MAPI_E_NETWORK_ERROR"}}, "", itemcopy::kCopiedWithStoreError, "MAPI_E_NETWORK_ERROR"},
      {"save found the store full", {{ItemDispid::Save, "Error 0x8004060c"}}, "", itemcopy::kCopiedWithStoreError, "Error 0x8004060c"},
      {"save failed otherwise", {{ItemDispid::Save, "access denied"}}, "", itemcopy::kCopied, "access denied"},
      {"save in lower case", {{ItemDispid::Save, "network_error"}}, "", itemcopy::kCopiedWithStoreError, "network_error"},
      {"import after a failed copy", {{ItemDispid::CopyTo, "cannot copy"}}, "", itemcopy::kCopied, "cannot copy"},
      {"import after a failed copy, saved into a full store",
       {{ItemDispid::CopyTo, "cannot copy"}, {ItemDispid::Save, "0x8004060C store full"}}, "",
       itemcopy::kCopiedWithStoreError, "0x8004060C store full"},
      {"failed import with a network code is no copy",
       {{ItemDispid::CopyTo, "x"}, {ItemDispid::ImportFile, "0x80040115"}}, "", itemcopy::kNotCopied, "0x80040115"},
      {"no new item for the copy, import works", {{kAddPost, "no item"}}, "", itemcopy::kCopied, "no item"},
      {"nothing can be saved", {{ItemDispid::CopyTo, "x"}, {kSaveFts, "a"}, {kSaveMsg, "b"}, {kSaveEml, "c"}}, "",
       itemcopy::kNotCopied, "x"},
      {"no note for the import", {{ItemDispid::CopyTo, "x"}, {kAddNote, "store full 0x8004060C"}}, "",
       itemcopy::kNotCopied, "store full 0x8004060C"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaces the whole map, so no failure of the previous row carries over.
    world_.failures = c.failures;
    world_.calls.clear();
    std::string error = c.callerText;
    EXPECT_EQ(Copy(error), c.result);
    EXPECT_EQ(error, c.finalText);
    EXPECT_EQ(TempFiles(), std::vector<std::string>{});
  }
}

// The caller learns whether the new item was saved, which the result alone does not say, and its
// mark is put on the item right before the save on either way.
TEST_F(ItemCopy, ExtrasMarkTheItemBeforeTheSaveAndTellWhetherItWasSaved) {
  const struct {
    const char* name;
    std::map<int, std::string> failures;
    int32_t result;
    bool saved;
    std::vector<std::string> calls;
  } cases[] = {
      {"direct copy saved", {}, itemcopy::kCopied, true, {"Add IPM.Post", "CopyTo", "Mark", "Save IPM.Post"}},
      {"direct copy not saved", {{ItemDispid::Save, "access denied"}}, itemcopy::kCopied, false,
       {"Add IPM.Post", "CopyTo", "Mark", "Save IPM.Post"}},
      {"import saved", {{ItemDispid::CopyTo, "x"}}, itemcopy::kCopied, true,
       {"Add IPM.Post", "CopyTo", "SaveToFile 1034", "Add IPM.NOTE", "ImportFile 1034", "Flag", "Mark", "Save IPM.NOTE"}},
      {"import into a full store", {{ItemDispid::CopyTo, "x"}, {ItemDispid::Save, "0x8004060C"}},
       itemcopy::kCopiedWithStoreError, false,
       {"Add IPM.Post", "CopyTo", "SaveToFile 1034", "Add IPM.NOTE", "ImportFile 1034", "Flag", "Mark", "Save IPM.NOTE"}},
      {"nothing copied", {{ItemDispid::CopyTo, "x"}, {ItemDispid::ImportFile, "y"}}, itemcopy::kNotCopied, false,
       {"Add IPM.Post", "CopyTo", "SaveToFile 1034", "Add IPM.NOTE", "ImportFile 1034"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    world_.failures = c.failures;
    world_.calls.clear();
    itemcopy::CopyExtras extras;
    // Starts as the opposite of what is expected, so a copy that does not write the field fails
    // the row, for true and for false alike.
    extras.saved = !c.saved;
    // Called with the new item when the save is next: after CopyTo on the direct way, after Flag
    // on the import way. In the last row the import fails, so there is no item to save and no Mark
    // in the log.
    extras.beforeSave = [this](COleDispatchDriver& item) {
      EXPECT_NE(item.m_lpDispatch, nullptr);
      world_.calls.push_back("Mark");
      throw std::runtime_error("a failing mark does not stop the save");
    };
    std::string error;
    EXPECT_EQ(itemcopy::CopyItemToFolder(world_.runState, "id", source_, &target_, error, &extras), c.result);
    EXPECT_EQ(extras.saved, c.saved);
    EXPECT_EQ(world_.calls, c.calls);
  }
}

// The way through the temporary file carries the whole item, and the note is marked and saved.
TEST_F(ItemCopy, TheFallbackImportsTheWholeItem) {
  world_.failures = {{ItemDispid::CopyTo, "copy refused"}};
  std::string error;
  EXPECT_EQ(Copy(error), itemcopy::kCopied);
  // Asserted, since the lines below index both entries: the first is the item of the refused copy,
  // the second the note of the import.
  ASSERT_EQ(world_.created.size(), 2u);
  EXPECT_EQ(world_.created[0]->messageClass, "IPM.Post");
  EXPECT_FALSE(world_.created[0]->saved);  // the item of the failed copy is dropped unsaved
  const World::Created& note = *world_.created[1];
  EXPECT_EQ(note.messageClass, "IPM.NOTE");
  EXPECT_TRUE(note.flagged);
  EXPECT_TRUE(note.saved);
  EXPECT_EQ(world_.calls, (std::vector<std::string>{"Add IPM.Post", "CopyTo", "SaveToFile 1034", "Add IPM.NOTE",
                                                      "ImportFile 1034", "Flag", "Save IPM.NOTE"}));
  const mapi::ItemMessage expected = SourceContent();
  EXPECT_EQ(note.content.data.props, expected.data.props);
  EXPECT_EQ(note.content.data.recipients, expected.data.recipients);
  // The size is asserted before the index is used. The bytes are compared in full, so a shortened
  // attachment would show.
  ASSERT_EQ(note.content.data.attachments.size(), 1u);
  EXPECT_EQ(note.content.data.attachments[0].data, expected.data.attachments[0].data);
  EXPECT_EQ(TempFiles(), std::vector<std::string>{});
}

// Each format in its turn; the import takes the format that worked. A failed attempt's part of a
// file does not stay behind.
TEST_F(ItemCopy, TheTemporaryFormatsAreTriedInTurn) {
  // The first format writes a fragment and then fails, the second works. The fragment has to be
  // gone after the copy, and the import has to be given format 9, not 1034.
  world_.partialSaves = {itemcopy::kTempFormatFullTransfer};
  world_.failures = {{ItemDispid::CopyTo, "x"}, {kSaveFts, "no full transfer"}};
  std::string error;
  EXPECT_EQ(Copy(error), itemcopy::kCopied);
  EXPECT_EQ(world_.calls, (std::vector<std::string>{"Add IPM.Post", "CopyTo", "SaveToFile 1034", "SaveToFile 9",
                                                      "Add IPM.NOTE", "ImportFile 9", "Flag", "Save IPM.NOTE"}));
  EXPECT_EQ(TempFiles(), std::vector<std::string>{});

  // Called directly now, with two formats failing, so the third is reached. On success the file
  // stays and is the caller's to delete; in a whole copy CopyItemToFolder does that.
  world_.failures = {{kSaveFts, "a"}, {kSaveMsg, "b"}};
  std::string path;
  int32_t format = 0;
  ASSERT_TRUE(itemcopy::SaveItemToTempFile(source_, path, format));
  EXPECT_EQ(format, itemcopy::kTempFormatEml);
  const std::string folder = GetTempFolderPath();
  ASSERT_EQ(folder.rfind(temp_.path() + "/", 0), 0u) << "the private folder lies in the user's temporary folder";
  ASSERT_EQ(path.rfind(folder + "/{", 0), 0u) << path;
  // The GUID text is 38 characters long: 32 hex digits, 4 hyphens and 2 braces.
  EXPECT_EQ(path.size(), folder.size() + 1 + 38 + 4) << path;  // folder, "/", the GUID text, ".eml"
  EXPECT_EQ(path.substr(path.size() - 5), "}.eml");
  // partialSaves is still set, so the first attempt left a fragment here too. A single name in the
  // folder means it was removed before the next format was tried.
  EXPECT_EQ(TempFiles(), std::vector<std::string>{path.substr(folder.size() + 1)});

  world_.failures = {{kSaveFts, "a"}, {kSaveMsg, "b"}, {kSaveEml, "c"}};
  // After a failure in all formats, path and format still read like a usable .eml file. Only the
  // return value tells the caller that there is none.
  EXPECT_FALSE(itemcopy::SaveItemToTempFile(source_, path, format));
  EXPECT_EQ(format, itemcopy::kTempFormatEml);
  EXPECT_EQ(path.substr(path.size() - 4), ".eml");

  // Without an object nothing is tried, and unlike the failure above the two outputs keep the
  // values of the caller.
  COleDispatchDriver empty;
  path = "unchanged";
  format = 77;
  EXPECT_FALSE(itemcopy::SaveItemToTempFile(empty, path, format));
  EXPECT_EQ(path, "unchanged");
  EXPECT_EQ(format, 77);
}

// A stop between the steps ends the copy with nothing left behind.
TEST_F(ItemCopy, AStopEndsTheCopyBetweenSteps) {
  // The call that brings the stop is itself carried out, and the stop takes effect before the next
  // one. In the third row the file is written completely, yet no note is added and the file is
  // removed.
  const struct {
    const char* name;
    std::map<int, std::string> failures;
    std::set<int> stopOn;
    std::vector<std::string> calls;
  } cases[] = {
      {"while the new item is made", {}, {kAddPost}, {"Add IPM.Post"}},
      {"after the failed copy", {{ItemDispid::CopyTo, "x"}}, {ItemDispid::CopyTo}, {"Add IPM.Post", "CopyTo"}},
      {"while the file is written", {{ItemDispid::CopyTo, "x"}}, {kSaveFts}, {"Add IPM.Post", "CopyTo", "SaveToFile 1034"}},
      {"while the note is made",
       {{ItemDispid::CopyTo, "x"}},
       {kAddNote},
       {"Add IPM.Post", "CopyTo", "SaveToFile 1034", "Add IPM.NOTE"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous row left the state at stop; without this the next copy would end before its
    // first call.
    world_.runState = 0;
    world_.failures = c.failures;
    world_.stopOn = c.stopOn;
    world_.calls.clear();
    std::string error;
    EXPECT_EQ(Copy(error), itemcopy::kNotCopied);
    EXPECT_EQ(world_.calls, c.calls);
    EXPECT_EQ(TempFiles(), std::vector<std::string>{});
  }
}

// A missing source, a null target, a target driver without an object and a stop set beforehand all
// end the copy before the first call. The caller's text stays as it was, so it cannot be read as
// the reason.
TEST_F(ItemCopy, NothingHappensWithoutObjectsOrAfterAStop) {
  std::string error = "kept";
  COleDispatchDriver empty;
  EXPECT_EQ(itemcopy::CopyItemToFolder(world_.runState, "id", empty, &target_, error), itemcopy::kNotCopied);
  EXPECT_EQ(itemcopy::CopyItemToFolder(world_.runState, "id", source_, nullptr, error), itemcopy::kNotCopied);
  EXPECT_EQ(itemcopy::CopyItemToFolder(world_.runState, "id", source_, &empty, error), itemcopy::kNotCopied);
  world_.runState = itemcopy::kRunStateStop;
  EXPECT_EQ(Copy(error), itemcopy::kNotCopied);
  EXPECT_TRUE(world_.calls.empty());
  EXPECT_TRUE(world_.created.empty());
  EXPECT_EQ(error, "kept");
  EXPECT_EQ(TempFiles(), std::vector<std::string>{});
}

// A code counts anywhere in the text. The hex digits may be in either case, but the prefix must be
// a small 0x, and the name must be all upper or all lower case: Network_Error is not recognised.
// 0x8004060C is the MAPI code for a full store and 0x80040115 the one for a network error; the
// neighbouring 0x80040116 does not count.
TEST(ItemCopyCodes, StoreFullAndNetworkCodes) {
  for (const char* text : {"0x8004060C", "x 0x8004060c y", "0x80040115", "MAPI_E_NETWORK_ERROR", "network_error:"}) {
    EXPECT_TRUE(IsStoreFullOrNetworkText(text)) << text;
  }
  for (const char* text : {"", "0x8004060", "0X8004060C", "Network_Error", "0x80040116"}) {
    EXPECT_FALSE(IsStoreFullOrNetworkText(text)) << text;
  }
}

}  // namespace

// The bindings that are never loaded (the PST/OST and EDB item libraries, and the second Outlook
// mail binding): every operation's default, and the little state they keep by themselves.
#include <gtest/gtest.h>

#include <functional>

#include "common/records/ItemInformation.h"
#include "platform/outlook/mapi/PropTags.h"
#include "restore_console/bindings/HastrelWrapper.h"
#include "restore_console/bindings/LomvardWrapper.h"
#include "restore_console/bindings/MirselWrapper.h"

namespace {

// Checks wrappers whose libraries are never loaded by calling their operations and comparing each
// result with a fixed default. Bound puts the three wrappers next to the item bag and attachment
// record their calls take, so a table row reaches everything through one reference. The table test
// turns results into text, then checks that no module is held and the bag is still empty. The
// second test covers calls whose effect shows in state: a stored window, a cleared list, a path
// that is not kept.
struct Bound {
  CMirselWrapper mirsel;
  CHastrelWrapper hastrel;
  CLomvardUnloadedWrapper lomvard;
  ST_ITEM_INFORMATION bag;
  ST_ATTACHMENT_INFORMATION attachment;
};

// Spells a flag as a word, so that boolean results fit the same string column as numbers and
// paths.
std::string Text(bool value) { return value ? "true" : "false"; }

// Each row gets a Bound of its own, so a path or flag set by one row cannot change the result of
// another.
TEST(NeverLoadedBindings, EveryOperationGivesItsDefault) {
  struct Case {
    const char* operation;
    // Takes the Bound by reference because the loop calls it twice on the same object.
    std::function<std::string(Bound&)> call;
    std::string expected;
  };
  // Stands for the result of a void operation. Such a row matches as soon as the call returns, so
  // its real test is the check of the modules and the bag after it.
  const std::string none = "(nothing)";
  // Turns a void call into one that returns the placeholder. The inner lambda copies `f` and
  // `none`, since the parameter `f` is gone once this helper returns.
  auto nothing = [&](std::function<void(Bound&)> f) {
    return [f, none](Bound& b) {
      f(b);
      return none;
    };
  };
  const Case cases[] = {
      {"GetPSTItemTypeFlag", [](Bound& b) { return std::to_string(b.mirsel.GetPSTItemTypeFlag(5, &b.bag)); }, "-1"},
      {"SaveAllPSTAttachments", [](Bound& b) { return std::to_string(b.mirsel.SaveAllPSTAttachments(&b.bag, "/f")); },
       "0"},
      {"ClosePSTFile", [](Bound& b) { return Text(b.mirsel.ClosePSTFile("/a.pst")); }, "false"},
      {"GetPSTTempFolderPath", [](Bound& b) { return b.mirsel.GetPSTTempFolderPath(); }, ""},
      {"GetPSTTempFolderName", [](Bound& b) { return b.mirsel.GetPSTTempFolderName(); }, ""},
      {"SavePSTAttachmentForPriview", [](Bound& b) { return b.mirsel.SavePSTAttachmentForPriview("", &b.attachment); },
       ""},
      {"SavePSTAttachment", [](Bound& b) { return b.mirsel.SavePSTAttachment("/f", &b.attachment); }, ""},
      {"GetPSTEmbededAttachmentInfo",
       [](Bound& b) { return Text(b.mirsel.GetPSTEmbededAttachmentInfo(&b.attachment, &b.bag)); }, "false"},
      {"RelesePSTData", nothing([](Bound& b) { b.mirsel.RelesePSTData(&b.bag); }), none},
      {"MapPSTNamedProperty", nothing([](Bound& b) { b.mirsel.MapPSTNamedProperty(&b.bag); }), none},
      {"SetPSTAttachmentDataTime", nothing([](Bound& b) { b.mirsel.SetPSTAttachmentDataTime(nullptr); }), none},
      {"FillAllPstFolderInTree", nothing([](Bound& b) { b.mirsel.FillAllPstFolderInTree(1, 2, nullptr, nullptr); }),
       none},
      {"FillAllOstFolderInTree", nothing([](Bound& b) { b.mirsel.FillAllOstFolderInTree(1, 2, nullptr, nullptr); }),
       none},
      {"GetAllPSTItemFromFolder", nothing([](Bound& b) { b.mirsel.GetAllPSTItemFromFolder(7); }), none},
      {"SetPSTStopProcessFlag", nothing([](Bound& b) { b.mirsel.SetPSTStopProcessFlag(2); }), none},
      {"CloseAllPSTFile", nothing([](Bound& b) { b.mirsel.CloseAllPSTFile(); }), none},
      {"GetSelectedPSTFile after SelectedPSTFile",
       [](Bound& b) {
         // Selecting a path first makes the empty answer mean "not remembered" and not merely
         // "nothing selected".
         b.mirsel.SelectedPSTFile("/a.pst");
         return b.mirsel.GetSelectedPSTFile();
       },
       ""},
      {"IsEDBPublicFolderEDB", [](Bound& b) { return Text(b.hastrel.IsEDBPublicFolderEDB()); }, "false"},
      {"GetEDBEDBVersion", [](Bound& b) { return std::to_string(b.hastrel.GetEDBEDBVersion()); }, "0"},
      {"GetEDBAttachmentInformation",
       [](Bound& b) { return std::to_string(b.hastrel.GetEDBAttachmentInformation(&b.bag, 3)); }, "0"},
      {"SaveEDBEDBAttachments", [](Bound& b) { return std::to_string(b.hastrel.SaveEDBEDBAttachments(&b.bag, "/f")); },
       "0"},
      {"CloseEDBFile", [](Bound& b) { return Text(b.hastrel.CloseEDBFile("/a.edb")); }, "false"},
      {"GetEDBTempFolderName", [](Bound& b) { return b.hastrel.GetEDBTempFolderName(); }, ""},
      {"GetEDBEDBMSGAttachmentData",
       [](Bound& b) { return Text(b.hastrel.GetEDBEDBMSGAttachmentData(&b.bag, &b.attachment)); }, "false"},
      {"ReleseEDBData", nothing([](Bound& b) { b.hastrel.ReleseEDBData(&b.bag); }), none},
      {"FillEDBItemFromData", nothing([](Bound& b) { b.hastrel.FillEDBItemFromData(&b.bag); }), none},
      {"FillEDBRecipientsProp", nothing([](Bound& b) { b.hastrel.FillEDBRecipientsProp(&b.bag, 1); }), none},
      {"FillEDBItemBody", nothing([](Bound& b) { b.hastrel.FillEDBItemBody(&b.bag, 1); }), none},
      {"AddStringNodeProp", nothing([](Bound& b) { b.hastrel.AddStringNodeProp(&b.bag, 0x37, 31, "s", 0, "", ""); }),
       none},
      {"AddLongNodeProp", nothing([](Bound& b) { b.hastrel.AddLongNodeProp(&b.bag, 0x17, 3, 1, 0, "", ""); }), none},
      {"AddInt64NodeProp", nothing([](Bound& b) { b.hastrel.AddInt64NodeProp(&b.bag, 0x39, 64, 1, 0, "", ""); }), none},
      {"SetEDBStopProcessFlag", nothing([](Bound& b) { b.hastrel.SetEDBStopProcessFlag(1); }), none},
      {"SetEDBAttachmentDataTime", nothing([](Bound& b) { b.hastrel.SetEDBAttachmentDataTime(nullptr); }), none},
      {"ShowTable / SetEDBFolder", nothing([](Bound& b) {
         b.hastrel.ShowTable(1);
         b.hastrel.SetEDBFolder(2);
       }),
       none},
      {"SaveEDBAttachment", nothing([](Bound& b) { b.hastrel.SaveEDBAttachment(&b.attachment, "/f"); }), none},
      {"CreateMailInPST (unloaded Lomvard)",
       [](Bound& b) {
         COleDispatchDriver mail;
         // Starts non-empty to show that the call clears the text: left alone, it would give
         // "false [before]" and not "false []".
         std::string error = "before";
         const bool made = b.lomvard.CreateMailInPST(mail, &b.bag, error);
         return Text(made) + " [" + error + "]";
       },
       "false []"},
      {"SaveRDOMailInMHTFormate (unloaded Lomvard)",
       [](Bound& b) {
         COleDispatchDriver mail;
         return Text(b.lomvard.SaveRDOMailInMHTFormate(mail, "/x.mht"));
       },
       "false"},
      {"GetPSTError (unloaded Lomvard)",
       [](Bound& b) {
         // Closing without an open session comes first, so the row also shows that this leaves no
         // error text behind.
         b.lomvard.ClosePSTSession();
         return b.lomvard.GetPSTError();
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    Bound bound;
    // Twice: nothing changes between calls.
    EXPECT_EQ(c.call(bound), c.expected);
    EXPECT_EQ(c.call(bound), c.expected);
    // Checked after the calls, so an operation that loaded its library on demand would show here.
    EXPECT_EQ(bound.mirsel.GetModule(), nullptr);
    EXPECT_EQ(bound.hastrel.GetModule(), nullptr);
    EXPECT_EQ(bound.lomvard.GetModule(), nullptr);
    EXPECT_TRUE(bound.bag.item.data.props.empty() && bound.bag.item.data.recipients.empty() &&
                bound.bag.item.data.attachments.empty() && bound.bag.item.names.empty())
        << "the item bag stays as constructed";
  }
}

TEST(NeverLoadedBindings, TheStateTheyKeepByThemselves) {
  Bound b;
  // The filled-in bag of a caller is passed on untouched.
  b.bag.item.data.props[mapi::PidTagSubject] = mapi::PropValue::Unicode("kept");
  // The bag holds one property beforehand. A size of 1 after both calls shows that neither emptied
  // it nor added to it.
  b.mirsel.GetPSTMessageInformation(1, 2, 3, &b.bag, 1);
  EXPECT_FALSE(b.hastrel.GetEDBItemInformation(4, &b.bag, 1));
  EXPECT_EQ(b.bag.item.data.props.size(), 1u);

  win::HWND window{};
  // An id set by hand, so that the comparison below cannot be met by a default window.
  window.id = 42;
  b.mirsel.SetPSTParentGUI(9, window);
  EXPECT_EQ(b.mirsel.GetParentWindow(), window) << "stored before the handle is checked";

  std::vector<std::string> texts{"a", "b"};
  // Two texts go in and none come out: this call empties the caller's list even without a library.
  b.hastrel.SaveEDBEDBAttachmentsForDisplay(&b.bag, texts);
  EXPECT_TRUE(texts.empty());
  // Filled again because the call above emptied the list. The release call, by contrast, must
  // leave this one text in place.
  texts = {"c"};
  b.hastrel.ReleseEDBAllData(&b.bag, texts);
  EXPECT_EQ(texts.size(), 1u) << "left to the library";

  // Selecting a file changes neither answer below: the public folder flag stays false and the path
  // stays empty.
  b.hastrel.SelectedEDBFile("/x.edb");
  EXPECT_FALSE(b.hastrel.IsPublicFolderFlagSet());
  EXPECT_EQ(b.hastrel.GetSelectedEDBFile(), "") << "not remembered";
}

}  // namespace

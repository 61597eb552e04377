// The preview tabs' rules without a display: what the "Item Body" header shows and when, where
// the tabs place their windows when resized, and the recipient and attachment rows of items whose
// calls fail here and there (real items never fail so; the PST-backed tests hold the rest).
#include <gtest/gtest.h>

#include "platform/outlook/rdo/Rdo.h"
#include "restore_console/preview/PreviewTabLayout.h"
#include "restore_console/preview/PreviewView.h"
#include "tests/common/targets/ScriptedObjects.h"
#include "tests/restore_console/preview/PreviewFixture.h"

namespace {

using scripted::Fails;
using scripted::Returns;
using scripted::ReturnsObject;

std::string Shown(const CDlgItemPriviewLogic& body) {
  return body.ShownSubject() + "|" + body.ShownSender() + "|" + body.ShownDate() + "|" + body.BodyFile();
}

TEST(ItemBodyTab, TheHeaderAppearsOnlyWithTheNextBodyAndAnEmptyPathChangesNothing) {
  CDlgItemPriviewLogic body;
  EXPECT_FALSE(body.CaptionsShown());
  EXPECT_EQ(Shown(body), "|||");

  body.SetPreviewHeader("Subject 1", "Ann", "Bob; Carol", "01/02/2026 10:00", {"a.txt", "b.pdf"});
  EXPECT_TRUE(body.CaptionsShown()) << "\"Sent:\" and \"Date:\" come with the header";
  EXPECT_EQ(Shown(body), "|||") << "the labels wait for the body";
  body.ShowPreviewBody("");
  EXPECT_EQ(Shown(body), "|||");
  body.ShowPreviewBody("/tmp/one.mht");
  EXPECT_EQ(Shown(body), "Subject 1|Ann|01/02/2026 10:00|/tmp/one.mht");
  // The To text and the names are kept for the caller, not shown.
  EXPECT_EQ(body.Recipients(), "Bob; Carol");
  EXPECT_EQ(body.AttachmentNames(), (std::list<std::string>{"a.txt", "b.pdf"}));

  // A new header leaves the old one on screen until its body comes; the captions stay.
  body.SetPreviewHeader("Subject 2", "Dan", "", "", {});
  body.ShowPreviewBody("");
  EXPECT_EQ(Shown(body), "Subject 1|Ann|01/02/2026 10:00|/tmp/one.mht");
  body.ShowPreviewBody("/tmp/two.mht");
  EXPECT_EQ(Shown(body), "Subject 2|Dan||/tmp/two.mht");
  EXPECT_TRUE(body.AttachmentNames().empty()) << "the names are replaced, not added to";
  EXPECT_TRUE(body.CaptionsShown());
}

TEST(PreviewTabLayout, WindowsFollowTheClientSizeAndNeverGetNegativeSizes) {
  EXPECT_EQ(ItemBodyViewRect(800, 400), (PreviewRect{20, 60, 760, 330}));
  EXPECT_EQ(ItemBodyViewRect(30, 50), (PreviewRect{20, 60, 0, 0}));
  EXPECT_EQ(RecipientGridRect(500, 300), (PreviewRect{10, 10, 480, 280}));
  EXPECT_EQ(RecipientGridRect(5, 5), (PreviewRect{10, 10, 0, 0}));
  EXPECT_EQ(StartPageSummaryRect(36, 109, 900, 400), (PreviewRect{36, 109, 828, 281}));

  const AttachmentTabLayout layout = LayoutAttachmentTab(600, 300, 75, 23);
  EXPECT_EQ(layout.open, (PreviewRect{515, 10, 75, 23}));
  EXPECT_EQ(layout.save, (PreviewRect{515, 43, 75, 23}));
  EXPECT_EQ(layout.selectAll, (PreviewRect{515, 76, 75, 23}));
  EXPECT_EQ(layout.grid, (PreviewRect{10, 10, 495, 280}));
  EXPECT_EQ(LayoutAttachmentTab(50, 10, 75, 23).grid, (PreviewRect{10, 10, 0, 0}));
}

std::vector<std::string> Rows(const ui::GridModel& grid, std::initializer_list<int> columns) {
  std::vector<std::string> rows;
  for (ui::RowId row : grid.GetRows()) {
    std::string text;
    bool first = true;
    for (int column : columns) {
      text += (first ? "" : "|") + grid.GetText(row, column);
      first = false;
    }
    rows.push_back(text);
  }
  return rows;
}

// An item whose collection (`collectionId`) holds `count` members made by `member(position)`; a
// null member fails to be fetched.
COleDispatchDriver ScriptedItem(std::vector<std::string>& log, DISPID collectionId, int32_t count,
                                std::function<com::Ref<scripted::Object>(int32_t)> member) {
  com::Ref<scripted::Object> item = scripted::Make("item", log);
  item->On(collectionId, DISPATCH_PROPERTYGET, ReturnsObject([&log, count, member] {
    com::Ref<scripted::Object> collection = scripted::Make("collection", log);
    collection->On(80, DISPATCH_PROPERTYGET, Returns(count));
    collection->On(0, DISPATCH_PROPERTYGET, [member](std::span<const com::Variant> args, com::Variant& result) {
      com::Ref<scripted::Object> object = member(args[0].ToInt());
      if (!object) com::ThrowDispatchException(E_FAIL, "no such member");
      result = object;
    });
    return collection;
  }));
  return COleDispatchDriver(item.Detach(), true);
}

TEST(RecipientTab, FailedReadsKeepTheirStartValuesAndUnreadableRecipientsHaveNoRow) {
  std::vector<std::string> log;
  {
    CDlgPriviewRecipientLogic tab;
    COleDispatchDriver item = ScriptedItem(log, rdo::Item::Recipients, 4, [&log](int32_t position) {
      com::Ref<scripted::Object> r;
      if (position == 2) return r;
      r = scripted::Make("recipient", log);
      if (position == 1) {  // nothing readable but the type
        r->On(rdo::Recipient::Type, DISPATCH_PROPERTYGET, Returns(int32_t{3}));
      } else if (position == 3) {  // an SMTP address wins over the native one
        r->On(rdo::Recipient::Name, DISPATCH_PROPERTYGET, Returns("Gus"))
            .On(rdo::Recipient::SmtpAddress, DISPATCH_PROPERTYGET, Returns("gus@example.org"))
            .On(rdo::Recipient::Address, DISPATCH_PROPERTYGET, Returns("/o=Org/cn=gus"))
            .On(rdo::Recipient::Type, DISPATCH_PROPERTYGET, Returns(int32_t{2}));
      } else {  // no SMTP address: the native one; a type the tab does not know is To
        r->On(rdo::Recipient::Name, DISPATCH_PROPERTYGET, Returns("Hal"))
            .On(rdo::Recipient::SmtpAddress, DISPATCH_PROPERTYGET, Returns(""))
            .On(rdo::Recipient::Address, DISPATCH_PROPERTYGET, Returns("/o=Org/cn=hal"))
            .On(rdo::Recipient::Type, DISPATCH_PROPERTYGET, Returns(int32_t{7}));
      }
      return r;
    });
    tab.ShowItemRecipients(item);
    EXPECT_EQ(Rows(tab.Grid(), {0, 1, 2, 3}),
              (std::vector<std::string>{"|EX||BCC", "Gus|SMTP|gus@example.org|CC", "Hal|EX|/o=Org/cn=hal|TO"}));

    // An item whose collection cannot be had lists nothing; clearing empties the rows.
    COleDispatchDriver bare(scripted::Make("bare", log).Detach(), true);
    tab.ShowItemRecipients(bare);
    EXPECT_EQ(tab.Grid().GetRowCount(), 0u);
    tab.ShowItemRecipients(item);
    tab.ClearItemRecipients();
    EXPECT_EQ(tab.Grid().GetRowCount(), 0u);
  }
  EXPECT_EQ(scripted::Object::live, 0) << "every recipient and collection is let go";
}

TEST(AttachmentTab, AnUnreadableAttachmentLeavesAGapInThePositionsAndAFailedSizeIsZero) {
  std::vector<std::string> log;
  {
    preview_test::FakeFrame frame;
    PreviewDesktop desktop;
    CQZPriviewAttach grid(frame, desktop);
    COleDispatchDriver item = ScriptedItem(log, rdo::Item::Attachments, 4, [&log](int32_t position) {
      com::Ref<scripted::Object> a;
      if (position == 2) return a;
      a = scripted::Make("attachment", log);
      const char* const names[] = {"", "archive.tar.gz", "", ".profile", ""};
      a->On(rdo::Attachment::FileName, DISPATCH_PROPERTYGET, Returns(names[position]));
      if (position == 4) {  // no file name: the display name, without a folder
        a->On(rdo::Attachment::DisplayName, DISPATCH_PROPERTYGET, Returns("C:\\Docs\\README"));
      } else {
        a->On(rdo::Attachment::Size, DISPATCH_PROPERTYGET, Returns(int32_t{1234567}));
      }
      return a;
    });
    grid.ShowItemAttachments(item, kSourceKindBackupDirectory);
    EXPECT_EQ(Rows(grid.Grid(), {kAttachColumnName, kAttachColumnType, kAttachColumnSize, kAttachColumnPosition}),
              (std::vector<std::string>{"archive.tar.gz|gz|1234567|1", ".profile||1234567|3", "README||0|4"}));
    EXPECT_EQ(grid.GetSourceKind(), kSourceKindBackupDirectory);
    const CQZPriviewAttach::ButtonStates states = grid.UpdateAttachmentButtons();
    EXPECT_FALSE(states.open) << "nothing is selected after a fill";
    EXPECT_TRUE(states.selectAll);

    grid.ClearItemAttachments();
    EXPECT_EQ(grid.Grid().GetRowCount(), 0u);
    EXPECT_EQ(grid.GetSourceKind(), kSourceKindCleared);
  }
  EXPECT_EQ(scripted::Object::live, 0) << "every attachment and collection is let go";
}

}  // namespace

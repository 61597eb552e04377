// The preview tabs' rules without a display: what the "Item Body" header shows and when, and where
// the tabs place their windows when resized.
#include <gtest/gtest.h>

#include "restore_console/preview/PreviewTabLayout.h"
#include "restore_console/preview/PreviewView.h"

namespace {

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

}  // namespace

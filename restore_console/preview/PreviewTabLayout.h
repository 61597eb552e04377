#pragma once
// Where the preview tabs put their windows when they are resized, in client pixels. The tabs apply
// these only once they are fully made (their ready flag), so a size event that arrives while a tab
// is still being built leaves its windows where they are. A client smaller than the margins gives
// zero sizes, never negative ones.
struct PreviewRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PreviewRect&) const = default;
};

// "Item Body": the body view below the header, 20 pixels in from the sides, 60 from the top.
PreviewRect ItemBodyViewRect(int clientWidth, int clientHeight);

// Start page: the feature summary keeps its left and top and fills the page less the same margin
// on the right and 10 pixels at the bottom.
PreviewRect StartPageSummaryRect(int left, int top, int pageWidth, int pageHeight);

// "Attachment": the three buttons of size button{Width,Height} stacked at the right, the grid left
// of them.
struct AttachmentTabLayout {
  PreviewRect open, save, selectAll, grid;
};
AttachmentTabLayout LayoutAttachmentTab(int clientWidth, int clientHeight, int buttonWidth, int buttonHeight);

// "Recipient": the grid with a 10-pixel margin all round.
PreviewRect RecipientGridRect(int clientWidth, int clientHeight);

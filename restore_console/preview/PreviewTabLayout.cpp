/*
 * Turns a tab's client size into window rectangles by plain arithmetic on fixed pixel margins,
 * keeping no state.
 */
#include "restore_console/preview/PreviewTabLayout.h"

#include <algorithm>

namespace {

// Only the sizes are clamped; x can still go negative in a client narrower than a button.
PreviewRect Rect(int x, int y, int width, int height) { return {x, y, std::max(width, 0), std::max(height, 0)}; }

}  // namespace

PreviewRect ItemBodyViewRect(int clientWidth, int clientHeight) {
  return Rect(20, 60, clientWidth - 40, clientHeight - 70);
}

PreviewRect StartPageSummaryRect(int left, int top, int pageWidth, int pageHeight) {
  return Rect(left, top, pageWidth - 2 * left, pageHeight - top - 10);
}

AttachmentTabLayout LayoutAttachmentTab(int clientWidth, int clientHeight, int buttonWidth, int buttonHeight) {
  // For a 400 by 300 client and 80 by 24 buttons, x is 310, the buttons start at 10, 44 and 78,
  // and the grid ends at 300.
  const int x = clientWidth - buttonWidth - 10;
  AttachmentTabLayout layout;
  layout.open = Rect(x, 10, buttonWidth, buttonHeight);
  layout.save = Rect(x, buttonHeight + 20, buttonWidth, buttonHeight);
  layout.selectAll = Rect(x, 2 * buttonHeight + 30, buttonWidth, buttonHeight);
  layout.grid = Rect(10, 10, x - 20, clientHeight - 20);
  return layout;
}

PreviewRect RecipientGridRect(int clientWidth, int clientHeight) {
  return Rect(10, 10, clientWidth - 20, clientHeight - 20);
}

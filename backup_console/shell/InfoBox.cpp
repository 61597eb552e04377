/*
 * Keeps a header strip's settings and button list, passes clicks to the owner and computes where
 * the controls go, without touching a window. AddButton queues buttons until TakePendingButtons
 * hands them over and closes the queue. The id list outlives that step, because Layout walks it on
 * each call to find the buttons' rectangles. Layout and FittingHeight share their margins and must
 * be changed together.
 */
#include "backup_console/shell/InfoBox.h"

#include <algorithm>

// Leaves the show flags, page id and buttons alone; the two style setters call it and then set the
// flags.
void CDlgRidadoInfoBox::SetHeader(InfoBoxCommandSink owner, ui::Rgb frameColour, std::string heading,
                                  std::string subHeading, ui::Rgb headingColour, bool fill) {
  owner_ = std::move(owner);
  frameColour_ = frameColour;
  heading_ = std::move(heading);
  subHeading_ = std::move(subHeading);
  headingColour_ = headingColour;
  subHeadingColour_ = ui::RGB(0, 0, 0);
  fill_ = fill;
}

void CDlgRidadoInfoBox::SetPageStyle(InfoBoxCommandSink owner, ui::Rgb frameColour, std::string heading,
                                     std::string subHeading) {
  SetHeader(std::move(owner), frameColour, std::move(heading), std::move(subHeading), kPageHeadingColour, false);
  helpShow_ = headingShow_ = subHeadingShow_ = kShow;
}

void CDlgRidadoInfoBox::SetPaneStyle(InfoBoxCommandSink owner, ui::Rgb frameColour, std::string heading) {
  SetHeader(std::move(owner), frameColour, std::move(heading), std::string(), ui::RGB(0, 0, 0), true);
  helpShow_ = kHide;
  headingShow_ = kShow;
  subHeadingShow_ = kHide;
}

bool CDlgRidadoInfoBox::AddButton(int commandId, int image, int hotImage, std::string tooltip,
                                  std::string description) {
  // Both lists grow at the front and stay in step: adding A, B and C gives C, B, A, the order in
  // which Layout places them from the right.
  if (laidOut_ || commandIds_.size() >= kMaxButtons) return false;
  commandIds_.insert(commandIds_.begin(), commandId);
  pending_.insert(pending_.begin(),
                  ST_BUTTON_INFO{commandId, image, hotImage, std::move(tooltip), std::move(description)});
  return true;
}

void CDlgRidadoInfoBox::SetHelpTooltip(std::string text, std::string description) {
  helpTooltip_ = std::move(text);
  helpDescription_ = std::move(description);
}

std::vector<ST_BUTTON_INFO> CDlgRidadoInfoBox::TakePendingButtons() {
  std::vector<ST_BUTTON_INFO> buttons = std::move(pending_);
  // A moved-from vector has no promised content, so it is emptied explicitly.
  pending_.clear();
  if (buttons.size() > kMaxButtons) buttons.resize(kMaxButtons);
  laidOut_ = true;
  return buttons;
}

// Tests the fixed ids only, whether or not AddButton was called for them.
bool CDlgRidadoInfoBox::IsStripControl(int commandId) {
  return commandId == kHelpCommand ||
         std::find(kCommandButtons.begin(), kCommandButtons.end(), commandId) != kCommandButtons.end();
}

bool CDlgRidadoInfoBox::Click(int commandId) const {
  if (!owner_ || !IsStripControl(commandId)) return false;
  owner_(static_cast<std::intptr_t>(commandId), static_cast<std::intptr_t>(pageId_));
  return true;
}

// Starts from a copy of the current places, so whatever is not placed anew stays where it was.
InfoBoxGeometry CDlgRidadoInfoBox::Layout(const InfoBoxGeometry& current, int cx, int cy) const {
  InfoBoxGeometry next = current;

  // The help button: a square of its own width at its left edge, centred vertically.
  if (IsHelpShown()) {
    const int side = current.help.width;
    next.help = InfoBoxRect{current.help.x, cy / 2 - side / 2, side, side};
  }

  // Command buttons from the right edge leftwards, the one added last first.
  int x = commandIds_.empty() ? cx : cx - 7;
  std::size_t walked = 0;
  for (int id : commandIds_) {
    // Ids without a control count towards the limit too, but take no room.
    if (walked++ == kMaxButtons) break;
    auto button = current.buttons.find(id);
    if (button == current.buttons.end()) continue;  // no such control: skipped
    const int w = button->second.width;
    const int h = button->second.height;
    x = x - 7 - w;
    next.buttons[id] = InfoBoxRect{x, cy / 2 - h / 2, w, h};
  }
  const int textRight = x - 10;
  // Without the help button the texts start where it would have stood.
  const auto textLeft = [&](const InfoBoxRect& text) { return IsHelpShown() ? text.x : current.help.x; };

  if (IsHeadingShown()) {
    InfoBoxRect heading = current.heading;
    heading.x = textLeft(current.heading);
    heading.width = std::max(0, textRight - heading.x);
    // A heading alone is centred and cut to the strip: height 20 in 35 gives y 7, while a heading
    // taller than the strip starts at 0 and gets the strip's height.
    if (!IsSubHeadingShown()) {
      const int h = current.heading.height;
      heading.y = std::max(0, (cy - h) / 2);
      heading.height = std::min(h, cy - heading.y);
    }
    next.heading = heading;
  }

  if (IsSubHeadingShown()) {
    InfoBoxRect sub = current.subHeading;
    sub.x = textLeft(current.subHeading);
    sub.width = std::max(0, textRight - sub.x);
    const int h = current.subHeading.height;
    if (IsHeadingShown()) {
      // Uses the heading just placed in next, so the heading has to be handled first.
      sub.y = next.heading.Bottom() + kSubHeadingGap;
    } else {
      // Text that leaves less than 3 pixels spare moves up to whatever is left, down to 0.
      sub.y = cy - h >= 3 ? kSubHeadingAloneTop : std::max(0, cy - h);
    }
    // Clear of the frame when the strip is drawn white with a frame.
    const int bottom = cy - (fill_ ? kFilledBottomMargin : kFramedBottomMargin);
    sub.height = std::max(0, bottom - sub.y);
    next.subHeading = sub;
  }
  return next;
}

// The 600 pixel widths and the height of 30 are provisional; Layout replaces them for shown texts.
// No buttons are entered here, and Layout skips those missing from the map.
InfoBoxGeometry CDlgRidadoInfoBox::InitialGeometry(int helpSide, int headingHeight) {
  InfoBoxGeometry g;
  g.help = InfoBoxRect{10, 8, helpSide, helpSide};
  const int textLeft = g.help.Right() + 8;
  g.heading = InfoBoxRect{textLeft, kHeadingTop, 600, headingHeight};
  g.subHeading = InfoBoxRect{textLeft, g.heading.Bottom() + kSubHeadingGap, 600, 30};
  return g;
}

int CDlgRidadoInfoBox::FittingHeight(int headingHeight, int subHeadingHeight, int least) const {
  // The same places as Layout gives them.
  const int bottomMargin = fill_ ? kFilledBottomMargin : kFramedBottomMargin;
  int needed = 0;
  if (IsSubHeadingShown()) {
    // On a white strip, a heading of 20 and a sub heading of 30 need 7 + 20 + 3 + 30 + 9 = 69
    // pixels, so a least height of 70 stands.
    const int top = IsHeadingShown() ? kHeadingTop + headingHeight + kSubHeadingGap : kSubHeadingAloneTop;
    needed = top + subHeadingHeight + bottomMargin;
  } else if (IsHeadingShown()) {
    // Centred; on a white strip it keeps clear of the frame at both edges.
    needed = headingHeight + (fill_ ? 0 : 2 * kFrameWidth);
  }
  return std::max(least, needed);
}

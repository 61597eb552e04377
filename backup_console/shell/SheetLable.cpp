/*
 * Works out what a wizard's caption panel shows, without touching a window: colours by look
 * number, indented step lines, the highlighted step and the button positions. The constructor
 * picks the colours from its look. HighlightCaption leaves the current step alone until the label
 * is initialised, while LayoutCaptions does not wait for that.
 */
#include "backup_console/shell/SheetLable.h"

SheetLableColours SheetLableColoursOfLook(int look) {
  using ui::RGB;
  SheetLableColours c;
  const auto set = [&c](ui::Rgb background, ui::Rgb text, ui::Rgb highlightText) {
    c.background = background;
    c.text = text;
    c.highlightText = highlightText;
    // The current step stands on an almost white ground under every look.
    c.highlightBackground = RGB(248, 248, 255);
  };
  switch (look) {
    case 0: case 1: case 2: case 4:
      set(RGB(255, 255, 255), RGB(0, 0, 0), RGB(0, 0, 139));
      break;
    case 3: case 5: case 13: case 24:
      set(RGB(64, 110, 127), RGB(255, 255, 255), RGB(0, 0, 139));
      break;
    case 6: case 14: case 28:
      set(RGB(75, 75, 75), RGB(255, 255, 255), RGB(0, 0, 0));
      break;
    case 7: case 15:
      set(RGB(192, 192, 192), RGB(0, 0, 0), RGB(0, 0, 205));
      break;
    case 8: case 10: case 11: case 12:
      set(RGB(169, 169, 169), RGB(0, 0, 0), RGB(0, 0, 139));
      break;
    case 22:
      set(RGB(169, 169, 169), RGB(0, 0, 205), RGB(124, 252, 0));
      break;
    case 23:
      set(RGB(128, 128, 128), RGB(255, 255, 255), RGB(0, 0, 139));
      break;
    case 19: case 27:
      set(RGB(47, 79, 79), RGB(250, 240, 230), RGB(0, 0, 0));
      break;
    case 20: case 21: case 26:
      set(RGB(169, 169, 169), RGB(255, 255, 255), RGB(0, 0, 0));
      break;
    case 25:
      set(RGB(169, 169, 169), RGB(0, 0, 205), RGB(0, 0, 0));
      break;
    // A look not listed, such as 9, keeps the values SheetLableColours starts with, highlight
    // background included.
    default:
      break;
  }
  return c;
}

CRidadoSheetLable::CRidadoSheetLable(int look) : colours_(SheetLableColoursOfLook(look)) {}

std::array<std::string, CRidadoSheetLable::kMaxCaptions> CRidadoSheetLable::LayoutCaptions() const {
  std::array<std::string, kMaxCaptions> lines;
  for (std::size_t i = 0; i < lines.size() && i < captions_.size(); ++i) {
    // An empty caption still keeps its line, so line i belongs to step i + 1; captions past
    // kMaxCaptions are left out.
    if (!captions_[i].empty()) lines[i] = kIndent + captions_[i];
  }
  return lines;
}

int CRidadoSheetLable::HighlightCaption(int n) {
  if (!initialised_) return current_;
  // Cleared first, so 0 or a number past the last caption highlights none.
  current_ = 0;
  if (n >= 1 && n <= kMaxCaptions && n <= static_cast<int>(captions_.size())) current_ = n;
  return current_;
}

SheetButtonRects PlaceSheetButtons(const SheetButtonRects& current, bool helpShown) {
  SheetButtonRects next = current;
  const auto up = [](InfoBoxRect& r) { r.y -= 6; };
  const auto leftOf = [](InfoBoxRect& r, int edge) { r.x = edge - 10 - r.width; };
  if (helpShown) {
    next.help.x -= 5;
    up(next.help);
    leftOf(next.cancel, next.help.x);
  } else {
    next.cancel.x -= 5;
  }
  up(next.cancel);
  // Finish and Next are both measured from Cancel's new x, so at equal widths they share one
  // place. With Help shown at 400 and all widths 80: Help 395, Cancel 305, Finish and Next 215,
  // Back 125.
  leftOf(next.finish, next.cancel.x);
  up(next.finish);
  leftOf(next.next, next.cancel.x);
  up(next.next);
  leftOf(next.back, next.next.x);
  up(next.back);
  return next;
}

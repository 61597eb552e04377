#include "platform/ui/logic/ColumnLayout.h"

#include <algorithm>

namespace ui {

namespace {

bool Shared(const GridColumn& column) { return !column.fixedWidth && column.width > 0; }

int LeastOf(const std::vector<int>& least, std::size_t i) { return i < least.size() ? least[i] : 0; }

}  // namespace

std::vector<int> WidenToLeast(const std::vector<GridColumn>& columns, const std::vector<int>& least) {
  std::vector<int> widths;
  widths.reserve(columns.size());
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const int width = columns[i].width;
    widths.push_back(width > 0 ? std::max(width, LeastOf(least, i)) : width);
  }
  return widths;
}

std::vector<int> FitColumnWidths(const std::vector<GridColumn>& columns, int available, const std::vector<int>& least) {
  std::vector<int> widths = WidenToLeast(columns, least);
  long long fixed = 0;
  std::vector<bool> sharing(columns.size(), false);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (Shared(columns[i])) {
      sharing[i] = true;
    } else {
      fixed += widths[i];
    }
  }
  // Share in proportion; a column whose share is below its least takes its least and leaves the
  // sharing, and the rest share again what is left.
  for (bool again = true; again;) {
    again = false;
    long long free = available - fixed, shared = 0;
    int last = -1;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (!sharing[i]) continue;
      shared += columns[i].width;
      last = static_cast<int>(i);
    }
    if (last < 0 || free <= 0) return widths;
    long long given = 0;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (!sharing[i]) continue;
      const int share = static_cast<int>(i) == last ? static_cast<int>(free - given)
                                                     : static_cast<int>(columns[i].width * free / shared);
      given += share;
      widths[i] = share;
    }
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (sharing[i] && widths[i] < LeastOf(least, i)) {
        widths[i] = LeastOf(least, i);
        sharing[i] = false;
        fixed += widths[i];
        again = true;
      }
    }
  }
  return widths;
}

void GiveRoomLeftToLastColumn(std::vector<int>& widths, const std::vector<GridColumn>& columns, int available) {
  long long used = 0;
  int last = -1;
  int asked = -1;
  for (std::size_t i = 0; i < widths.size() && i < columns.size(); ++i) {
    if (widths[i] <= 0) continue;
    used += widths[i];
    if (columns[i].fixedWidth) continue;
    last = static_cast<int>(i);
    if (columns[i].takesRoomLeft && asked < 0) asked = last;
  }
  const int taker = asked >= 0 ? asked : last;
  if (taker >= 0 && used < available) widths[taker] += static_cast<int>(available - used);
}

int LeastColumnWidth(int captionWidth) {
  // 3 pixels of margin at each side, and the sort mark's 16 pixels at the right.
  return captionWidth > 0 ? captionWidth + 2 * 3 + 16 : 0;
}

int CellTextRoom(int cellWidth, int pictureWidth, int buttonWidth) {
  int room = cellWidth - 2 * 2;
  if (pictureWidth > 0) room -= pictureWidth + 4;
  if (buttonWidth > 0) room -= buttonWidth + 2;
  return room < 0 ? 0 : room;
}

int CellWidthForText(int textWidth, int pictureWidth, int buttonWidth) {
  // The grid draws a cell a line narrower than its column; a pixel more keeps the text off the line.
  int width = textWidth + 2 * 2 + 2;
  if (pictureWidth > 0) width += pictureWidth + 4;
  if (buttonWidth > 0) width += buttonWidth + 2;
  return width;
}

std::string CellTooltip(const std::string& text, int textWidth, int room) {
  if (text.empty()) return std::string();
  if (textWidth > room || text.find('\n') != std::string::npos) return text;
  return std::string();
}

namespace {

// Where each character of a UTF-8 text begins, and its end.
std::vector<std::size_t> CharacterStarts(const std::string& text) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  starts.push_back(text.size());
  return starts;
}

// The largest n in [low, high] for which fits(n) holds, fits(low) holding; fits grows false with n.
std::size_t LargestFitting(std::size_t low, std::size_t high, const std::function<bool(std::size_t)>& fits) {
  while (low < high) {
    const std::size_t middle = low + (high - low + 1) / 2;
    if (fits(middle)) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  return low;
}

}  // namespace

std::string CutPathInTheMiddle(const std::string& path, int room, const std::function<int(const std::string&)>& width) {
  if (width(path) <= room) return path;
  static const std::string kCut = "\xE2\x80\xA6";  // "…"
  const std::vector<std::size_t> at = CharacterStarts(path);
  const std::size_t count = at.size() - 1;  // characters
  const std::size_t slash = path.find_last_of("/\\");
  // The last part, its separator with it, in characters from the end.
  std::size_t lastPart = count;
  if (slash != std::string::npos) {
    lastPart = 0;
    while (lastPart < count && at[count - lastPart - 1] >= slash) ++lastPart;
  }
  const auto text = [&](std::size_t head, std::size_t tail) {
    return path.substr(0, at[head]) + kCut + path.substr(at[count - tail]);
  };
  if (lastPart >= count || width(text(0, lastPart)) > room) {
    // Not even the last part fits: it alone, cut in its middle.
    const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    const std::vector<std::size_t> nameAt = CharacterStarts(name);
    const std::size_t n = nameAt.size() - 1;
    const auto cut = [&](std::size_t keep) {
      const std::size_t head = (keep + 1) / 2, tail = keep / 2;
      return name.substr(0, nameAt[head]) + kCut + name.substr(nameAt[n - tail]);
    };
    return cut(LargestFitting(0, n > 0 ? n - 1 : 0, [&](std::size_t keep) { return width(cut(keep)) <= room; }));
  }
  // The start takes up to half of what is left beside the last part; the end takes the rest.
  const int half = (room - width(text(0, lastPart))) / 2;
  const std::size_t free = count - lastPart;
  const std::size_t head = LargestFitting(0, free, [&](std::size_t h) {
    return width(text(h, lastPart)) - width(text(0, lastPart)) <= half;
  });
  const std::size_t tail = LargestFitting(lastPart, count - head, [&](std::size_t t) { return width(text(head, t)) <= room; });
  const std::size_t more = LargestFitting(head, count - tail, [&](std::size_t h) { return width(text(h, tail)) <= room; });
  return text(more, tail);
}

}  // namespace ui

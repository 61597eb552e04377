/*
 * Draws the pictures of the folder tree in code, one bitmap for each node type code from 0 to 31.
 * FolderTreeImages calls DrawPicture for each code in turn, which looks the code up in PictureOf
 * and then paints on a transparent image: first the folder, where the picture has one, then the
 * mark over it. The helpers share the graphics context, whose pen and brush stay as the last call
 * left them, so a shape drawn later uses them unless they are set again.
 */
#include "restore_console/tree/wx/FolderViewWindow.h"

#include <wx/brush.h>
#include <wx/graphics.h>
#include <wx/image.h>
#include <wx/pen.h>

#include <cstring>
#include <memory>

#include "restore_console/tree/FoldersTreeLogic.h"

namespace restore {

namespace {

// The drawing functions below use fixed coordinates for a 16 by 16 picture; a larger size here
// would give a larger bitmap with the drawing still in its top left corner.
constexpr int kSize = 16;

// What a picture of the tree shows: a folder in the colour of its kind with a mark of its own, or
// one of the pictures that are no folder (the store, the directories, the placeholder).
enum class Mark {
  None, Calendar, Pencil, DownArrow, Book, Note, UpArrow, Plane, Check, Trash, Person, Disk, Page, Star, Open
};

struct Picture {
  Mark mark;
  bool folder;  // drawn on a folder
  // Fills the folder when there is one; otherwise it is the base colour of the mark itself.
  wxColour colour;
};

// Maps a node type code to its picture. Code 3, for example, gives a blue folder, which DrawFolder
// paints, and a down arrow, which DrawMark puts on it in white; code 1 gives a calendar with no
// folder behind it. The default returns a plain folder, so a code without a case still has a
// picture.
Picture PictureOf(int code) {
  switch (code) {
    case 1: return {Mark::Calendar, false, wxColour(200, 60, 50)};     // calendar
    case 2: return {Mark::Pencil, true, wxColour(120, 140, 160)};      // drafts
    case 3: return {Mark::DownArrow, true, wxColour(40, 110, 200)};    // inbox
    case 4: return {Mark::Book, false, wxColour(140, 90, 40)};         // journal
    case 5: return {Mark::Note, false, wxColour(230, 200, 40)};        // notes
    case 6: return {Mark::UpArrow, true, wxColour(110, 80, 170)};      // outbox
    case 7: return {Mark::Plane, true, wxColour(30, 150, 120)};        // sent items
    case 8: return {Mark::Check, false, wxColour(46, 150, 80)};        // tasks
    case 9: return {Mark::Trash, false, wxColour(110, 110, 110)};      // deleted items
    case 11: return {Mark::Person, false, wxColour(214, 88, 36)};      // contacts
    case kNodeStoreRootFolder: return {Mark::Disk, false, wxColour(70, 90, 120)};
    case kNodePlaceholderImage: return {Mark::Page, false, wxColour(150, 150, 150)};
    case 15: return {Mark::Star, true, wxColour(196, 140, 10)};        // a further default folder
    case kNodeBackupRoot: return {Mark::Open, true, wxColour(196, 140, 10)};
    case kNodeBackupDirectory: return {Mark::Disk, true, wxColour(196, 140, 10)};
    case kNodeBackupPstFile: return {Mark::Disk, false, wxColour(40, 110, 200)};
    default: return {Mark::None, true, wxColour(222, 180, 60)};        // any other folder (10)
  }
}

// The body is drawn after the tab and begins at y 4.5 while the tab reaches down to 5.5, so it
// covers the tab's lower edge and the two read as one shape. The half coordinates put a line of
// width 1 on a single row or column of pixels instead of spreading it over two.
void DrawFolder(wxGraphicsContext& gc, const wxColour& colour) {
  gc.SetPen(wxPen(colour.ChangeLightness(60), 1));
  gc.SetBrush(wxBrush(colour.ChangeLightness(120)));
  gc.DrawRectangle(1.5, 2.5, 6, 3);  // the tab
  gc.SetBrush(wxBrush(colour));
  gc.DrawRectangle(1.5, 4.5, 13, 9);
}

// The path through the points, in their order.
wxGraphicsPath PathThrough(wxGraphicsContext& gc, std::initializer_list<wxPoint2DDouble> points) {
  wxGraphicsPath path = gc.CreatePath();
  bool first = true;
  for (const wxPoint2DDouble& p : points) {
    if (first) path.MoveToPoint(p);
    else path.AddLineToPoint(p);
    first = false;
  }
  return path;
}

// Strokes an open line: the last point is not joined to the first, so a closed outline must repeat
// its first point. The pen set here stays in the context and would be used by a shape drawn
// afterwards.
void Line(wxGraphicsContext& gc, const wxColour& colour, double width, std::initializer_list<wxPoint2DDouble> points) {
  gc.SetPen(wxPen(colour, static_cast<int>(width)));
  gc.StrokePath(PathThrough(gc, points));
}

// A closed shape in the current pen and brush.
void Polygon(wxGraphicsContext& gc, std::initializer_list<wxPoint2DDouble> points) {
  wxGraphicsPath path = PathThrough(gc, points);
  // Closing the subpath adds the edge back to the first point, so the list need not repeat it.
  path.CloseSubpath();
  gc.DrawPath(path);
}

void DrawMark(wxGraphicsContext& gc, const Picture& picture) {
  // On a folder the mark is white, since in the picture's own colour it would vanish into the
  // folder's fill.
  const wxColour ink = picture.folder ? *wxWHITE : picture.colour;
  const wxColour dark = picture.colour.ChangeLightness(55);
  switch (picture.mark) {
    case Mark::None:
      return;
    case Mark::Calendar:
      gc.SetPen(wxPen(dark, 1));
      gc.SetBrush(*wxWHITE_BRUSH);
      gc.DrawRectangle(1.5, 2.5, 13, 12);
      gc.SetBrush(wxBrush(picture.colour));
      gc.DrawRectangle(1.5, 2.5, 13, 3);
      gc.SetBrush(wxBrush(dark));
      // Six day squares: the columns start at x 4, 7.5 and 11 and the rows at y 7.5 and 11, all
      // below the header band, which ends at 5.5.
      for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 3; ++col) gc.DrawRectangle(4 + col * 3.5, 7.5 + row * 3.5, 1.5, 1.5);
      return;
    case Mark::Pencil:
      Line(gc, ink, 2, {{5, 12}, {12, 6}});
      return;
    case Mark::DownArrow:
      Line(gc, ink, 2, {{8, 6}, {8, 12}});
      Line(gc, ink, 2, {{5, 9.5}, {8, 12.5}, {11, 9.5}});
      return;
    case Mark::UpArrow:
      Line(gc, ink, 2, {{8, 12.5}, {8, 6.5}});
      Line(gc, ink, 2, {{5, 9}, {8, 6}, {11, 9}});
      return;
    case Mark::Plane:
      Line(gc, ink, 1.5, {{4, 8}, {12, 6}, {8, 12}, {7, 9}, {4, 8}});
      return;
    case Mark::Book:
      gc.SetPen(wxPen(dark, 1));
      gc.SetBrush(wxBrush(picture.colour));
      gc.DrawRectangle(3.5, 1.5, 10, 13);
      gc.SetBrush(wxBrush(dark));
      gc.DrawRectangle(3.5, 1.5, 2, 13);
      Line(gc, *wxWHITE, 1, {{7, 5.5}, {12, 5.5}});
      Line(gc, *wxWHITE, 1, {{7, 8.5}, {12, 8.5}});
      return;
    case Mark::Note:
      gc.SetPen(wxPen(dark, 1));
      gc.SetBrush(wxBrush(picture.colour));
      Polygon(gc, {{2.5, 2.5}, {13.5, 2.5}, {13.5, 10.5}, {9.5, 14.5}, {2.5, 14.5}});
      Line(gc, dark, 1, {{4.5, 6.5}, {11.5, 6.5}});
      Line(gc, dark, 1, {{4.5, 9.5}, {9.5, 9.5}});
      return;
    case Mark::Check:
      gc.SetPen(wxPen(dark, 1));
      gc.SetBrush(*wxWHITE_BRUSH);
      gc.DrawRectangle(2.5, 2.5, 11, 11);
      Line(gc, picture.colour, 2, {{4.5, 8}, {7, 11}, {12, 4.5}});
      return;
    case Mark::Trash:
      gc.SetPen(wxPen(dark, 1));
      gc.SetBrush(wxBrush(picture.colour.ChangeLightness(140)));
      gc.DrawRectangle(4.5, 4.5, 7, 10);
      gc.SetBrush(wxBrush(picture.colour));
      gc.DrawRectangle(2.5, 2.5, 11, 2);
      Line(gc, dark, 1, {{6.5, 6.5}, {6.5, 12.5}});
      Line(gc, dark, 1, {{9.5, 6.5}, {9.5, 12.5}});
      return;
    case Mark::Person:
      gc.SetPen(wxPen(dark, 1));
      gc.SetBrush(wxBrush(picture.colour));
      gc.DrawEllipse(5, 1.5, 6, 6);
      gc.DrawRoundedRectangle(2.5, 8.5, 11, 6, 3);
      return;
    case Mark::Disk:
      // The mark has two forms: on a folder a small ellipse that fits inside the body, alone a
      // rounded box nearly as wide as the picture.
      if (picture.folder) {
        gc.SetPen(wxPen(*wxWHITE, 1));
        gc.SetBrush(wxBrush(picture.colour.ChangeLightness(60)));
        gc.DrawEllipse(5, 7, 6, 5);
        return;
      }
      gc.SetPen(wxPen(dark, 1));
      gc.SetBrush(wxBrush(picture.colour));
      gc.DrawRoundedRectangle(1.5, 3.5, 13, 9, 2);
      gc.SetBrush(*wxWHITE_BRUSH);
      gc.DrawEllipse(10, 9, 2.5, 2.5);
      Line(gc, *wxWHITE, 1, {{3.5, 6.5}, {9.5, 6.5}});
      return;
    case Mark::Page:
      gc.SetPen(wxPen(dark, 1));
      gc.SetBrush(*wxWHITE_BRUSH);
      gc.DrawRectangle(3.5, 1.5, 9, 13);
      Line(gc, picture.colour, 1, {{5.5, 5.5}, {10.5, 5.5}});
      Line(gc, picture.colour, 1, {{5.5, 8.5}, {10.5, 8.5}});
      return;
    case Mark::Star:
      // Each stroke runs to a corner that is not the next one round, so the five lines cross as a
      // star; the sixth point returns to the first.
      Line(gc, ink, 1.5, {{8, 5.5}, {9.5, 10}, {5.5, 7.5}, {10.5, 7.5}, {6.5, 10}, {8, 5.5}});
      return;
    case Mark::Open:
      gc.SetPen(wxPen(dark, 1));
      gc.SetBrush(wxBrush(picture.colour.ChangeLightness(130)));
      // A slanted panel over the folder's body makes it look open. Its right corner at 15.5 with a
      // pen of width 1 already reaches the picture's edge at 16.
      Polygon(gc, {{3.5, 7.5}, {15.5, 7.5}, {13.5, 13.5}, {1.5, 13.5}});
      return;
  }
}

wxBitmap DrawPicture(int code) {
  wxImage image(kSize, kSize);
  image.InitAlpha();
  // InitAlpha makes the new image opaque, so the alpha bytes are zeroed to leave what is not drawn
  // on transparent.
  std::memset(image.GetAlpha(), 0, static_cast<std::size_t>(kSize) * kSize);
  {
    // The context copies its drawing back into the image when it is destroyed, so this block must
    // end before the bitmap is made from the image.
    std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(image));
    // Without a context the image stays transparent, but a bitmap is still returned, so later
    // pictures keep their index.
    if (gc) {
      gc->SetAntialiasMode(wxANTIALIAS_DEFAULT);
      const Picture picture = PictureOf(code);
      if (picture.folder) DrawFolder(*gc, picture.colour);
      DrawMark(*gc, picture);
    }
  }
  return wxBitmap(image);
}

}  // namespace

std::vector<wxBitmap> FolderTreeImages() {
  // Drawn here, not taken from the desktop's theme: each default folder kind keeps a picture of
  // its own whatever the theme holds, in the order of the node type codes (index = code).
  std::vector<wxBitmap> images;
  images.reserve(32);
  for (int code = 0; code < 32; ++code) images.push_back(DrawPicture(code));
  return images;
}

}  // namespace restore

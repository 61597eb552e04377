/*
 * Draws the console's pictures in code from one table keyed by resource id, instead of loading
 * image files. DescribeConsoleImage and ConsoleImage both go through Find and SizeOf, so the size
 * described and the size drawn agree before scaling, for unknown ids too. ConsoleImage scales that
 * size, starts from a fully transparent image and lets DrawTile paint ground, border, mark and
 * caption through a graphics context. That context has to end before the image becomes a bitmap.
 * Nothing is cached: each call draws its picture afresh.
 */
#include "backup_console/shell/ConsoleImages.h"

#include <wx/app.h>
#include <wx/brush.h>
#include <wx/pen.h>
#include <wx/display.h>
#include <wx/font.h>
#include <wx/graphics.h>
#include <wx/image.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "platform/ui/logic/Colour.h"
#include "platform/ui/wx/Kit.h"
#include "platform/ui/wx/Theme.h"

namespace {

// Sizes of the picture kinds, before the display's scale factor.
enum class Kind { Help, Page, Pane, Tool, Maker, Dashboard, Strip };

struct KindSize {
  int width;
  int height;
};

// The switch has no default, so a compiler can warn when a new Kind is left without a size.
KindSize SizeOf(Kind kind) {
  switch (kind) {
    case Kind::Help: return {32, 32};
    case Kind::Page: return {44, 44};  // page strips are 70 pixels high or more
    case Kind::Pane: return {26, 26};  // pane strips are 35 pixels high
    case Kind::Tool: return {32, 32};
    case Kind::Maker: return {96, 32};
    case Kind::Dashboard: return {176, 132};
    // Two square cells side by side: 48 by 24 with the present strip width of 24.
    case Kind::Strip: return {2 * kJobImageStripWidth, kJobImageStripWidth};
  }
  // Reached only by a value outside the enumeration; it also gives every path a return value.
  return {32, 32};
}

// Colours of the button families.
constexpr ui::Rgb kHelp = ui::RGB(0, 114, 198);
constexpr ui::Rgb kOffice = ui::RGB(214, 88, 36);
constexpr ui::Rgb kDirectory = ui::RGB(196, 140, 10);
constexpr ui::Rgb kJob = ui::RGB(46, 150, 80);
constexpr ui::Rgb kStop = ui::RGB(200, 60, 50);
constexpr ui::Rgb kForceStop = ui::RGB(140, 24, 24);
constexpr ui::Rgb kRefresh = ui::RGB(0, 136, 150);
constexpr ui::Rgb kExport = ui::RGB(110, 80, 170);
constexpr ui::Rgb kRemove = ui::RGB(200, 50, 50);
constexpr ui::Rgb kMailbox = ui::RGB(40, 110, 200);
constexpr ui::Rgb kContact = ui::RGB(70, 90, 120);
constexpr ui::Rgb kMaker = ui::RGB(2, 112, 210);
constexpr ui::Rgb kRestore = ui::RGB(120, 86, 40);
// The ground for ids that are not in the table; no row of kPictures uses it.
constexpr ui::Rgb kNeutral = ui::RGB(128, 128, 128);

// One row of the table. The two rows of a pair carry the same colour and symbol and differ in id
// and hot, because DrawTile derives the hot look itself.
struct Picture {
  int id;
  Kind kind;
  ui::Rgb colour;
  // May be several characters long, such as "365", which is why the font is fitted to the width as
  // well as the height.
  const char* symbol;  // UTF-8
  // An empty caption, never a null one, makes DrawTile centre the mark in the whole tile; only the
  // Dashboard rows fill it.
  const char* caption;
  bool hot;
};

// Every pair is listed normal first; a few pairs have their hot picture under the lower id.
const Picture kPictures[] = {
    // Tool box across the top of the frame.
    {186, Kind::Tool, kContact, "@", "", false},         {183, Kind::Tool, kContact, "@", "", true},
    {188, Kind::Tool, kContact, "S", "", false},         {185, Kind::Tool, kContact, "S", "", true},
    {182, Kind::Tool, kContact, "i", "", false},         {181, Kind::Tool, kContact, "i", "", true},
    {187, Kind::Tool, kHelp, "?", "", false},            {184, Kind::Tool, kHelp, "?", "", true},
    {189, Kind::Maker, kMaker, "Ridado", "", false},
    // The main dashboard's large buttons (their captions are not shown as text).
    {190, Kind::Dashboard, kOffice, "365", "Connect Office 365", false},
    {191, Kind::Dashboard, kOffice, "365", "Connect Office 365", true},
    {192, Kind::Dashboard, kDirectory, "D", "Backup Directory", false},
    {193, Kind::Dashboard, kDirectory, "D", "Backup Directory", true},
    {194, Kind::Dashboard, kJob, "J", "Backup Jobs", false},
    {195, Kind::Dashboard, kJob, "J", "Backup Jobs", true},
    {196, Kind::Dashboard, kRestore, "\u21BA", "Restore Backup", false},
    {197, Kind::Dashboard, kRestore, "\u21BA", "Restore Backup", true},
    // The help button of every strip.
    {206, Kind::Help, kHelp, "?", "", false},            {205, Kind::Help, kHelp, "?", "", true},
    // The dashboard's strip.
    {212, Kind::Page, kOffice, "365", "", false},        {213, Kind::Page, kOffice, "365", "", true},
    {207, Kind::Page, kDirectory, "D", "", false},       {208, Kind::Page, kDirectory, "D", "", true},
    {209, Kind::Page, kJob, "J", "", false},             {210, Kind::Page, kJob, "J", "", true},
    {214, Kind::Page, kRestore, "\u21BA", "", false},    {215, Kind::Page, kRestore, "\u21BA", "", true},
    // The mailbox list pane.
    {218, Kind::Pane, kMailbox, "+", "", false},         {219, Kind::Pane, kMailbox, "+", "", true},
    {220, Kind::Pane, kMailbox, "\u2193", "", false},    {221, Kind::Pane, kMailbox, "\u2193", "", true},
    {222, Kind::Pane, kMailbox, "\u2713", "", false},    {223, Kind::Pane, kMailbox, "\u2713", "", true},
    {228, Kind::Pane, kExport, "\u2191", "", false},     {229, Kind::Pane, kExport, "\u2191", "", true},
    {230, Kind::Pane, kRemove, "\u2717", "", false},     {231, Kind::Pane, kRemove, "\u2717", "", true},
    {236, Kind::Pane, kRemove, "\u2212", "", false},     {237, Kind::Pane, kRemove, "\u2212", "", true},
    // The project list pane.
    {224, Kind::Pane, kOffice, "+", "", false},          {225, Kind::Pane, kOffice, "+", "", true},
    {226, Kind::Pane, kRemove, "\u00D7", "", false},     {227, Kind::Pane, kRemove, "\u00D7", "", true},
    {281, Kind::Pane, kOffice, "\u270E", "", false},     {282, Kind::Pane, kOffice, "\u270E", "", true},
    // The job image strip.
    {233, Kind::Strip, kJob, "J", "", false},
    // The Backup Directory page and its file list pane.
    {240, Kind::Page, kDirectory, "+", "", false},       {241, Kind::Page, kDirectory, "+", "", true},
    {309, Kind::Page, kRemove, "\u00D7", "", false},     {310, Kind::Page, kRemove, "\u00D7", "", true},
    {329, Kind::Page, kDirectory, "\u2197", "", false},  {330, Kind::Page, kDirectory, "\u2197", "", true},
    // The report panes.
    {245, Kind::Pane, kRefresh, "\u21BB", "", false},    {246, Kind::Pane, kRefresh, "\u21BB", "", true},
    {303, Kind::Pane, kExport, "\u2191", "", false},     {304, Kind::Pane, kExport, "\u2191", "", true},
    // The Backup Jobs page.
    {248, Kind::Page, kJob, "+", "", false},             {249, Kind::Page, kJob, "+", "", true},
    {250, Kind::Page, kJob, "\u270E", "", false},        {251, Kind::Page, kJob, "\u270E", "", true},
    {253, Kind::Page, kRemove, "\u00D7", "", false},     {254, Kind::Page, kRemove, "\u00D7", "", true},
    {255, Kind::Page, kJob, "\u25B6", "", false},        {256, Kind::Page, kJob, "\u25B6", "", true},
    {257, Kind::Page, kStop, "\u25A0", "", false},       {258, Kind::Page, kStop, "\u25A0", "", true},
    {259, Kind::Page, kForceStop, "\u25A0!", "", false}, {260, Kind::Page, kForceStop, "\u25A0!", "", true},
    {261, Kind::Page, kRefresh, "\u21BB", "", false},    {262, Kind::Page, kRefresh, "\u21BB", "", true},
    // The job list pane.
    {274, Kind::Pane, kJob, "+", "", false},             {275, Kind::Pane, kJob, "+", "", true},
    {277, Kind::Pane, kJob, "\u270E", "", false},        {276, Kind::Pane, kJob, "\u270E", "", true},
    {278, Kind::Pane, kRemove, "\u00D7", "", false},     {279, Kind::Pane, kRemove, "\u00D7", "", true},
    // The Connect Office 365 page.
    {284, Kind::Page, kOffice, "365", "", false},        {285, Kind::Page, kOffice, "365", "", true},
    {286, Kind::Page, kOffice, "\u270E", "", false},     {287, Kind::Page, kOffice, "\u270E", "", true},
    {288, Kind::Page, kRemove, "\u00D7", "", false},     {289, Kind::Page, kRemove, "\u00D7", "", true},
    {290, Kind::Page, kRefresh, "\u21BB", "", false},    {291, Kind::Page, kRefresh, "\u21BB", "", true},
};

// Linear search in which the first match wins, so ids must stay unique. The pointer is to a static
// row and stays valid; null means the id is unknown.
const Picture* Find(int id) {
  for (const Picture& p : kPictures) {
    if (p.id == id) return &p;
  }
  return nullptr;
}

// The hot picture is the same mark on a brighter ground.
ui::Rgb Brighter(ui::Rgb c) {
  // Moves each channel 35 percent of the way to white, rounding down. The sum is done in int and
  // cannot pass 255. For (0, 114, 198) it gives (89, 163, 217).
  const auto up = [](uint8_t v) { return static_cast<uint8_t>(v + (255 - v) * 35 / 100); };
  return ui::RGB(up(c.r), up(c.g), up(c.b));
}

// Gives the border of a normal tile: 70 percent of each channel, rounded down, so (0, 114, 198)
// becomes (0, 79, 138).
ui::Rgb Darker(ui::Rgb c) {
  const auto down = [](uint8_t v) { return static_cast<uint8_t>(v * 70 / 100); };
  return ui::RGB(down(c.r), down(c.g), down(c.b));
}

// The height is in pixels, not points, so marks keep their proportion to the scaled tile. Width 0
// leaves the character width to the font, and heights below 6 are raised to 6.
wxFont MarkFont(int pixelHeight) {
  return wxFont(wxFontInfo(wxSize(0, std::max(6, pixelHeight))).Family(wxFONTFAMILY_SWISS).Bold());
}

// The largest mark font whose text fits the box.
wxFont FittingFont(wxGraphicsContext& gc, const wxString& text, double maxWidth, int pixelHeight) {
  // Tries one pixel less at a time and measures each font in the context that will draw it. Only
  // the width is tested; the height is bounded by the starting value. Empty text measures no width
  // and so takes the first size.
  for (int h = pixelHeight; h > 6; --h) {
    wxFont font = MarkFont(h);
    gc.SetFont(font, *wxWHITE);
    double w = 0, th = 0;
    gc.GetTextExtent(text, &w, &th);
    if (w <= maxWidth) return font;
  }
  // The last resort is not measured, so very long text may still be wider than the box.
  return MarkFont(6);
}

// The font must be set before measuring, since the context measures with its current font. Text
// larger than the box gets a negative offset and sticks out equally on both sides.
void DrawCentredText(wxGraphicsContext& gc, const wxString& text, const wxFont& font, const wxColour& colour,
                     double x, double y, double width, double height) {
  gc.SetFont(font, colour);
  double w = 0, h = 0;
  gc.GetTextExtent(text, &w, &h);
  gc.DrawText(text, x + (width - w) / 2, y + (height - h) / 2);
}

// One rounded tile with a mark (and on the large pictures a caption under it).
void DrawTile(wxGraphicsContext& gc, double x, double y, double w, double h, ui::Rgb colour, bool hot,
              const wxString& symbol, const wxString& caption, double scale) {
  const ui::Rgb ground = hot ? Brighter(colour) : colour;
  const double radius = std::max(2.0, std::min(w, h) / 6);
  // The hot border is twice as thick before rounding and at least one pixel. At scale 1.25 a
  // normal border is 1 pixel and a hot one is 2.5 rounded to 3.
  const double border = std::max(1.0, std::round(scale * (hot ? 2 : 1)));
  gc.SetBrush(wxBrush(ui::ToColour(ground)));
  gc.SetPen(wxPen(hot ? *wxWHITE : ui::ToColour(Darker(colour)), static_cast<int>(border)));
  // A pen is centred on its path, so the path is drawn in by half the border on each side;
  // otherwise the outer half of the line would fall outside the tile and be cut off at the image
  // edge.
  gc.DrawRoundedRectangle(x + border / 2, y + border / 2, w - border, h - border, radius);
  if (caption.empty()) {
    // A tile 44 pixels square starts at a font height of 25 (44 * 0.58, cut down) and allows 35.2
    // pixels of width.
    const wxFont font = FittingFont(gc, symbol, w * 0.8, static_cast<int>(h * 0.58));
    DrawCentredText(gc, symbol, font, *wxWHITE, x, y, w, h);
    return;
  }
  // With a caption the upper 62 percent is sized for the mark and the rest for the text. For a
  // height of 132 the mark's box is about 82 high and starts about 8 down, its font starting at
  // 57; the caption's box starts at about 82, is about 45 high, and its font starts at 18.
  const double markHeight = h * 0.62;
  const wxFont mark = FittingFont(gc, symbol, w * 0.8, static_cast<int>(markHeight * 0.7));
  DrawCentredText(gc, symbol, mark, *wxWHITE, x, y + h * 0.06, w, markHeight);
  const wxFont text = FittingFont(gc, caption, w * 0.9, static_cast<int>(h * 0.14));
  DrawCentredText(gc, caption, text, *wxWHITE, x, y + markHeight, w, h - markHeight - h * 0.04);
}

// InitAlpha alone would leave the image opaque, so the alpha bytes, one per pixel, are cleared.
// The corners outside the rounded tile and the blank strip cell depend on this. The sizes are
// widened before multiplying so the product is not formed in int.
wxImage TransparentImage(int width, int height) {
  wxImage image(width, height);
  image.InitAlpha();
  std::memset(image.GetAlpha(), 0, static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  return image;
}

}  // namespace

// The application object is tested first, so no display is asked for before it exists. The factor
// is that of display 0, whichever display the window is on.
double ConsoleImageScale() {
  if (!wxTheApp || wxDisplay::GetCount() == 0) return 1.0;
  const double scale = wxDisplay(0u).GetScaleFactor();
  // A factor of zero or less would give the pictures no usable size.
  return scale > 0 ? scale : 1.0;
}

// Sizes are unscaled here, unlike those of the bitmap from ConsoleImage. An unknown id still gets
// the 44 by 44 Page size, with known false and empty texts.
ConsoleImageInfo DescribeConsoleImage(int resourceId) {
  ConsoleImageInfo info;
  const Picture* p = Find(resourceId);
  const KindSize size = SizeOf(p ? p->kind : Kind::Page);
  info.width = size.width;
  info.height = size.height;
  if (!p) return info;
  info.known = true;
  info.hot = p->hot;
  info.symbol = p->symbol;
  info.caption = p->caption;
  return info;
}

wxBitmap ConsoleImage(int resourceId) {
  const Picture* p = Find(resourceId);
  const double scale = ConsoleImageScale();
  const KindSize size = SizeOf(p ? p->kind : Kind::Page);
  // Rounded to the nearest pixel, halves upwards: a 26 pixel picture at scale 1.25 is 32.5 and
  // becomes 33.
  const int width = static_cast<int>(std::lround(size.width * scale));
  const int height = static_cast<int>(std::lround(size.height * scale));
  wxImage image = TransparentImage(width, height);
  {
    std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(image));
    // Without a context the caller still gets a bitmap of the expected size, fully transparent.
    if (!gc) return wxBitmap(image);
    gc->SetAntialiasMode(wxANTIALIAS_DEFAULT);
    if (!p) {
      // An unknown id shows as a plain grey tile: the empty symbol draws nothing.
      DrawTile(*gc, 0, 0, width, height, kNeutral, false, wxString(), wxString(), scale);
    } else if (p->kind == Kind::Strip) {
      // Image 0 is a blank; image 1 the job picture.
      const double side = kJobImageStripWidth * scale;
      const double inset = 2 * scale;
      // Only the right cell is painted, with a margin of 2 scaled pixels on each side. At scale 1
      // the tile starts at (26, 2) and is 20 by 20, leaving columns 0 to 23 blank.
      DrawTile(*gc, side + inset, inset, side - 2 * inset, side - 2 * inset, p->colour, false, ui::ToWx(p->symbol),
               wxString(), scale);
    } else {
      DrawTile(*gc, 0, 0, width, height, p->colour, p->hot, ui::ToWx(p->symbol), ui::ToWx(p->caption), scale);
    }
  }  // the context writes the picture into the image when it ends
  return wxBitmap(image);
}

#pragma once
// The console's pictures by resource id: the header strips' buttons, the tool box, the main
// dashboard's large buttons and the job image strip. They are drawn here (a rounded square in the
// button family's colour with a symbol, the large ones with their caption), at the display's scale;
// the hot picture of a pair is the brighter one.
#include <wx/bitmap.h>

#include <string>

// The picture of a resource id; an unknown id gives a neutral grey picture of the header size.
wxBitmap ConsoleImage(int resourceId);

// What is known of a picture, without drawing it.
struct ConsoleImageInfo {
  bool known = false;
  int width = 0;   // before the display's scale factor
  int height = 0;
  bool hot = false;     // the mouse-over picture of a pair
  std::string symbol;   // the mark on the picture
  std::string caption;  // drawn under the mark on the large pictures
};
ConsoleImageInfo DescribeConsoleImage(int resourceId);

// The display's scale factor the pictures are drawn for (1 on an ordinary screen).
double ConsoleImageScale();

// The job image strip: images of this width side by side (image 1 is the job picture).
constexpr int kJobImageStrip = 233;
constexpr int kJobImageStripWidth = 24;

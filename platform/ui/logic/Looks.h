#pragma once
// "Application Look": the look numbers the consoles store and pass to each other, each mapped to
// one of a few colour schemes. The current look is one per process; windows made afterwards take
// its colours, and listeners hear of a switch (the restore console recolours its caption bar).
#include <functional>
#include <string>

#include "platform/ui/logic/Colour.h"

namespace ui {

// Look numbers as the consoles know them.
enum LookNumber : int {
  kLookWindowsNative = 0,
  kLookOffice2000 = 1,
  kLookOfficeXP = 2,
  kLookOffice2003 = 3,
  kLookVS2005 = 4,
  kLookOffice2007Blue = 5,
  kLookOffice2007Black = 6,
  kLookOffice2007Silver = 7,
  kLookOffice2007Aqua = 8,
  kLookVS2008 = 10,
  kLookVS2010 = 11,
  kLookWindowsScenic = 12,
  kLookOffice2010Blue = 13,
  kLookOffice2010Black = 14,
  kLookOffice2010Silver = 15,
  kLookOffice2013White = 19,
  kLookOffice2013LightGray = 20,
  kLookOffice2013DarkGray = 21,
  kLookVS2017Light = 22,
  kLookVS2017Dark = 23,
  kLookVS2017Blue = 24,
  kLookOffice2016Colorful = 25,
  kLookOffice2016DarkGray = 26,
  kLookOffice2016White = 27,
  kLookOffice2016Black = 28,
  kLookCustom = 9999,  // the scheme follows a base colour
};

struct LookColours {
  std::string scheme;  // "White", "Blue", "Black", ...
  bool dark = false;
  Rgb face;            // dialogs, panes and bars
  Rgb window;          // grids, lists, trees and edits
  Rgb text;            // text on the face
  Rgb windowText;      // text in windows
  Rgb accent;          // ribbon tabs, the active tab, link buttons
  Rgb accentText;
  Rgb header;          // grid and list headers
  Rgb headerText;
  Rgb group;           // group caption rows of grids
  Rgb groupText;
  Rgb selection;
  Rgb selectionText;
  Rgb gridLine;
  Rgb captionBar;
  Rgb captionBarText;
};

// False for a number the kit does not know; the scheme then stays as it is.
bool IsKnownLook(int look);
LookColours ColoursOfLook(int look);
std::string LookName(int look);

int GetCurrentLook();
// Switches the process's look and tells the listeners; an unknown number is refused.
bool SetCurrentLook(int look);
// The base colour of the custom look.
void SetCustomLookColour(Rgb base);
Rgb GetCustomLookColour();

// Returns an id for RemoveLookListener. Listeners run on the thread that switches the look.
int AddLookListener(std::function<void(int look)> listener);
void RemoveLookListener(int id);

}  // namespace ui

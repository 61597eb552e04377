/*
 * Maps a look number to a full set of colours and keeps the process-wide look, custom base colour
 * and listeners behind one mutex. SchemeOf picks the scheme and builds it with Light or Dark; an
 * empty scheme name marks an unknown number, and both IsKnownLook and ColoursOfLook rest on that.
 * SetCurrentLook checks the number, stores it, then calls the listeners with the lock released.
 * Colours are worked out anew on each request, so a new custom colour shows at the next
 * ColoursOfLook call.
 */
#include "platform/ui/logic/Looks.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace ui {
namespace {

// Headers and group rows are the face darkened by 12 and 24 per channel: a face of 240 gives 228
// and 216. The clamp at 0 keeps a channel smaller than the step from going negative.
LookColours Light(std::string scheme, Rgb face, Rgb accent) {
  LookColours c;
  c.scheme = std::move(scheme);
  c.face = face;
  c.window = RGB(255, 255, 255);
  c.text = RGB(0, 0, 0);
  c.windowText = RGB(0, 0, 0);
  c.accent = accent;
  c.accentText = RGB(255, 255, 255);
  c.header = RGB(std::max(face.r - 12, 0), std::max(face.g - 12, 0), std::max(face.b - 12, 0));
  c.headerText = RGB(0, 0, 0);
  c.group = RGB(std::max(face.r - 24, 0), std::max(face.g - 24, 0), std::max(face.b - 24, 0));
  c.groupText = RGB(0, 0, 0);
  c.selection = RGB(51, 153, 255);
  c.selectionText = RGB(255, 255, 255);
  c.gridLine = RGB(218, 218, 218);
  c.captionBar = RGB(252, 247, 183);
  c.captionBarText = RGB(0, 0, 0);
  return c;
}

// Header and group colours are fixed here rather than derived from the face, so both dark schemes
// share them.
LookColours Dark(std::string scheme, Rgb face, Rgb window, Rgb accent) {
  LookColours c;
  c.scheme = std::move(scheme);
  c.dark = true;
  c.face = face;
  c.window = window;
  c.text = RGB(241, 241, 241);
  c.windowText = RGB(241, 241, 241);
  c.accent = accent;
  c.accentText = RGB(255, 255, 255);
  c.header = RGB(62, 62, 66);
  c.headerText = RGB(241, 241, 241);
  c.group = RGB(80, 80, 84);
  c.groupText = RGB(241, 241, 241);
  c.selection = RGB(51, 153, 255);
  c.selectionText = RGB(255, 255, 255);
  c.gridLine = RGB(70, 70, 74);
  c.captionBar = RGB(75, 75, 75);
  c.captionBarText = RGB(190, 190, 190);
  return c;
}

// `custom` matters only to kLookCustom. A new case must give its scheme a name, or the look counts
// as unknown.
LookColours SchemeOf(int look, Rgb custom) {
  switch (look) {
    case kLookWindowsNative:
    case kLookOffice2000:
    case kLookOfficeXP:
    case kLookVS2005:
      return Light("Classic", RGB(240, 240, 240), RGB(0, 120, 215));
    case kLookOffice2003:
    case kLookOffice2007Blue:
    case kLookOffice2010Blue:
    case kLookVS2017Blue:
      return Light("Blue", RGB(214, 228, 242), RGB(43, 87, 154));
    case kLookOffice2007Silver:
    case kLookOffice2010Silver:
      return Light("Silver", RGB(226, 229, 234), RGB(96, 110, 130));
    case kLookOffice2007Aqua:
      return Light("Aqua", RGB(208, 232, 236), RGB(33, 122, 140));
    case kLookVS2008:
    case kLookVS2010:
    case kLookWindowsScenic:
    case kLookOffice2013White:
    case kLookVS2017Light:
    case kLookOffice2016White:
      return Light("White", RGB(250, 250, 250), RGB(43, 87, 154));
    case kLookOffice2013LightGray:
      return Light("Light Gray", RGB(232, 232, 232), RGB(43, 87, 154));
    case kLookOffice2013DarkGray:
    case kLookOffice2016DarkGray: {
      LookColours c = Light("Dark Gray", RGB(190, 190, 190), RGB(68, 68, 68));
      // These two looks differ only in the caption bar; the 2013 one keeps the colour Light
      // already set.
      c.captionBar = look == kLookOffice2016DarkGray ? RGB(255, 223, 132) : RGB(252, 247, 183);
      return c;
    }
    case kLookOffice2016Colorful:
      return Light("Colorful", RGB(243, 243, 243), RGB(43, 87, 154));
    case kLookOffice2007Black:
    case kLookOffice2010Black:
    case kLookOffice2016Black:
      return Dark("Black", RGB(54, 54, 54), RGB(38, 38, 38), RGB(68, 68, 68));
    case kLookVS2017Dark:
      return Dark("Dark", RGB(45, 45, 48), RGB(30, 30, 30), RGB(0, 122, 204));
    case kLookCustom: {
      // Panels in a light shade of the base colour, the accent in the colour itself.
      auto lighten = [](uint8_t v) { return static_cast<uint8_t>(v + (255 - v) * 3 / 4); };
      // Each channel moves three quarters of the way to 255 in whole numbers: the default 193,
      // 222, 192 becomes 239, 246, 239. Even a channel of 0 ends at 191, so Light's black text
      // keeps a light face.
      LookColours c = Light("Custom", RGB(lighten(custom.r), lighten(custom.g), lighten(custom.b)), custom);
      return c;
    }
    default:
      return LookColours{};
  }
}

struct LookState {
  std::mutex lock;
  int current = kLookOffice2016White;
  Rgb custom = RGB(193, 222, 192);
  int nextListener = 1;
  std::map<int, std::function<void(int)>> listeners;
};

// Made on first use and never deleted, so listeners can still be removed by static destructors
// while the process exits.
LookState& State() {
  static LookState* state = new LookState;
  return *state;
}

}  // namespace

// The scheme's name does not depend on the custom colour, so an empty one will do and the lock is
// not needed.
bool IsKnownLook(int look) { return !SchemeOf(look, Rgb{}).scheme.empty(); }

// An unknown number, such as 9, gets the colours of kLookOffice2016White, the look the process
// also starts with.
LookColours ColoursOfLook(int look) {
  Rgb custom = GetCustomLookColour();
  LookColours c = SchemeOf(look, custom);
  return c.scheme.empty() ? SchemeOf(kLookOffice2016White, custom) : c;
}

// This table is separate from SchemeOf: a look added there but not here is accepted yet has an
// empty name.
std::string LookName(int look) {
  static const std::map<int, std::string> names = {
      {kLookWindowsNative, "Windows Native"},     {kLookOffice2000, "Office 2000"},
      {kLookOfficeXP, "Office XP"},               {kLookOffice2003, "Office 2003"},
      {kLookVS2005, "Visual Studio 2005"},        {kLookOffice2007Blue, "Office 2007 Blue"},
      {kLookOffice2007Black, "Office 2007 Black"}, {kLookOffice2007Silver, "Office 2007 Silver"},
      {kLookOffice2007Aqua, "Office 2007 Aqua"},  {kLookVS2008, "Visual Studio 2008"},
      {kLookVS2010, "Visual Studio 2010"},        {kLookWindowsScenic, "Windows Scenic"},
      {kLookOffice2010Blue, "Office 2010 Blue"},  {kLookOffice2010Black, "Office 2010 Black"},
      {kLookOffice2010Silver, "Office 2010 Silver"}, {kLookOffice2013White, "Office 2013 White"},
      {kLookOffice2013LightGray, "Office 2013 Light Gray"}, {kLookOffice2013DarkGray, "Office 2013 Dark Gray"},
      {kLookVS2017Light, "Visual Studio 2017 Light"}, {kLookVS2017Dark, "Visual Studio 2017 Dark"},
      {kLookVS2017Blue, "Visual Studio 2017 Blue"}, {kLookOffice2016Colorful, "Office 2016 Colorful"},
      {kLookOffice2016DarkGray, "Office 2016 Dark Gray"}, {kLookOffice2016White, "Office 2016 White"},
      {kLookOffice2016Black, "Office 2016 Black"}, {kLookCustom, "Custom"}};
  auto it = names.find(look);
  return it == names.end() ? std::string() : it->second;
}

int GetCurrentLook() {
  LookState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.current;
}

bool SetCurrentLook(int look) {
  if (!IsKnownLook(look)) return false;
  // Listeners are copied under the lock and called after it is released, in the order they were
  // added. The mutex is not recursive, so a listener that calls GetCurrentLook or
  // RemoveLookListener would otherwise deadlock. Choosing the current look again still tells them.
  std::vector<std::function<void(int)>> listeners;
  {
    LookState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    s.current = look;
    for (const auto& [id, listener] : s.listeners) listeners.push_back(listener);
  }
  for (const auto& listener : listeners) listener(look);
  return true;
}

// Listeners are not told of a new base colour, even while the custom look is current.
void SetCustomLookColour(Rgb base) {
  LookState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  s.custom = base;
}

Rgb GetCustomLookColour() {
  LookState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.custom;
}

int AddLookListener(std::function<void(int)> listener) {
  LookState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  // Ids count up from 1 and are not handed out again after a removal, so an old id cannot remove a
  // newer listener.
  const int id = s.nextListener++;
  s.listeners[id] = std::move(listener);
  return id;
}

void RemoveLookListener(int id) {
  LookState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  s.listeners.erase(id);
}

}  // namespace ui

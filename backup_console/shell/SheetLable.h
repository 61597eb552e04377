#pragma once
// The logic of the console's wizard base without widgets: the caption panel down the wizard's
// left side (CRidadoSheetLable: the steps by name, the current one highlighted, colours by the
// look that was current when the wizard was made) and where the wizard's buttons go.
#include <array>
#include <string>
#include <vector>

#include "backup_console/shell/InfoBox.h"
#include "platform/ui/logic/Colour.h"

struct SheetLableColours {
  ui::Rgb background = ui::RGB(0, 0, 255);
  ui::Rgb text = ui::RGB(255, 255, 255);
  ui::Rgb highlightBackground = ui::RGB(0, 0, 0);
  ui::Rgb highlightText = ui::RGB(255, 255, 255);
};

// The panel's colours under a kit look; a look without colours of its own keeps the defaults.
SheetLableColours SheetLableColoursOfLook(int look);

class CRidadoSheetLable {
 public:
  static constexpr int kMaxCaptions = 12;
  // Every shown step name is indented by four blanks.
  static constexpr const char* kIndent = "    ";

  // The colours come from the look given (the current one when a wizard is made) and stay.
  explicit CRidadoSheetLable(int look);

  void AddCaption(std::string caption) { captions_.push_back(std::move(caption)); }
  const std::vector<std::string>& GetCaptions() const { return captions_; }
  const SheetLableColours& GetColours() const { return colours_; }

  // The texts of the twelve caption lines: "    " + step name, or empty for a line that stays
  // hidden (no step, or an empty name). Step names beyond the twelfth are not shown.
  std::array<std::string, kMaxCaptions> LayoutCaptions() const;

  // The panel's window is ready: from now on captions can be highlighted.
  void SetInitialised() { initialised_ = true; }
  bool IsInitialised() const { return initialised_; }

  // n counts from 1. Before the panel is initialised nothing changes; a number outside 1 to the
  // number of steps (or above 12) leaves no caption highlighted. Returns the highlighted caption
  // (0 for none).
  int HighlightCaption(int n);
  int GetCurrentCaption() const { return current_; }

 private:
  bool initialised_ = false;
  std::vector<std::string> captions_;
  int current_ = 0;
  SheetLableColours colours_;
};

// The wizard's buttons: where each goes once the caption panel is laid out. Each keeps its size
// and moves up 6 pixels; Cancel goes 5 pixels left of its place (or 10 left of Help, which moves
// 5 left), Finish and Next share one place 10 pixels left of Cancel, Back 10 pixels left of Next.
struct SheetButtonRects {
  InfoBoxRect help;
  InfoBoxRect cancel;
  InfoBoxRect finish;
  InfoBoxRect next;
  InfoBoxRect back;
  friend bool operator==(const SheetButtonRects&, const SheetButtonRects&) = default;
};
SheetButtonRects PlaceSheetButtons(const SheetButtonRects& current, bool helpShown);

#pragma once
// The header strip of every console page and pane (CDlgRidadoInfoBox): a help button at the left,
// a heading with a sub heading under it, and up to eight image buttons at the right. The strip
// does no work itself: it shows what its owner gave it and turns every button click into one
// posted WM_INFOBOX_COMMAND (command id, page id) to the owner.
//
// This is the strip's logic without widgets: its settings, the buttons the owner asked for, the
// click rule and the layout as a function of the client size and the controls' places. The wx
// panel that shows it is InfoBoxPanel (InfoBoxPanel.h).
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "backup_console/shell/ConsolePages.h"
#include "platform/ui/logic/Colour.h"

// One command button of a header strip, as the owner asked for it.
struct ST_BUTTON_INFO {
  int commandId = 0;
  int image = 0;     // picture resource id (ConsoleImages.h)
  int hotImage = 0;  // picture under the mouse
  std::string tooltip;
  std::string description;
};

// A control's place in the strip's client area (pixels; right and bottom are exclusive).
struct InfoBoxRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  int Right() const { return x + width; }
  int Bottom() const { return y + height; }
  friend bool operator==(const InfoBoxRect&, const InfoBoxRect&) = default;
};

// The places of the strip's controls. Buttons are keyed by command id; a button missing from the
// map has no control.
struct InfoBoxGeometry {
  InfoBoxRect help;
  InfoBoxRect heading;
  InfoBoxRect subHeading;
  std::map<int, InfoBoxRect> buttons;
};

class CDlgRidadoInfoBox {
 public:
  // Show commands of the help button, the heading and the sub heading.
  static constexpr int kHide = 0;
  static constexpr int kShow = 5;

  static constexpr int kHelpCommand = 32872;
  // The strip's eight command buttons (there is no 32875).
  static constexpr std::array<int, 8> kCommandButtons = {32873, 32874, 32876, 32877,
                                                         32878, 32879, 32880, 32881};
  static constexpr std::size_t kMaxButtons = 8;
  static constexpr int kHelpImage = 206;
  static constexpr int kHelpHotImage = 205;

  // Vertical places of the texts (pixels): the heading's top, the gap under it, the top of a sub
  // heading shown alone, and the room the sub heading leaves at the bottom of a filled strip and of
  // a white strip inside its frame.
  static constexpr int kHeadingTop = 7;
  static constexpr int kSubHeadingGap = 3;
  static constexpr int kSubHeadingAloneTop = 2;
  static constexpr int kFilledBottomMargin = 3;
  static constexpr int kFramedBottomMargin = 9;
  static constexpr int kFrameWidth = 6;

  static constexpr ui::Rgb kDefaultFrameColour = ui::RGB(111, 125, 0);
  static constexpr ui::Rgb kPageHeadingColour = ui::RGB(235, 59, 0);

  // Stores the owner, the texts, the two colours and the fill flag; the sub heading becomes black.
  // Called before the strip's window exists. An empty owner gets no messages.
  void SetHeader(InfoBoxCommandSink owner, ui::Rgb frameColour, std::string heading, std::string subHeading,
                 ui::Rgb headingColour, bool fill);

  // The page strip of the four pages: help, heading and sub heading shown, the heading in the
  // pages' orange-red, a white inside with a frame of the frame colour.
  void SetPageStyle(InfoBoxCommandSink owner, ui::Rgb frameColour, std::string heading, std::string subHeading);
  // The strip of a page's pane: only the heading, in black, on the frame colour.
  void SetPaneStyle(InfoBoxCommandSink owner, ui::Rgb frameColour, std::string heading);

  // Adds a command button; the button added last stands rightmost. Ignored (false) when eight
  // buttons were added already or once the strip's window exists (its buttons are made then).
  bool AddButton(int commandId, int image, int hotImage, std::string tooltip, std::string description);

  void SetPageId(int32_t pageId) { pageId_ = pageId; }
  int32_t GetPageId() const { return pageId_; }
  void SetHelpShow(int show) { helpShow_ = show; }
  void SetHeadingShow(int show) { headingShow_ = show; }
  void SetSubHeadingShow(int show) { subHeadingShow_ = show; }
  bool IsHelpShown() const { return helpShow_ != kHide; }
  bool IsHeadingShown() const { return headingShow_ != kHide; }
  bool IsSubHeadingShown() const { return subHeadingShow_ != kHide; }
  void SetHelpTooltip(std::string text, std::string description);
  const std::string& GetHelpTooltip() const { return helpTooltip_; }
  const std::string& GetHelpDescription() const { return helpDescription_; }

  const std::string& GetHeading() const { return heading_; }
  const std::string& GetSubHeading() const { return subHeading_; }
  ui::Rgb GetFrameColour() const { return frameColour_; }
  ui::Rgb GetHeadingColour() const { return headingColour_; }
  ui::Rgb GetSubHeadingColour() const { return subHeadingColour_; }
  // 1: the strip is painted in the frame colour; 0: white with a 6-pixel frame in the frame colour.
  bool GetFill() const { return fill_; }
  bool HasOwner() const { return static_cast<bool>(owner_); }

  // Command ids, the one added last first.
  const std::vector<int>& GetCommandIds() const { return commandIds_; }
  // Buttons not yet made, the one added last first.
  const std::vector<ST_BUTTON_INFO>& GetPendingButtons() const { return pending_; }

  // The window's initialisation: hands over the buttons to make (at most eight, the one added
  // last first) and marks the strip laid out; from then on it is placed on every size change.
  std::vector<ST_BUTTON_INFO> TakePendingButtons();
  bool IsLaidOut() const { return laidOut_; }

  // True for the help button and the eight command buttons.
  static bool IsStripControl(int commandId);
  // A click on one of the strip's buttons: hands (command id, page id) to the owner. False when
  // nothing was sent (no owner, or not a button of the strip).
  bool Click(int commandId) const;

  // Where the controls go for the client size cx × cy, from their current places (sizes of the
  // buttons, left edges of the help button and the texts, the heading's height). Command buttons
  // are placed right to left in the order of the id list with 7-pixel gaps, the last added one
  // ending 14 pixels from the right edge; the texts end 10 pixels before the leftmost button.
  // Hidden controls keep their places.
  InfoBoxGeometry Layout(const InfoBoxGeometry& current, int cx, int cy) const;

  // The controls' places when the strip's window is made (before the first layout).
  static InfoBoxGeometry InitialGeometry(int helpSide, int headingHeight);

  // The least height (and never less than `least`) at which Layout shows the shown texts whole:
  // the heading of headingHeight pixels and every line of the sub heading (subHeadingHeight
  // pixels for all its lines), clear of the frame. The owners' fixed heights were made for one
  // font; the desktop's fonts decide how high the texts are.
  int FittingHeight(int headingHeight, int subHeadingHeight, int least) const;

 private:
  int32_t pageId_ = 0;
  std::string helpTooltip_;
  std::string helpDescription_;
  int helpShow_ = kShow;
  int headingShow_ = kShow;
  int subHeadingShow_ = kShow;
  InfoBoxCommandSink owner_;
  std::string heading_;
  std::string subHeading_;
  ui::Rgb frameColour_ = kDefaultFrameColour;
  ui::Rgb headingColour_;
  ui::Rgb subHeadingColour_;
  bool fill_ = true;
  std::vector<int> commandIds_;
  std::vector<ST_BUTTON_INFO> pending_;
  bool laidOut_ = false;
};

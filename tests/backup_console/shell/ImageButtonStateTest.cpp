// The image button's look and clicks from the pointer's and the window's events, without a display.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backup_console/shell/ImageButtonState.h"

namespace {

using Look = ImageButtonState::Look;

// Steps: "enter", "leave", "in"/"out" (motion), "down", "up-in"/"up-out", "disable", "enable",
// "resync-in"/"resync-out" (a modal window went, the pointer is inside or outside).
struct Case {
  const char* name;
  std::vector<std::string> steps;
  Look look;
  int clicks;
};

TEST(ImageButtonState, LooksAndClicksFollowThePointerAndTheWindow) {
  const Case cases[] = {
      {"hover", {"enter"}, Look::Hot, 0},
      {"hover and away", {"enter", "leave"}, Look::Normal, 0},
      {"a click", {"enter", "down", "up-in"}, Look::Hot, 1},
      {"pressed, released outside", {"enter", "down", "out", "up-out"}, Look::Normal, 0},
      {"pressed, left and came back", {"enter", "down", "leave", "enter", "up-in"}, Look::Hot, 0},
      {"disabled under the pointer", {"enter", "disable"}, Look::Disabled, 0},
      {"no hot look while disabled", {"disable", "enter", "in"}, Look::Disabled, 0},
      {"no click while disabled", {"disable", "down", "up-in"}, Look::Disabled, 0},
      // The click opened a dialog; the pointer left for it, unheard. Once it is gone:
      {"dialog closed, pointer elsewhere", {"enter", "down", "up-in", "resync-out"}, Look::Normal, 1},
      {"dialog closed, pointer still on it", {"enter", "down", "up-in", "resync-in"}, Look::Hot, 1},
      {"window enabled again, pointer elsewhere", {"enter", "disable", "enable", "resync-out"}, Look::Normal, 0},
      {"a press before the dialog counts no more", {"enter", "down", "resync-in", "up-in"}, Look::Hot, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImageButtonState state;
    int clicks = 0;
    for (const std::string& step : c.steps) {
      if (step == "enter") state.PointerEntered();
      if (step == "leave") state.PointerLeft();
      if (step == "in" || step == "out") state.PointerMoved(step == "in");
      if (step == "down") state.Pressed();
      if (step == "up-in" || step == "up-out") clicks += state.Released(step == "up-in") ? 1 : 0;
      if (step == "disable" || step == "enable") state.SetEnabled(step == "enable");
      if (step == "resync-in" || step == "resync-out") state.Resync(step == "resync-in");
    }
    EXPECT_EQ(state.GetLook(), c.look);
    EXPECT_EQ(clicks, c.clicks);
    EXPECT_FALSE(state.IsPressed() && c.steps.back().rfind("resync", 0) == 0);
  }
}

}  // namespace

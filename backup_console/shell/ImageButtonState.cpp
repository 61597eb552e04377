/*
 * Decides when a press becomes a click and clears hot and pressed on disabling, so a disabled
 * button is never either.
 */
#include "backup_console/shell/ImageButtonState.h"

bool ImageButtonState::Released(bool inside) {
  const bool click = pressed_ && enabled_ && inside;
  pressed_ = false;
  return click;
}

void ImageButtonState::SetEnabled(bool enabled) {
  enabled_ = enabled;
  if (!enabled) {
    hot_ = false;
    pressed_ = false;
  }
}

void ImageButtonState::Resync(bool pointerInside) {
  // A press from before the interruption must not complete a click afterwards.
  pressed_ = false;
  SetHot(pointerInside);
}

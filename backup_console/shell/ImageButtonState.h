#pragma once
// What the console's image button shows and when it clicks, without a display: the normal, hot
// (mouse-over, the pale picture) or disabled look, from the pointer's comings and goings, presses
// and releases and the button's enabled state. CRidadoImageButton (InfoBoxPanel.h) feeds it the
// window's events and paints the look it gives.
class ImageButtonState {
 public:
  enum class Look { Normal, Hot, Disabled };

  void PointerEntered() { SetHot(true); }
  void PointerLeft() {
    pressed_ = false;
    SetHot(false);
  }
  void PointerMoved(bool inside) { SetHot(inside); }
  void Pressed() { pressed_ = enabled_; }
  // True when the release completes a click: pressed here, released inside, enabled throughout.
  bool Released(bool inside);

  void SetEnabled(bool enabled);
  bool IsEnabled() const { return enabled_; }

  // The pointer may have gone without the button hearing of it: a dialog the button opened (or
  // any modal window) held the pointer while it was shown, and the desktop tells a window nothing
  // of a pointer that left while another window had it. Once such a window is gone, and when the
  // button is enabled again, the look starts afresh from where the pointer is now.
  void Resync(bool pointerInside);

  bool IsHot() const { return hot_; }
  bool IsPressed() const { return pressed_; }
  Look GetLook() const { return !enabled_ ? Look::Disabled : hot_ ? Look::Hot : Look::Normal; }

 private:
  void SetHot(bool hot) { hot_ = hot && enabled_; }

  bool enabled_ = true;
  bool hot_ = false;
  bool pressed_ = false;
};

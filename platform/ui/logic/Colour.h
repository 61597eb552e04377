#pragma once
// Colours as the consoles give them: red, green and blue bytes (the RGB(r, g, b) values of their
// tables), independent of any toolkit.
#include <cstdint>
#include <optional>

namespace ui {

struct Rgb {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
  friend bool operator==(Rgb a, Rgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; }
  friend bool operator!=(Rgb a, Rgb b) { return !(a == b); }
};

constexpr Rgb RGB(uint8_t r, uint8_t g, uint8_t b) { return Rgb{r, g, b}; }

// A colour a control may leave to its look.
using OptionalRgb = std::optional<Rgb>;

}  // namespace ui

/*
 * Turns the text of a numeric edit into a number, moves it by steps within bounds and prints it
 * back, and keeps a list of checkable items with the joined text of the checked ones. The spin
 * stores only bounds, step and decimals; the value comes in and goes out as text, so there is no
 * second copy to keep in line with the edit. Changes to the items or the separator merely mark the
 * joined text stale, and GetClosedText rebuilds it when next asked.
 */
#include "platform/ui/logic/SmallControls.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/win/Text.h"

namespace ui {

void NumSpinLogic::SetRange(double lower, double upper) {
  lower_ = lower;
  upper_ = upper;
}

void NumSpinLogic::SetStep(double step) { step_ = step; }

void NumSpinLogic::SetDecimals(int decimals) { decimals_ = std::clamp(decimals, 0, 15); }

int NumSpinLogic::GetPositions() const {
  if (step_ == 0) return 0;
  const double positions = std::fabs(upper_ - lower_) / std::fabs(step_);
  // The ratio is cut, not rounded: 0 to 100 by 30 gives 3.33, so 3 positions. The cap is tested on
  // the double because a value too large for int must not be cast.
  return positions > 32767 ? 32767 : static_cast<int>(positions);
}

int NumSpinLogic::PositionOf(double value) const {
  if (lower_ == upper_) return 0;
  const int positions = GetPositions();
  if (value < lower_) return 0;
  if (value > upper_) return positions;
  // Adding 0.5 rounds to the nearest position: for 0 to 100 by 10, a value of 26 gives 2.6 + 0.5 =
  // 3.1, so 3.
  return static_cast<int>((value - lower_) / (upper_ - lower_) * positions + 0.5);
}

std::string NumSpinLogic::TextOf(double value) const {
  char buffer[64];
  std::snprintf(buffer, sizeof(buffer), "%.*f", decimals_, value);
  return buffer;
}

double NumSpinLogic::ValueOfText(const std::string& text) {
  const std::string trimmed = win::Trim(text);
  // strtod reads the leading number and stops at anything else; the C locale keeps "." decimal.
  locale_t c = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
  double value = c ? strtod_l(trimmed.c_str(), nullptr, c) : std::strtod(trimmed.c_str(), nullptr);
  if (c) freelocale(c);
  // Text such as "inf" or "nan" parses as a number too; it counts as 0, like text without one.
  return std::isfinite(value) ? value : 0.0;
}

std::string NumSpinLogic::Spin(const std::string& text, int delta) const {
  double value = ValueOfText(text) + delta * step_;
  auto tolerance = [](double v, double bound) { return std::max(1e-9, 1e-9 * std::fabs(std::max(v, bound))); };
  // Only the bound ahead of the movement is tested: with an upper bound of 100 and a step of 1, an
  // arrow down from a typed 150 gives 149.
  if (delta < 0) {
    if (lower_ - value > tolerance(value, lower_)) value = lower_;
  } else if (value - upper_ > tolerance(value, upper_)) {
    value = upper_;
  }
  return TextOf(value);
}

std::string LocaleListSeparator() {
  char separator = ',';
  locale_t user = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
  if (user) {
    const char* radix = nl_langinfo_l(RADIXCHAR, user);
    if (radix && radix[0] == ',' && radix[1] == '\0') separator = ';';
    freelocale(user);
  }
  return std::string(1, separator);
}

CheckComboLogic::CheckComboLogic() { SetListSeparator(LocaleListSeparator()); }

void CheckComboLogic::SetListSeparator(const std::string& separator) {
  std::string s = win::TrimRight(win::Utf16Left(separator, 20));
  if (s.empty()) s = ";";
  separator_ = s;
  separator_.push_back(' ');
  closedValid_ = false;
}

int CheckComboLogic::AddItem(const std::string& text) {
  items_.push_back(Item{text, false});
  closedValid_ = false;
  return static_cast<int>(items_.size()) - 1;
}

void CheckComboLogic::ResetContent() {
  items_.clear();
  closedValid_ = false;
}

std::string CheckComboLogic::GetItemText(std::size_t index) const {
  return index < items_.size() ? items_[index].text : std::string();
}

int CheckComboLogic::SetCheck(int index, bool checked) {
  if (index < 0 || index >= static_cast<int>(items_.size())) return -1;
  items_[index].checked = checked;
  closedValid_ = false;
  return index;
}

bool CheckComboLogic::GetCheck(int index) const {
  return index >= 0 && index < static_cast<int>(items_.size()) && items_[index].checked;
}

bool CheckComboLogic::Toggle(int index) {
  if (index < 0 || index >= static_cast<int>(items_.size())) return false;
  SetCheck(index, !items_[index].checked);
  return true;
}

std::string CheckComboLogic::GetClosedText() const {
  if (!closedValid_) {
    closed_.clear();
    // A flag, not a test for empty text, marks the first item, so a checked item with empty text
    // still gets its separator.
    bool first = true;
    for (const auto& item : items_) {
      if (!item.checked) continue;
      if (!first) closed_ += separator_;
      closed_ += item.text;
      first = false;
    }
    closedValid_ = true;
  }
  return closed_;
}

int CheckComboLogic::ItemAtPoint(int topIndex, int y, int itemHeight) const {
  // A small negative y would divide to 0 and hit the top item, so it is refused first.
  if (itemHeight <= 0 || y < 0) return -1;
  const int index = topIndex + y / itemHeight;
  return index < static_cast<int>(items_.size()) ? index : -1;
}

}  // namespace ui

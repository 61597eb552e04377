#pragma once
// The logic of two small controls: a numeric spin over a buddy edit, and a drop-down list whose
// items carry check boxes.
#include <cstddef>
#include <string>
#include <vector>

namespace ui {

// A spin whose value lives in the text of its edit, between bounds, moved by a step.
class NumSpinLogic {
 public:
  void SetRange(double lower, double upper);
  void SetStep(double step);
  void SetDecimals(int decimals);
  double GetLower() const { return lower_; }
  double GetUpper() const { return upper_; }
  double GetStep() const { return step_; }

  // The integer positions of the arrows: |upper - lower| / step, at most 32767; 0 for a step of 0.
  int GetPositions() const;
  // The arrows' position for a value: 0 below the range, the last position above it.
  int PositionOf(double value) const;
  // The edit's text for a value, with the set number of decimals.
  std::string TextOf(double value) const;
  // The value of an edit's text: blanks trimmed, its leading number; 0 when there is none.
  static double ValueOfText(const std::string& text);
  // The edit's text after an arrow (delta +1 or -1, or more for a held key): the value moves by
  // delta steps and stops at the bound it would pass; it never wraps.
  std::string Spin(const std::string& text, int delta) const;

 private:
  double lower_ = 0;
  double upper_ = 100;
  double step_ = 1;
  int decimals_ = 0;
};

// The list separator of the user's locale, as Windows gives it: ";" where the decimal separator is
// a comma, "," otherwise.
std::string LocaleListSeparator();

class CheckComboLogic {
 public:
  CheckComboLogic();
  // The separator between checked items in the closed field: trailing blanks are removed, ";"
  // stands in for nothing, and one blank follows (", " for ",").
  void SetListSeparator(const std::string& separator);
  int AddItem(const std::string& text);
  void ResetContent();
  std::size_t GetCount() const { return items_.size(); }
  std::string GetItemText(std::size_t index) const;
  // The index, or -1 when there is no such item (and nothing changes).
  int SetCheck(int index, bool checked);
  bool GetCheck(int index) const;
  // Flips an item's check as a click or the space bar does; false when there is no such item.
  bool Toggle(int index);
  // The texts of the checked items in list order, joined by the separator; empty when none.
  std::string GetClosedText() const;
  // The item under a point of the open list (top index and item height in pixels), or -1 below the
  // last item.
  int ItemAtPoint(int topIndex, int y, int itemHeight) const;

 private:
  struct Item {
    std::string text;
    bool checked = false;
  };
  std::vector<Item> items_;
  std::string separator_;
  mutable std::string closed_;
  mutable bool closedValid_ = false;
};

}  // namespace ui

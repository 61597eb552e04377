#pragma once
// The check boxes of a grid's rows and the three-state check box in its header.
//
// The header shows whether no row (0), every row (1) or some rows (2) are checked. A click on a
// row's box flips it; a click on the header checks or unchecks every row: from "some" it repeats
// the last check action, so right after a row was unchecked the header unchecks all. Rows added
// later can be given the last value. The owner reads the checks when it needs them; nothing is
// sent to it when a box is clicked.
#include <cstddef>

#include "platform/ui/logic/GridModel.h"

namespace ui {

class CheckHeader {
 public:
  explicit CheckHeader(GridModel& model);

  // Counts the checked rows and sets the header state from them (0 for an empty grid).
  int UpdateHeaderCheck();
  // Every row takes the value; the header is left as it is.
  void CheckAllRows(int value);
  // Rows added since the rows were last counted take the last value; value 2 keeps the last
  // value, others become it. A last value of 2 ("some") checks the new rows.
  void CheckNewRows(int value);
  void HandleRowCheckClick(RowId row);
  void HandleHeaderCheckClick();
  bool IsAnyRowChecked() const;

  int GetLastCheckValue() const { return lastCheckValue_; }
  std::size_t GetKnownRowCount() const { return knownRowCount_; }

 private:
  GridModel& model_;
  int lastCheckValue_ = 1;
  std::size_t knownRowCount_ = 0;
};

}  // namespace ui

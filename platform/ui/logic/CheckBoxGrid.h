#pragma once
// The check-box grids' one rule beyond the check header (CheckHeader.h): a control of the owner
// dialog enabled by the selected row ("dependent control"). The message-class dialogs put 10 into
// the second cell of their built-in rows and 11 into that of the rows the user added, so their
// "Remove" button is enabled only for added rows.
#include <functional>

#include "platform/ui/logic/GridModel.h"

namespace ui {

class DependentControlRule {
 public:
  // The value of the second cell that enables the control.
  static constexpr int32_t kEnablingValue = 11;

  explicit DependentControlRule(GridModel& model) : model_(model) {}

  // The owner's set-up: how to enable or disable its control; none switches the rule off.
  void SetDependentControl(std::function<void(bool)> enable) { enable_ = std::move(enable); }

  // Looks at the first selected row; when it differs from the row looked at last, the control
  // is enabled exactly when that row's second cell holds the 32-bit integer 11.
  void UpdateDependentControl();
  RowId GetLastEvaluatedRow() const { return lastRow_; }

 private:
  GridModel& model_;
  std::function<void(bool)> enable_;
  RowId lastRow_ = 0;
};

}  // namespace ui

/*
 * Enables or disables an owner's control from the first selected row, calling back only when that
 * row changes.
 */
#include "platform/ui/logic/CheckBoxGrid.h"

namespace ui {

void DependentControlRule::UpdateDependentControl() {
  if (!enable_) return;
  const RowId row = model_.GetFirstSelectedRow();
  // Row 0 means no selection and is also the starting value, so an empty selection at first
  // triggers no call.
  if (row == lastRow_) return;
  const CellValue value = row ? model_.GetValue(row, 1) : CellValue();
  const auto* number = std::get_if<int32_t>(&value);
  enable_(number && *number == kEnablingValue);
  lastRow_ = row;
}

}  // namespace ui

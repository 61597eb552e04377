/*
 * Keeps a grid's row boxes and its three-state header box in step. Clicks change the model first,
 * then the header is recounted or set directly. The last check value and the known row count carry
 * over between calls and decide what later header clicks and new rows get.
 */
#include "platform/ui/logic/CheckHeader.h"

namespace ui {

CheckHeader::CheckHeader(GridModel& model) : model_(model) {}

int CheckHeader::UpdateHeaderCheck() {
  const std::vector<RowId> rows = model_.GetRows();
  knownRowCount_ = rows.size();
  int state = 0;
  if (!rows.empty()) {
    std::size_t checked = 0;
    for (RowId row : rows)
      if (model_.GetCheck(row) == 1) ++checked;
    state = checked == 0 ? 0 : (checked == rows.size() ? 1 : 2);
  }
  lastCheckValue_ = state;
  model_.SetHeaderCheck(state);
  return state;
}

void CheckHeader::CheckAllRows(int value) {
  const std::vector<RowId> rows = model_.GetRows();
  knownRowCount_ = rows.size();
  for (RowId row : rows) model_.SetCheck(row, value);
}

void CheckHeader::CheckNewRows(int value) {
  if (value != 2) lastCheckValue_ = value;
  // A recount that found a mixture leaves 2 here, which no single row can take.
  if (lastCheckValue_ == 2) lastCheckValue_ = 1;
  const std::vector<RowId> rows = model_.GetRows();
  // New rows are told by position alone: with 3 known and 5 present, indexes 3 and 4 are set.
  for (std::size_t i = knownRowCount_; i < rows.size(); ++i) model_.SetCheck(rows[i], lastCheckValue_);
  knownRowCount_ = rows.size();
  UpdateHeaderCheck();
}

void CheckHeader::HandleRowCheckClick(RowId row) {
  if (!model_.HasRow(row)) return;
  const int value = model_.GetCheck(row) == 0 ? 1 : 0;
  model_.SetCheck(row, value);
  UpdateHeaderCheck();
  // Must follow the recount, which stores the header state in the same field: unchecking one of
  // three checked rows stores 2, and 0 has to replace it.
  lastCheckValue_ = value;
}

void CheckHeader::HandleHeaderCheckClick() {
  const int state = model_.GetHeaderCheck();
  int value;
  if (state == 1) {
    value = 0;
  } else if (state == 0) {
    value = 1;
  } else {
    value = lastCheckValue_ != 0 ? 1 : 0;
  }
  lastCheckValue_ = value;
  model_.SetHeaderCheck(value);
  CheckAllRows(value);
}

bool CheckHeader::IsAnyRowChecked() const {
  for (RowId row : model_.GetRows())
    if (model_.GetCheck(row) == 1) return true;
  return false;
}

}  // namespace ui

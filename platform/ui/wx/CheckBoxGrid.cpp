/*
 * Sets up the two check-box grids on the report grid and ties the second one's row checks and
 * selection to a rule that enables one control of the owner.
 */
#include "platform/ui/wx/CheckBoxGrid.h"

namespace ui {

CCheckBoxBCGPReportCtrl::CCheckBoxBCGPReportCtrl(wxWindow* parent, std::shared_ptr<GridModel> model,
                                                 bool withCheckBoxes)
    : ReportGrid(parent, wxID_ANY, std::move(model)) {
  SetRowHeaderWidth(0);
  EnableCheckBoxes(withCheckBoxes);
}

CCheckBoxBCGPGridCtrl::CCheckBoxBCGPGridCtrl(wxWindow* parent, std::shared_ptr<GridModel> model, bool withCheckBoxes)
    : CCheckBoxBCGPReportCtrl(parent, std::move(model), withCheckBoxes), rule_(Model()) {
  // A row click re-evaluates too: the first selected row may have changed with it.
  onRowCheck = [this](RowId) { rule_.UpdateDependentControl(); };
  // Assigning this callback anew replaces the update.
  onSelectionChanged = [this] { rule_.UpdateDependentControl(); };
}

void CCheckBoxBCGPGridCtrl::SetDependentControl(wxWindow* owner, int controlId) {
  if (!owner || controlId == 0) {
    rule_.SetDependentControl(nullptr);
    return;
  }
  // The control is looked up by id at each update, so it may be missing; the owner is a plain
  // pointer and must still exist.
  rule_.SetDependentControl([owner, controlId](bool enable) {
    if (wxWindow* control = owner->FindWindow(controlId)) control->Enable(enable);
  });
}

}  // namespace ui

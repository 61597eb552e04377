#pragma once
// The check-box grid controls: a kit grid with a check box on every row and the three-state box
// in the header, whose click checks or unchecks all rows (CheckHeader.h). The owner reads the
// checks when it needs them; nothing is sent to it when a box is clicked.
//
// CCheckBoxBCGPGridCtrl can also enable one control of its owner by the selected row
// (DependentControlRule); CCheckBoxBCGPReportCtrl is the same grid without it. Both consoles use
// them: the delegate-rights dialog and the job wizards' mailbox and message-class pages of the
// backup console, the restore console's source, folder, message-class, search and mapping dialogs.
#include <functional>
#include <memory>

#include "platform/ui/logic/CheckBoxGrid.h"
#include "platform/ui/wx/ReportGrid.h"

namespace ui {

class CCheckBoxBCGPReportCtrl : public ReportGrid {
 public:
  explicit CCheckBoxBCGPReportCtrl(wxWindow* parent, std::shared_ptr<GridModel> model = nullptr,
                                   bool withCheckBoxes = true);

  int UpdateHeaderCheck() { return Checks().UpdateHeaderCheck(); }
  void CheckAllRows(int value) { Checks().CheckAllRows(value); }
  void CheckNewRows(int value) { Checks().CheckNewRows(value); }
  bool IsAnyRowChecked() const { return const_cast<CCheckBoxBCGPReportCtrl*>(this)->Checks().IsAnyRowChecked(); }
};

class CCheckBoxBCGPGridCtrl : public CCheckBoxBCGPReportCtrl {
 public:
  // The restore console's build takes whether rows have check boxes (every user passes true).
  explicit CCheckBoxBCGPGridCtrl(wxWindow* parent, std::shared_ptr<GridModel> model = nullptr,
                                 bool withCheckBoxes = true);

  // The owner's control that the selected row enables (its window id among the owner's children).
  void SetDependentControl(wxWindow* owner, int controlId);
  void UpdateDependentControl() { rule_.UpdateDependentControl(); }

 private:
  DependentControlRule rule_;
};

}  // namespace ui

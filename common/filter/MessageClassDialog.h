#pragma once
// The message class picker on the kit ("Message Class"; the backup console's dialog 273, the
// restore console's 215): the check-box grid of classes, the box and buttons that add and remove
// own classes, OK and Cancel. The rules are CMessageClassPickerLogic's.
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>

#include "common/filter/MessageClassPicker.h"
#include "platform/ui/wx/CheckBoxGrid.h"

class CDlgMessageClass : public wxDialog {
 public:
  // The backup console's picker; the restore console passes its dialog id and refusal text.
  explicit CDlgMessageClass(wxWindow* parent, int dialogId = kBackupMessageClassDialogId,
                            const std::string& classExistsText = kMessageClassExistsText);
  CMessageClassPickerLogic& Logic() { return logic_; }

  // Fills the grid from the file and the caller's classes (m_strSelectedClasses): the modal run
  // does it, a test that shows the dialog without a modal loop calls it once.
  void FillRows();
  int RunModal();
  void ShowMessage(const std::string& text);

  wxTextCtrl* ClassText() { return text_; }
  wxButton* AddButton() { return add_; }
  wxButton* RemoveButton() { return remove_; }
  ui::CCheckBoxBCGPGridCtrl* Grid() { return grid_; }

  void OnAddClass();
  void OnRemoveClass();
  void OnClassTextChange();
  // True when OK ended the dialog.
  bool OnOK();

 private:
  void PullChecks();
  void ShowRows();

  CMessageClassPickerLogic logic_;
  std::shared_ptr<ui::GridModel> model_;
  ui::CCheckBoxBCGPGridCtrl* grid_ = nullptr;
  wxTextCtrl* text_ = nullptr;
  wxButton* add_ = nullptr;
  wxButton* remove_ = nullptr;
};

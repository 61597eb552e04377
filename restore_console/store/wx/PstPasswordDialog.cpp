/*
 * Runs the modal password question and wraps it for worker threads. AskPstPassword copies the
 * field into the caller's string only on OK; PstPasswordAskOver returns a function that runs it on
 * the user-interface thread and hands the answer back.
 */
#include "restore_console/store/wx/PstPasswordDialog.h"

#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "platform/ui/logic/UiThread.h"
#include "platform/ui/wx/Dialogs.h"
#include "platform/ui/wx/Kit.h"

namespace restore {

bool AskPstPassword(wxWindow* owner, const std::string& path, bool wrongBefore, std::string& password) {
  password.clear();
  wxDialog dialog(owner, wxID_ANY, kPstPasswordCaption);
  auto* body = new wxBoxSizer(wxVERTICAL);
  auto* question = new wxStaticText(&dialog, wxID_ANY, ui::ToWx(PstPasswordQuestion(path, wrongBefore)));
  question->Wrap(420);
  body->Add(question, 0, wxBOTTOM, 8);
  auto* field = new wxTextCtrl(&dialog, kPstPasswordField, wxEmptyString, wxDefaultPosition, wxSize(280, -1),
                               wxTE_PASSWORD | wxTE_PROCESS_ENTER);
  body->Add(field, 0, wxEXPAND);
  ui::FinishOkCancelForm(&dialog, body, [] { return true; });
  // With wxTE_PROCESS_ENTER the field gets the Enter key itself instead of the default button, so
  // this handler has to end the dialog.
  field->Bind(wxEVT_TEXT_ENTER, [&dialog](wxCommandEvent&) { dialog.EndModal(wxID_OK); });
  field->SetFocus();
  const bool given = ui::ShowModalDialog(dialog) == wxID_OK;
  if (given) password = ui::FromWx(field->GetValue());
  field->ChangeValue(wxEmptyString);
  return given;
}

PstPasswordAsk PstPasswordAskOver(wxWindow* owner) {
  return [owner](const std::string& path, bool wrongBefore, std::string& password) {
    bool given = false;
    // The lambda writes to this call's variables by reference, so the call has to last until the
    // dialog has closed.
    ui::CallOnUiThread([&] { given = AskPstPassword(owner, path, wrongBefore, password); });
    return given;
  };
}

}  // namespace restore

#pragma once
// The question for the password of a PST file on the kit: the file's name, a masked field, OK and
// Cancel. What the user types goes to the caller alone; the field is emptied when the dialog goes.
#include <string>

#include "restore_console/store/PstPassword.h"

class wxWindow;

namespace restore {

// The field's window identifier, for tests that type into it.
inline constexpr int kPstPasswordField = 1301;

// Asks modally over `owner`; false on Cancel (the password is then left empty).
bool AskPstPassword(wxWindow* owner, const std::string& path, bool wrongBefore, std::string& password);

// The asker a worker thread calls: the question is shown on the user-interface thread, over
// `owner`, while the worker waits for the answer.
PstPasswordAsk PstPasswordAskOver(wxWindow* owner);

}  // namespace restore

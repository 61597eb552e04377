#pragma once
// Message boxes with the application's caption, the folder and file choosers, and opening
// documents and web addresses with the desktop's handler.
//
// Each can be answered by a hook instead of a dialog (the GUI tests and the gallery use that);
// without a hook they are the wx dialogs, modal to their owner.
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/toplevel.h>
#include <wx/window.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/logic/MessageBoxTypes.h"

namespace ui {

// The name every message box without a caption of its own carries ("Ridado Quorvast").
void SetApplicationName(const std::string& name);
std::string GetApplicationName();

enum class MsgIcon { None, Information, Warning, Error, Question };

struct MessageBoxRequest {
  std::string text;
  std::string caption;
  MsgButtons buttons = MsgButtons::Ok;
  MsgIcon icon = MsgIcon::None;
  bool noIsDefault = false;  // a Yes/No box whose Enter answers No
};
using MessageBoxHook = std::function<int(const MessageBoxRequest&)>;
// Returns the hook it replaces; an empty hook brings the dialogs back.
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);

// An empty caption takes the application's name. Returns one of MsgResult.
int MessageBox(wxWindow* owner, const std::string& text, const std::string& caption = std::string(),
               MsgButtons buttons = MsgButtons::Ok, MsgIcon icon = MsgIcon::None);
// The box the request describes (an empty caption takes the application's name).
int ShowMessageBox(wxWindow* owner, MessageBoxRequest request);
// Yes and No under the caption "Confirmation"; true for Yes. Enter presses Yes, or No where a
// Yes would do what the user cannot take back or does not expect (`noIsDefault`).
bool AskConfirmation(wxWindow* owner, const std::string& text, bool noIsDefault = false);

// Without a title the chooser has the desktop's usual one; it starts in `folder`, else where the
// path it is given lies, else in the user's home (ChooserRules.h); its filters match any letter
// case.
struct ChooserRequest {
  enum Kind { Folder, OpenFile, SaveFile };
  Kind kind = Folder;
  std::string title;
  std::string filter;       // "CSV Files (*.csv)|*.csv|All Files (*.*)|*.*"
  std::string defaultName;  // save: the proposed file name
  std::string folder;       // the folder to start in
  bool mustExist = true;        // open: the file and its path must exist
  bool overwritePrompt = true;  // save: ask before replacing a file
};
using ChooserHook = std::function<bool(const ChooserRequest&, std::string& path)>;
ChooserHook SetChooserHook(ChooserHook hook);

// Each returns false when the user cancels; the path is then left as it is.
bool ChooseFolder(wxWindow* owner, const std::string& title, std::string& path);
bool ChooseFile(wxWindow* owner, const ChooserRequest& request, std::string& path);
// The open-file dialog with several files chosen at once (full paths, in the dialog's order). A
// chooser hook answers all of them in one text, one path per line.
bool ChooseFiles(wxWindow* owner, const ChooserRequest& request, std::vector<std::string>& paths);

using OpenHook = std::function<bool(const std::string& target, std::string& error)>;
OpenHook SetOpenHook(OpenHook hook);
// The shell's "open" on a document or a web or "mailto:" address: xdg-open, detached. What could
// not be opened is said in a message box: at once when the opener cannot start (false, with the
// text in `error` too), later when the opener ends without having opened it. Callers show nothing
// themselves. A hook answers instead and shows nothing.
bool OpenDocument(const std::string& target, std::string& error);

// A window's own modal dialog (an "Add …" form): with a hook, the hook answers with the result the
// dialog would have ended with and the dialog is never shown.
using ModalHook = std::function<int(wxDialog& dialog)>;
ModalHook SetModalHook(ModalHook hook);
// Shows the dialog modally; once it is up, its first control that takes the focus gets it unless
// the dialog gave it to one of its own (FocusFirstControlOnceShown).
int ShowModalDialog(wxDialog& dialog);
// A window that comes up with no control holding the focus takes no key at all, not even Enter
// for its default button: once the window is shown, the first control that takes the focus (in
// the order of the tab key) gets it, unless the window has given the focus to one of its own
// other than its default button.
void FocusFirstControlOnceShown(wxTopLevelWindow& window);
// A control that is greyed while it holds the focus leaves no control with it, and the window
// then takes no key at all (Escape and Enter included). Called after a window changed which of
// its controls are enabled: once that change has settled, a window whose focus went nowhere (or
// to a greyed control of its own) gives it to its default button when that is enabled, else to
// its first control that takes it. A window of the program that holds the focus keeps it.
void KeepFocusInWindow(wxTopLevelWindow& window);
// The first control below `parent`, in the order the windows were made (the tab key's), that takes
// the focus; windows that hold others are passed through to what they hold. Null when none does.
wxWindow* FirstControlTakingFocus(wxWindow* parent);

// Calls `action` on the user-interface thread after each modal dialog has ended (the windows'
// own, message boxes, choosers: every dialog shown modally), for as long as `window` lives. While
// a modal dialog holds the pointer, the desktop tells the windows behind it nothing of the
// pointer's comings and goings: a control that shows where the pointer is looks again here.
void CallAfterEachModalDialog(wxWindow* window, std::function<void()> action);

// Lays a small form dialog out: its body above OK and Cancel, with the fitting size. OK ends the
// dialog with wxID_OK only when accept() says so (it shows its own refusal and keeps the dialog).
void FinishOkCancelForm(wxDialog* dialog, wxSizer* body, std::function<bool()> accept);

}  // namespace ui

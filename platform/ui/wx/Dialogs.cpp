/*
 * Shows message boxes, choosers and modal dialogs through wxWidgets, opens documents, and steers
 * the keyboard focus. Each of these showing and opening calls first looks for a hook in one locked
 * state, and a hook that is set gives the answer instead of the real window or opener. MessageBox
 * and AskConfirmation end in ShowMessageBox, and ChooseFolder ends in ChooseFile, so one hook
 * serves each family. Focus changes and the notices after modal dialogs are posted, and run later
 * from the event loop.
 */
#include "platform/ui/wx/Dialogs.h"

#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/weakref.h>

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/ui/logic/ChooserRules.h"
#include "platform/ui/logic/UiThread.h"
#include "platform/ui/wx/Kit.h"
#include "platform/win/process/Process.h"

namespace ui {
namespace {

struct Hooks {
  std::mutex lock;
  std::string appName;
  MessageBoxHook messageBox;
  ChooserHook chooser;
  OpenHook open;
  ModalHook modal;
};

Hooks& State() {
  // Never destroyed, so the hooks and the name stay usable while other static objects are torn
  // down at exit.
  static Hooks* hooks = new Hooks;
  return *hooks;
}

// wx's notice of every modal dialog, handed on to the windows that asked for it. Used on the
// user-interface thread only, where every modal dialog runs.
class ModalEndNotices : public wxModalDialogHook {
 public:
  void Add(wxWindow* window, std::function<void()> action) {
    // The hook is registered with wx on the first request, and once only.
    if (!registered_) {
      Register();
      registered_ = true;
    }
    listeners_.emplace_back(wxWeakRef<wxWindow>(window), std::move(action));
  }

 protected:
  // wxID_NONE lets the dialog open as usual; another value would become its result without showing
  // it.
  int Enter(wxDialog*) override { return wxID_NONE; }
  void Exit(wxDialog*) override {
    // A weak reference turns null when its window is destroyed. Those entries are removed first,
    // so the loop below can use each window without a test.
    listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(), [](const auto& l) { return !l.first; }),
                     listeners_.end());
    // Posted: the dialog is gone from the screen by the time the windows look again.
    for (const auto& [window, action] : listeners_) window->CallAfter(action);
  }

 private:
  std::vector<std::pair<wxWeakRef<wxWindow>, std::function<void()>>> listeners_;
  bool registered_ = false;
};

}  // namespace

void CallAfterEachModalDialog(wxWindow* window, std::function<void()> action) {
  QV_UI_THREAD("modal dialog notices");
  // Never deleted: wx keeps the hook until the program ends.
  static ModalEndNotices* notices = new ModalEndNotices;
  // Requests are not compared: a second one for the same window adds a second action, and both
  // last as long as the window.
  if (window && action) notices->Add(window, std::move(action));
}

void SetApplicationName(const std::string& name) {
  std::lock_guard<std::mutex> guard(State().lock);
  State().appName = name;
}

std::string GetApplicationName() {
  std::lock_guard<std::mutex> guard(State().lock);
  return State().appName;
}

MessageBoxHook SetMessageBoxHook(MessageBoxHook hook) {
  std::lock_guard<std::mutex> guard(State().lock);
  // The swap hands back the former hook, so a caller can restore it afterwards; an empty hook
  // brings the real boxes back.
  std::swap(State().messageBox, hook);
  return hook;
}

int MessageBox(wxWindow* owner, const std::string& text, const std::string& caption, MsgButtons buttons,
               MsgIcon icon) {
  return ShowMessageBox(owner, MessageBoxRequest{text, caption, buttons, icon});
}

int ShowMessageBox(wxWindow* owner, MessageBoxRequest request) {
  QV_UI_THREAD("a message box");
  // Filled in before the hook is called, so the hook sees the caption a user would see.
  if (request.caption.empty()) request.caption = GetApplicationName();
  // The hook is copied and called without the lock: the mutex is not recursive, and a hook that
  // asks for the application name or sets a hook would otherwise block itself.
  MessageBoxHook hook;
  {
    std::lock_guard<std::mutex> guard(State().lock);
    hook = State().messageBox;
  }
  if (hook) return hook(request);

  long style = 0;
  switch (request.buttons) {
    case MsgButtons::Ok: style = wxOK; break;
    case MsgButtons::OkCancel: style = wxOK | wxCANCEL; break;
    case MsgButtons::YesNo: style = wxYES_NO; break;
    case MsgButtons::YesNoCancel: style = wxYES_NO | wxCANCEL; break;
  }
  // The flag is passed on only where the box has a No button.
  if (request.noIsDefault && (request.buttons == MsgButtons::YesNo || request.buttons == MsgButtons::YesNoCancel))
    style |= wxNO_DEFAULT;
  switch (request.icon) {
    case MsgIcon::None: style |= wxICON_NONE; break;
    case MsgIcon::Information: style |= wxICON_INFORMATION; break;
    case MsgIcon::Warning: style |= wxICON_WARNING; break;
    case MsgIcon::Error: style |= wxICON_ERROR; break;
    case MsgIcon::Question: style |= wxICON_QUESTION; break;
  }
  wxMessageDialog dialog(owner, ToWx(request.text), ToWx(request.caption), style);
  // wx's ids become the Windows ones that callers compare with; anything but yes, no and cancel
  // counts as OK.
  switch (dialog.ShowModal()) {
    case wxID_YES: return IDYES;
    case wxID_NO: return IDNO;
    case wxID_CANCEL: return IDCANCEL;
    default: return IDOK;
  }
}

bool AskConfirmation(wxWindow* owner, const std::string& text, bool noIsDefault) {
  MessageBoxRequest request{text, "Confirmation", MsgButtons::YesNo, MsgIcon::Question};
  request.noIsDefault = noIsDefault;
  // Any answer other than Yes, also one from a hook, counts as a refusal.
  return ShowMessageBox(owner, std::move(request)) == IDYES;
}

ChooserHook SetChooserHook(ChooserHook hook) {
  std::lock_guard<std::mutex> guard(State().lock);
  std::swap(State().chooser, hook);
  return hook;
}

namespace {

ChooserKind KindOf(const ChooserRequest& request) {
  switch (request.kind) {
    case ChooserRequest::OpenFile: return ChooserKind::OpenFile;
    case ChooserRequest::SaveFile: return ChooserKind::SaveFile;
    // The folder case leaves the switch for the return below, which also answers for a value
    // outside the enumeration.
    case ChooserRequest::Folder: break;
  }
  return ChooserKind::Folder;
}

wxString FilterOf(const ChooserRequest& request, ChooserKind kind) {
  // An empty filter becomes wx's default wildcard, which shows all files.
  return request.filter.empty() ? wxString(wxFileSelectorDefaultWildcardStr) : ToWx(AnyCaseFilter(request.filter, kind));
}

}  // namespace

bool ChooseFolder(wxWindow* owner, const std::string& title, std::string& path) {
  ChooserRequest request;
  request.kind = ChooserRequest::Folder;
  request.title = title;
  // The caller's current path goes in as the folder to start from; cancelling leaves it as it was.
  request.folder = path;
  return ChooseFile(owner, request, path);
}

bool ChooseFile(wxWindow* owner, const ChooserRequest& request, std::string& path) {
  QV_UI_THREAD("a file chooser");
  ChooserHook hook;
  {
    std::lock_guard<std::mutex> guard(State().lock);
    hook = State().chooser;
  }
  if (hook) {
    // The hook writes to a copy, so a refusal leaves the caller's path untouched whatever the hook
    // put there.
    std::string chosen = path;
    if (!hook(request, chosen)) return false;
    path = chosen;
    return true;
  }
  const ChooserKind kind = KindOf(request);
  const wxString title = ToWx(ChooserTitle(kind, request.title));
  const wxString start = ToWx(ChooserStartFolder(request.folder, path, kind == ChooserKind::Folder));
  if (kind == ChooserKind::Folder) {
    // The folder chooser with an edit box for typing a path, and a button for a new folder.
    wxDirDialog dialog(owner, title, start, wxDD_DEFAULT_STYLE | wxDD_NEW_DIR_BUTTON);
    if (dialog.ShowModal() != wxID_OK) return false;
    path = FromWx(dialog.GetPath());
    return !path.empty();
  }
  long style = 0;
  // Each option counts for one kind only: mustExist for opening, overwritePrompt for saving.
  if (kind == ChooserKind::OpenFile) {
    style = wxFD_OPEN | (request.mustExist ? wxFD_FILE_MUST_EXIST : 0);
  } else {
    style = wxFD_SAVE | (request.overwritePrompt ? wxFD_OVERWRITE_PROMPT : 0);
  }
  wxFileDialog dialog(owner, title, start, ToWx(request.defaultName), FilterOf(request, kind), style);
  if (dialog.ShowModal() != wxID_OK) return false;
  path = FromWx(dialog.GetPath());
  return !path.empty();
}

bool ChooseFiles(wxWindow* owner, const ChooserRequest& request, std::vector<std::string>& paths) {
  QV_UI_THREAD("a file chooser");
  ChooserHook hook;
  {
    std::lock_guard<std::mutex> guard(State().lock);
    hook = State().chooser;
  }
  // Cleared before anything is shown, so after a cancel the caller finds an empty list and not its
  // earlier paths.
  paths.clear();
  if (hook) {
    std::string chosen;
    if (!hook(request, chosen)) return false;
    std::size_t from = 0;
    // A hook returns several paths in one string, parted by line feeds, and empty pieces are
    // skipped: "a", two line feeds and "b" give two paths. When no line feed is left, the minimum
    // turns the failed search into the end of the string, and the next start lies past it, which
    // ends the loop.
    while (from <= chosen.size()) {
      const std::size_t end = std::min(chosen.find('\n', from), chosen.size());
      if (end > from) paths.push_back(chosen.substr(from, end - from));
      from = end + 1;
    }
    return !paths.empty();
  }
  wxFileDialog dialog(owner, ToWx(ChooserTitle(ChooserKind::OpenFile, request.title)),
                      ToWx(ChooserStartFolder(request.folder, std::string(), true)), wxString(),
                      FilterOf(request, ChooserKind::OpenFile),
                      wxFD_OPEN | wxFD_MULTIPLE | (request.mustExist ? wxFD_FILE_MUST_EXIST : 0));
  if (dialog.ShowModal() != wxID_OK) return false;
  // Whole paths, as the chooser took them: a path the user typed may lie outside the folder shown.
  wxArrayString chosen;
  dialog.GetPaths(chosen);
  for (const wxString& path : chosen) paths.push_back(FromWx(path));
  return !paths.empty();
}

ModalHook SetModalHook(ModalHook hook) {
  std::lock_guard<std::mutex> guard(State().lock);
  std::swap(State().modal, hook);
  return hook;
}

int ShowModalDialog(wxDialog& dialog) {
  ModalHook hook;
  {
    std::lock_guard<std::mutex> guard(State().lock);
    hook = State().modal;
  }
  // With a hook the dialog is not shown from here and no focus change is posted.
  if (hook) return hook(dialog);
  // This has to come before ShowModal, which does not return until the dialog is closed; the
  // posted work then runs inside the dialog's own loop.
  FocusFirstControlOnceShown(dialog);
  return dialog.ShowModal();
}

wxWindow* FirstControlTakingFocus(wxWindow* parent) {
  for (wxWindow* child : parent->GetChildren()) {
    // A hidden or greyed child is passed over with everything in it. A top-level child is a window
    // of its own, and its controls do not belong to this one.
    if (child->IsTopLevel() || !child->IsShown() || !child->IsEnabled()) continue;
    if (wxWindow* inner = FirstControlTakingFocus(child)) return inner;
    // Only a window without children can be the answer, so a panel is searched but never returned
    // itself.
    if (child->GetChildren().empty() && child->AcceptsFocusFromKeyboard()) return child;
  }
  return nullptr;
}

void FocusFirstControlOnceShown(wxTopLevelWindow& window) {
  QV_UI_THREAD("a window's focus");
  // Posted: it runs once the window is up (inside its modal loop, for a modal dialog).
  wxWeakRef<wxTopLevelWindow> weak(&window);
  window.CallAfter([weak] {
    if (!weak || !weak->IsShown()) return;
    // The toolkit itself puts the focus on the default button as the window maps: that is no
    // choice of the window's.
    wxWindow* focus = wxWindow::FindFocus();
    // A focus on some other control inside the window is respected and stays. If it is on the
    // window itself, outside it or nowhere, the first suitable control gets it.
    if (focus && focus != weak.get() && focus != weak->GetDefaultItem() && weak->IsDescendant(focus)) return;
    if (wxWindow* first = FirstControlTakingFocus(weak.get())) first->SetFocus();
  });
}

void KeepFocusInWindow(wxTopLevelWindow& window) {
  QV_UI_THREAD("a window's focus");
  // Posted: the toolkit moves the focus off a greyed control when the change takes effect.
  wxWeakRef<wxTopLevelWindow> weak(&window);
  window.CallAfter([weak] {
    if (!weak || !weak->IsShown()) return;
    wxWindow* focus = wxWindow::FindFocus();
    // Nothing is done while the focus is in another window or on an enabled control of this one.
    // What remains is no focus at all, or a focus stuck on a greyed control here.
    if (focus && (!weak->IsDescendant(focus) || focus->IsEnabled())) return;
    // The default button comes first; the first suitable control is used only when that button is
    // missing, hidden or greyed.
    auto* button = dynamic_cast<wxWindow*>(weak->GetDefaultItem());
    if (button && button->IsShownOnScreen() && button->IsEnabled()) {
      button->SetFocus();
    } else if (wxWindow* first = FirstControlTakingFocus(weak.get())) {
      first->SetFocus();
    }
  });
}

OpenHook SetOpenHook(OpenHook hook) {
  std::lock_guard<std::mutex> guard(State().lock);
  std::swap(State().open, hook);
  return hook;
}

bool OpenDocument(const std::string& target, std::string& error) {
  OpenHook hook;
  {
    std::lock_guard<std::mutex> guard(State().lock);
    hook = State().open;
  }
  // The hook also takes over the reporting: no message box follows when it fails.
  if (hook) return hook(target, error);
  // Every click that opens something says when it could not: at once when the opener cannot
  // start, and when the opener ends without a handler (or the handler fails), from its thread
  // through the user-interface thread. The message box belongs to the window that is active then.
  const bool started = win::OpenDocument(target, error, [](bool opened, const std::string& text) {
    // The text is captured by copy because the reference is good only during this callback, while
    // the box is shown later on another thread.
    if (!opened) PostToUiThread([text] { MessageBox(nullptr, text, std::string(), MsgButtons::Ok, MsgIcon::Warning); });
  });
  // The user has seen the error by the time false is returned, so the caller need not show it
  // again. The box appears directly, which is why this function belongs on the user-interface
  // thread.
  if (!started) MessageBox(nullptr, error, std::string(), MsgButtons::Ok, MsgIcon::Warning);
  return started;
}

void FinishOkCancelForm(wxDialog* dialog, wxSizer* body, std::function<bool()> accept) {
  auto* top = new wxBoxSizer(wxVERTICAL);
  // The body takes the extra height when the dialog grows; the button row, added with 0, keeps its
  // own.
  top->Add(body, 1, wxEXPAND | wxALL, 10);
  top->Add(dialog->CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 10);
  dialog->SetSizerAndFit(top);
  // The handler does not skip the event, so wx's own closing on OK does not run and a false from
  // accept keeps the dialog open. Cancel is not bound and keeps wx's usual behaviour. EndModal
  // requires that the dialog was shown modally.
  dialog->Bind(
      wxEVT_BUTTON,
      [dialog, accept = std::move(accept)](wxCommandEvent&) {
        if (accept()) dialog->EndModal(wxID_OK);
      },
      wxID_OK);
}

}  // namespace ui

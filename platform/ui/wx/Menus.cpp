/*
 * Turns the flat list from ResolveMenu into nested wxMenu objects, shows them and returns the
 * chosen command's id. A hook set beforehand answers in place of the real menu, and its answer
 * passes the same last check as the user's. The hook is shared by the whole process behind one
 * lock, which is free again before the hook runs.
 */
#include "platform/ui/wx/Menus.h"

#include <wx/frame.h>
#include <wx/menu.h>

#include <mutex>

#include "platform/ui/logic/UiThread.h"
#include "platform/ui/wx/Kit.h"

namespace ui {
namespace {

std::mutex g_lock;
PopupMenuHook g_hook;

// The index i is shared by the whole recursion. With depths 0, 1, 1, 0 a popup at the first 0
// hands both 1s to the inner call, which stops at the last 0 and leaves it to the outer loop.
void Fill(wxMenu* menu, const std::vector<ShownMenuItem>& shown, std::size_t& i, int depth) {
  while (i < shown.size() && shown[i].depth == depth) {
    const ShownMenuItem& item = shown[i++];
    if (item.separator) {
      menu->AppendSeparator();
    } else if (item.popup) {
      auto* sub = new wxMenu;
      Fill(sub, shown, i, depth + 1);
      menu->AppendSubMenu(sub, ToWx(item.text));
    } else {
      wxMenuItem* entry = menu->Append(item.id, ToWx(item.text), ToWx(item.help));
      entry->Enable(item.enabled);
    }
  }
}

bool IsEnabledCommand(const std::vector<ShownMenuItem>& shown, int id) {
  for (const auto& item : shown)
    if (!item.separator && !item.popup && item.id == id) return item.enabled;
  return false;
}

}  // namespace

void BindStatusPrompts(wxMenu& menu, wxWindow* owner) {
  // The frame's status bar shows the prompt of the entry the pointer is on, as it does for its
  // own menu bar; the text it showed before comes back when the menu closes.
  auto* frame = wxDynamicCast(owner ? wxGetTopLevelParent(owner) : nullptr, wxFrame);
  if (frame == nullptr) return;
  menu.Bind(wxEVT_MENU_HIGHLIGHT, [frame, &menu](wxMenuEvent& event) {
    const wxMenuItem* item = event.GetMenuId() >= 0 ? menu.FindItem(event.GetMenuId()) : nullptr;
    frame->DoGiveHelp(item ? item->GetHelp() : wxString(), true);
  });
  menu.Bind(wxEVT_MENU_CLOSE, [frame](wxMenuEvent& event) {
    frame->DoGiveHelp(wxString(), false);
    event.Skip();
  });
}

// The swap hands back the hook that was set before, so the caller can restore it.
PopupMenuHook SetPopupMenuHook(PopupMenuHook hook) {
  std::lock_guard<std::mutex> guard(g_lock);
  std::swap(g_hook, hook);
  return hook;
}

int ShowPopupMenu(wxWindow* owner, const std::vector<MenuItemSpec>& items, const CommandTable* commands,
                  const wxPoint& screen) {
  QV_UI_THREAD("a popup menu");
  const std::vector<ShownMenuItem> shown = ResolveMenu(items, commands);
  PopupMenuHook hook;
  {
    // Copied under the lock and called outside it, so a hook may itself call SetPopupMenuHook
    // without a deadlock.
    std::lock_guard<std::mutex> guard(g_lock);
    hook = g_hook;
  }
  int chosen = 0;
  if (hook) {
    chosen = hook(shown);
  } else if (owner) {
    wxMenu menu;
    std::size_t i = 0;
    Fill(&menu, shown, i, 0);
    BindStatusPrompts(menu, owner);
    chosen = owner->GetPopupMenuSelectionFromUser(menu, owner->ScreenToClient(screen));
  }
  // A dismissed menu gives wxID_NONE, which is negative and becomes 0, as does a hook's answer
  // that names a greyed or unknown entry.
  return (chosen > 0 && IsEnabledCommand(shown, chosen)) ? chosen : 0;
}

}  // namespace ui

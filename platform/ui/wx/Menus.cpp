#include "platform/ui/wx/Menus.h"

#include <wx/menu.h>

#include <mutex>

#include "platform/ui/logic/UiThread.h"
#include "platform/ui/wx/Kit.h"

namespace ui {
namespace {

std::mutex g_lock;
PopupMenuHook g_hook;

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
      wxMenuItem* entry = menu->Append(item.id, ToWx(item.text));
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
    chosen = owner->GetPopupMenuSelectionFromUser(menu, owner->ScreenToClient(screen));
  }
  return (chosen > 0 && IsEnabledCommand(shown, chosen)) ? chosen : 0;
}

}  // namespace ui

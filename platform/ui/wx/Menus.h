#pragma once
// Popup menus that return the chosen command instead of posting it, with each entry's state and
// text asked of a command table when the menu opens. A hook can answer instead of the user (the
// GUI tests and the gallery use it).
#include <wx/window.h>

#include <functional>
#include <vector>

#include "platform/ui/logic/CommandTable.h"

namespace ui {

using PopupMenuHook = std::function<int(const std::vector<ShownMenuItem>& shown)>;
PopupMenuHook SetPopupMenuHook(PopupMenuHook hook);

// Shows the menu at a point of the screen; returns the chosen command, 0 when dismissed. A greyed
// entry cannot be chosen.
int ShowPopupMenu(wxWindow* owner, const std::vector<MenuItemSpec>& items, const CommandTable* commands,
                  const wxPoint& screen);

}  // namespace ui

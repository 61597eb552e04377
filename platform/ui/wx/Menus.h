#pragma once
// Popup menus that return the chosen command instead of posting it, with each entry's state and
// text asked of a command table when the menu opens. A hook can answer instead of the user (the
// GUI tests and the gallery use it).
#include <wx/menu.h>
#include <wx/window.h>

#include <functional>
#include <vector>

#include "platform/ui/logic/CommandTable.h"

namespace ui {

using PopupMenuHook = std::function<int(const std::vector<ShownMenuItem>& shown)>;
PopupMenuHook SetPopupMenuHook(PopupMenuHook hook);

// Makes the menu's entries show their prompts (wxMenuItem help) in the status bar of the owner's
// frame while pointed at, and the frame's own text come back when it closes.
void BindStatusPrompts(wxMenu& menu, wxWindow* owner);

// Shows the menu at a point of the screen; returns the chosen command, 0 when dismissed. A greyed
// entry cannot be chosen. While it is open, the owner's frame shows the prompt of the entry the
// pointer is on in its status bar.
int ShowPopupMenu(wxWindow* owner, const std::vector<MenuItemSpec>& items, const CommandTable* commands,
                  const wxPoint& screen);

}  // namespace ui

#pragma once
// Commands of ribbons, menus and context menus: a handler and an update handler per command id.
// Before a bar or a menu is shown (and on idle for the ribbon) each command's state is asked of its
// update handler; a command without a handler is disabled, as the framework the consoles were
// designed on does.
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace ui {

struct CommandUi {
  bool enabled = true;
  bool checked = false;
  std::string text;     // replaces the element's text when not empty
};

class CommandTable {
 public:
  void SetHandler(int id, std::function<void()> handler);
  void SetUpdateHandler(int id, std::function<void(CommandUi&)> handler);
  // The state now: disabled without a handler; otherwise what the update handler says.
  CommandUi Query(int id) const;
  // Runs the handler when the command is enabled; false otherwise.
  bool Execute(int id) const;
  bool HasHandler(int id) const { return handlers_.count(id) != 0; }

 private:
  std::map<int, std::function<void()>> handlers_;
  std::map<int, std::function<void(CommandUi&)>> updates_;
};

// A menu as the consoles' menu resources describe one: commands, separators and popups.
struct MenuItemSpec {
  int id = 0;
  std::string text;
  std::vector<MenuItemSpec> children;  // not empty: a popup
  bool separator = false;
  // The command's prompt, as the resources write one: what the frame's status bar shows while the
  // entry is pointed at, then "\n" and its tooltip ("Save Selected Item in EML Format\nEML").
  std::string prompt = {};
  static MenuItemSpec Separator() {
    MenuItemSpec item;
    item.separator = true;
    return item;
  }
  static MenuItemSpec Popup(std::string text, std::vector<MenuItemSpec> children) {
    MenuItemSpec item;
    item.text = std::move(text);
    item.children = std::move(children);
    return item;
  }
};

// A menu entry as it is shown: its text and state asked of the command table when the menu opens.
struct ShownMenuItem {
  int id = 0;
  std::string text;
  bool enabled = true;
  bool checked = false;
  bool separator = false;
  bool popup = false;
  int depth = 0;
  std::string help;  // the prompt's status-bar part
};

// The parts of a prompt: what the status bar shows, and the tooltip.
std::string PromptStatusText(const std::string& prompt);
std::string PromptTooltip(const std::string& prompt);

// The entries top to bottom, popups followed by their entries one level deeper. Without a table
// every command is enabled.
std::vector<ShownMenuItem> ResolveMenu(const std::vector<MenuItemSpec>& items, const CommandTable* commands);

}  // namespace ui

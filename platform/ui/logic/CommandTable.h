#pragma once
// Commands of ribbons, menus and context menus: a handler and an update handler per command id.
// Before a bar or a menu is shown (and on idle for the ribbon) each command's state is asked of its
// update handler; a command without a handler is disabled, as the framework the consoles were
// designed on does.
#include <functional>
#include <map>
#include <string>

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

}  // namespace ui

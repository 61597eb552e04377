/*
 * Maps command ids to handlers and turns menu descriptions into a flat list ready to show. Execute
 * and ResolveMenu both go through Query, so whether a command runs and how its menu entry looks
 * follow the same rule. State is computed afresh on each query and not stored.
 */
#include "platform/ui/logic/CommandTable.h"

namespace ui {

void CommandTable::SetHandler(int id, std::function<void()> handler) { handlers_[id] = std::move(handler); }

void CommandTable::SetUpdateHandler(int id, std::function<void(CommandUi&)> handler) {
  updates_[id] = std::move(handler);
}

CommandUi CommandTable::Query(int id) const {
  CommandUi ui;
  ui.enabled = handlers_.count(id) != 0;
  auto it = updates_.find(id);
  // The update handler is asked only when a handler exists, so it can disable a command but cannot
  // enable one that has nothing to run.
  if (ui.enabled && it != updates_.end()) it->second(ui);
  return ui;
}

bool CommandTable::Execute(int id) const {
  if (!Query(id).enabled) return false;
  handlers_.at(id)();
  return true;
}

namespace {

void Resolve(const std::vector<MenuItemSpec>& items, const CommandTable* commands, int depth,
             std::vector<ShownMenuItem>& out) {
  for (const auto& item : items) {
    ShownMenuItem shown;
    shown.depth = depth;
    shown.separator = item.separator;
    shown.id = item.id;
    shown.text = item.text;
    shown.help = PromptStatusText(item.prompt);
    // A popup goes out before its children, whose greater depth marks them as its own; its id is
    // not looked up in the table.
    if (!item.separator && !item.children.empty()) {
      shown.popup = true;
      out.push_back(shown);
      Resolve(item.children, commands, depth + 1, out);
      continue;
    }
    if (!item.separator && commands) {
      const CommandUi state = commands->Query(item.id);
      shown.enabled = state.enabled;
      shown.checked = state.checked;
      // An empty text from the update handler keeps the menu's own wording.
      if (!state.text.empty()) shown.text = state.text;
    }
    out.push_back(shown);
  }
}

}  // namespace

// Without a line break, find returns npos and the whole prompt is taken.
std::string PromptStatusText(const std::string& prompt) { return prompt.substr(0, prompt.find('\n')); }

std::string PromptTooltip(const std::string& prompt) {
  const std::size_t cut = prompt.find('\n');
  return cut == std::string::npos ? std::string() : prompt.substr(cut + 1);
}

std::vector<ShownMenuItem> ResolveMenu(const std::vector<MenuItemSpec>& items, const CommandTable* commands) {
  std::vector<ShownMenuItem> out;
  Resolve(items, commands, 0, out);
  return out;
}

}  // namespace ui

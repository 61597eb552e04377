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
  if (ui.enabled && it != updates_.end()) it->second(ui);
  return ui;
}

bool CommandTable::Execute(int id) const {
  if (!Query(id).enabled) return false;
  handlers_.at(id)();
  return true;
}

}  // namespace ui

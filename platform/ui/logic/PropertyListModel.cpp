/*
 * Keeps groups of typed rows for a property list and tells one listener of added or removed rows,
 * another of accepted edits. Groups and rows are addressed by index, and those indexes hold until
 * RemoveAll.
 */
#include "platform/ui/logic/PropertyListModel.h"

#include <algorithm>

namespace ui {

std::string PropertyText(const PropertyValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  if (const auto* number = std::get_if<int32_t>(&value)) return std::to_string(*number);
  return std::get<bool>(value) ? "True" : "False";
}

void PropertyListModel::RemoveAll() {
  groups_.clear();
  if (listener_) listener_();
}

std::size_t PropertyListModel::AddGroup(const std::string& caption) {
  groups_.push_back(PropertyGroup{caption, {}, true});
  if (listener_) listener_();
  return groups_.size() - 1;
}

int PropertyListModel::AddProperty(std::size_t group, PropertyRow row) {
  if (group >= groups_.size()) return -1;
  groups_[group].rows.push_back(std::move(row));
  if (listener_) listener_();
  return static_cast<int>(groups_[group].rows.size()) - 1;
}

// Groups sharing a caption are searched in turn. The pointer leads into the model's vectors, so
// adding or removing rows or groups can invalidate it.
const PropertyRow* PropertyListModel::Find(const std::string& groupCaption, const std::string& label) const {
  for (const auto& group : groups_) {
    if (group.caption != groupCaption) continue;
    for (const auto& row : group.rows)
      if (row.label == label) return &row;
  }
  return nullptr;
}

bool PropertyListModel::EditValue(std::size_t group, std::size_t row, const PropertyValue& value) {
  if (group >= groups_.size() || row >= groups_[group].rows.size()) return false;
  PropertyRow& target = groups_[group].rows[row];
  // An edit must keep the value's type: text "5" is refused for a row holding the number 5.
  if (!target.editable || value.index() != target.value.index()) return false;
  // Choices are compared as shown text, so a bool matches "True" or "False"; an empty list allows
  // any value.
  if (!target.choices.empty() &&
      std::find(target.choices.begin(), target.choices.end(), PropertyText(value)) == target.choices.end())
    return false;
  target.value = value;
  if (editListener_) editListener_(group, row);
  return true;
}

}  // namespace ui

#pragma once
// The rows of a property list: groups of label and value rows, read-only or editable. Owners fill a
// model (their plain classes, tested without a display); the property list control shows it and
// writes the user's edits back.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace ui {

using PropertyValue = std::variant<std::string, int32_t, bool>;

std::string PropertyText(const PropertyValue& value);

struct PropertyRow {
  std::string label;
  PropertyValue value;
  bool editable = false;
  std::vector<std::string> choices;  // editable text chosen from a list
  std::string description;
};

struct PropertyGroup {
  std::string caption;
  std::vector<PropertyRow> rows;
  bool expanded = true;
};

class PropertyListModel {
 public:
  // Removes every group and row.
  void RemoveAll();
  std::size_t AddGroup(const std::string& caption);
  // Returns the row's index in its group; rows of a group that does not exist are dropped (-1).
  int AddProperty(std::size_t group, PropertyRow row);
  const std::vector<PropertyGroup>& GetGroups() const { return groups_; }
  // The first row with that label in the group of that caption, or null.
  const PropertyRow* Find(const std::string& groupCaption, const std::string& label) const;
  // A user's edit: refused (false) for a read-only row or a value outside its choices.
  bool EditValue(std::size_t group, std::size_t row, const PropertyValue& value);

  // Told after every change (the control rebuilds) and after every edit (the owner reacts).
  void SetListener(std::function<void()> listener) { listener_ = std::move(listener); }
  void SetEditListener(std::function<void(std::size_t group, std::size_t row)> listener) {
    editListener_ = std::move(listener);
  }

 private:
  std::vector<PropertyGroup> groups_;
  std::function<void()> listener_;
  std::function<void(std::size_t, std::size_t)> editListener_;
};

}  // namespace ui

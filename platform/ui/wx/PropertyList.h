#pragma once
// The kit's property list: a wxPropertyGrid that shows a PropertyListModel in groups of label and
// value rows. Read-only rows cannot be edited; an edit of an editable row goes through the model,
// which may refuse it (the row then shows its old value again).
#include <wx/panel.h>

#include <functional>

#include "platform/ui/logic/PropertyListModel.h"

class wxPropertyGrid;

namespace ui {

class PropertyList : public wxPanel {
 public:
  PropertyList(wxWindow* parent, wxWindowID id = wxID_ANY);
  ~PropertyList() override;

  PropertyListModel& Model() { return model_; }
  wxPropertyGrid* GetGrid() { return grid_; }
  // The shown value of a row, for the tests: the label under the group.
  std::string ShownValue(const std::string& group, const std::string& label) const;
  // An edit as the user makes it; false when the row refused it.
  bool EditByUser(std::size_t group, std::size_t row, const PropertyValue& value);

 private:
  void Rebuild();
  PropertyListModel model_;
  wxPropertyGrid* grid_ = nullptr;
  bool rebuilding_ = false;
};

}  // namespace ui

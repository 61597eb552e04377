/*
 * Shows the groups and rows of a PropertyListModel in a wxPropertyGrid and passes the user's edits
 * back to it. The model's listener calls Rebuild, which clears the grid and makes its properties
 * anew. An edit travels the other way: the grid announces it before applying it, the property's
 * name leads back to the model's row, and the model accepts or refuses it. The names made by
 * NameOf are the link between the two sides, so they must match the model's present positions.
 */
#include "platform/ui/wx/PropertyList.h"

#include <wx/propgrid/advprops.h>
#include <wx/propgrid/propgrid.h>
#include <wx/propgrid/props.h>
#include <wx/sizer.h>

#include "platform/ui/logic/UiThread.h"
#include "platform/ui/wx/Kit.h"
#include "platform/ui/wx/Theme.h"

namespace ui {
namespace {

// Property names must be unique in the grid: group and row numbers make them so.
wxString NameOf(std::size_t group, std::size_t row) { return wxString::Format("g%zu_r%zu", group, row); }

// The type held in the value picks the editor; choices count for texts alone. The enum property
// gets no values of its own, so its value is the index into row.choices, which the changing
// handler relies on. A text found in no choice selects the first.
wxPGProperty* MakeProperty(const PropertyRow& row, const wxString& name) {
  const wxString label = ToWx(row.label);
  if (const auto* number = std::get_if<int32_t>(&row.value)) return new wxIntProperty(label, name, *number);
  if (const auto* flag = std::get_if<bool>(&row.value)) return new wxBoolProperty(label, name, *flag);
  const std::string& text = std::get<std::string>(row.value);
  if (!row.choices.empty()) {
    wxArrayString choices;
    int selected = 0;
    for (std::size_t i = 0; i < row.choices.size(); ++i) {
      choices.Add(ToWx(row.choices[i]));
      if (row.choices[i] == text) selected = static_cast<int>(i);
    }
    return new wxEnumProperty(label, name, choices, wxArrayInt(), selected);
  }
  return new wxStringProperty(label, name, ToWx(text));
}

}  // namespace

PropertyList::PropertyList(wxWindow* parent, wxWindowID id) : wxPanel(parent, id) {
  QV_UI_THREAD("a property list");
  grid_ = new wxPropertyGrid(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                             wxPG_SPLITTER_AUTO_CENTER | wxPG_DEFAULT_STYLE | wxBORDER_THEME);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(grid_, 1, wxEXPAND);
  SetSizer(sizer);
  model_.SetListener([this] { Rebuild(); });
  // This event comes before the grid takes the new value, so a veto leaves the old one in place.
  grid_->Bind(wxEVT_PG_CHANGING, [this](wxPropertyGridEvent& event) {
    std::size_t group = 0, row = 0;
    // Reads back what NameOf wrote: "g2_r5" gives group 2, row 5. A category is named just "g2",
    // yields one number and is passed over.
    if (std::sscanf(event.GetPropertyName().utf8_str().data(), "g%zu_r%zu", &group, &row) != 2) return;
    const auto& groups = model_.GetGroups();
    if (group >= groups.size() || row >= groups[group].rows.size()) return;
    const PropertyRow& current = groups[group].rows[row];
    const wxVariant value = event.GetValue();
    PropertyValue edited = current.value;
    if (std::holds_alternative<int32_t>(current.value)) {
      edited = static_cast<int32_t>(value.GetLong());
    } else if (std::holds_alternative<bool>(current.value)) {
      edited = value.GetBool();
    } else if (!current.choices.empty()) {
      const long index = value.GetLong();
      if (index < 0 || index >= static_cast<long>(current.choices.size())) {
        event.Veto();
        return;
      }
      edited = current.choices[static_cast<std::size_t>(index)];
    } else {
      edited = FromWx(value.GetString());
    }
    if (!model_.EditValue(group, row, edited)) event.Veto();
  });
  Rebuild();
}

// The listener holds this object's address, so it is taken off before the members go.
PropertyList::~PropertyList() { model_.SetListener(nullptr); }

void PropertyList::Rebuild() {
  QV_UI_THREAD("a property list");
  // Stops a rebuild from starting inside another one, or while EditByUser writes a value into the
  // grid.
  if (rebuilding_) return;
  rebuilding_ = true;
  grid_->Freeze();
  grid_->Clear();
  const LookColours look = CurrentLookColours();
  grid_->SetCaptionBackgroundColour(ToColour(look.group));
  grid_->SetCaptionTextColour(ToColour(look.groupText));
  const auto& groups = model_.GetGroups();
  for (std::size_t g = 0; g < groups.size(); ++g) {
    wxPGProperty* category = grid_->Append(new wxPropertyCategory(ToWx(groups[g].caption), wxString::Format("g%zu", g)));
    for (std::size_t r = 0; r < groups[g].rows.size(); ++r) {
      wxPGProperty* property = grid_->AppendIn(category, MakeProperty(groups[g].rows[r], NameOf(g, r)));
      if (!groups[g].rows[r].description.empty()) property->SetHelpString(ToWx(groups[g].rows[r].description));
      if (!groups[g].rows[r].editable) grid_->SetPropertyReadOnly(property, true);
    }
    if (!groups[g].expanded) grid_->Collapse(category);
  }
  grid_->Thaw();
  rebuilding_ = false;
}

// Reads the text from the grid, not from the model, so it proves what is on display. The first row
// whose group and label both match wins; without one the answer is empty.
std::string PropertyList::ShownValue(const std::string& group, const std::string& label) const {
  const auto& groups = model_.GetGroups();
  for (std::size_t g = 0; g < groups.size(); ++g) {
    if (groups[g].caption != group) continue;
    for (std::size_t r = 0; r < groups[g].rows.size(); ++r) {
      if (groups[g].rows[r].label != label) continue;
      wxPGProperty* property = grid_->GetPropertyByName(NameOf(g, r));
      return property ? FromWx(property->GetValueAsString()) : std::string();
    }
  }
  return std::string();
}

// Setting a value from code sends no changing event, so the model is asked here first and the grid
// is written after it agrees.
bool PropertyList::EditByUser(std::size_t group, std::size_t row, const PropertyValue& value) {
  QV_UI_THREAD("a property list");
  wxPGProperty* property = grid_->GetPropertyByName(NameOf(group, row));
  if (!property || grid_->IsPropertyEnabled(property) == false) return false;
  if (!model_.EditValue(group, row, value)) return false;
  // While the flag is set Rebuild returns at once, so a change told by the model during these
  // writes does not clear the grid under them.
  rebuilding_ = true;
  if (const auto* number = std::get_if<int32_t>(&value)) {
    grid_->SetPropertyValue(property, static_cast<long>(*number));
  } else if (const auto* flag = std::get_if<bool>(&value)) {
    grid_->SetPropertyValue(property, *flag);
  } else {
    property->SetValueFromString(ToWx(std::get<std::string>(value)));
  }
  rebuilding_ = false;
  return true;
}

}  // namespace ui

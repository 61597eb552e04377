#pragma once
// The kit's ribbon: categories of panels of buttons (large ones, and buttons with a drop-down of
// sub-commands), a few buttons right of the category tabs and an application menu at the left.
// Every button is a command of the frame's command table: its state and text are asked of the
// table on idle, and a click runs the command only when the table says it is enabled.
#include <wx/bitmap.h>
#include <wx/panel.h>

#include <map>
#include <string>
#include <vector>

#include "platform/ui/logic/CommandTable.h"

class wxRibbonBar;
class wxRibbonButtonBar;
class wxRibbonPage;
class wxButton;
class wxBoxSizer;

namespace ui {

struct RibbonButton {
  int id = 0;
  std::string label;
  std::string tooltip;
  std::string description;  // also what the frame's status bar shows while the pointer is on it
  wxBitmap image;                       // none: a picture made from the label's first letter
  std::vector<MenuItemSpec> dropdown;   // sub-commands; the button's own part still runs its id
};

class Ribbon : public wxPanel {
 public:
  Ribbon(wxWindow* parent, CommandTable& commands);

  int AddCategory(const std::string& name);
  // Returns the panel's key for AddButton.
  int AddPanel(int category, const std::string& name);
  void AddButton(int panel, const RibbonButton& button);
  // Buttons right of the category tabs ("About", "Help", a look chooser with a drop-down).
  void AddTabRowButton(const RibbonButton& button);
  void SetApplicationMenu(std::vector<MenuItemSpec> items);
  // Lays the ribbon out after it was filled.
  void Realize();

  int GetCategoryCount() const;
  std::string GetCategoryName(int index) const;
  bool ActivateCategory(int index);
  int GetActiveCategory() const;

  // Asks the command table for every button's state and text and shows them.
  void UpdateStates();
  bool IsButtonEnabled(int id) const;
  std::string GetButtonText(int id) const;
  // A click as the user makes it: the command runs when enabled; a button with a drop-down shows
  // its menu and runs the chosen sub-command. False when nothing ran.
  bool ClickButton(int id);
  bool ClickDropdown(int id);
  bool ClickApplicationMenu();
  // Where a button of the shown category is on the screen (empty when it is not shown), for
  // tests that point at it.
  wxRect GetButtonScreenRect(int id) const;

 private:
  struct Entry {
    wxRibbonButtonBar* bar = nullptr;  // null for tab-row buttons
    wxButton* tabRowButton = nullptr;
    RibbonButton button;
    bool enabled = true;
    std::string text;
  };
  wxBitmap ImageFor(const RibbonButton& button, int size) const;
  // The description of the button of that id in the frame's status bar (0: the frame's own text).
  void ShowStatusPrompt(int id);
  bool RunMenu(const std::vector<MenuItemSpec>& items, wxWindow* at);

  CommandTable& commands_;
  wxRibbonBar* bar_ = nullptr;
  wxBoxSizer* tabRow_ = nullptr;
  wxButton* appButton_ = nullptr;
  std::vector<wxRibbonPage*> pages_;
  std::vector<wxRibbonButtonBar*> panels_;
  std::map<int, Entry> entries_;
  std::vector<MenuItemSpec> appMenu_;
  int promptShown_ = 0;
};

}  // namespace ui

#pragma once
// The kit's tree: a wxTreeCtrl that shows a TreeModel, with optional check boxes.
//
// The model is the truth: the owner inserts, deletes, checks, expands and selects through it, and
// the control mirrors every change. The user's clicks, keys and expansions come back as model
// changes and as notices to the owner. Opening an item that holds a placeholder asks the owner
// first (onExpanding), so it can load the children before they show.
#include <wx/bitmap.h>
#include <wx/treectrl.h>

#include <functional>
#include <unordered_map>
#include <vector>

#include "platform/ui/logic/TreeModel.h"

namespace ui {

class TreeView : public wxTreeCtrl {
 public:
  TreeView(wxWindow* parent, wxWindowID id = wxID_ANY, bool checkBoxes = false);
  ~TreeView() override;

  TreeModel& Model() { return model_; }
  // Images by index, as the items' image numbers give them (16 by 16).
  void SetImages(const std::vector<wxBitmap>& images);
  // The item at a point of the control (client coordinates), or 0.
  TreeItem ItemAtPoint(const wxPoint& point) const;
  // The wx item of a model item (for tests and scrolling).
  wxTreeItemId WxItemOf(TreeItem item) const;

  std::function<void(TreeItem)> onSelectionChanged;
  std::function<void(TreeItem)> onClick;
  std::function<void(TreeItem)> onDoubleClick;
  std::function<void(TreeItem, const wxPoint& screen)> onRightClick;
  std::function<void(TreeItem)> onExpanding;  // before an item opens
  std::function<void(TreeItem, bool expanded)> onExpanded;
  std::function<void(TreeItem)> onCheckChanged;

  // Items whose texts are paths (a backup file's): one too long for the room the control leaves
  // it is shown cut in its middle, so that its start and its file name both show (the model keeps
  // the whole text). Shown again as the control's width changes and as items come into sight.
  void SetPathItems(std::function<bool(TreeItem)> isPath);
  // The text the control shows for an item (cut or whole).
  std::string ShownText(TreeItem item) const;

  // The user's actions, for the tests and the gallery.
  void ClickCheckBox(TreeItem item);
  void PressSpace();

 private:
  class ItemData;
  void OnModelChange(const TreeChange& change);
  void InsertMirror(TreeItem item);
  void Forget(TreeItem item);
  void UpdateMirror(TreeItem item);
  // The label an item shows: its text, cut in the middle for a path item too long for its room.
  wxString LabelOf(TreeItem item);
  // Shows every path item below `parent` (0: all) again for the room it has now.
  void RelabelPathItems(TreeItem parent);
  TreeItem ModelItemOf(const wxTreeItemId& id) const;
  void ToggleByUser(TreeItem item);

  TreeModel model_;
  bool checkBoxes_;
  bool mirroring_ = false;  // set while the control follows the model, so its events are not echoed
  wxTreeItemId hiddenRoot_;
  std::unordered_map<TreeItem, wxTreeItemId> ids_;
  std::function<bool(TreeItem)> isPath_;
  int labelledWidth_ = -1;  // the control's width the path items' labels were made for
  bool labelsStale_ = false;  // a path item's label was made before its place was known
};

}  // namespace ui

/*
 * Keeps a native tree and a TreeModel in step in both directions. Model changes arrive in
 * OnModelChange, which inserts, updates or deletes the matching wx items; user events are
 * translated to model items, written to the model and then reported to the owner. The map ids_
 * leads from model item to wx item, and the data attached to each wx item leads back. While
 * mirroring_ is set, selection and expansion events are not echoed, which breaks the loop between
 * the two sides. Path labels depend on where items are placed, so they are corrected at idle time.
 */
#include "platform/ui/wx/TreeView.h"

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/imaglist.h>
#include <wx/renderer.h>

#include "platform/ui/logic/ColumnLayout.h"
#include "platform/ui/logic/UiThread.h"
#include "platform/ui/wx/Kit.h"

namespace ui {

// Carries the model item inside the wx item. The control owns this object and deletes it together
// with the item.
class TreeView::ItemData : public wxTreeItemData {
 public:
  explicit ItemData(TreeItem item) : item_(item) {}
  TreeItem Item() const { return item_; }

 private:
  TreeItem item_;
};

namespace {

wxBitmap CheckBoxImage(wxWindow* window, bool checked) {
  const wxSize size(16, 16);
  wxBitmap bitmap(size);
  wxMemoryDC dc(bitmap);
  dc.SetBackground(wxBrush(window->GetBackgroundColour()));
  dc.Clear();
  wxRendererNative::Get().DrawCheckBox(window, dc, wxRect(size), checked ? static_cast<int>(wxCONTROL_CHECKED) : 0);
  dc.SelectObject(wxNullBitmap);
  return bitmap;
}

// A guard that marks the control as following the model.
struct Mirroring {
  // The old value is restored rather than false because guards nest: a user event sets one, and
  // the model's notice sets another inside it. The inner one must not end the outer one's
  // protection.
  bool& flag;
  bool old;
  explicit Mirroring(bool& f) : flag(f), old(f) { flag = true; }
  ~Mirroring() { flag = old; }
};

}  // namespace

TreeView::TreeView(wxWindow* parent, wxWindowID id, bool checkBoxes)
    : wxTreeCtrl(parent, id, wxDefaultPosition, wxDefaultSize,
                 wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_HIDE_ROOT | wxTR_SINGLE | wxBORDER_THEME),
      checkBoxes_(checkBoxes) {
  QV_UI_THREAD("a tree");
  // The model's top-level items hang below this root. It has no ItemData, so ModelItemOf gives 0
  // for it.
  hiddenRoot_ = AddRoot(wxT(""));
  if (checkBoxes_) {
    auto* states = new wxImageList(16, 16, true, 2);
    // The order matters: UpdateMirror uses state 0 for unchecked and 1 for checked. The control
    // takes ownership of the list.
    states->Add(CheckBoxImage(this, false));
    states->Add(CheckBoxImage(this, true));
    AssignStateImageList(states);
  }
  model_.SetListener([this](const TreeChange& change) { OnModelChange(change); });

  Bind(wxEVT_TREE_SEL_CHANGED, [this](wxTreeEvent& event) {
    if (mirroring_) return;
    const TreeItem item = ModelItemOf(event.GetItem());
    {
      // Selecting in the model can come back through OnModelChange as a selection in the control.
      // The guard covers only that; the owner is told after it has ended.
      Mirroring guard(mirroring_);
      model_.SelectItem(item);
    }
    if (onSelectionChanged) onSelectionChanged(item);
  });
  Bind(wxEVT_TREE_ITEM_EXPANDING, [this](wxTreeEvent& event) {
    // An expansion that the model began does not ask the owner to load children; only one begun in
    // the control does.
    if (mirroring_) return;
    const TreeItem item = ModelItemOf(event.GetItem());
    if (item && onExpanding) onExpanding(item);
  });
  Bind(wxEVT_TREE_ITEM_EXPANDED, [this](wxTreeEvent& event) {
    const TreeItem item = ModelItemOf(event.GetItem());
    labelsStale_ = true;  // the items that came into sight have their room now
    if (mirroring_) return;
    {
      Mirroring guard(mirroring_);
      model_.Expand(item, true);
    }
    if (item && onExpanded) onExpanded(item, true);
  });
  // A path item's room follows the control's width, which the toolkit settles after the size
  // events (a docking pane is laid out in steps): the labels follow it once the loop is idle.
  // So do labels made while the control had not placed its items yet (it places them when idle,
  // before it hears of the idle time itself).
  Bind(wxEVT_IDLE, [this](wxIdleEvent& event) {
    event.Skip();
    // labelledWidth_ starts at -1, so the first idle event after path items are set makes the
    // labels. Relabelling does not set labelsStale_ again, otherwise every idle event would repeat
    // the work.
    if (!isPath_ || (!labelsStale_ && GetClientSize().GetWidth() == labelledWidth_)) return;
    labelsStale_ = false;
    labelledWidth_ = GetClientSize().GetWidth();
    RelabelPathItems(0);
  });
  Bind(wxEVT_TREE_ITEM_COLLAPSED, [this](wxTreeEvent& event) {
    if (mirroring_) return;
    const TreeItem item = ModelItemOf(event.GetItem());
    {
      Mirroring guard(mirroring_);
      model_.Expand(item, false);
    }
    if (item && onExpanded) onExpanded(item, false);
  });
  Bind(wxEVT_TREE_ITEM_ACTIVATED, [this](wxTreeEvent& event) {
    const TreeItem item = ModelItemOf(event.GetItem());
    if (item && onDoubleClick) onDoubleClick(item);
    event.Skip();  // the control's own expand or collapse follows
  });
  Bind(wxEVT_TREE_ITEM_RIGHT_CLICK, [this](wxTreeEvent& event) {
    // The menu follows the selection, not the item under the pointer: nothing is selected here.
    const TreeItem item = ModelItemOf(event.GetItem());
    if (onRightClick) onRightClick(item, ClientToScreen(event.GetPoint()));
  });
  Bind(wxEVT_TREE_STATE_IMAGE_CLICK, [this](wxTreeEvent& event) { ToggleByUser(ModelItemOf(event.GetItem())); });
  Bind(wxEVT_TREE_KEY_DOWN, [this](wxTreeEvent& event) {
    if (checkBoxes_ && event.GetKeyCode() == WXK_SPACE) {
      PressSpace();
      return;
    }
    event.Skip();
  });
  Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& event) {
    event.Skip();
    int flags = 0;
    const wxTreeItemId id = HitTest(event.GetPosition(), flags);
    // A click on empty space reports 0. Clicks on the check box are left out because the state
    // image event handles them.
    if (onClick && !(flags & wxTREE_HITTEST_ONITEMSTATEICON)) onClick(id.IsOk() ? ModelItemOf(id) : 0);
  });
}

// The listener captures this, so it is detached before the members and the base control are torn
// down.
TreeView::~TreeView() { model_.SetListener(nullptr); }

void TreeView::SetImages(const std::vector<wxBitmap>& images) {
  auto* list = new wxImageList(16, 16, true, static_cast<int>(images.size()));
  for (const auto& image : images) list->Add(image);
  AssignImageList(list);
}

TreeItem TreeView::ModelItemOf(const wxTreeItemId& id) const {
  if (!id.IsOk()) return 0;
  auto* data = static_cast<ItemData*>(GetItemData(id));
  return data ? data->Item() : 0;
}

wxTreeItemId TreeView::WxItemOf(TreeItem item) const {
  auto it = ids_.find(item);
  return it == ids_.end() ? wxTreeItemId() : it->second;
}

TreeItem TreeView::ItemAtPoint(const wxPoint& point) const {
  int flags = 0;
  return ModelItemOf(const_cast<TreeView*>(this)->HitTest(point, flags));
}

void TreeView::InsertMirror(TreeItem item) {
  const TreeItem parent = model_.GetParentItem(item);
  const wxTreeItemId wxParent = parent ? WxItemOf(parent) : hiddenRoot_;
  // An item whose parent has no wx item is not mirrored.
  if (!wxParent.IsOk()) return;
  const wxTreeItemId id =
      InsertItem(wxParent, model_.GetIndexInParent(item), ToWx(model_.GetItemText(item)), model_.GetItemImage(item),
                 model_.GetItemSelectedImage(item), new ItemData(item));
  // Must come before UpdateMirror, which finds the wx item through this map. The label was
  // inserted whole and is cut there if needed.
  ids_[item] = id;
  UpdateMirror(item);
}

wxString TreeView::LabelOf(TreeItem item) {
  const std::string text = model_.GetItemText(item);
  const wxTreeItemId id = WxItemOf(item);
  wxRect rect;
  if (!isPath_ || !id.IsOk() || !isPath_(item) || !IsVisible(id) || !GetBoundingRect(id, rect, true)) return ToWx(text);
  // The text starts at rect.x (after the item's indent, buttons and pictures); a small margin stays.
  const int room = GetClientSize().GetWidth() - rect.x - 6;
  wxClientDC dc(this);
  dc.SetFont(GetFont());
  return ToWx(CutPathInTheMiddle(text, room, [&dc](const std::string& shown) { return dc.GetTextExtent(ToWx(shown)).GetWidth(); }));
}

void TreeView::RelabelPathItems(TreeItem parent) {
  if (!isPath_) return;
  std::vector<TreeItem> items;
  if (parent) {
    items = model_.GetChildren(parent);
  } else {
    for (TreeItem top = model_.GetRootItem(); top; top = model_.GetNextSiblingItem(top)) items.push_back(top);
  }
  for (TreeItem item : items) {
    const wxTreeItemId id = WxItemOf(item);
    if (!id.IsOk()) continue;
    if (isPath_(item)) {
      const wxString label = LabelOf(item);
      // Writing only labels that differ spares needless repaints when the width changes.
      if (GetItemText(id) != label) SetItemText(id, label);
    }
    // Collapsed branches are skipped; opening one marks the labels stale, so its children are
    // handled at the next idle event.
    if (IsExpanded(id)) RelabelPathItems(item);
  }
}

void TreeView::SetPathItems(std::function<bool(TreeItem)> isPath) {
  isPath_ = std::move(isPath);
  RelabelPathItems(0);
}

std::string TreeView::ShownText(TreeItem item) const {
  const wxTreeItemId id = WxItemOf(item);
  return id.IsOk() ? FromWx(GetItemText(id)) : std::string();
}

void TreeView::UpdateMirror(TreeItem item) {
  const wxTreeItemId id = WxItemOf(item);
  if (!id.IsOk()) return;
  SetItemText(id, LabelOf(item));
  // The item may not have been placed when LabelOf measured it, so the idle handler measures
  // again.
  if (isPath_ && isPath_(item)) labelsStale_ = true;
  SetItemImage(id, model_.GetItemImage(item), wxTreeItemIcon_Normal);
  SetItemImage(id, model_.GetItemSelectedImage(item), wxTreeItemIcon_Selected);
  SetItemBold(id, model_.IsBold(item));
  if (checkBoxes_) SetItemState(id, model_.GetCheck(item) ? 1 : 0);
}

void TreeView::Forget(TreeItem item) {
  // Walks the model's children, so the model must still hold the subtree when it reports a
  // deletion.
  for (TreeItem child : model_.GetChildren(item)) Forget(child);
  ids_.erase(item);
}

void TreeView::OnModelChange(const TreeChange& change) {
  QV_UI_THREAD("a tree");
  Mirroring guard(mirroring_);
  switch (change.kind) {
    case TreeChange::Inserted:
      InsertMirror(change.item);
      break;
    case TreeChange::Deleted: {
      // Fetched first because Forget erases the entry. Deleting the wx item then removes its whole
      // subtree from the control.
      const wxTreeItemId id = WxItemOf(change.item);
      Forget(change.item);
      if (id.IsOk()) Delete(id);
      break;
    }
    case TreeChange::Changed:
      UpdateMirror(change.item);
      break;
    case TreeChange::Expanded: {
      const wxTreeItemId id = WxItemOf(change.item);
      if (!id.IsOk()) break;
      // The notice does not say which way the item went, so the model is asked.
      if (model_.IsExpanded(change.item)) {
        Expand(id);
      } else {
        Collapse(id);
      }
      break;
    }
    case TreeChange::Selected: {
      const wxTreeItemId id = WxItemOf(change.item);
      if (id.IsOk()) {
        SelectItem(id);
        EnsureVisible(id);
      } else {
        UnselectAll();
      }
      break;
    }
    case TreeChange::Cleared:
      // The hidden root stays, so later insertions still have a parent.
      ids_.clear();
      DeleteChildren(hiddenRoot_);
      break;
  }
}

void TreeView::ToggleByUser(TreeItem item) {
  if (!checkBoxes_ || !item) return;
  // Only the model is changed here; the box's picture follows through UpdateMirror when the model
  // reports the change.
  model_.ToggleCheckByUser(item);
  if (onCheckChanged) onCheckChanged(item);
}

void TreeView::ClickCheckBox(TreeItem item) {
  QV_UI_THREAD("a tree");
  ToggleByUser(item);
}

void TreeView::PressSpace() {
  QV_UI_THREAD("a tree");
  const wxTreeItemId focused = GetFocusedItem();
  // Without a focused item the model's selection is toggled; if that is 0 as well, nothing
  // happens.
  ToggleByUser(focused.IsOk() ? ModelItemOf(focused) : model_.GetSelectedItem());
}

}  // namespace ui

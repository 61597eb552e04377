#pragma once
// The grid of the mailbox mapping page: one row per source store (a backup PST file) with checked
// folders, paired with one target mailbox. The page fills and pairs it; the mapped-mailbox export
// worker reads it after Next and exports every checked row that holds a target.
//
// The six columns are the grid model's; what a cell cannot hold (the tree items as 64-bit values,
// the target mailbox record, which must outlive the list it came from) is kept beside the model,
// one entry per row, under a lock of its own: the validation thread pairs rows while the
// user-interface thread paints them. Cells 3 and 4 show the tree items as decimal text and cell 5
// the paired target's primary address, so that a reader of the model alone sees the pairing too.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "common/records/MailboxDetail.h"
#include "platform/ui/logic/GridModel.h"
#include "platform/ui/logic/TreeModel.h"

namespace restore {

enum MailboxMappingColumn {
  kColMapSource = 0,         // "PST File": the source tree item's text; read-only
  kColMapTarget = 1,         // "Target Mailbox": the paired target's display name, or typed
  kColMapValidation = 2,     // "Target Validation"
  kColMapMainItem = 3,       // "Main hTreeItem": the main folder tree's item; width 0, read-only
  kColMapSourceItem = 4,     // "Current hTreeItem": the source tree's item; width 0, read-only
  kColMapTargetPointer = 5,  // "Target Mailbox Pointer": the paired record; width 0, read-only
};

class CMailboxMappingGrid {
 public:
  CMailboxMappingGrid() : model_(std::make_shared<ui::GridModel>()) {}
  CMailboxMappingGrid(const CMailboxMappingGrid&) = delete;
  CMailboxMappingGrid& operator=(const CMailboxMappingGrid&) = delete;

  ui::GridModel& Model() { return *model_; }
  const ui::GridModel& Model() const { return *model_; }
  // For the grid view that shows the model.
  std::shared_ptr<ui::GridModel> SharedModel() { return model_; }

  // Rows and columns go, with every row's tree items and target.
  void Clear() {
    model_->RemoveAllRows();
    std::lock_guard<std::mutex> lock(lock_);
    rows_.clear();
  }

  // One source row: its text, the main tree's item and the source tree's item; unpaired.
  ui::RowId AddSourceRow(const std::string& text, ui::TreeItem mainItem, ui::TreeItem sourceItem, bool redraw) {
    std::vector<ui::Cell> cells(static_cast<std::size_t>(model_->GetColumnCount()));
    if (cells.size() <= kColMapTargetPointer) cells.resize(kColMapTargetPointer + 1);
    cells[kColMapSource] = ui::Cell(text);
    cells[kColMapTarget] = ui::Cell(std::string());
    cells[kColMapValidation] = ui::Cell(std::string());
    cells[kColMapMainItem] = ui::Cell(std::to_string(mainItem));
    cells[kColMapSourceItem] = ui::Cell(std::to_string(sourceItem));
    cells[kColMapTargetPointer] = ui::Cell(std::string());
    for (int col : {kColMapSource, kColMapMainItem, kColMapSourceItem, kColMapTargetPointer})
      cells[static_cast<std::size_t>(col)].readOnly = true;
    const ui::RowId row = model_->AddRow(std::move(cells), redraw);
    std::lock_guard<std::mutex> lock(lock_);
    rows_[row] = RowRefs{mainItem, sourceItem, nullptr};
    return row;
  }

  ui::TreeItem GetMainItem(ui::RowId row) const {
    std::lock_guard<std::mutex> lock(lock_);
    auto it = rows_.find(row);
    return it == rows_.end() ? 0 : it->second.mainItem;
  }
  ui::TreeItem GetSourceItem(ui::RowId row) const {
    std::lock_guard<std::mutex> lock(lock_);
    auto it = rows_.find(row);
    return it == rows_.end() ? 0 : it->second.sourceItem;
  }
  // The paired target mailbox, or none.
  std::shared_ptr<const ST_MAILBOX_DETAIL> GetTarget(ui::RowId row) const {
    std::lock_guard<std::mutex> lock(lock_);
    auto it = rows_.find(row);
    return it == rows_.end() ? nullptr : it->second.target;
  }
  bool HasTarget(ui::RowId row) const { return GetTarget(row) != nullptr; }
  // Pairs the row (none clears the pairing); cell 5 follows.
  void SetTarget(ui::RowId row, std::shared_ptr<const ST_MAILBOX_DETAIL> target) {
    const std::string shown = target ? target->strEmailAddress : std::string();
    {
      std::lock_guard<std::mutex> lock(lock_);
      auto it = rows_.find(row);
      if (it == rows_.end()) return;
      it->second.target = std::move(target);
    }
    model_->SetValue(row, kColMapTargetPointer, shown);
  }

 private:
  struct RowRefs {
    ui::TreeItem mainItem = 0;
    ui::TreeItem sourceItem = 0;
    std::shared_ptr<const ST_MAILBOX_DETAIL> target;
  };
  std::shared_ptr<ui::GridModel> model_;
  mutable std::mutex lock_;
  std::map<ui::RowId, RowRefs> rows_;
};

}  // namespace restore

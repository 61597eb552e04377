#pragma once
// Close Source: the close dialog's list of sources with a check box each (one row per child of
// each top-level node of the folder tree) and its OK, and the command that counts the closable
// sources, runs the dialog and closes each picked source by its kind.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/logic/GridModel.h"
#include "platform/ui/logic/TreeModel.h"

namespace restore {

class IRestoreFrame;
class ISourceManager;
class CFoldersTreeLogic;

inline constexpr char kCloseSourceQuestion[] = "Are you sure you want to close selected Source?";
inline constexpr char kCloseSourceNonePicked[] = "Please select at least one Source.";

struct CloseSourcePick {
  ui::TreeItem node = 0;
  int kind = 0;
};

// The logic of CDlgCloseEdb.
class CCloseSourceChoice {
 public:
  explicit CCloseSourceChoice(ui::GridModel& grid) : grid_(grid) {}
  // "Source Name", "Source Type" and the two hidden columns: the node and its kind.
  static void SetupGrid(ui::GridModel& grid, int width);
  // One unchecked row per child of each top-level node. The kind is the child's own node type (17
  // for a backup directory), so that closing a directory really closes it.
  void Fill(const ui::TreeModel* tree);
  // OK: false keeps the dialog open (nothing picked, or the question answered No).
  bool OnOK(const std::function<bool(const std::string&)>& askConfirmation,
            const std::function<void(const std::string&)>& showMessage);
  const std::vector<CloseSourcePick>& Picked() const { return picked_; }

 private:
  ui::GridModel& grid_;
  std::vector<CloseSourcePick> picked_;
};

// Runs the close dialog; true on OK with the picked sources.
using CloseSourceDialogRunner = std::function<bool(std::vector<CloseSourcePick>& picked)>;

// The Close Source command: nothing when no source can be closed from the selection; otherwise
// the dialog, then each picked source closed by the source manager. When the selected store node
// goes, the preview and the item list are reset.
void CloseSources(IRestoreFrame& frame, ISourceManager& sources, CFoldersTreeLogic& tree,
                  const CloseSourceDialogRunner& runDialog);

}  // namespace restore

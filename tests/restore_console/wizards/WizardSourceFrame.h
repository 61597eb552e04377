#pragma once
// The console's frame as a wizard's source folder page asks it in the GUI tests: the fixture
// frame, with node types from the main tree.
#include "restore_console/tree/FoldersTreeLogic.h"
#include "tests/restore_console/tree/TreeFixture.h"

namespace wizard_test {

class SourceFrame : public tree_test::FakeFrame {
 public:
  explicit SourceFrame(ui::TreeModel& main) : logic_(main) {}
  int GetSourceNodeType(ui::TreeItem item) override { return logic_.GetSourceNodeType(item); }

 private:
  restore::CFoldersTreeLogic logic_;
};

}  // namespace wizard_test

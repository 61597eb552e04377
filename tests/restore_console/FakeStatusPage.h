#pragma once
// A status page as the sheets' close rules see it: it says whether its run is complete and
// records the stop states and stops it is sent.
#include <vector>

#include "restore_console/wizards/RestoreSheetFamily.h"

namespace restore_test {

class FakeStatusPage : public restore::IRestoreStatusPage {
 public:
  int IsProcessComplete() const override { return complete; }
  void SetStopProcessFlag(int state) override { states.push_back(state); }
  void StopProcess() override { ++stops; }
  int complete = 0;
  std::vector<int> states;
  int stops = 0;
};

}  // namespace restore_test

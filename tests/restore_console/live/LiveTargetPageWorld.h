#pragma once
// The live-store target page over a recording window: what it shows, how it switches navigation,
// the mapping dialog it asks for (answered with the pairs a test chooses) and the move to the
// status page. The page's logon thread posts its end to the test's thread, which waits for it in
// its message loop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/targets/LiveMailboxTarget.h"
#include "platform/ui/logic/TreeModel.h"
#include "platform/win/messaging/MessageLoop.h"
#include "restore_console/live/LiveExportSheet.h"
#include "restore_console/live/LiveTargetPage.h"
#include "restore_console/tree/SourceFolderTree.h"

namespace live_page_test {

using namespace restore;

class RecordingView : public ILiveTargetPageView {
 public:
  RecordingView() {
    const ui::TreeItem top = model.InsertItem("/backups/alpha", 0, 0);
    model.InsertItem("backup-1.pst", 0, 0, top);
  }
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  void EnablePageNavigation(bool on) override { navigation.push_back(on); }
  CSourceFolderTree* SourceFolderTree() override { return &tree; }
  void RunPublicFolderMapping(const std::vector<std::string>& sources, const std::vector<std::string>& targets,
                              std::vector<std::string>& mappedSources,
                              std::vector<std::string>& mappedTargets) override {
    offeredSources = sources;
    offeredTargets = targets;
    ++mappingsShown;
    for (const auto& [source, target] : answer) {
      mappedSources.push_back(source);
      mappedTargets.push_back(target);
    }
  }
  void ActivateStatusPage() override { ++statusActivations; }

  ui::TreeModel model;
  CSourceFolderTree tree{model};
  std::vector<std::string> messages;
  std::vector<bool> navigation;
  std::vector<std::string> offeredSources, offeredTargets;
  std::vector<std::pair<std::string, std::string>> answer;  // the pairs the mapping dialog gives
  int mappingsShown = 0;
  int statusActivations = 0;
};

// Handles this thread's messages until the page is idle again (its logon thread's end arrived).
inline void WaitForLogonEnd(CExportInLiveExchangeTargetPage& page) {
  while (!page.IsPageIdle()) {
    win::MSG msg;
    ASSERT_TRUE(win::GetMessage(msg));
    win::DispatchMessage(msg);
  }
}

}  // namespace live_page_test

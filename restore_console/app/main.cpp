// Pellorin, the restore console.
#include "platform/outlook/rdo/Rdo.h"
#include "restore_console/app/VexmoorApp.h"

namespace {

// The panes, the source manager and the operations of the panes' own libraries that the console
// is built with. A pane left out shows that it is not part of this build, and an operation left
// out does nothing.
void WireRestoreConsole(RestorePaneFactories& /*factories*/, RestoreFrameHooks& /*hooks*/) {}

}  // namespace

int main(int argc, char** argv) {
  // The console opens the backup PSTs through the Outlook session objects: they must be there
  // before any pane asks for them.
  rdo::RegisterOutlookObjects();
  RestorePaneFactories factories;
  RestoreFrameHooks hooks;
  WireRestoreConsole(factories, hooks);
  return RunRestoreConsole(argc, argv, std::move(factories), std::move(hooks));
}

// Pellorin, the restore console.
#include <utility>

#include "platform/outlook/rdo/Rdo.h"
#include "restore_console/app/wx/ConsoleWiring.h"
#include "restore_console/app/wx/VexmoorApp.h"
#include "restore_console/bindings/GanrowDirectory.h"

int main(int argc, char** argv) {
  // The console opens the backup PSTs through the Outlook session objects: they must be there
  // before any pane asks for them.
  rdo::RegisterOutlookObjects();
  RegisterGanrowDirectory();
  RestorePaneFactories factories;
  RestoreFrameHooks hooks;
  WireRestoreConsole(factories, hooks);
  return RunRestoreConsole(argc, argv, std::move(factories), std::move(hooks));
}

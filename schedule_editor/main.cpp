// Tandrel, the schedule editor. It reads no command line: the backup console drives it through
// its hidden window.
#include <wx/init.h>

#include "schedule_editor/SchedulerApp.h"

int main(int argc, char** argv) {
  wxApp::SetInstance(new CRidadoSchedulerGUIApp);
  return wxEntry(argc, argv);
}

#pragma once
// The restore console as it is built: the panes, the source manager and the operations of the
// panes' own libraries handed to the main frame. The program and its whole-console tests wire the
// frame the same way.
#include "restore_console/app/wx/VexmoorWindows.h"

// Fills the frame's factories and hooks with the console's panes and operations.
void WireRestoreConsole(RestorePaneFactories& factories, RestoreFrameHooks& hooks);

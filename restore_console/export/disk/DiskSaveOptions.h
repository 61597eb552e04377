#pragma once
// What a save status page hands its run, copied into the save worker of its kind: the source and
// filter pages' objects, the target page's options and, for attachments, the second status line.
#include "restore_console/export/run/ExportRun.h"
#include "restore_console/export/run/RestoreRunOptions.h"

// False, and nothing set, when the worker is not a save worker or the target options are not those
// of its kind.
bool SetDiskSaveRunOptions(CExportWorkerDialog& worker, const restore::RestoreRunOptions& options);

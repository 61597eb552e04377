#pragma once
// The restore console's worker kinds joined in one table, and the one function that copies a
// status page's run options into the worker of its kind. The status pages get both from here; the
// workers' libraries know nothing of each other.
#include "restore_console/export/run/ExportRun.h"
#include "restore_console/export/run/LiveRunOptions.h"
#include "restore_console/export/run/RestoreRunOptions.h"

namespace restore {

// Export into PST files, save items, save attachments, the restores into one live store and into
// mapped mailboxes.
const CExportWorkerKinds& RestoreExportWorkerKinds();

// False, and nothing set, when the options are not those of the worker's kind.
bool ApplyRestoreRunOptions(CExportWorkerDialog& worker, const RestoreRunOptions& options);
// The same for the workers of the restores into live mailboxes; the mapped run's options go only
// into the mapped-mailbox worker.
bool ApplyLiveRunOptions(CExportWorkerDialog& worker, const LiveRunOptions& options);

}  // namespace restore

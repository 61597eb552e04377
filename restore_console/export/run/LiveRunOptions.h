#pragma once
// What the status pages of the restores into live mailboxes hand their workers: the source and
// filter pages' choices (they live as long as the sheet), the logged-on live target of the target
// page, and for the mapped-mailbox run the mapping page's grid. Who joins the worker kinds copies
// these into the worker of its kind.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/filter/ExportFilterSetting.h"
#include "common/records/MailboxDetail.h"
#include "platform/ui/logic/GridModel.h"
#include "platform/ui/logic/TreeModel.h"

class CBackupStoreSession;
class CLiveMailboxTarget;

namespace restore {

class CSourceFolderTree;

// The column of the mailbox mapping grid that the mapped-mailbox worker reads.
inline constexpr int kMappingColTarget = 1;  // "Target Mailbox": the mapped target's name

// One row of the mapping grid as the worker needs it: the backup PST file's node in the source
// folder tree and the target mailbox's record. The record is shared, so a page that replaces its
// list while the run goes on cannot pull it away from under the worker.
struct LiveMappingPair {
  ui::TreeItem sourceNode = 0;
  std::shared_ptr<const ST_MAILBOX_DETAIL> target;
};
// The pair of a mapping grid row; an empty pair for a row without a node or a record. Called on
// the worker thread: the mapping page answers from what it keeps beside its grid.
using LiveMappingLookup = std::function<LiveMappingPair(ui::RowId row)>;

// The grants of full access the mapped-mailbox restore asks for before it opens the mailboxes: the
// reason of each grant that failed, by the record it was asked for (none: every grant went well, or
// none was asked for).
using FullAccessRefusals = std::map<const ST_MAILBOX_DETAIL*, std::string>;
using LiveFullAccessGrant =
    std::function<FullAccessRefusals(const std::vector<std::shared_ptr<const ST_MAILBOX_DETAIL>>& mailboxes)>;
// In front of the reason of a grant that failed, in the row of its mailbox.
inline constexpr char kFullAccessNotGranted[] = "Full access rights could not be granted: ";

struct LiveRunOptions {
  CBackupStoreSession* StoreSession = nullptr;
  CSourceFolderTree* SourceTree = nullptr;
  const ST_EXPORT_FILTER_SETTING* FilterSettings = nullptr;
  int32_t ExcludeInaccurateItem = 1;
  // The target page's logged-on target, reached through its owner at the start of the run; the
  // owner keeps it logged on until the wizard goes, and the wizard does not go while a run lasts.
  CLiveMailboxTarget* Target = nullptr;
  int32_t ExportMode = 1;

  // The mapped-mailbox run only.
  int32_t FolderListMode = 1;  // 1: the listed top-level folders are left out; else only they go
  std::vector<std::string> FolderList;
  int32_t FolderListSwitch = 0;  // 0: no folder list applies
  const ui::GridModel* MappingGrid = nullptr;
  LiveMappingLookup MappingLookup;
  std::string ServerName;  // the mapping page's current Exchange entry's name
  // The target list page's grant of full access to the mapped mailboxes (none: nothing granted).
  LiveFullAccessGrant GrantFullAccess;
};

}  // namespace restore

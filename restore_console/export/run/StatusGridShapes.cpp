#include "restore_console/export/run/StatusGridShapes.h"

#include "restore_console/export/run/ExportRun.h"

namespace restore {

namespace {

// The "Failed Items" column is shown and reported in every grid: a run that lost items says so
// where the user looks and in the report that is kept.
// The folder columns hold paths (a backup file's, then its folders): a long one is cut in its middle,
// so that the folder shows.
const StatusPageShape kShapes[] = {
    {RestoreSheetKind::ExportPst,
     1,
     {{"Export", 0, true},
      {"Folder Name", 120, false, -1, true},
      {"Item Count", 62},
      {"Processed Items", 88},
      {"Filtered Items", 74},
      {"Failed Items", 68},
      {"Status", 65}},
     5,
     6,
     {1, 2, 3, 4, 5, 6},
     "Export OST/PST at \"<<DT>>\"",
     false},
    {RestoreSheetKind::SaveItems,
     2,
     {{"", 0, true},
      {"Source Folder", 120, false, -1, true},
      {"Target Folder", 100, false, -1, true},
      {"Item Count", 62},
      {"Filtered Items", 74},
      {"Copied Items", 72},
      {"Failed Items", 68},
      {"Status", 65}},
     6,
     7,
     {1, 2, 3, 4, 5, 6, 7},
     "Save PST File Item on Disk at \"<<DT>>\" save format \"<<SF>>\"",
     false},
    {RestoreSheetKind::SaveAttachments,
     3,
     {{"", 0, true},
      {"Source Folder", 120, false, -1, true},
      {"Target Folder", 100, false, -1, true},
      {"Item Count", 62},
      {"Processed Items", 88},
      {"Filtered Items", 74},
      {"Copied Attachments", 105},
      {"Failed Items", 68},
      {"Status", 65}},
     7,
     8,
     {1, 2, 3, 4, 5, 6, 7, 8},
     "Extract PST File Attachment on Disk at \"<<DT>>\"",
     true},
};

const StatusPageShape kLiveShape = {RestoreSheetKind::ExportPst,
                                    kProcessLiveSingleMailbox,
                                    {{"Source Folder", 120, false, -1, true},
                                     {"Target Folder", 100, false, -1, true},
                                     {"Item Count", 62},
                                     {"Processed Items", 88},
                                     {"Filtered Items", 74},
                                     {"Failed Items", 68},
                                     {"Status", 65}},
                                    5,
                                    6,
                                    {0, 1, 2, 3, 4, 5, 6},
                                    "",
                                    false};

// Column 0 holds each row's "From Source ... To Target ..." label: it groups the rows of one pair
// and is never seen, so the report leaves it out and heads each pair's table with it instead.
const StatusPageShape kMultiShape = {RestoreSheetKind::ExportPst,
                                     kProcessLiveMultiMailbox,
                                     {{"", 0, true},
                                      {"Folder Name", 120, false, -1, true},
                                      {"Item Count", 62},
                                      {"Processed Items", 88},
                                      {"Filtered Items", 74},
                                      {"Failed Items", 68},
                                      {"Status", 65}},
                                     5,
                                     6,
                                     {1, 2, 3, 4, 5, 6},
                                     "Export PST to Office 365 at \"<<DT>>\"",
                                     false};

}  // namespace

const StatusPageShape& GetStatusPageShape(RestoreSheetKind kind) {
  for (const StatusPageShape& shape : kShapes)
    if (shape.kind == kind) return shape;
  return kShapes[0];
}

const StatusPageShape& LiveStatusPageShape() { return kLiveShape; }

const StatusPageShape& MultiStatusPageShape() { return kMultiShape; }

}  // namespace restore

#pragma once
// The runner's progress files below "<run folder>/ItemLog", as the report manager takes them over:
//   <mailbox key>.mb                 the mailbox's state; read through a private copy, since the
//                                    runner rewrites it while the mailbox runs
//   <mailbox key>/<GUID>.folder      a folder's final counts; read in place, then deleted
//   <mailbox key>/<GUID>.item        the results of one or more items; read in place, then deleted
//   <mailbox key>/.<GUID>.item.tmp   a batch of item results the runner is writing (locked), or
//                                    one a runner killed while writing it left (unlocked): taken
//                                    over as a named one once no writer holds it
// The records and their layouts are the runner's (common/reports/RunRecords.h).
#include <string>
#include <vector>

#include "common/reports/RunRecords.h"

using MailboxProgressRecord = ST_MAILBOX_RUN_RECORD;
using FolderProgressRecord = ST_FOLDER_RUN_RECORD;
using ItemResultRecord = ST_ITEM_RUN_RECORD;

// False with an empty error text when the file is missing; false with the failure's text when it
// cannot be read. The record is set to its initial values first.
bool LoadMailboxProgressFile(const std::string& path, MailboxProgressRecord& record, std::string& errorText);
// Read, then delete the file whether or not the read succeeded.
bool ReadFolderProgressFile(const std::string& path, FolderProgressRecord& record, std::string& errorText);
// Every item result of a file, read, then deleted, unless its writer still holds it: then nothing
// is read and the file is left for a later scan (false). A file that cannot be read is deleted and
// gives the results read whole before the failure.
bool ReadItemResultFile(const std::string& path, std::vector<ItemResultRecord>& records, std::string& errorText);

// Whether a name in a mailbox's progress folder is a file a writer is still putting in place: the
// hidden temporary file of a save ("." + target name + "." + random + ".tmp"), renamed to its
// own name when whole. Such a file is never read or deleted.
bool IsFileBeingWritten(const std::string& name);
// Whether a hidden name is a batch of item results: written under that name and locked by the
// runner, and taken over like a named item file when no writer holds it.
bool IsItemBatchFile(const std::string& name);

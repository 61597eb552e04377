#pragma once
// The runner's progress files below "<run folder>/ItemLog", as the report manager takes them over:
//   <mailbox key>.mb                 the mailbox's state; read through a private copy, since the
//                                    runner rewrites it while the mailbox runs
//   <mailbox key>/<GUID>.folder      a folder's final counts; read in place, then deleted
//   <mailbox key>/<GUID>.item        one item's result; read in place, then deleted
// The records and their layouts are the runner's (common/reports/RunRecords.h).
#include <string>

#include "common/reports/RunRecords.h"

using MailboxProgressRecord = ST_MAILBOX_RUN_RECORD;
using FolderProgressRecord = ST_FOLDER_RUN_RECORD;
using ItemResultRecord = ST_ITEM_RUN_RECORD;

// False with an empty error text when the file is missing; false with the failure's text when it
// cannot be read. The record is set to its initial values first.
bool LoadMailboxProgressFile(const std::string& path, MailboxProgressRecord& record, std::string& errorText);
// Read, then delete the file whether or not the read succeeded.
bool ReadFolderProgressFile(const std::string& path, FolderProgressRecord& record, std::string& errorText);
bool ReadItemResultFile(const std::string& path, ItemResultRecord& record, std::string& errorText);

// Whether a name in a mailbox's progress folder is a file a writer is still putting in place: the
// hidden temporary file of a save ("." + target name + "." + random + ".tmp"), renamed to its
// own name when whole. Such a file is never read or deleted.
bool IsFileBeingWritten(const std::string& name);

#pragma once
// Where the save-items and save-attachments runs put their files, and what they call them: below
// the folder the user chose, one level per backup PST file, then by choice the source folder path,
// a level named by the item's date and (attachments) one named by its subject, then the file.
//
// Every level and every file name that comes from a backed-up mailbox (file, folder, subject and
// attachment names) is one cleaned path step made below the level above it: separators and the
// characters a name cannot hold are removed, "." and ".." never stand as a step, a step holds at
// most 255 bytes, and a level that would land anywhere but directly below its parent (the 240
// character cap cutting into the parent, or a link standing in the level's place) is not used.
// So nothing a mail says can put a file outside the chosen folder. File names are taken by
// exclusive create (common/paths), so no existing file is ever written over.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/records/RDOItemInformation.h"

class COleDispatchDriver;

namespace disk_save {

// The date formats of the date level, in the order the target pages list them.
inline constexpr const char* kHierarchyDateFormats[] = {
    "%d-%m-%y", "%d-%m-%Y", "%m-%d-%y", "%m-%d-%Y", "%A, %B %d, %Y", "%A, %B %d, %y",
};

// The level of one backup PST file: its file name (the part after the last "/"; empty when the
// text holds none) with every "." turned into "-": "/b/Mailbox.2019.pst" gives "Mailbox-2019-pst".
std::string SourceFileLevelName(const std::string& sourceText);

// The chosen target folder, made when missing; empty when it cannot be made, and then `error`
// (when given) says why in the system's words.
std::string MakeTargetRoot(const std::string& targetFolderPath, std::string* error = nullptr);

// The characters a level leaves below it for the files it takes, within the 240-character cap on
// a whole path: a level deeper than that is not made, and its files go to the level above.
inline constexpr std::size_t kRoomForFileNames = 24;

// One level named `name` below `folder`, made when missing ("Unknown" when the name cleans to
// nothing); the level's path, or an empty text when the level cannot be made, would not lie
// directly below `folder`, or would leave no room for the names of its files (the caller then
// stays at `folder`).
std::string MakeNamedLevel(const std::string& folder, const std::string& name);

// The target of one backup file: the level of `sourceText` below the target root; the root itself
// when the file gives no level or the level cannot be made, and `targetFolderPath` as it was when
// not even the root can be made.
std::string MakeSourceFileTarget(const std::string& targetFolderPath, const std::string& sourceText);

// The levels of a source folder path (folder names joined with the store's folder separator, from
// the store's top folder on) below `base`, one per folder. The last level's path, with `shown` the
// part below `base` ("Backup/Inbox/Projects"); an empty text when a level cannot be made.
std::string MakeFolderPathTarget(const std::string& base, const std::string& folderPath, std::string& shown);

// The source folder path as the status grid shows it: the levels joined with "\".
std::string ShownSourceFolder(const std::string& folderPath);

// The name of the date level of an item: its date (received, else sent, else created) in `format`;
// empty for an item without a date.
std::string DateLevelName(const ST_RDO_ITEM_INFORMATION& header, const std::string& format);

// The name of the subject level: the subject cleaned and trimmed, "Unknown" when nothing is left.
std::string SubjectLevelName(const std::string& subject);

// Why a file was not written: the system's or the objects' words, and whether the disk (or the
// quota) is full, after which no later file can be written either.
struct SaveFailure {
  std::string text;
  bool diskFull = false;
};

// Writes the item as one file of `formatCode` in `folder`, named by its subject with `extension`
// and numbered when the name is taken (item save, DISPID 72). True when the save returned; a save
// that fails leaves no file behind and says why in `failure` (when given). `path` receives the
// file's path.
bool SaveItemFileInFolder(COleDispatchDriver& item, const std::string& folder, const std::string& subject,
                          const std::string& extension, int32_t formatCode, std::string& path,
                          SaveFailure* failure = nullptr);

// The item's attachment collection and how many it holds (0 when either cannot be read).
int32_t GetItemAttachments(COleDispatchDriver& item, COleDispatchDriver& attachments);

// Writes the attachment into `folder` under its own name (numbered when taken; DISPID 11). True
// when the save returned; a save that fails leaves no file behind and says why in `failure`.
bool SaveAttachmentInFolder(COleDispatchDriver& attachment, const std::string& folder, std::string& path,
                            SaveFailure* failure = nullptr);
// The same under a name the caller made of the attachment's own (cleaned and numbered here alike).
bool SaveAttachmentAsInFolder(COleDispatchDriver& attachment, const std::string& folder, std::string name,
                              std::string& path, SaveFailure* failure = nullptr);

}  // namespace disk_save

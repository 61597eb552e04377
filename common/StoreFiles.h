#pragma once
// The store files that the programs of the suite share: where temporary read-through copies go,
// and the one load and the one save that every store's loader and saver go through.
//
// A load never opens the shared file itself: it copies it to a private file under TempRW, reads
// the copy and deletes it, so a reader holds the shared file only while copying it. A save
// writes a temporary file beside the target and renames it over the target, so a failed save
// leaves the previous file whole.
#include <functional>
#include <string>
#include <string_view>

class CArchive;

// "<program folder>/TempRW", created when missing (a failure to create it shows later, when a
// file in it cannot be opened).
std::string GetTempRWFolder();

// False when the file does not exist or cannot be deleted; true when it was deleted.
bool DeleteFileIfPresent(const std::string& path);

// Reads the store file through a private copy with `serialize` (an archive in load mode with a
// 4096-byte buffer). A missing file gives false and leaves errorText as it was. Otherwise
// errorText is emptied, and a failure gives false with: the memory text for a memory failure,
// the file-failure text (cause and file name) for a file failure, and an empty text for anything
// else, among it the end of data of a short file. What `serialize` stored before a failure stays
// where it put it. The copy is always deleted.
bool LoadStoreFile(const std::string& path, const std::function<void(CArchive&)>& serialize, std::string& errorText);

// Reads a file in place (opened without sharing) with `serialize`, with the failure mapping of
// LoadStoreFile; for the few files the programs read directly. The file must exist.
bool ReadArchiveFile(const std::string& path, const std::function<void(CArchive&)>& serialize, std::string& errorText);
// The same over bytes read whole already.
bool ReadArchiveBytes(std::string_view bytes, const std::function<void(CArchive&)>& serialize, std::string& errorText);

// Writes the store file with `serialize` (an archive in store mode with a 4096-byte buffer);
// true only when the new content is completely in place. errorText is emptied first, and
// failures are mapped to it as for a load; on failure the old file is untouched and no
// temporary file is left.
bool SaveStoreFile(const std::string& path, const std::function<void(CArchive&)>& serialize, std::string& errorText);
// The same for a file that one program alone writes and the others only read by copy (the
// runner's progress records, the report manager's job report and failed-item lists). The old file
// is not held while it is replaced: a reader copying it at that moment would otherwise make the
// save fail (and the state it carried, such as a mailbox's end, would be lost), while the rename
// gives that reader the whole old file or the whole new one anyway. Without `sync` the file is not
// synced to disk (CFile::modeNoSync): for progress records, written by the thousand and read and
// deleted by another program within seconds.
bool SaveSingleWriterFile(const std::string& path, const std::function<void(CArchive&)>& serialize,
                          std::string& errorText, bool sync);

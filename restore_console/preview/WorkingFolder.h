#pragma once
// The fixed working folders of the preview and of opened items and attachments, below the user's
// private temporary folder. Each use empties its folder and makes it again, so a folder holds
// only what was written last (and what a viewer still held open).
//
// Emptying a folder is the one place here that deletes files, so it checks what it is given: only
// a full path strictly below the private temporary folder, without "." or ".." steps, that is a
// real folder and not a link; anything else is refused and nothing is touched.
#include <string>

// Folder names below the private temporary folder.
inline constexpr const char kPreviewFolderName[] = "VexmoorPreview";
inline constexpr const char kOpenItemFolderName[] = "OpenLiveItem";
inline constexpr const char kLiveAttachFolderName[] = "RidadoLiveAttach";

// Deletes the folder with everything in it. False, with nothing deleted, when the path is refused
// (empty, relative, not below the private temporary folder, a link, not a folder); true when it
// was deleted or did not exist. Files that cannot be deleted (held open) stay.
bool DeleteWorkingFolder(const std::string& folder);

// Empties the named working folder and makes it again (mode 0700). The folder's path, or an empty
// text when there is no private temporary folder or the name is taken by something that is not
// the user's own folder (nothing may be written then).
std::string PrepareWorkingFolder(const std::string& name);

// Removes the three working folders with what they hold: the console does when it ends, and when
// it starts (what a console that was killed left behind).
void RemoveWorkingFolders();

// A new file name in the folder: the folder, "/", a new GUID text and the extension (".mht").
std::string MakeWorkingFilePath(const std::string& folder, const std::string& extension);

// Takes the execute bits off a written file: what comes out of a mail is never made runnable.
void DropExecuteBits(const std::string& path);

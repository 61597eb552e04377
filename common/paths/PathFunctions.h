#pragma once
// Program folder, path and file-name functions that every program of the suite takes in.
// Paths are UTF-8 with "/" between levels; a full path begins with "/". Lengths and caps are
// counted in UTF-16 units, as the suite counts characters.
#include <cstdint>
#include <string>

// Longest path the output functions build.
constexpr std::size_t kMaxOutputPathLength = 240;

// Folders
std::string GetExeFolderPath();
// The temporary folder of the suite's fixed-name files: private to the user (mode 0700, the user's
// own, never a link), below the system's temporary folder; empty when no private folder can be made,
// and then nothing may be written.
std::string GetTempFolderPath();
// The folder CreateOutputSubFolder makes, without making it: the name cleaned to one path step
// (characters a name cannot hold removed, never "." or ".."), the whole capped at 240. Whoever
// must know beforehand where a program will write (the job wizards test the runner's job folder)
// asks this, so that both sides clean a name the same way.
std::string BuildOutputSubFolderPath(std::string base, std::string name);
// Makes that folder when it is missing and gives its path, also when it could not be made (the
// callers' later opens then fail); `error`, when given, then says so with the system's words.
std::string CreateOutputSubFolder(std::string base, std::string name, std::string* error = nullptr);
// "The folder "<path>" could not be made: <the system's words for osError>".
std::string FolderNotMadeText(const std::string& path, int osError);
// What keeps a folder from taking what the user chose it for: empty when it is an existing folder
// (and, with mustTakeFiles, one a file can be made in), else the text that says why ("The folder
// "…" does not exist.", "Nothing can be written into the folder "…": Read-only file system"). A
// typed path is held to what a chosen one is: an existing folder.
std::string FolderProblem(const std::string& path, bool mustTakeFiles);
// The backup programs call the same one-level folder builder by this name.
inline std::string CreateFolderChain(const std::string& folder, const std::string& name, std::string* error = nullptr) {
  return CreateOutputSubFolder(folder, name, error);
}
std::string EnsureLastFolderLevel(std::string path);
// Makes every missing level of a full local path; `error`, when given, says why the path is not
// there afterwards (the first level that could not be made, or a path that is not a full one).
std::string CreateFolderPath(std::string path, std::string* error = nullptr);
void DeleteFolderTree(std::string parent, std::string name);
void RemoveFolderTreeByPath(std::string pathOrName);

// Files
int64_t GetFileSize64(const std::string& path);
bool FileExistsInFolder(std::string folder, std::string name, std::string ext);
bool DeleteFileInFolder(std::string folder, const std::string& name);
void DeleteFileIfExists(const std::string& path);

// Names and texts
std::string ReplaceInvalidFileChars(std::string text);
std::string StripInvalidNameChars(std::string name);
std::string MakeUniqueItemFileName(std::string folder, std::string& name, std::string& ext);
std::string MakeUniqueAttachmentPath(const std::string& folder, std::string& fileName);
// The same names, taken for good: the first free one is created empty (mode 0600) and exclusively,
// never through a link, so that two writers (threads or programs) never get the same name and no
// existing file is written over; the caller writes the file in its place. The whole path stays
// within the 240-character cap, a number that makes a name free included: the name is cut to make
// room, then the extension; a folder that leaves no character for a name takes no file. The path,
// with `name` (`fileName`) set to what was taken, or an empty text when no file could be made
// there, with the system's error number in `osError` (ENAMETOOLONG for the cap).
std::string ReserveUniqueItemFile(std::string folder, std::string& name, std::string& ext, int* osError = nullptr);
std::string ReserveUniqueAttachmentPath(const std::string& folder, std::string& fileName, int* osError = nullptr);
// An attachment's name split at its last dot into base and extension; a dot that only leads the
// name splits nothing (".profile" is all base).
void SplitAttachmentFileName(const std::string& fileName, std::string& base, std::string& ext);
std::string CreateGUIDText();
std::string FormatNumberWithCommas(int64_t value);
std::string GetSystemErrorText(uint32_t code);

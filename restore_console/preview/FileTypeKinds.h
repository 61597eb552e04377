#pragma once
// The file-type icons of the attachment grid, decided by the name's extension alone: no file is
// opened, so names of files that do not exist (attachments) work as well. The kinds are the
// positions in the small image list (wx/FileTypeIcons.h), so a kind is its icon index.
#include <string>

enum class FileTypeKind : int {
  GenericFile = 0,  // no extension, or one no kind knows
  Folder,
  Text,
  Image,
  Audio,
  Video,
  Archive,
  Document,
  Html,
  Mail,
  Executable,
  Count
};

// The extension of a name: the text after its last ".", when that dot is not the first character
// of the file name; empty otherwise.
std::string FileNameExtension(const std::string& name);

// The kind for a file name, by its extension (letter case ignored).
FileTypeKind GetFileTypeKind(const std::string& name);

// The index of the icon for files of the name's type in the small image list
// (GetSystemSmallImageList). Only the name counts (the file need not exist); a name without an
// extension, or of a type no kind knows, gets the generic file icon.
int GetFileTypeSmallIconIndex(const std::string& fileName);

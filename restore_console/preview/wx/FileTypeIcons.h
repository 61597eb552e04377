#pragma once
// The small file-type icons of the attachment grid, from the kit's art: one shared image list with
// one icon per file-type kind (FileTypeKinds.h), made on first use on the window thread. The list
// belongs to this module for the life of the program: callers use it and never destroy it.
#include <string>

#include "restore_console/preview/FileTypeKinds.h"

class wxImageList;

// The shared image list of small (16x16) file-type icons; also stored through `list`.
wxImageList* GetSystemSmallImageList(wxImageList*& list);

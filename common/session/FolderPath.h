#pragma once
// Folder paths in a target store: a path of folder names is walked level by level below a
// starting folder; each level that exists is opened (found by display name, without regard to
// letter case) and each that does not is created with the container class of the same level of a
// parallel class path. The deepest folder becomes the folder helper's current folder, whose items
// then receive the copies.
//
// Paths are names each followed by the separator ("Inbox<sep>Projects<sep>"); the number of
// levels walked is the number of separators. The class path holds folder classes ("IPF.") or item
// classes ("IPM.") of the same levels; a missing element stands for "IPM.Note".
#include <string>

#include "common/session/RDOFolderHelper.h"
#include "platform/com/DispatchDriver.h"

// How often `part` occurs in `text`, counting non-overlapping matches from the left; 0 when either
// is empty.
int CountSubString(const std::string& text, const std::string& part);

// The container class a new folder gets for a class of the class path: "IPF.Journal",
// "IPF.StickyNote", "IPF.Contact", "IPF.Appointment", "IPF.Task", else "IPF.Note".
std::string GetFolderTypeFromClass(const std::string& folderClass);

// Walks `path` below the folders collection `folders` (the caller's driver, empty on return).
// Afterwards the helper's current folder is the deepest folder reached, or empty when a level
// could be neither opened nor created; the helper's error text holds the last failure's text.
void OpenOrCreateFolderPath(CRDOFolderHelper& helper, std::string path, std::string classPath,
                            const std::string& separator, COleDispatchDriver& folders);

// Opens the sub-folder of that name in `folders` and makes it the helper's current folder; returns
// its sub-folder collection, or an empty driver when no folder of that name could be opened.
COleDispatchDriver OpenSubFolder(CRDOFolderHelper& helper, const std::string& entryId, std::string name,
                                 COleDispatchDriver& folders);

// Creates a sub-folder of that name and container class in `folders`, saves it and makes it the
// helper's current folder; returns its sub-folder collection, or an empty driver. A blank name
// becomes "Unknown". Dispatch failures leave their text in `error` and their code in the helper's
// m_errorCode.
COleDispatchDriver CreateSubFolder(CRDOFolderHelper& helper, std::string name, COleDispatchDriver& folders,
                                   const com::Variant& containerClass, std::string& error);

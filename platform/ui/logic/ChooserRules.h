#pragma once
// What the kit's file and folder choosers start with, without wx: their title, the folder they open
// in and the filters they list by. The desktop's file chooser compares its patterns with the
// letter case as written, so that "*.PST" would hide "backup.pst"; a Windows-style filter means any
// letter case.
#include <string>

namespace ui {

enum class ChooserKind { Folder, OpenFile, SaveFile };

// The caller's title, or the desktop's usual one ("Open", "Save As", "Select Folder").
std::string ChooserTitle(ChooserKind kind, const std::string& title);

// The folder the chooser opens in: the request's folder, else the one the field's path names (a
// folder, or the folder of a file), each only when it is there; otherwise the nearest folder above
// it that is, and without any path the user's home. Never empty: the desktop's chooser would open
// in its list of recent files, where a typed path cannot be taken.
std::string ChooserStartFolder(const std::string& folder, const std::string& path, bool pathIsFolder);

// A filter "text|patterns|text|patterns" ("*.pst;*.ost") with each pattern matching any letter
// case. For an open chooser each letter becomes a class ("*.[pP][sS][tT]"); a save chooser takes a
// file's extension from its pattern, so there the pattern stays one plain extension and its upper-
// and lower-case forms are added beside it ("*.html;*.HTML").
std::string AnyCaseFilter(const std::string& filter, ChooserKind kind);

}  // namespace ui

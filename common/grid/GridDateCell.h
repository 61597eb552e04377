#pragma once
// The date cell of the consoles' grids (report panes, item list, search results): the date with its
// validity, shown as "%a %m/%d/%Y %I:%M %p" and sorted by its value, not its text.
#include "platform/ui/logic/GridModel.h"

// A date cell: "%a %m/%d/%Y %I:%M %p", empty for a zero or invalid date (the kit's date cell).
ui::Cell CMyBCGPGridDateTimeItem(double date);

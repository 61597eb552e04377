#pragma once
// The measures of the restore console's small controls, apart from their windows.

// CRidadoGroupStatic::AttachCheckBox: the check box becomes as wide as its text plus the margin,
// where a margin of 20 or less counts as 22 (room for the box itself and a gap).
inline int AttachedCheckBoxWidth(int textWidth, int margin) { return textWidth + (margin <= 20 ? 22 : margin); }

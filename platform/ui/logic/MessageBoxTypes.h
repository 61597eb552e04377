#pragma once
// The buttons a message box offers and the answers it gives, without wx: plain logic that asks
// questions through a hook (the restore workers' prompts) names them too.

namespace ui {

enum class MsgButtons { Ok, OkCancel, YesNo, YesNoCancel };
// The answers, with the numbers the consoles compare against.
enum MsgResult : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

}  // namespace ui

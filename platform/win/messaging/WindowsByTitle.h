#pragma once
// Windows of other programs of the suite, found by their exact title, and WM_COPYDATA to them.
//
// A window with a title is registered as a Unix-domain socket in the user's private runtime folder,
// named by a hash of the title. FindWindowByTitle connects to it; SendCopyData sends the code and
// payload and waits, like SendMessage, until the receiving window's thread has handled it.
#include <cstdint>
#include <string>

#include "platform/win/messaging/Messages.h"

namespace win {

// A window of this process with that exact title, else a live window of another program; null
// when none is there.
HWND FindWindowByTitle(const std::string& title);
// True while the window exists (for another program's window: while its program answers for it).
bool IsWindow(HWND hwnd);
// True while a window FindWindowByTitle gave still holds that title, judged without asking it:
// this process's window while it lives; another program's while the title's socket is the one it
// answered on and its process lives. A window that went, or a program that was killed, is seen at
// once; one that hangs is not.
bool WindowStillHoldsTitle(HWND hwnd, const std::string& title);
// Sends WM_COPYDATA with code (dwData) and payload; true when the window handled it, its result in
// *result. Fails (false) for a payload over kMaxCopyDataSize, a window that is gone, or a program that
// ends before it answers. While waiting, messages sent to the calling thread are handled.
bool SendCopyData(HWND hwnd, uintptr_t code, const void* data, uint32_t size, LRESULT* result);
// The same with a wParam of the sender's choosing (the form above sends 0).
bool SendCopyData(HWND hwnd, WPARAM wParam, uintptr_t code, const void* data, uint32_t size, LRESULT* result);
// Hands WM_COPYDATA with code and payload to another program's window without waiting for it to
// be handled, for a notice whose answer the sender does not use; true when the whole payload went
// to the window's program. The receiver handles it as a sent one. A window of this process is
// sent to (and handled) at once.
bool PostCopyData(HWND hwnd, uintptr_t code, const void* data, uint32_t size);
// The process that owns the window: this one for a local window; 0 when unknown.
int GetWindowProcessId(HWND hwnd);

}  // namespace win

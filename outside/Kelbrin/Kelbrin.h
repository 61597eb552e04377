#pragma once
// The exports of "Kelbrin.Dll", the PST session library of the restore console: one session of
// the process on a scratch PST file, made anew by OpenPSTSession on the PST engine.
//
// Texts are UTF-8 std::string objects of the caller; both sides are built by the same compiler
// and library. Calls are serialised inside.
#include <cstdint>
#include <string>

#define KELBRIN_EXPORT extern "C" __attribute__((visibility("default")))

// Makes a new empty PST file at *path (an earlier run's file of that name is removed first when
// it is ours and no store holds it) and keeps it open as the session. A session open already is
// closed first. 1 when the session is open.
KELBRIN_EXPORT uint8_t OpenPSTSession(const std::string* path);
// The text of the last failure; *text is left alone when there was none.
KELBRIN_EXPORT void GetError(std::string* text);
// Closes the session's file; the file stays (the next OpenPSTSession replaces it).
KELBRIN_EXPORT void ClosePSTSession();

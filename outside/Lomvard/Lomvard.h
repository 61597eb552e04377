#pragma once
// The exports of "Lomvard.Dll", the Outlook mail library of the restore console: mail items made
// from item property bags in a PST of its own, and mail items written as web archives (MHT).
//
// The library's PST is "Lomvard.Pst" in the user's private temporary folder, made anew at the
// first CreateMailInPST of a session (an earlier run's file is removed first when it is ours and
// no store holds it). Its mail items are objects of the library's own object layer: the library
// keeps a reference to each until ClosePSTSession, and lends it to the caller's holder without one
// of the holder's own (auto-release off). Such an item is used through this library's exports.
//
// Texts are UTF-8 std::string objects of the caller; both sides are built by the same compiler.
// Calls are serialised inside, so export threads and the user-interface thread may call at once.
#include <cstdint>
#include <string>

#include "common/records/ItemInformation.h"
#include "platform/com/DispatchDriver.h"

#define LOMVARD_EXPORT extern "C" __attribute__((visibility("default")))

// A new mail item in the library's PST, filled from *itemBag and saved; lent to *mail. The flag is
// not used (every caller passes 0). 1 when the item was made.
LOMVARD_EXPORT uint8_t CreateMailInPST(COleDispatchDriver* mail, ST_ITEM_INFORMATION* itemBag, int32_t flag);
// The text of the last failure; *text is left alone when there was none.
LOMVARD_EXPORT void GetPSTError(std::string* text);
// Writes the item as a web archive (MIME multipart/related around the item's web page, its pictures
// inside the page) to *path, whole or not at all, mode 0600. 1 when the file was written.
LOMVARD_EXPORT uint8_t SaveRDOMailInMHTFormate(COleDispatchDriver* mail, const std::string* path);
// Lets every item go, ends the session and closes the PST (the file stays until the next session).
LOMVARD_EXPORT void ClosePSTSession();

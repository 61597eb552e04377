#pragma once
// The per-user private folders: the runtime folder where the programs of one user meet (window
// registrations, named mutexes) and the temporary folder where they keep files of fixed names (the
// temporary PST of a profile, the restore console's scratch PST). Only their owner may enter them.
#include <string>
#include <string_view>

namespace win {

// Makes `folder` with mode 0700 when it is missing and checks what is there: a real folder (never
// a link), owned by this user, that group and others may not write into. A folder of ours that
// others can only read or enter is closed to them; one that others could have written into is
// refused, since they may have planted names in it. Empty on success, else why not.
std::string EnsurePrivateFolder(const std::string& folder);

// $XDG_RUNTIME_DIR/quorvast, else /tmp/quorvast-<uid>. Created with mode 0700 when missing.
// Empty when the folder fails EnsurePrivateFolder: another user must never be able to plant a
// window or a lock there.
std::string GetRuntimeFolder();

// "<temporary folder>/quorvast-temp-<uid>" (GetTempFolder: $TMPDIR, else /tmp), checked as
// EnsurePrivateFolder checks. When it cannot be had (another user holds the name, it is a link,
// the temporary folder is not writable) a new folder of an unguessable name is made under the
// temporary folder instead, once per process and temporary folder, and the reason is written to
// standard error; `whyNot` (when given) receives it too. Empty only when neither can be made.
std::string GetPrivateTempFolder(std::string* whyNot = nullptr);

// A file name for a name of the suite (a window title, a mutex name): a hash, so any text is safe
// as a file name and two names never meet.
std::string RuntimeFileName(std::string_view prefix, std::string_view name, std::string_view suffix);

}  // namespace win

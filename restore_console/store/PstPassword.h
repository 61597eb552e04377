#pragma once
// The password of a PST file that the user chose as a source (a backup directory's file, a merge
// or join source): Outlook's own protection, the CRC-32 of the password that the file keeps and
// the PST engine checks. Where a file refuses to open without its password, the user is asked for
// it; each answer goes to that one open and is wiped after it, and nothing keeps it.
#include <functional>
#include <string>

#include "common/session/CallAndCatch.h"
#include "platform/com/DispatchDriver.h"
#include "platform/com/Types.h"

namespace restore {

inline constexpr char kPstPasswordCaption[] = "PST File Password";

// The question for the password of `path`; after a wrong one it says so first.
std::string PstPasswordQuestion(const std::string& path, bool wrongBefore);

// Asks the user for the password of `path` (the kit's dialog, or a test's answer); false when the
// user gives none (Cancel). `wrongBefore`: the last one given was not it.
using PstPasswordAsk = std::function<bool(const std::string& path, bool wrongBefore, std::string& password)>;

// One open of the file with a password ("" for none): S_OK when it opened, else the failure's code
// with its text in `error`.
using PstOpenAttempt = std::function<SCODE(const std::string& password, std::string& error)>;

// Whether an open's failure is the file's refusal of the password given (or of none).
bool IsPstPasswordRefusal(SCODE code);

// Adds an existing PST file to a store collection as a reader (`AddPSTStoreReader`), with the
// password when one is given; `store` gets it.
CallOutcome AddPstReader(COleDispatchDriver& stores, const std::string& path, const std::string& password,
                         COleDispatchDriver& store);

// Opens without a password first; while the file refuses the password, asks for one and opens
// with it, until it opens or the user gives none. Without `ask` the first refusal stands. False
// with the last failure's text in `error` (for a wrong password or none, the file's own words).
bool OpenAskingPstPassword(const std::string& path, const PstPasswordAsk& ask, const PstOpenAttempt& open,
                           std::string& error);

}  // namespace restore

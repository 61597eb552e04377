#pragma once
// The backup console's Outlook session: what the first page of the job wizards does with a
// live-mailbox target. It lists the mail profiles for the page's profile picker, and when the user
// leaves the page it proves the job's logon, through the chosen profile or with the project's user
// and password. A logon counts as working when the session has opened a top folder of its default
// store whose name is not empty. The session is made anew for each of these and never logged off:
// releasing it ends it.
//
// Every call runs on the calling (user-interface) thread. `parentWindow` is the page's window
// handle as the session takes it (a 32-bit value). `error` is written only on the failures named
// below; a false result with an empty error text is possible, and the caller then shows its own.
#include <list>
#include <string>

#include "common/targets/LiveMailboxTarget.h"

// Appends the names of all mail profiles to `names` (in the profile store's order; empty names
// left out) and sets `defaultProfile` to the default profile's name. True when the session object
// could be created; failures of the listing are dropped. Leaves no session behind.
bool FillOutlookProfileNames(CLiveMailboxTarget& session, std::list<std::string>& names, std::string& defaultProfile,
                             std::string& error);

// The page's test before a profile logon: every profile may be tried.
bool IsOutlookSessionReady(CLiveMailboxTarget& session, const std::string& profileName);

// Logs on through a mail profile and opens the default store's top folder; true when it is open.
// After a failure the session keeps what it reached until it is reset or replaced.
bool LogonProfileAndFindStores(CLiveMailboxTarget& session, const std::string& profileName, std::string& error,
                               int32_t parentWindow);

// Logs on with a user name and password (passed as typed) and opens the default store's top
// folder; true when it is open. An empty user name or password fails at once: no session is made
// and the error text is left alone.
bool LogonOffice365AndFindStores(CLiveMailboxTarget& session, const std::string& user, const std::string& password,
                                 std::string& error, int32_t parentWindow);

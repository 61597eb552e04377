#pragma once
// The backup console's Outlook session: what the first page of the job wizards does with a
// live-mailbox target in its primary-mailbox mode. It lists the mail profiles for the page's
// profile picker, and when the user leaves the page it proves the job's logon, through the chosen
// profile or with the project's user and password. A logon counts as working when the target has
// opened a root folder of the logged-on mailbox (its top folder, else its root folder, whichever
// has a name). These are the target's own operations under the names the console calls them by.
//
// Every call runs on the calling (user-interface) thread. `parentWindow` is the page's window
// handle as the session takes it (a 32-bit value). `error` is written only on the failures named
// below; a false result with an empty error text is possible, and the caller then shows its own.
#include <list>
#include <string>

#include "common/targets/LiveMailboxTarget.h"

// Appends the names of all mail profiles to `names` (in the profile store's order; empty names
// left out) and sets `defaultProfile` to the default profile's name. True when the session object
// could be created; failures of the listing are dropped. Leaves the target logged off.
inline bool FillOutlookProfileNames(CLiveMailboxTarget& session, std::list<std::string>& names,
                                    std::string& defaultProfile, std::string& error) {
  return session.ListMAPIProfiles(names, defaultProfile, error);
}

// Logs on through a mail profile and opens the logged-on mailbox's root folder; true when it is
// open. After a failure the target keeps what it reached until it logs on again or ends.
inline bool LogonProfileAndFindStores(CLiveMailboxTarget& session, const std::string& profileName, std::string& error,
                                      int32_t parentWindow) {
  return session.LogonExistingProfile(profileName, error, parentWindow);
}

// Logs on with a user name and password (passed as typed) and opens the logged-on mailbox's root
// folder; true when it is open. An empty user name or password fails at once: no session is made
// and the error text is left alone.
inline bool LogonOffice365AndFindStores(CLiveMailboxTarget& session, const std::string& user,
                                        const std::string& password, std::string& error, int32_t parentWindow) {
  return session.LogonHostedMailbox(user, password, error, parentWindow);
}

#pragma once
// The mail account dialog of a profile without a display: the add-account dialog a new profile of
// the multi-mailbox export gets, and the account settings of its "Edit". The account is a live
// mailbox: its e-mail address, optionally the server it is on and who logs on to it, and that
// user's password, which goes only into the profile, sealed.
#include <string>

#include "platform/outlook/rdo/Rdo.h"

namespace restore {

inline constexpr char kAccountAddTitle[] = "Add Account";
inline constexpr char kAccountSettingsTitle[] = "Account Settings";
inline constexpr char kEnterMailboxAddress[] = "Please enter the e-mail address of the mailbox";
inline constexpr char kMailboxAddressLike[] =
    "Please enter the mailbox as an e-mail address, like \"john.smith@yourcompany.com\"";
inline constexpr char kEnterAccountPassword[] = "Please enter the password";
inline constexpr char kAccountServerForm[] =
    "Please enter the server as a host name with an optional port (\"mail.yourcompany.com:993\"), or leave it "
    "empty";
// Shown under the password of the account settings.
inline constexpr char kAccountPasswordKept[] = "Leave the password empty to keep the one stored in the profile.";

// OK of the dialog: trims the texts in place (never the password) and returns the refusal, or an
// empty text when the dialog may close. A new account needs its password; the settings of one
// keep the stored password when none is typed.
std::string MailAccountOnOK(rdo::MailAccount& account, bool adding);

}  // namespace restore

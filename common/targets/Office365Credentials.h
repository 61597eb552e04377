#pragma once
// The check of Office 365 credentials that every window of the restore console makes before it
// logs a live target on with them (the live-store target page, the multi-mailbox pages, the export
// of listed items): a user name given as its sign-in address, and a password. The hosted logon
// makes no call without both, so the window says which one is missing instead.
#include <string>

inline constexpr char kEnterOffice365User[] = "Please Enter username for the Office 365.";
inline constexpr char kEnterOffice365UserLike[] =
    "Please Enter the Office 365 username like \"username@yourcompany.onmicrosoft.com\"";
inline constexpr char kEnterOffice365Password[] = "Please Enter Password for the Office 365 user.";

// The first refusal, in this order: no user, a user without "@", no password; empty when the
// credentials may be tried.
std::string CheckOffice365Credentials(const std::string& userName, const std::string& password);

#pragma once
// The checks and the change of the add-mailbox dialog (CDlgAddMailboxManualy) without a display:
// one mailbox typed by hand is appended to the project's cached mailbox list.
#include <cstdint>
#include <string>

#include "common/records/ProjectList.h"

inline constexpr char kEnterNameText[] = "Please Enter Mailbox Name";
inline constexpr char kEnterAddressText[] = "Please Enter Mailbox Email Address";
inline constexpr char kAddressFormText[] = "Please Enter Mailbox Email as \"userName@DomainName\"";
inline constexpr char kAddressExistsText[] = "Entered Mailbox Email already exists in the list";

// Appends the mailbox to the first server entry of the project's cache and saves it. False with
// the text to show when the cache is missing, cannot be read whole, already lists the address, or
// cannot be saved.
bool AddMailboxToProjectList(const ST_PROJECT_NAME* project, const std::string& name, const std::string& address,
                             int32_t archive, std::string& errorText);

// The dialog's OK: trims both texts (the dialog shows them trimmed), checks them in order and adds
// the mailbox. False with the text to show when the dialog must stay open.
bool AcceptAddMailbox(const ST_PROJECT_NAME* project, std::string& name, std::string& address, int32_t archive,
                      std::string& errorText);

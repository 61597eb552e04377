#pragma once
// The directory of the restore console's live sessions: the mailboxes that the directory library
// "Ganrow.Dll" lists for the server a session logged on to, registered with the object layer once
// at start, so that the address book of a live session (the multi-mailbox export's mailbox list)
// and the store directory know the server's mailboxes.
//
// Only a server that the delegate-rights settings (Osterval.ini) name is asked, by the section of
// its host[:port]: a session on any other server gets an empty directory, and no other server is
// contacted. The user and password are the session's, handed to the library for the call alone.
#include <string>
#include <vector>

#include "platform/outlook/rdo/Rdo.h"

// Registers ListGanrowDirectory as the object layer's directory provider.
void RegisterGanrowDirectory();

// The provider: the mailboxes of every database the library lists, in its order. False with the
// library's text when it cannot list them (not loaded, credentials refused, server unreachable).
bool ListGanrowDirectory(const std::string& server, const std::string& user, const std::string& password,
                         std::vector<rdo::DirectoryEntry>& entries, std::string& error);

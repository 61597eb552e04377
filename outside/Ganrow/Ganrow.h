#pragma once
// The exports of "Ganrow.Dll", the directory library of the restore console: the servers of a
// directory domain and their mailboxes, through the same providers as the delegate-rights program
// Osterval (outside/Osterval: the Dovecot provider over the doveadm HTTP API).
//
// The domain names the server as Osterval's settings know it (a section of
// "<configuration folder>/Osterval.ini", host[:port]); only such a server is contacted. The user
// and password are the administrator's, proved against the server before anything is listed; the
// password is kept for no longer than the call and appears in no text.
//
// The server list and its records are allocated here and freed here (ADSIReleasePointer). Texts
// are UTF-8 std::string objects of the caller, records the suite's own; both sides are built by
// the same compiler and library. Calls are serialised inside.
#include <cstdint>
#include <string>

#include "common/records/MailboxDetail.h"

#define GANROW_EXPORT extern "C" __attribute__((visibility("default")))

// Connects, checks the credentials and lists the mailboxes; *serverList becomes a new list with one
// record per mailbox database (name: the database, server: the domain), mailbox rows still empty.
// An older list in *serverList is freed first. 0 for success; otherwise 1 and *error says why.
GANROW_EXPORT int32_t ADSIGetExchangeName(const std::string* domain, const std::string* user,
                                          const std::string* password, ExchangeList** serverList, std::string* error);
// Fills the mailbox rows of one record of that list. 0 for success; 1 with *error otherwise.
GANROW_EXPORT int32_t ADSIFillExchangeMailboxsName(ST_EXCHANGE* server, std::string* error);
// Forgets the connection and the listed mailboxes.
GANROW_EXPORT void ADSICloseConnection();
// Frees the list and its records; *serverList becomes null. A null list is accepted.
GANROW_EXPORT void ADSIReleasePointer(ExchangeList** serverList);

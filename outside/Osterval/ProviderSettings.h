#pragma once
// Which provider serves which server: the per-user settings file
// "<configuration folder>/Osterval.ini" (GetUserConfigFolder), one section per server, named by the
// server's host (and ":port" when the project's server text has one), in lower case:
//
//   [127.0.0.1:10993]
//   Provider=Dovecot
//   ApiUrl=http://127.0.0.1:8080/doveadm/v1
//   ApiKeyFile=/home/me/.config/quorvast/doveadm.key   (mode 0600, the user's own; never the key itself)
//   ImapHost=127.0.0.1
//   ImapPort=10993
//   ImapTls=1
//   ImapCaFile=/path/server.crt
//
// Only a server with a section of its own is contacted; the servers of Exchange Online are known
// without one and answer that their provider is not built.
#include <memory>
#include <string>

#include "outside/Osterval/Provider.h"

namespace osterval {

constexpr const char* kExchangeOnlineNotBuilt = "The Exchange Online provider is not part of this build.";

// "outlook.office365.com", the German and Chinese clouds' hosts, any *.outlook.com and office365 host.
bool IsExchangeOnlineHost(const std::string& host);

// The settings section name of a server: its host[:port] in lower case; for an https URL the URL's.
std::string ServerSectionName(const std::string& server);

// The provider for the server, or null with a one-line error text.
std::unique_ptr<IMailboxProvider> MakeProvider(const std::string& server, std::string& error);

// Reads a key file: the user's own regular file, not a link, not readable or writable by others.
bool ReadPrivateKeyFile(const std::string& path, std::string& key, std::string& error);

}  // namespace osterval

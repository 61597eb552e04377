#pragma once
// The access token of an XOAUTH2 logon comes from a program the account names (a helper of the
// identity provider). It is run directly, never through a shell; its standard output is the token.
// Neither the token nor anything the program prints reaches an error text.
#include <string>
#include <vector>

namespace imap {

// Splits a command line into arguments as a shell would, without any expansion: blanks separate,
// '…' keeps everything, "…" keeps everything but \" and \\, and \ outside quotes keeps the next
// character. False for an unclosed quote or an empty line.
bool SplitCommandLine(const std::string& line, std::vector<std::string>& argv, std::string& error);

// Runs the command (searched on PATH when it has no "/"), with standard input from /dev/null and
// standard error discarded, for at most `timeoutSeconds`; the token is its output without the
// blanks around it.
bool RunTokenCommand(const std::string& commandLine, int timeoutSeconds, std::string& token, std::string& error);

}  // namespace imap

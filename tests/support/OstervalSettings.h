#pragma once
// Sets up the delegate-rights program Osterval for the private Dovecot that ./test.sh starts, for the
// tests that make projects against it.
#include <string>

namespace testing_support {

// Writes "<configHome>/quorvast/Osterval.ini" (configHome: what XDG_CONFIG_HOME will be for the
// programs) with a Dovecot section for the servers "localhost:<IMAPS port>" and
// "127.0.0.1:<IMAPS port>", and the API key into a 0600 file beside it. Reads QV_DOVEADM_URL,
// QV_DOVEADM_KEY, QV_IMAP_HOST, QV_IMAPS_PORT and QV_IMAPS_CERT. Returns the server text a project
// names ("localhost:<port>"), or "" when the environment lacks the server.
std::string WriteOstervalSettingsForTestServer(const std::string& configHome);

// Points the mail accounts of the test server's domain (the administrator's) at 127.0.0.1:`port`
// without TLS, in the current user's account settings, which every logon of the programs reads
// (the sections "@<domain>" and the administrator's address). The port defaults to QV_IMAP_PORT.
void WriteMailAccountSettingsForTestServer(const std::string& port = "");

}  // namespace testing_support

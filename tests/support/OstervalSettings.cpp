/*
 * Writes the settings that lead the programs to the private test server. One function writes the
 * API key file first and then the Osterval.ini sections that name it; the other writes the mail
 * account sections used for IMAP logons. Both take their values from QV_ environment variables and
 * store them through win::SettingsFile.
 */
#include "tests/support/OstervalSettings.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/outlook/imap/Discovery.h"
#include "platform/win/Settings.h"
#include "platform/win/UniqueFd.h"
#include "tests/support/TestSupport.h"

namespace testing_support {

std::string WriteOstervalSettingsForTestServer(const std::string& configHome) {
  const std::string url = Env("QV_DOVEADM_URL"), key = Env("QV_DOVEADM_KEY"), port = Env("QV_IMAPS_PORT");
  if (url.empty() || key.empty() || port.empty()) return "";
  const std::string folder = configHome + "/quorvast";
  if (!win::CreatePrivateFolderPath(folder)) return "";
  const std::string keyFile = folder + "/doveadm-api.key";
  ::unlink(keyFile.c_str());
  // The old key file is unlinked first because O_EXCL refuses an existing name. Creating it anew
  // gives it mode 0600 from the start, whatever a former file had.
  win::UniqueFd fd(::open(keyFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  // A short write counts as a failure too, since a truncated key would be useless.
  if (!fd || ::write(fd.get(), key.data(), key.size()) != ssize_t(key.size())) return "";
  win::SettingsFile settings(win::SettingsFile::AtPath{folder + "/Osterval.ini"});
  const std::string host = Env("QV_IMAP_HOST").empty() ? "127.0.0.1" : Env("QV_IMAP_HOST");
  // Sections are found by the server text, so both spellings of the loopback host get the same
  // values.
  for (const std::string& server : {"localhost:" + port, "127.0.0.1:" + port}) {
    bool ok = settings.WriteString(server, "Provider", "Dovecot") && settings.WriteString(server, "ApiUrl", url) &&
              settings.WriteString(server, "ApiKeyFile", keyFile) && settings.WriteString(server, "ImapHost", host) &&
              settings.WriteString(server, "ImapPort", port) && settings.WriteInt(server, "ImapTls", 1) &&
              settings.WriteString(server, "ImapCaFile", Env("QV_IMAPS_CERT"));
    if (!ok) return "";
  }
  return "localhost:" + port;
}

void WriteMailAccountSettingsForTestServer(const std::string& port) {
  const std::string admin = Env("QV_IMAP_ADMIN");
  win::SettingsFile settings(imap::kAccountSettingsKey);
  for (const std::string& section : {admin.substr(admin.find('@') == std::string::npos ? admin.size() : admin.find('@')), admin}) {
    if (section.empty()) continue;
    settings.WriteString(section, "Server", "127.0.0.1");
    settings.WriteString(section, "Port", port.empty() ? Env("QV_IMAP_PORT") : port);
    settings.WriteString(section, "Security", "none");
  }
}

}  // namespace testing_support

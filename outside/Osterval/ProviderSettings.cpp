/*
 * Chooses the provider for a session's server from the settings section named after that server,
 * and checks the settings before any connection is made. MakeProvider reduces the server text to a
 * section name, settles the kind of provider, then validates the API address, the key file and the
 * IMAP endpoint in that order. The first problem ends the work with a null pointer and a text for
 * the reply.
 */
#include "outside/Osterval/ProviderSettings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "outside/Osterval/DovecotProvider.h"
#include "platform/win/Settings.h"
#include "platform/win/UniqueFd.h"

namespace osterval {
namespace {

// Changes ASCII letters only, so the result doesn't depend on the process locale.
std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

// The length test must come first: for a shorter text the subtraction would wrap around and
// compare would throw.
bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Exchange Online has nothing to offer here: every call says so.
class ExchangeOnlineProvider : public IMailboxProvider {
 public:
  bool CheckCredentials(const std::string&, const std::string&, std::string& error) override { return Fail(error); }
  bool ListMailboxes(std::vector<MailboxRecord>&, StopFlag&, std::string& error) override { return Fail(error); }
  bool GrantFullAccess(const std::string&, const std::string&, StopFlag&, std::string& error) override {
    return Fail(error);
  }
  bool RemoveFullAccess(const std::string&, const std::string&, StopFlag&, std::string& error) override {
    return Fail(error);
  }

 private:
  static bool Fail(std::string& error) {
    error = kExchangeOnlineNotBuilt;
    return false;
  }
};

}  // namespace

// Drops a port, then matches whole domain labels: "outlook.office365.com:443" matches through
// ".office365.com", but "myoutlook.com" doesn't match "outlook.com". The last test is wider and
// accepts "office365" anywhere in the name.
bool IsExchangeOnlineHost(const std::string& host) {
  std::string h = Lower(host.substr(0, host.find(':')));
  for (const char* name : {"outlook.com", "office365.com", "outlook.office.de", "office.de", "outlook.cn",
                           "partner.outlook.cn", "chinacloudapi.cn"})
    if (h == name || EndsWith(h, std::string(".") + name)) return true;
  return h.find("office365") != std::string::npos;
}

std::string ServerSectionName(const std::string& server) {
  std::string s = server;
  const std::string https = "https://";
  if (Lower(s.substr(0, https.size())) == https) s = s.substr(https.size());
  return Lower(s.substr(0, s.find('/')));
}

bool ReadPrivateKeyFile(const std::string& path, std::string& key, std::string& error) {
  // Set in advance so that each early return carries it, and cleared at the end: OpenSession sends
  // whatever text is left as its reply, even when a provider was made.
  error = "The API key file of the server cannot be used (it must be the user's own file with mode 0600).";
  if (path.empty()) return false;
  win::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  struct stat st {};
  // The checks use the open descriptor, so they apply to the very file that is read. Mask 077
  // covers group and others: 0600 and 0400 pass, 0640 leaves 040 and is refused.
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid() ||
      (st.st_mode & 077) != 0 || st.st_size > 4096)
    return false;
  std::string text(size_t(st.st_size), '\0');
  if (::read(fd.get(), text.data(), text.size()) != ssize_t(text.size())) return false;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  if (text.empty()) return false;
  key = std::move(text);
  error.clear();
  return true;
}

std::unique_ptr<IMailboxProvider> MakeProvider(const std::string& server, std::string& error) {
  const std::string section = ServerSectionName(server);
  win::SettingsFile settings("Osterval");
  const std::string provider = Lower(settings.GetString(section, "Provider"));
  // An explicit Provider wins over the host name; the name decides only when the setting is empty.
  if (provider == "exchangeonline" || (provider.empty() && IsExchangeOnlineHost(section))) {
    error = kExchangeOnlineNotBuilt;
    return nullptr;
  }
  if (provider != "dovecot") {
    error = "No delegate-rights provider is set up for the server " + section + " (see Osterval.ini).";
    return nullptr;
  }
  DovecotSettings dovecot;
  dovecot.apiUrl = settings.GetString(section, "ApiUrl");
  if (!DoveadmClient::CheckUrl(dovecot.apiUrl, error)) return nullptr;
  if (!ReadPrivateKeyFile(settings.GetString(section, "ApiKeyFile"), dovecot.apiKey, error)) return nullptr;
  dovecot.imapHost = settings.GetString(section, "ImapHost");
  int port = settings.GetInt(section, "ImapPort", 0);
  // A missing port reads as 0 and is refused here. The upper bound matters for the cast below,
  // where 65536 would turn into 0.
  if (dovecot.imapHost.empty() || port <= 0 || port > 65535) {
    error = "The IMAP server of " + section + " is not set up (ImapHost, ImapPort in Osterval.ini).";
    return nullptr;
  }
  dovecot.imapPort = uint16_t(port);
  // TLS stays on unless the setting is 0.
  dovecot.imapTls = settings.GetInt(section, "ImapTls", 1) != 0;
  dovecot.imapCaFile = settings.GetString(section, "ImapCaFile");
  std::string archive = settings.GetString(section, "ArchivePrefix");
  if (!archive.empty()) dovecot.archivePrefix = archive;
  // Text that isn't a number gives 0, which Step treats as no delay.
  if (const char* delay = std::getenv("QV_OSTERVAL_STEP_DELAY_MS")) dovecot.stepDelayMs = std::atoi(delay);
  return std::make_unique<DovecotProvider>(std::move(dovecot));
}

}  // namespace osterval

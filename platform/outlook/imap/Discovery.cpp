/*
 * Settles on an endpoint by trying one source after another and returning at the first that has an
 * entry, labelled with that source. The text helpers report by a bool whether they understood a
 * port or security word, so an unreadable entry leaves a default in force. The DNS step runs
 * through a callable parameter: a caller can swap the lookup, or pass an empty one to skip it.
 */
#include "platform/outlook/imap/Discovery.h"

#include <arpa/nameser.h>
#include <netinet/in.h>
#include <resolv.h>

#include <algorithm>
#include <cctype>

#include "platform/win/Settings.h"

namespace imap {
namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// On failure port keeps its earlier value. The length and digit checks come first because
// std::stoul throws on empty or overflowing text; "99999" passes them and fails the range check.
bool ParsePort(const std::string& text, uint16_t& port) {
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  unsigned long v = std::stoul(text);
  if (v == 0 || v > 65535) return false;
  port = uint16_t(v);
  return true;
}

// "host", "host:port", "[v6]:port"; a bare IPv6 address stays whole.
void SplitHostPort(const std::string& text, std::string& host, uint16_t& port, bool& hasPort) {
  host = text;
  hasPort = false;
  if (!text.empty() && text[0] == '[') {
    size_t close = text.find(']');
    if (close != std::string::npos) {
      host = text.substr(1, close - 1);
      if (close + 1 < text.size() && text[close + 1] == ':') hasPort = ParsePort(text.substr(close + 2), port);
    }
    return;
  }
  // Only a lone colon splits: "mail:143" gives "mail" and 143, while in "::1" the first and last
  // colon differ and the text stays whole.
  size_t colon = text.rfind(':');
  if (colon != std::string::npos && text.find(':') == colon && ParsePort(text.substr(colon + 1), port)) {
    host = text.substr(0, colon);
    hasPort = true;
  }
}

bool SecurityFromText(const std::string& text, Security& security) {
  std::string t = Lower(text);
  if (t == "tls" || t == "ssl" || t == "imaps") security = Security::ImplicitTls;
  else if (t == "starttls") security = Security::StartTls;
  else if (t == "none" || t == "plain") security = Security::None;
  else return false;
  return true;
}

}  // namespace

bool LookupSrv(const std::string& name, std::vector<SrvRecord>& records) {
  records.clear();
  unsigned char answer[4096];
  struct __res_state state {};
  if (res_ninit(&state) != 0) return false;
  int length = res_nquery(&state, name.c_str(), ns_c_in, ns_t_srv, answer, sizeof answer);
  res_nclose(&state);
  if (length <= 0) return false;
  ns_msg message;
  // The resolver can report a length larger than the buffer for a cut answer; the minimum keeps
  // the parser inside it.
  if (ns_initparse(answer, std::min<int>(length, int(sizeof answer)), &message) != 0) return false;
  for (int i = 0; i < ns_msg_count(message, ns_s_an); ++i) {
    ns_rr rr;
    // Priority, weight and port take 6 bytes and the shortest target name 1 more, hence 7.
    if (ns_parserr(&message, ns_s_an, i, &rr) != 0 || ns_rr_type(rr) != ns_t_srv || ns_rr_rdlen(rr) < 7) continue;
    const unsigned char* data = ns_rr_rdata(rr);
    SrvRecord r;
    r.priority = ns_get16(data);
    r.weight = ns_get16(data + 2);
    r.port = ns_get16(data + 4);
    char target[NS_MAXDNAME];
    // The target may be compressed, pointing back into the message, so expansion needs the bounds
    // of the whole message.
    if (dn_expand(ns_msg_base(message), ns_msg_end(message), data + 6, target, sizeof target) < 0) continue;
    r.target = target;
    records.push_back(r);
  }
  return !records.empty();
}

ServerEndpoint ResolveServer(const std::string& profileServer, const std::string& address, win::SettingsFile* settings,
                             const SrvLookup& lookup) {
  ServerEndpoint e;
  bool hasPort = false;
  if (!profileServer.empty()) {
    SplitHostPort(profileServer, e.host, e.port, hasPort);
    e.source = "profile";
    return e;
  }
  std::string lower = Lower(address);
  size_t at = lower.rfind('@');
  std::string domain = at == std::string::npos ? std::string() : lower.substr(at + 1);
  if (settings) {
    // The full address goes before its domain, so a user's own section wins. A section without
    // "Server" is skipped whole, with its port and security.
    for (const std::string& section : {lower, "@" + domain}) {
      if (section.empty() || section == "@") continue;
      std::string server = settings->GetString(section, "Server");
      if (server.empty()) continue;
      SplitHostPort(server, e.host, e.port, hasPort);
      Security security;
      if (SecurityFromText(settings->GetString(section, "Security"), security)) e.security = security;
      uint16_t port;
      // The "Port" entry beats a port inside "Server". With neither, the security read above
      // decides, so "starttls" alone gives 143.
      if (ParsePort(settings->GetString(section, "Port"), port)) e.port = port;
      else if (!hasPort) e.port = e.security == Security::ImplicitTls ? 993 : 143;
      e.source = "settings";
      return e;
    }
  }
  std::vector<SrvRecord> records;
  if (!domain.empty() && lookup && lookup("_imaps._tcp." + domain, records)) {
    // The lowest priority first, then the heaviest weight; "." means the service is not offered.
    std::stable_sort(records.begin(), records.end(), [](const SrvRecord& a, const SrvRecord& b) {
      return a.priority != b.priority ? a.priority < b.priority : a.weight > b.weight;
    });
    for (const SrvRecord& r : records) {
      std::string target = r.target;
      while (!target.empty() && target.back() == '.') target.pop_back();
      // A "." target is empty by now; skipping it moves on to the next record, or to the default
      // server after the last.
      if (target.empty() || r.port == 0) continue;
      e.host = target;
      e.port = r.port;
      e.security = Security::ImplicitTls;
      e.source = "dns";
      return e;
    }
  }
  e.host = kDefaultServer;
  e.port = 993;
  e.security = Security::ImplicitTls;
  e.source = "default";
  return e;
}

}  // namespace imap

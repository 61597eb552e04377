#include "tools/corpus/Loader.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "outside/Osterval/DovecotProvider.h"
#include "tools/corpus/ImapClient.h"
#include "tools/corpus/Mime.h"

namespace corpus {
namespace {

std::string Unquote(const std::string& raw) {
  std::string out;
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '\'') {
      size_t close = raw.find('\'', i + 1);
      out += raw.substr(i + 1, close == std::string::npos ? std::string::npos : close - i - 1);
      if (close == std::string::npos) break;
      i = close;
    } else if (c == '\\' && i + 1 < raw.size()) {
      out += raw[++i];
    } else if (c != '"') {
      out += c;
    }
  }
  return out;
}

// The quoted strings of a NAMESPACE response alternate prefix and separator; the prefixes without
// their separator name the namespace roots, which are not folders one can create.
std::set<std::string> NamespaceRoots(const ImapResponse& response) {
  std::set<std::string> roots;
  for (const std::string& line : response.untagged) {
    if (line.rfind("* NAMESPACE", 0) != 0) continue;
    std::vector<std::string> quoted;
    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i] != '"') continue;
      std::string s;
      for (++i; i < line.size() && line[i] != '"'; ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) ++i;
        s += line[i];
      }
      quoted.push_back(s);
    }
    for (size_t i = 0; i + 1 < quoted.size(); i += 2) {
      std::string prefix = quoted[i];
      if (!prefix.empty() && prefix.back() == quoted[i + 1].front()) prefix.pop_back();
      if (!prefix.empty()) roots.insert(prefix);
    }
  }
  return roots;
}

struct OwnerJob {
  std::string owner;      // address or kPublicOwner
  std::string loginAs;    // who logs in to fill it: the owner (for the public folders, a user)
  std::vector<const FolderRecipe*> folders;
  std::vector<ManifestFolder> loaded;
  std::string error;
  size_t messages = 0;
};

bool LoadOwner(const Recipe& recipe, uint64_t seed, const ServerAccess& access, OwnerJob& job) {
  ImapClient imap;
  ImapResponse r;
  auto password = access.userPasswords.find(job.loginAs);
  if (password == access.userPasswords.end()) {
    job.error = job.loginAs + ": not in the server's users file";
    return false;
  }
  if (!imap.Connect(access.host, access.port) || !imap.Login(job.loginAs, password->second) ||
      !imap.Command("NAMESPACE", r)) {
    job.error = job.loginAs + ": " + imap.Error();
    return false;
  }
  std::set<std::string> roots = NamespaceRoots(r);
  std::set<std::string> made;
  for (const FolderRecipe* folder : job.folders) {
    // Parents first, each a real folder as in an Exchange mailbox; a parent only made for its
    // children goes into the manifest with no messages.
    for (size_t slash = folder->name.find('/');; slash = folder->name.find('/', slash + 1)) {
      std::string path = folder->name.substr(0, slash);
      bool leaf = slash == std::string::npos;
      if (!roots.count(path) && !made.count(path)) {
        std::string wire = EncodeModifiedUtf7(path);
        if (!imap.Command("CREATE " + ImapClient::Quote(wire), r) && r.text.find("[ALREADYEXISTS]") == std::string::npos) {
          job.error = job.loginAs + " \"" + path + "\": " + imap.Error();
          return false;
        }
        if (!imap.Command("STATUS " + ImapClient::Quote(wire) + " (MESSAGES)", r)) {
          job.error = job.loginAs + " \"" + path + "\": " + imap.Error();
          return false;
        }
        for (auto& line : r.untagged) {
          if (line.find("(MESSAGES 0)") == std::string::npos) {
            job.error = job.loginAs + " \"" + path + "\" already holds messages; load into a fresh server";
            return false;
          }
        }
        made.insert(path);
        bool listed = std::any_of(job.folders.begin(), job.folders.end(),
                                  [&](const FolderRecipe* f) { return f->name == path; });
        if (!leaf && !listed) job.loaded.push_back({job.owner, path, {}});
      }
      if (leaf) break;
    }
    ManifestFolder loaded{job.owner, folder->name, {}};
    std::string wire = EncodeModifiedUtf7(folder->name);
    for (int i = 1; i <= folder->count; ++i) {
      Message m = GenerateMessage(recipe, seed, *folder, i);
      if (!imap.Append(wire, m.flags, m.internalDate, m.bytes, r)) {
        job.error = job.loginAs + " \"" + folder->name + "\" message " + std::to_string(i) + ": " + imap.Error();
        return false;
      }
      loaded.messages.push_back({i, m.messageId, std::string(KindName(m.kind)), m.bytes.size()});
      ++job.messages;
    }
    job.loaded.push_back(std::move(loaded));
  }
  imap.Logout();
  return true;
}

}  // namespace

bool ReadEnvFile(const std::string& path, std::map<std::string, std::string>& values, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line.rfind("export ", 0) == 0) line.erase(0, 7);
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    values[line.substr(0, eq)] = Unquote(line.substr(eq + 1));
  }
  return true;
}

bool SetEnvValue(const std::string& path, const std::string& name, const std::string& value, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  std::string text, line;
  while (std::getline(in, line))
    if (line.rfind(name + "=", 0) != 0) text += line + "\n";
  in.close();
  std::string quoted = "'";
  for (char c : value) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  text += name + "=" + quoted + "'\n";
  // The file holds the administrator's password: the new one gets the old one's permissions (0600)
  // before it holds anything.
  std::string temp = path + ".new";
  std::error_code ec;
  auto permissions = std::filesystem::status(path, ec).permissions();
  std::filesystem::remove(temp, ec);
  std::ofstream(temp, std::ios::binary).close();
  std::filesystem::permissions(temp, permissions, ec);
  std::ofstream out(temp, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (ec || !out || std::rename(temp.c_str(), path.c_str()) != 0) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

bool ServerAccessFromEnv(const std::map<std::string, std::string>& env, ServerAccess& access, std::string& error) {
  auto get = [&](const char* name) {
    auto it = env.find(name);
    return it == env.end() ? std::string() : it->second;
  };
  access.host = get("QV_IMAP_HOST");
  std::string port = get("QV_IMAP_PORT");
  access.admin = get("QV_IMAP_ADMIN");
  access.adminPassword = get("QV_IMAP_ADMIN_PASSWORD");
  access.doveadmUrl = get("QV_DOVEADM_URL");
  access.doveadmKey = get("QV_DOVEADM_KEY");
  std::ifstream users(get("QV_IMAP_USERS_FILE"));
  for (std::string address, password; users >> address >> password;) access.userPasswords[address] = password;
  if (access.host.empty()) access.host = "127.0.0.1";
  int p = std::atoi(port.c_str());
  if (p <= 0 || p > 65535 || access.admin.empty() || access.adminPassword.empty() || access.userPasswords.empty() ||
      access.doveadmUrl.empty() || access.doveadmKey.empty()) {
    error = "the server settings lack QV_IMAP_PORT, QV_IMAP_ADMIN, QV_IMAP_ADMIN_PASSWORD, QV_IMAP_USERS_FILE, "
            "QV_DOVEADM_URL or QV_DOVEADM_KEY";
    return false;
  }
  access.port = uint16_t(p);
  return true;
}

bool LoadCorpus(const Recipe& recipe, uint64_t seed, const ServerAccess& access, Manifest& manifest, std::string& error) {
  std::vector<OwnerJob> jobs;
  for (const std::string& user : recipe.users) jobs.push_back({user, user, {}, {}, {}, 0});
  bool anyPublic = false;
  for (const FolderRecipe& f : recipe.folders) anyPublic |= f.owner == kPublicOwner;
  if (anyPublic) {
    if (recipe.users.empty()) {
      error = "public folders need a user of the recipe to be loaded through";
      return false;
    }
    jobs.push_back({std::string(kPublicOwner), recipe.users.front(), {}, {}, {}, 0});
  }
  for (const FolderRecipe& f : recipe.folders)
    for (auto& job : jobs)
      if (job.owner == f.owner) job.folders.push_back(&f);

  // One connection per mailbox, in parallel: the server keeps them apart and the order within a
  // folder, which fixes the UIDs, stays the order of the recipe.
  std::vector<std::thread> threads;
  for (auto& job : jobs) threads.emplace_back([&recipe, seed, &access, &job] { LoadOwner(recipe, seed, access, job); });
  for (auto& t : threads) t.join();

  manifest = Manifest{};
  manifest.recipe = recipe.name;
  manifest.seed = seed;
  manifest.users = recipe.users;
  for (auto& job : jobs) {
    if (!job.error.empty()) {
      error = job.error;
      return false;
    }
    for (auto& f : job.loaded) manifest.folders.push_back(std::move(f));
  }
  osterval::DovecotSettings settings;
  settings.apiUrl = access.doveadmUrl;
  settings.apiKey = access.doveadmKey;
  osterval::DovecotProvider provider(settings);
  osterval::StopFlag never;
  for (const std::string& user : recipe.users) {
    if (!provider.GrantFullAccess(user, access.admin, never, error)) {
      error = "full access of " + access.admin + " to " + user + ": " + error;
      return false;
    }
  }
  return true;
}

}  // namespace corpus

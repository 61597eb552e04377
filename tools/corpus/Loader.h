#pragma once
// Fills the private IMAP server (scripts/mailserver/start.sh) with a corpus.
#include <cstdint>
#include <map>
#include <string>

#include "tools/corpus/Corpus.h"

namespace corpus {

// Reads the shell variables of a server.env file (NAME=value, with the quoting of bash's %q).
bool ReadEnvFile(const std::string& path, std::map<std::string, std::string>& values, std::string& error);
// Sets NAME=value in a server.env file, replacing an earlier value.
bool SetEnvValue(const std::string& path, const std::string& name, const std::string& value, std::string& error);

struct ServerAccess {
  std::string host = "127.0.0.1";
  uint16_t port = 0;
  std::string admin;          // the master user
  std::string adminPassword;
  std::map<std::string, std::string> userPasswords;  // QV_IMAP_USERS_FILE: address -> password
  std::string doveadmUrl;     // the doveadm HTTP API, which grants the administrator full access
  std::string doveadmKey;
};
bool ServerAccessFromEnv(const std::map<std::string, std::string>& env, ServerAccess& access, std::string& error);

// Creates the folders of the recipe (their parents too) in the users' mailboxes and the public
// namespace, and appends every message in order, each with its flags and date: in a fresh folder
// message n gets UID n. Each mailbox is filled by its owner (so also its archive, where a master
// user's rights do not reach), and then the administrator gets full access to it (an ACL on every
// folder through the doveadm API), as a delegate-rights grant gives it; the public folders are filled
// through the first user of the recipe. Fails on a folder that already holds messages.
bool LoadCorpus(const Recipe& recipe, uint64_t seed, const ServerAccess& access, Manifest& manifest, std::string& error);

}  // namespace corpus

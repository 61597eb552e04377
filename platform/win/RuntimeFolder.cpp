/*
 * Finds or makes the per-user folders and builds file names for use in them. Both folder getters
 * pass their candidate through EnsurePrivateFolder on each call, so a folder that has changed
 * since is noticed. They differ on failure: the runtime folder has no substitute and comes back
 * empty, while the temporary folder falls back to a random one remembered for the process.
 */
#include "platform/win/RuntimeFolder.h"

#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/win/Codec.h"
#include "platform/win/Files.h"

namespace win {

std::string EnsurePrivateFolder(const std::string& folder) {
  // An existing name is no error here; the checks below decide whether it will do.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return "cannot create \"" + folder + "\": " + ErrnoText(errno);
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return "cannot check \"" + folder + "\": " + ErrnoText(errno);
  if (S_ISLNK(st.st_mode)) return "\"" + folder + "\" is a link";
  if (!S_ISDIR(st.st_mode)) return "\"" + folder + "\" is not a folder";
  if (st.st_uid != ::getuid()) return "\"" + folder + "\" belongs to another user";
  // 0775 is refused, as 0775 & 022 is 020. 0755 passes here and is narrowed to 0700 below.
  if ((st.st_mode & 022) != 0) return "\"" + folder + "\" is open to other users' writes";
  if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
    return "cannot close \"" + folder + "\" to other users: " + ErrnoText(errno);
  return std::string();
}

std::string GetRuntimeFolder() {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  std::string folder = (xdg && *xdg) ? std::string(xdg) + "/quorvast" : "/tmp/quorvast-" + std::to_string(::getuid());
  return EnsurePrivateFolder(folder).empty() ? folder : std::string();
}

std::string GetPrivateTempFolder(std::string* whyNot) {
  const std::string base = GetTempFolder();
  const std::string folder = JoinPath(base, "quorvast-temp-" + std::to_string(::getuid()));
  const std::string problem = EnsurePrivateFolder(folder);
  // Set even when a fallback is then returned, so callers must judge success by the result.
  if (whyNot) *whyNot = problem;
  if (problem.empty()) return folder;

  // The files kept here have fixed names, so they must never go to a folder someone else can
  // reach; a folder of a random name made by mkdtemp is ours alone. One per process and base, so
  // that a program finds again what it put there.
  static std::mutex lock;
  static std::map<std::string, std::string> fallbacks;
  // Held while the fallback is made, so two threads do not each make one.
  std::lock_guard<std::mutex> guard(lock);
  auto it = fallbacks.find(base);
  if (it != fallbacks.end() && EnsurePrivateFolder(it->second).empty()) return it->second;
  const std::string fallback = CreatePrivateTempFolder("quorvast-private-");
  std::fprintf(stderr, "The private temporary folder is not usable (%s); using %s instead.\n", problem.c_str(),
               fallback.empty() ? "nothing: no folder can be made" : fallback.c_str());
  if (fallback.empty()) return std::string();
  fallbacks[base] = fallback;
  return fallback;
}

std::string RuntimeFileName(std::string_view prefix, std::string_view name, std::string_view suffix) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(name.data()), name.size(), digest);
  std::string text(prefix);
  // The first 16 digest bytes give 32 hex digits, so the length does not depend on the name.
  text += ToHex(std::span<const uint8_t>(digest, 16));
  text += suffix;
  return text;
}

}  // namespace win

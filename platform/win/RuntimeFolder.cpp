#include "platform/win/RuntimeFolder.h"

#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/win/Codec.h"

namespace win {

std::string GetRuntimeFolder() {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  std::string folder = (xdg && *xdg) ? std::string(xdg) + "/quorvast" : "/tmp/quorvast-" + std::to_string(::getuid());
  ::mkdir(folder.c_str(), 0700);
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return std::string();
  if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return std::string();
  return folder;
}

std::string RuntimeFileName(std::string_view prefix, std::string_view name, std::string_view suffix) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(name.data()), name.size(), digest);
  std::string text(prefix);
  text += ToHex(std::span<const uint8_t>(digest, 16));
  text += suffix;
  return text;
}

}  // namespace win

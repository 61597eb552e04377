#include "platform/win/Settings.h"

#include <fcntl.h>
#include <glib.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <memory>

#include "platform/win/Codec.h"
#include "platform/win/Files.h"
#include "platform/win/UniqueFd.h"

namespace win {

namespace {

struct KeyFileDeleter {
  void operator()(GKeyFile* kf) const { g_key_file_free(kf); }
};
using KeyFilePtr = std::unique_ptr<GKeyFile, KeyFileDeleter>;

struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

// Registry names may hold any character; a key file cannot hold "=", "[", "]", line breaks, leading
// or trailing blanks, a leading "#" or bytes that are not UTF-8 in its names. Those are written as
// %XX. Names are only ever looked up, never listed, so the coding need only be one-to-one.
std::string EncodeName(std::string_view name) {
  if (name.empty()) return "%-";  // "%-" is no %XX escape, so it cannot be the code of another name
  const bool utf8 = g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr);
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    const bool edgeBlank = c == ' ' && (i == 0 || i + 1 == name.size());
    if (c < 0x20 || c == 0x7F || c == '%' || c == '=' || c == '[' || c == ']' || c == '#' || edgeBlank ||
        (c >= 0x80 && !utf8)) {
      out += '%';
      out += win::ToHex(name.substr(i, 1), true);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// A damaged or unreadable file gives an empty key file: the settings fall back to their defaults.
// It is read as every settings file is (a regular file of bounded size, never waited for).
KeyFilePtr LoadKeyFile(const std::string& path, GKeyFileFlags flags) {
  KeyFilePtr kf(g_key_file_new());
  std::string bytes, problem;
  if (!ReadSettingsFile(path, bytes, problem)) return kf;
  GError* error = nullptr;
  if (!g_key_file_load_from_data(kf.get(), bytes.data(), bytes.size(), flags, &error)) {
    g_clear_error(&error);
    kf.reset(g_key_file_new());
  }
  return kf;
}

std::string ParentFolder(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

std::string GetUserConfigFolder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is to be ignored.
  std::string base = (xdg && xdg[0] == '/') ? std::string(xdg) : JoinPath(GetUserHomeFolder(), ".config");
  return JoinPath(base, "quorvast");
}

std::string GetUserHomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return home;
  struct passwd pw {};
  struct passwd* result = nullptr;
  std::vector<char> buf(16384);
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result && result->pw_dir)
    return result->pw_dir;
  return "/";
}

bool CreatePrivateFolderPath(const std::string& path) {
  if (path.empty()) return false;
  std::size_t pos = 0;
  while (pos != std::string::npos) {
    pos = path.find('/', pos + 1);
    const std::string part = path.substr(0, pos);
    if (part.empty() || IsExistingDirectory(part)) continue;
    if (::mkdir(part.c_str(), 0700) == 0) {
      ::chmod(part.c_str(), 0700);  // a narrow umask must not leave us a folder we cannot use
    } else if (errno != EEXIST) {
      return false;
    }
  }
  return IsExistingDirectory(path);
}

SettingsFile::SettingsFile(std::string_view keyName) {
  std::string name(keyName);
  for (char& c : name) {
    if (c == '/' || c == '\\' || c == '\0') c = '_';
  }
  path_ = JoinPath(GetUserConfigFolder(), name + ".ini");
}

SettingsFile::SettingsFile(AtPath file) : path_(std::move(file.path)) {}

std::string SettingsFile::Read(std::string_view section, std::string_view entry, bool& found) {
  std::lock_guard<std::mutex> guard(lock_);
  found = false;
  KeyFilePtr kf = LoadKeyFile(path_, G_KEY_FILE_NONE);
  GError* error = nullptr;
  GCharPtr value(g_key_file_get_string(kf.get(), EncodeName(section).c_str(), EncodeName(entry).c_str(), &error));
  if (!value) {
    g_clear_error(&error);
    return std::string();
  }
  found = true;
  return std::string(value.get());
}

std::string SettingsFile::GetString(std::string_view section, std::string_view entry, std::string_view defaultValue) {
  bool found = false;
  std::string value = Read(section, entry, found);
  return found ? value : std::string(defaultValue);
}

int SettingsFile::GetInt(std::string_view section, std::string_view entry, int defaultValue) {
  bool found = false;
  const std::string text = Read(section, entry, found);
  if (!found) return defaultValue;
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return (ec == std::errc() && ptr == end) ? value : defaultValue;
}

bool SettingsFile::GetBinary(std::string_view section, std::string_view entry, std::vector<uint8_t>& data) {
  data.clear();
  bool found = false;
  const std::string text = Read(section, entry, found);
  return found && win::FromHex(text, data);
}

template <typename Change>
bool SettingsFile::Modify(Change change) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!CreatePrivateFolderPath(ParentFolder(path_))) return false;
  // A lock on "<key file>.lock", so that two processes changing one key do not lose each other's
  // changes between load and save.
  LockFileGuard fileLock(path_ + ".lock", LockMode::Exclusive);
  if (!fileLock.Held()) return false;
  KeyFilePtr kf = LoadKeyFile(path_, static_cast<GKeyFileFlags>(G_KEY_FILE_KEEP_COMMENTS));
  if (!change(kf.get())) return true;  // nothing to change: leave the file as it is
  gsize length = 0;
  GCharPtr data(g_key_file_to_data(kf.get(), &length, nullptr));
  if (!data) return false;
  GError* error = nullptr;
  // Written to a temporary file beside the key file and renamed over it: a reader or a crash sees
  // the old file or the new one, never half of one. 0600: the file may hold protected passwords.
  const bool saved = g_file_set_contents_full(path_.c_str(), data.get(), static_cast<gssize>(length),
                                              G_FILE_SET_CONTENTS_CONSISTENT, 0600, &error);
  g_clear_error(&error);
  return saved;
}

bool SettingsFile::WriteString(std::string_view section, std::string_view entry, std::string_view value) {
  GCharPtr text(g_utf8_make_valid(value.data(), static_cast<gssize>(value.size())));
  return Modify([&](GKeyFile* kf) {
    g_key_file_set_string(kf, EncodeName(section).c_str(), EncodeName(entry).c_str(), text.get());
    return true;
  });
}

bool SettingsFile::WriteInt(std::string_view section, std::string_view entry, int value) {
  return WriteString(section, entry, std::to_string(value));
}

bool SettingsFile::WriteBinary(std::string_view section, std::string_view entry, const std::vector<uint8_t>& data) {
  return WriteString(section, entry, win::ToHex(data, true));
}

bool SettingsFile::DeleteEntry(std::string_view section, std::string_view entry) {
  return Modify([&](GKeyFile* kf) {
    GError* error = nullptr;
    const bool removed = g_key_file_remove_key(kf, EncodeName(section).c_str(), EncodeName(entry).c_str(), &error);
    g_clear_error(&error);
    return removed;
  });
}

bool SettingsFile::DeleteSection(std::string_view section) {
  return Modify([&](GKeyFile* kf) {
    GError* error = nullptr;
    const bool removed = g_key_file_remove_group(kf, EncodeName(section).c_str(), &error);
    g_clear_error(&error);
    return removed;
  });
}

}  // namespace win

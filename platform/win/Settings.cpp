#include "platform/win/Settings.h"

#include <fcntl.h>
#include <glib.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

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
KeyFilePtr ParseKeyFile(const std::string& bytes, GKeyFileFlags flags) {
  KeyFilePtr kf(g_key_file_new());
  GError* error = nullptr;
  if (!g_key_file_load_from_data(kf.get(), bytes.data(), bytes.size(), flags, &error)) {
    g_clear_error(&error);
    kf.reset(g_key_file_new());
  }
  return kf;
}

KeyFilePtr LoadKeyFile(const std::string& path, GKeyFileFlags flags) {
  std::string bytes, problem;
  if (!ReadSettingsFile(path, bytes, problem)) return KeyFilePtr(g_key_file_new());
  return ParseKeyFile(bytes, flags);
}

// The entries of one version of a key file, kept compactly: a key file of 300,000 sections parsed
// by GKeyFile takes some 150 MB, its entries here little more than the file. Each entry is
// "<section>\n<entry>\0<value>\0" in one text, with the names as the file holds them (encoded,
// so that neither holds a line break), found through their places sorted by name.
class KeyFileEntries {
 public:
  explicit KeyFileEntries(const std::string& bytes) {
    KeyFilePtr kf = ParseKeyFile(bytes, G_KEY_FILE_NONE);
    GError* error = nullptr;
    gchar** groups = g_key_file_get_groups(kf.get(), nullptr);
    for (gchar** group = groups; group && *group; ++group) {
      gchar** keys = g_key_file_get_keys(kf.get(), *group, nullptr, nullptr);
      for (gchar** key = keys; key && *key; ++key) {
        // As a lookup reads it: a value that is not valid UTF-8 is no value.
        GCharPtr value(g_key_file_get_string(kf.get(), *group, *key, &error));
        g_clear_error(&error);
        if (!value) continue;
        Place place{static_cast<uint32_t>(text_.size()), 0};
        ((text_ += *group) += '\n') += *key;
        place.nameLength = static_cast<uint32_t>(text_.size() - place.start);
        ((text_ += '\0') += value.get()) += '\0';
        places_.push_back(place);
      }
      g_strfreev(keys);
    }
    g_strfreev(groups);
    const auto before = [this](const Place& a, const Place& b) { return NameOf(a) < NameOf(b); };
    const auto same = [this](const Place& a, const Place& b) { return NameOf(a) == NameOf(b); };
    std::sort(places_.begin(), places_.end(), before);
    places_.erase(std::unique(places_.begin(), places_.end(), same), places_.end());
    text_.shrink_to_fit();
    places_.shrink_to_fit();
  }

  // The value of an entry, by the names as the file holds them.
  std::optional<std::string> Find(const std::string& section, const std::string& entry) const {
    const std::string name = section + '\n' + entry;
    const auto at = std::lower_bound(places_.begin(), places_.end(), name,
                                     [this](const Place& place, const std::string& wanted) { return NameOf(place) < wanted; });
    if (at == places_.end() || NameOf(*at) != name) return std::nullopt;
    return std::string(text_.data() + at->start + at->nameLength + 1);
  }

 private:
  struct Place {
    uint32_t start;       // a settings file is at most a few megabytes
    uint32_t nameLength;
  };
  std::string_view NameOf(const Place& place) const { return std::string_view(text_.data() + place.start, place.nameLength); }

  std::string text_;
  std::vector<Place> places_;
};

// The key files of the process, by path: each read and parsed once, and again only when it has
// changed. Whether it has is told by its stamp (Files.h), which a writer always changes, as long
// as the stamp lay clearly before the read: a file changed within the resolution of the file
// system's clock could change again under the same stamp, so until then its bytes are read again
// and compared (which costs a read, never a parse).
class KeyFileCache {
 public:
  static std::shared_ptr<const KeyFileEntries> Entries(const std::string& path) {
    std::shared_ptr<Version> version;
    {
      static std::mutex lock;
      static auto* files = new std::map<std::string, std::shared_ptr<Version>>;  // lives as long as the process
      std::lock_guard guard(lock);
      std::shared_ptr<Version>& slot = (*files)[path];
      if (!slot) slot = std::make_shared<Version>();
      version = slot;
    }
    std::lock_guard guard(version->lock);
    FileStamp stamp;
    if (version->entries && !version->bytes && GetFileStamp(path, stamp) && stamp == version->stamp) return version->entries;
    const int64_t readNs = RealTimeNs();
    std::string bytes, problem;
    if (!ReadSettingsFile(path, bytes, problem, nullptr, kMaxSettingsFileBytes, &stamp)) {
      // A missing, unreadable or refused file reads as empty.
      version->entries.reset();
      version->bytes.reset();
      static const auto* none = new std::shared_ptr<const KeyFileEntries>(std::make_shared<KeyFileEntries>(std::string()));
      return *none;
    }
    if (!version->entries || !version->bytes || *version->bytes != bytes) {
      version->entries = std::make_shared<const KeyFileEntries>(bytes);
    }
    version->stamp = stamp;
    if (std::max(stamp.modifiedNs, stamp.changedNs) < readNs - kStampResolutionNs) {
      version->bytes.reset();
    } else {
      version->bytes = std::move(bytes);
    }
    return version->entries;
  }

 private:
  // Far more than any local file system's clock step (a jiffy), and than a network one's.
  static constexpr int64_t kStampResolutionNs = 2'000'000'000;

  struct Version {
    std::mutex lock;
    std::shared_ptr<const KeyFileEntries> entries;
    FileStamp stamp;
    // The bytes read while the stamp cannot be trusted yet; none once it can.
    std::optional<std::string> bytes;
  };

  static int64_t RealTimeNs() {
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
  }
};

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
  const std::optional<std::string> value = KeyFileCache::Entries(path_)->Find(EncodeName(section), EncodeName(entry));
  found = value.has_value();
  return found ? *value : std::string();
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

#pragma once
// A console's registry key, kept as an INI-style key file under the user's configuration folder.
//
// Sections stand for sub-keys and entries for values. Every write is saved at once, atomically (the
// new file is written beside the old one and renamed over it), with mode 0600; every read sees the
// file as last saved, also by another process. A missing or damaged file reads as empty. A file is
// read and parsed once for every object of the process that names it, and again only when it has
// changed (its stamp, Files.h): a key file of many thousand sections costs one parse, not one a
// lookup.
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace win {

// The suite's folder in the user's configuration folder: "$XDG_CONFIG_HOME/quorvast", else
// "~/.config/quorvast". Looked up at each call, so a changed environment takes effect at once.
std::string GetUserConfigFolder();
// The user's home folder ($HOME, else the password database's, else "/").
std::string GetUserHomeFolder();
// Makes the folder and any missing parents, new ones with mode 0700; true when it exists afterwards.
bool CreatePrivateFolderPath(const std::string& path);

class SettingsFile {
 public:
  // The key file "<configuration folder>/<keyName>.ini"; "/" and "\" in the name become "_".
  explicit SettingsFile(std::string_view keyName);
  // A key file at an explicit path (tests, tools).
  struct AtPath {
    std::string path;
  };
  explicit SettingsFile(AtPath file);

  SettingsFile(const SettingsFile&) = delete;
  SettingsFile& operator=(const SettingsFile&) = delete;

  const std::string& GetPath() const { return path_; }

  std::string GetString(std::string_view section, std::string_view entry, std::string_view defaultValue = {});
  // A value that is not a whole number in the range of int reads as the default.
  int GetInt(std::string_view section, std::string_view entry, int defaultValue);
  // False (and the buffer emptied) when the entry is missing or does not hold binary data.
  bool GetBinary(std::string_view section, std::string_view entry, std::vector<uint8_t>& data);

  // Each returns false when the file cannot be saved. Text that is not valid UTF-8 is stored with
  // the bad sequences replaced by U+FFFD.
  bool WriteString(std::string_view section, std::string_view entry, std::string_view value);
  bool WriteInt(std::string_view section, std::string_view entry, int value);
  bool WriteBinary(std::string_view section, std::string_view entry, const std::vector<uint8_t>& data);
  // True when the entry or section is absent afterwards (also when it was never there).
  bool DeleteEntry(std::string_view section, std::string_view entry);
  bool DeleteSection(std::string_view section);

 private:
  std::string Read(std::string_view section, std::string_view entry, bool& found);
  template <typename Change>
  bool Modify(Change change);

  std::string path_;
  std::mutex lock_;
};

}  // namespace win

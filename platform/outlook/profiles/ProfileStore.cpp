#include "platform/outlook/profiles/ProfileStore.h"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/win/Files.h"
#include "platform/win/Settings.h"
#include "platform/win/Status.h"
#include "platform/win/Text.h"
#include "platform/win/UniqueFd.h"

namespace profiles {

namespace {

constexpr const char* kListGroup = "Profiles";
constexpr const char* kFileVersion = "1";

struct KeyFileDeleter {
  void operator()(GKeyFile* kf) const { g_key_file_free(kf); }
};
using KeyFilePtr = std::unique_ptr<GKeyFile, KeyFileDeleter>;

struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

struct StrvDeleter {
  void operator()(gchar** p) const { g_strfreev(p); }
};
using StrvPtr = std::unique_ptr<gchar*, StrvDeleter>;

std::string ProfileGroup(const std::string& id) { return "Profile " + id; }
std::string ServiceGroup(const std::string& id) { return "Service " + id; }

// Ids name groups of the key file; only the GUID form we write is accepted back.
bool IsId(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  for (char c : id) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f') || c == '-' ||
                    c == '{' || c == '}';
    if (!ok) return false;
  }
  return true;
}

std::string GetString(GKeyFile* kf, const std::string& group, const char* key) {
  GError* error = nullptr;
  GCharPtr value(g_key_file_get_string(kf, group.c_str(), key, &error));
  g_clear_error(&error);
  return value ? std::string(value.get()) : std::string();
}

void SetString(GKeyFile* kf, const std::string& group, const char* key, const std::string& value) {
  // Names come from users and other programs: a text that is not UTF-8 is stored repaired.
  GCharPtr text(g_utf8_make_valid(value.data(), static_cast<gssize>(value.size())));
  g_key_file_set_string(kf, group.c_str(), key, text.get());
}

std::vector<std::string> GetIds(GKeyFile* kf, const std::string& group, const char* key, bool& ok) {
  std::vector<std::string> ids;
  GError* error = nullptr;
  gsize count = 0;
  StrvPtr list(g_key_file_get_string_list(kf, group.c_str(), key, &count, &error));
  if (!list) {
    // A missing list is an empty one; a group without the key was written by us without entries.
    g_clear_error(&error);
    return ids;
  }
  for (gsize i = 0; i < count; ++i) {
    if (!IsId(list.get()[i])) {
      ok = false;
      continue;
    }
    ids.emplace_back(list.get()[i]);
  }
  return ids;
}

void SetIds(GKeyFile* kf, const std::string& group, const char* key, const std::vector<std::string>& ids) {
  std::vector<const gchar*> list;
  for (const std::string& id : ids) list.push_back(id.c_str());
  g_key_file_set_string_list(kf, group.c_str(), key, list.data(), list.size());
}

bool Parse(GKeyFile* kf, ProfileList& list, std::string& error) {
  bool ok = true;
  list = ProfileList();
  list.defaultName = GetString(kf, kListGroup, "Default");
  for (const std::string& profileId : GetIds(kf, kListGroup, "Order", ok)) {
    const std::string group = ProfileGroup(profileId);
    if (!g_key_file_has_group(kf, group.c_str())) {
      ok = false;
      continue;
    }
    Profile profile;
    profile.id = profileId;
    profile.name = GetString(kf, group, "Name");
    for (const std::string& serviceId : GetIds(kf, group, "Services", ok)) {
      const std::string sgroup = ServiceGroup(serviceId);
      if (!g_key_file_has_group(kf, sgroup.c_str())) {
        ok = false;
        continue;
      }
      Service service;
      service.id = serviceId;
      service.kind = GetString(kf, sgroup, "Kind");
      service.displayName = GetString(kf, sgroup, "DisplayName");
      service.pstPath = GetString(kf, sgroup, "PstPath");
      service.server = GetString(kf, sgroup, "Server");
      service.mailbox = GetString(kf, sgroup, "Mailbox");
      service.logonUser = GetString(kf, sgroup, "LogonUser");
      service.protectedPassword = GetString(kf, sgroup, "SealedPassword");
      service.configured = GetString(kf, sgroup, "Configured") == "1";
      profile.services.push_back(std::move(service));
    }
    list.profiles.push_back(std::move(profile));
  }
  if (!ok) error = "the profile file is damaged";
  return ok;
}

std::string Serialize(const ProfileList& list) {
  KeyFilePtr kf(g_key_file_new());
  SetString(kf.get(), kListGroup, "Version", kFileVersion);
  SetString(kf.get(), kListGroup, "Default", list.defaultName);
  std::vector<std::string> order;
  for (const Profile& profile : list.profiles) order.push_back(profile.id);
  SetIds(kf.get(), kListGroup, "Order", order);
  for (const Profile& profile : list.profiles) {
    const std::string group = ProfileGroup(profile.id);
    SetString(kf.get(), group, "Name", profile.name);
    std::vector<std::string> services;
    for (const Service& service : profile.services) services.push_back(service.id);
    SetIds(kf.get(), group, "Services", services);
    for (const Service& service : profile.services) {
      const std::string sgroup = ServiceGroup(service.id);
      SetString(kf.get(), sgroup, "Kind", service.kind);
      SetString(kf.get(), sgroup, "DisplayName", service.displayName);
      SetString(kf.get(), sgroup, "PstPath", service.pstPath);
      SetString(kf.get(), sgroup, "Server", service.server);
      SetString(kf.get(), sgroup, "Mailbox", service.mailbox);
      if (!service.logonUser.empty()) SetString(kf.get(), sgroup, "LogonUser", service.logonUser);
      if (!service.protectedPassword.empty()) SetString(kf.get(), sgroup, "SealedPassword", service.protectedPassword);
      SetString(kf.get(), sgroup, "Configured", service.configured ? "1" : "0");
    }
  }
  gsize length = 0;
  GCharPtr data(g_key_file_to_data(kf.get(), &length, nullptr));
  return data ? std::string(data.get(), length) : std::string();
}

// Reads the file; a missing file is an empty list.
bool LoadFile(const std::string& path, ProfileList& list, std::string& error) {
  list = ProfileList();
  if (!win::PathExists(path)) return true;
  // Read as every settings file is: a regular file of bounded size, never waited for.
  std::string bytes;
  bool missing = false;
  if (!win::ReadSettingsFile(path, bytes, error, &missing)) {
    if (missing) return true;
    error = "the profile file cannot be read: " + error;
    return false;
  }
  KeyFilePtr kf(g_key_file_new());
  GError* gerror = nullptr;
  if (!g_key_file_load_from_data(kf.get(), bytes.data(), bytes.size(), G_KEY_FILE_NONE, &gerror)) {
    error = std::string("the profile file cannot be read: ") + (gerror ? gerror->message : "unknown error");
    g_clear_error(&gerror);
    return false;
  }
  return Parse(kf.get(), list, error);
}

std::string ParentFolder(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}


}  // namespace

Profile* ProfileList::FindByName(std::string_view name) {
  for (Profile& profile : profiles) {
    if (win::EqualsNoCase(profile.name, name)) return &profile;
  }
  return nullptr;
}

Profile* ProfileList::FindById(std::string_view id) {
  for (Profile& profile : profiles) {
    if (profile.id == id) return &profile;
  }
  return nullptr;
}

const Profile* ProfileList::FindById(std::string_view id) const {
  return const_cast<ProfileList*>(this)->FindById(id);
}

std::string ProfileStore::DefaultPath() { return win::JoinPath(win::GetUserConfigFolder(), "profiles.ini"); }

ProfileStore::ProfileStore(std::string path) : path_(std::move(path)) {}

bool ProfileStore::Load(ProfileList& list, std::string& error) const {
  list = ProfileList();
  if (!win::PathExists(path_)) return true;
  // Shared while a reader loads, exclusive while a change loads and saves; each holder opens the
  // lock file itself, so threads of one process exclude each other too.
  win::LockFileGuard lock(path_ + ".lock", win::LockMode::Shared);
  if (!lock.Held()) {
    error = "the profile file cannot be locked: " + win::ErrnoText(errno);
    return false;
  }
  return LoadFile(path_, list, error);
}

bool ProfileStore::Change(const std::function<bool(ProfileList& list, std::string& error)>& change,
                          std::string& error, int* osError) {
  if (osError != nullptr) *osError = 0;
  if (!win::CreatePrivateFolderPath(ParentFolder(path_))) {
    error = "the configuration folder cannot be made: " + win::ErrnoText(errno);
    return false;
  }
  win::LockFileGuard lock(path_ + ".lock", win::LockMode::Exclusive);
  if (!lock.Held()) {
    error = "the profile file cannot be locked: " + win::ErrnoText(errno);
    return false;
  }
  ProfileList list;
  if (!LoadFile(path_, list, error)) return false;
  if (!change(list, error)) return false;
  const std::string data = Serialize(list);
  int code = 0;
  std::string why;
  if (win::WriteFileAtomically(path_, data, 0600, why, &code)) return true;
  if (osError != nullptr) *osError = code;
  error = win::IsDiskFullErrno(code) ? win::DiskFullText(code, ParentFolder(path_))
                                     : "the profile file cannot be saved: " + why;
  return false;
}

}  // namespace profiles

#include "common/session/TempProfile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <vector>

#include "common/paths/PathFunctions.h"
#include "common/session/CallAndCatch.h"
#include "common/session/ComErrorText.h"
#include "platform/outlook/profiles/ProfileStore.h"
#include "platform/outlook/pst/ndb/NdbFile.h"
#include "platform/outlook/rdo/Rdo.h"
#include "platform/win/Files.h"
#include "platform/win/Guid.h"
#include "platform/win/Text.h"

namespace {

constexpr int32_t kTagPstPath = 0x6700001E;
constexpr int32_t kTagDisplayName = 0x3001001E;

// Where the steps keep the text of their last failure, and its code.
struct StepError {
  std::string& text;
  SCODE* code;
};

// Runs one call of the profile steps on its own: a dispatch or OLE failure becomes the error text,
// anything else is dropped, and the steps go on with what they have.
template <class F>
bool Step(StepError error, F call) {
  const CallOutcome outcome = CallAndCatch(call);
  if (outcome.KeepText(&error.text) && error.code != nullptr) *error.code = outcome.code;
  return outcome.ok();
}

LPDISPATCH Object(COleDispatchDriver& on, DISPID dispid, uint16_t kind, std::initializer_list<com::Variant> args = {}) {
  LPDISPATCH result = nullptr;
  on.InvokeHelper(dispid, kind, VT_DISPATCH, &result, args);
  return result;
}

std::string Normalized(const std::string& name) { return win::Trim(win::ToLower(name)); }

// The folder of a session's temporary PST: the prefix and the six characters mkdtemp gives it.
bool IsTempPstFolderName(std::string_view name) {
  const std::string_view prefix = kTempPstFolderPrefix;
  return name.size() == prefix.size() + 6 && name.substr(0, prefix.size()) == prefix;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}
std::string NameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whether a path is one of the suite's temporary PSTs (by where it lies and how it is named).
bool IsSuiteTempPst(const std::string& path, const std::string& privateFolder, const std::string& tempFolder) {
  const std::string folder = FolderOf(path), name = NameOf(path);
  if (!privateFolder.empty() && folder == privateFolder)
    return name.size() == 42 && win::ToLower(name.substr(38)) == ".pst" && IsTempPSTProfileName(name.substr(0, 38));
  return FolderOf(folder) == tempFolder && IsTempPstFolderName(NameOf(folder)) && name == kTempPstFileName;
}

// Whether a file or folder (not followed when a link) is the user's own.
bool IsOwn(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && st.st_uid == ::geteuid();
}

// A file left by a killed program: a file of ours, in a folder of ours, that nobody writes.
bool IsLeftBehind(const std::string& path) {
  return IsOwn(path) && IsOwn(FolderOf(path)) && !pst::NdbFile::HasWriter(path);
}

void RemoveTempPst(const std::string& path, const std::string& privateFolder) {
  if (!win::DeleteFile(path)) return;
  // A session's own folder goes with its file (it holds nothing else).
  if (FolderOf(path) != privateFolder) win::RemoveDirectory(FolderOf(path));
}

}  // namespace

bool CreateTempPSTProfile(CRDOFolderHelper& helper, std::string& profileName, std::string& pstPath,
                          std::string displayName, std::string& errorText, SCODE* errorCode) {
  const StepError error{errorText, errorCode};
  (void)helper;  // failures become texts through the shared error-text functions
  if (pstPath.empty()) {
    // A name of its own for every profile, so that two targets (threads or programs) never share a
    // file, and only in the user's private temporary folder, where no one else can put a file of
    // that name first.
    const std::string folder = GetTempFolderPath();
    if (folder.empty()) {
      errorText = "Cannot create the temporary PST file: there is no private temporary folder.";
      profileName.clear();
      return false;
    }
    pstPath = folder + "/" + CreateGUIDText() + ".pst";
  }
  profileName = win::Trim(profileName);

  COleDispatchDriver profiles;
  COleException createError;
  if (!profiles.CreateDispatch(rdo::kProfilesProgId, &createError)) {
    errorText = GetRDOCreateErrorText(&createError);
    if (errorCode != nullptr) *errorCode = createError.m_sc;
    return false;
  }
  if (profileName.empty()) profileName = CreateGUIDText();
  bool result = false;

  COleDispatchDriver profile, services, service;
  const bool added = Step(error, [&] {
    profile.AttachDispatch(Object(profiles, rdo::Profiles::Add, DISPATCH_METHOD, {profileName, false, false, int32_t{0}}));
  });
  if (added) result = true;
  if (profile.m_lpDispatch != nullptr) {
    Step(error, [&] { services.AttachDispatch(Object(profile, rdo::Profile::Services, DISPATCH_PROPERTYGET)); });
  }
  if (services.m_lpDispatch != nullptr) {
    Step(error, [&] {
      service.AttachDispatch(Object(services, rdo::Services::Add, DISPATCH_METHOD,
                                    {"MSPST MS", displayName, false, int32_t{0}}));
    });
  }
  if (service.m_lpDispatch != nullptr) {
    result = false;
    COleDispatchDriver bag;
    COleException bagError;
    if (bag.CreateDispatch(rdo::kPropertyBagProgId, &bagError)) {
      result = true;
    } else {
      errorText = GetRDOCreateErrorText(&bagError);
      if (errorCode != nullptr) *errorCode = bagError.m_sc;
    }
    if (bag.m_lpDispatch != nullptr) {
      if (displayName.empty()) displayName = "Personal Folders";
      Step(error, [&] {
        bag.InvokeHelper(rdo::PropertyBag::SetProperty, DISPATCH_METHOD, VT_EMPTY, nullptr, {kTagPstPath, pstPath});
      });
      Step(error, [&] {
        bag.InvokeHelper(rdo::PropertyBag::SetProperty, DISPATCH_METHOD, VT_EMPTY, nullptr,
                         {kTagDisplayName, displayName});
      });
      Step(error, [&] {
        service.InvokeHelper(rdo::Service::Configure, DISPATCH_METHOD, VT_EMPTY, nullptr,
                             {int32_t{0}, int32_t{0}, com::Variant(bag.m_lpDispatch)});
      });
    }
    ReleaseDispatchSafe(bag);
  }
  ReleaseDispatchSafe(service);
  ReleaseDispatchSafe(services);
  ReleaseDispatchSafe(profile);
  ReleaseDispatchSafe(profiles);
  if (!result) {
    // Only a profile this call added is deleted: when the add failed, a profile of that name is
    // someone else's.
    if (added) RemovePSTProfileByName(helper, profileName);
    profileName.clear();
  }
  return result;
}

bool IsTempPSTProfileName(std::string_view profileName) {
  const std::string name = win::Trim(profileName);
  win::Guid guid{};
  // Only the braced form: that is the one CreateGUIDText gives every temporary profile.
  return name.size() == 38 && name.front() == '{' && win::ParseGuidText(name, guid);
}

void RemovePSTProfileByName(CRDOFolderHelper& helper, std::string profileName) {
  (void)helper;
  const std::string wanted = Normalized(profileName);
  if (wanted.empty()) return;
  COleDispatchDriver profiles;
  COleException createError;
  if (!profiles.CreateDispatch(rdo::kProfilesProgId, &createError)) return;
  std::string ignoredText;
  const StepError ignored{ignoredText, nullptr};
  int32_t count = 0;
  if (!Step(ignored, [&] { profiles.InvokeHelper(rdo::Profiles::Count, DISPATCH_PROPERTYGET, VT_I4, &count); })) {
    count = 0;
  }
  COleDispatchDriver found;
  for (int32_t position = 1; position <= count && found.m_lpDispatch == nullptr; ++position) {
    COleDispatchDriver profile;
    std::string name;
    const bool ok =
        Step(ignored, [&] {
          profile.AttachDispatch(Object(profiles, rdo::Profiles::Item, DISPATCH_PROPERTYGET, {position}));
        }) &&
        profile.m_lpDispatch != nullptr &&
        Step(ignored, [&] { profile.InvokeHelper(rdo::Profile::Name, DISPATCH_PROPERTYGET, VT_BSTR, &name); });
    if (ok && Normalized(name) == wanted) {
      found.AttachDispatch(profile.DetachDispatch());
    } else {
      ReleaseDispatchSafe(profile);
    }
  }
  if (found.m_lpDispatch != nullptr) {
    Step(ignored, [&] { found.InvokeHelper(rdo::Profile::Delete, DISPATCH_METHOD, VT_EMPTY, nullptr); });
  }
  ReleaseDispatchSafe(found);
  ReleaseDispatchSafe(profiles);
}

void RemoveStaleTemporaryProfiles() {
  const std::string privateFolder = GetTempFolderPath();
  const std::string tempFolder = win::GetTempFolder();
  std::set<std::string> files;
  std::set<std::string> named;  // the files of the profiles that stay
  // The profiles first, under the profile list's lock, so that a file is removed only after no
  // profile names it.
  profiles::ProfileStore store;
  std::string error;
  store.Change(
      [&](profiles::ProfileList& list, std::string&) {
        const std::size_t before = list.profiles.size();
        std::erase_if(list.profiles, [&](const profiles::Profile& profile) {
          if (!IsTempPSTProfileName(profile.name) || profile.services.size() != 1) return false;
          const profiles::Service& service = profile.services.front();
          if (service.kind != profiles::kPstService || !IsSuiteTempPst(service.pstPath, privateFolder, tempFolder))
            return false;
          // A profile whose file is not there yet may be one a program is setting up right now,
          // unless the session's own folder is gone too.
          const bool stale = win::PathExists(service.pstPath)
                                 ? IsLeftBehind(service.pstPath)
                                 : FolderOf(service.pstPath) != privateFolder && !win::PathExists(FolderOf(service.pstPath));
          if (!stale) return false;
          if (win::EqualsNoCase(list.defaultName, profile.name)) list.defaultName.clear();
          files.insert(service.pstPath);
          return true;
        });
        for (const profiles::Profile& profile : list.profiles)
          for (const profiles::Service& service : profile.services)
            if (!service.pstPath.empty()) named.insert(service.pstPath);
        return list.profiles.size() != before;
      },
      error);
  // Then every temporary PST left behind, with a profile or without.
  std::vector<win::FolderEntry> entries;
  if (!privateFolder.empty() && win::ListFolder(privateFolder, entries)) {
    for (const win::FolderEntry& entry : entries) {
      const std::string path = win::JoinPath(privateFolder, entry.name);
      if (!entry.isDirectory && IsSuiteTempPst(path, privateFolder, tempFolder)) files.insert(path);
    }
  }
  entries.clear();
  if (win::ListFolder(tempFolder, entries)) {
    for (const win::FolderEntry& entry : entries) {
      if (entry.isDirectory && IsTempPstFolderName(entry.name))
        files.insert(win::JoinPath(win::JoinPath(tempFolder, entry.name), kTempPstFileName));
    }
  }
  for (const std::string& path : files) {
    if (!named.contains(path) && IsLeftBehind(path)) RemoveTempPst(path, privateFolder);
  }
}

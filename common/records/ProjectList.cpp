#include "common/records/ProjectList.h"

#include <array>
#include <memory>
#include <string_view>

#include "common/StoreFiles.h"
#include "platform/archive/Archive.h"
#include "platform/win/Files.h"
#include "platform/win/Guid.h"
#include "platform/win/Protect.h"
#include "platform/win/Text.h"
#include "common/paths/PathFunctions.h"

namespace {

constexpr std::string_view kPrefix = kProtectedPasswordPrefix;

// The form the password takes in the file. An empty password has nothing to hide and stays empty,
// so a project without one can be saved even where no protection key can be made.
std::string ProtectPassword(const std::string& password) {
  if (password.empty()) return std::string();
  const std::string sealed = win::ProtectText(password);
  if (sealed.empty())
    throw CPasswordProtectException("The password could not be protected: " + win::GetLastProtectErrorText());
  return std::string(kPrefix) + sealed;
}

std::string UnprotectPassword(const std::string& stored) {
  if (stored.compare(0, kPrefix.size(), kPrefix) != 0) return stored;  // written in the clear before
  std::string plain;
  // Sealed for another user or damaged: the project then has no usable password, and a logon
  // with it fails in the open, rather than the whole project file failing to load.
  if (!win::UnprotectText(std::string_view(stored).substr(kPrefix.size()), plain)) plain.clear();
  return plain;
}

// The per-user secret that keys the names of the per-credentials caches. It lives sealed for the
// user beside the caches, made on first use.
constexpr std::size_t kCacheSecretSize = 32;

bool ReadCacheSecret(const std::string& path, std::string& secret) {
  std::string sealed;
  std::string errorText;
  if (!LoadStoreFile(path, [&](CArchive& ar) { ar >> sealed; }, errorText)) return false;
  return win::UnprotectText(sealed, secret) && secret.size() == kCacheSecretSize;
}

bool GetCacheSecret(std::string& secret) {
  const std::string path = win::JoinPath(GetMailboxListFolder(), ".cachekey");
  if (ReadCacheSecret(path, secret)) return true;

  // Missing, or sealed under a key this user no longer has: a new secret only makes the old
  // caches unreachable, which costs a fetch and nothing else.
  std::string fresh(kCacheSecretSize, '\0');
  win::FillRandom(fresh.data(), fresh.size());
  const std::string sealed = win::ProtectText(fresh);
  if (sealed.empty()) return false;
  std::string errorText;
  if (!SaveStoreFile(path, [&](CArchive& ar) { ar << sealed; }, errorText)) return false;
  // Another program may have made its own secret at the same moment; the file's is the one that counts.
  if (ReadCacheSecret(path, secret)) return true;
  secret = fresh;
  return true;
}

}  // namespace

void CopyProjectName(ST_PROJECT_NAME& target, const ST_PROJECT_NAME* source) {
  if (source != nullptr && source != &target) target = *source;
}

void StoreProjectName(const ST_PROJECT_NAME& record, CArchive& ar) {
  // Protected before anything of the record is written, so a failure leaves no half record.
  const std::string storedPassword = ProtectPassword(record.strPassword);
  ar << record.strProjectName << record.strProjectId << record.strServer << record.strUserName << storedPassword
     << record.strReserved6 << record.strMailboxListPath;
  ar << record.dtCreated << record.dtModified;
  ar << static_cast<uint8_t>(record.nAccountKind != 0 ? 1 : 0);
  ar << record.strReserved11 << record.strReserved12;
  ar << record.nReserved1 << record.nReserved2 << record.nReserved3 << record.nReserved4;
  ar << record.llReserved1 << record.llReserved2 << record.dReserved1 << record.dReserved2;
}

void LoadProjectName(ST_PROJECT_NAME& record, CArchive& ar) {
  std::string storedPassword;
  ar >> record.strProjectName >> record.strProjectId >> record.strServer >> record.strUserName >> storedPassword >>
      record.strReserved6 >> record.strMailboxListPath;
  record.strPassword = UnprotectPassword(storedPassword);
  ar >> record.dtCreated >> record.dtModified;
  uint8_t kind = 0;
  ar >> kind;
  record.nAccountKind = kind != 0 ? kProjectAccountSingleUser : kProjectAccountMultipleUsers;
  ar >> record.strReserved11 >> record.strReserved12;
  ar >> record.nReserved1 >> record.nReserved2 >> record.nReserved3 >> record.nReserved4;
  ar >> record.llReserved1 >> record.llReserved2 >> record.dReserved1 >> record.dReserved2;
}

void ProjectList::Reset() {
  projects.clear();
  header = ListFileHeader();
}

ST_PROJECT_NAME* ProjectList::FindProjectById(const std::string& identifier) const {
  const std::string key = win::ToLower(win::Trim(identifier));
  for (const auto& project : projects)
    if (win::ToLower(win::Trim(project->strProjectId)) == key) return project.get();
  return nullptr;
}

void SerializeProjectList(ProjectList& holder, CArchive& ar) {
  if (ar.IsStoring()) {
    SerializeListFileHeader(holder.header, ar);
    ar << static_cast<int32_t>(holder.projects.size());
    for (const auto& project : holder.projects) StoreProjectName(*project, ar);
    return;
  }
  LoadListFileHeader(holder.header, ar);
  int32_t count = 0;
  ar >> count;
  // Nothing is reserved for the count: a damaged count runs into the end of the file instead.
  for (int32_t i = 0; i < count; ++i) {
    auto project = std::make_unique<ST_PROJECT_NAME>();
    LoadProjectName(*project, ar);
    holder.projects.push_back(std::move(project));
  }
}

std::string GetProjectsFolder() { return CreateFolderChain(GetExeFolderPath(), "MMProjects"); }

std::string GetProjectListFilePath() { return GetProjectsFolder() + "/ProjectList.dat"; }

bool LoadProjectListFile(const std::string& path, ProjectList& holder, std::string& errorText) {
  return LoadStoreFile(path, [&](CArchive& ar) { SerializeProjectList(holder, ar); }, errorText);
}

bool SaveProjectListFile(const std::string& path, ProjectList& holder, std::string& errorText) {
  std::string protectFailure;
  const bool saved = SaveStoreFile(
      path,
      [&](CArchive& ar) {
        try {
          SerializeProjectList(holder, ar);
        } catch (const CPasswordProtectException& e) {
          protectFailure = e.GetErrorMessage();
          throw;
        }
      },
      errorText);
  if (!saved && !protectFailure.empty()) errorText = protectFailure;
  return saved;
}

std::string GetMailboxListFolder() { return CreateFolderChain(GetExeFolderPath(), "MBList"); }

std::string NewProjectMailboxListPath() {
  return GetMailboxListFolder() + "/" + ReplaceInvalidFileChars(CreateGUIDText()) + ".sml";
}

std::string BuildMailboxListCacheKey(const std::string& userName, const std::string& password) {
  std::string secret;
  if (!GetCacheSecret(secret)) return std::string();
  const win::Sha256Digest digest = win::HmacSha256(secret, userName + "\n" + password);
  return win::ToHex(digest);
}

std::string GetCredentialMailboxListPath(const std::string& userName, const std::string& password) {
  const std::string key = BuildMailboxListCacheKey(userName, password);
  if (key.empty()) return std::string();
  return GetMailboxListFolder() + "/" + key + ".sml";
}

#include "common/records/BackupDirectory.h"

#include "common/ExceptionText.h"
#include "common/StoreFiles.h"
#include "platform/archive/Archive.h"
#include "platform/win/Files.h"
#include "platform/win/Text.h"
#include "common/paths/PathFunctions.h"

namespace {

std::string Comparable(const std::string& text) { return win::ToLower(win::Trim(text)); }

}  // namespace

void StoreBackupDirectoryRecord(const ST_BACKUP_DIRECTORY_NAME& r, CArchive& ar) {
  ar << r.strName << r.strIdentifier << r.strPath << r.strReserved1 << r.strReserved2;
  ar << r.nReserved1 << r.nReserved2 << r.nReserved3 << r.nReserved4;
  ar << r.llReserved1 << r.llReserved2 << r.dReserved1 << r.dReserved2;
}

void LoadBackupDirectoryRecord(ST_BACKUP_DIRECTORY_NAME& r, CArchive& ar) {
  ar >> r.strName >> r.strIdentifier >> r.strPath >> r.strReserved1 >> r.strReserved2;
  ar >> r.nReserved1 >> r.nReserved2 >> r.nReserved3 >> r.nReserved4;
  ar >> r.llReserved1 >> r.llReserved2 >> r.dReserved1 >> r.dReserved2;
}

void CopyBackupDirectoryRecord(ST_INSERT_BACKUP_DIRECTORY_NAME& target, const ST_BACKUP_DIRECTORY_NAME* source) {
  if (source != nullptr) target.directory = *source;
}

std::string GetProjectsFolderPath() { return CreateOutputSubFolder(GetExeFolderPath(), "MMProjects"); }

std::string GetCatalogFilePath() { return GetProjectsFolderPath() + "/CEBD.dat"; }

bool CBackupDirectoryCatalog::Load(std::string& errorText) {
  const std::string path = GetCatalogFilePath();
  if (!win::PathExists(path)) return false;

  // Read in place, without sharing: a writer holding the file makes the open fail.
  return ReadArchiveFile(
      path,
      [&](CArchive& ar) {
        LoadListFileHeader(m_header, ar);
        int32_t count = 0;
        ar >> count;
        // Nothing is reserved for the count: a damaged count runs into the end of the file, and
        // the archive refuses any length the file cannot hold.
        for (int32_t i = 0; i < count; ++i) {
          auto entry = std::make_unique<ST_BACKUP_DIRECTORY_NAME>();
          LoadBackupDirectoryRecord(*entry, ar);
          m_entries.push_back(std::move(entry));
        }
      },
      errorText);
}

bool CBackupDirectoryCatalog::Save(std::string& errorText) {
  errorText.clear();
  return SaveStoreFile(
      GetCatalogFilePath(),
      [&](CArchive& ar) {
        SerializeListFileHeader(m_header, ar);
        ar << static_cast<int32_t>(m_entries.size());
        for (const auto& entry : m_entries) StoreBackupDirectoryRecord(*entry, ar);
      },
      errorText);
}

ST_BACKUP_DIRECTORY_NAME* CBackupDirectoryCatalog::FindByName(const std::string& name) const {
  const std::string wanted = Comparable(name);
  for (const auto& entry : m_entries)
    if (Comparable(entry->strName) == wanted) return entry.get();
  return nullptr;
}

ST_BACKUP_DIRECTORY_NAME* CBackupDirectoryCatalog::FindByPath(const std::string& path) const {
  const std::string wanted = Comparable(path);
  for (const auto& entry : m_entries)
    if (Comparable(entry->strPath) == wanted) return entry.get();
  return nullptr;
}

void CBackupDirectoryCatalog::Reset() {
  ReleaseEntries();
  m_header = ListFileHeader();
}

ST_BACKUP_DIRECTORY_NAME* CBackupDirectoryCatalog::AddEntry(std::unique_ptr<ST_BACKUP_DIRECTORY_NAME> entry) {
  if (!entry) return nullptr;
  m_entries.push_back(std::move(entry));
  return m_entries.back().get();
}

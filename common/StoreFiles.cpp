#include "common/StoreFiles.h"

#include <new>

#include "common/ExceptionText.h"
#include "platform/archive/Archive.h"
#include "platform/win/Files.h"
#include "common/paths/PathFunctions.h"

namespace {

constexpr std::size_t kArchiveBufferSize = 4096;

// Runs one step and turns its failure into the store's error text: memory and file failures
// describe themselves; any other failure (the end of a short file among them) has no text.
template <typename Step>
bool Guarded(Step&& step, std::string& errorText) {
  try {
    step();
    return true;
  } catch (const CMemoryException& e) {
    errorText = GetExceptionMessageText(e);
  } catch (const std::bad_alloc&) {
    errorText = GetExceptionMessageText(CMemoryException());
  } catch (const CFileException& e) {
    errorText = GetFileExceptionText(e);
  } catch (...) {
  }
  return false;
}

}  // namespace

std::string GetTempRWFolder() { return CreateFolderChain(GetExeFolderPath(), "TempRW"); }

bool DeleteFileIfPresent(const std::string& path) {
  if (path.empty() || !win::PathExists(path)) return false;
  return win::DeleteFile(path);
}

bool LoadStoreFile(const std::string& path, const std::function<void(CArchive&)>& serialize, std::string& errorText) {
  if (path.empty() || !win::PathExists(path)) return false;

  // A fresh name per load: two loads, also of two programs, never share a copy.
  const std::string copyPath = win::JoinPath(GetTempRWFolder(), CreateGUIDText() + ".dat");
  // A copy that broke off half way must not be read as if it were the file: without it, the open
  // below fails and reports why.
  if (!win::CopyFile(path, copyPath, false)) DeleteFileIfPresent(copyPath);

  const bool result = ReadArchiveFile(copyPath, serialize, errorText);
  DeleteFileIfPresent(copyPath);
  return result;
}

bool ReadArchiveFile(const std::string& path, const std::function<void(CArchive&)>& serialize, std::string& errorText) {
  errorText.clear();
  CFile file;
  CFileException openError;
  if (!file.Open(path, CFile::modeRead | CFile::shareExclusive, &openError)) {
    errorText = GetFileExceptionText(openError);
    return false;
  }
  const bool result = Guarded(
      [&] {
        CArchive ar(&file, CArchive::load, kArchiveBufferSize);
        serialize(ar);
        ar.Close();
      },
      errorText);
  // Only reading happened: a failing close cannot change what was read.
  Guarded([&] { file.Close(); }, errorText);
  file.Abort();
  return result;
}

bool ReadArchiveBytes(std::string_view bytes, const std::function<void(CArchive&)>& serialize, std::string& errorText) {
  errorText.clear();
  return Guarded(
      [&] {
        CArchive ar(bytes);
        serialize(ar);
      },
      errorText);
}

namespace {

bool SaveArchiveFile(const std::string& path, const std::function<void(CArchive&)>& serialize, std::string& errorText,
                     unsigned shareAndSync) {
  errorText.clear();
  CFile file;
  CFileException openError;
  if (!file.Open(path, CFile::modeCreate | CFile::modeWrite | CFile::modeAtomicReplace | shareAndSync, &openError)) {
    errorText = GetFileExceptionText(openError);
    return false;
  }
  bool result = Guarded(
      [&] {
        CArchive ar(&file, CArchive::store, kArchiveBufferSize);
        serialize(ar);
        ar.Close();
      },
      errorText);
  // The close puts the new content in place, so unlike a close after reading, its failure is
  // the save's failure.
  if (result) result = Guarded([&] { file.Close(); }, errorText);
  file.Abort();  // drops the temporary file of a save that did not complete
  return result;
}

}  // namespace

bool SaveStoreFile(const std::string& path, const std::function<void(CArchive&)>& serialize, std::string& errorText) {
  return SaveArchiveFile(path, serialize, errorText, CFile::shareExclusive);
}

bool SaveSingleWriterFile(const std::string& path, const std::function<void(CArchive&)>& serialize,
                          std::string& errorText, bool sync) {
  return SaveArchiveFile(path, serialize, errorText, CFile::shareDenyNone | (sync ? 0u : unsigned(CFile::modeNoSync)));
}

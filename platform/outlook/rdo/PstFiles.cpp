/*
 * Opens PST files so that sessions naming the same file, by whatever path, share one PstFile. A
 * path is first made canonical, then looked up in a process-wide registry of weak references; a
 * miss leads to creating the file if asked, opening it through the engine and registering the
 * result. The shared pointer handed out carries a deleter that closes the file and removes its
 * entry, waking openers that wait for it. One mutex covers lookup, opening and closing, so these
 * steps never overlap, even for different files.
 */
#include "platform/outlook/rdo/PstFiles.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <map>
#include <mutex>

#include "platform/outlook/pst/messaging/PropTags.h"
#include "platform/outlook/rdo/MapiErrors.h"
#include "platform/win/Files.h"

namespace rdo {

namespace {

// An entry whose file has expired stays until the file is closed: a new open of the same file
// waits for that, so that it never meets the old instance's lock on the file.
struct Registry {
  std::mutex lock;
  std::condition_variable closed;
  // Weak references, so the registry itself never keeps a file open. An entry is missing, live, or
  // expired while its deleter has yet to run.
  std::map<std::string, std::weak_ptr<PstFile>> files;
};

Registry& Files() {
  static Registry* registry = new Registry;  // never destroyed: sessions may end after static teardown
  return *registry;
}

// Starting with 50ull makes the whole product 64-bit; as plain int it would overflow.
std::atomic<uint64_t> sizeLimit{50ull * 1000 * 1000 * 1000};

// Fails when any part of the path is missing, and then leaves `out` untouched. With a null buffer
// realpath allocates the result, hence the free.
bool RealPath(const std::string& path, std::string& out) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return false;
  out = resolved;
  std::free(resolved);
  return true;
}

SCODE CodeOf(pst::OpenError why) {
  switch (why) {
    case pst::OpenError::kNotFound: return MAPI_E_NOT_FOUND;
    case pst::OpenError::kOst: return MAPI_E_NO_SUPPORT;
    case pst::OpenError::kLocked: return MAPI_E_NO_ACCESS;
    case pst::OpenError::kWrongPassword: return MAPI_E_LOGON_FAILED;
    default: return MAPI_E_CORRUPT_DATA;
  }
}

}  // namespace

PstFile::PstFile(std::shared_ptr<pst::PstStore> store, std::string canonicalPath, mapi::Bytes recordKey)
    : store_(std::move(store)), path_(std::move(canonicalPath)), recordKey_(std::move(recordKey)) {}

// A path that doesn't resolve is split at its last slash and only the folder is resolved. If
// /data/link points to /data/real, "/data/link/new.pst" gives "/data/real/new.pst".
bool CanonicalPstPath(const std::string& path, std::string& canonical, std::string& error) {
  if (path.empty()) {
    error = "No PST file was named";
    return false;
  }
  if (RealPath(path, canonical)) return true;
  const std::size_t slash = path.rfind('/');
  // "a.pst" is looked for in ".", "/a.pst" in "/", and "dir/a.pst" in "dir".
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string realFolder;
  if (name.empty() || name == "." || name == ".." || !RealPath(folder, realFolder) ||
      !win::IsExistingDirectory(realFolder)) {
    error = "The folder of the PST file does not exist: " + path;
    return false;
  }
  canonical = win::JoinPath(realFolder, name);
  return true;
}

std::shared_ptr<PstFile> OpenPstFile(const std::string& path, bool create, const std::string& displayName,
                                     const std::string& password, SCODE& code, std::string& error,
                                     bool reader, pst::FileFormat format) {
  code = S_OK;
  std::string canonical;
  if (!CanonicalPstPath(path, canonical, error)) {
    code = MAPI_E_NOT_FOUND;
    return nullptr;
  }
  Registry& registry = Files();
  std::shared_ptr<PstFile> open;  // outside the lock: letting it go may close the file
  // Declared after `open`, so it is released first on return. The deleter takes this same
  // non-recursive mutex and would deadlock if it ran while the guard held it.
  std::unique_lock guard(registry.lock);
  for (;;) {
    auto it = registry.files.find(canonical);
    if (it == registry.files.end()) break;
    open = it->second.lock();
    if (open) break;
    // Waiting releases the mutex, which lets the deleter in. The lookup then starts afresh, since
    // another waiter may have registered the file meanwhile.
    registry.closed.wait(guard);  // the last holder is closing it
  }
  if (open) {
    // A file already open is shared as it is: `create`, `reader` and `format` play no part, but
    // the password must still match.
    if (!open->PasswordMatches(password)) {
      code = MAPI_E_LOGON_FAILED;
      error = "The password of the PST file is not correct: " + path;
      guard.unlock();
      return nullptr;
    }
    return open;
  }
  std::string engineError;
  if (!win::PathExists(canonical)) {
    if (!create) {
      code = MAPI_E_NOT_FOUND;
      error = "The PST file does not exist: " + path;
      return nullptr;
    }
    // The new file is closed again after creation, then opened below like an existing one, so both
    // cases end with the engine's shared instance.
    win::Status created;
    std::unique_ptr<pst::PstStore> made = pst::PstStore::Create(
        canonical, displayName.empty() ? std::string(kDefaultPstDisplayName) : displayName, created, format);
    if (!made) {
      code = EngineFailureCode(created, MAPI_E_DISK_ERROR);
      error = "The PST file cannot be created: " + created.text;
      return nullptr;
    }
    if (!password.empty() && !made->SetPassword(password, engineError)) {
      // A file the caller wanted protected must not be left behind unprotected.
      std::string ignored;
      made->Close(ignored);
      made.reset();
      win::DeleteFile(canonical);
      code = MAPI_E_NO_SUPPORT;
      error = "The PST file cannot be protected with a password: " + engineError;
      return nullptr;
    }
    if (!made->Close(engineError)) {
      code = EngineFailureCode(made->ChangeFailure(), MAPI_E_DISK_ERROR);
      error = "The PST file cannot be created: " + engineError;
      return nullptr;
    }
  }
  // Every layer of the process shares the engine's one instance of the file.
  pst::OpenOptions options;
  // A file without write permission is opened read-only even when the caller did not ask for a
  // reader.
  options.writable = !reader && ::access(canonical.c_str(), W_OK) == 0;
  options.password = password;
  pst::OpenError why = pst::OpenError::kNone;
  std::shared_ptr<pst::PstStore> store = pst::PstStore::OpenShared(canonical, options, why, engineError);
  if (!store) {
    code = CodeOf(why);
    error = "The PST file cannot be opened: " + engineError;
    return nullptr;
  }
  mapi::PropertyMap props;
  mapi::Bytes recordKey;
  // A failed read, a missing property and one of another type all leave the key empty, and so end
  // in the error below.
  if (store->ReadStoreProperties(props, engineError)) {
    if (const mapi::PropValue* key = mapi::FindProp(props, mapi::PidTagRecordKey); key && key->Get<mapi::Bytes>()) {
      recordKey = *key->Get<mapi::Bytes>();
    }
  }
  if (recordKey.empty()) {
    code = MAPI_E_CORRUPT_DATA;
    error = "The PST file has no record key: " + path;
    return nullptr;
  }
  // The last holder closes the file under the registry's lock and then removes its entry.
  std::shared_ptr<PstFile> file(new PstFile(std::move(store), canonical, std::move(recordKey)),
                                [](PstFile* gone) {
                                  Registry& files = Files();
                                  std::lock_guard closing(files.lock);
                                  // Copied, because the path belongs to the object deleted next.
                                  const std::string key = gone->CanonicalPath();
                                  delete gone;
                                  auto it = files.files.find(key);
                                  if (it != files.files.end() && it->second.expired()) files.files.erase(it);
                                  files.closed.notify_all();
                                });
  // The loop above ended without an entry and the mutex was not released since, so this never
  // replaces a live file.
  registry.files[canonical] = file;
  return file;
}

uint64_t PstSizeLimit() { return sizeLimit.load(); }
void SetPstSizeLimit(uint64_t bytes) { sizeLimit.store(bytes); }

SCODE EngineFailureCode(const win::Status& failure, SCODE otherwise) {
  // The system error counts only for a lack of space: EFBIG gives MAPI_E_STORE_FULL, while ENOSPC
  // gives MAPI_E_NOT_ENOUGH_DISK.
  if (failure.failure != win::Failure::NoSpace) return otherwise;
  return failure.systemError == EFBIG ? MAPI_E_STORE_FULL : MAPI_E_NOT_ENOUGH_DISK;
}

}  // namespace rdo

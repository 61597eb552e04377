#pragma once
// The PST files open in this process: one engine instance per file, shared by every session that
// opens it (the engine serialises calls inside, and hands every layer of the process the same
// instance of a file), found by the file's canonical path. A file stays open while a session holds
// it and is closed (its tables written, its file unlocked) when the last holder lets it go.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/com/Types.h"
#include "platform/outlook/pst/messaging/PstStore.h"
#include "platform/win/Status.h"

namespace rdo {

// A new PST file's display name when the caller gives none.
inline constexpr std::string_view kDefaultPstDisplayName = "Personal Folders";

class PstFile {
 public:
  PstFile(std::shared_ptr<pst::PstStore> store, std::string canonicalPath, mapi::Bytes recordKey);
  ~PstFile() = default;
  PstFile(const PstFile&) = delete;
  PstFile& operator=(const PstFile&) = delete;

  pst::PstStore& Engine() { return *store_; }
  const std::string& CanonicalPath() const { return path_; }
  const mapi::Bytes& RecordKey() const { return recordKey_; }
  bool PasswordMatches(const std::string& password) const { return store_->PasswordMatches(password); }

  // Counts changes made through the object layer, so that collections know when to read again.
  uint64_t Generation() const { return generation_.load(); }
  void Changed() { generation_.fetch_add(1); }

 private:
  std::shared_ptr<pst::PstStore> store_;
  std::string path_;
  mapi::Bytes recordKey_;
  std::atomic<uint64_t> generation_{0};
};

// The file's canonical path (links and "." / ".." resolved; for a file that does not exist yet,
// its folder's). False when the folder does not exist.
bool CanonicalPstPath(const std::string& path, std::string& canonical, std::string& error);

// The open file at that path, opened (or, when missing and `create` is set, created in `format`
// with the display name; "Personal Folders" when empty) if no session has it open yet. On failure
// `code` holds the MAPI code of the failure and `error` says why. With `reader` a file this process
// does not hold yet is opened read-only: no writer's lock is taken and nothing in it changes. A file
// that exists is opened in its own format, Unicode or ANSI.
std::shared_ptr<PstFile> OpenPstFile(const std::string& path, bool create, const std::string& displayName,
                                     const std::string& password, SCODE& code, std::string& error,
                                     bool reader = false, pst::FileFormat format = pst::FileFormat::kUnicode);

// The most bytes a PST file may grow to: a save that would pass it fails with MAPI_E_STORE_FULL.
// 50 GB by default, as the platform's Unicode PST files; tests set a small one. An ANSI file stops
// at its own largest size (pst::PstStore::LargestFileSize) when that is smaller.
uint64_t PstSizeLimit();
void SetPstSizeLimit(uint64_t bytes);

// The code of an engine failure by its kind (the engine's ChangeFailure, or what Create said):
// MAPI_E_STORE_FULL for a file at the file system's largest size (the next file of a split has
// room), MAPI_E_NOT_ENOUGH_DISK for another lack of space (a full disk or quota), else `otherwise`.
SCODE EngineFailureCode(const win::Status& failure, SCODE otherwise);

}  // namespace rdo

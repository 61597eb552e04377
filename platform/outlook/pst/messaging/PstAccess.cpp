// Opening stores with options, and the store's password.
//
// Opening goes in steps that leave the file untouched until the caller is admitted: the node
// database is opened (for writing: locked, but with its maps not yet loaded or rebuilt), the
// store's nodes are read and its password checked, and only then is the file readied for
// writing and a store that was not closed cleanly repaired. So every refused open leaves the
// file's bytes (and its modification time) as they were.
//
// The password: PidTagPstPassword on the message store holds the CRC-32 of the password (the
// file format's own CRC, over the password's 8-bit text in the store's code page); 0 or no value
// means none. The content is not encrypted: the check only keeps out who does not know it, as
// Outlook's does.
#include <memory>
#include <string>

#include "platform/outlook/pst/ltp/PropertyContext.h"
#include "platform/outlook/pst/messaging/MessageNode.h"
#include "platform/outlook/pst/messaging/PropTags.h"
#include "platform/outlook/pst/messaging/PstStore.h"
#include "platform/outlook/pst/messaging/StoreLayout.h"
#include "platform/outlook/pst/ndb/NdbFile.h"

namespace pst {

namespace {

OpenError FromNdb(NdbOpenError why) {
  switch (why) {
    case NdbOpenError::kNone: return OpenError::kNone;
    case NdbOpenError::kNotFound: return OpenError::kNotFound;
    case NdbOpenError::kNotPst:
    case NdbOpenError::kUnsupported: return OpenError::kNotPst;
    case NdbOpenError::kOst: return OpenError::kOst;
    case NdbOpenError::kTruncated: return OpenError::kTruncated;
    case NdbOpenError::kDamaged:
    case NdbOpenError::kChangedWhileOpening: return OpenError::kDamaged;
    case NdbOpenError::kLocked: return OpenError::kLocked;
  }
  return OpenError::kDamaged;
}

// The value PidTagPstPassword holds for a password; 0 for none.
bool PasswordChecksum(const std::string& password, uint32_t codePage, uint32_t& checksum, std::string& error) {
  checksum = 0;
  if (password.empty()) return true;
  std::string bytes;
  if (!Utf8ToString8(password, codePage, bytes, error)) return false;
  checksum = ComputeCrc(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  return true;
}

}  // namespace

std::unique_ptr<PstStore> PstStore::Open(const std::string& path, const OpenOptions& options, OpenError& why,
                                         std::string& error) {
  // A reader takes no lock: what it reads while opening is the last commit, unless the writer
  // commits twice meanwhile and reuses pages of that commit. Such an open is no damage: it is
  // tried again, and only a file that fails without having changed is called damaged.
  constexpr int kAttempts = 8;
  for (int attempt = 1;; ++attempt) {
    bool changedUnder = false;
    auto store = OpenOnce(path, options, why, error, changedUnder);
    if (store || options.writable || why != OpenError::kDamaged || !changedUnder) return store;
    if (attempt == kAttempts) {
      error = "the file was changed by its writer while it was opened here; open it again (" + error + ")";
      return nullptr;
    }
  }
}

std::unique_ptr<PstStore> PstStore::OpenOnce(const std::string& path, const OpenOptions& options, OpenError& why,
                                             std::string& error, bool& changedUnder) {
  why = OpenError::kNone;
  changedUnder = false;
  NdbOpenOptions ndbOptions;
  ndbOptions.writable = options.writable;
  ndbOptions.deferWriteSetup = true;
  ndbOptions.openFile = options.openFile;
  NdbOpenError ndbWhy = NdbOpenError::kNone;
  auto ndb = NdbFile::Open(path, ndbOptions, ndbWhy, error);
  if (!ndb) {
    why = FromNdb(ndbWhy);
    changedUnder = ndbWhy == NdbOpenError::kChangedWhileOpening;
    return nullptr;
  }
  // A file whose last writer did not close it may hold messages its folders' contents tables do
  // not list yet; the header says so until the maps are made valid again below.
  const bool unclosed = ndb->GetHeader().root.fAMapValid == static_cast<uint8_t>(AMapState::kInvalid);
  std::unique_ptr<PstStore> store(new PstStore());
  store->ndb_ = std::move(ndb);
  store->KeepRoomForClose();
  auto refuse = [&](OpenError kind) -> std::unique_ptr<PstStore> {
    why = kind;
    changedUnder = store->ndb_->ChangedSinceOpen();
    std::string ignored;
    store->ndb_->Close(ignored);
    store->closed_ = true;
    return nullptr;
  };
  // Everything Load reads, read before anything is written.
  if (!store->Load(false, error)) return refuse(OpenError::kDamaged);
  PropertyMap props;
  if (!store->ReadProps(NID_MESSAGE_STORE, props, error)) {
    error = "the message store: " + error;
    return refuse(OpenError::kDamaged);
  }
  const uint32_t stored = static_cast<uint32_t>(GetLong(props, PidTagPstPassword));
  store->passwordChecksum_ = stored;
  if (stored != 0) {
    uint32_t given = 0;
    std::string ignored;
    if (!PasswordChecksum(options.password, store->codePage_, given, ignored) || given != stored) {
      error = options.password.empty() ? "the file is protected by a password, and none was given"
                                       : "the file is protected by a password, and the one given is not it";
      return refuse(OpenError::kWrongPassword);
    }
  }
  if (options.writable && !store->ndb_->PrepareForWriting(error)) {
    error = "the file cannot be written: " + error;
    return refuse(OpenError::kDamaged);
  }
  if (unclosed) {
    if (store->ndb_->Writable()) {
      if (!store->RebuildStaleFolders(error)) {
        error = "the folders of a file that was not closed cannot be repaired: " + error;
        return refuse(OpenError::kDamaged);
      }
    } else {
      store->stale_ = true;
    }
  }
  return store;
}

bool PstStore::IsAnsi() const {
  std::lock_guard lock(mutex_);
  return ndb_ && ndb_->Format() == FileFormat::kAnsi;
}

std::string PstStore::LargestFileSizeText() { return NdbFile::AnsiLimitText(); }

uint64_t PstStore::LargestFileSize() const {
  // Asked before every add: a Unicode file (its format is fixed once loaded) has no limit, and the
  // answer needs no turn at the store's lock behind another thread's commit.
  if (format_ != FileFormat::kAnsi) return UINT64_MAX;
  std::lock_guard lock(mutex_);
  return ndb_ ? ndb_->LargestFileSize() : UINT64_MAX;
}

bool PstStore::HasPassword() const {
  std::lock_guard lock(mutex_);
  return hasPassword_;
}

bool PstStore::SetPassword(const std::string& password, std::string& error) {
  std::lock_guard lock(mutex_);
  if (!CheckOpen(true, error)) return false;
  uint32_t checksum = 0;
  if (!PasswordChecksum(password, codePage_, checksum, error)) return false;
  // A password whose checksum happens to be 0 would read as "no password" and let anyone in.
  if (!password.empty() && checksum == 0) {
    error = "this password cannot be used (choose another one)";
    return false;
  }
  PropertyMap props;
  if (!ReadProps(NID_MESSAGE_STORE, props, error)) {
    error = "the message store: " + error;
    return false;
  }
  if (checksum == 0) {
    props.erase(PidTagPstPassword);
  } else {
    props[PidTagPstPassword] = PropValue::Long(static_cast<int32_t>(checksum));
  }
  NodeEntry entry;
  NodeContent pc;
  if (!ndb_->FindNode(NID_MESSAGE_STORE, entry, error) || !WritePropertyContext(props, pc, error, writeOptions_) ||
      !ndb_->PutNode(NID_MESSAGE_STORE, entry.parentNid, pc, error) || !ndb_->Commit(error)) {
    error = "the password cannot be saved: " + error;
    return false;
  }
  hasPassword_ = checksum != 0;
  passwordChecksum_ = checksum;
  return true;
}

bool PstStore::PasswordMatches(const std::string& password) const {
  std::lock_guard lock(mutex_);
  if (!hasPassword_) return true;
  uint32_t given = 0;
  std::string ignored;
  return PasswordChecksum(password, codePage_, given, ignored) && given == passwordChecksum_;
}

}  // namespace pst

/*
 * Seals and opens byte strings with a key kept in a file of the user's configuration folder, and
 * computes SHA-256 and HMAC-SHA-256 digests. Sealing and opening both load the key first: LoadKey
 * reads and checks the file, has it made when it is missing, then reads it back. The key is held
 * in a local Key for one call and not cached between calls. The text forms wrap the byte forms in
 * base64. A failure leaves its reason in a per-thread string that the thread's next call may
 * clear, so it must be fetched straight after the failed call.
 */
#include "platform/win/Protect.h"

#include "platform/win/Codec.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/win/Files.h"
#include "platform/win/Guid.h"
#include "platform/win/Settings.h"
#include "platform/win/UniqueFd.h"

namespace win {

namespace {

constexpr std::size_t kKeySize = 32;
// A sealed blob is 4 + 12 + 16 = 32 bytes longer than its text. These sizes are part of the stored
// form: changing one makes existing blobs unreadable.
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
// Marks a blob of this scheme and version; it is also authenticated, as additional data.
constexpr uint8_t kMagic[4] = {'Q', 'V', 'P', '1'};
constexpr std::size_t kMagicSize = sizeof(kMagic);
constexpr const char* kKeyFileName = "protect.key";

// One per thread, so a failure in one thread cannot replace the text another is about to fetch.
thread_local std::string t_lastError;

void Fail(std::string text) { t_lastError = std::move(text); }

// A key that wipes itself when it goes out of scope.
struct Key {
  uint8_t bytes[kKeySize] = {};
  Key() = default;
  // No copies, so the destructor wipes the one place where the struct holds the key.
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  ~Key() { OPENSSL_cleanse(bytes, sizeof(bytes)); }
};

struct CipherCtxDeleter {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter>;

// LoadKey makes a new key only for missing. A refused file is left as it is, since blobs sealed
// under its key could not be opened with a new one.
enum class KeyRead { ok, missing, refused };

KeyRead ReadKeyFile(const std::string& path, Key& key) {
  // Not blocking: a FIFO in the key's place must not hold its reader up (it is refused below).
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) {
    const int err = errno;
    if (err == ENOENT) return KeyRead::missing;
    if (err == ELOOP) {
      Fail("the key file " + path + " is a link; it is not used");
    } else {
      Fail("the key file " + path + " cannot be opened: " + ErrnoText(err));
    }
    return KeyRead::refused;
  }
  struct stat st {};
  // Examined through the open descriptor, not the path, so the checks hold for the very file that
  // is read below, even if the name is replaced meanwhile.
  if (::fstat(fd.get(), &st) != 0) {
    Fail("the key file " + path + " cannot be examined: " + ErrnoText(errno));
    return KeyRead::refused;
  }
  if (!S_ISREG(st.st_mode)) {
    Fail("the key file " + path + " is not a regular file; it is not used");
    return KeyRead::refused;
  }
  // A key that another user owns or that others may read or change protects nothing.
  if (st.st_uid != ::geteuid()) {
    Fail("the key file " + path + " belongs to another user; it is not used");
    return KeyRead::refused;
  }
  // A single group or other bit is enough to refuse: 0640 & 077 is 040, while 0600 & 077 is 0 and
  // passes.
  if ((st.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof(mode), "%04o", static_cast<unsigned>(st.st_mode & 07777));
    Fail("the key file " + path + " can be read or written by others (mode " + mode + "); it is not used");
    return KeyRead::refused;
  }
  if (st.st_size != static_cast<off_t>(kKeySize)) {
    Fail("the key file " + path + " is damaged (wrong size); it is not used");
    return KeyRead::refused;
  }
  std::size_t got = 0;
  // A read may return fewer bytes than asked for, so this goes on until 32 are in. Zero means the
  // file shrank after the size check, and counts as a failure.
  while (got < kKeySize) {
    const ssize_t n = ::read(fd.get(), key.bytes + got, kKeySize - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Fail("the key file " + path + " cannot be read");
      return KeyRead::refused;
    }
    got += static_cast<std::size_t>(n);
  }
  return KeyRead::ok;
}

bool WriteAll(int fd, const uint8_t* data, std::size_t size) {
  // A write may take only part of the data, so the pointer and the size move on by what was taken.
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Writes a new key to a private temporary file and links it into place. link() never replaces a
// file, so when two processes make a key at once only one key lands and both go on to read it.
bool CreateKeyFile(const std::string& folder, const std::string& path) {
  if (!CreatePrivateFolderPath(folder)) {
    Fail("the folder " + folder + " cannot be created: " + ErrnoText(errno));
    return false;
  }
  uint8_t tag[8];
  FillRandom(tag, sizeof(tag));
  const std::string temp = path + "." + ToHex(tag) + ".tmp";
  {
    UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0) {
      Fail("the key file " + temp + " cannot be created: " + ErrnoText(errno));
      return false;
    }
    // This key only fills the file. LoadKey reads back whatever ended up at the path, which may be
    // another process's key.
    Key key;
    FillRandom(key.bytes, sizeof(key.bytes));
    // The umask can strip bits from the mode given to open, so fchmod sets it again. The bytes are
    // flushed before link gives them their final name, so that name does not appear on a
    // half-written key.
    const bool written =
        ::fchmod(fd.get(), 0600) == 0 && WriteAll(fd.get(), key.bytes, sizeof(key.bytes)) && ::fsync(fd.get()) == 0;
    if (!written) {
      Fail("the key file " + temp + " cannot be written: " + ErrnoText(errno));
      ::unlink(temp.c_str());
      return false;
    }
  }
  // EEXIST counts as success: another key got there first, and this one goes away with its
  // temporary name.
  const bool linked = ::link(temp.c_str(), path.c_str()) == 0 || errno == EEXIST;
  // Kept now because the unlink below may change errno.
  const int linkError = errno;
  ::unlink(temp.c_str());
  if (!linked) {
    Fail("the key file " + path + " cannot be created: " + ErrnoText(linkError));
    return false;
  }
  // Losing the key would lose every stored password: make the new name durable too.
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return true;
}

bool LoadKey(Key& key) {
  const std::string folder = GetUserConfigFolder();
  const std::string path = JoinPath(folder, kKeyFileName);
  // A first use takes two passes: one finds the file missing and makes it, the next reads it. The
  // third allows for a file that vanished in between.
  for (int attempt = 0; attempt < 3; ++attempt) {
    switch (ReadKeyFile(path, key)) {
      case KeyRead::ok:
        return true;
      case KeyRead::refused:
        return false;
      case KeyRead::missing:
        if (!CreateKeyFile(folder, path)) return false;
        break;
    }
  }
  Fail("the key file " + path + " keeps disappearing");
  return false;
}

}  // namespace

std::vector<uint8_t> ProtectData(std::string_view plain) {
  t_lastError.clear();
  // Leaves room for the 32 added bytes: the longest text, INT_MAX - 64, gives a blob of INT_MAX -
  // 32, within the limit in UnprotectData. The casts to int below rely on this.
  if (plain.size() > static_cast<std::size_t>(INT_MAX) - 64) {
    Fail("the data is too long to protect");
    return {};
  }
  Key key;
  if (!LoadKey(key)) return {};
  // For a text of 10 bytes the blob has 42: magic at 0, nonce at 4, ciphertext at 16, tag at 26.
  std::vector<uint8_t> blob(kMagicSize + kNonceSize + plain.size() + kTagSize);
  std::memcpy(blob.data(), kMagic, kMagicSize);
  uint8_t* nonce = blob.data() + kMagicSize;
  uint8_t* cipher = nonce + kNonceSize;
  uint8_t* tag = cipher + plain.size();
  // A fresh random nonce for every call: GCM must never see one nonce twice under one key.
  FillRandom(nonce, kNonceSize);
  CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  // The order matters: the cipher is chosen first, then the nonce length, and only then are key
  // and nonce set. An update with a null output feeds the magic in as additional data.
  bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) == 1 &&
            EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes, nonce) == 1 &&
            EVP_EncryptUpdate(ctx.get(), nullptr, &len, kMagic, static_cast<int>(kMagicSize)) == 1;
  if (ok && !plain.empty()) {
    ok = EVP_EncryptUpdate(ctx.get(), cipher, &len, reinterpret_cast<const uint8_t*>(plain.data()),
                           static_cast<int>(plain.size())) == 1 &&
         static_cast<std::size_t>(len) == plain.size();
  }
  // The tag can be fetched only after the final call. GCM has no padding, so that call adds no
  // bytes.
  ok = ok && EVP_EncryptFinal_ex(ctx.get(), tag, &len) == 1 &&
       EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), tag) == 1;
  if (!ok) {
    Fail("the data cannot be protected (cipher failure)");
    return {};
  }
  return blob;
}

bool UnprotectData(const std::vector<uint8_t>& blob, std::string& plain) {
  t_lastError.clear();
  plain.clear();
  // 32 bytes is the blob of an empty text. Anything shorter would make the subtraction for
  // cipherSize wrap around.
  if (blob.size() < kMagicSize + kNonceSize + kTagSize || std::memcmp(blob.data(), kMagic, kMagicSize) != 0) {
    Fail("the protected data is not in a known form");
    return false;
  }
  if (blob.size() > static_cast<std::size_t>(INT_MAX)) {
    Fail("the protected data is too long");
    return false;
  }
  Key key;
  if (!LoadKey(key)) return false;
  const uint8_t* nonce = blob.data() + kMagicSize;
  const uint8_t* cipher = nonce + kNonceSize;
  const std::size_t cipherSize = blob.size() - kMagicSize - kNonceSize - kTagSize;
  const uint8_t* tag = cipher + cipherSize;
  // A copy, because the control call takes a pointer to non-const data and the blob is const.
  uint8_t expectedTag[kTagSize];
  std::memcpy(expectedTag, tag, kTagSize);

  // Decrypted into a local string, so the caller's `plain` stays empty unless the tag matches.
  std::string out(cipherSize, '\0');
  CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) == 1 &&
            EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes, nonce) == 1 &&
            EVP_DecryptUpdate(ctx.get(), nullptr, &len, kMagic, static_cast<int>(kMagicSize)) == 1;
  if (ok && cipherSize > 0) {
    ok = EVP_DecryptUpdate(ctx.get(), reinterpret_cast<uint8_t*>(out.data()), &len, cipher,
                           static_cast<int>(cipherSize)) == 1 &&
         static_cast<std::size_t>(len) == cipherSize;
  }
  // The expected tag must be set before the final call, which compares it.
  ok = ok && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), expectedTag) == 1;
  // The tag is checked here; until it passes, the output is not to be trusted or kept.
  uint8_t finalBlock[16];
  ok = ok && EVP_DecryptFinal_ex(ctx.get(), finalBlock, &len) == 1;
  if (!ok) {
    OPENSSL_cleanse(out.data(), out.size());
    Fail("the protected data cannot be opened: it was changed, or protected with another key");
    return false;
  }
  plain.swap(out);
  return true;
}

std::string ProtectText(std::string_view plain) {
  const std::vector<uint8_t> blob = ProtectData(plain);
  return blob.empty() ? std::string() : Base64Encode(blob);
}

bool UnprotectText(std::string_view text, std::string& plain) {
  // Cleared here too, since text that is not base64 returns before UnprotectData would do it.
  plain.clear();
  std::vector<uint8_t> blob;
  if (!Base64Decode(text, blob)) {
    t_lastError = "the protected text is not in a known form";
    return false;
  }
  return UnprotectData(blob, plain);
}

std::string GetLastProtectErrorText() { return t_lastError; }

Sha256Digest Sha256(const void* data, std::size_t size) {
  Sha256Digest digest{};
  unsigned int len = 0;
  static const uint8_t kEmpty = 0;
  // An empty view may carry a null pointer, so a valid address is passed with size 0.
  if (EVP_Digest(size ? data : &kEmpty, size, digest.data(), &len, EVP_sha256(), nullptr) != 1) {
    // Only a broken crypto library gets here; a wrong digest would silently mismatch everywhere.
    std::abort();
  }
  return digest;
}

Sha256Digest Sha256(std::string_view data) { return Sha256(data.data(), data.size()); }

Sha256Digest HmacSha256(std::span<const uint8_t> key, std::span<const uint8_t> data) {
  Sha256Digest digest{};
  unsigned int len = 0;
  static const uint8_t kEmpty = 0;
  // HMAC takes the key length as an int, so a longer key must stop here and not be cut by the
  // cast.
  if (key.size() > static_cast<std::size_t>(INT_MAX) ||
      HMAC(EVP_sha256(), key.empty() ? &kEmpty : key.data(), static_cast<int>(key.size()),
           data.empty() ? &kEmpty : data.data(), data.size(), digest.data(), &len) == nullptr) {
    std::abort();
  }
  return digest;
}

Sha256Digest HmacSha256(std::string_view key, std::string_view data) {
  return HmacSha256(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(key.data()), key.size()),
                    std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
}

}  // namespace win

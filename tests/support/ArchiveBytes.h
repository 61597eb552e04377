#pragma once
// Expected bytes of the archive encoding, written out by hand so that a test states a file's
// layout independently of the code that writes it; and a private user configuration folder for
// tests that protect passwords.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/Text.h"
#include "platform/win/Settings.h"
#include "tests/support/TestSupport.h"

namespace testing_support {

class ArchiveByteWriter {
 public:
  using Bytes = std::vector<uint8_t>;

  // The UTF-16 form every writer of the suite uses.
  ArchiveByteWriter& Str(std::string_view utf8) {
    const std::u16string units = win::Utf8ToUtf16(utf8);
    Raw({0xFF, 0xFE, 0xFF});
    if (units.size() < 255) {
      U8(static_cast<uint8_t>(units.size()));
    } else {
      U8(0xFF);
      Le(static_cast<uint16_t>(units.size()));
    }
    for (char16_t u : units) Le(static_cast<uint16_t>(u));
    return *this;
  }
  // The older one-byte form: a length byte and Windows-1252 characters.
  ArchiveByteWriter& Str8(std::string_view bytes) {
    U8(static_cast<uint8_t>(bytes.size()));
    for (char c : bytes) U8(static_cast<uint8_t>(c));
    return *this;
  }
  ArchiveByteWriter& EmptyStrings(int count) {
    for (int i = 0; i < count; ++i) Str("");
    return *this;
  }
  ArchiveByteWriter& U8(uint8_t v) { return Raw({v}); }
  ArchiveByteWriter& Flag(bool v) { return U8(v ? 1 : 0); }
  ArchiveByteWriter& I32(int32_t v) { return Le(static_cast<uint32_t>(v)); }
  ArchiveByteWriter& I64(int64_t v) { return Le(static_cast<uint64_t>(v)); }
  ArchiveByteWriter& F64(double v) {
    uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    return Le(bits);
  }
  // A date with status: the 32-bit status, then the 8-byte date.
  ArchiveByteWriter& Date(int32_t status, double date) { return I32(status).F64(date); }
  ArchiveByteWriter& Zeros(std::size_t count) {
    bytes_.insert(bytes_.end(), count, 0);
    return *this;
  }
  // An empty list-file header: two empty strings, four 32-bit and four 8-byte zeros.
  ArchiveByteWriter& EmptyHeader() { return EmptyStrings(2).Zeros(16 + 32); }
  ArchiveByteWriter& Raw(std::initializer_list<uint8_t> bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  const Bytes& bytes() const { return bytes_; }

 private:
  template <typename T>
  ArchiveByteWriter& Le(T v) {
    for (std::size_t i = 0; i < sizeof(T); ++i) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  Bytes bytes_;
};

// Points XDG_CONFIG_HOME at a private folder (so the protection key is the test's own) for the
// life of the object.
class ConfigHomeScope : public FolderVariableScope {
 public:
  ConfigHomeScope() : FolderVariableScope("XDG_CONFIG_HOME") {}

  // Sends the sign-ins of a mail domain to a closed port on loopback (through the account
  // settings of this private configuration), so that a program under test never reaches for a
  // real server and fails at once.
  void KeepMailOnLoopback(const std::string& domain) const {
    win::SettingsFile settings("ImapAccounts");
    settings.WriteString("@" + domain, "Server", "127.0.0.1");
    settings.WriteString("@" + domain, "Port", "1");
    settings.WriteString("@" + domain, "Security", "none");
  }
};

}  // namespace testing_support

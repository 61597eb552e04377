#pragma once
// Protection of stored passwords, and the hashes the suite uses.
//
// Protected data is sealed with AES-256-GCM under a random per-user key kept in
// "<configuration folder>/protect.key" (see GetUserConfigFolder; looked up at each call). The key
// file is made on first use with mode 0600 and is refused when it is not the user's own or when
// anyone else may read or write it. A blob is: 4-byte magic, 12-byte nonce, ciphertext, 16-byte tag.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/Codec.h"  // ToHex, which callers of the digests use

namespace win {

// An empty result means failure (GetLastProtectErrorText says why); a sealed blob is never empty.
std::vector<uint8_t> ProtectData(std::string_view plain);
// False on a wrong key, a changed byte, a short or foreign blob; `plain` is then left empty.
bool UnprotectData(const std::vector<uint8_t>& blob, std::string& plain);

// The same as base64 text, to fit a string field of a file; empty on failure.
std::string ProtectText(std::string_view plain);
bool UnprotectText(std::string_view text, std::string& plain);

// Why the calling thread's last protect or unprotect failed; never holds any protected content.
std::string GetLastProtectErrorText();

using Sha256Digest = std::array<uint8_t, 32>;

Sha256Digest Sha256(const void* data, std::size_t size);
Sha256Digest Sha256(std::string_view data);
Sha256Digest HmacSha256(std::span<const uint8_t> key, std::span<const uint8_t> data);
Sha256Digest HmacSha256(std::string_view key, std::string_view data);

}  // namespace win

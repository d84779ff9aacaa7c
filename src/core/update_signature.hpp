#pragma once
// Update packages are signed in the minisign format: Ed25519 over the BLAKE2b-512 hash of the file
// ("ED") or over the file itself ("Ed"), plus a global signature over the signature and its trusted
// comment. Keys and signatures arrive as the standard Base64 of their whole minisign text.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace quorv {

struct UpdatePublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// Reads the configured key: Base64 of "untrusted comment: ...\n" + base64("Ed" + id + key) + "\n".
Result<UpdatePublicKey> parse_update_public_key(std::string_view base64_text);

// Checks `data` against `signature` (Base64 of the whole .minisig text). Any mismatch, a foreign
// key id or a malformed signature is an error; success means the package may be installed.
Status verify_update_signature(const UpdatePublicKey& key, std::string_view signature,
                               std::string_view data);

}  // namespace quorv

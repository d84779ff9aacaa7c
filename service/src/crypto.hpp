#pragma once
// Random tokens, digests and password hashes, all from libsodium.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorv::service {

// Initialises libsodium; call once before anything else here. Returns false when it cannot start.
bool init_crypto();

// A URL-safe random token of `bytes` random bytes (Base64 without padding).
std::string random_token(std::size_t bytes = 32);
// Lower-case hexadecimal of `bytes` random bytes.
std::string random_hex(std::size_t bytes);

// Tokens are stored only as this digest, so a copied database holds no usable token.
std::string sha256_hex(std::string_view data);

// Argon2id in libsodium's self-describing string form; empty when hashing ran out of memory.
std::string hash_password(std::string_view password);
bool verify_password(const std::string& stored_hash, std::string_view password);

std::string base64_encode(const std::uint8_t* data, std::size_t size);
inline std::string base64_encode(std::string_view data) {
  return base64_encode(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
}
// Standard Base64 (with padding, whitespace ignored); false on malformed input.
bool base64_decode(std::string_view text, std::vector<std::uint8_t>& out);

std::string hex_encode(const std::uint8_t* data, std::size_t size, bool upper = false);

}  // namespace quorv::service

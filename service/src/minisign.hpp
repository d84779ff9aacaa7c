#pragma once
// The minisign key and signature formats (Ed25519, BLAKE2b-512 prehashed "ED" signatures), which
// the desktop program's update check verifies. Texts may be given as they are or as the standard
// Base64 of the whole text, the form the program's configuration and the release description carry.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorv::service::minisign {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct SecretKey {
  KeyId key_id{};
  std::array<std::uint8_t, 64> key{};  // libsodium layout: seed followed by the public key
  PublicKey public_key() const;
};

SecretKey generate();

// "untrusted comment: minisign public key: <KEYID>\n<base64>\n"
std::string public_key_text(const PublicKey& key);
// An unencrypted minisign secret key file (no KDF), checksummed like minisign's own.
std::string secret_key_text(const SecretKey& key);

// The standard Base64 of a whole text, as stored in configuration and release descriptions.
std::string to_base64_text(std::string_view text);

template <class T>
struct Parsed {
  std::optional<T> value;
  std::string error;
};

Parsed<PublicKey> parse_public_key(std::string_view text_or_base64);
Parsed<SecretKey> parse_secret_key(std::string_view text);

// A complete .minisig text over `data`.
std::string sign(const SecretKey& key, std::string_view data, std::string_view trusted_comment);

struct Verification {
  bool ok = false;
  std::string error;            // why it failed
  std::string trusted_comment;  // when ok
};
Verification verify(const PublicKey& key, std::string_view data,
                    std::string_view signature_text_or_base64);

}  // namespace quorv::service::minisign

/*
 * Reads and writes minisign key and signature texts with libsodium. Each key or signature is a
 * Base64 byte blob after an "untrusted comment:" line, and the blob starts with a two-byte
 * algorithm tag and the 8-byte key id. sign hashes the data with BLAKE2b-512, signs that digest
 * with Ed25519 under the tag "ED", and then signs the signature bytes plus the trusted comment as
 * a global signature. verify checks both signatures and also accepts "Ed" signatures made over the
 * raw data. Text inputs go through unwrap_text, so the caller may pass the text itself or the
 * Base64 of the whole text.
 */
#include "minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "crypto.hpp"

namespace quorv::service::minisign {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";
// The 158 bytes are three 2-byte tags (signature, KDF and checksum algorithm), a 32-byte salt,
// 8-byte opslimit, 8-byte memlimit, 8-byte key id, the 64-byte secret key and a 32-byte checksum.
constexpr std::size_t kSecretKeyBytes = 2 + 2 + 2 + 32 + 8 + 8 + 8 + 64 + 32;

std::string key_id_hex(const KeyId& id) {
  // minisign prints the id as a little-endian 64-bit number in upper-case hexadecimal.
  KeyId reversed = id;
  // Bytes 01 02 … 08 print as "0807060504030201".
  std::reverse(reversed.begin(), reversed.end());
  return hex_encode(reversed.data(), reversed.size(), true);
}

// Trailing '\r' is dropped so CRLF texts split the same way as LF texts; a final newline adds no
// empty last line, empty text gives no lines, and empty lines in between are kept.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Accepts the text itself or the Base64 of the whole text.
std::optional<std::string> unwrap_text(std::string_view input) {
  // Surrounding whitespace is trimmed first so a pasted text with a leading newline still matches
  // the comment prefix.
  while (!input.empty() && std::isspace(static_cast<unsigned char>(input.front())))
    input.remove_prefix(1);
  while (!input.empty() && std::isspace(static_cast<unsigned char>(input.back())))
    input.remove_suffix(1);
  if (input.starts_with(kUntrusted)) return std::string(input);
  std::vector<std::uint8_t> raw;
  // Anything without the prefix is tried as Base64, and the decoded text must carry the prefix
  // too, or the result is nullopt.
  if (!base64_decode(input, raw)) return std::nullopt;
  std::string text(raw.begin(), raw.end());
  if (!text.starts_with(kUntrusted)) return std::nullopt;
  return text;
}

// An unkeyed 64-byte BLAKE2b digest; "ED" signatures sign this digest in place of the data.
std::array<std::uint8_t, 64> prehash(std::string_view data) {
  std::array<std::uint8_t, 64> digest{};
  crypto_generichash(digest.data(), digest.size(),
                     reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
  return digest;
}

}  // namespace

PublicKey SecretKey::public_key() const {
  PublicKey pk;
  pk.key_id = key_id;
  // The public half is bytes 32 to 63 of libsodium's 64-byte secret key.
  std::memcpy(pk.key.data(), key.data() + 32, 32);
  return pk;
}

SecretKey generate() {
  SecretKey sk;
  std::array<std::uint8_t, 32> pk{};
  // The public key written here is dropped because public_key() can read it back out of sk.key;
  // the key id is 8 random bytes.
  crypto_sign_keypair(pk.data(), sk.key.data());
  randombytes_buf(sk.key_id.data(), sk.key_id.size());
  return sk;
}

std::string public_key_text(const PublicKey& key) {
  // 'Ed' + 8-byte id + 32-byte key gives 42 bytes, the size parse_public_key requires.
  std::vector<std::uint8_t> blob{'E', 'd'};
  blob.insert(blob.end(), key.key_id.begin(), key.key_id.end());
  blob.insert(blob.end(), key.key.begin(), key.key.end());
  return std::string(kUntrusted) + "minisign public key: " + key_id_hex(key.key_id) + "\n" +
         base64_encode(blob.data(), blob.size()) + "\n";
}

std::string secret_key_text(const SecretKey& key) {
  std::vector<std::uint8_t> blob{'E', 'd', 0, 0, 'B', '2'};
  blob.resize(blob.size() + 32 + 8 + 8, 0);  // salt, opslimit, memlimit: unused without a KDF
  blob.insert(blob.end(), key.key_id.begin(), key.key_id.end());
  blob.insert(blob.end(), key.key.begin(), key.key.end());
  std::array<std::uint8_t, 32> checksum{};
  // The checksum is BLAKE2b-256 over 'Ed', the key id and the 64-byte key, the same bytes
  // parse_secret_key recomputes.
  std::vector<std::uint8_t> summed{'E', 'd'};
  summed.insert(summed.end(), key.key_id.begin(), key.key_id.end());
  summed.insert(summed.end(), key.key.begin(), key.key.end());
  crypto_generichash(checksum.data(), checksum.size(), summed.data(), summed.size(), nullptr, 0);
  blob.insert(blob.end(), checksum.begin(), checksum.end());
  return std::string(kUntrusted) + "minisign secret key (unencrypted) " + key_id_hex(key.key_id) +
         "\n" + base64_encode(blob.data(), blob.size()) + "\n";
}

std::string to_base64_text(std::string_view text) { return base64_encode(text); }

Parsed<PublicKey> parse_public_key(std::string_view text_or_base64) {
  std::string payload;
  // When the input is neither the text nor the Base64 of a text, it is taken as the bare Base64
  // key line.
  if (auto text = unwrap_text(text_or_base64)) {
    const auto lines = split_lines(*text);
    if (lines.size() < 2) return {std::nullopt, "public key: missing key line"};
    payload = std::string(lines[1]);
  } else {
    payload = std::string(text_or_base64);  // the bare key line
  }
  std::vector<std::uint8_t> raw;
  if (!base64_decode(payload, raw) || raw.size() != 42 || raw[0] != 'E' || raw[1] != 'd') {
    return {std::nullopt, "public key: not an Ed25519 minisign key"};
  }
  PublicKey key;
  std::copy_n(raw.begin() + 2, 8, key.key_id.begin());
  std::copy_n(raw.begin() + 10, 32, key.key.begin());
  return {key, {}};
}

Parsed<SecretKey> parse_secret_key(std::string_view text) {
  const auto lines = split_lines(text);
  // A secret key is not unwrapped, so it must be given as the text itself, never as Base64 of the
  // text.
  if (lines.size() < 2 || !lines[0].starts_with(kUntrusted)) {
    return {std::nullopt, "secret key: not a minisign secret key file"};
  }
  std::vector<std::uint8_t> raw;
  if (!base64_decode(lines[1], raw) || raw.size() != kSecretKeyBytes) {
    return {std::nullopt, "secret key: malformed key line"};
  }
  // Bytes 0–1 hold the signature algorithm, bytes 2–3 the KDF (zero when none) and bytes 4–5 the
  // checksum algorithm.
  if (raw[0] != 'E' || raw[1] != 'd' || raw[4] != 'B' || raw[5] != '2') {
    return {std::nullopt, "secret key: unsupported algorithm"};
  }
  if (raw[2] != 0 || raw[3] != 0) {
    return {std::nullopt, "secret key: encrypted keys are not supported; use an unencrypted key"};
  }
  SecretKey key;
  // The offset is 54: 6 tag bytes + 32 salt + 8 opslimit + 8 memlimit; the key sits at 62 to 125
  // and the checksum at 126 to 157.
  const std::size_t id_at = 6 + 32 + 8 + 8;
  std::copy_n(raw.begin() + id_at, 8, key.key_id.begin());
  std::copy_n(raw.begin() + id_at + 8, 64, key.key.begin());
  // minisign writes an all-zero checksum into keys made without a password and does not check
  // it when it loads them; any other checksum must match.
  const auto stored = raw.begin() + id_at + 8 + 64;
  if (std::any_of(stored, raw.end(), [](std::uint8_t b) { return b != 0; })) {
    std::array<std::uint8_t, 32> checksum{};
    std::vector<std::uint8_t> summed{'E', 'd'};
    summed.insert(summed.end(), key.key_id.begin(), key.key_id.end());
    summed.insert(summed.end(), key.key.begin(), key.key.end());
    crypto_generichash(checksum.data(), checksum.size(), summed.data(), summed.size(), nullptr, 0);
    if (!std::equal(checksum.begin(), checksum.end(), stored)) {
      return {std::nullopt, "secret key: checksum mismatch (damaged key file)"};
    }
  }
  // Without a checksum, damage still shows: the stored public half must be the seed's.
  std::array<std::uint8_t, 32> derived_public{};
  std::array<std::uint8_t, 64> derived_secret{};
  // The seed is the first 32 bytes of the stored key; the derived secret is wiped at once because
  // only the public half is compared.
  crypto_sign_seed_keypair(derived_public.data(), derived_secret.data(), key.key.data());
  sodium_memzero(derived_secret.data(), derived_secret.size());
  if (!std::equal(derived_public.begin(), derived_public.end(), key.key.begin() + 32)) {
    return {std::nullopt, "secret key: its public half does not match (damaged key file)"};
  }
  return {key, {}};
}

std::string sign(const SecretKey& key, std::string_view data, std::string_view trusted_comment) {
  const auto digest = prehash(data);
  std::array<std::uint8_t, 64> signature{};
  crypto_sign_detached(signature.data(), nullptr, digest.data(), digest.size(), key.key.data());

  // 'ED' + 8-byte id + 64-byte signature is the 74 bytes verify expects.
  std::vector<std::uint8_t> blob{'E', 'D'};
  blob.insert(blob.end(), key.key_id.begin(), key.key_id.end());
  blob.insert(blob.end(), signature.begin(), signature.end());

  // The global signature covers the signature followed by the trusted comment, so changing the
  // comment without the key breaks it.
  std::vector<std::uint8_t> global(signature.begin(), signature.end());
  global.insert(global.end(), trusted_comment.begin(), trusted_comment.end());
  std::array<std::uint8_t, 64> global_signature{};
  crypto_sign_detached(global_signature.data(), nullptr, global.data(), global.size(),
                       key.key.data());

  return std::string(kUntrusted) + "signature from quorvix-sign secret key\n" +
         base64_encode(blob.data(), blob.size()) + "\n" + std::string(kTrusted) +
         std::string(trusted_comment) + "\n" +
         base64_encode(global_signature.data(), global_signature.size()) + "\n";
}

Verification verify(const PublicKey& key, std::string_view data,
                    std::string_view signature_text_or_base64) {
  const auto text = unwrap_text(signature_text_or_base64);
  if (!text) return {false, "signature: not a minisign signature", {}};
  const auto lines = split_lines(*text);
  if (lines.size() < 4 || !lines[2].starts_with(kTrusted)) {
    return {false, "signature: expected four lines", {}};
  }
  std::vector<std::uint8_t> blob;
  if (!base64_decode(lines[1], blob) || blob.size() != 74) {
    return {false, "signature: malformed signature line", {}};
  }
  // Both tags give a 74-byte blob; the tag alone decides whether the data is prehashed.
  const bool prehashed = blob[0] == 'E' && blob[1] == 'D';
  const bool legacy = blob[0] == 'E' && blob[1] == 'd';
  if (!prehashed && !legacy) return {false, "signature: unsupported algorithm", {}};
  // The key id is compared before any signature check so a signature from another key gets its own
  // error.
  if (!std::equal(key.key_id.begin(), key.key_id.end(), blob.begin() + 2)) {
    return {false, "signature: made with a different key", {}};
  }
  // The signature starts at byte 10, after the tag and the id.
  const std::uint8_t* signature = blob.data() + 10;
  int rc = 0;
  if (prehashed) {
    const auto digest = prehash(data);
    rc = crypto_sign_verify_detached(signature, digest.data(), digest.size(), key.key.data());
  } else {
    rc = crypto_sign_verify_detached(signature, reinterpret_cast<const unsigned char*>(data.data()),
                                     data.size(), key.key.data());
  }
  if (rc != 0) return {false, "signature: does not match the data", {}};

  // split_lines has already dropped any '\r', so the comment returned on success is exactly the
  // text that was signed.
  const std::string_view trusted = lines[2].substr(kTrusted.size());
  std::vector<std::uint8_t> global_signature;
  if (!base64_decode(lines[3], global_signature) || global_signature.size() != 64) {
    return {false, "signature: malformed global signature", {}};
  }
  std::vector<std::uint8_t> global(signature, signature + 64);
  global.insert(global.end(), trusted.begin(), trusted.end());
  if (crypto_sign_verify_detached(global_signature.data(), global.data(), global.size(),
                                  key.key.data()) != 0) {
    return {false, "signature: trusted comment was altered", {}};
  }
  return {true, {}, std::string(trusted)};
}

}  // namespace quorv::service::minisign

/*
 * Reads minisign keys and verifies update packages with libsodium. Both functions Base64-decode
 * the outer text, split it with text_lines, and Base64-decode a payload line into a fixed layout.
 * A key is 2 algorithm bytes, an 8-byte id and a 32-byte key; a signature is 2 algorithm bytes, an
 * 8-byte id and 64 signature bytes. Verification checks the package signature first and then the
 * global signature over the signature bytes and the trusted comment, and both must pass.
 */
#include "core/update_signature.hpp"

#include <sodium.h>

#include <algorithm>
#include <vector>

#include "shell/bytes.hpp"

namespace quorv {
namespace {

std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // A trailing newline adds no empty line, and a CR before each LF is dropped: "a\r\nb\n" gives
  // "a" and "b".
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

bool sodium_ready() {
  // The static is initialised once for the process, so a failed init stays failed.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

const unsigned char* bytes_of(std::string_view s) {
  // Adapts text bytes to libsodium's unsigned char interface.
  return reinterpret_cast<const unsigned char*>(s.data());
}

}  // namespace

Result<UpdatePublicKey> parse_update_public_key(std::string_view base64_text) {
  // An empty key is rejected before any decoding.
  if (base64_text.empty()) return fail("no update public key is configured");
  auto text = base64_decode(base64_text);
  if (!text) return fail("the update public key is not valid Base64: " + text.error());
  const auto lines = text_lines(text.value());
  // Only the first two lines are used, and the second holds the key payload.
  if (lines.size() < 2 || !lines[0].starts_with("untrusted comment:")) {
    return fail("the update public key is not a minisign public key");
  }
  auto raw = base64_decode(lines[1]);
  // 42 bytes = 2 for "Ed" + 8 for the id + 32 for the key. Keys only accept "Ed".
  if (!raw || raw.value().size() != 42 || !raw.value().starts_with("Ed")) {
    return fail("the update public key is not an Ed25519 minisign key");
  }
  UpdatePublicKey key;
  // The id is taken from bytes 2–9 and the key from bytes 10–41.
  std::copy_n(raw.value().begin() + 2, 8, key.key_id.begin());
  std::copy_n(raw.value().begin() + 10, 32, key.key.begin());
  return key;
}

Status verify_update_signature(const UpdatePublicKey& key, std::string_view signature,
                               std::string_view data) {
  if (!sodium_ready()) return fail("the signature library could not be initialised");
  auto text = base64_decode(signature);
  if (!text) return fail("the update signature is not valid Base64: " + text.error());
  const auto lines = text_lines(text.value());
  constexpr std::string_view kTrusted = "trusted comment: ";
  if (lines.size() < 4 || !lines[0].starts_with("untrusted comment:") ||
      !lines[2].starts_with(kTrusted)) {
    return fail("the update signature is not a minisign signature");
  }
  auto sig = base64_decode(lines[1]);
  // 74 bytes = 2 algorithm bytes + 8 for the id + 64 for the signature.
  if (!sig || sig.value().size() != 74) {
    return fail("the update signature is not a minisign signature");
  }
  const std::string_view algorithm = std::string_view(sig.value()).substr(0, 2);
  const std::string_view key_id = std::string_view(sig.value()).substr(2, 8);
  const std::string_view signature_bytes = std::string_view(sig.value()).substr(10, 64);
  if (algorithm != "ED" && algorithm != "Ed") {
    return fail("the update signature uses an unknown algorithm");
  }
  // The id bytes are compared as unsigned values against the configured key's id.
  if (!std::equal(key_id.begin(), key_id.end(), key.key_id.begin(),
                  [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; })) {
    return fail("the update package was signed with a different key than the configured one");
  }

  // crypto_generichash_BYTES_MAX is 64, giving the BLAKE2b-512 hash that "ED" signatures cover.
  std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
  std::string_view message = data;
  if (algorithm == "ED") {
    // The whole package is hashed without a key, and the 64-byte hash becomes the signed message.
    crypto_generichash(hash.data(), hash.size(), bytes_of(data), data.size(), nullptr, 0);
    message = std::string_view(reinterpret_cast<const char*>(hash.data()), hash.size());
  }
  if (crypto_sign_verify_detached(bytes_of(signature_bytes), bytes_of(message), message.size(),
                                  key.key.data()) != 0) {
    return fail("the signature of the update package does not match the configured public key");
  }

  // The trusted comment is covered by the global signature: signature bytes, then the comment.
  auto global = base64_decode(lines[3]);
  if (!global || global.value().size() != 64) {
    return fail("the update signature has no valid global signature");
  }
  // The global message is the 64 signature bytes followed by the trusted comment without its
  // prefix and without a line ending.
  std::string signed_comment(signature_bytes);
  signed_comment += lines[2].substr(kTrusted.size());
  if (crypto_sign_verify_detached(bytes_of(global.value()), bytes_of(signed_comment),
                                  signed_comment.size(), key.key.data()) != 0) {
    return fail("the trusted comment of the update signature does not verify");
  }
  // Success requires both the package signature and the global signature to verify.
  return success();
}

}  // namespace quorv

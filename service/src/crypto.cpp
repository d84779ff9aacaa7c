/*
 * Wraps libsodium for random tokens and hex strings, SHA-256 digests, Argon2id password strings
 * and Base64. init_crypto starts libsodium, which the header asks for before any other call here.
 * hex_encode is the shared last step of random_hex and sha256_hex.
 */
#include "crypto.hpp"

#include <sodium.h>

namespace quorv::service {

bool init_crypto() { return sodium_init() >= 0; }

std::string random_token(std::size_t bytes) {
  std::vector<std::uint8_t> raw(bytes);
  randombytes_buf(raw.data(), raw.size());
  // The encoded length counts a trailing NUL, so the string starts one byte too long and the
  // resize below cuts it back to the text; 32 random bytes give 43 characters.
  std::string out(sodium_base64_ENCODED_LEN(bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
  sodium_bin2base64(out.data(), out.size(), raw.data(), raw.size(),
                    sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  out.resize(std::char_traits<char>::length(out.c_str()));
  return out;
}

std::string random_hex(std::size_t bytes) {
  std::vector<std::uint8_t> raw(bytes);
  randombytes_buf(raw.data(), raw.size());
  return hex_encode(raw.data(), raw.size());
}

std::string sha256_hex(std::string_view data) {
  std::uint8_t digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  // The 32 digest bytes become 64 lower-case hex characters.
  return hex_encode(digest, sizeof digest);
}

std::string hash_password(std::string_view password) {
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str_alg(out, password.data(), password.size(),
                            crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE,
                            crypto_pwhash_ALG_ARGON2ID13) != 0) {
    // A non-zero result from libsodium becomes an empty string, which marks the failure.
    return {};
  }
  return out;
}

bool verify_password(const std::string& stored_hash, std::string_view password) {
  return crypto_pwhash_str_verify(stored_hash.c_str(), password.data(), password.size()) == 0;
}

std::string base64_encode(const std::uint8_t* data, std::size_t size) {
  std::string out(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::char_traits<char>::length(out.c_str()));
  return out;
}

bool base64_decode(std::string_view text, std::vector<std::uint8_t>& out) {
  // Three quarters of the text length plus 3 is at least what valid text decodes to: 8 characters
  // leave room for 9 bytes, and decode to at most 6.
  out.assign(text.size() * 3 / 4 + 3, 0);
  std::size_t written = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \t\r\n", &written, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return false;
  }
  // Characters the decoder stopped before make the whole text malformed.
  if (end != text.data() + text.size()) return false;
  out.resize(written);
  return true;
}

std::string hex_encode(const std::uint8_t* data, std::size_t size, bool upper) {
  static constexpr char kLower[] = "0123456789abcdef";
  static constexpr char kUpper[] = "0123456789ABCDEF";
  const char* digits = upper ? kUpper : kLower;
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    // The high nibble comes first, so the byte 0xA7 gives "a7".
    out.push_back(digits[data[i] >> 4]);
    out.push_back(digits[data[i] & 0x0f]);
  }
  return out;
}

}  // namespace quorv::service

/*
 * Tests minisign keys and signatures, in both the plain text form and the base64-wrapped form that
 * to_base64_text makes. Verification must fail on changed data, another key, an edited trusted
 * comment, garbage or truncated input. A parsed secret key must reject a flipped character. The
 * second fixture class loads files the minisign tool made, so this code's parsing, signing and
 * verifying must agree with that tool both ways.
 */
#include "minisign.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "crypto.hpp"
#include "read_file.hpp"

namespace quorv::service::minisign {
namespace {

class Minisign : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(init_crypto()); }
  SecretKey key = generate();
};

TEST_F(Minisign, PublicKeyTextHasTheProgramsShape) {
  const std::string text = public_key_text(key.public_key());
  EXPECT_TRUE(text.starts_with("untrusted comment: minisign public key: "));
  // The prefix checked above is 40 characters, so a newline at 56 leaves 16 characters for the
  // rest of the comment line.
  EXPECT_EQ(text.find('\n'), 56u);
  EXPECT_EQ(to_base64_text(text).size(), 152u);
  // The parser accepts the base64-wrapped text and must recover the same key bytes and key id.
  const auto parsed = parse_public_key(to_base64_text(text));
  ASSERT_TRUE(parsed.value) << parsed.error;
  EXPECT_EQ(parsed.value->key, key.public_key().key);
  EXPECT_EQ(parsed.value->key_id, key.key_id);
}

TEST_F(Minisign, SignThenVerifyInEveryForm) {
  const std::string data = "package bytes";
  const std::string signature = sign(key, data, "timestamp:1\tfile:a.exe");
  const auto pk = key.public_key();
  // The plain signature and its base64-wrapped form must both verify and give back the trusted
  // comment unchanged.
  for (const std::string& form : {signature, to_base64_text(signature)}) {
    const auto v = verify(pk, data, form);
    EXPECT_TRUE(v.ok) << v.error;
    EXPECT_EQ(v.trusted_comment, "timestamp:1\tfile:a.exe");
  }
  // The signature line is "ED" (BLAKE2b-prehashed), the key id, 64 bytes.
  const auto second_line = signature.substr(signature.find('\n') + 1);
  std::vector<std::uint8_t> blob;
  ASSERT_TRUE(base64_decode(second_line.substr(0, second_line.find('\n')), blob));
  // 74 = 2 bytes for "ED" + 8 for the key id + 64 for the signature itself.
  ASSERT_EQ(blob.size(), 74u);
  EXPECT_EQ(blob[0], 'E');
  EXPECT_EQ(blob[1], 'D');
}

TEST_F(Minisign, RefusesEveryKindOfMismatch) {
  const std::string data = "package bytes";
  const std::string signature = sign(key, data, "trusted");
  EXPECT_FALSE(verify(key.public_key(), data + "!", signature).ok);
  EXPECT_FALSE(verify(generate().public_key(), data, signature).ok);
  std::string altered = signature;
  // The replacement is also 24 characters long, so only the trusted comment's content changes, and
  // verify must still refuse it.
  altered.replace(altered.find("trusted comment: trusted"), 24, "trusted comment: altered");
  EXPECT_FALSE(verify(key.public_key(), data, altered).ok);
  EXPECT_FALSE(verify(key.public_key(), data, "garbage").ok);
  // The first 40 characters of a valid signature must be refused as incomplete.
  EXPECT_FALSE(verify(key.public_key(), data, signature.substr(0, 40)).ok);
}

TEST_F(Minisign, SecretKeyFileRoundTripsAndDetectsDamage) {
  const std::string text = secret_key_text(key);
  const auto parsed = parse_secret_key(text);
  ASSERT_TRUE(parsed.value) << parsed.error;
  EXPECT_EQ(parsed.value->key, key.key);
  std::string damaged = text;
  const auto at = damaged.find('\n') + 100;
  // Turning 'A' into 'B' and any other character into 'A' always changes the base64 line, so the
  // decoded bytes always differ.
  damaged[at] = damaged[at] == 'A' ? 'B' : 'A';
  EXPECT_FALSE(parse_secret_key(damaged).value);
  EXPECT_FALSE(parse_secret_key("untrusted comment: x\nnot base64!\n").value);
}

// Made by the minisign tool (0.11, "minisign -G -W"): a password-less key whose checksum is all
// zeros, its public key, and a signature the tool made of package.bin.
class MinisignToolFixtures : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(init_crypto()); }
  static std::string fixture(const char* name) {
    const auto text = read_all(std::filesystem::path(QUORV_SERVICE_TEST_FIXTURES) / "minisign" / name);
    EXPECT_TRUE(text) << name;
    return text.value_or("");
  }
};

TEST_F(MinisignToolFixtures, PasswordlessToolKeySignsAndTheSignatureVerifies) {
  const auto secret = parse_secret_key(fixture("tool.key"));
  ASSERT_TRUE(secret.value) << secret.error;
  const auto pub = parse_public_key(fixture("tool.pub"));
  ASSERT_TRUE(pub.value) << pub.error;
  EXPECT_EQ(secret.value->public_key().key, pub.value->key);
  EXPECT_EQ(secret.value->key_id, pub.value->key_id);

  // A signature this code makes with the tool's key and the tool's own signature must both verify
  // against the tool's public key.
  const std::string data = fixture("package.bin");
  const auto ours = verify(*pub.value, data, sign(*secret.value, data, "timestamp:1"));
  EXPECT_TRUE(ours.ok) << ours.error;
  const auto tools = verify(*pub.value, data, fixture("package.bin.minisig"));
  EXPECT_TRUE(tools.ok) << tools.error;
  EXPECT_EQ(tools.trusted_comment, "fixture signature");
}

TEST_F(MinisignToolFixtures, DamageToAKeyWithoutChecksumIsStillDetected) {
  const std::string text = fixture("tool.key");
  const auto line_start = text.find('\n') + 1;
  // Base64 characters 100 and 150 of the key line fall into the seed and the public half.
  for (std::size_t offset : {100u, 150u}) {
    std::string damaged = text;
    char& c = damaged[line_start + offset];
    c = c == 'A' ? 'B' : 'A';
    EXPECT_FALSE(parse_secret_key(damaged).value) << offset;
  }
}

}  // namespace
}  // namespace quorv::service::minisign

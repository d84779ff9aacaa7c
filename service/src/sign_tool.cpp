// quorvix-sign: makes a minisign key pair, signs an update package and verifies a signature, in the
// exact format the desktop program's update check expects.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "crypto.hpp"
#include "minisign.hpp"

namespace fs = std::filesystem;
namespace ms = quorv::service::minisign;

namespace {

// Printed for help and as the error message for any malformed command line.
constexpr const char* kUsage =
    "usage:\n"
    "  quorvix-sign keygen --secret-key FILE --public-key FILE [--force]\n"
    "  quorvix-sign sign [--secret-key FILE] [--output FILE] [--comment TEXT] PACKAGE\n"
    "      (without --secret-key the key text is read from QUORVIX_SIGN_SECRET_KEY)\n"
    "  quorvix-sign verify (--public-key FILE | --public-key-base64 TEXT) [--signature FILE] "
    "PACKAGE\n"
    "  quorvix-sign pubkey-base64 --public-key FILE\n";

struct Arguments {
  std::string command;
  std::map<std::string, std::string> options;
  std::vector<std::string> positional;
  bool force = false;
};

// argv[1] is the command. Every other "--name" except --force takes the next argument as its
// value, even one starting with "--", and a repeated option keeps the last value. Example: "sign
// --comment x pkg" gives options {comment: x} and positional {pkg}. An option at the end with no
// value fails the whole parse.
std::optional<Arguments> parse(int argc, char** argv) {
  if (argc < 2) return std::nullopt;
  Arguments args;
  args.command = argv[1];
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--force") {
      args.force = true;
    } else if (a.starts_with("--")) {
      if (i + 1 >= argc) return std::nullopt;
      args.options[a.substr(2)] = argv[++i];
    } else {
      args.positional.push_back(a);
    }
  }
  return args;
}

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool write_file(const std::string& path, const std::string& text, bool secret) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out << text;
  out.close();
  // Secret files are narrowed to owner read and write. ec receives any failure, so it does not
  // change the return value.
  if (secret) {
    std::error_code ec;
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, ec);
  }
  // This reports the stream state after close, so a failed flush counts as a failure.
  return static_cast<bool>(out);
}

int fail(const std::string& message) {
  std::cerr << "quorvix-sign: " << message << "\n";
  return 1;
}

int keygen(const Arguments& args) {
  const auto sk_path = args.options.find("secret-key");
  const auto pk_path = args.options.find("public-key");
  if (sk_path == args.options.end() || pk_path == args.options.end()) return fail(kUsage);
  // Either file existing blocks keygen, so that a key pair is never half replaced without --force.
  if (!args.force && (fs::exists(sk_path->second) || fs::exists(pk_path->second))) {
    return fail("key files exist; pass --force to replace them");
  }
  const auto key = ms::generate();
  const auto public_text = ms::public_key_text(key.public_key());
  // The secret key is written first; if the public key write then fails, the new secret file is
  // already on disk.
  if (!write_file(sk_path->second, ms::secret_key_text(key), true)) {
    return fail("cannot write " + sk_path->second);
  }
  if (!write_file(pk_path->second, public_text, false)) {
    return fail("cannot write " + pk_path->second);
  }
  // Prints the same text that pubkey-base64 prints for this public key.
  std::cout << ms::to_base64_text(public_text) << "\n";
  return 0;
}

int sign(const Arguments& args) {
  if (args.positional.size() != 1) return fail(kUsage);
  std::optional<std::string> key_text;
  // A key file takes precedence over the environment variable, and an empty variable counts as
  // unset.
  if (const auto it = args.options.find("secret-key"); it != args.options.end()) {
    key_text = read_file(it->second);
    if (!key_text) return fail("cannot read secret key " + it->second);
  } else if (const char* env = std::getenv("QUORVIX_SIGN_SECRET_KEY"); env && *env) {
    key_text = env;
  } else {
    return fail("no secret key: pass --secret-key or set QUORVIX_SIGN_SECRET_KEY");
  }
  const auto key = ms::parse_secret_key(*key_text);
  if (!key.value) return fail(key.error);
  const std::string& package = args.positional[0];
  const auto data = read_file(package);
  if (!data) return fail("cannot read " + package);
  std::string comment;
  if (const auto it = args.options.find("comment"); it != args.options.end()) {
    comment = it->second;
  } else {
    // The default trusted comment is "timestamp:<Unix seconds>\tfile:<package name>", using the
    // package's file name without directories.
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    comment =
        "timestamp:" + std::to_string(now) + "\tfile:" + fs::path(package).filename().string();
  }
  // A newline would split the trusted comment across lines of minisign's line-based signature
  // text.
  if (comment.find('\n') != std::string::npos) return fail("the comment must be one line");
  // Verify uses the same default, PACKAGE.minisig, so sign and verify pair up without options.
  const auto output =
      args.options.contains("output") ? args.options.at("output") : package + ".minisig";
  if (!write_file(output, ms::sign(*key.value, *data, comment), false)) {
    return fail("cannot write " + output);
  }
  std::cout << output << "\n";
  return 0;
}

// A key file takes precedence over --public-key-base64. error is set from the parse even on
// success, when it may be empty.
std::optional<ms::PublicKey> load_public_key(const Arguments& args, std::string& error) {
  std::optional<std::string> text;
  if (const auto it = args.options.find("public-key"); it != args.options.end()) {
    text = read_file(it->second);
    if (!text) {
      error = "cannot read public key " + it->second;
      return std::nullopt;
    }
  } else if (const auto b = args.options.find("public-key-base64"); b != args.options.end()) {
    text = b->second;
  } else {
    error = kUsage;
    return std::nullopt;
  }
  auto parsed = ms::parse_public_key(*text);
  // The caller tests the returned key, not error.
  error = parsed.error;
  return parsed.value;
}

int verify(const Arguments& args) {
  if (args.positional.size() != 1) return fail(kUsage);
  std::string error;
  const auto key = load_public_key(args, error);
  if (!key) return fail(error);
  const std::string& package = args.positional[0];
  const auto data = read_file(package);
  if (!data) return fail("cannot read " + package);
  const auto sig_path =
      args.options.contains("signature") ? args.options.at("signature") : package + ".minisig";
  const auto signature = read_file(sig_path);
  if (!signature) return fail("cannot read " + sig_path);
  const auto result = ms::verify(*key, *data, *signature);
  if (!result.ok) return fail(result.error);
  // The output wording follows that of the minisign tool.
  std::cout << "Signature and comment signature verified\nTrusted comment: "
            << result.trusted_comment << "\n";
  return 0;
}

int pubkey_base64(const Arguments& args) {
  std::string error;
  const auto key = load_public_key(args, error);
  if (!key) return fail(error);
  std::cout << ms::to_base64_text(ms::public_key_text(*key)) << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Help is answered before libsodium starts, so it works even when init_crypto would fail.
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h" ||
                    std::string_view(argv[1]) == "help")) {
    std::cout << kUsage;
    return 0;
  }
  // Every key operation below needs libsodium started first.
  if (!quorv::service::init_crypto()) return fail("libsodium failed to start");
  const auto args = parse(argc, argv);
  if (!args) return fail(kUsage);
  if (args->command == "keygen") return keygen(*args);
  if (args->command == "sign") return sign(*args);
  if (args->command == "verify") return verify(*args);
  if (args->command == "pubkey-base64") return pubkey_base64(*args);
  return fail(kUsage);
}

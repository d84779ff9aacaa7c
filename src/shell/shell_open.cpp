// Shell open: the pages may hand an address to the system's handler (mail, telephone and web
// addresses only), never a file or a script address, and never through a command interpreter.
#include <array>

#include "quorv/app_config.hpp"
#include "shell/command_registry.hpp"
#include "shell/facility_commands.hpp"
#include "shell/text_limits.hpp"
#include "shell/url_scope.hpp"

namespace quorv {
namespace {

bool is_word_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = lower_ascii(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// "%41" -> "A", once.
std::string percent_decoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// Mail programs that honour "attach=" or "attachment=" in a mailto: address attach a local file of
// the sender's choosing to the new mail: a page could slip the user's files into a mail.
bool mail_attaches_a_file(std::string_view address) {
  if (!address.starts_with("mailto:")) return false;
  const auto query = address.find('?');
  if (query == std::string_view::npos) return false;
  // Decoded until nothing changes, so "%2561ttach" is caught as well as "%61ttach".
  std::string fields(address.substr(query + 1));
  for (int round = 0; round < 4; ++round) {
    std::string decoded = percent_decoded(fields);
    if (decoded == fields) break;
    fields = std::move(decoded);
  }
  for (char& c : fields) c = lower_ascii(c);
  std::size_t start = 0;
  while (start <= fields.size()) {
    std::size_t end = fields.find_first_of("&;", start);
    if (end == std::string::npos) end = fields.size();
    std::string_view field = std::string_view(fields).substr(start, end - start);
    while (!field.empty() && (field.front() == ' ' || field.front() == '\t'))
      field.remove_prefix(1);
    if (field.starts_with("attach")) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

std::string shell_open_refused_text(std::string_view address) {
  return "address not allowed by the shell open rule " + std::string(config::kShellOpenRule) +
         ": " + shortened(address);
}

bool shell_open_allowed(std::string_view address) {
  // The rule "^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+" matched by hand: a regular-expression
  // engine matches ".+" by recursion, and a 100 KB address ran it off the end of the stack. The
  // rule holds when one of the prefixes is followed by a word character and then by at least one
  // character that "." matches (anything but a line break).
  static constexpr std::array<std::string_view, 4> kPrefixes = {"mailto:", "tel:", "http://",
                                                                "https://"};
  for (const auto prefix : kPrefixes) {
    if (!address.starts_with(prefix)) continue;
    const std::size_t at = prefix.size();
    if (at + 1 < address.size() && is_word_character(address[at]) && address[at + 1] != '\n' &&
        address[at + 1] != '\r') {
      return true;
    }
  }
  return false;
}

Status check_shell_open_address(std::string_view address) {
  if (address.size() > kMaxAddressBytes) {
    return fail("address too long for shell open: " + std::to_string(address.size()) +
                " bytes, at most " + std::to_string(kMaxAddressBytes));
  }
  if (!shell_open_allowed(address)) return fail(shell_open_refused_text(address));
  if (mail_attaches_a_file(address)) {
    return fail("mail addresses that attach files are not opened: " + shortened(address));
  }
  return success();
}

void register_shell_open_command(CommandRegistry& commands, Opener& opener) {
  commands.add("shell.open", CommandAccess::Permissioned,
               [&opener](const Args& args, const CallContext&) -> Result<Json> {
                 auto address = args.text("path");
                 if (!address) return fail(address.error());
                 if (auto allowed = check_shell_open_address(address.value()); !allowed) {
                   return fail(allowed.error());
                 }
                 auto opened = opener.open_address(address.value());
                 if (!opened) return fail(opened.error());
                 if (opened.value() == LaunchAnswer::Declined) return fail(kOpenFailedText);
                 return Json(nullptr);
               });
}

}  // namespace quorv

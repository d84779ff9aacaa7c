#include "shell/page_bootstrap.hpp"

#include <random>

#include "base/json.hpp"

namespace quorv {
namespace {

// 128 bits from the system's random source, as hexadecimal digits.
std::string random_secret() {
  std::random_device device;
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string secret;
  for (int i = 0; i < 32; ++i) secret += kDigits[device() % 16];
  return secret;
}

}  // namespace

std::string PageBootstrap::bootstrap_script(const std::string& label,
                                            const PageTransport& transport) {
  const std::string& secret = secrets_[label] = random_secret();
  Json info = Json::object();
  info["label"] = label;
  info["platform"] = transport.platform;
  // The target is looked up step by step: a page without the handler simply gets no `__quorvPost`.
  std::string lookup = "window";
  std::string target = transport.message_target;
  if (target.starts_with("window.")) target.erase(0, 7);
  std::string checks;
  std::size_t start = 0;
  while (start <= target.size()) {
    const std::size_t dot = target.find('.', start);
    lookup +=
        "." + target.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    checks += checks.empty() ? lookup : " &&\n      " + lookup;
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return "(() => {\n"
         "  Object.defineProperty(window, '__QUORV__', {value: Object.freeze(" +
         info.dump() +
         ")});\n"
         "  const handler = " +
         checks +
         ";\n"
         "  if (!handler) return;\n"
         "  const post = handler.postMessage.bind(handler);\n"
         "  const token = " +
         Json(secret + "\n").dump() +
         ";\n"
         // A lone surrogate would end the text where the engine turns it into UTF-8 for the
         // host, which would then run whatever came before it: it becomes U+FFFD here.
         "  const wellFormed = String.prototype.toWellFormed;\n"
         "  const repaired = wellFormed ? (t) => wellFormed.call(t) : (t) => t.replace("
         "/[\\uD800-\\uDBFF](?![\\uDC00-\\uDFFF])|(?<![\\uD800-\\uDBFF])[\\uDC00-\\uDFFF]/g, "
         "'\\uFFFD');\n"
         "  Object.defineProperty(window, '__quorvPost', {value: (text) => post(token + "
         "repaired(String(text)))});\n"
         "})();\n";
}

std::optional<std::string_view> PageBootstrap::accept(const std::string& label,
                                                      std::string_view message) {
  const auto found = secrets_.find(label);
  const bool marked = found != secrets_.end() && message.size() > found->second.size() + 1 &&
                      message.starts_with(found->second) && message[found->second.size()] == '\n';
  if (!marked) {
    log_.error("bridge", "拒绝来自嵌入页面的消息", label);
    return std::nullopt;
  }
  message.remove_prefix(found->second.size() + 1);
  return message;
}

void PageBootstrap::forget(const std::string& label) { secrets_.erase(label); }

}  // namespace quorv

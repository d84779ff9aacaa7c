#include "shell/bridge.hpp"

#include <iostream>

#include "shell/bridge_message.hpp"

namespace quorv {

void Bridge::on_page_message(const std::string& label, std::string_view message) {
  auto parsed = parse_page_message(message);
  if (auto* bad = std::get_if<BadPageMessage>(&parsed)) {
    if (bad->id) {
      answer(label, *bad->id, fail(bad->error));
    } else {
      std::cerr << "[bridge] 忽略无法读取的页面消息: " << bad->error << '\n';
    }
    return;
  }
  auto& call = std::get<PageCall>(parsed);
  const std::int64_t id = call.id;
  Args args(call.command, std::move(call.args), std::move(call.attachments));
  commands_.dispatch(call.command, std::move(args), CallContext{label},
                     [this, label, id](Result<Json> result) {
                       if (loop_.is_main_thread()) {
                         answer(label, id, std::move(result));
                         return;
                       }
                       loop_.post([this, label, id, result = std::move(result)]() mutable {
                         answer(label, id, std::move(result));
                       });
                     });
}

void Bridge::answer(const std::string& label, std::int64_t id, Result<Json> result) {
  if (auto window = windows_.find_window(label)) {
    window->evaluate_script(reply_script(id, result));
  }
}

}  // namespace quorv

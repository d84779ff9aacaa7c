/*
 * Takes page messages on the main thread and runs each one at once unless a hold is active or
 * earlier messages are still waiting, in which case it queues them up to a byte limit. When the
 * last hold ends, release posts one task that drains the queue in arrival order. dispatch parses a
 * message, answers unreadable ones that carry an id, runs the command under a hold, and sends the
 * single reply back to the window by its label.
 */
#include "shell/bridge.hpp"

#include <iostream>

#include "shell/bridge_message.hpp"

namespace quorv {

void Bridge::on_page_message(const std::string& label, std::string_view message) {
  // The empty-queue check keeps arrival order: even with no hold, a new message must not overtake
  // ones that are already waiting.
  if (holds_ == 0 && waiting_.empty()) {
    dispatch(label, message);
    return;
  }
  // The limit counts queued message text only; for example, with 255 MiB waiting, a 2 MiB message
  // is refused.
  if (waiting_bytes_ + message.size() > kMaxWaitingBytes) {
    // Nothing is dropped silently: the page hears why its call did not run.
    if (const auto id = page_message_id(message)) {
      answer(label, *id, fail("the host is busy with a dialog and has too many waiting calls"));
    }
    return;
  }
  waiting_bytes_ += message.size();
  waiting_.emplace_back(label, std::string(message));
}

void Bridge::release() {
  // run_posted_ keeps more than one drain task from being posted while one is pending.
  if (--holds_ > 0 || waiting_.empty() || run_posted_) return;
  // Not from inside the command that just ended: the waiting calls run as a task of their own.
  run_posted_ = loop_.post([this] {
    run_posted_ = false;
    run_waiting();
  });
}

void Bridge::run_waiting() {
  // holds_ is checked again before each message, because a command run from here may start a
  // dialog and take a hold that stops the drain.
  while (holds_ == 0 && !waiting_.empty()) {
    auto [label, message] = std::move(waiting_.front());
    waiting_.pop_front();
    // The count shrinks before dispatch, so messages queued during the command are measured
    // against the right total.
    waiting_bytes_ -= message.size();
    dispatch(label, message);
  }
}

void Bridge::dispatch(const std::string& label, std::string_view message) {
  auto parsed = parse_page_message(
      message, [this](std::string_view command) { return commands_.byte_argument(command); });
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
  Args args(call.command, std::move(call.args), std::move(call.attachments),
            std::move(call.repeats));
  // The hold covers the command's synchronous run, including any nested dialog loop; it ends when
  // dispatch returns, not when a later asynchronous reply arrives.
  const auto running = hold();
  commands_.dispatch(call.command, std::move(args), CallContext{label},
                     [this, &loop = loop_, alive = alive_, label, id](Result<Json> result) {
                       if (loop.is_main_thread()) {
                         if (*alive) answer(label, id, std::move(result));
                         return;
                       }
                       // Off the main thread, the answer is posted to the loop, and alive_ is read
                       // only once it runs there.
                       loop.post([this, alive, label, id, result = std::move(result)]() mutable {
                         if (*alive) answer(label, id, std::move(result));
                       });
                     });
}

void Bridge::answer(const std::string& label, std::int64_t id, Result<Json> result) {
  // If the window has closed, the answer is dropped.
  if (auto window = windows_.find_window(label)) {
    window->evaluate_script(reply_script(id, result));
  }
}

}  // namespace quorv

#include "platform/gtk/gtk_main_loop.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <csignal>

namespace quorv::gtk {

struct GtkMainLoop::Timer {
  GtkMainLoop* loop;
  TimerId id;
  bool repeat;
  std::function<void()> task;
};

GtkMainLoop::GtkMainLoop() : main_thread_(std::this_thread::get_id()) {}

GtkMainLoop::~GtkMainLoop() {
  end();
  // The signal handlers stay until here: a second SIGTERM during the clean-up after the loop is
  // swallowed instead of cutting the clean-up short.
  for (unsigned& source : signal_sources_) {
    if (source != 0) g_source_remove(source);
    source = 0;
  }
}

bool GtkMainLoop::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (ended_) return false;
  queue_.push_back(std::move(task));
  if (drain_source_ == 0)
    drain_source_ = g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, this, nullptr);
  return true;
}

int GtkMainLoop::run_posted(void* data) {
  auto* self = static_cast<GtkMainLoop*>(data);
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(self->mutex_);
    batch.swap(self->queue_);
    // Tasks posted while this batch runs get a source of their own, so a nested loop (a dialog
    // run by one of these tasks) still runs them.
    self->drain_source_ = 0;
  }
  while (!batch.empty()) {
    auto task = std::move(batch.front());
    batch.pop_front();
    task();
  }
  return G_SOURCE_REMOVE;
}

int GtkMainLoop::run() {
  running_ = true;
  gtk_main();
  running_ = false;
  end();
  return exit_code_;
}

void GtkMainLoop::end() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
    dropped.swap(queue_);
    if (drain_source_ != 0) g_source_remove(drain_source_);
    drain_source_ = 0;
  }
  for (const auto& [id, source] : timer_sources_) g_source_remove(source);
  timer_sources_.clear();
  // Destroyed outside the lock: what a dropped task holds may post (and be refused) in turn.
  dropped.clear();
}

bool GtkMainLoop::quit(int exit_code) {
  {
    std::lock_guard lock(mutex_);
    if (ended_) return false;
  }
  exit_code_ = exit_code;
  if (is_main_thread()) {
    if (!running_) return false;
    gtk_main_quit();
    return true;
  }
  return post([] { gtk_main_quit(); });
}

TimerId GtkMainLoop::add_timer(std::chrono::milliseconds delay, bool repeat,
                               std::function<void()> task) {
  const TimerId id = next_timer_++;
  auto* timer = new Timer{this, id, repeat, std::move(task)};
  const auto interval =
      static_cast<guint>(std::clamp<std::chrono::milliseconds::rep>(delay.count(), 0, G_MAXUINT));
  timer_sources_[id] = g_timeout_add_full(G_PRIORITY_DEFAULT, interval, fire_timer, timer,
                                          [](gpointer p) { delete static_cast<Timer*>(p); });
  return id;
}

int GtkMainLoop::fire_timer(void* data) {
  auto* timer = static_cast<Timer*>(data);
  // A one-shot timer is forgotten before its task runs, so the task may add timers freely. GLib
  // keeps the timer's data alive until this call returns, even if the task cancels it.
  if (!timer->repeat) timer->loop->timer_sources_.erase(timer->id);
  timer->task();
  return timer->repeat ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void GtkMainLoop::cancel_timer(TimerId id) {
  const auto it = timer_sources_.find(id);
  if (it == timer_sources_.end()) return;
  g_source_remove(it->second);
  timer_sources_.erase(it);
}

void GtkMainLoop::set_termination_handler(std::function<void()> handler) {
  on_termination_ = std::move(handler);
  if (signal_sources_[0] == 0) {
    signal_sources_[0] = g_unix_signal_add(SIGTERM, on_signal, this);
    signal_sources_[1] = g_unix_signal_add(SIGINT, on_signal, this);
    // The terminal or the session went away: the same orderly end, not the default sudden death.
    signal_sources_[2] = g_unix_signal_add(SIGHUP, on_signal, this);
  }
}

int GtkMainLoop::on_signal(void* data) {
  auto* self = static_cast<GtkMainLoop*>(data);
  if (self->on_termination_) self->on_termination_();
  return G_SOURCE_CONTINUE;
}

}  // namespace quorv::gtk

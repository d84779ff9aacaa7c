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
  switch (queue_.push(std::move(task))) {
    case TaskQueue::Pushed::Refused:
      return false;
    case TaskQueue::Pushed::Wake:
      g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, this, nullptr);
      return true;
    case TaskQueue::Pushed::Queued:
      return true;
  }
  return true;
}

int GtkMainLoop::run_posted(void* data) {
  auto* self = static_cast<GtkMainLoop*>(data);
  // Once a quit is asked for, nothing more runs: the tasks left over are dropped with the loop.
  self->queue_.run_batch([self] { return self->quit_requested_; });
  return G_SOURCE_REMOVE;
}

int GtkMainLoop::run() {
  running_ = true;
  quit_requested_ = false;
  gtk_main();
  running_ = false;
  end();
  return exit_code_;
}

void GtkMainLoop::end() {
  queue_.close();
  // A wake still on its way would find nothing to run; it goes too.
  while (g_idle_remove_by_data(this)) {
  }
  for (const auto& [id, source] : timer_sources_) g_source_remove(source);
  timer_sources_.clear();
}

bool GtkMainLoop::quit(int exit_code) {
  if (queue_.closed()) return false;
  exit_code_ = exit_code;
  if (is_main_thread()) {
    if (!running_) return false;
    quit_requested_ = true;
    gtk_main_quit();
    return true;
  }
  return post([this] {
    quit_requested_ = true;
    gtk_main_quit();
  });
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

#include "platform/gtk/gtk_main_loop.hpp"

#include <gtk/gtk.h>

namespace quorv::gtk {

GtkMainLoop::GtkMainLoop() : main_thread_(std::this_thread::get_id()) {}

bool GtkMainLoop::post(std::function<void()> task) {
  if (ended_) return false;
  auto* boxed = new std::function<void()>(std::move(task));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  return true;
}

int GtkMainLoop::run() {
  running_ = true;
  gtk_main();
  running_ = false;
  ended_ = true;
  return exit_code_;
}

bool GtkMainLoop::quit(int exit_code) {
  if (ended_) return false;
  exit_code_ = exit_code;
  if (is_main_thread()) {
    if (!running_) return false;
    gtk_main_quit();
    return true;
  }
  return post([] { gtk_main_quit(); });
}

}  // namespace quorv::gtk

// The CLIPBOARD selection. GTK is not thread-safe, so every transfer runs on the main thread; a
// caller on another thread waits for the answer a bounded time. The text is cached until the
// selection's owner changes, and the cache is answered on the caller's own thread: the watcher's
// cycle over an unchanged clipboard neither transfers anything nor wakes the main loop.
#include <gtk/gtk.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/gtk/gtk_features.hpp"

namespace quorv::gtk {
namespace {

constexpr auto kReadTimeout = std::chrono::seconds(2);
// Password managers set this target to "secret" to keep clipboard watchers away.
constexpr const char* kPasswordHint = "x-kde-passwordManagerHint";

// One read in flight: filled on the main thread, waited on by the caller.
struct PendingRead {
  std::mutex mutex;
  std::condition_variable done_signal;
  std::optional<Result<ClipboardRead>> answer;

  void finish(Result<ClipboardRead> result) {
    std::lock_guard lock(mutex);
    if (!answer) answer.emplace(std::move(result));
    done_signal.notify_all();
  }
};

// What the clipboard held at the last read, valid until the owner changes.
struct Cache {
  bool valid = false;
  ClipboardRead read;
};

// State shared with the GTK callbacks. The cache is also read by callers on other threads.
struct ClipboardCore {
  GtkClipboard* clipboard = nullptr;  // main thread only
  gulong owner_change_handler = 0;    // main thread only
  std::function<void()> on_change;    // main thread only; the watcher's wake-up

  std::mutex mutex;  // guards the three below; written on the main thread only
  bool tracks_owner = false;
  Cache cache;
  unsigned generation = 0;  // counts owner changes; a read that spans one is not cached

  std::optional<ClipboardRead> cached() {
    std::lock_guard lock(mutex);
    if (!tracks_owner || !cache.valid) return std::nullopt;
    return cache.read;
  }
};

ClipboardRead text_read(const gchar* text) {
  ClipboardRead read;
  if (text == nullptr) return read;  // NoText: empty, or only pictures, files...
  read.kind = ClipboardRead::Kind::Text;
  // Invalid UTF-8 becomes U+FFFD; the text ends at its first NUL like a C string does.
  gchar* valid = g_utf8_make_valid(text, -1);
  read.text = valid;
  g_free(valid);
  return read;
}

constexpr const char* kLoopEndedText = "the main loop has ended";

// The read's task on the main thread. When the loop ends before the task ran, the task is dropped
// and this answers the waiting reader at once instead of letting it wait out its time limit.
struct StartRead {
  explicit StartRead(std::shared_ptr<PendingRead> read) : pending(std::move(read)) {}
  StartRead(const StartRead&) = delete;
  StartRead& operator=(const StartRead&) = delete;
  ~StartRead() {
    if (!ran) pending->finish(fail(kLoopEndedText));
  }
  std::shared_ptr<PendingRead> pending;
  bool ran = false;
};

struct ReadRequest {
  std::shared_ptr<ClipboardCore> core;
  std::shared_ptr<PendingRead> pending;
  unsigned generation = 0;
};

void deliver(ReadRequest* request, ClipboardRead read) {
  ClipboardCore& core = *request->core;
  {
    std::lock_guard lock(core.mutex);
    if (core.tracks_owner && core.generation == request->generation) core.cache = Cache{true, read};
  }
  request->pending->finish(std::move(read));
  delete request;
}

// True while one of this program's own windows owns the selection: a copy made in its pages (the
// web view hands the copy to GTK in this process), which the watcher must not offer back. GDK
// answers another program's owner too, as a window of the "foreign" kind.
bool owned_by_this_program() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return false;
  GdkWindow* owner = gdk_selection_owner_get_for_display(display, GDK_SELECTION_CLIPBOARD);
  return owner != nullptr && gdk_window_get_window_type(owner) != GDK_WINDOW_FOREIGN;
}

void on_text(GtkClipboard*, const gchar* text, gpointer data) {
  ClipboardRead read = text_read(text);
  if (read.kind == ClipboardRead::Kind::Text && owned_by_this_program()) {
    read.kind = ClipboardRead::Kind::Own;
  }
  deliver(static_cast<ReadRequest*>(data), std::move(read));
}

// The hint is asked for directly rather than looked up in the owner's list of targets: reading
// that list makes GDK turn every atom in it into a name, one server round trip and one warning for
// each bogus atom, and a hostile or broken owner can list thousands. An owner without the hint
// simply refuses the conversion.
void on_hint(GtkClipboard* clipboard, GtkSelectionData* selection, gpointer data) {
  auto* request = static_cast<ReadRequest*>(data);
  const gint length = gtk_selection_data_get_length(selection);
  const guchar* bytes = gtk_selection_data_get_data(selection);
  if (length == 6 && bytes != nullptr && std::memcmp(bytes, "secret", 6) == 0) {
    ClipboardRead read;
    read.kind = ClipboardRead::Kind::Private;
    deliver(request, std::move(read));
    return;
  }
  // Text in any of the usual forms, or nothing (empty, pictures, files...).
  gtk_clipboard_request_text(clipboard, on_text, request);
}

void on_owner_change(GtkClipboard*, GdkEvent*, gpointer data) {
  auto* core = static_cast<ClipboardCore*>(data);
  {
    std::lock_guard lock(core->mutex);
    core->cache.valid = false;
    ++core->generation;
  }
  if (core->on_change) core->on_change();
}

// Main thread. Finds the CLIPBOARD selection and, where the display reports selection owners
// (XFixes), follows its owner changes.
void follow_selection(const std::shared_ptr<ClipboardCore>& core) {
  if (core->clipboard != nullptr) return;
  core->clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  GdkDisplay* display = gdk_display_get_default();
  // Without owner-change notifications (no XFixes) every read transfers the selection.
  const bool tracks = display != nullptr && gdk_display_supports_selection_notification(display);
  {
    std::lock_guard lock(core->mutex);
    core->tracks_owner = tracks;
  }
  if (tracks) {
    core->owner_change_handler =
        g_signal_connect(core->clipboard, "owner-change", G_CALLBACK(on_owner_change), core.get());
  }
}

class GtkClipboardReader final : public Clipboard {
 public:
  explicit GtkClipboardReader(MainLoop& loop)
      : loop_(loop), core_(std::make_shared<ClipboardCore>()) {}

  ~GtkClipboardReader() override {
    if (core_->owner_change_handler != 0 && core_->clipboard != nullptr) {
      g_signal_handler_disconnect(core_->clipboard, core_->owner_change_handler);
    }
  }

  Result<ClipboardRead> read() override {
    if (loop_.is_main_thread()) {
      // Waiting here would hold up the very loop that answers; callers read from other threads.
      return fail("the clipboard is read from the main thread only through a worker");
    }
    // The owner has not changed since the last transfer: its text, without a trip to the loop.
    if (auto known = core_->cached()) return std::move(*known);
    auto pending = std::make_shared<PendingRead>();
    auto started = std::make_shared<StartRead>(pending);
    const bool posted = loop_.post([core = core_, started] {
      started->ran = true;
      start_read(core, started->pending);
    });
    if (!posted) return fail(kLoopEndedText);
    std::unique_lock lock(pending->mutex);
    if (!pending->done_signal.wait_for(lock, kReadTimeout,
                                       [&] { return pending->answer.has_value(); })) {
      return fail("The native clipboard is not accessible due to being held by another party.");
    }
    return std::move(*pending->answer);
  }

  bool watch_changes(std::function<void()> on_change) override {
    if (!loop_.is_main_thread()) return false;
    follow_selection(core_);
    {
      std::lock_guard lock(core_->mutex);
      if (!core_->tracks_owner) return false;
    }
    core_->on_change = std::move(on_change);
    return true;
  }

 private:
  static void start_read(const std::shared_ptr<ClipboardCore>& core,
                         const std::shared_ptr<PendingRead>& pending) {
    follow_selection(core);
    // The cache may have been filled since the caller looked.
    if (auto known = core->cached()) {
      pending->finish(std::move(*known));
      return;
    }
    unsigned generation = 0;
    {
      std::lock_guard lock(core->mutex);
      generation = core->generation;
    }
    gtk_clipboard_request_contents(core->clipboard, gdk_atom_intern_static_string(kPasswordHint),
                                   on_hint, new ReadRequest{core, pending, generation});
  }

  MainLoop& loop_;
  std::shared_ptr<ClipboardCore> core_;
};

}  // namespace

std::unique_ptr<Clipboard> make_gtk_clipboard(MainLoop& loop) {
  return std::make_unique<GtkClipboardReader>(loop);
}

}  // namespace quorv::gtk

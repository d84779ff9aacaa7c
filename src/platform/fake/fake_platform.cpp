/*
 * Provides test doubles for the platform layer that record calls and let tests script failures and
 * time. FakeMainLoop runs posted tasks and timers only when a test calls run_pending or advance,
 * on a virtual clock. ManualTaskRunner holds submitted tasks until a test runs them by name.
 * FakeWindowSystem and its FakeWindows convert logical coordinates with the scale of the monitor
 * under a position, and FakeClipboard can be held to simulate a busy clipboard. FakePlatform
 * creates each fake, hands ownership to the platform bundle and keeps typed raw pointers so tests
 * can reach the concrete fakes.
 */
#include "platform/fake/fake_platform.hpp"

#include <algorithm>
#include <cmath>

#include "platform/thread_pool.hpp"

namespace quorv::fake {
namespace {

// Each fail_* option, when set, makes the matching operation fail with that text before it changes
// any state.
Status maybe_fail(std::optional<std::string>& failure) {
  if (failure) return fail(*failure);
  return success();
}

std::int32_t to_physical(double logical, double scale) {
  // std::lround rounds halves away from zero.
  return static_cast<std::int32_t>(std::lround(logical * scale));
}

}  // namespace

// ---- main loop ----

bool FakeMainLoop::post(std::function<void()> task) {
  // The fake has nothing to wake: run_pending() and run() look at the queue themselves.
  return queue_.push(std::move(task)) != TaskQueue::Pushed::Refused;
}

int FakeMainLoop::run() {
  // Spins until quit is called, yielding when the queue is empty; timers never fire here, only in
  // advance.
  while (!quit_code()) {
    if (run_pending() == 0) std::this_thread::yield();
  }
  return *quit_code();
}

bool FakeMainLoop::quit(int exit_code) {
  // Clearing accept_quit simulates a loop that refuses to quit; quit_code then stays empty.
  if (!accept_quit) return false;
  std::lock_guard lock(mutex_);
  quit_code_ = exit_code;
  return true;
}

int FakeMainLoop::run_pending() {
  int ran = 0;
  const auto quit_asked = [this] { return quit_code().has_value(); };
  // The quit predicate is also handed to run_batch so it can stop partway, and the outer test
  // stops further batches once quit is asked.
  while (!queue_.empty() && !quit_asked()) {
    ran += static_cast<int>(queue_.run_batch(quit_asked));
  }
  return ran;
}

std::optional<int> FakeMainLoop::quit_code() const {
  std::lock_guard lock(mutex_);
  return quit_code_;
}

TimerId FakeMainLoop::add_timer(std::chrono::milliseconds delay, bool repeat,
                                std::function<void()> task) {
  const TimerId id = next_timer_++;
  timers_.emplace(id, Timer{now_ + delay, delay, repeat, std::move(task)});
  return id;
}

void FakeMainLoop::cancel_timer(TimerId id) { timers_.erase(id); }

std::vector<std::chrono::milliseconds> FakeMainLoop::timer_delays() const {
  std::vector<std::chrono::milliseconds> delays;
  for (const auto& [id, timer] : timers_) delays.push_back(timer.delay);
  return delays;
}

void FakeMainLoop::advance(std::chrono::milliseconds duration) {
  const auto until = now_ + duration;
  // Pending tasks run first. Then timers due by the end of the span fire one at a time in due
  // order, with the clock set to each due time before the task runs, and tasks they post run
  // before the next timer is chosen. For example, a 100 ms repeating timer and advance(250 ms)
  // fire at 100 and 200 and leave now_ at 250.
  run_pending();
  for (;;) {
    // The timer due first (the earlier added one on a tie).
    auto next = timers_.end();
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
      if (it->second.due <= until && (next == timers_.end() || it->second.due < next->second.due)) {
        next = it;
      }
    }
    if (next == timers_.end()) break;
    now_ = next->second.due;
    // The task is copied before the timer is erased or rescheduled, because the erase would
    // destroy it and the task may itself cancel or add timers.
    auto task = next->second.task;
    if (next->second.repeat) {
      // A repeating timer with zero delay moves forward by at least 1 ms, so the loop cannot fire
      // it forever at the same instant.
      next->second.due += std::max(next->second.delay, std::chrono::milliseconds(1));
    } else {
      timers_.erase(next);
    }
    task();
    run_pending();
  }
  // The clock ends at the requested time even when no timer fired.
  now_ = until;
}

void FakeMainLoop::end() {
  // Closes the task queue and drops every timer so nothing scheduled runs after the loop ends.
  queue_.close();
  timers_.clear();
}

// ---- background tasks ----

bool ManualTaskRunner::submit(std::string name, BackgroundTask task) {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return false;
    // The name is copied into the entry because it is still needed for on_submit after the lock is
    // released.
    waiting_.emplace_back(name, std::move(task));
  }
  // on_submit is called outside the lock, so it may itself submit or run tasks without blocking on
  // the mutex.
  if (on_submit) on_submit(name);
  return true;
}

void ManualTaskRunner::stop() {
  std::vector<std::pair<std::string, BackgroundTask>> dropped;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    // Waiting tasks are swapped out under the lock and destroyed unrun when the function returns,
    // outside the lock.
    dropped.swap(waiting_);
  }
  stop_source_.request_stop();
}

std::vector<std::string> ManualTaskRunner::names() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  for (const auto& [name, task] : waiting_) names.push_back(name);
  return names;
}

bool ManualTaskRunner::run(const std::string& name) {
  BackgroundTask task;
  {
    std::lock_guard lock(mutex_);
    const auto it = std::find_if(waiting_.begin(), waiting_.end(),
                                 [&name](const auto& entry) { return entry.first == name; });
    if (it == waiting_.end()) return false;
    task = std::move(it->second);
    waiting_.erase(it);
  }
  // The task is removed under the lock and run outside it on the caller's thread, so it can submit
  // further tasks; with duplicate names the earliest submitted one runs.
  task(stop_source_.get_token());
  return true;
}

// ---- windows ----

FakeWindow::FakeWindow(FakeWindowSystem& owner, WindowSpec window_spec)
    : system(owner), spec(std::move(window_spec)) {
  visible = spec.visible;
  focused = spec.focused;
}

Status FakeWindow::show() {
  if (auto s = maybe_fail(fail_show); !s) return s;
  visible = true;
  return success();
}
Status FakeWindow::hide() {
  if (auto s = maybe_fail(fail_hide); !s) return s;
  visible = false;
  // Hiding also clears focus, so tests see a hidden window as unfocused.
  focused = false;
  return success();
}
Status FakeWindow::set_focus() {
  if (auto s = maybe_fail(fail_focus); !s) return s;
  focused = true;
  return success();
}
// minimize, toggle_maximize and start_dragging have no failure option and always succeed.
Status FakeWindow::minimize() {
  minimized = true;
  return success();
}
Status FakeWindow::unminimize() {
  if (auto s = maybe_fail(fail_unminimize); !s) return s;
  minimized = false;
  return success();
}
Status FakeWindow::toggle_maximize() {
  maximized = !maximized;
  return success();
}
Status FakeWindow::close() {
  closed = true;
  // The owning system erases the label from its map and fires on_destroyed.
  system.destroy(spec.label);
  return success();
}
Status FakeWindow::start_dragging() { return success(); }

Result<bool> FakeWindow::is_minimized() const {
  if (fail_minimized_query) return fail(*fail_minimized_query);
  return minimized;
}

Result<double> FakeWindow::scale_factor() const {
  const auto m = current_monitor();
  // A position on no monitor reports scale 1.
  return m ? m->scale_factor : 1.0;
}

Result<PhysicalPosition> FakeWindow::outer_position() const {
  if (fail_position) return fail(*fail_position);
  return position;
}

Result<PhysicalSize> FakeWindow::outer_size() const {
  if (fail_size) return fail(*fail_size);
  return size;
}

Status FakeWindow::set_size(LogicalSize logical) {
  if (auto s = maybe_fail(fail_resize); !s) return s;
  // scale_factor always returns a value, so value() cannot fail here.
  const double scale = scale_factor().value();
  size = {static_cast<std::uint32_t>(std::lround(logical.width * scale)),
          static_cast<std::uint32_t>(std::lround(logical.height * scale))};
  return success();
}

Status FakeWindow::set_physical_size(PhysicalSize physical) {
  if (auto s = maybe_fail(fail_resize); !s) return s;
  size = physical;
  return success();
}

Status FakeWindow::set_position(LogicalPosition logical) {
  if (auto s = maybe_fail(fail_move); !s) return s;
  // Like real window systems, a logical position is converted with the scale of the monitor the
  // window is on now.
  const double scale = scale_factor().value();
  // Logical (100, 50) on a scale 1.5 monitor becomes physical (150, 75).
  position = {to_physical(logical.x, scale), to_physical(logical.y, scale)};
  return success();
}

Status FakeWindow::set_physical_position(PhysicalPosition physical) {
  if (auto s = maybe_fail(fail_move); !s) return s;
  position = physical;
  return success();
}

std::optional<Monitor> FakeWindow::current_monitor() const { return system.monitor_at(position); }

Result<std::shared_ptr<Window>> FakeWindowSystem::create_window(const WindowSpec& spec) {
  if (fail_create) return fail(*fail_create);
  auto window = std::make_shared<FakeWindow>(*this, spec);
  // Place it as a window system would: at the requested logical position on the monitor that holds
  // it (scale of the primary monitor when none does), or centred on the primary monitor.
  const auto primary = primary_monitor();
  const double primary_scale = primary ? primary->scale_factor : 1.0;
  if (spec.position) {
    double scale = primary_scale;
    // Each monitor is probed with the position converted at its own scale; the first in list order
    // that contains it supplies the scale.
    for (const auto& m : monitor_list) {
      const PhysicalPosition probe{to_physical(spec.position->x, m.scale_factor),
                                   to_physical(spec.position->y, m.scale_factor)};
      if (m.area.contains(probe)) {
        scale = m.scale_factor;
        break;
      }
    }
    window->position = {to_physical(spec.position->x, scale), to_physical(spec.position->y, scale)};
    window->size = {static_cast<std::uint32_t>(std::lround(spec.size.width * scale)),
                    static_cast<std::uint32_t>(std::lround(spec.size.height * scale))};
  } else {
    window->size = {static_cast<std::uint32_t>(std::lround(spec.size.width * primary_scale)),
                    static_cast<std::uint32_t>(std::lround(spec.size.height * primary_scale))};
    if (primary) {
      const auto& a = primary->work_area;
      // Centring uses 64-bit arithmetic, so a window larger than the work area gives a negative
      // offset instead of an unsigned wrap; with no primary monitor, position is not set here.
      window->position = {
          a.x + static_cast<std::int32_t>(
                    (static_cast<std::int64_t>(a.width) - window->size.width) / 2),
          a.y + static_cast<std::int32_t>(
                    (static_cast<std::int64_t>(a.height) - window->size.height) / 2)};
    }
  }
  // created records every spec in order, while windows maps the label to the newest window and
  // replaces any earlier one with the same label.
  created.push_back(spec);
  windows[spec.label] = window;
  return std::shared_ptr<Window>(window);
}

std::shared_ptr<Window> FakeWindowSystem::find_window(const std::string& label) const {
  return window(label);
}

std::shared_ptr<FakeWindow> FakeWindowSystem::window(const std::string& label) const {
  const auto it = windows.find(label);
  return it == windows.end() ? nullptr : it->second;
}

std::vector<std::string> FakeWindowSystem::window_labels() const {
  std::vector<std::string> labels;
  for (const auto& [label, _] : windows) labels.push_back(label);
  return labels;
}

void FakeWindowSystem::destroy(const std::string& label) {
  windows.erase(label);
  if (events.on_destroyed) events.on_destroyed(label);
}

std::optional<Monitor> FakeWindowSystem::primary_monitor() const {
  // An unset or out-of-range primary_index means there is no primary monitor.
  if (!primary_index || *primary_index >= monitor_list.size()) return std::nullopt;
  return monitor_list[*primary_index];
}

Result<PhysicalPosition> FakeWindowSystem::cursor_position() const {
  if (!cursor) return fail("pointer position unavailable");
  return *cursor;
}

std::optional<Monitor> FakeWindowSystem::monitor_at(PhysicalPosition p) const {
  for (const auto& m : monitor_list) {
    if (m.area.contains(p)) return m;
  }
  return std::nullopt;
}

// ---- desktop ----

Result<std::filesystem::path> FakeFolders::path(KnownFolder folder) const {
  switch (folder) {
    case KnownFolder::Home:
      return root_ / "home";
    case KnownFolder::AppData:
      return root_ / "appdata";
    case KnownFolder::Downloads:
      // downloads_unknown lets tests simulate a system without a Downloads folder.
      if (downloads_unknown) return fail("no Downloads folder is configured");
      return root_ / "downloads";
    case KnownFolder::Documents:
      return root_ / "documents";
    case KnownFolder::Desktop:
      return root_ / "desktop";
    case KnownFolder::Temp:
      return root_ / "tmp";
  }
  // This is reached only for a value outside the enumerators.
  return fail("unknown folder");
}

Result<ClipboardRead> FakeClipboard::read() {
  std::unique_lock lock(mutex_);
  ++reads;
  if (held_) {
    ++waiting_;
    // While the clipboard is held, a read waits up to hold_limit for release(); waiting_ lets a
    // test see that a reader is blocked before it releases. A timeout returns the busy error.
    const bool answered = released_.wait_for(lock, hold_limit, [this] { return !held_; });
    --waiting_;
    if (!answered) {
      return fail("The native clipboard is not accessible due to being held by another party.");
    }
  }
  // With no answers a read returns an empty NoText result; the last answer is kept rather than
  // popped, so it repeats for every later read.
  if (answers.empty()) return ClipboardRead{};
  Result<ClipboardRead> answer = answers.front();
  if (answers.size() > 1) answers.pop_front();
  return answer;
}

void FakeClipboard::set_answer(Result<ClipboardRead> answer) {
  std::lock_guard lock(mutex_);
  // Replaces the whole script with one answer that every read returns.
  answers = {std::move(answer)};
}

bool FakeClipboard::watch_changes(std::function<void()> on_change) {
  // With tells_changes cleared, the fake acts as a system that cannot report changes, and the
  // listener is not stored.
  if (!tells_changes) return false;
  change_listener = std::move(on_change);
  return true;
}

void FakeClipboard::notify_change() {
  if (change_listener) change_listener();
}

void FakeClipboard::hold() {
  std::lock_guard lock(mutex_);
  held_ = true;
}

void FakeClipboard::release() {
  {
    std::lock_guard lock(mutex_);
    held_ = false;
  }
  // Readers are notified after the lock is dropped, so woken readers can take the mutex at once.
  released_.notify_all();
}

int FakeClipboard::waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

int FakeClipboard::read_count() const {
  std::lock_guard lock(mutex_);
  return reads;
}

Status FakeTray::create(const TraySpec& spec) {
  if (fail_create) return fail(*fail_create);
  ++creations;
  icons[spec.id] = spec;
  return success();
}

Status FakeHotkeys::register_combo(const KeyCombo& combo) {
  // taken simulates combinations grabbed by other programs and is checked before this program's
  // own duplicates.
  if (std::find(taken.begin(), taken.end(), combo) != taken.end()) {
    return fail("BadAccess: the combination is grabbed by another client");
  }
  if (std::find(registered.begin(), registered.end(), combo) != registered.end()) {
    return fail(kHotkeyAlreadyRegistered);
  }
  registered.push_back(combo);
  return success();
}

Status FakeHotkeys::unregister_all() {
  if (fail_unregister) return fail(*fail_unregister);
  registered.clear();
  return success();
}

FakePlatform::FakePlatform(std::filesystem::path root) {
  // make builds a T deduced from the typed pointer, keeps a raw pointer for tests and moves
  // ownership into the platform slot; the raw pointers stay valid while platform owns the objects.
  auto make = [](auto*& typed, auto& slot, auto&&... args) {
    using T = std::remove_pointer_t<std::remove_reference_t<decltype(typed)>>;
    auto owned = std::make_unique<T>(std::forward<decltype(args)>(args)...);
    typed = owned.get();
    slot = std::move(owned);
  };
  make(loop, platform.loop);
  // The task runner is a real ThreadPool, so submitted tasks run on worker threads.
  platform.tasks = std::make_unique<ThreadPool>();
  tasks = platform.tasks.get();
  make(windows, platform.windows);
  make(message_box, platform.message_box);
  make(runtime, platform.runtime);
  make(folders, platform.folders, root);
  make(single_instance, platform.single_instance);
  make(clipboard, platform.clipboard);
  make(tray, platform.tray);
  make(hotkeys, platform.hotkeys);
  make(autostart, platform.autostart);
  make(folder_picker, platform.folder_picker);
  make(opener, platform.opener);
}

}  // namespace quorv::fake

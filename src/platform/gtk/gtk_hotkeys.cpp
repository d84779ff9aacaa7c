// Global shortcuts on X11: XGrabKey on the root window, once per state of the lock keys (Caps Lock
// and Num Lock change the modifier state of a press). Another client holding the same grab makes
// the X server answer BadAccess, which is reported as a taken combination. A GDK filter on the
// root window sees the grabbed key presses.
#include "platform/gtk/gtk_features.hpp"

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
// Xlib names a macro after our result type.
#undef Status

namespace quorv::gtk {
namespace {

// Caps Lock and Num Lock (Mod2 on every common layout).
constexpr std::array<unsigned, 4> kLockStates = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

// Maps a key code name to an X keysym: "KeyC" gives XK_a + 2 (lowercase c), "Digit5" gives XK_0 +
// 5, "Numpad7" gives XK_KP_0 + 7, "F12" gives XK_F1 + 11; anything else is looked up in the named
// table, and an unknown name gives nullopt.
std::optional<KeySym> keysym_of(const std::string& code) {
  if (code.size() == 4 && code.starts_with("Key")) return XK_a + (code[3] - 'A');
  if (code.size() == 6 && code.starts_with("Digit")) return XK_0 + (code[5] - '0');
  // "NumpadAdd" and similar names are longer than 7 characters, so they skip this branch and reach
  // the named table.
  if (code.size() == 7 && code.starts_with("Numpad") && code[6] >= '0' && code[6] <= '9') {
    return XK_KP_0 + (code[6] - '0');
  }
  // "F25" and above fail the range check and fall through to the table, which has no entry for
  // them, so they give nullopt.
  if (code.size() >= 2 && code[0] == 'F' && code[1] >= '1' && code[1] <= '9') {
    const int n = std::stoi(code.substr(1));
    if (n >= 1 && n <= 24) return XK_F1 + (n - 1);
  }
  static const std::map<std::string, KeySym> kNamed = {
      {"Space", XK_space},
      {"Enter", XK_Return},
      {"Tab", XK_Tab},
      {"Escape", XK_Escape},
      {"Backspace", XK_BackSpace},
      {"Delete", XK_Delete},
      {"Insert", XK_Insert},
      {"Home", XK_Home},
      {"End", XK_End},
      {"PageUp", XK_Page_Up},
      {"PageDown", XK_Page_Down},
      {"ArrowUp", XK_Up},
      {"ArrowDown", XK_Down},
      {"ArrowLeft", XK_Left},
      {"ArrowRight", XK_Right},
      {"Minus", XK_minus},
      {"Equal", XK_equal},
      {"Comma", XK_comma},
      {"Period", XK_period},
      {"Slash", XK_slash},
      {"Backslash", XK_backslash},
      {"Semicolon", XK_semicolon},
      {"Quote", XK_apostrophe},
      {"Backquote", XK_grave},
      {"BracketLeft", XK_bracketleft},
      {"BracketRight", XK_bracketright},
      {"NumpadAdd", XK_KP_Add},
      {"NumpadSubtract", XK_KP_Subtract},
      {"NumpadMultiply", XK_KP_Multiply},
      {"NumpadDivide", XK_KP_Divide},
      {"NumpadDecimal", XK_KP_Decimal},
      {"NumpadEnter", XK_KP_Enter},
      {"PrintScreen", XK_Print},
      {"ScrollLock", XK_Scroll_Lock},
      {"Pause", XK_Pause},
  };
  const auto it = kNamed.find(code);
  if (it == kNamed.end()) return std::nullopt;
  return it->second;
}

// Alt maps to Mod1 and Super to Mod4, so Control|Alt gives ControlMask|Mod1Mask; lock modifiers
// are never set here.
unsigned x_modifiers(std::uint32_t modifiers) {
  unsigned mask = 0;
  if (modifiers & KeyCombo::Shift) mask |= ShiftMask;
  if (modifiers & KeyCombo::Control) mask |= ControlMask;
  if (modifiers & KeyCombo::Alt) mask |= Mod1Mask;
  if (modifiers & KeyCombo::Super) mask |= Mod4Mask;
  return mask;
}

// Keeps the keycode and mask resolved at registration, so presses can be matched and keys
// ungrabbed without a second lookup.
struct Grab {
  KeyCombo combo;
  KeyCode keycode = 0;
  unsigned mask = 0;
};

class X11Hotkeys final : public Hotkeys {
 public:
  // Grabs are released before the filter is removed; the filter is removed only if set_handler
  // added it.
  ~X11Hotkeys() override {
    (void)unregister_all();
    if (filtering_) gdk_window_remove_filter(root_window(), on_event, this);
  }

  // The filter is added at most once and only on an X11 display; later calls just replace the
  // handler.
  void set_handler(std::function<void(const KeyCombo&)> on_pressed) override {
    handler_ = std::move(on_pressed);
    if (!filtering_ && x_display() != nullptr) {
      gdk_window_add_filter(root_window(), on_event, this);
      filtering_ = true;
    }
  }

  // A duplicate combo is rejected before the X server is contacted. The key must resolve to a
  // keysym and then to a keycode on the current keymap, where 0 means no key produces it.
  Status register_combo(const KeyCombo& combo) override {
    Display* display = x_display();
    if (display == nullptr) return fail("global shortcuts need an X11 display");
    for (const auto& grab : grabs_) {
      if (grab.combo == combo) return fail(kHotkeyAlreadyRegistered);
    }
    const auto keysym = keysym_of(combo.code);
    if (!keysym) return fail("the key `" + combo.code + "` has no X11 key symbol");
    const KeyCode keycode = XKeysymToKeycode(display, *keysym);
    if (keycode == 0) return fail("the key `" + combo.code + "` is not on this keyboard");
    const unsigned mask = x_modifiers(combo.modifiers);

    GdkDisplay* gdk_display = gdk_display_get_default();
    // X errors arrive asynchronously, so XSync forces a round trip and every error from the four
    // grabs is caught before the trap is popped.
    gdk_x11_display_error_trap_push(gdk_display);
    for (const unsigned lock : kLockStates) {
      XGrabKey(display, keycode, mask | lock, root_xid(), False, GrabModeAsync, GrabModeAsync);
    }
    XSync(display, False);
    const gint error = gdk_x11_display_error_trap_pop(gdk_display);
    if (error != 0) {
      // Partly granted grabs are given back so nothing of a failed registration stays.
      ungrab(display, keycode, mask);
      if (error == BadAccess)
        return fail("the key combination is grabbed by another program (BadAccess)");
      return fail("XGrabKey failed with X error " + std::to_string(error));
    }
    // A combo is recorded only after all four grabs succeed.
    grabs_.push_back({combo, keycode, mask});
    return success();
  }

  // Without an X display there is nothing to ungrab, so the list is simply forgotten; this method
  // always reports success.
  Status unregister_all() override {
    Display* display = x_display();
    if (display == nullptr) {
      grabs_.clear();
      return success();
    }
    for (const auto& grab : grabs_) ungrab(display, grab.keycode, grab.mask);
    grabs_.clear();
    return success();
  }

 private:
  static Display* x_display() {
    GdkDisplay* display = gdk_display_get_default();
    // Null when there is no default display or when GDK runs on another backend, such as Wayland.
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return nullptr;
    return GDK_DISPLAY_XDISPLAY(display);
  }
  static GdkWindow* root_window() { return gdk_get_default_root_window(); }
  static ::Window root_xid() { return GDK_WINDOW_XID(root_window()); }

  void ungrab(Display* display, KeyCode keycode, unsigned mask) {
    GdkDisplay* gdk_display = gdk_display_get_default();
    gdk_x11_display_error_trap_push(gdk_display);
    for (const unsigned lock : kLockStates) XUngrabKey(display, keycode, mask | lock, root_xid());
    XSync(display, False);
    // Errors are ignored, for example when a grab being released was never granted.
    gdk_x11_display_error_trap_pop_ignored(gdk_display);
  }

  static GdkFilterReturn on_event(GdkXEvent* native, GdkEvent*, gpointer data) {
    auto* self = static_cast<X11Hotkeys*>(data);
    const auto* event = static_cast<XEvent*>(native);
    // Releases are ignored: only the press converts.
    if (event->type != KeyPress) return GDK_FILTER_CONTINUE;
    // Lock bits are masked off, so a Control press with Caps Lock and Num Lock on still matches a
    // grab whose mask is ControlMask.
    const unsigned state = event->xkey.state & (ShiftMask | ControlMask | Mod1Mask | Mod4Mask);
    for (const auto& grab : self->grabs_) {
      if (grab.keycode == event->xkey.keycode && grab.mask == state) {
        if (self->handler_) self->handler_(grab.combo);
        // A matched press is consumed, so GDK does not process it further; the first match wins.
        return GDK_FILTER_REMOVE;
      }
    }
    return GDK_FILTER_CONTINUE;
  }

  std::function<void(const KeyCombo&)> handler_;
  std::vector<Grab> grabs_;
  // Set once the root-window filter is installed, so it is added only once and removed only if
  // added.
  bool filtering_ = false;
};

}  // namespace

std::unique_ptr<Hotkeys> make_gtk_hotkeys() { return std::make_unique<X11Hotkeys>(); }

}  // namespace quorv::gtk

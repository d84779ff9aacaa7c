"""Every way the program ends, with the clipboard watcher busy on a slow clipboard owner and a page's
clipboard read still in flight: the exit code is 0, no sanitizer reports anything, and the program
leaves neither its tray picture nor its instance socket behind.

Runs inside a session bus of its own, where the tray icon exports its menu."""
import glob
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time

if os.environ.get("QUORV_QUIT_TEST_BUS") != "own":
    os.environ["QUORV_QUIT_TEST_BUS"] = "own"
    os.execvp("dbus-run-session", ["dbus-run-session", "--", sys.executable] + sys.argv)

sys.path.insert(0, os.path.dirname(__file__))
from attached_program import AttachedProgram  # noqa: E402
from webdriver import wait_for, x11_windows  # noqa: E402

program, work = sys.argv[1], sys.argv[2]
here = os.path.dirname(os.path.abspath(__file__))
failures = []


def check(name, condition, detail=""):
    print(("PASS " if condition else "FAIL ") + name + ("" if condition else f"  -- {detail}"))
    if not condition:
        failures.append(name)


probe = os.path.join(work, "x11_probe")
built = subprocess.run(["gcc", "-o", probe, os.path.join(here, "x11_probe.c")] +
                       subprocess.run(["pkg-config", "--cflags", "--libs", "x11"],
                                      capture_output=True, text=True).stdout.split(),
                       capture_output=True, text=True)
if built.returncode != 0:
    print("FAIL the X11 probe builds  -- " + built.stderr[-500:])
    sys.exit(1)

# In the sanitizer build the vptr check sits in the standard-library code our sources instantiate;
# WebKit (built without RTTI) must keep calling its own copies of that code, not ours.
exported = subprocess.run(["nm", "-D", "-C", program], capture_output=True, text=True).stdout
if "__asan_init" in exported:
    lent = [line for line in exported.splitlines()
            if " W std::_Sp_counted_base" in line or " T std::_Sp_counted_base" in line]
    check("the program lends WebKit none of its instrumented shared_ptr code", not lent, lent[:3])

runtime = os.environ["XDG_RUNTIME_DIR"]  # the instance socket and the tray picture live here
socket_path = os.path.join(runtime, "com.quorv.desktop.instance")
stale_picture = os.path.join(runtime, "quorvix-tray-KILLED.png")
store_folder = os.path.join(os.environ["XDG_DATA_HOME"], "com.quorv.desktop")


def gdbus(*args):
    out = subprocess.run(["gdbus", "call", "--session"] + list(args), capture_output=True,
                         text=True, timeout=20)
    return out.stdout + out.stderr


def click_tray_item(label):
    """Clicks a tray menu item the way a tray host does: an Event on the icon's exported menu."""
    names = re.findall(r"'(:[0-9.]+)'", gdbus("--dest", "org.freedesktop.DBus", "--object-path",
                                              "/org/freedesktop/DBus", "--method",
                                              "org.freedesktop.DBus.ListNames"))
    for name in names:
        menu = gdbus("--dest", name, "--object-path", "/org/ayatana/NotificationItem/main_tray",
                     "--method", "org.freedesktop.DBus.Properties.Get",
                     "org.kde.StatusNotifierItem", "Menu")
        found = re.search(r"objectpath '([^']+)'", menu)
        if not found:
            continue
        layout = gdbus("--dest", name, "--object-path", found.group(1), "--method",
                       "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "[]")
        for item, text in re.findall(r"\((\d+), \{[^}]*'label': <'([^']*)'>", layout):
            if text == label:
                gdbus("--dest", name, "--object-path", found.group(1), "--method",
                      "com.canonical.dbusmenu.Event", "--", item, "clicked", "<0>", "0")
                return True
    return False


def page_close(p):
    try:
        p.post_only("window.close", {})
    except Exception:
        pass  # the page goes away with its window
    return True


def wm_close(p):
    panel = wait_for(lambda: x11_windows("^Quorvix$"), 10)
    if not panel:
        return False
    return subprocess.run([probe, "close", str(panel[0])]).returncode == 0


def tray_quit(p):
    return bool(wait_for(lambda: click_tray_item("退出"), 10, interval=0.5))


def signal_with(number):
    def send(p):
        p.process.send_signal(number)
        return True
    return send


# (name, quit action, close-to-tray): the close requests end the program only with it off; the
# tray's "退出" needs the icon, which exists only with it on.
paths = [
    ("page close with close-to-tray off", page_close, False),
    ("the window manager's close with close-to-tray off", wm_close, False),
    ("the tray's 退出", tray_quit, True),
    ("SIGTERM", signal_with(signal.SIGTERM), True),
    ("SIGINT", signal_with(signal.SIGINT), False),
    ("SIGHUP", signal_with(signal.SIGHUP), True),
]

def run_path(name, quit, to_tray, p, temporary):
    owner = None
    try:
        r = p.invoke("set_app_settings", {"settings": [True, True, to_tray]})
        check(f"{name}: the settings are taken", r.get("ok") is True, r)
        # The watcher busy on an owner that takes 1.5 s per answer, and a page's read in flight.
        owner = subprocess.Popen([probe, "slow-text", "1500", "60", "# 标题\n\n- 一\n- 二\n"],
                                 stdout=subprocess.PIPE)
        owner.stdout.readline()
        time.sleep(0.7)
        p.post_only("read_clipboard_text", {})
        time.sleep(0.3)
        if to_tray:
            shown = wait_for(lambda: glob.glob(os.path.join(runtime, "quorvix-tray-*")), 10)
            check(f"{name}: the tray icon's picture is there while the program runs", bool(shown))
            check(f"{name}: the picture a killed run left is gone",
                  not os.path.exists(stale_picture))
        check(f"{name}: the quit path is reachable", quit(p))
        code = p.wait_exit(60)
        check(f"{name}: the program ends with code 0", code == 0, code)
        reports = p.sanitizer_reports()
        check(f"{name}: no sanitizer report", not reports, "\n".join(reports[:5]))
        check(f"{name}: the instance socket is gone", not os.path.exists(socket_path))
        left = glob.glob(os.path.join(runtime, "quorvix-tray-*"))
        check(f"{name}: no tray picture is left behind", not left, left)
    finally:
        if owner:
            owner.kill()
            owner.wait()


for index, (name, quit, to_tray) in enumerate(paths):
    # A temporary folder of this run's own.
    temporary = os.path.join(work, f"quit-{index}-tmp")
    shutil.rmtree(temporary, ignore_errors=True)
    os.makedirs(temporary)
    # The pages push their stored settings when they start; they store what this path needs.
    os.makedirs(store_folder, exist_ok=True)
    with open(os.path.join(store_folder, "settings.json"), "w") as f:
        json.dump({"clipboardListening": True, "floatNotify": True, "minimizeToTray": to_tray}, f)
    # What a run killed with SIGKILL leaves: its tray picture, cleared by the next run's tray.
    if to_tray:
        with open(stale_picture, "wb") as f:
            f.write(b"\x89PNG")
    p = AttachedProgram(program, work, f"quit-{index}", extra_env={"TMPDIR": temporary})
    try:
        run_path(name, quit, to_tray, p, temporary)
    except Exception as e:  # the program went away before it was asked to: say how
        check(f"{name}: the program stays up until asked to quit", False,
              f"{e!r:.150} / exit code {p.process.poll()} / {p.sanitizer_reports()[:3]}")
    finally:
        p.close()

print(f"{len(failures)} quit check(s) failed" if failures else "all quit checks passed")
sys.exit(1 if failures else 0)

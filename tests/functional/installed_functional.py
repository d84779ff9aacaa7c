"""The program installed by the Debian package, started as the menu starts it (the desktop entry's
Exec found on PATH) under Xvfb: its panel appears, a second start hands over to it, a copied answer
brings up the float notification, start at log-in names the installed program, and it reaches the
installed service on loopback (its update check answers from there).
Usage (through run.sh): installed_functional.py <program> <work dir>; the program must be the
installed one and quorvix-service must be listening on 127.0.0.1:43117."""
import os
import shlex
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(__file__))
from webdriver import WebDriver, geometry, invoke, wait_for, x11_windows  # noqa: E402

program, work = sys.argv[1], sys.argv[2]
failures = []
ENTRY = "/usr/share/applications/com.quorv.desktop.desktop"
ANSWER = "# 安装后的回答\n\n- 第一点\n- 第二点\n"


def check(name, condition, detail=""):
    print(("PASS " if condition else "FAIL ") + name + ("" if condition else f"  -- {detail}"))
    if not condition:
        failures.append(name)


def desktop_exec(path):
    for line in open(path, encoding="utf-8"):
        if line.startswith("Exec="):
            return shlex.split(line[len("Exec="):].strip())
    return []


def float_shown():
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "."],
                         capture_output=True, text=True).stdout.split()
    return [w for w in out if geometry(int(w))[2:] == (360, 76)]


# The menu's command is the installed program, found on PATH like a desktop would.
command = desktop_exec(ENTRY)
resolved = shutil.which(command[0]) if command else None
check("the menu entry starts the installed program",
      resolved is not None and os.path.realpath(resolved) == os.path.realpath(program),
      (command, resolved))

autostart_file = os.path.join(os.environ["XDG_CONFIG_HOME"], "autostart", "com.quorv.desktop.desktop")
driver = WebDriver(resolved or program, ["--automation"], os.path.join(work, "installed-webdriver.log"))
try:
    check("the convert panel window appears", bool(wait_for(lambda: x11_windows("^Quorvix$"), 30)))
    wait_for(lambda: driver.execute("return typeof window.__quorvReceive === 'function'"), 10)

    # The update check goes to the service origin the program was built with: the installed
    # service on loopback, which has no newer release (null). Unreachable, it would be an error.
    r = invoke(driver, "updater.check")
    check("the program's update check is answered by the installed service",
          r.get("ok") is True and r.get("value") is None, r)

    # Started again from the menu, it hands over to the running copy and ends: still one panel.
    again = subprocess.run(command, capture_output=True, timeout=60)
    check("a second start from the menu ends at once, handing over", again.returncode == 0, again)
    check("one panel window stays", len(x11_windows("^Quorvix$")) == 1, x11_windows("^Quorvix$"))

    r = invoke(driver, "set_autostart_enabled", {"enabled": True})
    check("start at log-in can be switched on", r.get("ok") is True, r)
    content = open(autostart_file, encoding="utf-8").read() if os.path.exists(autostart_file) else ""
    check("the autostart entry starts the installed program",
          desktop_exec(autostart_file) == [os.path.realpath(program)] if content else False, content)
    invoke(driver, "set_autostart_enabled", {"enabled": False})
    check("switched off, the autostart entry goes", not os.path.exists(autostart_file))

    # Copies until the notification shows: the page applies its stored settings (watching on)
    # shortly after it starts, and a copy before that is not watched. Each copy is a new answer.
    copies = []

    def copy_and_look():
        copies.append(len(copies))
        subprocess.run(["xclip", "-selection", "clipboard", "-i"],
                       input=(ANSWER + f"- 第 {len(copies)} 次\n").encode(), check=True, timeout=10)
        return wait_for(float_shown, 2)

    shown = wait_for(copy_and_look, 30, interval=0)
    check("a copied answer brings up the float notification", bool(shown))
finally:
    driver.quit()

print(f"{len(failures)} failure(s)" if failures else "all installed-program checks passed")
sys.exit(1 if failures else 0)

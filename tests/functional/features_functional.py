"""Host features of the real program under Xvfb: the clipboard watcher (xclip), the convert shortcut
(xdotool), start at log-in and saving files."""
import base64
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
from webdriver import WebDriver, geometry, invoke, wait_for, x11_windows  # noqa: E402

program, work = sys.argv[1], sys.argv[2]
failures = []

MARKDOWN = "# 标题\n\n- 第一点\n- 第二点\n\n**加粗** 的回答\n"
LINK = "https://chat.deepseek.com/a/chat/s/functional-1"
PROSE = "Just a sentence someone copied, nothing to convert."


def check(name, condition, detail=""):
    print(("PASS " if condition else "FAIL ") + name + ("" if condition else f"  -- {detail}"))
    if not condition:
        failures.append(name)


def copy(text):
    subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=text.encode(), check=True,
                   timeout=10)


def float_windows():
    """Visible windows of 360 x 76 (the collapsed float notification has no title)."""
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "."],
                         capture_output=True, text=True).stdout.split()
    found = []
    for w in out:
        g = geometry(int(w))
        if g[2:] == (360, 76):
            found.append(g)
    return found


CAPTURE = """
const done = arguments[0];
window.__featureEvents = [];
const previous = window.__quorvReceive;
window.__quorvReceive = (m) => {
  if (m && m.event) window.__featureEvents.push([m.event, m.payload]);
  if (previous) previous(m);
};
done(true);
"""


def events(driver):
    return driver.execute("return window.__featureEvents || []") or []


def clear_events(driver):
    driver.execute("window.__featureEvents = []; return true")


autostart_file = os.path.join(os.environ["XDG_CONFIG_HOME"], "autostart", "com.quorv.desktop.desktop")
driver = WebDriver(program, ["--automation"], os.path.join(work, "features-webdriver.log"))
try:
    panel = wait_for(lambda: x11_windows("^Quorvix$"), timeout=20)
    check("the convert panel window appears", bool(panel))
    wait_for(lambda: driver.execute("return typeof window.__quorvReceive === 'function'"), 10)
    driver.execute_async(CAPTURE)
    for name in ("clipboard-detected", "convert-shortcut"):
        invoke(driver, "event.listen", {"event": name})

    # Plain prose brings up nothing.
    copy(PROSE)
    time.sleep(1.5)
    check("copying prose sends no detection", events(driver) == [], events(driver))
    check("copying prose shows no float notification", float_windows() == [], float_windows())

    # Watching switched off: nothing is detected; switched on again, the text copied meanwhile is.
    # (Each page pushes its stored settings when it starts; give the panel's page that moment.)
    time.sleep(2)
    r = invoke(driver, "set_app_settings", {"settings": [False, True, False]})
    check("set_app_settings accepts the array form", r.get("ok") is True, r)
    copy(MARKDOWN)
    time.sleep(1.5)
    check("nothing is detected while watching is off", events(driver) == [], events(driver))
    check("nor is a window brought up", float_windows() == [], float_windows())
    r = invoke(driver, "set_app_settings", {"settings": {"clipboardListening": True, "floatNotify": True}})
    check("set_app_settings accepts the object form", r.get("ok") is True, r)

    # The answer copied while watching was off brings up the float notification, bottom-right.
    shown = wait_for(float_windows, timeout=5)
    check("copying Markdown shows the float notification", bool(shown), shown)
    if shown:
        check("it is 360 x 76 at the bottom-right, 16 px from the edges",
              shown[0] == (1920 - 360 - 16, 1080 - 76 - 16, 360, 76), shown[0])
    got = wait_for(lambda: [e for e in events(driver) if e[0] == "clipboard-detected"], 3)
    check("the page receives the Markdown detection",
          got and got[0][1] == {"content": MARKDOWN, "kind": "markdown"}, got)
    r = invoke(driver, "get_latest_clipboard")
    check("get_latest_clipboard answers it", r.get("value") == {"content": MARKDOWN, "kind": "markdown"}, r)

    # A share link brings the hidden convert panel forward.
    invoke(driver, "hide_convert_panel")
    wait_for(lambda: not x11_windows("^Quorvix$"), 5)
    clear_events(driver)
    copy("看看这个 " + LINK + "。")
    check("copying a share link brings the panel forward",
          bool(wait_for(lambda: x11_windows("^Quorvix$"), 5)))
    got = wait_for(lambda: [e for e in events(driver) if e[0] == "clipboard-detected"], 3)
    check("the page receives the link detection",
          got and got[0][1] == {"content": LINK, "kind": "link"}, got)
    r = invoke(driver, "read_clipboard_text")
    check("read_clipboard_text answers the clipboard's text", r.get("value") == "看看这个 " + LINK + "。", r)

    # A Markdown answer that a password manager marks as secret is passed over.
    helper = os.path.join(work, "private_copy")
    built = subprocess.run(
        "gcc -o '%s' '%s' $(pkg-config --cflags --libs gtk+-3.0)"
        % (helper, os.path.join(os.path.dirname(__file__), "private_copy.c")),
        shell=True, capture_output=True, text=True)
    check("the password-manager helper builds", built.returncode == 0, built.stderr[-500:])
    if built.returncode == 0:
        clear_events(driver)
        owner = subprocess.Popen([helper, MARKDOWN + "\n## secret part\n"], stdout=subprocess.PIPE)
        owner.stdout.readline()
        time.sleep(1.5)
        check("content marked secret is not detected", events(driver) == [], events(driver))
        r = invoke(driver, "read_clipboard_text")
        check("nor read for a page", r.get("ok") is True and r.get("value") is None, r)
        copy(PROSE)  # takes the clipboard back; the helper ends
        owner.wait(10)

    # The convert shortcut: Ctrl+Alt+1 after the page applied the defaults.
    bindings = [{"format": f, "accelerator": f"CmdOrCtrl+Alt+Digit{i}"}
                for i, f in enumerate(["word", "pdf", "image", "excel", "md"], start=1)]
    r = invoke(driver, "apply_convert_shortcuts", {"bindings": bindings})
    check("the default shortcuts are all registered",
          r.get("ok") and [x["ok"] for x in r["value"]] == [True] * 5, r)
    invoke(driver, "hide_convert_panel")
    wait_for(lambda: not x11_windows("^Quorvix$"), 5)
    clear_events(driver)
    subprocess.run(["xdotool", "key", "ctrl+alt+1"], check=True)
    check("Ctrl+Alt+1 brings the panel forward", bool(wait_for(lambda: x11_windows("^Quorvix$"), 5)))
    got = wait_for(lambda: [e for e in events(driver) if e[0] == "convert-shortcut"], 3)
    check("the page receives convert-shortcut with word", got and got[0][1] == "word", got)
    subprocess.run(["xdotool", "key", "ctrl+alt+9"], check=True)
    time.sleep(0.5)
    check("an unbound combination sends nothing",
          len([e for e in events(driver) if e[0] == "convert-shortcut"]) == 1, events(driver))

    # Start at log-in: the autostart entry appears and goes.
    r = invoke(driver, "set_autostart_enabled", {"enabled": True})
    check("set_autostart_enabled true answers null", r.get("ok") is True, r)
    content = open(autostart_file, encoding="utf-8").read() if os.path.exists(autostart_file) else ""
    check("the autostart entry appears", "Exec=" in content and "Type=Application" in content, content)
    check("is_autostart_enabled answers true", invoke(driver, "is_autostart_enabled").get("value") is True)
    invoke(driver, "set_autostart_enabled", {"enabled": False})
    check("the autostart entry goes", not os.path.exists(autostart_file))
    check("is_autostart_enabled answers false", invoke(driver, "is_autostart_enabled").get("value") is False)

    # Saving: bytes in the compact form, numbered names, a refused name, a folder nobody chose.
    target = invoke(driver, "get_default_download_dir").get("value")
    payload = {"$bytes": base64.b64encode(b"hello").decode()}
    names = []
    for _ in range(2):
        r = invoke(driver, "save_downloaded_file", {"fileName": "a.docx", "bytes": payload, "downloadDir": target})
        names.append(r.get("value", {}).get("fileName"))
    check("saving twice numbers the second file", names == ["a.docx", "a (1).docx"], names)
    check("the bytes are on disk", open(os.path.join(target, "a (1).docx"), "rb").read() == b"hello")
    r = invoke(driver, "save_downloaded_file", {"fileName": "../x.docx", "bytes": [1], "downloadDir": target})
    check("a name with a path is refused", r.get("ok") is False and not os.path.exists(os.path.join(work, "x.docx")), r)
    r = invoke(driver, "get_default_download_dir")
    check("get_default_download_dir answers a folder", r.get("ok") is True and r["value"].startswith("/"), r)
    r = invoke(driver, "save_downloaded_file",
               {"fileName": "a.docx", "bytes": payload, "downloadDir": os.path.join(work, "saved")})
    check("a folder the user never chose is refused",
          r.get("ok") is False and not os.path.exists(os.path.join(work, "saved")), r)
finally:
    driver.quit()

print(f"{len(failures)} feature check(s) failed" if failures else "all feature checks passed")
sys.exit(1 if failures else 0)

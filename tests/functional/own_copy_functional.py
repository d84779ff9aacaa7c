"""The real program under Xvfb: text copied inside its own page (part of the user's text, the
rich-text copy) is neither detected nor brings up the float notification; a copy from another
program right after it still is."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(__file__))
from webdriver import WebDriver, geometry, invoke, wait_for, x11_windows  # noqa: E402

program, work = sys.argv[1], sys.argv[2]
failures = []

OWN = "# 我改过的周报\n\n- 第一点\n- 第二点\n"
OUTSIDE = "# 别处复制的回答\n\n- 一\n- 二\n"

CAPTURE = """
const done = arguments[0];
window.__ownCopyEvents = [];
const previous = window.__quorvReceive;
window.__quorvReceive = (m) => {
  if (m && m.event) window.__ownCopyEvents.push([m.event, m.payload]);
  if (previous) previous(m);
};
done(true);
"""

# Copies `text` the way the page copies a selection: a field selected, the document's copy command.
COPY_IN_PAGE = """
const [text] = arguments;
const field = document.createElement('textarea');
field.value = text;
document.body.append(field);
field.select();
const copied = document.execCommand('copy');
field.remove();
return copied;
"""


def check(name, condition, detail=""):
    print(("PASS " if condition else "FAIL ") + name + ("" if condition else f"  -- {detail}"))
    if not condition:
        failures.append(name)


def clipboard_text():
    out = subprocess.run(["xclip", "-selection", "clipboard", "-o"], capture_output=True,
                         timeout=10)
    return out.stdout.decode(errors="replace")


def float_windows():
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "."],
                         capture_output=True, text=True).stdout.split()
    return [w for w in out if geometry(int(w))[2:] == (360, 76)]


def detections(driver):
    events = driver.execute("return window.__ownCopyEvents || []") or []
    return [e[1]["content"] for e in events if e[0] == "clipboard-detected"]


driver = WebDriver(program, ["--automation"], os.path.join(work, "own-copy-webdriver.log"))
try:
    check("the convert panel window appears", bool(wait_for(lambda: x11_windows("^Quorvix$"), 20)))
    wait_for(lambda: driver.execute("return typeof window.__quorvReceive === 'function'"), 10)
    driver.execute_async(CAPTURE)
    invoke(driver, "event.listen", {"event": "clipboard-detected"})

    check("the page's copy command succeeds", driver.execute(COPY_IN_PAGE, OWN) is True)
    check("the program's copy is on the clipboard",
          bool(wait_for(lambda: clipboard_text() == OWN, 10)), clipboard_text())
    check("and brings up no float notification", float_windows() == [], float_windows())
    # A copy from another program afterwards is detected: once it is, the watcher has passed the
    # program's own copy.
    subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=OUTSIDE.encode(), check=True,
                   timeout=10)
    seen = wait_for(lambda: detections(driver) or None, 10)
    check("the copy from another program is detected", seen == [OUTSIDE], seen)
    check("the program's own copy was never detected", OWN not in (seen or []), seen)
    r = invoke(driver, "get_latest_clipboard")
    check("the latest detection is the other program's", r.get("value", {}).get("content") == OUTSIDE, r)

    # Copied in the page again (a float notification only ever comes with a detection).
    before = len(detections(driver))
    driver.execute(COPY_IN_PAGE, OWN + "\n补充\n")
    wait_for(lambda: clipboard_text() == OWN + "\n补充\n", 10)
    subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=(OUTSIDE + "再一次\n").encode(),
                   check=True, timeout=10)
    later = wait_for(lambda: detections(driver)[before:] or None, 10)
    check("again only the other program's copy is detected", later == [OUTSIDE + "再一次\n"], later)
finally:
    driver.quit()

print(f"{len(failures)} failure(s)" if failures else "all passed")
sys.exit(1 if failures else 0)

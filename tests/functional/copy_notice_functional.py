"""The real program under Xvfb: a copy is seen as it happens (the clipboard's change notice), not at
the next half-second poll, and the float notification's page shares the panel's web process while
its bridge, store and window commands stay its own."""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
from webdriver import WebDriver, geometry, invoke, wait_for, x11_windows  # noqa: E402

program, work = sys.argv[1], sys.argv[2]
failures = []

ANSWERS = [f"# 回答 {n}\n\n- 第一点 {n}\n- 第二点 {n}\n" for n in range(6)]
# Copies this far apart: the poll, every 500 ms, could read at most two of a burst of five (plus
# the last one, which stays), so only change notices let the watcher see every one of them.
BURST_GAP = 0.15

CAPTURE = """
const done = arguments[0];
window.__noticeEvents = [];
const previous = window.__quorvReceive;
window.__quorvReceive = (m) => {
  if (m && m.event) window.__noticeEvents.push([m.event, m.payload]);
  if (previous) previous(m);
};
done(true);
"""


def check(name, condition, detail=""):
    print(("PASS " if condition else "FAIL ") + name + ("" if condition else f"  -- {detail}"))
    if not condition:
        failures.append(name)


def float_shown():
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "."],
                         capture_output=True, text=True).stdout.split()
    return [w for w in out if geometry(int(w))[2:] == (360, 76)]


def detections(driver):
    events = driver.execute("return window.__noticeEvents || []") or []
    return [e[1]["content"] for e in events if e[0] == "clipboard-detected"]


def descendants(pid):
    """(pid, command name) of every process under `pid`."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        parent = int(stat[stat.rindex(")") + 2:].split()[1])
        children.setdefault(parent, []).append((int(entry), name))
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child[0])
    return found


def program_pid():
    target = os.path.realpath(program)
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.path.realpath(f"/proc/{entry}/exe") == target:
                    return int(entry)
            except OSError:
                pass
    return None


driver = WebDriver(program, ["--automation"], os.path.join(work, "copy-notice-webdriver.log"))
owners = []
try:
    check("the convert panel window appears", bool(wait_for(lambda: x11_windows("^Quorvix$"), 20)))
    wait_for(lambda: driver.execute("return typeof window.__quorvReceive === 'function'"), 10)
    panel = driver.window_handles()[0]
    driver.execute_async(CAPTURE)
    invoke(driver, "event.listen", {"event": "clipboard-detected"})
    # The page pushes its stored settings when it starts; let that pass before copying.
    time.sleep(2)

    subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=ANSWERS[0].encode(),
                   check=True, timeout=10)
    check("a copied answer brings up the float notification", bool(wait_for(float_shown, 10)))

    # Both pages in one web process.
    pid = program_pid()
    web = [p for p, name in descendants(pid) if name.startswith("WebKitWebProces")] if pid else []
    check("both windows' pages run in one web process", len(web) == 1, descendants(pid) if pid else pid)

    # The float notification's own bridge: its calls are its window's, its store is the program's.
    handles = wait_for(lambda: [h for h in driver.window_handles() if h != panel], 10)
    check("the float notification's page is reachable", bool(handles), handles)
    r = invoke(driver, "store.set", {"path": "notice-check.json", "key": "from", "value": "panel"})
    check("the panel writes a store value", r.get("ok") is True, r)
    if handles:
        driver.switch_to_window(handles[0])
        wait_for(lambda: driver.execute("return typeof window.__quorvPost === 'function'"), 10)
        driver.execute_async(CAPTURE)
        size = invoke(driver, "window.outer_size")
        check("a window command from the float page acts on the float window",
              size.get("value") == {"width": 360, "height": 76}, size)
        r = invoke(driver, "store.get", {"path": "notice-check.json", "key": "from"})
        check("the float page reads what the panel stored",
              r.get("value") == {"exists": True, "value": "panel"}, r)
        invoke(driver, "event.listen", {"event": "notice-check"})
        driver.switch_to_window(panel)
        size = invoke(driver, "window.outer_size")
        check("the same command from the panel acts on the panel",
              size.get("value", {}).get("width") == 900, size)
        invoke(driver, "event.emit_to", {"target": "float-notify", "event": "notice-check",
                                         "payload": 7})
        driver.switch_to_window(handles[0])
        got = wait_for(lambda: driver.execute("return window.__noticeEvents") or [], 5)
        check("an event sent to the float notification reaches its page",
              ["notice-check", 7] in (got or []), got)
        driver.switch_to_window(panel)

    # A burst of copies faster than the poll: every one is detected, in the order copied.
    driver.execute("window.__noticeEvents = []; return true")
    burst = ANSWERS[1:6]
    for text in burst:
        # In the foreground, serving the text until the next copy takes the clipboard over.
        owner = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard", "-i"],
                                 stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        owner.stdin.write(text.encode())
        owner.stdin.close()
        owners.append(owner)
        time.sleep(BURST_GAP)
    seen = wait_for(lambda: len(detections(driver)) >= len(burst) and detections(driver), 10)
    check("each copy of a quick burst is detected, in the order copied", seen == burst,
          [s.splitlines()[0] for s in (seen or detections(driver))])
finally:
    for owner in owners:
        owner.kill()
        owner.wait()
    driver.quit()

print(f"{len(failures)} copy-notice check(s) failed" if failures else "all copy-notice checks passed")
sys.exit(1 if failures else 0)

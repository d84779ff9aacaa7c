"""The real program under Xvfb: its window, the bridge from a real page, store files on disk, HTTP
to a loopback server and the refusals, hiding and showing, and the single-instance handover."""
import base64
import http.server
import json
import os
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(__file__))
from webdriver import RAW_POST, WebDriver, geometry, invoke, wait_for, x11_windows  # noqa: E402

program, work = sys.argv[1], sys.argv[2]
failures = []


def check(name, condition, detail=""):
    print(("PASS " if condition else "FAIL ") + name + ("" if condition else f"  -- {detail}"))
    if not condition:
        failures.append(name)


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        body = b"hello from loopback"
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        self.send_header("X-Probe", "1")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


# The loopback build lets pages reach the reference service's origin, 127.0.0.1:43117.
try:
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 43117), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
except OSError as e:
    server = None
    print(f"note: port 43117 busy ({e}); the allowed-request check will use whatever listens there")

driver = WebDriver(program, ["--automation"], os.path.join(work, "webdriver.log"))
try:
    panel = wait_for(lambda: x11_windows("^Quorvix$"), timeout=20)
    check("the convert panel window appears", bool(panel))
    x, y, w, h = geometry(panel[0])
    check("the panel is 900 x 680", (w, h) == (900, 680), (w, h))
    check("the panel is centred", (x, y) == ((1920 - 900) // 2, (1080 - 680) // 2), (x, y))

    wait_for(lambda: driver.execute("return typeof window.__quorvReceive === 'function'"), 10)
    r = invoke(driver, "get_app_version")
    check("get_app_version answers 1.0.4", r == {"id": r["id"], "ok": True, "value": "1.0.4"}, r)
    r = invoke(driver, "Get_app_version")
    check("a name in other letter case is not found",
          r.get("error") == "command Get_app_version not found", r)
    r = invoke(driver, "open_convert_panel", {})
    check("a missing argument names the key and the command",
          not r["ok"] and "autoParseLink" in r["error"] and "open_convert_panel" in r["error"], r)

    driver.execute_async(RAW_POST, "{this is not json")
    driver.execute_async(RAW_POST, json.dumps({"cmd": "get_app_version"}))
    r = invoke(driver, "get_app_version")
    check("malformed messages leave the bridge working", r.get("ok") is True, r)

    # Store files: a round trip that ends on disk.
    r = invoke(driver, "store.set", {"path": "functional.json", "key": "greeting", "value": {"a": [1, "二"]}})
    check("store.set", r.get("ok") is True, r)
    r = invoke(driver, "store.save", {"path": "functional.json"})
    check("store.save", r.get("ok") is True, r)
    store_file = os.path.join(os.environ["XDG_DATA_HOME"], "com.quorv.desktop", "functional.json")
    on_disk = json.load(open(store_file, encoding="utf-8")) if os.path.exists(store_file) else None
    check("the saved store is on disk", on_disk == {"greeting": {"a": [1, "二"]}}, on_disk)
    r = invoke(driver, "store.get", {"path": "functional.json", "key": "greeting"})
    check("store.get reads it back", r.get("value") == {"exists": True, "value": {"a": [1, "二"]}}, r)
    r = invoke(driver, "store.load", {"path": "../outside.json"})
    check("a store name with a path is refused", r.get("ok") is False, r)

    # HTTP through the host, inside and outside the allowed origins.
    r = invoke(driver, "http.fetch", {"requestId": 1, "method": "GET",
                                      "url": "http://127.0.0.1:43117/hello?x=1", "headers": []})
    body = None
    if r.get("ok"):
        body = base64.b64decode(r["value"]["body"]["$bytes"]).decode()
    check("a request to the service origin goes through",
          r.get("ok") and r["value"]["status"] == 200 and body == "hello from loopback", r)
    for refused in ("http://127.0.0.1:9/x", "https://example.com/", "http://127.0.0.1:43117.evil.test/"):
        r = invoke(driver, "http.fetch", {"requestId": 2, "method": "GET", "url": refused, "headers": []})
        check(f"a request to {refused} is refused",
              r.get("ok") is False and r["error"].startswith("url not allowed"), r)
    r = invoke(driver, "shell.open", {"path": "file:///etc/passwd"})
    check("shell open of a file: address is refused", r.get("ok") is False, r)
    r = invoke(driver, "global_shortcut.register", {"shortcut": "Ctrl+A"})
    check("a page cannot bind global shortcuts directly", r.get("ok") is False, r)

    # The panel cannot be made smaller than 900 x 680.
    invoke(driver, "window.set_size", {"width": 500, "height": 400})
    time.sleep(0.5)
    x, y, w, h = geometry(panel[0])
    check("the panel refuses to shrink below 900 x 680", w >= 900 and h >= 680, (w, h))

    # An embedded frame cannot speak for the page.
    driver.execute_async("""
      const done = arguments[0];
      const frame = document.createElement('iframe');
      frame.srcdoc = '<script>window.webkit.messageHandlers.quorv.postMessage(' +
        JSON.stringify(JSON.stringify({id: 5, cmd: 'hide_convert_panel', args: {}})) + ')<\\/script>';
      document.body.appendChild(frame);
      setTimeout(() => done(true), 800);
    """)
    check("a message from an embedded frame is refused", bool(x11_windows("^Quorvix$")))

    # Hiding and bringing back.
    r = invoke(driver, "hide_convert_panel")
    check("hide_convert_panel answers null", r.get("ok") is True and r.get("value") is None, r)
    check("the panel is hidden", wait_for(lambda: not x11_windows("^Quorvix$"), 5))
    r = invoke(driver, "hide_convert_panel")
    check("hiding twice answers null again", r.get("ok") is True, r)

    started = time.time()
    second = subprocess.run([program], capture_output=True, timeout=30)
    check("a second start ends at once with code 0", second.returncode == 0, second.returncode)
    check("the second start took under 5 s", time.time() - started < 5, time.time() - started)
    check("the running copy shows its panel again", bool(wait_for(lambda: x11_windows("^Quorvix$"), 5)))

    # open_convert_panel with auto-parse on an existing panel: the event arrives at once.
    driver.execute_async("""
      const done = arguments[0];
      window.__functionalEvents = [];
      const previous = window.__quorvReceive;
      window.__quorvReceive = (m) => {
        if (m && m.event) window.__functionalEvents.push(m.event);
        if (previous) previous(m);
      };
      done(true);
    """)
    invoke(driver, "event.listen", {"event": "auto-parse-link"})
    invoke(driver, "hide_convert_panel")
    wait_for(lambda: not x11_windows("^Quorvix$"), 5)
    r = invoke(driver, "open_convert_panel", {"autoParseLink": True})
    check("open_convert_panel answers null", r.get("ok") is True and r.get("value") is None, r)
    check("open_convert_panel shows the panel", bool(wait_for(lambda: x11_windows("^Quorvix$"), 5)))
    events = wait_for(lambda: driver.execute("return window.__functionalEvents || []"), 3)
    check("auto-parse-link arrives at once for an existing panel", "auto-parse-link" in (events or []), events)

    r = invoke(driver, "set_float_notify_expanded", {"expanded": True, "preservePosition": True})
    check("float commands without the float window answer null", r.get("ok") is True and r.get("value") is None, r)
finally:
    driver.quit()
    if server:
        server.shutdown()

print(f"{len(failures)} functional check(s) failed" if failures else "all functional checks passed")
sys.exit(1 if failures else 0)

"""A minimal W3C WebDriver client for WebKitWebDriver, and a helper that calls host commands through
the program's real bridge from inside its page."""
import json
import os
import socket
import subprocess
import time
import urllib.error
import urllib.request


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class WebDriver:
    def __init__(self, program, args, log_path):
        self.port = free_port()
        self.log = open(log_path, "w")
        self.driver = subprocess.Popen(
            ["WebKitWebDriver", f"--port={self.port}"], stdout=self.log, stderr=subprocess.STDOUT
        )
        self.base = f"http://127.0.0.1:{self.port}"
        for _ in range(100):
            try:
                urllib.request.urlopen(self.base + "/status", timeout=1)
                break
            except Exception:
                time.sleep(0.1)
        caps = {
            "capabilities": {
                "alwaysMatch": {"webkitgtk:browserOptions": {"binary": program, "args": args}}
            }
        }
        # Starting the program is part of creating the session; the sanitizer build on a busy
        # two-core machine can take well over a minute for it.
        self.session = self._request("POST", "/session", caps, timeout=240)["sessionId"]

    def _request(self, method, path, body=None, timeout=60):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method)
        req.add_header("Content-Type", "application/json")
        try:
            with urllib.request.urlopen(req, timeout=timeout) as r:
                return json.loads(r.read() or b"{}").get("value")
        except urllib.error.HTTPError as e:
            raise RuntimeError(f"webdriver {method} {path}: {e.read().decode(errors='replace')}")

    def execute_async(self, script, *args, timeout=30):
        if timeout != getattr(self, "_script_timeout", 30):
            self._request("POST", f"/session/{self.session}/timeouts", {"script": timeout * 1000})
            self._script_timeout = timeout
        return self._request(
            "POST", f"/session/{self.session}/execute/async", {"script": script, "args": list(args)},
            timeout=timeout + 5,
        )

    def execute(self, script, *args):
        return self._request(
            "POST", f"/session/{self.session}/execute/sync", {"script": script, "args": list(args)}
        )

    def current_url(self):
        return self._request("GET", f"/session/{self.session}/url")

    # Top-level windows (each of the program's web views is one) and frames.
    def window_handles(self):
        return self._request("GET", f"/session/{self.session}/window/handles")

    def switch_to_window(self, handle):
        self._request("POST", f"/session/{self.session}/window", {"handle": handle})

    def switch_to_frame(self, element):
        """Into the frame `element` (a reference that a script returned); None goes back to the top."""
        self._request("POST", f"/session/{self.session}/frame", {"id": element})

    # Elements, as references returned by execute().
    @staticmethod
    def element_id(element):
        return next(iter(element.values()))

    def click(self, element):
        self._request("POST", f"/session/{self.session}/element/{self.element_id(element)}/click", {})

    def send_keys(self, element, text):
        self._request(
            "POST", f"/session/{self.session}/element/{self.element_id(element)}/value", {"text": text}
        )

    def quit(self):
        try:
            self._request("DELETE", f"/session/{self.session}", timeout=15)
        except Exception:
            pass
        self.driver.terminate()
        try:
            self.driver.wait(5)
        except subprocess.TimeoutExpired:
            self.driver.kill()


# Posts one call through the page's bridge and waits for its answer; other traffic passes through
# to the page's own receiver untouched.
INVOKE = """
const [cmd, args, done] = arguments;
const id = 2000000000 + Math.floor(Math.random() * 100000000);
const previous = window.__quorvReceive;
window.__quorvReceive = (message) => {
  if (message && message.id === id) {
    window.__quorvReceive = previous;
    done(message);
  } else if (previous) {
    previous(message);
  }
};
window.__quorvPost(JSON.stringify({id, cmd, args}));
"""

RAW_POST = """
const [text, done] = arguments;
window.__quorvPost(text);
setTimeout(() => done(true), 200);
"""


def invoke(driver, cmd, args=None):
    return driver.execute_async(INVOKE, cmd, args if args is not None else {})


def x11_windows(name=None, visible_only=True):
    cmd = ["xdotool", "search"]
    if visible_only:
        cmd.append("--onlyvisible")
    cmd += ["--name", name if name is not None else "."]
    out = subprocess.run(cmd, capture_output=True, text=True).stdout.split()
    return [int(w) for w in out]


def geometry(window_id):
    out = subprocess.run(
        ["xwininfo", "-id", str(window_id)], capture_output=True, text=True
    ).stdout
    values = {}
    for line in out.splitlines():
        line = line.strip()
        for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"):
            if line.startswith(key + ":"):
                values[key] = int(line.split(":")[1])
    return (
        values.get("Absolute upper-left X"),
        values.get("Absolute upper-left Y"),
        values.get("Width"),
        values.get("Height"),
    )


def wait_for(predicate, timeout=10.0, interval=0.1):
    end = time.time() + timeout
    while time.time() < end:
        value = predicate()
        if value:
            return value
        time.sleep(interval)
    return predicate()

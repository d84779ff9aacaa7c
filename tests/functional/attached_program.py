"""The program started by the test itself (so its exit code, standard error and leftovers can be
checked), with WebKitWebDriver attached to its page through the inspector server."""
import json
import os
import subprocess
import time
import urllib.error
import urllib.request

from webdriver import INVOKE, free_port, wait_for

# Posts one call without waiting for its answer (a call still in flight when something happens).
POST_ONLY = """
const [cmd, args] = arguments;
const id = 1500000000 + Math.floor(Math.random() * 100000000);
window.__quorvPost(JSON.stringify({id, cmd, args}));
return id;
"""

# Posts a text exactly as given and collects what comes back for the id it names ("any": the first
# answer of any id), if anything.
RAW_CALL = """
const [text, id, wait_ms, done] = arguments;
const previous = window.__quorvReceive;
let answer = null;
window.__quorvReceive = (message) => {
  const wanted = message && typeof message.id === 'number' && (id === 'any' || message.id === id);
  if (wanted && answer === null) answer = message;
  else if (previous) previous(message);
};
window.__quorvPost(text);
setTimeout(() => { window.__quorvReceive = previous; done(answer); }, wait_ms);
"""

SANITIZER_MARKS = ("ERROR: AddressSanitizer", "runtime error:", "ERROR: LeakSanitizer",
                   "AddressSanitizer:DEADLYSIGNAL", "UndefinedBehaviorSanitizer")


class AttachedProgram:
    def __init__(self, program, work, name, extra_env=None):
        self.stderr_path = os.path.join(work, f"{name}.stderr")
        inspector = free_port()
        env = dict(os.environ, WEBKIT_INSPECTOR_SERVER=f"127.0.0.1:{inspector}")
        # WebKit and GTK keep their memory until the process ends; leaks are not what these runs
        # look for, and the report would replace the exit code.
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
        env.update(extra_env or {})
        self.process = subprocess.Popen([program, "--automation"], env=env,
                                        stdout=subprocess.DEVNULL,
                                        stderr=open(self.stderr_path, "w"))
        self.port = free_port()
        self.driver = subprocess.Popen(
            ["WebKitWebDriver", f"--port={self.port}", f"--target=127.0.0.1:{inspector}"],
            stdout=open(os.path.join(work, f"{name}.webdriver.log"), "w"), stderr=subprocess.STDOUT)
        self.base = f"http://127.0.0.1:{self.port}"
        self.session = None
        wait_for(self._driver_ready, timeout=20)
        # The inspector server comes up with the program's first web view.
        # The sanitizer build on a busy two-core machine can take well over a minute to start.
        end = time.time() + 180
        while self.session is None and time.time() < end and self.process.poll() is None:
            try:
                caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {}}}}
                self.session = self._request("POST", "/session", caps)["sessionId"]
            except Exception:
                time.sleep(0.5)
        if self.session is None:
            raise RuntimeError("could not attach to the program")
        wait_for(lambda: self.execute("return typeof window.__quorvReceive === 'function'"), 30)

    def _driver_ready(self):
        try:
            urllib.request.urlopen(self.base + "/status", timeout=1)
            return True
        except Exception:
            return False

    def _request(self, method, path, body=None, timeout=60):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method)
        req.add_header("Content-Type", "application/json")
        try:
            with urllib.request.urlopen(req, timeout=timeout) as r:
                return json.loads(r.read() or b"{}").get("value")
        except urllib.error.HTTPError as e:
            raise RuntimeError(f"webdriver {method} {path}: {e.read().decode(errors='replace')}")

    def execute(self, script, *args):
        return self._request("POST", f"/session/{self.session}/execute/sync",
                             {"script": script, "args": list(args)})

    def execute_async(self, script, *args, timeout=30):
        self._request("POST", f"/session/{self.session}/timeouts", {"script": timeout * 1000})
        return self._request("POST", f"/session/{self.session}/execute/async",
                             {"script": script, "args": list(args)}, timeout=timeout + 5)

    def invoke(self, cmd, args=None, timeout=30):
        return self.execute_async(INVOKE, cmd, args if args is not None else {}, timeout=timeout)

    def post_only(self, cmd, args=None):
        return self.execute(POST_ONLY, cmd, args if args is not None else {})

    def raw_call(self, text, answer_id=None, wait_ms=1500):
        return self.execute_async(RAW_CALL, text, answer_id, wait_ms, timeout=60)

    def alive(self):
        """The host still answers a plain call."""
        try:
            r = self.invoke("get_app_version", timeout=20)
            return r.get("ok") is True and r.get("value") == "1.0.4"
        except Exception:
            return False

    def wait_exit(self, timeout=30):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def stderr(self):
        with open(self.stderr_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def sanitizer_reports(self):
        return [line for line in self.stderr().splitlines()
                if any(mark in line for mark in SANITIZER_MARKS)]

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.driver.terminate()
        try:
            self.driver.wait(5)
        except subprocess.TimeoutExpired:
            self.driver.kill()

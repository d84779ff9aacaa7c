#!/usr/bin/env python3
"""Preview of an answer whose body is one long line, in WebKitGTK (the program's engine on Linux):
the preview test page built from web/e2e/harness, opened in Debian's MiniBrowser through
WebKitWebDriver under Xvfb. For each size, the time until the preview's completion event (style and
layout forced after) for one line of base64 text, for one line of words, and, as the baseline of the
same run, for the same amount of text in ordinary 80-character lines.
Usage (from the repository root): xvfb-run -a python3 bench/web/long-line-webkit.py [sizeKB ...]
default sizes: 256 1024"""
import functools
import http.server
import json
import os
import socket
import subprocess
import sys
import threading
import time
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
WEB = os.path.join(ROOT, "web")
PAGES = os.path.join(WEB, "e2e", f".harness-bench-{os.getpid()}")
MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"

RENDER = """
const [kind, kb, done] = arguments;
(async () => {
  while (document.body.dataset.ready !== 'true') await new Promise((r) => setTimeout(r, 20));
  const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
  let body = '';
  for (let i = 0; i < kb * 1024; i++) {
    const letter = alphabet[(i * 7919) % 64];
    if (kind === 'words') body += i % 9 === 8 ? ' ' : letter;
    else if (kind === 'lines') body += i % 81 === 80 ? '\\n' : i % 9 === 8 ? ' ' : letter;
    else body += letter;
  }
  const text = '# T\\n\\n' + body + '\\n\\nafter\\n';
  const started = performance.now();
  const complete = new Promise((r) => document.addEventListener('md-preview-complete', r, { once: true, capture: true }));
  window.harness.show(text);
  await complete;
  void document.body.offsetHeight;
  const elapsed = performance.now() - started;
  window.harness.show('');
  await new Promise((r) => setTimeout(r, 200));
  done(Math.round(elapsed));
})();
"""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def request(base, method, path, body=None, timeout=900):
    data = None if body is None else json.dumps(body).encode()
    req = urllib.request.Request(base + path, data=data, method=method,
                                 headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(req, timeout=timeout) as answer:
        return json.loads(answer.read())["value"]


def main():
    sizes = [int(a) for a in sys.argv[1:]] or [256, 1024]
    subprocess.run([os.path.join(WEB, "node_modules", ".bin", "vite"), "build", "--config",
                    "e2e/vite.harness.config.ts", "--logLevel", "warn", "--outDir", PAGES],
                   cwd=WEB, check=True)
    class QuietHandler(http.server.SimpleHTTPRequestHandler):
        def log_message(self, *args):
            pass

    handler = functools.partial(QuietHandler, directory=PAGES)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    port = free_port()
    driver = subprocess.Popen(["WebKitWebDriver", f"--port={port}"], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    base = f"http://127.0.0.1:{port}"
    try:
        for _ in range(100):
            try:
                urllib.request.urlopen(base + "/status", timeout=1)
                break
            except OSError:
                time.sleep(0.1)
        caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {
            "binary": MINIBROWSER, "args": ["--automation"]}}}}
        session = request(base, "POST", "/session", caps)["sessionId"]
        request(base, "POST", f"/session/{session}/timeouts", {"script": 900_000})
        request(base, "POST", f"/session/{session}/url",
                {"url": f"http://127.0.0.1:{server.server_address[1]}/preview.html"})
        print("size KB   one base64 line ms   one line of words ms   ordinary lines ms (baseline)")
        for kb in sizes:
            figures = [request(base, "POST", f"/session/{session}/execute/async",
                               {"script": RENDER, "args": [kind, kb]})
                       for kind in ("base64", "words", "lines")]
            print(f"{kb:7d}   {figures[0]:18d}   {figures[1]:20d}   {figures[2]:17d}"
                  f"   ratios {figures[0] / max(1, figures[2]):.2f} {figures[1] / max(1, figures[2]):.2f}")
        request(base, "DELETE", f"/session/{session}")
    finally:
        driver.terminate()
        server.shutdown()
        subprocess.run(["rm", "-rf", PAGES])


main()

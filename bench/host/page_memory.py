"""Peak memory a page can make the program spend: a 200 MB answer body, a 200 KB gzip body that
inflates to 200 MB, and a window asked to be 1e9 x 1e9. Each case runs in a fresh program; the
figures are the peak resident sizes (VmHWM) of the host and of its largest web process.
Usage (a private display and home, as the functional tests have them):
  tests/functional/run.sh <quorvix> <build dir> ../../bench/host/page_memory.py"""
import gzip
import http.server
import os
import sys
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests",
                                "functional"))
from attached_program import AttachedProgram  # noqa: E402

program, work = sys.argv[1], sys.argv[2]
BODY = 200 << 20
plain = b"a" * BODY
bomb = gzip.compress(b"\0" * BODY, 9)


class Answers(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if self.path not in ("/plain", "/bomb"):
            # The program's own pages ask the service here at start-up: a small answer.
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        body = bomb if self.path == "/bomb" else plain
        self.send_response(200)
        if self.path == "/bomb":
            self.send_header("Content-Encoding", "gzip")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        try:
            self.wfile.write(body)
        except OSError:
            pass

    def log_message(self, *args):
        pass


def peak_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) // 1024
    return 0


def web_processes(pid):
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            with open(f"/proc/{entry}/comm") as f:
                name = f.read().strip()
        except OSError:
            continue
        if int(fields[1]) == pid and name.startswith("WebKitWebProc"):
            found.append(int(entry))
    return found


server = http.server.ThreadingHTTPServer(("127.0.0.1", 43117), Answers)
threading.Thread(target=server.serve_forever, daemon=True).start()

cases = {
    "200 MB body": lambda p: p.invoke("http.fetch", {"requestId": 900001, "method": "GET",
                                                     "url": "http://127.0.0.1:43117/plain",
                                                     "headers": []}, timeout=300),
    "gzip bomb (200 KB -> 200 MB)": lambda p: p.invoke(
        "http.fetch", {"requestId": 900002, "method": "GET", "url": "http://127.0.0.1:43117/bomb",
                       "headers": []}, timeout=300),
    "window 1e9 x 1e9": lambda p: (p.invoke("window.set_size", {"width": 1e9, "height": 1e9}),
                                   p.invoke("window.inner_size", {})),
}
for index, (name, run) in enumerate(cases.items()):
    p = AttachedProgram(program, work, f"memory-{index}")
    try:
        pid = p.process.pid
        before = (peak_mb(pid), max([peak_mb(w) for w in web_processes(pid)] or [0]))
        answer = run(p)
        p.alive()
        after = (peak_mb(pid), max([peak_mb(w) for w in web_processes(pid)] or [0]))
        summary = str(answer)[:160]
        print(f"{name}: host peak {before[0]} -> {after[0]} MB, web process peak "
              f"{before[1]} -> {after[1]} MB; answer {summary}")
    finally:
        p.process.terminate()
        p.wait_exit(60)
        p.close()
server.shutdown()

"""Whole-process bridge benchmark: the real program under Xvfb, driven from its own page through
WebKitWebDriver. Measures a command round trip, then a 20 MB buffer handed from the page to
save_downloaded_file in the compact form and as a JSON array of numbers, in the same run, with the
host process's peak memory above its resting size for each. (Typed arrays posted beside the text
were tried and are far slower: WebKitGTK 2.50 hands them to the host element by element.)

  python3 bench/bridge/webview_bytes.py <quorvix binary>
"""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "functional"))
from webdriver import WebDriver, invoke, wait_for  # noqa: E402

MB = 1 << 20
SIZE = 20 * MB

# Builds the buffer in the page, encodes it the way the page's host module does, posts it and waits
# for the answer. Answers the milliseconds from the start of encoding to the reply.
SEND = """
const [form, size, done] = arguments;
const bytes = new Uint8Array(size);
let x = 2463534242;
for (let i = 0; i < size; i++) { x ^= x << 13; x ^= x >>> 17; x ^= x << 5; bytes[i] = x & 255; }
const id = 1900000000 + Math.floor(Math.random() * 1000000);
const previous = window.__quorvReceive;
const started = performance.now();
let encoded;
if (form === 'compact') {
  // As the page's host module does: the engine's own base64 where it has one.
  if (typeof bytes.toBase64 === 'function') {
    encoded = {$bytes: bytes.toBase64()};
  } else {
    let binary = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    encoded = {$bytes: btoa(binary)};
  }
} else {
  encoded = Array.from(bytes);
}
const text = JSON.stringify({id, cmd: 'save_downloaded_file',
  args: {fileName: 'bench-' + form + '.bin', bytes: encoded, downloadDir: null}});
const encodedMs = performance.now() - started;
window.__quorvReceive = (m) => {
  if (m && m.id === id) {
    window.__quorvReceive = previous;
    done({ms: performance.now() - started, encodeMs: encodedMs, ok: m.ok, error: m.error || null});
  } else if (previous) previous(m);
};
window.__quorvPost(text);
"""

ROUND_TRIPS = """
const [count, done] = arguments;
let n = 0;
const started = performance.now();
const previous = window.__quorvReceive;
const next = () => {
  if (n === count) { window.__quorvReceive = previous; done((performance.now() - started) / count); return; }
  const id = 1800000000 + n;
  window.__quorvReceive = (m) => { if (m && m.id === id) { n++; next(); } else if (previous) previous(m); };
  window.__quorvPost(JSON.stringify({id, cmd: 'get_app_version', args: {}}));
};
next();
"""


def status_kb(pid, key):
    for line in open(f"/proc/{pid}/status"):
        if line.startswith(key + ":"):
            return int(line.split()[1])
    return 0


def host_pid(program):
    out = subprocess.run(["pgrep", "-n", "-f", program], capture_output=True, text=True).stdout
    return int(out.split()[0])


def measure(driver, pid, form):
    rest = status_kb(pid, "VmRSS")
    with open(f"/proc/{pid}/clear_refs", "w") as f:
        f.write("5")  # restart the peak from the current size
    result = driver.execute_async(SEND, form, SIZE, timeout=600)
    peak = status_kb(pid, "VmHWM")
    return result, (peak - rest) * 1024 / SIZE


def main():
    program = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp(prefix="quorv-bench-")
    os.environ.update(HOME=work, XDG_DATA_HOME=work + "/data", XDG_CONFIG_HOME=work + "/config",
                      XDG_RUNTIME_DIR=work + "/run", WEBKIT_DISABLE_COMPOSITING_MODE="1")
    os.makedirs(work + "/run", mode=0o700)
    xvfb = subprocess.Popen(["Xvfb", ":181", "-screen", "0", "1920x1080x24"],
                            stderr=subprocess.DEVNULL)
    os.environ["DISPLAY"] = ":181"
    time.sleep(1)
    driver = WebDriver(program, ["--automation"], work + "/webdriver.log")
    try:
        wait_for(lambda: driver.execute("return typeof window.__quorvPost === 'function'"), 20)
        invoke(driver, "get_app_version")
        pid = host_pid(program)
        per_call = driver.execute_async(ROUND_TRIPS, 200)
        print(f"round trip get_app_version: {per_call:.3f} ms (mean of 200, page to page)")
        compact, compact_peak = measure(driver, pid, "compact")
        array, array_peak = measure(driver, pid, "array")
        for name, r, peak in (("compact", compact, compact_peak), ("json array", array, array_peak)):
            print(f"20 MB as {name:10}: {r['ms']:9.1f} ms (page encoding {r['encodeMs']:.0f} ms)  "
                  f"ok={r['ok']}  host peak above rest: "
                  f"{peak:.2f} x buffer" + (f"  error={r['error']}" if r["error"] else ""))
        print(f"compact is {array['ms'] / compact['ms']:.1f}x faster than the array form")
    finally:
        driver.quit()
        xvfb.kill()


if __name__ == "__main__":
    main()

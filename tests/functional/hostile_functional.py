"""A hostile or broken page against the real program: messages nested 100,000 deep, values that are
not JSON, byte-buffer look-alikes, window floods, huge names and addresses, openers and saves aimed
at programs and the autostart folder, a clipboard owner listing thousands of bogus targets, names
too long for the file system, files handed to the desktop by content, dot-files, huge and
compressed bodies, giant windows, "__proto__" replies, raw lone surrogates and a hang-up.
After each case the host must still answer; at the end nothing was reported by the sanitizers."""
import base64
import glob
import http.server
import json
import os
import signal
import stat
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(__file__))
from attached_program import AttachedProgram  # noqa: E402

program, work = sys.argv[1], sys.argv[2]
here = os.path.dirname(os.path.abspath(__file__))
failures = []


def check(name, condition, detail=""):
    detail = str(detail)[:400]
    print(("PASS " if condition else "FAIL ") + name + ("" if condition else f"  -- {detail}"))
    if not condition:
        failures.append(name)


def error_of(answer):
    return (answer or {}).get("error", "") if isinstance(answer, dict) else ""


probe = os.path.join(work, "x11_probe")
subprocess.run(["gcc", "-o", probe, os.path.join(here, "x11_probe.c")] +
               subprocess.run(["pkg-config", "--cflags", "--libs", "x11"], capture_output=True,
                              text=True).stdout.split(), check=True)

deep = "[" * 100000 + "]" * 100000

# A call with one large text made in the page: `prefix` + "a" * `size` as argument `key`, or as the
# command name when `key` is null.
BUILT_CALL = """
const [cmd, args, key, prefix, size, done] = arguments;
const big = prefix + 'a'.repeat(size);
const id = 1700000000 + Math.floor(Math.random() * 1000000);
const previous = window.__quorvReceive;
window.__quorvReceive = (m) => {
  if (m && m.id === id) { window.__quorvReceive = previous; done(m); } else previous(m);
};
if (key === null) window.__quorvPost(JSON.stringify({id, cmd: big, args}));
else window.__quorvPost(JSON.stringify({id, cmd, args: {...args, [key]: big}}));
"""
home = os.environ["HOME"]
downloads = os.path.join(home, "Downloads")
autostart = os.path.join(os.environ["XDG_CONFIG_HOME"], "autostart")

# What a killed run left in Downloads: the next start clears the temporary file of its download.
os.makedirs(downloads, exist_ok=True)
stale_part = os.path.join(downloads, ".quorvix-download-0123456789abcdef.part")
with open(stale_part, "w") as f:
    f.write("left by a killed run")

p = AttachedProgram(program, work, "hostile")
try:
    # 3. Nesting is bounded where messages are read, and shell open checks without recursion.
    for cmd, args in (("store.set", '{"path":"h.json","key":"k","value":%s}'),
                      ("event.emit", '{"event":"x","payload":%s}'),
                      ("event.emit_to", '{"target":"convert-panel","event":"x","payload":%s}'),
                      ("set_app_settings", '{"settings":%s}')):
        text = '{"id":101,"cmd":"%s","args":%s}' % (cmd, args % deep)
        r = p.raw_call(text, 101, wait_ms=4000)
        check(f"{cmd} with a value nested 100,000 deep is answered with an error",
              r and r["ok"] is False and "nested deeper than 128 levels" in r["error"], r)
        check(f"the host still answers after {cmd}", p.alive())
    r = p.invoke("shell.open", {"path": "tel:" + "1" * (100 * 1024)})
    check("a 100 KB address to shell.open is refused as too long",
          r.get("ok") is False and r["error"].startswith("address too long"), r)
    check("the host still answers after the long address", p.alive())

    # 4. Every message whose id can be read is answered.
    r = p.raw_call('{"id":102,"cmd":"get_app_version","args":{"a":tru}}', 102)
    check("a message that is not JSON but has an id is answered",
          r and r["ok"] is False and "not valid JSON" in r["error"], r)
    r = p.raw_call('{"id":103,"cmd":"store.set","args":{"path":"h.json","key":"lone",'
                   '"value":"a\\ud800b"}}', 103)
    check("a lone surrogate is taken", r and r["ok"] is True, r)
    r = p.invoke("store.get", {"path": "h.json", "key": "lone"})
    check("and stored as U+FFFD", r.get("value") == {"exists": True, "value": "a\ufffdb"}, r)
    r = p.execute_async("""
      const done = arguments[0];
      window.__quorvReceive = ((previous) => (m) => { if (m && m.id === 104) done(m); else previous(m); })(window.__quorvReceive);
      window.__quorvPost(JSON.stringify({id: 104, cmd: 'get_app_version', args: {s: '\\ud83d'}}));
    """)
    check("what JSON.stringify writes for a lone surrogate is answered", r and r.get("ok") is True, r)

    # 5. {"$bytes": ...} is an ordinary value outside byte arguments.
    for value in ({"$bytes": "aGk="}, {"$bytes": 1}, [{"$bytes": "aGk="}, {"$bytes": 0}]):
        p.invoke("store.set", {"path": "h.json", "key": "shaped", "value": value})
        r = p.invoke("store.get", {"path": "h.json", "key": "shaped"})
        check(f"the stored value {json.dumps(value)} comes back unchanged",
              r.get("value") == {"exists": True, "value": value}, r)
    p.invoke("event.listen", {"event": "shaped-event"})
    got = p.execute_async("""
      const done = arguments[0];
      const previous = window.__quorvReceive;
      window.__quorvReceive = (m) => {
        if (m && m.event === 'shaped-event') { window.__quorvReceive = previous; done(m.payload); }
        else previous(m);
      };
      window.__quorvPost(JSON.stringify({id: 105, cmd: 'event.emit',
                                         args: {event: 'shaped-event', payload: {$bytes: 'eHk='}}}));
    """)
    check("an event payload shaped like a buffer arrives unchanged", got == {"$bytes": "eHk="}, got)

    # 6. A deep value cannot be stored; the deepest one that can is saved compact and quickly.
    value = "leaf"
    for _ in range(120):
        value = [value]
    p.invoke("store.set", {"path": "deep.json", "key": "v", "value": value})
    started = time.time()
    r = p.invoke("store.save", {"path": "deep.json"})
    saved = os.path.join(os.environ["XDG_DATA_HOME"], "com.quorv.desktop", "deep.json")
    check("the deepest storable value is saved", r.get("ok") is True, r)
    check("the saved file is compact", os.path.getsize(saved) < 1000, os.path.getsize(saved))

    # 7. Windows made by pages are checked and bounded.
    r = p.invoke("window.create", {"label": "account", "title": 42})
    check("window.create refuses a title that is not text",
          r.get("ok") is False and "`title`" in r["error"], r)
    made = [p.invoke("window.create", {"label": f"w{i}", "width": 1e9, "height": 300})
            for i in range(5)]
    check("pages may open three windows of their own, not more",
          [m.get("ok") for m in made] == [True, True, True, False, False], made)
    for i in range(3):
        p.invoke("window.close", {"label": f"w{i}"})

    # 8. The smaller ones.
    for bad_id in ("0", "-1", "9007199254740992", "18446744073709551615"):
        r = p.raw_call('{"id":%s,"cmd":"get_app_version"}' % bad_id, "any", wait_ms=800)
        check(f"id {bad_id} is not taken (nor answered under a wrapped id)", r is None, r)
    r = p.raw_call('{"id":9007199254740991,"cmd":"get_app_version"}', 9007199254740991)
    check("the largest id is answered", r and r.get("ok") is True, r)
    r = p.invoke("store.load", {"path": "n" * 240})
    check("a store name that could never be saved is refused at once",
          r.get("ok") is False and "bytes long, at most" in r["error"], r)
    # Large texts are made inside the page rather than sent through the driver. (The unit tests
    # take the sizes of the report, 20 and 50 MB; reading megabytes of JSON text is slow in the
    # sanitizer build, so the whole program gets 2 MB.)
    r = p.execute_async(BUILT_CALL, "http.fetch", {"requestId": 7, "method": "GET", "headers": []},
                        "url", "http://127.0.0.1:43117/?", 2 << 20, timeout=300)
    check("a 2 MB address is too long, not 'not allowed'",
          r.get("ok") is False and r["error"].startswith("url too long"), error_of(r)[:100])
    r = p.invoke("window.set_size", {"width": 10, "height": -1})
    check("a bad height is named as the height", "`height`" in error_of(r), r)
    r = p.execute_async(BUILT_CALL, "", {}, None, "x", 2 << 20, timeout=300)
    check("a 2 MB command name is not echoed whole",
          r.get("ok") is False and len(r["error"]) < 300, len(error_of(r)))
    r = p.invoke("open_convert_panel", {"autoParseLink": "a" * 39 + "二二"})
    check("an error text is not cut inside a character",
          "\ufffd" not in error_of(r) and "a" * 39 + "..." in error_of(r), r)
    before = len(p.stderr().splitlines())
    owner = subprocess.Popen([probe, "bad-targets", "3000", "30"], stdout=subprocess.PIPE)
    owner.stdout.readline()
    time.sleep(3)
    warnings = [line for line in p.stderr().splitlines()[before:] if "invalid X atom" in line]
    check("a clipboard owner with 3,000 bogus targets floods nothing", len(warnings) < 5,
          f"{len(warnings)} warning lines")
    owner.kill()
    owner.wait()
    check("the host still answers after the bad clipboard item", p.alive())

    # 9. open_path opens local files and folders only, never an address or a program.
    program_file = os.path.join(work, "probe-program")
    with open(program_file, "w") as f:
        f.write("#!/bin/sh\ntouch %s/ran\n" % work)
    os.chmod(program_file, 0o755)
    entry = os.path.join(work, "probe.desktop")
    with open(entry, "w") as f:
        f.write("[Desktop Entry]\nType=Application\nExec=touch %s/ran\n" % work)
    for target in ("probe-custom:payload", "ms-word:ofe|u|http://127.0.0.1:9/a.docx",
                   "vnd.libreoffice.command:.uno:Open", "smb://127.0.0.1/share",
                   "javascript:alert(1)", program_file, entry, "relative.docx"):
        r = p.invoke("open_path", {"path": target})
        check(f"open_path refuses {target}", r.get("ok") is False, r)
    time.sleep(1)
    check("nothing was started", not os.path.exists(os.path.join(work, "ran")))

    # 10. Saves go to Downloads or a folder the user chose, never as a program.
    payload = {"$bytes": base64.b64encode(b"[Desktop Entry]\nExec=true\n").decode()}
    r = p.invoke("save_downloaded_file", {"fileName": "probe.desktop", "bytes": payload,
                                          "downloadDir": autostart})
    check("a desktop entry cannot be saved into the autostart folder", r.get("ok") is False, r)
    r = p.invoke("save_downloaded_file", {"fileName": "notes.txt", "bytes": payload,
                                          "downloadDir": autostart})
    check("nor anything else", r.get("ok") is False and "folder chosen" in r["error"], r)
    r = p.invoke("save_downloaded_file", {"fileName": "probe.desktop", "bytes": payload,
                                          "downloadDir": None})
    check("nor a desktop entry into Downloads", r.get("ok") is False, r)
    check("the autostart folder holds nothing", not glob.glob(os.path.join(autostart, "*")))
    r = p.invoke("save_downloaded_file", {"fileName": "a.md", "bytes": payload,
                                          "downloadDir": downloads + "/"})
    check("Downloads itself is fine", r.get("ok") is True, r)

    # 11. Redirects between allowed origins keep only harmless headers; pages never set Host.
    class Hop(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            if self.path.startswith("/hop"):
                self.send_response(302)
                self.send_header("Location", "http://localhost:43118/seen")
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            seen = ";".join(sorted(k.lower() for k in self.headers.keys()
                                   if k.lower() in ("authorization", "cookie", "x-api-key",
                                                    "proxy-authorization", "accept")))
            body = seen.encode()
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass
    try:
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 43118), Hop)
    except OSError as e:
        server = None
        print(f"note: port 43118 busy ({e}); the redirect headers are checked by the unit tests only")
    if server:
        threading.Thread(target=server.serve_forever, daemon=True).start()
        r = p.invoke("http.fetch", {"requestId": 8, "method": "GET", "url": "http://127.0.0.1:43118/hop",
                                    "headers": [["Authorization", "a"], ["Cookie", "c=1"],
                                                ["X-Api-Key", "k"], ["Proxy-Authorization", "p"],
                                                ["Accept", "text/plain"]]})
        seen = base64.b64decode(r["value"]["body"]["$bytes"]).decode() if r.get("ok") else r
        check("only the harmless headers reach the other origin", seen == "accept", seen)
        server.shutdown()
    r = p.invoke("http.fetch", {"requestId": 9, "method": "GET", "url": "http://127.0.0.1:43118/",
                                "headers": [["Host", "evil.example"]]})
    check("a page cannot set Host", r.get("ok") is False and "Host" in r["error"], r)

    # 13. The host settings refuse repeats and a null close-to-tray.
    for settings in ('{"clipboardListening":true,"floatNotify":true,"floatNotify":false}',
                     '{"clipboardListening":true,"floatNotify":true,"minimizeToTray":null}'):
        r = p.raw_call('{"id":106,"cmd":"set_app_settings","args":{"settings":%s}}' % settings, 106)
        check(f"set_app_settings refuses {settings}", r and r["ok"] is False, r)

    # 14. Names longer than the file system takes are shortened; the host keeps answering.
    for name in ("a" * 300 + ".docx", "b" * 250 + ".md", "答" * 85 + ".md"):
        for round in range(2):
            r = p.invoke("save_downloaded_file", {"fileName": name, "bytes": payload,
                                                  "downloadDir": None}, timeout=20)
            got = (r.get("value") or {}).get("fileName", "")
            check(f"a {len(name.encode())}-byte name is saved shortened (round {round + 1})",
                  r.get("ok") is True and len(got.encode()) <= 255 and
                  got.endswith(name[name.rfind("."):]), r)
    check("the host still answers after the long names", p.alive())

    # 15. reveal_path never opens a file as its own folder.
    for target in (entry + "/x", entry + "/", program_file + "/x"):
        r = p.invoke("reveal_path", {"path": target})
        check(f"reveal_path refuses {target}", r.get("ok") is False, r)

    # 16. open_path judges a file by what it is: no program, script or package gets through.
    elf = os.path.join(work, "elf-without-x")
    with open("/bin/true", "rb") as src, open(elf, "wb") as dst:
        dst.write(src.read())
    os.chmod(elf, 0o644)
    script = os.path.join(work, "script-without-name")
    with open(script, "w") as f:
        f.write("#!/bin/sh\ntouch %s/ran\n" % work)
    os.chmod(script, 0o644)
    refused = [elf, script]
    for name, content in (("x.py", "open('%s/ran', 'w')\n" % work),
                          ("x.jnlp", '<?xml version="1.0"?><jnlp spec="1.0+"></jnlp>\n'),
                          ("x.deb", "!<arch>\ndebian-binary   \n"),
                          ("x.flatpakref", "[Flatpak Ref]\nName=org.example.App\n")):
        path = os.path.join(work, name)
        with open(path, "w") as f:
            f.write(content)
        refused.append(path)
    for target in refused:
        r = p.invoke("open_path", {"path": target})
        check(f"open_path refuses {os.path.basename(target)}",
              r.get("ok") is False and "does not start programs" in r["error"], r)
    time.sleep(1)
    check("still nothing was started", not os.path.exists(os.path.join(work, "ran")))

    # 17. No dot-file or start-up file, whatever the folder.
    for name in (".profile", ".bash_login", ".xsessionrc", ".pam_environment"):
        r = p.invoke("save_downloaded_file", {"fileName": name, "bytes": payload,
                                              "downloadDir": None})
        check(f"{name} is not saved", r.get("ok") is False and "文件名无效" in r["error"], r)
    check("the killed run's temporary file is gone", not os.path.exists(stale_part))

    # 18. Bodies a page fetches are bounded, compressed or not.
    class Big(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            if self.path == "/bomb":
                body = bomb
                self.send_response(200)
                self.send_header("Content-Encoding", "gzip")
            else:
                body = b"a" * (200 << 20)
                self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            try:
                self.wfile.write(body)
            except OSError:
                pass

        def log_message(self, *args):
            pass
    import gzip
    bomb = gzip.compress(b"\0" * (200 << 20), 9)
    server = None
    for port in (43117, 43118):  # the addresses pages may fetch from in this build
        try:
            server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Big)
            break
        except OSError as e:
            print(f"note: port {port} busy ({e})")
    if not server:
        print("note: the body limit is checked by the unit tests only")
    if server:
        threading.Thread(target=server.serve_forever, daemon=True).start()
        origin = "http://127.0.0.1:%d" % server.server_address[1]
        for path in ("/plain", "/bomb"):
            r = p.invoke("http.fetch", {"requestId": 10, "method": "GET",
                                        "url": origin + path, "headers": []}, timeout=120)
            check(f"a 200 MB body ({path}) is refused",
                  r.get("ok") is False and "larger than 32 MB" in r["error"], error_of(r)[:200])
        server.shutdown()
    r = p.invoke("window.set_size", {"width": 1e9, "height": 1e9})
    size = p.invoke("window.inner_size", {})
    screen = p.invoke("window.primary_monitor", {})
    check("a window is never larger than the screens",
          r.get("ok") is True and size.get("ok") and screen.get("ok") and
          size["value"]["width"] <= screen["value"]["size"]["width"] and
          size["value"]["height"] <= screen["value"]["size"]["height"], (size, screen))

    # 19. Replies are parsed as JSON: "__proto__" stays a member.
    p.invoke("store.set", {"path": "h.json", "key": "proto",
                           "value": json.loads('{"a":{"__proto__":{"polluted":true}}}')})
    polluted = p.execute_async("""
      const done = arguments[0];
      const previous = window.__quorvReceive;
      window.__quorvReceive = (m) => {
        if (m && m.id === 108) {
          window.__quorvReceive = previous;
          const a = m.value.value.a;
          done([a.polluted === undefined, Object.getPrototypeOf(a) === Object.prototype]);
        } else previous(m);
      };
      window.__quorvPost(JSON.stringify({id: 108, cmd: 'store.get', args: {path: 'h.json', key: 'proto'}}));
    """)
    check("a __proto__ member in a reply does not become the prototype", polluted == [True, True],
          polluted)

    # 20. A raw lone surrogate does not cut a message into a shorter one that runs.
    r = p.execute_async("""
      const done = arguments[0];
      const previous = window.__quorvReceive;
      window.__quorvReceive = (m) => {
        if (m && m.id === 109) { window.__quorvReceive = previous; done(m); } else previous(m);
      };
      window.__quorvPost('{"id":109,"cmd":"store.set","args":{"path":"h.json","key":"cut","value":1}}'
                         + '\\uD800' + ' trailing');
    """)
    check("a message with a raw lone surrogate is refused whole",
          r and r.get("ok") is False and "not valid JSON" in r.get("error", ""), r)
    r = p.invoke("store.get", {"path": "h.json", "key": "cut"})
    check("and its prefix did not run", r.get("value") == {"exists": False, "value": None}, r)

    check("the host still answers at the end", p.alive())
    # 21. A hang-up ends the program the orderly way.
    p.process.send_signal(signal.SIGHUP)
    check("the program ends with code 0 on SIGHUP", p.wait_exit(60) == 0)
    reports = p.sanitizer_reports()
    check("no sanitizer report", not reports, "\n".join(reports[:5]))
finally:
    p.close()

print(f"{len(failures)} hostile-page check(s) failed" if failures else "all hostile-page checks passed")
sys.exit(1 if failures else 0)

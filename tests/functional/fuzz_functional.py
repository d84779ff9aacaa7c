"""Generated malformed messages and argument shapes thrown at every command of a real window, in
batches; after each batch the host must still answer. Bounded in time (QUORV_FUZZ_SECONDS, 45 s by
default) and repeatable (QUORV_FUZZ_SEED). Prints its figures at the end.

Left out, because what they do is real and outside the test's folders: installing an update (it
would replace the program), and the folder picker (a dialog waits for a person). Shell open and the
openers only ever get addresses and paths that reach nothing."""
import json
import os
import random
import re
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
from attached_program import AttachedProgram  # noqa: E402

program, work = sys.argv[1], sys.argv[2]
budget = float(os.environ.get("QUORV_FUZZ_SECONDS", "45"))
# A fixed seed by default, so a failure in CI is the same failure on the next run; set another (or
# the clock) to explore.
seed = int(os.environ.get("QUORV_FUZZ_SEED", "20261215"))
rng = random.Random(seed)

# Every command a page can name, with the argument keys it reads.
COMMANDS = {
    "open_convert_panel": ["autoParseLink"], "hide_convert_panel": [], "get_app_version": [],
    "set_float_notify_expanded": ["expanded", "preservePosition"],
    "restore_float_notify_position": ["x", "y"], "set_app_settings": ["settings"],
    "is_autostart_enabled": [], "set_autostart_enabled": ["enabled"],
    "get_latest_clipboard": [], "read_clipboard_text": [], "set_ai_share_hosts": ["hosts"],
    "apply_convert_shortcuts": ["bindings"],
    "save_downloaded_file": ["fileName", "bytes", "downloadDir"],
    "download_to_folder": ["url", "fileName", "downloadDir"],
    "get_default_download_dir": [], "open_path": ["path"], "reveal_path": ["path"],
    "get_pending_update": [], "updater.check": [],
    "store.load": ["path"], "store.get_store": ["path"], "store.get": ["path", "key"],
    "store.set": ["path", "key", "value"], "store.has": ["path", "key"],
    "store.delete": ["path", "key"], "store.clear": ["path"], "store.reset": ["path"],
    "store.keys": ["path"], "store.values": ["path"], "store.entries": ["path"],
    "store.length": ["path"], "store.reload": ["path"], "store.save": ["path"],
    "http.fetch": ["requestId", "method", "url", "headers", "body", "timeoutMs"],
    "http.fetch_cancel": ["requestId"],
    "event.listen": ["event"], "event.unlisten": ["event"], "event.emit": ["event", "payload"],
    "event.emit_to": ["target", "event", "payload"],
    "app.register_listener": ["event"], "app.remove_listener": ["event"], "app.version": [],
    "app.name": [], "app.identifier": [], "app.shell_version": [], "app.bundle_type": [],
    "app.supports_multiple_windows": [],
    "path.resolve_directory": ["directory"], "path.resolve": ["paths"], "path.join": ["paths"],
    "path.normalize": ["path"], "path.dirname": ["path"], "path.basename": ["path", "ext"],
    "path.extname": ["path"], "path.is_absolute": ["path"],
    "shell.open": ["path"], "autostart.is_enabled": [], "autostart.enable": [],
    "autostart.disable": [],
    "global_shortcut.register": ["shortcut"], "global_shortcut.unregister_all": [],
    "window.create": ["label", "url", "title", "width", "height"],
    "window.title": ["label"], "window.scale_factor": ["label"], "window.inner_size": ["label"],
    "window.outer_position": ["label"], "window.is_visible": ["label"],
    "window.current_monitor": ["label"], "window.primary_monitor": [],
    "window.available_monitors": [], "window.monitor_from_point": ["x", "y"],
    "window.cursor_position": [], "window.get_all_windows": [], "webview.get_all_webviews": [],
    "window.show": ["label"], "window.hide": ["label"], "window.minimize": ["label"],
    "window.set_focus": ["label"], "window.close": ["label"],
    "window.set_size": ["label", "width", "height", "physical"],
    "window.set_position": ["label", "x", "y", "physical"],
}


def text(max_len=40):
    alphabet = "aZ09_-./:\\ \"'{}[]\n\t\u4e8c\u00e9\U0001f600\x00$"
    return "".join(rng.choice(alphabet) for _ in range(rng.randint(0, max_len)))


def nested(depth):
    """A value nested `depth` deep, as a marker that encode() writes out as text (too deep for
    Python's own encoder)."""
    return f"\u0000deep{depth}\u0000"


def encode(message):
    def deep(match):
        depth = int(match.group(2))
        if match.group(1) != '"' or match.group(3) != '"':  # inside a longer text: a word
            return match.group(1) + "deep" + match.group(3)
        opening = [rng.choice(['[', '{"k":']) for _ in range(depth)]
        closing = "".join(']' if o == '[' else '}' for o in reversed(opening))
        return "".join(opening) + "1" + closing
    return re.sub(r'(.)\\u0000deep(\d+)\\u0000(.)', deep, json.dumps(message))


def value(level=0):
    kind = rng.randrange(14)
    if kind == 0: return None
    if kind == 1: return rng.random() < 0.5
    if kind == 2: return rng.choice([0, -1, 1, 2**31, -2**31 - 1, 2**53, 2**64 - 1, 10**30])
    if kind == 3: return rng.choice([0.5, -1e300, 1e300, 3.0])
    if kind == 4: return text()
    if kind == 5: return "x" * rng.choice([1000, 70000, 300000])
    if kind == 6 and level < 3: return [value(level + 1) for _ in range(rng.randint(0, 4))]
    if kind == 7 and level < 3: return {text(8): value(level + 1) for _ in range(rng.randint(0, 4))}
    if kind == 8: return {"$bytes": rng.choice(["aGk=", "@@@", "", 0, 1, None])}
    if kind == 9: return nested(rng.choice([5, 126, 200, 5000]))
    if kind == 10: return [rng.randint(-5, 300) for _ in range(rng.randint(0, 20))]
    if kind == 11: return {"clipboardListening": rng.random() < 0.5, "floatNotify": value(level + 1)}
    if kind == 12: return [{"format": text(6), "accelerator": rng.choice(["Ctrl+Alt+F9", text(12)])}]
    return "tel:" + text(10)


def safe(cmd, args):
    """Keeps generated arguments away from what would reach outside the test."""
    if cmd == "shell.open" and isinstance(args.get("path"), str):
        args["path"] = "tel:" + args["path"] if rng.random() < 0.3 else "x-none:" + args["path"]
    if cmd in ("open_path", "reveal_path") and isinstance(args.get("path"), str):
        args["path"] = "/nonexistent-fuzz/" + args["path"]
    if cmd.startswith("window.") and args.get("label") in (None, "convert-panel") and \
            cmd in ("window.close", "window.hide", "window.minimize"):
        args["label"] = "fuzz-window"
    if cmd == "window.set_size" or cmd == "window.set_position":
        args["label"] = "fuzz-window"
    if cmd == "set_app_settings":
        args["settings"] = value() if rng.random() < 0.8 else [True, True, True]
    if cmd in ("http.fetch", "download_to_folder") and isinstance(args.get("url"), str):
        args["url"] = rng.choice(["http://127.0.0.1:9/", "https://fuzz.invalid/", ""]) + args["url"]
    return args


def message():
    """One message text: a call with generated arguments, or a broken one."""
    cmd = rng.choice(list(COMMANDS))
    args = safe(cmd, {key: value() for key in COMMANDS[cmd] if rng.random() < 0.8})
    ident = rng.randint(1, 10**9)  # below the ids of the test's own calls, so answers are counted
    kind = rng.randrange(10)
    if kind < 5:
        return encode({"id": ident, "cmd": cmd, "args": args}), cmd
    if kind == 5:  # truncated
        full = encode({"id": ident, "cmd": cmd, "args": args})
        return full[:rng.randint(0, len(full))], cmd
    if kind == 6:  # a lone surrogate, an unknown escape, raw control characters
        return ('{"id":%d,"cmd":"%s","args":{"k":"%s"}}' %
                (ident, cmd, rng.choice(["\\ud800", "\\udc00x", "\\q", "\x01", "\\u12"]))), cmd
    if kind == 7:  # ids and commands of the wrong kind
        return encode({"id": value(), "cmd": value(), "args": value()}), cmd
    if kind == 8:  # repeated keys
        return ('{"id":%d,"cmd":"%s","cmd":"%s","args":{"a":1,"a":2}}' %
                (ident, cmd, rng.choice(list(COMMANDS)))), cmd
    return rng.choice(["", "null", "[]", "{", "}", "\"\"", "{}" * 1000, "[" * 300000]), cmd


POST_BATCH = """
const texts = arguments[0];
if (!window.__fuzz) {
  window.__fuzz = {answers: 0};
  const previous = window.__quorvReceive;
  window.__quorvReceive = (m) => {
    if (m && typeof m.id === 'number' && m.id > 0 && m.id <= 1000000000) window.__fuzz.answers++;
    if (previous) previous(m);
  };
}
for (const t of texts) window.__quorvPost(t);
return window.__fuzz.answers;
"""

p = AttachedProgram(program, work, "fuzz")
sent = batches = 0
covered = set()
alive_every_batch = True
started = time.time()
try:
    p.invoke("window.create", {"label": "fuzz-window"})
    while time.time() - started < budget:
        batch = [message() for _ in range(40)]
        covered.update(cmd for _, cmd in batch)
        try:
            p.execute(POST_BATCH, [t for t, _ in batch])
        except Exception as e:  # the page is gone with its host
            print(f"FAIL the batch could not be sent: {e!r:.200}")
        sent += len(batch)
        batches += 1
        if not p.alive():
            alive_every_batch = False
            print(f"FAIL the host stopped answering after batch {batches} (seed {seed})")
            break
    answers = p.execute("return window.__fuzz ? window.__fuzz.answers : 0") if alive_every_batch \
        else "?"
    elapsed = time.time() - started
    p.process.terminate()
    code = p.wait_exit(60)
    reports = p.sanitizer_reports()
finally:
    p.close()

print(f"fuzz: seed {seed}, {sent} messages in {batches} batches over {elapsed:.0f} s, "
      f"{len(covered)} of {len(COMMANDS)} commands, {answers} answers, exit code {code}, "
      f"{len(reports)} sanitizer report line(s)")
ok = alive_every_batch and code == 0 and not reports
if not ok:
    print("\n".join(reports[:10]))
print("fuzz passed" if ok else f"fuzz failed (seed {seed})")
sys.exit(0 if ok else 1)

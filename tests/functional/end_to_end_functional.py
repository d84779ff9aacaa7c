"""The real program end to end under Xvfb, with the reference service on its loopback ports: a copied
AI answer brings up the float notification, the user signs in through the service's own page, the
answer converts into a .docx in the Downloads folder, the convert panel converts with Ctrl+Alt+1, a
setting changed in the panel reaches the float notification, and a live share link brings the panel
forward with its parse running. Usage: end_to_end_functional.py <quorvix binary> <work dir>, with
DISPLAY set; the service binary comes from QUORV_SERVICE_BIN or <QUORV_BUILD_DIR>/service/."""
import json
import os
import queue
import socket
import sqlite3
import subprocess
import sys
import threading
import time
import urllib.request
import zipfile

sys.path.insert(0, os.path.dirname(__file__))
from webdriver import WebDriver, geometry, wait_for, x11_windows  # noqa: E402

program, work = sys.argv[1], sys.argv[2]
failures = []

# The loopback build's service origin and file host; the sign-in page posts to the program's page.
SERVICE_PORTS = (43117, 43118)
SERVICE = "http://127.0.0.1:43117"
PAGE_ORIGIN = "quorvix://localhost"
USER, PASSWORD = "测试员e2e", "secret123"

# Distinct answers, so that every copy is a new clipboard text; each carries a word to find in the
# produced document.
ANSWERS = [
    f"# 季度总结 {marker}\n\n- 第一点：收入增长\n- 第二点：成本下降\n\n**结论**：继续推进。\n"
    for marker in ("QuorvixAlpha1", "QuorvixBravo2", "QuorvixCharlie3")
]
SHARE_LINK = "https://chat.deepseek.com/a/chat/s/end-to-end-1"

FLOAT_SIZES = {(360, 76), (420, 184), (420, 136)}
UI_WAIT = 20  # seconds; a loaded two-core machine with sanitizers is slow, never this slow
CONVERT_WAIT = 60


class StepFailed(Exception):
    pass


def check(name, condition, detail=""):
    print(("PASS " if condition else "FAIL ") + name + ("" if condition else f"  -- {detail}"), flush=True)
    if not condition:
        failures.append(name)
    return condition


def need(name, value, detail=""):
    """A check the following steps stand on: a failure ends the flow."""
    if not check(name, bool(value), detail):
        raise StepFailed(name)
    return value


# --- A private home -----------------------------------------------------------------------------

home = os.path.join(work, "end-to-end", "home")
downloads = os.path.join(home, "下载")
for key, path in {
    "HOME": home,
    "XDG_CONFIG_HOME": os.path.join(home, ".config"),
    "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
    "XDG_CACHE_HOME": os.path.join(home, ".cache"),
    "XDG_RUNTIME_DIR": os.path.join(work, "end-to-end", "run"),
}.items():
    os.makedirs(path, exist_ok=True)
    os.environ[key] = path
os.chmod(os.environ["XDG_RUNTIME_DIR"], 0o700)
os.makedirs(downloads, exist_ok=True)
with open(os.path.join(os.environ["XDG_CONFIG_HOME"], "user-dirs.dirs"), "w", encoding="utf-8") as f:
    f.write('XDG_DOWNLOAD_DIR="$HOME/下载"\n')
auth_file = os.path.join(os.environ["XDG_DATA_HOME"], "com.quorv.desktop", "auth.json")
SERVICE_DATA = os.path.join(work, "end-to-end", "service-data")


# --- The reference service ----------------------------------------------------------------------

def port_in_use(port):
    with socket.socket() as s:
        s.settimeout(1)
        return s.connect_ex(("127.0.0.1", port)) == 0


class ReferenceService:
    """The service on the ports the program is built for. Others may hold them for a while (another
    test, a developer's copy): wait for them rather than fail at once."""

    def __init__(self, binary, data_dir, log_path):
        self.binary, self.data_dir, self.log_path = binary, data_dir, log_path
        self.process = None

    def start(self, patience=240):
        deadline = time.time() + patience
        while True:
            if not any(port_in_use(p) for p in SERVICE_PORTS) and self._try_start():
                return
            if time.time() > deadline:
                raise StepFailed(f"ports {SERVICE_PORTS} stayed busy or the service did not start "
                                 f"(see {self.log_path})")
            time.sleep(2)

    def _try_start(self):
        log = open(self.log_path, "a")
        self.process = subprocess.Popen(
            [self.binary, "--data-dir", self.data_dir, "--page-origin", PAGE_ORIGIN],
            stdout=subprocess.PIPE, stderr=log, text=True)
        lines = queue.Queue()
        threading.Thread(target=lambda: [lines.put(line) for line in self.process.stdout],
                         daemon=True).start()
        try:
            line = lines.get(timeout=90)
        except queue.Empty:
            line = ""
        if line.startswith("ready "):
            return True
        self.stop()  # lost a race for a port, or failed: the caller waits and tries again
        return False

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(15)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(5)
        self.process = None


def service_post(path, body):
    request = urllib.request.Request(SERVICE + path, data=json.dumps(body).encode(), method="POST",
                                     headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(request, timeout=30) as r:
        return json.loads(r.read())


# --- Outside the program: clipboard, pointer, windows, files --------------------------------------

def copy(text):
    subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=text.encode(), check=True,
                   timeout=10)


def float_window():
    """The float notification's X window while it is shown (it has no title; known by its sizes)."""
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "."],
                         capture_output=True, text=True).stdout.split()
    for window in out:
        g = geometry(int(window))
        if g[2:] in FLOAT_SIZES:
            return g
    return None


def panel_shown():
    return bool(x11_windows("^Quorvix$"))


def hover(g):
    """Rests the pointer on a window: the float notification pauses its countdown under it."""
    x, y, w, h = g
    subprocess.run(["xdotool", "mousemove", str(x + w // 2), str(y + h // 2)], check=True)


def usage_events(name):
    """Usage events the pages sent, as the service stored them."""
    database = os.path.join(SERVICE_DATA, "service.db")
    with sqlite3.connect(f"file:{database}?mode=ro", uri=True, timeout=10) as db:
        return [json.loads(body) for (body,) in db.execute("SELECT body FROM events WHERE event = ?", (name,))]


def docx_files():
    return {name for name in os.listdir(downloads) if name.endswith(".docx")}


def document_text(name):
    with zipfile.ZipFile(os.path.join(downloads, name)) as docx:
        return docx.read("word/document.xml").decode("utf-8")


def new_docx(before):
    return wait_for(lambda: sorted(docx_files() - before), CONVERT_WAIT, 0.25)


# --- Inside the pages: elements by role and accessible name ---------------------------------------

# A practical subset of the accessible-name rules: aria-labelledby, aria-label, a <label>, the
# element's own text, then its title or placeholder. Only elements that take up room count.
FIND = r"""
const [role, name] = arguments;
const SELECTORS = {
  button: 'button:not([role]), [role="button"], input[type="submit"], input[type="button"]',
  switch: '[role="switch"]',
  textbox: 'textarea, input:not([type]), input[type="text"], input[type="password"], [role="textbox"]',
  combobox: 'select, [role="combobox"]',
  frame: 'iframe',
};
const text = (el) => (el.textContent || '').replace(/\s+/g, ' ').trim();
function accessibleName(el) {
  const by = el.getAttribute('aria-labelledby');
  if (by) return by.split(/\s+/).map((id) => document.getElementById(id)).filter(Boolean).map(text).join(' ');
  const label = (el.getAttribute('aria-label') || '').trim();
  if (label) return label;
  if (el.labels && el.labels.length) return [...el.labels].map(text).join(' ');
  if (!['INPUT', 'TEXTAREA', 'SELECT', 'IFRAME'].includes(el.tagName) && text(el)) return text(el);
  return (el.getAttribute('title') || el.getAttribute('placeholder') || '').trim();
}
const shown = (el) => el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden';
return [...document.querySelectorAll(SELECTORS[role])].find((el) => shown(el) && accessibleName(el) === name) || null;
"""

SHOWS = "return !!document.body && document.body.innerText.includes(arguments[0]);"


class Pages:
    """One WebDriver session; each of the program's windows is one of its top-level handles."""

    def __init__(self, driver):
        self.driver = driver
        self.panel = driver.window_handles()[0]
        self.float = None
        self.current = self.panel

    def use(self, which):
        if which == "float" and self.float is None:
            handles = wait_for(lambda: [h for h in self.driver.window_handles() if h != self.panel], UI_WAIT)
            self.float = need("the float notification's page is reachable through WebDriver", handles)[0]
        handle = self.panel if which == "panel" else self.float
        if handle != self.current:
            self.driver.switch_to_window(handle)
            self.current = handle
        self.driver.switch_to_frame(None)

    def find(self, role, name):
        return self.driver.execute(FIND, role, name)

    def wait(self, role, name, timeout=UI_WAIT):
        return wait_for(lambda: self.find(role, name), timeout, 0.2)

    def press(self, role, name, timeout=UI_WAIT):
        element = need(f'"{name}" ({role}) is there to press', self.wait(role, name, timeout))
        self.driver.click(element)

    def press_on_screen(self, role, name, window):
        """Presses with the real pointer (xdotool) where the element is in `window` (x, y, w, h).
        For presses that hide their own window: WebDriver's click would wait for a rendering
        update that a hidden window never makes."""
        element = need(f'"{name}" ({role}) is there to press', self.wait(role, name))
        left, top, width, height = self.driver.execute(
            "const r = arguments[0].getBoundingClientRect(); return [r.left, r.top, r.width, r.height];", element)
        x, y = window[0] + int(left + width / 2), window[1] + int(top + height / 2)
        subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], check=True)

    def type_into(self, name, text):
        element = need(f'the field "{name}" is there', self.wait("textbox", name))
        self.driver.click(element)  # focuses it, as a user's click would
        self.driver.send_keys(element, text)

    def shows(self, text):
        return self.driver.execute(SHOWS, text)

    def wait_text(self, text, timeout=UI_WAIT):
        return wait_for(lambda: self.shows(text), timeout, 0.2)

    def text(self):
        """What the window shows, on one line: the detail of a failed check."""
        return " | ".join(self.driver.execute("return document.body ? document.body.innerText : '';").split("\n"))[:400]

    def attribute(self, element, name):
        return self.driver.execute("return arguments[0].getAttribute(arguments[1]);", element, name)


# --- The flows ------------------------------------------------------------------------------------

def show_float_for(answer, pages):
    copy(answer)
    g = need("copying an AI answer brings up the float notification", wait_for(float_window, UI_WAIT))
    hover(g)
    pages.use("float")
    check('the float notification says "检测到 AI 回答，可转换为文档"',
          pages.wait_text("检测到 AI 回答，可转换为文档"))
    return g


def flow_sign_in_from_the_float_notification(pages):
    pages.use("panel")
    need('the signed-out panel offers "登录后即可开始转换"', pages.wait_text("登录后即可开始转换", 60))
    g = show_float_for(ANSWERS[0], pages)
    pages.press_on_screen("button", "转为 Word", g)
    check("signed out, the convert button hands over to the panel and the notification closes",
          wait_for(lambda: float_window() is None and panel_shown(), UI_WAIT))

    pages.use("panel")
    pages.press("button", "登录账号")
    frame = need('the sign-in frame "Quorvix登录" opens', pages.wait("frame", "Quorvix登录"))
    pages.driver.switch_to_frame(frame)
    pages.type_into("用户名", USER)
    pages.type_into("密码", PASSWORD)
    pages.press("button", "登录")
    pages.driver.switch_to_frame(None)
    check("the sign-in panel closes after the service's page reports success",
          wait_for(lambda: not pages.find("frame", "Quorvix登录"), UI_WAIT))
    account = pages.wait("button", "账户")
    need("the account button names the signed-in user",
         wait_for(lambda: account and pages.attribute(account, "title") == USER, UI_WAIT),
         account and pages.attribute(account, "title"))
    stored = json.load(open(auth_file, encoding="utf-8")) if os.path.exists(auth_file) else {}
    check("the token pair is stored", stored.get("token") and stored.get("refresh_token"), stored)
    check("the panel now holds the copied answer", pages.wait_text("QuorvixAlpha1"))


def flow_convert_in_the_float_notification(pages):
    before = docx_files()
    show_float_for(ANSWERS[1], pages)
    pages.press("button", "转为 Word")
    check('the convert button reads "已保存"', pages.wait("button", "已保存", CONVERT_WAIT))
    check('the result line reads "已保存：" and the file name', pages.wait_text("已保存："))
    made = new_docx(before)
    if need("a .docx lands in the Downloads folder", made, sorted(docx_files())):
        check("the document holds the copied answer", "QuorvixBravo2" in document_text(made[0]), made)
    grown = wait_for(lambda: (g := float_window()) and g[2:] == (420, 136) and g, UI_WAIT)
    check("the result grows the notification to 420 x 136", grown, float_window())
    pages.press_on_screen("button", "关闭", grown or float_window())
    check("the close button hides the notification", wait_for(lambda: float_window() is None, UI_WAIT))


def flow_convert_shortcut(pages):
    pages.use("panel")
    need("the panel holds the latest answer", pages.wait_text("QuorvixBravo2"))
    before = docx_files()
    subprocess.run(["xdotool", "key", "ctrl+alt+1"], check=True)
    made = new_docx(before)
    if need("Ctrl+Alt+1 converts the panel's content into a .docx", made, sorted(docx_files())):
        check("the document holds the panel's content", "QuorvixBravo2" in document_text(made[0]), made)
    check('the panel\'s result card shows "已保存"', pages.wait_text("已保存"))
    check("the panel is in front", panel_shown())


def flow_setting_reaches_the_other_window(pages):
    pages.use("panel")
    pages.press("button", "设置")
    switch = need("the settings show the quick-options switch",
                  pages.wait("switch", "在检测提醒中显示快捷转换选项"))
    need("quick options start switched off", pages.driver.execute("return arguments[0].checked;", switch) is False)

    show_float_for(ANSWERS[2], pages)
    check("the notification starts collapsed", pages.find("button", "展开快捷转换选项"))
    pages.use("panel")
    pages.driver.click(pages.wait("switch", "在检测提醒中显示快捷转换选项"))
    pages.use("float")
    check("switched on in the panel, the float notification expands",
          pages.wait("button", "收起快捷转换选项") and pages.shows("转换为"))
    check("and the host gives it 420 x 184",
          wait_for(lambda: (float_window() or (0, 0, 0, 0))[2:] == (420, 184), UI_WAIT), float_window())

    pages.use("panel")
    pages.driver.click(pages.wait("switch", "在检测提醒中显示快捷转换选项"))
    pages.use("float")
    check("switched off again, it collapses", pages.wait("button", "展开快捷转换选项"))
    collapsed = wait_for(lambda: (g := float_window()) and g[2:] == (360, 76) and g, UI_WAIT)
    check("back to 360 x 76", collapsed, float_window())
    pages.press_on_screen("button", "关闭", collapsed or float_window())
    check("the notification closes", wait_for(lambda: float_window() is None, UI_WAIT))

    pages.use("panel")
    escape = pages.wait("switch", "在检测提醒中显示快捷转换选项")
    pages.driver.send_keys(escape, "\ue00c")  # Escape closes the settings overlay
    check("Escape closes the settings", wait_for(lambda: not pages.find("switch", "在检测提醒中显示快捷转换选项"),
                                               UI_WAIT))


def flow_live_share_link(pages):
    pages.use("panel")
    pages.press_on_screen("button", "关闭", geometry(x11_windows("^Quorvix$")[0]))
    need("the panel's close button hides it", wait_for(lambda: not panel_shown(), UI_WAIT))
    copy("看看这个对话 " + SHARE_LINK + " ")
    check("a live share link brings the panel forward", wait_for(panel_shown, UI_WAIT))
    # Whatever the service makes of the link (this machine may have no way to the platform), the
    # panel's parse runs at once and reports its end.
    check("and its parse starts at once and reaches the service",
          wait_for(lambda: usage_events("desktop_parse_link"), CONVERT_WAIT, 0.5), pages.text())
    check('no "解析链接" is waiting to be pressed', not pages.find("button", "解析链接"), pages.text())


def flow_service_page_gets_no_bridge(pages):
    """The panel's frames load the service's pages; if the page itself ever went there, the host's
    secret must not follow it."""
    pages.use("panel")
    pages.driver.execute("location.href = arguments[0]; return true;", SERVICE + "/user/index/login-panel-simple")

    def origin():
        try:
            return pages.driver.execute("return location.origin;")
        except RuntimeError:  # between the two documents
            return None

    need("the service's page loads in the window", wait_for(lambda: origin() == SERVICE, UI_WAIT), origin())
    check("it gets no way to post to the host",
          pages.driver.execute("return typeof window.__quorvPost;") == "undefined")


FLOWS = [
    flow_sign_in_from_the_float_notification,
    flow_convert_in_the_float_notification,
    flow_convert_shortcut,
    flow_setting_reaches_the_other_window,
    flow_live_share_link,
    flow_service_page_gets_no_bridge,
]


def main():
    service_bin = os.environ.get("QUORV_SERVICE_BIN") or os.path.join(
        os.environ.get("QUORV_BUILD_DIR", "."), "service", "quorvix-service")
    service = ReferenceService(service_bin, SERVICE_DATA,
                               os.path.join(work, "end-to-end-service.log"))
    driver = None
    try:
        if not check("the reference service is built", os.access(service_bin, os.X_OK), service_bin):
            return
        service.start()
        answer = service_post("/v11/register", {"username": USER, "password": PASSWORD})
        need("an account exists at the service", answer.get("success"), answer)

        driver = WebDriver(program, ["--automation"], os.path.join(work, "end-to-end-webdriver.log"))
        need("the convert panel window appears", wait_for(panel_shown, UI_WAIT))
        wait_for(lambda: driver.execute("return typeof window.__quorvReceive === 'function'"), UI_WAIT)
        pages = Pages(driver)
        for flow in FLOWS:
            print(f"== {flow.__name__[5:].replace('_', ' ')}", flush=True)
            flow(pages)
    except StepFailed as stop:
        print(f"stopped: {stop}", flush=True)
    except Exception as error:  # a WebDriver or service failure: report it like a failed check
        check("the flows run to their end", False, repr(error))
    finally:
        if driver:
            driver.quit()
        service.stop()


if __name__ == "__main__":
    main()
    print(f"{len(failures)} end-to-end check(s) failed" if failures else "all end-to-end checks passed")
    sys.exit(1 if failures else 0)

"""The real program under Xvfb previews an answer whose body is one line of a megabyte and a half
(a picture pasted as base64): the preview completes, shows the start of the line with a note of
what it leaves out and the text after it, and the page still answers."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(__file__))
from webdriver import WebDriver, wait_for, x11_windows  # noqa: E402

program, work = sys.argv[1], sys.argv[2]
failures = []

ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
LINE = "".join(ALPHABET[(i * 7919) % 64] for i in range(1536 * 1024))
ANSWER = "# 截图\n\n" + LINE + "\n\n- 图片之后的第一点\n- 第二点\n"

# Far more than the preview of this answer needs in the web engine (about a second here); before
# long runs were cut, a line of half this length held the page for half a minute, and this one for
# many minutes. The wait ends with the preview's own completion event, not after a fixed time.
PREVIEW_LIMIT_S = 150

WAIT_FOR_PREVIEW = """
const [expected, done] = arguments;
const root = () => document.querySelector('.md-preview');
const ready = () => {
  const r = root();
  return r !== null && !r.hasAttribute('data-rendering') && (r.textContent || '').includes(expected);
};
const report = () => {
  const r = root();
  const first = r.querySelector('p');
  done({
    elided: Array.from(r.querySelectorAll('.md-elided')).map((e) => e.textContent),
    firstParagraphLength: first ? first.textContent.length : -1,
    heading: (r.querySelector('h1') || {}).textContent || null,
  });
};
if (ready()) { report(); return; }
const check = () => { if (ready()) { observer.disconnect(); document.removeEventListener('md-preview-complete', check, true); report(); } };
const observer = new MutationObserver(check);
observer.observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['data-rendering'] });
document.addEventListener('md-preview-complete', check, true);
"""


def check(name, condition, detail=""):
    print(("PASS " if condition else "FAIL ") + name + ("" if condition else f"  -- {detail}"))
    if not condition:
        failures.append(name)


driver = WebDriver(program, ["--automation"], os.path.join(work, "long-line-webdriver.log"))
try:
    check("the convert panel window appears", bool(wait_for(lambda: x11_windows("^Quorvix$"), 20)))
    wait_for(lambda: driver.execute("return typeof window.__quorvReceive === 'function'"), 10)
    subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=ANSWER.encode(), check=True,
                   timeout=30)
    try:
        shown = driver.execute_async(WAIT_FOR_PREVIEW, "图片之后的第一点", timeout=PREVIEW_LIMIT_S)
    except Exception as error:  # the script's limit: the preview never completed
        shown = None
        check("the preview of the long line completes", False, error)
    if shown is not None:
        check("the preview shows the heading", shown["heading"] == "截图", shown)
        check("the long line is cut to its start with a note of the rest",
              len(shown["elided"]) == 1 and str(len(LINE) - 500) in shown["elided"][0], shown)
        check("the line's paragraph stays short", 0 < shown["firstParagraphLength"] < 700, shown)
        check("the page answers right after",
              driver.execute("return document.querySelectorAll('.md-preview li').length") == 2)
finally:
    driver.quit()

print(f"{len(failures)} failure(s)" if failures else "all passed")
sys.exit(1 if failures else 0)

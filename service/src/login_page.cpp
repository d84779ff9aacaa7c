// The embeddable sign-in page and the shared page helpers.
#include "context.hpp"
#include "crypto.hpp"
#include "envelope.hpp"

namespace quorv::service {
namespace {

// The sign-in page, served to be framed by the program's own pages. Two placeholders are filled
// before it goes out: {{CONFIG}} by render_login_page with the allowed page origins and the device
// id, and {{NONCE}} by send_page with the nonce that alone lets the inline script run under the
// page's Content-Security-Policy. The script checks registration input itself, posts the
// credentials with the device id to the login or register endpoint, and reports success, closing
// and its content height to the parent by postMessage aimed at each configured origin.
constexpr const char* kLoginPage = R"HTML(<!doctype html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Quorvix登录</title>
<style>
  * { box-sizing: border-box; }
  html, body { margin: 0; background: #fff; color: #1f2329;
    font: 14px/1.5 -apple-system, "Segoe UI", "Microsoft YaHei", "Noto Sans CJK SC", sans-serif; }
  main { position: relative; padding: 28px 32px 24px; max-width: 420px; margin: 0 auto; }
  h1 { font-size: 20px; margin: 0 0 4px; }
  .sub { color: #646a73; margin: 0 0 18px; }
  .close { position: absolute; top: 12px; right: 12px; border: 0; background: none; font-size: 20px;
    width: 32px; height: 32px; border-radius: 6px; color: #646a73; cursor: pointer; }
  .close:hover { background: #f2f3f5; }
  .tabs { display: flex; gap: 4px; background: #f2f3f5; padding: 4px; border-radius: 8px; margin-bottom: 16px; }
  .tabs button { flex: 1; border: 0; background: none; padding: 6px 0; border-radius: 6px; cursor: pointer;
    font: inherit; color: #646a73; }
  .tabs button[aria-selected="true"] { background: #fff; color: #1f2329; font-weight: 600;
    box-shadow: 0 1px 2px rgba(0,0,0,.08); }
  label { display: block; margin: 10px 0 4px; color: #1f2329; }
  input { width: 100%; padding: 9px 12px; border: 1px solid #d0d3d6; border-radius: 8px; font: inherit; }
  input:focus { outline: none; border-color: #3370ff; box-shadow: 0 0 0 2px rgba(51,112,255,.15); }
  .hint { color: #8f959e; font-size: 12px; margin-top: 4px; }
  .submit { width: 100%; margin-top: 18px; padding: 10px; border: 0; border-radius: 8px; background: #3370ff;
    color: #fff; font: inherit; font-weight: 600; cursor: pointer; }
  .submit:disabled { opacity: .6; cursor: default; }
  .message { min-height: 21px; margin-top: 10px; }
  .message.error { color: #d83931; }
  .message.ok { color: #2ea121; }
  [hidden] { display: none !important; }
</style>
</head>
<body>
<main>
  <button class="close" type="button" id="close" aria-label="关闭">×</button>
  <h1>登录 Quorvix</h1>
  <p class="sub">登录后即可把 AI 回答转换为文档</p>
  <div class="tabs" role="tablist">
    <button type="button" role="tab" id="tab-login" aria-selected="true">登录</button>
    <button type="button" role="tab" id="tab-register" aria-selected="false">注册</button>
  </div>
  <form id="form" novalidate>
    <label for="username">用户名</label>
    <input id="username" name="username" autocomplete="username" maxlength="20" required>
    <div class="hint" id="username-hint" hidden>2-20 个字符，只能包含中文、英文字母和数字</div>
    <label for="password">密码</label>
    <input id="password" name="password" type="password" autocomplete="current-password" maxlength="64" required>
    <div id="confirm-row" hidden>
      <label for="confirm">确认密码</label>
      <input id="confirm" name="confirm" type="password" autocomplete="new-password" maxlength="64">
    </div>
    <button class="submit" id="submit" type="submit">登录</button>
    <div class="message" id="message" role="status"></div>
  </form>
</main>
<script nonce="{{NONCE}}">
(() => {
  const CONFIG = {{CONFIG}};
  const $ = (id) => document.getElementById(id);
  let mode = "login";
  let busy = false;

  // Messages go only to the program's own page origins; a mismatching target is dropped by the
  // browser, so naming each allowed origin reaches exactly the right parent.
  function post(message) {
    if (window.parent === window) return;
    for (const origin of CONFIG.origins) {
      try { window.parent.postMessage(message, origin); } catch (e) { /* origin not usable */ }
    }
  }

  function show(text, kind) {
    const el = $("message");
    el.textContent = text;
    el.className = "message" + (kind ? " " + kind : "");
  }

  function setMode(next) {
    mode = next;
    $("tab-login").setAttribute("aria-selected", String(mode === "login"));
    $("tab-register").setAttribute("aria-selected", String(mode === "register"));
    $("confirm-row").hidden = mode !== "register";
    $("username-hint").hidden = mode !== "register";
    $("password").autocomplete = mode === "login" ? "current-password" : "new-password";
    $("submit").textContent = mode === "login" ? "登录" : "注册并登录";
    show("");
  }

  function usernameProblem(name) {
    if (name.length < 2 || name.length > 20) return "用户名长度应在2-20个字符之间";
    if (!/^[\u4e00-\u9fa5A-Za-z0-9]+$/.test(name)) return "用户名只能包含中文、英文字母和数字";
    return "";
  }

  async function submit(event) {
    event.preventDefault();
    if (busy) return;
    const username = $("username").value.trim();
    const password = $("password").value;
    if (!username || !password) { show("请输入用户名和密码", "error"); return; }
    if (mode === "register") {
      const problem = usernameProblem(username);
      if (problem) { show(problem, "error"); return; }
      if (password.length < 6) { show("密码长度应在6-64个字符之间", "error"); return; }
      if (password !== $("confirm").value) { show("两次输入的密码不一致", "error"); return; }
    }
    busy = true;
    $("submit").disabled = true;
    show(mode === "login" ? "正在登录…" : "正在注册…");
    try {
      const response = await fetch(mode === "login" ? "/v11/login" : "/v11/register", {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ username, password, device_id: CONFIG.deviceId }),
      });
      let body = null;
      try { body = await response.json(); } catch (e) { body = null; }
      const data = body && body.data;
      if (body && body.success === true && data && data.access_token) {
        show("登录成功", "ok");
        post({ type: "login_success",
               data: { access_token: data.access_token, refresh_token: data.refresh_token || "" } });
      } else {
        show((body && typeof body.message === "string" && body.message) || "网络开小差了，请重试", "error");
      }
    } catch (e) {
      show("网络开小差了，请重试", "error");
    } finally {
      busy = false;
      $("submit").disabled = false;
    }
  }

  $("tab-login").addEventListener("click", () => setMode("login"));
  $("tab-register").addEventListener("click", () => setMode("register"));
  $("form").addEventListener("submit", submit);
  $("close").addEventListener("click", () => post({ type: "login_close" }));
  document.addEventListener("keydown", (e) => { if (e.key === "Escape") post({ type: "login_close" }); });

  // The content's own height, not the frame's: the frame may be taller than what it shows.
  const content = document.querySelector("main");
  const reportHeight = () =>
    post({ type: "login_content_height", height: Math.ceil(content.getBoundingClientRect().height) });
  new ResizeObserver(reportHeight).observe(content);
  reportHeight();
  $("username").focus();
})();
</script>
</body>
</html>
)HTML";

// A bare page that shows one message, filled in by render_page_error. It carries no script, so
// when it goes through send_page the nonce finds no placeholder and the policy lets nothing run.
constexpr const char* kErrorPage = R"HTML(<!doctype html>
<html lang="zh-CN"><head><meta charset="utf-8"><title>Quorvix</title>
<style>body{margin:0;font:14px/1.6 "Segoe UI","Microsoft YaHei","Noto Sans CJK SC",sans-serif;color:#1f2329}
p{padding:32px;text-align:center;color:#d83931}</style></head>
<body><p role="alert">{{MESSAGE}}</p></body></html>
)HTML";

// Replaces every occurrence of `from` in place. The next search starts after the text just
// inserted, so a replacement that itself contains `from` is not expanded again. Example:
// "a{{X}}b{{X}}" with "{{X}}" to "1" first finds position 1, giving "a1b{{X}}", then searches from
// 2 and finds 3, giving "a1b1".
void replace_all(std::string& text, std::string_view from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

// The configuration is written by script_json in place of {{CONFIG}}; the {{NONCE}} placeholder is
// left for send_page, so the result has to be sent through it for its script to run.
std::string render_login_page(const ServiceOptions& options, const std::string& device_id) {
  std::string page = kLoginPage;
  replace_all(page, "{{CONFIG}}",
              script_json({{"origins", options.page_origins}, {"deviceId", device_id}}));
  return page;
}

// The message goes through html_escape before it is placed, so text taken from a caller is shown
// as text rather than read as markup.
std::string render_page_error(const std::string& message) {
  std::string page = kErrorPage;
  replace_all(page, "{{MESSAGE}}", html_escape(message));
  return page;
}

// Builds the source list of the frame-ancestors directive from the configured page origins. An
// origin holding blanks, a semicolon, a comma or a quote is dropped, since it could end the
// expression or start another directive. Example: origins "A", "B C" and "D" give "A D".
std::string frame_ancestors(const std::vector<std::string>& page_origins) {
  std::string sources;
  for (const auto& origin : page_origins) {
    // An origin is one source expression: nothing that could end it or start another directive.
    if (origin.find_first_of(" \t\r\n;,'\"") != std::string::npos) continue;
    sources += " " + origin;
  }
  // Each kept origin is added with a space in front, so substr(1) drops the first one; when no
  // origin is left the directive is 'none' and no page may frame these pages.
  return sources.empty() ? "'none'" : sources.substr(1);
}

// Sends a rendered page with the headers that go with it. The policy lets only the script bearing
// this response's nonce run, allows inline styles, fetches and form posts only to the same origin,
// images from the same origin or data URLs, and framing only by the origins frame_ancestors keeps.
void send_page(httplib::Response& res, std::string html,
               const std::vector<std::string>& page_origins) {
  // A fresh nonce is drawn for each response, so the value seen in one page does not let a script
  // run in another.
  const std::string nonce = random_token(16);
  // The same nonce has to reach both the HTML and the header below; if they differ, the browser
  // blocks the page's script.
  replace_all(html, "{{NONCE}}", nonce);
  // Only the program's own pages may frame these pages: they hand out tokens and take passwords.
  res.set_header("Content-Security-Policy",
                 "default-src 'none'; script-src 'nonce-" + nonce +
                     "'; style-src 'unsafe-inline'; connect-src 'self'; img-src 'self' data:; "
                     "form-action 'self'; base-uri 'none'; frame-ancestors " +
                     frame_ancestors(page_origins));
  // no-store keeps these pages, which take passwords and hand out tokens, out of caches, and
  // no-referrer keeps their address out of the Referer of any request they make.
  res.set_header("Cache-Control", "no-store");
  res.set_header("Referrer-Policy", "no-referrer");
  res.set_content(html, "text/html; charset=utf-8");
}

}  // namespace quorv::service

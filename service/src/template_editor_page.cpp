// The embeddable Word template editor.
#include "context.hpp"
#include "envelope.hpp"

namespace quorv::service {
namespace {

// The whole editor is one page: a settings form on the left, a live preview on the right, and a
// script that takes every starting value from CONFIG. fill() puts a saved font that is not in
// LATIN or EAST_ASIAN at the top of its list, so that font is kept through a save. Colours travel
// without '#': applyStyle turns "ABCDEF" into "#abcdef" for the colour inputs, and submit slices
// the '#' off again. After a successful save, post() reports the action of the button clicked last
// (template_saved or template_saved_and_use) to each origin in CONFIG.origins, and only when the
// page sits in a frame.
constexpr const char* kEditorPage = R"HTML(<!doctype html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Word 模板</title>
<style>
  * { box-sizing: border-box; }
  html, body { margin: 0; background: #fff; color: #1f2329;
    font: 14px/1.5 -apple-system, "Segoe UI", "Microsoft YaHei", "Noto Sans CJK SC", sans-serif; }
  main { padding: 16px 20px 20px; display: grid; grid-template-columns: minmax(0, 1fr) 260px; gap: 20px; }
  @media (max-width: 640px) { main { grid-template-columns: 1fr; } }
  fieldset { border: 1px solid #e4e6e9; border-radius: 10px; margin: 0 0 12px; padding: 10px 14px 14px; }
  legend { padding: 0 6px; color: #646a73; }
  .row { display: grid; grid-template-columns: 1fr 1fr; gap: 10px; }
  label { display: block; margin: 8px 0 4px; }
  input, select { width: 100%; padding: 7px 10px; border: 1px solid #d0d3d6; border-radius: 8px; font: inherit;
    background: #fff; }
  input[type=color] { padding: 2px; height: 36px; }
  input[type=checkbox] { width: auto; }
  .hint { color: #8f959e; font-size: 12px; }
  .actions { display: flex; gap: 10px; margin-top: 8px; }
  .actions button { flex: 1; padding: 9px; border-radius: 8px; border: 1px solid #3370ff; font: inherit;
    cursor: pointer; background: #fff; color: #3370ff; }
  .actions button.primary { background: #3370ff; color: #fff; }
  .actions button:disabled { opacity: .6; cursor: default; }
  .message { min-height: 21px; margin-top: 8px; }
  .message.error { color: #d83931; }
  .message.ok { color: #2ea121; }
  .preview { border: 1px solid #e4e6e9; border-radius: 10px; padding: 16px; align-self: start;
    position: sticky; top: 16px; }
  .preview h2 { margin: 0 0 8px; }
  .preview table { border-collapse: collapse; width: 100%; margin-top: 8px; }
  .preview td, .preview th { border: 1px solid #a6a6a6; padding: 2px 6px; }
</style>
</head>
<body>
<main>
  <form id="form" novalidate>
    <fieldset>
      <legend>基本信息</legend>
      <label for="title">模板名称</label>
      <input id="title" name="title" maxlength="30" required placeholder="例如：周报模板">
      <label for="preset">从官方模板套用样式</label>
      <select id="preset"><option value="">（不套用）</option></select>
    </fieldset>
    <fieldset>
      <legend>字体</legend>
      <div class="row">
        <div><label for="body_font">正文西文字体</label><select id="body_font" name="body_font"></select></div>
        <div><label for="east_asian_font">正文中文字体</label><select id="east_asian_font" name="east_asian_font"></select></div>
        <div><label for="heading_font">标题西文字体</label><select id="heading_font" name="heading_font"></select></div>
        <div><label for="heading_east_asian_font">标题中文字体</label><select id="heading_east_asian_font" name="heading_east_asian_font"></select></div>
      </div>
    </fieldset>
    <fieldset>
      <legend>字号与间距</legend>
      <div class="row">
        <div><label for="body_size">正文字号（磅）</label><input id="body_size" name="body_size" type="number" min="8" max="36" step="0.5"></div>
        <div><label for="heading_size">一级标题字号（磅）</label><input id="heading_size" name="heading_size" type="number" min="10" max="48" step="0.5"></div>
        <div><label for="line_spacing">行距（倍）</label><input id="line_spacing" name="line_spacing" type="number" min="1" max="3" step="0.05"></div>
        <div><label for="paragraph_spacing">段后间距（磅）</label><input id="paragraph_spacing" name="paragraph_spacing" type="number" min="0" max="48" step="1"></div>
        <div><label for="heading_color">标题颜色</label><input id="heading_color" name="heading_color" type="color"></div>
        <div><label for="table_header_fill">表头底色</label><input id="table_header_fill" name="table_header_fill" type="color"></div>
      </div>
    </fieldset>
    <fieldset>
      <legend>上传 Word 文档作为模板（可选）</legend>
      <input id="docx" name="docx" type="file" accept=".docx,application/vnd.openxmlformats-officedocument.wordprocessingml.document">
      <div class="hint">使用文档中的样式；文档缺少的样式（标题、列表、表格、代码等）会自动补齐。最大 10MB。</div>
      <label id="drop-row" hidden><input id="drop_upload" type="checkbox"> 移除已上传的文档，只用上面的设置</label>
    </fieldset>
    <div class="actions">
      <button type="submit" data-action="template_saved">保存</button>
      <button type="submit" class="primary" data-action="template_saved_and_use">保存并使用</button>
    </div>
    <div class="message" id="message" role="status"></div>
  </form>
  <aside class="preview" aria-label="样式预览">
    <h2 id="pv-heading">一级标题示例</h2>
    <p id="pv-body">正文示例：Quorvix 把 AI 回答整理成规范的文档。The quick brown fox.</p>
    <table id="pv-table"><tr><th>项目</th><th>占比</th></tr><tr><td>示例</td><td>25%</td></tr></table>
  </aside>
</main>
<script nonce="{{NONCE}}">
(() => {
  const CONFIG = {{CONFIG}};
  const $ = (id) => document.getElementById(id);
  const LATIN = ["Calibri", "Arial", "Times New Roman", "Cambria", "Georgia", "Segoe UI", "Verdana"];
  const EAST_ASIAN = [["Microsoft YaHei", "微软雅黑"], ["SimSun", "宋体"], ["SimHei", "黑体"],
    ["KaiTi", "楷体"], ["FangSong", "仿宋"], ["DengXian", "等线"]];
  let busy = false;
  let action = "template_saved";

  function post(message) {
    if (window.parent === window) return;
    for (const origin of CONFIG.origins) {
      try { window.parent.postMessage(message, origin); } catch (e) { /* origin not usable */ }
    }
  }
  function fill(select, options, value) {
    select.replaceChildren();
    const all = options.map((o) => (Array.isArray(o) ? o : [o, o]));
    if (value && !all.some(([v]) => v === value)) all.unshift([value, value]);
    for (const [v, label] of all) {
      const option = document.createElement("option");
      option.value = v;
      option.textContent = label;
      select.append(option);
    }
    select.value = value;
  }
  function applyStyle(style) {
    fill($("body_font"), LATIN, style.body_font);
    fill($("heading_font"), LATIN, style.heading_font);
    fill($("east_asian_font"), EAST_ASIAN, style.east_asian_font);
    fill($("heading_east_asian_font"), EAST_ASIAN, style.heading_east_asian_font);
    for (const key of ["body_size", "heading_size", "line_spacing", "paragraph_spacing"]) {
      $(key).value = String(style[key]);
    }
    $("heading_color").value = "#" + style.heading_color.toLowerCase();
    $("table_header_fill").value = "#" + style.table_header_fill.toLowerCase();
    preview();
  }
  function preview() {
    const heading = $("pv-heading");
    heading.style.color = $("heading_color").value;
    heading.style.fontFamily = `"${$("heading_font").value}", "${$("heading_east_asian_font").value}"`;
    heading.style.fontSize = $("heading_size").value + "pt";
    const body = $("pv-body");
    body.style.fontFamily = `"${$("body_font").value}", "${$("east_asian_font").value}"`;
    body.style.fontSize = $("body_size").value + "pt";
    body.style.lineHeight = $("line_spacing").value;
    $("pv-table").rows[0].style.background = $("table_header_fill").value;
  }
  function show(text, kind) {
    const el = $("message");
    el.textContent = text;
    el.className = "message" + (kind ? " " + kind : "");
  }

  $("title").value = CONFIG.current.title;
  applyStyle(CONFIG.current.style);
  $("drop-row").hidden = !CONFIG.current.has_upload;
  for (const preset of CONFIG.presets) {
    const option = document.createElement("option");
    option.value = preset.id;
    option.textContent = preset.name;
    $("preset").append(option);
  }
  $("preset").addEventListener("change", (e) => {
    const preset = CONFIG.presets.find((p) => p.id === e.target.value);
    if (preset) applyStyle(preset.style);
  });
  $("form").addEventListener("input", preview);
  for (const button of document.querySelectorAll("button[data-action]")) {
    button.addEventListener("click", () => { action = button.dataset.action; });
  }
  $("form").addEventListener("submit", async (event) => {
    event.preventDefault();
    if (busy) return;
    const title = $("title").value.trim();
    if (!title) { show("请填写模板名称", "error"); return; }
    const file = $("docx").files[0];
    if (file && file.size > 10 * 1024 * 1024) { show("上传的文档不能超过10MB", "error"); return; }
    const form = new FormData($("form"));
    form.set("title", title);
    form.set("editor_token", CONFIG.editorToken);
    form.set("heading_color", $("heading_color").value.slice(1));
    form.set("table_header_fill", $("table_header_fill").value.slice(1));
    if (CONFIG.current.id !== null) form.set("id", String(CONFIG.current.id));
    if ($("drop_upload").checked) form.set("drop_upload", "1");
    if (!file) form.delete("docx");
    busy = true;
    for (const b of document.querySelectorAll("button")) b.disabled = true;
    show("正在保存…");
    try {
      // The session also travels as a header: the service reads a large upload only after
      // checking it.
      const response = await fetch("/user/profile/word-template", {
        method: "POST", body: form, headers: { "X-Editor-Token": CONFIG.editorToken } });
      let body = null;
      try { body = await response.json(); } catch (e) { body = null; }
      if (body && body.success === true) {
        show("模板已保存", "ok");
        post({ type: action, id: body.data && body.data.id });
      } else {
        show((body && typeof body.message === "string" && body.message) || "保存失败，请重试", "error");
      }
    } catch (e) {
      show("网络开小差了，请重试", "error");
    } finally {
      busy = false;
      for (const b of document.querySelectorAll("button")) b.disabled = false;
    }
  });
})();
</script>
</body>
</html>
)HTML";

}  // namespace

// Builds the editor page for one user. current must carry id (null for a new template), title,
// has_upload and a style object whose font, size, spacing and colour keys match the form fields,
// with colours as six hex digits and no '#'. presets is an array of objects with id, name and
// style. editor_token comes back to the service with each save, both as a form field and as the
// X-Editor-Token header.
std::string render_template_editor(const ServiceOptions& options, const std::string& editor_token,
                                   const nlohmann::json& current, const nlohmann::json& presets) {
  // This is a fresh copy for each call. The constant itself is never changed, so every request
  // starts from the same text with the placeholder still in it.
  std::string page = kEditorPage;
  // The keys are the names the page's script reads. origins are the parent origins it may post
  // messages to. editorToken is sent back with the form. current fills the fields, the preview and
  // the remove-upload checkbox. presets fill the list of official templates. The whole object
  // becomes the initializer of const CONFIG inside the script.
  const std::string config = script_json({{"origins", options.page_origins},
                                          {"editorToken", editor_token},
                                          {"current", current},
                                          {"presets", presets}});
  // The placeholder occurs once in the page, inside the script, so the first match is the only one
  // that needs replacing.
  const auto at = page.find("{{CONFIG}}");
  // 10 is the length of "{{CONFIG}}", so exactly the placeholder gives way to the JSON, and the
  // surrounding "const CONFIG = ...;" statement stays intact around it.
  page.replace(at, 10, config);
  // Only {{CONFIG}} is filled here; the {{NONCE}} in the script tag is returned unchanged.
  return page;
}

}  // namespace quorv::service

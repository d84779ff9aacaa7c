#include "word_text_filter.hpp"

namespace quorv::service {

// The reader's own autolinking of bare addresses (pandoc 2.17) runs on past an address into the
// Chinese text after it and turns off the math and footnotes of the rest of the paragraph, so it
// is off and the addresses are linked here, ending at the first character an address cannot hold.
const char* const kWordTextFilter = R"LUA(
local function address_end(s, from)
  local stop = from
  while stop <= #s do
    local c = s:byte(stop)
    if c < 33 or c > 126 or c == 34 or c == 60 or c == 62 then break end
    stop = stop + 1
  end
  local last = stop - 1
  while last >= from do
    local ch = s:sub(last, last)
    if ch:match("[%.,:;!%?'%*_~]") then
      last = last - 1
    elseif ch == ")" then
      local part = s:sub(from, last)
      local _, opens = part:gsub("%(", "")
      local _, closes = part:gsub("%)", "")
      if closes > opens then last = last - 1 else break end
    else
      break
    end
  end
  return last
end

local function address_start(s, init)
  local best
  for _, pattern in ipairs({"https?://[%w%-]", "www%.[%w%-]+%.%a"}) do
    local at = init
    while true do
      local a = s:find(pattern, at)
      if not a then break end
      if a == 1 or not s:sub(a - 1, a - 1):match("[%w%.%-/@:]") then
        if not best or a < best then best = a end
        break
      end
      at = a + 1
    end
  end
  return best
end

function Str(el)
  local s = el.text
  local at = address_start(s, 1)
  if not at then return nil end
  local out = {}
  local pos = 1
  while at do
    local last = address_end(s, at)
    if at > pos then table.insert(out, pandoc.Str(s:sub(pos, at - 1))) end
    local address = s:sub(at, last)
    local target = address:match("^https?://") and address or ("http://" .. address)
    table.insert(out, pandoc.Link({pandoc.Str(address)}, target))
    pos = last + 1
    at = address_start(s, pos)
  end
  if pos <= #s then table.insert(out, pandoc.Str(s:sub(pos))) end
  return out
end

-- A link's own text holds no link.
function Link(link)
  local content = {}
  local changed = false
  for _, item in ipairs(link.content) do
    if item.t == "Link" then
      changed = true
      for _, inner in ipairs(item.content) do table.insert(content, inner) end
    else
      table.insert(content, item)
    end
  end
  if not changed then return nil end
  link.content = content
  return link
end

-- Formulas: Word's equations know no colours and no \tag, so colours are dropped (their content
-- stays) and a tag is written after the formula as its number.
local function plain_math(tex, display)
  local tag
  tex = tex:gsub("\\tag(%*?)%s*(%b{})", function(star, body)
    local inner = body:sub(2, -2)
    tag = star == "*" and inner or ("(" .. inner .. ")")
    return ""
  end)
  tex = tex:gsub("\\notag", ""):gsub("\\nonumber", "")
  tex = tex:gsub("\\fcolorbox%s*%b{}%s*%b{}", "\\boxed")
  tex = tex:gsub("\\colorbox%s*%b{}", "\\boxed")
  tex = tex:gsub("\\textcolor%s*%b[]%s*%b{}", ""):gsub("\\textcolor%s*%b{}", "")
  tex = tex:gsub("\\color%s*%b[]%s*%b{}", ""):gsub("\\color%s*%b{}", "")
  tex = tex:gsub("\\bbox%s*%b[]", "")
  if tag then
    tex = tex .. (display and "\\qquad" or "\\quad") .. "\\text{" .. tag .. "}"
  end
  return tex
end

function Math(m)
  local tex = plain_math(m.text, m.mathtype == "DisplayMath")
  if tex == m.text then return nil end
  m.text = tex
  return m
end

-- A fenced "thinking" block is the model's reasoning: a labelled, quiet box of plain text.
function CodeBlock(block)
  if block.classes[1] ~= "thinking" then return nil end
  local lines = {}
  local text = block.text:gsub("\n+$", "")
  for line in (text .. "\n"):gmatch("(.-)\n") do
    if #lines > 0 then table.insert(lines, pandoc.LineBreak()) end
    if #line > 0 then table.insert(lines, pandoc.Str(line)) end
  end
  local label = pandoc.Para({pandoc.Strong({pandoc.Str("思考过程")})})
  local box = pandoc.Div({label, pandoc.Para(lines)},
                         pandoc.Attr("", {}, {{"custom-style", "Thinking"}}))
  return box
end

-- A quote inside a quote stays a level deeper: Word knows one quote style, so deeper quotes get
-- styles of their own ("Quote 2", "Quote 3", ...).
local function deeper(block)
  if block.t == "BlockQuote" then
    return pandoc.Div(block.content, pandoc.Attr("", {}, {{"custom-style", "Quote 2"}}))
  end
  local level = block.attributes and block.attributes["custom-style"] and
                    block.attributes["custom-style"]:match("^Quote (%d+)$")
  if level then
    block.attributes["custom-style"] = "Quote " .. (tonumber(level) + 1)
    return block
  end
  return nil
end

function BlockQuote(quote)
  quote.content = pandoc.walk_block(pandoc.Div(quote.content), {BlockQuote = deeper, Div = deeper}).content
  return quote
end
)LUA";

}  // namespace quorv::service

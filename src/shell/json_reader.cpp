/*
 * Parses JSON from outside through a SAX handler that builds the value itself, keeping a stack of
 * open containers so that each scalar or container is placed into the innermost one. The handler
 * refuses to open a container past max_depth and records members repeated in objects that lie
 * within report_repeats_to_depth along a chain of objects. read_json parses the text as given
 * first. Only a syntax failure with repair allowed leads to rewriting ill-formed strings with
 * repair_json_text and parsing once more.
 */
#include "shell/json_reader.hpp"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "shell/text_limits.hpp"

namespace quorv {
namespace {

using ObjectMembers = Json::object_t::Container;

// Objects this small are searched member by member; larger ones get an index, so that an object of
// a million members is built in linear time.
constexpr std::size_t kIndexedFrom = 16;

// Builds the value the way the library's own reader does, with three differences: it stops at the
// depth limit, it never searches a large object linearly for each new member, and it notes repeated
// members near the top.
class BoundedBuilder final : public nlohmann::json_sax<Json> {
 public:
  // Only a reference to the options is kept, so they must outlive the builder; read_once holds
  // both on its stack.
  explicit BoundedBuilder(const JsonReadOptions& options) : options_(options) {}

  // Receives the top value; once anything is open, each frame points into this tree.
  Json root;
  std::vector<RepeatedMember> repeated;
  // Set by open or parse_error whenever they return false; read_once checks it after parsing.
  std::optional<JsonReadFailure> failure;

  // add never returns null in this code, so every scalar callback lets parsing go on.
  bool null() override { return add(Json(nullptr)) != nullptr; }
  bool boolean(bool value) override { return add(Json(value)) != nullptr; }
  bool number_integer(number_integer_t value) override { return add(Json(value)) != nullptr; }
  bool number_unsigned(number_unsigned_t value) override { return add(Json(value)) != nullptr; }
  bool number_float(number_float_t value, const string_t&) override {
    return add(Json(value)) != nullptr;
  }
  bool string(string_t& value) override { return add(Json(std::move(value))) != nullptr; }
  bool binary(binary_t& value) override { return add(Json::binary(std::move(value))) != nullptr; }

  // Returns false past the depth limit, which stops the parse.
  bool start_object(std::size_t) override { return open(Json::object()); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  // Kept in the top frame so that the next add or open knows which member it fills.
  bool key(string_t& name) override {
    frames_.back().key = std::move(name);
    return true;
  }
  // Only the frame goes; the finished object stays in its parent, and its index and path are
  // dropped with the frame.
  bool end_object() override {
    frames_.pop_back();
    return true;
  }
  bool end_array() override {
    frames_.pop_back();
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    // The parser's description is cut to 300 characters; returning false stops the parse.
    failure = JsonReadFailure{JsonReadFailure::Kind::Syntax, shortened(e.what(), 300)};
    return false;
  }

 private:
  struct Frame {
    // Points into the parent's item or member vector. Nothing is added to that parent while this
    // frame is open, so no reallocation can move the value before the frame is popped.
    Json* value;
    std::string key;  // of the member being read, in objects
    std::unordered_map<std::string, std::size_t> index;
    std::optional<std::vector<std::string>> path;  // set while within reporting depth
  };

  bool open(Json container) {
    // With max_depth 128, the 129th nested container finds 128 frames open and is refused; with 0,
    // even a top-level container is refused.
    if (frames_.size() >= options_.max_depth) {
      failure =
          JsonReadFailure{JsonReadFailure::Kind::TooDeep,
                          "nested deeper than " + std::to_string(options_.max_depth) + " levels"};
      return false;
    }
    std::optional<std::vector<std::string>> path;  // only where repeats are reported
    // The top container gets an empty path. A child gets its parent's path plus the member name,
    // but only when the parent is an object with a path, so anything inside an array is never
    // reported. Example with depth 2: top {}, its "args" object ["args"], nothing deeper.
    if (frames_.size() < options_.report_repeats_to_depth) {
      if (frames_.empty()) {
        path.emplace();
      } else if (frames_.back().path && frames_.back().value->is_object()) {
        path = frames_.back().path;
        path->push_back(frames_.back().key);
      }
    }
    // The container is added before its frame is pushed, so it lands in its parent (or in root)
    // and the frame points at its final place.
    Json* value = add(std::move(container));
    frames_.push_back(Frame{value, {}, {}, std::move(path)});
    return true;
  }

  Json* add(Json value) {
    if (frames_.empty()) {
      root = std::move(value);
      return &root;
    }
    Frame& top = frames_.back();
    if (top.value->is_array()) {
      auto& items = top.value->get_ref<Json::array_t&>();
      items.push_back(std::move(value));
      return &items.back();
    }
    auto& members = static_cast<ObjectMembers&>(top.value->get_ref<Json::object_t&>());
    // On a repeat, no new member is added and the index stays as it is.
    if (auto at = find(top, members)) {
      // A repeated member: the later value wins, in the place of the first (as JSON.parse does).
      if (top.path) {
        repeated.push_back(RepeatedMember{*top.path, top.key});
      }
      members[*at].second = std::move(value);
      return &members[*at].second;
    }
    // The index is built at the 16th distinct member: members.size() is 15, so 15 + 1 >= 16. The
    // 15 existing names are indexed, then the new one at position 15. After that the index is
    // non-empty, so each new name joins it.
    if (!top.index.empty() || members.size() + 1 >= kIndexedFrom) {
      if (top.index.empty()) {
        for (std::size_t i = 0; i < members.size(); ++i) top.index.emplace(members[i].first, i);
      }
      top.index.emplace(top.key, members.size());
    }
    members.emplace_back(top.key, std::move(value));
    return &members.back().second;
  }

  static std::optional<std::size_t> find(const Frame& top, const ObjectMembers& members) {
    // Once an index exists it holds every member, so a miss there is final.
    if (!top.index.empty()) {
      const auto it = top.index.find(top.key);
      if (it == top.index.end()) return std::nullopt;
      return it->second;
    }
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (members[i].first == top.key) return i;
    }
    return std::nullopt;
  }

  const JsonReadOptions& options_;
  std::vector<Frame> frames_;
};

std::variant<JsonRead, JsonReadFailure> read_once(std::string_view text,
                                                  const JsonReadOptions& options) {
  BoundedBuilder builder(options);
  // Our callbacks record a failure whenever they return false; the fallback message covers a false
  // result without one.
  const bool read = Json::sax_parse(text.begin(), text.end(), &builder);
  if (!read || builder.failure) {
    if (builder.failure) return *builder.failure;
    return JsonReadFailure{JsonReadFailure::Kind::Syntax, "unreadable JSON"};
  }
  return JsonRead{std::move(builder.root), std::move(builder.repeated)};
}

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The code unit of a "\uXXXX" escape starting at `at`, if there is one.
std::optional<unsigned> escape_at(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    if (!is_hex(text[i])) return std::nullopt;
    const char c = text[i];
    value = value * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  return value;
}

// The length of the well-formed UTF-8 character at `at`, or 0 when the bytes there are not one.
std::size_t utf8_character_at(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  // A lead of 0xC0 or 0xC1 could only give an overlong form; 0x80 to 0xBF are continuation bytes;
  // 0xF5 and up exceed the range.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no encoded surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is not a character, nor is E0 80 80, whose second
  // byte is below 0xA0.
  if (at + length > text.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = at + 2; i < at + length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
  }
  return length;
}

}  // namespace

// Bytes of 0x80 and above are checked everywhere. Escapes are checked only inside strings, which
// are tracked by unescaped quotes.
std::optional<std::string> repair_json_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool changed = false;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (static_cast<unsigned char>(c) >= 0x80) {
      if (const std::size_t length = utf8_character_at(text, i)) {
        out.append(text.substr(i, length));
        i += length;
      } else {
        out += "\xEF\xBF\xBD";
        changed = true;
        ++i;
      }
      continue;
    }
    if (in_string && c == '\\') {
      if (const auto unit = escape_at(text, i)) {
        // A high surrogate directly followed by a low surrogate escape is a valid pair and is
        // copied whole as 12 characters.
        if (*unit >= 0xD800 && *unit <= 0xDBFF) {
          const auto next = escape_at(text, i + 6);
          if (next && *next >= 0xDC00 && *next <= 0xDFFF) {
            out.append(text.substr(i, 12));
            i += 12;
            continue;
          }
        }
        // A lone high or low surrogate becomes the escape of U+FFFD, still in escaped form.
        if (*unit >= 0xD800 && *unit <= 0xDFFF) {
          out += "\\ufffd";
          changed = true;
        } else {
          out.append(text.substr(i, 6));
        }
        i += 6;
        continue;
      }
      // Any other escape is copied with the character after it, so an escaped quote never toggles
      // in_string. The min covers a backslash that ends the text.
      out.append(text.substr(i, std::min<std::size_t>(2, text.size() - i)));
      i += 2;
      continue;
    }
    if (c == '"') in_string = !in_string;
    out += c;
    ++i;
  }
  // No change gives nothing, so read_json does not parse the same text twice.
  if (!changed) return std::nullopt;
  return out;
}

std::variant<JsonRead, JsonReadFailure> read_json(std::string_view text,
                                                  const JsonReadOptions& options) {
  auto first = read_once(text, options);
  // Depth failures are returned as they are. If the repaired text fails as well, that second
  // failure is returned.
  if (auto* failure = std::get_if<JsonReadFailure>(&first);
      failure && failure->kind == JsonReadFailure::Kind::Syntax && options.repair_strings) {
    if (auto repaired = repair_json_text(text)) return read_once(*repaired, options);
  }
  return first;
}

}  // namespace quorv

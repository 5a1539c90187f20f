// Reading compact entries: name = constructor(coordinates, appearance) @view with {attributes}.
#include <array>
#include <cstddef>
#include <utility>
#include <vector>

#include "engine/json/reader.hpp"
#include "engine/json/writer.hpp"
#include "engine/lexer/names.hpp"
#include "engine/presentation/data/notation.hpp"
#include "engine/unicode/unicode.hpp"

namespace hdl_engine::presentation::data {
namespace {

constexpr std::array<std::string_view, 4> kCoordinates = {"x", "y", "width", "height"};
constexpr std::size_t kLongestView = 256;

bool starts_with(std::string_view text, std::string_view head) {
  return text.substr(0, head.size()) == head;
}

Error fail(std::string_view message) { return Error{std::string(message)}; }

bool ascii_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Trimmed of Unicode white space; the ASCII ends that entries nearly always have are taken
// here, the rest left to the general trim.
std::string_view trim(std::string_view text) {
  std::size_t start = 0;
  std::size_t end = text.size();
  while (start < end && ascii_space(static_cast<unsigned char>(text[start]))) ++start;
  while (end > start && ascii_space(static_cast<unsigned char>(text[end - 1]))) --end;
  text = text.substr(start, end - start);
  if (!text.empty() && (static_cast<unsigned char>(text.front()) >= 0x80 ||
                        static_cast<unsigned char>(text.back()) >= 0x80))
    return lexer::trim_white_space(text);
  return text;
}

// One JSON value, as the reader takes a whole text. Plain decimal integers, which most
// coordinates are, are read here without the reader: the same value it would give.
Result<json::Value> parse_value(std::string_view text) {
  if (!text.empty() && text.size() <= 18 && (text[0] != '0' || text.size() == 1)) {
    std::uint64_t n = 0;
    bool digits = true;
    for (const char c : text) {
      if (c < '0' || c > '9') {
        digits = false;
        break;
      }
      n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (digits) return json::Value(n);
  }
  return json::parse(text);
}

// The arguments between the constructor's parentheses, split at the commas outside strings
// and brackets, and the tail after the closing parenthesis. A ")" outside strings ends the
// list at any depth, so that an appearance object left open inside it reads as malformed.
std::optional<std::string_view> split_arguments(std::string_view rhs, std::size_t open,
                                                std::vector<std::string_view>& arguments,
                                                std::string_view& tail) {
  arguments.clear();
  std::size_t from = open + 1;
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = from; i < rhs.size(); ++i) {
    const char c = rhs[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
      case '[':
      case '{': ++depth; break;
      case ']':
      case '}':
        if (depth == 0) return "Unbalanced layout appearance.";
        --depth;
        break;
      case ',':
        if (depth == 0) {
          arguments.push_back(trim(rhs.substr(from, i - from)));
          from = i + 1;
        }
        break;
      case ')': {
        const std::string_view last = trim(rhs.substr(from, i - from));
        if (!last.empty() || !arguments.empty()) arguments.push_back(last);
        tail = trim(rhs.substr(i + 1));
        return std::nullopt;
      }
      default: break;
    }
  }
  return "The layout constructor needs a closing parenthesis.";
}

// The view after "@", and the tail after it.
Result<std::string> read_view(std::string_view& tail) {
  const std::string_view after = tail.substr(1);
  std::string name;
  if (!after.empty() && after.front() == '"') {
    json::Reader reader(after);
    json::Value value;
    if (!reader.read_value(value)) return fail("The layout view name is invalid.");
    if (!value.is_string() || value.as_string().empty())
      return fail("The layout view name must be text.");
    name = std::move(value.as_string());
    tail = trim(after.substr(static_cast<std::size_t>(reader.index())));
  } else {
    std::size_t end = 0;
    while (end < after.size()) {
      std::size_t next = end;
      if (unicode::is_white_space(unicode::decode_utf8(after, next))) break;
      end = next;
    }
    name = std::string(after.substr(0, end));
    tail = trim(after.substr(end));
    // A view name becomes a key of JSON text that is written and read again: it must be
    // text the JSON reader takes (valid UTF-8), as a quoted name always is.
    std::string quoted;
    json::append_quoted(quoted, name);
    if (!name.empty() && !json::parse(quoted)) return fail("The layout view name is invalid.");
  }
  if (name.empty() || name.size() > kLongestView) return fail("The layout view name is invalid.");
  return name;
}

Result<json::Value> constructor_record(std::string_view name, std::string_view target,
                                       const std::vector<std::string_view>& arguments,
                                       std::string_view tail) {
  std::array<json::Value, 4> coordinates;
  std::size_t given = 0;
  json::Value appearance;
  for (std::size_t p = 1; p <= arguments.size(); ++p) {
    const std::string_view argument = arguments[p - 1];
    if (!argument.empty() && argument.front() == '{' && p == arguments.size()) {
      Result<json::Value> parsed = json::parse(argument);
      if (!parsed || !parsed.value().is_object())
        return fail("The layout appearance is invalid JSON.");
      appearance = std::move(parsed).value();
      continue;
    }
    if (p >= 5) return fail("A layout has four coordinates and optional appearance.");
    if (argument == "_") continue;
    Result<json::Value> number = parse_value(argument);
    if (!number || !number.value().is_number())
      return fail("Layout coordinates must be numbers or _.");
    coordinates[p - 1] = std::move(number).value();
    ++given;
  }
  const std::size_t extra = appearance.is_object() ? appearance.as_object().size() : 0;
  json::Value layout = json::Value::object(given + extra);
  // In ascending key order, so that each is appended: height, width, x, y.
  for (const std::size_t k : {3, 2, 0, 1})
    if (!coordinates[k].is_null())
      layout.as_object().push_back({std::string(kCoordinates[k]), std::move(coordinates[k])});
  if (extra) {
    for (json::Member& member : appearance.as_object()) {
      if (layout.find(member.key))
        return fail("A layout coordinate is repeated in its appearance.");
      layout.set(std::move(member.key), std::move(member.value));
    }
  }

  const std::string_view default_view = notation::constructor(target).view;
  std::string view(default_view);
  if (!tail.empty() && tail.front() == '@') {
    Result<std::string> chosen = read_view(tail);
    if (!chosen) return Error{chosen.error()};
    view = std::move(chosen).value();
  }
  json::Value record;
  if (tail.size() > 4) {
    if (!starts_with(tail, "with ")) return fail("Unexpected text after the layout constructor.");
    Result<json::Value> attributes = json::parse(tail.substr(5));
    if (!attributes || !attributes.value().is_object())
      return fail("The layout attributes are invalid JSON.");
    record = std::move(attributes).value();
  } else if (!tail.empty()) {
    return fail("Unexpected text after the layout constructor.");
  }
  const bool add_view = !(layout.as_object().empty() && view == default_view);
  if (!record.is_object()) {
    // No attributes, the usual entry: "id", "target", "version" and "views", made in
    // ascending order.
    record = json::Value::object(4);
    json::Object& members = record.as_object();
    members.push_back({"id", json::Value(name)});
    members.push_back({"target", json::Value(target)});
    members.push_back({"version", json::Value(1)});
    members.push_back({"views", json::Value::object(add_view ? 1 : 0)});
    if (add_view) members.back().value.as_object().push_back({std::move(view), std::move(layout)});
    return record;
  }
  if (record.find("id") || record.find("target") || record.find("version"))
    return fail("The entry name and constructor already identify this layout.");
  json::Value* views = record.find("views");
  if (!views) views = &record.set("views", json::Value::object(1));
  if (!views->is_object()) return fail("Layout views must be an object.");
  if (add_view) {
    if (views->find(view)) return fail("A layout view is repeated.");
    views->set(std::move(view), std::move(layout));
  }
  record.set("id", json::Value(name));
  record.set("target", json::Value(target));
  record.set("version", json::Value(1));
  return record;
}

// A record written as JSON gets its name, and its version when it has views and a target.
Result<json::Value> named(Result<json::Value> parsed, std::string_view name) {
  if (!parsed) return parsed;
  json::Value& record = parsed.value();
  if (!record.is_object()) return fail("The compact diagram metadata entry must be an object.");
  if (record.find("id")) return fail("Compact metadata names belong to the table, not its entries.");
  record.set("id", json::Value(name));
  const json::Value* views = record.find("views");
  if (views && views->is_object() && record.find("target") && !record.find("version"))
    record.set("version", json::Value(1));
  return parsed;
}

// The record an entry stands for.
Result<json::Value> entry_record(std::string_view name, std::string_view rhs,
                                 std::vector<std::string_view>& arguments) {
  if (!rhs.empty() && rhs.front() == '{') {
    Result<json::Value> record = json::parse(rhs);
    if (!record) return fail("The draft layout data is invalid.");
    return named(std::move(record), name);
  }
  const std::size_t open = rhs.find('(');
  if (open == std::string_view::npos)
    return fail("Use a layout constructor such as block(x,y,width,height).");
  const std::string_view constructor = trim(rhs.substr(0, open));
  std::string_view tail;
  if (auto message = split_arguments(rhs, open, arguments, tail)) return fail(*message);
  if (constructor == "data") {
    if (arguments.size() != 1 || !tail.empty()) return fail("A data entry needs one object.");
    Result<json::Value> record = json::parse(arguments[0]);
    if (!record) return fail("The layout data object is invalid.");
    return named(std::move(record), name);
  }
  const std::optional<std::string_view> target = notation::target_of(constructor);
  if (!target) return fail("Unknown layout constructor.");
  // The attributes hold no "id", "target" or "version": the record is an object with its
  // name, and with views and a target, so version 1.
  return constructor_record(name, *target, arguments, tail);
}

// Trimmed, with every leading "--" taken off.
std::string_view entry_text(std::string_view line) {
  std::string_view text = trim(line);
  while (starts_with(text, "--")) text.remove_prefix(2);
  return trim(text);
}

}  // namespace

std::optional<std::string> compact_records(std::string_view text, std::uint64_t start,
                                           std::uint64_t end, RecordTable& table) {
  std::vector<std::string_view> arguments;
  std::size_t line_start = 0;
  for (;;) {
    std::size_t line_end = line_start;
    while (line_end < text.size() && text[line_end] != '\n' && text[line_end] != '\r') ++line_end;
    const std::string_view line = entry_text(text.substr(line_start, line_end - line_start));
    const bool skip = line.empty() || starts_with(line, "/*") || line == "*/" ||
                      (line.size() >= 8 && starts_with(line, "@vorlen."));
    if (!skip) {
      const std::size_t equals = line.find('=');
      if (equals == std::string_view::npos)
        return "The compact diagram metadata needs name = value entries.";
      const std::string_view name = trim(line.substr(0, equals));
      const std::string_view rhs = trim(line.substr(equals + 1));
      Result<json::Value> parsed = entry_record(name, rhs, arguments);
      if (!parsed) return parsed.error();
      json::Value& record = parsed.value();
      // The right-hand side is a slice of `text`, so its place there is its place in the source.
      const std::uint64_t at = start + static_cast<std::uint64_t>(rhs.data() - text.data());
      StoredRecord stored{RecordForm::in_compact({at, at + rhs.size()}), std::move(record),
                          {start, end}};
      if (auto message = insert(table, name, std::move(stored))) return message;
    }
    if (line_end >= text.size()) break;
    line_start = line_end + 1;
  }
  return std::nullopt;
}

}  // namespace hdl_engine::presentation::data

// Counter recognition over the resolved outline, re-reading only short texts of a process.
#include "engine/recognition/counters.hpp"

#include <algorithm>
#include <cstddef>

#include "engine/json/write_classes.hpp"
#include "engine/lexer/scan.hpp"

namespace hdl_engine::recognition {
namespace {

using lexer::Language;

// Finds up-counters in modules of languages other than VHDL: a process that sets a signal to 0 on
// reset and otherwise adds 1, optionally behind an enable and with a delay. counters() picks the
// modules worth reading and passes each region to counter(), which gives up at the first mismatch.
// The outline supplies the structure; the event list, guards and increment are split again by
// words() and matched lexeme by lexeme, so spacing and comments don't matter, but any extra lexeme
// does.
bool is_words(const std::vector<std::string>& got, std::initializer_list<std::string_view> want) {
  return std::equal(got.begin(), got.end(), want.begin(), want.end());
}

// The value of a run of digits in a base, or none for an empty run, a foreign digit or
// overflow.
std::optional<std::uint64_t> digits_value(std::string_view digits, unsigned base) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    unsigned digit = 0;
    if (c >= '0' && c <= '9')
      digit = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f')
      digit = static_cast<unsigned>(c - 'a' + 10);
    else
      return std::nullopt;
    if (digit >= base) return std::nullopt;
    // Tests for overflow before multiplying. In base 10 with value 1844674407370955161, digit 5
    // still fits and gives UINT64_MAX, while digit 6 lowers the bound to 1844674407370955160 and
    // is refused.
    if (value > (UINT64_MAX - digit) / base) return std::nullopt;
    value = value * base + digit;
  }
  return value;
}

// Reads a literal by value whatever its base: 4'sB0_001 folds to 4'sb0001, loses everything up to
// the apostrophe and the s, and yields 1 in base 2. Digits such as x or z give no value. Folding
// to lower case must come first, because digits_value knows lower-case digits alone.
std::optional<std::uint64_t> literal_value(std::string_view text) {
  std::string folded;
  folded.reserve(text.size());
  for (char c : text) {
    if (c == '_') continue;
    folded += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  std::string_view rest = folded;
  // Handled apart because the base switch below would reject the 0 after the apostrophe.
  if (rest == "'0") return 0;
  const std::size_t apostrophe = rest.find('\'');
  if (apostrophe != std::string_view::npos) {
    // The size in front is not examined.
    rest.remove_prefix(apostrophe + 1);
    if (!rest.empty() && rest.front() == 's') rest.remove_prefix(1);
    if (rest.empty()) return std::nullopt;
    unsigned base = 0;
    switch (rest.front()) {
      case 'b':
        base = 2;
        break;
      case 'o':
        base = 8;
        break;
      case 'd':
        base = 10;
        break;
      case 'h':
        base = 16;
        break;
      default:
        return std::nullopt;
    }
    rest.remove_prefix(1);
    if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
    return digits_value(rest, base);
  }
  if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
  return digits_value(rest, 10);
}

// A clock, reset or enable: declared in the module without a width and not as a constant.
bool plain_signal(const model::Module& module, const std::string& name) {
  return std::any_of(module.declarations.begin(), module.declarations.end(),
                     [&](const model::Declaration& d) {
                       return d.name == name && !d.width && d.kind != "constant";
                     });
}

// Matches one region against the counter pattern, cheapest checks first. The reset assignment must
// come before the increment, as the two are told apart by position alone.
std::optional<Counter> counter(const model::Module& module, const model::Region& region) {
  if (!region.complete || region.kind != "process" || region.assignments.size() != 2)
    return std::nullopt;
  const model::Assignment& reset_assignment = region.assignments[0];
  const model::Assignment& increment = region.assignments[1];
  // This refuses delays the outline lists separately; a delay written within the increment's value
  // text is accepted further down.
  if (!reset_assignment.delays.empty() || !increment.delays.empty()) return std::nullopt;

  // @(posedge CLK or posedge RST), or with a comma.
  const std::vector<std::string> events = words(region.context);
  if (events.size() != 8 || events[0] != "@" || events[1] != "(" || events[2] != "posedge" ||
      (events[4] != "or" && events[4] != ",") || events[5] != "posedge" || events[7] != ")")
    return std::nullopt;
  const std::string& clock = events[3];
  const std::string& reset = events[6];
  // Identifiers alone are allowed, so a bit select or a hierarchical name as clock or reset ends
  // the match.
  if (clock == reset || !identifier(clock) || !identifier(reset)) return std::nullopt;
  if (!identifier(increment.target) || reset_assignment.target != increment.target)
    return std::nullopt;
  const std::string& q = increment.target;
  if (reset_assignment.op != "<=" || increment.op != "<=") return std::nullopt;

  // if (RST) Q <= 0; else ... Q <= Q + 1;
  if (!literal(reset_assignment.value, 0) || reset_assignment.guards.size() != 1 ||
      !is_words(words(reset_assignment.guards[0]), {reset}))
    return std::nullopt;
  // The first guard must read as the negated reset in parentheses, !(RST), the counterpart of the
  // plain RST that guards the reset assignment.
  if (increment.guards.empty() || !is_words(words(increment.guards[0]), {"!", "(", reset, ")"}))
    return std::nullopt;
  if (reset_assignment.case_selector || increment.case_selector) return std::nullopt;
  std::optional<std::string> enable;
  // A second guard is the enable and has to be a bare name; an expression such as a && b ends the
  // match, as do three or more guards.
  if (increment.guards.size() == 2) {
    if (!identifier(increment.guards[1])) return std::nullopt;
    enable = increment.guards[1];
  } else if (increment.guards.size() != 1) {
    return std::nullopt;
  }

  // [#d | #(d)] Q + 1
  const std::vector<std::string> value = words(increment.value);
  if (value.size() <= 1) return std::nullopt;
  std::optional<std::string> delay;
  std::size_t from = 0;
  // In the form #(d) the second lexeme is a parenthesis, which is no delay value, so it falls to
  // the next branch. A plain Q + 1 has three lexemes and skips both, leaving `from` at 0.
  if (value[0] == "#" && delay_value(value[1])) {
    delay = value[1];
    from = 2;
  } else if (value.size() >= 4) {
    if (value[0] != "#" || value[1] != "(" || !delay_value(value[2]) || value[3] != ")")
      return std::nullopt;
    delay = value[2];
    from = 4;
  }
  // Exactly three lexemes must remain: #5 Q + 1 has five and `from` is 2, #(5) Q + 1 has seven and
  // `from` is 4. The size test stands first because it guards the indexing after it.
  if (value.size() - from != 3 || value[from] != q || value[from + 1] != "+" ||
      !literal(value[from + 2], 1))
    return std::nullopt;

  // Counts the regions that write the output, not the single writes, so this process may write it
  // twice but no other region may write it at all.
  const auto writers =
      std::count_if(module.regions.begin(), module.regions.end(), [&](const model::Region& r) {
        return std::find(r.writes.begin(), r.writes.end(), q) != r.writes.end();
      });
  if (writers != 1) return std::nullopt;
  const std::string* const checked[] = {&clock, &reset, enable ? &*enable : nullptr};
  for (const std::string* name : checked) {
    // A control that is also the output, is undeclared, has a width or is a constant ends the
    // match.
    if (name && (*name == q || !plain_signal(module, *name))) return std::nullopt;
  }
  const auto output = std::find_if(module.declarations.begin(), module.declarations.end(),
                                   [&](const model::Declaration& d) { return d.name == q; });
  if (output == module.declarations.end()) return std::nullopt;
  return Counter{region.id, module.name, region.span,   clock,           reset,
                 enable,    q,           output->width, std::move(delay)};
}

}  // namespace

// Absent delay, enable and width are written as null, so the object has the same nine keys for any
// counter.
json::Value Counter::to_value() const {
  json::Value v = json::Value::object(9);
  v.set("clock", clock);
  json::set_or_null(v, "delay", delay);
  json::set_or_null(v, "enable", enable);
  v.set("module", module);
  v.set("output", output);
  v.set("region_id", region_id);
  v.set("reset", reset);
  v.set("span", span.to_value());
  json::set_or_null(v, "width", width);
  return v;
}

json::Value Counter::list_to_value(const std::vector<Counter>& counters) {
  return json::records_to_value(counters);
}

std::vector<Counter> counters(const model::SyntaxGraph& graph, Language language) {
  std::vector<Counter> out;
  if (language == Language::vhdl) return out;
  std::vector<std::uint64_t> flagged;  // where diagnostics start, ascending
  flagged.reserve(graph.diagnostics.size());
  for (const model::Diagnostic& d : graph.diagnostics) flagged.push_back(d.span.start);
  std::sort(flagged.begin(), flagged.end());
  for (const model::Module& module : graph.modules) {
    if (!module.complete) continue;
    // Finds the first diagnostic starting at or after the module's start. For a module at [100,
    // 300) and diagnostics at 40 and 250 that is 250, so the module is passed over; one at 300
    // would not count.
    const auto first = std::lower_bound(flagged.begin(), flagged.end(), module.span.start);
    if (first != flagged.end() && *first < module.span.end) continue;
    for (const model::Region& region : module.regions)
      if (std::optional<Counter> c = counter(module, region)) out.push_back(std::move(*c));
  }
  return out;
}

// The first lexeme must be a word that reaches the end of the text, so a name with trailing space
// or an index fails. System names and escaped identifiers are turned away before scanning.
bool identifier(std::string_view text) {
  if (text.empty() || text.front() == '$' || text.front() == '\\') return false;
  const lexer::Lexeme only = lexer::scan(text, 0, Language::sv);
  return only.kind == lexer::Kind::word && only.end == text.size();
}

// Each lexeme's end is the next start, so the loop relies on the scan moving forward. The pieces
// are copied and may outlive the text.
std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::uint64_t position = 0;
  while (position < text.size()) {
    const lexer::Lexeme lexeme = lexer::scan(text, position, Language::sv);
    if (lexeme.kind != lexer::Kind::space && lexeme.kind != lexer::Kind::comment)
      out.emplace_back(text.substr(position, lexeme.end - position));
    position = lexeme.end;
  }
  return out;
}

bool literal(std::string_view text, std::uint64_t value) {
  const std::optional<std::uint64_t> found = literal_value(text);
  return found && *found == value;
}

// Stricter than literal(): a name or a plain decimal that fits 64 bits. 1_000 passes, whereas 4'd2
// and 1.5 do not.
bool delay_value(std::string_view text) {
  if (identifier(text)) return true;
  std::string digits;
  for (char c : text)
    if (c != '_') digits += c;
  std::string_view rest = digits;
  if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
  return !rest.empty() &&
         std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
         digits_value(rest, 10).has_value();
}

}  // namespace hdl_engine::recognition

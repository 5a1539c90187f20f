// SystemVerilog procedural statements: assignments with guards, delays, blocks, ifs, cases and
// loops.
#include <algorithm>
#include <string>
#include <utility>

#include "engine/lexer/choices.hpp"
#include "engine/syntax/directives_sv.hpp"
#include "engine/syntax/parser.hpp"

namespace hdl_engine::syntax {
namespace {

// Block names as a disable gives them: an escaped name (\seq ) is the plain one.
bool same_block_name(std::string_view a, std::string_view b) {
  if (a == b) return true;
  if (!a.empty() && a.front() == '\\') a.remove_prefix(1);
  if (!b.empty() && b.front() == '\\') b.remove_prefix(1);
  return a == b;
}

Guards with(const Guards& guards, std::string condition) {
  Guards out = guards;
  out.push_back(std::move(condition));
  return out;
}

bool ends_in_exponent(std::string_view text) {
  return !text.empty() && (text.back() == 'e' || text.back() == 'E');
}

}  // namespace

Step Parser::sv_statement(std::size_t index, std::size_t end, const Guards& guards,
                          const CaseText& case_selector, const CaseText& case_value,
                          std::vector<model::Assignment>& out, int depth) {
  if (index >= end || index >= count() || depth > kMaxStatementDepth) return {end, false};
  // SystemVerilog words compare as their texts do.
  const std::string_view w = word(index);
  if (w == ";") return {index + 1, true};
  // A directive among the statements (`ifdef FAST ... `endif): what it selects is unknown, so
  // the region is incomplete; the directive and its macro name are no statement and no name.
  // That is no fault of the code: the directive's own warning says what is left unread.
  if (tokens[index].kind == lexer::Kind::directive) {
    const lexer::Token* next = index + 1 < end && index + 1 < count() ? &tokens[index + 1] : nullptr;
    const std::size_t after = index + (sv_macro_directive_size(tokens[index], next) == 2 ? 2 : 1);
    partial = true;
    return {after, true};
  }
  if (w == "#") return sv_delay(index, end, guards, case_selector, case_value, out, depth);
  if (w == "begin" || w == "fork")
    return sv_block(index, end, guards, case_selector, case_value, out, depth);
  if (w == "if") return sv_if(index, end, guards, case_selector, case_value, out, depth);
  if (w == "case" || w == "casez" || w == "casex")
    return sv_case(index, end, guards, case_selector, case_value, out, depth);
  // unique, unique0 and priority only tell tools what the branches promise; the statement
  // reads as it does without them.
  if ((w == "unique" || w == "unique0" || w == "priority") && index + 1 < end) {
    const std::string_view next = word(index + 1);
    if (next == "case" || next == "casez" || next == "casex" || next == "if")
      return sv_statement(index + 1, end, guards, case_selector, case_value, out, depth + 1);
  }
  if (w == "(") {
    if (const std::optional<std::size_t> after = sv_attribute_end(index, end))
      return sv_statement(*after, end, guards, case_selector, case_value, out, depth + 1);
  }
  if (w == "@" || w == "wait")
    return sv_event_control(index, end, guards, case_selector, case_value, out, depth);
  if (w == "disable") {
    // disable blk; disable fork; disable top.u_ctl.blk;
    std::size_t last = index + 1;
    const auto named = [&](std::size_t i) {
      return i < end && i < count() && tokens[i].kind == lexer::Kind::word;
    };
    while (named(last) && is(last + 1, ".") && named(last + 2)) last += 2;
    if (named(last) && last + 1 < end && is(last + 1, ";")) {
      // Leaving a block around the statement skips what follows it, which no guard of those
      // assignments says: the region is read in part.
      for (const std::size_t label : block_labels)
        if (same_block_name(tokens[last].text(), tokens[label].text())) partial = true;
      return {last + 2, true};
    }
  }
  // Verilog knows no assertions: there the word may name a signal (assert = 1;).
  if ((w == "assert" || w == "assume" || w == "cover") &&
      (is(index + 1, "(") || is(index + 1, "#") || is(index + 1, "final") ||
       is(index + 1, "property")))
    return sv_assertion(index, end, guards, case_selector, case_value, out, depth);
  if (w == "for" || w == "while" || w == "repeat" || w == "foreach")
    return sv_loop(index, end, guards, case_selector, case_value, out, depth);
  if (w == "forever")
    return sv_statement(index + 1, end, guards, case_selector, case_value, out, depth + 1);
  // Verilog knows no "do": there it may name a signal (do <= di;).
  if (w == "do" && !(is(index + 1, "<=") || is(index + 1, "=") || is(index + 1, "[")))
    return sv_do(index, end, guards, case_selector, case_value, out, depth);

  // Verilog knows no randcase or randsequence: there the word may name a signal.
  const bool signal_next = is(index + 1, "=") || is(index + 1, "<=") || is(index + 1, "[");
  if (w == "randcase" && !signal_next)
    return sv_randcase(index, end, guards, case_selector, case_value, out, depth);
  // A random sequence of productions: what it runs is chosen at random and its productions
  // are not read. Incomplete, and no error.
  if (w == "randsequence" && !signal_next) {
    const std::optional<std::size_t> closer = sv_closer(index, end, "randsequence", "endsequence");
    if (!closer) return {end, false};
    partial = true;
    return {*closer + 1, true};
  }

  // A simple statement up to its ";"; one that runs into the end of a block was cut short.
  const Found semicolon = find(index, end, ";");
  if (!semicolon.found) return {end, false};
  // The tokens up to the ";" were read by the search.
  for (std::size_t i = index; i < semicolon.index; ++i) {
    const std::string_view t = tokens[i].text();
    if (t == "end" || t == "endcase") return {index + 1, false};
  }
  // force x = y; and procedural assign x = y; override x until released: the target is
  // written as an assignment's is, the value read. No assignment record holds an override,
  // so the region is read in part. release x; and deassign x; end the override: they drive
  // their target again from its own assignments, and write it.
  if (w == "force" || w == "assign") {
    const Found equals = find(index + 1, semicolon.index, "=");
    if (!equals.found || equals.index == index + 1) return {semicolon.index + 1, false};
    targets.push_back(slice(index + 1, equals.index));
    use(slice(equals.index + 1, semicolon.index), guards, case_selector, case_value);
    partial = true;
    return {semicolon.index + 1, true};
  }
  if ((w == "release" || w == "deassign") && semicolon.index > index + 1) {
    targets.push_back(slice(index + 1, semicolon.index));
    use(std::string(), guards, case_selector, case_value);
    return {semicolon.index + 1, true};
  }
  // A macro inside the statement (y = `MAX(a, b);) stands for text that is not read. One
  // used as a name (state <= `S_BUSY;) may stand for a constant, and one called in the value
  // of an assignment (state <= `ST(2);) for a constant expression: which they are, the
  // unit's definitions tell, so the region only notes them, a call by its use and "(".
  for (std::size_t i = index; i < semicolon.index; ++i)
    if (tokens[i].kind == lexer::Kind::directive) {
      const bool read = assignment(index, semicolon.index, guards, case_selector, case_value, out);
      const std::uint64_t value_start = read ? out.back().value_span.start : text.size();
      for (std::size_t k = i; k < semicolon.index; ++k) {
        if (tokens[k].kind != lexer::Kind::directive) continue;
        const bool called = k + 1 < count() && is(k + 1, "(");
        if (!macro_use(k) || (called && tokens[k].span.start < value_start))
          partial = true;
        else if (called)
          macros.push_back(std::string(tokens[k].text()) + "(");
        else
          macros.emplace_back(tokens[k].text());
      }
      return {semicolon.index + 1, true};
    }
  // n++, --n, n += d, mask <<= 1: the target is written and read, the rest read. No
  // assignment record holds what it assigns, so the region is read in part.
  if (const std::optional<Update> update = sv_update(index, semicolon.index)) {
    updates.push_back(slice(update->target_first, update->target_last));
    use(slice(update->value_first, semicolon.index), guards, case_selector, case_value);
    partial = true;
    return {semicolon.index + 1, true};
  }
  // A task or function call (do_thing(a, b);, pkg::log(x);, void'(f(x));, $display(...);)
  // assigns nothing the outline knows of and reads its arguments.
  if (const std::optional<Arguments> arguments = sv_call(index, semicolon.index)) {
    use(slice(arguments->first, arguments->last), guards, case_selector, case_value);
    return {semicolon.index + 1, true};
  }
  // A loop's break or continue assigns nothing; so does a system task written otherwise.
  if ((w.size() > 1 && w.front() == '$') ||
      ((w == "break" || w == "continue") && semicolon.index == index + 1))
    return {semicolon.index + 1, true};
  const bool read = assignment(index, semicolon.index, guards, case_selector, case_value, out);
  // A variable declared in the block (int n; logic [3:0] t = 0;) is a statement it knows; an
  // initial value is read as its assignment.
  return {semicolon.index + 1, read || sv_variable_declaration(index)};
}

// A macro's use rather than a directive of the language.
bool Parser::macro_use(std::size_t index) const {
  const std::string_view t = tokens[index].text();
  for (std::string_view directive :
       {"`define", "`undef", "`undefineall", "`ifdef", "`ifndef", "`elsif", "`else", "`endif",
        "`include", "`timescale", "`default_nettype", "`resetall", "`celldefine",
        "`endcelldefine", "`unconnected_drive", "`nounconnected_drive", "`line", "`pragma",
        "`begin_keywords", "`end_keywords", "`__FILE__", "`__LINE__"})
    if (t == directive) return false;
  return t.size() > 1;
}

void Parser::use(std::string text, const Guards& guards, const CaseText& case_selector,
                 const CaseText& case_value) {
  if (!text.empty()) uses.push_back(std::move(text));
  // The conditions under which the statement runs are read as well.
  uses.insert(uses.end(), guards.begin(), guards.end());
  if (case_selector) uses.push_back(*case_selector);
  if (case_value) uses.push_back(*case_value);
}

std::optional<Parser::Update> Parser::sv_update(std::size_t index, std::size_t semicolon) const {
  // Most statements are plain assignments to a name: x = ...; x <= ...;
  if (is(index + 1, "=") || is(index + 1, "<=")) return std::nullopt;
  const auto adjacent = [&](std::size_t i) {
    return tokens[i].span.end == tokens[i + 1].span.start;
  };
  const auto step = [&](std::size_t i) {
    return i + 1 < semicolon && (is(i, "+") || is(i, "-")) && is(i + 1, word(i)) && adjacent(i);
  };
  // -> done; ->> done; triggers an event: for the outline, an update of it.
  if (is(index, "-") && index + 2 < semicolon && (is(index + 1, ">") || is(index + 1, ">>")) &&
      adjacent(index))
    return Update{index + 2, semicolon, semicolon};
  // ++n; --n;
  if (step(index) && index + 2 < semicolon) return Update{index + 2, semicolon, semicolon};
  // n++; n--;
  if (semicolon >= index + 3 && step(semicolon - 2))
    return Update{index, semicolon - 2, semicolon};
  // n op= value: the first "=" outside brackets right after one of the operators.
  std::size_t depth = 0;
  for (std::size_t i = index + 1; i < semicolon; ++i) {
    if (tokens[i].kind != lexer::Kind::op) continue;
    if (is(i, "(") || is(i, "[") || is(i, "{")) ++depth;
    else if ((is(i, ")") || is(i, "]") || is(i, "}")) && depth > 0) --depth;
    if (depth > 0) continue;
    if (is(i, "<=")) return std::nullopt;
    if (is(i, "/=")) return i + 1 < semicolon ? std::optional<Update>(Update{index, i, i + 1})
                                              : std::nullopt;
    if (!is(i, "=")) continue;
    if (i < index + 2 || !adjacent(i - 1) || i + 1 >= semicolon) return std::nullopt;
    for (std::string_view op : {"+", "-", "*", "%", "&", "|", "^", "<<", ">>", "<<<", ">>>"})
      if (is(i - 1, op)) return Update{index, i - 1, i + 1};
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<Parser::Arguments> Parser::sv_call(std::size_t index, std::size_t semicolon) const {
  // void'(f(x)): the call inside is read.
  if (key_is(index, "void") && is(index + 1, "'") && is(index + 2, "(")) {
    const Found close = paired(index + 2, semicolon, "(", ")");
    if (!close.found || close.index + 1 != semicolon) return std::nullopt;
    return Arguments{index + 3, close.index};
  }
  return named_call(index, semicolon);
}

Step Parser::sv_event_control(std::size_t index, std::size_t end, const Guards& guards,
                              const CaseText& case_selector, const CaseText& case_value,
                              std::vector<model::Assignment>& out, int depth) {
  // @(posedge clk) stmt, @* stmt, @ev stmt, wait (ready) stmt, wait fork; the statement may
  // be the empty one. The event or condition is read.
  std::size_t p = index + 1;
  if (key_is(index, "wait") && key_is(p, "fork")) {
    p = index + 2;
  } else if (p < end && is(p, "(")) {
    const Found close = paired(p, end, "(", ")");
    if (!close.found) return {end, false};
    use(slice(p + 1, close.index), guards, case_selector, case_value);
    p = close.index + 1;
  } else if (key_is(index, "@") && p < end && (is(p, "*") || plain_word(p))) {
    if (plain_word(p)) use(slice(p, p + 1), guards, case_selector, case_value);
    p += 1;
  } else {
    return {std::min(end, p), false};
  }
  return sv_statement(p, end, guards, case_selector, case_value, out, depth + 1);
}

Step Parser::sv_assertion(std::size_t index, std::size_t end, const Guards& guards,
                          const CaseText& case_selector, const CaseText& case_value,
                          std::vector<model::Assignment>& out, int depth) {
  // assert [final | #0 | property] (expression) [pass statement] [else fail statement]
  std::size_t open = index + 1;
  if (key_is(open, "final") || key_is(open, "property")) ++open;
  else if (is(open, "#") && is(open + 1, "0")) open += 2;
  if (!(open < end && is(open, "("))) return {std::min(end, open + 1), false};
  const Found close = paired(open, end, "(", ")");
  if (!close.found) return {end, false};
  const std::string condition = slice(open + 1, close.index);
  use(condition, guards, case_selector, case_value);
  std::size_t next = close.index + 1;
  bool ok = true;
  if (next < end && is(next, ";")) return {next + 1, true};
  if (!(next < end && is(next, "else"))) {
    const Step pass = sv_statement(next, end, with(guards, condition), case_selector, case_value,
                                   out, depth + 1);
    next = pass.next;
    ok = pass.ok;
  }
  if (!(next < end && is(next, "else"))) return {next, ok};
  const Step fail = sv_statement(next + 1, end, with(guards, "!(" + condition + ")"),
                                 case_selector, case_value, out, depth + 1);
  return {fail.next, ok && fail.ok};
}

std::optional<std::size_t> Parser::sv_attribute_end(std::size_t index, std::size_t end) const {
  // "(" and "*" written apart are no attribute's opening.
  const auto adjacent = [&](std::size_t i) {
    const lexer::Token* next = i + 1 < end ? at(i + 1) : nullptr;
    return next != nullptr && tokens[i].span.end == next->span.start;
  };
  if (!(is(index, "(") && adjacent(index) && is(index + 1, "*"))) return std::nullopt;
  if (is(index + 2, ")")) return std::nullopt;
  for (std::size_t i = index + 2; i + 1 < end && i + 1 < count(); ++i)
    if (is(i, "*") && adjacent(i) && is(i + 1, ")")) return i + 2;
  return std::nullopt;
}

Step Parser::sv_loop(std::size_t index, std::size_t end, const Guards& guards,
                     const CaseText& case_selector, const CaseText& case_value,
                     std::vector<model::Assignment>& out, int depth) {
  // The header (for's initialisation and step included) assigns nothing the outline records.
  if (!(index + 1 < end && is(index + 1, "("))) return {index + 1, false};
  const Found close = paired(index + 1, end, "(", ")");
  if (!close.found) return {end, false};
  // How often a while or repeat loop runs is read; a for header only steps its index.
  if (!key_is(index, "for") && !key_is(index, "foreach"))
    use(slice(index + 2, close.index), guards, case_selector, case_value);
  return sv_statement(close.index + 1, end, guards, case_selector, case_value, out, depth + 1);
}

Step Parser::sv_do(std::size_t index, std::size_t end, const Guards& guards,
                   const CaseText& case_selector, const CaseText& case_value,
                   std::vector<model::Assignment>& out, int depth) {
  const Step body =
      sv_statement(index + 1, end, guards, case_selector, case_value, out, depth + 1);
  const std::size_t w = body.next;
  if (!(w + 1 < end && is(w, "while") && is(w + 1, "("))) return {std::max(w, index + 1), false};
  const Found close = paired(w + 1, end, "(", ")");
  if (!close.found) return {end, false};
  use(slice(w + 2, close.index), guards, case_selector, case_value);
  if (!(close.index + 1 < end && is(close.index + 1, ";"))) return {close.index + 1, false};
  return {close.index + 2, body.ok};
}

std::optional<std::size_t> Parser::sv_delay_end(std::size_t value, std::size_t end) const {
  const lexer::Token* first = value < end ? at(value) : nullptr;
  if (first == nullptr) return std::nullopt;
  std::size_t p = 0;
  if (first->text() == "(") {
    const Found close = paired(value, end, "(", ")");
    if (!close.found || close.index == value + 1) return std::nullopt;
    for (std::size_t i = value + 1; i < close.index; ++i)
      if (is(i, ";") || tokens[i].kind == lexer::Kind::error) return std::nullopt;
    p = close.index + 1;
  } else if (first->kind == lexer::Kind::word || first->kind == lexer::Kind::number) {
    for (std::string_view stop : {"if", "end", "else", "case", "begin", "endcase", "endmodule"})
      if (first->is(stop, language)) return std::nullopt;
    p = value + 1;
    if (first->kind == lexer::Kind::number) {
      // 1.5 and 1.5e-3 are several tokens: a fraction, then an exponent sign.
      const auto number_at = [&](std::size_t i) {
        if (i >= end) return false;
        const lexer::Token* token = at(i);
        return token != nullptr && token->kind == lexer::Kind::number;
      };
      if (p < end && is(p, ".")) {
        if (!number_at(p + 1)) return std::nullopt;
        p += 2;
      }
      if (ends_in_exponent(tokens[p - 1].text()) && p < end && (is(p, "+") || is(p, "-"))) {
        if (!number_at(p + 1)) return std::nullopt;
        p += 2;
      }
    }
  } else {
    return std::nullopt;
  }
  if (p < end && (is(p, ".") || is(p, "::"))) return std::nullopt;
  return p;
}

Step Parser::sv_delay(std::size_t index, std::size_t end, const Guards& guards,
                      const CaseText& case_selector, const CaseText& case_value,
                      std::vector<model::Assignment>& out, int depth) {
  const std::size_t value = index + 1;
  const std::optional<std::size_t> after = sv_delay_end(value, end);
  if (!after) return {end, false};
  const std::size_t p = *after;

  const std::size_t before = out.size();
  const Step step = sv_statement(p, end, guards, case_selector, case_value, out, depth + 1);
  model::ProceduralDelay delay;
  delay.value = slice(value, p);
  delay.span = span(index, p);
  for (std::size_t i = before; i < out.size(); ++i) {
    std::vector<model::ProceduralDelay>& delays = out[i].delays;
    delays.insert(delays.begin(), delay);
  }
  return step;
}

Step Parser::sv_block(std::size_t index, std::size_t end, const Guards& guards,
                      const CaseText& case_selector, const CaseText& case_value,
                      std::vector<model::Assignment>& out, int depth) {
  // A fork's statements run side by side: for the outline, a block that ends at a join.
  const bool fork = is(index, "fork");
  const auto closing = [&](std::size_t at) {
    return fork ? is(at, "join") || is(at, "join_any") || is(at, "join_none") : is(at, "end");
  };
  const bool labelled = index + 1 < end && is(index + 1, ":");
  std::size_t position = labelled ? index + 3 : index + 1;
  if (labelled && index + 2 < count()) block_labels.push_back(index + 2);
  bool ok = true;
  while (position < end && position < count() && !closing(position)) {
    const Step step =
        sv_statement(position, end, guards, case_selector, case_value, out, depth + 1);
    ok = ok && step.ok;
    position = std::max(step.next, position + 1);
  }
  if (labelled && index + 2 < count()) block_labels.pop_back();
  const bool closed = position < end && closing(position);
  return {std::min(end, position + 1), ok && closed};
}

Step Parser::sv_if(std::size_t index, std::size_t end, const Guards& guards,
                   const CaseText& case_selector, const CaseText& case_value,
                   std::vector<model::Assignment>& out, int depth) {
  if (!(index + 1 < end && is(index + 1, "("))) return {index + 1, false};
  const Found close = paired(index + 1, end, "(", ")");
  if (!close.found) return {end, false};
  // if (x matches tagged Valid .v): the pattern binds names of its own and is not read. The
  // statement is read only to find its end, and the region is incomplete, with no error.
  for (std::size_t i = index + 2; i < close.index; ++i)
    if (is(i, "matches")) {
      const std::size_t uses_before = uses.size();
      const std::size_t updates_before = updates.size();
      const std::size_t cases_before = case_statements.size();
      std::vector<model::Assignment> unread;
      const Step then = sv_statement(close.index + 1, end, guards, case_selector, case_value,
                                     unread, depth + 1);
      Step step = then;
      if (then.next < end && is(then.next, "else")) {
        const Step otherwise = sv_statement(then.next + 1, end, guards, case_selector,
                                            case_value, unread, depth + 1);
        step = {otherwise.next, then.ok && otherwise.ok};
      }
      uses.resize(uses_before);
      updates.resize(updates_before);
      case_statements.resize(cases_before);
      partial = true;
      return step;
    }
  const std::string condition = slice(index + 2, close.index);
  const Step then = sv_statement(close.index + 1, end, with(guards, condition), case_selector,
                                 case_value, out, depth + 1);
  if (!(then.next < end && is(then.next, "else"))) return then;
  const Step otherwise = sv_statement(then.next + 1, end, with(guards, "!(" + condition + ")"),
                                      case_selector, case_value, out, depth + 1);
  return {otherwise.next, then.ok && otherwise.ok};
}

Found Parser::choice_colon(std::size_t from, std::size_t end) const {
  // The ":" of a range [a:b] or a part select belongs to the choice, and so does the ":" of
  // a conditional operator (wide ? 2 : 1 : ...).
  std::size_t depth = 0;
  std::size_t conditions = 0;
  for (std::size_t i = from; i < end && i < count(); ++i) {
    if (is(i, "[") || is(i, "(") || is(i, "{")) ++depth;
    else if ((is(i, "]") || is(i, ")") || is(i, "}")) && depth > 0) --depth;
    else if (depth == 0 && is(i, "?")) ++conditions;
    else if (depth == 0 && is(i, ":") && conditions > 0) --conditions;
    else if (depth == 0 && is(i, ":")) return {true, i};
  }
  return {false, end};
}

Step Parser::sv_case(std::size_t index, std::size_t end, const Guards& guards,
                     const CaseText& case_selector, const CaseText& case_value,
                     std::vector<model::Assignment>& out, int depth) {
  if (!(index + 1 < end && is(index + 1, "("))) return {index + 1, false};
  const Found close = paired(index + 1, end, "(", ")");
  if (!close.found) return {end, false};

  // case (x) matches: its patterns bind names of their own and are not read. Incomplete, and
  // no error.
  if (close.index + 1 < end && is(close.index + 1, "matches")) {
    const std::optional<std::size_t> closer = sv_closer(index, end, "", "endcase");
    if (!closer) return {end, false};
    partial = true;
    return {*closer + 1, true};
  }

  model::CaseStatement statement;
  statement.case_kind = std::string(word(index));
  statement.inside = close.index + 1 < end && is(close.index + 1, "inside");
  const auto [first, last] = unparenthesised(index + 2, close.index);
  statement.selector = slice(first, last);
  statement.selector_span = span(first, last);
  // The branch of an enclosing case is a condition here, unless it is that case's default.
  Guards case_guards = guards;
  if (case_selector && case_value && *case_value != "default")
    case_guards.push_back(
        lexer::choice_condition(*case_selector, *case_value, branch_case_kind, language,
                                branch_case_inside));
  statement.outer_guards = case_guards;
  const CaseText selector = statement.selector;

  const std::size_t first_assignment = out.size();
  std::vector<std::string> fallback;
  bool ok = true;
  // case (x) inside: the choices are value ranges and sets.
  std::size_t position = statement.inside ? close.index + 2 : close.index + 1;
  const std::string_view enclosing_kind = std::exchange(branch_case_kind, statement.case_kind);
  const bool enclosing_inside = std::exchange(branch_case_inside, statement.inside);
  while (position < end && position < count() && !is(position, "endcase")) {
    std::size_t choice_end = 0;
    std::size_t body = 0;
    if (is(position, "default")) {
      choice_end = position + 1;
      body = choice_end < end && is(choice_end, ":") ? choice_end + 1 : choice_end;
    } else {
      const Found colon = choice_colon(position, end);
      if (!colon.found) {
        ok = false;
        position = end;
        break;
      }
      choice_end = colon.index;
      body = colon.index + 1;
    }
    model::CaseChoice choice;
    choice.value = is(position, "default") ? std::string("default") : slice(position, choice_end);
    choice.choice_span = span(position, choice_end);
    if (choice.value != "default") fallback.push_back(choice.value);

    const std::size_t before = out.size();
    const Step step = sv_statement(body, end, case_guards, selector, choice.value, out, depth + 1);
    ok = ok && step.ok;
    choice.body_span = span(body, step.next);
    for (std::size_t i = before; i < out.size(); ++i) {
      if (out[i].case_branch) continue;
      model::CaseBranch branch;
      branch.case_kind = statement.case_kind;
      branch.inside = statement.inside;
      branch.outer_guards = case_guards;
      branch.selector_span = statement.selector_span;
      branch.choice_span = choice.choice_span;
      branch.body_span = choice.body_span;
      out[i].case_branch = std::move(branch);
    }
    statement.choices.push_back(std::move(choice));
    position = std::max(step.next, body);
  }

  branch_case_kind = enclosing_kind;
  branch_case_inside = enclosing_inside;
  for (std::size_t i = first_assignment; i < out.size(); ++i) {
    model::Assignment& assignment = out[i];
    if (assignment.case_branch &&
        assignment.case_branch->selector_span == statement.selector_span && assignment.case_value &&
        *assignment.case_value == "default")
      assignment.case_branch->fallback_choices = fallback;
  }
  const bool closed = position < end && is(position, "endcase");
  // A missing endcase leaves the statement ending at the last token it consumed.
  statement.span = span(index, closed ? position + 1 : std::min(position, end));
  case_statements.push_back(std::move(statement));
  return {std::min(end, position + 1), ok && closed};
}

std::optional<std::size_t> Parser::sv_closer(std::size_t index, std::size_t end,
                                             std::string_view opener,
                                             std::string_view closer) const {
  // Nested constructs of the same kind close first; an empty opener means any case.
  const auto opens = [&](std::size_t i) {
    if (!opener.empty()) return is(i, opener);
    return is(i, "case") || is(i, "casez") || is(i, "casex") || is(i, "randcase");
  };
  std::size_t open = 0;
  for (std::size_t i = index; i < end && i < count(); ++i) {
    if (opens(i)) ++open;
    else if (is(i, closer) && --open == 0) return i;
  }
  return std::nullopt;
}

Step Parser::sv_randcase(std::size_t index, std::size_t end, const Guards& guards,
                         const CaseText& case_selector, const CaseText& case_value,
                         std::vector<model::Assignment>& out, int depth) {
  // Each item's weight is read and its statement read as it is; which item runs is chosen at
  // random, so what the items assign holds under no condition the outline knows: incomplete.
  partial = true;
  bool ok = true;
  std::size_t position = index + 1;
  while (position < end && position < count() && !is(position, "endcase")) {
    const Found colon = choice_colon(position, end);
    if (!colon.found) return {end, false};
    use(slice(position, colon.index), guards, case_selector, case_value);
    const Step step =
        sv_statement(colon.index + 1, end, guards, case_selector, case_value, out, depth + 1);
    ok = ok && step.ok;
    position = std::max(step.next, colon.index + 1);
  }
  const bool closed = position < end && is(position, "endcase");
  return {std::min(end, position + 1), ok && closed};
}

}  // namespace hdl_engine::syntax

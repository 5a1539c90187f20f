// Package imports of each unit, read from the tokens, and the names they make visible.
#include "engine/analysis/imports.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>
#include <set>
#include <span>
#include <tuple>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/lexer/names.hpp"
#include "engine/syntax/prototypes.hpp"

namespace hdl_engine::analysis {
namespace {

using Import = ClausePlaces::Import;

// The clauses of the text, in order. Only the significant tokens of a clause are looked at.
// Where the text holds the clause keywords as whole words (letter case aside in VHDL):
// the places a clause may start, found in the text without walking its tokens.
void keyword_places(std::string_view text, lexer::Language language, std::uint64_t from,
                    std::uint64_t to, std::vector<std::uint64_t>& out) {
  const auto word_byte = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '_' || c == '$' || static_cast<unsigned char>(c) >= 0x80;
  };
  const auto whole = [&](std::size_t at, std::size_t size) {
    return (at == 0 || !word_byte(text[at - 1])) &&
           (at + size >= text.size() || !word_byte(text[at + size]));
  };
  to = std::min<std::uint64_t>(to, text.size());
  if (language == lexer::Language::sv) {
    for (std::size_t at = text.find("import", from); at != std::string_view::npos && at < to;
         at = text.find("import", at + 1))
      if (whole(at, 6)) out.push_back(at);
    return;
  }
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  // The bytes that may start a keyword, looked up once per byte of the text.
  static constexpr auto starts = [] {
    std::array<bool, 256> table{};
    for (const char c : {'u', 'U', 'l', 'L', 'w', 'W'}) table[static_cast<unsigned char>(c)] = true;
    return table;
  }();
  for (std::size_t at = from; at < to && at + 3 <= text.size(); ++at) {
    if (!starts[static_cast<unsigned char>(text[at])]) continue;
    const char c = lower(text[at]);
    // "work" starts a name selected through a package of the work library (work.pkg.S_IDLE).
    const std::string_view keyword = c == 'u' ? "use" : c == 'l' ? "library" : "work";
    if (at + keyword.size() > text.size() || !whole(at, keyword.size())) continue;
    bool same = true;
    for (std::size_t k = 1; k < keyword.size() && same; ++k)
      same = lower(text[at + k]) == keyword[k];
    if (same) out.push_back(at);
  }
}

// The places of the whole text: those of the remembered text where the two are the same
// (moved after the change), searched anew around the change. A word is decided by the bytes
// from one before it to one after it, so the search reaches that far past the change.
const std::vector<std::uint64_t>& places(const lexer::TokenList& tokens, lexer::Language language,
                                         ClausePlaces& remembered) {
  const std::string_view text = tokens.text();
  constexpr std::uint64_t kReach = 8;
  std::vector<std::uint64_t> out;
  if (remembered.text && tokens.lexed_against(remembered.text)) {
    const std::vector<std::uint64_t>& old = remembered.places;
    const std::uint64_t old_size = remembered.text->size();
    const std::uint64_t prefix = tokens.origin().prefix;
    const std::uint64_t suffix = tokens.origin().suffix;
    const std::uint64_t front = prefix > kReach ? prefix - kReach : 0;
    const std::uint64_t old_back = old_size - suffix + kReach;
    const std::uint64_t back = text.size() - suffix + kReach;
    for (const std::uint64_t at : old)
      if (at < front) out.push_back(at);
    keyword_places(text, language, front, back, out);
    for (const std::uint64_t at : old)
      if (at >= old_back && old_back <= old_size) out.push_back(at - old_size + text.size());
  } else {
    keyword_places(text, language, 0, text.size(), out);
  }
  remembered.text = tokens.shared_text();
  remembered.places = std::move(out);
  return remembered.places;
}

std::vector<Import> clauses(const lexer::TokenList& tokens, lexer::Language language,
                            ClausePlaces& remembered) {
  std::vector<Import> out;
  const bool vhdl = language == lexer::Language::vhdl;
  std::vector<lexer::Token> clause;
  std::uint64_t done = 0;  // clauses read so far end here
  std::size_t run = 0;      // where the last place's token was found
  // Clauses that end well before the change read the same tokens as before, and so did every
  // place before them: what they imported stands.
  if (remembered.text && tokens.lexed_against(remembered.text)) {
    constexpr std::uint64_t kReach = 8;
    const std::uint64_t prefix = tokens.origin().prefix;
    for (const Import& item : remembered.imports) {
      if (item.end + kReach > prefix) break;
      out.push_back(item);
      done = item.end;
    }
  }
  for (const std::uint64_t place : places(tokens, language, remembered)) {
    if (place < done) continue;
    const std::size_t index = tokens.first_from(place, run);
    if (index >= tokens.size()) break;
    auto it = tokens.begin() + static_cast<std::ptrdiff_t>(index);
    const lexer::Token first = *it;
    // Inside a comment or a string the word is none.
    if (first.span.start != place || first.kind != lexer::Kind::word) continue;
    const bool import = !vhdl && first.text() == "import";
    const bool use = vhdl && first.is("use", language);
    const bool library = vhdl && first.is("library", language);
    if (vhdl && first.is("work", language)) {
      // work.pkg.name outside a clause: the package's members are selected through it.
      lexer::Token parts[4];
      std::size_t count = 0;
      for (auto next = it + 1; next != tokens.end() && count < 4; ++next) {
        const lexer::Token t = *next;
        if (t.kind == lexer::Kind::space || t.kind == lexer::Kind::comment) continue;
        parts[count++] = t;
      }
      if (count == 4 && parts[0].text() == "." && parts[1].kind == lexer::Kind::word &&
          parts[2].text() == "." && parts[3].kind == lexer::Kind::word) {
        Import item;
        item.at = first.span.start;
        item.end = parts[3].span.end;
        item.package = parts[1].key(language);
        item.member = parts[3].key(language);
        item.selected = true;
        out.push_back(std::move(item));
      }
      continue;
    }
    if (!import && !use && !library) continue;
    // The clause's significant tokens up to its ";".
    clause.clear();
    auto next = it;
    for (++next; next != tokens.end(); ++next) {
      const lexer::Token t = *next;
      if (t.kind == lexer::Kind::space || t.kind == lexer::Kind::comment) continue;
      if (t.text() == ";" || clause.size() > 4096) break;
      clause.push_back(t);
    }
    if (next == tokens.end()) break;
    done = (*next).span.end;
    // Split at ",": each item is words joined by "::" (SystemVerilog) or "." (VHDL).
    std::vector<std::string> parts;
    auto flush = [&] {
      if (parts.empty()) return;
      Import item;
      item.at = first.span.start;
      item.end = done;
      if (library) {
        if (parts.size() == 1) item.name = parts[0];
      } else if (import) {
        if (parts.size() == 2) {
          item.package = parts[0];
          item.member = parts[1];
        }
      } else if (parts.size() >= 3) {
        item.package = parts[parts.size() - 2];
        item.member = parts.back();
        item.name = parts[parts.size() - 2];
        item.standard = parts[0] == "ieee" || parts[0] == "std";
      } else if (parts.size() == 2 && parts[1] == "all") {
        // use work.all;: the library's packages are named by their own names.
        item.name = parts[0];
        item.every = true;
      } else if (parts.size() == 2) {
        // use work.pkg;: the package's name, through which its members are selected.
        item.name = parts[1];
        item.package = parts[1];
        item.selected = true;
      }
      if (!item.package.empty() || !item.name.empty()) out.push_back(std::move(item));
      parts.clear();
    };
    bool joined = true;  // a word may come next
    bool valid = true;
    for (const lexer::Token& t : clause) {
      const std::string_view text = t.text();
      if (text == ",") {
        if (valid) flush();
        parts.clear();
        joined = true;
        valid = true;
      } else if (text == (vhdl ? "." : "::")) {
        joined = true;
      } else if (joined && (t.kind == lexer::Kind::word || (!vhdl && text == "*"))) {
        parts.push_back(t.kind == lexer::Kind::word ? t.key(language) : std::string(text));
        joined = false;
      } else {
        valid = false;  // a string ("DPI-C"), a function import: no package item
      }
    }
    if (valid) flush();
  }
  remembered.imports = out;
  return out;
}

bool whole(const std::string& member) { return member == "*" || member == "all"; }

// The names that the standard VHDL packages (ieee and std) declare beyond the types and
// conversions every unit may name, for a unit that imports one whole: objects, constants
// and subprograms an expression may read. Subprograms that are only called need none.
std::span<const std::string_view> standard_package_names(std::string_view package) {
  // clang-format off
  static constexpr std::string_view kMathReal[] = {
      "arccos", "arccosh", "arcsin", "arcsinh", "arctan", "arctanh", "cbrt", "ceil", "cos",
      "cosh", "exp", "floor", "log", "log10", "log2", "math_1_over_e", "math_1_over_pi",
      "math_1_over_sqrt_2", "math_2_pi", "math_3_pi_over_2", "math_deg_to_rad", "math_e",
      "math_log10_of_e", "math_log2_of_e", "math_log_of_10", "math_log_of_2", "math_pi",
      "math_pi_over_2", "math_pi_over_3", "math_pi_over_4", "math_rad_to_deg", "math_sqrt_2",
      "math_sqrt_pi", "realmax", "realmin", "round", "sign", "sin", "sinh", "sqrt", "tan",
      "tanh", "trunc"};
  static constexpr std::string_view kTextio[] = {
      "endfile", "input", "justify", "left", "line", "output", "right", "side", "text",
      "width"};
  static constexpr std::string_view kEnv[] = {"resolution_limit"};
  // clang-format on
  if (package == "math_real") return kMathReal;
  if (package == "textio") return kTextio;
  if (package == "env") return kEnv;
  return {};
}

// SystemVerilog: what the file declares outside every unit (the compilation unit's scope),
// as plain names seen by the units after it: constants, subprograms, enumeration literals.
void file_scope(const model::SyntaxGraph& graph, const lexer::TokenList& tokens,
                std::vector<Import>& out) {
  std::vector<lexer::Token> gap;
  std::uint64_t from = 0;
  for (const model::Module& unit : graph.modules) {
    const std::uint64_t to = unit.span.start;
    gap.clear();
    if (from < to)
      for (auto it = tokens.begin() + static_cast<std::ptrdiff_t>(tokens.first_from(from));
           it != tokens.end(); ++it) {
        const lexer::Token t = *it;
        if (t.span.start >= to) break;
        if (t.kind != lexer::Kind::space && t.kind != lexer::Kind::comment) gap.push_back(t);
      }
    from = std::max(from, unit.span.end);
    const auto is = [&](std::size_t i, std::string_view what) {
      return i < gap.size() && gap[i].text() == what;
    };
    const auto word = [&](std::size_t i) {
      return i < gap.size() && gap[i].kind == lexer::Kind::word;
    };
    const auto add = [&](std::size_t i) {
      Import item;
      item.at = gap[i].span.start;
      item.name = std::string(gap[i].text());
      out.push_back(std::move(item));
    };
    for (std::size_t i = 0; i < gap.size();) {
      if (is(i, "class")) {
        // A class's methods are its own (an interface class's prototypes too).
        std::size_t j = i + 1;
        while (j < gap.size() && !is(j, "endclass")) ++j;
        i = j + 1;
      } else if (is(i, "function") || is(i, "task")) {
        const std::string_view closer = is(i, "task") ? "endtask" : "endfunction";
        std::size_t j = i + 1;
        std::optional<std::size_t> name;
        for (; j < gap.size() && !is(j, "(") && !is(j, ";"); ++j)
          if (word(j)) name = j;
        if (name) add(*name);
        // A prototype has no body: it ends with its header.
        if (syntax::sv_prototype(gap, i)) {
          std::size_t depth = 0;
          for (; j < gap.size() && !(depth == 0 && is(j, ";")); ++j) {
            if (is(j, "(")) ++depth;
            if (is(j, ")") && depth > 0) --depth;
          }
          i = j + 1;
          continue;
        }
        while (j < gap.size() && !is(j, closer)) ++j;
        i = j + 1;
      } else if (is(i, "parameter") || is(i, "localparam")) {
        // Each part's name is its last word before "=" outside brackets.
        std::size_t depth = 0;
        std::optional<std::size_t> last;
        bool named = false;
        std::size_t j = i + 1;
        for (; j < gap.size() && !(depth == 0 && is(j, ";")); ++j) {
          if (is(j, "(") || is(j, "[") || is(j, "{")) ++depth;
          if ((is(j, ")") || is(j, "]") || is(j, "}")) && depth > 0) --depth;
          if (depth > 0) continue;
          if (is(j, "=") && last && !named) {
            add(*last);
            named = true;
          }
          if (is(j, ",")) named = false;
          if (word(j)) last = j;
        }
        i = j + 1;
      } else if (is(i, "typedef")) {
        std::size_t j = i + 1;
        bool enumeration = false;
        for (; j < gap.size() && !is(j, "{") && !is(j, ";"); ++j) enumeration |= is(j, "enum");
        if (enumeration && is(j, "{")) {
          bool expecting = true;
          for (++j; j < gap.size() && !is(j, "}"); ++j) {
            if (is(j, ",")) expecting = true;
            else if (expecting && word(j)) {
              add(j);
              expecting = false;
            }
          }
        }
        while (j < gap.size() && !is(j, ";")) ++j;
        i = j + 1;
      } else {
        ++i;
      }
    }
  }
}

using MadePackages = std::unordered_map<std::string, model::Shared<model::ImportedPackage>>;

// The members of the package of that name, made once per call; null when no such package.
const model::Shared<model::ImportedPackage>& package_named(const std::string& name,
                                                          const PackageLookup& package,
                                                          lexer::Language language,
                                                          MadePackages& made) {
  auto [at, fresh] = made.try_emplace(name);
  if (fresh)
    if (const instances::Definition* definition = package(name)) {
      model::ImportedPackage& built = at->second.emplace();
      built.name = name;
      for (const instances::Parameter& p : definition->parameters) {
        std::string key = lexer::identifier_key(p.name, language);
        const auto spelled = definition->spellings.find(key);
        std::string spelling = spelled != definition->spellings.end() ? spelled->second : p.name;
        const std::initializer_list<const std::string*> texts{&key, &spelling, &p.type_text};
        for (const std::string* text : texts) {
          built.fingerprint += std::to_string(text->size()) + ':';
          built.fingerprint += *text;
        }
        built.fingerprint += p.default_ ? std::to_string(p.default_->size()) + ':' + *p.default_
                                        : std::string("-");
        built.members.push_back({std::move(key), std::move(spelling), p.type_text, p.default_});
      }
    }
  return at->second;
}

void add_once(std::vector<model::Shared<model::ImportedPackage>>& list,
              const model::Shared<model::ImportedPackage>& package) {
  if (package && std::find(list.begin(), list.end(), package) == list.end())
    list.push_back(package);
}

// The packages of the unit's clauses, each once, their members made once per call.
void packages_of(model::Module& module, const std::vector<const Import*>& clauses,
                 const PackageLookup& package, lexer::Language language, MadePackages& made) {
  for (const Import* item : clauses)
    if (!item->package.empty())
      add_once(item->selected ? module.qualified_packages : module.imported_packages,
               package_named(item->package, package, language, made));
}

// SystemVerilog: every open package a unit names before "::" (tl_pkg::IDLE), imported or
// not. "::" is found in the text, the name before it through the tokens.
void qualified_packages(model::SyntaxGraph& graph, const lexer::TokenList& tokens,
                        const PackageLookup& package, MadePackages& made) {
  const std::string_view text = tokens.text();
  const auto& units = graph.modules;
  std::size_t run = 0;
  for (std::size_t at = text.find("::"); at != std::string_view::npos;
       at = text.find("::", at + 2)) {
    const std::size_t index = tokens.first_from(at, run);
    if (index == 0 || index >= tokens.size()) continue;
    const lexer::Token colons = tokens[index];
    if (colons.span.start != at || colons.text() != "::") continue;
    std::size_t before = index - 1;
    while (before > 0 && tokens[before].kind == lexer::Kind::space) --before;
    const lexer::Token name = tokens[before];
    if (name.kind != lexer::Kind::word) continue;
    const std::size_t next = static_cast<std::size_t>(
        std::partition_point(units.begin(), units.end(),
                             [&](const model::Module& unit) { return unit.span.start <= at; }) -
        units.begin());
    if (next == 0 || at >= units[next - 1].span.end) continue;
    add_once(graph.modules[next - 1].qualified_packages,
             package_named(std::string(name.text()), package, lexer::Language::sv, made));
  }
}

// VHDL: the packages a unit selects members through that no clause names: after
// use lib.all; any open package (pkg.S_IDLE), after library lib; (a library other than ieee,
// std and work, whose selected names the clause reader finds) lib.pkg.S_IDLE. "." is found
// in the unit's text, the words around it through the tokens.
void selected_packages(model::Module& module, const std::vector<const Import*>& clauses,
                       const lexer::TokenList& tokens, const PackageLookup& package,
                       MadePackages& made) {
  constexpr lexer::Language vhdl = lexer::Language::vhdl;
  std::vector<std::string_view> libraries;
  bool every = false;
  for (const Import* item : clauses) {
    if (item->every) every = true;
    else if (item->package.empty() && !item->name.empty() && item->name != "ieee" &&
             item->name != "std" && item->name != "work")
      libraries.push_back(item->name);
  }
  if (!every && libraries.empty()) return;
  const std::string_view text = tokens.text();
  const auto blank = [&](std::size_t i) {
    return tokens[i].kind == lexer::Kind::space || tokens[i].kind == lexer::Kind::comment;
  };
  std::size_t run = 0;
  const std::uint64_t end = std::min<std::uint64_t>(module.span.end, text.size());
  for (std::size_t at = text.find('.', module.span.start); at != std::string_view::npos && at < end;
       at = text.find('.', at + 1)) {
    const std::size_t index = tokens.first_from(at, run);
    if (index == 0 || index >= tokens.size()) continue;
    const lexer::Token dot = tokens[index];
    if (dot.span.start != at || dot.text() != ".") continue;
    std::size_t before = index - 1;
    while (before > 0 && blank(before)) --before;
    const lexer::Token prefix = tokens[before];
    if (prefix.kind != lexer::Kind::word) continue;
    // Only the first word of a selected name (r.st.field: not st).
    std::size_t prior = before;
    while (prior > 0 && blank(prior - 1)) --prior;
    if (prior > 0 && tokens[prior - 1].text() == ".") continue;
    std::size_t after = index + 1;
    while (after < tokens.size() && blank(after)) ++after;
    if (after >= tokens.size() || tokens[after].kind != lexer::Kind::word) continue;
    const std::string key = prefix.key(vhdl);
    if (std::find(libraries.begin(), libraries.end(), key) != libraries.end())
      add_once(module.qualified_packages,
               package_named(tokens[after].key(vhdl), package, vhdl, made));
    else if (every && !std::binary_search(module.imported.begin(), module.imported.end(), key)) {
      // Unless the unit declares the name itself (a record signal r.state), the package is
      // the name's meaning, visible as a name of its own.
      const bool own =
          std::any_of(module.declarations.begin(), module.declarations.end(),
                      [&](const model::Declaration& d) { return d.name == key; }) ||
          (module.interface &&
           std::any_of(module.interface->ports.begin(), module.interface->ports.end(),
                       [&](const instances::Port& p) {
                         return lexer::identifier_key(p.name, vhdl) == key;
                       }));
      if (own) continue;
      if (const model::Shared<model::ImportedPackage>& found =
              package_named(key, package, vhdl, made)) {
        add_once(module.qualified_packages, found);
        module.imported.insert(
            std::lower_bound(module.imported.begin(), module.imported.end(), key), key);
      } else if (!module.imports_unseen) {
        // No open package of that name: it may be one of the library's units not open here
        // (a variable's record v.st is not), so the names the unit does not declare may
        // come from there, as after use lib.pkg.all; of a package not open.
        const bool local =
            std::any_of(module.regions.begin(), module.regions.end(), [&](const model::Region& r) {
              return r.span.start <= at && at < r.span.end &&
                     std::any_of(r.locals.begin(), r.locals.end(),
                                 [&](const model::LocalName& l) { return l.name == key; });
            });
        if (!local) module.imports_unseen = true;
      }
    }
  }
}

}  // namespace

void import_names(model::SyntaxGraph& graph, const lexer::TokenList& tokens,
                  lexer::Language language, const PackageLookup& package,
                  ClausePlaces& remembered) {
  // A unit carried from the revision before holds its flags then: a text without clauses
  // returns before they are set again.
  for (model::Module& module : graph.modules) {
    module.imported.clear();
    module.imported_packages.clear();
    module.qualified_packages.clear();
    module.imports_unseen = false;
  }
  if (graph.modules.empty()) return;
  const bool vhdl = language == lexer::Language::vhdl;
  MadePackages made;
  if (!vhdl) qualified_packages(graph, tokens, package, made);
  std::vector<Import> found;
  if (!vhdl) file_scope(graph, tokens, found);
  {
    std::vector<Import> imported = clauses(tokens, language, remembered);
    found.insert(found.end(), std::make_move_iterator(imported.begin()),
                 std::make_move_iterator(imported.end()));
  }
  if (found.empty()) return;

  // Each clause's unit: the one that holds it; outside every unit, SystemVerilog's belong to
  // every later unit of the file, VHDL's to the next unit only (its context clause).
  std::vector<std::vector<const Import*>> of(graph.modules.size());
  // Units stand in text order: the first unit after a clause is found by bisection.
  const auto& units = graph.modules;
  for (const Import& item : found) {
    const std::size_t next = static_cast<std::size_t>(
        std::partition_point(units.begin(), units.end(),
                             [&](const model::Module& unit) { return unit.span.start <= item.at; }) -
        units.begin());
    if (next > 0 && item.at < units[next - 1].span.end) {
      of[next - 1].push_back(&item);
      continue;
    }
    for (std::size_t m = next; m < units.size(); ++m) {
      of[m].push_back(&item);
      if (vhdl) break;
    }
  }
  // An architecture sees what its entity's context gives (unit names are keys already).
  if (vhdl) {
    std::unordered_map<std::string_view, std::vector<std::size_t>> entities;
    for (std::size_t e = 0; e < graph.modules.size(); ++e)
      if (graph.modules[e].kind == "entity" && !of[e].empty())
        entities[graph.modules[e].name].push_back(e);
    if (!entities.empty())
      for (std::size_t m = 0; m < graph.modules.size(); ++m) {
        if (graph.modules[m].kind != "architecture") continue;
        const auto found = entities.find(graph.modules[m].name);
        if (found == entities.end()) continue;
        for (const std::size_t e : found->second)
          of[m].insert(of[m].end(), of[e].begin(), of[e].end());
      }
  }

  // Each package's names once, sorted, for all the units that import it whole.
  std::unordered_map<std::string, std::vector<std::string>> package_names;
  std::unordered_set<std::string> unseen_packages;  // imported whole, not open
  const auto names_of = [&](const std::string& name) -> const std::vector<std::string>& {
    const auto [at, fresh] = package_names.try_emplace(name);
    if (fresh) {
      if (const instances::Definition* definition = package(name)) {
        for (const instances::Parameter& p : definition->parameters)
          at->second.push_back(lexer::identifier_key(p.name, language));
        std::sort(at->second.begin(), at->second.end());
      } else {
        unseen_packages.insert(name);
      }
    }
    return at->second;
  };
  // What vouches for a unit's own names: its read, and an architecture's entity's read, whose
  // interface it has while it keeps its stamp (0: nothing does).
  std::unordered_map<std::uint64_t, std::uint64_t> entity_stamps;  // by interface start
  if (vhdl)
    for (const model::Module& module : graph.modules)
      if (module.kind == "entity" && module.interface && module.stamp.value != 0)
        entity_stamps.emplace(module.interface->span.start, module.stamp.value);
  const auto stamps_of = [&](const model::Module& module) -> std::pair<std::uint64_t, std::uint64_t> {
    if (module.stamp.value == 0) return {0, 0};
    if (module.kind != "architecture") return {module.stamp.value, 0};
    if (!module.interface) return {0, 0};
    const auto found = entity_stamps.find(module.interface->span.start);
    if (found == entity_stamps.end()) return {0, 0};
    return {module.stamp.value, found->second};
  };
  std::vector<ClausePlaces::Unit> kept(graph.modules.size());
  std::vector<ClausePlaces::Unit>& before = remembered.units;
  std::vector<std::string> names;
  std::vector<char> own;
  for (std::size_t m = 0; m < graph.modules.size(); ++m) {
    graph.modules[m].imports_unseen = false;
    if (of[m].empty()) continue;
    model::Module& module = graph.modules[m];
    names.clear();
    for (const Import* item : of[m]) {
      if (!item->name.empty()) names.push_back(item->name);
      if (item->package.empty() || item->selected) continue;
      if (!whole(item->member)) {
        names.push_back(item->member);
      } else {
        const std::vector<std::string>& all = names_of(item->package);
        if (!item->standard && unseen_packages.count(item->package)) module.imports_unseen = true;
        names.insert(names.end(), all.begin(), all.end());
        if (item->standard)
          for (const std::string_view name : standard_package_names(item->package))
            names.emplace_back(name);
      }
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    ClausePlaces::Unit& unit = kept[m];
    std::tie(unit.stamp, unit.entity) = stamps_of(module);
    // The same read of the unit's names, given the same names: what they left then.
    if (unit.stamp != 0 && m < before.size() && before[m].stamp == unit.stamp &&
        before[m].entity == unit.entity && before[m].given == names) {
      unit.given = std::move(before[m].given);
      unit.seen = std::move(before[m].seen);
      module.imported = unit.seen;
      packages_of(module, of[m], package, language, made);
      continue;
    }
    // The unit's own names stand: one look into the imported names per declaration.
    own.assign(names.size(), 0);
    const auto mark = [&](std::string_view key) {
      const auto at = std::lower_bound(names.begin(), names.end(), key);
      if (at != names.end() && *at == key) own[static_cast<std::size_t>(at - names.begin())] = 1;
    };
    for (const model::Declaration& d : module.declarations) mark(d.name);
    if (module.interface) {
      for (const instances::Port& p : module.interface->ports)
        mark(lexer::identifier_key(p.name, language));
      for (const instances::Parameter& p : module.interface->parameters)
        mark(lexer::identifier_key(p.name, language));
    }
    std::vector<std::string> seen;
    seen.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i)
      if (!own[i]) seen.push_back(names[i]);
    if (unit.stamp != 0) {
      unit.given = std::move(names);
      unit.seen = seen;
    }
    module.imported = std::move(seen);
    packages_of(module, of[m], package, language, made);
  }
  remembered.units = std::move(kept);
  if (vhdl)
    for (std::size_t m = 0; m < graph.modules.size(); ++m)
      if (!of[m].empty()) selected_packages(graph.modules[m], of[m], tokens, package, made);
}

std::vector<const model::ImportedMember*> visible_members(const model::Module& module) {
  std::vector<const model::ImportedMember*> out;
  if (module.imported_packages.empty()) return out;
  std::vector<char> taken(module.imported.size(), 0);
  for (const model::Shared<model::ImportedPackage>& package : module.imported_packages)
    for (const model::ImportedMember& member : package->members) {
      const auto at = std::lower_bound(module.imported.begin(), module.imported.end(), member.key);
      if (at == module.imported.end() || *at != member.key) continue;
      char& seen = taken[static_cast<std::size_t>(at - module.imported.begin())];
      if (seen) continue;
      seen = 1;
      out.push_back(&member);
    }
  return out;
}

std::pair<const model::ImportedPackage*, std::string_view> selected_member(
    const model::Module& module, std::string_view key) {
  const std::size_t last = key.rfind('.');
  if (last == std::string_view::npos || last == 0) return {nullptr, {}};
  const std::size_t first = key.rfind('.', last - 1);
  const std::size_t from = first == std::string_view::npos ? 0 : first + 1;
  const std::string_view package = key.substr(from, last - from);
  if (first != std::string_view::npos && key.find('.') != first) return {nullptr, {}};
  for (const model::Shared<model::ImportedPackage>& p : module.qualified_packages)
    if (p->name == package) return {&*p, key.substr(last + 1)};
  return {nullptr, {}};
}

bool selects_undeclared(const model::Module& module, std::string_view key,
                        lexer::Language language) {
  if (language != lexer::Language::vhdl || module.qualified_packages.empty()) return false;
  const auto [package, member] = selected_member(module, key);
  if (!package || !lexer::is_single_word(member, language)) return false;
  for (const model::ImportedMember& m : package->members)
    if (m.key == member) return false;
  return true;
}

}  // namespace hdl_engine::analysis

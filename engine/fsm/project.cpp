// State-machine projection of a module: the machines of every region in order, each warning
// about a value span given once.
#include "engine/fsm/project.hpp"

#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "engine/fsm/machine.hpp"
#include "engine/lexer/names.hpp"
#include "engine/lexer/scan.hpp"
#include "engine/fsm/one_hot.hpp"
#include "engine/fsm/parents.hpp"

namespace hdl_engine::fsm {
namespace {

// The length of the delay a value starts with (state <= #1 next;, q <= #(2) d;,
// q <= #`TD d;) up to the value it delays, and the end of the delay itself; nothing when
// the value starts otherwise or is nothing but the delay.
struct LeadingDelay {
  std::size_t delay_end = 0;
  std::size_t value_start = 0;
};
std::optional<LeadingDelay> leading_delay(std::string_view value) {
  constexpr lexer::Language sv = lexer::Language::sv;
  std::uint64_t at = 0;
  lexer::Lexeme lexeme;
  const auto next = [&]() {
    while (at < value.size()) {
      lexeme = lexer::scan(value, at, sv);
      if (lexeme.kind != lexer::Kind::space && lexeme.kind != lexer::Kind::comment) return true;
      at = lexeme.end;
    }
    return false;
  };
  const auto text = [&]() { return value.substr(at, lexeme.end - at); };
  if (!next() || text() != "#") return std::nullopt;
  at = lexeme.end;
  if (!next()) return std::nullopt;
  if (text() == "(") {
    int depth = 0;
    do {
      if (lexeme.kind == lexer::Kind::op && text() == "(") ++depth;
      if (lexeme.kind == lexer::Kind::op && text() == ")") --depth;
      at = lexeme.end;
    } while (depth > 0 && next());
    if (depth != 0) return std::nullopt;
  } else if (lexeme.kind == lexer::Kind::number) {
    // 1.5 and 1.5ns are a number, a point and a number.
    at = lexeme.end;
    const std::uint64_t after = at;
    if (next() && text() == ".") {
      at = lexeme.end;
      if (!(next() && lexeme.kind == lexer::Kind::number)) return std::nullopt;
      at = lexeme.end;
    } else {
      at = after;
    }
  } else if (lexeme.kind == lexer::Kind::word || lexeme.kind == lexer::Kind::directive) {
    at = lexeme.end;
  } else {
    return std::nullopt;
  }
  const std::size_t delay_end = static_cast<std::size_t>(at);
  if (!next()) return std::nullopt;
  return LeadingDelay{delay_end, static_cast<std::size_t>(at)};
}

// The module with each value that starts with an intra-assignment delay and may step a machine
// read as the value it delays, the delay being the assignment's as a procedural one is: the
// register's state <= #1 next; feeds the state as state <= next; does. Such a value stands
// beside a case statement or has a case's selector as its target; any other delayed value (a
// counter or data register) is read as it stands, so a machine reads the same whatever other
// processes delay. Nothing when no value may step a machine.
std::optional<model::Module> without_leading_delays(const model::Module& module,
                                                    lexer::Language language) {
  if (language != lexer::Language::sv) return std::nullopt;
  const auto delayed = [](const model::Assignment& assignment) {
    return !assignment.value.empty() && assignment.value.front() == '#'
               ? leading_delay(assignment.value)
               : std::nullopt;
  };
  std::optional<std::unordered_set<std::string_view>> selectors;
  const auto steps = [&](const model::Region& region, const model::Assignment& assignment) {
    if (!region.case_statements.empty()) return true;
    // SystemVerilog names compare as written.
    if (!selectors) {
      selectors.emplace();
      for (const model::Region& other : module.regions)
        for (const model::CaseStatement& statement : other.case_statements)
          selectors->insert(lexer::trim_white_space(statement.selector));
    }
    return selectors->count(lexer::trim_white_space(assignment.target)) > 0;
  };
  bool any = false;
  for (const model::Region& region : module.regions) {
    for (const model::Assignment& assignment : region.assignments) {
      if (delayed(assignment) && steps(region, assignment)) {
        any = true;
        break;
      }
    }
    if (any) break;
  }
  if (!any) return std::nullopt;
  std::optional<model::Module> read = module;
  for (model::Region& region : read->regions) {
    for (model::Assignment& assignment : region.assignments) {
      const std::optional<LeadingDelay> delay = delayed(assignment);
      if (!delay || !steps(region, assignment)) continue;
      const std::uint64_t start = assignment.value_span.start;
      model::ProceduralDelay procedural;
      procedural.value = std::string(lexer::trim_white_space(
          std::string_view(assignment.value).substr(1, delay->delay_end - 1)));
      procedural.span = {start, start + delay->delay_end};
      assignment.delays.push_back(std::move(procedural));
      assignment.value.erase(0, delay->value_start);
      assignment.value_span.start = start + delay->value_start;
    }
  }
  return read;
}

}  // namespace

Recognition::Recognition(const model::Module& module, lexer::Language language,
                         const lexer::TokenList& tokens,
                         std::vector<interrupts::Source> interrupts, machine::Gathered* kept)
    : module_(module),
      language_(language),
      tokens_(tokens),
      interrupts_(std::move(interrupts)),
      kept_(kept) {}

Recognition::~Recognition() = default;

// Made when a region first needs it: a projection that takes every machine over reads no
// value.
machine::ModuleScope& Recognition::scope() {
  if (!scope_) {
    undelayed_ = without_leading_delays(module_, language_);
    scope_ = std::make_unique<machine::ModuleScope>(undelayed_ ? *undelayed_ : module_,
                                                    language_, tokens_, std::move(interrupts_),
                                                    kept_);
  }
  return *scope_;
}

std::vector<Machine> Recognition::region(std::size_t index, bool first_actions,
                                         bool completed) {
  std::vector<Machine> out;
  machine::ModuleScope& own = scope();
  const model::Module& module = own.module();
  for (const machine::Candidate& candidate : machine::candidates(own, index)) {
    Machine made;
    machine::Result result = machine::recognise(
        own, candidate, first_actions ? &made.first_actions : nullptr, completed);
    made.completed = completed;
    made.state = candidate.state;
    made.next = candidate.next;
    made.register_region =
        static_cast<std::size_t>(candidate.register_process - module.regions.data());
    made.view = std::move(result.view);
    made.warnings = std::move(result.warnings);
    out.push_back(std::move(made));
  }
  if (!out.empty()) return out;
  // A one-hot machine, read over its bit names in a module of its own.
  // One the reader declines is no machine, and a warning says so.
  const auto declined = [&] {
    if (std::optional<model::Diagnostic> warning =
            one_hot::unread(module, index, own.language())) {
      Machine made;
      made.register_region = index;
      made.warnings.push_back(std::move(*warning));
      out.push_back(std::move(made));
    }
    return out;
  };
  std::optional<one_hot::Rewrite> read =
      one_hot::rewrite(module, index, own.tokens(), own.language());
  if (!read) return declined();
  machine::ModuleScope bits(read->module, own.language(), own.tokens(), own.interrupts());
  for (const machine::Candidate& candidate : machine::candidates(bits, index)) {
    if (candidate.state != read->state || candidate.next != read->next) continue;
    machine::Result result = machine::recognise(bits, candidate);
    Machine made;
    made.state = candidate.state;
    made.next = candidate.next;
    made.register_region =
        static_cast<std::size_t>(candidate.register_process - read->module.regions.data());
    made.view = std::move(result.view);
    made.warnings = std::move(result.warnings);
    out.push_back(std::move(made));
  }
  if (out.empty()) return declined();
  return out;
}

model::Graphic Recognition::complete(std::size_t index, model::Graphic view) {
  machine::ModuleScope& own = scope();
  machine::complete(own, own.module().regions[index], view);
  return view;
}

// Value spans lie inside their module, so spans warned about by other modules never meet
// this module's.
void Warnings::add(std::vector<model::Diagnostic>& diagnostics,
                   const std::vector<model::Diagnostic>& found) {
  for (const model::Diagnostic& warning : found)
    if (warned_.emplace(warning.span.start, warning.span.end).second)
      diagnostics.push_back(warning);
}

std::vector<model::Graphic> project(const model::Module& module, lexer::Language language,
                                    const lexer::TokenList& tokens,
                                    std::vector<model::Diagnostic>& diagnostics,
                                    const interrupts::Records* records) {
  std::vector<model::Graphic> views;
  Recognition recognition(module, language, tokens,
                          records ? records->of(module) : std::vector<interrupts::Source>());
  Warnings warnings;
  for (std::size_t i = 0; i < module.regions.size(); ++i) {
    for (Machine& machine : recognition.region(i)) {
      warnings.add(diagnostics, machine.warnings);
      if (machine.view) views.push_back(std::move(*machine.view));
    }
  }
  parents(views, language);
  return views;
}

}  // namespace hdl_engine::fsm

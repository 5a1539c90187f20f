// The instantiation statement reader: SystemVerilog module and VHDL component or entity instances.
#include <algorithm>
#include <string>
#include <utility>

#include "engine/instances/reader.hpp"

namespace hdl_engine::instances::parse {
namespace {

// Reads one instantiation beginning at a given token and returns its instance regions with the
// index just past the ";". The entry point limits the range and picks the reader by language; each
// reader moves left to right and returns nothing at the first token that does not fit, so a caller
// never gets half a statement. A SystemVerilog statement may give several regions, a VHDL one
// gives exactly one.
bool is_word(const Reader& r, std::size_t i) {
  const lexer::Token* token = r.at(i);
  return token != nullptr && token->kind == lexer::Kind::word;
}

model::Region wrap(Instance instance, std::uint64_t id, source::Span span) {
  model::Region region;
  region.id = id;
  // The name is copied before the instance is moved into the region below.
  region.name = instance.name;
  region.kind = "instance";
  region.span = span;
  region.complete = true;
  region.instance = std::move(instance);
  return region;
}

std::optional<Statement> sv_statement(const Reader& r, std::size_t start, std::size_t end) {
  if (!is_word(r, start)) return std::nullopt;
  // Holds what the whole statement shares, the unit and its parameters; each instance in the list
  // starts as a copy of it.
  Instance shape;
  shape.unit = r.name(start);
  shape.parameters_at = r.token(start).span.end;
  std::size_t p = start + 1;
  if (r.is(start + 1, "#") && r.is(start + 2, "(")) {
    const Closed closed = r.close(start + 2, end);
    if (!closed.found) return std::nullopt;
    std::optional<std::vector<Association>> parameters = r.associations(start + 3, closed.index);
    if (!parameters) return std::nullopt;
    shape.parameters = std::move(*parameters);
    shape.parameters_span = r.contents(start + 2, closed.index);
    // For "fifo #(8) u (...);" the closing bracket is at start + 4, so p lands on u at start + 5.
    p = closed.index + 1;
  } else if (r.is(start + 1, "#") && r.at(start + 2) != nullptr &&
             (r.at(start + 2)->kind == lexer::Kind::number || is_word(r, start + 2))) {
    // A primitive's instances may give one delay without brackets (udp_mux #1 u (...)).
    p = start + 3;
  }
  Statement out;
  for (;;) {
    if (!is_word(r, p)) return std::nullopt;
    // An instance array (u [1:0] (...), lanes [2] (...)): its unpacked dimensions follow the
    // name, and the array is one instance region whose context holds them.
    std::size_t open = p + 1;
    while (r.is(open, "[")) {
      const Closed dimension = r.close(open, end);
      if (!dimension.found) return std::nullopt;
      open = dimension.index + 1;
    }
    if (!r.is(open, "(")) return std::nullopt;
    const Closed closed = r.close(open, end);
    if (!closed.found) return std::nullopt;
    const std::size_t after = closed.index + 1;
    const bool last = r.is(after, ";");
    // The list goes on only after "," and ends only at ";", and that token must lie inside the
    // range.
    if (after >= end || (!last && !r.is(after, ","))) return std::nullopt;
    std::optional<std::vector<Association>> connections =
        r.associations(open + 1, closed.index);
    if (!connections) return std::nullopt;
    Instance instance = shape;
    instance.name = r.name(p);
    instance.connections = std::move(*connections);
    instance.connections_span = r.contents(open, closed.index);
    instance.connections_at = r.token(open).span.start;
    // The first region begins at the unit name, later ones at their own name, and each runs
    // through its "," or ";". In "fifo a (x), b (y);" the regions cover "fifo a (x)," and "b
    // (y);".
    out.regions.push_back(wrap(std::move(instance), r.token(p).id,
                               r.span(out.regions.empty() ? start : p, after + 1)));
    if (open > p + 1) out.regions.back().context = r.text(p + 1, open);
    if (last) {
      // Whether parameters are shared, and where the statement ends, is known only at the ";", so
      // the earlier regions are filled in here.
      const bool shared = out.regions.size() > 1;
      for (model::Region& region : out.regions) {
        region.instance->declaration_span = r.span(start, after + 1);
        region.instance->shared_parameters = shared;
      }
      out.next = after + 1;
      return out;
    }
    p = after + 1;
    if (p >= end) return std::nullopt;
  }
}

std::optional<Statement> vhdl_statement(const Reader& r, std::size_t start, std::size_t end) {
  if (!is_word(r, start) || !r.is(start + 1, ":")) return std::nullopt;
  std::size_t p = start + 2;
  // Only the "entity" form may carry an architecture in brackets, so the keyword is remembered
  // after p steps over it.
  const bool entity = r.is(p, "entity");
  if (entity || r.is(p, "component")) ++p;
  if (!is_word(r, p)) return std::nullopt;
  // A label and colon also open these statements, which are not instances.
  for (std::string_view other : {"if", "for", "case", "block", "process", "configuration"})
    if (r.is(p, other)) return std::nullopt;
  Instance instance;
  bool complete = true;
  instance.unit = r.name(p);
  // In "work.e" the first word is the library and the word after the dot replaces it as the unit.
  if (r.is(p + 1, ".")) {
    instance.library = instance.unit;
    instance.unit = r.name(p + 2);
    p += 3;
  } else {
    p += 1;
  }
  if (entity && r.is(p, "(")) {
    const Closed closed = r.close(p, end);
    if (!closed.found) return std::nullopt;
    instance.architecture_selector = r.span(p, closed.index + 1);
    // Exactly one word between the brackets names the architecture. With anything else the reading
    // goes on, but the region is marked incomplete.
    if (closed.index == p + 2 && is_word(r, p + 1))
      instance.architecture =
          model::ArchitectureName{std::string(r.token(p + 1).text()), r.token(p + 1).span};
    else
      complete = false;
    p = closed.index + 1;
  }
  // p > start here, and the unit reference may be the list's last token.
  instance.parameters_at = r.token(std::min(p, r.count()) - 1).span.end;
  // Reads one optional map at p. An absent map succeeds and leaves p in place; false means a map
  // that began but could not be read, which rejects the statement. Since p moves past what was
  // read, the generic map must be tried before the port map.
  const auto map = [&](std::string_view keyword, std::vector<Association>& into,
                       std::optional<source::Span>& inside) {
    if (!(r.is(p, keyword) && r.is(p + 1, "map") && r.is(p + 2, "("))) return true;
    const Closed closed = r.close(p + 2, end);
    if (!closed.found) return false;
    std::optional<std::vector<Association>> read = r.associations(p + 3, closed.index);
    if (!read) return false;
    into = std::move(*read);
    inside = r.contents(p + 2, closed.index);
    p = closed.index + 1;
    return true;
  };
  if (!map("generic", instance.parameters, instance.parameters_span)) return std::nullopt;
  // Taken after the generic map, so it marks where the port map starts or, when there is none,
  // where it would go.
  instance.connections_at = r.span(p, p).start;
  if (!map("port", instance.connections, instance.connections_span)) return std::nullopt;
  if (p >= end || !r.is(p, ";")) return std::nullopt;
  instance.name = r.name(start);
  instance.declaration_span = r.span(start, p + 1);
  Statement out;
  out.regions.push_back(wrap(std::move(instance), r.token(start).id, r.span(start, p + 1)));
  // Overrides the true that wrap sets.
  out.regions.back().complete = complete;
  out.next = p + 1;
  return out;
}

}  // namespace

std::optional<Statement> statement(const Reader& reader, std::size_t start, std::size_t end) {
  // Limits end to the token count before either reader compares indices with it.
  end = std::min(end, reader.count());
  if (start >= end) return std::nullopt;
  return reader.language() == lexer::Language::vhdl ? vhdl_statement(reader, start, end)
                                                    : sv_statement(reader, start, end);
}

}  // namespace hdl_engine::instances::parse

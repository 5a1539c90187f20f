// Taking and writing a document's snapshot.
#include "engine/document/snapshot.hpp"

#include <algorithm>
#include <cstring>

#include "engine/document/document.hpp"
#include "engine/editor_assistance/symbols_and_issues.hpp"
#include "engine/json/write_classes.hpp"
#include "engine/json/pieces.hpp"
#include "engine/json/writer.hpp"
#include "engine/document/project_library.hpp"
#include "engine/recognition/counters.hpp"

namespace hdl_engine {

Snapshot Document::snapshot() const {
  Snapshot s;
  s.revision = revision();
  s.stage = stage_;
  s.language = language_;
  s.lexical = lexical_;
  if (stage_ > 0) s.tokens = &tokens_;
  // Each outline only from the stage that makes it current, never mixed: before stage 2 the
  // parsed one may still be an older revision's.
  if (stage_ >= 2) s.syntax = stage_ < 3 ? &parsed_syntax() : &resolved_;
  s.views = &views_;
  s.reused_semantics = reused_semantics_;
  if (stage_ >= 3) {
    s.bindings = &bindings();
    s.bindings_build = bindings_.builds();
    s.bindings_unchanged = bindings_.unchanged();
    // The views' step only appends diagnostics: while none of them gives an issue, the
    // assistance of the resolution stands.
    const std::vector<model::Diagnostic>& diagnostics = resolved_.diagnostics;
    bool current = assistance_ && assistance_resolution_ == resolutions_ &&
                   assistance_diagnostics_ <= diagnostics.size();
    for (std::size_t i = assistance_diagnostics_; current && i < diagnostics.size(); ++i) {
      const model::Diagnostic& d = diagnostics[i];
      current = d.code != model::codes::unresolved_name && d.severity != "error" &&
                d.code != model::codes::preprocess_pending;
    }
    if (!current) {
      // The symbols of the resolution before stand, moved, when the index was carried whole.
      const bool before = assistance_ && assistance_resolution_ + 1 == resolutions_;
      assistance_ = std::make_shared<const editor_assistance::Assistance>(
          before ? editor_assistance::inspect(tokens_, language_, resolved_, bindings(),
                                              *assistance_, bindings_, &suggestions_)
                 : editor_assistance::inspect(tokens_, language_, resolved_, bindings(),
                                              &suggestions_));
    }
    assistance_resolution_ = resolutions_;
    assistance_diagnostics_ = diagnostics.size();
    s.assistance = assistance_;
    for (const recognition::Counter& c : recognition::counters(resolved_, language_))
      s.counters.push_back(c.to_value());
  }
  // Markers only where the metadata reads without a fault.
  const bool faulty =
      std::any_of(resolved_.diagnostics.begin(), resolved_.diagnostics.end(),
                  [](const model::Diagnostic& d) { return d.code == "DIAGRAM_METADATA"; });
  if (stage_ >= 4 && !faulty && metadata().diagnostics.empty()) {
    for (const presentation::PresentationMarker& marker :
         presentation::markers(metadata().annotations, views_, tokens_.text()))
      s.presentation_markers.push_back(marker.to_value());
  }
  s.library = library_.get();
  s.parts = &snapshot_parts_;
  s.parse = parses_;
  s.taken = &region_cache_.taken;
  if (stage_ >= 3) s.parsed = &parsed_syntax();
  return s;
}

namespace {

// A missing list reads as the empty one.
const lexer::TokenList& token_list(const lexer::TokenList* tokens) {
  static const lexer::TokenList kNone;
  return tokens ? *tokens : kNone;
}

const model::SyntaxGraph& outline(const model::SyntaxGraph* syntax) {
  static const model::SyntaxGraph kEmpty;
  return syntax ? *syntax : kEmpty;
}

}  // namespace

json::Value Snapshot::to_value() const {
  json::Value out = json::Value::object(13);
  out.set("assistance", assistance ? assistance->to_value() : json::Value());
  out.set("bindings", bindings ? bindings->to_value() : json::Value());
  out.set("counters", json::records_to_value(counters));
  out.set("language", std::string(lexer::language_name(language)));
  out.set("lexical", lexical.to_value());
  out.set("library", library_to_value(library));
  out.set("presentation_markers", json::records_to_value(presentation_markers));
  out.set("reused_semantics", reused_semantics);
  out.set("revision", revision);
  out.set("stage", static_cast<std::uint64_t>(stage));
  out.set("syntax", outline(syntax).to_value());
  out.set("tokens", token_list(tokens).to_value());
  out.set("views", json::records_to_value(json::or_empty(views)));
  return out;
}

namespace {

// The token array: the kept text when there is one; else written, and kept for the later
// stages of the same state and, at any stage, for the next list's first snapshot, which
// copies the entries the two lists share (an analysis shows only stage 4 before an edit).
void write_tokens(std::string& out, const lexer::TokenList& tokens, std::uint8_t stage,
                  SnapshotParts* parts, const json::Spill* spill) {
  if (parts && parts->has_tokens && stage >= 1) {
    out.append(parts->tokens);
    return;
  }
  const std::size_t start = out.size();
  if (!parts || stage < 1) {
    tokens.write_json(out, spill);
    return;
  }
  // A keystroke's list shares most of its entries with the list before: copied from its array.
  std::string& earlier = parts->earlier_tokens;
  const std::size_t head = parts->reusable;
  const std::size_t cut = head != 0 ? lexer::TokenList::entries_end(
                                          earlier, parts->earlier_token_marks, head)
                                    : std::string::npos;
  const std::size_t was = parts->earlier_token_numbers.size();
  const std::size_t moved = parts->moved;
  const bool copy_tail = moved != 0 && moved <= was && !earlier.empty() && earlier.back() == ']' &&
                         head + moved <= std::min(was, tokens.size()) &&
                         (head == 0 || cut != std::string::npos);
  if (copy_tail) {
    // The entries after the edit are the earlier ones but for their spans: copied, with those
    // written anew, into the reply, which then is kept in the earlier array's room (no second
    // array's room is needed).
    parts->token_marks.clear();
    parts->token_numbers.clear();
    if (head != 0) {
      out.append(earlier, 0, cut);
      parts->token_marks.assign(
          parts->earlier_token_marks.begin(),
          parts->earlier_token_marks.begin() +
              static_cast<std::ptrdiff_t>(std::min(parts->earlier_token_marks.size(),
                                                   (head + lexer::TokenList::kMarkEvery - 1) /
                                                       lexer::TokenList::kMarkEvery)));
      parts->token_numbers.assign(parts->earlier_token_numbers.begin(),
                                  parts->earlier_token_numbers.begin() +
                                      static_cast<std::ptrdiff_t>(head));
    }
    const std::size_t rest = tokens.size() - moved;
    if (head != 0 || rest != 0)
      tokens.write_json_from(out, head, start, parts->token_marks, parts->token_numbers, rest);
    else
      out.push_back('[');
    tokens.write_json_moved(out, earlier, parts->earlier_token_numbers, moved, parts->shift,
                            start, parts->token_marks, parts->token_numbers);
    earlier.assign(out, start);
    parts->tokens.swap(earlier);
  } else if (cut != std::string::npos) {
    // Written on in place of the earlier array, which nothing reads again, and copied once.
    std::string& array = earlier;
    array.resize(cut);
    parts->token_marks.swap(parts->earlier_token_marks);
    parts->token_numbers.swap(parts->earlier_token_numbers);
    tokens.write_json_from(array, head, 0, parts->token_marks, parts->token_numbers);
    parts->tokens.swap(array);
    out.append(parts->tokens);
  } else {
    tokens.write_json(out, start, parts->token_marks, parts->token_numbers);
    parts->tokens.assign(out, start);
  }
  parts->has_tokens = true;
}

// Whether the resolved module's text is the parse outline's with its regions' instances,
// reads and writes written anew, and perhaps its head (the fields before its regions):
// resolution gives architectures their entity's declarations and interface, instances their
// views, and changes nothing else but reads and writes, and whether a region whose only
// unread text is macros is whole once the included headers are known.
bool spliceable(const model::Module& resolved, const model::Module& parsed) {
  if (resolved.id != parsed.id || resolved.regions.size() != parsed.regions.size()) return false;
  for (std::size_t r = 0; r < resolved.regions.size(); ++r) {
    const model::Region& a = resolved.regions[r];
    const model::Region& b = parsed.regions[r];
    if (a.id != b.id || static_cast<bool>(a.instance) != static_cast<bool>(b.instance) ||
        a.complete != b.complete)
      return false;
  }
  return true;
}

// Whether the head of the parse outline's text stands for the resolved module's.
bool same_head(const model::Module& resolved, const model::Module& parsed) {
  return resolved.kind != "architecture" &&
         resolved.declarations.size() == parsed.declarations.size() &&
         static_cast<bool>(resolved.interface) == static_cast<bool>(parsed.interface) &&
         (!resolved.interface || *resolved.interface == *parsed.interface);
}

void write_names(std::string& out, const model::NameList& names) {
  json::TextWriter w(out);
  w.begin_array();
  for (const std::string& name : names) w.string(name);
  w.end_array();
}

// The units a parse took over from the parse before, in module order, when `keep` holds that
// parse's text: their text there is theirs, with every position moved by the unit's delta.
struct TakenUnits {
  const std::vector<syntax::TakenUnit>* taken = nullptr;
  std::size_t next = 0;

  // The earlier parse's unit that module i is; none when it was parsed afresh.
  const syntax::TakenUnit* was(std::size_t i) {
    if (!taken) return nullptr;
    while (next < taken->size() && (*taken)[next].module < i) ++next;
    if (next == taken->size() || (*taken)[next].module != i) return nullptr;
    return &(*taken)[next];
  }
};

// Reads the decimal number at `p` (before `end`); none when there are no digits or more
// than 19.
bool read_number(const char* p, const char* end, const char* origin, PositionPlace& place) {
  place = {static_cast<std::size_t>(p - origin), 0, 0};
  while (p < end && *p >= '0' && *p <= '9' && place.digits < 19) {
    place.value = place.value * 10 + static_cast<std::uint64_t>(*p - '0');
    ++place.digits;
    ++p;
  }
  return place.digits != 0 && (p == end || *p < '0' || *p > '9');
}

// Whether `literal` (N bytes with its terminating zero) stands at `p`, before `end`.
template <std::size_t N>
bool at_literal(const char* p, const char* end, const char (&literal)[N]) {
  return static_cast<std::size_t>(end - p) >= N - 1 && std::memcmp(p, literal, N - 1) == 0;
}

// Every position in the text of a parse outline module (`module` shows what it holds): its
// spans, written {"end":E,"start":S}, and its instances' "connections_at" and
// "parameters_at", which is what moving the unit (`syntax::shift_module`) changes. The
// writer escapes every quote inside a string, so a quote, a name, a quote and ':' is always a
// key. False for a module holding records whose spans are not the unit's own (instance views,
// interface bundles or symbols) or for a position of another shape: it is written afresh.
bool positions(std::string_view text, const model::Module& module,
               std::vector<PositionPlace>& places) {
  places.clear();
  if (module.interface && (!module.interface->bundles.empty() || module.interface->symbol))
    return false;
  std::size_t instances = 0;
  for (const model::Region& region : module.regions) {
    if (!region.instance) continue;
    if (region.instance->view) return false;
    ++instances;
  }
  const char* const origin = text.data();
  const char* const end = origin + text.size();
  PositionPlace place;
  for (const char* p = origin;
       (p = static_cast<const char*>(std::memchr(p, '{', static_cast<std::size_t>(end - p))));
       ++p) {
    if (!at_literal(p, end, "{\"end\":")) {
      if (at_literal(p, end, "{\"start\":")) return false;
      continue;
    }
    if (!read_number(p + 7, end, origin, place)) return false;
    places.push_back(place);
    p = origin + place.at + place.digits;
    if (!at_literal(p, end, ",\"start\":") || !read_number(p + 9, end, origin, place))
      return false;
    places.push_back(place);
    p = origin + place.at + place.digits;
    if (p == end || *p != '}') return false;
  }
  if (instances == 0) return true;
  std::size_t found = 0;
  for (const char* p = origin;
       (p = static_cast<const char*>(std::memchr(p, '_', static_cast<std::size_t>(end - p))));
       ++p) {
    if (!at_literal(p, end, "_at\":")) continue;
    const std::size_t before = static_cast<std::size_t>(p - origin);
    const bool known = (before >= 12 && std::memcmp(p - 12, "\"connections", 12) == 0) ||
                       (before >= 11 && std::memcmp(p - 11, "\"parameters", 11) == 0);
    if (!known || !read_number(p + 5, end, origin, place)) return false;
    places.push_back(place);
    ++found;
  }
  return found == 2 * instances;
}

// Copies the earlier parse's module `was` as module `regions` regions long, its marks moved
// to where it now begins and its positions by `delta`; false (nothing written) when the kept
// text does not hold it so.
bool copy_earlier_module(std::string& out, std::size_t modules_start, SnapshotParts& keep,
                         std::size_t was, const model::Module& module, std::int64_t delta) {
  const std::size_t regions = module.regions.size();
  const ParsedModules& earlier = keep.earlier_parsed;
  if (was >= earlier.module_ends.size() || was >= earlier.module_marks.size()) return false;
  const std::size_t from = was == 0 ? 0 : earlier.module_ends[was - 1] + 1;
  const std::size_t to = earlier.module_ends[was];
  const std::size_t first = earlier.module_marks[was];
  const std::size_t last = was + 1 < earlier.module_marks.size()
                               ? earlier.module_marks[was + 1]
                               : earlier.marks.size();
  if (to < from || to > earlier.modules.size() || last < first ||
      last > earlier.marks.size() || last - first != 1 + 6 * regions)
    return false;
  const std::size_t begin = out.size() - modules_start;
  if (delta != 0) {
    // Moved: each position gains the delta in place, as long as none gains or loses a digit
    // (the marks then stand where they stood).
    std::vector<PositionPlace>& places = keep.places;
    if (!positions(std::string_view(earlier.modules).substr(from, to - from), module, places))
      return false;
    for (PositionPlace& place : places) {
      if (delta < 0 && place.value < static_cast<std::uint64_t>(-delta)) return false;
      place.value += static_cast<std::uint64_t>(delta);
      if (json::decimal_length(place.value) != place.digits) return false;
    }
    const std::size_t at = out.size();
    out.append(earlier.modules, from, to - from);
    for (const PositionPlace& place : places) {
      char* const end = out.data() + at + place.at + place.digits;
      json::digits_before(end, place.value);
    }
  } else {
    out.append(earlier.modules, from, to - from);
  }
  for (std::size_t m = first; m < last; ++m)
    keep.parsed.marks.push_back(earlier.marks[m] - from + begin);
  return true;
}

// Where each module written afresh ends and its marks, as `ParsedModules` notes them, counted
// from `start`, where the modules begin in the text written.
struct Noted {
  std::size_t start = 0;
  std::vector<std::size_t> ends;
  std::vector<std::size_t> marks;
};

// The modules of an outline and what follows them. With `keep`, the text of each module and
// the places of its regions' reads and writes are noted there as the parse outline's, and the
// units in `taken_units` are copied from the earlier parse's text kept there (moved ones with
// their positions written anew); with `parsed` text kept, the modules that resolution did not
// reshape are copied from it, their regions' reads and writes written anew; with `noted`,
// where the modules it writes afresh end and their marks.
void write_modules(std::string& out, const model::SyntaxGraph& graph, SnapshotParts* keep,
                   const SnapshotParts* parsed_text, const model::SyntaxGraph* parsed,
                   TakenUnits taken_units = {}, Noted* noted = nullptr) {
  out.append("],\"modules\":[");
  const std::size_t modules_start = out.size();
  if (noted) noted->start = modules_start;
  const bool copy = parsed_text && parsed && parsed_text->has_parsed &&
                    parsed->modules.size() == graph.modules.size() &&
                    parsed_text->parsed.module_ends.size() == graph.modules.size();
  if (keep) {
    keep->parsed.module_ends.clear();
    keep->parsed.marks.clear();
    keep->parsed.module_marks.clear();
    keep->copied_modules = 0;
    keep->moved_modules = 0;
  }
  std::size_t from = 0;  // in the kept text: where the module begins
  std::size_t mark = 0;  // in the kept marks: the module's first
  for (std::size_t i = 0; i < graph.modules.size(); ++i) {
    if (i != 0) out.push_back(',');
    const model::Module& module = graph.modules[i];
    bool copied = false;
    if (copy) {
      const std::size_t to = parsed_text->parsed.module_ends[i];
      const std::size_t marks = 1 + 6 * parsed->modules[i].regions.size();
      if (spliceable(module, parsed->modules[i]) &&
          mark + marks <= parsed_text->parsed.marks.size()) {
        const std::string_view text = parsed_text->parsed.modules;
        std::size_t at = from;
        if (!same_head(module, parsed->modules[i])) {
          {
            json::TextWriter writer(out);
            module.write_json_head(writer);
          }
          at = parsed_text->parsed.marks[mark];
        }
        for (std::size_t r = 0; r < module.regions.size(); ++r) {
          const std::size_t* place = parsed_text->parsed.marks.data() + mark + 1 + 6 * r;
          const model::Region& region = module.regions[r];
          const model::Region& read = parsed->modules[i].regions[r];
          if (region.instance && *region.instance != *read.instance) {
            out.append(text.substr(at, place[0] - at));
            json::TextWriter writer(out);
            region.instance->write_json(writer);
          } else {
            out.append(text.substr(at, place[1] - at));
          }
          out.append(text.substr(place[1], place[2] - place[1]));
          write_names(out, region.reads);
          out.append(text.substr(place[3], place[4] - place[3]));
          write_names(out, region.writes);
          at = place[5];
        }
        out.append(text.substr(at, to - at));
        copied = true;
      }
      from = to + 1;  // past the comma
      mark += marks;
    }
    if (keep) {
      keep->parsed.module_marks.push_back(keep->parsed.marks.size());
      const syntax::TakenUnit* was = taken_units.was(i);
      if (!copied && was &&
          copy_earlier_module(out, modules_start, *keep, was->was, module, was->delta)) {
        copied = true;
        ++(was->delta == 0 ? keep->copied_modules : keep->moved_modules);
      }
    }
    if (!copied) {
      json::TextWriter writer(out);
      if (keep) {
        const std::size_t first = keep->parsed.marks.size();
        module.write_json(writer, keep->parsed.marks);
        for (std::size_t m = first; m < keep->parsed.marks.size(); ++m)
          keep->parsed.marks[m] -= modules_start;
      } else if (noted) {
        const std::size_t first = noted->marks.size();
        module.write_json(writer, noted->marks);
        for (std::size_t m = first; m < noted->marks.size(); ++m)
          noted->marks[m] -= modules_start;
      } else {
        module.write_json(writer);
      }
    }
    if (keep) keep->parsed.module_ends.push_back(out.size() - modules_start);
    if (noted) noted->ends.push_back(out.size() - modules_start);
  }
  if (keep) {
    keep->parsed.modules.assign(out, modules_start);
    keep->has_parsed = true;
  }
  out.append("],\"parsed_regions\":");
  json::append_u64(out, graph.parsed_regions);
  out.append(",\"reused_regions\":");
  json::append_u64(out, graph.reused_regions);
  out.push_back('}');
}

// The parse outline's modules as a stage-2 snapshot keeps them, made from the resolved modules
// just written (`text`, as `noted` found them): the reverse of the resolved outline's copy, the
// pieces resolution leaves alone copied, the regions' instances, reads and writes and any head
// it reshaped written from the parse outline. An analysis shows no stage 2, and without this
// the next parse's stage-2 snapshot would write every unit again.
void keep_parse_text(std::string_view text, const Noted& noted, const model::SyntaxGraph& graph,
                     const model::SyntaxGraph& parsed, std::uint64_t parse, SnapshotParts& keep) {
  ParsedModules& kept = keep.parsed;
  kept.clear();
  keep.has_parsed = false;
  if (noted.ends.size() != graph.modules.size() || parsed.modules.size() != graph.modules.size())
    return;
  std::string& out = kept.modules;
  // About as long as the resolved text: grown once, not doubled along the way.
  out.reserve(text.size() + text.size() / 16);
  std::size_t from = 0;  // in `text`: where the module begins
  std::size_t mark = 0;  // in the noted marks: the module's first
  for (std::size_t i = 0; i < graph.modules.size(); ++i) {
    if (i != 0) out.push_back(',');
    const model::Module& resolved = graph.modules[i];
    const model::Module& module = parsed.modules[i];
    const std::size_t to = noted.ends[i];
    const std::size_t marks = 1 + 6 * resolved.regions.size();
    if (to < from || to > text.size() || mark + marks > noted.marks.size()) return;
    kept.module_marks.push_back(kept.marks.size());
    if (spliceable(resolved, module)) {
      const std::size_t* place = noted.marks.data() + mark;
      if (same_head(resolved, module)) {
        out.append(text.substr(from, place[0] - from));
      } else {
        json::TextWriter writer(out);
        module.write_json_head(writer);
      }
      kept.marks.push_back(out.size());
      std::size_t at = place[0];
      for (std::size_t r = 0; r < module.regions.size(); ++r) {
        const std::size_t* region_place = place + 1 + 6 * r;
        const model::Region& region = module.regions[r];
        const model::Region& read = resolved.regions[r];
        out.append(text.substr(at, region_place[0] - at));
        kept.marks.push_back(out.size());
        if (region.instance && *region.instance != *read.instance) {
          json::TextWriter writer(out);
          region.instance->write_json(writer);
        } else {
          out.append(text.substr(region_place[0], region_place[1] - region_place[0]));
        }
        kept.marks.push_back(out.size());
        out.append(text.substr(region_place[1], region_place[2] - region_place[1]));
        kept.marks.push_back(out.size());
        write_names(out, region.reads);
        kept.marks.push_back(out.size());
        out.append(text.substr(region_place[3], region_place[4] - region_place[3]));
        kept.marks.push_back(out.size());
        write_names(out, region.writes);
        kept.marks.push_back(out.size());
        at = region_place[5];
      }
      out.append(text.substr(at, to - at));
    } else {
      json::TextWriter writer(out);
      module.write_json(writer, kept.marks);
    }
    kept.module_ends.push_back(out.size());
    from = to + 1;  // past the comma
    mark += marks;
  }
  kept.parse = parse;
  keep.has_parsed = true;
}

// The outline: below stage 3 the parse outline, written afresh (the stages that show it are
// one apiece after an edit), its modules' text kept at stage 2; from stage 3 the resolved one,
// copied where it can be from the parse outline's text, and kept at stage 3 for stage 4, which
// writes only the diagnostics its view step appended.
void write_outline(std::string& out, const model::SyntaxGraph& graph, std::uint8_t stage,
                   SnapshotParts* parts, const model::SyntaxGraph* parsed,
                   std::uint64_t parse, const std::vector<syntax::TakenUnit>* taken,
                   const json::Spill* spill) {
  if (!parts || stage < 2) {
    graph.write_json(out, spill);
    return;
  }
  if (stage == 2) {
    model::SyntaxGraph::write_json_opening(out);
    graph.write_diagnostics_json(out, 0);
    // The earlier text serves only the parse right after the one it shows.
    TakenUnits taken_units;
    if (taken && parts->has_earlier_parsed && parts->earlier_parsed.parse + 1 == parse)
      taken_units.taken = taken;
    write_modules(out, graph, parts, nullptr, nullptr, taken_units);
    parts->parsed.parse = parse;
    return;
  }
  if (parts->has_outline && parts->outline_diagnostics <= graph.diagnostics.size()) {
    out.append(parts->outline_head);
    graph.write_diagnostics_json(out, parts->outline_diagnostics);
    out.append(parts->outline_tail);
    return;
  }
  std::size_t start = out.size();
  model::SyntaxGraph::write_json_opening(out);
  graph.write_diagnostics_json(out, 0);
  if (stage == 3) parts->outline_head.assign(out, start);
  start = out.size();
  // With no parse outline text for this state (an analysis), it is made from this one.
  const bool note = !parts->has_parsed && parsed;
  Noted noted;
  write_modules(out, graph, nullptr, parts, parsed, {}, note ? &noted : nullptr);
  if (note)
    keep_parse_text(std::string_view(out).substr(noted.start), noted, graph, *parsed, parse,
                    *parts);
  if (stage == 3) {
    parts->outline_tail.assign(out, start);
    parts->outline_diagnostics = graph.diagnostics.size();
    parts->has_outline = true;
  }
}

// The entry ends of an array with no text kept.
const std::vector<std::size_t> kNoEnds;

// An array of records, its first `same` entries copied from an earlier array's text: `from`
// is where that array's '[' stands in `earlier` and `earlier_ends` where its entries end. With
// `ends`, where each entry ends is noted there, counted from `origin`. Answers how many it copied.
template <class Records>
std::size_t write_array(std::string& out, const Records& records, std::size_t same,
                 std::string_view earlier, std::size_t from,
                 const std::vector<std::size_t>& earlier_ends, std::size_t origin,
                 std::vector<std::size_t>* ends) {
  const std::size_t at = out.size();
  if (same != 0 && (same > records.size() || same > earlier_ends.size() ||
                    earlier_ends[same - 1] > earlier.size() || earlier_ends[same - 1] <= from))
    same = 0;
  if (ends) ends->clear();
  if (same != 0) {
    out.append(earlier, from, earlier_ends[same - 1] - from);
    if (ends)
      for (std::size_t i = 0; i < same; ++i) ends->push_back(earlier_ends[i] - from + at - origin);
  } else {
    out.push_back('[');
  }
  json::TextWriter writer(out);
  writer.resume(same != 0);
  for (std::size_t i = same; i < records.size(); ++i) {
    records[i].write_json(writer);
    if (ends) ends->push_back(writer.size() - origin);
  }
  writer.end_array();
  return same;
}

// How many first entries of two lists are equal.
template <class List>
std::size_t same_start(const List& a, const List& b) {
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t i = 0;
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

// The assistance, its leading issues and symbols copied from the text kept of the one before
// where they are that one's; with `keep`, its text and marks kept there.
void write_assistance(std::string& out, const editor_assistance::Assistance& assistance,
                      SnapshotParts* keep) {
  const std::size_t start = out.size();
  const editor_assistance::Assistance* before = keep ? keep->earlier_assistance_of.get() : nullptr;
  const std::string_view text = before ? std::string_view(keep->earlier_assistance) : std::string_view();
  constexpr std::string_view kOpening = "{\"issues\":";
  out.append(kOpening);
  write_array(out, assistance.issues, before ? same_start(assistance.issues, before->issues) : 0,
              text, kOpening.size(), before ? keep->earlier_issue_ends : kNoEnds, start,
              keep ? &keep->issue_ends : nullptr);
  out.append(",\"symbols\":");
  if (keep) keep->symbols_at = out.size() - start;
  const std::size_t copied = write_array(out, assistance.symbols,
              before ? same_start(assistance.symbols, before->symbols) : 0, text,
              before ? keep->earlier_symbols_at : 0, before ? keep->earlier_symbol_ends : kNoEnds,
              start, keep ? &keep->symbol_ends : nullptr);
  out.push_back('}');
  if (keep) {
    keep->assistance.assign(out, start);
    keep->copied_symbols = copied;
  }
}

// The binding index, its first `unchanged` bindings copied from the text kept of the build
// before when the kept text is that build's; with `keep`, its text and marks kept there.
void write_bindings(std::string& out, const bindings::Index& index, std::uint64_t build,
                    std::size_t unchanged, SnapshotParts* keep) {
  const std::size_t start = out.size();
  const bool earlier = keep && keep->has_earlier_bindings && unchanged != 0 &&
                       keep->earlier_bindings_build + 1 == build;
  const std::size_t opening = std::string_view(bindings::Index::kDeclarationsOpening).size();
  out.append(bindings::Index::kDeclarationsOpening);
  const std::size_t copied = write_array(out, index.declarations, earlier ? unchanged : 0,
              earlier ? std::string_view(keep->earlier_bindings) : std::string_view(), opening,
              earlier ? keep->earlier_binding_ends : kNoEnds, start,
              keep ? &keep->binding_ends : nullptr);
  {
    json::TextWriter writer(out);
    writer.resume(true);
    index.write_json_after_declarations(writer);
  }
  if (keep) {
    keep->bindings.assign(out, start);
    keep->bindings_build = build;
    keep->copied_bindings = copied;
    keep->has_bindings = true;
  }
}

}  // namespace

void Snapshot::write_json(std::string& out, const json::Spill* spill) const {
  const lexer::TokenList& tokens_read = token_list(tokens);
  // Pieces leave as they grow when spilled: a kept part would arrive whole. The one-shot
  // analyses that spill have nothing kept anyway.
  SnapshotParts* kept = spill ? nullptr : parts;
  if (spill) {
    out.reserve(out.size() + 2 * json::kSpillBytes);
  } else {
    // Room for the whole text at once, a little more than it takes: growing a string of
    // megabytes copies it whole. Tokens take some 80 bytes each beside their text; the outline
    // about half as much again; a view's node or edge some 160; the library knows its own.
    const std::size_t text_bytes = tokens_read.text().size();
    std::size_t view_parts = 0;
    for (const model::Graphic& view : json::or_empty(views))
      view_parts += view.nodes.size() + view.edges.size();
    const std::size_t library_bytes = library ? library->text_bytes() + 2 : 2;
    const std::size_t token_bytes = kept && kept->has_tokens && stage >= 1
                                        ? kept->tokens.size()
                                        : tokens_read.size() * 80 + text_bytes + text_bytes / 8;
    const std::size_t outline_bytes =
        kept && kept->has_outline && stage >= 3
            ? kept->outline_head.size() + kept->outline_tail.size() + 1024
            : tokens_read.size() * 40 + text_bytes;
    // The index and the assistance: a binding some 300 bytes, a reference or a symbol some 100.
    std::size_t assist_bytes = 0;
    if (kept && bindings && kept->has_bindings) {
      assist_bytes += kept->bindings.size();
    } else if (bindings) {
      for (const bindings::Binding& b : bindings->declarations)
        assist_bytes += 300 + 100 * (b.references.size() + b.excluded.size());
    }
    if (kept && assistance && kept->assistance_of.get() == assistance.get())
      assist_bytes += kept->assistance.size();
    else if (assistance)
      assist_bytes += 100 * assistance->symbols.size() + 300 * assistance->issues.size();
    const std::size_t estimate =
        token_bytes + outline_bytes + view_parts * 160 + library_bytes + assist_bytes;
    out.reserve(out.size() + estimate + estimate / 10 + 4096);
  }

  // Both stay the same from stage 3 to 4 (the assistance while it is the same object): the
  // first snapshot that writes them keeps their text.
  out.append("{\"assistance\":");
  if (assistance && kept && kept->assistance_of.get() == assistance.get()) {
    out.append(kept->assistance);
  } else if (assistance) {
    write_assistance(out, *assistance, kept && stage >= 3 ? kept : nullptr);
    if (kept && stage >= 3) kept->assistance_of = assistance;
  } else {
    out.append("null");
  }
  out.append(",\"bindings\":");
  if (bindings && kept && kept->has_bindings && stage >= 3) {
    out.append(kept->bindings);
  } else if (bindings) {
    write_bindings(out, *bindings, bindings_build, bindings_unchanged,
                   kept && stage >= 3 ? kept : nullptr);
  } else {
    out.append("null");
  }
  out.append(",\"counters\":");
  json::write_records(out, counters);
  out.append(",\"language\":");
  json::append_quoted(out, lexer::language_name(language));
  out.append(",\"lexical\":");
  lexical.write_json(out);
  out.append(",\"library\":");
  write_library(out, library, spill);
  out.append(",\"presentation_markers\":");
  json::write_records(out, presentation_markers);
  out.append(",\"reused_semantics\":");
  json::append_u64(out, reused_semantics);
  out.append(",\"revision\":");
  json::append_u64(out, revision);
  out.append(",\"stage\":");
  json::append_u64(out, stage);
  out.append(",\"syntax\":");
  write_outline(out, outline(syntax), stage, kept, parsed, parse, taken, spill);
  out.append(",\"tokens\":");
  write_tokens(out, tokens_read, stage, kept, spill);
  out.append(",\"views\":");
  json::write_records(out, json::or_empty(views), spill);
  out.push_back('}');
}

}  // namespace hdl_engine

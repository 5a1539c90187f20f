// The written text of a snapshot's large parts, kept for later snapshots of the same state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace hdl_engine {

namespace editor_assistance {
struct Assistance;
}

// Where the digits of a position stand in a kept text, and its value.
struct PositionPlace {
  std::size_t at = 0;
  std::size_t digits = 0;
  std::uint64_t value = 0;
};

// The elements of a parse outline's "modules" array as written, and where each ends.
struct ParsedModules {
  std::string modules;
  std::vector<std::size_t> module_ends;
  // Per module: where its fields from "regions" on begin; then per region, in order: where its
  // instance value begins and ends, then its reads value, then its writes value.
  std::vector<std::size_t> marks;
  // Per module, the index of its first mark; and which parse of the document the text shows.
  std::vector<std::size_t> module_marks;
  std::uint64_t parse = 0;

  // Emptied, keeping the room for the next parse.
  void clear() {
    modules.clear();
    module_ends.clear();
    marks.clear();
    module_marks.clear();
  }
};

// A page's analysis worker asks for a snapshot after every derivation step, so each revision's
// token list is written four times and its resolved outline twice. The first snapshot that
// shows a part keeps its text here and later ones copy it. The document owns this and empties
// what every change of its state makes stale; strings keep their room for the next revision.
struct SnapshotParts {
  // The token array, once `has_tokens`, and where its marked entries begin.
  std::string tokens;
  std::vector<std::size_t> token_marks;
  std::vector<std::size_t> token_numbers;
  bool has_tokens = false;
  // The array of the list the document held before, while `has_earlier` (until the document
  // lexes again), and then how many of the new list's first entries it holds (`reusable`):
  // a keystroke's first snapshot copies those instead of writing them again. The same for
  // its last `moved` entries, whose tokens stand `shift` bytes later in the new text: copied
  // with their spans written anew.
  std::string earlier_tokens;
  std::vector<std::size_t> earlier_token_marks;
  std::vector<std::size_t> earlier_token_numbers;
  bool has_earlier = false;
  std::size_t reusable = 0;
  std::size_t moved = 0;
  std::uint64_t shift = 0;
  // The resolved outline, once `has_outline`, in two pieces around the end of its first
  // `outline_diagnostics` diagnostics: the view step only appends diagnostics, and they are
  // written before the modules.
  std::string outline_head;
  std::string outline_tail;
  std::size_t outline_diagnostics = 0;
  bool has_outline = false;
  // The parse outline's modules, once `has_parsed`. Resolution changes nothing in a module but
  // its regions' reads and writes (and an architecture's declarations and interface, before its
  // regions), so the resolved outline of the same state copies this text with those written
  // anew.
  ParsedModules parsed;
  bool has_parsed = false;
  // The same for the parse before, while `has_earlier_parsed`: the next parse's stage-2
  // snapshot copies the units that parse took over unmoved.
  ParsedModules earlier_parsed;
  bool has_earlier_parsed = false;
  // How many modules the last stage-2 text copied from the earlier one, unmoved and moved
  // (their positions written anew in the copy).
  std::size_t copied_modules = 0;
  std::size_t moved_modules = 0;
  // Room for the positions of a moved module's text.
  std::vector<PositionPlace> places;
  // The binding index, once `has_bindings`: one per resolution, shown at stages 3 and 4;
  // where each of its declarations ends, and which build of the document's index it shows.
  std::string bindings;
  std::vector<std::size_t> binding_ends;
  std::uint64_t bindings_build = 0;
  bool has_bindings = false;
  // The same of the resolution before, while `has_earlier_bindings`: the next build's first
  // bindings, when they are that one's, are copied from it.
  std::string earlier_bindings;
  std::vector<std::size_t> earlier_binding_ends;
  std::uint64_t earlier_bindings_build = 0;
  bool has_earlier_bindings = false;
  // The editor assistance, written from the one `assistance_of` holds, with where each of its
  // issues ends, where its symbols' array begins and where each symbol ends.
  std::string assistance;
  std::vector<std::size_t> issue_ends;
  std::size_t symbols_at = 0;
  std::vector<std::size_t> symbol_ends;
  std::shared_ptr<const editor_assistance::Assistance> assistance_of;
  // The same of the assistance before, which the next one's leading issues and symbols are
  // compared with: those it shares are copied.
  std::string earlier_assistance;
  std::vector<std::size_t> earlier_issue_ends;
  std::size_t earlier_symbols_at = 0;
  std::vector<std::size_t> earlier_symbol_ends;
  std::shared_ptr<const editor_assistance::Assistance> earlier_assistance_of;
  // How many bindings and symbols the last texts of each copied from the earlier ones.
  std::size_t copied_bindings = 0;
  std::size_t copied_symbols = 0;

  // The kept array, if any, becomes the earlier one: its list is still the document's.
  void drop_tokens() {
    if (has_tokens) {
      tokens.swap(earlier_tokens);
      token_marks.swap(earlier_token_marks);
      token_numbers.swap(earlier_token_numbers);
      has_earlier = true;
    }
    tokens.clear();
    has_tokens = false;
    reusable = 0;
    moved = 0;
  }
  // The document lexed again: its new list shares its first `same` entries and, moved by
  // `by` bytes, its last `tail` ones with the list the earlier array (if any) was written
  // from, which is now gone.
  void relexed(std::size_t same, std::size_t tail, std::uint64_t by) {
    drop_tokens();
    reusable = has_earlier ? same : 0;
    moved = has_earlier ? tail : 0;
    shift = by;
    has_earlier = false;
  }
  // The kept index and assistance, if any, become the earlier ones.
  void drop_outline() {
    outline_head.clear();
    outline_tail.clear();
    outline_diagnostics = 0;
    has_outline = false;
    if (has_bindings) {
      bindings.swap(earlier_bindings);
      binding_ends.swap(earlier_binding_ends);
      earlier_bindings_build = bindings_build;
      has_earlier_bindings = true;
    }
    bindings.clear();
    binding_ends.clear();
    has_bindings = false;
    if (assistance_of) {
      assistance.swap(earlier_assistance);
      issue_ends.swap(earlier_issue_ends);
      symbol_ends.swap(earlier_symbol_ends);
      earlier_symbols_at = symbols_at;
      earlier_assistance_of = std::move(assistance_of);
    }
    assistance.clear();
    issue_ends.clear();
    symbol_ends.clear();
    assistance_of.reset();
  }
  // The kept modules, if any, become the earlier ones: the parse they show is the last.
  void drop_parsed() {
    if (has_parsed) {
      std::swap(parsed, earlier_parsed);
      has_earlier_parsed = true;
    }
    parsed.clear();
    has_parsed = false;
  }
  void drop() {
    drop_tokens();
    drop_outline();
    drop_parsed();
  }
};

}  // namespace hdl_engine

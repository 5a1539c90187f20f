// The state of one outline pass, with the cursor, statement and declaration readers as its methods.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/declarations/group.hpp"
#include "engine/instances/reader.hpp"
#include "engine/lexer/language.hpp"
#include "engine/lexer/token.hpp"
#include "engine/model/diagnostic.hpp"
#include "engine/model/syntax_graph.hpp"
#include "engine/source/span.hpp"
#include "engine/syntax/region_cache.hpp"
#include "engine/syntax/significant.hpp"
#include "engine/text/common_ends.hpp"

namespace hdl_engine::syntax {

// Statements nest at most this deep; deeper ones are not read.
inline constexpr int kMaxStatementDepth = 128;

struct Found {
  bool found = false;
  std::size_t index = 0;
};

// Where a statement reader stopped and whether it recognised everything on the way.
struct Step {
  std::size_t next = 0;
  bool ok = false;
};

// Conditions in force, outermost first.
using Guards = std::vector<std::string>;
// The selector or the choice of the innermost enclosing case, absent outside any case.
using CaseText = std::optional<std::string>;
// Keys of the type names a module's typedefs introduced.
using TypeNames = std::set<std::string, std::less<>>;

// The state of a unit's body loop between two steps, and where this walk of it began.
struct Body {
  // The first step, and (SystemVerilog) the header's end: steps before it read the header.
  std::size_t from = 0;
  std::size_t h = 0;
  TypeNames type_names;
  bool statements = false;  // VHDL: in the statement part
  std::uint32_t blocks = 0;  // SystemVerilog: the generate blocks open here
  bool lone = false;  // SystemVerilog: the item here is the only one of a generate branch
  // Where the unit's body diagnostics and typedef names begin in this parse's lists.
  std::size_t diagnostics = 0;
  std::size_t type_names_first = 0;
  // Steps so far that found the unit incomplete.
  std::uint32_t incomplete = 0;
  // The last mark entered still waits for its reach; the size of what the steps had added
  // when it was entered.
  bool marked = false;
  std::size_t output = 0;
  // A walk that may stop where the previous parse's steps can be taken over again (splice),
  // and the index it stopped at (none: it ran to the end).
  struct Resume* resume = nullptr;
  std::optional<std::size_t> stopped;
};

using text::common_prefix;
using text::common_suffix;

class Parser {
 public:
  // Keeps the significant tokens (neither comment nor space) of `all_tokens`, in order, and
  // starts `diagnostics` with the lexical ones: directives and tokens in error. They are
  // copied a run of the list at a time from its chunks' lists of significant tokens.
  // The list must outlive the parser.
  // With the previous parse's cache, the start of its tokens is compared with these, where
  // both took them from other chunks than the same ones: see line_up().
  // Its lists are written into the room where it is large enough.
  Parser(const lexer::TokenList& all_tokens, lexer::Language source_language,
         const RegionCache* previous = nullptr, ParseRoom room = {});
  // The storage of the keys, leaving none: the parser reads no key after this.
  void release_keys(ParseRoom& room);
  // The keys view the parser's own storage.
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // The significant tokens; every index of the readers points into this list.
  SignificantTokens tokens;
  std::string_view text;
  lexer::Language language;
  // The graph under construction (its units are `units`, filled by `modules`).
  std::vector<model::Module> units;
  std::vector<model::Diagnostic> diagnostics;
  std::uint64_t reused_regions = 0;
  std::uint64_t parsed_regions = 0;
  // Case statements of the region being read; the region takes them when it is finished.
  std::vector<model::CaseStatement> case_statements;
  // The kind of the innermost case whose branch is being read (casez and VHDL case? choices
  // match with wildcards).
  std::string_view branch_case_kind = "case";
  bool branch_case_inside = false;  // and whether it is a case inside
  // What the region being read reads outside its assignments and what its updates write
  // (model::Region::uses, updates), and whether valid code in it was read only in part.
  std::vector<std::string> uses;
  std::vector<std::string> updates;
  std::vector<std::string> targets;
  bool partial = false;
  // The labels of the SystemVerilog blocks around the statement being read (token indices).
  std::vector<std::size_t> block_labels;
  // Macros the region's assignments use as names (model::Region::macros).
  std::vector<std::string> macros;
  // The previous parse (none: everything is parsed afresh), and the entries of this one, which
  // replace it when the pass is over. What is taken over is moved out of the previous graph
  // and its entry marked taken: nothing is taken twice.
  RegionCache* previous_cache = nullptr;
  RegionCache next_cache;

  // Cursor functions. None reads past the last token.
  std::size_t count() const { return tokens.size(); }
  // The text of token i when it is a directive, else empty.
  std::string_view directive_word(std::size_t i) const;
  // The places in `pending` (directive spans in order) of an include guard's `ifndef and
  // `endif when the guard encloses the whole text.
  std::optional<std::pair<std::size_t, std::size_t>> include_guard(
      const std::vector<source::Span>& pending) const;
  // Whether the text holds nothing but preprocessor directive lines (a header).
  bool directives_only() const;
  const lexer::Token* at(std::size_t index) const {
    touch(index);
    return index < tokens.size() ? &tokens[index] : nullptr;
  }
  // The token equals the text (VHDL words case-insensitively); false past the end.
  bool is(std::size_t index, std::string_view what) const {
    touch(index);
    return index < tokens.size() && tokens[index].is(what, language);
  }
  // Every reader notes the tokens it looks at (an index at or past the end: that the list
  // ends there), so that a body step knows the last token its result depends on.
  void touch(std::size_t index) const {
    if (index > reach_) reach_ = index;
  }
  // is() for a text that is its own key (no capital or non-ASCII letter, no leading
  // backslash), such as every keyword and operator: then the keys compare as the words do.
  bool key_is(std::size_t index, std::string_view own_key) const {
    return lexer::same_text(word(index), own_key);
  }
  // The token's key, or the empty string past the end. Keys are made once per pass: the
  // view lives as long as the parser.
  std::string_view word(std::size_t index) const {
    touch(index);
    if (index >= tokens.size()) return {};
    return language == lexer::Language::vhdl ? key(index) : tokens[index].text();
  }
  // The first token in [from, to) that equals the text; not found: the index to (or from,
  // when from >= to).
  Found find(std::size_t from, std::size_t to, std::string_view what) const;
  // From the opening token at from: the closing token met while one opening is unclosed.
  // Not found: the index to.
  Found paired(std::size_t from, std::size_t to, std::string_view opening,
               std::string_view closing) const;
  // From the start of token from to the end of token min(to, count) - 1; the empty span at
  // the start of token from when that range is empty (at the text's end past the list).
  source::Span span(std::size_t from, std::size_t to) const;
  // The text of span(from, to), owned: records outlive the revision they were read from.
  std::string slice(std::size_t from, std::size_t to) const;
  // The same tokens as seen by the instance and interface readers, which note what they read
  // in their own reach.
  instances::parse::Reader reader() const {
    const instances::parse::TokenSource source{
        &tokens, [](const void* owner, std::size_t from, std::size_t to) {
          (void)static_cast<const SignificantTokens*>(owner)->slice(from, to);
        },
        [](const void* owner, std::uint64_t position) {
          return static_cast<const SignificantTokens*>(owner)->first_from(position);
        }};
    return instances::parse::Reader(text, tokens.unwritten(), language, source);
  }

  // Appends the assignment of [from, to) (to is normally the ";"): the first "<=", "=" or
  // ":=" splits target from value. False, with nothing added, when there is no operator or
  // it stands first or last.
  bool assignment(std::size_t from, std::size_t to, const Guards& guards,
                  const CaseText& case_selector, const CaseText& case_value,
                  std::vector<model::Assignment>& out) const;

  // One SystemVerilog procedural statement at index; case statements go to case_statements.
  Step sv_statement(std::size_t index, std::size_t end, const Guards& guards,
                    const CaseText& case_selector, const CaseText& case_value,
                    std::vector<model::Assignment>& out, int depth);

  // VHDL sequential statements from index until end or a token that ends a statement list
  // ("elsif", "else", "when", "end"), which is not consumed; index is left where reading
  // stopped.
  bool vhdl_statements(std::size_t& index, std::size_t end, const Guards& guards,
                       const CaseText& case_selector, const CaseText& case_value,
                       std::vector<model::Assignment>& out, int depth);

  // Adds a text the region reads outside its assignments, with the guards and case texts in
  // force there, to `uses`.
  void use(std::string text, const Guards& guards, const CaseText& case_selector,
           const CaseText& case_value);
  // The arguments [first, last) of a SystemVerilog call statement that ends at the ";" at
  // index semicolon (empty when it has none); nothing when the statement is no call.
  struct Arguments {
    std::size_t first = 0;
    std::size_t last = 0;
  };
  std::optional<Arguments> sv_call(std::size_t index, std::size_t semicolon) const;
  // Whether the directive token at index is a macro's use, no compiler directive.
  bool macro_use(std::size_t index) const;
  // An increment, decrement or compound assignment [index, semicolon): its target
  // [target_first, target_last) and the value from value_first on (empty for n++).
  struct Update {
    std::size_t target_first = 0;
    std::size_t target_last = 0;
    std::size_t value_first = 0;
  };
  std::optional<Update> sv_update(std::size_t index, std::size_t semicolon) const;
  // The token closing the construct opened at index (a nested one of the same kind closes
  // first); an empty opener means any case statement. None: it is not closed before end.
  std::optional<std::size_t> sv_closer(std::size_t index, std::size_t end,
                                       std::string_view opener, std::string_view closer) const;
  Step sv_randcase(std::size_t index, std::size_t end, const Guards& guards,
                   const CaseText& case_selector, const CaseText& case_value,
                   std::vector<model::Assignment>& out, int depth);
  // The same for a call by name (a VHDL procedure call, a SystemVerilog task call).
  std::optional<Arguments> named_call(std::size_t index, std::size_t semicolon) const;
  // The VHDL assert or report statement [index, semicolon): what it reads goes to `uses`.
  void vhdl_assertion(std::size_t index, std::size_t semicolon, const Guards& guards,
                      const CaseText& case_selector, const CaseText& case_value);

  // The SystemVerilog declaration statement whose keyword stands at index keyword, inside a
  // module body that ends at index end. `header_direction` is the direction keyword last
  // seen in the module header, carried over in context port_list. Appends the statement's
  // declarations and at most one group to the module; returns the index after the statement
  // (past its ";", at any other stop). `inner`: the statement stands in a generate block,
  // whose names are its own even where the unit declares them too.
  std::size_t sv_declaration(std::size_t keyword, std::size_t end, declarations::Context context,
                             std::string_view header_direction, const TypeNames& type_names,
                             model::Module& module, bool inner = false);

  // The ";" that ends the header of the SystemVerilog module at keyword (its package
  // imports apart); end when there is none.
  std::size_t sv_header_end(std::size_t keyword, std::size_t end) const;
  // A SystemVerilog declaration whose type is a user word starts at index: a word (or
  // pkg::word, in a header also if.modport), packed dimensions, a name, unpacked dimensions
  // and then ";", "," or "=" (in a header also ")"), never "(" as an instance has.
  bool typed_declaration(std::size_t index, std::size_t end, bool header) const;
  // The word at index, inside a declaration, is part of its type: a package or interface
  // prefix, or a type name followed (past packed dimensions) by a name.
  bool type_part(std::size_t index, std::size_t end) const;
  // A word that is not reserved; the index after the bracket groups that start at index.
  bool plain_word(std::size_t index) const;
  std::size_t after_brackets(std::size_t index, std::size_t end) const;

  // A SystemVerilog statement at index declares variables of its block.
  bool sv_variable_declaration(std::size_t index) const;
  // Names a SystemVerilog process declares in its statements [from, to): indices of for and
  // foreach loops, variables declared at the start of a block.
  std::vector<model::LocalName> sv_locals(std::size_t from, std::size_t to) const;
  // Names a VHDL process declares: variables and constants of its declarative part
  // [from, begin), loop indices of its statements [begin, to).
  std::vector<model::LocalName> vhdl_locals(std::size_t from, std::size_t begin,
                                            std::size_t to) const;
  // Declares the word at index, of the given kind, unless the module declares it already.
  void declare_name(model::Module& module, std::size_t index, std::string_view kind);
  // VHDL: whether a word among the tokens [from, to), all read already, is GUARD.
  bool names_guard(std::size_t from, std::size_t to) const;
  // A name the language declares without a word of its own (VHDL's GUARD), at the token that
  // brings it.
  void declare_implicit(model::Module& module, std::size_t index, std::string_view name,
                        std::string_view kind);
  // The function or task at keyword declares its name in the module; returns where its
  // header's name search stopped.
  std::size_t sv_subprogram_name(std::size_t keyword, std::size_t end, model::Module& module);
  // The VHDL function or procedure at keyword, in a declarative part: declares its name
  // (depth 0 only) and returns the index after its declaration, instantiation or body.
  std::size_t vhdl_subprogram(std::size_t keyword, std::size_t end, model::Module& module,
                              int depth);

  // A VHDL object declaration or interface entry in [first, end), token end being its ";" or
  // ")": appends its declarations of the given kind and at most one group to the module.
  void vhdl_declarations(std::size_t first, std::size_t end, model::Module& module,
                         std::string_view kind, declarations::Context context);

  // The unit loop: appends every design unit and the outline's diagnostics.
  void modules();

  // The process or continuous assignment whose first token is at index, taken over from the
  // previous parse when its text is unchanged and it still ends where it did: appended to the
  // module, with the index after it. Nothing when it must be read afresh. limit is the unit's
  // end index.
  std::optional<std::size_t> reuse(std::size_t index, std::size_t limit, model::Module& module);
  // Appends a freshly read region, or the previous parse's record of it when its text is
  // unchanged (named as the fresh one); counted and entered in the next cache either way.
  void cached(model::Region fresh, model::Module& module);
  // The unit whose keyword is at index keyword, ending at end with the next unit's search
  // resuming at next, taken over from the previous parse when its text, its tokens and the
  // tokens right after it are unchanged: appended with its diagnostics, counted as a parse
  // of it would count. False when it must be read.
  bool take_unit(std::size_t keyword, std::size_t end, std::size_t next);
  // Enters the unit about to be appended (as units[units.size()]), whose diagnostics start at
  // first_diagnostic, in the next cache.
  void remember_unit(const model::Module& module, std::size_t keyword, std::size_t end,
                     std::size_t next, std::size_t first_diagnostic);
  // Orders the next cache's entries for lookups, once the pass is over.
  void finish_cache();
  // Lines the tokens up with the previous parse's: the longest run of equal tokens at the
  // start and at the end, and what lies between them.
  void line_up();
  // The unit end search of modules() from index from on: SystemVerilog's "endmodule", VHDL's
  // "end" followed by the unit keyword or the unit name, or by ";" where a design unit or the
  // list's end follows (after use clauses, too); the list's end when none.
  std::size_t unit_end(std::size_t from, std::size_t to, std::string_view k,
                       std::string_view unit_name) const;
  // VHDL: whether the token at index begins a design unit or its context clause, or the
  // list ends there.
  bool unit_follows(std::size_t index) const;
  // VHDL: whether "end ;" before index ends the unit. Use clauses after it belong to the next
  // unit's context clause unless a declarative item follows them.
  bool bare_end_closes(std::size_t after) const;
  // A token that may stand inside a use clause after "use": a name, "." or ",".
  bool use_clause_part(std::size_t index) const;
  // VHDL: the index of the label of the process whose "process" keyword is at index
  // (p : process, p : postponed process); none when it has none.
  std::optional<std::size_t> process_label(std::size_t index) const {
    if (index >= 2 && is(index - 1, ":")) return index - 2;
    if (index >= 3 && is(index - 1, "postponed") && is(index - 2, ":")) return index - 3;
    return std::nullopt;
  }
  // VHDL: the index after the package declaration, package body or package instance whose
  // "package" keyword is at index; none when it is unfinished.
  std::optional<std::size_t> package_end(std::size_t index) const;
  // The index of the bare "end" (floor at most) whose use clauses reach up to front, or front
  // when none does.
  std::size_t use_run_start(std::size_t front, std::size_t floor) const;
  // The same search for the unit at keyword (its name at name_at), shortened with the
  // previous parse's end of the same unit where the tokens it looked at are unchanged.
  std::size_t find_unit_end(std::size_t keyword, std::size_t name_at, std::string_view k,
                            std::string_view unit_name) const;
  // Adds delta to every span of the case statements and their choices.
  static void shift_cases(std::vector<model::CaseStatement>& statements, std::int64_t delta);

 private:
  // VHDL only: the key of every significant token, made a block of tokens at a time when one
  // of them is first asked for; words that fold differently point into folded_ (whose
  // strings never move), the others into the text.
  static constexpr unsigned kKeyBlockBits = 3;  // eight keys, as few as a taken unit asks for
  mutable std::deque<std::string> folded_;
  std::unique_ptr<std::string_view[], ParseRoom::Free> keys_;
  std::size_t key_capacity_ = 0;
  mutable std::vector<std::uint8_t> key_blocks_;
  void fill_keys(std::size_t block) const;
  std::string_view key(std::size_t index) const {
    if (key_blocks_[index >> kKeyBlockBits] == 0) fill_keys(index >> kKeyBlockBits);
    return keys_[index];
  }

  // The significant tokens' keys, unchanged at the start (front_) and at the end (back_) of
  // the list against the previous parse's tokens; lined_up_ false: no previous tokens.
  bool lined_up_ = false;
  bool compared_ = false;
  std::size_t same_start_ = 0;
  // The common end of the texts, when the lexer knew it (none: line_up() compares them).
  std::optional<std::size_t> same_end_;
  std::size_t front_ = 0;
  std::size_t back_ = 0;
  // Old index + index_shift_ = new index, old position + byte_shift_ = new position, in the
  // unchanged end (both wrap as unsigned values).
  std::size_t index_shift_ = 0;
  std::uint64_t byte_shift_ = 0;
  std::size_t suffix_from() const { return count() - back_; }
  // The previous parse's entry of the unit whose keyword is at index keyword, when that
  // keyword is an unchanged token at the matching place; null otherwise.
  CachedUnit* anchored_unit(std::size_t keyword) const;
  // The body walk: reads the unit whose keyword stands at index keyword, ending at e,
  // taking over the previous parse's steps before and after the changed tokens where that
  // gives what reading them gives. False, with nothing done, when it cannot apply.
  bool splice(model::Module& module, std::size_t keyword, std::size_t e, std::size_t next);
  // Reads the whole body; both enter the unit's steps, typedef names and state in the
  // next cache through current_.
  void read_body(model::Module& module, std::size_t keyword, std::size_t e);
  void walk(model::Module& module, std::size_t keyword, std::size_t e, Body& body);
  // Called before each step at index a: closes the last mark, then either stops the walk
  // (true: the previous parse's steps from a on are taken over) or opens a mark for a.
  bool step(model::Module& module, std::size_t keyword, std::size_t a, Body& body);
  bool resumes(const model::Module& module, std::size_t keyword, std::size_t a, Body& body);
  void type_name(Body& body, std::string_view name);
  // What the walk leaves for remember_unit.
  struct Walked {
    std::size_t first_mark = 0;
    std::size_t first_type_name = 0;
    std::size_t body_diagnostics = 0;  // index of the body's first diagnostic
    std::uint32_t incomplete = 0;
    std::size_t interface_reach = 0;
    bool marked = false;
  } current_;
  // Builds the unit's interface, noting the last token it read in current_.
  void build_interface(model::Module& module, std::size_t keyword);
  mutable std::size_t reach_ = 0;
  // Whether the last unit end search read a package after a bare "end;".
  mutable bool package_lookahead_ = false;
  // Steps are marked while their indices fit the marks.
  bool marking_ = false;
  std::size_t old_count_ = 0;

  // Body loops of one unit, whose keyword stands at index keyword and whose end is at end.
  void sv_body(model::Module& module, std::size_t keyword, std::size_t end, Body& body);
  void vhdl_body(model::Module& module, std::size_t keyword, std::size_t end, Body& body);
  // A concurrent assertion of a SystemVerilog module at keyword: the index after it.
  std::size_t sv_assertion_item(std::size_t keyword, std::size_t end);
  // A bind statement at `keyword` (bind target checker u_chk (.*);), when it is one: the
  // index after its ";", with a warning that the instance it adds to its target is not
  // shown. Nothing when the word begins something else (a Verilog signal named bind).
  std::optional<std::size_t> sv_bind(std::size_t keyword, std::size_t end);
  // Region readers: each appends its region to the module and returns the index after it.
  std::size_t sv_process(model::Module& module, std::size_t keyword, std::size_t end);
  std::size_t vhdl_process(model::Module& module, std::size_t keyword, std::size_t end);
  std::size_t sv_assign(model::Module& module, std::size_t keyword, std::size_t end);
  // The continuous assignments of a net declaration [keyword, end) whose declarators give
  // their nets a driver (wire busy = state != IDLE;).
  void sv_net_assignments(model::Module& module, std::size_t keyword, std::size_t end);
  std::size_t vhdl_assign(model::Module& module, std::size_t first, std::size_t end);
  // A component or entity instantiation at label whose maps the instance reader declines,
  // or one of a configuration, its brackets closed: the index after its ";"; none for any
  // other statement.
  std::optional<std::size_t> vhdl_unread_instance(std::size_t label, std::size_t end) const;
  // The index of the unit name of an instantiation labelled at label, and the unit's key.
  std::size_t instance_unit_at(std::size_t label) const;
  std::string instance_unit(std::size_t label) const;
  // A concurrent procedure call at index ([label :] [postponed] name [(actuals)];), appended
  // as the process it stands for; the index after it, or none when none stands there.
  std::optional<std::size_t> vhdl_call_statement(model::Module& module, std::size_t keyword,
                                                 std::size_t index, std::size_t end);
  // The modes of the parameters of the one procedure of that key the unit whose keyword is
  // at index keyword declares before index before, as (formal key, mode) in order; none when
  // it declares none or several.
  std::optional<std::vector<std::pair<std::string, std::string>>> vhdl_procedure_modes(
      std::size_t keyword, std::size_t before, std::string_view key) const;
  // Instance regions of the statement at index, appended; the index after it, or none.
  std::optional<std::size_t> instance_statement(model::Module& module, std::size_t index,
                                                std::size_t end);
  // Lists are grown in buffers kept from one unit or region to the next and then copied
  // into lists of their exact size: regions and assignments are large records, and growing
  // each list by doubling would allocate and move them several times over.
  template <class T>
  static void grow_in(std::vector<T>& list, std::vector<T>& buffer) {
    buffer.clear();
    list.swap(buffer);
  }
  template <class T>
  static void settle(std::vector<T>& list, std::vector<T>& buffer) {
    if (list.size() == list.capacity()) return;
    std::vector<T> exact(std::make_move_iterator(list.begin()),
                         std::make_move_iterator(list.end()));
    list.swap(buffer);
    list.swap(exact);
  }
  // The text is its own key: key_is() may stand for is().
  static bool own_key(std::string_view what);
  std::vector<model::Region> region_buffer_;
  std::vector<model::Declaration> declaration_buffer_;
  std::vector<declarations::Group> group_buffer_;
  std::vector<model::Assignment> assignment_buffer_;

  // How many tokens after a unit its reading may look at.
  static constexpr std::size_t kUnitLookahead = 2;
  bool unit_unchanged(const CachedUnit& unit, std::size_t keyword, std::size_t end,
                      std::size_t next) const;
  // The unit's tokens from its keyword to next, the lookahead after it and its text compared
  // one by one with the old ones.
  bool same_unit(const CachedUnit& unit, const model::Module& module, std::size_t keyword,
                 std::size_t next) const;
  // The previous parse's process or assignment of that id, unless already taken.
  CachedRegion* previous_region(std::uint64_t id) const;
  // Enters the region about to be appended to the module in the next cache.
  void enter_region(std::uint64_t id, const model::Module& module);
  // Region numbers go into generated names: one more than the regions the module holds.
  static std::string numbered(std::string_view stem, const model::Module& module);

  // The index after the attribute instance "(* ... *)" that starts at index; none when none
  // starts there ("(*)" is an event control's star, not an attribute).
  std::optional<std::size_t> sv_attribute_end(std::size_t index, std::size_t end) const;
  // An event control (@) or wait statement at index and the statement it holds up.
  Step sv_event_control(std::size_t index, std::size_t end, const Guards& guards,
                        const CaseText& case_selector, const CaseText& case_value,
                        std::vector<model::Assignment>& out, int depth);
  // An immediate or procedural assertion at index: its condition is read, its pass and
  // fail statements are read under it and under its negation.
  Step sv_assertion(std::size_t index, std::size_t end, const Guards& guards,
                    const CaseText& case_selector, const CaseText& case_value,
                    std::vector<model::Assignment>& out, int depth);
  // The header of a for, while, repeat or foreach loop at index, then its body.
  Step sv_loop(std::size_t index, std::size_t end, const Guards& guards,
               const CaseText& case_selector, const CaseText& case_value,
               std::vector<model::Assignment>& out, int depth);
  // do statement while (condition);
  Step sv_do(std::size_t index, std::size_t end, const Guards& guards,
             const CaseText& case_selector, const CaseText& case_value,
             std::vector<model::Assignment>& out, int depth);
  // The index after a delay's value (5, 1.5e-3, d, (a, b)) that starts at `value`, right
  // after its "#"; none when no delay value stands there.
  std::optional<std::size_t> sv_delay_end(std::size_t value, std::size_t end) const;
  Step sv_delay(std::size_t index, std::size_t end, const Guards& guards,
                const CaseText& case_selector, const CaseText& case_value,
                std::vector<model::Assignment>& out, int depth);
  Step sv_block(std::size_t index, std::size_t end, const Guards& guards,
                const CaseText& case_selector, const CaseText& case_value,
                std::vector<model::Assignment>& out, int depth);
  Step sv_if(std::size_t index, std::size_t end, const Guards& guards,
             const CaseText& case_selector, const CaseText& case_value,
             std::vector<model::Assignment>& out, int depth);
  Step sv_case(std::size_t index, std::size_t end, const Guards& guards,
               const CaseText& case_selector, const CaseText& case_value,
               std::vector<model::Assignment>& out, int depth);
  // VHDL: the index after the type or subtype declaration whose keyword is at index keyword.
  std::size_t type_declaration_end(std::size_t keyword, std::size_t end) const;
  // VHDL: the name whose first word ends before `after` goes on with selections, indexes or
  // slices up to "<=".
  bool assignment_target(std::size_t after, std::size_t end) const;
  // The ":" that ends a case item's choice: the first outside brackets.
  Found choice_colon(std::size_t from, std::size_t end) const;
  bool vhdl_if(std::size_t& index, std::size_t end, const Guards& guards,
               const CaseText& case_selector, const CaseText& case_value,
               std::vector<model::Assignment>& out, int depth);
  bool vhdl_case(std::size_t& index, std::size_t end, const Guards& guards,
                 const CaseText& case_selector, const CaseText& case_value,
                 std::vector<model::Assignment>& out, int depth);
  // with sel select target <= v1 when c1, v2 when c2 | c3, v3 when others; from "with" to
  // its ";": a case over sel with one assignment per arm, the arm's choices its branch. False,
  // with nothing added, when the arms do not read so (the caller reads one assignment then).
  bool vhdl_selected(std::size_t with, std::size_t semicolon, const Guards& guards,
                     const CaseText& case_selector, const CaseText& case_value,
                     std::vector<model::Assignment>& out);
  // for ... loop, while ... loop or loop, up to its "end loop" and ";".
  bool vhdl_loop(std::size_t& index, std::size_t end, const Guards& guards,
                 const CaseText& case_selector, const CaseText& case_value,
                 std::vector<model::Assignment>& out, int depth);
  // [from, to) without balanced parentheses around all of it: (state) reads as state.
  std::pair<std::size_t, std::size_t> unparenthesised(std::size_t from, std::size_t to) const;

  // Whether the module already declares the key with a kind other than "state" (`unit`: in
  // a declaration outside every generate block). Backed by an index of the module's
  // declarations, extended as they grow, so that long declaration lists are not searched
  // once per name.
  bool declares(const model::Module& module, std::string_view key, bool unit = false);

  static constexpr std::size_t kDeclaresScan = 48;
  const model::Module* indexed_module_ = nullptr;
  std::uint64_t indexed_id_ = 0;
  std::size_t indexed_count_ = 0;
  // Each declared key, and whether a declaration outside the generate blocks has it.
  std::map<std::string, bool, std::less<>> declared_;
};

}  // namespace hdl_engine::syntax

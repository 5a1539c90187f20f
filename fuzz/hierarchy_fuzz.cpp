// Fuzzes the hierarchy binding: its request decoded from JSON text (object or array), and the
// walk of a drawing's composite hierarchy from every diagram, whose groups must account for
// every member once; then the binding of each diagram against one small machine in either
// language, which answers a binding or a sentence.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/designer/document.hpp"
#include "app/designer/drawing_report.hpp"
#include "app/designer/hierarchy.hpp"
#include "engine/document/document.hpp"
#include "engine/json/value.hpp"
#include "fuzz/request_decode.hpp"

namespace {

namespace json = hdl_engine::json;
namespace hierarchy = hdl_app::designer::hierarchy;
using hdl_engine::lexer::Language;

// Aborting, unlike assert, still works when NDEBUG is defined, and libFuzzer reports it as a crash
// along with the input that caused it.
void check(bool condition) {
  if (!condition) std::abort();
}

// Text that doesn't decode ends the check quietly, so the comparison runs only on requests the
// decoder accepted.
void check_request(std::string_view text) {
  const auto request = hdl_fuzz::decoded<hierarchy::HierarchyRequest>(text);
  if (!request) return;
  // The same request as an array of its four values decodes to the same record.
  const hierarchy::HierarchyRequest& r = *request;
  // The array form has no keys, so position alone picks the field: path, library, design_path,
  // machine_uid. Swapping two here would make the comparison below fail for requests where those
  // values differ.
  const json::Value array(json::Array{r.path, r.library, r.design_path, r.machine_uid});
  auto again = hierarchy::HierarchyRequest::from_json(array);
  check(again.ok() && again.value() == r);
}

// A module whose one machine has the states the seeds draw.
class Module {
 public:
  explicit Module(Language language)
      : text_(language == Language::sv
                  ? "module m(input logic clk, go);\n  typedef enum logic [1:0] {IDLE, RUN, DONE} st_t;\n"
                    "  st_t state;\n  always_ff @(posedge clk)\n    case (state)\n"
                    "      IDLE: if (go) state <= RUN;\n      RUN: state <= DONE;\n      DONE: state <= IDLE;\n"
                    "    endcase\nendmodule\n"
                  : "entity m is\n  port (clk, go : in bit);\nend entity m;\narchitecture rtl of m is\n"
                    "  type st_t is (IDLE, RUN, DONE);\n  signal state : st_t;\nbegin\n  process (clk)\n  begin\n"
                    "    if clk'event and clk = '1' then\n      case state is\n"
                    "        when IDLE => if go = '1' then state <= RUN; end if;\n"
                    "        when RUN => state <= DONE;\n        when DONE => state <= IDLE;\n"
                    "      end case;\n    end if;\n  end process;\nend architecture rtl;\n"),
        document_(hdl_engine::Document::create(text_, language)) {
    // The source is fixed, so a failure here comes from the engine or an edit to the text above,
    // not from the fuzzed input.
    check(document_.finish().ok());
  }
  hdl_app::designer::layout::ModuleFacts facts() const {
    return hdl_app::designer::layout::ModuleFacts::of(document_);
  }
  // Covers the whole source as a half-open range, from 0 to the text's size.
  hdl_engine::source::Span span() const { return {0, text_.size()}; }

 private:
  // Must stay declared before document_: members are initialised in declaration order, and
  // document_ is created from this text.
  std::string text_;
  hdl_engine::Document document_;
};

void check_walk(const hdl_app::designer::DocumentInspection& inspection, std::size_t machine) {
  // Both lists start empty and are filled by the walk, which is why the size of visited is tested
  // below before it is indexed.
  std::vector<bool> visited;
  std::vector<hierarchy::Group> groups;
  auto members = hierarchy::walk(inspection, machine, std::nullopt, std::nullopt, visited, groups);
  if (!members) {
    check(!members.error().empty());
    return;
  }
  check(!groups.empty() && groups.front().machine == machine && !groups.front().parent);
  // The root group carries the complete list the walk returns, members of nested diagrams
  // included.
  check(groups.front().members == members.value());
  // Each diagram is walked once, and a child's members stand among its parent's.
  std::vector<std::size_t> walked;
  for (const hierarchy::Group& group : groups) {
    check(!group.members.empty() && group.machine < visited.size() && visited[group.machine]);
    walked.push_back(group.machine);
    if (group.parent) {
      check(group.owner.has_value());
      const auto parent = std::find_if(groups.begin(), groups.end(),
                                       [&](const hierarchy::Group& g) { return g.machine == *group.parent; });
      // The pointer difference gives this group's index, which works only because the loop
      // variable is a reference into the vector. A group at index 2 must have its parent at 0 or
      // 1.
      check(parent != groups.end() && parent < groups.begin() + (&group - groups.data()));
      // The child's members must form one unbroken run in the parent's, in the same order: with a
      // parent of 4, 7, 9, 2, a child of 7, 9 passes and 7, 2 fails.
      check(std::search(parent->members.begin(), parent->members.end(), group.members.begin(),
                        group.members.end()) != parent->members.end());
    }
  }
  // Sorting brings equal indices together, as adjacent_find only compares neighbours.
  std::sort(walked.begin(), walked.end());
  check(std::adjacent_find(walked.begin(), walked.end()) == walked.end());
  // Since the groups are distinct and each is marked visited, equal counts mean no diagram was
  // marked without getting a group.
  check(static_cast<std::size_t>(std::count(visited.begin(), visited.end(), true)) == groups.size());
  for (const std::uint64_t member : members.value()) {
    check(member < inspection.elements.size());
    const std::string& kind = inspection.elements[member].kind;
    check(kind == "State" || kind == "WaitState");
  }
}

void check_drawing(std::string_view text) {
  auto document = hdl_app::designer::NativeDocument::parse(std::string(text));
  if (!document) return;
  auto inspection = hdl_app::designer::inspect(document.value());
  if (!inspection) return;
  const auto& machines = inspection.value().machines;
  // A few diagrams show every rule; thousands only repeat them.
  const std::size_t count = std::min<std::size_t>(machines.size(), 64);
  // Built once, when the first drawing passes inspection, then shared by later inputs, so parsing
  // the two sources isn't repeated on each run.
  static const Module sv(Language::sv);
  static const Module vhdl(Language::vhdl);
  for (std::size_t m = 0; m < count; ++m) {
    check_walk(inspection.value(), m);
    // Binding selects a diagram by its uid, so one without a uid gets only the walk.
    if (!machines[m].uid) continue;
    for (const Module* module : {&sv, &vhdl}) {
      auto bound = hierarchy::bind_loaded(inspection.value(), module->facts(), module->span(), *machines[m].uid);
      if (!bound) {
        check(!bound.error().empty());
        continue;
      }
      const hierarchy::Binding& b = bound.value();
      // Three is the number of states in both sources: IDLE, RUN and DONE. A binding that succeeds
      // must cover them all, and the root group below must hold three members too.
      check(b.selected_machine == *machines[m].uid && !b.groups.empty() && b.states.size() == 3);
      check(!b.groups.front().parent_machine && b.groups.front().machine_uid == b.root_machine);
      check(b.groups.front().members.size() == 3);
    }
  }
}

}  // namespace

// Both checks read the same whole input; no byte is set aside for the language, because each
// drawing is bound against both modules.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_request(text);
  check_drawing(text);
  return 0;
}

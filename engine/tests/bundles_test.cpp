// Bundle definitions, their stored layouts, and members resolved in a scope.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/bundles/definitions.hpp"
#include "engine/bundles/layout.hpp"
#include "engine/bundles/resolve.hpp"
#include "engine/json/reader.hpp"
#include "engine/json/writer.hpp"
#include "engine/lexer/lexer.hpp"
#include "engine/syntax/parse.hpp"
#include "engine/syntax/region_cache.hpp"

namespace hdl_engine::bundles {
namespace {

using lexer::Language;

// Checks bundles from their first rule to their written text: definitions are validated, read from
// a JSON record, resolved against a module and written back as JSON, and stored layouts are
// checked beside them. Most tests are tables that compare a returned text, with the empty text
// standing for success, so a case pins down which fault is reported first and not merely that one
// exists. Small helpers turn JSON text into values, build members and put modules together by
// hand, so no HDL source is parsed here. The tests share only constants and helpers, and can run
// in any order.
constexpr std::string_view kIdentityRule = "A bundle needs an identity, a name and at least one member.";
// The texts are compared in full, so a change of wording in the engine has to be repeated here.
constexpr std::string_view kMemberIds = "Bundle members need distinct valid identities.";
// One text serves two faults: member("", "a") fails for its name and member("A", "7") for its
// signal, and both give this message.
constexpr std::string_view kMemberSignal = "Each bundle member needs a name and one HDL signal identifier.";
constexpr std::string_view kMemberNames = "Bundle member names must be distinct.";
constexpr std::string_view kSignalOnce = "A signal may appear only once within a bundle.";
// Covers a "bundles" entry that is not a list as well as an element or member in it that lacks a
// needed part.
constexpr std::string_view kNeedsList = "Bundle metadata needs a list of named member definitions.";
constexpr std::string_view kDistinct = "Bundles in one HDL scope need distinct identities and names.";
constexpr std::string_view kWhole = "Bundle positions and wire waypoints must use integer coordinates.";
constexpr std::string_view kViewName = "A bundle layout needs a valid diagram view name.";

// A parse error is recorded without ending the test: the caller gets a default value and goes on,
// so look at the first reported failure before any later mismatch.
json::Value value(const std::string& text) {
  auto parsed = json::parse(text);
  EXPECT_TRUE(parsed.ok()) << text;
  return parsed.ok() ? std::move(parsed).value() : json::Value();
}

// The identity comes last here so that most cases can leave it out, while Member takes it first:
// member("A", "a", "m1") builds {"m1", "A", "a"}.
Member member(std::string name, std::string signal, std::optional<std::string> id = std::nullopt) {
  return Member{std::move(id), std::move(name), std::move(signal)};
}

// "" when the definition passes, else its first fault.
std::string fault(const Definition& definition, Language language) {
  // validate returns an empty optional for a sound definition. Turning that into "" lets passing
  // and failing cases share one column of expected text.
  const auto found = definition.validate(language);
  return found ? std::string(*found) : "";
}

// Spaces are allowed inside a name but not at its ends, and control characters nowhere. The
// no-break space counts as a space at the end, so the rule looks at decoded characters and not at
// single bytes. When adding cases, remember that a \x escape swallows every hex digit after it:
// "\x7Fus" works because u is not one.
TEST(BundleNames, Rule) {
  const struct {
    std::string text;
    bool valid;
  } cases[] = {
      {"bus", true},          {"data bus", true},      {std::string(300, 'b'), true},
      {"\xC3\xA9t\xC3\xA9", true},  // été
      {"", false},            {" bus", false},         {"bus ", false},
      {"b\tus", false},       {"bus\n", false},        {"b\x7Fus", false},
      {"b\xC2\x85us", false},  // U+0085, a C1 control
      {"bus\xC2\xA0", false},  // no-break space at the end
  };
  for (const auto& c : cases) EXPECT_EQ(valid_name(c.text), c.valid) << c.text;
}

// Pins the order of the checks. The bundle's own identity, name and member count come first, then
// the members one after the other. Where one member repeats several things, a repeated identity is
// reported before a repeated name, and a repeated name before a repeated signal, as the last two
// cases show.
TEST(BundleDefinitions, FirstBrokenRuleWins) {
  // A sound member list, so that the cases using it can fail only for the bundle's identity or
  // name.
  const std::vector<Member> one{member("A", "a")};
  const struct {
    Definition definition;
    Language language;
    std::string_view expected;
  } cases[] = {
      {{"b", "bus", one}, Language::sv, ""},
      {{"", "bus", one}, Language::sv, kIdentityRule},
      {{"b b", "bus", one}, Language::sv, kIdentityRule},
      {{"b", "", one}, Language::sv, kIdentityRule},
      {{"b", "bus ", one}, Language::sv, kIdentityRule},
      {{"b", "b\tus", one}, Language::sv, kIdentityRule},
      {{"b", std::string(300, 'n'), one}, Language::sv, ""},
      {{"b", "bus", {}}, Language::sv, kIdentityRule},
      // Members: identities optional, but valid and distinct.
      {{"b", "bus", {member("A", "a"), member("B", "b")}}, Language::sv, ""},
      {{"b", "bus", {member("A", "a", "m1"), member("B", "b", "m1")}}, Language::sv, kMemberIds},
      {{"b", "bus", {member("A", "a", "m 1")}}, Language::sv, kMemberIds},
      {{"b", "bus", {member("A", "a", "m1"), member("B", "b")}}, Language::sv, ""},
      // A signal is one identifier and nothing around it.
      {{"b", "bus", {member("A", " a")}}, Language::sv, kMemberSignal},
      {{"b", "bus", {member("A", "a ")}}, Language::sv, kMemberSignal},
      {{"b", "bus", {member("A", "a b")}}, Language::sv, kMemberSignal},
      {{"b", "bus", {member("A", "a /* c */")}}, Language::sv, kMemberSignal},
      {{"b", "bus", {member("A", "a -- c")}}, Language::vhdl, kMemberSignal},
      {{"b", "bus", {member("A", "")}}, Language::sv, kMemberSignal},
      {{"b", "bus", {member("A", "a[0]")}}, Language::sv, kMemberSignal},
      {{"b", "bus", {member("A", "7")}}, Language::sv, kMemberSignal},
      {{"b", "bus", {member("", "a")}}, Language::sv, kMemberSignal},
      {{"b", "bus", {member("A ", "a")}}, Language::sv, kMemberSignal},
      {{"b", "bus", {member("A", "\\esc")}}, Language::sv, ""},
      {{"b", "bus", {member("A", "\\ext id\\")}}, Language::vhdl, ""},
      // Names and signals distinct; VHDL folds the case of basic identifiers only.
      {{"b", "bus", {member("A", "a"), member("A", "b")}}, Language::sv, kMemberNames},
      {{"b", "bus", {member("A", "a"), member("B", "A")}}, Language::sv, ""},
      {{"b", "bus", {member("A", "a"), member("B", "A")}}, Language::vhdl, kSignalOnce},
      {{"b", "bus", {member("A", "\\a\\"), member("B", "\\A\\")}}, Language::vhdl, ""},
      {{"b", "bus", {member("A", "a"), member("B", "a")}}, Language::sv, kSignalOnce},
      // Member by member: the first member's fault comes before the second's.
      {{"b", "bus", {member("A", "a b", "m1"), member("A", "c", "m1")}}, Language::sv, kMemberSignal},
      {{"b", "bus", {member("A", "a", "m1"), member("A", "a", "m1")}}, Language::sv, kMemberIds},
      {{"b", "bus", {member("A", "a"), member("A", "a")}}, Language::sv, kMemberNames},
  };
  // The cases carry no label, so a failure prints the definition as JSON to show which one it was.
  for (const auto& c : cases)
    EXPECT_EQ(fault(c.definition, c.language), c.expected)
        << json::to_string(c.definition.to_value());
}

// The table above has two members at most. Here a repeat must be found between the last of forty
// members and one near the start, so comparing neighbours would not be enough.
TEST(BundleDefinitions, LargeBundlesFindRepeatsAnywhere) {
  Definition definition{"b", "bus", {}};
  // Identities, names and signals all differ, even after VHDL case folding: id0 to id39, m0 to m39
  // and s0 to s39.
  for (int i = 0; i < 40; ++i)
    definition.members.push_back(member("m" + std::to_string(i), "s" + std::to_string(i),
                                        "id" + std::to_string(i)));
  // The unchanged definition must pass, otherwise the faults below could not be put down to the
  // single change made.
  EXPECT_EQ(fault(definition, Language::vhdl), "");
  // The first number picks the member to repeat, offset by three, and the second picks the field:
  // the rows repeat id3, m4 and s5.
  for (const auto& [index, change, expected] :
       std::vector<std::tuple<int, int, std::string_view>>{{0, 0, kMemberIds},
                                                           {1, 1, kMemberNames},
                                                           {2, 2, kSignalOnce}}) {
    // Each row starts from a fresh copy. Changes kept from an earlier row would be reported first
    // and hide the fault under test.
    Definition repeated = definition;
    Member& last = repeated.members.back();
    if (change == 0) last.member_id = "id" + std::to_string(index + 3);
    if (change == 1) last.name = "m" + std::to_string(index + 3);
    // The capital is deliberate: "S5" repeats "s5" only because VHDL ignores the case of basic
    // identifiers. Under Language::sv this row would find no fault.
    if (change == 2) last.signal = "S" + std::to_string(index + 3);
    EXPECT_EQ(fault(repeated, Language::vhdl), expected);
  }
}

// A record that is no object, or has no "bundles" key, gives an empty list and no error, but a
// "bundles" key with null or an object fails. An element may also be positional, as [id, name,
// members] with members as [id or null, name, signal].
TEST(BundleDefinitions, ReadFromARecord) {
  const std::string a = R"({"id":"a","name":"A","members":[{"name":"x","signal":"x"}]})";
  const std::string b = R"({"id":"b","name":"B","members":[{"name":"y","signal":"y"}]})";
  // Has the right shape, so it gets past reading and then fails validation because it has no
  // members.
  const std::string broken = R"({"id":"c","name":"C","members":[]})";
  const struct {
    std::string record;
    std::string expected;  // ids in order, or the error
  } cases[] = {
      {"[1,2]", ""},
      {"\"bundles\"", ""},
      {R"({"id":"r"})", ""},
      {R"({"bundles":[]})", ""},
      {R"({"bundles":null})", std::string(kNeedsList)},
      {R"({"bundles":{}})", std::string(kNeedsList)},
      {R"({"bundles":[1]})", std::string(kNeedsList)},
      {R"({"bundles":[{"id":"a","name":"A"}]})", std::string(kNeedsList)},
      {R"({"bundles":[{"id":"a","name":"A","members":[{"name":"x"}]}]})", std::string(kNeedsList)},
      {"{\"bundles\":[" + a + "," + b + "]}", "a b"},
      // The positional form, and keys beyond the three ignored.
      {R"({"bundles":[["a","A",[[null,"x","x"],["m","y","y"]]],{"id":"b","name":"B","members":[{"name":"z","signal":"z"}],"views":{},"note":1}]})",
       "a b"},
      {"{\"bundles\":[" + a + "," + broken + "]}", std::string(kIdentityRule)},
      {"{\"bundles\":[" + a + "," + a + "]}", std::string(kDistinct)},
      {"{\"bundles\":[" + a + R"(,{"id":"b","name":"A","members":[{"name":"y","signal":"y"}]}]})",
       std::string(kDistinct)},
      // A repeat is found before a later definition's own fault.
      {"{\"bundles\":[" + a + "," + a + "," + broken + "]}", std::string(kDistinct)},
  };
  for (const auto& c : cases) {
    auto read = definitions(value(c.record), Language::sv);
    std::string got;
    if (!read.ok()) {
      // The error takes the place of the identities. An empty list also gives "", which cannot be
      // mixed up with an error because the expected errors all have text.
      got = read.error();
    } else {
      // Joining with a space is unambiguous, since an identity such as "b b" is not valid.
      for (const Definition& d : read.value()) got += (got.empty() ? "" : " ") + d.id;
    }
    EXPECT_EQ(got, c.expected) << c.record;
  }
}

// The views of bundle "b" in a record whose bundle element holds `element` besides its id.
std::string layouts(const std::string& element) {
  // The element text follows "id":"b" directly, so it must be empty or start with a comma. The
  // elements around it hold "views":5 and "views":7, which are no maps: if the lookup read another
  // bundle, or the second "b", the passing cases would fail.
  const json::Value record = value(R"({"bundles":[{"id":"other","views":5},{"id":"b")" +
                                   element + R"(},{"id":"b","views":7}]})");
  auto read = layout::views(record, "b");
  if (!read.ok()) return read.error();
  std::string keys;
  // The brackets show where each key begins and ends, so two keys cannot run together in the
  // result.
  for (const auto& [key, layout] : read.value()) keys += "[" + key + "]";
  return keys;
}

// Missing views mean no layouts, while views that are present must be a map of maps. Positions and
// route points must be whole numbers, but a width of 100.5 passes. A route's signal must be
// "bundle:" followed by the identity of the bundle that holds it, so both "bundle:c" and plain "b"
// fail for bundle "b".
TEST(BundleLayouts, StoredViewsAreChecked) {
  // One character over the limit: a key of 256 passes in the case before the one that uses this,
  // and 257 fails.
  const std::string long_key(257, 'k');
  const struct {
    std::string element;
    std::string expected;
  } cases[] = {
      {"", ""},
      {R"(,"views":{})", ""},
      {R"(,"views":{"structure":{"x":10,"y":-20,"width":100.5},"structure:blk":{}})",
       "[structure][structure:blk]"},
      {R"(,"views":[])", "Bundle layout needs a map of diagram views."},
      {R"(,"views":null)", "Bundle layout needs a map of diagram views."},
      {R"(,"views":{"structure":5})", "Bundle layout needs a map of diagram views."},
      {R"(,"views":{"structure":{"x":10.5}})", std::string(kWhole)},
      {R"(,"views":{"structure":{"y":0.25}})", std::string(kWhole)},
      {R"(,"views":{"structure":{"routes":{"t":{"signal":"bundle:b","points":[[0,0],[10,5]]}}}})",
       "[structure]"},
      {R"(,"views":{"structure":{"routes":{"t":{"signal":"bundle:b","points":[[0,0.5]]}}}})",
       std::string(kWhole)},
      {R"(,"views":{"structure":{"routes":{"t":{"signal":"bundle:c","points":[]}}}})",
       "A bundle route must retain its owning bundle identity."},
      {R"(,"views":{"structure":{"routes":{"t":{"signal":"b","points":[]}}}})",
       "A bundle route must retain its owning bundle identity."},
      {R"(,"views":{")" + std::string(256, 'k') + R"(":{}})", "[" + std::string(256, 'k') + "]"},
      {R"(,"views":{")" + long_key + R"(":{}})", std::string(kViewName)},
      {R"(,"views":{"   ":{}})", std::string(kViewName)},
      {R"(,"views":{"":{}})", std::string(kViewName)},
      {R"(,"views":{"a\u0001":{}})", std::string(kViewName)},
      // Keys in ascending order: the first failing one's text.
      {R"(,"views":{"b":{"x":0.5}," ":{}})", std::string(kViewName)},
      {R"(,"views":{"structure":{"points":[[0,0]]}})",
       "A bundle view contains block or FSM-only appearance fields."},
  };
  // In the case with the views "b" and " ", the space (0x20) sorts before b (0x62). The bad name
  // is therefore reported, although the fractional x of "b" stands first in the text.
  for (const auto& c : cases) EXPECT_EQ(layouts(c.element), c.expected) << c.element;
}

// Three groups of rules run in a fixed order: the general appearance rules, then fields that do
// not belong to bundles, then whole coordinates. The last two cases break two groups at once to
// show which one wins.
TEST(BundleLayouts, ValidateInOrder) {
  const struct {
    std::string json;
    std::string expected;
  } cases[] = {
      {R"({"x":10,"width":100.5,"height":40.25,"fill":"#102030"})", ""},
      {R"({"x":10.5})", std::string(kWhole)},
      {R"({"submachine":"s"})", "A bundle view contains block or FSM-only appearance fields."},
      {R"({"anchors":[[1,0],[0,1]]})", "A bundle view contains block or FSM-only appearance fields."},
      {R"({"endpoint_locks":[true,false]})", "A bundle view contains block or FSM-only appearance fields."},
      // The appearance rules first: their text unchanged.
      {R"({"fill":"red","x":0.5})", "*"},
      // Foreign fields before coordinates.
      {R"({"submachine":"s","x":0.5})", "A bundle view contains block or FSM-only appearance fields."},
  };
  for (const auto& c : cases) {
    // Reading must accept even a fill of "red" and an x of 0.5, because these cases are about what
    // validate says afterwards.
    const auto layout = presentation::Presentation::from_value(value(c.json));
    ASSERT_TRUE(layout.ok()) << c.json << ": " << layout.error();
    // The local variable layout does not get in the way here: a name before :: is looked up among
    // namespaces and types only, so this still means the namespace.
    const auto found = layout::validate(layout.value());
    std::string expected = c.expected;
    // The star stands for whatever text the appearance rules give themselves, so the test requires
    // the same message without repeating its wording.
    if (expected == "*") {
      // Makes sure there is a fault before the next line dereferences the optional, which would be
      // undefined if it were empty.
      ASSERT_TRUE(layout.value().validate()) << c.json;
      expected = std::string(*layout.value().validate());
    }
    EXPECT_EQ(found ? std::string(*found) : "", expected) << c.json;
  }
}

model::Module scope_module(std::vector<std::pair<std::string, std::string>> declarations,
                           std::vector<std::string> ports, bool complete = true) {
  // Fills in only what the tests below need, with the declarations in the order given. The same
  // name may be listed twice, which is how an ambiguous declaration is set up.
  model::Module module;
  module.kind = "module";
  // MembersAgainstDeclarationsAndPorts expects these numbers back in the source of each bundle, so
  // change both together.
  module.span = {10, 90};
  module.complete = complete;
  for (auto& [name, kind] : declarations) {
    model::Declaration declaration;
    declaration.name = name;
    declaration.kind = kind;
    module.declarations.push_back(declaration);
  }
  // Without ports the module gets no interface at all, which is not the same as an interface with
  // an empty port list.
  if (!ports.empty()) {
    instances::Definition interface;
    for (const std::string& name : ports) interface.ports.push_back(instances::Port{name, "in", "", {}, {}});
    module.interface = interface;
  }
  return module;
}

// Without the interface flag a member may name a declaration or a port, and a name found in both
// counts once. With the flag only ports count, so the declared signal s fails.
TEST(BundleResolve, MembersAgainstDeclarationsAndPorts) {
  // Each name stands for one situation: a and y are both declared and ports, st2 is only a port,
  // dup is declared twice, and st is a state, which does not count as a signal.
  const model::Module module =
      scope_module({{"s", "signal"}, {"y", "signal"}, {"dup", "signal"}, {"dup", "variable"},
                    {"st", "state"}, {"a", "port"}},
                   {"a", "y", "st2"});
  const struct {
    std::string signal;
    bool interface;
    std::string issue;  // "" for none; {name} stands for the member name
  } cases[] = {
      {"s", false, ""},
      {"a", false, ""},  // a port also declared
      {"y", false, ""},  // an output port also declared in the body
      {"st2", false, ""},
      {"dup", false, "Member M has an ambiguous HDL declaration."},
      {"st", false, "Signal st is not declared in this HDL scope."},
      {"nope", false, "Signal nope is not declared in this HDL scope."},
      {"a", true, ""},
      {"y", true, ""},
      {"s", true, "Member M does not identify one fixed interface port."},
      {"st", true, "Member M does not identify one fixed interface port."},
  };
  for (const auto& c : cases) {
    const Bundle bundle = resolve(Definition{"b", "bus", {member("M", c.signal)}}, module,
                                  Language::sv, c.interface, "doc.sv");
    // The whole list is compared, so a second, unwanted issue fails the case as well.
    EXPECT_EQ(bundle.issues, c.issue.empty() ? std::vector<std::string>{}
                                             : std::vector<std::string>{c.issue})
        << c.signal << (c.interface ? " (interface)" : "");
    EXPECT_EQ(bundle.complete, c.issue.empty());
    // The signal is recorded even for a member with an issue: nope is declared nowhere and still
    // appears under M.
    EXPECT_EQ(bundle.member_signals, (std::map<std::string, std::string>{{"M", c.signal}}));
    EXPECT_EQ(bundle.source, (SourceLocation{"doc.sv", {10, 90}}));
    // Resolving does not fill in the views. They are read separately through layout::views.
    EXPECT_TRUE(bundle.views.empty());
  }
}

TEST(BundleResolve, KeysAndIssueOrder) {
  // VHDL keys fold basic identifiers, whatever the case of the declaration's name.
  const model::Module vhdl =
      scope_module({{"data", "signal"}, {"\xC3\x89tat", "signal"}, {"\\Ext\\", "signal"}}, {});
  const Bundle folded =
      resolve(Definition{"b", "bus", {member("D", "DATA"), member("E", "\xC3\xA9TAT"),
                                      member("X", "\\Ext\\"), member("Z", "\\ext\\")}},
              vhdl, Language::vhdl, false, "");
  // The stored signals are the folded keys and not the text of the member: DATA is kept as data.
  EXPECT_EQ(folded.member_signals,
            (std::map<std::string, std::string>{
                {"D", "data"}, {"E", "\xC3\xA9tat"}, {"X", "\\Ext\\"}, {"Z", "\\ext\\"}}));
  EXPECT_EQ(folded.issues, std::vector<std::string>{"Signal \\ext\\ is not declared in this HDL scope."});

  // An incomplete scope comes first; every member's issue follows in member order.
  const model::Module broken = scope_module({}, {}, false);
  // The module has no interface, so with the flag set each member fails, and the scope's own issue
  // does not cut the list short.
  const Bundle issues = resolve(Definition{"b", "bus", {member("A", "a"), member("B", "b")}},
                                broken, Language::sv, true, "");
  EXPECT_EQ(issues.issues, (std::vector<std::string>{
                               "The owning HDL scope is incomplete.",
                               "Member A does not identify one fixed interface port.",
                               "Member B does not identify one fixed interface port."}));
  EXPECT_FALSE(issues.complete);
  EXPECT_EQ(issues.member_signals.size(), 2u);
}

// The overload that takes a list must give the same bundles as one call for each definition, so a
// shortcut in the batch may not change any result.
TEST(BundleResolve, ManyAtOnceAsOneByOne) {
  // Enough names that the batch counts them once: the same bundles as one by one.
  std::vector<std::pair<std::string, std::string>> declarations;
  std::vector<std::string> ports;
  for (int i = 0; i < 60; ++i) {
    // The spelling differs on purpose: Sig here, sig in the members and SIG in the ports. They are
    // the same name in VHDL and different names in SystemVerilog, so the two languages take
    // different paths. Each seventh name, from Sig0 on, is a state and not a signal.
    declarations.push_back({"Sig" + std::to_string(i), i % 7 == 0 ? "state" : "signal"});
    // In VHDL this second declaration folds onto the first: Sig5 and sig5 make sig5 ambiguous. In
    // SystemVerilog it is the only one that matches the member sig5.
    if (i % 5 == 0) declarations.push_back({"sig" + std::to_string(i), "variable"});
    if (i % 3 == 0) ports.push_back("SIG" + std::to_string(i));
  }
  declarations.push_back({"\\Ext\\", "signal"});
  const model::Module module = scope_module(declarations, ports);
  std::vector<Definition> definitions;
  // Bundle b uses sig(9b) to sig(9b + 7): bundle 0 has sig0 to sig7 and bundle 5 has sig45 to
  // sig52. All lie below the sixty numbers declared above.
  for (int b = 0; b < 6; ++b) {
    Definition definition{"b" + std::to_string(b), "bus" + std::to_string(b), {}};
    for (int m = 0; m < 8; ++m)
      definition.members.push_back(member("M" + std::to_string(m), "sig" + std::to_string(b * 9 + m)));
    definitions.push_back(definition);
  }
  // The first of these is declared exactly so and the second differs in case, which covers names
  // that VHDL does not fold.
  definitions[0].members.push_back(member("X", "\\Ext\\"));
  definitions[0].members.push_back(member("Y", "\\ext\\"));
  for (const Language language : {Language::sv, Language::vhdl})
    for (const bool interface : {false, true}) {
      const std::vector<Bundle> batch = resolve(definitions, module, language, interface, "d");
      ASSERT_EQ(batch.size(), definitions.size());
      std::size_t issues = 0;
      for (std::size_t i = 0; i < definitions.size(); ++i) {
        // Compares whole bundles, including signals, source and the order of the issues, and not
        // just the issue count.
        EXPECT_EQ(batch[i], resolve(definitions[i], module, language, interface, "d"));
        issues += batch[i].issues.size();
      }
      // Guards against an empty comparison: if no definition had an issue, equal bundles would say
      // nothing about how issues are reported.
      EXPECT_GT(issues, 0u);
    }
}

// A scope is found only when exactly one module has that very span. Two modules at {20, 30} are
// refused like none at all, and {0, 9} and {1, 10} miss by one at either end.
TEST(BundleScope, OneModuleAtExactlyTheSpan) {
  std::vector<model::Module> modules(3);
  modules[0].span = {0, 10};
  modules[1].span = {20, 30};
  modules[2].span = {20, 30};
  const auto found = scope(modules, {0, 10});
  ASSERT_TRUE(found.ok());
  // The result points into the caller's vector and is no copy, so it is valid only as long as the
  // vector is not changed or destroyed.
  EXPECT_EQ(found.value(), &modules[0]);
  for (const source::Span span : {source::Span{20, 30}, source::Span{0, 9}, source::Span{1, 10}}) {
    const auto missing = scope(modules, span);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "The bundle's HDL scope changed. Select it again.");
  }

  model::Graphic view;
  view.kind = "structure";
  view.span = {20, 30};
  // A view is in scope when its span lies inside the bounds, with equal ends allowed: 20 to 30
  // fits itself, but not 21 to 30 or 20 to 29.
  EXPECT_TRUE(in_scope(view, 20, 30));
  EXPECT_TRUE(in_scope(view, 0, 40));
  EXPECT_FALSE(in_scope(view, 21, 30));
  EXPECT_FALSE(in_scope(view, 20, 29));
  // The bounds 0 to 40 accepted this span a moment ago, so the refusal below comes from the kind
  // alone.
  view.kind = "fsm";
  EXPECT_FALSE(in_scope(view, 0, 40));
}

// Bundles can be written straight to text or built as a JSON tree first. Both ways must give the
// same bytes, so a field added to one has to be added to the other in the same place.
TEST(BundleJson, TextAsTheTreeWritesIt) {
  Bundle full;
  // The quotes, backslashes and the accented letter, like the line break in the issues below, make
  // both writers deal with escaping.
  full.definition = {"b.1", "bus \"x\"", {member("\xC3\xA9", "a", "m1"), member("B", "\\b\\")}};
  // Z belongs to no member, so the map has to be written as it stands and not rebuilt from the
  // definition.
  full.member_signals = {{"\xC3\xA9", "a"}, {"B", "\\b\\"}, {"Z", "z"}};
  full.source = {"dir/d.sv", {12, 345}};
  full.issues = {"one", "two\n"};
  full.views = layout::views(value(R"({"bundles":[{"id":"b.1","views":{"structure":{"x":1,"fill":"#010203"},"a":{}}}]})"), "b.1").value();
  // An empty list, a bundle of defaults alone, and that bundle between two full ones, where
  // separators or state left over from the bundle before would show.
  const std::vector<std::vector<Bundle>> lists = {{}, {Bundle{}}, {full, Bundle{}, full}};
  for (const std::vector<Bundle>& list : lists) {
    std::string text;
    {
      // The inner block ends the writer's life before text is compared, so the result does not
      // depend on when the writer finishes its output.
      json::TextWriter writer(text);
      Bundle::write_list(writer, list);
    }
    EXPECT_EQ(text, json::to_string(Bundle::list_to_value(list)));
  }
}

}  // namespace
}  // namespace hdl_engine::bundles

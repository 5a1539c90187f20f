// The HDL Designer import commands through scripted dialogs, against projects written by hand:
// the replies as the headless ops answer them with their fields in order, the remembered
// project, and copies saved beside their archives without replacing anything.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/designer/copy/import.hpp"
#include "app/designer/copy/save.hpp"
#include "app/tests/designer_layout_support.hpp"
#include "app/tests/designer_project_support.hpp"
#include "desktop/designer/import_commands.hpp"
#include "desktop/tests/command_harness.hpp"
#include "desktop/tests/designer_drawing.hpp"
#include "engine/json/reader.hpp"
#include "engine/json/writer.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = hdl_engine::json;
namespace copy = hdl_app::designer::copy;
using hdl_app::designer::layout::testing::kComposite;
using hdl_app::designer::layout::testing::kMachine;
using hdl_app::designer::layout::testing::kStartStop;
using hdl_app::designer::layout::testing::state;
using hdl_app::designer::project::testing::TempTree;
using hdl_vorlen_desktop::testing::Harness;

using hdl_vorlen_desktop::testing::machine_drawing;

// The flat machine "sm" of m.sv with its two routes, and its module symbol "7".
const std::string kFlat = hdl_vorlen_desktop::testing::kStartStopBody + "(SymbolBody uid \"7\" shape (Rectangle xt \"0,0,100,50\"))\n";

// Two projects: "a" with the flat machine of m.sv, a composite machine of c.sv and a drawing of
// an entity that has no HDL; "b" with the flat machine only, under another project name.
struct Projects {
  // Holds the files of both projects. The commands are given paths into it, so it has to live as
  // long as they are used.
  TempTree tree;
  Projects() {
    // The same library name is mapped twice, once to the folder of sources and once to the folder
    // of drawings. That is how a drawing under lib/hds finds its source under lib/hdl.
    tree.write("a/a.hdp", "[hdl]\nlib = lib/hdl\n[hds]\nlib = lib/hds\n");
    tree.write("a/lib/hdl/m.sv", kStartStop);
    // Renames the module by replacing the eight characters "module m" with "module c", so that the
    // source declares the entity the drawing in folder "c" belongs to.
    tree.write("a/lib/hdl/c.sv", std::string(kMachine).replace(std::string(kMachine).find("module m"), 8, "module c"));
    tree.write("a/lib/hds/m/fsm.sm", machine_drawing("m", kFlat));
    tree.write("a/lib/hds/c/fsm.sm", machine_drawing("c", kComposite));
    // No source declares "gone". Its machine must still be listed, with a null source path and a
    // reason why it is unavailable.
    tree.write("a/lib/hds/gone/fsm.sm", machine_drawing("gone", "*2 (StateDiagram uid \"g\" children [" + state("g1", "IDLE") + "])"));
    // The library and design path are the same as in "a", so one request fits either project and
    // only the archive tells which of them was used.
    tree.write("b/b.hdp", "[hdl]\nlib = lib/hdl\n[hds]\nlib = lib/hds\n");
    tree.write("b/lib/hdl/m.sv", kStartStop);
    tree.write("b/lib/hds/m/fsm.sm", machine_drawing("m", kFlat));
  }
  std::string a() const { return tree.path("a/a.hdp"); }
  std::string b() const { return tree.path("b/b.hdp"); }
};

std::string text_of(const json::Value& value) { return json::to_string(value); }

// The reply's result parsed into a value tree, as text (keys ascending).
std::string tree_of(const std::string& reply) {
  // The reply is "ok " followed by JSON, so the text is read from its fourth character on.
  EXPECT_EQ(reply.rfind("ok ", 0), 0u) << reply.substr(0, 300);
  auto parsed = json::parse(std::string_view(reply).substr(3));
  EXPECT_TRUE(parsed.ok()) << reply.substr(0, 300);
  return parsed.ok() ? text_of(parsed.value()) : "";
}

// The keys of an object in the order the text has them.
std::vector<std::string> keys(const json::Value& content) {
  std::vector<std::string> out;
  for (const json::Member& m : content.as_object()) out.push_back(m.key);
  return out;
}

// Unlike tree_of, this keeps the members in the order they were written, which the checks on field
// order need.
json::Value content_of(const std::string& reply) {
  auto parsed = json::parse_content(std::string_view(reply).substr(3));
  EXPECT_TRUE(parsed.ok());
  return parsed.ok() ? std::move(parsed.value()) : json::Value::object();
}

// Returns a reference into the given value, which must therefore outlive it. A missing member
// throws, which the test framework reports as a failure of that test.
const json::Value& member(const json::Value& content, std::string_view key) {
  for (const json::Member& m : content.as_object())
    if (m.key == key) return m.value;
  throw std::runtime_error("no member " + std::string(key));
}

// The scale goes through the JSON writer, while the uid and design path are pasted in as they are
// and must not need escaping.
std::string prepare_args(const std::string& uid, double scale = 0.5, const std::string& design = "lib/hds/m/fsm.sm") {
  std::string out = R"({"library":"lib","designPath":")" + design + R"(","machineUid":")" + uid + R"(","worldScale":)";
  json::write(out, json::Value(scale));
  return out + "}";
}

// Queues the dialog's answer first, because the command asks for it while it runs. Calling the
// command with nothing queued stands for a cancelled dialog.
std::string open_project(Harness& h, const std::string& path) {
  h.shell.fake_dialogs.open_answers.push_back(std::optional<std::vector<std::string>>({path}));
  return h.call("open_designer_project");
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(DesignerCommands, RepliesAreTheHeadlessValuesWithTheirFieldsInOrder) {
  const Projects p;
  Harness h;
  const std::string opened = open_project(h, p.a());
  // Has to hold before the first recorded dialog is read.
  ASSERT_EQ(h.shell.fake_dialogs.shown_open.size(), 1u);
  const auto& dialog = h.shell.fake_dialogs.shown_open[0];
  EXPECT_EQ(dialog.title, "Import HDL Designer project");
  EXPECT_EQ(dialog.filter_name, "HDL Designer project");
  EXPECT_EQ(dialog.extensions, std::vector<std::string>{"hdp"});
  EXPECT_FALSE(dialog.multiple);

  auto inspection = copy::inspect_import(p.a());
  ASSERT_TRUE(inspection.ok()) << inspection.error();
  // The expected value comes from calling the import code directly. Both sides are compared with
  // sorted keys, so the order of fields is left to the checks that follow.
  EXPECT_EQ(tree_of(opened), text_of(copy::to_value(inspection.value())));

  const json::Value catalogue = content_of(opened);
  EXPECT_EQ(keys(catalogue), (std::vector<std::string>{"name", "choices", "warnings"}));
  const std::vector<std::string> plain{"kind",        "library", "design_path", "machine_uid", "name",
                                       "source_path", "states",  "unavailable"};
  std::vector<std::string> composite = plain;
  // Index 7 is the place of "unavailable", so "hierarchy" lands between "states" and it.
  composite.insert(composite.begin() + 7, "hierarchy");
  int with_hierarchy = 0, without_hierarchy = 0, without_source = 0;
  const auto& choices = member(catalogue, "choices").as_array();
  ASSERT_EQ(choices.size(), inspection.value().choices.size());
  for (std::size_t i = 0; i < choices.size(); ++i) {
    const json::Value& choice = choices[i];
    // A choice without a hierarchy leaves the key out altogether, whereas source_path and
    // unavailable are always present and may be null.
    if (inspection.value().choices[i].hierarchy) {
      ++with_hierarchy;
      EXPECT_EQ(keys(choice), composite);
      const json::Value& hierarchy = member(choice, "hierarchy");
      EXPECT_EQ(keys(hierarchy), (std::vector<std::string>{"root_machine", "source_state", "groups"}));
      for (const json::Value& group : member(hierarchy, "groups").as_array())
        EXPECT_EQ(keys(group), (std::vector<std::string>{"name", "members", "parent_machine"}));
    } else {
      ++without_hierarchy;
      EXPECT_EQ(keys(choice), plain) << member(choice, "machine_uid").as_string();
    }
    // The module symbol's uid is "7" in the drawing; a choice for a symbol carries the prefix
    // "shape:".
    if (member(choice, "machine_uid").as_string() == "shape:7") {
      EXPECT_TRUE(member(choice, "unavailable").is_null());
    }
    if (member(choice, "machine_uid").as_string() == "g") {
      ++without_source;
      EXPECT_TRUE(member(choice, "source_path").is_null());
      EXPECT_FALSE(member(choice, "unavailable").is_null());
    }
  }
  // These counts prove that each branch above was taken. Without them a catalogue lacking one kind
  // would pass unchecked.
  EXPECT_GE(without_hierarchy, 2);
  EXPECT_GE(with_hierarchy, 1);
  EXPECT_EQ(without_source, 1);

  // One uid is a state machine and the other a module symbol, so both kinds of preparation are
  // compared.
  for (const std::string uid : {"sm", "shape:7"}) {
    const std::string prepared = h.call("prepare_designer_import", prepare_args(uid));
    hdl_app::designer::layout::Request request;
    // The command's arguments hold no project path. The command takes it from the project
    // remembered by the earlier open, and the direct call has to be given the same one.
    request.path = p.a();
    request.library = "lib";
    request.design_path = "lib/hds/m/fsm.sm";
    request.machine_uid = uid;
    // Must equal the default scale of prepare_args, or the two results would differ.
    request.world_scale = 0.5;
    auto expected = copy::prepare_import(request);
    ASSERT_TRUE(expected.ok()) << expected.error();
    EXPECT_EQ(tree_of(prepared), text_of(copy::to_value(expected.value()))) << uid;
    const json::Value reply = content_of(prepared);
    EXPECT_EQ(keys(reply), (std::vector<std::string>{"shapes", "name", "language", "source_before", "source_after",
                                                     "edits", "state", "states", "routes", "archive"}));
    EXPECT_EQ(keys(member(reply, "archive")),
              (std::vector<std::string>{"version", "format", "source_path", "machine_uid", "world_scale", "world_origin",
                                        "project_document", "native_document", "retained"}));
    EXPECT_EQ(keys(member(member(reply, "archive"), "native_document")), (std::vector<std::string>{"path", "bytes"}));
    for (const json::Value& edit : member(reply, "edits").as_array()) {
      EXPECT_EQ(keys(edit), (std::vector<std::string>{"span", "text"}));
      EXPECT_EQ(keys(member(edit, "span")), (std::vector<std::string>{"start", "end"}));
    }
  }
}

// The world scale is passed on as given, and the Designer code's sentence comes back unchanged.
TEST(DesignerCommands, PrepareFailuresAreTheDesignerCodesText) {
  const Projects p;
  Harness h;
  open_project(h, p.a());
  // The machine and the symbol refuse a bad scale in different words. Seeing each one's own
  // sentence shows the command neither checks the scale itself nor rewrites the error.
  EXPECT_EQ(h.call("prepare_designer_import", prepare_args("sm", 0)),
            "error Provide a positive finite scale and finite world origin.");
  EXPECT_EQ(h.call("prepare_designer_import", prepare_args("shape:7", -2)),
            "error Provide a positive finite drawing scale and origin.");
}

TEST(DesignerCommands, OnlyASuccessfulInspectionIsRemembered) {
  const Projects p;
  Harness h;
  EXPECT_EQ(h.call("open_designer_project"), "ok null");  // cancelled
  EXPECT_EQ(h.call("prepare_designer_import", prepare_args("sm")), "error Select a Designer project first.");
  const std::string missing = p.tree.path("nowhere/x.hdp");
  // Choosing a file is not enough: its inspection fails here, so the next call must still find no
  // project selected.
  EXPECT_EQ(open_project(h, missing).rfind("error ", 0), 0u);
  EXPECT_EQ(h.call("prepare_designer_import", prepare_args("sm")), "error Select a Designer project first.");

  ASSERT_EQ(open_project(h, p.b()).rfind("ok {", 0), 0u);
  // With "b" remembered, neither a cancelled dialog nor a failed inspection may clear or replace
  // it.
  EXPECT_EQ(h.call("open_designer_project"), "ok null");
  EXPECT_EQ(open_project(h, missing).rfind("error ", 0), 0u);
  const json::Value reply = content_of(h.call("prepare_designer_import", prepare_args("sm")));
  // Both projects would accept this request, so the document's name in the archive is what shows
  // that "b" was used.
  EXPECT_EQ(member(member(member(reply, "archive"), "project_document"), "path").as_string(), "b.hdp");
  // The lock is held only by the temporary of this statement and released at its end. The next
  // line can therefore take it again without waiting for itself.
  ASSERT_TRUE(h.state.project.lock().has_value());
  EXPECT_EQ(**h.state.project.lock(), fs::path(p.b()));
}

TEST(DesignerCommands, BrokenSlotAnswersThePoisonedLock) {
  const Projects p;
  Harness h;
  try {
    // The exception has to leave the block while the lock is held, for that is what marks it as
    // broken. Locking and releasing normally would leave it usable.
    auto slot = h.state.project.lock();
    throw std::runtime_error("inside");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(h.call("prepare_designer_import", prepare_args("sm")), "error poisoned lock: another task failed inside");
  // Opening a valid project does not mend the slot; it needs the same lock and gives the same
  // answer.
  EXPECT_EQ(open_project(h, p.a()), "error poisoned lock: another task failed inside");
}

TEST(DesignerCommands, NonFiniteScaleAndOriginAreWrittenAsNull) {
  copy::PreparedCopy prepared;
  prepared.archive.world_scale = std::numeric_limits<double>::quiet_NaN();
  // JSON has no form for infinity or for the NaN above, so a writer that printed them would make
  // text no parser accepts.
  prepared.archive.world_origin = {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  std::string out;
  copy::write_json(out, prepared);
  EXPECT_NE(out.find(R"("world_scale":null,"world_origin":[null,null])"), std::string::npos) << out;
  auto parsed = json::parse(out);
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  // The text written directly and the tree built by to_value are two routes to one reply; this
  // keeps them in agreement.
  EXPECT_EQ(text_of(parsed.value()), text_of(copy::to_value(prepared)));
}

// A prepared copy of project "a" and the folder its copies go to.
struct Saving {
  // Members are built in the order declared. The folder's path is taken from this tree, so the
  // projects must come first.
  Projects p;
  Harness h;
  fs::path folder;
  json::Value prepared;
  Saving() : folder(p.tree.path("copies")) {
    fs::create_directories(folder);
    open_project(h, p.a());
    const std::string reply = h.call("prepare_designer_import", prepare_args("sm"));
    prepared = json::parse(std::string_view(reply).substr(3)).value();
  }
  // The keys come out sorted here and not in the reply's order; the archive's reader accepts them
  // either way.
  std::string archive_text() const { return text_of(*prepared.find("archive")); }
  // Without a path no answer is queued, so the dialog is cancelled unless the test has queued an
  // answer of its own beforehand.
  std::string save(const std::optional<std::string>& path, const std::string& archive) {
    if (path) h.shell.fake_dialogs.save_answers.push_back(std::optional<std::string>(*path));
    std::string args = R"({"name":"m.imported.sv","text":)";
    // The source has line breaks and may have quotes, so it is escaped into the arguments. The
    // archive is already JSON and is pasted in raw, which lets a test send text with a repeated
    // key.
    json::append_quoted(args, prepared.find("source_after")->as_string());
    return h.call("save_designer_copy", args + R"(,"archive":)" + archive + "}");
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename().string());
    // Directory order is unspecified, so the names are sorted before they are compared with a
    // list.
    std::sort(out.begin(), out.end());
    return out;
  }
};

// A chosen entry that is no local path answers the shell's own sentence; nothing is remembered
// or written.
TEST(DesignerCommands, ChoicesOffThisComputerAnswerTheShellsText) {
  Saving s;
  s.h.shell.fake_dialogs.open_answers.push_back(hdl_engine::Error{"The chosen file is not a local file."});
  EXPECT_EQ(s.h.call("open_designer_project"), "error The chosen file is not a local file.");
  // Saving has already opened project "a", and the failed choice must leave it remembered.
  EXPECT_EQ(**s.h.state.project.lock(), fs::path(s.p.a()));
  s.h.shell.fake_dialogs.save_answers.push_back(hdl_engine::Error{"The chosen file is not a local file."});
  // No path is passed because the queued error above is to be this dialog's answer.
  EXPECT_EQ(s.save(std::nullopt, s.archive_text()), "error The chosen file is not a local file.");
  EXPECT_EQ(s.names(), std::vector<std::string>{});
}

TEST(DesignerCommands, SavedCopyIsAnOpenFileWithItsArchive) {
  Saving s;
  const std::string path = (s.folder / "m.imported.sv").string();
  const std::string saved = s.save(path, s.archive_text());
  ASSERT_EQ(saved.rfind("ok {", 0), 0u) << saved;
  ASSERT_EQ(s.h.shell.fake_dialogs.shown_save.size(), 1u);
  const auto& dialog = s.h.shell.fake_dialogs.shown_save[0];
  EXPECT_EQ(dialog.title, "Save imported HDL copy");
  EXPECT_EQ(dialog.suggested_name, "m.imported.sv");
  EXPECT_EQ(dialog.filter_name, "HDL source");
  EXPECT_EQ(dialog.extensions, (std::vector<std::string>{"sv", "v", "vhd", "vhdl"}));

  const std::string text = s.prepared.find("source_after")->as_string();
  EXPECT_EQ(read_file(path), text);
  // The archive is a second file whose path is derived from the copy's own, so it is read back
  // from there.
  auto archive = copy::Archive::from_text(read_file(copy::archive_path(path)));
  ASSERT_TRUE(archive.ok()) << archive.error();
  const json::Value record = json::parse(std::string_view(saved).substr(3)).value();
  EXPECT_EQ(text_of(*record.find("designerArchive")), text_of(archive.value().to_value()));
  // Together with the line above, this shows that what was sent, what is on disk and what the
  // reply reports are the same archive.
  EXPECT_EQ(text_of(*record.find("designerArchive")), s.archive_text());
  EXPECT_EQ(record.find("text")->as_string(), text);

  // The ordinary save compares the file against the text just written.
  std::string args = R"({"id":)";
  // The id comes from the save's reply. That the ordinary save accepts it shows the copy was
  // registered as an open file.
  json::append_quoted(args, record.find("id")->as_string());
  EXPECT_EQ(s.h.call("save_hdl", args + R"(,"text":"-- edited\n"})"), "ok null");
  EXPECT_EQ(read_file(path), "-- edited\n");
  // The temporary stream closes at the end of this statement, so the new bytes are on disk before
  // the next call reads them.
  std::ofstream(path, std::ios::binary) << "changed outside";
  // The last saved text was "-- edited" and a line break, but the file now holds other bytes, so
  // the save is refused.
  EXPECT_EQ(s.h.call("save_hdl", args + R"(,"text":"again"})").rfind("error This file changed outside", 0), 0u);
}

TEST(DesignerCommands, CancelledOrRefusedSavesWriteNothing) {
  Saving s;
  EXPECT_EQ(s.save(std::nullopt, s.archive_text()), "ok null");
  EXPECT_EQ(s.names(), std::vector<std::string>{});

  const fs::path existing = s.folder / "taken.sv";
  std::ofstream(existing, std::ios::binary) << "keep me";
  EXPECT_EQ(s.save(existing.string(), s.archive_text()),
            "error Choose a new file name. Import saves a copy and never replaces existing HDL or retained Designer "
            "data.");
  EXPECT_EQ(read_file(existing), "keep me");
  // The refusal comes before anything is written: there is no archive beside the existing file
  // either.
  EXPECT_EQ(s.names(), std::vector<std::string>{"taken.sv"});
}

TEST(DesignerCommands, ArchiveIsReadFromTheCallsOwnText) {
  Saving s;
  const std::string path = (s.folder / "m.sv").string();
  std::string repeated = s.archive_text();
  // Inserted just after the opening brace, which gives the object two machine_uid members. A value
  // tree could not carry both, so the refusal shows that the command reads the archive from the
  // call's text.
  repeated.insert(1, R"("machine_uid":"other",)");
  const std::string refused = s.save(path, repeated);
  EXPECT_EQ(refused.rfind("error invalid args `archive` for command `save_designer_copy`: ", 0), 0u) << refused;
  EXPECT_NE(refused.find("duplicate field `machine_uid`"), std::string::npos) << refused;

  std::string missing = s.archive_text();
  // Renaming the key removes a required field and leaves its content under an unknown name; the
  // error names the missing field.
  missing.replace(missing.find(R"("retained":)"), std::string(R"("retained":)").size(), R"("kept":)");
  const std::string without = s.save(path, missing);
  EXPECT_EQ(without.rfind("error invalid args `archive` for command `save_designer_copy`: missing field `retained`", 0),
            0u)
      << without;
  EXPECT_TRUE(s.h.shell.fake_dialogs.shown_save.empty());  // refused before the dialog
  EXPECT_EQ(s.names(), std::vector<std::string>{});

  // The documents as [path, bytes] pairs, as the archive's reader takes them.
  json::Value pairs = *s.prepared.find("archive");
  for (const char* key : {"project_document", "native_document"}) {
    // This is a copy, because the set call below replaces the member it was taken from.
    const json::Value document = *pairs.find(key);
    json::Value pair = json::Value::array();
    pair.push(*document.find("path"));
    pair.push(*document.find("bytes"));
    pairs.set(key, std::move(pair));
  }
  // Each call in this test queues the same path, so an answer left over from a refused call still
  // names the same file.
  EXPECT_EQ(s.save(path, text_of(pairs)).rfind("ok {", 0), 0u);
  // The archive's name is the copy's full name, extension included, with a suffix: "m.sv" gives
  // "m.sv.zuzuzoviz-import.json".
  EXPECT_EQ(s.names(), (std::vector<std::string>{"m.sv", "m.sv.zuzuzoviz-import.json"}));
}

TEST(DesignerCommands, FailedRegistrationLeavesTheCopyOnDisk) {
  Saving s;
  try {
    // Breaks the lock on the open files, so the command can still write but cannot register what
    // it wrote.
    auto files = s.h.state.open_files.lock();
    throw std::runtime_error("inside");
  } catch (const std::runtime_error&) {
  }
  const std::string path = (s.folder / "m.imported.sv").string();
  // Both files are written before the registration is tried, so the error does not mean that
  // nothing was saved. Saving again under the same name would then be refused as an existing file.
  EXPECT_EQ(s.save(path, s.archive_text()), "error poisoned lock: another task failed inside");
  EXPECT_EQ(read_file(path), s.prepared.find("source_after")->as_string());
  EXPECT_TRUE(copy::Archive::from_text(read_file(copy::archive_path(path))).ok());
}

TEST(DesignerCommands, MemberTextIsTheLastMemberAsWritten) {
  using hdl_engine::json::member_text;
  // Blanks around the member's value are dropped, but those inside it stay: "[1, 2]" keeps its
  // space. The repeated "a" does not disturb the search for "b".
  EXPECT_EQ(member_text(R"({"a":1,"b": {"x":[1, 2]} ,"a":"z"})", "b"), R"({"x":[1, 2]})");
  // Of two members with one name the later counts, here "z" and not 1.
  EXPECT_EQ(member_text(R"({"a":1,"a":"z"})", "a"), R"("z")");
  EXPECT_EQ(member_text(R"({"a":1})", "b"), std::nullopt);
  // An array has no members, and so gives nothing, just like an object without the key.
  EXPECT_EQ(member_text(R"([1])", "a"), std::nullopt);
  EXPECT_EQ(member_text(R"({"a":)", "a"), std::nullopt);
  // The whole text has to be valid JSON. The member itself is complete here, yet the trailing "x"
  // means no answer, as does the trailing comma in the next case.
  EXPECT_EQ(member_text(R"({"a":1} x)", "a"), std::nullopt);
  EXPECT_EQ(member_text(R"({"a":1,})", "a"), std::nullopt);
  EXPECT_EQ(member_text("", "a"), std::nullopt);
}

}  // namespace

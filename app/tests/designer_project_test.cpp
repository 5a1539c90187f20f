// Designer project files: the settings grammar, path values resolved inside the project
// directory, project-relative names, the bounded reader and the inspection's top level.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core.hpp"
#include "app/designer/project.hpp"
#include "app/designer/project_paths.hpp"
#include "app/tests/designer_project_support.hpp"
#include "engine/json/writer.hpp"

namespace hdl_app::designer::project {
namespace {

using testing::TempTree;

// The settings as "section/key=value@line" lines, or the error.
std::string settings_of(const std::string& bytes) {
  // A failure replaces the whole result, so an expected error also says that no settings are
  // returned from the valid lines before it.
  auto settings = read_settings(bytes);
  if (!settings) return settings.error();
  std::string out;
  // The line number is where the setting starts. A continued value contains newlines itself, so
  // one setting can take up several lines of this text.
  for (const Setting& s : settings.value())
    out += s.section + "/" + s.key + "=" + s.value + "@" + std::to_string(s.line) + "\n";
  return out;
}

// Each case pairs raw file bytes with the exact listing or error. Lines are counted from 1 over
// everything, blank lines and comments included. A file must have a setting under [hdl] or [hds],
// spelled in lower case, or it is refused even if it parses.
TEST(DesignerProject, SettingsGrammar) {
  const std::pair<std::string, std::string> cases[] = {
      {"\xEF\xBB\xBF\xEF\xBB\xBF[hdl]\nlib = x\n", "hdl/lib=x@2\n"},
      // Blank and comment lines count.
      {"# note\n\n  ; more\nlib = x\n[hdl]\nlib = y\n", "Invalid Designer project setting at line 4"},
      {"[hdl]\nlib = x\n[]\nlib = y\n", "Invalid Designer project setting at line 3"},
      // A blank header leaves no section until the next one.
      {"[hdl]\na = 1\n[ \t]\n\nb = 2\n[hds]\nc = 3\n", "Invalid Designer project setting at line 5"},
      {"[ ]\n[hdl]\na = 1", "hdl/a=1@3\n"},
      {"[hdl]\nlib =\n", "hdl/lib=@2\n"},
      {"[hdl]\n ; lib = x\n\t# lib = y\nlib = a;b # c\n", "hdl/lib=a;b # c@4\n"},
      {"[ModelSim]\nwork = x\n[Libero]\n", "Designer project has no HDL or design library settings"},
      {"[HDL]\nlib = x\n", "Designer project has no HDL or design library settings"},
      {"", "Designer project has no HDL or design library settings"},
      {"[hdl]\r\nlib = a=b\r\n[ hds ]\r\nlib=c\r\n[other]\nlib = d", "hdl/lib=a=b@2\nhds/lib=c@4\nother/lib=d@6\n"},
      {"[hdl]\nlib = x\nno equals here\n", "Invalid Designer project setting at line 3"},
      // Outside the library sections a line without "=" continues the setting before it.
      {"[hdl]\nlib = x\n[project]\nproject_description = Traffic lights,\n  two roads\n\n; note\n(lab 3)\nk = v\n",
       "hdl/lib=x@2\nproject/project_description=Traffic lights,\ntwo roads\n(lab 3)@4\nproject/k=v@9\n"},
      {"[project]\nd = a\n[hds]\nlib = x\ncontinued\n", "Invalid Designer project setting at line 5"},
      {"[project]\nd = a\n[hdl]\ncontinued\n", "Invalid Designer project setting at line 4"},
      {"[project]\nd = a\n[ ]\ncontinued\n[hdl]\nlib = x\n", "Invalid Designer project setting at line 4"},
      {"[project]\nno setting before\n[hdl]\nlib = x\n", "Invalid Designer project setting at line 2"},
      {"[project]\nd = a\n[other]\ncontinued\n[hdl]\nlib = x\n", "Invalid Designer project setting at line 4"},
      {"[hdl]\n = x\n", "Invalid Designer project setting at line 2"},
      {"[hdl]\n[\n", "Invalid Designer project setting at line 2"},
      {"[a=b]\nk=v\n[hdl]\nk = v\nk = w\n", "a=b/k=v@2\nhdl/k=v@4\nhdl/k=w@5\n"},
      {"[hdl]\nlib = \xFF\n", "Designer project settings require an explicit legacy text encoding"},
      // Unicode blanks are trimmed too (U+00A0, U+3000).
      {"[hdl]\n\xC2\xA0lib\xE3\x80\x80= x\xC2\xA0\n", "hdl/lib=x@2\n"},
  };
  // The input is printed on failure because the cases have no names of their own.
  for (const auto& [bytes, expected] : cases) EXPECT_EQ(settings_of(bytes), expected) << bytes;
}

// A project directory "proj" beside "proj2" and "elsewhere", with directories to resolve to.
class ProjectPaths : public ::testing::Test {
 protected:
  // Everything the resolution cases refer to must exist here, since a value that leads to nothing
  // is reported as missing, not as resolved.
  void SetUp() override {
    tree_.directory("proj/demo/hdl");
    tree_.directory("proj/demo/hds");
    tree_.directory("proj/Mixed/Inner");
    // Twin and TWIN differ only in case, so this fixture needs a case-sensitive file system; on
    // another the two would be one directory and "twin" could not be ambiguous.
    tree_.directory("proj/Twin");
    tree_.directory("proj/TWIN");
    tree_.directory("proj/with blank");
    tree_.directory("proj/b\xFF");
    // Its full path begins with the characters of the project's path, which would fool a
    // containment check done on plain strings.
    tree_.directory("proj2");
    tree_.directory("elsewhere");
    tree_.link("proj/out", "../elsewhere");
    tree_.link("proj/sibling", "../proj2");
    // The link has a plain name but leads to a directory whose name is not valid UTF-8. The
    // encoding check therefore has to look at the resolved path, not just at the value in the
    // setting.
    tree_.link("proj/enc", "b\xFF");
    // A link to the project itself: "here/demo" must be reported as "demo", the path after
    // following links.
    tree_.link("proj/here", ".");
  }
  std::string project() const { return tree_.path("proj"); }
  // Only the value varies. Section, key and line are fixed placeholders, and the section is
  // checked to come back unchanged.
  PathResolution resolve(const std::string& value) const {
    return resolve_path(Setting{"shared", "k", value, 1}, project());
  }

  TempTree tree_;
};

TEST_F(ProjectPaths, Resolution) {
  // An empty path and no path are different answers: "" is the project directory itself, nullopt
  // means there is no path to report.
  struct Case {
    std::string value;
    std::string status;
    std::optional<std::string> path;
  };
  // Leaving the project counts at every step: "$HDS_PROJECT_DIR/demo/../../proj" ends back inside
  // but is external for having gone above. Backslashes in a value separate directories. The
  // variable is accepted only as a whole first component, and any other "$" or "%" leaves the
  // value unresolved. An exact name wins over a case-insensitive one, so "Twin" resolves although
  // TWIN is there, while "twin" fits both and is ambiguous.
  const Case cases[] = {
      {"$HDS_PROJECT_DIR", "resolved", ""},
      {"${HDS_PROJECT_DIR}//demo/hdl/", "resolved", "demo/hdl"},
      {"$HDS_PROJECT_DIR\\demo\\hds", "resolved", "demo/hds"},
      {"demo/hdl", "resolved", "demo/hdl"},
      {"./demo/./hdl/.", "resolved", "demo/hdl"},
      {"demo/hdl/../hds", "resolved", "demo/hds"},
      {"\"$HDS_PROJECT_DIR/with blank\"", "resolved", "with blank"},
      {"  \"with blank\"  ", "resolved", "with blank"},
      {"here/demo", "resolved", "demo"},
      {"$HDS_PROJECT_DIR/..", "external", std::nullopt},
      {"$HDS_PROJECT_DIR/demo/../../proj", "external", std::nullopt},
      {"demo/..", "resolved", ""},
      {"demo/../..", "external", std::nullopt},
      {"$HDS_PROJECT_DIR/a$b", "unresolved-variable", std::nullopt},
      {"$HDS_PROJECT_DIRX/demo", "unresolved-variable", std::nullopt},
      {"${HDS_PROJECT_DIR}x", "unresolved-variable", std::nullopt},
      {"%HOME%/x", "unresolved-variable", std::nullopt},
      {"demo/100%", "unresolved-variable", std::nullopt},
      {"C:\\designs", "external", std::nullopt},
      {"c:", "external", std::nullopt},
      {"\\\\server\\share", "external", std::nullopt},
      {"/", "external", std::nullopt},
      {"", "missing", std::nullopt},
      {"\"\"", "missing", std::nullopt},
      {"\"", "missing", std::nullopt},
      {"demo/none", "missing", std::nullopt},
      {"mixed/inner", "case-adjusted", "Mixed/Inner"},
      {"Mixed/inner", "case-adjusted", "Mixed/Inner"},
      {"twin", "ambiguous", std::nullopt},
      {"Twin", "resolved", "Twin"},
      {"out", "external", std::nullopt},
      // Component-wise containment: ".../proj2" does not lie inside ".../proj".
      {"sibling", "external", std::nullopt},
      {"enc", "unsupported-path-encoding", std::nullopt},
  };
  for (const Case& c : cases) {
    const PathResolution r = resolve(c.value);
    EXPECT_EQ(r.status, c.status) << c.value;
    EXPECT_EQ(r.path, c.path) << c.value;
    // The value is echoed exactly as written, with its quotes and blanks, even where resolving had
    // to strip them.
    EXPECT_EQ(r.requested, c.value);
    EXPECT_EQ(r.section, "shared");
  }
}

// The test creates none of these paths; the result follows from the two strings.
TEST(DesignerProject, ProjectRelativeKeepsNamesAsOnDisk) {
  // A backslash here is part of a name on disk and stays. That is the opposite of a setting value,
  // where it separates directories.
  EXPECT_EQ(project_relative("/p/proj/a\\b.sm", "/p/proj").value(), "a\\b.sm");
  EXPECT_EQ(project_relative("/p/proj/x/y.sv", "/p/proj").value(), "x/y.sv");
  EXPECT_EQ(project_relative("/p/proj", "/p/proj").value(), "");
  // The root already ends in a slash, so cutting off its length plus one more character would lose
  // the "p".
  EXPECT_EQ(project_relative("/p/proj/x", "/").value(), "p/proj/x");
  EXPECT_EQ(project_relative("/p/proj2/x", "/p/proj").error(), "Path is outside the selected project");
  // A parent of the project is outside it, just as a sibling with a longer name is.
  EXPECT_EQ(project_relative("/p", "/p/proj").error(), "Path is outside the selected project");
  EXPECT_EQ(project_relative("/p/proj/\xFE", "/p/proj").error(),
            "Project path requires an explicit legacy text encoding");
}

TEST(DesignerProject, PathsCompareByComponents) {
  // As strings "-" sorts before "/"; as components "a" comes before "a-c".
  EXPECT_TRUE(paths::less("/p/a/x.sv", "/p/a-c/y.sv"));
  // The reverse of the pair above, so an ordering that answered true both ways would be caught.
  EXPECT_FALSE(paths::less("/p/a-c/y.sv", "/p/a/x.sv"));
  // A directory sorts before what it contains.
  EXPECT_TRUE(paths::less("/p/a", "/p/a/b"));
  // A path is not less than itself. Sorting with this comparison depends on that strictness.
  EXPECT_FALSE(paths::less("/p/a", "/p/a"));
  // Containment includes the directory itself, which is what lets a setting name the project
  // directory.
  EXPECT_TRUE(paths::inside("/p/proj", "/p/proj"));
  EXPECT_FALSE(paths::inside("/p/proj2", "/p/proj"));
  EXPECT_TRUE(paths::inside("/anything", "/"));
}

// Only the part after the last dot of the last component counts, so "dir.d/noext" has none. A name
// such as ".v" does give "v", where std::filesystem would see a dot file without an extension.
// Bytes that are not UTF-8 yield an empty extension, not an error.
TEST(DesignerProject, LowerExtension) {
  const std::pair<std::string, std::string> cases[] = {
      {"lib/UPPER.VHD", "vhd"}, {"a.b.Sv", "sv"}, {"noext", ""}, {"dir.d/noext", ""},
      {"a.", ""},               {".v", "v"},      {"a.\xFF", ""}, {"x.vHdL", "vhdl"},
  };
  for (const auto& [path, extension] : cases) EXPECT_EQ(lower_extension(path), extension) << path;
}

TEST(DesignerProject, BoundedReaderSharesItsBudget) {
  TempTree tree;
  tree.write("ten", "0123456789");
  // The reader takes the budget by reference and subtracts what it reads: 25 - 10 - 10 leaves 5,
  // too little for the ten bytes of a third read.
  std::uint64_t budget = 25;
  EXPECT_EQ(read_bounded(tree.path("ten"), budget).value(), "0123456789");
  EXPECT_EQ(read_bounded(tree.path("ten"), budget).value(), "0123456789");
  EXPECT_EQ(budget, 5u);
  EXPECT_EQ(read_bounded(tree.path("ten"), budget).error(),
            "Designer project exceeds the file or total byte reader limit");
  // A refused read leaves the budget as it was, so a smaller file can still be read afterwards.
  EXPECT_EQ(budget, 5u);
  EXPECT_EQ(read_bounded(tree.path("none"), budget).error(), "No such file or directory (os error 2)");
  // A FIFO nobody writes to is refused at once rather than waited on.
  tree.fifo("pipe.hdp");
  EXPECT_EQ(read_bounded(tree.path("pipe.hdp"), budget).error(), "The path is not a regular file.");
  // The project file itself goes through the same refusal, so naming a FIFO as the project does
  // not hang the inspection.
  EXPECT_EQ(inspect(tree.path("pipe.hdp")).error(), "The path is not a regular file.");
  // A device that would deliver bytes without end has to be turned away for its type before any
  // reading starts.
  EXPECT_EQ(read_bounded("/dev/zero", budget).error(), "The path is not a regular file.");
}

TEST(DesignerProject, ProjectFileLimit) {
  TempTree tree;
  // Ends in "#", so the padding added below is one long comment and the settings stay valid at any
  // size.
  const std::string head = "[hdl]\nlib = lib\n#";
  // Head, padding and the final newline add up to exactly the limit. The second file has one more
  // "x" and is one byte over.
  tree.write("p/exact.hdp", head + std::string(project_file_limit - head.size() - 1, 'x') + "\n");
  tree.write("p/over.hdp", head + std::string(project_file_limit - head.size(), 'x') + "\n");
  auto exact = inspect(tree.path("p/exact.hdp"));
  ASSERT_TRUE(exact.ok()) << exact.error();
  EXPECT_EQ(exact.value().byte_count, project_file_limit);
  // The project directory is the one holding the file, so its relative path is just the file name.
  EXPECT_EQ(exact.value().project_path, "exact.hdp");
  EXPECT_EQ(inspect(tree.path("p/over.hdp")).error(), "Designer project exceeds the file or total byte reader limit");
}

// Each failure of the top-level call comes back as an error text and no partial inspection. Each
// file has one thing wrong with it, so the message expected for it cannot come from another check.
TEST(DesignerProject, InspectionFailures) {
  TempTree tree;
  tree.write("p/legacy.hdp", "[hdl]\nlib = caf\xE9\n");
  tree.write("p/tools.hdp", "[ModelSim]\nwork = x\n");
  tree.write("p/bad.hdp", "[hdl]\n\nlib\n");
  // The contents are valid here; the file name alone is not UTF-8, and that is enough to refuse
  // the project because its path could not be reported.
  tree.write("p/\xFF.hdp", "[hdl]\nlib = lib\n");
  EXPECT_EQ(inspect(tree.path("p/legacy.hdp")).error(), "Designer project settings require an explicit legacy text encoding");
  EXPECT_EQ(inspect(tree.path("p/tools.hdp")).error(), "Designer project has no HDL or design library settings");
  EXPECT_EQ(inspect(tree.path("p/bad.hdp")).error(), "Invalid Designer project setting at line 3");
  EXPECT_EQ(inspect(tree.path("p/\xFF.hdp")).error(), "Project path requires an explicit legacy text encoding");
  EXPECT_EQ(inspect(tree.path("p/none.hdp")).error(), "No such file or directory (os error 2)");
  // A directory gets the system's own message, unlike a FIFO or device, which is reported as not a
  // regular file.
  EXPECT_EQ(inspect(tree.path("p")).error(), "Is a directory (os error 21)");
}

TEST(DesignerProject, ExampleProjectThroughTheCore) {
  TempTree tree;
  // Both directories exist but are empty, which makes the library complete with no sources or
  // designs. Without them the roots would be missing.
  tree.directory("proj/demo/hdl");
  tree.directory("proj/demo/hds");
  tree.write("proj/demo.hdp",
             "; written by hand\n"
             "[hdl]\n"
             "demo = $HDS_PROJECT_DIR/demo/hdl\n"
             "[hds]\n"
             "demo = \"$HDS_PROJECT_DIR\\demo\\hds\"\n"
             "[shared]\n"
             "outside = ../elsewhere\n"
             "home = %HOME%/x\n");
  ApplicationCore core;
  const std::string path = tree.path("proj/demo.hdp");
  // The path is put into the JSON without escaping, which works as long as the temporary
  // directory's name has no quote or backslash.
  const std::string reply = core.request(R"({"op":"designer-project-inspect","path":")" + path + "\"}");
  // Settings from [hdl] and [hds] become library roots, those from [shared] become references, and
  // all four appear again under settings in file order. "../elsewhere" is external although the
  // test never creates it, so lying outside is reported ahead of not existing.
  EXPECT_EQ(reply,
            R"({"ok":true,"result":{"byte_count":146,"hdl_binding":"inspected-not-converted","libraries":[)"
            R"({"designs":[],"name":"demo","roots":[)"
            R"({"key":"demo","path":"demo/hdl","requested":"$HDS_PROJECT_DIR/demo/hdl","section":"hdl","status":"resolved"},)"
            R"({"key":"demo","path":"demo/hds","requested":"\"$HDS_PROJECT_DIR\\demo\\hds\"","section":"hds","status":"resolved"}],)"
            R"("scan_errors":[],"source_inventory_complete":true,"sources":[]}],"project_path":"demo.hdp","references":[)"
            R"({"key":"outside","path":null,"requested":"../elsewhere","section":"shared","status":"external"},)"
            R"({"key":"home","path":null,"requested":"%HOME%/x","section":"shared","status":"unresolved-variable"}],)"
            R"("settings":[{"key":"demo","line":3,"section":"hdl","value":"$HDS_PROJECT_DIR/demo/hdl"},)"
            R"({"key":"demo","line":5,"section":"hds","value":"\"$HDS_PROJECT_DIR\\demo\\hds\""},)"
            R"({"key":"outside","line":7,"section":"shared","value":"../elsewhere"},)"
            R"({"key":"home","line":8,"section":"shared","value":"%HOME%/x"}]}})");
  // A failed inspection is an ordinary reply with "ok" false. The expected text needs the x
  // delimiter because it contains a closing parenthesis followed by a quote, which would end a
  // plain raw string.
  EXPECT_EQ(core.request(R"({"op":"designer-project-inspect","path":")" + tree.path("proj/none.hdp") + "\"}"),
            R"x({"error":"No such file or directory (os error 2)","ok":false})x");
}

}  // namespace
}  // namespace hdl_app::designer::project

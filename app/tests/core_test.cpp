// The application request handler and file analysis.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "app/core.hpp"
#include "app/files.hpp"
#include "app/tests/designer_project_support.hpp"

namespace hdl_app {
namespace {

// Replies are compared as text, so key order, the order of the capability names and the absence of
// blanks are all part of what is pinned. The adjacent raw strings join into one line with nothing
// between them.
constexpr std::string_view kAppInfo =
    R"({"ok":true,"result":{"capabilities":["source-edits","incremental-analysis","source-derived-graphics",)"
    R"("local-quick-simulation","local-rtl-simulation-v1","local-vhdl-simulation-v1","local-behavior-model-v1",)"
    R"("source-module-symbol-presentation-v1","hdl-designer-inspection","hdl-designer-project-inspection",)"
    R"("hdl-designer-fsm-layout-preparation","hdl-designer-fsm-hierarchy-binding"],"headless":true,)"
    R"("protocol":1,"version":"0.1.0"}})";

// The rows also pin which fault is reported first. For designer-import-save-copy it is the path,
// then the text, then the archive: an empty text counts as provided, so that row gets past it and
// fails on the absent archive. An empty path is likewise a path, and reaches the file system,
// which answers with error 2. A number, null or list as path gets the same sentence as no path.
TEST(ApplicationCore, AnswersItsOwnOperations) {
  ApplicationCore core;
  const std::pair<std::string, std::string> cases[] = {
      {R"({"op":"app-info"})", std::string(kAppInfo)},
      {R"({"op":"app-info","extra":[1,{"x":2}]})", std::string(kAppInfo)},
      {R"({"op":"x","op":"app-info"})", std::string(kAppInfo)},
      // Escapes in the key or the op, the op after members that hold brackets, quotes and
      // backslashes in their strings, blanks around everything.
      {R"({"o\u0070":"app-info"})", std::string(kAppInfo)},
      {R"({"op":"app\u002dinfo"})", std::string(kAppInfo)},
      {R"({"text":"\"}{\"op\":\"open\"\\","x":{"op":"open","y":["]",{}]},"op":"app-info"})",
       std::string(kAppInfo)},
      {" \r\n\t{ \"op\" :\t\"app-info\" , \"x\" : [ ] } \n", std::string(kAppInfo)},
      {R"({"op":"designer-inspect"})", R"({"error":"Provide a local Designer document path","ok":false})"},
      {R"({"op":"designer-inspect","path":7})", R"({"error":"Provide a local Designer document path","ok":false})"},
      {R"({"op":"designer-inspect","path":null})", R"({"error":"Provide a local Designer document path","ok":false})"},
      {R"({"op":"designer-import-inspect"})", R"({"error":"Provide a local Designer project path","ok":false})"},
      {R"({"op":"designer-project-inspect","path":[]})", R"({"error":"Provide a local Designer project path","ok":false})"},
      {R"({"op":"designer-import-save-copy"})", R"({"error":"Choose a new HDL file path.","ok":false})"},
      {R"({"op":"designer-import-save-copy","path":"a.sv"})", R"({"error":"Provide the edited HDL source.","ok":false})"},
      {R"({"op":"designer-import-save-copy","path":"a.sv","text":""})",
       R"({"error":"invalid type: null, expected struct Archive","ok":false})"},
      {R"({"op":"designer-inspect","path":""})",
       R"x({"error":"No such file or directory (os error 2)","ok":false})x"},
      {R"({"op":"quick-simulate"})", R"({"error":"missing field `source`","ok":false})"},
      {R"({"op":"vhdl-simulate"})", R"({"error":"missing field `architecture`","ok":false})"},
      {R"({"op":"vhdl-simulation-plan","architecture":"rtl"})", R"({"error":"missing field `source`","ok":false})"},
      {R"({"op":"behavior-model"})", R"({"error":"missing field `program`","ok":false})"},
  };
  // One core answers the whole table, so a refused request must leave it able to answer the next.
  // EXPECT lets the later rows run after a mismatch, and the request is printed to tell which row
  // failed.
  for (const auto& [request, reply] : cases) EXPECT_EQ(core.request(request), reply) << request;
}

TEST(ApplicationCore, HandsEverythingElseToTheEngineAsReceived) {
  ApplicationCore core;
  // A second engine serves as the reference. It starts as fresh as the core's own and is given the
  // same requests in the same order, so a reply that depends on earlier requests would still
  // match.
  hdl_engine::Workspace engine;
  // Each of these reaches the engine unchanged; the engine's own reply is the answer.
  const std::string forwarded[] = {
      R"({"op":"App-Info"})", R"({"op":5})", "{}", "[]", R"("app-info")", "not json", "",
      R"({"op":"capabilities"})", R"( {"op":"project_version"} )",
      // Only a whole object whose last "op" at the top names an application operation is one.
      R"({"op":"app-info","op":"capabilities"})", R"({"op":"app-info",})", R"({"op":"app-info"} x)",
      R"({"op":"app-info")", R"({"x":{"op":"app-info"}})", R"({"op":["app-info"]})",
      R"({"text":"{\"op\":\"app-info\"}"})", R"({"op":"app-info","x":01})",
      R"({"op":"app-info","x":"\u12"})", R"({"op":"app-info"]})", R"({"op" "app-info"})",
      R"({"op":"app-info" "x"})", R"([{"op":"app-info"}])", "\xEF\xBB\xBF{\"op\":\"app-info\"}",
  };
  for (const std::string& request : forwarded) {
    EXPECT_EQ(core.request(request), engine.dispatch(request)) << request;
  }
  // The loop compares two live replies and would pass if both changed together. This literal fixes
  // one of them: the missing field is noticed at the closing brace, the second byte of "{}".
  EXPECT_EQ(core.request("{}"), R"({"error":"missing field `op` at line 1 column 2","ok":false})");
}

// What follows the last dot of the file name decides, in either case: "x.sv.bak" is judged by
// "bak", and "dir.vhd/x.v" by "v" because a dot in a folder name does not count. A name that
// starts with its one dot, such as ".sv", has no extension, and neither does one that ends in a
// dot.
TEST(ApplicationCore, LanguageByExtension) {
  using hdl_engine::lexer::Language;
  const std::pair<std::string, std::optional<Language>> cases[] = {
      {"a.sv", Language::sv},      {"Top.SV", Language::sv},      {"dir.vhd/x.v", Language::sv},
      {"x.vh", Language::sv},      {"x.SVH", Language::sv},       {"x.vhd", Language::vhdl},
      {"x.VHDL", Language::vhdl},  {"notes.txt", std::nullopt},   {"Makefile", std::nullopt},
      {".sv", std::nullopt},       {"x.", std::nullopt},          {"x.sv.bak", std::nullopt},
  };
  for (const auto& [path, language] : cases) EXPECT_EQ(language_of(path), language) << path;
}

TEST(ApplicationCore, AnalyzeFileChecksTheFileBeforeItsName) {
  // This name would also be refused for its extension. Getting the system's sentence shows that
  // the file is looked at first.
  auto missing = analyze_file("/nonexistent/dir/file.txt");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");

  const designer::project::testing::TempTree tree;
  const std::string dir = tree.root() + "/";
  // The stream is a temporary, closed at the end of its statement, so the bytes are on disk before
  // the path is returned and the file can be written inside the argument of the call that reads
  // it. Binary mode keeps the bytes as given.
  auto write = [&](const std::string& name, std::string_view bytes) {
    std::ofstream(dir + name, std::ios::binary) << bytes;
    return dir + name;
  };
  // The content is valid Verilog, so the name alone causes the refusal.
  EXPECT_EQ(analyze_file(write("notes.txt", "module m; endmodule\n")).error(),
            "Expected a VHDL, Verilog or SystemVerilog source file");
  // The byte E9 opens a three-byte UTF-8 sequence, but a newline follows it, so decoding must fail
  // even though the byte sits in a comment.
  EXPECT_EQ(analyze_file(write("latin1.sv", "// caf\xE9\n")).error(), "stream did not contain valid UTF-8");
  auto snapshot = analyze_file(write("Top.SV", "module m; endmodule\n"));
  ASSERT_TRUE(snapshot.ok()) << snapshot.error();
  ASSERT_NE(snapshot.value().find("language"), nullptr);
  EXPECT_EQ(snapshot.value().find("language")->as_string(), "sv");

  // The line the shell prints is the tree's text, whether it leaves whole or in pieces.
  const std::string top = write("top.sv", "module m(input a, output y);\n  assign y = \"\\t\";\nendmodule\n");
  auto line = analyze_file_text(top);
  ASSERT_TRUE(line.ok()) << line.error();
  EXPECT_EQ(line.value(), hdl_engine::json::to_string(analyze_file(top).value()));
  std::string pieces;
  const hdl_engine::json::Spill spill = [&](std::string& piece) {
    pieces += piece;
    piece.clear();
  };
  EXPECT_EQ(analyze_file_text(top, &spill).value(), line.value());
  EXPECT_EQ(analyze_file_text("/nonexistent/x.sv", &spill).error(), "No such file or directory (os error 2)");
}

TEST(ApplicationCore, InspectsDesignerDocuments) {
  ApplicationCore core;
  const designer::project::testing::TempTree tree;
  const std::string dir = tree.root() + "/";
  auto write = [&](const std::string& name, std::string_view bytes) {
    std::ofstream(dir + name, std::ios::binary) << bytes;
    return dir + name;
  };
  const std::string fifo = dir + "pipe";
  ::unlink(fifo.c_str());
  // mkfifo fails when the name already exists, hence the unlink before it. The test stops here on
  // failure, since without the pipe its row below would be asking about a missing file.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The path is pasted into the JSON without escaping, so the names used here must hold no quotes,
  // backslashes or control characters.
  auto request = [&](const std::string& path) {
    return core.request(R"({"op":"designer-inspect","path":")" + path + R"("})");
  };
  auto error = [](std::string_view text) { return R"({"error":")" + std::string(text) + R"(","ok":false})"; };
  // The write calls run while the table is being built, so the files exist before the first
  // request. In broken.sm the first line takes bytes 0 to 24 with its newline and the second 25 to
  // 33; two blanks follow, which puts the bracket at byte 36. Bytes count from zero, lines and
  // columns from one.
  const std::pair<std::string, std::string> cases[] = {
      {dir + "missing.sm", error("No such file or directory (os error 2)")},
      {dir, error("Is a directory (os error 21)")},
      // Answered at once: opening does not wait for a writer.
      {fifo, error("The path is not a regular file.")},
      {"/dev/null", error("The path is not a regular file.")},
      {write("broken.sm", "DocumentHdrVersion \"5.1\"\nmodel (A\n  ]"),
       error("Unexpected closing delimiter at byte 36 (line 3, column 3)")},
      {write("no-header.sm", "model (StateMachine)"), error("Missing Designer document header")},
      {write("no-model.sm", "DocumentHdrVersion \"5.1\""), error("Missing Designer document model")},
      {write("atom-model.sm", "DocumentHdrVersion \"5.1\" model StateMachine"), error("Missing Designer document model")},
  };
  for (const auto& [path, reply] : cases) EXPECT_EQ(request(path), reply) << path;
  const std::string reply = request(write("small.sm", "DocumentHdrVersion \"5.1\" model (StateMachine)"));
  // Only the start of the reply is compared, up to a key whose value is left open. The 45 bytes
  // are 24 for the header and its version, one blank, six for "model " and 14 for
  // "(StateMachine)".
  const std::string start = R"({"ok":true,"result":{"ambiguous_references":[],"byte_count":45,"coordinate_system")";
  // substr stops at the end of a shorter reply, so an error answer shows up as a mismatch and does
  // not throw.
  EXPECT_EQ(reply.substr(0, start.size()), start);
  ::unlink(fifo.c_str());
}

}  // namespace
}  // namespace hdl_app

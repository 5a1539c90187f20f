// The program run end to end through pipes: its command line and its headless loop.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/core.hpp"
#include "desktop/tests/program_support.hpp"

namespace {

using hdl_vorlen_desktop::testing::Outcome;
using hdl_vorlen_desktop::testing::run;

TEST(Program, CommandLine) {
  const std::string usage = "Usage: --headless [--analyze FILE | --update-location]\n";
  struct Case {
    std::vector<std::string> args;
    std::string out, err;
    int code;
  };
  const Case cases[] = {
      {{"--version"}, "HDL Vorlen 0.1.8\n", "", 0},
      {{"--version", "--headless"}, "", "Unknown arguments\n", 2},
      {{"--Headless"}, "", "Unknown arguments\n", 2},
      {{"--headless=1"}, "", "Unknown arguments\n", 2},
      {{"-h"}, "", "Unknown arguments\n", 2},
      {{"--help"}, "", "Unknown arguments\n", 2},
      {{"--headless", "--version"}, "", usage, 1},
      {{"--headless", "--analyze"}, "", usage, 1},
      {{"--headless", "--analyze", "a.sv", "b.sv"}, "", usage, 1},
      {{"--headless", "--update-location", "x"}, "", usage, 1},
      {{"--headless", "--update-location"}, "{\"status\":\"ready\"}\n", "", 0},
      // Standard input is a pipe here, and still the desktop starts; without a display it says so.
      {{}, "", "Desktop startup failed: No display could be opened.\n", 1},
      {{"--headless", "--analyze", "/nonexistent/x.txt"}, "", "No such file or directory (os error 2)\n", 1},
  };
  const auto no_display = hdl_vorlen_desktop::testing::environment_without({"DISPLAY", "WAYLAND_DISPLAY"});
  for (const auto& c : cases) {
    Outcome o = run(c.args, "", false, &no_display);
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    EXPECT_EQ(o.out, c.out) << shown;
    EXPECT_EQ(o.err, c.err) << shown;
    EXPECT_EQ(o.code, c.code) << shown;
  }
}

TEST(Program, AnalyzesEachExample) {
  for (const char* name : {"counter.sv", "top.sv", "blinker.vhd"}) {
    Outcome o = run({"--headless", "--analyze", std::string(HDL_EXAMPLES) + "/" + name});
    EXPECT_EQ(o.code, 0) << name << ": " << o.err;
    ASSERT_FALSE(o.out.empty()) << name;
    EXPECT_EQ(o.out.front(), '{') << name;
    EXPECT_EQ(o.out.find('\n'), o.out.size() - 1) << "one line: " << name;
  }
  const std::string dir = ::testing::TempDir();
  std::ofstream(dir + "notes.txt") << "module m; endmodule\n";
  Outcome txt = run({"--headless", "--analyze", dir + "notes.txt"});
  EXPECT_EQ(txt.err, "Expected a VHDL, Verilog or SystemVerilog source file\n");
  EXPECT_EQ(txt.code, 1);
}

// Only a regular file is read, and nothing makes the program wait or run out of memory: the
// read error comes before the extension is looked at, as for a missing file.
TEST(Program, AnalyzesOnlyWhatCanBeHeld) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(::testing::TempDir()) / ("analyze-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::create_symlink("/dev/zero", dir / "zero.sv");
  ASSERT_EQ(::mkfifo((dir / "fifo.sv").c_str(), 0600), 0);
  std::ofstream(dir / "huge.sv").close();
  std::error_code sparse;
  fs::resize_file(dir / "huge.sv", std::uintmax_t{1} << 43, sparse);  // 8 TiB, nothing of it written
  const std::string not_regular = "The path is not a regular file.\n";
  struct Case {
    std::string path, err;
  };
  std::vector<Case> cases = {
      {"/dev/zero", not_regular},
      {(dir / "zero.sv").string(), not_regular},
      {(dir / "fifo.sv").string(), not_regular},
  };
  if (!sparse) cases.push_back({(dir / "huge.sv").string(), "Cannot allocate memory (os error 12)\n"});
  for (const auto& c : cases) {
    Outcome o = run({"--headless", "--analyze", c.path});
    EXPECT_EQ(o.out, "") << c.path;
    EXPECT_EQ(o.err, c.err) << c.path;
    EXPECT_EQ(o.code, 1) << c.path;
  }
  fs::remove_all(dir);
}

// The headless loop simulates the example counter with Icarus Verilog.
TEST(Program, QuickSimulatesTheExampleCounter) {
  std::ifstream in(std::string(HDL_EXAMPLES) + "/quick_counter.sv");
  const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string line = R"({"op":"quick-simulate","module":"quick_counter","output":"count","revision":2,)"
                     R"("scenario":{"clock_period_ns":10,"reset_ns":3,"enable":[true,false]},"source":)";
  hdl_engine::json::append_quoted(line, source);
  line += "}\n";
  Outcome o = run({"--headless"}, line);
  EXPECT_EQ(o.code, 0) << o.err;
  ASSERT_EQ(o.out.rfind(R"({"ok":true,"result":{"counter":{"clock":"clk",)", 0), 0u) << o.out;
  EXPECT_NE(o.out.find(R"("duration_fs":20000000,"revision":2,)"), std::string::npos) << o.out;
  std::string names;
  for (std::size_t at = o.out.find(R"("name":")"); at != std::string::npos; at = o.out.find(R"("name":")", at + 1))
    names += o.out.substr(at + 8, o.out.find('"', at + 8) - at - 8) + " ";
  EXPECT_EQ(names, "clk rst en count ");
}

// The request line is the consent: the model it names runs. One that ends without taking
// its request costs that request a sentence, never the program.
TEST(Program, RunsTheBehaviorModelARequestNames) {
  const std::string model = HDL_BEHAVIOR_MODEL;
  std::string large = R"({"op":"behavior-model","program":")" + model + R"(","args":["close-stdin"],)"
                      R"("module":"top","time_ps":0,"inputs":{)";
  for (int i = 0; i < 256; ++i) large += (i ? ",\"i" : "\"i") + std::to_string(i) + "\":\"" + std::string(4096, '0') + "\"";
  large += "}}\n";
  const std::string input = R"({"op":"behavior-model","program":")" + model +
                            R"(","args":["echo"],"module":"top","time_ps":7,"inputs":{"a":"1"}})" "\n" +
                            large + "{\"op\":\"app-info\"}\n";
  Outcome o = run({"--headless"}, input);
  EXPECT_EQ(o.code, 0) << o.err;
  const std::string first = o.out.substr(0, o.out.find('\n') + 1);
  EXPECT_EQ(first, R"({"ok":true,"result":{"outputs":{"argc":"2","argv0":")" + model +
                       R"(","stdin":"{\"inputs\":{\"a\":\"1\"},\"kind\":\"behavior-model\",\"module\":\"top\",)"
                       R"(\"protocol\":1,\"time_ps\":7}"},"protocol":1,"time_ps":0}})" "\n");
  const std::string rest = o.out.substr(first.size());
  EXPECT_EQ(rest.rfind(R"x({"error":"Could not send behavior model request: Broken pipe (os error 32)","ok":false})x" "\n", 0), 0u)
      << rest;
  EXPECT_NE(rest.find(R"({"ok":true,"result":{"capabilities":)"), std::string::npos);
}

TEST(Program, HeadlessLoop) {
  const std::string app_info_reply = run({"--headless"}, "{\"op\":\"app-info\"}\n").out;
  ASSERT_EQ(app_info_reply.rfind("{\"ok\":true,\"result\":{\"capabilities\":", 0), 0u);
  const std::string malformed = "{\"error\":\"expected value at line 1 column 1\",\"ok\":false}\n";
  struct Case {
    std::string input;
    std::string out;
    int code;
  };
  const Case cases[] = {
      {"", "", 0},
      {"  \t \n\xC2\xA0\xC2\xA0\n{\"op\":\"app-info\"}\n", app_info_reply, 0},
      {"{\"op\":\"app-info\"}\r\n", app_info_reply, 0},
      {"{\"op\":\"app-info\"}", app_info_reply, 0},
      {"x\n{\"op\":\"app-info\"}\n", malformed + app_info_reply, 0},
      // A carriage return that does not end the line stays part of the request.
      {"\r{\"op\":\"app-info\"}\n", app_info_reply, 0},
      {"{\"op\":\"\r\"}\r\n",
       "{\"error\":\"control character (\\\\u0000-\\\\u001F) found while parsing a string at line 1 column 8\","
       "\"ok\":false}\n",
       0},
  };
  for (const auto& c : cases) {
    Outcome o = run({"--headless"}, c.input);
    EXPECT_EQ(o.out, c.out) << c.input;
    EXPECT_EQ(o.code, c.code) << c.input;
    EXPECT_EQ(o.err, "") << c.input;
  }
  Outcome bad = run({"--headless"}, "{\"op\":\"app-info\"}\n{\"op\":\"app-info\"}\n{\"op\":\"\xFF\"}\n");
  EXPECT_EQ(bad.out, app_info_reply + app_info_reply);
  EXPECT_EQ(bad.err, "stream did not contain valid UTF-8\n");
  EXPECT_EQ(bad.code, 1);

  Outcome closed = run({"--headless"}, "", /*no_stdin=*/true);
  EXPECT_EQ(closed.out, "");
  EXPECT_EQ(closed.code, 0);
}

// Lines far longer than one read of the loop, between runs of short ones that fill most of a
// read: each long line arrives in many pieces after short lines already handled, and must be
// read whole and in order. Every reply is the one an in-process core gives for the same lines.
TEST(Program, LongLinesBetweenShortOnes) {
  std::vector<std::string> lines;
  for (int round = 0; round < 6; ++round) {
    for (int i = 0; i < 700 * (round % 4); ++i) lines.push_back(R"({"op":"app-info"})");
    std::string text;
    for (int i = 0; text.size() < 70000u + 40000u * static_cast<unsigned>(round); ++i)
      text += "// round " + std::to_string(round) + " line " + std::to_string(i) + " \"q\" \\ \t\n";
    const std::string name = "d" + std::to_string(round) + ".sv";
    std::string open = R"({"op":"open","document":")" + name + R"(","text":)";
    hdl_engine::json::append_quoted(open, text);
    lines.push_back(open + "}");
    lines.push_back(R"({"op":"source","document":")" + name + R"("})");
    lines.push_back(R"({"op":"project_version"})");
  }
  hdl_app::ApplicationCore core;
  std::string input, expected;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Some lines end with a carriage return before the line feed; the last one with neither.
    input += lines[i] + (i + 1 == lines.size() ? "" : i % 3 == 0 ? "\r\n" : "\n");
    expected += core.request(lines[i]) + "\n";
  }
  ASSERT_GT(expected.size(), 2'000'000u);
  Outcome o = run({"--headless"}, input);
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out.size(), expected.size());
  EXPECT_TRUE(o.out == expected);
}

TEST(Program, LaterLinesSeeEarlierDocuments) {
  Outcome o = run({"--headless"},
                  "{\"op\":\"open\",\"document\":\"a.sv\",\"language\":\"sv\",\"text\":\"module m; endmodule\\n\"}\n"
                  "{\"op\":\"derive\",\"document\":\"a.sv\"}\n");
  EXPECT_EQ(o.code, 0) << o.err;
  std::size_t first = o.out.find('\n');
  ASSERT_NE(first, std::string::npos);
  const std::string derive = o.out.substr(first + 1);
  EXPECT_EQ(derive.rfind("{\"ok\":true", 0), 0u) << derive;
}

}  // namespace

// Window tests point the test build at services of their own through its environment; the
// program itself must never read those settings, or outside input could redirect its reports
// and updates.
TEST(Program, ReadsNoTestSettings) {
  std::ifstream in(HDL_VORLEN_PROGRAM, std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(file.size(), 0u);
  EXPECT_EQ(file.find("HDL_VORLEN_TEST_"), std::string::npos);
}

// The value change dump reader: its rules on small traces, and traces the simulators wrote.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/files.hpp"
#include "app/waveform/vcd.hpp"
#include "engine/json/writer.hpp"

namespace hdl_app::waveform {
namespace {

using Names = std::vector<std::string>;

// A trace in picoseconds: scopes tb and dut, a 1-bit wire q coded "!", then the body.
std::string tb_dut(std::string_view body, std::string_view q = "$var wire 1 ! q $end") {
  // The declarations in `q` land inside tb.dut and the body comes after $enddefinitions, so a case
  // can vary either one and keep the rest of the header. One tick is 1,000 fs: "#5" in a body is
  // 5000 in the expected text.
  return "$timescale 1ps $end\n$scope module tb $end\n$scope module dut $end\n" + std::string(q) +
         "\n$upscope $end\n$upscope $end\n$enddefinitions $end\n" + std::string(body);
}

// A 4-bit signal v coded "!" in nanoseconds.
std::string four_bits(std::string_view body) {
  // One tick is 1,000,000 fs here, so a body that stops at "#1" goes with an end_fs of 1'000'000.
  // Four bits leave room to see how shorter values are padded.
  return "$timescale 1ns $end $scope module m $end $var reg 4 ! v $end $upscope $end "
         "$enddefinitions $end " +
         std::string(body);
}

// Writes each signal as name/width, a colon and its time=value pairs, closed by a semicolon: "q/1:
// 0=0 5000=1;". An empty list gives an empty string, which is what the passing cases without names
// expect.
std::string samples_text(const std::vector<Signal>& signals) {
  std::string out;
  for (const Signal& s : signals) {
    out += s.name + "/" + std::to_string(s.width) + ":";
    // Times are in femtoseconds whatever unit the trace uses, so cases in ps and ns read alike.
    for (const Sample& sample : s.samples) out += " " + std::to_string(sample.time_fs) + "=" + sample.value;
    out += ";";
  }
  return out;
}

// Folds success and failure into one string, so a single expected column serves both, and a case
// that fails the wrong way shows the sentence it got.
std::string outcome(const hdl_engine::Result<std::vector<Signal>>& read) {
  return read.ok() ? samples_text(read.value()) : read.error();
}

// Each row owns its trace and scope strings, so the views handed to the reader stay valid while
// the row is read.
struct Case {
  const char* what;
  std::string trace;
  Names names;
  // A successful read needs this to equal the trace's last time stamp exactly; stopping short of
  // it and running past it are separate errors.
  std::uint64_t end_fs;
  // Without a scope, a name is matched against the bare reference name. With one, it is matched
  // against the path below the scope, so "tb" needs "dut.q" where "tb.dut" needs "q".
  std::optional<std::string> scope;
  // The recorded signals as samples_text writes them, or the error sentence.
  std::string expected;
};

// The reader stops at its first error, so many error rows leave out the rest of the trace:
// "$timescale 1NS $end" fails on its unit before the absent $enddefinitions can matter.
TEST(ReadVcd, FollowsItsRulesCaseByCase) {
  // Changes at 0 and 5000 fs and a last stamp at 10000 fs; the first rows reuse it with other
  // ends, scopes and names.
  const std::string tb = tb_dut("#0 0! #5 1! #10");
  // Some rows rest on arithmetic. With 1s ticks, "#100000" is 10^20 fs, above the 64-bit limit of
  // about 1.8 * 10^19. In "10 ns", two ticks are 2 * 10 * 1,000,000 = 20'000'000 fs. In the
  // unchanged-value row, b0 comes before any stamp and counts as time 0, b0000 at "#1" equals it
  // after padding, and so the second sample is B1 as 0001.
  const Case cases[] = {
      {"scoped 1-bit wire", tb, {"q"}, 10'000, "tb.dut", "q/1: 0=0 5000=1;"},
      {"ends too early", tb, {"q"}, 20'000, "tb.dut", "Simulation ended before the requested scenario completed"},
      {"goes past the end", tb, {"q"}, 9'000, "tb.dut", "Waveform timestamp is outside the requested scenario"},
      {"unscoped matches the reference name", tb, {"q"}, 10'000, std::nullopt, "q/1: 0=0 5000=1;"},
      {"scope that is only a prefix of a name", tb, {"q"}, 10'000, "tb.du",
       "The simulator did not record all requested signals"},
      {"path below the scope", tb, {"dut.q"}, 10'000, "tb", "dut.q/1: 0=0 5000=1;"},
      // Time units.
      {"10 ns", "$timescale 10 ns $end $enddefinitions $end #2", {}, 20'000'000, std::nullopt, ""},
      {"1.0ns", "$timescale 1.0ns $end $enddefinitions $end #0", {}, 0, std::nullopt,
       "Unsupported waveform timescale"},
      {"3ns", "$timescale 3ns $end $enddefinitions $end #0", {}, 0, std::nullopt, "Invalid waveform timescale"},
      {"bare ns", "$timescale ns $end $enddefinitions $end #0", {}, 0, std::nullopt, "Invalid waveform timescale"},
      {"unit of another case", "$timescale 1NS $end", {}, 0, std::nullopt, "Unsupported waveform timescale"},
      {"count past 64 bits", "$timescale 99999999999999999999ns $end", {}, 0, std::nullopt,
       "Invalid waveform timescale"},
      {"time stamp before the time unit", "$enddefinitions $end #0", {}, 0, std::nullopt,
       "Missing waveform timescale"},
      {"time stamp beyond 64 bits", "$timescale 1s $end #100000", {}, 0, std::nullopt,
       "Waveform timestamp overflow"},
      // Vector values on a 4-bit signal.
      {"b1", four_bits("#0 b1 ! #1"), {"v"}, 1'000'000, std::nullopt, "v/4: 0=0001;"},
      {"bx", four_bits("#0 bx ! #1"), {"v"}, 1'000'000, std::nullopt, "v/4: 0=xxxx;"},
      {"bZ1", four_bits("#0 bZ1 ! #1"), {"v"}, 1'000'000, std::nullopt, "v/4: 0=zzz1;"},
      {"b10101", four_bits("#0 b10101 ! #1"), {"v"}, 1'000'000, std::nullopt, "Invalid logic waveform value"},
      {"empty digits", four_bits("#0 b ! #1"), {"v"}, 1'000'000, std::nullopt, "Invalid logic waveform value"},
      {"vector change without its code", four_bits("#0 b1"), {"v"}, 0, std::nullopt, "Incomplete vector sample"},
      {"unchanged value records nothing", four_bits("b0 ! #1 b0000 ! B1 ! #2 b1 !"), {"v"}, 2'000'000,
       std::nullopt, "v/4: 0=0000 1000000=0001;"},
      {"two changes at one time", four_bits("#1 b1 ! b10 ! #2"), {"v"}, 2'000'000, std::nullopt,
       "v/4: 1000000=0001 1000000=0010;"},
      // Names with ranges.
      {"data[7:0] is data", "$timescale 1ps $end $var wire 8 % data[7:0] $end $enddefinitions $end #0 b1 % #1",
       {"data"}, 1'000, std::nullopt, "data/8: 0=00000001;"},
      {"data[0:7] is data", "$timescale 1ps $end $var wire 8 % data[0:7] $end $enddefinitions $end #0 b1 % #1",
       {"data"}, 1'000, std::nullopt, "data/8: 0=00000001;"},
      {"data[3:0] of 8 bits is not data",
       "$timescale 1ps $end $var wire 8 % data[3:0] $end $enddefinitions $end #0 b1 % #1", {"data"}, 1'000,
       std::nullopt, "The simulator did not record all requested signals"},
      {"data[3:0] requested itself",
       "$timescale 1ps $end $var wire 8 % data[3:0] $end $enddefinitions $end #0 b1 % #1", {"data[3:0]"},
       1'000, std::nullopt, "data[3:0]/8: 0=00000001;"},
      {"a range token of its own is ignored",
       "$timescale 1ps $end $var wire 8 % data [7:0] $end $enddefinitions $end #0 b1 % #1", {"data"}, 1'000,
       std::nullopt, "data/8: 0=00000001;"},
      // Ambiguity.
      {"two declarations reduce to one name",
       "$timescale 1ps $end $var wire 4 % d[3:0] $end $var wire 1 & d $end", {"d"}, 0, std::nullopt,
       "Ambiguous waveform signal: d"},
      {"the same name in two scopes",
       "$timescale 1ps $end $scope module a $end $var wire 1 % q $end $upscope $end "
       "$scope module b $end $var wire 1 & q $end $upscope $end",
       {"q"}, 0, std::nullopt, "Ambiguous waveform signal: q"},
      {"one code for two requested names",
       "$timescale 1ps $end $var wire 1 % p $end $var wire 1 % q $end $enddefinitions $end 1% #1", {"q", "p"},
       1'000, std::nullopt, "q/1: 0=1;p/1: 0=1;"},
      // Recording.
      {"a requested signal that never changes", tb_dut("#0 #10"), {"q"}, 10'000, "tb.dut",
       "The simulator did not record all requested signals"},
      {"malformed digits on an unrequested code", tb_dut("#0 0! b12q & #10"), {"q"}, 10'000, "tb.dut",
       "q/1: 0=0;"},
      {"a real change", tb_dut("#0 0! r1.5 & #10"), {"q"}, 10'000, "tb.dut", "Unsupported waveform sample"},
      {"a value change in the header", "$timescale 1ps $end 0!", {}, 0, std::nullopt, "Malformed waveform header"},
      {"$comment in header and body",
       tb_dut("#0 0! $comment 1! #3 $end #5 1! #10", "$comment $var wire 1 # q $end $end $var wire 1 ! q $end"),
       {"q"}, 10'000, "tb.dut", "q/1: 0=0 5000=1;"},
      {"$dumpoff", tb_dut("#0 0! $dumpoff 1! $end #10"), {"q"}, 10'000, "tb.dut",
       "Simulation stopped recording its waveform"},
      {"$dumpvars is read through", tb_dut("#0 $dumpvars 0! $end #5 $dumpall 1! $end #10"), {"q"}, 10'000,
       "tb.dut", "q/1: 0=0 5000=1;"},
      {"order of the request",
       "$timescale 1ps $end $var wire 1 a first $end $var wire 1 b second $end $enddefinitions $end "
       "0a 1b #1",
       {"second", "first"}, 1'000, std::nullopt, "second/1: 0=1;first/1: 0=0;"},
      {"time stamps", tb_dut("#0 0! #+5 1! #10"), {"q"}, 10'000, "tb.dut", "q/1: 0=0 5000=1;"},
      {"a lone #", tb_dut("#"), {}, 0, std::nullopt, "Invalid waveform timestamp"},
      {"#-5", tb_dut("#-5"), {}, 0, std::nullopt, "Invalid waveform timestamp"},
      {"#12a", tb_dut("#12a"), {}, 0, std::nullopt, "Invalid waveform timestamp"},
      {"going back", tb_dut("#5 #4"), {}, 5'000, std::nullopt, "Waveform timestamp is outside the requested scenario"},
      // Declarations and scopes.
      {"three tokens in a declaration", "$timescale 1ps $end $var wire 1 ! $end", {}, 0, std::nullopt,
       "Incomplete waveform declaration"},
      {"width 0", "$var wire 0 ! q $end", {"q"}, 0, std::nullopt,
       "Waveform width is outside the quick-simulation limit"},
      {"width 4097", "$var wire 4097 ! q $end", {"q"}, 0, std::nullopt,
       "Waveform width is outside the quick-simulation limit"},
      {"width -1", "$var wire -1 ! q $end", {"q"}, 0, std::nullopt, "Invalid waveform width"},
      {"width of an unrequested name is not read", "$var wire x ! p $end $enddefinitions $end", {}, 0,
       std::nullopt, ""},
      {"scope with three tokens", "$scope module a b $end", {}, 0, std::nullopt, "Invalid waveform scope."},
      {"scope after the header", "$enddefinitions $end $scope module a $end", {}, 0, std::nullopt,
       "Invalid waveform scope."},
      {"upscope without a scope", "$upscope $end", {}, 0, std::nullopt, "Invalid waveform scope boundary."},
      {"scope left open", "$scope module a $end $enddefinitions $end", {}, 0, std::nullopt,
       "Simulation ended before the requested scenario completed"},
      {"header never ended", "$timescale 1ps $end", {}, 0, std::nullopt,
       "Simulation ended before the requested scenario completed"},
      // Unicode white space separates tokens: NO-BREAK SPACE, IDEOGRAPHIC SPACE, LINE SEPARATOR.
      {"Unicode white space", tb_dut("#0\u00a00!\u3000#5\u20281!\u0085#10"), {"q"}, 10'000, "tb.dut",
       "q/1: 0=0 5000=1;"},
  };
  for (const Case& c : cases) {
    // All rows share one assertion, so this label is what tells a failing row apart.
    SCOPED_TRACE(c.what);
    auto read = read_vcd(c.trace, c.names, c.end_fs, c.scope);
    // EXPECT_EQ lets the remaining rows run after a mismatch, so one run reports all rows that
    // differ.
    EXPECT_EQ(outcome(read), c.expected);
  }
}

TEST(ReadVcd, ScopedReadingNeedsAScopeAndNames) {
  const std::string tb = tb_dut("#0 0! #5 1! #10");
  EXPECT_EQ(read_scoped(tb, {"q"}, 10'000, "").error(), "Waveform scope and signal names must not be empty.");
  // "not read" would be reported as a malformed header if it were parsed, so this sentence shows
  // that the arguments are checked before the trace. One empty name is enough, even beside a good
  // one.
  EXPECT_EQ(read_scoped("not read", {"q", ""}, 10'000, "tb").error(),
            "Waveform scope and signal names must not be empty.");
  // With valid arguments the result is the same as read_vcd gives for this scope.
  EXPECT_EQ(outcome(read_scoped(tb, {"q"}, 10'000, "tb.dut")), "q/1: 0=0 5000=1;");
}

// Fixes the exact JSON text: times and widths are numbers, while values are strings, so that
// leading zeros and letters such as x survive.
TEST(ReadVcd, SignalsAsJson) {
  const auto read = read_vcd(tb_dut("#0 0! #5 1! #10"), {"q"}, 10'000, std::nullopt);
  EXPECT_EQ(hdl_engine::json::to_string(Signal::list_to_value(read.value())),
            R"([{"name":"q","samples":[{"time_fs":0,"value":"0"},{"time_fs":5000,"value":"1"}],"width":1}])");
}

// HDL_APP_TRACES must name the traces' directory at compile time. When a file cannot be read, the
// failure is recorded with its name and an empty string comes back; the reader then reports an
// early end, and the test goes on without taking a value from a failed result.
std::string fixture(const std::string& name) {
  auto text = read_utf8_file(std::string(HDL_APP_TRACES) + "/" + name);
  EXPECT_TRUE(text.ok()) << name;
  return text.ok() ? text.value() : std::string();
}

// Traces that iverilog and ghdl wrote for the testbenches beside them.
TEST(ReadVcd, ReadsTheSimulatorsTraces) {
  // iverilog: the range a token of its own, every signal aliased by its instance's port.
  const std::string whole = fixture("iverilog_tb.vcd");
  // Without a scope, the clk of the testbench and that of the instance reduce to the same name,
  // and the reader refuses to pick one.
  EXPECT_EQ(read_vcd(whole, {"clk"}, 60'000'000, std::nullopt).error(), "Ambiguous waveform signal: clk");
  // The scope leaves one declaration of each name. The count steps every 10 ns from 5 ns on, and
  // flag is 1 only from 25 to 35 ns, while count is 0011.
  EXPECT_EQ(outcome(read_vcd(whole, {"count", "flag"}, 60'000'000, "tb.dut")),
            "count/4: 0=0000 5000000=0001 15000000=0010 25000000=0011 35000000=0100 45000000=0101 55000000=0110;"
            "flag/1: 0=0 25000000=1 35000000=0;");
  // Only the observed signals; "bx $" inside $dumpvars is the fourth code's change.
  const std::string counter = fixture("iverilog_counter.vcd");
  // No scope is needed, because each requested name matches a single declaration. Unknown start
  // values are kept: rst begins as x and count as xxxx. The clock's last change falls on
  // 40'000'000, the end itself, which still counts as inside the scenario.
  EXPECT_EQ(outcome(read_vcd(counter, {"clk", "rst", "en", "count"}, 40'000'000, std::nullopt)),
            "clk/1: 0=0 5000000=1 10000000=0 15000000=1 20000000=0 25000000=1 30000000=0 35000000=1 40000000=0;"
            "rst/1: 0=x 2000000=1 5000000=0;en/1: 0=1;"
            "count/4: 0=xxxx 2000000=0000 5000000=0001 15000000=0010 25000000=0011 35000000=0100;");
  // GHDL: femtoseconds, the range part of the name.
  const std::string ghdl = fixture("ghdl_tb.vcd");
  // load is requested without its range, which the reader strips because it fits the width of 4.
  // The value 0z1x shows that unknown and high-impedance bits keep their places.
  EXPECT_EQ(outcome(read_vcd(ghdl, {"load", "rst"}, 50'000'000, "tb")),
            "load/4: 0=0000 13000000=1010 23000000=0z1x;rst/1: 0=1 3000000=0;");
}

}  // namespace
}  // namespace hdl_app::waveform

// What real cores write, read on the snapshot: only references to declared objects of the
// unit are resolved as names (members, package scopes, types, reserved words, library names,
// element names are none), declarations of user types are declarations, and a truly
// undeclared name stays an error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/document/document.hpp"
#include "engine/document/snapshot.hpp"
#include "engine/json/value.hpp"
#include "engine/tests/edit_steps.hpp"
#include "engine/tests/fresh_compare.hpp"

namespace hdl_engine {
namespace {

using lexer::Language;
using Strings = std::vector<std::string>;

// Each case is a small design text with the names the engine should find in it. The function seen
// builds a document, finishes it and reduces its snapshot to lists of plain strings, which check
// compares with the lists of the case. Errors are taken from the whole text, declarations and
// regions from its last unit, so a helper unit has to stand before the one under test. The final
// test instead edits one document step by step and compares it, after each edit, with a new
// document of the same text.
struct Case {
  const char* name;
  Language language;
  const char* text;
  // Every error-level diagnostic as "CODE message", in order.
  Strings errors;
  // The last unit's declarations as "name:kind".
  Strings declarations;
  // Its procedural regions as "name: reads / writes".
  Strings regions;
  // Declarations whose binding has at least one reference.
  Strings referenced = {};
  // The procedural regions that are not complete.
  Strings incomplete = {};
};

// Puts a space between names and none at the ends. An empty list gives an empty string, which is
// why a region that reads nothing is expected with two spaces, as in "assign y:  / y".
std::string joined(const json::Value& list) {
  std::string out;
  for (const json::Value& name : list.elements())
    out += (out.empty() ? "" : " ") + name.as_string();
  return out;
}

// The same five lists as in a case, as found. Here referenced holds each bound name with a
// reference, while a case names only those it cares about.
struct Seen {
  Strings errors, declarations, regions, referenced, incomplete;
};

// Works on the JSON form of the snapshot, so the expectations also depend on its key names. Lists
// keep the snapshot's order; nothing is sorted here.
Seen seen(const Case& c) {
  Document document = Document::create(c.text, c.language);
  // Finishing is expected to succeed for wrong designs too: an unresolved name is reported as a
  // diagnostic, not as a failure of this call.
  EXPECT_TRUE(document.finish().ok());
  // Holds the tree that the references and the pointer below look into, so it must live until the
  // end of the function.
  const json::Value snapshot = document.snapshot().to_value();
  Seen out;
  const json::Value& syntax = *snapshot.find("syntax");
  // Warnings are passed over. The call trace(ghost) in the concurrent call test relies on this:
  // its name draws a warning and the case expects no error.
  for (const json::Value& d : syntax.find("diagnostics")->elements())
    if (d.find("severity")->as_string() == "error")
      out.errors.push_back(d.find("code")->as_string() + " " + d.find("message")->as_string());
  const json::Value& modules = *syntax.find("modules");
  // A text without units still returns its diagnostics; the other lists stay empty.
  if (modules.elements().begin() == modules.elements().end()) return out;
  const json::Value* last = nullptr;
  // Walks to the end to find the last unit. The pointer cannot stay null, because an empty list
  // has already returned.
  for (const json::Value& m : modules.elements()) last = &m;
  for (const json::Value& d : last->find("declarations")->elements())
    out.declarations.push_back(d.find("name")->as_string() + ":" + d.find("kind")->as_string());
  for (const json::Value& r : last->find("regions")->elements()) {
    // Regions that stand for instances are not procedural and are skipped. A unit made of
    // instances alone therefore expects no regions.
    if (r.find("instance")) continue;
    // For example, q_o <= r.a gives "assign q_o: r / q_o": the region's name, what it reads, then
    // what it writes.
    out.regions.push_back(r.find("name")->as_string() + ": " + joined(*r.find("reads")) + " / " +
                          joined(*r.find("writes")));
    // Recorded in a list of its own, so an incomplete region still has its reads and writes
    // compared.
    if (!r.find("complete")->as_bool()) out.incomplete.push_back(r.find("name")->as_string());
  }
  // The bindings belong to the snapshot as a whole, not to the last unit, so a name bound in an
  // earlier unit can appear here as well.
  for (const json::Value& b : snapshot.find("bindings")->find("declarations")->elements())
    if (b.find("references")->elements().begin() != b.find("references")->elements().end())
      out.referenced.push_back(b.find("name")->as_string());
  return out;
}

// Four lists must match exactly, order included; the referenced names need only be contained in
// what was found. So an omitted referenced list checks nothing, while an omitted incomplete list
// demands that each region be complete. The expectations do not stop the test, so one run reports
// each mismatch of a case.
void check(const Case& c) {
  SCOPED_TRACE(c.name);
  const Seen s = seen(c);
  EXPECT_EQ(s.errors, c.errors);
  EXPECT_EQ(s.declarations, c.declarations);
  EXPECT_EQ(s.regions, c.regions);
  EXPECT_EQ(s.incomplete, c.incomplete);
  for (const std::string& name : c.referenced) {
    // One match is enough, however many declarations share the name.
    bool found = false;
    for (const std::string& r : s.referenced) found = found || r == name;
    EXPECT_TRUE(found) << name << " has no reference";
  }
}

// Both languages share the table, and their lists differ in form. VHDL units list the
// architecture's declarations before the entity's generics and ports, and their names in lower
// case, so generic N becomes "n:constant". SystemVerilog assignments are named by the whole
// target, as in "assign {hi_o, lo_o[3:0]}", VHDL ones by the object alone, as in "assign req".
TEST(NamesInRealCode, MembersPackagesAndLibraryNames) {
  // In the first row, the writes to rsp_o.valid and rsp_o.data count once, as rsp_o, and ghost.f
  // reports ghost but not f. The clock is a read because the event control names it. In the
  // directive row both branches are read, so a and b appear together, FAST does not, and the
  // region is incomplete without an error. In the generate row the index i is declared as a
  // constant but is not listed among the reads.
  const Case cases[] = {
      {"struct members after a dot",
       Language::sv,
       R"(module m (input logic clk_i, input req_t bus_req_i, output resp_t rsp_o);
  always_ff @(posedge clk_i) begin
    rsp_o.valid <= bus_req_i.valid;
    rsp_o.data  <= bus_req_i.addr[7:0] ^ ghost.f;
  end
endmodule
)",
       {"UNRESOLVED_NAME Unresolved signal or state: ghost"},
       {"clk_i:port", "bus_req_i:port", "rsp_o:port"},
       {"always_ff 1: bus_req_i clk_i ghost / rsp_o"},
       {"bus_req_i", "rsp_o"}},
      {"record members after a dot",
       Language::vhdl,
       R"(library ieee;
use ieee.std_logic_1164.all;
entity m is
  port (clk : in std_ulogic; d_i : in std_ulogic_vector(7 downto 0); q_o : out std_ulogic);
end m;
architecture rtl of m is
  type reg_t is record
    a   : std_ulogic;
    cnt : natural;
  end record;
  signal r : reg_t;
begin
  seq : process (clk)
  begin
    if rising_edge(clk) then
      r.a <= d_i(0);
    end if;
  end process seq;
  q_o <= r.a;
end rtl;
)",
       {},
       {"r:signal", "clk:port", "d_i:port", "q_o:port"},
       {"seq: clk d_i / r", "assign q_o: r / q_o"},
       {"r", "d_i"}},
      {"package-qualified names and casts",
       Language::sv,
       R"(module m (input logic [1:0] mode_i, output logic on_o, output logic [3:0] w_o);
  assign on_o = (mode_i == core_pkg::MuBiOn);
  assign w_o = core_pkg::width_t'(mode_i);
endmodule
)",
       {},
       {"mode_i:port", "on_o:port", "w_o:port"},
       {"assign on_o: mode_i / on_o", "assign w_o: mode_i / w_o"}},
      {"library types and subprograms applied to arguments, aggregates",
       Language::vhdl,
       R"(library ieee;
use ieee.std_logic_1164.all;
use ieee.numeric_std.all;
entity m is
  port (clk : in std_logic; d_i : in std_ulogic_vector(7 downto 0);
        q_o : out std_ulogic_vector(7 downto 0); n_o : out natural);
end m;
architecture rtl of m is
  signal cnt : unsigned(7 downto 0);
begin
  seq : process (clk)
  begin
    if rising_edge(clk) then
      if d_i = x"00" then
        cnt <= (others => '0');
      else
        cnt <= resize(cnt + 1, 8) xor shift_left(unsigned(d_i), 1);
      end if;
    end if;
  end process seq;
  q_o <= std_ulogic_vector(cnt) when to_integer(cnt) > 3 else (7 => '1', others => '0');
  n_o <= work.consts.limit + to_integer(cnt) + lost;
end rtl;
)",
       {"UNRESOLVED_NAME Unresolved signal or state: lost"},
       {"cnt:signal", "clk:port", "d_i:port", "q_o:port", "n_o:port"},
       {"seq: clk cnt d_i / cnt", "assign q_o: cnt / q_o", "assign n_o: cnt lost / n_o"}},
      {"reserved words and concatenation targets",
       Language::sv,
       R"(module m (input logic [7:0] d_i, input logic [1:0] s_i, output logic [3:0] hi_o,
          output logic [3:0] lo_o, output logic in_o);
  assign {hi_o, lo_o[3:0]} = d_i;
  assign in_o = s_i inside {2'b01, 2'b10};
endmodule
)",
       {},
       {"d_i:port", "s_i:port", "hi_o:port", "lo_o:port", "in_o:port"},
       {"assign {hi_o, lo_o[3:0]}: d_i / hi_o lo_o", "assign in_o: s_i / in_o"}},
      {"a directive among the statements leaves the process incomplete, inventing no names",
       Language::sv,
       R"(module m (input logic a, b, c, output logic y, z);
  always_comb begin
`ifdef FAST
    y = a;
`else
    y = b;
`endif
    z = c;
  end
endmodule
)",
       {},
       {"a:port", "b:port", "c:port", "y:port", "z:port"},
       {"always_comb 1: a b c / y z"},
       {},
       {"always_comb 1"}},
      {"elements of indexed records as concurrent targets, in a generate loop too",
       Language::vhdl,
       R"(library ieee;
use ieee.std_logic_1164.all;
entity lanes is
  generic (N : positive := 2);
  port (start_i : in std_logic_vector(N-1 downto 0); wdata_i : in std_logic_vector(8*N-1 downto 0);
        busy_o : out std_logic_vector(N-1 downto 0));
end entity lanes;
architecture rtl of lanes is
  type req_t is record
    start : std_logic;
    wdata : std_logic_vector(7 downto 0);
  end record;
  type req_array_t is array (natural range <>) of req_t;
  signal req : req_array_t(0 to N-1);
begin
  g_lane : for i in 0 to N-1 generate
    req(i).start <= start_i(i);
    req(i).wdata(7 downto 0) <= wdata_i(8*i+7 downto 8*i);
    busy_o(i) <= req(i).start when req(i).wdata /= x"00" else '0';
  end generate g_lane;
end architecture rtl;
)",
       {},
       {"req:signal", "i:constant", "n:constant", "start_i:port", "wdata_i:port", "busy_o:port"},
       {"assign req: start_i / req", "assign req: wdata_i / req", "assign busy_o: req / busy_o"},
       {"req", "start_i", "wdata_i"}},
  };
  for (const Case& c : cases) check(c);
}

// Types that the text never declares, such as cap_t or core_mubi_t, must cause no error, and the
// objects declared with them must still be found.
TEST(NamesInRealCode, DeclarationsOfUserTypes) {
  // In the first row the typedef names pair_t and byte_t are not listed as declarations, while the
  // interface port bus is listed as a signal. In the loop row the genvar of the module and the one
  // in the loop header both become constants, and N and g stay out of the reads. In the last row
  // one_q has an unknown type yet resolves, so undeclared_q is the only error.
  const Case cases[] = {
      {"ports, signals and arrays of user types",
       Language::sv,
       R"(typedef logic [3:0] level_t;

module m
  import core_pkg::*;
(
  input  logic           clk_i,
  input  core_mubi_t     en_i,
  input  core_pkg::req_t req_i, rsp_i,
  input  logic [3:0]     lvl_i,
  bus_if.master          bus,
  output level_t         q_o
);
  typedef struct packed {
    logic       a;
    logic [3:0] b;
  } pair_t;
  typedef logic [7:0] byte_t;
  pair_t          pair_q;
  cap_t           mem_q [4];
  level_t         count_q;
  byte_t [1:0]    two_q;
  core_pkg::cap_t pkg_q = '0;
  wire cap_t      net_w;

  always_ff @(posedge clk_i) begin
    pair_q.b <= lvl_i;
    mem_q[0] <= en_i;
    count_q <= count_q + pkg_q + two_q[0] + net_w;
  end
  assign q_o = count_q ^ req_i.addr ^ rsp_i.data ^ bus.rdata;
endmodule
)",
       {},
       {"clk_i:port", "en_i:port", "req_i:port", "rsp_i:port", "lvl_i:port", "bus:signal",
        "q_o:port",
        "pair_q:signal", "mem_q:signal", "count_q:signal", "two_q:signal", "pkg_q:signal",
        "net_w:signal"},
       {"always_ff 1: clk_i count_q en_i lvl_i net_w pkg_q two_q / count_q mem_q pair_q",
        "assign q_o: bus count_q req_i rsp_i / q_o"},
       {"en_i", "mem_q", "count_q", "req_i"}},
      {"generate loops declare their genvars",
       Language::sv,
       R"(module m #(parameter int N = 4) (input logic [N-1:0] d_i, output logic [N-1:0] q_o);
  genvar k;
  for (genvar g = 0; g < N; g++) begin : gen_bits
    assign q_o[g] = d_i[N-1-g];
  end
endmodule
)",
       {},
       {"N:constant", "d_i:port", "q_o:port", "k:constant", "g:constant"},
       {"assign q_o[g]: d_i / q_o"}},
      {"an instance is still an instance, an undeclared type stays unread",
       Language::sv,
       R"(module m (input logic a, output logic y);
  cap_t one_q;
  assign y = a & one_q & undeclared_q;
endmodule
)",
       {"UNRESOLVED_NAME Unresolved signal or state: undeclared_q"},
       {"a:port", "y:port", "one_q:signal"},
       {"assign y: a one_q undeclared_q / y"}},
  };
  for (const Case& c : cases) check(c);
}

// Each scope rule is tested from both sides: a local name is used where it is visible and, in
// several rows, again outside, where it has to become an error. The error shows that the name did
// not leak into the unit.
TEST(NamesInRealCode, ProcessVariablesLoopsAndSubprograms) {
  // In the first row tmp_v appears in neither list of comb, which owns it, but the process other
  // reads it and gets the error. The loop rows do the same with i, and the block row with t. A
  // declared function is no read: rev_f(d_i) reads only d_i, while the undeclared parity_f is both
  // read and reported. The alias low_s is read under its own name; s stands beside it because the
  // expression also names s directly.
  const Case cases[] = {
      {"process variables are their process's own, their types are no names",
       Language::vhdl,
       R"(entity m is
  port (clk : in bit; d_i : in bit_vector(3 downto 0); q_o : out bit);
end m;
architecture rtl of m is
  type reg_t is record
    a : bit;
  end record;
  constant init_c : reg_t := (a => '0');
  signal r : reg_t;
begin
  comb : process (d_i, r)
    variable tmp_v : reg_t := init_c;
    constant one_c : natural := 1;
  begin
    tmp_v := r;
    tmp_v.a := d_i(one_c);
    r <= tmp_v;
  end process comb;
  other : process (clk)
  begin
    q_o <= tmp_v.a;
  end process other;
end rtl;
)",
       {"UNRESOLVED_NAME Unresolved signal or state: tmp_v"},
       {"init_c:constant", "r:signal", "clk:port", "d_i:port", "q_o:port"},
       {"comb: d_i r / r", "other: clk tmp_v / q_o"}},
      {"loop indices belong to their process",
       Language::vhdl,
       R"(entity m is
  port (d_i : in bit_vector(3 downto 0); q_o : out bit_vector(3 downto 0); n_o : out bit);
end m;
architecture rtl of m is
begin
  rev : process (d_i)
  begin
    for i in 0 to 3 loop
      q_o(i) <= d_i(3 - i);
    end loop;
  end process rev;
  other : process (d_i)
  begin
    n_o <= d_i(i);
  end process other;
end rtl;
)",
       {"UNRESOLVED_NAME Unresolved signal or state: i"},
       {"d_i:port", "q_o:port", "n_o:port"},
       {"rev: d_i / q_o", "other: d_i i / n_o"}},
      {"for loop indices of SystemVerilog processes",
       Language::sv,
       R"(module m (input logic [7:0] d_i, output logic [3:0] n_o, output logic [7:0] r_o);
  always_comb begin
    n_o = '0;
    for (int unsigned i = 0; i < 8; i++) begin
      if (d_i[i]) n_o = n_o + 1;
    end
    foreach (r_o[k]) r_o[k] = d_i[7 - k];
    for (int lo = 0, hi = 7; lo < hi; lo++, hi--) r_o[lo] = d_i[hi];
  end
  assign r_o[0] = d_i[i];
endmodule
)",
       {"UNRESOLVED_NAME Unresolved signal or state: i"},
       {"d_i:port", "n_o:port", "r_o:port"},
       {"always_comb 1: d_i n_o / n_o r_o", "assign r_o[0]: d_i i / r_o"}},
      {"block variables and loop indices of a SystemVerilog process",
       Language::sv,
       R"(module m (input logic [7:0] d_i, output logic [3:0] n_o, output logic y_o);
  always_comb begin
    int unsigned n;
    logic [3:0] t = 4'd0;
    n = d_i[0] + d_i[1];
    t = n[3:0];
    n_o = t;
  end
  assign y_o = t[0];
endmodule
)",
       {"UNRESOLVED_NAME Unresolved signal or state: t"},
       {"d_i:port", "n_o:port", "y_o:port"},
       {"always_comb 1: d_i / n_o", "assign y_o: t / y_o"}},
      {"functions of the unit are called, not read",
       Language::sv,
       R"(module m (input logic [7:0] d_i, output logic [7:0] q_o, output logic p_o);
  function automatic logic [7:0] rev_f(input logic [7:0] x);
    for (int k = 0; k < 8; k++) rev_f[k] = x[7-k];
  endfunction
  assign q_o = rev_f(d_i);
  assign p_o = parity_f(d_i);
endmodule
)",
       {"UNRESOLVED_NAME Unresolved signal or state: parity_f"},
       {"d_i:port", "q_o:port", "p_o:port", "rev_f:function"},
       {"assign q_o: d_i / q_o", "assign p_o: d_i parity_f / p_o"}},
      {"VHDL subprograms and generate indices",
       Language::vhdl,
       R"(entity m is
  port (d_i : in bit_vector(3 downto 0); q_o : out bit_vector(3 downto 0));
end m;
architecture rtl of m is
  function inv_f(x : bit) return bit is
    variable y : bit;
  begin
    if x = '1' then
      y := '0';
    else
      y := '1';
    end if;
    return y;
  end function inv_f;
  signal s : bit_vector(3 downto 0);
  alias low_s : bit_vector(1 downto 0) is s(1 downto 0);
begin
  gen_bits : for g in 0 to 3 generate
    s(g) <= inv_f(d_i(g));
  end generate gen_bits;
  q_o <= s(3 downto 2) & low_s;
end rtl;
)",
       {},
       {"inv_f:function", "s:signal", "low_s:alias", "g:constant", "d_i:port", "q_o:port"},
       {"assign s: d_i / s", "assign q_o: low_s s / q_o"}},
      {"case inside choices are values, not names",
       Language::sv,
       R"(module m (input logic [1:0] sel_i, output logic [3:0] mask_o);
  always_comb begin
    case (sel_i) inside
      [2'b00:2'b01]: mask_o = 4'b0001;
      2'b10, 2'b11:  mask_o = 4'b1000;
      default:       mask_o = 4'b1111;
    endcase
  end
endmodule
)",
       {},
       {"sel_i:port", "mask_o:port"},
       {"always_comb 1: sel_i / mask_o"}},
  };
  for (const Case& c : cases) check(c);
}

// Names declared inside a process stay out of the unit's declarations, whereas aliases of blocks
// and generate statements are listed among them. The rows hold this difference.
TEST(NamesInRealCode, DeclarativePartsOfProcessesBlocksAndGenerates) {
  // In track the alias give_s is followed to its object, so give is read; its writes are empty
  // because it assigns only its own variables. The process other cannot see give_s and gets an
  // error. The aliases go_b and d_g of the next row are read under their own names instead. In the
  // comment row, the words "signal below" and "end architecture;" must have no effect, and the
  // opening mark after two dashes must not hide the assignment to y.
  const Case cases[] = {
      {"a process's own types, subtypes and aliases are its own names",
       Language::vhdl,
       R"(entity m is
  port (clk, take, give : in bit; ok : out bit);
end m;
architecture rtl of m is
begin
  track : process (clk)
    type lane_st_t is (L_FULL, L_PART,
                       L_EMPTY);
    subtype cnt_t is integer range 0 to 3;
    alias give_s : bit is give;
    variable st  : lane_st_t;
    variable cnt : cnt_t;
  begin
    if clk'event and clk = '1' then
      if take = '1' and cnt > 0 then
        cnt := cnt - 1;
      elsif give_s = '1' then
        cnt := cnt_t'high;
      end if;
      case st is
        when L_FULL  => if cnt < 3 then st := L_PART; end if;
        when L_PART  => if cnt = 0 then st := L_EMPTY; end if;
        when L_EMPTY => st := L_PART;
      end case;
    end if;
  end process track;
  other : process (clk)
  begin
    ok <= give_s;
  end process other;
end rtl;
)",
       {"UNRESOLVED_NAME Unresolved signal or state: give_s"},
       {"clk:port", "take:port", "give:port", "ok:port"},
       {"track: clk give take / ", "other: clk give_s / ok"}},
      {"aliases of blocks and generates",
       Language::vhdl,
       R"(entity m is
  port (go : in bit; d : in bit_vector(3 downto 0); y : out bit_vector(3 downto 0); z : out bit);
end m;
architecture rtl of m is
begin
  blk : block
    alias go_b : bit is go;
  begin
    z <= go_b;
  end block blk;
  gen : for i in 0 to 3 generate
    alias d_g : bit is d(i);
  begin
    y(i) <= d_g;
  end generate gen;
end rtl;
)",
       {},
       {"go_b:alias", "i:constant", "d_g:alias", "go:port", "d:port", "y:port", "z:port"},
       {"assign z: go_b / z", "assign y: d_g / y"}},
      {"delimited comments hold no declarations",
       Language::vhdl,
       R"(entity m is
  port (a : in bit_vector(3 downto 0); y : out bit_vector(3 downto 0));
end m;
architecture rtl of m is
  /* Written as a function so that synthesis unrolls it; the
     signal below is its only user. end architecture; */
  function rev_f (x : bit_vector(3 downto 0)) return bit_vector is
  begin
    return x(0) & x(1) & x(2) & x(3);
  end function;
  signal s : bit_vector(3 downto 0); /* begin */
begin
  s <= rev_f(a); -- /* not open
  y <= s;
end rtl;
)",
       {},
       {"rev_f:function", "s:signal", "a:port", "y:port"},
       {"assign s: a / s", "assign y: s / y"}},
  };
  for (const Case& c : cases) check(c);
}

// These statements assign little or nothing, so their reads are what the rows are about:
// conditions, message arguments and the actuals of calls. Names of the called subprograms
// themselves are not reads.
TEST(NamesInRealCode, CallsAssertionsAndWaitsReadWhatTheyName) {
  // In the first row t and u are read only through calls, b also through its image in the report,
  // and stim writes nothing. Properties and assertions outside processes make no region. Force,
  // release, assign and deassign count as writes of their target and leave the region incomplete.
  // The randcase process keeps its reads and writes, but those with randsequence or pattern
  // matching are incomplete with both lists empty, even for the plain assignment y_o = a_i. The
  // number in a name such as "always_ff 4" counts the processes before it too.
  const Case cases[] = {
      {"VHDL assertions, reports, waits, procedure calls and selected assignments",
       Language::vhdl,
       R"(library ieee;
use ieee.std_logic_1164.all;
entity m is
  generic (LEVEL_G : severity_level := error);
  port (clk : in std_ulogic; a, b, go : in std_ulogic; sel : in std_ulogic_vector(1 downto 0);
        done_i : in std_ulogic; y, z : out std_ulogic);
end m;
architecture rtl of m is
  signal s, t, u : std_ulogic;
begin
  seq : process (clk)
  begin
    if rising_edge(clk) then
      chk : assert a = '1' report "a low: " & std_ulogic'image(b) severity warning;
      assert s /= '0' severity LEVEL_G;
      if go = '1' then
        report "go";
        log_it(t);
        work.util_pkg.trace(u, "x");
        flush;
      end if;
      null;
      s <= b;
    end if;
  end process seq;
  stim : process
  begin
    wait until done_i = '1';
    wait on a, b;
    wait for 10 ns;
    for i in 0 to 3 loop
      exit when done_i = '0';
    end loop;
    wait;
  end process stim;
  with sel select y <= a when "00", b when others;
  with sel select? z <= a when "0-", ghost when others;
end rtl;
)",
       {"UNRESOLVED_NAME Unresolved signal or state: ghost"},
       {"s:signal", "t:signal", "u:signal", "level_g:constant", "clk:port", "a:port", "b:port",
        "go:port", "sel:port", "done_i:port", "y:port", "z:port"},
       {"seq: a b clk go s t u / s", "stim: a b done_i / ", "assign y: a b sel / y",
        "assign z: a ghost sel / z"},
       {"sel", "t", "u"}},
      {"SystemVerilog task and function calls, assertions and loop conditions",
       Language::sv,
       R"(module m (input logic clk_i, input logic [7:0] a_i, b_i, output logic [7:0] y_o);
  logic [7:0] cnt_q, log_q;
  task automatic show(input logic [7:0] x);
    $display("%0d", x);
  endtask
  function automatic logic [7:0] f(input logic [7:0] x);
    return x;
  endfunction
  always_ff @(posedge clk_i) begin
    show(a_i);
    void'(f(b_i));
    if (cnt_q == 8'd3) $display("a=%0d b=%0d", a_i, log_q);
    dbg_pkg::trace(cnt_q);
    tick;
    assert (a_i != b_i) else $error("equal %0d", ghost_q);
    while (cnt_q < 8'd4) cnt_q <= cnt_q + 8'd1;
    y_o <= a_i;
  end
endmodule
)",
       {"UNRESOLVED_NAME Unresolved signal or state: ghost_q"},
       {"clk_i:port", "a_i:port", "b_i:port", "y_o:port", "cnt_q:signal", "log_q:signal",
        "show:task", "f:function"},
       {"always_ff 1: a_i b_i clk_i cnt_q ghost_q log_q / cnt_q y_o"},
       {"log_q", "cnt_q"}},
      {"SystemVerilog event controls, waits and concurrent assertions",
       Language::sv,
       R"(module m (input logic clk_i, input logic [7:0] a_i, b_i, output logic [7:0] y_o);
  logic ready_q;
  property p_stable;
    @(posedge clk_i) a_i <= b_i |=> $stable(y_o);
  endproperty
  assert property (p_stable);
  a_le_b : assert property (@(posedge clk_i) a_i <= b_i) else begin
    $error("a above b");
  end
  initial begin
    wait (ready_q);
    @(posedge clk_i);
    @(posedge clk_i) y_o = a_i;
    #5;
    fork : both
      wait (ready_q) y_o = b_i;
      #2 y_o = a_i;
    join_any
    disable fork;
  end
endmodule
)",
       {},
       {"clk_i:port", "a_i:port", "b_i:port", "y_o:port", "ready_q:signal"},
       {"initial 1: a_i b_i clk_i ready_q / y_o"}},
      {"SystemVerilog overrides and their release",
       Language::sv,
       R"(module m (input logic clk_i, input logic [1:0] idx_i, input logic [7:0] a_i, b_i,
          output logic [7:0] y_o);
  logic [7:0] f_q, g_q;
  logic [7:0] mem_q [4];
  initial begin
    force f_q = a_i;
    force mem_q[idx_i] = b_i;
    #10 release f_q;
    release mem_q[idx_i];
    if (b_i[0]) assign g_q = b_i;
    #10 deassign g_q;
  end
  always_ff @(posedge clk_i) y_o <= a_i;
endmodule
)",
       {},
       {"clk_i:port", "idx_i:port", "a_i:port", "b_i:port", "y_o:port", "f_q:signal",
        "g_q:signal", "mem_q:signal"},
       {"initial 1: a_i b_i idx_i / f_q g_q mem_q", "always_ff 2: a_i clk_i / y_o"},
       {"f_q", "g_q", "mem_q", "idx_i"},
       {"initial 1"}},
      {"SystemVerilog random choices and pattern matches",
       Language::sv,
       R"(module m (input logic clk_i, input logic [7:0] a_i, b_i, output logic [7:0] y_o);
  logic [7:0] w_q, v_q;
  initial begin
    randcase
      w_q: v_q = a_i;
      8'd2 + b_i: begin v_q = b_i; end
      b_i[0] ? 8'd3 : w_q[3:0]: begin v_q = b_i; end
      (a_i > b_i) ? {4'd0, a_i[3:0]} : 8'd1: v_q = '0;
    endcase
  end
  initial begin
    randsequence (main)
      main : first second;
      first : { y_o = a_i; };
      second : { y_o = b_i; };
    endsequence
  end
  always_comb begin
    case (a_i) matches
      tagged Valid .n: y_o = n;
      default: y_o = '0;
    endcase
    if (b_i matches tagged Valid .k &&& k > 0) y_o = k; else y_o = a_i;
  end
  always_ff @(posedge clk_i) w_q <= a_i;
endmodule
)",
       {},
       {"clk_i:port", "a_i:port", "b_i:port", "y_o:port", "w_q:signal", "v_q:signal"},
       {"initial 1: a_i b_i w_q / v_q", "initial 2:  / ", "always_comb 3:  / ",
        "always_ff 4: a_i clk_i / w_q"},
       {"w_q"},
       {"initial 1", "initial 2", "always_comb 3"}},
      {"VHDL concurrent assertions",
       Language::vhdl,
       R"(entity m is
  port (cnt : in integer; y : out bit);
end m;
architecture rtl of m is
begin
  assert cnt <= 5 report "big" severity error;
  chk : postponed assert cnt >= 0;
  y <= '1';
end rtl;
)",
       {},
       {"cnt:port", "y:port"},
       {"assign y:  / y"}},
  };
  for (const Case& c : cases) check(c);
}

// A concurrent procedure call stands for a process that calls it: its actuals are read, and
// where the architecture declares the procedure, those of mode out, inout or buffer are
// written. A procedure of a package has unknown modes: its actuals are read.
TEST(NamesInRealCode, ConcurrentProcedureCallsReadAndWriteTheirActuals) {
  // In tally(total => acc, width => 4) the formal total is inout, so acc is both read and written
  // although the actuals are not in declared order. The formal src has no mode, which in VHDL
  // means in, so busy is read. For lanes(g) the signal lanes is written, and open names nothing.
  // An unlabelled call is named after its procedure and its position, which counts labelled calls
  // too: log_it is 3 because sum_chk stands second.
  const Case c{"labelled, postponed, named and positional calls",
               Language::vhdl,
               R"(library ieee;
use ieee.std_logic_1164.all;
use work.util_pkg.all;

entity parity_chk is
  port (clk : in std_ulogic; data : in std_ulogic_vector(7 downto 0);
        parity_ok : out std_ulogic; sum_o : out std_ulogic_vector(3 downto 0));
end parity_chk;

architecture rtl of parity_chk is
  signal acc, flags : std_ulogic_vector(3 downto 0);
  signal busy : std_ulogic;
  signal lanes : std_ulogic_vector(7 downto 0);
  procedure check_parity (signal d : in std_ulogic_vector; signal ok : out std_ulogic) is
    variable p : std_ulogic := '0';
  begin
    for i in d'range loop
      p := p xor d(i);
    end loop;
    ok <= not p;
  end procedure check_parity;
  procedure tally (constant width : in natural; signal total : inout std_ulogic_vector) is
  begin
    total <= total;
  end procedure;
  procedure spread (signal src : std_ulogic; signal dst : out std_ulogic; signal tag : out bit) is
  begin
    dst <= src;
  end procedure;
begin
  check_parity(data, parity_ok);
  sum_chk : postponed tally(total => acc, width => 4);
  log_it(busy, flags);
  gen_lane : for g in 0 to 7 generate
    spread(busy, lanes(g), open);
  end generate gen_lane;
  trace(ghost);
  sum_o <= acc;
end rtl;
)",
               // ghost may be util_pkg's, which is not open: a warning, no error.
               {},
               {"acc:signal", "flags:signal", "busy:signal", "lanes:signal", "check_parity:procedure",
                "tally:procedure", "spread:procedure", "g:constant", "clk:port", "data:port",
                "parity_ok:port", "sum_o:port"},
               {"check_parity 1: data / parity_ok", "sum_chk: acc / acc", "log_it 3: busy flags / ",
                "spread 4: busy / lanes", "trace 5: ghost / ", "assign sum_o: acc / sum_o"},
               {"busy", "flags", "lanes", "parity_ok"}};
  check(c);
}

// n += d was read as the assignment of d to "n +"; n++ was no statement at all. Both write
// and read n, and hold no assignment record: their region is incomplete, with no error.
TEST(NamesInRealCode, IncrementsAndCompoundAssignmentsWriteTheirTarget) {
  // In the first process n_o += d_i[i] adds n_o to the reads beside d_i. In the second, cnt_q,
  // mask_q and q_o each appear on both sides, whether the operator stands before the name, after
  // it or between two operands.
  const Case c{"increments and compound assignments",
               Language::sv,
               R"(module m (input logic clk_i, input logic [7:0] d_i, output logic [3:0] n_o,
          output logic [7:0] mask_q, output logic [7:0] cnt_q, output logic [7:0] q_o);
  always_comb begin
    n_o = '0;
    for (int i = 0; i < 8; i++) n_o += d_i[i];
  end
  always_ff @(posedge clk_i) begin
    cnt_q++;
    --q_o;
    mask_q <<= d_i[2:0];
    q_o /= 2;
  end
endmodule
)",
               {},
               {"clk_i:port", "d_i:port", "n_o:port", "mask_q:port", "cnt_q:port", "q_o:port"},
               {"always_comb 1: d_i n_o / n_o", "always_ff 2: clk_i cnt_q d_i mask_q q_o / cnt_q mask_q q_o"},
               {},
               {"always_comb 1", "always_ff 2"}};
  check(c);
  // The function check works on a document of its own and keeps only strings, so the text is read
  // again to reach the assignment records.
  Document document = Document::create(c.text, c.language);
  // Stops the test on failure, since the records below are taken from the finished document.
  ASSERT_TRUE(document.finish().ok());
  std::vector<std::string> targets;
  // Collects targets over all units and regions, so a stray record anywhere in the text would
  // show.
  for (const model::Module& module : document.resolved_syntax().modules)
    for (const model::Region& region : module.regions)
      for (const model::Assignment& a : region.assignments) targets.push_back(a.target);
  // Only the plain n_o = '0 leaves a record. The four updates in the clocked process and the one
  // in the loop add none.
  EXPECT_EQ(targets, (Strings{"n_o"}));
}

// Connects ports to actuals that are more than a plain name: a member such as req_i.data, or an
// element chosen by a generate index such as bus[g].
TEST(NamesInRealCode, AssociationsOfSelectedAndIndexedNames) {
  // The module or entity leaf comes first so that m is the last unit, the one whose lists are
  // compared. m contains only instances, so no regions are expected. Errors cover both units, so
  // an actual that failed to resolve would show there.
  const Case cases[] = {
      {"members and generate-indexed signals connect",
       Language::sv,
       R"(module leaf (input logic [7:0] data_i, output logic [7:0] data_o);
  assign data_o = data_i;
endmodule

module m (input req_t req_i, output rsp_t rsp_o);
  logic [7:0] bus [4];
  for (genvar g = 0; g < 4; g++) begin : gen_leaf
    leaf u_leaf (.data_i(req_i.data), .data_o(bus[g]));
  end
  leaf u_last (.data_i(bus[3]), .data_o(rsp_o.data));
endmodule
)",
       {},
       {"req_i:port", "rsp_o:port", "bus:signal", "g:constant"},
       {}},
      {"records and loop-indexed signals connect",
       Language::vhdl,
       R"(entity leaf is
  port (d : in bit; q : out bit);
end leaf;
architecture rtl of leaf is
begin
  q <= d;
end rtl;

entity m is
  port (req_i : in req_t; q_o : out bit_vector(3 downto 0));
end m;
architecture rtl of m is
  signal rsp : rsp_t;
begin
  gen_leaf : for i in 0 to 3 generate
    u_leaf : entity work.leaf port map (d => req_i.valid, q => q_o(i));
  end generate gen_leaf;
  u_last : entity work.leaf port map (d => req_i.ready, q => rsp.done);
end rtl;
)",
       {},
       {"rsp:signal", "i:constant", "req_i:port", "q_o:port"},
       {}},
  };
  for (const Case& c : cases) check(c);
}

// Edits that change only what a region declares for itself (a loop header, a variable's
// declaration) or what a declaration's type is: the carried document shows what a fresh
// one of the same text shows.
TEST(NamesInRealCode, EditsOfDeclaringTextsEqualAFreshDocument) {
  // One edit: the text to look for and what to put in its place.
  struct Step {
    const char* from;
    const char* to;
  };
  // The steps build on one another: each is applied to the text the previous one left, so they
  // cannot be reordered or removed singly without checking those that follow.
  struct Chain {
    Language language;
    const char* text;
    std::vector<Step> steps;
  };
  // Several chains pass through broken states on purpose. In the first, "int i" becomes "i", which
  // takes away the loop's declaration, and the next step puts it back. In the second, the variable
  // is renamed to acd while the body still uses acc, then the loop index changes to j before both
  // are restored. In the last, the mode of y goes from out to in to inout, and renaming the
  // procedure to pase leaves the call without a declaration until the name returns.
  const Chain chains[] = {
      {Language::sv,
       R"(module m (input logic [7:0] d_i, output logic [3:0] n_o);
  cap_t one_q;
  always_comb begin
    n_o = '0;
    for (int i = 0; i < 8; i++) n_o = n_o + d_i[i];
  end
endmodule
)",
       {{"int i", "i"}, {"(i = 0", "(int i = 0"}, {"cap_t one_q", "cap_t one_q [4]"},
        {"cap_t", "pkg::cap_t"}, {"begin\n", "begin\n    int k;\n"}}},
      {Language::vhdl,
       R"(entity m is
  port (d_i : in bit_vector(3 downto 0); q_o : out bit);
end m;
architecture rtl of m is
begin
  p : process (d_i)
    variable acc : bit;
  begin
    acc := '0';
    for i in 0 to 3 loop
      acc := acc xor d_i(i);
    end loop;
    q_o <= acc;
  end process p;
end rtl;
)",
       {{"variable acc", "variable acd"}, {"for i in", "for j in"}, {"acd", "acc"},
        {"for j in", "for i in"}}},
      // Only what calls, checks and updates read or write changes.
      {Language::sv,
       R"(module m (input logic [7:0] d_i, e_i, output logic [3:0] n_o);
  always_comb begin
    n_o = '0;
    show(d_i);
    assert (d_i != 0) else $error("zero");
    n_o += 1;
  end
endmodule
)",
       {{"show(d_i)", "show(e_i)"}, {"(d_i != 0)", "(e_i != 0)"}, {"n_o += 1", "n_q += 1"},
        {"+= 1", "+= d_i"}}},
      {Language::vhdl,
       R"(entity m is
  port (a, b : in bit; s : in bit_vector(1 downto 0); q_o, y_o : out bit);
end m;
architecture rtl of m is
begin
  p : process (a)
  begin
    log_it(a);
    assert a = '1' report "low";
    q_o <= a;
  end process p;
  with s select y_o <= a when "00", b when others;
end rtl;
)",
       {{"log_it(a)", "log_it(b)"}, {"assert a", "assert b"}, {"with s select", "with t select"}}},
      // What a concurrent call writes follows the procedure's declaration, edited apart from it.
      {Language::vhdl,
       R"(entity m is
  port (a : in bit; q_o : out bit);
end m;
architecture rtl of m is
  signal t : bit;
  procedure pass (signal x : in bit; signal y : out bit) is
  begin
    y <= x;
  end procedure;
begin
  pass(a, t);
  q_o <= t;
end rtl;
)",
       {{"signal y : out", "signal y : in"}, {"signal y : in", "signal y : inout"},
        {"pass(a, t)", "pass(y => t, x => a)"}, {"procedure pass", "procedure pase"},
        {"procedure pase", "procedure pass"}, {"q_o <= t;", "q_o <= t;\n  pass(t, q_o);"}}},
  };
  for (const Chain& chain : chains) {
    // Created once for each chain and kept through its steps, so anything stale left by one edit
    // can still show after a later one.
    Document carried = Document::create(chain.text, chain.language);
    // Finished before the first edit, so the steps change a document whose results already exist.
    ASSERT_TRUE(carried.finish().ok());
    for (const Step& step : chain.steps) {
      // Names the step in each failure below; without it, failures within a chain would look
      // alike.
      SCOPED_TRACE(std::string(step.from) + " -> " + step.to);
      // A step that is not applied ends the whole test, since the later ones expect its text.
      ASSERT_TRUE(hdl_test::replace_first(carried, step.from, step.to));
      // Finished again after each edit, so the comparison is made at each step and not only at the
      // end of the chain.
      ASSERT_TRUE(carried.finish().ok());
      // Takes its text from the edited document itself, so the two differ only in how they reached
      // it: one by edits, the other in a single reading.
      Document fresh = Document::create(carried.graph().text(), chain.language);
      ASSERT_TRUE(fresh.finish().ok());
      const std::string a = hdl_test::normalized_snapshot(carried);
      const std::string b = hdl_test::normalized_snapshot(fresh);
      // Adds the first difference to the message, because two whole snapshots are too long to
      // compare by eye. The test then goes on with the next step.
      EXPECT_EQ(a, b) << hdl_test::first_difference(a, b);
    }
  }
}

}  // namespace
}  // namespace hdl_engine

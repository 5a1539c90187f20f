// A VHDL machine whose state is a variable of its one clocked process: its type comes from the
// process's own declaration.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/tests/fsm_view_lines.hpp"

namespace hdl_engine {
namespace {

using namespace fsm_lines;

// Changes the first match only. A missing piece is reported without stopping, since gtest's fatal
// checks need a void function, and the text comes back unchanged.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// Spacing matters here: a row below replaces two declaration lines by exact text, and the created
// edit is checked against the indentation of the branch statements.
const std::string kDebounce = R"(library ieee;
use ieee.std_logic_1164.all;

entity debounce is
  generic (N : positive := 4);
  port (
    clk  : in  std_logic;
    rst  : in  std_logic;
    din  : in  std_logic;
    dout : out std_logic
  );
end entity debounce;

architecture rtl of debounce is
  type db_state_t is (DB_LOW, DB_RISE, DB_HIGH, DB_FALL);
begin
  filter : process (clk)
    variable st  : db_state_t;
    variable cnt : natural range 0 to N;
  begin
    if rising_edge(clk) then
      if rst = '1' then
        st   := DB_LOW;
        cnt  := 0;
        dout <= '0';
      else
        case st is
          when DB_LOW =>
            if din = '1' then
              st  := DB_RISE;
              cnt := 0;
            end if;
          when DB_RISE =>
            if din = '0' then
              st := DB_LOW;
            elsif cnt = N then
              st   := DB_HIGH;
              dout <= '1';
            else
              cnt := cnt + 1;
            end if;
          when DB_HIGH =>
            if din = '0' then
              st := DB_FALL;
            end if;
          when DB_FALL =>
            if din = '1' then
              st := DB_HIGH;
            elsif cnt = N then
              st   := DB_LOW;
              dout <= '0';
            else
              cnt := cnt + 1;
            end if;
        end case;
      end if;
    end if;
  end process filter;
end architecture rtl;
)";

TEST(FsmProcessVariable, StateVariableTakesItsDeclaredType) {
  // The number after r0 is the assignment's place in the process, counted from 0 across all
  // targets. The reset assignment is 0 and gives no transition; 1, 2 and 4 write cnt or dout, so
  // the first transition is 3. An elsif carries the negated test before it. The text in
  // parentheses leaves out the clock edge and the reset guard. The variable serves as its own next
  // state.
  const std::vector<std::string> machine = {
      "fsm:r0:st",
      "states db_fall@DB_FALL db_high@DB_HIGH db_low@DB_LOW db_rise@DB_RISE",
      "transition:r0:3 db_low->db_rise [rising_edge(clk) ∧ not (rst = '1') ∧ din = '1'] "
      "(din = '1')",
      "transition:r0:5 db_rise->db_low [rising_edge(clk) ∧ not (rst = '1') ∧ din = '0'] "
      "(din = '0')",
      "transition:r0:6 db_rise->db_high [rising_edge(clk) ∧ not (rst = '1') ∧ not (din = '0') ∧ "
      "cnt = N] (not (din = '0') ∧ cnt = N)",
      "transition:r0:9 db_high->db_fall [rising_edge(clk) ∧ not (rst = '1') ∧ din = '0'] "
      "(din = '0')",
      "transition:r0:10 db_fall->db_high [rising_edge(clk) ∧ not (rst = '1') ∧ din = '1'] "
      "(din = '1')",
      "transition:r0:11 db_fall->db_low [rising_edge(clk) ∧ not (rst = '1') ∧ not (din = '1') ∧ "
      "cnt = N] (not (din = '1') ∧ cnt = N)",
      "next st; r0 state"};
  // Both rows expect the same lines: sharing a declaration with st_prev must not hide the type,
  // and the initial value must not count as an assignment, or the numbers would shift.
  expect_cases(
      {
          {"own declaration", Language::vhdl, kDebounce, machine},
          {"declared beside another, with an initial value", Language::vhdl,
           replaced(kDebounce,
                    "    variable st  : db_state_t;\n    variable cnt : natural range 0 to N;",
                    "    variable cnt : natural range 0 to N;\n"
                    "    variable st, st_prev : db_state_t := DB_LOW;"),
           machine},
      },
      machines);

  Workspace workspace;
  // The source is encoded as a JSON string so that its line breaks and quotes survive inside the
  // request.
  workspace.dispatch(R"({"op":"open","document":"d","language":"vhdl","text":)" +
                     json::to_string(json::Value(kDebounce)) + "}");
  // The machine has no direct transition from db_high to db_low, so the request has to add one.
  const json::Value reply = fsm_request(workspace, "d", "create", "db_high", "db_low");
  ASSERT_TRUE(reply.find("result")) << json::to_string(reply);
  const json::Value& edits = *reply.find("result")->find("edits");
  ASSERT_EQ(edits.as_array().size(), 1u);
  // A variable takes := rather than <=, and the state is written as declared, DB_LOW, not as the
  // lower-case key sent in the request. The twelve blanks line it up with the statements of the
  // branch.
  EXPECT_EQ(text_of(edits.as_array()[0], "text"), "\n            st := DB_LOW;");
}

}  // namespace
}  // namespace hdl_engine

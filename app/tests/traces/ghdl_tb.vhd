library ieee;
use ieee.std_logic_1164.all;
use ieee.numeric_std.all;
entity tb is end entity;
architecture sim of tb is
  signal clk : std_logic := '0';
  signal rst : std_logic := '1';
  signal load : std_logic_vector(3 downto 0) := "0000";
  signal done : boolean := false;
begin
  clk <= not clk after 5 ns when not done;
  process begin
    wait for 3 ns; rst <= '0';
    wait for 10 ns; load <= "1010";
    wait for 10 ns; load <= "0Z1X";
    wait for 27 ns; done <= true; wait;
  end process;
end architecture;

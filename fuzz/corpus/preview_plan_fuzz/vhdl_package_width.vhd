library ieee;
use ieee.std_logic_1164.all;
package cfg_pkg is
  constant W : natural := 4;
end package cfg_pkg;

library ieee;
use ieee.std_logic_1164.all;
use work.cfg_pkg.all;
entity reg is
  port (clk : in std_logic; d : in std_logic_vector(W - 1 downto 0); q : out std_logic_vector(W - 1 downto 0));
end entity reg;
architecture rtl of reg is
begin
  q <= d when rising_edge(clk);
end architecture rtl;

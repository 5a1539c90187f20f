context proj_ctx is
  library ieee;
  use ieee.std_logic_1164.all;
end context proj_ctx;

context work.proj_ctx;
use work.missing_pkg.all -- a comment inside the clause
  ;
entity flop is
  port (clk : in std_logic; q : out std_logic);
end entity;
architecture rtl of flop is
begin
  q <= clk;
end architecture;

-- Toggles its output every PERIOD clock cycles.
library ieee;
use ieee.std_logic_1164.all;

entity blinker is
  generic (PERIOD : natural := 4);
  port (
    clk : in  std_logic;
    rst : in  std_logic;
    led : out std_logic
  );
end entity blinker;

architecture rtl of blinker is
  signal ticks : natural range 0 to PERIOD - 1 := 0;
  signal state : std_logic := '0';
begin
  tick : process (clk)
  begin
    if rising_edge(clk) then
      if rst = '1' then
        ticks <= 0;
        state <= '0';
      elsif ticks = PERIOD - 1 then
        ticks <= 0;
        state <= not state;
      else
        ticks <= ticks + 1;
      end if;
    end if;
  end process tick;

  led <= state;
end architecture rtl;

// A small design with instances: a pipeline lane whose data inputs form an interface bundle, and a
// top that chains two lanes. The VHDL twin has one instance of an entity with a named architecture.

export const LANES_SV = `package lane_pkg;
  localparam int unsigned DATA_W = 8;
endpackage

module lane import lane_pkg::*; #(
  parameter int unsigned W   = DATA_W,
  parameter bit          INV = 1'b0
) (
  input  logic         clk,
  input  logic         rst_n,
  input  logic [W-1:0] d,
  input  logic         v,
  output logic [W-1:0] q,
  output logic         qv
);
  always_ff @(posedge clk or negedge rst_n) begin : stage
    if (!rst_n) begin
      q  <= '0;
      qv <= 1'b0;
    end else begin
      q  <= INV ? ~d : d;
      qv <= v;
    end
  end
endmodule //&id=lane

module lanes_top (
  input  logic       clk,
  input  logic       rst_n,
  input  logic [7:0] a_d,
  input  logic       a_v,
  output logic [7:0] y,
  output logic       yv
);
  logic [7:0] m_d;
  logic       m_v;

  lane #(.W(8)) u_first (.clk(clk), .rst_n(rst_n), .d(a_d), .v(a_v), .q(m_d), .qv(m_v));
  lane u_second (.clk(clk), .rst_n(rst_n), .d(m_d), .v(m_v), .q(y), .qv(yv));
endmodule
/* @vorlen.data
lane = module(_) with {"bundles":[{"id":"lane_in","members":[{"name":"d","signal":"d"},{"name":"v","signal":"v"}],"name":"lane_in"}]}
*/
`;

export const LANES_VHDL = `library ieee;
use ieee.std_logic_1164.all;

entity lane is
  generic (WIDTH : positive := 8);
  port (
    clk : in  std_logic;
    d   : in  std_logic_vector(WIDTH - 1 downto 0);
    q   : out std_logic_vector(WIDTH - 1 downto 0);
    err : out std_logic
  );
end entity lane;

architecture rtl of lane is
begin
  process (clk)
  begin
    if rising_edge(clk) then
      q <= d;
    end if;
  end process;
  err <= '0';
end architecture rtl;

library ieee;
use ieee.std_logic_1164.all;

entity lanes_top is
  port (
    clk : in  std_logic;
    a   : in  std_logic_vector(7 downto 0);
    y   : out std_logic_vector(7 downto 0);
    bad : out std_logic
  );
end entity lanes_top;

architecture rtl of lanes_top is
begin
  u_lane : entity work.lane(rtl)
    generic map (WIDTH => 8)
    port map (clk => clk, d => a, q => y, err => bad);
end architecture rtl;
`;

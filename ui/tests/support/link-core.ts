// A two-stage link of registered stages under one top level: instances on a shared package type,
// the diagram tests' small structure view with wires between blocks and terminals.
export const LINK_CORE = String.raw`package link_pkg;
  typedef logic [7:0] byte_t;
endpackage

module fifo_stage import link_pkg::*; (
  input  logic  clk,
  input  logic  rst_n,
  input  byte_t din,
  output byte_t dout
);
  byte_t held;
  always_ff @(posedge clk or negedge rst_n)
    if (!rst_n) held <= '0;
    else        held <= din;
  assign dout = held;
endmodule

module link_top import link_pkg::*; (
  input  logic  clk,
  input  logic  rst_n,
  input  byte_t rx,
  output byte_t tx
);
  byte_t mid;
  fifo_stage u_first  (.clk, .rst_n, .din(rx),  .dout(mid));
  fifo_stage u_second (.clk, .rst_n, .din(mid), .dout(tx));
endmodule
`;

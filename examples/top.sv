// Two counters side by side, one of them gated, and their outputs combined.
module top (
  input  logic       clk,
  input  logic       rst,
  input  logic       gate,
  output logic [7:0] sum
);
  logic [7:0] a, b;

  counter #(.WIDTH(8)) free_running (
    .clk(clk),
    .rst(rst),
    .en(1'b1),
    .count(a)
  );

  counter #(.WIDTH(8)) gated (
    .clk,
    .rst,
    .en(gate),
    .count(b)
  );

  assign sum = a + b;
endmodule

// A 4-bit counter with asynchronous reset and enable: the form a quick simulation drives.
module quick_counter (
  input  logic       clk,
  input  logic       rst,
  input  logic       en,
  output logic [3:0] count
);
  always_ff @(posedge clk or posedge rst) begin
    if (rst)
      count <= '0;
    else if (en)
      count <= count + 1;
  end
endmodule

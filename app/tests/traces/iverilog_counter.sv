`timescale 1ns/1ps
module cnt(input clk, input rst, input en, output reg [3:0] count);
  always @(posedge clk or posedge rst)
    if (rst) count <= 4'd0;
    else if (en) count <= count + 4'd1;
endmodule
module tb;
  reg clk; reg rst; reg en;
  wire [3:0] count;
  cnt dut(.clk(clk), .rst(rst), .en(en), .count(count));
  initial begin
    $dumpfile("trace.vcd");
    $dumpvars(0, dut.clk, dut.rst, dut.en, dut.count);
    clk = 0; en = 1; #2 rst = 1; #3 rst = 0;
  end
  always #5 clk = ~clk;
  initial begin #40; $dumpflush; $finish; end
endmodule

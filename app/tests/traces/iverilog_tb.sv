`timescale 1ns/1ps
module cnt(input clk, input rst, output reg [3:0] count, output reg flag);
  always @(posedge clk or posedge rst)
    if (rst) begin count <= 4'd0; flag <= 1'b0; end
    else begin count <= count + 4'd1; flag <= count == 4'd2; end
endmodule
module tb;
  reg clk; reg rst;
  wire [3:0] count; wire flag;
  cnt dut(.clk(clk), .rst(rst), .count(count), .flag(flag));
  initial begin
    $dumpfile("trace.vcd");
    $dumpvars(0, tb);
    clk = 0; rst = 1; #3 rst = 0;
  end
  always #5 clk = ~clk;
  initial begin #60; $finish; end
endmodule

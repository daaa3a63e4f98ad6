// Drives the RAM with pseudo-random stimulus of known probabilities (enable
// 3/4 on A and 1/2 on B, each write-enable bit 1/4 on A and 1/2 on B), counts
// at each clock edge what the activity rules count, and prints the counts.
// WE_BITS, LOW and DUMPOFF come from the command line (-D), the time scale
// from the file compiled before this one.
`ifndef WE_BITS
`define WE_BITS 1
`endif
`ifndef LOW
`define LOW 0
`endif
module tb;
  localparam PA = 10, PB = 14, FINISH = 5002;
  reg clk_a = 0, clk_b = 0;
  always #(PA / 2) clk_a = ~clk_a;
  always #(PB / 2) clk_b = ~clk_b;

  reg en_a = `LOW, en_b = `LOW;
  reg [`WE_BITS-1:0] we_a = {`WE_BITS{1'b`LOW}}, we_b = {`WE_BITS{1'b`LOW}};
  reg [5:0] addr_a = 0, addr_b = 0;
  reg [15:0] din_a = 0, din_b = 0;
  wire [15:0] dout_a, dout_b;
  subsystem #(.WE_BITS(`WE_BITS), .LOW(`LOW)) u_sys (
      .clk_a(clk_a), .en_a(en_a), .we_a(we_a), .addr_a(addr_a), .din_a(din_a), .dout_a(dout_a),
      .clk_b(clk_b), .en_b(en_b), .we_b(we_b), .addr_b(addr_b), .din_b(din_b), .dout_b(dout_b));

  integer seed_a = 11, seed_b = 23, i;
  integer edges_a = 0, enabled_a = 0, writes_a = 0, compared_a = 0, changed_a = 0;
  integer edges_b = 0, enabled_b = 0, writes_b = 0, compared_b = 0, changed_b = 0;
  reg counting = 1, ref_a = 0, ref_b = 0;
  reg [15:0] din_ref_a, dout_ref_a, din_ref_b, dout_ref_b;

  function integer ones(input [31:0] v);
    integer k;
    begin
      ones = 0;
      for (k = 0; k < 32; k = k + 1) ones = ones + v[k];
    end
  endfunction

  always @(posedge clk_a) begin
    if (counting) begin
      edges_a = edges_a + 1;
      if (en_a ^ `LOW) begin
        enabled_a = enabled_a + 1;
        if (|(we_a ^ {`WE_BITS{1'b`LOW}})) writes_a = writes_a + 1;
        if (ref_a) begin
          compared_a = compared_a + 32;
          changed_a = changed_a + ones({din_a ^ din_ref_a, dout_a ^ dout_ref_a});
        end
        din_ref_a = din_a;
        dout_ref_a = dout_a;
        ref_a = 1;
      end
    end
    en_a <= (($random(seed_a) & 3) != 0) ^ `LOW;
    for (i = 0; i < `WE_BITS; i = i + 1) we_a[i] <= (($random(seed_a) & 3) == 0) ^ `LOW;
    addr_a <= $random(seed_a);
    din_a <= $random(seed_a);
  end

  always @(posedge clk_b) begin
    if (counting) begin
      edges_b = edges_b + 1;
      if (en_b ^ `LOW) begin
        enabled_b = enabled_b + 1;
        if (|(we_b ^ {`WE_BITS{1'b`LOW}})) writes_b = writes_b + 1;
        if (ref_b) begin
          compared_b = compared_b + 32;
          changed_b = changed_b + ones({din_b ^ din_ref_b, dout_b ^ dout_ref_b});
        end
        din_ref_b = din_b;
        dout_ref_b = dout_b;
        ref_b = 1;
      end
    end
    en_b <= $random(seed_b) & 1 ^ `LOW;
    for (i = 0; i < `WE_BITS; i = i + 1) we_b[i] <= $random(seed_b) & 1 ^ `LOW;
    addr_b <= $random(seed_b);
    din_b <= $random(seed_b);
  end

  integer off_time = 0;
  initial begin
    $dumpfile("sim.vcd");
    $dumpvars(0, tb);
`ifdef DUMPOFF
    // Off and on again between clock edges.
    #1003 $dumpoff;
    counting = 0;
    ref_a = 0;
    ref_b = 0;
    #998 $dumpon;
    counting = 1;
    off_time = 998;
    #(FINISH - 2001);
`else
    #FINISH;
`endif
    $display("port a edges=%0d enabled=%0d writes=%0d compared=%0d changed=%0d", edges_a,
             enabled_a, writes_a, compared_a, changed_a);
    $display("port b edges=%0d enabled=%0d writes=%0d compared=%0d changed=%0d", edges_b,
             enabled_b, writes_b, compared_b, changed_b);
    $display("window %0d", FINISH - off_time);
    $finish;
  end
endmodule

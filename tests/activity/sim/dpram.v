// A behavioural true dual-port RAM: synchronous read and write on each port,
// a write enable per byte lane (WE_BITS lanes), enables and write enables
// active-low when LOW is 1.
module dpram #(parameter WIDTH = 16, ADDR_BITS = 6, WE_BITS = 1, LOW = 0) (
    input clk_a, input en_a, input [WE_BITS-1:0] we_a, input [ADDR_BITS-1:0] addr_a,
    input [WIDTH-1:0] din_a, output reg [WIDTH-1:0] dout_a,
    input clk_b, input en_b, input [WE_BITS-1:0] we_b, input [ADDR_BITS-1:0] addr_b,
    input [WIDTH-1:0] din_b, output reg [WIDTH-1:0] dout_b);
  localparam LANE = WIDTH / WE_BITS;
  reg [WIDTH-1:0] mem [0:(1 << ADDR_BITS) - 1];
  integer i;
  initial begin
    for (i = 0; i < (1 << ADDR_BITS); i = i + 1) mem[i] = 0;
    dout_a = 0;
    dout_b = 0;
  end
  always @(posedge clk_a) if (en_a ^ LOW) begin
    dout_a <= mem[addr_a];
    for (i = 0; i < WE_BITS; i = i + 1)
      if (we_a[i] ^ LOW) mem[addr_a][i*LANE +: LANE] <= din_a[i*LANE +: LANE];
  end
  always @(posedge clk_b) if (en_b ^ LOW) begin
    dout_b <= mem[addr_b];
    for (i = 0; i < WE_BITS; i = i + 1)
      if (we_b[i] ^ LOW) mem[addr_b][i*LANE +: LANE] <= din_b[i*LANE +: LANE];
  end
endmodule

// A level of hierarchy above the RAM, so that its scope is nested.
module subsystem #(parameter WE_BITS = 1, LOW = 0) (
    input clk_a, input en_a, input [WE_BITS-1:0] we_a, input [5:0] addr_a,
    input [15:0] din_a, output [15:0] dout_a,
    input clk_b, input en_b, input [WE_BITS-1:0] we_b, input [5:0] addr_b,
    input [15:0] din_b, output [15:0] dout_b);
`ifdef ESCAPED
  // An escaped name, with a '.' of its own.
  dpram #(.WE_BITS(WE_BITS), .LOW(LOW)) \ram.0  (
`else
  dpram #(.WE_BITS(WE_BITS), .LOW(LOW)) u_ram (
`endif
      .clk_a(clk_a), .en_a(en_a), .we_a(we_a), .addr_a(addr_a), .din_a(din_a), .dout_a(dout_a),
      .clk_b(clk_b), .en_b(en_b), .we_b(we_b), .addr_b(addr_b), .din_b(din_b), .dout_b(dout_b));
endmodule

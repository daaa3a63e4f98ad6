-- Drives the RAM with pseudo-random stimulus of known probabilities (enable
-- 3/4 on A and 1/2 on B, each write-enable bit 1/4 on A and 1/2 on B),
-- counts at each clock edge from DUMP_FROM_NS on what the activity rules
-- count, and prints the counts.
library ieee;
use ieee.std_logic_1164.all;
use ieee.numeric_std.all;
use ieee.math_real.all;
use std.textio.all;

entity tb is
  generic (LOW : boolean := false; DUMP_FROM_NS : natural := 0);
end entity;

architecture bench of tb is
  constant PA : time := 10 ns;
  constant PB : time := 14 ns;
  constant FINISH : time := 5002 ns;
  function inactive_level return std_logic is
  begin
    if LOW then return '1'; else return '0'; end if;
  end function;
  constant INACTIVE : std_logic := inactive_level;
  signal clk_a, clk_b : std_logic := '0';
  signal en_a, en_b : std_logic := INACTIVE;
  signal we_a, we_b : std_logic_vector(1 downto 0) := (others => INACTIVE);
  signal addr_a, addr_b : unsigned(5 downto 0) := (others => '0');
  signal din_a, din_b, dout_a, dout_b : std_logic_vector(15 downto 0) := (others => '0');
  signal done : boolean := false;
  signal finished : std_logic := '0';  -- its change ends the dump at FINISH

  type counts is record
    edges, enabled, writes, compared, changed : natural;
  end record;

  function active(s : std_logic) return boolean is
  begin
    return (s = '1') xor LOW;
  end function;
  function level(b : boolean) return std_logic is
  begin
    if b xor LOW then return '1'; else return '0'; end if;
  end function;
  function ones(v : std_logic_vector) return natural is
    variable n : natural := 0;
  begin
    for i in v'range loop
      if v(i) = '1' then n := n + 1; end if;
    end loop;
    return n;
  end function;
  procedure show(name : string; c : counts) is
    variable l : line;
  begin
    write(l, "port " & name & " edges=" & integer'image(c.edges) & " enabled=" &
          integer'image(c.enabled) & " writes=" & integer'image(c.writes) & " compared=" &
          integer'image(c.compared) & " changed=" & integer'image(c.changed));
    writeline(output, l);
  end procedure;
  shared variable result_a, result_b : counts := (0, 0, 0, 0, 0);
begin
  clk_a <= not clk_a after PA / 2 when not done;
  clk_b <= not clk_b after PB / 2 when not done;

  u_sys : entity work.subsystem generic map (LOW => LOW) port map (
    clk_a, en_a, we_a, addr_a, din_a, dout_a, clk_b, en_b, we_b, addr_b, din_b, dout_b);

  drive_a : process (clk_a)
    variable s1 : positive := 11;
    variable s2 : positive := 12;
    variable r : real;
    variable c : counts := (0, 0, 0, 0, 0);
    variable have_ref : boolean := false;
    variable din_ref, dout_ref : std_logic_vector(15 downto 0);
  begin
    if rising_edge(clk_a) then
      if now >= DUMP_FROM_NS * 1 ns then
        c.edges := c.edges + 1;
        if active(en_a) then
          c.enabled := c.enabled + 1;
          if active(we_a(0)) or active(we_a(1)) then c.writes := c.writes + 1; end if;
          if have_ref then
            c.compared := c.compared + 32;
            c.changed := c.changed + ones(din_a xor din_ref) + ones(dout_a xor dout_ref);
          end if;
          din_ref := din_a;
          dout_ref := dout_a;
          have_ref := true;
        end if;
        result_a := c;
      end if;
      uniform(s1, s2, r);
      en_a <= level(r < 0.75);
      for lane in 0 to 1 loop
        uniform(s1, s2, r);
        we_a(lane) <= level(r < 0.25);
      end loop;
      uniform(s1, s2, r);
      addr_a <= to_unsigned(integer(floor(r * 64.0)), 6);
      uniform(s1, s2, r);
      din_a <= std_logic_vector(to_unsigned(integer(floor(r * 65536.0)), 16));
    end if;
  end process;

  drive_b : process (clk_b)
    variable s1 : positive := 21;
    variable s2 : positive := 22;
    variable r : real;
    variable c : counts := (0, 0, 0, 0, 0);
    variable have_ref : boolean := false;
    variable din_ref, dout_ref : std_logic_vector(15 downto 0);
  begin
    if rising_edge(clk_b) then
      if now >= DUMP_FROM_NS * 1 ns then
        c.edges := c.edges + 1;
        if active(en_b) then
          c.enabled := c.enabled + 1;
          if active(we_b(0)) or active(we_b(1)) then c.writes := c.writes + 1; end if;
          if have_ref then
            c.compared := c.compared + 32;
            c.changed := c.changed + ones(din_b xor din_ref) + ones(dout_b xor dout_ref);
          end if;
          din_ref := din_b;
          dout_ref := dout_b;
          have_ref := true;
        end if;
        result_b := c;
      end if;
      uniform(s1, s2, r);
      en_b <= level(r < 0.5);
      for lane in 0 to 1 loop
        uniform(s1, s2, r);
        we_b(lane) <= level(r < 0.5);
      end loop;
      uniform(s1, s2, r);
      addr_b <= to_unsigned(integer(floor(r * 64.0)), 6);
      uniform(s1, s2, r);
      din_b <= std_logic_vector(to_unsigned(integer(floor(r * 65536.0)), 16));
    end if;
  end process;

  finish_run : process
    variable l : line;
  begin
    wait for FINISH;
    done <= true;
    finished <= '1';
    wait for 1 fs;  -- the dump writes FINISH's changes when the step ends
    show("a", result_a);
    show("b", result_b);
    write(l, "window " & integer'image(5002 - DUMP_FROM_NS));
    writeline(output, l);
    std.env.finish;
  end process;
end architecture;

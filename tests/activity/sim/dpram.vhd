-- A behavioural true dual-port RAM: synchronous read and write on each port,
-- a write enable per byte lane, enables and write enables active-low when LOW.
library ieee;
use ieee.std_logic_1164.all;
use ieee.numeric_std.all;

entity dpram is
  generic (LOW : boolean := false);
  port (
    clk_a, en_a : in std_logic; we_a : in std_logic_vector(1 downto 0);
    addr_a : in unsigned(5 downto 0); din_a : in std_logic_vector(15 downto 0);
    dout_a : out std_logic_vector(15 downto 0) := (others => '0');
    clk_b, en_b : in std_logic; we_b : in std_logic_vector(1 downto 0);
    addr_b : in unsigned(5 downto 0); din_b : in std_logic_vector(15 downto 0);
    dout_b : out std_logic_vector(15 downto 0) := (others => '0'));
end entity;

architecture behaviour of dpram is
  type memory is array (0 to 63) of std_logic_vector(15 downto 0);
  shared variable mem : memory := (others => (others => '0'));
  function active(s : std_logic; active_low : boolean) return boolean is
  begin
    return (s = '1') xor active_low;
  end function;
begin
  port_a : process (clk_a) begin
    if rising_edge(clk_a) and active(en_a, LOW) then
      dout_a <= mem(to_integer(addr_a));
      for lane in 0 to 1 loop
        if active(we_a(lane), LOW) then
          mem(to_integer(addr_a))(lane * 8 + 7 downto lane * 8) := din_a(lane * 8 + 7 downto lane * 8);
        end if;
      end loop;
    end if;
  end process;
  port_b : process (clk_b) begin
    if rising_edge(clk_b) and active(en_b, LOW) then
      dout_b <= mem(to_integer(addr_b));
      for lane in 0 to 1 loop
        if active(we_b(lane), LOW) then
          mem(to_integer(addr_b))(lane * 8 + 7 downto lane * 8) := din_b(lane * 8 + 7 downto lane * 8);
        end if;
      end loop;
    end if;
  end process;
end architecture;

library ieee;
use ieee.std_logic_1164.all;
use ieee.numeric_std.all;

-- A level of hierarchy above the RAM, so that its scope is nested.
entity subsystem is
  generic (LOW : boolean := false);
  port (
    clk_a, en_a : in std_logic; we_a : in std_logic_vector(1 downto 0);
    addr_a : in unsigned(5 downto 0); din_a : in std_logic_vector(15 downto 0);
    dout_a : out std_logic_vector(15 downto 0);
    clk_b, en_b : in std_logic; we_b : in std_logic_vector(1 downto 0);
    addr_b : in unsigned(5 downto 0); din_b : in std_logic_vector(15 downto 0);
    dout_b : out std_logic_vector(15 downto 0));
end entity;

architecture structure of subsystem is
begin
  u_ram : entity work.dpram generic map (LOW => LOW) port map (
    clk_a, en_a, we_a, addr_a, din_a, dout_a, clk_b, en_b, we_b, addr_b, din_b, dout_b);
end architecture;

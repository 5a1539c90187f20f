// The UART tutorial: a complete small UART in VHDL as a graphical HDL tool exports it (structural
// architectures with component declarations, state machines, a testbench), ten files that open
// together. The address decoder and the clock divider are the basic examples of the same names.
import type { WorkspaceDocument } from "./documents.ts";
import { exampleById, openedExample } from "./examples.ts";

const controlOperation = `-- Control of the CPU bus of the UART: one read or write cycle at a time, an output enable
-- while a read lasts and a one-clock strobe when a read or a write ends.
LIBRARY ieee;
USE ieee.std_logic_1164.ALL;

ENTITY control_operation IS
  PORT (
    clk          : IN  std_logic;
    rst          : IN  std_logic;
    cs           : IN  std_logic;
    rd           : IN  std_logic;
    wr           : IN  std_logic;
    enable_read  : OUT std_logic;
    enable_write : OUT std_logic;
    oe           : OUT std_logic
  );
END ENTITY control_operation;

ARCHITECTURE fsm OF control_operation IS

  -- Architecture declarations
  TYPE state_type IS (
    idle,
    read_wait,
    read_end,
    write_wait,
    write_end
  );

  -- State vector declarations
  SIGNAL current_state : state_type;
  SIGNAL next_state    : state_type;

BEGIN

  ---------------------------------------------------------------------------
  -- Clocked process: the state register
  ---------------------------------------------------------------------------
  clocked_proc : PROCESS (clk, rst)
  BEGIN
    IF rst = '1' THEN
      current_state <= idle;
    ELSIF clk'event AND clk = '1' THEN
      current_state <= next_state;
    END IF;
  END PROCESS clocked_proc;

  ---------------------------------------------------------------------------
  -- Next-state process
  ---------------------------------------------------------------------------
  nextstate_proc : PROCESS (current_state, cs, rd, wr)
  BEGIN
    CASE current_state IS
      WHEN idle =>
        IF cs = '1' AND rd = '1' THEN
          next_state <= read_wait;
        ELSIF cs = '1' AND wr = '1' THEN
          next_state <= write_wait;
        ELSE
          next_state <= idle;
        END IF;
      WHEN read_wait =>
        IF rd = '0' THEN
          next_state <= read_end;
        ELSE
          next_state <= read_wait;
        END IF;
      WHEN read_end =>
        next_state <= idle;
      WHEN write_wait =>
        IF wr = '0' THEN
          next_state <= write_end;
        ELSE
          next_state <= write_wait;
        END IF;
      WHEN write_end =>
        next_state <= idle;
      WHEN OTHERS =>
        next_state <= idle;
    END CASE;
  END PROCESS nextstate_proc;

  ---------------------------------------------------------------------------
  -- Output process
  ---------------------------------------------------------------------------
  output_proc : PROCESS (current_state)
  BEGIN
    -- Default assignments
    enable_read  <= '0';
    enable_write <= '0';
    oe           <= '0';
    CASE current_state IS
      WHEN read_wait =>
        oe <= '1';
      WHEN read_end =>
        enable_read <= '1';
      WHEN write_end =>
        enable_write <= '1';
      WHEN OTHERS =>
        NULL;
    END CASE;
  END PROCESS output_proc;

END ARCHITECTURE fsm;
`;

const cpuInterface = `-- CPU side of the UART: the bus control machine and the multiplexer that puts the selected
-- register on the data bus while a read lasts.
LIBRARY ieee;
USE ieee.std_logic_1164.ALL;

ENTITY cpu_interface IS
  PORT (
    clk          : IN  std_logic;
    rst          : IN  std_logic;
    cs           : IN  std_logic;
    rd           : IN  std_logic;
    wr           : IN  std_logic;
    sel_ser      : IN  std_logic;
    sel_stat     : IN  std_logic;
    ser_data     : IN  std_logic_vector (7 DOWNTO 0);
    stat_data    : IN  std_logic_vector (7 DOWNTO 0);
    data_out     : OUT std_logic_vector (7 DOWNTO 0);
    enable_read  : OUT std_logic;
    enable_write : OUT std_logic
  );
END ENTITY cpu_interface;

ARCHITECTURE struct OF cpu_interface IS

  -- Internal signal declarations
  SIGNAL oe : std_logic;

  -- Component declarations
  COMPONENT control_operation
    PORT (
      clk          : IN  std_logic;
      rst          : IN  std_logic;
      cs           : IN  std_logic;
      rd           : IN  std_logic;
      wr           : IN  std_logic;
      enable_read  : OUT std_logic;
      enable_write : OUT std_logic;
      oe           : OUT std_logic
    );
  END COMPONENT;

BEGIN

  ---------------------------------------------------------------------------
  -- Embedded block: output multiplexer
  ---------------------------------------------------------------------------
  output_mux : PROCESS (oe, sel_ser, sel_stat, ser_data, stat_data)
  BEGIN
    IF oe = '1' AND sel_ser = '1' THEN
      data_out <= ser_data;
    ELSIF oe = '1' AND sel_stat = '1' THEN
      data_out <= stat_data;
    ELSE
      data_out <= (OTHERS => '0');
    END IF;
  END PROCESS output_mux;

  -- Instance port mappings
  U_0 : control_operation
    PORT MAP (
      clk          => clk,
      rst          => rst,
      cs           => cs,
      rd           => rd,
      wr           => wr,
      enable_read  => enable_read,
      enable_write => enable_write,
      oe           => oe
    );

END ARCHITECTURE struct;
`;

const serialInterface = `-- Serial side of the UART: the status registers and the bit timing machines, the conversion
-- between the bus bytes and the serial bits, and the multiplexer that drives the line.
LIBRARY ieee;
USE ieee.std_logic_1164.ALL;

ENTITY serial_interface IS
  PORT (
    clk          : IN  std_logic;
    rst          : IN  std_logic;
    sample       : IN  std_logic;
    sin          : IN  std_logic;
    data_in      : IN  std_logic_vector (7 DOWNTO 0);
    sel_ser      : IN  std_logic;
    sel_stat     : IN  std_logic;
    enable_read  : IN  std_logic;
    enable_write : IN  std_logic;
    sout         : OUT std_logic;
    ser_data     : OUT std_logic_vector (7 DOWNTO 0);
    stat_data    : OUT std_logic_vector (7 DOWNTO 0);
    int          : OUT std_logic
  );
END ENTITY serial_interface;

ARCHITECTURE struct OF serial_interface IS

  -- Internal signal declarations
  SIGNAL rcv_shift   : std_logic;
  SIGNAL rcv_done    : std_logic;
  SIGNAL xmit_load   : std_logic;
  SIGNAL xmit_shift  : std_logic;
  SIGNAL xmit_done   : std_logic;
  SIGNAL xmit_start  : std_logic;
  SIGNAL tx_sel      : std_logic_vector (1 DOWNTO 0);
  SIGNAL xmit_buffer : std_logic_vector (7 DOWNTO 0);
  SIGNAL xmit_reg    : std_logic_vector (7 DOWNTO 0);
  SIGNAL rcv_reg     : std_logic_vector (7 DOWNTO 0);
  SIGNAL rcv_buffer  : std_logic_vector (7 DOWNTO 0);

  -- Component declarations
  COMPONENT status_registers
    PORT (
      clk          : IN  std_logic;
      rst          : IN  std_logic;
      data_in      : IN  std_logic_vector (7 DOWNTO 0);
      sel_ser      : IN  std_logic;
      sel_stat     : IN  std_logic;
      enable_read  : IN  std_logic;
      enable_write : IN  std_logic;
      rcv_done     : IN  std_logic;
      xmit_done    : IN  std_logic;
      stat_data    : OUT std_logic_vector (7 DOWNTO 0);
      xmit_start   : OUT std_logic;
      int          : OUT std_logic
    );
  END COMPONENT;
  COMPONENT xmit_rcv_control
    PORT (
      clk        : IN  std_logic;
      rst        : IN  std_logic;
      sample     : IN  std_logic;
      sin        : IN  std_logic;
      xmit_start : IN  std_logic;
      rcv_shift  : OUT std_logic;
      rcv_done   : OUT std_logic;
      xmit_load  : OUT std_logic;
      xmit_shift : OUT std_logic;
      xmit_done  : OUT std_logic;
      tx_sel     : OUT std_logic_vector (1 DOWNTO 0)
    );
  END COMPONENT;

BEGIN

  ---------------------------------------------------------------------------
  -- Embedded block: conversion between bytes and bits
  ---------------------------------------------------------------------------
  convert : PROCESS (clk, rst)
  BEGIN
    IF rst = '1' THEN
      xmit_buffer <= (OTHERS => '0');
      xmit_reg    <= (OTHERS => '1');
      rcv_reg     <= (OTHERS => '0');
      rcv_buffer  <= (OTHERS => '0');
    ELSIF clk'event AND clk = '1' THEN
      IF enable_write = '1' AND sel_ser = '1' THEN
        xmit_buffer <= data_in;
      END IF;
      IF xmit_load = '1' THEN
        xmit_reg <= xmit_buffer;
      ELSIF xmit_shift = '1' THEN
        xmit_reg <= '1' & xmit_reg (7 DOWNTO 1);
      END IF;
      IF rcv_shift = '1' THEN
        rcv_reg <= sin & rcv_reg (7 DOWNTO 1);
      END IF;
      IF rcv_done = '1' THEN
        rcv_buffer <= rcv_reg;
      END IF;
    END IF;
  END PROCESS convert;

  ---------------------------------------------------------------------------
  -- Embedded block: line multiplexer (mark, start bit, data bit)
  ---------------------------------------------------------------------------
  line_mux : PROCESS (tx_sel, xmit_reg)
  BEGIN
    CASE tx_sel IS
      WHEN "01" =>
        sout <= '0';
      WHEN "10" =>
        sout <= xmit_reg (0);
      WHEN OTHERS =>
        sout <= '1';
    END CASE;
  END PROCESS line_mux;

  ser_data <= rcv_buffer;

  -- Instance port mappings
  U_0 : status_registers
    PORT MAP (
      clk          => clk,
      rst          => rst,
      data_in      => data_in,
      sel_ser      => sel_ser,
      sel_stat     => sel_stat,
      enable_read  => enable_read,
      enable_write => enable_write,
      rcv_done     => rcv_done,
      xmit_done    => xmit_done,
      stat_data    => stat_data,
      xmit_start   => xmit_start,
      int          => int
    );
  U_1 : xmit_rcv_control
    PORT MAP (
      clk        => clk,
      rst        => rst,
      sample     => sample,
      sin        => sin,
      xmit_start => xmit_start,
      rcv_shift  => rcv_shift,
      rcv_done   => rcv_done,
      xmit_load  => xmit_load,
      xmit_shift => xmit_shift,
      xmit_done  => xmit_done,
      tx_sel     => tx_sel
    );

END ARCHITECTURE struct;
`;

const statusRegisters = `-- Status of the UART: a byte received and not yet read, the transmitter empty, and the
-- interrupt enables written through the status address.
LIBRARY ieee;
USE ieee.std_logic_1164.ALL;

ENTITY status_registers IS
  PORT (
    clk          : IN  std_logic;
    rst          : IN  std_logic;
    data_in      : IN  std_logic_vector (7 DOWNTO 0);
    sel_ser      : IN  std_logic;
    sel_stat     : IN  std_logic;
    enable_read  : IN  std_logic;
    enable_write : IN  std_logic;
    rcv_done     : IN  std_logic;
    xmit_done    : IN  std_logic;
    stat_data    : OUT std_logic_vector (7 DOWNTO 0);
    xmit_start   : OUT std_logic;
    int          : OUT std_logic
  );
END ENTITY status_registers;

ARCHITECTURE rtl OF status_registers IS

  -- Internal signal declarations
  SIGNAL rx_ready : std_logic;
  SIGNAL tx_empty : std_logic;
  SIGNAL int_en   : std_logic_vector (1 DOWNTO 0);

BEGIN

  ---------------------------------------------------------------------------
  -- Status register process
  ---------------------------------------------------------------------------
  status_proc : PROCESS (clk, rst)
  BEGIN
    IF rst = '1' THEN
      rx_ready   <= '0';
      tx_empty   <= '1';
      int_en     <= (OTHERS => '0');
      xmit_start <= '0';
    ELSIF clk'event AND clk = '1' THEN
      xmit_start <= '0';
      -- A received byte waits until the CPU reads the serial register.
      IF rcv_done = '1' THEN
        rx_ready <= '1';
      ELSIF enable_read = '1' AND sel_ser = '1' THEN
        rx_ready <= '0';
      END IF;
      -- A byte written to the serial register starts the transmitter.
      IF enable_write = '1' AND sel_ser = '1' THEN
        tx_empty   <= '0';
        xmit_start <= '1';
      ELSIF xmit_done = '1' THEN
        tx_empty <= '1';
      END IF;
      IF enable_write = '1' AND sel_stat = '1' THEN
        int_en <= data_in (1 DOWNTO 0);
      END IF;
    END IF;
  END PROCESS status_proc;

  stat_data <= "0000" & int_en & tx_empty & rx_ready;
  int       <= (rx_ready AND int_en (0)) OR (tx_empty AND int_en (1));

END ARCHITECTURE rtl;
`;

const tester = `-- Stimulus for the UART: a clock, a reset, bus cycles that set the divisor and send a byte,
-- and the serial line looped back so that the byte comes in again and can be read.
LIBRARY ieee;
USE ieee.std_logic_1164.ALL;

ENTITY tester IS
  PORT (
    data_out : IN  std_logic_vector (7 DOWNTO 0);
    sout     : IN  std_logic;
    int      : IN  std_logic;
    clk      : OUT std_logic;
    rst      : OUT std_logic;
    cs       : OUT std_logic;
    rd       : OUT std_logic;
    wr       : OUT std_logic;
    addr     : OUT std_logic_vector (2 DOWNTO 0);
    data_in  : OUT std_logic_vector (7 DOWNTO 0);
    sin      : OUT std_logic
  );
END ENTITY tester;

ARCHITECTURE flow OF tester IS

  -- Architecture declarations
  CONSTANT period  : time := 20 ns;
  CONSTANT ser_reg : std_logic_vector (2 DOWNTO 0) := "000";
  CONSTANT st_reg  : std_logic_vector (2 DOWNTO 0) := "001";
  CONSTANT div_lo  : std_logic_vector (2 DOWNTO 0) := "010";
  CONSTANT div_hi  : std_logic_vector (2 DOWNTO 0) := "011";
  CONSTANT pattern : std_logic_vector (7 DOWNTO 0) := "10100101";

  -- Internal signal declarations
  SIGNAL clk_int : std_logic := '0';
  SIGNAL done    : boolean := false;

BEGIN

  ---------------------------------------------------------------------------
  -- Clock until the stimulus is done
  ---------------------------------------------------------------------------
  clock_gen : PROCESS
  BEGIN
    WHILE NOT done LOOP
      clk_int <= '0';
      WAIT FOR period / 2;
      clk_int <= '1';
      WAIT FOR period / 2;
    END LOOP;
    WAIT;
  END PROCESS clock_gen;

  clk <= clk_int;

  -- The line looped back: what the UART sends, it receives.
  sin <= sout;

  ---------------------------------------------------------------------------
  -- Bus stimulus
  ---------------------------------------------------------------------------
  stimulus : PROCESS

    PROCEDURE bus_write (
      address : IN std_logic_vector (2 DOWNTO 0);
      value   : IN std_logic_vector (7 DOWNTO 0)
    ) IS
    BEGIN
      WAIT UNTIL clk_int'event AND clk_int = '0';
      cs      <= '1';
      addr    <= address;
      data_in <= value;
      wr      <= '1';
      WAIT FOR 2 * period;
      wr <= '0';
      WAIT FOR 2 * period;
      cs <= '0';
    END PROCEDURE bus_write;

    PROCEDURE bus_read (
      address : IN std_logic_vector (2 DOWNTO 0);
      value   : OUT std_logic_vector (7 DOWNTO 0)
    ) IS
    BEGIN
      WAIT UNTIL clk_int'event AND clk_int = '0';
      cs   <= '1';
      addr <= address;
      rd   <= '1';
      WAIT FOR 2 * period;
      value := data_out;
      rd <= '0';
      WAIT FOR 2 * period;
      cs <= '0';
    END PROCEDURE bus_read;

    VARIABLE got : std_logic_vector (7 DOWNTO 0);

  BEGIN
    rst     <= '1';
    cs      <= '0';
    rd      <= '0';
    wr      <= '0';
    addr    <= (OTHERS => '0');
    data_in <= (OTHERS => '0');
    WAIT FOR 3 * period;
    rst <= '0';

    -- A sample tick every fourth clock, the receive interrupt enabled.
    bus_write(div_lo, "00000011");
    bus_write(div_hi, "00000000");
    bus_write(st_reg, "00000001");

    bus_write(ser_reg, pattern);
    WAIT UNTIL int = '1' FOR 2 us;
    ASSERT int = '1' REPORT "No byte came back on the looped line." SEVERITY error;

    bus_read(ser_reg, got);
    ASSERT got = pattern REPORT "The byte read back differs from the byte sent." SEVERITY error;
    bus_read(st_reg, got);
    ASSERT got (0) = '0' REPORT "Reading the byte did not clear the receive flag." SEVERITY error;

    done <= true;
    WAIT;
  END PROCESS stimulus;

END ARCHITECTURE flow;
`;

const uartTb = `-- Testbench of the UART: the tester on the bus and the serial line of the top level.
LIBRARY ieee;
USE ieee.std_logic_1164.ALL;

ENTITY uart_tb IS
END ENTITY uart_tb;

ARCHITECTURE struct OF uart_tb IS

  -- Internal signal declarations
  SIGNAL clk      : std_logic;
  SIGNAL rst      : std_logic;
  SIGNAL cs       : std_logic;
  SIGNAL rd       : std_logic;
  SIGNAL wr       : std_logic;
  SIGNAL addr     : std_logic_vector (2 DOWNTO 0);
  SIGNAL data_in  : std_logic_vector (7 DOWNTO 0);
  SIGNAL data_out : std_logic_vector (7 DOWNTO 0);
  SIGNAL sin      : std_logic;
  SIGNAL sout     : std_logic;
  SIGNAL int      : std_logic;

  -- Component declarations
  COMPONENT tester
    PORT (
      data_out : IN  std_logic_vector (7 DOWNTO 0);
      sout     : IN  std_logic;
      int      : IN  std_logic;
      clk      : OUT std_logic;
      rst      : OUT std_logic;
      cs       : OUT std_logic;
      rd       : OUT std_logic;
      wr       : OUT std_logic;
      addr     : OUT std_logic_vector (2 DOWNTO 0);
      data_in  : OUT std_logic_vector (7 DOWNTO 0);
      sin      : OUT std_logic
    );
  END COMPONENT;
  COMPONENT uart_top
    PORT (
      clk      : IN  std_logic;
      rst      : IN  std_logic;
      cs       : IN  std_logic;
      rd       : IN  std_logic;
      wr       : IN  std_logic;
      addr     : IN  std_logic_vector (2 DOWNTO 0);
      data_in  : IN  std_logic_vector (7 DOWNTO 0);
      sin      : IN  std_logic;
      data_out : OUT std_logic_vector (7 DOWNTO 0);
      sout     : OUT std_logic;
      int      : OUT std_logic
    );
  END COMPONENT;

BEGIN

  -- Instance port mappings
  U_0 : tester
    PORT MAP (
      data_out => data_out,
      sout     => sout,
      int      => int,
      clk      => clk,
      rst      => rst,
      cs       => cs,
      rd       => rd,
      wr       => wr,
      addr     => addr,
      data_in  => data_in,
      sin      => sin
    );
  U_1 : uart_top
    PORT MAP (
      clk      => clk,
      rst      => rst,
      cs       => cs,
      rd       => rd,
      wr       => wr,
      addr     => addr,
      data_in  => data_in,
      sin      => sin,
      data_out => data_out,
      sout     => sout,
      int      => int
    );

END ARCHITECTURE struct;
`;

const uartTop = `-- The UART: address decoder, baud-rate divider, CPU interface and serial interface.
LIBRARY ieee;
USE ieee.std_logic_1164.ALL;

ENTITY uart_top IS
  PORT (
    clk      : IN  std_logic;
    rst      : IN  std_logic;
    cs       : IN  std_logic;
    rd       : IN  std_logic;
    wr       : IN  std_logic;
    addr     : IN  std_logic_vector (2 DOWNTO 0);
    data_in  : IN  std_logic_vector (7 DOWNTO 0);
    sin      : IN  std_logic;
    data_out : OUT std_logic_vector (7 DOWNTO 0);
    sout     : OUT std_logic;
    int      : OUT std_logic
  );
END ENTITY uart_top;

ARCHITECTURE struct OF uart_top IS

  -- Internal signal declarations
  SIGNAL sel_ser      : std_logic;
  SIGNAL sel_stat     : std_logic;
  SIGNAL sel_div1     : std_logic;
  SIGNAL sel_div2     : std_logic;
  SIGNAL sample       : std_logic;
  SIGNAL ser_data     : std_logic_vector (7 DOWNTO 0);
  SIGNAL stat_data    : std_logic_vector (7 DOWNTO 0);
  SIGNAL enable_read  : std_logic;
  SIGNAL enable_write : std_logic;

  -- Component declarations
  COMPONENT address_decode
    PORT (
      addr     : IN  std_logic_vector (2 DOWNTO 0);
      cs       : IN  std_logic;
      sel_ser  : OUT std_logic;
      sel_stat : OUT std_logic;
      sel_div1 : OUT std_logic;
      sel_div2 : OUT std_logic
    );
  END COMPONENT;
  COMPONENT clock_divider
    PORT (
      clk      : IN  std_logic;
      rst      : IN  std_logic;
      data_in  : IN  std_logic_vector (7 DOWNTO 0);
      sel_div1 : IN  std_logic;
      sel_div2 : IN  std_logic;
      wr       : IN  std_logic;
      sample   : OUT std_logic
    );
  END COMPONENT;
  COMPONENT cpu_interface
    PORT (
      clk          : IN  std_logic;
      rst          : IN  std_logic;
      cs           : IN  std_logic;
      rd           : IN  std_logic;
      wr           : IN  std_logic;
      sel_ser      : IN  std_logic;
      sel_stat     : IN  std_logic;
      ser_data     : IN  std_logic_vector (7 DOWNTO 0);
      stat_data    : IN  std_logic_vector (7 DOWNTO 0);
      data_out     : OUT std_logic_vector (7 DOWNTO 0);
      enable_read  : OUT std_logic;
      enable_write : OUT std_logic
    );
  END COMPONENT;
  COMPONENT serial_interface
    PORT (
      clk          : IN  std_logic;
      rst          : IN  std_logic;
      sample       : IN  std_logic;
      sin          : IN  std_logic;
      data_in      : IN  std_logic_vector (7 DOWNTO 0);
      sel_ser      : IN  std_logic;
      sel_stat     : IN  std_logic;
      enable_read  : IN  std_logic;
      enable_write : IN  std_logic;
      sout         : OUT std_logic;
      ser_data     : OUT std_logic_vector (7 DOWNTO 0);
      stat_data    : OUT std_logic_vector (7 DOWNTO 0);
      int          : OUT std_logic
    );
  END COMPONENT;

BEGIN

  -- Instance port mappings
  U_0 : address_decode
    PORT MAP (
      addr     => addr,
      cs       => cs,
      sel_ser  => sel_ser,
      sel_stat => sel_stat,
      sel_div1 => sel_div1,
      sel_div2 => sel_div2
    );
  U_1 : clock_divider
    PORT MAP (
      clk      => clk,
      rst      => rst,
      data_in  => data_in,
      sel_div1 => sel_div1,
      sel_div2 => sel_div2,
      wr       => wr,
      sample   => sample
    );
  U_2 : cpu_interface
    PORT MAP (
      clk          => clk,
      rst          => rst,
      cs           => cs,
      rd           => rd,
      wr           => wr,
      sel_ser      => sel_ser,
      sel_stat     => sel_stat,
      ser_data     => ser_data,
      stat_data    => stat_data,
      data_out     => data_out,
      enable_read  => enable_read,
      enable_write => enable_write
    );
  U_3 : serial_interface
    PORT MAP (
      clk          => clk,
      rst          => rst,
      sample       => sample,
      sin          => sin,
      data_in      => data_in,
      sel_ser      => sel_ser,
      sel_stat     => sel_stat,
      enable_read  => enable_read,
      enable_write => enable_write,
      sout         => sout,
      ser_data     => ser_data,
      stat_data    => stat_data,
      int          => int
    );

END ARCHITECTURE struct;
`;

const xmitRcvControl = `-- Bit timing of the serial line: the transmit machine frames the transmit buffer as a start
-- bit, eight data bits and a stop bit; the receive machine finds a start bit, takes eight
-- bits at the sample ticks and checks the stop bit.
LIBRARY ieee;
USE ieee.std_logic_1164.ALL;
USE ieee.numeric_std.ALL;

ENTITY xmit_rcv_control IS
  PORT (
    clk        : IN  std_logic;
    rst        : IN  std_logic;
    sample     : IN  std_logic;
    sin        : IN  std_logic;
    xmit_start : IN  std_logic;
    rcv_shift  : OUT std_logic;
    rcv_done   : OUT std_logic;
    xmit_load  : OUT std_logic;
    xmit_shift : OUT std_logic;
    xmit_done  : OUT std_logic;
    tx_sel     : OUT std_logic_vector (1 DOWNTO 0)
  );
END ENTITY xmit_rcv_control;

ARCHITECTURE fsm OF xmit_rcv_control IS

  -- Architecture declarations
  TYPE rcv_state_type IS (
    r_idle,
    r_start,
    r_data_wait,
    r_sample,
    r_count,
    r_stop_wait,
    r_stop_check,
    r_done
  );
  TYPE xmit_state_type IS (
    x_idle,
    x_load,
    x_start_bit,
    x_data,
    x_shift,
    x_stop_bit,
    x_done
  );

  -- State vector declarations
  SIGNAL rcv_state  : rcv_state_type;
  SIGNAL xmit_state : xmit_state_type;

  -- Bit counters
  SIGNAL rcv_count  : unsigned (2 DOWNTO 0);
  SIGNAL xmit_count : unsigned (2 DOWNTO 0);

BEGIN

  ---------------------------------------------------------------------------
  -- Receive machine
  ---------------------------------------------------------------------------
  rcv_proc : PROCESS (clk, rst)
  BEGIN
    IF rst = '1' THEN
      rcv_state <= r_idle;
      rcv_count <= (OTHERS => '0');
    ELSIF clk'event AND clk = '1' THEN
      CASE rcv_state IS
        WHEN r_idle =>
          rcv_count <= (OTHERS => '0');
          IF sin = '0' THEN
            rcv_state <= r_start;
          END IF;
        WHEN r_start =>
          IF sample = '1' THEN
            IF sin = '0' THEN
              rcv_state <= r_data_wait;
            ELSE
              rcv_state <= r_idle;
            END IF;
          END IF;
        WHEN r_data_wait =>
          IF sample = '1' THEN
            rcv_state <= r_sample;
          END IF;
        WHEN r_sample =>
          rcv_state <= r_count;
        WHEN r_count =>
          IF rcv_count = 7 THEN
            rcv_state <= r_stop_wait;
          ELSE
            rcv_count <= rcv_count + 1;
            rcv_state <= r_data_wait;
          END IF;
        WHEN r_stop_wait =>
          IF sample = '1' THEN
            rcv_state <= r_stop_check;
          END IF;
        WHEN r_stop_check =>
          IF sin = '1' THEN
            rcv_state <= r_done;
          ELSE
            rcv_state <= r_idle;
          END IF;
        WHEN r_done =>
          rcv_state <= r_idle;
      END CASE;
    END IF;
  END PROCESS rcv_proc;

  ---------------------------------------------------------------------------
  -- Transmit machine
  ---------------------------------------------------------------------------
  xmit_proc : PROCESS (clk, rst)
  BEGIN
    IF rst = '1' THEN
      xmit_state <= x_idle;
      xmit_count <= (OTHERS => '0');
    ELSIF clk'event AND clk = '1' THEN
      CASE xmit_state IS
        WHEN x_idle =>
          xmit_count <= (OTHERS => '0');
          IF xmit_start = '1' THEN
            xmit_state <= x_load;
          END IF;
        WHEN x_load =>
          xmit_state <= x_start_bit;
        WHEN x_start_bit =>
          IF sample = '1' THEN
            xmit_state <= x_data;
          END IF;
        WHEN x_data =>
          IF sample = '1' THEN
            xmit_state <= x_shift;
          END IF;
        WHEN x_shift =>
          IF xmit_count = 7 THEN
            xmit_state <= x_stop_bit;
          ELSE
            xmit_count <= xmit_count + 1;
            xmit_state <= x_data;
          END IF;
        WHEN x_stop_bit =>
          IF sample = '1' THEN
            xmit_state <= x_done;
          END IF;
        WHEN x_done =>
          xmit_state <= x_idle;
      END CASE;
    END IF;
  END PROCESS xmit_proc;

  -- Machine outputs
  rcv_shift  <= '1' WHEN rcv_state = r_sample ELSE '0';
  rcv_done   <= '1' WHEN rcv_state = r_done ELSE '0';
  xmit_load  <= '1' WHEN xmit_state = x_load ELSE '0';
  xmit_shift <= '1' WHEN xmit_state = x_shift ELSE '0';
  xmit_done  <= '1' WHEN xmit_state = x_done ELSE '0';
  tx_sel     <= "01" WHEN xmit_state = x_start_bit ELSE
                "10" WHEN xmit_state = x_data OR xmit_state = x_shift ELSE
                "00";

END ARCHITECTURE fsm;
`;

const own = (name: string, text: string): WorkspaceDocument => ({ id: `example-uart-${name}`, name, language: "vhdl", text });

/** The tutorial's files in their order. */
export const uartTutorial: readonly WorkspaceDocument[] = [
  exampleById("example-decoder"),
  exampleById("example-divider"),

  own("control_operation.vhd", controlOperation),

  own("cpu_interface.vhd", cpuInterface),

  own("serial_interface.vhd", serialInterface),

  own("status_registers.vhd", statusRegisters),

  own("tester.vhd", tester),

  own("uart_tb.vhd", uartTb),

  own("uart_top.vhd", uartTop),

  own("xmit_rcv_control.vhd", xmitRcvControl),

];

const topId = "example-uart-uart_top.vhd";

/** Opening the tutorial: every file not open yet appended in order, then the top level activated. */
export function openTutorial(documents: readonly WorkspaceDocument[]): { documents: WorkspaceDocument[]; active: string } {
  const next = [...documents];
  for (const file of uartTutorial) if (openedExample(next, file) === undefined) next.push({ ...file });
  const top = next.find((d) => d.id === topId) ?? next.find((d) => d.name === "uart_top.vhd");
  return { documents: next, active: top!.id };
}

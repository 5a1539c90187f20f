// The reserved words and built-in type names the highlighter colours and completion offers.
// SystemVerilog words are case-sensitive; VHDL words are held, and compared, in lower case.

const words = (list: string) => new Set(list.split(" "));

export const systemVerilogKeywords: ReadonlySet<string> = words(
  "accept_on alias always always_comb always_ff always_latch and assert assign assume automatic before begin bind " +
    "bins binsof break buf bufif0 bufif1 case casex casez cell chandle checker class clocking cmos config const " +
    "constraint context continue cover covergroup coverpoint cross deassign default defparam design disable dist do " +
    "edge else end endcase endchecker endclass endclocking endconfig endfunction endgenerate endgroup endinterface " +
    "endmodule endpackage endprimitive endprogram endproperty endsequence endspecify endtable endtask enum event " +
    "eventually expect export extends extern final first_match for force foreach forever fork forkjoin function " +
    "generate genvar global highz0 highz1 if iff ifnone ignore_bins illegal_bins implements implies import incdir " +
    "include initial inout input inside instance interface intersect join join_any join_none large let liblist " +
    "library local localparam macromodule matches medium modport module nand negedge nettype new nexttime nmos nor " +
    "noshowcancelled not notif0 notif1 null or output package packed parameter pmos posedge primitive priority " +
    "program property protected pull0 pull1 pulldown pullup pure rand randc randcase randsequence rcmos ref " +
    "reject_on release repeat restrict return rnmos rpmos rtran rtranif0 rtranif1 scalared sequence showcancelled " +
    "signed small soft solve specify specparam static strong strong0 strong1 struct super sync_accept_on " +
    "sync_reject_on table tagged task this throughout timeprecision timeunit tran tranif0 tranif1 type typedef union " +
    "unique unique0 unsigned use uwire var vectored virtual void wait wait_order wand weak weak0 weak1 while " +
    "wildcard with within wor xnor xor",
);

export const systemVerilogTypes: ReadonlySet<string> = words(
  "bit byte int integer logic longint real realtime reg shortint shortreal string time tri tri0 tri1 triand trior " +
    "trireg wire",
);

export const vhdlKeywords: ReadonlySet<string> = words(
  "abs access after alias all and architecture array assert assume assume_guarantee attribute begin block body " +
    "buffer bus case component configuration constant context cover default disconnect downto else elsif end " +
    "entity exit fair file for force function generate generic group guarded if impure in inertial inout is label " +
    "library linkage literal loop map mod nand new next nor not null of on open or others out package parameter port " +
    "postponed procedure process property protected pure range record register reject release rem report restrict " +
    "restrict_guarantee return rol ror select sequence severity shared signal sla sll sra srl strong subtype then to " +
    "transport type unaffected units until use variable vmode vprop vunit wait when while with xnor xor",
);

export const vhdlTypes: ReadonlySet<string> = words(
  "bit bit_vector boolean character integer natural positive real severity_level string time std_logic " +
    "std_logic_vector std_ulogic std_ulogic_vector signed unsigned",
);

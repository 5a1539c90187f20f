// SystemVerilog words that belong to a data or net type, never to a name, and those that begin
// a module item.
#pragma once

#include <string_view>

namespace hdl_engine::syntax {

// Compared by length first: every word a declaration or a body statement reads is asked.
inline bool sv_type_word(std::string_view w) {
  switch (w.size()) {
    case 3: return w == "reg" || w == "bit" || w == "int" || w == "var" || w == "tri" || w == "wor";
    case 4:
      return w == "wire" || w == "byte" || w == "time" || w == "real" || w == "tri0" ||
             w == "tri1" || w == "wand";
    case 5: return w == "logic" || w == "event" || w == "trior" || w == "uwire";
    case 6: return w == "signed" || w == "string" || w == "triand" || w == "trireg";
    case 7:
      return w == "integer" || w == "longint" || w == "chandle" || w == "supply0" ||
             w == "supply1";
    case 8: return w == "unsigned" || w == "shortint" || w == "realtime";
    case 9: return w == "shortreal";
    default: return false;
  }
}

// Words that begin a module item (or end a generate block) and stand in no expression: a
// continuous assignment or a declaration whose ";" is missing ends before them, so the items
// after it are still read.
inline bool sv_item_word(std::string_view w) {
  // Most words the callers ask about are names: the first letter sorts them out.
  if (w.size() < 3 || w.size() > 12) return false;
  switch (w.front()) {
    case 'a':
      return w == "assign" || w == "always" || w == "always_ff" || w == "always_comb" ||
             w == "always_latch";
    case 'e': return w == "end" || w == "endmodule" || w == "endgenerate";
    case 'f': return w == "final" || w == "function";
    case 'g': return w == "genvar" || w == "generate";
    case 'i': return w == "initial";
    case 't': return w == "task" || w == "typedef";
    default: return false;
  }
}

}  // namespace hdl_engine::syntax

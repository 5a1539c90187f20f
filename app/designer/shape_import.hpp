// The symbol import: one module symbol, HDL text block or component instance of a drawing
// carried into the metadata of the HDL file the drawing is bound to, returned as edits.
#pragma once

#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/designer/document.hpp"
#include "app/designer/layout/prepared.hpp"
#include "app/designer/layout/request.hpp"
#include "app/designer/ports.hpp"
#include "engine/document/document.hpp"
#include "engine/lexer/language.hpp"
#include "engine/lexer/token.hpp"
#include "engine/presentation/contact/contact.hpp"
#include "engine/presentation/pin/pin_mark.hpp"
#include "engine/text/result.hpp"

namespace hdl_app::designer::project {
class ScanCache;
}

namespace hdl_app::designer::shape_import {

// An HDL connection name, as the interface spells it, to whether it is drawn on the right.
using InterfaceMap = std::map<std::string, bool>;

struct PinMarkings {
  std::vector<std::string> notes;
  hdl_engine::presentation::pin::PinMarks pin_marks;
  hdl_engine::presentation::contact::Contacts contacts;
};

struct ProjectSource {
  hdl_engine::lexer::Language language = hdl_engine::lexer::Language::sv;
  std::string text;
};
// By project-relative path.
using ProjectSources = std::map<std::string, ProjectSource>;

// "hds-shape-" and the uid's bytes in lower-case hexadecimal.
std::string shape_id(std::string_view uid);
// Every "*/" written "*\u002f", so that JSON inside a block comment cannot close it.
std::string escape_comment_close(std::string_view text);
// VHDL names ignore ASCII case, except extended identifiers; SystemVerilog names are exact.
bool same_port_name(std::string_view a, std::string_view b, hdl_engine::lexer::Language language);
// Same kind and text; VHDL words as names.
bool same_tokens(const hdl_engine::lexer::Token& a, const hdl_engine::lexer::Token& b,
                 hdl_engine::lexer::Language language);

// The module-symbol record in compact JSON, keys ascending, safe inside a block comment.
std::string symbol_record(std::string_view identity, const hdl_engine::presentation::Presentation& look);
// What goes before and after the module: the begin comment with the record and the end
// comment, in the language's form, with the line break the source uses.
std::pair<std::string, std::string> symbol_comments(std::string_view record, std::string_view identity,
                                                    hdl_engine::lexer::Language language, std::string_view source);

// The text derived to completion in a private workspace beside the project sources (a source
// of the same name gives way to the text).
hdl_engine::Result<hdl_engine::Document> analyze(std::string text, hdl_engine::lexer::Language language,
                                                 const std::string& name, const ProjectSources& sources);

// The pin marks and contacts of a symbol's ports; bounds are the symbol's, in native units.
hdl_engine::Result<PinMarkings> pin_markings(std::span<const ports::NativePort* const> ports,
                                             const InterfaceMap& interface, hdl_engine::lexer::Language language,
                                             const Bounds& bounds, double world_scale);

// Run after everything is prepared and before the files are read again to confirm them.
using BeforeFinalReads = std::function<void()>;

// The request's "shape:" symbol imported. Reads files and writes none.
// With a cache, the project's scan comes from it while its files stand as they did.
hdl_engine::Result<layout::PreparedLayout> prepare(const layout::Request& request,
                                                   const BeforeFinalReads& before_final_reads = {},
                                                   project::ScanCache* cache = nullptr);

}  // namespace hdl_app::designer::shape_import

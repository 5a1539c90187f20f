// The outline of the SystemVerilog source a preview selects, kept from one preview to the next.
// A user previews the same source again with another scenario, or after a small edit: the
// kept document is then taken as it is, or edited where the texts differ and derived again,
// which reads only the changed regions anew.
#pragma once

#include <memory>
#include <string>

#include "engine/text/result.hpp"

namespace hdl_engine {
class Document;
namespace model {
struct SyntaxGraph;
}
}  // namespace hdl_engine

namespace hdl_app::simulation {

class KeptOutline {
 public:
  KeptOutline();
  ~KeptOutline();
  KeptOutline(KeptOutline&&) noexcept;
  KeptOutline& operator=(KeptOutline&&) noexcept;

  // The text lexed and parsed (stage 2) as SystemVerilog: the same outline a fresh document
  // of the text gives, or the derivation's error text. Borrowed until the next call.
  hdl_engine::Result<const hdl_engine::model::SyntaxGraph*> outline(const std::string& text);

  // Outlines made by editing the kept document rather than from scratch (for tests).
  std::uint64_t edits() const { return edits_; }

 private:
  std::unique_ptr<hdl_engine::Document> document_;
  std::string text_;  // the text the kept document holds, when it is at stage 2
  std::uint64_t edits_ = 0;
};

}  // namespace hdl_app::simulation

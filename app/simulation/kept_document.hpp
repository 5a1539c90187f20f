// The engine document of the SystemVerilog source a preview read last, kept from one preview to
// the next. A user previews the same source again with another scenario, or after a small
// edit: the kept document is then taken as it is, or edited where the texts differ and derived
// again, which reads only the changed regions anew.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/text/result.hpp"

namespace hdl_engine {
class Document;
}  // namespace hdl_engine

namespace hdl_app::simulation {

class KeptDocument {
 public:
  KeptDocument();
  ~KeptDocument();
  KeptDocument(KeptDocument&&) noexcept;
  KeptDocument& operator=(KeptDocument&&) noexcept;

  // The text as a SystemVerilog document derived at least to `stage` (2 outlined, 4 complete),
  // with what a fresh document of the text derived so far shows, or the derivation's error
  // text. Borrowed until the next call.
  hdl_engine::Result<const hdl_engine::Document*> derived(const std::string& text, std::uint8_t stage);

  // Documents made by editing the kept one rather than from scratch (for tests).
  std::uint64_t edits() const { return edits_; }

 private:
  std::unique_ptr<hdl_engine::Document> document_;
  std::string text_;  // the text the kept document holds
  std::uint64_t edits_ = 0;
};

}  // namespace hdl_app::simulation

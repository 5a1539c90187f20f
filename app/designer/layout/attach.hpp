// Turning an imported object into metadata edits of the HDL object it belongs to.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/designer/layout/prepared.hpp"
#include "engine/document/document.hpp"
#include "engine/lexer/language.hpp"
#include "engine/lexer/token.hpp"
#include "engine/model/graphic.hpp"
#include "engine/presentation/edit.hpp"
#include "engine/presentation/prepare.hpp"
#include "engine/presentation/presentation.hpp"
#include "engine/presentation/source_edit.hpp"
#include "engine/text/result.hpp"

namespace hdl_app::designer::layout {

// What metadata edits are prepared against: the tokens and views of one fully derived HDL
// document and its language. Borrows them; the document must outlive the facts.
struct ModuleFacts {
  hdl_engine::lexer::Language language = hdl_engine::lexer::Language::sv;
  std::span<const hdl_engine::lexer::Token> tokens;
  const std::vector<hdl_engine::model::Graphic>* views = nullptr;

  static ModuleFacts of(const hdl_engine::Document& document);
  // The source edits that write one presentation edit into the document's metadata.
  hdl_engine::Result<std::vector<hdl_engine::presentation::SourceEdit>> prepare(
      const hdl_engine::presentation::PresentationEdit& edit) const;

 private:
  // The document's metadata read and projected once for all of an import's edits, on the
  // first of them: reading it per object made a large module's import quadratic. Copies of
  // the facts share it; the tokens and views must not change once it is made.
  mutable std::shared_ptr<const hdl_engine::presentation::PreparationContext> context_;
};

// Prepares the object's presentation into the metadata of its HDL node or edge, unless that
// object already carries one: an equal one marks the object "already-matched" and edits
// nothing, a different one is refused. On success the edits are appended to `edits`.
std::optional<std::string> attach(const ModuleFacts& module, const hdl_engine::model::Graphic& view,
                                  std::string_view machine_uid, LayoutObject& object,
                                  const hdl_engine::presentation::Presentation* existing,
                                  std::vector<hdl_engine::presentation::SourceEdit>& edits);

}  // namespace hdl_app::designer::layout

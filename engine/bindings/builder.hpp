// The per-module build of the binding index, shared by the plain build and the memo's.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/bindings/build.hpp"

namespace hdl_engine::bindings {

struct Context;

// What every module's build reads beyond the module, and the storage the builds share.
class Builder {
 public:
  Builder(const model::SyntaxGraph& outline, const lexer::TokenList& tokens,
          lexer::Language language, std::string_view document, scopes::Entities entities);
  ~Builder();
  Builder(const Builder&) = delete;
  Builder& operator=(const Builder&) = delete;

  // Room in the index for every binding the outline may give.
  void reserve(Index& index) const;
  // The module's bindings appended to the index, and its scope limitations.
  void build(const model::Module& module, Index& index);

  // Whether preprocessing can change how the module's text in the span reads.
  bool preprocessing(source::Span span) const;
  // Whether an error diagnostic lies inside the span.
  bool error_inside(source::Span span) const;
  // The architecture's one matching entity, or none (with how many matched).
  const scopes::EntityInterface* entity_of(const model::Module& module, std::size_t& matches) const;
  // The significant tokens inside the span, as stretches of chunks; valid until the next call.
  const std::vector<IndexMemo::Segment>& segments(source::Span span);

 private:
  const model::SyntaxGraph& outline_;
  scopes::Entities entities_;
  std::unique_ptr<Context> context_;
};

}  // namespace hdl_engine::bindings

// Bundles in their HDL scope: which metadata record defines a scope's bundles, how members
// resolve against the scope's declarations and ports, and the bundles a unit exports.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/bundles/bundle.hpp"
#include "engine/lexer/language.hpp"
#include "engine/lexer/token.hpp"
#include "engine/model/graphic.hpp"
#include "engine/model/syntax_graph.hpp"
#include "engine/presentation/annotation.hpp"
#include "engine/text/result.hpp"
#include "engine/source/span.hpp"

namespace hdl_engine::bundles {

// Whether the record is a module record around exactly the module's span.
bool record_targets_module(const presentation::Annotation& record, const model::Module& module);

// The one module whose span is exactly `span`; none or several: the scope changed.
Result<const model::Module*> scope(std::span<const model::Module> modules, source::Span span);

// Whether the view is a structure view lying within [start, end].
bool in_scope(const model::Graphic& view, std::uint64_t start, std::uint64_t end);

// The definition resolved in its scope; problems become the bundle's issues. With `interface`
// every member must name exactly one port; otherwise a declaration or a port will do.
Bundle resolve(const Definition& definition, const model::Module& module,
               lexer::Language language, bool interface, std::string_view document);
// The same for each definition in order; a large scope's names are counted once for all.
std::vector<Bundle> resolve(const std::vector<Definition>& definitions, const model::Module& module,
                            lexer::Language language, bool interface, std::string_view document);

// Whether some record of the read holds the key "bundles" (else no scope has any).
bool any_bundles(const presentation::Metadata& metadata);

// The module records of one read of a document's metadata, found by the span they surround.
class Records {
 public:
  explicit Records(const presentation::Metadata& metadata);

  const presentation::Metadata& metadata() const { return *metadata_; }
  // Whether the reader reported nothing: bundles are read only then.
  bool readable() const { return metadata_->diagnostics.empty(); }
  // Whether some record holds the key "bundles" (else no scope has any).
  bool any_bundles() const { return any_bundles_; }
  // The one module record around exactly this span, or null for none or several.
  const presentation::Annotation* sole(source::Span span) const;

 private:
  const presentation::Metadata* metadata_;
  std::vector<std::pair<source::Span, const presentation::Annotation*>> by_target_;
  bool any_bundles_ = false;
};

// The bundles the module exports to instances and architectures: those of its one module
// record, each resolved against its ports, with its layouts; none when the metadata has a
// diagnostic or the record is missing, repeated or unreadable.
std::vector<Bundle> interface_bundles(const Records& records, const model::Module& module,
                                      lexer::Language language, std::string_view document);
std::vector<Bundle> interface_bundles(const presentation::Metadata& metadata,
                                      const model::Module& module, lexer::Language language,
                                      std::string_view document);
std::vector<Bundle> interface_bundles(std::span<const lexer::Token> tokens,
                                      const model::Module& module, lexer::Language language,
                                      std::string_view document);

}  // namespace hdl_engine::bundles

// Projection of metadata records onto the objects of derived views, and the editor's markers.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/lexer/token.hpp"
#include "engine/model/diagnostic.hpp"
#include "engine/model/graphic.hpp"
#include "engine/presentation/annotation.hpp"
#include "engine/presentation/edit.hpp"
#include "engine/presentation/marker.hpp"

namespace hdl_engine::presentation {

// The record target an object of this node kind needs.
std::string_view category(std::string_view kind);
// The name under which a record's "views" keeps this view's layout.
std::string view_key(const model::Graphic& view);
// Whether the annotation belongs to the node: same span, the node's category, and for a
// block node its own identity.
bool matches(const Annotation& annotation, const model::ViewNode& node);

// The node standing for a whole state machine, for an "fsm" view with a machine context.
std::optional<model::ViewNode> fsm_view_node(const model::Graphic& view);
model::ViewNode transition_node(const model::Edge& edge);
// The view's nodes, then for an "fsm" view one transition node per edge, then the machine's
// node when there is one.
std::vector<model::ViewNode> node_sequence(const model::Graphic& view);

// What projection wrote over in the views, so that they can be put back as derivation made
// them (the views of an unchanged module are taken over by the next derivation).
class ProjectionTrace {
 public:
  struct Saved {
    std::uint32_t view = 0;
    std::uint32_t index = 0;  // node or edge index; unused for the machine
    enum class Place : std::uint8_t { node, edge, machine } place = Place::node;
    std::optional<std::string> metadata_id;
    std::optional<std::string> display_name;
    std::optional<std::string> name_source;
    model::Boxed<Presentation> presentation;
  };
  void save(Saved saved) { saved_.push_back(std::move(saved)); }
  // Restores what was saved, last first, and forgets it.
  void restore(std::vector<model::Graphic>& views);
  bool empty() const { return saved_.empty(); }
  void clear() { saved_.clear(); }

 private:
  std::vector<Saved> saved_;
};

// Reads the tokens' metadata and attaches it to the views: the reader's diagnostics, then the
// projection's warnings.
std::vector<model::Diagnostic> project(std::span<const lexer::Token> tokens,
                                       std::vector<model::Graphic>& views);
// The same over metadata read already; `trace`, when given, receives what was written over.
std::vector<model::Diagnostic> project(const Metadata& metadata,
                                       std::vector<model::Graphic>& views,
                                       ProjectionTrace* trace = nullptr);

// Where each record's comments lie, for the records that match an object of the views.
std::vector<PresentationMarker> markers(std::span<const Annotation> annotations,
                                        const std::vector<model::Graphic>& views,
                                        std::string_view text);

// Helpers of presentation edits, by the same object rules.
// The first view holding the object the edit addresses (the machine itself when `machine`).
const model::Graphic* view_of_edit(const std::vector<model::Graphic>& views,
                                   const PresentationEdit& edit, bool machine);
// The first node of the sequence with the edit's name and span.
const model::ViewNode* node_of_edit(const std::vector<model::ViewNode>& sequence,
                                    const PresentationEdit& edit);
// The first edge with the edit's name and span.
const model::Edge* edge_of_edit(const model::Graphic& view, const PresentationEdit& edit);
// The region node at exactly this span.
const model::ViewNode* region_node_at(const std::vector<model::ViewNode>& sequence,
                                      source::Span span);
// The existing record, or a new header of the node kind's category.
json::Value new_header(const json::Value* existing, std::string_view identity,
                       std::string_view node_kind);
bool clears_net_style(std::span<const std::string> cleared);
bool touches_contacts(std::span<const std::string> fields);

}  // namespace hdl_engine::presentation

// One view of a document: nodes joined by edges, with a state-machine or block context.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/bundles/bundle.hpp"
#include "engine/instances/instance.hpp"
#include "engine/json/fwd.hpp"
#include "engine/model/boxed.hpp"
#include "engine/model/fsm_context.hpp"
#include "engine/operations/operation.hpp"
#include "engine/presentation/presentation.hpp"
#include "engine/source/span.hpp"
#include "engine/text/inline_text.hpp"

namespace hdl_engine::model {

struct ViewNode {
  std::optional<std::string> display_name;             // left out when none
  std::optional<std::string> name_source;              // left out when none
  Boxed<operations::Operation> operation;              // left out when none
  std::optional<std::string> metadata_id;              // left out when none
  Boxed<instances::InstanceView> instance;             // left out when none
  text::InlineText id;
  std::string label;
  std::string kind;
  source::Span span;
  Boxed<presentation::Presentation> presentation;  // left out when none

  friend bool operator==(const ViewNode&, const ViewNode&) = default;

  json::Value to_value() const;
  // The same text as the tree's, written straight out.
  void write_json(json::TextWriter& writer) const;
  static json::Value list_to_value(const std::vector<ViewNode>& nodes);
};

struct Edge {
  std::optional<std::string> display_label;  // left out when none
  std::optional<std::string> from_port;      // left out when none
  std::optional<std::string> to_port;        // left out when none
  text::InlineText id;
  text::InlineText from;
  text::InlineText to;
  std::string label;
  source::Span span;
  std::optional<source::Span> edit_span;  // null when none
  bool valid = false;
  Boxed<presentation::Presentation> presentation;  // left out when none

  friend bool operator==(const Edge&, const Edge&) = default;

  json::Value to_value() const;
  void write_json(json::TextWriter& writer) const;
  static json::Value list_to_value(const std::vector<Edge>& edges);
};

// The block a view shows: its identity, enclosing view, source ranges and machines.
struct BlockContext {
  std::string id;
  std::string parent;
  source::Span scope;
  source::Span body;
  std::vector<std::string> machines;

  friend bool operator==(const BlockContext&, const BlockContext&) = default;

  json::Value to_value() const;
};

struct Graphic {
  std::map<std::string, std::string> spellings;  // left out when empty
  std::vector<bundles::Bundle> bundles;          // left out when empty
  std::string id;
  std::string title;
  std::string kind;
  source::Span span;
  std::vector<ViewNode> nodes;
  std::vector<Edge> edges;
  bool complete = false;
  std::optional<FsmContext> fsm;      // left out when none
  std::optional<BlockContext> block;  // left out when none

  friend bool operator==(const Graphic&, const Graphic&) = default;

  // One view object; callers append it to their array of views.
  json::Value to_value() const;
  // The same text as the tree's; views hold thousands of nodes and edges.
  void write_json(json::TextWriter& writer) const;
  // The array of views, in list order.
  static json::Value list_to_value(const std::vector<Graphic>& views);
};

}  // namespace hdl_engine::model

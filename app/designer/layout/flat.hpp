// One native state machine drawn in one diagram, imported into compacted metadata edits of
// the HDL state machine it matches.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/designer/layout/load.hpp"
#include "app/designer/layout/prepared.hpp"
#include "app/designer/layout/request.hpp"
#include "engine/presentation/source_edit.hpp"
#include "engine/text/result.hpp"

namespace hdl_app::designer::layout {

// The loads of one operation call: the project is inspected and the drawing read by the first
// and reused by every later one, which still derives its HDL text anew. Results differ from
// loading afresh only when files change during the call.
class LoadSession {
 public:
  // With a cache, the project's scan comes from it.
  explicit LoadSession(project::ScanCache* cache = nullptr) : cache_(cache) {}
  hdl_engine::Result<Loaded> load(const Request& request, std::optional<std::string> text = std::nullopt);
  // How many times the project was inspected (once per session at most).
  int inspections() const { return inspections_; }
  // The drawing of the first successful preparation of the session, as its load read,
  // parsed and inspected it; later loads take it in place of the file. None before it.
  const ReadDrawing* drawing() const { return drawing_ ? &*drawing_ : nullptr; }
  // Takes the drawing of a successful preparation's load, which is done with it.
  void keep(Loaded& loaded);

 private:
  project::ScanCache* cache_ = nullptr;
  std::optional<InspectedProject> project_;
  std::optional<ReadDrawing> drawing_;
  int inspections_ = 0;
};

// Checks the placement, loads (with `text` standing for the bound file when given) and imports.
hdl_engine::Result<PreparedLayout> prepare_flat(const Request& request, std::optional<std::string> text = std::nullopt);
hdl_engine::Result<PreparedLayout> prepare_flat(LoadSession& session, const Request& request,
                                                std::optional<std::string> text = std::nullopt);

// Sorts the edits by start, then end; a sentence when one reaches the next (touching counts).
std::optional<std::string> sort_apart(std::vector<hdl_engine::presentation::SourceEdit>& edits);

// Whether the world placement can be used: a positive finite scale and a finite origin.
bool valid_placement(const Request& request);
inline constexpr const char* kPlacementSentence = "Provide a positive finite scale and finite world origin.";

}  // namespace hdl_app::designer::layout

// Native states, routes and labels read into appearance records in world coordinates.
#pragma once

#include "app/designer/document.hpp"
#include "app/designer/drawing_report.hpp"
#include "app/designer/layout/request.hpp"
#include "engine/presentation/label/label.hpp"
#include "engine/presentation/presentation.hpp"
#include "engine/text/result.hpp"

namespace hdl_app::designer::layout {

// An elliptic state between 16 and 10000 world units each way, centred on its box.
hdl_engine::Result<hdl_engine::presentation::Presentation> state_presentation(const NativeElement& state,
                                                                              const Request& request);

// A spline whose two ends lie on the boundaries of its states; its own stroke colour only.
hdl_engine::Result<hdl_engine::presentation::Presentation> route_presentation(const NativeElement& route,
                                                                              const NativeElement& start,
                                                                              const NativeElement& end,
                                                                              const Request& request);

// The unit direction of a point on the state's ellipse, in the ellipse's normalized space;
// points within 5 % of the boundary count as on it.
hdl_engine::Result<Point> endpoint_direction(const Point& native, const NativeElement& state);

// A rectangular label, or one without a shape where text-only labels are allowed.
hdl_engine::Result<hdl_engine::presentation::label::LabelPresentation> label_presentation(
    const labels::NativeLabel& label, const Request& request, bool text_only_allowed);

}  // namespace hdl_app::designer::layout

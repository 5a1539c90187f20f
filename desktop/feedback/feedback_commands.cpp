// The report commands: arguments in, the outbox, the upload and the capture, answers out.
#include "desktop/feedback/feedback_commands.hpp"

#include "desktop/app_context.hpp"
#include "desktop/feedback/capture.hpp"
#include "desktop/feedback/outbox.hpp"
#include "desktop/feedback/upload.hpp"
#include "engine/json/writer.hpp"

namespace hdl_vorlen_desktop::feedback::commands {

using hdl_engine::Error;
namespace json = hdl_engine::json;

// An absent argument goes on as a null value, which queue_report turns into an empty object and
// refuses for its missing id. A failed outbox_dir() passes through as it stands too, and
// queue_report returns its error.
Answer feedback_queue(Desktop&, const CommandCall& call) {
  const json::Value* report = call.args.find("report");
  auto id = queue_report(outbox_dir(), report ? *report : json::Value(), kAppVersion);
  if (!id.ok()) return Error{id.error()};
  std::string out;
  json::append_quoted(out, id.value());
  return out;
}

Answer feedback_outbox(Desktop&, const CommandCall&) {
  auto entries = list_outbox(outbox_dir());
  if (!entries.ok()) return Error{entries.error()};
  return outbox_json(entries.value());
}

Answer feedback_send(Desktop& desktop, const CommandCall& call) {
  const json::Value* id = call.args.find("id");
  // The settings hold only a view of the origin, so this string must outlive the send_report call.
  const std::string origin = report_center_origin();
  UploadSettings settings{origin};
  // A missing id becomes the empty string, which parse_report_id refuses before a file is read or
  // a request is sent.
  if (auto failure = send_report(desktop.http, outbox_dir(), id ? id->as_string() : std::string(), settings))
    return Error{std::move(*failure)};
  return std::string("null");
}

Answer capture_app_window(Desktop& desktop, const CommandCall& call) {
  // Bounds are decoded first, so a malformed argument fails before the window is asked for its
  // geometry.
  auto bounds = decode_bounds(call.args.find("bounds"));
  if (!bounds.ok()) return Error{argument_error("bounds", "capture_app_window", bounds.error())};
  auto& facility = desktop.shell.window_capture();
  auto geometry = facility.geometry(call.window);
  if (!geometry.ok()) return Error{geometry.error()};
  auto capture = capture_window(facility, geometry.value(), bounds.value());
  if (!capture.ok()) return Error{capture.error()};
  return capture_json(capture.value());
}

}  // namespace hdl_vorlen_desktop::feedback::commands

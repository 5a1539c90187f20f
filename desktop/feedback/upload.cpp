// The report upload: read the queued file, post it, check the receipt, delete the file.
#include "desktop/feedback/upload.hpp"

#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "app/files.hpp"
#include "desktop/build_settings.hpp"
#include "desktop/feedback/outbox.hpp"
#include "engine/json/reader.hpp"

namespace hdl_vorlen_desktop::feedback {
namespace {

namespace json = hdl_engine::json;

// A receipt names the report and when it arrived; other keys are the service's own.
bool confirms(const json::Value& receipt, std::string_view id) {
  if (!receipt.is_object()) return false;
  const json::Value* got = receipt.find("id");
  const json::Value* received_at = receipt.find("receivedAt");
  // The id must equal the one sent, so a receipt for another report does not lead to this file's
  // deletion. The arrival time only has to be a string; its format is not looked at.
  return got && got->is_string() && got->as_string() == id && received_at && received_at->is_string();
}

// Guards test_origin. report_center_origin returns a copy, so its callers hold nothing that a
// later change could touch.
std::mutex origin_mutex;
std::optional<std::string> test_origin;

}  // namespace

std::string report_center_origin() {
  std::lock_guard<std::mutex> guard(origin_mutex);
  return test_origin ? *test_origin : std::string(build_settings::kServiceOrigin);
}

void use_report_center_for_tests(std::string origin) {
  std::lock_guard<std::mutex> guard(origin_mutex);
  test_origin = std::move(origin);
}

std::optional<std::string> send_report(platform::Http& http, const hdl_engine::Result<std::string>& outbox,
                                       std::string_view id, const UploadSettings& settings) {
  // The id is checked before it becomes part of a path that is read and later deleted.
  auto checked = parse_report_id(id);
  if (!checked.ok()) return checked.error();
  if (!outbox.ok()) return outbox.error();
  const std::string path = report_path(outbox.value(), id);
  auto report = hdl_app::read_utf8_file(path);
  if (!report.ok()) return report.error();
  // Tested only after the file was read, so a report that is not in the outbox gives the file
  // error even when the origin is empty.
  if (settings.origin.empty()) return "Sending reports is switched off in this build. Your report remains saved.";

  platform::HttpRequest request;
  request.method = "POST";
  request.url = std::string(settings.origin) + "/api/feedback";
  request.headers = {{"Content-Type", "application/json"}};
  request.body = std::move(report.value());
  request.time_limit = settings.time_limit;
  request.body_limit = kMaxReceipt;
  const platform::HttpResult result = http.send(request);
  switch (result.outcome) {
    case platform::HttpResult::Outcome::unusable:
      return result.error;
    case platform::HttpResult::Outcome::unreachable:
      return "Could not reach the report center. Your report is saved for retry.";
    case platform::HttpResult::Outcome::answered:
      break;
  }
  if (result.status < 200 || result.status > 299)
    return "The report center returned " + std::to_string(result.status) + ". Your report remains saved.";
  // A body that could not be had in full is treated like one that does not parse: the status alone
  // never counts as confirmation.
  auto receipt = result.body_failure ? hdl_engine::Result<json::Value>(hdl_engine::Error{*result.body_failure})
                                     : json::parse(result.body);
  if (!receipt.ok()) return "The center returned an invalid receipt. Your report remains saved.";
  if (!confirms(receipt.value(), id)) return "The center did not confirm this report. Your report remains saved.";
  // Deletion comes last, and each earlier return leaves the file for another try. If unlink itself
  // fails, the service has already confirmed the report, yet the caller gets the error and the
  // file stays, so a further send posts the same id again.
  if (::unlink(path.c_str()) != 0) return hdl_app::os_error_text(errno);
  return std::nullopt;
}

}  // namespace hdl_vorlen_desktop::feedback

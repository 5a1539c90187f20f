// Sending one queued report to the report service, and the service origin of this build.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/net/http_client.hpp"
#include "engine/text/result.hpp"

namespace hdl_vorlen_desktop::feedback {

// The build's service origin ("https://host[:port]"); empty when this build sends nothing.
std::string report_center_origin();

// Points reports at a loopback service instead. Only the test build of the program calls it,
// from its test steps; the program itself has no way to be redirected.
void use_report_center_for_tests(std::string origin);

// A real receipt is a few dozen bytes.
inline constexpr std::uint64_t kMaxReceipt = 64 * 1024;

struct UploadSettings {
  std::string_view origin;
  std::chrono::milliseconds time_limit{30'000};
};

// Uploads the report queued under `id` and deletes its file once the service has confirmed
// it; none on success, else the sentence, with the file kept. `outbox` is outbox_dir()'s answer.
std::optional<std::string> send_report(platform::Http& http, const hdl_engine::Result<std::string>& outbox,
                                       std::string_view id, const UploadSettings& settings);

}  // namespace hdl_vorlen_desktop::feedback

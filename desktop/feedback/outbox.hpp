// The report outbox: problem reports checked, stamped and published as one file each, and the
// listing of what waits there to be sent.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/json/value.hpp"
#include "engine/text/result.hpp"

namespace hdl_vorlen_desktop::feedback {

inline constexpr std::uint64_t kMaxStoredReport = 12 * 1024 * 1024;
inline constexpr std::uint64_t kMaxScreenshot = 8 * 1024 * 1024;
inline constexpr std::uint32_t kMaxSide = 16384;
inline constexpr std::uint64_t kMaxPixels = 64'000'000;

// The running application's outbox: its local data directory joined with "report-outbox".
// Computed on every call and created only when a report is stored.
hdl_engine::Result<std::string> outbox_dir();

// The id itself when it is a canonical lower-case version-4 UUID, else "Invalid report
// identity.".
hdl_engine::Result<std::string> parse_report_id(std::string_view text);

// The file of a queued report in an outbox.
std::string report_path(const std::string& outbox, std::string_view id);

// Checks the report, stamps it with this application's record ({platform, version}) and
// publishes it in the outbox, never replacing a file there; the report's id, or the sentence.
// A null report counts as an empty object; `outbox` is outbox_dir()'s answer.
hdl_engine::Result<std::string> queue_report(const hdl_engine::Result<std::string>& outbox,
                                             hdl_engine::json::Value report, std::string_view version);

// A stored report's id and summary as they stand in its file; null where absent.
struct OutboxEntry {
  hdl_engine::json::Value id, summary;
};

// The reports in the outbox, sorted by id; empty when there is no outbox yet.
hdl_engine::Result<std::vector<OutboxEntry>> list_outbox(const hdl_engine::Result<std::string>& outbox);

// The listing as the page receives it: [{"id":…,"summary":…}, …].
std::string outbox_json(const std::vector<OutboxEntry>& entries);

}  // namespace hdl_vorlen_desktop::feedback

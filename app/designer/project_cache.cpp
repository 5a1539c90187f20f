// The project scan kept between requests, and the check that it still holds.
#include "app/designer/project_cache.hpp"

#include <utility>

namespace hdl_app::designer::project {

namespace {
constexpr std::uint64_t kept_scan_limit = 67108864;
}

hdl_engine::Result<std::shared_ptr<const CachedScan>> ScanCache::inspect(const std::string& canonical) {
  if (scan_ && path_ == canonical && observed_.unchanged()) return scan_;
  // What is stale goes before the new scan is made, so that the two never both take memory.
  scan_.reset();
  path_.clear();
  observed_ = Observation();
  ++scans_;
  Observation observed;
  ScanKeep keep;
  keep.observed = &observed;
  keep.keep_all = true;
  auto inspection = project::inspect(canonical, &keep);
  if (!inspection) return hdl_engine::Error{inspection.error()};
  auto scan = std::make_shared<CachedScan>();
  scan->inspection = std::make_shared<ProjectInspection>(std::move(inspection).value());
  scan->drawings = std::move(keep.drawings);
  scan->sources = std::move(keep.sources);
  // What the inspection holds grows with what it read: a very large project is scanned for
  // each request rather than held in memory between them.
  if (observed.file_bytes() > kept_scan_limit) return std::shared_ptr<const CachedScan>(std::move(scan));
  scan_ = std::move(scan);
  path_ = canonical;
  observed_ = std::move(observed);
  return scan_;
}

}  // namespace hdl_app::designer::project

// The last project scan of one application core, kept for its later requests while no file
// or folder the scan read has changed since.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "app/designer/document.hpp"
#include "app/designer/project.hpp"
#include "app/designer/project_stamps.hpp"
#include "engine/text/result.hpp"

namespace hdl_engine {
class Document;
}

namespace hdl_app::designer::project {

// One scan as the cache holds it. Shared with every request that uses it, so never changed:
// a caller copies what it means to change.
struct CachedScan {
  std::shared_ptr<ProjectInspection> inspection;
  // By project-relative path, as far as the scan kept them.
  std::map<std::string, std::shared_ptr<const NativeDocument>> drawings;
  std::map<std::string, std::shared_ptr<hdl_engine::Document>> sources;
};

class ScanCache {
 public:
  // The inspection of the project file at `canonical` (a canonical path): the one kept from an
  // earlier call while every file and folder it read stands as it did, else made now and
  // kept (unless its files hold more than 64 MiB). A failure is returned as inspect's and
  // keeps nothing.
  hdl_engine::Result<std::shared_ptr<const CachedScan>> inspect(const std::string& canonical);

  // How many scans were made: the rest were served from the cache.
  std::uint64_t scans() const { return scans_; }

 private:
  std::string path_;
  std::shared_ptr<const CachedScan> scan_;
  Observation observed_;
  std::uint64_t scans_ = 0;
};

}  // namespace hdl_app::designer::project

// Fuzzes the Designer project file reader: the settings grammar, then every value as a path
// resolved against a project directory that does not exist, and the names it would report.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/designer/project.hpp"
#include "app/files.hpp"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

bool is_status(std::string_view status) {
  for (std::string_view known : {"resolved", "case-adjusted", "external", "missing", "ambiguous", "unresolved-variable",
                                 "unsupported-path-encoding"})
    if (status == known) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace hdl_app::designer::project;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto settings = read_settings(bytes);
  if (!settings) {
    check(!settings.error().empty());
    return 0;
  }
  check(hdl_app::is_utf8(bytes));
  bool library = false;
  std::uint64_t last_line = 0;
  for (const Setting& setting : settings.value()) {
    check(!setting.section.empty() && !setting.key.empty());
    // Values run onto further lines only outside the library sections.
    check(setting.value.find('\n') == std::string::npos || (setting.section != "hdl" && setting.section != "hds"));
    check(setting.line > last_line);
    last_line = setting.line;
    library = library || setting.section == "hdl" || setting.section == "hds";
    const PathResolution resolution = resolve_path(setting, "/nonexistent-hdl-vorlen-project");
    check(is_status(resolution.status));
    check(resolution.path.has_value() == (resolution.status == "resolved" || resolution.status == "case-adjusted"));
    check(resolution.requested == setting.value);
    check(lower_extension(setting.value).size() <= setting.value.size());
  }
  check(library);
  return 0;
}

// The HDL Designer import commands. The Designer code runs on the blocking pool straight from
// here, never through the application core, whose lock engine requests share; the slot's lock
// is held only to store or copy one path.
#include "desktop/designer/import_commands.hpp"

#include <filesystem>
#include <string>
#include <utility>

#include "app/designer/copy/import.hpp"
#include "app/designer/copy/save.hpp"
#include "engine/json/reader.hpp"
#include "engine/json/writer.hpp"

namespace hdl_vorlen_desktop::designer {
namespace {

namespace json = hdl_engine::json;
namespace copy = hdl_app::designer::copy;
using hdl_engine::Error;

const std::string& text_argument(const CommandCall& call, std::string_view key) {
  return call.args.find(key)->as_string();
}

// The archive as the page sent it, read from the call's own text where the shell kept it: a
// value tree keeps only the last of a repeated key, the record reader refuses it.
hdl_engine::Result<copy::Archive> archive_argument(const CommandCall& call) {
  std::optional<std::string_view> text;
  if (auto args = json::member_text(call.text, "args")) text = json::member_text(*args, "archive");
  auto archive = text ? copy::Archive::from_text(*text) : copy::Archive::from_text(json::to_string(*call.args.find("archive")));
  if (!archive.ok())
    return Error{"invalid args `archive` for command `save_designer_copy`: " + archive.error()};
  return archive;
}

}  // namespace

Answer open_designer_project_job(Desktop& desktop, const CommandCall& call) {
  auto chosen = desktop.shell.dialogs().choose_open(
      call.window, {.title = "Import HDL Designer project", .filter_name = "HDL Designer project", .extensions = {"hdp"}});
  if (!chosen.ok()) return Error{chosen.error()};
  if (!chosen.value() || chosen.value()->empty()) return std::string("null");
  const std::string path = chosen.value()->front();
  auto inspection = copy::inspect_import(path);
  if (!inspection.ok()) return Error{inspection.error()};
  {
    auto slot = desktop.state.project.lock();
    if (!slot) return Error{kPoisonedLock};
    **slot = std::filesystem::path(path);
  }
  std::string out;
  copy::write_json(out, inspection.value());
  return out;
}

Answer prepare_designer_import(Desktop& desktop, const CommandCall& call) {
  hdl_app::designer::layout::Request request;
  {
    auto slot = desktop.state.project.lock();
    if (!slot) return Error{kPoisonedLock};
    if (!**slot) return Error{"Select a Designer project first."};
    request.path = (**slot)->string();
  }
  request.library = text_argument(call, "library");
  request.design_path = text_argument(call, "designPath");
  request.machine_uid = text_argument(call, "machineUid");
  request.world_scale = call.args.find("worldScale")->as_f64();
  request.world_origin = {0.0, 0.0};
  return platform::wait_for_job<Answer>(desktop.jobs, [request = std::move(request)]() -> Answer {
    auto prepared = copy::prepare_import(request);
    if (!prepared.ok()) return Error{prepared.error()};
    std::string out;
    copy::write_json(out, prepared.value());
    return out;
  });
}

Answer save_designer_copy_job(Desktop& desktop, const CommandCall& call) {
  auto archive = archive_argument(call);
  if (!archive.ok()) return Error{archive.error()};
  const std::string& text = text_argument(call, "text");
  auto chosen = desktop.shell.dialogs().choose_save(call.window, {.title = "Save imported HDL copy",
                                                                  .suggested_name = text_argument(call, "name"),
                                                                  .filter_name = "HDL source",
                                                                  .extensions = {"sv", "v", "vhd", "vhdl"}});
  if (!chosen.ok()) return Error{chosen.error()};
  if (!chosen.value()) return std::string("null");
  const std::string& path = *chosen.value();
  auto saved = copy::save_copy(path, text, archive.value());
  if (!saved.ok()) return Error{saved.error()};
  auto record = files::open_file_record(desktop.state.open_files, path, text);
  if (!record.ok()) return Error{record.error()};
  return json::to_string(record.value().to_value());
}

}  // namespace hdl_vorlen_desktop::designer

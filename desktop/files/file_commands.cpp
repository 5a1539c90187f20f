// Opening and saving HDL files for the page. Every read refuses anything but a regular file
// without waiting: a FIFO chosen in the dialog or put in place of an open file must not hang
// the window.
#include "desktop/files/file_commands.hpp"

#include "app/files.hpp"
#include "desktop/files/write_replacing.hpp"
#include "engine/json/writer.hpp"

namespace hdl_vorlen_desktop::files {
namespace {

namespace json = hdl_engine::json;
using hdl_engine::Error;

// Only for arguments known to be present: the result of the lookup is dereferenced without a test.
// The reference points into the call's arguments and is valid no longer than they are.
const std::string& text_argument(const CommandCall& call, std::string_view key) {
  return call.args.find(key)->as_string();
}

platform::OpenDialog open_dialog() {
  return {.title = "Open HDL source",
          .filter_name = "HDL source",
          .extensions = {"sv", "v", "vhd", "vhdl"},
          .multiple = true};
}

}  // namespace

std::optional<std::string> save_registered(OpenFiles& table, const std::string& id, std::string text) {
  // Held until the function returns, so that no other save can come between comparing the file,
  // writing it and updating the entry.
  auto files = table.lock();
  if (!files) return std::string(kPoisonedLock);
  auto entry = (*files)->find(id);
  if (entry == (*files)->end()) return std::string("Reopen this file before saving to disk.");
  OpenFile& file = entry->second;
  auto on_disk = hdl_app::read_utf8_file(file.path.string());
  if (!on_disk.ok()) return on_disk.error();
  // The contents are compared, not the file times: a file that was touched or rewritten with the
  // same text can still be saved.
  if (on_disk.value() != file.text) return std::string(kChangedOutside);
  if (auto failed = write_replacing(file.path.string(), text)) return failed;
  // Updated only after the write succeeded. After a failed write the entry keeps the earlier text,
  // and the next save compares the disk with that.
  file.text = std::move(text);
  return std::nullopt;
}

Answer save_hdl(Desktop& desktop, const CommandCall& call) {
  if (auto failed = save_registered(desktop.state.open_files, text_argument(call, "id"), text_argument(call, "text")))
    return Error{std::move(*failed)};
  return std::string("null");
}

Answer open_hdl_files_job(Desktop& desktop, const CommandCall& call) {
  auto chosen = desktop.shell.dialogs().choose_open(call.window, open_dialog());
  if (!chosen.ok()) return Error{chosen.error()};
  // A dialog that ends without a choice is not an error: the page gets an empty list here, and
  // null from save_hdl_as_job.
  if (!chosen.value()) return std::string("[]");
  json::Array records;
  for (const std::string& path : *chosen.value()) {
    auto text = hdl_app::read_utf8_file(path);
    // One file that cannot be read fails the whole answer, so the page gets either a record for
    // each chosen file or an error.
    if (!text.ok()) return Error{text.error()};
    auto record = open_file_record(desktop.state.open_files, path, std::move(text.value()));
    if (!record.ok()) return Error{record.error()};
    records.push_back(record.value().to_value());
  }
  return json::to_string(json::Value(std::move(records)));
}

Answer save_hdl_as_job(Desktop& desktop, const CommandCall& call) {
  const std::string& text = text_argument(call, "text");
  auto chosen = desktop.shell.dialogs().choose_save(
      call.window, {.title = "Save HDL source", .suggested_name = text_argument(call, "name")});
  if (!chosen.ok()) return Error{chosen.error()};
  if (!chosen.value()) return std::string("null");
  const std::string& path = *chosen.value();
  // The write must come before the registration: open_file_record resolves the path with realpath,
  // which fails for a file that does not exist yet. Registering the text just written lets the
  // next save_hdl find the disk unchanged.
  if (auto failed = write_replacing(path, text)) return Error{std::move(*failed)};
  auto record = open_file_record(desktop.state.open_files, path, text);
  if (!record.ok()) return Error{record.error()};
  return json::to_string(record.value().to_value());
}

}  // namespace hdl_vorlen_desktop::files

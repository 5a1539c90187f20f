// Queuing reports into the outbox and listing it.
#include "desktop/feedback/outbox.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "app/files.hpp"
#include "desktop/build_settings.hpp"
#include "desktop/encoding/base64.hpp"
#include "desktop/encoding/png.hpp"
#include "desktop/platform/local_data.hpp"
#include "engine/json/reader.hpp"
#include "engine/json/writer.hpp"

namespace hdl_vorlen_desktop::feedback {
namespace {

namespace json = hdl_engine::json;
using hdl_engine::Error;
using hdl_engine::Result;

// Upper-case digits are refused, so that an id has one spelling and therefore one file name in the
// outbox.
bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// The stored form's schema version: the integer literal 1 and nothing that merely equals it.
bool is_schema_one(const json::Value* version) {
  return version && version->kind() == json::Value::Kind::unsigned_integer && version->as_u64() == 1;
}

// The checks of a report's picture, cheapest first: the decoded size before the header.
std::optional<std::string> screenshot_failure(const json::Value& report) {
  const json::Value* screenshot = report.find("screenshot");
  const json::Value* base64 = screenshot && screenshot->is_object() ? screenshot->find("base64") : nullptr;
  if (!base64 || !base64->is_string()) return "Missing screenshot.";
  auto image = encoding::base64_decode(base64->as_string());
  if (!image) return "Invalid screenshot.";
  if (image->size() > kMaxScreenshot) return "The screenshot is too large.";
  auto size = encoding::png_size(*image);
  if (!size) return "Invalid PNG screenshot.";
  // Both limits are needed: a side may be 16384, but two such sides give 268,435,456 pixels, far
  // over 64,000,000. An image of 8000 by 8000 is exactly at the limit and passes.
  if (size->width < 1 || size->width > kMaxSide || size->height < 1 || size->height > kMaxSide ||
      std::uint64_t{size->width} * size->height > kMaxPixels)
    return "Unsupported screenshot dimensions.";
  return std::nullopt;
}

bool write_fully(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    // A write may take only part of the bytes, so the loop goes on with the rest, and a call
    // interrupted by a signal is repeated. On any other error errno is left as write set it, for
    // publish to read.
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Whether the file holds exactly these bytes (read no further than one byte more).
bool holds(const std::string& path, const std::string& bytes) {
  auto existing = hdl_app::read_bounded(path, bytes.size() + 1);
  return existing.ok() && existing.value() == bytes;
}

// The new name reaches the disk too, so that a report that was answered stays queued.
void sync_directory(const std::string& dir) {
  // Best effort: the report already has its name by now, so a failure to open or flush the
  // directory does not fail the publishing.
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

// A flushed temporary file takes the report's name as a hard link, so that a report file is
// whole from its first moment and is never replaced; when another publisher won the race,
// its file counts if it holds the same bytes.
Result<std::string> publish(const std::string& outbox, const std::string& id, const std::string& stored) {
  const std::string target = report_path(outbox, id);
  // The temporary file lies in the outbox itself because a hard link cannot cross file systems.
  // Its ".tmp" ending keeps it out of list_outbox, which takes only names ending in ".json".
  const std::string temporary = outbox + "/." + platform::random_uuid() + ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return Error{hdl_app::os_error_text(errno)};
  int failure = 0;
  // The order matters: the bytes are written and flushed before the link makes them visible under
  // the report's name. The first step that fails ends the chain, and its errno is saved at once
  // because unlink and close below may overwrite it.
  if (!write_fully(fd, stored) || ::fsync(fd) != 0 || ::link(temporary.c_str(), target.c_str()) != 0) failure = errno;
  (void)::unlink(temporary.c_str());
  ::close(fd);
  if (failure == 0) {
    sync_directory(outbox);
    return id;
  }
  // link refuses a name that already exists, which is how a report published since queue_report's
  // own check is noticed here.
  if (failure == EEXIST && holds(target, stored)) return id;
  return Error{hdl_app::os_error_text(failure)};
}

// The rule of file extensions: what follows the last dot, unless that dot opens the name.
bool is_json_name(std::string_view name) {
  // "a.json" passes; ".json" does not, since its only dot opens the name.
  const std::size_t dot = name.rfind('.');
  return dot != std::string_view::npos && dot != 0 && name.substr(dot + 1) == "json";
}

// An id that is not a string sorts as the empty text, so such entries come first, and the stable
// sort keeps them in the order the directory gave.
std::string_view sort_key(const OutboxEntry& entry) {
  return entry.id.is_string() ? std::string_view(entry.id.as_string()) : std::string_view();
}

}  // namespace

Result<std::string> outbox_dir() {
  auto data = platform::local_data_dir(build_settings::kApplicationId);
  if (!data.ok()) return data;
  return data.value() + "/report-outbox";
}

// The loop stops at the first character that does not fit, and text[14], the version digit, is
// read only once the length of 36 is established. What passes holds no slash or dot, so
// report_path can put it into a file name unchanged.
Result<std::string> parse_report_id(std::string_view text) {
  bool canonical = text.size() == 36;
  for (std::size_t i = 0; canonical && i < text.size(); ++i)
    canonical = (i == 8 || i == 13 || i == 18 || i == 23) ? text[i] == '-' : is_hex_digit(text[i]);
  if (!canonical || text[14] != '4') return Error{"Invalid report identity."};
  return std::string(text);
}

std::string report_path(const std::string& outbox, std::string_view id) {
  return outbox + "/" + std::string(id) + ".json";
}

Result<std::string> queue_report(const Result<std::string>& outbox, json::Value report, std::string_view version) {
  if (report.is_null()) report = json::Value::object();
  if (!report.is_object()) return Error{"The report must be a JSON object."};
  // The stamp is set before the report is serialised, so the size limit and the comparison with a
  // stored file both cover it. The same report queued again by another application version
  // therefore no longer matches its file and is refused.
  json::Value app = json::Value::object(2);
  app.set("platform", json::Value("linux"));
  app.set("version", json::Value(version));
  report.set("app", std::move(app));
  if (!outbox.ok()) return Error{outbox.error()};

  const json::Value* id_value = report.find("id");
  if (!id_value || !id_value->is_string()) return Error{"Missing report identity."};
  auto id = parse_report_id(id_value->as_string());
  if (!id.ok()) return id;

  // This text is what is measured, compared and written. A screenshot at its own limit of 8 MiB
  // takes 11,184,812 characters in Base64, which leaves about 1.4 million bytes of the 12 MiB for
  // everything else.
  const std::string stored = json::to_string(report);
  if (stored.size() > kMaxStoredReport || !is_schema_one(report.find("schemaVersion")))
    return Error{"The report is too large or has an unsupported format."};
  if (auto failure = screenshot_failure(report)) return Error{std::move(*failure)};

  std::error_code error;
  std::filesystem::create_directories(outbox.value(), error);
  if (error) return Error{hdl_app::os_error_text(error.value())};

  const std::string target = report_path(outbox.value(), id.value());
  struct stat info{};
  // lstat looks at the name itself, so even a symbolic link that leads nowhere counts as taken.
  if (::lstat(target.c_str(), &info) == 0) {
    auto existing = hdl_app::read_bounded(target, stored.size() + 1);
    if (!existing.ok()) return Error{existing.error()};
    // Queuing identical bytes again succeeds with the same id, so the page can repeat a request
    // whose answer it never got.
    if (existing.value() == stored) return id;
    return Error{"The queued report cannot be changed. Create a new report instead."};
  }
  return publish(outbox.value(), id.value(), stored);
}

Result<std::vector<OutboxEntry>> list_outbox(const Result<std::string>& outbox) {
  if (!outbox.ok()) return Error{outbox.error()};
  struct stat info{};
  // The directory is made only when a report is queued, so its absence means an empty list and not
  // a failure.
  if (::stat(outbox.value().c_str(), &info) != 0) return std::vector<OutboxEntry>{};
  DIR* dir = ::opendir(outbox.value().c_str());
  if (!dir) return Error{hdl_app::os_error_text(errno)};
  std::vector<std::string> names;
  for (;;) {
    // readdir returns null both at the end and on an error. Only an errno cleared beforehand tells
    // the two apart, and it is saved below before closedir can change it.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (!entry) {
      const int error = errno;
      ::closedir(dir);
      if (error != 0) return Error{hdl_app::os_error_text(error)};
      break;
    }
    const std::string_view name = entry->d_name;
    if (name != "." && name != ".." && is_json_name(name)) names.emplace_back(name);
  }
  std::vector<OutboxEntry> entries;
  entries.reserve(names.size());
  for (const std::string& name : names) {
    auto text = hdl_app::read_utf8_file(outbox.value() + "/" + name);
    // One file that cannot be read or parsed fails the whole listing; it is not skipped.
    if (!text.ok()) return Error{text.error()};
    auto document = json::parse(text.value());
    if (!document.ok()) return Error{document.error()};
    OutboxEntry entry;
    // A document that is not an object still gets an entry, with both values left null.
    if (document.value().is_object()) {
      if (const json::Value* id = document.value().find("id")) entry.id = *id;
      if (const json::Value* summary = document.value().find("summary")) entry.summary = *summary;
    }
    entries.push_back(std::move(entry));
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const OutboxEntry& a, const OutboxEntry& b) { return sort_key(a) < sort_key(b); });
  return entries;
}

std::string outbox_json(const std::vector<OutboxEntry>& entries) {
  std::string out = "[";
  for (const OutboxEntry& entry : entries) {
    // Only the opening bracket stands in the text before the first entry, so a length above 1
    // means that a comma is due.
    if (out.size() > 1) out += ',';
    out += "{\"id\":";
    json::write(out, entry.id);
    out += ",\"summary\":";
    json::write(out, entry.summary);
    out += '}';
  }
  out += ']';
  return out;
}

}  // namespace hdl_vorlen_desktop::feedback

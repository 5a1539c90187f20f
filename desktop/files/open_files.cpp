// Registering files in the open-files table: canonical path, document key, id, name and the
// retained Designer data beside the file.
#include "desktop/files/open_files.hpp"

#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

#include "app/designer/copy/archive.hpp"
#include "app/designer/copy/save.hpp"
#include "app/files.hpp"
#include "desktop/encoding/base64.hpp"
#include "desktop/platform/local_data.hpp"

namespace hdl_vorlen_desktop::files {
namespace {

namespace json = hdl_engine::json;

constexpr const char* kRetainedWarning = "HDL is open, but its retained Designer data could not be read: ";

// The length of the longest start of `bytes` that begins a valid UTF-8 sequence, and whether
// that sequence is whole.
std::pair<std::size_t, bool> utf8_prefix(std::string_view bytes) {
  // The bytes must not be empty, since the first one is read unconditionally.
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = b(0);
  if (lead < 0x80) return {1, true};
  std::size_t length = 0;
  // The range allowed for the second byte. It is narrower after four leads: E0 and F0 exclude
  // overlong forms, ED excludes the surrogates and F4 excludes code points above U+10FFFF. Later
  // bytes may be anything from 80 to BF.
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3, low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4, low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
  else return {1, false};
  std::size_t i = 1;
  for (; i < length && i < bytes.size(); ++i) {
    const unsigned char c = b(i);
    if (i == 1 ? (c < low || c > high) : (c < 0x80 || c > 0xBF)) break;
  }
  // For E2 82 41 the loop stops at 41 with i = 2 while the length is 3, so the answer is {2,
  // false}. lossy_utf8 then writes one U+FFFD for the two bytes and goes on at 41, the letter A.
  return {i, i == length};
}

// Each maximal invalid part becomes one U+FFFD, as the Unicode standard recommends.
std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const auto [length, whole] = utf8_prefix(bytes);
    if (whole) out.append(bytes.substr(0, length));
    else out += "\xEF\xBF\xBD";
    // The length is at least 1 even for an invalid lead, so the loop always moves forward and
    // ends.
    bytes.remove_prefix(length);
  }
  return out;
}

std::optional<std::string> canonical_path(const std::string& path, std::string& error) {
  // Given a null buffer, realpath allocates the result with malloc, so it must be released with
  // free. It resolves symbolic links and fails when the file does not exist.
  std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path.c_str(), nullptr), &::free);
  if (!resolved) {
    error = hdl_app::os_error_text(errno);
    return std::nullopt;
  }
  return std::string(resolved.get());
}

}  // namespace

json::Value OpenedFile::to_value() const {
  // Absent Designer data and an absent warning are written as JSON null, so the page finds all six
  // keys in each record.
  return json::Value(json::Object{
      {"designerArchive", designer_archive ? *designer_archive : json::Value()},
      {"designerWarning", designer_warning ? json::Value(*designer_warning) : json::Value()},
      {"documentKey", json::Value(document_key)},
      {"id", json::Value(id)},
      {"name", json::Value(name)},
      {"text", json::Value(text)},
  });
}

// The path "/a.v" gives "linux:L2Eudg". The key depends on the path alone: a file opened twice has
// the same key both times but a new id for each opening.
std::string document_key(std::string_view canonical_path) {
  return std::string(kPlatform) + ":" + encoding::base64_encode(canonical_path, encoding::Alphabet::url_safe);
}

std::string new_uuid() { return platform::random_uuid(); }

std::optional<std::string> file_name(std::string_view path) {
  // Trailing slashes and "." steps name no file of their own.
  for (;;) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    // Removing a "/." step can uncover another slash, hence the outer loop: "/a/b/./" becomes
    // "/a/b/.", then "/a/b", and the name is "b". A lone "/" is kept and yields an empty name
    // below.
    if (path.size() >= 2 && path.substr(path.size() - 2) == "/.") path.remove_suffix(2);
    else break;
  }
  // A bare "." has no slash before it, so the loop above does not remove it.
  if (path == ".") return std::nullopt;
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "..") return std::nullopt;
  return lossy_utf8(name);
}

// Nothing here fails the opening of the HDL file: each problem becomes a warning in the record,
// and the archive is then left out.
RetainedData read_retained_data(const std::string& hdl_path) {
  const std::string path = hdl_app::designer::copy::archive_path(hdl_path);
  const auto warn = [](std::string why) { return RetainedData{std::nullopt, kRetainedWarning + why}; };
  // The size comes from the metadata, so that an oversized file is never read.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    // Only a missing file is the ordinary case without a warning; other errors, such as a denied
    // permission, are reported.
    if (errno == ENOENT) return {};
    return warn(hdl_app::os_error_text(errno));
  }
  if (static_cast<std::uint64_t>(info.st_size) > kRetainedDataLimit)
    return warn("The retained Designer file exceeds the import size limit.");
  // Bounded again, because the file may have grown since its size was taken.
  auto bytes = hdl_app::read_bounded(path, kRetainedDataLimit);
  if (!bytes.ok()) return warn(bytes.error());
  auto archive = hdl_app::designer::copy::Archive::from_text(bytes.value());
  if (!archive.ok()) return warn("The retained Designer file could not be read: " + archive.error());
  if (auto invalid = archive.value().validate()) return warn(*invalid);
  return RetainedData{archive.value().to_value(), std::nullopt};
}

hdl_engine::Result<OpenedFile> open_file_record(OpenFiles& table, const std::string& path, std::string text) {
  std::string error;
  const auto canonical = canonical_path(path, error);
  if (!canonical) return hdl_engine::Error{error};
  OpenedFile record;
  record.document_key = document_key(*canonical);
  record.id = new_uuid();
  // The name comes from the path as chosen, while the key and the table use the resolved one. A
  // link "top.v" to "/src/cpu.v" is shown as "top.v", but saving writes to "/src/cpu.v".
  auto name = file_name(path);
  if (!name) return hdl_engine::Error{"Expected a file name."};
  record.name = std::move(*name);
  RetainedData retained = read_retained_data(path);
  record.designer_archive = std::move(retained.archive);
  record.designer_warning = std::move(retained.warning);
  {
    // The lock covers only the insertion, so the slow reading of the Designer data above does not
    // hold up other users of the table. A record that failed earlier was never registered.
    auto files = table.lock();
    if (!files) return hdl_engine::Error{kPoisonedLock};
    (*files)->insert_or_assign(record.id, OpenFile{*canonical, text});
  }
  // Moved only now, since the table's entry needed its own copy of the text first.
  record.text = std::move(text);
  return record;
}

}  // namespace hdl_vorlen_desktop::files

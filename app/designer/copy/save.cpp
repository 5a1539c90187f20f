// Saving a copy: both files written and flushed under temporary names in the copy's directory,
// then published without replacing anything, the archive first.
#include "app/designer/copy/save.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "app/files.hpp"
#include "app/temporary_file.hpp"

namespace hdl_app::designer::copy {

namespace {

constexpr std::string_view kArchiveSuffix = ".zuzuzoviz-import.json";

// The path without the slashes that may end it.
std::string_view trimmed(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

// A path that ends in a slash names a directory, and so no file.
std::string_view file_name(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name == "." || name == "..") return {};
  return name;
}

bool has_hdl_extension(std::string_view path) {
  const std::string_view name = file_name(path);
  const std::size_t dot = name.rfind('.');
  // A leading dot starts a hidden name, not an extension.
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string extension(name.substr(dot + 1));
  for (char& c : extension)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return extension == "v" || extension == "sv" || extension == "vhd" || extension == "vhdl";
}

std::string directory_of(std::string_view path) {
  path = trimmed(path);
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

// Whether something stands at the path, a dangling link included; nothing when the test failed.
std::optional<bool> exists(const std::string& path, std::string& error) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) return true;
  if (errno == ENOENT) return false;
  error = os_error_text(errno);
  return std::nullopt;
}

// Moves the file to a name that must be free: the move fails rather than replace a file that
// appeared meanwhile. Where the file system cannot rename that way, a second link is made
// (which also fails on an existing name) and the first removed.
std::optional<std::string> publish(TemporaryFile& file, const std::string& target, const SaveHooks* hooks) {
  const char* from = file.path().c_str();
  const int moved = hooks && hooks->move
                        ? hooks->move(from, target.c_str())
                        : ::renameat2(AT_FDCWD, from, AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
  if (moved != 0) {
    if (errno != EINVAL && errno != ENOSYS)
      return "failed to persist temporary file: " + os_error_text(errno);
    if (::link(from, target.c_str()) != 0)
      return "failed to persist temporary file: " + os_error_text(errno);
    ::unlink(from);
  }
  file.published();
  return std::nullopt;
}

void flush_directory(const std::string& directory, const SaveHooks* hooks) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  // The files are whole on storage already; this makes their names last too, where it can.
  if (hooks && hooks->flush) hooks->flush(fd); else ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::string archive_path(std::string_view hdl_path) {
  const std::string_view path = trimmed(hdl_path);
  std::string out(path);
  out += kArchiveSuffix;
  return out;
}

hdl_engine::Result<std::string> save_copy(const std::string& path, std::string_view text,
                                          const Archive& archive, const SaveHooks* hooks) {
  if (auto invalid = archive.validate()) return hdl_engine::Error{*invalid};
  if (text.size() > kCopyTextLimit) return hdl_engine::Error{"The HDL copy exceeds the source size limit."};
  if (!has_hdl_extension(path))
    return hdl_engine::Error{"Choose an HDL file name ending in .v, .sv, .vhd or .vhdl."};
  const std::string directory = directory_of(path);
  const std::string sidecar = archive_path(path);

  std::string error;
  for (const std::string* target : {&path, &sidecar}) {
    const auto present = exists(*target, error);
    if (!present) return hdl_engine::Error{error};
    if (*present)
      return hdl_engine::Error{
          "Choose a new file name. Import saves a copy and never replaces existing HDL or retained "
          "Designer data."};
  }
  if (hooks && hooks->after_existence_check) hooks->after_existence_check();

  TemporaryFile copy_file, archive_file;
  if (auto failed = copy_file.create(directory)) return hdl_engine::Error{*failed};
  if (auto failed = archive_file.create(directory)) return hdl_engine::Error{*failed};

  if (auto failed = copy_file.write(text)) return hdl_engine::Error{*failed};
  if (auto failed = copy_file.finish(hooks ? &hooks->flush : nullptr)) return hdl_engine::Error{*failed};

  // The archive's text goes to the file in pieces as it is written; the first failure stops it.
  std::optional<std::string> write_failure;
  const hdl_engine::json::Spill spill = [&](std::string& out) {
    if (!write_failure) write_failure = archive_file.write(out);
    out.clear();
  };
  std::string rest;
  archive.write_json(rest, &spill);
  spill(rest);
  if (write_failure) return hdl_engine::Error{*write_failure};
  if (auto failed = archive_file.finish(hooks ? &hooks->flush : nullptr)) return hdl_engine::Error{*failed};

  if (auto failed = publish(archive_file, sidecar, hooks))
    return hdl_engine::Error{"Retained Designer data was not saved: " + *failed};
  if (auto failed = publish(copy_file, path, hooks))
    return hdl_engine::Error{"HDL copy was not saved: " + *failed + ". Retained Designer data is safe at " +
                             sidecar + ". Choose another file name to retry."};
  flush_directory(directory, hooks);
  return sidecar;
}

}  // namespace hdl_app::designer::copy

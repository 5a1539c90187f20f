/*
 * Finds, fetches and installs a newer release of the running program. `check` fetches the manifest
 * and `read_manifest` turns it into a handle with version, URL and signature; `download` takes
 * that handle and returns the program's bytes only after its checks pass; `install` writes them to
 * a new file beside the program and renames it into place. The updater keeps nothing between these
 * steps: the caller carries the handle and the bytes. Failures come back as sentences in the
 * results.
 */
#include "desktop/platform/linux/updater.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "desktop/encoding/base64.hpp"
#include "desktop/updates/signature.hpp"
#include "engine/json/value.hpp"
#include "engine/json/reader.hpp"

namespace hdl_vorlen_desktop::platform {
namespace {

namespace json = hdl_engine::json;

UpdateCheck check_failed(std::string text) {
  UpdateCheck check;
  check.outcome = UpdateCheck::Outcome::failed;
  check.error = std::move(text);
  return check;
}

UpdateDownload download_failed(std::string text) {
  UpdateDownload download;
  download.error = std::move(text);
  return download;
}

std::string unreachable(const HttpResult& result) {
  return "Could not reach the update service: " + result.error;
}

// Null both for a missing key and for a value of another type. The pointer leads into `object`, so
// it must not outlive the parsed document.
const std::string* text_member(const json::Value& object, std::string_view key) {
  const json::Value* value = object.find(key);
  return value && value->is_string() ? &value->as_string() : nullptr;
}

// Where a new file beside `path` is made: the same directory, a name no one else uses.
std::filesystem::path sibling(const std::filesystem::path& path, std::string_view what) {
  // One generator per thread, so no lock is needed. For /opt/app/tool and "update" the name is
  // /opt/app/.tool.update- followed by 16 hex digits; the buffer's 17th char is the terminator.
  static thread_local std::mt19937_64 random{std::random_device{}()};
  char suffix[17];
  std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
  return path.parent_path() / ("." + path.filename().string() + "." + std::string(what) + "-" + suffix);
}

std::string system_text(int error) { return std::strerror(error); }

constexpr const char* kHttpsOnly = "Could not reach the update service: updates are fetched over https only.";

bool starts_with_https(const std::string& url) { return url.rfind("https://", 0) == 0; }

}  // namespace

// The leading :: matters: without it the member would call itself.
int InstallFiles::rename(const char* from, const char* to) { return ::rename(from, to); }

// Reads three runs of digits with one dot between them: "1.20.3" gives 1, 20, 3, while "1.20",
// "1..3" and "1.20.3-rc" give none.
std::optional<Version> read_version(std::string_view text) {
  Version version{};
  std::uint64_t* parts[] = {&version.major, &version.minor, &version.patch};
  std::size_t at = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    if (i > 0) {
      if (at >= text.size() || text[at] != '.') return std::nullopt;
      ++at;
    }
    const std::size_t start = at;
    std::uint64_t number = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      // Leaves room for another digit up to 9 before multiplying, so the number cannot wrap. The
      // few values from 18446744073709551610 up are refused as well, though they would fit.
      if (number > (UINT64_MAX - 9) / 10) return std::nullopt;
      number = number * 10 + static_cast<std::uint64_t>(text[at] - '0');
      ++at;
    }
    if (at == start) return std::nullopt;
    *parts[i] = number;
  }
  if (at != text.size()) return std::nullopt;
  return version;
}

// Empty when the link cannot be read; `install` and `can_replace` both refuse an empty path. Call
// it before an update: once the file is replaced, the link's text no longer names the program.
std::filesystem::path running_program() {
  std::error_code failed;
  return std::filesystem::read_symlink("/proc/self/exe", failed);
}

// Checks the manifest's general fields first, then compares versions, and only then looks at the
// release for this target. A malformed manifest is thus reported even when nothing newer is
// offered, while a missing target matters only for a newer version.
UpdateCheck read_manifest(std::string_view text, std::string_view running_version) {
  const auto invalid = [](const std::string& reason) { return check_failed("The update manifest is invalid: " + reason); };
  auto parsed = json::parse(text);
  if (!parsed.ok()) return invalid(parsed.error());
  const json::Value& manifest = parsed.value();
  if (!manifest.is_object()) return invalid("it is no JSON object");
  const std::string* version = text_member(manifest, "version");
  if (!version) return invalid("\"version\" is missing or no text");
  const auto offered = read_version(*version);
  if (!offered) return invalid("\"version\" " + *version + " is not MAJOR.MINOR.PATCH");
  if (!text_member(manifest, "pub_date")) return invalid("\"pub_date\" is missing or no text");
  const json::Value* notes = manifest.find("notes");
  if (notes && !notes->is_null() && !notes->is_string()) return invalid("\"notes\" is no text");
  const json::Value* platforms = manifest.find("platforms");
  if (!platforms || !platforms->is_object()) return invalid("\"platforms\" is missing or no object");
  const auto running = read_version(running_version);
  // Numbers are compared, not text: 1.4.2 is older than 1.4.10. An equal or older offer is no
  // update; a running version that cannot be read is treated as older than the offer.
  if (running && !(*running < *offered)) return UpdateCheck{UpdateCheck::Outcome::none, {}, {}};
  const json::Value* release = platforms->find(kUpdateTarget);
  if (!release) return check_failed("The update manifest has no release for linux-x86_64.");
  if (!release->is_object()) return invalid("the release for linux-x86_64 is no object");
  const std::string* url = text_member(*release, "url");
  const std::string* signature = text_member(*release, "signature");
  if (!url) return invalid("\"url\" is missing or no text");
  if (!signature) return invalid("\"signature\" is missing or no text");

  UpdateCheck check;
  check.outcome = UpdateCheck::Outcome::found;
  check.update.version = *version;
  // A null "notes" passes the check above and counts as absent.
  if (notes && notes->is_string()) check.update.notes = notes->as_string();
  check.update.url = *url;
  check.update.signature = *signature;
  return check;
}

LinuxUpdater::LinuxUpdater(Http& http, std::string public_key, std::string running_version,
                           std::filesystem::path program, UpdaterLimits limits, InstallFiles* files)
    : http_(http),
      public_key_(std::move(public_key)),
      running_version_(std::move(running_version)),
      program_(std::move(program)),
      limits_(limits),
      files_(files) {}

UpdateCheck LinuxUpdater::check(const std::string& endpoint) {
  if (!limits_.loopback_http && !starts_with_https(endpoint)) return check_failed(kHttpsOnly);
  HttpRequest request;
  request.url = endpoint;
  request.headers.emplace_back("Accept", "application/json");
  request.time_limit = limits_.check;
  request.redirects = 5;
  request.body_limit = limits_.manifest_bytes;
  const HttpResult result = http_.send(request);
  if (result.outcome != HttpResult::Outcome::answered) return check_failed(unreachable(result));
  // 204 is the service's answer for no update; it has no body to parse.
  if (result.status == 204) return UpdateCheck{UpdateCheck::Outcome::none, {}, {}};
  if (result.status != 200) return check_failed("The update service returned HTTP " + std::to_string(result.status) + ".");
  if (result.body_too_long) return check_failed("The update manifest is invalid: it is larger than 1 MiB");
  if (result.body_failure) return check_failed("Could not reach the update service: " + *result.body_failure);

  return read_manifest(result.body, running_version_);
}

UpdateDownload LinuxUpdater::download(const UpdateHandle& update, const DownloadProgress& progress) {
  // Nothing of the release is read before its signature is: a release that cannot be checked
  // is not fetched.
  const auto key = updates::read_public_key_base64(public_key_);
  const auto signature_text = encoding::base64_decode(update.signature);
  const auto signature = signature_text ? updates::read_signature(*signature_text) : std::nullopt;
  if (!key || !signature) return download_failed("The update signature is invalid.");
  // This URL comes from the manifest, not from the caller of `check`, so it needs its own test.
  if (!limits_.loopback_http && !starts_with_https(update.url)) return download_failed(kHttpsOnly);

  HttpRequest request;
  request.url = update.url;
  request.headers.emplace_back("Accept", "application/octet-stream");
  request.time_limit = limits_.download;
  request.connect_limit = limits_.connect;
  request.stall_limit = limits_.stall;
  request.redirects = 5;
  request.body_limit = limits_.download_bytes;
  std::string bytes;
  // Bytes since the last report, not since the start: `progress` receives increments that the
  // receiver has to add up.
  std::uint64_t gathered = 0;
  std::optional<std::uint64_t> total;
  request.on_chunk = [&](std::string_view piece, std::optional<std::uint64_t> announced) {
    total = announced;
    // A chunk is curl's pieces gathered up to the chunk size, so a large download posts a
    // few events, not thousands.
    if (gathered > 0 && gathered + piece.size() > limits_.chunk_bytes) {
      if (progress) progress(gathered, total);
      gathered = 0;
    }
    bytes.append(piece);
    gathered += piece.size();
    return true;
  };
  const HttpResult result = http_.send(request);
  // Reports the last, partly filled chunk. This comes before the result is examined, so progress
  // may be followed by a failure.
  if (gathered > 0 && progress) progress(gathered, total);
  if (result.outcome != HttpResult::Outcome::answered) return download_failed(unreachable(result));
  if (result.status < 200 || result.status > 299)
    return download_failed("Download request failed with status: " + std::to_string(result.status));
  if (result.body_too_long) return download_failed("The update is larger than 512 MiB.");
  if (result.body_failure) return download_failed("Could not reach the update service: " + *result.body_failure);

  // The signature covers the complete program, so nothing is handed out until all bytes are here.
  if (!updates::verify(*key, *signature, bytes)) return download_failed("The update signature is invalid.");
  // A valid signature alone does not tell which release was signed; the trusted comment is
  // therefore held against the offered version and target.
  if (!updates::names_release(signature->trusted_comment, update.version, kUpdateTarget))
    return download_failed("The update signature does not match this release.");
  if (!updates::is_linux_x86_64_program(bytes)) return download_failed("The update is not a Linux x86-64 program.");
  UpdateDownload download;
  download.bytes = std::move(bytes);
  return download;
}

// Expects the bytes that `download` returned, as it does not check them again. Until the rename
// the old program stays untouched, and each failure before it removes the new file.
std::optional<std::string> LinuxUpdater::install(const UpdateHandle&, const std::string& bytes) {
  if (program_.empty()) return std::string("the running program cannot be found");
  const std::filesystem::path fresh = sibling(program_, "update");
  // Owner-only until it is complete; nothing else may stand under the name.
  const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return "cannot create " + fresh.string() + ": " + system_text(errno);
  // The callers pass errno as an argument, so it is read before close and unlink can change it.
  const auto fail = [&](const std::string& what, int error) {
    ::close(fd);
    ::unlink(fresh.c_str());
    return std::optional<std::string>(what + ": " + system_text(error));
  };
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    // A write of zero bytes sets no errno, so it is reported as a full disk instead of being
    // retried forever.
    if (wrote <= 0) return fail("cannot write " + fresh.string(), wrote < 0 ? errno : ENOSPC);
    done += static_cast<std::size_t>(wrote);
  }
  // The contents must reach the disk before the rename, or a crash could leave the program's name
  // on an incomplete file.
  if (::fsync(fd) != 0) return fail("cannot write " + fresh.string(), errno);
  if (::fchmod(fd, 0755) != 0) return fail("cannot make " + fresh.string() + " executable", errno);
  // Does not go through `fail`, which would close the descriptor a second time.
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(fresh.c_str());
    return "cannot write " + fresh.string() + ": " + system_text(error);
  }
  InstallFiles system;
  InstallFiles& files = files_ ? *files_ : system;
  // Both paths share a directory, so the rename swaps the name in one step: a start at that moment
  // finds either the old program or the new one.
  if (files.rename(fresh.c_str(), program_.c_str()) != 0) {
    const int error = errno;
    ::unlink(fresh.c_str());
    return "cannot replace " + program_.string() + ": " + system_text(error);
  }
  // The rename itself outlives a crash only once its directory is on disk.
  const int directory = ::open(program_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Best effort: the program is already replaced, so a failure here is not reported as a failed
  // install.
  if (directory >= 0) {
    ::fsync(directory);
    ::close(directory);
  }
  return std::nullopt;
}

bool LinuxUpdater::replaceable() { return can_replace(program_); }

// The process keeps its id. /proc/self/exe follows the running file itself, so the fallback starts
// the same program again.
void restart_program(const std::filesystem::path& program, char** argv) {
  ::execv(program.empty() ? "/proc/self/exe" : program.c_str(), argv);
}

// Makes a file just as `install` does, since a rename needs write access to the directory, not to
// the program file.
bool can_replace(const std::filesystem::path& program) {
  if (program.empty()) return false;
  const std::filesystem::path probe = sibling(program, "probe");
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
}

std::unique_ptr<Updater> make_updater(Http& http, std::string_view public_key, std::string_view origin,
                                      std::string running_version, std::filesystem::path program) {
  // Callers must expect null. Otherwise the default limits apply, which means https only, and the
  // system's own rename.
  if (public_key.empty() || origin.empty()) return nullptr;
  return std::make_unique<LinuxUpdater>(http, std::string(public_key), std::move(running_version), std::move(program));
}

}  // namespace hdl_vorlen_desktop::platform

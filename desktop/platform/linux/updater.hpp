// The updater on Linux: the release manifest over https, the program downloaded into memory,
// its minisign signature verified, and the file replaced beside the running one.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "desktop/net/http_client.hpp"
#include "desktop/platform/updater.hpp"

namespace hdl_vorlen_desktop::platform {

inline constexpr const char* kUpdateTarget = "linux-x86_64";

struct UpdaterLimits {
  std::chrono::milliseconds check{30'000};
  // A download may take long on a slow line: it ends only when no byte comes for `stall`.
  std::chrono::milliseconds connect{30'000};
  std::chrono::milliseconds stall{30'000};
  std::chrono::milliseconds download{30 * 60'000};
  std::uint64_t manifest_bytes = 1 << 20;
  std::uint64_t download_bytes = std::uint64_t{512} << 20;
  // Progress is reported per gathered chunk of at most this many bytes.
  std::uint64_t chunk_bytes = 1 << 20;
  // Tests' services speak plain http on this computer; the program's updater uses https only.
  bool loopback_http = false;
};

// The system's file operations the installer uses, so that tests can make one fail.
struct InstallFiles {
  virtual ~InstallFiles() = default;
  virtual int rename(const char* from, const char* to);
};

class LinuxUpdater final : public Updater {
 public:
  // `public_key`: Base64 of the key file; `program`: the running executable's path, resolved
  // before anything replaces it.
  LinuxUpdater(Http& http, std::string public_key, std::string running_version, std::filesystem::path program,
               UpdaterLimits limits = {}, InstallFiles* files = nullptr);

  UpdateCheck check(const std::string& endpoint) override;
  UpdateDownload download(const UpdateHandle& update, const DownloadProgress& progress) override;
  std::optional<std::string> install(const UpdateHandle& update, const std::string& bytes) override;
  bool replaceable() override;

 private:
  Http& http_;
  std::string public_key_;
  std::string running_version_;
  std::filesystem::path program_;
  UpdaterLimits limits_;
  InstallFiles* files_;
};

// MAJOR.MINOR.PATCH of decimal numbers; none for any other text.
struct Version {
  std::uint64_t major, minor, patch;
  friend bool operator<(const Version& a, const Version& b) {
    if (a.major != b.major) return a.major < b.major;
    if (a.minor != b.minor) return a.minor < b.minor;
    return a.patch < b.patch;
  }
};
std::optional<Version> read_version(std::string_view text);

// The manifest's answer for the running version: no update unless it offers a newer release,
// the release for linux-x86_64 when it does, or why it cannot be read.
UpdateCheck read_manifest(std::string_view text, std::string_view running_version);

// The path of the running executable, as /proc/self/exe names it now.
std::filesystem::path running_program();

// Starts `program` again in this process with the same arguments; returns only when it could
// not (the path must be the one resolved before an update replaced the file).
void restart_program(const std::filesystem::path& program, char** argv);

// The program at `program` can be replaced: its directory takes a new file (an exclusive
// file made there and removed again).
bool can_replace(const std::filesystem::path& program);

// The program's updater; none when the build has no key or no service origin, which switches
// updates off (nothing is ever taken unverified).
std::unique_ptr<Updater> make_updater(Http& http, std::string_view public_key, std::string_view origin,
                                      std::string running_version, std::filesystem::path program);

}  // namespace hdl_vorlen_desktop::platform

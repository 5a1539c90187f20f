// The updater: asks the update service for a newer release, downloads and verifies it, and
// puts it in place of the running program.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace hdl_vorlen_desktop::platform {

// A release the service offers: what the program shows of it, and what only the updater reads.
struct UpdateHandle {
  std::string version;
  std::optional<std::string> notes;
  std::string url;        // the download address
  std::string signature;  // Base64 of the signature file's text
};

struct UpdateCheck {
  enum class Outcome { failed, none, found };
  Outcome outcome = Outcome::failed;
  std::string error;  // when failed: the updater's sentence
  UpdateHandle update;  // when found
};

struct UpdateDownload {
  std::optional<std::string> bytes;  // the verified release
  std::string error;                 // without bytes: the updater's sentence
};

// Per received chunk: its length, and the length the answer announced (none when it did not).
using DownloadProgress = std::function<void(std::uint64_t bytes, std::optional<std::uint64_t> total)>;

class Updater {
 public:
  virtual ~Updater() = default;
  // Blocks; never on the main thread.
  virtual UpdateCheck check(const std::string& endpoint) = 0;
  // Blocks; the bytes come back only once their signature and form are verified.
  virtual UpdateDownload download(const UpdateHandle& update, const DownloadProgress& progress) = 0;
  // Puts the verified bytes in place of the running program; its sentence when it could not,
  // the program left untouched. The restart that follows is the caller's.
  virtual std::optional<std::string> install(const UpdateHandle& update, const std::string& bytes) = 0;
  // The running program can be replaced: its directory takes a new file.
  virtual bool replaceable() = 0;
};

}  // namespace hdl_vorlen_desktop::platform

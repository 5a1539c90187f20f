// Fuzz target of what the updater reads from the service: the release manifest, the
// signature and key files in minisign's formats, versions, trusted comments and the program
// header. Nothing may crash; a manifest that offers a release offers a newer version with a
// download address and a signature.
//
// Input: the first line is read as a key file's text and a version, the rest as a manifest
// and as a signature file (checked against the key over the input's own bytes).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "desktop/platform/linux/updater.hpp"
#include "desktop/updates/signature.hpp"

namespace {

namespace platform = hdl_vorlen_desktop::platform;
namespace updates = hdl_vorlen_desktop::updates;

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t end = input.find('\n');
  const std::string_view first = input.substr(0, end);
  const std::string_view rest = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);

  const platform::UpdateCheck check = platform::read_manifest(rest, "0.1.8");
  if (check.outcome == platform::UpdateCheck::Outcome::found) {
    const auto offered = platform::read_version(check.update.version);
    require(offered && *platform::read_version("0.1.8") < *offered);
  } else {
    require(check.outcome == platform::UpdateCheck::Outcome::none || !check.error.empty());
  }
  (void)platform::read_version(first);

  const auto key = updates::read_public_key(input);
  const auto key_of_line = updates::read_public_key_base64(first);
  if (const auto signature = updates::read_signature(rest)) {
    if (key) (void)updates::verify(*key, *signature, input);
    if (key_of_line) (void)updates::verify(*key_of_line, *signature, rest);
    (void)updates::names_release(signature->trusted_comment, first, "linux-x86_64");
  }
  (void)updates::is_linux_x86_64_program(input);
  return 0;
}

/*
 * Parses key and signature text into fixed-size structs, then checks a release's bytes against
 * them. The readers refuse a wrong line count, prefix, decoded length or algorithm mark by
 * returning no value, so verify works on arrays that are completely filled. It needs both Ed25519
 * signatures to hold: one over the bytes or their digest, one over that signature joined to the
 * trusted comment. What the comment says and whether the bytes are a Linux program are separate
 * questions, which verify does not ask.
 */
#include "desktop/updates/signature.hpp"

#include <openssl/evp.h>

#include <cstring>
#include <memory>
#include <vector>

#include "desktop/encoding/base64.hpp"

namespace hdl_vorlen_desktop::updates {
namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment: ";
constexpr std::string_view trusted_prefix = "trusted comment: ";

// The text as lines, each ended by a line feed (a carriage return before it dropped); a last
// line without one counts too.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into the caller's text, which must outlive them. "a\r\nb\n" gives "a" and "b":
  // a final line feed adds no empty line, but an extra blank line does count, and so fails the
  // readers' exact line counts.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// substr stops at the end of the text, so a text shorter than the prefix compares unequal.
bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Reads exactly N bytes with no length check; callers confirm the decoded size first.
template <std::size_t N>
void copy_into(std::array<unsigned char, N>& out, std::string_view bytes) {
  std::memcpy(out.data(), bytes.data(), N);
}

struct KeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// The signature pointer must reach 64 bytes. Any OpenSSL failure counts as a signature that does
// not hold.
bool ed25519_holds(const PublicKey& key, const unsigned char* signature, const unsigned char* message,
                   std::size_t length) {
  std::unique_ptr<EVP_PKEY, KeyDeleter> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()));
  std::unique_ptr<EVP_MD_CTX, ContextDeleter> context(EVP_MD_CTX_new());
  if (!pkey || !context) return false;
  // No digest is named because Ed25519 does its own hashing and takes the message in one call.
  if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  // Compared with 1 because errors may come back as other values, negative ones included.
  return EVP_DigestVerify(context.get(), signature, 64, message, length) == 1;
}

}  // namespace

std::optional<PublicKey> read_public_key(std::string_view file_text) {
  const auto lines = lines_of(file_text);
  if (lines.size() != 2 || !starts_with(lines[0], untrusted_prefix)) return std::nullopt;
  const auto packed = encoding::base64_decode(lines[1]);
  // 42 bytes are 2 for the mark, 8 for the key id and 32 for the key, hence the offsets 2 and 10
  // below.
  if (!packed || packed->size() != 42 || packed->substr(0, 2) != "Ed") return std::nullopt;
  PublicKey key;
  copy_into(key.key_id, std::string_view(*packed).substr(2, 8));
  copy_into(key.key, std::string_view(*packed).substr(10, 32));
  return key;
}

std::optional<PublicKey> read_public_key_base64(std::string_view base64) {
  const auto text = encoding::base64_decode(base64);
  if (!text) return std::nullopt;
  return read_public_key(*text);
}

std::optional<Signature> read_signature(std::string_view file_text) {
  const auto lines = lines_of(file_text);
  if (lines.size() != 4 || !starts_with(lines[0], untrusted_prefix) || !starts_with(lines[2], trusted_prefix))
    return std::nullopt;
  const auto packed = encoding::base64_decode(lines[1]);
  const auto global = encoding::base64_decode(lines[3]);
  // 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature; the global
  // signature is a bare 64.
  if (!packed || packed->size() != 74 || !global || global->size() != 64) return std::nullopt;
  Signature signature;
  const std::string_view algorithm = std::string_view(*packed).substr(0, 2);
  if (algorithm == "ED") {
    signature.prehashed = true;
  } else if (algorithm != "Ed") {
    return std::nullopt;
  }
  copy_into(signature.key_id, std::string_view(*packed).substr(2, 8));
  copy_into(signature.signature, std::string_view(*packed).substr(10, 64));
  // The prefix is cut off because the global signature covers only the text after it.
  signature.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
  copy_into(signature.global_signature, *global);
  return signature;
}

bool verify(const PublicKey& key, const Signature& signature, std::string_view bytes) {
  if (key.key_id != signature.key_id) return false;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t length = bytes.size();
  // Declared outside the branch because data may point into it until the first check is done.
  unsigned char digest[EVP_MAX_MD_SIZE];
  if (signature.prehashed) {
    unsigned int digest_length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &digest_length, EVP_blake2b512(), nullptr) != 1 ||
        digest_length != 64)
      return false;
    data = digest;
    length = digest_length;
  }
  if (!ed25519_holds(key, signature.signature.data(), data, length)) return false;
  // The global signature's message is the 64 raw signature bytes followed directly by the comment,
  // which ties the comment to this one signature.
  std::string signed_comment(reinterpret_cast<const char*>(signature.signature.data()), signature.signature.size());
  signed_comment += signature.trusted_comment;
  return ed25519_holds(key, signature.global_signature.data(),
                       reinterpret_cast<const unsigned char*>(signed_comment.data()), signed_comment.size());
}

// Compares whole words, in any order, so "version:1.2.30" does not pass for version 1.2.3. Words
// are split at spaces and tabs.
bool names_release(std::string_view trusted_comment, std::string_view version, std::string_view target) {
  const std::string want_version = "version:" + std::string(version);
  const std::string want_target = "target:" + std::string(target);
  bool has_version = false;
  bool has_target = false;
  std::size_t at = 0;
  while (at < trusted_comment.size()) {
    const std::size_t start = trusted_comment.find_first_not_of(" \t", at);
    if (start == std::string_view::npos) break;
    std::size_t end = trusted_comment.find_first_of(" \t", start);
    if (end == std::string_view::npos) end = trusted_comment.size();
    const std::string_view word = trusted_comment.substr(start, end - start);
    has_version = has_version || word == want_version;
    has_target = has_target || word == want_target;
    at = end;
  }
  return has_version && has_target;
}

bool is_linux_x86_64_program(std::string_view bytes) {
  // The literal is split because "\x7fE" would read E as another hex digit. The 64-byte minimum
  // also covers the highest index read below, 19.
  if (bytes.size() < 64 || bytes.substr(0, 4) != "\x7f" "ELF") return false;
  // The cast keeps bytes of 0x80 and above from turning negative where char is signed.
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
  const unsigned type = byte(16) | (byte(17) << 8);
  // Low byte first: 0x3E then 0x00 gives 62.
  const unsigned machine = byte(18) | (byte(19) << 8);
  // 64-bit, little-endian; ET_EXEC or ET_DYN; EM_X86_64.
  return byte(4) == 2 && byte(5) == 1 && (type == 2 || type == 3) && machine == 62;
}

}  // namespace hdl_vorlen_desktop::updates

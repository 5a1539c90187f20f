// Checking a release against the update key: minisign's key and signature files, verified with
// Ed25519 (over the bytes, or over their BLAKE2b-512 digest) and its global signature over the
// trusted comment.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace hdl_vorlen_desktop::updates {

struct PublicKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> key{};
};

// The key file's text: an untrusted comment line and the Base64 line of "Ed", key id and key.
std::optional<PublicKey> read_public_key(std::string_view file_text);
// The same, from the Base64 of the whole file as the build carries it.
std::optional<PublicKey> read_public_key_base64(std::string_view base64);

struct Signature {
  bool prehashed = false;  // "ED": the signature is over the BLAKE2b-512 digest of the bytes
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 64> signature{};
  std::string trusted_comment;
  std::array<unsigned char, 64> global_signature{};
};

// The signature file's four lines; none when it is not of that form.
std::optional<Signature> read_signature(std::string_view file_text);

// True only when the key ids agree, the signature holds for `bytes` and the global signature
// holds for the signature and the trusted comment.
bool verify(const PublicKey& key, const Signature& signature, std::string_view bytes);

// The trusted comment names this release: its words include "version:{version}" and
// "target:{target}".
bool names_release(std::string_view trusted_comment, std::string_view version, std::string_view target);

// The bytes begin as an ELF executable for x86-64 (64-bit, little-endian, a program or a
// position-independent one).
bool is_linux_x86_64_program(std::string_view bytes);

}  // namespace hdl_vorlen_desktop::updates

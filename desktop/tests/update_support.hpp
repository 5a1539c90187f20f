// Throw-away update keys made here with OpenSSL, and files signed in minisign's formats.
#pragma once

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "desktop/encoding/base64.hpp"

namespace hdl_vorlen_desktop::testing {

// Makes a new Ed25519 key pair with a random id for each object, and writes its public key and
// signatures as minisign files, so no key has to be stored with the tests. The key file and the
// signatures carry the same id, which ties them together for a verifier. The free functions supply
// the bytes to sign and move them to and from disk.
class UpdateSigner {
 public:
  UpdateSigner() {
    key_ = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    RAND_bytes(key_id_.data(), static_cast<int>(key_id_.size()));
  }
  ~UpdateSigner() { EVP_PKEY_free(key_); }
  // The object owns the OpenSSL key, and a copy would free it a second time.
  UpdateSigner(const UpdateSigner&) = delete;
  UpdateSigner& operator=(const UpdateSigner&) = delete;

  std::string key_file() const {
    std::string packed = "Ed" + id() + raw_public();
    return "untrusted comment: test update key\n" + encoding::base64_encode(packed) + "\n";
  }
  // Encodes the whole file, comment line included, so the key inside is Base64 twice over.
  std::string key_base64() const { return encoding::base64_encode(key_file()); }

  // The signature file for `bytes`: prehashed ("ED") or over the bytes ("Ed").
  std::string sign(const std::string& bytes, const std::string& trusted_comment, bool prehashed = true) const {
    std::string message = bytes;
    if (prehashed) {
      unsigned char digest[64];
      unsigned int length = 0;
      EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_blake2b512(), nullptr);
      // From here on the 64-byte BLAKE2b digest is signed in place of the bytes.
      message.assign(reinterpret_cast<char*>(digest), length);
    }
    const std::string signature = ed25519(message);
    // Covers the raw signature followed by the comment's text, without the "trusted comment: "
    // label.
    const std::string global = ed25519(signature + trusted_comment);
    return "untrusted comment: signature from a test key\n" +
           encoding::base64_encode((prehashed ? "ED" : "Ed") + id() + signature) + "\ntrusted comment: " +
           trusted_comment + "\n" + encoding::base64_encode(global) + "\n";
  }

 private:
  // The length is passed because a random id may contain zero bytes.
  std::string id() const { return std::string(reinterpret_cast<const char*>(key_id_.data()), key_id_.size()); }
  std::string raw_public() const {
    unsigned char raw[32];
    std::size_t length = sizeof raw;
    EVP_PKEY_get_raw_public_key(key_, raw, &length);
    return std::string(reinterpret_cast<char*>(raw), length);
  }
  std::string ed25519(const std::string& message) const {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    unsigned char out[64];
    std::size_t length = sizeof out;
    // No digest is named, as Ed25519 does its own hashing and takes the message in a single call.
    EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key_);
    EVP_DigestSign(context, out, &length, reinterpret_cast<const unsigned char*>(message.data()), message.size());
    EVP_MD_CTX_free(context);
    return std::string(reinterpret_cast<char*>(out), length);
  }

  EVP_PKEY* key_ = nullptr;
  std::array<unsigned char, 8> key_id_{};
};

// The smallest file that reads as an x86-64 ELF program head, padded with `filler`.
inline std::string elf_program(const std::string& filler = "release") {
  std::string bytes(64, '\0');
  // The literal is split because the E would otherwise be read as a further hex digit of the
  // escape.
  bytes.replace(0, 4, "\x7f" "ELF");
  bytes[4] = 2;   // 64-bit
  bytes[5] = 1;   // little-endian
  bytes[6] = 1;   // version
  bytes[16] = 2;  // a program
  bytes[18] = 62; // x86-64
  return bytes + filler;
}

// A file that cannot be opened reads as an empty string.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  // The temporary stream closes at the end of the statement, so the bytes are written out before a
  // command reads the file.
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace hdl_vorlen_desktop::testing

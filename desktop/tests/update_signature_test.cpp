// Update signatures in minisign's formats, checked against minisign itself both ways.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "desktop/tests/update_support.hpp"
#include "desktop/updates/signature.hpp"

namespace hdl_vorlen_desktop::updates {
namespace {

namespace fs = std::filesystem;
using testing::elf_program;
using testing::read_file;
using testing::write_file;

// Checks the reading and verifying of update keys and signatures, and the tests that a release's
// comment and program head must pass. The fixture gives its tests a fresh directory and runs the
// minisign tool there: in one direction minisign signs and the code here verifies, in the other
// the roles are swapped. The remaining tests need no tool; they damage one part of a good input at
// a time and expect a refusal.
class MinisignFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip here keeps the test body from running.
    if (std::system("minisign -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "minisign is not installed";
    dir = fs::path(::testing::TempDir()) / ("hdl-update-signature-" + std::to_string(::getpid()));
    // Clears what an earlier process with the same id may have left; minisign does not overwrite
    // an existing key file unless forced.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  // Also runs after a skip, when the path is still empty and there is nothing to remove.
  void TearDown() override { fs::remove_all(dir); }

  // With input from /dev/null a prompt cannot hold up the test run.
  int shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1 </dev/null").c_str()); }
  std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

  fs::path dir;
};

TEST_F(MinisignFiles, SignaturesMadeByMinisignVerifyAndEveryAlteredPartIsRefused) {
  const fs::path pub = dir / "key.pub", sec = dir / "key.sec", release = dir / "release";
  // -W makes a key without a password, so signing needs no input.
  ASSERT_EQ(shell("minisign -G -W -p " + quoted(pub) + " -s " + quoted(sec)), 0);
  const std::string bytes = elf_program(std::string(5000, 'x'));
  write_file(release, bytes);
  const auto key = read_public_key(read_file(pub));
  ASSERT_TRUE(key);
  // minisign writes a key file of up to 113 bytes (its comment names the key id in hex without
  // leading zeros, so a key may give a shorter one); the build carries its Base64, of up to 152
  // characters.
  const std::size_t encoded = encoding::base64_encode(read_file(pub)).size();
  // Base64 turns 3 bytes into 4 characters: 113 bytes fill 38 groups, which gives 152. The lower
  // bound of 140 is 35 groups, a file of 103 to 105 bytes.
  EXPECT_GE(encoded, 140u);
  EXPECT_LE(encoded, 152u);
  EXPECT_TRUE(read_public_key_base64(encoding::base64_encode(read_file(pub))));

  // Covers both formats: by default minisign signs a hash of the file, and with -l the file's
  // bytes.
  for (const bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "Ed" : "ED");
    ASSERT_EQ(shell("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + quoted(sec) + " -m " +
                    quoted(release) + " -t 'version:0.2.0 target:linux-x86_64'"),
              0);
    // Minisign writes the signature beside the file, and the second pass replaces that of the
    // first.
    const std::string text = read_file(dir / "release.minisig");
    const auto signature = read_signature(text);
    ASSERT_TRUE(signature);
    EXPECT_EQ(signature->prehashed, !legacy);
    EXPECT_EQ(signature->trusted_comment, "version:0.2.0 target:linux-x86_64");
    EXPECT_TRUE(verify(*key, *signature, bytes));

    std::string flipped = bytes;
    // Flips one bit in the middle of the bytes; the next case drops the last byte instead.
    flipped[700] ^= 0x04;
    EXPECT_FALSE(verify(*key, *signature, flipped));
    EXPECT_FALSE(verify(*key, *signature, bytes.substr(0, bytes.size() - 1)));

    Signature other_id = *signature;
    // Neither signature covers the key id, so both still hold here; the refusal has to come from
    // comparing the ids.
    other_id.key_id[0] ^= 1;
    EXPECT_FALSE(verify(*key, other_id, bytes));
    Signature bad_global = *signature;
    // The signature over the bytes is untouched, so accepting on that one alone would let this
    // pass.
    bad_global.global_signature[10] ^= 1;
    EXPECT_FALSE(verify(*key, bad_global, bytes));
    Signature other_comment = *signature;
    // The comment is covered by the global signature, so a changed version in it breaks that
    // signature.
    other_comment.trusted_comment = "version:0.3.0 target:linux-x86_64";
    EXPECT_FALSE(verify(*key, other_comment, bytes));
  }

  // Another key pair's signature does not hold for this key, whatever its key id says.
  const fs::path pub2 = dir / "other.pub", sec2 = dir / "other.sec";
  ASSERT_EQ(shell("minisign -G -W -p " + quoted(pub2) + " -s " + quoted(sec2)), 0);
  ASSERT_EQ(shell("minisign -S -s " + quoted(sec2) + " -m " + quoted(release) + " -t 'version:0.2.0'"), 0);
  auto foreign = read_signature(read_file(dir / "release.minisig"));
  ASSERT_TRUE(foreign);
  EXPECT_FALSE(verify(*key, *foreign, bytes));
  // With the id copied the comparison of ids passes, which leaves the signature itself to be
  // refused.
  foreign->key_id = key->key_id;
  EXPECT_FALSE(verify(*key, *foreign, bytes));
}

TEST_F(MinisignFiles, SignaturesMadeHereVerifyWithMinisign) {
  testing::UpdateSigner signer;
  const std::string bytes = elf_program("made here");
  write_file(dir / "key.pub", signer.key_file());
  write_file(dir / "release", bytes);
  for (const bool prehashed : {true, false}) {
    SCOPED_TRACE(prehashed ? "ED" : "Ed");
    const std::string text = signer.sign(bytes, "version:0.2.0 target:linux-x86_64", prehashed);
    write_file(dir / "release.minisig", text);
    // Minisign looks for release.minisig by itself, so the names used here have to match.
    EXPECT_EQ(shell("minisign -V -p " + quoted(dir / "key.pub") + " -m " + quoted(dir / "release")), 0);
    EXPECT_TRUE(verify(*read_public_key(signer.key_file()), *read_signature(text), bytes));
    write_file(dir / "release", bytes + "!");
    // Shows that the success above depended on the content, not merely on the tool running.
    EXPECT_NE(shell("minisign -V -p " + quoted(dir / "key.pub") + " -m " + quoted(dir / "release")), 0);
    // Both passes share this file, so the added byte has to go before the next signature is
    // tested.
    write_file(dir / "release", bytes);
  }
}

TEST(UpdateFiles, MalformedKeysAndSignaturesAreNotRead) {
  testing::UpdateSigner signer;
  const std::string key = signer.key_file();
  const std::string signature = signer.sign("x", "version:1.0.0");
  const std::string second_line = key.substr(key.find('\n') + 1);
  // In order: no comment line, a first line without the expected prefix, a line too many, an
  // unknown algorithm at the right length, and a known one a byte short. The right length is 42: 2
  // for the algorithm, 8 for the id and 32 for the key.
  for (const std::string& bad : {std::string(), second_line, "comment\n" + second_line, key + "extra\n",
                                 "untrusted comment: x\n" + encoding::base64_encode("Eb" + std::string(40, 'k')) + "\n",
                                 "untrusted comment: x\n" + encoding::base64_encode("Ed" + std::string(39, 'k')) + "\n"})
    EXPECT_FALSE(read_public_key(bad)) << bad;
  EXPECT_TRUE(read_public_key(key));

  std::string other_algorithm = signature;
  const std::size_t line = other_algorithm.find('\n') + 1;
  // The packed line holds 2 + 8 + 64 = 74 bytes, which Base64 writes as 100 characters. Changing
  // only the first two bytes keeps that length, so the algorithm is the one thing wrong.
  const std::string packed = *encoding::base64_decode(other_algorithm.substr(line, 100));
  other_algorithm.replace(line, 100, encoding::base64_encode("EX" + packed.substr(2)));
  // The search starts before the final newline and so finds the one ahead of the last line; the
  // cut removes the global signature.
  for (const std::string& bad : {std::string(), signature.substr(0, signature.rfind('\n', signature.size() - 2)),
                                 other_algorithm, "x" + signature})
    EXPECT_FALSE(read_signature(bad)) << bad;
  EXPECT_TRUE(read_signature(signature));
}

TEST(UpdateFiles, TrustedCommentMustNameVersionAndTarget) {
  // Fields may come in any order, split by spaces or tabs, among others that are ignored. Both
  // must match whole: 0.2.01 merely starts with 0.2.0, and xversion merely ends with the right
  // name.
  struct Case {
    const char* comment;
    bool names;
  } cases[] = {
      {"version:0.2.0 target:linux-x86_64", true},
      {"timestamp:1700000000\ttarget:linux-x86_64  version:0.2.0 file:hdl-vorlen", true},
      {"version:0.2.0", false},
      {"target:linux-x86_64", false},
      {"version:0.2.01 target:linux-x86_64", false},
      {"version:0.1.9 target:linux-x86_64", false},
      {"version:0.2.0 target:windows-x86_64", false},
      {"xversion:0.2.0 target:linux-x86_64", false},
  };
  for (const auto& c : cases) EXPECT_EQ(names_release(c.comment, "0.2.0", "linux-x86_64"), c.names) << c.comment;
}

TEST(UpdateFiles, OnlyAnX86_64ElfProgramIsAccepted) {
  const std::string elf = elf_program();
  EXPECT_TRUE(is_linux_x86_64_program(elf));
  std::string shared = elf;
  // Type 3 is a shared object, which is how position-independent programs are marked, so it has to
  // pass like type 2.
  shared[16] = 3;
  EXPECT_TRUE(is_linux_x86_64_program(shared));
  std::string object = elf, arm = elf, thirty_two = elf, big = elf;
  // Each copy differs in one field: a relocatable object, an ARM machine, the 32-bit class and
  // big-endian order.
  object[16] = 1;
  arm[18] = static_cast<char>(183);
  thirty_two[4] = 1;
  big[5] = 2;
  // 63 bytes is one short of the ELF header, and the prefix moves a good header away from the
  // start.
  for (const std::string& bad : {object, arm, thirty_two, big, elf.substr(0, 63), std::string("PK\x03\x04") + elf,
                                 std::string()})
    EXPECT_FALSE(is_linux_x86_64_program(bad));
}

}  // namespace
}  // namespace hdl_vorlen_desktop::updates

// The Linux updater against services of the test's own on 127.0.0.1, with a throw-away key:
// the manifest's answers, the download's checks and limits, and the file it replaces.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "desktop/encoding/base64.hpp"
#include "desktop/platform/linux/updater.hpp"
#include "desktop/tests/loopback_service.hpp"
#include "desktop/tests/update_support.hpp"

namespace hdl_vorlen_desktop::platform {
namespace {

namespace fs = std::filesystem;
using testing::elf_program;
using testing::listening;
using testing::read_file;
using testing::replying;
using testing::Service;
using testing::UpdateSigner;
using testing::write_file;

using Outcome = UpdateCheck::Outcome;

// Joins the manifest from plain pieces without escaping, so no argument may hold a quote or a
// backslash. The notes argument is a whole JSON member with its trailing comma: passing "" drops
// the member and still leaves valid JSON.
std::string manifest(const std::string& version, const std::string& url, const std::string& signature,
                     const std::string& notes = R"("notes":"Faster derivation.",)") {
  return R"({"version":")" + version + R"(",)" + notes + R"("pub_date":"2026-12-19T12:00:00Z","platforms":{"linux-x86_64":{"url":")" +
         url + R"(","signature":")" + signature + R"("}}})";
}

// loopback_http lets an updater fetch from the test's plain http services; one built with the
// default limits refuses them. The stall limit is far below the download limit, 1 s against 20 s,
// so a silent server is given up long before the download limit.
UpdaterLimits quick_limits() {
  UpdaterLimits limits;
  limits.check = std::chrono::milliseconds(2000);
  limits.connect = std::chrono::milliseconds(2000);
  limits.stall = std::chrono::milliseconds(1000);
  limits.download = std::chrono::milliseconds(20000);
  limits.loopback_http = true;
  return limits;
}

// Compared as text, "0.1.10" would sort before "0.1.9", because '1' comes before '9'; as numbers
// 10 follows 9. Equal versions are not less than each other, which is why the installed release is
// never offered again.
TEST(Updater, VersionsAreThreeDecimalNumbersComparedAsNumbers) {
  EXPECT_TRUE(*read_version("0.1.9") < *read_version("0.1.10"));
  EXPECT_TRUE(*read_version("0.9.99") < *read_version("1.0.0"));
  EXPECT_FALSE(*read_version("0.1.8") < *read_version("0.1.8"));
  // Each entry breaks the form in its own way: too few or too many parts, a prefix, a suffix, an
  // empty part, a letter, a leading space. The last has 20 digits and exceeds even an unsigned
  // 64-bit number, so overflow must be refused, not wrapped.
  for (const char* bad : {"", "0.1", "0.1.8.1", "v0.1.8", "0.1.8-rc1", "0..8", "0.1.x", " 0.1.8", "99999999999999999999.0.0"})
    EXPECT_FALSE(read_version(bad)) << bad;
}

// The check verifies no signature: the rows pass a bare "s" and a newer version is still found. It
// hands the signature on, and the download judges it.
TEST(Updater, CheckReadsTheManifestAndOffersOnlyANewerRelease) {
  CurlHttp http;
  LinuxUpdater updater(http, UpdateSigner().key_base64(), "0.1.8", "/nonexistent/hdl-vorlen", quick_limits());
  // The error is the expected beginning of the message, not all of it. The row with the body "{"
  // gives only the fixed part and leaves open what follows; an empty text matches any message.
  struct Case {
    int status;
    std::string body;
    Outcome outcome;
    std::string error;
  } cases[] = {
      {204, "", Outcome::none, ""},
      {200, manifest("0.1.8", "https://x/a", "s"), Outcome::none, ""},
      {200, manifest("0.1.7", "https://x/a", "s"), Outcome::none, ""},
      {200, manifest("0.1.10", "https://x/a", "s"), Outcome::found, ""},
      {200, "{", Outcome::failed, "The update manifest is invalid: "},
      {200, "[1]", Outcome::failed, "The update manifest is invalid: it is no JSON object"},
      {200, R"({"version":"0.2.0","platforms":{}})", Outcome::failed,
       "The update manifest is invalid: \"pub_date\" is missing or no text"},
      {200, R"({"version":"0.2","pub_date":"d","platforms":{}})", Outcome::failed,
       "The update manifest is invalid: \"version\" 0.2 is not MAJOR.MINOR.PATCH"},
      {200, R"({"version":"0.2.0","pub_date":"d","platforms":{"windows-x86_64":{"url":"u","signature":"s"}}})",
       Outcome::failed, "The update manifest has no release for linux-x86_64."},
      {200, R"({"version":"0.2.0","pub_date":"d","platforms":{"linux-x86_64":{"url":"u"}}})", Outcome::failed,
       "The update manifest is invalid: \"signature\" is missing or no text"},
      {500, "oops", Outcome::failed, "The update service returned HTTP 500."},
  };
  // One updater serves all rows while each row gets a fresh service, so a result carried over from
  // the row before would show up as a wrong outcome.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    Service service(replying(c.status, c.body));
    const UpdateCheck check = updater.check(service.origin() + "/api/updates/linux-x86_64/0.1.8");
    EXPECT_EQ(check.outcome, c.outcome);
    EXPECT_EQ(check.error.substr(0, c.error.size()), c.error);
    EXPECT_EQ(service.last_path, "/api/updates/linux-x86_64/0.1.8");
  }

  // Kept alive to the end of the test: its request count must stay at one, this check's own, which
  // shows that neither the redirect nor the updater with default limits reached it.
  Service found(replying(200, manifest("0.2.0", "https://downloads.example/hdl-vorlen", "c2ln")));
  UpdateCheck check = updater.check(found.origin() + "/api/updates/linux-x86_64/0.1.8");
  ASSERT_EQ(check.outcome, Outcome::found);
  EXPECT_EQ(check.update.version, "0.2.0");
  EXPECT_EQ(check.update.notes, "Faster derivation.");
  EXPECT_EQ(check.update.url, "https://downloads.example/hdl-vorlen");
  EXPECT_EQ(check.update.signature, "c2ln");
  // Without the notes member the release is still found; notes are optional, unlike pub_date and
  // signature in the rows above.
  Service bare(replying(200, manifest("0.2.0", "u", "s", "")));
  check = updater.check(bare.origin() + "/x");
  ASSERT_EQ(check.outcome, Outcome::found);
  EXPECT_FALSE(check.update.notes);

  // A redirect is followed only to https; to anything else it stays the service's answer.
  Service moved([&](const httplib::Request&, httplib::Response& response) {
    response.status = 302;
    // The target is a loopback http address that these limits allow when asked for directly, so
    // the refusal comes from the rule for redirects alone.
    response.set_header("Location", found.origin() + "/elsewhere");
  });
  EXPECT_EQ(updater.check(moved.origin() + "/x").error, "The update service returned HTTP 302.");
  EXPECT_EQ(found.requests, 1);

  // The program's own updater reaches no plain http address, this computer's neither.
  LinuxUpdater shipped(http, UpdateSigner().key_base64(), "0.1.8", "/nonexistent/hdl-vorlen");
  EXPECT_EQ(shipped.check(found.origin() + "/x").error,
            "Could not reach the update service: updates are fetched over https only.");
  EXPECT_EQ(found.requests, 1);

  // The socket listens but nobody accepts or answers, so only the time limit of the check can end
  // the call. The descriptor stays open until then, since closing it earlier would test a refused
  // connection instead.
  auto [silent, hanging] = listening();
  check = updater.check(hanging + "/x");
  // rfind with position 0 can match only at the very start, so this asks whether the error begins
  // with the text; the reason after it is left open.
  EXPECT_EQ(check.error.rfind("Could not reach the update service: ", 0), 0u) << check.error;
  ::close(silent);
}

// googletest builds a new fixture for each test, so each has its own key pair and its own list of
// progress events.
class UpdaterDownload : public ::testing::Test {
 protected:
  // The handle says 0.2.0 whatever the signed comment says. Tests use that gap to pass a valid
  // signature made for another version or lacking the target.
  UpdateHandle release(const std::string& url, const std::string& bytes, const std::string& comment) {
    return UpdateHandle{"0.2.0", std::nullopt, url, encoding::base64_encode(signer.sign(bytes, comment))};
  }
  // Clears the events first, so events and received() describe the latest download only; read them
  // before the next fetch.
  UpdateDownload fetch(LinuxUpdater& updater, const UpdateHandle& handle) {
    events.clear();
    return updater.download(handle, [this](std::uint64_t bytes, std::optional<std::uint64_t> total) {
      events.emplace_back(bytes, total);
    });
  }
  // The sum equals the body's size only because each event carries the bytes since the previous
  // one, not a running total.
  std::uint64_t received() const {
    std::uint64_t sum = 0;
    for (const auto& event : events) sum += event.first;
    return sum;
  }

  UpdateSigner signer;
  CurlHttp http;
  std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> events;
  // The signed comment has to name both the version and the target; a download is refused when the
  // version differs or the target is absent.
  const std::string comment = "version:0.2.0 target:linux-x86_64";
};

TEST_F(UpdaterDownload, VerifiedBytesComeBackWithProgressPerGatheredChunk) {
  // The filler alone is 3 * 1048576 + 5 = 3145733 bytes, just past three full chunks, so reports
  // of at most 1 MiB each must number at least four.
  const std::string program = elf_program(std::string(3 * 1024 * 1024 + 5, 'p'));
  std::string accept;
  Service service([&](const httplib::Request& request, httplib::Response& response) {
    accept = request.get_header_value("Accept");
    response.set_content(program, "application/octet-stream");
  });
  LinuxUpdater updater(http, signer.key_base64(), "0.1.8", "/nonexistent/hdl-vorlen", quick_limits());
  const UpdateDownload download = fetch(updater, release(service.origin() + "/release", program, comment));
  ASSERT_TRUE(download.bytes) << download.error;
  EXPECT_EQ(*download.bytes, program);
  EXPECT_EQ(accept, "application/octet-stream");
  EXPECT_GE(events.size(), 4u);
  EXPECT_LE(events.size(), 5u);
  EXPECT_EQ(received(), program.size());
  for (const auto& event : events) {
    EXPECT_LE(event.first, 1u << 20);
    EXPECT_EQ(event.second, program.size());
  }

  // Without an announced length the total is null throughout.
  Service chunked([&](const httplib::Request&, httplib::Response& response) {
    // httplib calls this again with the offset sent so far. Each call adds up to 100000 bytes, and
    // done() ends the body once the offset reaches the program's size; returning false would abort
    // the response instead.
    response.set_chunked_content_provider("application/octet-stream", [&](std::size_t offset, httplib::DataSink& sink) {
      if (offset < program.size()) {
        sink.write(program.data() + offset, std::min<std::size_t>(100000, program.size() - offset));
      } else {
        sink.done();
      }
      return true;
    });
  });
  const UpdateDownload streamed = fetch(updater, release(chunked.origin() + "/release", program, comment));
  ASSERT_TRUE(streamed.bytes) << streamed.error;
  EXPECT_EQ(received(), program.size());
  for (const auto& event : events) EXPECT_FALSE(event.second);
}

TEST_F(UpdaterDownload, EveryUnverifiedOrUnfitReleaseIsRefusedWithItsText) {
  const std::string program = elf_program(std::string(20000, 'q'));
  // The handler holds this by reference, so assigning it changes what the one service answers
  // next. Signing one text and serving another is how a damaged body is staged; assign only
  // between fetches.
  std::string served = program;
  Service service([&](const httplib::Request&, httplib::Response& response) {
    response.set_content(served, "application/octet-stream");
  });
  const std::string url = service.origin() + "/release";
  LinuxUpdater updater(http, signer.key_base64(), "0.1.8", "/nonexistent/hdl-vorlen", quick_limits());

  std::string flipped = program;
  // A single changed bit keeps the length the same, so no size check can notice it and the
  // signature has to.
  flipped[9000] ^= 0x10;
  served = flipped;
  EXPECT_EQ(fetch(updater, release(url, program, comment)).error, "The update signature is invalid.");
  served = program;
  UpdateSigner other;
  UpdateHandle foreign{"0.2.0", std::nullopt, url, encoding::base64_encode(other.sign(program, comment))};
  EXPECT_EQ(fetch(updater, foreign).error, "The update signature is invalid.");
  std::string text = signer.sign(program, comment);
  // Starting at size - 2 skips a newline that ends the text, so the match is the one before the
  // last line, and adding 1 gives that line's first character.
  const std::size_t global = text.rfind('\n', text.size() - 2) + 1;
  // Swaps in another base64 letter, so the line still decodes at the same length. The fourth
  // character carries the low six bits of the third byte, so the decoded bytes surely differ.
  text[global + 3] = text[global + 3] == 'A' ? 'B' : 'A';
  EXPECT_EQ(fetch(updater, UpdateHandle{"0.2.0", std::nullopt, url, encoding::base64_encode(text)}).error,
            "The update signature is invalid.");
  // An older release, validly signed, is not offered under a newer version.
  EXPECT_EQ(fetch(updater, release(url, program, "version:0.1.9 target:linux-x86_64")).error,
            "The update signature does not match this release.");
  // The version is right here, but the missing target is enough to refuse.
  EXPECT_EQ(fetch(updater, release(url, program, "version:0.2.0")).error,
            "The update signature does not match this release.");
  served = "PK\x03\x04 an archive";
  // The signature is made over the very bytes served, so it verifies and the refusal comes from
  // the look at the program format.
  EXPECT_EQ(fetch(updater, release(url, served, comment)).error, "The update is not a Linux x86-64 program.");
  EXPECT_EQ(fetch(updater, UpdateHandle{"0.2.0", std::nullopt, url, "bm8="}).error, "The update signature is invalid.");
  // No key: nothing verifies, nothing is fetched.
  const int before = service.requests;
  LinuxUpdater keyless(http, "", "0.1.8", "/nonexistent/hdl-vorlen", quick_limits());
  EXPECT_EQ(fetch(keyless, release(url, program, comment)).error, "The update signature is invalid.");
  EXPECT_EQ(service.requests, before);
  // The key is the right one; only the default limits, without loopback_http, stop this fetch, and
  // they do so before a request goes out.
  LinuxUpdater shipped(http, signer.key_base64(), "0.1.8", "/nonexistent/hdl-vorlen");
  EXPECT_EQ(fetch(shipped, release(url, program, comment)).error,
            "Could not reach the update service: updates are fetched over https only.");
  EXPECT_EQ(service.requests, before);

  Service missing(replying(404, "gone"));
  EXPECT_EQ(fetch(updater, release(missing.origin() + "/r", program, comment)).error,
            "Download request failed with status: 404");
  UpdaterLimits small = quick_limits();
  // Below the 20000 bytes of filler, so the limit is passed midway. The message reads 512 MiB
  // whatever limit is set.
  small.download_bytes = 10000;
  LinuxUpdater bounded(http, signer.key_base64(), "0.1.8", "/nonexistent/hdl-vorlen", small);
  served = program;
  EXPECT_EQ(fetch(bounded, release(url, program, comment)).error, "The update is larger than 512 MiB.");
}

TEST_F(UpdaterDownload, ATruncatedBodyOrAServerThatStallsIsRefused) {
  LinuxUpdater updater(http, signer.key_base64(), "0.1.8", "/nonexistent/hdl-vorlen", quick_limits());
  const std::string program = elf_program(std::string(5000, 'r'));
  // A bare socket plays the server, so that it can announce the full length and then send just
  // 1000 bytes of it.
  auto [cut_fd, cut] = listening();
  std::thread peer([fd = cut_fd, &program] {
    const int connection = ::accept(fd, nullptr, nullptr);
    // The request is read before the connection closes: on Linux, closing with unread data resets
    // the connection, and the client could lose the 1000 bytes.
    char request[4096];
    (void)::recv(connection, request, sizeof request, 0);
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(program.size()) + "\r\n\r\n";
    const std::string reply = head + program.substr(0, 1000);
    (void)::send(connection, reply.data(), reply.size(), MSG_NOSIGNAL);
    ::close(connection);
  });
  const UpdateDownload truncated = fetch(updater, release(cut + "/r", program, comment));
  // The thread uses both cut_fd and program, so it is joined before the descriptor is closed.
  peer.join();
  ::close(cut_fd);
  EXPECT_FALSE(truncated.bytes);
  EXPECT_EQ(truncated.error.rfind("Could not reach the update service: ", 0), 0u) << truncated.error;
  // Bytes that arrived are reported as progress even though the download fails; the response head
  // is not counted.
  EXPECT_EQ(received(), 1000u);

  // Answered head, then silence: the stall limit ends it, not the whole download's limit.
  auto [stall_fd, stalling] = listening();
  std::thread quiet([fd = stall_fd] {
    const int connection = ::accept(fd, nullptr, nullptr);
    char request[4096];
    (void)::recv(connection, request, sizeof request, 0);
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\nabc";
    (void)::send(connection, head.data(), head.size(), MSG_NOSIGNAL);
    // Silent until the client gives up and closes its end.
    while (::recv(connection, request, sizeof request, 0) > 0) {
    }
    ::close(connection);
  });
  const UpdateDownload stalled = fetch(updater, release(stalling + "/r", program, comment));
  // EXPECT, not ASSERT: returning from the test while the thread is still joinable would end the
  // process through std::terminate.
  EXPECT_FALSE(stalled.bytes);
  EXPECT_EQ(stalled.error.rfind("Could not reach the update service: ", 0), 0u) << stalled.error;
  quiet.join();
  ::close(stall_fd);
  // Connected and never answered at all.
  auto [silent, hanging] = listening();
  EXPECT_EQ(fetch(updater, release(hanging + "/r", program, comment)).error.rfind("Could not reach the update service: ", 0), 0u);
  ::close(silent);
}

// Replaces only the rename and fails like the system call, with -1 and errno set, so an install
// breaks at the step that would put the new file in place.
struct FailingRename final : InstallFiles {
  int rename(const char*, const char*) override {
    errno = EISDIR;
    return -1;
  }
};

class Installer : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time apart; leftovers under the same
    // name are removed before the folder is made.
    dir = fs::path(::testing::TempDir()) / ("hdl-installer-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    program = dir / "hdl-vorlen";
    write_file(program, old_bytes);
    fs::permissions(program, fs::perms(0755));
  }
  void TearDown() override { fs::remove_all(dir); }
  // A count of one means that only the program is there and an install left no temporary file
  // behind, whether it failed or not.
  std::size_t entries() const { return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator())); }

  fs::path dir, program;
  // Initialised with the fixture, before SetUp writes it to disk.
  const std::string old_bytes = elf_program("old");
  CurlHttp http;
};

TEST_F(Installer, TheNewProgramReplacesTheOldAndAFailureLeavesItUntouched) {
  // Declared before the updater that is given its address, so it is destroyed after it.
  FailingRename failing;
  LinuxUpdater refused(http, "", "0.1.8", program, {}, &failing);
  EXPECT_TRUE(refused.replaceable());
  // install returns the error text, or nothing on success; a true result is therefore a failure.
  const auto failure = refused.install({}, elf_program("new"));
  ASSERT_TRUE(failure);
  EXPECT_NE(failure->find("cannot replace"), std::string::npos) << *failure;
  EXPECT_EQ(read_file(program), old_bytes);
  EXPECT_EQ(entries(), 1u);

  LinuxUpdater updater(http, "", "0.1.8", program);
  EXPECT_FALSE(updater.install({}, elf_program("new")));
  EXPECT_EQ(read_file(program), elf_program("new"));
  // The new file has to carry the mode SetUp gave the old one, or the program could no longer be
  // started.
  EXPECT_EQ(fs::status(program).permissions() & fs::perms::all, fs::perms(0755));
  EXPECT_EQ(entries(), 1u);

  // The parent folder does not exist, so there is nowhere to put a new file: replaceable() says so
  // beforehand and install reports an error.
  LinuxUpdater nowhere(http, "", "0.1.8", dir / "gone" / "hdl-vorlen");
  EXPECT_FALSE(nowhere.replaceable());
  EXPECT_TRUE(nowhere.install({}, elf_program("new")));
}

// The running program is replaced and started again from the path resolved before the
// rename, with its arguments: the new copy announces itself.
TEST_F(Installer, TheRunningProgramIsReplacedAndStartsAgainAsTheNewCopy) {
  const std::string probe = read_file(HDL_RESTART_PROBE);
  // An empty read would leave files holding just the marker line, and the later failures would say
  // nothing of the cause.
  ASSERT_FALSE(probe.empty());
  const fs::path copy = dir / "probe";
  // Bytes after the end of an ELF image do not stop it from running, so the same program with
  // another last line makes two copies that can be told apart.
  write_file(copy, probe + "\nold copy\n");
  fs::permissions(copy, fs::perms(0755));
  write_file(dir / "release", probe + "\nnew copy\n");
  // The quotes keep paths with spaces whole for the shell. Error output goes to the same file, so
  // a stray message breaks the exact comparison below.
  const std::string command = "'" + copy.string() + "' install '" + (dir / "release").string() + "' two words > '" +
                              (dir / "said").string() + "' 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
  // The first run was told "install" and the restarted one "announce", with the remaining
  // arguments passed on unchanged and in order.
  EXPECT_EQ(read_file(dir / "said"), "new copy announce " + (dir / "release").string() + " two words\n");
  EXPECT_EQ(read_file(copy), probe + "\nnew copy\n");
  EXPECT_EQ(fs::status(copy).permissions() & fs::perms::all, fs::perms(0755));
}

}  // namespace
}  // namespace hdl_vorlen_desktop::platform

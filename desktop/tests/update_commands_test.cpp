// The update commands over the shared update state: a scripted updater for the state's rules,
// and the Linux updater against a loopback service with a throw-away key.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <stdexcept>

#include "desktop/encoding/base64.hpp"
#include "desktop/platform/linux/updater.hpp"
#include "desktop/tests/command_harness.hpp"
#include "desktop/tests/loopback_service.hpp"
#include "desktop/tests/program_support.hpp"
#include "desktop/tests/update_support.hpp"
#include "desktop/updates/update_commands.hpp"

namespace hdl_vorlen_desktop::testing {
namespace {

namespace fs = std::filesystem;
using platform::UpdateCheck;
using platform::UpdateHandle;

// Drives the check, download and install commands, first over an updater that answers from a
// script, then over the Linux updater with local HTTP services. Scripted checks are queued
// beforehand and taken in order, while the calls made are recorded, so a test can see what the
// commands did and did not ask for. Commands on one harness share its update state, so the order
// of calls within a test matters: a check finds a release, a download holds its bytes and an
// install uses them. The last test runs the built program itself.
class FakeUpdater final : public platform::Updater {
 public:
  UpdateCheck check(const std::string& endpoint) override {
    endpoints.push_back(endpoint);
    // The hook runs inside the check, before the queue is looked at, so a command it calls meets
    // an operation already under way. An empty queue throws, which gives the tests an updater that
    // fails without an outcome.
    if (during_check) during_check();
    if (checks.empty()) throw std::runtime_error("no check scripted");
    UpdateCheck next = checks.front();
    checks.pop_front();
    return next;
  }
  platform::UpdateDownload download(const UpdateHandle& update, const platform::DownloadProgress& progress) override {
    downloaded.push_back(update.version);
    // The reported figures are chunk sizes, not a running sum: 3 and then 4 make up the total of
    // 7. The hook sits between them, so it runs in the middle of a download.
    progress(3, 7);
    if (during_download) during_download();
    progress(4, 7);
    platform::UpdateDownload result;
    // A result carries either bytes or an error text, never both.
    if (download_error.empty()) result.bytes = "program";
    result.error = download_error;
    return result;
  }
  std::optional<std::string> install(const UpdateHandle& update, const std::string& bytes) override {
    // The attempt is recorded before the error is returned, so a failed install counts in the list
    // too.
    installed.push_back(update.version + ":" + bytes);
    return install_error;
  }
  bool replaceable() override { return can_replace; }

  // Only queues the answer; nothing is found until a command calls check. The address and
  // signature are filler, as the scripted download reads just the version.
  void finds(const std::string& version, std::optional<std::string> notes = std::nullopt) {
    UpdateCheck found;
    found.outcome = UpdateCheck::Outcome::found;
    found.update = UpdateHandle{version, std::move(notes), "https://downloads.example/" + version, "sig"};
    checks.push_back(found);
  }
  void finds_none() { checks.push_back(UpdateCheck{UpdateCheck::Outcome::none, {}, {}}); }
  void fails(const std::string& text) { checks.push_back(UpdateCheck{UpdateCheck::Outcome::failed, text, {}}); }

  std::deque<UpdateCheck> checks;
  std::vector<std::string> endpoints, downloaded, installed;
  std::function<void()> during_check, during_download;
  std::string download_error;
  std::optional<std::string> install_error;
  bool can_replace = true;
};

// The desktop holds the address of the updater member, so a harness has to stay where it was
// built; a copy would still point at the first one's updater.
struct UpdateHarness : Harness {
  FakeUpdater updater;
  UpdateHarness() {
    desktop.updater = &updater;
    desktop.update_origin = "https://updates.example";
  }
  // The rejection object of an inline command, as the page receives it.
  std::string rejection(const std::string& name) {
    std::string answer = call(name);
    const std::string mark = std::string("error ") + platform::kJsonRejectionMark;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(answer.rfind(mark, 0), 0u) << answer;
    // A failed expectation does not stop the function, and substr throws when the start lies past
    // the end. The min turns an answer shorter than the mark into an empty string instead.
    return answer.substr(std::min(answer.size(), mark.size()));
  }
  // Calls a command now on this thread, as a second task would while the first runs.
  std::string direct(Answer (*command)(Desktop&, const CommandCall&)) {
    // Bypasses the harness's call, so it can be used from a hook while that call is still on the
    // stack.
    return text(command(desktop, CommandCall{}));
  }
};

// Answers are compared as whole text, so the key order counts. There is no "ready" key until the
// release has been downloaded.
constexpr const char* kAvailable = R"(ok {"installation":{"status":"ready"},"notes":"Notes.","status":"available","version":"0.2.0"})";

TEST(UpdateCommands, TheCheckStoresForgetsOrKeepsTheReleaseAsItsOutcomeSays) {
  UpdateHarness h;
  h.updater.finds("0.2.0", "Notes.");
  EXPECT_EQ(h.call("update_check"), kAvailable);
  // The endpoint is the origin, the target and the running version, 0.1.8, not the version on
  // offer.
  EXPECT_EQ(h.updater.endpoints.back(), "https://updates.example/api/updates/linux-x86_64/0.1.8");
  // "current" forgets a release found but not downloaded.
  h.updater.finds_none();
  EXPECT_EQ(h.call("update_check"), R"(ok {"status":"current"})");
  // The first release was found but never downloaded, so after "current" there is nothing left to
  // fetch.
  EXPECT_EQ(h.call("update_download"), "error Check for an update first.");
  // A failed check keeps the release, and a later download works.
  h.updater.finds("0.2.0", "Notes.");
  EXPECT_EQ(h.call("update_check"), kAvailable);
  h.updater.fails("Could not reach the update service: Connection refused");
  EXPECT_EQ(h.call("update_check"), "error Could not reach the update service: Connection refused");
  EXPECT_EQ(h.call("update_download"), "ok null");
  // Downloaded: ready at once, without asking the service; a second download fetches nothing.
  const std::size_t asked = h.updater.endpoints.size();
  // No check is queued at this point: had the command asked the updater, it would have thrown and
  // the answer would be an error.
  EXPECT_EQ(h.call("update_check"),
            R"(ok {"installation":{"status":"ready"},"notes":"Notes.","ready":true,"status":"available","version":"0.2.0"})");
  EXPECT_EQ(h.updater.endpoints.size(), asked);
  EXPECT_EQ(h.call("update_download"), "ok null");
  // Two download commands succeeded, but the updater was called for the first one only.
  EXPECT_EQ(h.updater.downloaded.size(), 1u);
  // A release without notes has "notes": null.
  UpdateHarness bare;
  bare.updater.finds("0.2.0");
  EXPECT_EQ(bare.call("update_check"), R"(ok {"installation":{"status":"ready"},"notes":null,"status":"available","version":"0.2.0"})");
  EXPECT_EQ(updates::check_endpoint("https://u.example", "0.1.8"), "https://u.example/api/updates/linux-x86_64/0.1.8");
}

TEST(UpdateCommands, OneOperationAtATimeAndBusyIsClearedWhateverTheOutcome) {
  UpdateHarness h;
  std::string second_check, download_during_check;
  // The hook only stores the answers; they are compared after the outer check has returned. Both
  // inner commands must be refused without disturbing the outer one, which still finds its
  // release.
  h.updater.during_check = [&] {
    second_check = h.direct(updates::commands::update_check);
    download_during_check = h.direct(updates::commands::update_download);
  };
  h.updater.finds("0.2.0", "Notes.");
  EXPECT_EQ(h.call("update_check"), kAvailable);
  EXPECT_EQ(second_check, "error An update operation is already running.");
  EXPECT_EQ(download_during_check, "error An update operation is already running.");

  std::string install_during_download, check_during_download;
  h.updater.during_download = [&] {
    // An install is refused as busy even though no bytes are held yet, so the busy test comes
    // before the one for downloaded bytes. Its rejection is a marked JSON object, where check and
    // download give plain text.
    install_during_download = h.text(updates::commands::update_install(h.desktop, CommandCall{}));
    check_during_download = h.direct(updates::commands::update_check);
  };
  EXPECT_EQ(h.call("update_download"), "ok null");
  EXPECT_EQ(install_during_download, std::string("error ") + platform::kJsonRejectionMark +
                                         R"({"message":"An update operation is already running."})");
  EXPECT_EQ(check_during_download, "error An update operation is already running.");
  // Progress went to every window, one event per chunk.
  ASSERT_EQ(h.shell.events.size(), 2u);
  EXPECT_EQ(h.shell.events[0].name, "update-progress");
  EXPECT_EQ(h.shell.events[0].payload, R"({"bytes":3,"total":7})");
  EXPECT_EQ(h.shell.events[1].payload, R"({"bytes":4,"total":7})");

  // A check that throws leaves the state free for the next one.
  UpdateHarness thrown;
  // Nothing is queued, so the updater throws. The answer is a general text without the exception's
  // own message, and the check after it would be refused as busy if the throw had left the state
  // taken.
  EXPECT_EQ(thrown.call("update_check"), "error The update_check command failed unexpectedly.");
  thrown.updater.finds_none();
  EXPECT_EQ(thrown.call("update_check"), R"(ok {"status":"current"})");
}

TEST(UpdateCommands, AFailedDownloadKeepsTheReleaseAndInstallWaitsForVerifiedBytes) {
  UpdateHarness h;
  // Before any check the rejection says that no update is available; once a release is found but
  // not downloaded, a different text asks for the download.
  EXPECT_EQ(h.rejection("update_install"), R"({"message":"No update is available."})");
  h.updater.finds("0.2.0", "Notes.");
  h.call("update_check");
  h.updater.download_error = "The update signature is invalid.";
  EXPECT_EQ(h.call("update_download"), "error Could not download and verify the update: The update signature is invalid.");
  EXPECT_EQ(h.rejection("update_install"), R"({"message":"Download and verify the update first."})");
  h.updater.download_error.clear();
  // The download succeeds without another check, which shows that the failed one kept the release.
  EXPECT_EQ(h.call("update_download"), "ok null");

  h.updater.install_error = "cannot replace /opt/hdl-vorlen: Is a directory";
  // A failed install must not restart the program, and it keeps the downloaded bytes: the next
  // install works with no download in between.
  EXPECT_EQ(h.rejection("update_install"),
            R"({"message":"Could not install the update: cannot replace /opt/hdl-vorlen: Is a directory"})");
  EXPECT_EQ(h.shell.restarts, 0);
  h.updater.install_error.reset();
  EXPECT_EQ(h.call("update_install"), "ok null");
  EXPECT_EQ(h.shell.restarts, 1);
  // Two entries, one for the failed attempt and one for the successful one, both with the same
  // bytes.
  EXPECT_EQ(h.updater.installed, (std::vector<std::string>{"0.2.0:program", "0.2.0:program"}));
  // A successful install uses up the bytes but not the release, hence the request to download
  // rather than "No update is available."
  EXPECT_EQ(h.rejection("update_install"), R"({"message":"Download and verify the update first."})");
}

TEST(UpdateCommands, ACopyThatCannotReplaceItselfSaysSoAndInstallsNothing) {
  UpdateHarness h;
  h.updater.can_replace = false;
  h.updater.finds("0.2.0", "Notes.");
  // The same object appears in the check's answer and in the install's rejection, so it is spliced
  // into both expected texts.
  const std::string unavailable =
      R"({"message":"This copy of HDL Vorlen cannot replace itself here. Update it the way it was installed.","status":"unavailable"})";
  EXPECT_EQ(h.call("update_check"), R"(ok {"installation":)" + unavailable +
                                        R"(,"notes":"Notes.","status":"available","version":"0.2.0"})");
  // Downloading is still allowed here; only the install is refused, and it is refused before the
  // updater's install is reached.
  EXPECT_EQ(h.call("update_download"), "ok null");
  EXPECT_EQ(h.rejection("update_install"),
            R"({"installation":)" + unavailable +
                R"(,"message":"Could not install the update: This copy of HDL Vorlen cannot replace itself here. Update it the way it was installed."})");
  EXPECT_TRUE(h.updater.installed.empty());
}

TEST(UpdateCommands, WithoutAKeyOrOriginUpdatesAreSwitchedOff) {
  Service service(replying(200, "{}"));
  platform::CurlHttp http;
  EXPECT_FALSE(platform::make_updater(http, "", service.origin(), "0.1.8", "/x/hdl-vorlen"));
  EXPECT_FALSE(platform::make_updater(http, UpdateSigner().key_base64(), "", "0.1.8", "/x/hdl-vorlen"));
  Harness h;
  EXPECT_EQ(h.call("update_check"), "error Updates are switched off in this build.");
  EXPECT_EQ(h.call("update_download"), "error Updates are switched off in this build.");
  EXPECT_EQ(h.call("update_install"),
            std::string("error ") + platform::kJsonRejectionMark + R"({"message":"Updates are switched off in this build."})");
  // An updater alone is not enough: with an empty origin the command gives the switched-off answer
  // and never asks the updater.
  UpdateHarness no_origin;
  no_origin.desktop.update_origin.clear();
  EXPECT_EQ(no_origin.call("update_check"), "error Updates are switched off in this build.");
  EXPECT_TRUE(no_origin.updater.endpoints.empty());
  EXPECT_EQ(service.requests, 0);
}

// The whole way against a loopback service: check, download, verify, and the ready answer.
TEST(UpdateCommands, AgainstALoopbackServiceOnlyAVerifiedReleaseIsHeld) {
  // The process id in the name keeps test processes running side by side out of each other's
  // directory.
  const fs::path dir = fs::path(::testing::TempDir()) / ("hdl-update-commands-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  write_file(dir / "hdl-vorlen", elf_program("old"));
  UpdateSigner signer;
  const std::string program = elf_program(std::string(200000, 'n'));
  // Held apart from the signed program, so a test step can change what is sent without changing
  // what was signed. The handler reads it at each request.
  std::string served = program;
  Service downloads([&](const httplib::Request&, httplib::Response& response) {
    response.set_content(served, "application/octet-stream");
  });
  std::string manifest_text;
  // The signature is made over the program, not over what is served, and the manifest carries the
  // Base64 of the entire signature file. The manifest's version stays 0.2.0 whatever the comment
  // says.
  const auto publish = [&](const std::string& comment) {
    manifest_text = R"({"version":"0.2.0","pub_date":"2026-12-19T12:00:00Z","platforms":{"linux-x86_64":{"url":")" +
                    downloads.origin() + R"(/hdl-vorlen","signature":")" +
                    encoding::base64_encode(signer.sign(program, comment)) + R"("}}})";
  };
  publish("version:0.2.0 target:linux-x86_64");
  Service service([&](const httplib::Request&, httplib::Response& response) {
    response.set_content(manifest_text, "application/json");
  });
  platform::CurlHttp http;
  platform::UpdaterLimits limits;
  limits.loopback_http = true;
  platform::LinuxUpdater updater(http, signer.key_base64(), "0.1.8", dir / "hdl-vorlen", limits);
  Harness h;
  h.desktop.updater = &updater;
  h.desktop.update_origin = service.origin();
  const std::string found = R"(ok {"installation":{"status":"ready"},"notes":null,"status":"available","version":"0.2.0"})";
  // The 7 drops the six characters of "error " and one for the mark, so it holds only while the
  // mark is a single character.
  const auto install_rejection = [&] { return h.call("update_install").substr(7); };

  EXPECT_EQ(h.call("update_check"), found);
  EXPECT_EQ(service.last_path, "/api/updates/linux-x86_64/0.1.8");
  // Byte 5000 lies well past the 64-byte program head, so the file still looks like a program and
  // the signature is what refuses it.
  served[5000] ^= 1;
  EXPECT_EQ(h.call("update_download"), "error Could not download and verify the update: The update signature is invalid.");
  EXPECT_EQ(install_rejection(), R"({"message":"Download and verify the update first."})");
  served = program;
  // The bytes and their signature now match, but the signed comment names 0.1.9 while the manifest
  // offers 0.2.0. The check still reports the release; the mismatch is caught at the download.
  publish("version:0.1.9 target:linux-x86_64");
  EXPECT_EQ(h.call("update_check"), found);
  EXPECT_EQ(h.call("update_download"),
            "error Could not download and verify the update: The update signature does not match this release.");
  manifest_text = "{";
  // Only the start is compared, as the rest is the detail of why the manifest could not be read.
  EXPECT_EQ(h.call("update_check").rfind("error The update manifest is invalid: ", 0), 0u);
  // The found release stayed through the failed check; published again it downloads.
  publish("version:0.2.0 target:linux-x86_64");
  EXPECT_EQ(h.call("update_check"), found);
  EXPECT_EQ(h.call("update_download"), "ok null");
  const int asked = service.requests;
  EXPECT_EQ(h.call("update_check"),
            R"(ok {"installation":{"status":"ready"},"notes":null,"ready":true,"status":"available","version":"0.2.0"})");
  EXPECT_EQ(service.requests, asked);
  // A download leaves the program on disk alone; only the install replaces it.
  EXPECT_EQ(read_file(dir / "hdl-vorlen"), elf_program("old"));
  EXPECT_EQ(h.call("update_install"), "ok null");
  EXPECT_EQ(read_file(dir / "hdl-vorlen"), program);
  EXPECT_EQ(h.shell.restarts, 1);
  fs::remove_all(dir);
}

// CI runs as root, for whom every directory takes a new file: the unwritable case runs a copy
// of the program as an unprivileged user in a directory owned by root.
TEST(UpdateCommands, TheHeadlessLineSaysWhetherTheCopyCanReplaceItself) {
  Outcome here = run({"--headless", "--update-location"});
  EXPECT_EQ(here.out, "{\"status\":\"ready\"}\n");
  EXPECT_EQ(here.code, 0);
  // The run as the current user has been checked by now, so a skip leaves out only the unwritable
  // case.
  if (::geteuid() != 0 || std::system("command -v setpriv >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs root and setpriv to run the program as another user";
  const fs::path dir = fs::path(::testing::TempDir()) / ("hdl-update-location-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // Mode 0755 lets the other user enter the directory and run the copy, but not create files in
  // it.
  fs::permissions(dir, fs::perms(0755));
  fs::copy_file(HDL_VORLEN_PROGRAM, dir / "hdl-vorlen", fs::copy_options::overwrite_existing);
  // The shell opens the output file before setpriv starts, still as root; the unprivileged program
  // could not create it there.
  const std::string command = "setpriv --reuid=65534 --regid=65534 --clear-groups '" + (dir / "hdl-vorlen").string() +
                              "' --headless --update-location > '" + (dir / "line").string() + "'";
  const int status = std::system(command.c_str());
  // The exit status is meaningful only after a normal exit, hence the order. An unavailable
  // location still exits with 0.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(read_file(dir / "line"),
            "{\"status\":\"unavailable\",\"message\":\"This copy of HDL Vorlen cannot replace itself here. Update it the way it was installed.\"}\n");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace hdl_vorlen_desktop::testing

// The program's entry: the command line and its modes.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/core.hpp"
#include "desktop/app_context.hpp"
#include "desktop/build_settings.hpp"
#include "desktop/commands/dispatch.hpp"
#include "desktop/feedback/upload.hpp"
#include "desktop/headless.hpp"
#include "desktop/menu.hpp"
#include "desktop/net/http_client.hpp"
#include "desktop/platform/heap.hpp"
#include "desktop/platform/large_stack.hpp"
#include "desktop/platform/linux/updater.hpp"
#include "desktop/platform/linux/window/gtk_shell.hpp"
#include "desktop/platform/pools.hpp"
#include "desktop/platform/streams.hpp"
#include "desktop/state.hpp"
#include "desktop/updates/installation_status.hpp"

namespace hdl_vorlen_desktop {
namespace {

constexpr std::string_view kVersionLine = "HDL Vorlen 0.1.8\n";
constexpr std::string_view kUsage = "Usage: --headless [--analyze FILE | --update-location]\n";

#ifdef HDL_VORLEN_TEST_HOOKS
// Test builds only: an installation that never takes a new file.
class FixedInstallation final : public platform::Updater {
 public:
  explicit FixedInstallation(std::unique_ptr<platform::Updater> inner) : inner_(std::move(inner)) {}
  platform::UpdateCheck check(const std::string& endpoint) override { return inner_->check(endpoint); }
  platform::UpdateDownload download(const platform::UpdateHandle& update,
                                    const platform::DownloadProgress& progress) override {
    return inner_->download(update, progress);
  }
  std::optional<std::string> install(const platform::UpdateHandle& update, const std::string& bytes) override {
    return inner_->install(update, bytes);
  }
  bool replaceable() override { return false; }

 private:
  std::unique_ptr<platform::Updater> inner_;
};

// Test builds only: a window test's own report and update service on this computer (plain
// http), the throw-away key its releases are signed with, and whether the installation can
// be replaced. The program itself reads none of these.
void use_test_services(Desktop& commands, const std::filesystem::path& program) {
  const char* origin = std::getenv("HDL_VORLEN_TEST_SERVICE_ORIGIN");
  if (!origin) return;
  feedback::use_report_center_for_tests(origin);
  const char* key = std::getenv("HDL_VORLEN_TEST_UPDATE_KEY");
  if (!key) return;
  platform::UpdaterLimits limits;
  limits.loopback_http = true;
  std::unique_ptr<platform::Updater> updater = std::make_unique<platform::LinuxUpdater>(
      platform::process_http(), key, std::string(kAppVersion), program, limits);
  if (std::getenv("HDL_VORLEN_TEST_NOT_REPLACEABLE")) updater = std::make_unique<FixedInstallation>(std::move(updater));
  commands.updater = updater.release();
  commands.update_origin = origin;
}
#endif

void print(int fd, std::string_view text) { (void)write_all(fd, text); }

// Standard descriptors that the parent left closed are opened onto /dev/null, so that no
// input is empty input and no file opened later lands on them.
void reopen_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      int opened = ::open("/dev/null", O_RDWR);
      if (opened >= 0 && opened != fd) {
        ::dup2(opened, fd);
        ::close(opened);
      }
    }
  }
}

int headless(const std::vector<std::string_view>& args) {
  if (args.size() == 1) {
    // Replies of megabytes come and go with every request: their memory stays with the
    // process instead of being mapped afresh each time, and they leave in large writes.
    platform::prepare_heap_for_large_work();
    platform::widen_pipe(1);
    // A request line naming a model is the caller's own consent to run it.
    hdl_app::ApplicationCore core(std::make_shared<hdl_app::behavior::AllowEvery>());
    if (auto failure = run_headless(core, 0, 1)) {
      print(2, *failure + "\n");
      return 1;
    }
    return 0;
  }
  if (args.size() == 2 && args[1] == "--update-location") {
    const auto status = updates::InstallationStatus::of(platform::can_replace(platform::running_program()));
    print(1, status.write_json() + "\n");
    return 0;
  }
  if (args.size() == 3 && args[1] == "--analyze") {
    platform::prepare_heap_for_large_work();
    platform::widen_pipe(1);
    // Tens of megabytes for a large file: written out a piece at a time.
    const hdl_engine::json::Spill spill = [](std::string& piece) {
      print(1, piece);
      piece.clear();
    };
    auto snapshot = hdl_app::analyze_file_text(std::string(args[2]), &spill);
    if (!snapshot.ok()) {
      print(2, snapshot.error() + "\n");
      return 1;
    }
    std::string& line = snapshot.value();
    line.push_back('\n');
    print(1, line);
    return 0;
  }
  print(2, kUsage);
  return 1;
}

// The window, in the order the shell needs its parts; GTK starts only here.
int desktop(char** argv) {
  platform::gtk::ShellBuilder builder;
  auto state = std::make_unique<DesktopState>();
  builder.build_menu = build_menu;
  builder.on_menu_event = on_menu_event;
  builder.updater = std::make_shared<platform::gtk::UpdaterService>(platform::gtk::UpdaterService{updater_settings()});
  Desktop* commands = nullptr;
  builder.dispatcher = [&commands](CommandCall call) { answer_call(*commands, std::move(call)); };

  std::optional<AppContext> context;
  if (auto failure = platform::run_on_own_stack(8 << 20, [&] { context = app_context(assets::embedded_assets()); })) {
    print(2, "The application configuration could not be built: " + *failure + "\n");
    std::_Exit(101);
  }

  auto shell = builder.build(*context, 1, argv);
  if (!shell.ok()) {
    print(2, "Desktop startup failed: " + shell.error() + "\n");
    return 1;
  }
  // The pools, and all that their work reaches, stay until the process ends: a job still
  // running then is simply dropped.
  auto* tasks = new platform::ThreadPool();
  auto* jobs = new platform::ThreadPool();
  // Resolved now: once an update has replaced the file, /proc/self/exe names the old one.
  const std::filesystem::path program = platform::running_program();
  commands = new Desktop{*shell.value(), *tasks, *jobs, *state.release()};
  commands->updater = platform::make_updater(platform::process_http(), build_settings::kUpdatePublicKey,
                                             build_settings::kServiceOrigin, std::string(kAppVersion), program)
                          .release();
#ifdef HDL_VORLEN_TEST_HOOKS
  use_test_services(*commands, program);
#endif
  if (shell.value()->run()) {
    shell.value().reset();
    platform::restart_program(program, argv);
    print(2, "Desktop startup failed: the program could not start again.\n");
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  reopen_standard_descriptors();
  // The TLS library is set up before any thread could start, and after the standard
  // descriptors stand, so that nothing it opens takes their place.
  platform::start_http();
  // A reader that goes away ends the loop with an error, never with a signal.
  ::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.empty()) return desktop(argv);
  if (args[0] != "--headless") {
    if (args.size() == 1 && args[0] == "--version") {
      print(1, kVersionLine);
      return 0;
    }
    print(2, "Unknown arguments\n");
    return 2;
  }
  return headless(args);
}

}  // namespace hdl_vorlen_desktop

int main(int argc, char** argv) { return hdl_vorlen_desktop::main(argc, argv); }

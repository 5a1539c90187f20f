/*
 * Runs the check, download and install commands over one locked state: the update found, its
 * downloaded bytes and a busy flag. A check stores the handle, a download adds the bytes, and an
 * install needs both. Check and download set busy and release the lock while they use the network,
 * so other commands are refused instead of waiting; install keeps the lock throughout. Guards
 * clear busy if a network step throws. Replies are JSON text, with "null" for success that has
 * nothing to report.
 */
#include "desktop/updates/update_commands.hpp"

#include <utility>

#include "desktop/app_context.hpp"
#include "desktop/platform/linux/updater.hpp"
#include "desktop/updates/installation_status.hpp"
#include "engine/json/writer.hpp"

namespace hdl_vorlen_desktop::updates {
namespace {

using hdl_engine::Error;
namespace json = hdl_engine::json;

constexpr const char* kSwitchedOff = "Updates are switched off in this build.";
constexpr const char* kRunning = "An update operation is already running.";

// Has to be tested before installation(), which dereferences the updater unchecked.
bool switched_off(const Desktop& desktop) { return !desktop.updater || desktop.update_origin.empty(); }

InstallationStatus installation(Desktop& desktop) { return InstallationStatus::of(desktop.updater->replaceable()); }

// "ready" is present only when the bytes are already downloaded; otherwise the key is left out,
// not set to false.
std::string available(const platform::UpdateHandle& update, const InstallationStatus& status, bool ready) {
  auto reply = json::Value::object();
  reply.set("installation", status.to_value());
  reply.set("notes", update.notes ? json::Value(*update.notes) : json::Value(nullptr));
  if (ready) reply.set("ready", true);
  reply.set("status", "available");
  reply.set("version", update.version);
  return json::to_string(reply);
}

// Unlike the plain errors of the other commands, an install failure carries a JSON object, with
// the installation status added when that is the cause.
Error install_failure(std::string message, const InstallationStatus* status = nullptr) {
  auto failure = json::Value::object();
  failure.set("message", std::move(message));
  if (status) failure.set("installation", status->to_value());
  return platform::json_rejection(json::to_string(failure));
}

// Holds `busy` for one network step: cleared under the lock when the step ends, whatever the
// outcome, a thrown one included. `finish` clears it with the caller's own lock held.
class BusyMark {
 public:
  explicit BusyMark(UpdateSlot& slot) : slot_(slot) {}
  BusyMark(const BusyMark&) = delete;
  BusyMark& operator=(const BusyMark&) = delete;
  ~BusyMark() {
    if (done_) return;
    if (auto held = slot_.lock()) (*held)->busy = false;
  }
  // The caller must hold the lock, so that busy and the update stored with it change in one step.
  // The destructor then leaves the flag alone, as another command may have set it again by that
  // time.
  void finish(Updates& updates) {
    updates.busy = false;
    done_ = true;
  }

 private:
  UpdateSlot& slot_;
  bool done_ = false;
};

}  // namespace

// The origin is joined as it stands, so it should not end in a slash. Version 1.2.0 ends the path
// with "/1.2.0" after the target.
std::string check_endpoint(std::string_view origin, std::string_view version) {
  return std::string(origin) + "/api/updates/" + platform::kUpdateTarget + "/" + std::string(version);
}

namespace commands {

Answer update_check(Desktop& desktop, const CommandCall&) {
  if (switched_off(desktop)) return Error{kSwitchedOff};
  UpdateSlot& slot = desktop.state.updates;
  {
    auto held = slot.lock();
    if (!held) return Error{kPoisonedLock};
    Updates& updates = **held;
    if (updates.busy) return Error{kRunning};
    // A finished download answers again from the state, without a network call that could replace
    // the handle its bytes belong to.
    if (updates.update && updates.downloaded) return available(*updates.update, installation(desktop), true);
    updates.busy = true;
  }
  // Declared before the second lock, so on an early exit that lock is released before the
  // destructor takes its own.
  BusyMark mark(slot);
  platform::UpdateCheck check = desktop.updater->check(check_endpoint(desktop.update_origin, kAppVersion));
  const InstallationStatus status =
      check.outcome == platform::UpdateCheck::Outcome::found ? installation(desktop) : InstallationStatus{};
  auto held = slot.lock();
  if (!held) return Error{kPoisonedLock};
  Updates& updates = **held;
  mark.finish(updates);
  switch (check.outcome) {
    case platform::UpdateCheck::Outcome::failed:
      return Error{std::move(check.error)};
    case platform::UpdateCheck::Outcome::none:
      updates.update.reset();
      updates.downloaded.reset();
      return std::string(R"({"status":"current"})");
    case platform::UpdateCheck::Outcome::found:
      break;
  }
  // Built before the handle is moved into the state, while check.update still holds its notes and
  // version.
  std::string reply = available(check.update, status, false);
  updates.update = std::move(check.update);
  updates.downloaded.reset();
  return reply;
}

Answer update_download(Desktop& desktop, const CommandCall&) {
  if (switched_off(desktop)) return Error{kSwitchedOff};
  UpdateSlot& slot = desktop.state.updates;
  platform::UpdateHandle update;
  {
    auto held = slot.lock();
    if (!held) return Error{kPoisonedLock};
    Updates& updates = **held;
    if (updates.busy) return Error{kRunning};
    // Repeating a finished download succeeds without fetching again.
    if (updates.downloaded) return std::string("null");
    if (!updates.update) return Error{"Check for an update first."};
    update = std::move(*updates.update);
    // A moved-from optional still counts as filled, so it is emptied explicitly.
    updates.update.reset();
    updates.busy = true;
  }
  // The handle goes back into the state however the download ends.
  struct PutBack {
    UpdateSlot& slot;
    platform::UpdateHandle& update;
    bool done = false;
    ~PutBack() {
      if (done) return;
      if (auto held = slot.lock()) {
        // Fills the slot only when it is empty, so a handle already there is kept.
        if (!(*held)->update) (*held)->update = std::move(update);
        (*held)->busy = false;
      }
    }
  } put_back{slot, update};

  platform::Shell& shell = desktop.shell;
  platform::UpdateDownload download = desktop.updater->download(update, [&shell](std::uint64_t bytes, std::optional<std::uint64_t> total) {
    auto progress = json::Value::object();
    progress.set("bytes", bytes);
    progress.set("total", total ? json::Value(*total) : json::Value(nullptr));
    // The payload is captured by value because the progress object is gone once this callback
    // returns.
    shell.invoke_on_main([&shell, payload = json::to_string(progress)] { (void)shell.emit("update-progress", payload); });
  });

  auto held = slot.lock();
  // The code below restores the state under this lock. Left active, the guard would clear busy
  // again after the lock is released, perhaps during another command's work.
  put_back.done = true;
  if (!held) return Error{kPoisonedLock};
  Updates& updates = **held;
  updates.busy = false;
  // Stored before the failure test, so a failed download can be retried without a new check.
  updates.update = std::move(update);
  if (!download.bytes) return Error{"Could not download and verify the update: " + download.error};
  updates.downloaded = std::move(download.bytes);
  return std::string("null");
}

Answer update_install(Desktop& desktop, const CommandCall&) {
  if (switched_off(desktop)) return install_failure(kSwitchedOff);
  auto held = desktop.state.updates.lock();
  if (!held) return install_failure(kPoisonedLock);
  Updates& updates = **held;
  if (updates.busy) return install_failure(kRunning);
  if (!updates.update) return install_failure("No update is available.");
  if (!updates.downloaded) return install_failure("Download and verify the update first.");
  const InstallationStatus status = installation(desktop);
  // Asked again at install time, since an earlier reply's status may no longer apply.
  if (status.kind != InstallationStatus::Kind::ready)
    return install_failure("Could not install the update: " + status.message, &status);
  // On failure the handle and bytes stay in place, so the install can be tried again.
  if (auto failure = desktop.updater->install(*updates.update, *updates.downloaded))
    return install_failure("Could not install the update: " + *failure);
  // Dropped only after success; a further install call would then be told to download first.
  updates.downloaded.reset();
  desktop.shell.restart();
  return std::string("null");
}

}  // namespace commands
}  // namespace hdl_vorlen_desktop::updates

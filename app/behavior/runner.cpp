// Running a behaviour model: started only with consent, in a process group of its own, and
// bounded in time from the first byte of its request to the last byte of its output.
#include "app/behavior/runner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "app/files.hpp"

namespace hdl_app::behavior {
namespace {

using hdl_engine::Error;
using hdl_engine::Result;
using Clock = std::chrono::steady_clock;

constexpr auto kPoll = std::chrono::milliseconds(5);
constexpr auto kTimeLimit = std::chrono::seconds(2);
constexpr std::size_t kOutputLimit = 1'048'576;

constexpr std::string_view kNotAllowed = "The behavior model was not run because it was not allowed.";
constexpr std::string_view kCannotStart = "Could not start behavior model: ";
constexpr std::string_view kCannotSend = "Could not send behavior model request: ";
constexpr std::string_view kTooLong = "Behavior model exceeded its two-second response limit.";
constexpr std::string_view kTooMuch = "The behavior model exceeded its output limit.";

// Closes a descriptor on every path.
struct Descriptor {
  int fd = -1;
  Descriptor() = default;
  explicit Descriptor(int f) : fd(f) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  int release() { return std::exchange(fd, -1); }
};

struct Pipe {
  Descriptor read;
  Descriptor write;
};

// 0, or the system's error number.
int open_pipe(Pipe& pipe) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return errno;
  pipe.read.fd = ends[0];
  pipe.write.fd = ends[1];
  return 0;
}

// What a reader thread leaves behind. Shared, so that a reader the run no longer waits for
// still owns what it writes into.
struct Reading {
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  bool failed = false;  // the thread ended by an exception
  std::optional<Result<std::string>> outcome;
};

// Starts a detached reader that owns `fd`; 0, or the error number of a thread that could
// not be made (the descriptor is closed then).
int start_reader(int fd, const std::shared_ptr<Reading>& reading) {
  try {
    std::thread([fd, reading] {
      std::optional<Result<std::string>> outcome;
      bool failed = false;
      try {
        outcome.emplace(read_limited(fd));
      } catch (...) {
        failed = true;
      }
      std::lock_guard<std::mutex> lock(reading->mutex);
      reading->outcome = std::move(outcome);
      reading->failed = failed;
      reading->done = true;
      reading->ended.notify_all();
    }).detach();
  } catch (const std::system_error& e) {
    ::close(fd);
    return e.code().value() != 0 ? e.code().value() : EAGAIN;
  }
  return 0;
}

// The reader once it has ended, or null when it has not by the deadline.
Reading* ended_by(Reading& reading, Clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(reading.mutex);
  if (!reading.ended.wait_until(lock, deadline, [&] { return reading.done; })) return nullptr;
  return &reading;
}

// Whatever the pipe takes now, without waiting; 0 or the error number.
int send_some(int fd, std::string_view text, std::size_t& sent) {
  while (sent < text.size()) {
    const ssize_t wrote = ::write(fd, text.data() + sent, text.size() - sent);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
      return errno;
    }
    sent += static_cast<std::size_t>(wrote);
  }
  return 0;
}

// The two-second exchange: the request written while both readers run, the status polled
// every 5 ms. Answers how the model ended, or the sentence that ended the run; on every
// failure the model's group is stopped and waited for first.
Result<process::Ending> exchange(process::Child& child, Descriptor& input, std::string_view text,
                                 std::size_t sent, Clock::time_point started,
                                 const simulation::Generation* generation) {
  while (true) {
    if (simulation::superseded(generation)) {
      child.kill();
      return Error{std::string(kBehaviorSuperseded)};
    }
    if (Clock::now() - started > kTimeLimit) {
      child.kill();
      return Error{std::string(kTooLong)};
    }
    if (input.fd >= 0) {
      if (const int e = send_some(input.fd, text, sent)) {
        child.kill();
        return Error{std::string(kCannotSend) + os_error_text(e)};
      }
      // End of input: the model knows the request is whole.
      if (sent == text.size()) input.reset();
    }
    int error = 0;
    auto polled = error_text(child.poll(error), error);
    if (!polled.ok()) {
      child.kill();
      return Error{polled.error()};
    }
    if (polled.value()) {
      if (input.fd < 0) return *polled.value();
      // Ended before it took its whole request; what is left can no longer arrive.
      int e = send_some(input.fd, text, sent);
      if (e == 0 && sent < text.size()) e = EPIPE;
      if (e != 0) return Error{std::string(kCannotSend) + os_error_text(e)};
      input.reset();
      return *polled.value();
    }
    if (input.fd >= 0) {
      pollfd writable{input.fd, POLLOUT, 0};
      ::poll(&writable, 1, static_cast<int>(kPoll.count()));
    } else {
      child.wait(static_cast<int>(kPoll.count()));
    }
  }
}

// The bytes of an ended reader, or the sentence it ends the run with.
Result<std::string> taken(Reading* reading, std::string_view reader_failed) {
  if (reading == nullptr) return Error{std::string(kTooLong)};
  if (reading->failed || !reading->outcome) return Error{std::string(reader_failed)};
  return std::move(*reading->outcome);
}

}  // namespace

Result<std::string> read_limited(int pipe) {
  Descriptor own(pipe);
  std::string bytes;
  char buffer[65536];
  while (bytes.size() <= kOutputLimit) {
    const std::size_t want = std::min(sizeof buffer, kOutputLimit + 1 - bytes.size());
    const ssize_t got = ::read(pipe, buffer, want);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Error{os_error_text(errno)};
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  if (bytes.size() > kOutputLimit) return Error{std::string(kTooMuch)};
  return bytes;
}

Result<std::optional<process::Ending>> error_text(std::optional<process::Ending> ending, int error) {
  if (error != 0) return Error{os_error_text(error)};
  return ending;
}

Result<Response> run(const Request& request, Approval& approval, const simulation::Generation* generation) {
  if (auto broken = request.validate()) return Error{*broken};
  const std::string text = model_request_text(request);

  int error = 0;
  const auto program = resolve_program(request.program, error);
  if (!program) return Error{std::string(kCannotStart) + os_error_text(error)};
  if (approval.decide(*program, request.args, request.module) != Decision::allow)
    return Error{std::string(kNotAllowed)};
  if (simulation::superseded(generation)) return Error{std::string(kBehaviorSuperseded)};

  Pipe input, output, errors;
  for (Pipe* pipe : {&input, &output, &errors})
    if (const int e = open_pipe(*pipe)) return Error{std::string(kCannotStart) + os_error_text(e)};
  process::Launch launch;
  // Exactly the approved file, never searched again; argv[0] as the user named it.
  launch.program = *program;
  launch.search_path = false;
  launch.name = request.program;
  launch.arguments = request.args;
  launch.standard_input = input.read.fd;
  launch.standard_output = output.write.fd;
  launch.standard_error = errors.write.fd;
  process::StartFailure failure;
  auto child = process::Child::start(launch, failure);
  if (!child) return Error{std::string(kCannotStart) + os_error_text(failure.error)};
  // Only the model holds these ends now, so its end is the readers' end of input.
  input.read.reset();
  output.write.reset();
  errors.write.reset();
  // Written without waiting: what the pipe takes at once goes now, before the model can
  // have closed its end; the rest between polls, so that a model that never reads cannot
  // hold the run.
  std::size_t sent = 0;
  int e = ::fcntl(input.write.fd, F_SETFL, O_NONBLOCK) == 0 ? send_some(input.write.fd, text, sent) : errno;
  if (e != 0) {
    child->kill();
    return Error{std::string(kCannotSend) + os_error_text(e)};
  }

  auto standard_output = std::make_shared<Reading>();
  auto standard_error = std::make_shared<Reading>();
  for (auto [pipe, reading] : {std::pair{&output, &standard_output}, std::pair{&errors, &standard_error}}) {
    if ((e = start_reader(pipe->read.release(), *reading)) != 0) {
      child->kill();
      return Error{os_error_text(e)};
    }
  }

  const Clock::time_point started = Clock::now();
  auto ending = exchange(*child, input.write, text, sent, started, generation);
  if (!ending.ok()) return Error{ending.error()};

  // The model has ended and its group with it; whatever still holds a pipe open gets what is
  // left of the two seconds.
  const Clock::time_point deadline = started + kTimeLimit;
  auto out = taken(ended_by(*standard_output, deadline), "Behavior model output reader failed.");
  if (!out.ok()) return Error{out.error()};
  auto err = taken(ended_by(*standard_error, deadline), "Behavior model error reader failed.");
  if (!err.ok()) return Error{err.error()};

  // Killed by a signal counts as unsuccessful: only an exit code of 0 is success.
  if (!ending.value().success()) {
    const std::string said = failure_text(err.value());
    if (said.empty()) return Error{"Behavior model exited unsuccessfully."};
    return Error{"Behavior model exited unsuccessfully: " + said};
  }
  return read_reply(out.value());
}

}  // namespace hdl_app::behavior

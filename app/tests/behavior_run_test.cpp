// Behaviour models run end to end with a model program built for the tests: how each ending
// is answered, the time limit, nothing left behind, and consent before anything starts.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/behavior/runner.hpp"
#include "app/core.hpp"
#include "app/tests/simulation_test_support.hpp"
#include "engine/json/writer.hpp"

namespace hdl_app::behavior {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using simulation::test_support::ends_soon;
using simulation::test_support::ScopedVariable;

// As the program does at start: a model that ends without reading answers a sentence.
class IgnoreSigpipe : public ::testing::Environment {
 public:
  void SetUp() override { ::signal(SIGPIPE, SIG_IGN); }
};
[[maybe_unused]] ::testing::Environment* const kIgnoreSigpipe =
    ::testing::AddGlobalTestEnvironment(new IgnoreSigpipe);

const std::string kModels = HDL_BEHAVIOR_MODELS;
const std::string kModel = kModels + "/behavior_model";
constexpr std::string_view kReply = R"({"outputs":{"y":"1"},"protocol":1,"time_ps":0})";
constexpr std::string_view kTooLong = "Behavior model exceeded its two-second response limit.";
constexpr std::string_view kNotAllowed = "The behavior model was not run because it was not allowed.";

// Says yes or no, and keeps what it was asked.
class Recording final : public Approval {
 public:
  explicit Recording(Decision answer) : answer_(answer) {}
  Decision decide(const std::string& program, const std::vector<std::string>& arguments,
                  const std::string& module) override {
    asked.push_back(program + " " + std::to_string(arguments.size()) + " " + module);
    return answer_;
  }
  std::vector<std::string> asked;

 private:
  Decision answer_;
};

Request model_request(std::vector<std::string> args, std::string program = kModel) {
  Request r;
  r.program = std::move(program);
  r.args = std::move(args);
  r.module = "top";
  return r;
}

std::string outcome(const hdl_engine::Result<Response>& result) {
  return result.ok() ? hdl_engine::json::to_string(result.value().to_value()) : result.error();
}

std::string run_model(std::vector<std::string> args) {
  AllowEvery allow;
  return outcome(run(model_request(std::move(args)), allow));
}

// About 1 MiB of request: more than any pipe holds unread.
std::map<std::string, std::string> large_inputs() {
  std::map<std::string, std::string> inputs;
  for (int i = 0; i < 256; ++i) inputs["input" + std::to_string(i)] = std::string(4096, '0');
  return inputs;
}

// A private folder for files the models write.
class BehaviorRun : public ::testing::Test {
 protected:
  BehaviorRun() : dir_(fs::temp_directory_path() / ("hdl-vorlen-behavior-" + std::to_string(::getpid()))) {
    fs::create_directories(dir_);
  }
  ~BehaviorRun() override { fs::remove_all(dir_); }
  std::string file(const std::string& name) const { return (dir_ / name).string(); }
  fs::path dir_;
};

TEST_F(BehaviorRun, AnswersAsTheModelEnds) {
  const std::string limit = "The behavior model exceeded its output limit.";
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"reply", R"({"protocol":1,"time_ps":0,"outputs":{"y":"1"}})"}, std::string(kReply)},
      {{"reply", R"({"protocol":1,"time_ps":3,"outputs":{}})" "\n"}, R"({"outputs":{},"protocol":1,"time_ps":3})"},
      {{"reply", "starting\n{\"protocol\":1,\"time_ps\":0,\"outputs\":{}}"}, "Behavior model returned invalid JSON."},
      {{"reply", ""}, "Behavior model returned invalid JSON."},
      {{"reply", R"({"protocol":2,"time_ps":0,"outputs":{}})"}, "Behavior model returned an invalid protocol response."},
      {{"reply", R"({"protocol":256,"time_ps":0,"outputs":{}})"}, "Behavior model returned invalid JSON."},
      {{"fail", "3", "  boom\n"}, "Behavior model exited unsuccessfully: boom"},
      {{"fail", "3"}, "Behavior model exited unsuccessfully."},
      {{"fail", "2", " \n\t "}, "Behavior model exited unsuccessfully."},
      // Standard output is not looked at when the exit says failure.
      {{"fail", "1", "no"}, "Behavior model exited unsuccessfully: no"},
      // Killed by its own signal: no exit code, no success.
      {{"abort"}, "Behavior model exited unsuccessfully."},
      {{"padded", "1048576"}, std::string(kReply)},
      {{"padded", "1048577"}, limit},
  };
  for (const auto& [args, expected] : cases) EXPECT_EQ(run_model(args), expected) << args.front();
}

TEST_F(BehaviorRun, TheModelReadsOneCompactRequestUnderTheNameItWasGiven) {
  AllowEvery allow;
  Request r = model_request({"echo"});
  r.time_ps = 1000;
  r.inputs = {{"b", "1"}, {"a", "0"}};
  const auto reply = run(r, allow);
  ASSERT_TRUE(reply.ok()) << reply.error();
  const auto& outputs = reply.value().outputs;
  EXPECT_EQ(outputs.at("stdin"),
            R"({"inputs":{"a":"0","b":"1"},"kind":"behavior-model","module":"top","protocol":1,"time_ps":1000})");
  EXPECT_EQ(outputs.at("argc"), "2");
  EXPECT_EQ(outputs.at("argv0"), kModel);
}

TEST_F(BehaviorRun, TwoSecondsFromTheStart) {
  const auto start = Clock::now();
  EXPECT_EQ(run_model({"sleep", "3000"}), kTooLong);
  EXPECT_GE(Clock::now() - start, std::chrono::seconds(2));
  // 1.9 s leaves a tenth of a second for starting the model, which a loaded machine may
  // take: a limit set too early fails every try.
  std::string late;
  for (int attempt = 0; attempt < 3; ++attempt) {
    late = run_model({"sleep", "1900"});
    if (late == kReply) break;
  }
  EXPECT_EQ(late, kReply);
}

TEST_F(BehaviorRun, AModelThatNeverReadsIsStoppedAtTheLimit) {
  AllowEvery allow;
  Request r = model_request({"never-read"});
  r.inputs = large_inputs();
  ASSERT_GT(model_request_text(r).size(), 1'048'576u);
  const auto start = Clock::now();
  EXPECT_EQ(outcome(run(r, allow)), kTooLong);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(15));
}

TEST_F(BehaviorRun, AModelThatRefusesItsRequestAnswersTheSendSentence) {
  AllowEvery allow;
  Request r = model_request({"close-stdin"});
  r.inputs = large_inputs();
  EXPECT_EQ(outcome(run(r, allow)), "Could not send behavior model request: Broken pipe (os error 32)");
}

TEST_F(BehaviorRun, ChildrenEndWithTheModel) {
  // Left behind in the model's group: stopped when the model ends, so the answer is prompt.
  const std::string background = file("background");
  EXPECT_EQ(run_model({"background", background}), kReply);
  pid_t child = 0;
  std::ifstream(background) >> child;
  ASSERT_GT(child, 0);
  EXPECT_TRUE(ends_soon(child));

  // A child that keeps running: neither survives the limit.
  const std::string family = file("family");
  EXPECT_EQ(run_model({"family", family}), kTooLong);
  pid_t parent = 0;
  child = 0;
  std::ifstream(family) >> parent >> child;
  ASSERT_GT(parent, 0);
  ASSERT_GT(child, 0);
  EXPECT_TRUE(ends_soon(parent));
  EXPECT_TRUE(ends_soon(child));
}

TEST_F(BehaviorRun, OutputHeldOpenOutsideTheGroupEndsWithTheModel) {
  // A child in a session of its own holds the output open for ten seconds: it is stopped as
  // the model ends, so the answer comes at once and the child is gone with the run.
  const std::string escaped = file("escaped");
  const auto start = Clock::now();
  EXPECT_EQ(run_model({"escape", escaped}), kReply);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
  pid_t child = 0;
  std::ifstream(escaped) >> child;
  ASSERT_GT(child, 0);
  EXPECT_FALSE(simulation::test_support::process_status(std::to_string(child)));
}

std::size_t open_descriptors() {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// Children of this process that ended and were never waited for.
std::size_t zombie_children() {
  std::size_t count = 0;
  const std::string me = std::to_string(::getpid());
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const auto status = simulation::test_support::process_status(entry.path().filename().string());
    if (status && status->parent == me && status->state == 'Z') ++count;
  }
  return count;
}

TEST_F(BehaviorRun, AHundredRunsLeaveNoZombieAndNoDescriptor) {
  const std::size_t before = open_descriptors();
  for (int i = 0; i < 100; ++i) ASSERT_EQ(run_model({"reply", R"({"protocol":1,"time_ps":0,"outputs":{"y":"1"}})"}), kReply);
  for (int i = 0; i < 20; ++i) ASSERT_EQ(run_model({"fail", "1"}), "Behavior model exited unsuccessfully.");
  EXPECT_EQ(zombie_children(), 0u);
  // Readers left behind by earlier tests may close theirs meanwhile; none may be added.
  EXPECT_LE(open_descriptors(), before);
}

// Runs in a directory of its own choosing, put back afterwards.
class ScopedDirectory {
 public:
  explicit ScopedDirectory(const fs::path& to) : back_(fs::current_path()) { fs::current_path(to); }
  ~ScopedDirectory() { fs::current_path(back_); }

 private:
  fs::path back_;
};

// A program that would leave a mark if it ever ran.
void plant_trap(const fs::path& where, const std::string& mark) {
  fs::create_directories(where.parent_path());
  std::ofstream(where) << "#!/bin/sh\ntouch '" << mark << "'\n";
  fs::permissions(where, fs::perms::owner_all);
}

TEST_F(BehaviorRun, TheApprovalSeesTheProgramThatWouldStart) {
  const std::string canonical = fs::canonical(kModel).string();
  const std::string trap_mark = file("trap-ran");
  plant_trap(dir_ / "behavior_model", trap_mark);
  plant_trap(dir_ / "sub" / "behavior_model", trap_mark);
  ScopedDirectory here(dir_);

  {
    // A bare name: "." and empty and relative entries are no place to look.
    ScopedVariable path("PATH", ".::sub:" + kModels);
    Recording allow(Decision::allow);
    const auto reply = run(model_request({"echo"}, "behavior_model"), allow);
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(reply.value().outputs.at("argv0"), "behavior_model");
    EXPECT_EQ(allow.asked, std::vector<std::string>{canonical + " 1 top"});
  }
  {
    // Found nowhere but in the current directory: not found, and nobody asked.
    ScopedVariable path("PATH", ".:");
    Recording allow(Decision::allow);
    EXPECT_EQ(outcome(run(model_request({"echo"}, "behavior_model"), allow)),
              "Could not start behavior model: No such file or directory (os error 2)");
    EXPECT_TRUE(allow.asked.empty());
  }
  {
    // A name with "/" is taken from the current directory, and given as the user wrote it.
    const std::string relative = fs::relative(kModel, dir_).string();
    ASSERT_NE(relative.find('/'), std::string::npos);
    Recording allow(Decision::allow);
    const auto reply = run(model_request({"echo", "x"}, relative), allow);
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(reply.value().outputs.at("argv0"), relative);
    EXPECT_EQ(allow.asked, std::vector<std::string>{canonical + " 2 top"});
  }
  EXPECT_FALSE(fs::exists(trap_mark));
}

TEST_F(BehaviorRun, NothingStartsWithoutConsent) {
  const std::string mark = file("ran");
  Recording refuse(Decision::refuse);
  EXPECT_EQ(outcome(run(model_request({"touch", mark}), refuse)), kNotAllowed);
  EXPECT_EQ(refuse.asked, std::vector<std::string>{fs::canonical(kModel).string() + " 2 top"});
  EXPECT_FALSE(fs::exists(mark));

  // A core made without an approval refuses every program.
  ApplicationCore core;
  const std::string request =
      R"({"op":"behavior-model","program":")" + kModel + R"(","args":["touch",")" + mark + R"("],"module":"top","time_ps":0})";
  EXPECT_EQ(core.request(request), R"({"error":"The behavior model was not run because it was not allowed.","ok":false})");
  EXPECT_FALSE(fs::exists(mark));

  // Made with one, it runs what that one allows.
  auto allow = std::make_shared<Recording>(Decision::allow);
  ApplicationCore consenting(allow);
  EXPECT_EQ(consenting.request(request), R"({"ok":true,"result":{"outputs":{"y":"1"},"protocol":1,"time_ps":0}})");
  EXPECT_TRUE(fs::exists(mark));
  EXPECT_EQ(allow->asked.size(), 1u);
}

TEST_F(BehaviorRun, ANulCannotReachTheProgram) {
  auto allow = std::make_shared<Recording>(Decision::allow);
  ApplicationCore core(allow);
  const std::pair<std::string, std::string> cases[] = {
      {R"({"op":"behavior-model","program":"behavior_model\u0000x","module":"top","time_ps":0})",
       R"({"error":"A behavior model needs a valid executable path.","ok":false})"},
      {R"({"op":"behavior-model","program":")" + kModel + R"(","args":["echo","a\u0000b"],"module":"top","time_ps":0})",
       R"({"error":"Behavior model arguments exceed their supported limits.","ok":false})"},
      // Module and inputs travel as JSON text, where a NUL is written escaped.
      {R"({"op":"behavior-model","program":")" + kModel + R"(","args":["reply","{\"protocol\":1,\"time_ps\":0,\"outputs\":{}}"],"module":"t\u0000p","time_ps":0})",
       R"({"ok":true,"result":{"outputs":{},"protocol":1,"time_ps":0}})"},
  };
  for (const auto& [request, reply] : cases) EXPECT_EQ(core.request(request), reply) << request;
  EXPECT_EQ(allow->asked.size(), 1u);
}

}  // namespace
}  // namespace hdl_app::behavior

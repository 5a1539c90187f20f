// Running the program as a child through pipes: its arguments, its input, and what it wrote
// and returned.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

// Spawns a program with its standard streams on pipes and gathers its output, errors and exit
// code. The input is written while both outputs are read, and the child is waited for only after
// both outputs have ended. A filtered copy of this process's environment can be handed to the
// child in place of the inherited one.
extern char** environ;

namespace hdl_vorlen_desktop::testing {

struct Outcome {
  std::string out;
  std::string err;
  int code = -1;
};

// Reads until end of file, which comes only once every write end of the pipe is closed, then
// closes the descriptor it was given.
inline std::string drain(int fd) {
  std::string bytes;
  char buffer[65536];
  ssize_t got;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<std::size_t>(got));
  ::close(fd);
  return bytes;
}

// This process's environment without the named variables, as "NAME=value" entries.
inline std::vector<std::string> environment_without(const std::vector<std::string>& names) {
  std::vector<std::string> kept;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    bool drop = false;
    // The "=" makes the whole name match: "DISPLAY" drops "DISPLAY=:0" but keeps "DISPLAYS=1".
    for (const auto& name : names) drop = drop || entry.rfind(name + "=", 0) == 0;
    if (!drop) kept.push_back(entry);
  }
  return kept;
}

// Runs the program with the arguments, feeding `input`; with no_stdin the child starts
// with descriptor 0 closed. Without `env` the child gets this process's environment.
inline Outcome run(std::vector<std::string> args, const std::string& input = "", bool no_stdin = false,
                   const std::vector<std::string>* env = nullptr, std::string program = HDL_VORLEN_PROGRAM) {
  int in[2], out[2], err[2];
  EXPECT_EQ(::pipe(in), 0);
  EXPECT_EQ(::pipe(out), 0);
  EXPECT_EQ(::pipe(err), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (no_stdin) {
    posix_spawn_file_actions_addclose(&actions, 0);
  } else {
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  }
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  // A child still holding in[1] would never see the end of its own input.
  for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) posix_spawn_file_actions_addclose(&actions, fd);
  std::vector<char*> argv;
  argv.push_back(program.data());
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // An empty list gives the child an empty environment; only a null `env` inherits.
  std::vector<std::string> env_copy = env ? *env : std::vector<std::string>();
  std::vector<char*> envp;
  for (auto& e : env_copy) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  EXPECT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), env ? envp.data() : environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  // A pipe holds little, so writing all the input before reading could leave parent and child each
  // blocked on a full pipe.
  std::thread feeder([&] {
    std::size_t done = 0;
    while (done < input.size()) {
      ssize_t wrote = ::write(in[1], input.data() + done, input.size() - done);
      if (wrote <= 0) break;
      done += static_cast<std::size_t>(wrote);
    }
    ::close(in[1]);
  });
  Outcome outcome;
  std::thread errors([&] { outcome.err = drain(err[0]); });
  outcome.out = drain(out[0]);
  errors.join();
  feeder.join();
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Death by signal 9 gives 137.
  outcome.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return outcome;
}

}  // namespace hdl_vorlen_desktop::testing

// Consent before a behaviour model runs: the program a file names could be anything, so the
// exact program that would start is shown first, and nothing starts without an allow.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace hdl_app::behavior {

enum class Decision { allow, refuse };

// Asked before anything starts, with the program as it will be started: an absolute,
// canonical path, whatever name the request gave.
class Approval {
 public:
  virtual ~Approval() = default;
  virtual Decision decide(const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& module) = 0;
};

// What an application core gets unless its maker says otherwise.
class RefuseEvery final : public Approval {
 public:
  Decision decide(const std::string&, const std::vector<std::string>&, const std::string&) override {
    return Decision::refuse;
  }
};

// For callers whose request already is the user's consent (the headless program).
class AllowEvery final : public Approval {
 public:
  Decision decide(const std::string&, const std::vector<std::string>&, const std::string&) override {
    return Decision::allow;
  }
};

// The program a name starts, as an absolute canonical path, or the operating system's error
// number. A name with "/" is taken from the current directory; any other is searched on PATH
// as execvp searches it (the system's default path when PATH is unset), except that empty
// and relative entries are skipped: a program is never found through the directory the
// application happens to stand in.
std::optional<std::string> resolve_program(const std::string& name, int& error);

}  // namespace hdl_app::behavior

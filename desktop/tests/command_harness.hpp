// The commands against a scripted shell and pools: one call in, its answer as text out.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "desktop/commands/dispatch.hpp"
#include "desktop/tests/fake_shell.hpp"
#include "engine/json/reader.hpp"

namespace hdl_vorlen_desktop::testing {

struct Harness {
  FakeShell shell;
  FakePool tasks;
  FakePool jobs{/*threaded=*/true};
  DesktopState state;
  Desktop desktop{shell, tasks, jobs, state};

  // "ok " and the answer's JSON, or "error " and the sentence; "none" while unanswered.
  std::string call(const std::string& name, const std::string& args = "{}", bool settle = true) {
    auto answer = start(name, args);
    if (settle) {
      tasks.drain();
      shell.run_main();
    }
    return text(*answer);
  }

  // The call made, its answer to come; nothing is run.
  std::shared_ptr<std::optional<Answer>> start(const std::string& name, const std::string& args = "{}") {
    auto parsed = hdl_engine::json::parse(args);
    EXPECT_TRUE(parsed.ok()) << args;
    auto got = std::make_shared<std::optional<Answer>>();
    answer_call(desktop, CommandCall{name, parsed.ok() ? parsed.value() : hdl_engine::json::Value::object(), "main",
                                     [got](Answer a) {
                                       EXPECT_FALSE(got->has_value()) << "answered twice";
                                       *got = std::move(a);
                                     },
                                     R"({"cmd":")" + name + R"(","args":)" + args + "}"});
    return got;
  }

  static std::string text(const std::optional<Answer>& answer) {
    if (!answer.has_value()) return "none";
    return answer->ok() ? "ok " + answer->value() : "error " + answer->error();
  }
};

}  // namespace hdl_vorlen_desktop::testing

// The real program's consent dialog for behaviour models under a virtual X server: read back
// from its widgets, pictured over the main window, closed, cancelled and allowed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "desktop/tests/window/window_flow.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = hdl_engine::json;
using namespace hdl_vorlen_desktop::testing::window;

// The invoke's arguments for the fixture model touching `marker`.
std::string touching(const fs::path& marker) {
  std::string call = R"("run_behavior_model", { request: { module: "top", time_ps: 0, program: )";
  json::append_quoted(call, HDL_BEHAVIOR_MODEL);
  call += R"(, args: ["touch", )";
  json::append_quoted(call, marker.string());
  return call + "] } }";
}

json::Object consent(const char* answer) { return {{"consent", json::Value(answer)}}; }

TEST(ConsentDialog, AsksOverTheCallingWindowAndRunsOnlyWhatWasAllowed) {
  if (!has_asset("/index.html")) GTEST_SKIP() << "this build carries no page build";
  Flow flow{fresh_home("consent"), {}};
  const fs::path refused = flow.home / "refused", allowed = flow.home / "allowed";
  const fs::path png = kept_picture("consent-dialog.png");
  // The event loop keeps serving the page while the question is open, and the worker lock is
  // free: a quick simulation of the example counter completes meanwhile.
  std::ifstream example(std::string(HDL_EXAMPLES) + "/quick_counter.sv");
  std::string request = R"({"module":"quick_counter","output":"count","revision":2,)"
                        R"("scenario":{"clock_period_ns":10,"reset_ns":3,"enable":[true,false]},"source":)";
  json::append_quoted(request, std::string((std::istreambuf_iterator<char>(example)), std::istreambuf_iterator<char>()));
  const std::string served = "const outcome = await window.__HDL_VORLEN__.invoke('quick_simulate', { request: " +
                             request + "} });\nreturn [outcome.revision, outcome.signals.length > 0];";
  // An answer that never comes within five seconds says so instead of hanging the test.
  const char* prompt_answer = R"js(
    for (let i = 0; i < 500 && window.__answer === "pending"; i++) await new Promise((r) => setTimeout(r, 10));
    return window.__answer;)js";
  flow.script(asking(touching(refused)))
      .step(consent("show"))
      .step({{"screen", json::Value(png.string())}})
      .script(served)
      .step(consent("close"))
      .script(kAnswer)
      .script(asking(touching(refused)))
      .step(consent("cancel"))
      .script(kAnswer)
      .script(asking(touching(allowed)))
      .step(consent("run"))
      .script(kAnswer)
      .script(asking(touching(allowed)))
      .script(prompt_answer);
  const json::Array r = flow.run();
  ASSERT_EQ(r.size(), 15u) << json::to_string(json::Value(r));

  const std::string program = fs::canonical(HDL_BEHAVIOR_MODEL).string();
  json::Value shown = json::Value::object();
  shown.set("buttons", json::Value(json::Array{json::Value("Cancel"), json::Value("Run")}));
  shown.set("details", json::Value("HDL Vorlen will start this program with exactly these arguments, and will not "
                                   "ask again for them.\n\nProgram: " + program +
                                   "\nArgument 1: touch\nArgument 2: " + refused.string()));
  shown.set("modal", json::Value(true));
  shown.set("parent", json::Value("main"));
  shown.set("shown", json::Value(1));
  shown.set("text", json::Value("Allow this program to run as a behavior model?"));
  shown.set("title", json::Value("Run behavior model?"));
  EXPECT_EQ(window_text(r, 2), json::to_string(shown));
  EXPECT_EQ(window_text(r, 3), R"({"written":true})");
  EXPECT_EQ(value_text(r, 4), "[2,true]");
  const std::string refusal = "error The behavior model was not run because it was not allowed.";
  EXPECT_EQ(value_text(r, 6), refusal);
  EXPECT_EQ(value_text(r, 9), refusal);
  EXPECT_NE(window_text(r, 8).find("\"shown\":2"), std::string::npos) << window_text(r, 8);
  EXPECT_NE(window_text(r, 11).find("\"shown\":3"), std::string::npos) << window_text(r, 11);
  EXPECT_NE(window_text(r, 11).find(allowed.string()), std::string::npos) << window_text(r, 11);
  EXPECT_EQ(value_text(r, 12).rfind("{\"", 0), 0u) << value_text(r, 12);
  // The same request again runs at once, without a question.
  EXPECT_EQ(value_text(r, 14), value_text(r, 12));
  EXPECT_FALSE(fs::exists(refused));
  EXPECT_TRUE(fs::exists(allowed));
  EXPECT_GT(look_at(png).colours, 8u);
}

}  // namespace

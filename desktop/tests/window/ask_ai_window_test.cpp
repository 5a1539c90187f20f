// Ask AI in the real program under a virtual X server: the question reaches a local agent of the
// test's own through the program's assist command, the answer and its proposal show in the
// dialog, and applying the proposal is one edit that one undo takes back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "desktop/tests/loopback_service.hpp"
#include "desktop/tests/window/window_flow.hpp"

namespace {

namespace json = hdl_engine::json;
using namespace hdl_vorlen_desktop::testing::window;
using hdl_vorlen_desktop::testing::Service;

// Has to match the line in the program's opening source exactly, its two leading spaces included;
// the page script repeats both texts without the indentation.
constexpr const char* kAssigned = "  assign busy = (state != IDLE);";
constexpr const char* kProposed = "  assign busy = (state_next != IDLE);";

// The agent: its message, and the source of the question's context with the busy line changed.
void agent(const httplib::Request& request, httplib::Response& response) {
  // A body that does not parse, or one without context or source, yields an empty proposal instead
  // of a crash; the test then fails on what the page shows.
  auto body = json::parse(request.body);
  const json::Value* context = body.ok() ? body.value().find("context") : nullptr;
  const json::Value* source = context ? context->find("source") : nullptr;
  std::string proposal = source && source->is_string() ? source->as_string() : "";
  const std::size_t at = proposal.find(kAssigned);
  // If the line is not found the source goes back unchanged, so the diff lacks both lines that the
  // test looks for.
  if (at != std::string::npos) proposal.replace(at, std::string(kAssigned).size(), kProposed);
  // Stops right after "source": so that append_quoted can add the text as an escaped JSON string;
  // the two braces added later close the proposal and the answer.
  std::string answer = R"({"message":"busy follows the state register.","proposal":{"source":)";
  json::append_quoted(answer, proposal);
  answer += "}}";
  response.status = 200;
  response.set_content(answer, "application/json");
}

// Uses until and frame without defining them, so it must run behind kWaiting. The prompt is set
// through the prototype's own setter, which passes by any setter placed on the element, and the
// input event then tells the page. Waiting for .ai-error as well lets a failed answer end the
// wait. In the diff texts "-   assign" is the mark, a space and the line's own two spaces.
constexpr const char* kAsk = R"js(
  // The editor draws only the lines near its viewport: whether a text is in the document is
  // read by scrolling through it.
  const editorHas = async (text) => {
    const scroller = document.querySelector(".cm-scroller");
    for (let top = 0; ; top += 200) {
      scroller.scrollTop = top;
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      if (document.querySelector("[aria-label='HDL source editor']").textContent.includes(text)) return true;
      if (top >= scroller.scrollHeight) return false;
    }
  };
  const untilHas = async (text, what) => {
    for (let i = 0; i < 100; i++) {
      if (await editorHas(text)) return;
      await frame();
    }
    throw new Error("waited in vain for " + what);
  };
  await until(() => document.querySelector("main[data-analysis-state=current]"), "the analysis");
  await untilHas("assign busy = (state != IDLE);", "the busy line");
  const open = await until(() => [...document.querySelectorAll("button")].find((b) => b.textContent === "Ask AI"), "Ask AI");
  open.click();
  const dialog = await until(() => document.querySelector("dialog[aria-label='Ask AI']"), "the dialog");
  const prompt = dialog.querySelector("textarea");
  Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set.call(prompt, "Is busy glitch-free?");
  prompt.dispatchEvent(new Event("input", { bubbles: true }));
  const ask = await until(() => [...dialog.querySelectorAll("button[type=submit]")].find((b) => !b.disabled), "Ask");
  ask.click();
  await until(() => dialog.querySelector(".ai-proposal") || dialog.querySelector(".ai-error"), "the answer");
  const message = dialog.querySelector(".ai-reply pre")?.textContent ?? dialog.querySelector(".ai-error")?.textContent;
  const diff = dialog.querySelector("[aria-label='HDL proposal diff']")?.textContent ?? "";
  [...dialog.querySelectorAll("button")].find((b) => b.textContent === "Apply proposed HDL").click();
  await until(() => !document.querySelector("dialog[aria-label='Ask AI']"), "the dialog to close");
  await untilHas("state_next != IDLE", "the proposal in the editor");
  const applied = await editorHas("assign busy = (state != IDLE);");
  document.querySelector("[aria-label='Undo source edit']").click();
  await untilHas("assign busy = (state != IDLE);", "the undo");
  return JSON.stringify({ message, removed: diff.includes("-   assign busy = (state != IDLE);"),
    added: diff.includes("+   assign busy = (state_next != IDLE);"), applied,
    undone: !(await editorHas("state_next != IDLE")) });)js";

TEST(AskAiWindow, TheAgentsProposalIsShownAndAppliedAsOneUndoableEdit) {
  if (!has_asset("/index.html")) GTEST_SKIP() << "this build carries no page build";
  Service service(agent);
  // No endpoint in the preferences: the program's own setting names the agent.
  ::setenv("HDL_VORLEN_AI_URL", (service.origin() + "/assist").c_str(), 1);
  // The variable is set before the flow runs, so that the program can find the agent's address in
  // its environment.
  Flow flow{fresh_home("ask-ai"), {}};
  flow.script(std::string(kWaiting) + kAsk);
  // The variable is removed straight after the run and before the first ASSERT, which could leave
  // the test early and let the setting leak into later tests.
  const json::Array r = flow.run();
  ::unsetenv("HDL_VORLEN_AI_URL");
  // One script gives two results; the script's own value is the second, at index 1.
  ASSERT_EQ(r.size(), 2u) << json::to_string(json::Value(r));
  // Compared as text, so the order of the keys counts. "applied" is false because the old line is
  // gone once the proposal is in, and "undone" is true because a single click on undo removed the
  // new one.
  EXPECT_EQ(value_text(r, 1),
            R"({"message":"busy follows the state register.","removed":true,"added":true,"applied":false,"undone":true})");
  // Applying and undoing work on the answer already received, so the agent is asked once.
  EXPECT_EQ(service.requests.load(), 1);
  auto asked = json::parse(service.last_body);
  ASSERT_TRUE(asked.ok());
  // The typed text has to arrive unchanged, which also shows that the page took note of the value
  // set by the script.
  const json::Value* prompt = asked.value().find("prompt");
  ASSERT_NE(prompt, nullptr);
  EXPECT_EQ(prompt->as_string(), "Is busy glitch-free?");
}

}  // namespace

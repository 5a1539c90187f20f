// Problem reports in the real program under a virtual X server, sent to a report service of the
// test's own on this computer: an element picked, marked and sent; and a report whose service was
// down kept in Saved reports until Retry sends it. Pictures of each stage are kept.
#include <gtest/gtest.h>

#include <string>

#include "desktop/encoding/base64.hpp"
#include "desktop/tests/loopback_service.hpp"
#include "desktop/tests/window/window_flow.hpp"

namespace {

namespace json = hdl_engine::json;
using namespace hdl_vorlen_desktop::testing::window;
using hdl_vorlen_desktop::testing::Service;

// The report center: a receipt naming the report it was sent.
void center(const httplib::Request& request, httplib::Response& response) {
  // body has to stay alive through the function, because id points into it.
  auto body = json::parse(request.body);
  // A body that is not JSON, or one without an id, leaves this null and does not fail the request.
  const json::Value* id = body.ok() ? body.value().find("id") : nullptr;
  std::string receipt = R"({"id":)";
  // The id is quoted by the JSON writer, so any character in it keeps the receipt valid. Where
  // there is no string id, an empty one is sent.
  json::append_quoted(receipt, id && id->is_string() ? id->as_string() : std::string());
  receipt += R"(,"receivedAt":"2026-12-19T12:00:00Z"})";
  // Each request gets 200, whatever it held. Whether the report was right is judged later by
  // expect_received, from the body the service kept.
  response.status = 200;
  response.set_content(receipt, "application/json");
}

// Page helpers: pointer events where an element lies, and typing into a field as a user does.
constexpr const char* kHelpers = R"js(
  const button = (name) => [...document.querySelectorAll("button")].find((b) => b.getAttribute("aria-label") === name || b.textContent === name);
  const pointer = (type, target, x, y) => {
    const init = { bubbles: true, cancelable: true, composed: true, clientX: x, clientY: y, button: 0,
      buttons: type === "pointerup" || type === "mouseup" || type === "click" ? 0 : 1, pointerId: 1, isPrimary: true, pointerType: "mouse" };
    target.dispatchEvent(type.startsWith("pointer") ? new PointerEvent(type, init) : new MouseEvent(type, init));
  };
  const centre = (element) => {
    const r = element.getBoundingClientRect();
    return [r.left + r.width / 2, r.top + r.height / 2];
  };
  const type = (field, text) => {
    const proto = field instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(proto, "value").set.call(field, text);
    field.dispatchEvent(new Event("input", { bubbles: true }));
  };
  const dialog = () => document.querySelector("dialog.desktop-dialog[open]");
  // Whether the highlight's edge colour lies on each side of a box, a pixel or two inside it (a few
  // pixels either way when near), read from a capture of the window around the box: the highlight
  // may be drawn by a worker, and shows a moment after the move. Tries for about two seconds.
  const highlightOn = async (box, near = 0) => {
    const pad = near + 4;
    const x = Math.max(0, Math.floor(box.left - pad)), y = Math.max(0, Math.floor(box.top - pad));
    const bounds = { x, y, width: Math.min(innerWidth, Math.ceil(box.right + pad)) - x, height: Math.min(innerHeight, Math.ceil(box.bottom + pad)) - y };
    for (let attempt = 0; attempt < 40; attempt++) {
      const shot = await window.__HDL_VORLEN__.invoke("capture_app_window", { bounds });
      const image = new Image();
      image.src = "data:image/png;base64," + shot.base64;
      await image.decode();
      const canvas = document.createElement("canvas");
      canvas.width = image.width;
      canvas.height = image.height;
      const context = canvas.getContext("2d");
      context.drawImage(image, 0, 0);
      const sx = image.width / bounds.width, sy = image.height / bounds.height;
      const edge = (px, py) => {
        const p = context.getImageData(Math.floor((px - bounds.x) * sx), Math.floor((py - bounds.y) * sy), 1, 1).data;
        return p[3] === 255 && p[2] > 200 && p[0] < 80;
      };
      const along = (px, py, dx, dy) => {
        for (let d = -near; d <= near; d += 1) if (edge(px + dx * d, py + dy * d)) return true;
        return false;
      };
      const mx = box.left + box.width / 2, my = box.top + box.height / 2;
      if (along(box.left + 1, my, 1, 0) && along(box.right - 1, my, 1, 0) && along(mx, box.top + 1, 0, 1) && along(mx, box.bottom - 1, 0, 1)) return true;
      await new Promise((r) => setTimeout(r, 50));
    }
    return false;
  };
)js";

// Start picking and hover a button of the page: its highlight shows.
constexpr const char* kPick = R"js(
  await until(() => document.querySelector(".desktop-tools"), "the desktop tools");
  button("Report a problem").click();
  await until(() => document.querySelector(".pick-toolbar"), "picking");
  const target = await until(() => [...document.querySelectorAll("main button")].find((b) => b.getBoundingClientRect().width > 40), "a button to pick");
  window.__picked = target;
  const [x, y] = centre(target);
  pointer("pointermove", target, x, y);
  await until(() => document.querySelector(".pick-highlight[data-shown]"), "the highlight");
  const covers = await highlightOn(target.getBoundingClientRect(), 3);
  return JSON.stringify({ covers });)js";

// Press the hovered button: the press is swallowed and the report form opens on its capture;
// then one mark dragged over the capture's middle, the fields filled.
constexpr const char* kMark = R"js(
  const target = window.__picked;
  let pressed = 0;
  target.addEventListener("click", () => (pressed += 1));
  const [x, y] = centre(target);
  for (const kind of ["pointerdown", "mousedown", "pointerup", "mouseup", "click"]) pointer(kind, target, x, y);
  const form = await until(() => dialog()?.querySelector(".report-overlay"), "the report form");
  await until(() => dialog().querySelector(".report-capture image, .report-capture img"), "the capture");
  const box = form.getBoundingClientRect();
  const at = (fx, fy) => [box.left + box.width * fx, box.top + box.height * fy];
  pointer("pointerdown", form, ...at(0.2, 0.2));
  pointer("pointermove", form, ...at(0.5, 0.5));
  pointer("pointermove", form, ...at(0.8, 0.8));
  pointer("pointerup", form, ...at(0.8, 0.8));
  await until(() => dialog().querySelector(".report-mark"), "the mark");
  const fields = () => [...dialog().querySelectorAll(".report-field")];
  const field = (name) => fields().find((f) => f.querySelector("span").textContent === name).querySelector("input, textarea");
  type(field("Summary"), "Tab label is cut off");
  type(field("What happened?"), "After resizing the window the tab's label no longer fits.");
  type(field("Mark 1"), "Cut here");
  return JSON.stringify({ pressed, title: dialog().getAttribute("aria-label"), marks: dialog().querySelectorAll(".report-mark").length,
    mark: field("Mark 1").value,
    sendable: !button("Send report").disabled });)js";

// Send, and wait for what the page says of it.
constexpr const char* kSend = R"js(
  button("Send report").click();
  await until(() => !dialog() || dialog().getAttribute("aria-label") === "Saved reports" || dialog().querySelector("[role=alert]")?.textContent, "the upload");
  await until(() => !dialog() || !button("Sending…"), "the upload to end");
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const saved = dialog()?.getAttribute("aria-label") === "Saved reports"
    ? [...dialog().querySelectorAll(".saved-report-list li span")].map((s) => s.textContent) : null;
  return JSON.stringify({ notice: document.querySelector(".desktop-notice")?.textContent ?? "",
    alert: dialog()?.querySelector("[role=alert]")?.textContent ?? "", saved,
    retry: !!(dialog() && button("Retry")), reports: [...document.querySelectorAll(".desktop-tools button")].map((b) => b.textContent).filter((t) => t.startsWith("Reports")) });)js";

// A later start: the saved report is listed behind "Reports · 1", and Retry sends it.
constexpr const char* kRetry = R"js(
  const reports = await until(() => button("Reports · 1"), "Reports · 1");
  reports.click();
  const panel = await until(() => dialog()?.getAttribute("aria-label") === "Saved reports" && dialog(), "Saved reports");
  const listed = [...panel.querySelectorAll(".saved-report-list li span")].map((s) => s.textContent);
  button("Retry").click();
  await until(() => document.querySelector(".desktop-notice")?.textContent, "the notice");
  await until(() => !button("Reports · 1"), "the list to empty");
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  return JSON.stringify({ listed, notice: document.querySelector(".desktop-notice").textContent, open: !!dialog(),
    reports: [...document.querySelectorAll(".desktop-tools button")].map((b) => b.textContent).filter((t) => t.startsWith("Reports")),
    outbox: await window.__HDL_VORLEN__.invoke("feedback_outbox") });)js";

// The program pointed at a report service of the test's own.
void serve(const std::string& origin) { ::setenv("HDL_VORLEN_TEST_SERVICE_ORIGIN", origin.c_str(), 1); }

// What the service received: the report's summary, its one mark, and the picture's size.
void expect_received(const std::string& body) {
  // Shared by the direct send and the retry, so both must deliver the same content. The fatal
  // checks in here leave only this function: the calling test goes on with its next line.
  auto sent = json::parse(body);
  ASSERT_TRUE(sent.ok()) << body.substr(0, 200);
  EXPECT_EQ(sent.value().find("summary")->as_string(), "Tab label is cut off");
  const json::Value* marks = sent.value().find("annotations");
  // The size is checked before the first mark is read, and a second mark would fail as well, since
  // the page script draws just one. Only the start of the body is printed, because the picture in
  // it makes it long.
  ASSERT_TRUE(marks && marks->is_array() && marks->as_array().size() == 1u) << body.substr(0, 400);
  EXPECT_EQ(marks->as_array()[0].find("text")->as_string(), "Cut here");
  const json::Value* shot = sent.value().find("screenshot");
  ASSERT_TRUE(shot && shot->find("base64"));
  auto png = hdl_vorlen_desktop::encoding::base64_decode(shot->find("base64")->as_string());
  // A PNG file opens with a signature of eight bytes, so more than eight means that something
  // follows it.
  ASSERT_TRUE(png && png->size() > 8u);
  // The signature's first byte is not a letter; the name stands in bytes 1 to 3, hence the offset.
  EXPECT_EQ(png->substr(1, 3), "PNG");
}

// The three scripts follow on from each other in one page: picking, marking, sending. Each brings
// the helpers again, since a script's constants end with it; what must last, the picked element,
// is kept in window.__picked.
TEST(ProblemReportWindow, APickedAndMarkedElementIsSentToTheReportCenter) {
  if (!has_asset("/index.html")) GTEST_SKIP() << "this build carries no page build";
  // Declared ahead of the flow and alive to the end of the test, so it can answer during the run
  // and its counters can still be read afterwards.
  Service service(center);
  // The variable must be set before run, because a process gets its environment when it is
  // started.
  serve(service.origin());
  const auto picking = kept_picture("report-window-picking.png");
  const auto form = kept_picture("report-window-form.png");
  Flow flow{fresh_home("report-sent"), {}};
  // Both pictures are taken between scripts, while the state is still on screen: the highlight
  // before the press, and the filled form before it is sent.
  flow.script(std::string(kWaiting) + kHelpers + kPick)
      .step({{"png", json::Value(picking.string())}})
      .script(std::string(kWaiting) + kHelpers + kMark)
      .step({{"png", json::Value(form.string())}})
      .script(std::string(kWaiting) + kHelpers + kSend);
  const json::Array r = flow.run();
  ::unsetenv("HDL_VORLEN_TEST_SERVICE_ORIGIN");
  // The variable is removed before this check, not at the end: a failing fatal check returns at
  // once and would leave the origin set for the tests that follow.
  ASSERT_EQ(r.size(), 6u) << json::to_string(json::Value(r));
  EXPECT_NE(value_text(r, 1).find(R"("covers":true)"), std::string::npos) << value_text(r, 1);
  // "pressed" counts clicks that reached the picked button's own listener. Zero shows that picking
  // took the whole press, so reporting a button does not also set it off.
  EXPECT_EQ(value_text(r, 3), R"({"pressed":0,"title":"Report a problem","marks":1,"mark":"Cut here","sendable":true})");
  // "saved" is null because no list of saved reports is open, and "reports" is empty because
  // nothing waits to be sent, so the tools show no button for it.
  EXPECT_EQ(value_text(r, 5), R"({"notice":"Report received. Thank you.","alert":"","saved":null,"retry":false,"reports":[]})");
  // One press of Send makes one request; a repeated upload would show here.
  EXPECT_EQ(service.requests.load(), 1);
  EXPECT_EQ(service.last_path, "/api/feedback");
  expect_received(service.last_body);
  EXPECT_GT(look_at(picking).colours, 16u);
  EXPECT_GT(look_at(form).colours, 16u);
}

// Two runs of the program share one home. The first sends to a closed port and must keep the
// report; the second finds it there and sends it with Retry. Only what is on disk can pass between
// them, as the page and its window.__picked are gone.
TEST(ProblemReportWindow, AReportTheCenterMissedIsSavedAndRetrySendsItOnceItRuns) {
  if (!has_asset("/index.html")) GTEST_SKIP() << "this build carries no page build";
  // Asked for once and given to both flows. Calling fresh_home again for the second would not
  // carry the saved report over.
  const fs::path home = fresh_home("report-saved");
  // Declared outside the block so that the origin's text outlives the service it came from.
  std::string stopped;
  {
    // A port that was just served and is closed now: the connection is refused.
    Service gone(center);
    // The origin has to be read while the service is still there; the block's end then destroys
    // it.
    stopped = gone.origin();
  }
  serve(stopped);
  const auto saved = kept_picture("report-window-saved.png");
  Flow first{home, {}};
  first.script(std::string(kWaiting) + kHelpers + kPick)
      .script(std::string(kWaiting) + kHelpers + kMark)
      .script(std::string(kWaiting) + kHelpers + kSend)
      .step({{"png", json::Value(saved.string())}});
  const json::Array down = first.run();
  ASSERT_EQ(down.size(), 5u) << json::to_string(json::Value(down));
  // After the failed upload the dialog has become the Saved reports list, so the alert, the
  // summary and Retry are read from that one panel. The notice stays empty, since it is used for a
  // report that was received.
  EXPECT_EQ(value_text(down, 3),
            R"({"notice":"","alert":"Could not reach the report center. Your report is saved for retry.",)"
            R"("saved":["Tab label is cut off"],"retry":true,"reports":["Reports · 1"]})");
  EXPECT_GT(look_at(saved).colours, 16u);

  // The service runs again; the program starts again with the report still saved.
  Service service(center);
  // The new service has an origin of its own, so the variable is set again; serve overwrites the
  // old value. It has to happen before the second run, as the first run's environment is not
  // carried over.
  serve(service.origin());
  // Same home, new start: no helper for picking or marking is needed, since the report was
  // completed in the first run.
  Flow second{home, {}};
  second.script(std::string(kWaiting) + kHelpers + kRetry);
  const json::Array up = second.run();
  ::unsetenv("HDL_VORLEN_TEST_SERVICE_ORIGIN");
  ASSERT_EQ(up.size(), 2u) << json::to_string(json::Value(up));
  // "listed" was read before Retry was pressed, the rest afterwards. The empty "outbox" comes from
  // the program's own command, so the report has left the store and not just the page's list.
  EXPECT_EQ(value_text(up, 1), R"({"listed":["Tab label is cut off"],"notice":"Report received. Thank you.",)"
                               R"("open":false,"reports":[],"outbox":[]})");
  // This service was created after the failed attempt, so its count covers the retry alone.
  EXPECT_EQ(service.requests.load(), 1);
  // The summary, the mark and the picture must all have survived the restart, not just the title
  // shown in the list.
  expect_received(service.last_body);
}

// A block of the structure view picked where the pointer is (the element under it at each event
// gets the event, as a pointer's would): the highlight lies on the block, the press reaches neither the
// canvas nor the editor, and the form opens on the block's capture.
constexpr const char* kPickBlock = R"js(
  await until(() => document.querySelector(".desktop-tools"), "the desktop tools");
  const tab = await until(() => [...document.querySelectorAll(".graphics-tabs button")].find((b) => b.textContent.includes("Structure")), "the structure view");
  tab.click();
  await until(() => document.querySelector(".graph-node.kind-region"), "a block");
  const line = () => document.querySelector(".statusbar").textContent.match(/Ln \d+/)?.[0];
  const caret = line();
  button("Report a problem").click();
  await until(() => document.querySelector(".pick-toolbar"), "picking");
  // The view may draw its blocks again meanwhile: the block is the one drawn now.
  const block = document.querySelector(".graph-node.kind-region");
  const b = block.getBoundingClientRect();
  const x = b.left + 40, y = b.top + 40;
  const under = document.elementFromPoint(x, y);
  pointer("pointermove", under, x, y);
  await until(() => document.querySelector(".pick-highlight[data-shown]"), "the highlight");
  const lined = await highlightOn(b, 1);
  // What lies under the pointer when it is pressed: the view may have drawn the block again.
  const pressed = document.elementFromPoint(x, y);
  for (const kind of ["pointerdown", "mousedown", "pointerup", "mouseup", "click"]) pointer(kind, pressed, x, y);
  await until(() => dialog()?.querySelector(".report-overlay"), "the report form");
  // The drawing takes no hit tests while picking: the pointer meets the diagram, the block is found from its box.
  const inDiagram = (e) => e !== null && e.closest("section.engineering-diagram") !== null;
  return JSON.stringify({ inside: inDiagram(under) && inDiagram(pressed) && x < b.right && y < b.bottom, lined, title: dialog().getAttribute("aria-label"), caret: line() === caret });)js";

// No service is set up, because the script ends once the form is open and sends nothing.
TEST(ProblemReportWindow, ABlockOfTheDiagramIsPickedWhereThePointerIs) {
  if (!has_asset("/index.html")) GTEST_SKIP() << "this build carries no page build";
  Flow flow{fresh_home("report-block"), {}};
  // Everything is in one script, as the line number noted before picking is compared with the one
  // after the press, and the block's box is used both for the highlight and for the pointer.
  flow.script(std::string(kWaiting) + kHelpers + kPickBlock);
  const json::Array r = flow.run();
  ASSERT_EQ(r.size(), 2u) << json::to_string(json::Value(r));
  // "inside" needs three things at once: both elements found under the pointer belong to the
  // diagram, and the point 40 pixels in from the block's corner is still within its box. A block
  // smaller than that would give false. "caret" is true when the status bar shows the same line as
  // before, so the press did not move the editor's cursor to another line.
  EXPECT_EQ(value_text(r, 1), R"({"inside":true,"lined":true,"title":"Report a problem","caret":true})");
}

}  // namespace

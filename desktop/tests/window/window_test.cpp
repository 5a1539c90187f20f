// The real program's window under a virtual X server: its size and title, the bridge from the
// page, the engine in page and worker, storage across a restart, pages elsewhere, the settings
// page's theme and pictures.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "desktop/assets/assets.hpp"
#include "desktop/tests/program_support.hpp"
#include "desktop/tests/window/window_flow.hpp"
#include "engine/json/reader.hpp"
#include "engine/json/writer.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = hdl_engine::json;
using namespace hdl_vorlen_desktop::testing::window;

// The page build's analysis worker, if the table has one.
std::string worker_key() {
  for (const auto& asset : hdl_vorlen_desktop::assets::embedded_assets())
    if (asset.key.starts_with("/assets/analysis.worker-")) return std::string(asset.key);
  return {};
}

// The engine module, instantiated in the page and asked for its capabilities; then the page
// build's worker, which derives a document to its last stage with its own instance.
std::string engine_in_page_and_worker() {
  if (!has_asset("/engine.wasm") || worker_key().empty()) return "return 'no engine in this build';";
  return R"js(
  const bytes = await (await fetch("/engine.wasm")).arrayBuffer();
  const { instance } = await WebAssembly.instantiate(bytes, {});
  const e = instance.exports;
  const text = new TextEncoder().encode('{"op":"capabilities"}');
  const at = e.hdl_alloc(text.length);
  new Uint8Array(e.memory.buffer, at, text.length).set(text);
  const reply = BigInt.asUintN(64, BigInt(e.hdl_request(at, text.length)));
  const ptr = Number(reply & 0xffffffffn), len = Number(reply >> 32n);
  const answer = JSON.parse(new TextDecoder().decode(new Uint8Array(e.memory.buffer, ptr, len)));
  e.hdl_free(ptr, len);
  e.hdl_free(at, text.length);
  const worker = new Worker(")js" + worker_key() + R"js(", { type: "module" });
  const stages = await new Promise((resolve) => {
    const seen = [];
    worker.onmessage = (m) => {
      if (m.data.error) return resolve(seen.concat(["error " + m.data.error]));
      seen.push(m.data.stage);
      if (m.data.stage === 4) resolve(seen);
    };
    worker.onerror = (event) => resolve(seen.concat(["worker failed " + event.message]));
    worker.postMessage({ op: "project", sources: [{ document: "a.sv", language: "sv",
      text: "module a(input logic clk, output logic q);\n  always_ff @(posedge clk) q <= ~q;\nendmodule\n" }] });
    worker.postMessage({ op: "source", document: "a.sv" });
  });
  worker.terminate();
  return [answer.result.protocol, stages];)js";
}

// The main page itself, once its workspace opened: the active document's tab and no failure.
const char* kPageShown = R"js(
  for (;;) {
    const tab = document.querySelector('[role="tab"][aria-selected="true"]');
    if (tab && !document.querySelector(".error-banner")) return tab.textContent;
    await new Promise((r) => requestAnimationFrame(r));
  })js";

const char* kStore = R"js(
  localStorage.setItem("hdl-vorlen-test", "kept");
  const db = await new Promise((resolve, reject) => {
    const open = indexedDB.open("hdl-vorlen-test", 1);
    open.onupgradeneeded = () => open.result.createObjectStore("drafts");
    open.onsuccess = () => resolve(open.result);
    open.onerror = () => reject(open.error);
  });
  await new Promise((resolve, reject) => {
    const tx = db.transaction("drafts", "readwrite");
    tx.objectStore("drafts").put("draft text", "a.sv");
    tx.oncomplete = resolve;
    tx.onerror = () => reject(tx.error);
  });
  db.close();
  return "stored";
)js";

const char* kRead = R"js(
  const db = await new Promise((resolve, reject) => {
    const open = indexedDB.open("hdl-vorlen-test", 1);
    open.onupgradeneeded = () => open.result.createObjectStore("drafts");
    open.onsuccess = () => resolve(open.result);
    open.onerror = () => reject(open.error);
  });
  const draft = await new Promise((resolve, reject) => {
    const get = db.transaction("drafts").objectStore("drafts").get("a.sv");
    get.onsuccess = () => resolve(get.result);
    get.onerror = () => reject(get.error);
  });
  return [localStorage.getItem("hdl-vorlen-test"), draft === undefined ? null : draft];
)js";


TEST(Window, OpensThePageAndAnswersItsCalls) {
  if (!has_asset("/index.html")) GTEST_SKIP() << "this build carries no page build";
  Flow flow{fresh_home("main"), {}};
  const fs::path png = fs::path(HDL_WINDOW_PICTURE);
  fs::remove(png);
  flow.script("return [typeof window.__HDL_VORLEN__, window.__HDL_VORLEN__.desktop, window.__HDL_VORLEN__.window.label, "
              "location.href];")
      .script("return JSON.parse(await window.__HDL_VORLEN__.invoke('engine_request', {input: '{\"op\":\"app-info\"}'}))"
              ".result.protocol;")
      .script("try { await window.__HDL_VORLEN__.invoke('Engine_request', {}); return 'resolved'; } "
              "catch (e) { return typeof e + ': ' + e; }")
      .script("try { await window.__HDL_VORLEN__.invoke('save_hdl'); return 'resolved'; } catch (e) { return e; }")
      // The page that sends a preferences change hears it too; after unlisten it hears nothing.
      .script(R"js(
        const b = window.__HDL_VORLEN__;
        const heard = [];
        const stop = await b.listen("preferences-changed", (e) => heard.push(e));
        await b.invoke("notify_preferences_changed", { preferences: { sender: "test", sequence: 1 } });
        await b.emit("preferences-changed", { sender: "page" });
        await new Promise((r) => setTimeout(r, 0));
        stop();
        await b.invoke("notify_preferences_changed", { preferences: { sender: "late" } });
        await b.invoke("set_color_theme", { theme: "dark" });
        return JSON.stringify(heard);)js")
      .step({{"theme", json::Value(true)}})
      .script(engine_in_page_and_worker())
      .script(kStore)
      // Away from the embedded pages nothing opens: no new window, no navigation.
      .script("const opened = window.open('https://example.com/'); location.assign('https://example.com/'); "
              "return opened === null;")
      .step({{"state", json::Value(true)}})
      .step({{"png", json::Value(png.string())}})
      .step({{"resize", json::Value(json::Array{json::Value(100), json::Value(100)})}})
      // Each file with its type; a path the table does not hold is not found.
      .script(R"js(
        const seen = [];
        for (const path of ["/index.html", "/engine.wasm", "/source-revision.json", "/missing.js", "/assets/"]) {
          const response = await fetch(path);
          seen.push(response.status + " " + (response.ok ? response.headers.get("content-type") : ""));
        }
        return seen;)js");
  const json::Array r = flow.run();
  ASSERT_EQ(r.size(), 14u) << json::to_string(json::Value(r));
  EXPECT_EQ(window_text(r, 0),
            R"({"address":"hdl-vorlen://localhost/index.html","height":900,"refused":0,"title":"HDL Vorlen — Preliminary","width":1440})");
  EXPECT_EQ(value_text(r, 1), R"(["object",true,"main","hdl-vorlen://localhost/index.html"])");
  EXPECT_EQ(value_text(r, 2), "1");
  EXPECT_EQ(value_text(r, 3), "string: Command Engine_request not found");
  EXPECT_EQ(value_text(r, 4), "invalid args `id` for command `save_hdl`: command save_hdl missing required key id");
  EXPECT_EQ(value_text(r, 5),
            R"([{"event":"preferences-changed","payload":{"sender":"test","sequence":1}},)"
            R"({"event":"preferences-changed","payload":{"sender":"page"}}])");
  EXPECT_EQ(window_text(r, 6), R"({"dark":true})");
  if (has_asset("/engine.wasm")) {
    EXPECT_EQ(value_text(r, 7), "[1,[1,2,3,4]]");
  }
  EXPECT_EQ(value_text(r, 8), "stored");
  EXPECT_EQ(value_text(r, 9), "true");
  EXPECT_EQ(window_text(r, 10),
            R"({"address":"hdl-vorlen://localhost/index.html","height":900,"refused":0,"title":"HDL Vorlen — Preliminary","width":1440})");
  EXPECT_EQ(window_text(r, 11), R"({"written":true})");
  // Asked for 100 x 100, the window stays at its minimum.
  EXPECT_EQ(window_text(r, 12),
            R"({"address":"hdl-vorlen://localhost/index.html","height":640,"refused":0,"title":"HDL Vorlen — Preliminary","width":960})");

  if (has_asset("/engine.wasm")) {
    EXPECT_EQ(value_text(r, 13), R"(["200 text/html","200 application/wasm","200 application/json","404 ","404 "])");
  }

  const Picture picture = look_at(png);
  EXPECT_EQ(picture.width, 1440);
  // The page's part of the window: all of it but the menu bar above.
  EXPECT_LT(picture.height, 900);
  EXPECT_GT(picture.height, 850);
  EXPECT_GT(picture.colours, 8u) << "the page is drawn: more than a blank window";
  EXPECT_GT(picture.commonest, 0.3) << "mostly the page's large surfaces: editor and diagram side";
  EXPECT_LT(picture.commonest, 0.9999);

  // A second start, with the page build moved away: the program carries its pages, and the
  // page finds what it stored.
  const fs::path dist = HDL_VORLEN_DIST_DIR, away = fs::path(HDL_VORLEN_DIST_DIR).concat(".away");
  std::error_code moved;
  fs::rename(dist, away, moved);
  flow.script(kRead).script(engine_in_page_and_worker()).script(kPageShown);
  const json::Array again = flow.run();
  if (!moved) fs::rename(away, dist);
  ASSERT_EQ(again.size(), 4u);
  EXPECT_EQ(json::to_string(again[0].find("title") ? *again[0].find("title") : json::Value()),
            "\"HDL Vorlen \xE2\x80\x94 Preliminary\"");
  EXPECT_EQ(value_text(again, 1), R"(["kept","draft text"])");
  if (has_asset("/engine.wasm")) {
    EXPECT_EQ(value_text(again, 2), "[1,[1,2,3,4]]");
    EXPECT_EQ(value_text(again, 3), "controller.sv");
  }
}

// The workspace in the real window: the examples open, text typed into the editor reaches
// analysis, Open reports the desktop's answer in the banner, and a restart restores the draft.
const char* kWorkspaceOpen = R"js(
  for (;;) {
    const tab = document.querySelector('[role="tab"][aria-selected="true"]');
    if (tab) break;
    await new Promise((r) => requestAnimationFrame(r));
  }
  return [[...document.querySelectorAll('[role="tab"]')].map((t) => t.textContent).join(" "),
          document.querySelector(".statusbar .status-text").textContent];)js";

const char* kTypeInEditor = R"js(
  const frame = () => new Promise((r) => requestAnimationFrame(r));
  // A fresh window's first analysis took over 20 s on a busy two-core machine.
  const until = async (test, what) => {
    for (const end = performance.now() + 120000; !test(); await frame())
      if (performance.now() > end) throw new Error("timed out waiting for " + what);
  };
  const main = () => document.querySelector("main[data-analysis-state]");
  await until(() => main().dataset.analysisState === "current", "analysis");
  const seen = [];
  const watch = new MutationObserver(() => seen.push(main().dataset.analysisState));
  watch.observe(main(), { attributes: true, attributeFilter: ["data-analysis-state"] });
  // Typing as the browser does it: the line's text changes in the document, the editor reads it.
  const editor = document.querySelector('[aria-label="HDL source editor"]');
  const line = [...editor.querySelectorAll(".cm-line")].find((l) => l.textContent.includes("assign busy"));
  const walker = document.createTreeWalker(line, NodeFilter.SHOW_TEXT);
  let last = null;
  while (walker.nextNode()) last = walker.currentNode;
  last.data += " // typed in the window";
  await until(() => seen.at(-1) === "current", "analysis after typing " + JSON.stringify(seen));
  watch.disconnect();
  await until(() => document.querySelector(".statusbar").dataset.draftState === "saved", "the draft");
  return [editor.textContent.includes("// typed in the window"), seen[0], seen.at(-1)];)js";

// A document with retained Designer data put into the local draft, as an import leaves it.
const char* kSeedArchive = R"js(
  const database = await new Promise((resolve, reject) => {
    const request = indexedDB.open("zuzuzoviz-workspace", 1);
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
  const record = await new Promise((resolve) => {
    const get = database.transaction("workspace").objectStore("workspace").get("current");
    get.onsuccess = () => resolve(get.result);
  });
  const bytes = new Uint8Array(3000).map((_, i) => (i * 13) % 256);
  record.files.push({ id: "imported", name: "fsm.imported.sv", language: "sv", text: "module fsm; endmodule\n",
    designerArchive: { version: 1, format: "hdl-designer-source-copy", source_path: "fsm.sv", machine_uid: "m1",
      world_scale: 1, world_origin: [0, 0], retained: [],
      project_document: { path: "uart.hdp", bytes: new Blob([new Uint8Array([1, 2, 3])]) },
      native_document: { path: "fsm.sm", bytes: new Blob([bytes]) } } });
  await new Promise((resolve, reject) => {
    const transaction = database.transaction("workspace", "readwrite");
    transaction.objectStore("workspace").put(record, "current");
    transaction.oncomplete = resolve;
    transaction.onerror = () => reject(transaction.error);
  });
  database.close();
  return record.files.length;)js";

// After a restart: the restored tabs and status, the edit, and the archive as the page saved it again.
const char* kRestored = R"js(
  const frame = () => new Promise((r) => requestAnimationFrame(r));
  // A fresh window's first analysis took over 20 s on a busy two-core machine.
  const until = async (test, what) => {
    for (const end = performance.now() + 120000; !test(); await frame())
      if (performance.now() > end) throw new Error("timed out waiting for " + what);
  };
  await until(() => document.querySelector('[role="tab"][aria-selected="true"]'), "the tabs");
  const status = document.querySelector(".statusbar .status-text").textContent;
  await until(() => document.querySelector(".statusbar").dataset.draftState === "saved", "the draft");
  const database = await new Promise((resolve) => {
    const request = indexedDB.open("zuzuzoviz-workspace", 1);
    request.onsuccess = () => resolve(request.result);
  });
  const record = await new Promise((resolve) => {
    const get = database.transaction("workspace").objectStore("workspace").get("current");
    get.onsuccess = () => resolve(get.result);
  });
  database.close();
  const blob = record.files.find((file) => file.id === "imported").designerArchive.native_document.bytes;
  const bytes = new Uint8Array(await blob.arrayBuffer());
  const same = bytes.length === 3000 && bytes.every((b, i) => b === (i * 13) % 256);
  return [status, [...document.querySelectorAll('[role="tab"]')].length,
          document.querySelector('[aria-label="HDL source editor"]').textContent.includes("// typed in the window"), same];)js";

// Open answered by the scripted chooser with a pipe: the desktop refuses it at once.
const char* kOpenFiles = R"js(
  [...document.querySelectorAll("button")].find((b) => b.textContent === "Open HDL files").click();
  for (;;) {
    const banner = document.querySelector(".error-banner span");
    if (banner) return banner.textContent;
    await new Promise((r) => requestAnimationFrame(r));
  })js";

TEST(Window, TheWorkspaceFollowsTypingAndKeepsItsDraft) {
  if (!has_asset("/engine.wasm")) GTEST_SKIP() << "this build carries no page build";
  Flow flow{fresh_home("workspace"), {}};
  const fs::path png = fs::path(HDL_WINDOW_PICTURE).replace_filename("workspace-window.png");
  fs::remove(png);
  const fs::path pipe = flow.home / "pipe.sv";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const json::Array choices{json::Value(json::Array{json::Value(pipe.string())})};
  flow.step({{"dialogs", json::Value(json::Object{{"open", json::Value(choices)}})}})
      .script(kWorkspaceOpen)
      .script(kTypeInEditor)
      .script(kSeedArchive)
      .script(kOpenFiles)
      .step({{"png", json::Value(png.string())}});
  json::Array r = flow.run();
  ASSERT_EQ(r.size(), 7u) << json::to_string(json::Value(r));
  r.erase(r.begin() + 1);
  EXPECT_EQ(value_text(r, 1),
            R"(["controller.sv controller.vhd counter.sv address_decode.vhd clock_divider.vhd","Example workspace"])");
  EXPECT_EQ(value_text(r, 2), R"([true,"updating","current"])");
  EXPECT_EQ(value_text(r, 3), "6");
  EXPECT_EQ(value_text(r, 4), "File was not opened: The path is not a regular file.");
  const Picture picture = look_at(png);
  EXPECT_EQ(picture.width, 1440);
  EXPECT_GT(picture.colours, 8u);

  // A restart finds the edit and the seeded archive, byte for byte.
  flow.script(kRestored);
  const json::Array again = flow.run();
  ASSERT_EQ(again.size(), 2u) << json::to_string(json::Value(again));
  EXPECT_EQ(value_text(again, 1), R"(["Local draft restored",6,true,true])");
}


// The main page asks for the default Dark frame; a round trip after it, its answer has been given.
// The settings page, loaded in the main window until the settings window exists: choosing Light
// turns the window frame light and draws the page in the light palette; the page's own
// broadcast, heard back, writes nothing.
TEST(Window, SettingsPageTurnsTheWindowLight) {
  if (!has_asset("/settings.html")) GTEST_SKIP() << "this build carries no page build";
  Flow flow{fresh_home("settings"), {}};
  const fs::path png = fs::path(HDL_SETTINGS_PICTURE);
  fs::remove(png);
  flow.script(kDarkApplied)
      .step({{"theme", json::Value(true)}})
      .step({{"load", json::Value("hdl-vorlen://localhost/settings.html")}})
      .script(kChooseLight)
      .step({{"theme", json::Value(true)}})
      .step({{"png", json::Value(png.string())}});
  json::Array r = flow.run();
  ASSERT_EQ(r.size(), 7u) << json::to_string(json::Value(r));
  EXPECT_EQ(value_text(r, 1), "dark");
  EXPECT_EQ(window_text(r, 2), R"({"dark":true})");
  EXPECT_EQ(r[3].find("address")->as_string(), "hdl-vorlen://localhost/settings.html");
  EXPECT_EQ(value_text(r, 4), R"([1,"light",1,1,"light",""])");
  EXPECT_EQ(window_text(r, 5), R"({"dark":false})");
  EXPECT_EQ(window_text(r, 6), R"({"written":true})");
  // Beside the tabs the light window background; the heading and labels in the light text colour.
  const Pixels background = pixels_of(png, 0xedf0f5, 10, 700);
  EXPECT_EQ(background.at, 0xedf0f5u);
  EXPECT_GT(background.near, 1440u * 900u / 4);
  EXPECT_GT(pixels_of(png, 0x202a3b, 0, 0).near, 500u);
  EXPECT_EQ(pixels_of(png, 0x111722, 0, 0).near, 0u) << "nothing left in the dark background";
}

// Pages of other addresses get no flag, and their calls no answer.
TEST(Window, PagesElsewhereHaveNoBridge) {
  Flow flow{fresh_home("elsewhere"), {}};
  const fs::path file = flow.home / "page.html";
  std::ofstream(file) << "<!doctype html><title>file page</title><p>file</p>";
  const char* probe = R"js(
    const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.hdlVorlen;
    if (channel) channel.postMessage(JSON.stringify({ cmd: "engine_request", args: { input: '{"op":"app-info"}' } }))
      .then(() => { document.title = "answered"; }, () => { document.title = "rejected"; });
    return [typeof window.__HDL_VORLEN__, location.protocol, !!channel];)js";
  flow.step({{"load", json::Value("data:text/html,<title>data page</title><p>data</p>")}, {"foreign", json::Value(true)}})
      .script(probe)
      .step({{"load", json::Value("file://" + file.string())}, {"foreign", json::Value(true)}})
      .script(probe)
      .script("return document.title;")
      .step({{"state", json::Value(true)}});
  const json::Array r = flow.run();
  ASSERT_EQ(r.size(), 7u) << json::to_string(json::Value(r));
  EXPECT_EQ(r[1].find("address")->as_string().rfind("data:", 0), 0u);
  EXPECT_EQ(value_text(r, 2), R"(["undefined","data:",true])");
  EXPECT_EQ(r[3].find("address")->as_string(), "file://" + file.string());
  // The main page's own start-up calls (the engine probe, the saved reports, ...) may still be
  // on their way when the first foreign page has replaced it, and are refused then too: each
  // foreign call adds one, the count may start a few higher.
  const std::uint64_t after_data = r[3].find("refused")->as_u64();
  EXPECT_GE(after_data, 1u);
  EXPECT_LE(after_data, 8u);
  EXPECT_EQ(value_text(r, 4), R"(["undefined","file:",true])");
  EXPECT_EQ(value_text(r, 5), "file page");
  EXPECT_EQ(r[6].find("refused")->as_u64(), after_data + 1);
}

}  // namespace

// Test builds only: steps a window test asks of the running program once its page has loaded
// (scripts in the page, other addresses, window sizes, a picture of the window), each result
// written to a report, and then the program ends.
#include <cairo.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "desktop/platform/linux/window/gtk_shell_impl.hpp"
#include "engine/json/reader.hpp"
#include "engine/json/writer.hpp"

namespace hdl_vorlen_desktop::platform::gtk {
namespace {

namespace json = hdl_engine::json;

struct Steps {
  GtkShell::Impl& shell;
  GtkWebView& view;
  json::Array steps;
  std::size_t next = 0;
  std::string report_path;
  json::Array results;
  bool loading = false;
  int last_width = -1, last_height = -1, settled = 0;
};

void run_next(Steps* s);

void finish_step(Steps* s, json::Value result) {
  s->results.push_back(std::move(result));
  g_idle_add(
      [](gpointer data) -> gboolean {
        run_next(static_cast<Steps*>(data));
        return G_SOURCE_REMOVE;
      },
      s);
}

void script_done(GObject* source, GAsyncResult* result, gpointer data) {
  auto* s = static_cast<Steps*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  json::Value out = json::Value::object();
  if (!value) {
    out = json::Value(json::Object{{"error", json::Value(std::string(error ? error->message : "failed"))}});
    if (error) g_error_free(error);
  } else {
    char* text = jsc_value_to_json(value, 0);
    auto parsed = json::parse(text ? text : "null");
    g_free(text);
    g_object_unref(value);
    out = json::Value(json::Object{{"value", parsed.ok() ? std::move(parsed.value()) : json::Value()}});
  }
  finish_step(s, std::move(out));
}

void snapshot_done(GObject* source, GAsyncResult* result, gpointer data) {
  auto* s = static_cast<Steps*>(data);
  GError* error = nullptr;
  cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
  const json::Value& step = s->steps[s->next - 1];
  bool written = false;
  if (surface) {
    written = cairo_surface_write_to_png(surface, step.find("png")->as_string().c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
  }
  if (error) g_error_free(error);
  finish_step(s, json::Value(json::Object{{"written", json::Value(written)}}));
}

json::Value window_state(Steps* s) {
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(s->view.window), &width, &height);
  return json::Value(json::Object{
      {"address", json::Value(s->view.address())},
      {"height", json::Value(height)},
      {"refused", json::Value(s->shell.refused_calls)},
      {"title", json::Value(std::string(gtk_window_get_title(GTK_WINDOW(s->view.window))))},
      {"width", json::Value(width)},
  });
}

// The window manager's answer to a resize comes when it comes: the size counts once three
// looks in a row agree.
gboolean watch_size(gpointer data) {
  auto* s = static_cast<Steps*>(data);
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(s->view.window), &width, &height);
  if (width == s->last_width && height == s->last_height) {
    if (++s->settled >= 3) {
      finish_step(s, window_state(s));
      return G_SOURCE_REMOVE;
    }
  } else {
    s->settled = 0;
  }
  s->last_width = width, s->last_height = height;
  return G_SOURCE_CONTINUE;
}

void loaded(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* s = static_cast<Steps*>(data);
  if (event != WEBKIT_LOAD_FINISHED || !s->loading) return;
  s->loading = false;
  finish_step(s, window_state(s));
}

void write_report(Steps* s) {
  std::ofstream out(s->report_path, std::ios::binary);
  out << json::to_string(json::Value(std::move(s->results))) << "\n";
}

void run_next(Steps* s) {
  if (s->next == s->steps.size()) {
    write_report(s);
    s->shell.owner->quit();
    return;
  }
  const json::Value& step = s->steps[s->next++];
  if (const json::Value* script = step.find("script")) {
    webkit_web_view_call_async_javascript_function(s->view.view, script->as_string().c_str(), -1, nullptr, nullptr,
                                                   nullptr, nullptr, script_done, s);
  } else if (const json::Value* address = step.find("load")) {
    s->loading = true;
    if (step.find("foreign")) s->shell.allow_foreign_load = true;
    webkit_web_view_load_uri(s->view.view, address->as_string().c_str());
  } else if (const json::Value* size = step.find("resize")) {
    std::vector<int> wanted;
    for (const json::Value& n : size->elements()) wanted.push_back(static_cast<int>(n.as_u64()));
    gtk_window_resize(GTK_WINDOW(s->view.window), wanted.at(0), wanted.at(1));
    s->settled = 0;
    g_timeout_add(50, watch_size, s);
  } else if (step.find("theme")) {
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    finish_step(s, json::Value(json::Object{{"dark", json::Value(dark == TRUE)}}));
  } else if (step.find("png")) {
    webkit_web_view_get_snapshot(s->view.view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                                 snapshot_done, s);
  } else {
    s->settled = 0;
    g_timeout_add(50, watch_size, s);
  }
}

void first_load(WebKitWebView* web_view, WebKitLoadEvent event, gpointer data) {
  auto* s = static_cast<Steps*>(data);
  if (event != WEBKIT_LOAD_FINISHED) return;
  g_signal_handlers_disconnect_by_func(web_view, reinterpret_cast<gpointer>(first_load), data);
  g_signal_connect(web_view, "load-changed", G_CALLBACK(loaded), s);
  s->loading = true;
  loaded(web_view, WEBKIT_LOAD_FINISHED, s);
}

void web_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* s = static_cast<Steps*>(data);
  const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED ? "the web process crashed" : "the web process ended";
  s->results.push_back(json::Value(json::Object{{"error", json::Value(why)}}));
  write_report(s);
  s->shell.owner->quit();
}

}  // namespace

void start_test_steps(GtkShell::Impl& shell, GtkWebView& main) {
  const char* steps_path = std::getenv("HDL_VORLEN_TEST_STEPS");
  const char* report_path = std::getenv("HDL_VORLEN_TEST_REPORT");
  if (!steps_path || !report_path) return;
  std::ifstream in(steps_path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto parsed = json::parse(text);
  if (!parsed.ok() || !parsed.value().is_array()) return;
  auto* s = new Steps{shell, main, parsed.value().as_array(), 0, report_path, {}};
  // The first result is the window as the page finished loading.
  g_signal_connect(main.view, "load-changed", G_CALLBACK(first_load), s);
  // A web process that dies ends the test at once, saying so, instead of leaving it waiting.
  g_signal_connect(main.view, "web-process-terminated", G_CALLBACK(web_process_ended), s);
}

}  // namespace hdl_vorlen_desktop::platform::gtk
